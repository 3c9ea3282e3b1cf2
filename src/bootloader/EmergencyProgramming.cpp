// Reprogramming the main processor of a panel found sitting in its bootloader.
#include "OrvantasLinkControl.h"

#include "ProgrammingSteps.h"
#include "Waits.h"

namespace orv {

namespace {
// The bootloader needs this long after a blind "STRT"/"REST" and after its restart.
constexpr int EmergencySettleMs = 3000;
// What a normal programming settles for after its "REST".
constexpr int NormalSettleMs = 1000;
} // namespace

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
    const bool ok = EndMainProgramming(*this, Whichport, failure, [this] {
        StartTimeout(Timer1, EmergencySettleMs);
        WaitFullTimeout(Timer1);
    });
    // Later normal programmings settle for their own second, not for this long.
    Timer1.setInterval(NormalSettleMs);
    return ok;
}

} // namespace orv
