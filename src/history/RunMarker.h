#pragma once
#include <atomic>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>

#include "UpdateHistory.h"

namespace orv {

// Evidence of a programming run under way, for when the process never gets to write the run's
// history line (power cut, SIGKILL): "History/run-<id>.running" holds the line as far as it is
// known at the start, and the process holds a lock on it while the run lasts. Its time stamp is
// moved on as the run makes progress. Whoever starts next turns every marker that nobody holds
// into the run's history line, with "interrupted": true.
class RunMarker {
public:
    RunMarker(const QString &appPath, const HistoryEntry &start);
    ~RunMarker(); // the marker file goes (the run's own line is written by then)
    RunMarker(const RunMarker &) = delete;
    RunMarker &operator=(const RunMarker &) = delete;

    // The run made progress: the marker's time stamp follows (at most once a second).
    void touch();

    // Whoever writes the run's line first claims it: the run at its end, or RecordAllInterrupted
    // for a process that is about to end at once. False when the other one already did.
    bool claim();

    // Every run of this process not yet claimed gets its line now, marked interrupted, and its
    // marker goes: the process ends without waiting for them.
    static void RecordAllInterrupted(UpdateHistory &history);
    // A run of this process is under way.
    static bool AnyRunning();

    QString filePath() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
    QJsonObject m_line;
    QElapsedTimer m_clock, m_touched;
    std::atomic<bool> m_claimed{false};
};

// The line of an interrupted run: `marker` (what its marker holds) with "ok": false,
// "help": null, `seconds` and "interrupted": true.
QJsonObject InterruptedLine(QJsonObject marker, double seconds);

// Turns every marker under AppPath's History whose run is no longer held into its history line and
// removes it. Markers of runs still under way (another process) stay.
void RecoverInterruptedRuns(const QString &appPath);

} // namespace orv
