/*
 * Repairs the secondary processor of a panel whose search asked for it. The package details are
 * loaded into the globals first. The workflow then searches one port or all of them and repairs a
 * panel that needs it. An interrupt during programming names the fix-secondary command for that
 * port, and the outcome, or its absence, picks the terminal text and the command to run next.
 */
#include "Commands.h"

#include "CliCommands.h"
#include "CommandContext.h"
#include "Interrupts.h"
#include "StopOnInterrupt.h"
#include "UpdateWorkflow.h"

namespace orv::cli {

int FixSecondary(const Arguments &args)
{
    Context c;
    QString packagePath;
    if (const int status = Prepare(c, args, &packagePath); status != Ready)
        return status;
    if (!LoadDetails(c, packagePath))
        return Failed(c);
    const int only = args.ports.isEmpty() ? -1 : args.ports.first() - 1;
    UpdateWorkflow workflow(c.session, *c.link, *c.package);
    workflow.history = MakeHistory(c.session);
    ShowWorkflowStates(c, workflow);
    Interrupts interrupts;
    StopRecoveryOnInterrupt(c, interrupts, workflow, [&](int com) {
        return QStringLiteral("stopped during the secondary programming of COM%1; repair it with: %2")
            .arg(com)
            .arg(CommandLine({QStringLiteral("fix-secondary"), packagePath, QStringLiteral("--port"), QStringLiteral("COM%1").arg(com)}));
    });
    // No outcome means no repair ran. A close request wins; otherwise the search either ended on a
    // failure help code or found nothing to repair.
    const std::optional<RunOutcome> outcome = workflow.SearchAndRepair(only);
    if (!outcome) {
        if (workflow.closeRequested())
            return Stopped(c);
        // The search's failure text, when it ended on one; a search that found panels fit for an
        // update, or a named port without a panel to repair, has none: "searching" is no outcome.
        const int code = workflow.shownHelp();
        const bool searchFailed = code >= 0 && !IsStateHelp(code);
        if (searchFailed)
            c.reporter->showHelp(code);
        Reporter::error(only < 0 ? QStringLiteral("no panel whose secondary processor needs a repair was found")
                                 : QStringLiteral("COM%1 holds no panel whose secondary processor needs a repair").arg(only + 1));
        // Only a search that ended on a failure code gets "help N" through Failed. Otherwise the
        // exit is ExitFailed with the error line alone.
        return searchFailed ? Failed(c) : ExitFailed;
    }
    // outcome->port is 0-based, so port 0 is shown as COM1.
    const QString com = QStringLiteral("COM%1").arg(outcome->port + 1);
    if (outcome->ok())
        return Succeeded(c, *outcome, QStringLiteral("%1: the secondary processor is repaired; update the panel with: %2")
                                          .arg(com, CommandLine({QStringLiteral("update"), packagePath, QStringLiteral("--port"), com})));
    return FailedWith(c, *outcome, QStringLiteral("%1: the repair failed; check the panel's power and cable, then run: %2")
                                      .arg(com, CommandLine({QStringLiteral("fix-secondary"), packagePath, QStringLiteral("--port"), com})));
}

} // namespace orv::cli
