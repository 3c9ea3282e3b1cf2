/*
 * Opens, locks and syncs the History files with POSIX calls. A file is kept only when it is a
 * regular file owned by the effective user, and OpenUnheld counts a marker as unheld only once a
 * non-blocking whole-file lock succeeds and the file still has a link. On other systems opening
 * fails with a reason, while locking and directory sync report success.
 */
#include "HistoryFiles.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv {

#ifdef Q_OS_UNIX
namespace {

QString UserName(uid_t uid)
{
    if (const passwd *pw = ::getpwuid(uid))
        return QString::fromLocal8Bit(pw->pw_name);
    return QStringLiteral("uid %1").arg(qulonglong(uid));
}

} // namespace

int OpenOwnFile(const QString &path, int flags, int mode, QString *reason)
{
    // Not blocked by a pipe planted in the file's place.
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        // O_NOFOLLOW makes a symbolic link in the last path component fail with ELOOP, which is
        // reported as a link rather than as the system's text.
        if (errno == ELOOP)
            *reason = QStringLiteral("it is a symbolic link");
        else if (errno == EISDIR)
            *reason = QStringLiteral("it is not a regular file");
        else
            *reason = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        *reason = QStringLiteral("it is not a regular file");
    } else if (st.st_uid != ::geteuid()) {
        *reason = QStringLiteral("it is owned by %1, not by %2").arg(UserName(st.st_uid), UserName(::geteuid()));
    } else {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // The descriptor goes back in blocking mode, since non-blocking was wanted only for the
        // open; every other outcome closes it.
        return fd;
    }
    ::close(fd);
    return -1;
}

bool LockWhole(int fd)
{
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    // A zero l_len covers the whole file however it grows; F_OFD_SETLK fails at once instead of
    // waiting, and the lock belongs to the open description, so it ends when that is closed.
    return ::fcntl(fd, F_OFD_SETLK, &request) == 0;
}

int OpenUnheld(const QString &path, struct stat &st, QString *reason)
{
    reason->clear();
    const int fd = OpenOwnFile(path, O_RDWR, 0, reason);
    if (fd < 0)
        return -1;
    // Held: its run is still under way. Unlinked meanwhile: another start-up took it.
    if (!LockWhole(fd) || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        ::close(fd);
        // An empty reason here tells the caller the marker is held or already taken, not broken.
        return -1;
    }
    return fd;
}

bool SyncDirectory(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
#else
bool LockWhole(int)
{
    return true;
}

int OpenOwnFile(const QString &, int, int, QString *reason)
{
    *reason = QStringLiteral("not supported on this system");
    return -1;
}

bool SyncDirectory(const QString &)
{
    return true;
}
#endif

} // namespace orv
