#pragma once
#include <functional>
#include <optional>

#include "RunOutcome.h"
#include "Session.h"
#include "UpdateWorkflow.h"

namespace orv {

class FirmwarePackage;
class OrvantasLinkControl;

// The base model of a type's family, whose recovery image a panel of that family takes.
std::optional<Integer> FamilyBaseOf(Integer type);

// Gets the panel a failed run on `port` left behind ready to be updated again: the port is searched
// again; a panel that answers only from its bootloader (its main image cut short) is recovered with
// its family's recovery image, one whose secondary processor does not answer is repaired, each as a
// run of its own (`attempt`), heard through `onRecovery`. True when the same panel (`panel`'s
// serial, of the package's family) now answers with its secondary processor.
bool ReadyForRetry(OrvantasLinkControl &link, UpdateWorkflow &workflow, FirmwarePackage &package, Session &session,
                   int port, const PortRecord &panel, const UpdateWorkflow::Attempt &attempt,
                   const std::function<void(const RunOutcome &)> &onRecovery);

} // namespace orv
