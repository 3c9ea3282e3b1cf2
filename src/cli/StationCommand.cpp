/*
 * Implements the station command. It checks the history directory, prepares the session and loads
 * the package once. It then builds a Station over the chosen ports and runs an event loop until
 * the station ends. Each change updates the tally and goes to a StationBoard or, with --json, to
 * event lines. The exit status is ok only when the tally reports every run succeeded.
 */
#include "Commands.h"

#include <unistd.h>

#include <QEventLoop>

#include "AppSettingsFile.h"
#include "CliCommands.h"
#include "CommandContext.h"
#include "DirectoryTrust.h"
#include "Interrupts.h"
#include "Station.h"
#include "StationBoard.h"
#include "StationEvents.h"
#include "StationTally.h"
#include "StopOnInterrupt.h"
#include "UpdateRuns.h"

namespace orv::cli {

namespace {

// The runs being written now, as an update keeps them, for what they were left as.
QList<PortResult> Unfinished(const orv::Station &station)
{
    // Each entry of the station's writing map becomes a PortResult holding only its port index and
    // stage.
    QList<PortResult> runs;
    for (auto it = station.writing().begin(); it != station.writing().end(); ++it) {
        PortResult r;
        r.index = it.key();
        r.stage = it.value();
        runs << r;
    }
    return runs;
}

} // namespace

int Station(const Arguments &args)
{
    // A run that could not be recorded truthfully never starts.
    if (const QString why = HistoryDirectoryProblem(ResolveAppPath()); !why.isEmpty()) {
        Reporter::error(why);
        return ExitFailed;
    }
    Context c;
    QString packagePath;
    if (const int status = Prepare(c, args, &packagePath); status != Ready)
        return status;
    // Explicit --port values win; otherwise every port mapped in the settings' Ports section is
    // watched.
    const QList<int> coms = args.ports.isEmpty() ? c.session.settings.Ports.keys() : args.ports;
    if (coms.isEmpty()) {
        Reporter::error(QStringLiteral("station needs the ports to watch: name them with --port COM<n>, or map them in [Ports]"));
        return ExitUsage;
    }
    Interrupts interrupts;
    if (!LoadDetails(c, packagePath)) {
        // The package's temp directory is cleared whether loading worked or not; only its path and
        // Loaded details go on to the station.
        c.package->ClearTempDirectory();
        return LoadFailed(c, args);
    }
    c.package->ClearTempDirectory();

    StationSetup setup;
    // COM numbers are 1-based and station indices 0-based, so COM3 becomes 2.
    for (int com : coms)
        setup.ports << com - 1;
    setup.packagePath = packagePath;
    setup.loaded = c.package->Loaded;
    setup.versions = VersionOptions{args.allowOlder, args.allowReinstall};
    // Without --retries the setup uses 1.
    setup.retries = args.retries.value_or(1);
    setup.trace = c.trace;
    setup.history = MakeHistory(c.session);
    orv::Station station(c.session, setup);

    StationTally tally;
    // With --json the board writes to stderr, leaving stdout to event lines, and never draws in
    // place.
    StationBoard board(args.json ? stderr : stdout, !args.json && isatty(STDOUT_FILENO), tally);
    if (!args.json)
        for (int com : coms)
            board.watch(com - 1);
    QObject::connect(&station, &orv::Station::changed, &board, [&](const StationChange &change) {
        tally.add(change);
        if (args.json)
            WriteEventLine(StateEvent(change));
        else
            board.change(change);
    });
    QObject::connect(&station, &orv::Station::progressed, &board, [&](const StationProgress &progress) {
        if (args.json)
            WriteEventLine(ProgressEvent(progress));
        else
            board.progress(progress);
    });
    if (args.json)
        QObject::connect(&station, &orv::Station::runRecorded, &board, [](const QJsonObject &line) { WriteEventLine(RunEvent(line)); });

    QObject::connect(&interrupts, &Interrupts::interrupted, &board, [&](int n) {
        // The first interrupt stops new work and names the ports still writing. A later one ends
        // the board, reports the unfinished runs and exits at once.
        if (n == 1) {
            station.Stop();
            const QList<int> writing = station.writing().keys();
            board.note(writing.isEmpty()
                           ? QStringLiteral("Interrupted: the station ends.")
                           : QStringLiteral("Interrupted: the panels being written (%1) finish first; nothing new starts. "
                                            "Interrupt again to stop at once.").arg(ComList(writing)));
            return;
        }
        board.end();
        ReportLeftBehind(c, Unfinished(station), packagePath);
        EndAtOnce(c, ExitInterrupted, station.unfinishedTempPaths());
    });

    QEventLoop loop;
    QObject::connect(&station, &orv::Station::ended, &loop, &QEventLoop::quit);
    station.Start();
    loop.exec();
    board.end();
    return tally.allSucceeded() ? ExitOk : ExitFailed;
}

} // namespace orv::cli
