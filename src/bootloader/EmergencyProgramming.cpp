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

    // A blind "STRT" then "REST", their answers ignored, followed by the full settle wait on
    // Timer1 before the real transfer begins.
    StartDownload(Whichport);
    RestartAfterDownload(Whichport);
    StartTimeout(Timer1, EmergencySettleMs);
    WaitFullTimeout(Timer1);

    // Each step is paired with the failure code that names it; the steps are listed in the order
    // the transfer needs.
    const auto failure = RunUntilFailure({
        {LinkFailure::RecoveryDownloadNotStarted, [&] { return StartDownload(Whichport); }},
        {LinkFailure::RecoveryMainImageRefused, [&] { return SendMainImage(Whichport); }},
        {LinkFailure::RecoveryRestartFailed, [&] { return RestartAfterDownload(Whichport); }},
    });
    // The lambda gives the bootloader the same full settle time after its restart.
    return EndMainProgramming(*this, Whichport, failure, [this] {
        StartTimeout(Timer1, EmergencySettleMs);
        WaitFullTimeout(Timer1);
    });
}

} // namespace orv
