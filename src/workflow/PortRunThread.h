#pragma once
#include <atomic>
#include <memory>

#include <QString>
#include <QThread>

#include "LoadedPackage.h"
#include "ProgressStep.h"
#include "RunOutcome.h"
#include "RunStage.h"
#include "Session.h"

namespace orv {

class TraceLog;
class UpdateHistory;

// What one port's run needs; nothing in it is shared with another run except the trace and the
// history, which both take lines from any thread.
struct PortJob {
    int index = 0;          // port index 0..15
    bool automatic = false; // the only matching panel (the window programs it unasked)
    QString device;         // the device the search found the panel on
    QString packagePath;
    std::shared_ptr<const LoadedPackage> loaded; // the bytes the search's load checked
    std::shared_ptr<Session> session; // a copy of the search's: its own Temp and records
    std::shared_ptr<TraceLog> trace;
    std::shared_ptr<UpdateHistory> history;
    int retries = 0; // tries again at the same panel after a failed run
    std::shared_ptr<std::atomic_bool> stop; // set: no new try starts
};

// One panel's whole programming run (main processor, secondary processor, final identification),
// as the window runs it for that panel alone, on a thread of its own: the engine's waits are
// nested event loops, so each run needs its own loop, engine and port, made on that thread.
// Everything it reports reaches the main thread as queued signals.
class PortRunThread : public QThread {
    Q_OBJECT
public:
    explicit PortRunThread(PortJob job, QObject *parent = nullptr);

    int index() const { return m_job.index; }
    QString tempPath() const { return m_job.session->paths.TempPath; }

signals:
    void helpShown(int index, int code);
    void stageReached(int index, orv::RunStage stage);
    void progressChanged(int index, bool visible, int max, int value, const QString &text, const orv::ProgressStep &step);
    void retrying(int index, int attempt); // a failed run is tried again: the attempt's number (2, 3, ...)
    void runEnded(int index, const orv::RunOutcome &outcome);

protected:
    void run() override;

private:
    PortJob m_job;
};

// Points `paths` at a private directory of the run's own under TempRoot, removed when the last
// copy of `paths` goes; false, with the reason, when it cannot be made.
bool MakeRunTemp(Paths &paths, QString *reason);

} // namespace orv
