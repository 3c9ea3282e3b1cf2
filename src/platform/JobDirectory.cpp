/*
 * Makes, holds and removes private per-job directories, and empties trees without following links.
 * On Unix every removal goes through directory descriptors opened with O_NOFOLLOW and the *at
 * calls, so a name swapped for a link during the walk is unlinked, not entered. Each job directory
 * comes from mkdtemp and is held under an exclusive flock on its own descriptor until the
 * JobDirectory is destroyed. That lock is how RemoveAbandonedJobDirectories tells live jobs from
 * abandoned ones. Elsewhere, QDir and QFile calls do the work.
 */
#include "JobDirectory.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv {

namespace {

QString WithSeparator(QString path)
{
    path = QDir::toNativeSeparators(path);
    if (!path.endsWith(QDir::separator()))
        path += QDir::separator();
    return path;
}

#ifdef Q_OS_UNIX
// open fails on a link because of O_NOFOLLOW and on a non-directory because of O_DIRECTORY, so
// both are refused rather than entered.
constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

QByteArray Native(const QString &path)
{
    QString p = QDir::fromNativeSeparators(path);
    // E.g. "/tmp/x//" becomes "/tmp/x", while "/" alone stays as it is.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return QFile::encodeName(p);
}

QList<QByteArray> EntriesOf(int dirFd)
{
    QList<QByteArray> names;
    // fdopendir takes the descriptor it is given and closedir closes it, so a duplicate is read
    // and the caller's dirFd stays open. rewinddir is needed because the duplicate shares its
    // offset with dirFd.
    const int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return names;
    DIR *d = ::fdopendir(copy);
    if (!d) {
        ::close(copy);
        return names;
    }
    ::rewinddir(d);
    while (const dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names << QByteArray(e->d_name);
    }
    ::closedir(d);
    return names;
}

void RemoveContentsAt(int dirFd, const std::function<void()> &afterEach);

void RemoveEntryAt(int dirFd, const QByteArray &name)
{
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(dirFd, name.constData(), 0); // a link goes, what it names stays
        return;
    }
    // Opening with DirectoryFlags fails if the entry became a link after fstatat, so the walk
    // never leaves the tree. The directory is emptied first because AT_REMOVEDIR refuses a
    // non-empty one.
    const int sub = ::openat(dirFd, name.constData(), DirectoryFlags);
    if (sub < 0)
        return;
    RemoveContentsAt(sub, {});
    ::close(sub);
    ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR);
}

void RemoveContentsAt(int dirFd, const std::function<void()> &afterEach)
{
    // The names are read once, up front; entries added during the loop are not removed.
    for (const QByteArray &name : EntriesOf(dirFd)) {
        RemoveEntryAt(dirFd, name);
        if (afterEach)
            afterEach();
    }
}

// mkdtemp under `root`, locked: its path and descriptor, or -1 with the reason when it fails.
std::pair<QString, int> MakeUnder(const QString &root, const char *prefix, QString *reason)
{
    // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the made path.
    QByteArray pattern = Native(root) + '/' + prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        if (reason)
            *reason = QStringLiteral("cannot make a private directory under %1: %2")
                          .arg(QDir::toNativeSeparators(root), QString::fromLocal8Bit(std::strerror(errno)));
        return {QString(), -1};
    }
    const int fd = ::open(pattern.constData(), DirectoryFlags);
    // LOCK_NB keeps the call from waiting; on failure the just-made empty directory is removed so
    // nothing is left behind.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (reason)
            *reason = QStringLiteral("cannot hold the private directory %1: %2")
                          .arg(QFile::decodeName(pattern), QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        ::rmdir(pattern.constData());
        return {QString(), -1};
    }
    return {WithSeparator(QFile::decodeName(pattern)), fd};
}
#endif

} // namespace

JobDirectory::~JobDirectory()
{
#ifdef Q_OS_UNIX
    if (m_fd < 0)
        return;
    RemoveContentsAt(m_fd, {});
    ::rmdir(Native(m_path).constData());
    ::close(m_fd);
#endif
}

std::shared_ptr<JobDirectory> JobDirectory::Make(const QString &root, QString *reason,
                                                 std::shared_ptr<JobDirectory> parent)
{
    if (root.isEmpty()) { // never "/job-..." at the top of the file system
        if (reason)
            *reason = QStringLiteral("no Temp directory to make a private directory in");
        return nullptr;
    }
#ifdef Q_OS_UNIX
    auto [path, fd] = MakeUnder(root, "job-", reason);
    return fd < 0 ? nullptr : std::shared_ptr<JobDirectory>(new JobDirectory(std::move(path), fd, std::move(parent)));
#else
    QDir dir(root);
    // Elsewhere, one fixed name per process id, made or reused by mkpath.
    const QString name = QStringLiteral("job-%1").arg(QCoreApplication::applicationPid());
    if (!dir.mkpath(name)) {
        if (reason)
            *reason = QStringLiteral("cannot make %1").arg(dir.filePath(name));
        return nullptr;
    }
    return std::shared_ptr<JobDirectory>(new JobDirectory(WithSeparator(dir.filePath(name)), -1, parent));
#endif
}

std::shared_ptr<JobDirectory> JobDirectory::MakeStandIn(QString *reason)
{
#ifdef Q_OS_UNIX
    // The user's runtime directory is private and emptied at logout; otherwise the shared one,
    // where mkdtemp's random name and mode 0700 keep it ours.
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st {};
    // The runtime directory is used only when it is a real directory (lstat, not a link) owned by
    // the effective user; otherwise Qt's temporary path is used.
    if (base.isEmpty() || ::lstat(Native(base).constData(), &st) != 0 || !S_ISDIR(st.st_mode)
        || st.st_uid != ::geteuid())
        base = QDir::tempPath();
    auto [path, fd] = MakeUnder(base, "orvanta-update-", reason);
    return fd < 0 ? nullptr : std::shared_ptr<JobDirectory>(new JobDirectory(std::move(path), fd, nullptr));
#else
    return Make(QDir::tempPath(), reason);
#endif
}

void RemoveDirectoryContents(const QString &dir, const std::function<void()> &afterEach)
{
    if (dir.isEmpty())
        return; // never the current directory
#ifdef Q_OS_UNIX
    // fd is -1 when dir is a link or not a directory, so nothing is touched.
    const int fd = ::open(Native(dir).constData(), DirectoryFlags);
    if (fd < 0)
        return;
    RemoveContentsAt(fd, afterEach);
    ::close(fd);
#else
    QDir d(dir);
    for (const QFileInfo &entry : d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // A link to a directory is removed as a file, never recursed into.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
        if (afterEach)
            afterEach();
    }
#endif
}

void RemoveDirectoryTree(const QString &dir)
{
    // rmdir succeeds only once the directory is empty; if anything remains, the directory stays.
    RemoveDirectoryContents(dir);
#ifdef Q_OS_UNIX
    ::rmdir(Native(dir).constData());
#else
    QDir().rmdir(dir);
#endif
}

void RemoveAbandonedJobDirectories(const QString &root)
{
#ifdef Q_OS_UNIX
    const int rootFd = ::open(Native(root).constData(), DirectoryFlags);
    if (rootFd < 0)
        return;
    // Only a Temp of this user's own: another user's job directories are not ours to judge.
    struct stat st {};
    if (::fstat(rootFd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(rootFd);
        return;
    }
    for (const QByteArray &name : EntriesOf(rootFd)) {
        if (!name.startsWith("job-"))
            continue;
        const int fd = ::openat(rootFd, name.constData(), DirectoryFlags);
        if (fd < 0)
            continue; // not a real directory: not one of ours
        // The lock succeeds only when no open descriptor holds it, i.e. its JobDirectory is gone
        // or its process has exited. A held lock fails at once because of LOCK_NB, and that
        // directory is left.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            RemoveContentsAt(fd, {});
            ::unlinkat(rootFd, name.constData(), AT_REMOVEDIR);
        }
        ::close(fd);
    }
    ::close(rootFd);
#else
    Q_UNUSED(root);
#endif
}

QString PrepareTempRoot(const QString &temp)
{
#ifdef Q_OS_UNIX
    const QByteArray path = Native(temp);
    struct stat st {};
    // Only a missing Temp (ENOENT) is made, with 0700; any other lstat error is returned as its
    // message.
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT || ::mkdir(path.constData(), 0700) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        if (::lstat(path.constData(), &st) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
    }
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("it is not a directory");
    if (st.st_uid != ::geteuid()) {
        const passwd *owner = ::getpwuid(st.st_uid);
        return QStringLiteral("it belongs to %1")
            .arg(owner ? QStringLiteral("user %1").arg(QString::fromLocal8Bit(owner->pw_name))
                       : QStringLiteral("user id %1").arg(st.st_uid));
    }
    // Through a descriptor that cannot have been swapped for a link since the look above.
    const int fd = ::open(path.constData(), DirectoryFlags);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat opened {};
    QString problem;
    // Matching inode and device against the lstat result proves the opened directory is the one
    // checked. Any mode other than exactly 0700, special bits included, is set back through the
    // descriptor.
    if (::fstat(fd, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)
        problem = QStringLiteral("it changed while it was being checked");
    else if ((opened.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return problem;
#else
    // Elsewhere only existence is ensured; ownership and mode are not checked.
    return QDir().mkpath(temp) ? QString() : QStringLiteral("cannot make it");
#endif
}

} // namespace orv
