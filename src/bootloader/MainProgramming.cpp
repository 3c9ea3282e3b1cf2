// The link control's main-processor operations, carried out by a MainProgrammer on its port.
#include "OrvantasLinkControl.h"

#include "MainProgrammer.h"

namespace orv {

bool OrvantasLinkControl::ProgramOrvantaMain(Integer Whichport)
{
    return MainProgrammer(*this).program(Whichport);
}

bool OrvantasLinkControl::EmergencyProgramOrvanta(Integer Whichport)
{
    return MainProgrammer(*this).recover(Whichport);
}

} // namespace orv
