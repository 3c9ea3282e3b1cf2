#include "DirectoryTrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AppSettingsFile.h"

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv {

namespace {

#ifdef Q_OS_UNIX
QString UserName(uid_t uid)
{
    const passwd *pw = ::getpwuid(uid);
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
}

// Debian gives every user a group of the same name with nobody else in it.
bool IsPrivateGroupOf(gid_t gid, uid_t owner)
{
    const group *gr = ::getgrgid(gid);
    const passwd *pw = ::getpwuid(owner);
    if (!gr || !pw || QByteArray(gr->gr_name) != QByteArray(pw->pw_name))
        return false;
    return !gr->gr_mem || !gr->gr_mem[0];
}
#endif

} // namespace

QString UntrustedReason(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(QDir::fromNativeSeparators(path)).constData(), &st) != 0)
        return {};
    const QString shown = QDir::toNativeSeparators(path);
    const uid_t me = ::geteuid();
    if (st.st_uid != me && st.st_uid != 0) {
        const QString owner = UserName(st.st_uid);
        QString why = QStringLiteral("it belongs to user %1, not to %2").arg(owner, me == 0 ? QStringLiteral("root") : UserName(me));
        if (me == 0)
            // Typically `sudo` to reach a serial port: the group is the lasting answer.
            why += QStringLiteral("; run the tool as %1 without sudo, and give %1 the serial ports with "
                                  "`sudo usermod -aG dialout %1` (then log in again)").arg(owner);
        return why;
    }
    if (st.st_mode & S_IWOTH)
        return QStringLiteral("every user may write to it (chmod o-w '%1')").arg(shown);
    if ((st.st_mode & S_IWGRP) && !IsPrivateGroupOf(st.st_gid, st.st_uid)) {
        const group *gr = ::getgrgid(st.st_gid);
        const QString name = gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(st.st_gid);
        return QStringLiteral("the group %1 may write to it (chmod g-w '%2')").arg(name, shown);
    }
#else
    Q_UNUSED(path);
#endif
    return {};
}

QString ProgramDirectoryProblem(const QString &appPath, QString *refused)
{
    const QDir dir(appPath);
    const QStringList paths{appPath, dir.filePath(QLatin1String(SettingsFileName)), dir.filePath(QStringLiteral("Library")),
                            dir.filePath(QStringLiteral("Keys"))};
    for (const QString &path : paths) {
        const QString why = UntrustedReason(path);
        if (!why.isEmpty()) {
            if (refused)
                *refused = QDir::toNativeSeparators(path);
            return why;
        }
    }
    return {};
}

} // namespace orv
