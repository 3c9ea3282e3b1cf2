#pragma once
#include <array>

#include <QString>
#include "Session.h"

namespace orv {

// What the end of a search means for an update.
enum class SearchResult {
    OnlyOneMatches,       // the one matching panel is programmed at once
    NoPanelAnswered,
    NoPortFound,
    SeveralMatch,         // the user picks the panel
    NoPanelMatches,
    SecondaryNeedsRepair, // a panel answered without its secondary processor
};

SearchResult SearchOutcome(const std::array<PortRecord, PortCount> &records);

// The one table from search results to the help codes the window shows for them; -1 for
// OnlyOneMatches, which shows none (the programming that follows shows its own).
int HelpCodeFor(SearchResult result);

// The stable snake_case name of a search that found nothing to update (`no_panel_matches`);
// empty for one or several matches.
QString FailureIdFor(SearchResult result);

// The lowest port whose panel answered without a secondary processor; -1 when none.
int FirstPortNeedingSecondaryRepair(const std::array<PortRecord, PortCount> &records);

} // namespace orv
