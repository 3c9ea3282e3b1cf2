// Times one FindOrvantas over sixteen mapped ports: three simulated panels and seven silent
// devices on pseudo-terminals (served by orvanta-panelsim in its own process), six missing devices.
#include <cstdio>
#include <ctime>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include "OrvantasLinkControl.h"
#include "PortMap.h"

using namespace orv;

namespace {

// Counts processor time of this process's threads only, so the simulator's work in its own process
// is left out.
double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Three answering panels, each with its own type and line setting.
    QStringList args = {"--panel", "com=1;type=1;setting=9600,n,8,2", "--panel", "com=2;type=3;setting=38400,o,8,2",
                        "--panel", "com=3;type=12;setting=115200,o,8,2"};
    for (int com = 4; com <= 10; ++com)
        args << "--panel" << QStringLiteral("com=%1;silent=ORVSETUP,FF44BD").arg(com);
    QProcess sim;
    sim.start(QStringLiteral(PANELSIM_PATH), args);
    if (!sim.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", PANELSIM_PATH);
        return 1;
    }
    QMap<int, QString> ports;
    static const QRegularExpression entry(QStringLiteral("^COM(\\d+)=(.+)$"));
    // Takes whole lines only. Stops once ten distinct ports are known, or after five seconds with
    // no output. A port announced twice replaces its entry, so it counts once.
    while (ports.size() < 10 && sim.waitForReadyRead(5000))
        while (sim.canReadLine()) {
            const auto m = entry.match(QString::fromLocal8Bit(sim.readLine()).trimmed());
            if (m.hasMatch())
                ports.insert(m.captured(1).toInt(), m.captured(2));
        }
    if (ports.size() < 10) {
        std::fprintf(stderr, "the simulator announced %d ports\n", int(ports.size()));
        return 1;
    }
    // Ports 11 to 16 get paths with no device behind them.
    for (int com = 11; com <= 16; ++com)
        ports.insert(com, QStringLiteral("/dev/orvanta-missing-%1").arg(com));

    Session session;
    session.package.PackageType = 1;
    session.settings.Ports = ports;
    OrvantasLinkControl engine(session, MakeSerialPortFactory(session.settings));

    QElapsedTimer wall;
    const double cpu0 = processCpuSeconds();
    wall.start();
    // Timed alone: the simulator is already up and the map is complete before the clock starts.
    engine.FindOrvantas();
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpuSeconds = processCpuSeconds() - cpu0;

    int found = 0;
    for (const PortRecord &r : session.PortRecords)
        found += r.Identified ? 1 : 0;
    sim.terminate();
    sim.waitForFinished(5000);

    // Fifteen waits of half a second give 7.5 s, the figure the wall time is compared against.
    const double protocol = 15 * 0.5;
    std::printf("ports mapped: 16 (3 panels, 7 silent, 6 missing); panels found: %d\n", found);
    std::printf("wall time: %.3f s; fifteen 500 ms waits: %.3f s; ratio %.3f (goal <= 1.05)\n", wallSeconds, protocol,
                wallSeconds / protocol);
    std::printf("CPU time: %.3f s = %.2f %% of one core over the wall time (goal <= 2 %%)\n", cpuSeconds,
                100.0 * cpuSeconds / wallSeconds);
    // Succeeds only when exactly the three panels were identified, whatever the timings.
    return found == 3 ? 0 : 1;
}
