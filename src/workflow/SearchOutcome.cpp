#include "SearchOutcome.h"

namespace orv {

int FirstPortNeedingSecondaryRepair(const std::array<PortRecord, PortCount> &records)
{
    for (int i = 0; i < PortCount; ++i)
        if (records[i].PanelFound && !records[i].SecFound)
            return i;
    return -1;
}

int SearchOutcome(const std::array<PortRecord, PortCount> &records)
{
    int selectable = 0, ports = 0, answered = 0;
    for (const PortRecord &r : records) {
        selectable += r.Selectable ? 1 : 0;
        ports += r.NoPort ? 0 : 1;
        answered += r.Identified ? 1 : 0;
    }
    if (ports == 0)
        return NoPortFound;
    if (selectable == 0) {
        if (answered == 0)
            return NoPanelAnswered;
        return FirstPortNeedingSecondaryRepair(records) >= 0 ? SecondaryNeedsRepair : NoPanelMatches;
    }
    return selectable >= 2 ? SeveralMatch : OnlyOneMatches;
}

} // namespace orv
