/*
 * Runs one update request, from the port search to the per-port firmware runs. Run locks each
 * named port's device, searches, and lets Choose pick ports from the search records. The version
 * policy then drops panels that need no writing. RunAll starts one PortRunThread per remaining
 * port, each on its own copy of the session, and spins a local event loop until every thread has
 * reported its end. Results collect in m_runs, which thread signals update by port index, and Run
 * returns them sorted by that index.
 */
#include "PanelUpdates.h"

#include <algorithm>

#include <QEventLoop>

#include "FirmwarePackage.h"
#include "HelpCatalogue.h"
#include "JobDirectory.h"
#include "OrvantasLinkControl.h"
#include "PortLock.h"
#include "PortRunThread.h"
#include "UpdateHistory.h"

namespace orv {

PanelUpdates::PanelUpdates(Session &session, OrvantasLinkControl &link, FirmwarePackage &package,
                           std::shared_ptr<UpdateHistory> history, std::shared_ptr<TraceLog> trace, QObject *parent)
    : QObject(parent), m_session(session), m_link(link), m_package(package), m_history(std::move(history)),
      m_trace(std::move(trace))
{
}

// Blocks until every run thread has returned, so no QThread is destroyed while it is still
// running.
PanelUpdates::~PanelUpdates()
{
    for (auto &t : m_threads)
        t->wait();
}

// A run that went ahead has no failure id; NoPanelToUpdate without a search result also gives an
// empty id.
QString FailureIdOf(const UpdateResult &result)
{
    switch (result.end) {
    case UpdateEnd::Ran: return {};
    case UpdateEnd::PortBusy: return QStringLiteral("port_busy");
    case UpdateEnd::SearchStopped: return QStringLiteral("search_stopped");
    case UpdateEnd::NoPanelToUpdate: return result.search ? FailureIdFor(*result.search) : QString();
    case UpdateEnd::PortUnfit: return QStringLiteral("port_unfit");
    case UpdateEnd::NameThePanel: return QStringLiteral("panel_not_named");
    }
    return {};
}

// The stop is forwarded only while FindOrvantas runs inside Run; at any other time the call does
// nothing.
void PanelUpdates::StopSearch()
{
    if (m_searching)
        m_link.StopNow();
}

// Named ports are COM numbers counted from 1, while link ports and records are indexed from 0, so
// COM3 is port(2) and PortRecords[2].
UpdateResult PanelUpdates::Run(const QList<int> &named, bool all, VersionOptions options, int retries)
{
    UpdateResult result;
    const OrvantasLinkControl::PortHold hold(m_link);
    // A named port that is busy ends the update here: searching the others would only find panels
    // that were not asked for.
    std::vector<std::shared_ptr<PortLock>> held;
    for (int com : named) {
        SerialPort &port = m_link.port(com - 1);
        port.setCommPort(com);
        if (port.deviceName().isEmpty())
            continue; // no device: the search shows why
        PortLock::Refusal refusal;
        // The locks stay in held until Run returns, which is only after RunAll has waited for
        // every thread.
        auto lock = PortLock::Acquire(port.deviceName(), &refusal);
        if (!lock) {
            result.end = UpdateEnd::PortBusy;
            result.reason = QStringLiteral("COM%1: %2").arg(com).arg(refusal.text());
            return result;
        }
        held.push_back(std::move(lock));
    }

    // m_searching is true only across the search call, and that is what lets StopSearch reach the
    // link.
    m_searching = true;
    emit searchStarted();
    m_link.FindOrvantas();
    m_searching = false;
    m_package.ClearTempDirectory();
    if (m_link.stopRequested()) {
        result.end = UpdateEnd::SearchStopped;
        result.help = SearchStopped;
        return result;
    }

    const SearchResult search = SearchOutcome(m_session.PortRecords);
    QList<int> chosen;
    result = Choose(named, all, search, chosen);
    // Every port index that was not chosen has its lock released before any version check or run.
    for (int i = 0; i < PortCount; ++i)
        if (!chosen.contains(i))
            m_link.releasePortLock(i);
    if (chosen.isEmpty())
        return result;
    // A panel that already runs the package's codes, or newer ones, is left as it is: no run, no
    // history line, no failure.
    QList<int> toWrite;
    for (int i : chosen) {
        // A port the policy declines gets a LeftOut result, marked newer or up to date, and its
        // lock is released at once.
        const VersionDecision decision = VersionPolicy(CodesOf(m_session.PortRecords[i]), CodesOf(m_session.package), options);
        if (decision.write) {
            toWrite << i;
            continue;
        }
        PortResult left;
        left.index = i;
        left.outcome = RunOutcome::LeftOut(i, decision.reason == VersionVerdict::Newer ? RunProblem::NewerThanPackage
                                                                                         : RunProblem::UpToDate);
        m_runs << left;
        m_link.releasePortLock(i);
    }
    // With exactly one matching panel the runs are marked automatic, which picks RunKind::Update
    // over UpdateSelected for a run that fails before starting.
    if (!toWrite.isEmpty())
        RunAll(toWrite, search == SearchResult::OnlyOneMatches, retries);
    result.runs = m_runs;
    // Results are ordered by port index, whatever order the threads ended in.
    std::sort(result.runs.begin(), result.runs.end(), [](const PortResult &a, const PortResult &b) { return a.index < b.index; });
    return result;
}

// A named port that is not selectable fails the whole request and clears chosen. With no names,
// every selectable port is taken when all is set or only one panel matches. With several matches
// and no names, chosen stays empty and the user must name the panel.
UpdateResult PanelUpdates::Choose(const QList<int> &named, bool all, SearchResult search, QList<int> &chosen) const
{
    UpdateResult result;
    result.search = search;
    if (search != SearchResult::OnlyOneMatches && search != SearchResult::SeveralMatch) {
        result.end = UpdateEnd::NoPanelToUpdate;
        result.help = HelpCodeFor(search);
        return result;
    }
    for (int com : named) {
        if (!m_session.PortRecords[com - 1].Selectable) {
            result.end = UpdateEnd::PortUnfit;
            result.reason = QStringLiteral("COM%1 holds no panel that this package may update").arg(com);
            chosen.clear();
            return result;
        }
        chosen << com - 1;
    }
    if (named.isEmpty() && (all || search == SearchResult::OnlyOneMatches)) {
        for (int i = 0; i < PortCount; ++i)
            if (m_session.PortRecords[i].Selectable)
                chosen << i;
    }
    if (chosen.isEmpty()) {
        result.end = UpdateEnd::NameThePanel;
        result.help = HelpCodeFor(search);
    }
    return result;
}

// Returns the first entry with this port index, or nullptr when m_runs holds none.
PortResult *PanelUpdates::result(int index)
{
    for (PortResult &r : m_runs)
        if (r.index == index)
            return &r;
    return nullptr;
}

void PanelUpdates::RunAll(const QList<int> &chosen, bool automatic, int retries)
{
    emit runsStarting(chosen);
    QEventLoop allEnded;
    // The runEnded slot decrements running and quits allEnded when it reaches zero; both are
    // locals captured by reference.
    int running = 0;
    for (int i : chosen) {
        PortResult run;
        run.index = i;
        run.clock.start();
        m_runs << run;

        PortJob job;
        job.index = i;
        job.automatic = automatic;
        job.device = m_link.port(i).deviceName();
        job.packagePath = m_package.PackagePath;
        job.loaded = m_package.Loaded;
        // Each thread gets its own copy of the session, so the runs do not share port records or
        // paths.
        job.session = std::make_shared<Session>(m_session);
        job.trace = m_trace;
        job.history = m_history;
        job.retries = retries;
        job.stop = m_stop;
        QString why;
        // If the run's temp directory cannot be made, the port gets a Failed outcome straight
        // away, has no thread and is not counted in running.
        if (!MakeRunTemp(job.session->paths, &why)) {
            // The panel heard nothing: the run failed before it began.
            RunOutcome outcome = RunOutcome::Failed(automatic ? RunKind::Update : RunKind::UpdateSelected, i,
                                                    RunProblem::PackageUnreadable, why);
            m_runs.last().outcome = outcome;
            emit runEnded(i, outcome);
            continue;
        }
        auto thread = std::make_unique<PortRunThread>(std::move(job));
        connect(thread.get(), &PortRunThread::helpShown, this, [this](int index, int code) {
            if (IsStateHelp(code))
                emit stateShown(index, code);
        });
        connect(thread.get(), &PortRunThread::stageReached, this, [this](int index, RunStage stage) {
            if (PortResult *r = result(index))
                r->stage = stage;
            emit stageReached(index, stage);
        });
        connect(thread.get(), &PortRunThread::progressChanged, this, &PanelUpdates::progressChanged);
        connect(thread.get(), &PortRunThread::retrying, this, &PanelUpdates::retrying);
        connect(thread.get(), &PortRunThread::runEnded, this, [this, &running, &allEnded](int index, const RunOutcome &outcome) {
            if (PortResult *r = result(index)) {
                r->outcome = outcome;
                r->ms = r->clock.elapsed();
            }
            emit runEnded(index, outcome);
            if (--running == 0)
                allEnded.quit();
        });
        ++running;
        m_threads.push_back(std::move(thread));
    }
    // Threads start only once all of them are connected and counted, so an early end cannot bring
    // running to zero while later threads are still uncounted.
    for (auto &t : m_threads)
        t->start();
    // When every port failed before starting, running stays 0 and the loop is skipped, because no
    // runEnded would ever quit it.
    if (running > 0)
        allEnded.exec();
    for (auto &t : m_threads)
        t->wait();
}

// Collects the temp paths of threads that have not yet finished.
QStringList PanelUpdates::unfinishedTempPaths() const
{
    QStringList paths;
    for (const auto &t : m_threads)
        if (!t->isFinished())
            paths << t->tempPath();
    return paths;
}

} // namespace orv
