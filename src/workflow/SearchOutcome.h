#pragma once
#include <array>
#include "Session.h"

namespace orv {

// What the end of a search means for an update, as the help code the window shows for it,
// or OnlyOneMatches when the one matching panel is to be programmed at once.
enum SearchOutcomeCode : int {
    OnlyOneMatches = 0,
    NoPanelAnswered = 2,
    NoPortFound = 3,
    SeveralMatch = 4,
    NoPanelMatches = 5,
    SecondaryNeedsRepair = 29,
};

int SearchOutcome(const std::array<PortRecord, PortCount> &records);

// The lowest port whose panel answered without a secondary processor; -1 when none.
int FirstPortNeedingSecondaryRepair(const std::array<PortRecord, PortCount> &records);

} // namespace orv
