#include "Commands.h"

#include <memory>
#include <vector>

#include <QEventLoop>

#include "CliCommands.h"
#include "CommandContext.h"
#include "HelpCatalogue.h"
#include "Interrupts.h"
#include "ModelTable.h"
#include "PortUpdate.h"
#include "ProgressBoard.h"
#include "SearchOutcome.h"
#include "SearchReport.h"
#include "StopOnInterrupt.h"
#include "UpdateHistory.h"
#include "UpdateRuns.h"

namespace orv::cli {

int Update(const Arguments &args)
{
    Context c;
    QString packagePath;
    if (const int status = Prepare(c, args, &packagePath); status != Ready)
        return status;
    Interrupts interrupts;
    const auto history = MakeHistory(c.session);
    QList<PortRun> runs;
    bool searched = false;

    auto conclude = [&] { return ConcludeUpdate(c, args, runs, searched, interrupts.count() > 0); };

    if (!LoadDetails(c, packagePath)) {
        c.package->ClearTempDirectory();
        return conclude();
    }

    // ---- the search: an interrupt stops it; a second one ends the command at once
    QObject::connect(c.link.get(), &OrvantasLinkControl::Busy, c.link.get(), [&c](bool state) {
        if (state)
            c.reporter->showHelp(1);
    });
    // The ports stay this process's from the search to the end of the last run: another instance
    // must not reach them between the search and the programming.
    const OrvantasLinkControl::PortHold hold(*c.link);
    // A named port that is busy ends the command here: searching the others would only find
    // panels that were not asked for.
    std::vector<std::shared_ptr<PortLock>> named;
    if (!HoldNamedPorts(c, args, named))
        return conclude();
    const bool searchEnded = SearchPorts(c, interrupts);
    searched = true;
    if (!searchEnded)
        return conclude();

    const SearchResult outcome = SearchOutcome(c.session.PortRecords);
    if (outcome != SearchResult::OnlyOneMatches && outcome != SearchResult::SeveralMatch) {
        c.reporter->showHelp(HelpCodeFor(outcome));
        return conclude();
    }
    if (outcome == SearchResult::SeveralMatch)
        c.reporter->showHelp(HelpCodeFor(outcome));
    const QList<int> chosen = ChosenPorts(c, args, outcome);
    for (int i = 0; i < PortCount; ++i)
        if (!chosen.contains(i))
            c.link->releasePortLock(i);
    if (chosen.isEmpty())
        return conclude();

    // ---- every chosen panel at once, each on its own thread
    ProgressBoard board(args.json ? stderr : stdout,
                        SupportContact{c.session.settings.SupportEmail, c.session.settings.SupportPhone},
                        c.reporter->words(), chosen.size() > 1);
    std::vector<std::unique_ptr<PortUpdate>> threads;
    QEventLoop allEnded;
    int running = 0;
    for (int i : chosen) {
        PortRun run;
        run.index = i;
        run.clock.start();
        runs << run;
        const PortRecord &r = c.session.PortRecords[i];
        board.addPort(i, ModelName(r.PanelType), r.SecFound ? SerialText(r.Serial) : QString());

        PortJob job;
        job.index = i;
        job.automatic = outcome == SearchResult::OnlyOneMatches;
        job.device = c.link->port(i).deviceName();
        job.packagePath = packagePath;
        job.loaded = c.package->Loaded;
        job.session = std::make_shared<Session>(c.session);
        job.trace = c.trace;
        job.history = history;
        QString why;
        if (!MakeRunTemp(job.session->paths, &why)) {
            Reporter::error(QStringLiteral("COM%1: %2").arg(i + 1).arg(why));
            runs.last().ended = true;
            continue;
        }
        auto thread = std::make_unique<PortUpdate>(std::move(job));
        QObject::connect(thread.get(), &PortUpdate::helpShown, &board, [&](int index, int code) {
            for (PortRun &run : runs) {
                if (run.index != index)
                    continue;
                run.help = code;
            }
            board.help(index, code);
        });
        QObject::connect(thread.get(), &PortUpdate::stageReached, &board, [&](int index, RunStage stage) {
            for (PortRun &run : runs)
                if (run.index == index)
                    run.stage = stage;
            board.stage(index, stage);
        });
        QObject::connect(thread.get(), &PortUpdate::progressChanged, &board, &ProgressBoard::progress);
        QObject::connect(thread.get(), &PortUpdate::runEnded, &board, [&](int index, bool ok, int help) {
            for (PortRun &run : runs) {
                if (run.index == index) {
                    run.ended = true;
                    run.ok = ok;
                    run.help = help;
                    run.ms = run.clock.elapsed();
                }
            }
            board.ended(index, ok);
            if (--running == 0)
                allEnded.quit();
        });
        ++running;
        threads.push_back(std::move(thread));
    }

    QObject::connect(&interrupts, &Interrupts::interrupted, &board, [&](int n) {
        QList<int> busy;
        for (const PortRun &r : runs)
            if (!r.ended)
                busy << r.index;
        if (n == 1) {
            board.note(QStringLiteral("Interrupted: the panels being programmed (%1) finish first. "
                                      "Interrupt again to stop at once.").arg(ComList(busy)));
            return;
        }
        // Second interrupt: leave now, saying what each panel was left as.
        board.end();
        ReportLeftBehind(c, runs, *history, packagePath, threads);
        // The other threads are mid-conversation: no orderly way to stop them.
        EndAtOnce(c, conclude());
    });

    for (auto &t : threads)
        t->start();
    if (running > 0)
        allEnded.exec();
    for (auto &t : threads)
        t->wait();
    board.end();
    return conclude();
}

} // namespace orv::cli
