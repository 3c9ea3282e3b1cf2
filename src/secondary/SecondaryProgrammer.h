#pragma once
#include <QByteArray>

#include "Exchange.h"
#include "LinkFailure.h"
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
    // failure is reported, returned, and leaves the progress frame hidden.
    LinkOutcome program(bool inEmergency);
    // After the image: the closing reset, poll and restart, each run whatever the one before
    // returned; the progress frame goes. The first of them that failed, if any.
    LinkOutcome finish();
    // Once the main processor opened the pass-through: does a secondary processor answer a reset?
    bool probe();

private:
    friend struct SecondaryProgrammerAccess; // the tests' way to each exchange on its own

    LinkOutcome reset(); // up to four resets; the failure is reported
    Exchange sendBlock(Integer block); // one frame, its echo, the query, up to four times
    QByteArray lastFrame() const { return m_frame; } // the wire form of the last block sent
    Exchange resetAttempt(SerialPort &p);
    Exchange resetExchange();

    PanelLink &m_link;
    QByteArray m_frame;
};

} // namespace orv
