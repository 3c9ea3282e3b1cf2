#pragma once
#include <functional>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

namespace orv {

// Main or secondary firmware code, major then minor.
struct FirmwareCode {
    int major = 0;
    int minor = 0;
};

// One programming run on one panel, as the history keeps it.
struct HistoryEntry {
    QString runId;             // NewRunId(), made when the run starts
    QString station;           // [Line] Station=; empty: StationName() gives the host name
    QDateTime time;            // start of the run, UTC
    QString command;           // "update", "emergency" or "fix-secondary"
    int com = 0;               // 1..16
    QString device;
    int type = -1;             // panel type code
    QString model;
    std::optional<QString> serial;
    std::optional<FirmwareCode> mainBefore, secBefore;
    std::optional<FirmwareCode> mainAfter, secAfter; // what the final identification reported
    QString package;           // file name of the package or image programmed
    QString packageSha256;     // of that file, hex; empty when it could not be read
    std::optional<QString> signer; // key ID the package was signed with; none when unsigned
    bool ok = false;
    std::optional<int> help;   // the code the run ended with
    std::optional<QString> failure; // what went wrong, as a stable snake_case name; none once written
    double seconds = 0;
    // A run again at a panel whose run failed: which try this is (2 up), and the first run's id.
    std::optional<int> attempt;
    std::optional<QString> firstRunId;
};

// The line the history file holds for `entry`: one compact JSON object and a line end. Its
// "station" is StationName(entry.station).
QByteArray HistoryLine(const HistoryEntry &entry);

// The bench a history line names: `configured` ([Line] Station=) when set, else the host name.
QString StationName(const QString &configured);

// SHA-256 of a file as lower-case hex; empty when it cannot be read.
QString FileSha256(const QString &path);

// History/updates.jsonl under the program's data directory. append() may be called from any
// thread: each line is written with one write and flushed, under a lock that other processes
// honour too, so lines of runs at once never mix. A file that cannot be written is reported
// once through onFailure and otherwise ignored: the history never stops an update. The file is
// only ever a regular file of the effective user's, never reached through a link.
class UpdateHistory {
public:
    explicit UpdateHistory(const QString &appPath);

    static QString FilePathFor(const QString &appPath);
    QString filePath() const { return m_path; }

    std::function<void(const QString &reason)> onFailure;
    // Told every line this object wrote, on the thread that wrote it.
    std::function<void(const QByteArray &line)> onAppended;

    bool append(const HistoryEntry &entry);
    // A line already made (an interrupted run's, from its marker).
    bool append(const QJsonObject &line);

    // Every whole line of the file that holds a JSON object; `damaged` counts the others. A link
    // or a file that is not the effective user's own is refused with the reason.
    static bool Read(const QString &path, QList<QJsonObject> &entries, int *damaged, QString *reason);

private:
    bool appendLine(const QByteArray &line);
    bool write(const QByteArray &line, QString *reason);

    QString m_path;
    QMutex m_lock;
    bool m_reported = false;
};

} // namespace orv
