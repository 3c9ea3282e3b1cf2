// Searching one port for a panel whose secondary processor needs repair.
#include "SecondaryProgrammer.h"

#include "OrvantasLinkControl.h"

#include "CommandFrames.h"
#include "LinkTables.h"
#include "PassThroughProtocol.h"
#include "Waits.h"

namespace orv {

namespace {

const QString CrLf = QStringLiteral("\r\n");

void ForgetPanel(PortRecord &r)
{
    r.PanelType = -1;
    r.MainCodeMajor = 0;
    r.MainCodeMinor = 0;
    r.Serial = {};
    r.SecFound = false;
    r.PanelFound = false;
    r.Selectable = false;
}

} // namespace

bool SecondaryProgrammer::findForRepair(Integer which)
{
    const OrvantasLinkControl::PortHold hold(m_link);
    if (which < 0 || which >= PortCount)
        return false;
    StartTimeout(m_link.Timer2, SecondarySettleMs);
    WaitFullTimeout(m_link.Timer2);
    m_link.ResetProgressDisplay();
    m_link.setCommFrameEnabled(false);
    m_link.OpenForSearch(which);

    PortRecord &rec = m_link.session().PortRecords[which];
    SerialPort &p = m_link.port(which);
    for (std::size_t k = 0; k < LineSettings.size(); ++k) {
        if (!m_link.SendSearchRequest(which, int(k)))
            break;
        StartTimeout(m_link.Timer2, SecondaryReplyWindowMs);
        WaitFullTimeout(m_link.Timer2);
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
        QString caption = IdentityCaptionHead(reply);
        // Code 0.0: the main processor does not hear its secondary; ask the secondary directly.
        const bool noSecondaryCode = reply[3] == 0 && reply[4] == 0;
        if (noSecondaryCode && m_link.OpenSecondaryLink(which, true)) {
            if (probe(which)) {
                caption += QStringLiteral("Sec found");
                rec.LabelBackColor = Colour::Green;
                rec.LabelForeColor = Colour::Black;
            } else {
                caption += QStringLiteral("No Sec found") + CrLf + QStringLiteral("Ser. unknown");
            }
            m_link.PollPanel(which);
        }
        rec.Settings = RecordSettings(p.settings());
        rec.CommPort = Integer(p.commPort());
        m_link.setLabelCaption(which, caption);
        if (p.isOpen())
            p.close();
        rec.Identified = true;
    }

    m_link.FinishSearch(which);
    if (rec.Identified)
        m_link.ResetPanel(which);
    if (p.isOpen())
        p.close();
    return false;
}

} // namespace orv
