#pragma once
// One station port over simulated devices in process, on the virtual clock, and a script that
// changes the devices as the port reaches its states.
#include <csignal>
#include <functional>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

#include "AppFixture.h"
#include "InProcessPort.h"
#include "PortLock.h"
#include "StationPort.h"
#include "UpdateHistory.h"
#include "VirtualClock.h"

namespace appfixture {

// Another process holding a device's lock until released.
class ForeignHolder {
public:
    explicit ForeignHolder(const QString &device)
    {
        int ready[2];
        if (pipe(ready) != 0)
            qFatal("pipe");
        m_pid = fork();
        if (m_pid == 0) {
            const auto lock = PortLock::Acquire(device);
            const char ok = lock ? '1' : '0';
            (void)!write(ready[1], &ok, 1);
            for (;;)
                pause();
        }
        char ok = 0;
        (void)!read(ready[0], &ok, 1);
        ::close(ready[0]);
        ::close(ready[1]);
        if (ok != '1')
            qFatal("the holder could not lock %s", qPrintable(device));
    }
    ~ForeignHolder() { release(); }
    void release()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = 0;
};

// A package for type 13 ("Orvanta 5121") at main 2.5, secondary 1.3: what Panel() turns into.
inline PackageGlobals StationPackage() { return Details(13, {2, 5}, {1, 3}); }

struct StationBench {
    Workspace ws;
    sim::VirtualClock clock;
    sim::PanelRack rack{sim::PortKind::Absent, clock};
    QObject context;
    std::shared_ptr<UpdateHistory> history = std::make_shared<UpdateHistory>(ws.session.paths.AppPath);
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<FirmwarePackage> package;
    QList<StationChange> changes;
    QList<qint64> changedAtMs; // on the clock, one for each change
    QList<StationProgress> progress;
    QList<RunOutcome> outcomes;
    QList<QJsonObject> lines; // the history lines written

    StationBench(const PackageGlobals &details = StationPackage())
    {
        package = std::make_unique<FirmwarePackage>(ws.session);
        package->PackagePath = ws.writePackage(QStringLiteral("station.OVF"), details);
        if (!package->ExtractDetails() || !package->ReadPanelDetails())
            qFatal("the package does not load");
        package->ClearTempDirectory();
        ws.writeRecoveryMain(12); // a 5121's family recovers with the 5120's main image
        history->onAppended = [this](const QByteArray &line) { lines << QJsonDocument::fromJson(line).object(); };
    }

    void after(int ms, std::function<void()> action) { clock.singleShot(ms, &context, std::move(action)); }

    StationJob job(int index, VersionOptions versions, int retries)
    {
        StationJob j;
        j.index = index;
        j.packagePath = package->PackagePath;
        j.loaded = package->Loaded;
        j.session = std::make_shared<Session>(ws.session);
        j.versions = versions;
        j.retries = retries;
        j.history = history;
        j.stop = stop;
        return j;
    }

    // Runs port `index`'s cycle until the script stops it; `react` sees every change first.
    void run(int index, VersionOptions versions, int retries, std::function<void(const StationChange &)> react)
    {
        StationPort port(job(index, versions, retries), rack.factory(), clock);
        after(3'600'000, [this] { stop->store(true); }); // a script that never ends fails, not hangs
        QObject::connect(&port, &StationPort::changed, &context, [&](const StationChange &c) {
            changes << c;
            changedAtMs << clock.nowMs();
            react(c);
        });
        QObject::connect(&port, &StationPort::progressed, &context, [&](const StationProgress &p) { progress << p; });
        QObject::connect(&port, &StationPort::runEnded, &context, [&](int, const RunOutcome &o) { outcomes << o; });
        port.Run();
    }

    // The states one after the other, each once where it repeats.
    QStringList states() const
    {
        QStringList ids;
        for (const StationChange &c : changes)
            if (ids.isEmpty() || ids.last() != StationStateId(c.state))
                ids << StationStateId(c.state);
        return ids;
    }
};

} // namespace appfixture
