/*
 * Turns the port records a search leaves into one SearchResult, and maps each result to the help
 * code and snake_case name the faces show. SearchOutcome reads only the NoPort, Selectable and
 * Identified flags, and calls FirstPortNeedingSecondaryRepair only when no panel is selectable but
 * at least one answered.
 */
#include "SearchOutcome.h"

namespace orv {

int FirstPortNeedingSecondaryRepair(const std::array<PortRecord, PortCount> &records)
{
    // Scans in index order, so with ports 2 and 5 both answering without a secondary processor the
    // result is 2.
    for (int i = 0; i < PortCount; ++i)
        if (records[i].PanelFound && !records[i].SecFound)
            return i;
    return -1;
}

int HelpCodeFor(SearchResult result)
{
    switch (result) {
    case SearchResult::OnlyOneMatches: return -1;
    case SearchResult::NoPanelAnswered: return 2;
    case SearchResult::NoPortFound: return 3;
    case SearchResult::SeveralMatch: return 4;
    case SearchResult::NoPanelMatches: return 5;
    case SearchResult::SecondaryNeedsRepair: return 29;
    }
    return -1;
}

SearchResult SearchOutcome(const std::array<PortRecord, PortCount> &records)
{
    int selectable = 0, ports = 0, answered = 0;
    for (const PortRecord &r : records) {
        selectable += r.Selectable ? 1 : 0;
        ports += r.NoPort ? 0 : 1;
        answered += r.Identified ? 1 : 0;
    }
    // No open port outranks every other result. With none selectable, three open ports where one
    // panel answered without its secondary processor give SecondaryNeedsRepair; without such a
    // panel the result is NoPanelMatches.
    if (ports == 0)
        return SearchResult::NoPortFound;
    if (selectable == 0) {
        if (answered == 0)
            return SearchResult::NoPanelAnswered;
        return FirstPortNeedingSecondaryRepair(records) >= 0 ? SearchResult::SecondaryNeedsRepair : SearchResult::NoPanelMatches;
    }
    return selectable >= 2 ? SearchResult::SeveralMatch : SearchResult::OnlyOneMatches;
}

QString FailureIdFor(SearchResult result)
{
    switch (result) {
    case SearchResult::NoPortFound: return QStringLiteral("no_port_found");
    case SearchResult::NoPanelAnswered: return QStringLiteral("no_panel_answered");
    case SearchResult::NoPanelMatches: return QStringLiteral("no_panel_matches");
    case SearchResult::SecondaryNeedsRepair: return QStringLiteral("secondary_needs_repair");
    case SearchResult::OnlyOneMatches:
    case SearchResult::SeveralMatch: return {};
    }
    return {};
}

} // namespace orv
