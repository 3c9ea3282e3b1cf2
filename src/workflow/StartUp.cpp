#include "StartUp.h"

#include "AppSettingsFile.h"
#include "DirectoryTrust.h"
#include "FirmwarePackage.h"
#include "InterruptedRuns.h"
#include "Version.h"

namespace orv {

QString WindowCaption()
{
    return QStringLiteral("%1 %2.%3.%4")
        .arg(QLatin1String(DesignCaption))
        .arg(VersionMajor)
        .arg(VersionMinor)
        .arg(VersionRevision);
}

bool StartUpSession(Session &session, const QString &programDir, QString *failedDir, QString *reason,
                    QString *notice)
{
    const QString appPath = WithTrailingSeparator(programDir);
    session.paths.AppPath = appPath;
    QString refused;
    const QString untrusted = ProgramDirectoryProblem(appPath, &refused);
    if (!untrusted.isEmpty()) {
        if (failedDir)
            *failedDir = refused;
        if (reason)
            *reason = untrusted;
        return false;
    }
    session.settings = LoadAppSettings(appPath);
    if (!SetUpWorkingDirectories(appPath, session.paths, failedDir, reason, notice))
        return false;
    const QStringList told = RecoverInterruptedRuns(appPath);
    if (notice && !told.isEmpty()) {
        if (!notice->isEmpty())
            notice->append(QLatin1Char('\n'));
        notice->append(told.join(QLatin1Char('\n')));
    }
    return true;
}

QString ArgumentString(const QStringList &arguments)
{
    // The shell has already split the line; joining with blanks gives back a path holding blanks.
    return arguments.mid(1).join(QLatin1Char(' '));
}

} // namespace orv
