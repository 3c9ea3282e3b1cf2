#include "Commands.h"

#include <QJsonDocument>

#include "CliCommands.h"
#include "CommandContext.h"
#include "Interrupts.h"
#include "SearchOutcome.h"
#include "SearchReport.h"
#include "StopOnInterrupt.h"

namespace orv::cli {

int Search(const Arguments &args)
{
    const bool withPackage = !args.positional.isEmpty();
    Context c;
    QString packagePath;
    if (const int status = Prepare(c, args, withPackage ? &packagePath : nullptr); status != Ready)
        return status;
    if (withPackage && !LoadDetails(c, packagePath))
        return LoadFailed(c, args);

    QObject::connect(c.link.get(), &OrvantasLinkControl::Busy, c.link.get(), [&c](bool state) {
        if (state)
            c.reporter->showHelp(1);
    });
    Interrupts interrupts;
    SearchPorts(c, interrupts); // a stopped search shows what it found so far

    if (args.json)
        PrintJson(QJsonDocument(SearchJson(c, withPackage)));
    else
        PrintSearchTable(c, withPackage);

    const int outcome = SearchOutcome(c.session.PortRecords);
    if (outcome == NoPortFound || outcome == NoPanelAnswered)
        return FailedWith(c, outcome);
    if (withPackage && (outcome == NoPanelMatches || outcome == SecondaryNeedsRepair))
        return FailedWith(c, outcome);
    if (withPackage && outcome == SeveralMatch)
        c.reporter->showHelp(outcome);
    return ExitOk;
}

} // namespace orv::cli
