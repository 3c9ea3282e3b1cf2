#include "RunMarker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QList>
#include <QMutex>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv {

namespace {

QMutex g_liveLock;
QList<RunMarker *> &Live()
{
    static QList<RunMarker *> live;
    return live;
}

QString HistoryDirectory(const QString &appPath)
{
    return QFileInfo(UpdateHistory::FilePathFor(appPath)).absolutePath();
}

#ifdef Q_OS_UNIX
bool LockWhole(int fd)
{
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &request) == 0;
}
#endif

} // namespace

QJsonObject InterruptedLine(QJsonObject marker, double seconds)
{
    marker[QStringLiteral("ok")] = false;
    marker[QStringLiteral("help")] = QJsonValue();
    marker[QStringLiteral("seconds")] = qRound(std::max(0.0, seconds) * 10.0) / 10.0;
    marker[QStringLiteral("interrupted")] = true;
    return marker;
}

RunMarker::RunMarker(const QString &appPath, const HistoryEntry &start)
{
    m_clock.start();
    m_touched.start();
    m_line = QJsonDocument::fromJson(HistoryLine(start)).object();
#ifdef Q_OS_UNIX
    const QString dir = HistoryDirectory(appPath);
    if (!QDir().mkpath(dir))
        return;
    const QString id = QStringLiteral("%1-%2-COM%3")
                           .arg(start.time.toUTC().toString(QStringLiteral("yyyyMMddThhmmsszzz")))
                           .arg(qint64(::getpid()))
                           .arg(start.com);
    m_path = QDir(dir).filePath(QStringLiteral("run-%1.running").arg(id));
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return; // no evidence, but the run itself goes on
    if (!LockWhole(m_fd)) {
        ::close(m_fd);
        m_fd = -1;
        QFile::remove(m_path);
        return;
    }
    const QByteArray text = QJsonDocument(m_line).toJson(QJsonDocument::Compact) + '\n';
    [[maybe_unused]] const ssize_t n = ::write(m_fd, text.constData(), size_t(text.size()));
    ::fdatasync(m_fd);
#endif
    QMutexLocker locker(&g_liveLock);
    Live().append(this);
}

RunMarker::~RunMarker()
{
    {
        QMutexLocker locker(&g_liveLock);
        Live().removeAll(this);
    }
#ifdef Q_OS_UNIX
    if (m_fd >= 0) {
        ::unlink(QFile::encodeName(m_path).constData());
        ::close(m_fd);
    }
#endif
}

void RunMarker::touch()
{
#ifdef Q_OS_UNIX
    if (m_fd < 0 || m_touched.elapsed() < 1000)
        return;
    m_touched.restart();
    ::futimens(m_fd, nullptr);
#endif
}

bool RunMarker::claim()
{
    QMutexLocker locker(&g_liveLock);
    return !m_claimed.exchange(true);
}

void RunMarker::RecordAllInterrupted(UpdateHistory &history)
{
    QMutexLocker locker(&g_liveLock);
    for (RunMarker *m : Live()) {
        if (m->m_claimed.exchange(true))
            continue;
        history.append(InterruptedLine(m->m_line, double(m->m_clock.elapsed()) / 1000.0));
#ifdef Q_OS_UNIX
        if (m->m_fd >= 0)
            ::unlink(QFile::encodeName(m->m_path).constData());
#endif
    }
}

bool RunMarker::AnyRunning()
{
    QMutexLocker locker(&g_liveLock);
    return !Live().isEmpty();
}

void RecoverInterruptedRuns(const QString &appPath)
{
#ifdef Q_OS_UNIX
    const QDir dir(HistoryDirectory(appPath));
    const QStringList names = dir.entryList({QStringLiteral("run-*.running")}, QDir::Files | QDir::Hidden, QDir::Name);
    if (names.isEmpty())
        return;
    UpdateHistory history(appPath);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // Held: its run is still under way. Unlinked meanwhile: another start-up took it.
        if (!LockWhole(fd) || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        QByteArray text(qMin<qint64>(st.st_size, 64 * 1024), Qt::Uninitialized);
        const ssize_t n = ::pread(fd, text.data(), size_t(text.size()), 0);
        const QJsonObject marker = QJsonDocument::fromJson(text.left(int(std::max<ssize_t>(n, 0)))).object();
        if (!marker.isEmpty()) {
            // As far as known: from the start to the last sign of progress.
            const QDateTime started = QDateTime::fromString(marker.value(QStringLiteral("time")).toString(), Qt::ISODate);
            const QDateTime last = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC).addMSecs(st.st_mtim.tv_nsec / 1000000);
            const double seconds = started.isValid() ? double(started.msecsTo(last)) / 1000.0 : 0.0;
            history.append(InterruptedLine(marker, seconds));
        }
        ::unlink(QFile::encodeName(path).constData());
        ::close(fd);
    }
#else
    Q_UNUSED(appPath);
#endif
}

} // namespace orv
