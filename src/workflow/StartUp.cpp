#include "StartUp.h"

#include <QFileInfo>

#include "AppSettingsFile.h"
#include "DirectoryTrust.h"
#include "JobDirectory.h"
#include "FirmwarePackage.h"
#include "InterruptedRuns.h"
#include "Version.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace orv {

namespace {

uint CurrentUserId()
{
#ifdef Q_OS_UNIX
    return uint(::geteuid());
#else
    return uint(-2);
#endif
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
    QString refused;
    const QString untrusted = ProgramDirectoryProblem(appPath, &refused);
    if (!untrusted.isEmpty()) {
        if (failedDir)
            *failedDir = refused;
        if (reason)
            *reason = untrusted;
        return false;
    }
    QString settingsProblem;
    session.settings = LoadAppSettings(appPath, &settingsProblem);
    if (!settingsProblem.isEmpty()) {
        if (failedDir)
            *failedDir = appPath + QLatin1String(SettingsFileName);
        if (reason)
            *reason = settingsProblem;
        return false;
    }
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
    QString refused;
    QString why = ProgramDirectoryProblem(appPath, &refused);
    if (why.isEmpty()) {
        LoadAppSettings(appPath, &why);
        refused = appPath + QLatin1String(SettingsFileName);
    }
    if (!why.isEmpty()) {
        if (failedDir)
            *failedDir = refused;
        if (reason)
            *reason = why;
        return false;
    }
    // Only a Temp of this user's own: another one's job directories are not ours to judge.
    const QString temp = appPath + QStringLiteral("Temp");
    const QFileInfo tempInfo(temp);
    if (tempInfo.isDir() && !tempInfo.isSymLink() && tempInfo.ownerId() == CurrentUserId())
        RemoveAbandonedJobDirectories(temp);
    TidyHistory(appPath, notices);
    return true;
}

QString ArgumentString(const QStringList &arguments)
{
    // The shell has already split the line; joining with blanks gives back a path holding blanks.
    return arguments.mid(1).join(QLatin1Char(' '));
}

} // namespace orv
