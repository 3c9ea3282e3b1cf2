/*
 * Keeps a crash-proof marker file for each programming run under way, so a run the process never
 * finishes still reaches the history. The constructor writes the run's first known line into a new
 * locked file and adds the marker to a process-wide list. update() swaps in a fuller copy by
 * rename, and touch() moves its time stamp on. claim() and RecordAllInterrupted() share one atomic
 * flag under the list's mutex, so exactly one of them writes the run's line. The destructor drops
 * the marker from the list and removes its file.
 */
#include "RunMarker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QList>
#include <QMutex>
#include <QRegularExpression>

#include "HistoryFiles.h"
#include "RunId.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv {

namespace {

// Guards the live list, each marker's claim, and update()'s rename, so a claim cannot fall between
// update()'s check and its rename.
QMutex g_liveLock;
QList<RunMarker *> &Live()
{
    // Markers of this process that got their file, or every marker on non-Unix builds;
    // AnyRunning() and RecordAllInterrupted() read it.
    static QList<RunMarker *> live;
    return live;
}

#ifdef Q_OS_UNIX
// A new file of the process's own at `path`, locked, holding `content` on the disk; -1 when any
// step fails (nothing is left behind then).
int WriteLockedFile(const QString &path, const QByteArray &content)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL fails when the name already exists, so a leftover marker is never taken over;
    // O_NOFOLLOW refuses a link as the last path step.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // A write shorter than the content counts as failure; the file is unlinked before its
    // descriptor closes, so no half-written marker remains.
    if (!LockWhole(fd) || ::write(fd, content.constData(), size_t(content.size())) != content.size()
        || ::fdatasync(fd) != 0) {
        ::unlink(name.constData());
        ::close(fd);
        return -1;
    }
    return fd;
}
#endif

// Time is 8 digits, T, 9 digits; pid is 1 to 10 digits without a leading zero; then either 32
// lower-case hex digits (group 3) or COM1 to COM99 (group 4).
const QRegularExpression &NamePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^run-(\\d{8}T\\d{9})-([1-9]\\d{0,9})-(?:([0-9a-f]{32})|COM([1-9]\\d?))\\.running$"));
    return pattern;
}

} // namespace

QString RunMarker::FileName(const Name &name)
{
    // An empty run id selects the older COM<n> form.
    const QString last = name.runId.isEmpty() ? QStringLiteral("COM%1").arg(name.com) : name.runId;
    return QStringLiteral("run-%1-%2-%3.running").arg(name.time).arg(name.pid).arg(last);
}

std::optional<RunMarker::Name> RunMarker::ParseFileName(const QString &fileName)
{
    const QRegularExpressionMatch m = NamePattern().match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    Name name;
    name.time = m.captured(1);
    name.pid = m.captured(2).toLongLong();
    // Only one of groups 3 and 4 takes part; the other captures empty, so the new form parses with
    // com 0 and the older one with an empty runId.
    name.runId = m.captured(3);
    name.com = m.captured(4).toInt();
    return name;
}

QByteArray RunMarker::Content(const Name &name, const QJsonObject &line)
{
    QJsonObject o;
    o[QStringLiteral("run_id")] = name.runId;
    o[QStringLiteral("pid")] = name.pid;
    o[QStringLiteral("started")] = name.time;
    o[QStringLiteral("line")] = line;
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QJsonObject> RunMarker::LineOf(const Name &name, const QByteArray &content)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // The older form is accepted only when its "com" equals the port in its name; otherwise the
    // line is refused.
    if (name.runId.isEmpty()) {
        // The older form holds the bare line, for the port its name gives.
        if (o.value(QLatin1String("com")).toInt() != name.com)
            return std::nullopt;
        return o;
    }
    const QJsonObject line = o.value(QLatin1String("line")).toObject();
    // Both run ids and the pid must agree with the file name, so a copied or renamed marker yields
    // no line.
    if (o.value(QLatin1String("run_id")).toString() != name.runId
        || o.value(QLatin1String("pid")).toInteger() != name.pid
        || line.value(QLatin1String("run_id")).toString() != name.runId)
        return std::nullopt;
    return line;
}

QJsonObject InterruptedLine(QJsonObject marker, double seconds)
{
    marker[QStringLiteral("ok")] = false;
    marker[QStringLiteral("help")] = QJsonValue();
    marker[QStringLiteral("failure")] = QStringLiteral("interrupted");
    // Negative elapsed time is clamped to 0, then rounded to tenths: 12.345 gives qRound(123.45) =
    // 123, so 12.3.
    marker[QStringLiteral("seconds")] = qRound(std::max(0.0, seconds) * 10.0) / 10.0;
    marker[QStringLiteral("interrupted")] = true;
    return marker;
}

RunMarker::RunMarker(const QString &appPath, const HistoryEntry &start)
{
    // m_clock times the whole run for an interrupted line's seconds; m_touched only spaces out
    // touch() calls.
    m_clock.start();
    m_touched.start();
    HistoryEntry known = start;
    if (known.runId.isEmpty())
        known.runId = NewRunId();
    m_line = QJsonDocument::fromJson(HistoryLine(known)).object();
    m_name.time = start.time.toUTC().toString(QStringLiteral("yyyyMMddThhmmsszzz"));
    m_name.runId = known.runId;
#ifdef Q_OS_UNIX
    m_name.pid = qint64(::getpid());
    m_dir = QFileInfo(UpdateHistory::FilePathFor(appPath)).absolutePath();
    // When the directory or file cannot be made, the constructor returns before the marker joins
    // the live list, so neither AnyRunning() nor RecordAllInterrupted() sees this run.
    if (!QDir().mkpath(m_dir))
        return;
    m_path = QDir(m_dir).filePath(FileName(m_name));
    m_fd = WriteLockedFile(m_path, Content(m_name, m_line));
    if (m_fd < 0)
        return; // no evidence, but the run itself goes on
    // Syncing the directory makes the new name itself survive a power cut, not only the file's
    // data.
    SyncDirectory(m_dir);
#endif
    QMutexLocker locker(&g_liveLock);
    Live().append(this);
}

RunMarker::~RunMarker()
{
    {
        // Leaving the list first means RecordAllInterrupted(), which holds the same lock, never
        // reaches a marker being destroyed.
        QMutexLocker locker(&g_liveLock);
        Live().removeAll(this);
    }
#ifdef Q_OS_UNIX
    if (m_fd >= 0) {
        ::unlink(QFile::encodeName(m_path).constData());
        SyncDirectory(m_dir);
        ::close(m_fd);
    }
#endif
}

void RunMarker::touch()
{
#ifdef Q_OS_UNIX
    // At most one time-stamp change per 1000 ms; a marker without a file does nothing.
    if (m_fd < 0 || m_touched.elapsed() < 1000)
        return;
    m_touched.restart();
    ::futimens(m_fd, nullptr);
#endif
}

void RunMarker::update(const HistoryEntry &known)
{
#ifdef Q_OS_UNIX
    if (m_fd < 0)
        return;
    HistoryEntry e = known;
    // The line always keeps the marker's run id, whatever `known` carries.
    e.runId = m_name.runId;
    const QJsonObject line = QJsonDocument::fromJson(HistoryLine(e)).object();
    // The new file is locked before it takes the marker's name: the marker is never unheld.
    const QString next = m_path + QStringLiteral(".tmp");
    const int fd = WriteLockedFile(next, Content(m_name, line));
    if (fd < 0)
        return; // the marker as it was stays
    // `old` starts as the new descriptor; it takes the previous one only when the rename succeeds,
    // so whichever file lost is the one closed.
    int old = fd;
    {
        QMutexLocker locker(&g_liveLock);
        // A process ending at once took the run's line and removed its marker: it stays gone.
        if (!m_claimed && ::rename(QFile::encodeName(next).constData(), QFile::encodeName(m_path).constData()) == 0) {
            old = m_fd;
            m_fd = fd;
            m_line = line;
        }
    }
    if (old == fd)
        ::unlink(QFile::encodeName(next).constData());
    SyncDirectory(m_dir);
    ::close(old);
#else
    Q_UNUSED(known);
#endif
}

bool RunMarker::claim()
{
    QMutexLocker locker(&g_liveLock);
    // The exchange returns the earlier value, so only the first caller gets true.
    return !m_claimed.exchange(true);
}

void RunMarker::RecordAllInterrupted(UpdateHistory &history)
{
    QMutexLocker locker(&g_liveLock);
    for (RunMarker *m : Live()) {
        if (m->m_claimed.exchange(true))
            continue;
        // Elapsed milliseconds become seconds: 4567 ms gives 4.567, written as 4.6.
        history.append(InterruptedLine(m->m_line, double(m->m_clock.elapsed()) / 1000.0));
#ifdef Q_OS_UNIX
        // The descriptor stays open here; the destructor closes it.
        if (m->m_fd >= 0) {
            ::unlink(QFile::encodeName(m->m_path).constData());
            SyncDirectory(m->m_dir);
        }
#endif
    }
}

bool RunMarker::AnyRunning()
{
    QMutexLocker locker(&g_liveLock);
    return !Live().isEmpty();
}

} // namespace orv
