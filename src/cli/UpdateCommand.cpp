/*
 * Runs the update command. After Prepare and the package load, it builds PanelUpdates and a
 * ProgressBoard, wires the updates' signals to the board, and passes the result to ConcludeUpdate.
 * Interrupts come in tiers: the first stops a running search or, once panels are being written,
 * stops retries and lets the runs finish. A second interrupt closes the board, reports each
 * unfinished panel and exits at once, removing the unfinished runs' temp paths.
 */
#include "Commands.h"

#include "CliCommands.h"
#include "CommandContext.h"
#include "Interrupts.h"
#include "ModelTable.h"
#include "PanelUpdates.h"
#include "ProgressBoard.h"
#include "SearchReport.h"
#include "StopOnInterrupt.h"
#include "UpdateRuns.h"

namespace orv::cli {

int Update(const Arguments &args)
{
    Context c;
    QString packagePath;
    if (const int status = Prepare(c, args, &packagePath); status != Ready)
        return status;
    Interrupts interrupts;
    // A package that fails to load still goes through ConcludeUpdate with no result, so the JSON
    // document and exit status come out as at any other end.
    if (!LoadDetails(c, packagePath)) {
        c.package->ClearTempDirectory();
        return ConcludeUpdate(c, args, std::nullopt);
    }
    PanelUpdates updates(c.session, *c.link, *c.package, MakeHistory(c.session), c.trace);
    // With --json, stdout holds the JSON document alone, so the board draws on stderr instead.
    ProgressBoard board(args.json ? stderr : stdout,
                        SupportContact{c.session.settings.SupportEmail, c.session.settings.SupportPhone},
                        c.reporter->words(), false);
    QObject::connect(&updates, &PanelUpdates::searchStarted, [&c] { c.reporter->showHelp(SearchingHelp); });
    QObject::connect(&updates, &PanelUpdates::runsStarting, &board, [&](const QList<int> &ports) {
        // Lines carry a port prefix only when more than one port runs.
        board.setPrefixed(ports.size() > 1);
        for (int i : ports) {
            const PortRecord &r = c.session.PortRecords[i];
            // The serial is shown only when the port's secondary was found.
            board.addPort(i, ModelName(r.PanelType), r.SecFound ? SerialText(r.Serial) : QString());
        }
    });
    QObject::connect(&updates, &PanelUpdates::stateShown, &board, &ProgressBoard::help);
    QObject::connect(&updates, &PanelUpdates::stageReached, &board, &ProgressBoard::stage);
    QObject::connect(&updates, &PanelUpdates::progressChanged, &board, &ProgressBoard::progress);
    QObject::connect(&updates, &PanelUpdates::runEnded, &board, &ProgressBoard::ended);
    QObject::connect(&updates, &PanelUpdates::retrying, &board, [&board](int i, int attempt) {
        board.note(QStringLiteral("COM%1: the run failed; trying again (attempt %2)").arg(i + 1).arg(attempt));
    });
    QObject::connect(&interrupts, &Interrupts::interrupted, &board, [&](int n) {
        // The search check comes first, because a first interrupt during the search must not touch
        // retries.
        if (n == 1 && updates.searching()) {
            Reporter::error(QStringLiteral("interrupted: stopping the search"));
            updates.StopSearch();
        } else if (n == 1) {
            updates.StopRetries();
            board.note(QStringLiteral("Interrupted: the panels being programmed (%1) finish first. "
                                      "Interrupt again to stop at once.").arg(ComList(Unfinished(updates.runs()))));
        } else {
            board.end();
            ReportLeftBehind(c, updates.runs(), packagePath);
            EndAtOnce(c, ExitInterrupted, updates.unfinishedTempPaths());
        }
    });
    // Without a --retries value, no run is retried.
    const UpdateResult result = updates.Run(args.ports, args.all, {args.allowOlder, args.allowReinstall}, args.retries.value_or(0));
    board.end();
    return ConcludeUpdate(c, args, result);
}

} // namespace orv::cli
