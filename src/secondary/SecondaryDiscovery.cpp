// Searching one port for a panel whose secondary processor needs repair.
#include "OrvantasLinkControl.h"

#include "SecondaryProgrammer.h"

#include "CommandFrames.h"
#include "LinkTables.h"
#include "PassThroughProtocol.h"
#include "Waits.h"

namespace orv {

bool OrvantasLinkControl::FindSingleSecondary(Integer which)
{
    // The hold is made before the range check, so it also covers the early return for a bad index.
    const PortHold hold(*this);
    if (which < 0 || which >= PortCount)
        return false;
    // A full one-second settle is waited out before the progress display is reset and the port is
    // opened for the search.
    StartTimeout(Timer2, SecondarySettleMs);
    WaitFullTimeout(Timer2);
    ResetProgressDisplay();
    setCommFrameEnabled(false);
    OpenForSearch(which);

    PortRecord &rec = m_session.PortRecords[which];
    SerialPort &p = port(which);
    // Each line setting gets one request. Only a request that cannot be sent ends the loop; a
    // short or bad reply forgets the panel and moves on, and an identified panel does not stop the
    // remaining settings from being tried.
    for (std::size_t k = 0; k < LineSettings.size(); ++k) {
        if (!SendSearchRequest(which, int(k)))
            break;
        StartTimeout(Timer2, SecondaryReplyWindowMs);
        // The whole reply window is waited out before any byte is counted, so an early reply is
        // not judged sooner.
        WaitFullTimeout(Timer2);
        PumpEvents();

        if (p.bytesWaiting() < IdentificationReplySize) {
            ForgetPanel(rec);
            continue;
        }
        const QByteArray reply = p.readAll();
        if (!ReplyChecksOut(reply)) {
            ForgetPanel(rec);
            continue;
        }
        // No comparison with the package, and the secondary code and serial stay as they were.
        rec.PanelType = Integer(Byte(reply[0]));
        rec.MainCodeMajor = Integer(Byte(reply[1]));
        rec.MainCodeMinor = Integer(Byte(reply[2]));
        rec.PanelFound = true;
        PortEvent answered{PortEvent::Kind::RepairIdentified, which, -1, reply};
        // Code 0.0: the main processor does not hear its secondary; ask the secondary directly.
        const bool noSecondaryCode = reply[3] == 0 && reply[4] == 0;
        // The pass-through is tried only when both secondary code bytes are zero. The probe's
        // answer goes into the event, and green on black marks a secondary processor that answered
        // the reset.
        if (noSecondaryCode && panel(which).openSecondaryLink(true)) {
            answered.secondary = SecondaryProgrammer(panel(which)).probe();
            if (*answered.secondary) {
                rec.LabelBackColor = Colour::Green;
                rec.LabelForeColor = Colour::Black;
            }
            panel(which).poll();
        }
        // The record keeps the line settings and COM number the port had when this reply came,
        // before the port is closed for the next setting.
        rec.Settings = RecordSettings(p.settings());
        rec.CommPort = Integer(p.commPort());
        emit portEvent(answered);
        if (p.isOpen())
            p.close();
        rec.Identified = true;
    }

    FinishSearch(which);
    if (rec.Identified)
        panel(which).restart();
    if (p.isOpen())
        p.close();
    return false;
}

} // namespace orv
