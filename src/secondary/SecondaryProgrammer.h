#pragma once
#include <QByteArray>

#include "Types.h"

namespace orv {

class OrvantasLinkControl;
class SerialPort;

// The secondary processor's side of one panel, reached through the main one: the pass-through's
// reset and block exchanges, writing the secondary image, and the search for a panel whose
// secondary processor needs repair. It talks over the link control's port and timers and
// reports through the link control's progress and failures.
class SecondaryProgrammer {
public:
    explicit SecondaryProgrammer(OrvantasLinkControl &link) : m_link(link) {}

    // The secondary image, last block first, then the closing reset, poll, restart and a fresh
    // identification. inEmergency: the repair of a panel whose secondary processor is lost.
    bool program(Integer port, bool inEmergency);
    // One port at every line setting for a panel whose secondary processor needs repair.
    bool findForRepair(Integer port);

    // The pass-through's exchanges, once the main processor opened it:
    bool reset(Integer port); // up to four resets; the failure is reported
    bool probe(Integer port); // the same, silent: does a secondary processor answer?
    bool sendBlock(Integer block, Integer port); // one frame, its echo, the query, up to four times
    QByteArray lastFrame() const { return m_frame; } // the wire form of the last block sent

private:
    bool resetAttempt(SerialPort &p);
    bool resetExchange(Integer port);

    OrvantasLinkControl &m_link;
    QByteArray m_frame;
};

} // namespace orv
