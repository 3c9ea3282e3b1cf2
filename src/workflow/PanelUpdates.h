#pragma once
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include "ProgressStep.h"
#include "RunOutcome.h"
#include "RunStage.h"
#include "SearchOutcome.h"
#include "VersionPolicy.h"
#include "Session.h"

namespace orv {

class FirmwarePackage;
class OrvantasLinkControl;
class PortRunThread;
class TraceLog;
class UpdateHistory;

// What became of one port chosen for an update.
struct PortResult {
    int index = 0;
    std::optional<RunStage> stage;     // none until the panel hears its first programming byte
    std::optional<RunOutcome> outcome; // none while the run goes on
    QElapsedTimer clock;
    qint64 ms = 0; // the run's length, once it ended

    bool ended() const { return outcome.has_value(); }
};

// How an update ended.
enum class UpdateEnd {
    Ran,             // every chosen panel had its run or was left out: `runs` tells each outcome
    PortBusy,        // a port named for it is held by another process: no port was touched
    SearchStopped,   // an interrupt stopped the search: nothing was written
    NoPanelToUpdate, // the search found nothing this package may update (`search` says why)
    PortUnfit,       // a port named for it holds no panel this package may update
    NameThePanel,    // several panels match and none was named
};

struct UpdateResult;
// The stable snake_case name of how an update ended before any run (`port_busy`,
// `search_stopped`, `no_panel_matches`, ...); empty once runs were made.
QString FailureIdOf(const UpdateResult &result);

struct UpdateResult {
    UpdateEnd end = UpdateEnd::Ran;
    std::optional<SearchResult> search; // once the search ended
    int help = -1;                      // what the faces show when no run followed
    QString reason;                     // PortBusy, PortUnfit: one line naming the port
    QList<PortResult> runs;
};

// An update of the panels a package is for, as the command line runs it: one search of every
// port, the choice of panels (those named, every matching one, or the only one), then one run per
// chosen panel at once, each on its own thread with its own engine, port and job directory.
// The ports stay this process's from the search to the end of the last run.
class PanelUpdates : public QObject {
    Q_OBJECT
public:
    PanelUpdates(Session &session, OrvantasLinkControl &link, FirmwarePackage &package,
                 std::shared_ptr<UpdateHistory> history, std::shared_ptr<TraceLog> trace, QObject *parent = nullptr);
    ~PanelUpdates() override;

    // `named`: COM numbers 1..16, each once; empty: the only matching panel, or with `all` every one.
    // A chosen panel is written unless the version policy leaves it out (`options`).
    // A failed run is tried again `retries` times at the same panel.
    UpdateResult Run(const QList<int> &named, bool all, VersionOptions options = {}, int retries = 0);
    // No new try starts from now on; runs under way finish.
    void StopRetries() { m_stop->store(true); }
    // Stops a search under way; runs already started go on to their end.
    void StopSearch();
    bool searching() const { return m_searching; }

    // The runs as far as they got, and the job directories of those not ended (for a process that
    // must end at once).
    const QList<PortResult> &runs() const { return m_runs; }
    QStringList unfinishedTempPaths() const;

signals:
    void searchStarted();
    void runsStarting(const QList<int> &ports);
    void stateShown(int index, int code); // a state help code of one run ("programming main")
    void stageReached(int index, orv::RunStage stage);
    void progressChanged(int index, bool visible, int max, int value, const QString &text, const orv::ProgressStep &step);
    void retrying(int index, int attempt);
    void runEnded(int index, const orv::RunOutcome &outcome);

private:
    UpdateResult Choose(const QList<int> &named, bool all, SearchResult search, QList<int> &chosen) const;
    void RunAll(const QList<int> &chosen, bool automatic, int retries);
    PortResult *result(int index);

    Session &m_session;
    OrvantasLinkControl &m_link;
    FirmwarePackage &m_package;
    std::shared_ptr<UpdateHistory> m_history;
    std::shared_ptr<TraceLog> m_trace;
    bool m_searching = false;
    std::shared_ptr<std::atomic_bool> m_stop = std::make_shared<std::atomic_bool>(false);
    QList<PortResult> m_runs;
    std::vector<std::unique_ptr<PortRunThread>> m_threads;
};

} // namespace orv
