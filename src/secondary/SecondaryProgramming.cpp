// The link control's secondary-processor programming: a SecondaryProgrammer on the port's link,
// then the search of that port that finds the panel with its new firmware.
#include "OrvantasLinkControl.h"

#include "SecondaryProgrammer.h"

namespace orv {

bool OrvantasLinkControl::ProgramORV2(Integer Whichport, bool InEmergency)
{
    const PortHold hold(*this);
    if (Whichport < 0 || Whichport >= PortCount)
        return false;
    SecondaryProgrammer secondary(panel(Whichport));
    if (!secondary.program(InEmergency))
        return false;
    const bool ok = secondary.finish();
    const bool found = FindSingleOrvanta(Whichport);
    if (ok && !found && !InEmergency) {
        // Nothing else said why the update failed: the panel no longer answers, or it answers
        // without its secondary processor. The repair's caller reports its own failure.
        Fail(m_session.PortRecords[Whichport].PanelFound ? LinkFailure::SecondaryMissingAfterUpdate
                                                         : LinkFailure::NoAnswer,
             Whichport);
    }
    setProgressVisible(false);
    return ok && found;
}

} // namespace orv
