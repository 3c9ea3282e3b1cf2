// The programming operations on the link control's ports, each carried out by a programmer on the
// port's panel link.
#include "PortProgramming.h"

#include "BootloaderProtocol.h"
#include "CommandFrames.h"
#include "LinkTables.h"
#include "MainProgrammer.h"
#include "OrvantasLinkControl.h"
#include "PassThroughProtocol.h"
#include "SecondaryProgrammer.h"
#include "Waits.h"

namespace orv {

using PortHold = OrvantasLinkControl::PortHold;

LinkOutcome PortProgramming::outsidePorts(Integer port) const
{
    return LinkOutcome::Failed(LinkFailure::NoAnswer, port,
                               QStringLiteral("no port %1: ports are 0 to %2").arg(port).arg(PortCount - 1));
}

LinkOutcome PortProgramming::ProgramOrvantaMain(Integer Whichport)
{
    const PortHold hold(m_link);
    if (Whichport < 0 || Whichport >= PortCount)
        return outsidePorts(Whichport);
    PanelLink &panel = m_inside.panel(Whichport);
    panel.forgetReported();
    return panel.shownOutcome(MainProgrammer(panel).program());
}

LinkOutcome PortProgramming::EmergencyProgramOrvanta(Integer Whichport)
{
    const PortHold hold(m_link);
    if (Whichport < 0 || Whichport >= PortCount)
        return outsidePorts(Whichport);
    PanelLink &panel = m_inside.panel(Whichport);
    panel.forgetReported();
    return panel.shownOutcome(MainProgrammer(panel).recover());
}

// A panel whose main processor sits in its bootloader answers "STRT" and nothing else.
Integer PortProgramming::EmergencySearch(int onlyPort)
{
    const PortHold hold(m_link);
    // A port left out is never opened: another program may be using it.
    auto searched = [onlyPort](int p) { return onlyPort < 0 || p == onlyPort; };

    // Wake every bootloader; a port that does not open or write just shows as such.
    for (int p = 0; p < PortCount; ++p) {
        if (!searched(p))
            continue;
        SerialPort &sp = m_link.port(p);
        if (sp.isOpen())
            sp.close();
        sp.setCommPort(p + 1);
        sp.open();
        m_inside.portInfoChanged(p);
        if (!sp.isOpen()) {
            m_inside.announce({PortEvent::Kind::Missing, p});
            continue;
        }
        m_inside.announce({PortEvent::Kind::BootloaderSearching, p});
        m_inside.identificationStarted(p);
        m_inside.panel(p).prepare();
        MainProgrammer(m_inside.panel(p)).wake();
    }

    Timeout &timer1 = m_inside.timers().Timer1;
    StartTimeout(timer1, WakeUpPauseMs);
    WaitFullTimeout(timer1);

    Integer found = -1;
    for (int p = 0; p < PortCount; ++p) {
        if (!searched(p) || !m_link.port(p).isOpen())
            continue;
        // Whatever the wake-up left (a late answer to its "REST") must not pass for the answer.
        m_link.port(p).flush();
        if (!MainProgrammer(m_inside.panel(p)).answersStart())
            continue;
        m_inside.announce({PortEvent::Kind::BootloaderFound, p});
        for (int q = 0; q < PortCount; ++q)
            if (q != p)
                m_inside.announce({PortEvent::Kind::Cleared, q});
        found = Integer(p);
        break;
    }

    // "No Port" labels keep their text when nothing was found.
    for (int p = 0; p < PortCount && found < 0; ++p) {
        if (!m_link.port(p).isOpen())
            continue;
        m_inside.announce({PortEvent::Kind::Cleared, p});
    }
    // The programming that follows opens the found port itself.
    for (int p = 0; p < PortCount; ++p)
        m_inside.panel(p).closeIfOpen();
    return found;
}

LinkOutcome PortProgramming::ProgramORV2(Integer Whichport, bool InEmergency)
{
    const PortHold hold(m_link);
    if (Whichport < 0 || Whichport >= PortCount)
        return outsidePorts(Whichport);
    PanelLink &panel = m_inside.panel(Whichport);
    panel.forgetReported();
    SecondaryProgrammer secondary(panel);
    if (const LinkOutcome written = secondary.program(InEmergency); !written)
        return panel.shownOutcome(written);
    const LinkOutcome finished = secondary.finish();
    const bool found = m_link.FindSingleOrvanta(Whichport);
    LinkOutcome outcome = finished;
    if (finished && !found) {
        // The panel no longer answers, or it answers without its secondary processor.
        const PortRecord &r = panel.record();
        const LinkFailure failure = r.PanelFound ? LinkFailure::SecondaryMissingAfterUpdate : LinkFailure::NoAnswer;
        QString detail = QStringLiteral("ORVSETUP: no valid identification at any of %1 line settings")
                             .arg(LineSettings.size());
        if (r.NoPort)
            detail = QStringLiteral("the port does not open");
        else if (r.PanelFound)
            detail = QStringLiteral("the panel answers with secondary code 0.0");
        // Nothing else said why the update failed. The repair's caller reports its own failure.
        outcome = InEmergency ? LinkOutcome::Failed(failure, Whichport, detail) : panel.fail(failure, detail);
    }
    m_link.setProgressVisible(false);
    return panel.shownOutcome(outcome);
}

// Searching one port for a panel whose secondary processor needs repair.
bool PortProgramming::FindSingleSecondary(Integer which)
{
    const PortHold hold(m_link);
    if (which < 0 || which >= PortCount)
        return false;
    PanelLink &panel = m_inside.panel(which);
    StartTimeout(panel.timers().Timer2, SecondarySettleMs);
    WaitFullTimeout(panel.timers().Timer2);
    m_inside.resetProgressDisplay();
    m_link.DisableSelection();
    m_inside.openForSearch(which);

    PortRecord &rec = panel.record();
    SerialPort &p = panel.port();
    for (std::size_t k = 0; k < LineSettings.size(); ++k) {
        if (!m_inside.sendSearchRequest(which, int(k)))
            break;
        StartTimeout(panel.timers().Timer2, SecondaryReplyWindowMs);
        WaitFullTimeout(panel.timers().Timer2);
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
        if (noSecondaryCode && panel.openSecondaryLink(true)) {
            answered.secondary = SecondaryProgrammer(panel).probe();
            if (*answered.secondary) {
                rec.LabelBackColor = Colour::Green;
                rec.LabelForeColor = Colour::Black;
            }
            panel.poll();
        }
        rec.Settings = RecordSettings(p.settings());
        rec.CommPort = Integer(p.commPort());
        m_inside.announce(answered);
        if (p.isOpen())
            p.close();
        rec.Identified = true;
    }

    m_inside.finishSearch(which);
    if (rec.Identified)
        panel.restart();
    if (p.isOpen())
        p.close();
    return false;
}

} // namespace orv
