#include "Commands.h"

#include "CliCommands.h"
#include "CommandContext.h"
#include "Interrupts.h"
#include "SearchOutcome.h"
#include "StopOnInterrupt.h"
#include "UpdateHistory.h"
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
    c.reporter->showHelp(1);
    Interrupts interrupts;
    if (!SearchPorts(c, interrupts))
        return ExitFailed; // stopped before anything was written
    const SearchResult outcome = SearchOutcome(c.session.PortRecords);
    if (outcome != SearchResult::SecondaryNeedsRepair) {
        Reporter::error(QStringLiteral("no panel whose secondary processor needs a repair was found"));
        return outcome != SearchResult::OnlyOneMatches ? FailedWith(c, HelpCodeFor(outcome)) : Failed(c);
    }
    c.reporter->showHelp(HelpCodeFor(outcome));

    // The repair comes after the search, as Fix Secondary is offered only once a search has ended.
    UpdateWorkflow workflow(c.session, *c.link, *c.package);
    workflow.history = MakeHistory(c.session);
    ShowWorkflowHelp(c, workflow);
    StopRecoveryOnInterrupt(c, interrupts, workflow,
                            QStringLiteral("stopped during the secondary programming; repair with: orvanta-cli fix-secondary %1")
                                .arg(packagePath));
    bool repaired = false;
    QObject::connect(&workflow, &UpdateWorkflow::runEnded, [&repaired](bool ok) { repaired = ok; });
    workflow.FixSecondary();
    return repaired ? ExitOk : Failed(c);
}

} // namespace orv::cli
