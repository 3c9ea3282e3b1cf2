/*
 * Turns a run's HistoryEntry into one compact JSON line and appends lines to the shared history
 * file. append() hands each line to appendLine(), which serialises threads through the object's
 * mutex and reports the first failure once. write() does the disk work: on Unix it opens the file
 * through OpenOwnFile, takes an exclusive flock, closes any line a crash left cut short, writes in
 * one call and syncs, truncating back on a short write. Read() loads every line and counts those
 * that are not JSON objects.
 */
#include "UpdateHistory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSysInfo>

#include "HistoryFiles.h"
#include "Version.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv {

namespace {

QJsonValue CodeJson(const std::optional<FirmwareCode> &code)
{
    // Unpadded: major 3, minor 5 gives "3.5"; no code gives null.
    return code ? QJsonValue(QStringLiteral("%1.%2").arg(code->major).arg(code->minor)) : QJsonValue();
}

QString VersionText()
{
    return QStringLiteral("%1.%2.%3").arg(VersionMajor).arg(VersionMinor).arg(VersionRevision);
}

} // namespace

QByteArray HistoryLine(const HistoryEntry &e)
{
    QJsonObject o;
    // Empty strings become JSON null rather than "", here and for package_sha256.
    o[QStringLiteral("run_id")] = e.runId.isEmpty() ? QJsonValue() : QJsonValue(e.runId);
    const QString station = StationName(e.station);
    o[QStringLiteral("station")] = station.isEmpty() ? QJsonValue() : QJsonValue(station);
    o[QStringLiteral("time")] = e.time.toUTC().toString(Qt::ISODate);
    o[QStringLiteral("command")] = e.command;
    o[QStringLiteral("com")] = e.com;
    o[QStringLiteral("device")] = e.device;
    o[QStringLiteral("model")] = e.model;
    o[QStringLiteral("type")] = e.type;
    o[QStringLiteral("serial")] = e.serial ? QJsonValue(*e.serial) : QJsonValue();
    o[QStringLiteral("main_before")] = CodeJson(e.mainBefore);
    o[QStringLiteral("sec_before")] = CodeJson(e.secBefore);
    o[QStringLiteral("main_after")] = CodeJson(e.mainAfter);
    o[QStringLiteral("sec_after")] = CodeJson(e.secAfter);
    o[QStringLiteral("package")] = e.package;
    o[QStringLiteral("package_sha256")] = e.packageSha256.isEmpty() ? QJsonValue() : QJsonValue(e.packageSha256);
    o[QStringLiteral("signer")] = e.signer ? QJsonValue(*e.signer) : QJsonValue();
    o[QStringLiteral("ok")] = e.ok;
    o[QStringLiteral("help")] = e.help ? QJsonValue(*e.help) : QJsonValue();
    o[QStringLiteral("failure")] = e.failure ? QJsonValue(*e.failure) : QJsonValue();
    // Rounded to tenths but not clamped; InterruptedLine() does the clamping for markers.
    o[QStringLiteral("seconds")] = qRound(e.seconds * 10.0) / 10.0;
    o[QStringLiteral("version")] = VersionText();
    // Unlike the other fields, attempt and first_run_id are left out entirely, not written as
    // null, when unset.
    if (e.attempt)
        o[QStringLiteral("attempt")] = *e.attempt;
    if (e.firstRunId)
        o[QStringLiteral("first_run_id")] = *e.firstRunId;
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QString StationName(const QString &configured)
{
    // A whitespace-only setting counts as empty and falls back to the host name.
    const QString name = configured.trimmed();
    return name.isEmpty() ? QSysInfo::machineHostName() : name;
}

QString FileSha256(const QString &path)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read error partway through yields an empty string, never a hash of part of the file.
    if (!hash.addData(&f))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

QString UpdateHistory::FilePathFor(const QString &appPath)
{
    return QDir(appPath).filePath(QStringLiteral("History/updates.jsonl"));
}

UpdateHistory::UpdateHistory(const QString &appPath) : m_path(FilePathFor(appPath)) {}

bool UpdateHistory::append(const HistoryEntry &entry)
{
    const QByteArray line = HistoryLine(entry);
    const bool written = appendLine(line);
    // onAppended is told the line even when the write failed; only the return value tells the two
    // apart.
    if (onAppended)
        onAppended(line);
    return written;
}

bool UpdateHistory::append(const QJsonObject &line)
{
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    const bool written = appendLine(text);
    if (onAppended)
        onAppended(text);
    return written;
}

bool UpdateHistory::appendLine(const QByteArray &line)
{
    // Serialises writers sharing this object; other processes are kept apart by the flock in
    // write().
    QMutexLocker lock(&m_lock);
    QString reason;
    if (write(line, &reason))
        return true;
    // Only the first failure in this object's life reaches onFailure; later ones return false
    // silently.
    if (!m_reported) {
        m_reported = true;
        if (onFailure)
            onFailure(QStringLiteral("cannot write the update history %1: %2").arg(QDir::toNativeSeparators(m_path), reason));
    }
    return false;
}

#ifdef Q_OS_UNIX
bool UpdateHistory::write(const QByteArray &line, QString *reason)
{
    const QString dir = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(dir)) {
        *reason = QStringLiteral("cannot make the directory %1").arg(QDir::toNativeSeparators(dir));
        return false;
    }
    const int fd = OpenOwnFile(m_path, O_RDWR | O_APPEND | O_CREAT, 0644, reason);
    if (fd < 0)
        return false;
    // Other processes (the window, another command line) append to the same file.
    ::flock(fd, LOCK_EX);
    // The size is read after taking the lock, so it counts lines other processes finished before
    // this one.
    struct stat before {};
    ::fstat(fd, &before);
    // A line cut short by an earlier crash is closed first, so this one stays whole.
    QByteArray bytes = line;
    char last = '\n';
    // Example: a crash left the file ending in an unfinished object; the extra '\n' ends that
    // fragment, which Read() then counts as damaged, and this line starts whole on its own.
    if (before.st_size > 0 && ::pread(fd, &last, 1, before.st_size - 1) == 1 && last != '\n')
        bytes.prepend('\n');
    const ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    // errno is saved at once, before any later call can change it.
    const int writeError = errno;
    bool ok = n == bytes.size();
    if (!ok) {
        // Never leave half a line for the next one to run into.
        if (n > 0) {
            // The file is opened with O_APPEND, so the write began at before.st_size; cutting back
            // there removes exactly the partial bytes.
            [[maybe_unused]] const int cut = ::ftruncate(fd, before.st_size);
        }
        *reason = n < 0 ? QString::fromLocal8Bit(std::strerror(writeError)) : QStringLiteral("the disk is full");
    } else if (::fdatasync(fd) != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        // The bytes are in the file, yet an fdatasync failure means they may not be on disk, so
        // the append counts as failed.
        ok = false;
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return ok;
}
#else
// Without Unix calls there is no cross-process lock and no repair of a cut-off last line; QFile
// appends unbuffered.
bool UpdateHistory::write(const QByteArray &line, QString *reason)
{
    const QString dir = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(dir)) {
        *reason = QStringLiteral("cannot make the directory %1").arg(QDir::toNativeSeparators(dir));
        return false;
    }
    QFile f(m_path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *reason = f.errorString();
        return false;
    }
    if (f.write(line) != line.size() || !f.flush()) {
        *reason = f.errorString();
        return false;
    }
    return true;
}
#endif

bool UpdateHistory::Read(const QString &path, QList<QJsonObject> &entries, int *damaged, QString *reason)
{
    // Outputs are reset first, so a refused file leaves an empty list and zero damaged.
    entries.clear();
    if (damaged)
        *damaged = 0;
    QFile f(path);
#ifdef Q_OS_UNIX
    struct stat st {};
    // Only a missing file counts as "nothing yet"; any other lstat error falls through to
    // OpenOwnFile, which gives the reason.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT)
        return true; // no run recorded yet
    const int fd = OpenOwnFile(path, O_RDONLY, 0, reason);
    if (fd < 0)
        return false;
    // After a successful open the QFile owns the descriptor and closes it; on failure it is closed
    // here.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *reason = f.errorString();
        ::close(fd);
        return false;
    }
#else
    if (!f.exists())
        return true; // no run recorded yet
    if (!f.open(QIODevice::ReadOnly)) {
        *reason = f.errorString();
        return false;
    }
#endif
    // A last line without a line end is still parsed; blank or whitespace-only lines are skipped,
    // not counted as damaged.
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error == QJsonParseError::NoError && doc.isObject())
            entries.append(doc.object());
        else if (damaged)
            ++*damaged;
    }
    return true;
}

} // namespace orv
