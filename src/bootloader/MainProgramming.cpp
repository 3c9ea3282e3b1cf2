// Replacing the main processor's firmware of an identified panel.
#include "OrvantasLinkControl.h"

#include "ProgrammingSteps.h"
#include "Waits.h"

namespace orv {

bool OrvantasLinkControl::ProgramOrvantaMain(Integer Whichport)
{
    const PortHold hold(*this);
    if (Whichport < 0 || Whichport >= PortCount)
        return false;
    if (!ReconnectPanel(Whichport)) {
        emit DisplayHelp(13);
        // The identity check leaves the port open when nothing answered: close what we opened.
        CloseIfOpen(Whichport);
        return false;
    }
    BeginMainProgramming(*this, Whichport);

    const int failure = RunUntilFailure({
        {12, [&] { return EnterProgramMode(Whichport); }},
        {11, [&] { Wait40ms(); return StartDownload(Whichport); }},
        {10, [&] { Wait40ms(); return SendMainImage(Whichport); }},
        {9, [&] { Wait40ms(); return RestartAfterDownload(Whichport); }},
    });
    // The panel restarts meanwhile; Timer1 keeps whatever interval it was last given.
    return EndMainProgramming(*this, Whichport, failure, [this] {
        RestartTimeout(Timer1);
        WaitFullTimeout(Timer1);
    });
}

} // namespace orv
