#include "Commands.h"

#include <array>

#include <QJsonDocument>
#include <QJsonObject>

#include "CliCommands.h"
#include "CommandContext.h"
#include "Interrupts.h"
#include "LinkTables.h"
#include "SearchOutcome.h"
#include "SearchReport.h"
#include "StopOnInterrupt.h"

namespace orv::cli {

namespace {

// The help code a search ends with, and its failure's name; -1 and "" when it found what it was
// asked for.
std::pair<int, QString> SearchEnd(SearchResult outcome, bool withPackage)
{
    switch (outcome) {
    case SearchResult::NoPortFound:
    case SearchResult::NoPanelAnswered: return {HelpCodeFor(outcome), FailureIdFor(outcome)};
    case SearchResult::NoPanelMatches:
    case SearchResult::SecondaryNeedsRepair:
        // Without a package nothing is matched: what answered is all a search says.
        return withPackage ? std::pair{HelpCodeFor(outcome), FailureIdFor(outcome)} : std::pair{-1, QString()};
    case SearchResult::SeveralMatch: return {withPackage ? HelpCodeFor(outcome) : -1, QString()};
    case SearchResult::OnlyOneMatches: return {-1, QString()};
    }
    return {-1, QString()};
}

} // namespace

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
            c.reporter->showHelp(SearchingHelp);
    });
    // A port that a stopped search did not take through every setting may still hold a panel.
    std::array<int, PortCount> tried{};
    QObject::connect(c.link.get(), &OrvantasLinkControl::portEvent, c.link.get(), [&tried](const PortEvent &e) {
        if (e.kind == PortEvent::Kind::SettingTried && e.port >= 0 && e.port < PortCount)
            ++tried[e.port];
    });
    Interrupts interrupts;
    const bool stopped = !SearchPorts(c, interrupts); // a stopped search shows what it found so far
    QList<int> notSearched;
    for (int i = 0; stopped && i < PortCount; ++i)
        if (tried[i] < int(LineSettings.size()))
            notSearched << i;

    auto [help, failure] = SearchEnd(SearchOutcome(c.session.PortRecords), withPackage);
    if (stopped) {
        help = SearchStopped;
        failure = QStringLiteral("search_stopped");
    }
    const bool ok = failure.isEmpty();
    TerminalWords words = c.reporter->words();
    words.port = FirstPortNeedingSecondaryRepair(c.session.PortRecords); // what a repair hint names
    c.reporter->setWords(words);
    if (args.json) {
        if (help >= 0)
            c.reporter->showHelp(help); // on stderr, beside the document
        PrintJson(QJsonDocument(QJsonObject{{QStringLiteral("ok"), ok},
                                            {QStringLiteral("help"), help >= 0 ? QJsonValue(help) : QJsonValue()},
                                            {QStringLiteral("failure"), TextOrNull(failure)},
                                            {QStringLiteral("interrupted"), stopped},
                                            {QStringLiteral("signer"), SignerJson(c)},
                                            {QStringLiteral("reason"), RefusalJson(c)},
                                            {QStringLiteral("search"), SearchJson(c, withPackage, notSearched)}}));
        if (!ok)
            Failed(c); // "help N", on stderr beside the document
    } else {
        PrintSearchTable(c, withPackage, notSearched);
        if (help >= 0)
            c.reporter->showHelp(help);
        if (!ok)
            Failed(c);
    }
    return stopped ? ExitInterrupted : ok ? ExitOk : ExitFailed;
}

} // namespace orv::cli
