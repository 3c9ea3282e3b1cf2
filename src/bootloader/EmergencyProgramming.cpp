// Reprogramming the main processor of a panel found sitting in its bootloader.
#include "OrvantasLinkControl.h"

#include "BootloaderProtocol.h"
#include "ProgrammingSteps.h"
#include "Waits.h"

namespace orv {

bool OrvantasLinkControl::EmergencyProgramOrvanta(Integer Whichport)
{
    const PortHold hold(*this);
    if (Whichport < 0 || Whichport >= PortCount)
        return false;
    BeginMainProgramming(*this, Whichport);

    StartDownload(Whichport);
    RestartAfterDownload(Whichport);
    StartTimeout(Timer1, EmergencySettleMs);
    WaitFullTimeout(Timer1);

    const int failure = RunUntilFailure({
        {267, [&] { return StartDownload(Whichport); }},
        {266, [&] { return SendMainImage(Whichport); }},
        {265, [&] { return RestartAfterDownload(Whichport); }},
    });
    return EndMainProgramming(*this, Whichport, failure, [this] {
        StartTimeout(Timer1, EmergencySettleMs);
        WaitFullTimeout(Timer1);
    });
}

} // namespace orv
