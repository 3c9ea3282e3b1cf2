#pragma once
#include "LinkFailure.h"
#include "ProgrammingAccess.h"
#include "Types.h"

namespace orv {

// The programming operations on the link control's ports: the main and secondary programming,
// the emergency search and programming of a panel stuck in its bootloader, and the search of one
// port for a panel whose secondary processor needs repair. Each holds the ports it uses (PortHold)
// and hands the conversation to a MainProgrammer or SecondaryProgrammer on the port's link.
class PortProgramming {
public:
    explicit PortProgramming(OrvantasLinkControl &link) : m_link(link), m_inside(link) {}

    // The main image into the panel the search identified on the port.
    LinkOutcome ProgramOrvantaMain(Integer Whichport);
    // The main image into a panel that EmergencySearch found in its bootloader.
    LinkOutcome EmergencyProgramOrvanta(Integer Whichport);
    // The port index (0..15) of the first panel whose bootloader answers "STRT", or -1. Only
    // port `onlyPort` is opened or written, unless it is -1: then every port.
    Integer EmergencySearch(int onlyPort);
    // The secondary image, then the search of that port for the panel with its new firmware.
    // InEmergency: the repair of a lost secondary processor, whose caller reports its own failure
    // when the panel is not found as it should be.
    LinkOutcome ProgramORV2(Integer Whichport, bool InEmergency);
    // Searches port `which` for a panel whose secondary processor needs repair; the port's label
    // says what answered. Always false.
    bool FindSingleSecondary(Integer which);

    // The clock the operations' waits run on: how long a run took is measured on it.
    Clock &clock() { return m_inside.clock(); }

private:
    LinkOutcome outsidePorts(Integer port) const;

    OrvantasLinkControl &m_link;
    ProgrammingAccess m_inside;
};

} // namespace orv
