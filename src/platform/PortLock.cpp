#include "PortLock.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>

#include "DirectoryTrust.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv {

namespace {

QMutex g_registryLock;
QHash<QString, std::weak_ptr<PortLock>> &Registry()
{
    static QHash<QString, std::weak_ptr<PortLock>> registry;
    return registry;
}

#ifdef Q_OS_UNIX
qint64 PidIn(int fd)
{
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return -1;
    bool ok = false;
    const qint64 pid = QByteArray(text, int(n)).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : -1;
}

PortLock::Refusal Unusable(const QString &path, uid_t owner)
{
    PortLock::Refusal refusal;
    refusal.unusable = path;
    refusal.owner = UserName(owner);
    return refusal;
}

// The mode of a lock file this process makes. In a directory anyone may write (/run/lock) any
// user's instance must be able to lock it; in the tool's own directory its group may, as it may
// write the directory.
mode_t LockFileMode(const QByteArray &name)
{
    const int slash = name.lastIndexOf('/');
    const QByteArray directory = slash > 0 ? name.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    struct stat st {};
    return ::stat(directory.constData(), &st) == 0 && (st.st_mode & S_IWOTH) ? 0666 : 0664;
}

enum class Opened { File, Unusable, NoPlace };

// Opens the lock file for reading and writing, making it when there is none (with `create`).
// Never through a link, never anything but a regular file; `owner` is whose that thing is. Without
// O_CREAT for a file that is there already: in a sticky directory the kernel may refuse that for
// another user's file.
Opened OpenLockFile(const QByteArray &name, bool create, int *fd, uid_t *owner)
{
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    *fd = -1;
    for (int attempt = 0; attempt < 3 && *fd < 0; ++attempt) {
        *fd = ::open(name.constData(), flags);
        if (*fd >= 0)
            break;
        if (errno != ENOENT) {
            struct stat st {};
            if (::lstat(name.constData(), &st) != 0)
                continue; // gone in between: look again
            *owner = st.st_uid;
            return Opened::Unusable;
        }
        if (!create)
            return Opened::NoPlace;
        const mode_t mode = LockFileMode(name);
        *fd = ::open(name.constData(), flags | O_CREAT | O_EXCL, mode);
        if (*fd >= 0) {
            ::fchmod(*fd, mode); // whatever the umask of its maker
            break;
        }
        if (errno != EEXIST)
            return Opened::NoPlace;
        // Another instance made it in between: open that one.
    }
    if (*fd < 0)
        return Opened::NoPlace;
    struct stat st {};
    if (::fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *owner = st.st_uid;
        ::close(*fd);
        *fd = -1;
        return Opened::Unusable;
    }
    return Opened::File;
}
#endif

} // namespace

QString PortLock::LockDirectory()
{
    const QString fromEnv = qEnvironmentVariable("ORVANTA_LOCK_DIR");
    return fromEnv.isEmpty() ? LockDirectoryIn(QStringLiteral("/run/lock")) : fromEnv;
}

QString PortLock::LockDirectoryIn(const QString &system)
{
    const QString own = system + QStringLiteral("/orvanta-update");
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::lstat(QFile::encodeName(own).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0
        && !(st.st_mode & S_IWOTH))
        return own;
#endif
    return system;
}

QString PortLock::LockPathFor(const QString &device)
{
    QString real = QFileInfo(device).canonicalFilePath();
    if (real.isEmpty())
        real = device;
    while (real.startsWith(QLatin1Char('/')))
        real.remove(0, 1);
    real.replace(QLatin1Char('/'), QLatin1Char('-'));
    return LockDirectory() + QStringLiteral("/orvanta-update.") + real + QStringLiteral(".lock");
}

QString PortLock::BusyText(qint64 pid)
{
    if (pid > 0)
        return QStringLiteral("busy (orvanta-update process %1 is using it)").arg(pid);
    return QStringLiteral("busy (another orvanta-update process is using it)");
}

QString PortLock::Refusal::text() const
{
    if (!unusable.isEmpty())
        return QStringLiteral("busy (lock file unusable: %1, owned by %2)").arg(unusable, owner);
    return BusyText(pid);
}

PortLock::~PortLock()
{
    QMutexLocker locker(&g_registryLock);
#ifdef Q_OS_UNIX
    if (m_fd >= 0) {
        // The PID goes with the lock, so that nobody shows it for the next holder.
        [[maybe_unused]] const int cleared = ::ftruncate(m_fd, 0);
        ::close(m_fd);
    }
#endif
    auto it = Registry().find(m_key);
    if (it != Registry().end() && it->expired())
        Registry().erase(it);
}

std::shared_ptr<PortLock> PortLock::Acquire(const QString &device, Refusal *refusal)
{
    if (refusal)
        *refusal = {};
    const QString key = LockPathFor(device);
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(key);
    for (int attempt = 0; attempt < 50; ++attempt) {
        {
            QMutexLocker locker(&g_registryLock);
            if (auto shared = Registry().value(key).lock())
                return shared;
            int fd = -1;
            uid_t owner = 0;
            switch (OpenLockFile(name, true, &fd, &owner)) {
            case Opened::File:
                break;
            case Opened::Unusable:
                if (refusal)
                    *refusal = Unusable(key, owner);
                return nullptr;
            case Opened::NoPlace:
                return std::shared_ptr<PortLock>(new PortLock(key, -1));
            }
            struct flock request {};
            request.l_type = F_WRLCK;
            request.l_whence = SEEK_SET;
            if (::fcntl(fd, F_OFD_SETLK, &request) == 0) {
                if (::ftruncate(fd, 0) == 0) {
                    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
                    [[maybe_unused]] const ssize_t n = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
                }
                std::shared_ptr<PortLock> lock(new PortLock(key, fd));
                Registry().insert(key, lock);
                return lock;
            }
            if (errno != EAGAIN && errno != EACCES) {
                ::close(fd); // a file system without locks: nothing to honour
                return std::shared_ptr<PortLock>(new PortLock(key, -1));
            }
            const qint64 pid = PidIn(fd);
            ::close(fd);
            // This process's own lock that is just being let go: try again in a moment.
            if (pid != qint64(::getpid())) {
                if (refusal)
                    refusal->pid = pid;
                return nullptr;
            }
        }
        QThread::msleep(1);
    }
    if (refusal)
        refusal->pid = ::getpid();
    return nullptr;
#else
    Q_UNUSED(refusal);
    return std::shared_ptr<PortLock>(new PortLock(key, -1));
#endif
}

PortLock::Refusal PortLock::OtherHolder(const QString &device)
{
    const QString key = LockPathFor(device);
    Refusal refusal;
#ifdef Q_OS_UNIX
    QMutexLocker locker(&g_registryLock);
    if (!Registry().value(key).expired())
        return refusal;
    const QByteArray name = QFile::encodeName(key);
    int fd = -1;
    uid_t owner = 0;
    switch (OpenLockFile(name, false, &fd, &owner)) {
    case Opened::File:
        break;
    case Opened::Unusable:
        return Unusable(key, owner);
    case Opened::NoPlace:
        return refusal;
    }
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
        refusal.pid = PidIn(fd);
    ::close(fd);
#else
    Q_UNUSED(key);
#endif
    return refusal;
}

} // namespace orv
