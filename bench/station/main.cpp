// A station in process on the real clock, its panels simulated on each port's own thread: the time
// from a panel's connection to its first main block, the processor time sixteen idle ports take,
// and sixteen panels written at once against one alone. Prints the figures.
#include <cstdio>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "AppFixture.h"
#include "InProcessPort.h"
#include "Station.h"
#include "StationPort.h"
#include "UpdateHistory.h"

using namespace orv;
using namespace appfixture;

namespace {

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One port's devices, living on its thread.
struct Rack {
    sim::PanelRack rack{sim::PortKind::Absent, RealClock()};
    QObject context;
};

struct Bench {
    Workspace ws;
    FirmwarePackage package{ws.session};
    QMap<int, std::shared_ptr<Rack>> racks;
    QMutex racksLock;

    Bench()
    {
        package.PackagePath = ws.writePackage(QStringLiteral("bench.OVF"), Details(13, {2, 5}, {1, 3}));
        if (!package.ExtractDetails() || !package.ReadPanelDetails())
            qFatal("the package does not load");
        package.ClearTempDirectory();
    }

    std::unique_ptr<Station> station(int ports, bool present, bool withPanels)
    {
        StationSetup setup;
        for (int i = 0; i < ports; ++i)
            setup.ports << i;
        setup.packagePath = package.PackagePath;
        setup.loaded = package.Loaded;
        setup.history = std::make_shared<UpdateHistory>(ws.session.paths.AppPath);
        setup.rig = [this, present, withPanels](int index) {
            auto r = std::make_shared<Rack>();
            if (withPanels)
                r->rack.add(index, Panel(13, {0, 0, 0, Byte(index + 1)}));
            else if (present)
                r->rack.device(index);
            {
                QMutexLocker hold(&racksLock);
                racks[index] = r;
            }
            StationRig rig;
            rig.clock = &RealClock();
            rig.factory = r->rack.factory();
            rig.keep = r;
            return rig;
        };
        return std::make_unique<Station>(ws.session, setup);
    }
};

void Spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Until every port reached `state` once (or a minute passes); the wall seconds it took.
double UntilAll(Station &station, int ports, StationState state)
{
    QElapsedTimer clock;
    clock.start();
    QSet<int> reached;
    QEventLoop loop;
    QObject::connect(&station, &Station::changed, &loop, [&](const StationChange &c) {
        if (c.state == state)
            reached.insert(c.index);
        if (reached.size() == ports)
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return reached.size() == ports ? double(clock.elapsed()) / 1000.0 : -1;
}

void Stop(Station &station)
{
    QEventLoop loop;
    QObject::connect(&station, &Station::ended, &loop, &QEventLoop::quit);
    station.Stop();
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir locks;
    qputenv("ORVANTA_LOCK_DIR", QFile::encodeName(locks.path()));

    {
        // Connection to first main block: the panel is put on the cable while the port searches.
        Bench b;
        auto station = b.station(1, true, false);
        station->Start();
        UntilAll(*station, 1, StationState::WaitingForPanel);
        Spin(300);
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(&b.racks[0]->context, [r = b.racks[0]] { r->rack.device(0)->attach(Panel(13)); });
        double firstBlock = -1;
        QEventLoop loop;
        QObject::connect(station.get(), &Station::progressed, &loop, [&](const StationProgress &p) {
            if (!p.secondary && p.done > 0 && firstBlock < 0) {
                firstBlock = double(clock.elapsed()) / 1000.0;
                loop.quit();
            }
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        std::printf("connection to first main block report: %.2f s (a search takes up to %.1f s)\n", firstBlock,
                    (1000 + 15 * 500) / 1000.0);
        Stop(*station);
    }

    for (const bool present : {false, true}) {
        // Processor time of sixteen idle ports: devices absent, or present with nothing on them.
        Bench b;
        auto station = b.station(16, present, false);
        station->Start();
        Spin(1000);
        const double cpu0 = CpuSeconds();
        QElapsedTimer clock;
        clock.start();
        Spin(5000);
        const double share = (CpuSeconds() - cpu0) / (double(clock.elapsed()) / 1000.0);
        std::printf("16 idle ports, devices %s: %.1f%% of one core\n", present ? "present, no panel" : "absent",
                    share * 100.0);
        Stop(*station);
    }

    for (const int panels : {1, 16}) {
        Bench b;
        auto station = b.station(panels, true, true);
        const double cpu0 = CpuSeconds();
        station->Start();
        const double s = UntilAll(*station, panels, StationState::WaitingForRemoval);
        std::printf("%2d panel(s) written at once: %.1f s wall, %.1f s processor\n", panels, s, CpuSeconds() - cpu0);
        Stop(*station);
    }
    return 0;
}
