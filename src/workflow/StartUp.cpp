#include "StartUp.h"

#include "AppSettingsFile.h"
#include "DirectoryTrust.h"
#include "JobDirectory.h"
#include "FirmwarePackage.h"
#include "InterruptedRuns.h"
#include "Version.h"

namespace orv {

namespace {

// AppPath and what the trust rule and the settings say of it: false, with the path refused and
// why, when it may not be used.
bool CheckAppPath(const QString &appPath, AppSettings &settings, QString *failedDir, QString *reason)
{
    QString refused;
    QString why = ProgramDirectoryProblem(appPath, &refused);
    if (why.isEmpty()) {
        settings = LoadAppSettings(appPath, &why);
        refused = appPath + QLatin1String(SettingsFileName);
    }
    if (why.isEmpty())
        return true;
    if (failedDir)
        *failedDir = refused;
    if (reason)
        *reason = why;
    return false;
}

// Runs a kill cut short become their lines, unless History/ itself cannot be trusted with them
// (a command that would record a run says so when it is refused).
void TidyHistory(const QString &appPath, QStringList *notices)
{
    if (!HistoryDirectoryProblem(appPath).isEmpty())
        return;
    const QStringList told = RecoverInterruptedRuns(appPath);
    if (notices)
        notices->append(told);
}

} // namespace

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
    if (!CheckAppPath(appPath, session.settings, failedDir, reason))
        return false;
    if (!SetUpWorkingDirectories(appPath, session.paths, failedDir, reason, notice))
        return false;
    QStringList notices;
    TidyHistory(appPath, &notices);
    if (notice && !notices.isEmpty()) {
        if (!notice->isEmpty())
            notices.prepend(*notice);
        *notice = notices.join(QLatin1Char('\n'));
    }
    return true;
}

bool CheckAndTidyAppPath(const QString &programDir, QString *failedDir, QString *reason, QStringList *notices)
{
    const QString appPath = WithTrailingSeparator(programDir);
    AppSettings settings;
    if (!CheckAppPath(appPath, settings, failedDir, reason))
        return false;
    RemoveAbandonedJobDirectories(appPath + QStringLiteral("Temp"));
    TidyHistory(appPath, notices);
    return true;
}

QString ArgumentString(const QStringList &arguments)
{
    // The shell has already split the line; joining with blanks gives back a path holding blanks.
    return arguments.mid(1).join(QLatin1Char(' '));
}

} // namespace orv
