#include "RetryHealing.h"

#include "FirmwarePackage.h"
#include "ModelTable.h"
#include "OrvantasLinkControl.h"

namespace orv {

std::optional<Integer> FamilyBaseOf(Integer type)
{
    for (const Integer base : {Integer(0), Integer(3), Integer(12)})
        if (PlateIsCompatible(type, base))
            return base;
    return std::nullopt;
}

bool ReadyForRetry(OrvantasLinkControl &link, UpdateWorkflow &workflow, FirmwarePackage &package, Session &session,
                   int port, const PortRecord &panel, const UpdateWorkflow::Attempt &attempt,
                   const std::function<void(const RunOutcome &)> &onRecovery)
{
    const auto healed = [&](const std::optional<RunOutcome> &recovery) {
        workflow.attempt.reset();
        package.ClearTempDirectory();
        if (recovery && onRecovery)
            onRecovery(*recovery);
        return recovery && recovery->ok();
    };
    link.FindSingleOrvanta(port);
    const PortRecord &found = session.PortRecords[port];
    if (found.NoPort)
        return false;
    if (!found.Identified) {
        // It answers from its bootloader only: the run cut its main image short. Recovered as the
        // emergency command recovers the package's family, then updated.
        const std::optional<Integer> base = FamilyBaseOf(session.package.PackageType);
        if (!base)
            return false;
        workflow.chooseEmergencyType = [b = *base] { return ChooserAnswer{false, b}; };
        workflow.attempt = attempt;
        const std::optional<RunOutcome> recovery = workflow.EmergencyClick(port);
        if (recovery && !healed(recovery))
            return false;
        if (!recovery) {
            // No bootloader answered: the wake-up restarted whatever firmware the panel still holds.
            healed(recovery);
            link.FindSingleOrvanta(port);
        }
    } else if (!found.SecFound) {
        // Its secondary processor does not answer: repaired as Fix Secondary repairs it.
        workflow.attempt = attempt;
        if (!healed(workflow.FixSecondary(port)))
            return false;
        link.FindSingleOrvanta(port);
    }
    // For this update only, a panel of the package's family passes with the serial this port's run
    // left behind: a recovered panel reports its family's base model.
    const PortRecord &r = session.PortRecords[port];
    return r.Identified && r.SecFound && r.Serial == panel.Serial && link.PlateIsCompatible(r.PanelType);
}

} // namespace orv
