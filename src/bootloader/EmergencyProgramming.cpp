// Reprogramming the main processor of a panel found sitting in its bootloader.
#include "OrvantasLinkControl.h"

#include "ProgrammingSteps.h"
#include "Waits.h"

namespace orv {

namespace {
// The bootloader needs this long after a blind "STRT"/"REST" and after its restart. The interval
// stays set, so later normal programmings settle as long too.
constexpr int EmergencySettleMs = 3000;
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
    return EndMainProgramming(*this, Whichport, failure, [this] {
        StartTimeout(Timer1, EmergencySettleMs);
        WaitFullTimeout(Timer1);
    });
}

} // namespace orv
