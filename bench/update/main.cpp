// Times a whole normal update of one simulated panel over a pseudo-terminal (search, main image,
// secondary image) against the waits the protocol itself fixes, and the processor time it takes.
#include <cstdio>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "OrvantasLinkControl.h"
#include "PortMap.h"
#include "PortProgramming.h"
#include "PtyTransport.h"

using namespace orv;

namespace {

constexpr int SecondaryBlocks = 201;
constexpr int MainBlocks = 124;

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Phase {
    const char *name;
    double fixedMs; // waits the protocol fixes for this phase
    double wallMs = 0;
    double cpuS = 0;
};

template <typename F> bool timed(Phase &phase, F &&run)
{
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = cpuSeconds();
    const bool ok = run();
    phase.wallMs = double(clock.nsecsElapsed()) / 1e6;
    phase.cpuS = cpuSeconds() - cpu0;
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    sim::PanelConfig config;
    config.type = 3;
    config.mainCode = {1, 0};
    config.secCode = {1, 0};
    config.lineSetting = QStringLiteral("9600,n,8,2"); // found at the first setting of the sweep
    config.codesAfterUpdate = sim::PanelCodes{{2, 0}, {2, 0}};
    auto panel = std::make_shared<sim::PanelModel>(config);
    sim::PtyTransport pty(panel);
    QString error;
    if (!pty.start(&error)) {
        std::fprintf(stderr, "bench-update: no pseudo-terminal: %s\n", qPrintable(error));
        return 1;
    }

    Session session;
    session.package.PackageType = 3;
    session.package.PackageMainCode = {2, 0};
    session.package.PackageSecCode = {2, 0};
    for (int a = 0; a < MainImageSize; ++a)
        session.images.MainImage[a] = Byte(a * 31 + 7);
    for (int k = 0; k < SecondaryBlocks; ++k) {
        session.images.SecImageBlocks[k].Address = k * 8;
        for (int d = 0; d < 17; ++d)
            session.images.SecImageBlocks[k].Data[d] = Byte(k * 17 + d * 5);
    }
    session.images.SecImageLast = SecondaryBlocks - 1;

    auto map = std::make_shared<PortMap>(QMap<int, QString>{{1, pty.devicePath()}});
    OrvantasLinkControl link(session, MakeSerialPortFactory(map));
    PortProgramming programming(link);
    QList<int> helps;
    QObject::connect(&link, &OrvantasLinkControl::DisplayHelp, [&helps](int h) { helps << h; });

    // Fixed waits: 500 ms sweep steps; 40 ms pauses (3 around the commands, 1 + one per block in
    // the transfer); the settle waits (Timer1 1000 ms, Timer2 1000 ms twice); two 100 ms pauses per
    // secondary block; the secondary reset's 10 ms pause and 500 ms window.
    Phase phases[] = {
        {"search", 500.0},
        {"main image", (3 + 1 + MainBlocks) * 40.0 + 1000.0},
        {"secondary image", 1000.0 + SecondaryBlocks * 200.0 + 10.0 + 500.0 + 1000.0 + 500.0},
    };
    // One job from the search to the last identification, as the workflow runs it: the port stays
    // this process's throughout.
    const OrvantasLinkControl::PortHold job(link);
    bool ok = timed(phases[0], [&] {
        link.FindOrvantas();
        return session.PortRecords[0].Selectable;
    });
    ok = ok && timed(phases[1], [&] { return programming.ProgramOrvantaMain(0).ok(); });
    ok = ok && timed(phases[2], [&] { return programming.ProgramORV2(0, false).ok(); });

    const bool intact = panel->mainMemory().left(0x3E00)
                            == QByteArray(reinterpret_cast<const char *>(session.images.MainImage.data()), 0x3E00)
                        && panel->secondaryBlocks().size() == SecondaryBlocks;
    std::printf("bench-update: %d main blocks, %d secondary blocks over %s\n", MainBlocks, SecondaryBlocks,
                qPrintable(pty.devicePath()));
    std::printf("%-16s %10s %10s %7s %8s\n", "phase", "fixed ms", "wall ms", "ratio", "cpu %");
    double fixed = 0, wall = 0, cpu = 0;
    for (const Phase &p : phases) {
        std::printf("%-16s %10.0f %10.0f %7.3f %7.2f%%\n", p.name, p.fixedMs, p.wallMs, p.wallMs / p.fixedMs,
                    100.0 * p.cpuS * 1000.0 / p.wallMs);
        fixed += p.fixedMs;
        wall += p.wallMs;
        cpu += p.cpuS;
    }
    std::printf("%-16s %10.0f %10.0f %7.3f %7.2f%%\n", "whole update", fixed, wall, wall / fixed,
                100.0 * cpu * 1000.0 / wall);
    std::printf("goals: ratio <= 1.050, cpu <= 5%% of one core\n");
    std::printf("result: %s, panel holds the images: %s, help codes:", ok ? "updated" : "FAILED",
                intact ? "yes" : "NO");
    for (int h : helps)
        std::printf(" %d", h);
    std::printf("%s\n", helps.isEmpty() ? " none" : "");
    return ok && intact ? 0 : 1;
}
