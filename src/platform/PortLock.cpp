#include "PortLock.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>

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

int OpenLockFile(const QString &path, bool *writable)
{
    const QByteArray name = QFile::encodeName(path);
    // Never through a link someone planted in the shared directory.
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    *writable = fd >= 0;
    if (fd < 0 && errno == EACCES)
        fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Every user's instance must be able to lock it, whatever the umask of the first one.
    if (*writable && st.st_uid == ::geteuid() && (st.st_mode & 0666) != 0666)
        ::fchmod(fd, 0666);
    return fd;
}
#endif

} // namespace

QString PortLock::LockDirectory()
{
    const QString fromEnv = qEnvironmentVariable("ORVANTA_LOCK_DIR");
    return fromEnv.isEmpty() ? QStringLiteral("/run/lock") : fromEnv;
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

PortLock::~PortLock()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd); // drops the lock
#endif
    QMutexLocker locker(&g_registryLock);
    auto it = Registry().find(m_key);
    if (it != Registry().end() && it->expired())
        Registry().erase(it);
}

std::shared_ptr<PortLock> PortLock::Acquire(const QString &device, qint64 *holderPid)
{
    if (holderPid)
        *holderPid = 0;
    const QString key = LockPathFor(device);
#ifdef Q_OS_UNIX
    for (int attempt = 0; attempt < 50; ++attempt) {
        {
            QMutexLocker locker(&g_registryLock);
            if (auto shared = Registry().value(key).lock())
                return shared;
            bool writable = false;
            const int fd = OpenLockFile(key, &writable);
            if (fd < 0)
                return std::shared_ptr<PortLock>(new PortLock(key, -1));
            struct flock request {};
            request.l_type = writable ? F_WRLCK : F_RDLCK;
            request.l_whence = SEEK_SET;
            if (::fcntl(fd, F_OFD_SETLK, &request) == 0) {
                if (writable && ::ftruncate(fd, 0) == 0) {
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
                if (holderPid)
                    *holderPid = pid;
                return nullptr;
            }
        }
        QThread::msleep(1);
    }
    if (holderPid)
        *holderPid = ::getpid();
    return nullptr;
#else
    return std::shared_ptr<PortLock>(new PortLock(key, -1));
#endif
}

qint64 PortLock::OtherHolder(const QString &device)
{
    const QString key = LockPathFor(device);
#ifdef Q_OS_UNIX
    QMutexLocker locker(&g_registryLock);
    if (!Registry().value(key).expired())
        return 0;
    const int fd = ::open(QFile::encodeName(key).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    qint64 holder = 0;
    if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
        holder = PidIn(fd);
    ::close(fd);
    return holder;
#else
    Q_UNUSED(key);
    return 0;
#endif
}

} // namespace orv
