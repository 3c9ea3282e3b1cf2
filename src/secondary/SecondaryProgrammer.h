#pragma once
#include <QByteArray>

#include "Types.h"

namespace orv {

class PanelLink;
class SerialPort;

// The secondary processor's side of one panel, reached through the main one: the pass-through's
// reset and block exchanges, and writing the secondary image. It talks over the panel's link and
// reports through the link's reporter (progress frame, failures).
class SecondaryProgrammer {
public:
    explicit SecondaryProgrammer(PanelLink &link) : m_link(link) {}

    // The settle, the panel found again, the pass-through opened, then the secondary image, last
    // block first. inEmergency: the repair of a panel whose secondary processor is lost. A
    // failure is reported and leaves the progress frame hidden.
    bool program(bool inEmergency);
    // After the image: the closing reset, poll and restart, each run whatever the one before
    // returned; the progress frame goes. True when all three succeeded.
    bool finish();

    // The pass-through's exchanges, once the main processor opened it:
    bool reset(); // up to four resets; the failure is reported
    bool probe(); // the same, silent: does a secondary processor answer?
    bool sendBlock(Integer block); // one frame, its echo, the query, up to four times
    QByteArray lastFrame() const { return m_frame; } // the wire form of the last block sent

private:
    bool resetAttempt(SerialPort &p);
    bool resetExchange();

    PanelLink &m_link;
    QByteArray m_frame;
};

} // namespace orv
