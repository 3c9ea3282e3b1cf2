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
    if (Whichport < 0 || Whichport >= PortCount)
        return false;
    PreparePort(Whichport);
    setProgressVisible(true);
    setProgressValue(0);
    setProgressText(QStringLiteral("0%"));

    StartDownload(Whichport);
    RestartAfterDownload(Whichport);
    StartTimeout(Timer1, EmergencySettleMs);
    WaitFullTimeout(Timer1);

    const int failure = RunUntilFailure({
        {267, [&] { return StartDownload(Whichport); }},
        {266, [&] { return SendMainImage(Whichport); }},
        {265, [&] { return RestartAfterDownload(Whichport); }},
    });
    if (failure == 0) {
        StartTimeout(Timer1, EmergencySettleMs);
        WaitFullTimeout(Timer1);
    } else {
        emit DisplayHelp(failure);
    }
    setProgressVisible(false);
    if (port(Whichport).isOpen())
        port(Whichport).close();
    return failure == 0;
}

} // namespace orv
