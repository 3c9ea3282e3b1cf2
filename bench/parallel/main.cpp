// Times `orvanta-cli update PKG --all` on N simulated panels (pseudo-terminals served by
// orvanta-panelsim) against one panel alone, and the processor time the command line takes.
#include <cstdio>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "IntelHexText.h"

namespace {

// Sums user and system time of child processes that have ended and been waited for. A child that
// is still running adds nothing until it is reaped.
double ChildCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One row of results: the panel count, the wall and processor seconds, and whether the command
// line exited normally with code 0.
struct Figures {
    int panels = 0;
    double wallS = 0;
    double cpuS = 0;
    bool ok = false;
};

// True only when the file opened for writing and every byte was written. A short write counts as
// failure.
bool WriteFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// One update of `panels` panels: the panels are served by their own simulator process.
Figures Run(const QTemporaryDir &dir, const QString &package, int panels, bool all)
{
    Figures fig;
    fig.panels = panels;
    QProcess sim;
    QStringList args;
    // One --panel argument per port, numbered from 1. Each uses the same description, with the
    // port number filled into both %1 places.
    for (int com = 1; com <= panels; ++com)
        args << QStringLiteral("--panel")
             << QStringLiteral("com=%1;type=0;main=1.0;sec=1.0;serial=0.0.0.%1;setting=9600,n,8,2;after=1.1/1.1").arg(com);
    sim.start(QStringLiteral(PANELSIM_PATH), args);
    QByteArray seen;
    // Reads the simulator's output until "COM" appears once per panel, or until ten seconds pass
    // with no new output. With 4 panels, the loop stops at the fourth occurrence.
    while (seen.count("COM") < panels && sim.waitForReadyRead(10000))
        seen += sim.readAll();
    // Saved in the directory that ORVANTA_APP_DIR names below, which is the directory the command
    // line is given.
    WriteFile(dir.filePath(QStringLiteral("OrvantaUpdate.ini")), seen); // the [Ports] section it printed

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANTA_APP_DIR"), dir.path());
    cli.setProcessEnvironment(env);
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.setStandardErrorFile(QProcess::nullDevice());
    QStringList cliArgs{QStringLiteral("update"), package};
    if (all)
        cliArgs << QStringLiteral("--all");
    // Read before the start and again after the wait. The simulator is ended only further down, so
    // its time falls outside this difference and into the next run's starting reading.
    const double cpu0 = ChildCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    cli.start(QStringLiteral(CLI_PATH), cliArgs);
    cli.waitForFinished(600000);
    fig.wallS = double(clock.nsecsElapsed()) / 1e9;
    fig.cpuS = ChildCpuSeconds() - cpu0;
    fig.ok = cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;

    sim.terminate();
    sim.waitForFinished(5000);
    return fig;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    int secBlocks = 50;
    // k > 0 skips the program name at index 0. A value that is not a number gives 0 blocks.
    if (const int k = int(args.indexOf(QStringLiteral("--sec-blocks"))); k > 0 && k + 1 < args.size())
        secBlocks = args[k + 1].toInt();

    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("Library")));
    const QString package = dir.filePath(QStringLiteral("Library/P.OVF"));
    if (!WriteFile(dir.filePath(QStringLiteral("main.hex")), HexOf(0, 0x3E00, 1))
        || !WriteFile(dir.filePath(QStringLiteral("sec.hex")), HexOf(0x100, secBlocks * 16, 2))) {
        std::fprintf(stderr, "bench-parallel: cannot write %s\n", qPrintable(dir.path()));
        return 1;
    }
    QProcess pack;
    // The package carries codes 1.1 for both images, while each simulated panel starts at 1.0 with
    // after=1.1/1.1.
    pack.start(QStringLiteral(CLI_PATH), {"pack", "--type", "0", "--main", "1.1", "--sec", "1.1",
                                          dir.filePath("main.hex"), dir.filePath("sec.hex"), "-o", package});
    if (!pack.waitForFinished(60000) || pack.exitCode() != 0) {
        std::fprintf(stderr, "bench-parallel: pack failed: %s\n", pack.readAllStandardError().constData());
        return 1;
    }

    // 0x3E00 is 15872 bytes, which the heading counts as 124 main blocks of 128 bytes.
    std::printf("bench-parallel: whole update (search, 124 main blocks, %d secondary blocks, final identification)\n",
                secBlocks);
    // The baseline: one panel updated without --all. Every ratio below divides by its wall time.
    const Figures alone = Run(dir, package, 1, false);
    std::printf("%-8s %9s %11s %9s %14s %s\n", "panels", "wall s", "x one alone", "cpu s", "cpu %/panel", "result");
    std::printf("%-8s %9.2f %11s %9.2f %13.2f%% %s\n", "1 alone", alone.wallS, "1.000", alone.cpuS,
                100.0 * alone.cpuS / alone.wallS, alone.ok ? "updated" : "FAILED");
    bool allOk = alone.ok;
    for (int n : {1, 4, 8, 16}) {
        const Figures f = Run(dir, package, n, true);
        // The processor share is per panel. For example, 3.2 s over 20 s of wall time with 16
        // panels prints 100 × 3.2 / 20 / 16 = 1.00%.
        std::printf("%-8d %9.2f %11.3f %9.2f %13.2f%% %s\n", n, f.wallS, f.wallS / alone.wallS, f.cpuS,
                    100.0 * f.cpuS / f.wallS / n, f.ok ? "updated" : "FAILED");
        // Flushed so that each row appears as soon as its run ends, not at exit.
        std::fflush(stdout);
        allOk = allOk && f.ok;
    }
    std::printf("goals: 16 panels <= 1.10 x one alone; cpu < 2%% of one core per panel\n");
    // Fails if any run, the baseline included, did not end with exit code 0.
    return allOk ? 0 : 1;
}
