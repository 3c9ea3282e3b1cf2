#pragma once
#include <atomic>
#include <optional>

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>

#include "UpdateHistory.h"

namespace orv {

// Evidence of a programming run under way, for when the process never gets to write the run's
// history line (power cut, SIGKILL): "History/run-<time>-<pid>-<run id>.running" holds the run's
// identity and its line as far as known, and the process holds a lock on it while the run lasts.
// Its time stamp is moved on as the run makes progress. Whoever starts next turns every marker
// that nobody holds into the run's history line, with "interrupted": true, unless the line with
// the run's id is in the history already (the process died between writing it and removing the
// marker).
class RunMarker {
public:
    // `start.runId` names the run; without one the marker makes its own.
    RunMarker(const QString &appPath, const HistoryEntry &start);
    ~RunMarker(); // the marker file goes (the run's own line is written by then)
    RunMarker(const RunMarker &) = delete;
    RunMarker &operator=(const RunMarker &) = delete;

    // The run made progress: the marker's time stamp follows (at most once a second).
    void touch();

    // More of the run's line is known (the image it writes): the marker is replaced whole, so a
    // kill at any moment leaves either the old marker or the new one.
    void update(const HistoryEntry &known);

    // Whoever writes the run's line first claims it: the run at its end, or RecordAllInterrupted
    // for a process that is about to end at once. False when the other one already did.
    bool claim();

    // Every run of this process not yet claimed gets its line now, marked interrupted, and its
    // marker goes: the process ends without waiting for them.
    static void RecordAllInterrupted(UpdateHistory &history);
    // A run of this process is under way.
    static bool AnyRunning();

    QString filePath() const { return m_path; }
    QString runId() const { return m_name.runId; }

    // What a marker's file name says. Markers of older copies name the port instead of the run:
    // "run-<time>-<pid>-COM<n>.running", and hold the bare line.
    struct Name {
        QString time; // the run's start, UTC, yyyyMMddThhmmsszzz
        qint64 pid = 0;
        QString runId; // empty in the older form
        int com = 0;   // the older form's only
    };
    static QString FileName(const Name &name);
    static std::optional<Name> ParseFileName(const QString &fileName);

    // The marker's content: {"run_id", "pid", "started", "line"}, `line` the history line as known.
    static QByteArray Content(const Name &name, const QJsonObject &line);
    // The line a marker holds, when it is one of this program's and agrees with its name.
    static std::optional<QJsonObject> LineOf(const Name &name, const QByteArray &content);

private:
    QString m_dir, m_path;
    Name m_name;
    int m_fd = -1;
    QJsonObject m_line;
    QElapsedTimer m_clock, m_touched;
    std::atomic<bool> m_claimed{false};
};

// The line of an interrupted run: `marker` (what its marker holds) with "ok": false,
// "help": null, `seconds` and "interrupted": true.
QJsonObject InterruptedLine(QJsonObject marker, double seconds);

} // namespace orv
