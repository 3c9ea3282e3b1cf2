/*
 * Runs one StationPort cycle per watched port, each on a thread of its own, and gathers what they
 * report on the Station's thread. Start gives each port a private copy of the session and a job
 * that shares the one stop flag. The port threads' signals arrive queued, where they update the
 * per-port state, the writing stages and the outcome list before being passed on. ended() fires
 * when the last thread finishes, or at once, queued, when there are no ports.
 */
#include "Station.h"

#include <QJsonDocument>

#include "Clock.h"
#include "PortMap.h"
#include "PortRunThread.h"
#include "StationPort.h"
#include "TracingPort.h"
#include "UpdateHistory.h"

namespace orv {

namespace {

// The programs' ports: this COM's device alone, on the real clock.
StationRig RealRig(const Session &session, int index, const std::shared_ptr<TraceLog> &trace)
{
    // The map holds only this port's number, index + 1, so the factory can open no other device. A
    // [Ports] entry that does not start with '/' is resolved through the settings' port map.
    StationRig rig;
    rig.clock = &RealClock();
    // A [Ports] path is opened as it stands: a by-id link comes and goes with its adapter, and
    // names the same adapter whenever it comes back.
    const QString entry = session.settings.Ports.value(index + 1);
    const QString device = entry.startsWith(QLatin1Char('/')) ? entry : PortMap::FromSettings(session.settings).deviceFor(index + 1);
    auto map = std::make_shared<const PortMap>(QMap<int, QString>{{index + 1, device}});
    rig.factory = TracedPortFactory(MakeSerialPortFactory(map), trace);
    return rig;
}

} // namespace

Station::Station(const Session &session, StationSetup setup, QObject *parent)
    : QObject(parent), m_session(session), m_setup(std::move(setup))
{
    // Registered so the queued signals from the port threads can carry these types.
    qRegisterMetaType<orv::StationChange>();
    qRegisterMetaType<orv::StationProgress>();
    qRegisterMetaType<orv::RunOutcome>();
}

Station::~Station()
{
    // Sets the flag every job shares, then waits for every thread. This keeps m_session and this
    // object alive for as long as any thread can still use them.
    m_stop->store(true);
    for (auto &t : m_threads)
        t->wait();
    // Cleared so later history appends no longer post to a destroyed object.
    if (m_setup.history)
        m_setup.history->onAppended = nullptr;
}

void Station::Start()
{
    if (m_setup.history) {
        // Runs on whatever thread appends the line; the queued call moves the signal onto the
        // Station's thread.
        m_setup.history->onAppended = [this](const QByteArray &line) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            QMetaObject::invokeMethod(this, [this, o] { emit runRecorded(o); }, Qt::QueuedConnection);
        };
    }
    for (int index : m_setup.ports) {
        StationJob job;
        job.index = index;
        job.packagePath = m_setup.packagePath;
        job.loaded = m_setup.loaded;
        // Each port gets its own Session copy, so its paths and port records never mix with
        // another port's.
        job.session = std::make_shared<Session>(m_session);
        job.versions = m_setup.versions;
        job.retries = m_setup.retries;
        job.trace = m_setup.trace;
        job.history = m_setup.history;
        job.stop = m_stop;
        QString why;
        MakeRunTemp(job.session->paths, &why); // else the port makes it, or says why it cannot
        m_sessions[index] = job.session;

        const StationRigMaker maker = m_setup.rig;
        const auto trace = m_setup.trace;
        const Session &session = m_session;
        // The rig and the StationPort are made inside the thread, so they belong to it, and their
        // connections to this object are queued. The rig, with its `keep`, lives until port.Run()
        // returns.
        std::unique_ptr<QThread> thread(QThread::create([this, job, maker, trace, &session] {
            StationRig rig = maker ? maker(job.index) : RealRig(session, job.index, trace);
            StationPort port(job, rig.factory, *rig.clock);
            connect(&port, &StationPort::changed, this, [this](const StationChange &c) {
                m_states[c.index] = c;
                // Any state other than Writing means no run is in progress, so the port leaves the
                // writing map.
                if (c.state != StationState::Writing)
                    m_writing.remove(c.index);
                emit changed(c);
            });
            connect(&port, &StationPort::progressed, this, &Station::progressed);
            connect(&port, &StationPort::stageReached, this, [this](int i, RunStage stage) { m_writing[i] = stage; });
            connect(&port, &StationPort::runEnded, this, [this](int i, const RunOutcome &o) {
                m_outcomes << o;
                emit runEnded(i, o);
            });
            if (rig.started)
                rig.started(port);
            port.Run();
        }));
        // The port's session is dropped as its thread ends, so unfinishedTempPaths lists only
        // ports still running.
        connect(thread.get(), &QThread::finished, this, [this, index] {
            m_sessions.remove(index);
            if (--m_running == 0)
                emit ended();
        });
        ++m_running;
        thread->start();
        m_threads.push_back(std::move(thread));
    }
    // Sent queued so a caller that connects to ended() after Start still receives it.
    if (m_running == 0)
        QMetaObject::invokeMethod(this, &Station::ended, Qt::QueuedConnection);
}

void Station::Stop()
{
    m_stop->store(true);
}

QStringList Station::unfinishedTempPaths() const
{
    QStringList paths;
    for (const auto &session : m_sessions)
        paths << session->paths.TempPath;
    return paths;
}

} // namespace orv
