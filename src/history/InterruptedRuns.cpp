/*
 * Scans the history directory in name order. Each unheld run marker becomes an interrupted-run
 * line in the update history and is then unlinked. Leftover .tmp replacements are removed, and
 * anything else is reported as ignored. A Pass gathers the messages and reads the history only
 * when the first valid marker needs it, to learn which run ids already have lines; a read or write
 * failure keeps the marker. Messages are filtered through a process-wide set under a mutex, so
 * each is returned once.
 */
#include "InterruptedRuns.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include "HistoryFiles.h"
#include "RunMarker.h"
#include "UpdateHistory.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv {

namespace {

#ifdef Q_OS_UNIX
// Caps how much of a marker is read; a longer one is judged on its first 64 KiB only.
constexpr int MaxMarkerSize = 64 * 1024;

// What one recovery pass learns and has to say.
class Pass {
public:
    // m_dir is the history file's directory, synced after each unlink so the removal reaches the
    // disk.
    explicit Pass(const QString &appPath) : m_history(appPath), m_dir(QFileInfo(m_history.filePath()).absolutePath())
    {
        // A failed append leaves its reason here; historyProblem then returns it for every later
        // marker, so the rest of the pass keeps them.
        m_history.onFailure = [this](const QString &reason) { m_writeFailure = reason; };
    }

    QStringList told;

    void ignore(const QString &path, const QString &why)
    {
        told << QStringLiteral("%1 ignored: %2").arg(QDir::toNativeSeparators(path), why);
    }

    void keep(const QString &path, const QString &why)
    {
        told << QStringLiteral("run marker %1 kept: %2").arg(QDir::toNativeSeparators(path), why);
    }

    void recover(const QString &path, const RunMarker::Name &name);
    void dropLeftover(const QString &path);

private:
    // Why no line can be written now; empty while lines can be.
    QString historyProblem();

    UpdateHistory m_history;
    QString m_dir;
    bool m_read = false;
    QSet<QString> m_runIds; // of the lines the history holds
    QString m_readFailure, m_writeFailure;
};

QString Pass::historyProblem()
{
    // The history is read once per pass, and a read failure sticks: every later marker is kept
    // rather than risk a duplicate line.
    if (!m_read) {
        m_read = true;
        QList<QJsonObject> lines;
        QString reason;
        if (UpdateHistory::Read(m_history.filePath(), lines, nullptr, &reason)) {
            for (const QJsonObject &line : lines)
                m_runIds.insert(line.value(QLatin1String("run_id")).toString());
        } else {
            m_readFailure = QStringLiteral("cannot read the update history %1: %2")
                                .arg(QDir::toNativeSeparators(m_history.filePath()), reason);
        }
    }
    return m_readFailure.isEmpty() ? m_writeFailure : m_readFailure;
}

void Pass::recover(const QString &path, const RunMarker::Name &name)
{
    QString reason;
    struct stat st {};
    const int fd = OpenUnheld(path, st, &reason);
    if (fd < 0) {
        if (!reason.isEmpty())
            ignore(path, reason);
        return;
    }
    // st_size comes from the fstat taken after locking; a short pread keeps only the bytes read,
    // and a failed one (negative n) keeps none.
    QByteArray text(int(qMin<qint64>(st.st_size, MaxMarkerSize)), Qt::Uninitialized);
    const ssize_t n = ::pread(fd, text.data(), size_t(text.size()), 0);
    const std::optional<QJsonObject> line = RunMarker::LineOf(name, text.left(int(std::max<ssize_t>(n, 0))));
    if (!line) {
        ::close(fd);
        ignore(path, QStringLiteral("it is not a run marker this program made"));
        return;
    }
    // Asked only once a marker has parsed, so a directory with no valid marker never reads the
    // history.
    const QString problem = historyProblem();
    if (!problem.isEmpty()) {
        ::close(fd);
        keep(path, problem);
        return;
    }
    // An empty run id cannot be matched, so such a marker always gets a line; a known id means its
    // line was written before the process died, and only the marker goes.
    if (name.runId.isEmpty() || !m_runIds.contains(name.runId)) {
        // As far as known: from the start to the last sign of progress.
        const QDateTime started = QDateTime::fromString(line->value(QLatin1String("time")).toString(), Qt::ISODate);
        // The modification time, to the millisecond, stands for the last progress; a start of
        // 10:00:00 and a last touch of 10:02:30.5 give 150.5 seconds, and an unparseable start
        // gives 0.
        const QDateTime last = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC).addMSecs(st.st_mtim.tv_nsec / 1000000);
        const double seconds = started.isValid() ? double(started.msecsTo(last)) / 1000.0 : 0.0;
        if (!m_history.append(InterruptedLine(*line, seconds))) {
            ::close(fd);
            keep(path, m_writeFailure);
            return;
        }
        // Recording the id stops another marker with the same id from adding a second line in this
        // pass.
        if (!name.runId.isEmpty())
            m_runIds.insert(name.runId);
    }
    ::unlink(QFile::encodeName(path).constData());
    // The descriptor, and with it the lock, is kept until after the unlink, so another start-up
    // that opens the path meanwhile sees a link count of 0 and leaves it.
    SyncDirectory(m_dir);
    ::close(fd);
}

// A marker's replacement that a kill stopped before it took the marker's name: the marker
// itself still says everything. One held belongs to a run under way.
void Pass::dropLeftover(const QString &path)
{
    QString reason;
    struct stat st {};
    const int fd = OpenUnheld(path, st, &reason);
    if (fd < 0) {
        if (!reason.isEmpty())
            ignore(path, reason);
        return;
    }
    ::unlink(QFile::encodeName(path).constData());
    SyncDirectory(m_dir);
    ::close(fd);
}
#endif

// What was said already: a process says each thing once.
QMutex g_toldLock;
// Built on first use; every access goes through g_toldLock.
QSet<QString> &Told()
{
    static QSet<QString> told;
    return told;
}

} // namespace

QStringList RecoverInterruptedRuns(const QString &appPath)
{
    QStringList news;
#ifdef Q_OS_UNIX
    Pass pass(appPath);
    // Every entry beside the history file is examined; the history file itself is skipped.
    const QString historyFile = QFileInfo(UpdateHistory::FilePathFor(appPath)).fileName();
    const QDir dir(QFileInfo(UpdateHistory::FilePathFor(appPath)).absolutePath());
    // Markers first to last, so their lines come in the order the runs started.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // A name ending in .tmp whose stem parses as a marker name is a replacement that never took
    // the marker's name.
    const QString leftover = QStringLiteral(".tmp");
    for (const QString &name : names) {
        if (name == historyFile)
            continue;
        const QString path = dir.filePath(name);
        if (const auto marker = RunMarker::ParseFileName(name))
            pass.recover(path, *marker);
        else if (name.endsWith(leftover) && RunMarker::ParseFileName(name.chopped(leftover.size())))
            pass.dropLeftover(path);
        else
            pass.ignore(path, QStringLiteral("it is not a file this program made"));
    }
    // Only lines that no earlier call in this process returned are passed on; the lock makes
    // concurrent calls agree on which one says each.
    QMutexLocker locker(&g_toldLock);
    for (const QString &line : pass.told) {
        if (!Told().contains(line)) {
            Told().insert(line);
            news << line;
        }
    }
#else
    // Elsewhere nothing is scanned and the list comes back empty.
    Q_UNUSED(appPath);
#endif
    return news;
}

} // namespace orv
