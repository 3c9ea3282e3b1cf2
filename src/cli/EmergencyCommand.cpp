#include "Commands.h"

#include "CliCommands.h"
#include "CommandContext.h"
#include "Interrupts.h"
#include "StopOnInterrupt.h"
#include "UpdateWorkflow.h"

namespace orv::cli {

namespace {

QString NoBootloaderFound(Context &c, int only)
{
    if (only < 0)
        return QStringLiteral("no panel answered from its bootloader on any port");
    if (const QString why = c.link->port(only).openFailure(); !why.isEmpty())
        return QStringLiteral("COM%1 does not open: %2").arg(only + 1).arg(why);
    return QStringLiteral("no panel answered from its bootloader on COM%1").arg(only + 1);
}

} // namespace

int Emergency(const Arguments &args)
{
    const std::optional<Integer> type = FamilyBase(args.model);
    if (!type) {
        Reporter::error(QStringLiteral("--model takes 5120, 5160 or 6160, not \"%1\"").arg(args.model));
        return ExitUsage;
    }
    Context c;
    if (const int status = Prepare(c, args, nullptr); status != Ready)
        return status;
    c.reporter->setWords({QString(), args.model});
    UpdateWorkflow workflow(c.session, *c.link, *c.package);
    workflow.history = MakeHistory(c.session);
    ShowWorkflowStates(c, workflow);
    workflow.chooseEmergencyType = [type] { return ChooserAnswer{false, *type}; };
    const int only = args.ports.isEmpty() ? -1 : args.ports.first() - 1;
    const auto again = [&args](const QString &com) {
        return CommandLine({QStringLiteral("emergency"), QStringLiteral("--model"), args.model, QStringLiteral("--port"), com});
    };
    Interrupts interrupts;
    StopRecoveryOnInterrupt(c, interrupts, workflow, [&](int com) {
        return QStringLiteral("stopped during the emergency programming: the panel on COM%1 stays in its bootloader; "
                              "recover it with: %2").arg(com).arg(again(QStringLiteral("COM%1").arg(com)));
    });
    const std::optional<RunOutcome> outcome = workflow.EmergencyClick(only);
    if (!outcome) {
        if (workflow.closeRequested())
            return Stopped(c);
        c.reporter->showHelp(workflow.shownHelp());
        Reporter::error(NoBootloaderFound(c, only));
        return Failed(c);
    }
    const QString com = QStringLiteral("COM%1").arg(outcome->port + 1);
    if (outcome->ok())
        return Succeeded(c, *outcome, QStringLiteral("%1: the panel left its bootloader and runs the %2 base firmware; "
                                                     "next, update it with its own model's package, naming --port %1")
                                          .arg(com, args.model));
    return FailedWith(c, *outcome, QStringLiteral("%1: the recovery failed; check the panel's power and cable, then run: %2")
                                      .arg(com, again(com)));
}

} // namespace orv::cli
