// The link control's secondary-processor operations, carried out by a SecondaryProgrammer on its port.
#include "OrvantasLinkControl.h"

#include "SecondaryProgrammer.h"

namespace orv {

bool OrvantasLinkControl::ProgramORV2(Integer Whichport, bool InEmergency)
{
    return SecondaryProgrammer(*this).program(Whichport, InEmergency);
}

bool OrvantasLinkControl::FindSingleSecondary(Integer which)
{
    return SecondaryProgrammer(*this).findForRepair(which);
}

} // namespace orv
