#pragma once
#include <functional>
#include <memory>
#include <vector>

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QThread>

#include "LoadedPackage.h"
#include "OrvantasLinkControl.h"
#include "RunOutcome.h"
#include "RunStage.h"
#include "Session.h"
#include "StationState.h"
#include "VersionPolicy.h"

namespace orv {

class Clock;
class StationPort;
class TraceLog;
class UpdateHistory;

// What one port's cycle runs on, made on that port's own thread: the programs' real clock and
// serial ports, or a test's simulated ones.
struct StationRig {
    Clock *clock = nullptr;
    PortFactory factory;
    std::shared_ptr<void> keep;                 // whatever the clock and the ports need alive
    std::function<void(StationPort &)> started; // before the cycle begins (a test's script)
};
using StationRigMaker = std::function<StationRig(int index)>;

struct StationSetup {
    QList<int> ports; // port indices 0..15, each watched by a cycle of its own
    QString packagePath;
    std::shared_ptr<const LoadedPackage> loaded;
    VersionOptions versions;
    int retries = 1;
    std::shared_ptr<TraceLog> trace;
    std::shared_ptr<UpdateHistory> history;
    StationRigMaker rig; // unset: the real clock and the serial ports of `session`'s port map
};

// A production station: every watched port waits for panels and writes the package into each
// one connected to it, one cycle per port on a thread of its own (StationPort). Everything they
// report reaches this object's thread as queued signals.
class Station : public QObject {
    Q_OBJECT
public:
    Station(const Session &session, StationSetup setup, QObject *parent = nullptr);
    ~Station() override; // stops every port and waits for its end

    void Start();
    // Nothing new starts; a panel being written is written to its end. ended() follows.
    void Stop();
    bool stopping() const { return m_stop->load(); }
    bool running() const { return m_running > 0; }

    // The last change each port reported, and what every run that ended came to.
    const QMap<int, StationChange> &states() const { return m_states; }
    const QList<RunOutcome> &outcomes() const { return m_outcomes; }
    // The ports writing a panel now, and how far each run got.
    const QMap<int, RunStage> &writing() const { return m_writing; }
    // The job directories of the ports still running (for a process that must end at once).
    QStringList unfinishedTempPaths() const;

signals:
    void changed(const orv::StationChange &change);
    void progressed(const orv::StationProgress &progress);
    void runEnded(int index, const orv::RunOutcome &outcome);
    void runRecorded(const QJsonObject &line); // each history line the station's runs wrote
    void ended();

private:
    const Session &m_session;
    StationSetup m_setup;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::unique_ptr<QThread>> m_threads;
    QMap<int, std::shared_ptr<Session>> m_sessions;
    QMap<int, StationChange> m_states;
    QList<RunOutcome> m_outcomes;
    QMap<int, RunStage> m_writing;
    int m_running = 0;
};

} // namespace orv
