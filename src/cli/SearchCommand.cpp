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

    const SearchResult outcome = SearchOutcome(c.session.PortRecords);
    if (outcome == SearchResult::NoPortFound || outcome == SearchResult::NoPanelAnswered)
        return FailedWith(c, HelpCodeFor(outcome));
    if (withPackage && (outcome == SearchResult::NoPanelMatches || outcome == SearchResult::SecondaryNeedsRepair))
        return FailedWith(c, HelpCodeFor(outcome));
    if (withPackage && outcome == SearchResult::SeveralMatch)
        c.reporter->showHelp(HelpCodeFor(outcome));
    return ExitOk;
}

} // namespace orv::cli
