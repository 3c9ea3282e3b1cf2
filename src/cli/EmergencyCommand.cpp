/*
 * Recovers a panel stuck in its bootloader. The --model word picks a family base type, and that
 * type answers the workflow's emergency type question. The window's workflow then programs one
 * port or every port. Two workflow signals, connected before the run, record whether it ended well
 * or found no panel, and the exit status and stderr text are chosen from them.
 */
#include "Commands.h"

#include <QMap>

#include "CliCommands.h"
#include "CommandContext.h"
#include "Interrupts.h"
#include "SearchOutcome.h"
#include "StopOnInterrupt.h"
#include "UpdateHistory.h"
#include "UpdateWorkflow.h"

namespace orv::cli {

int Emergency(const Arguments &args)
{
    QMap<QString, Integer> families;
    for (const auto &[name, base] : Families())
        families.insert(name, base);
    // An unknown word ends with ExitUsage before Prepare, so no directory, trace or port is
    // touched.
    if (!families.contains(args.model)) {
        Reporter::error(QStringLiteral("--model takes 5120, 5160 or 6160, not \"%1\"").arg(args.model));
        return ExitUsage;
    }
    Context c;
    if (const int status = Prepare(c, args, nullptr); status != Ready)
        return status;
    c.reporter->setWords({QString(), args.model});
    UpdateWorkflow workflow(c.session, *c.link, *c.package);
    workflow.history = MakeHistory(c.session);
    ShowWorkflowHelp(c, workflow);
    const Integer type = families.value(args.model);
    workflow.chooseEmergencyType = [type] { return ChooserAnswer{false, type}; };
    // --port gives 1-based COM numbers. Only the first is used, as a 0-based index (COM3 gives 2),
    // and -1 means every port.
    const int only = args.ports.isEmpty() ? -1 : args.ports.first() - 1;
    Interrupts interrupts;
    StopRecoveryOnInterrupt(c, interrupts, workflow,
                            QStringLiteral("stopped during the emergency programming: the panel stays in its bootloader; "
                                           "run orvanta-cli emergency --model %1 again").arg(args.model));
    bool recovered = false;
    bool nothingFound = false;
    // Both flags are read right after EmergencyClick returns, so the run must end within that call
    // for them to count.
    QObject::connect(&workflow, &UpdateWorkflow::runEnded, [&recovered](bool ok) { recovered = ok; });
    QObject::connect(&workflow, &UpdateWorkflow::noPanelFound, [&nothingFound] { nothingFound = true; });
    workflow.EmergencyClick(only);
    if (recovered)
        return ExitOk;
    if (nothingFound) {
        if (only < 0)
            Reporter::error(QStringLiteral("no panel answered from its bootloader"));
        else if (const QString why = c.link->port(only).openFailure(); !why.isEmpty())
            Reporter::error(QStringLiteral("COM%1 does not open: %2").arg(only + 1).arg(why));
        else
            Reporter::error(QStringLiteral("no panel answered from its bootloader on COM%1").arg(only + 1));
    }
    return Failed(c);
}

} // namespace orv::cli
