// The link control's main-processor operations, carried out by a MainProgrammer on the port's link.
#include "OrvantasLinkControl.h"

#include "MainProgrammer.h"

namespace orv {

bool OrvantasLinkControl::ProgramOrvantaMain(Integer Whichport)
{
    const PortHold hold(*this);
    if (Whichport < 0 || Whichport >= PortCount)
        return false;
    return MainProgrammer(panel(Whichport)).program();
}

bool OrvantasLinkControl::EmergencyProgramOrvanta(Integer Whichport)
{
    const PortHold hold(*this);
    if (Whichport < 0 || Whichport >= PortCount)
        return false;
    return MainProgrammer(panel(Whichport)).recover();
}

} // namespace orv
