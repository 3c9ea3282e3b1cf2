/*
 * Decides, on Unix, whether a path may be used. UntrustedReason judges one stat result by its
 * owner and write bits. PathProblem applies that rule from the nearest existing part of a path
 * upward until it reaches a root-owned directory. The program and history checks build on both.
 * Each returns an empty string when the path may be used and a sentence with the remedy otherwise;
 * on other systems every check returns empty.
 */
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
// Debian gives every user a group of the same name with nobody else in it.
bool IsPrivateGroupOf(gid_t gid, uid_t owner)
{
    // The group counts as private only when its name equals the owner's user name and its member
    // list is empty; a group or user that cannot be looked up makes it not private.
    const group *gr = ::getgrgid(gid);
    const passwd *pw = ::getpwuid(owner);
    if (!gr || !pw || QByteArray(gr->gr_name) != QByteArray(pw->pw_name))
        return false;
    return !gr->gr_mem || !gr->gr_mem[0];
}
#endif

} // namespace

QString UserName(uint uid)
{
#ifdef Q_OS_UNIX
    // Reentrant: the ports' threads ask too.
    passwd entry {};
    passwd *found = nullptr;
    char buffer[1024];
    // Any failure, including a name too long for the buffer, falls through to the numeric id.
    if (::getpwuid_r(uid_t(uid), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
#endif
    return QString::number(uid);
}

#ifdef Q_OS_UNIX
QString UntrustedReason(const struct stat &st, const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const uid_t me = ::geteuid();
    // Root's files pass the owner test. Ownership is checked before the permission bits, so a
    // world-writable file of another user is reported for its owner.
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
    // Group write is tolerated only for the owner's private group, e.g. mode 0664 on a file whose
    // group has the owner's name and no members.
    if ((st.st_mode & S_IWGRP) && !IsPrivateGroupOf(st.st_gid, st.st_uid)) {
        const group *gr = ::getgrgid(st.st_gid);
        const QString name = gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(st.st_gid);
        return QStringLiteral("the group %1 may write to it (chmod g-w '%2')").arg(name, shown);
    }
    return {};
}
#endif

QString UntrustedReason(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    // A path that cannot be stat'ed, such as a missing one, yields no reason.
    if (::stat(QFile::encodeName(QDir::fromNativeSeparators(path)).constData(), &st) != 0)
        return {};
    return UntrustedReason(st, path);
#else
    Q_UNUSED(path);
    return {};
#endif
}

QString PathProblem(const QString &path, QString *refused)
{
#ifdef Q_OS_UNIX
    // Judged where it really is; a part not made yet is judged by the directory it will be made in.
    QString here = QDir::cleanPath(QDir(QDir::fromNativeSeparators(path)).absolutePath());
    // E.g. /home/u/app/new/sub, where only /home/u/app exists, climbs to /home/u/app before links
    // are resolved.
    while (!QFileInfo::exists(here) && here != QLatin1String("/"))
        here = QFileInfo(here).path();
    here = QFileInfo(here).canonicalFilePath();
    if (here.isEmpty())
        return {};
    for (bool first = true;; first = false) {
        struct stat st {};
        if (::stat(QFile::encodeName(here).constData(), &st) != 0)
            return {};
        // Only root can rename what another user keeps in a sticky directory of root's.
        const bool stickyOfRoot = !first && st.st_uid == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
        if (!stickyOfRoot) {
            const QString why = UntrustedReason(st, here);
            if (!why.isEmpty()) {
                if (refused)
                    *refused = QDir::toNativeSeparators(here);
                return why;
            }
        }
        // A root-owned directory passes the owner test and ends the walk, so nothing above it is
        // examined.
        if (st.st_uid == 0 || here == QLatin1String("/"))
            return {};
        here = QFileInfo(here).path();
    }
#else
    Q_UNUSED(path);
    Q_UNUSED(refused);
    return {};
#endif
}

QString ProgramDirectoryProblem(const QString &appPath, QString *refused)
{
    QString where;
    if (const QString why = PathProblem(appPath, &where); !why.isEmpty()) {
        if (refused)
            *refused = where == QFileInfo(appPath).canonicalFilePath() ? QDir::toNativeSeparators(appPath) : where;
        return why;
    }
    const QDir dir(appPath);
    const QStringList paths{dir.filePath(QLatin1String(SettingsFileName)), dir.filePath(QStringLiteral("Library")),
                            dir.filePath(QStringLiteral("Keys"))};
    for (const QString &path : paths) {
        // These three are judged alone, with links followed; a missing one yields no reason.
        const QString why = UntrustedReason(path);
        if (!why.isEmpty()) {
            if (refused)
                *refused = QDir::toNativeSeparators(path);
            return why;
        }
    }
    return {};
}

QString HistoryDirectoryProblem(const QString &appPath)
{
    const QString history = QDir(appPath).filePath(QStringLiteral("History"));
#ifdef Q_OS_UNIX
    // The directory itself, never a link to one somebody else chose.
    struct stat st {};
    // lstat reports a link as itself, so it can be refused instead of judging what it points to.
    if (::lstat(QFile::encodeName(history).constData(), &st) != 0)
        return {};
    QString why;
    if (S_ISLNK(st.st_mode))
        why = QStringLiteral("it is a link, not a directory of its own");
    else if (!S_ISDIR(st.st_mode))
        why = QStringLiteral("it is not a directory");
    else
        why = UntrustedReason(st, history);
    if (why.isEmpty())
        return {};
    return QStringLiteral("cannot record the runs in %1: %2").arg(QDir::toNativeSeparators(history), why);
#else
    Q_UNUSED(history);
    return {};
#endif
}

} // namespace orv
