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
        Fail(LinkFailure::NoAnswer, Whichport);
        // The identity check leaves the port open when nothing answered: close what we opened.
        CloseIfOpen(Whichport);
        return false;
    }
    BeginMainProgramming(*this, Whichport);

    const auto failure = RunUntilFailure({
        {LinkFailure::ProgramModeRefused, [&] { return EnterProgramMode(Whichport); }},
        {LinkFailure::DownloadNotStarted, [&] { Wait40ms(); return StartDownload(Whichport); }},
        {LinkFailure::MainImageRefused, [&] { Wait40ms(); return SendMainImage(Whichport); }},
        {LinkFailure::RestartAfterDownloadFailed, [&] { Wait40ms(); return RestartAfterDownload(Whichport); }},
    });
    // The panel restarts meanwhile; Timer1 keeps whatever interval it was last given.
    return EndMainProgramming(*this, Whichport, failure, [this] {
        RestartTimeout(Timer1);
        WaitFullTimeout(Timer1);
    });
}

} // namespace orv
