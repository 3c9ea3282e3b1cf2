// The search for panels: every port at every line setting, all ports at once.
#include "OrvantasLinkControl.h"

#include "CommandFrames.h"
#include "LinkTables.h"
#include "Waits.h"

namespace orv {

void OrvantasLinkControl::ResetProgressDisplay()
{
    setProgressValue(0);
    setProgressStep({});
    setProgressValue(10);
}

// Port i opens as COM i+1; clearing Selectable and Identified makes every port take part in the
// sweep afresh.
void OrvantasLinkControl::OpenForSearch(int i)
{
    SerialPort &p = port(i);
    PortRecord &r = m_session.PortRecords[i];
    if (p.isOpen())
        p.close();
    p.setCommPort(i + 1);
    p.open();
    if (p.isOpen()) {
        emit portEvent({PortEvent::Kind::Opened, i});
        r.NoPort = false;
        emit identificationStarted(i);
    } else {
        emit portEvent({PortEvent::Kind::Missing, i});
        r.NoPort = true;
    }
    emit portInfoChanged(i);

    r.Selectable = false;
    r.Identified = false;
    r.LabelForeColor = Colour::ButtonText;
    r.LabelBackColor = Colour::ButtonFace;
}

bool OrvantasLinkControl::SendSearchRequest(int i, int k)
{
    PortRecord &r = m_session.PortRecords[i];
    // A missing port or one already identified gets no request; false tells the caller nothing was
    // written.
    if (r.NoPort || r.Identified)
        return false;
    panel(i).reopenAt(TableText(LineSettings[k]));
    SerialPort &p = port(i);
    p.flush();
    p.write(SetupMagicBytes());
    emit portEvent({PortEvent::Kind::SettingTried, i, k});
    return true;
}

bool OrvantasLinkControl::MatchesPackage(const PortRecord &r, bool singlePort) const
{
    const PackageGlobals &pkg = m_session.package;
    // A package whose serial bytes sum to 0 is tied to no particular panel, so the panel type
    // alone decides.
    const int serialSum = pkg.PackageSerial[0] + pkg.PackageSerial[1] + pkg.PackageSerial[2] + pkg.PackageSerial[3];
    if (serialSum == 0)
        return r.PanelType == pkg.PackageType;
    const bool match = PlateIsCompatible(r.PanelType) && r.Serial == pkg.PackageSerial;
    // Across many ports a compatible plate with the same serial is enough; a single-port search
    // also needs the exact type.
    return singlePort ? match && r.PanelType == pkg.PackageType : match;
}

bool OrvantasLinkControl::HandleSearchReply(int i, bool singlePort)
{
    SerialPort &p = port(i);
    PortRecord &r = m_session.PortRecords[i];
    const PackageGlobals &pkg = m_session.package;

    // Fewer than ten bytes or a bad sum forgets the panel and leaves Identified false, so the next
    // line setting asks again.
    if (p.bytesWaiting() < IdentificationReplySize) {
        ForgetPanel(r);
        return false;
    }
    const QByteArray reply = p.readAll();
    // ReplyChecksOut() only checks the first ten bytes, so here a longer reply is accepted too.
    if (!ReplyChecksOut(reply)) {
        ForgetPanel(r);
        return false;
    }
    const auto byte = [&reply](int b) { return Integer(Byte(reply[b])); };
    bool found = false;
    r.PanelType = byte(0);
    r.MainCodeMajor = byte(1);
    r.MainCodeMinor = byte(2);
    r.PanelFound = true;
    // No secondary code: shown white on red and never selectable.
    if (byte(3) == 0 && byte(4) == 0) {
        r.SecCodeMajor = 0;
        r.SecCodeMinor = 0;
        r.Serial = {0, 0, 0, 0};
        r.SecFound = false;
        r.Selectable = false;
        r.LabelForeColor = Colour::White;
        r.LabelBackColor = Colour::Red;
    } else {
        r.SecCodeMajor = byte(3);
        r.SecCodeMinor = byte(4);
        r.Serial = {byte(5), byte(6), byte(7), byte(8)};
        r.SecFound = true;
        // Only a single-port search with a secondary present reports the panel found.
        found = singlePort;
        const bool upToDate = singlePort && r.MainCodeMajor == pkg.PackageMainCode[0]
                              && r.MainCodeMinor == pkg.PackageMainCode[1]
                              && r.SecCodeMajor == pkg.PackageSecCode[0] && r.SecCodeMinor == pkg.PackageSecCode[1];
        // An up-to-date panel is shown white on blue; Selectable keeps the false OpenForSearch()
        // gave it.
        if (upToDate) {
            r.LabelForeColor = Colour::White;
            r.LabelBackColor = Colour::Blue;
        } else {
            const bool match = MatchesPackage(r, singlePort);
            r.Selectable = match;
            r.LabelForeColor = match ? Colour::Black : Colour::ButtonText;
            r.LabelBackColor = match ? Colour::Green : Colour::ButtonFace;
        }
    }
    // The setting the panel answered at is kept, padded to 16, for ReconnectPanel() to try first.
    r.Settings = RecordSettings(p.settings());
    r.CommPort = Integer(p.commPort());
    emit portEvent({PortEvent::Kind::Identified, i, -1, reply});
    p.close();
    // Marking it identified stops SendSearchRequest() writing to this port again.
    r.Identified = true;
    return found;
}

void OrvantasLinkControl::FinishSearch(int i)
{
    const PortRecord &r = m_session.PortRecords[i];
    PortEvent ended{PortEvent::Kind::Ended, i};
    // Flags a port that opened but never gave a reply that checked out.
    ended.nothingFound = !r.NoPort && !r.Identified;
    ended.fore = r.LabelForeColor;
    ended.back = r.LabelBackColor;
    emit portEvent(ended);
}

void OrvantasLinkControl::FindOrvantas()
{
    const PortHold hold(*this);
    emit Busy(true);
    ResetProgressDisplay();
    // A call made while a search is already running returns at once.
    if (IsSearching)
        return;
    IsSearching = true;
    StopRequested = false;
    setCommFrameEnabled(false);

    for (int i = 0; i < PortCount; ++i)
        OpenForSearch(i);

    // One request to every port, one shared wait, then every reply.
    for (std::size_t k = 0; k < LineSettings.size(); ++k) {
        if (StopRequested)
            break;
        bool written = false;
        for (int i = 0; i < PortCount; ++i)
            written = SendSearchRequest(i, int(k)) || written;
        // Nothing written means every port is missing or identified, so further settings would
        // find nothing.
        if (!written)
            break;
        StartTimeout(m_timers.Timer2, SweepWaitMs);
        WaitFullTimeout(m_timers.Timer2);
        for (int i = 0; i < PortCount; ++i) {
            PumpEvents();
            const PortRecord &r = m_session.PortRecords[i];
            if (!r.NoPort && !r.Identified)
                HandleSearchReply(i, false);
        }
    }

    for (int i = 0; i < PortCount; ++i)
        FinishSearch(i);
    // Only identified panels are restarted.
    for (int i = 0; i < PortCount; ++i)
        if (m_session.PortRecords[i].Identified)
            panel(i).restart();
    // Ports that never answered are still open at this point.
    for (int i = 0; i < PortCount; ++i)
        if (port(i).isOpen())
            port(i).close();
    IsSearching = false;
    emit Busy(false);
}

bool OrvantasLinkControl::FindSingleOrvanta(Integer which)
{
    const PortHold hold(*this);
    // An index outside 0 to PortCount-1 is refused before any wait or port change.
    if (which < 0 || which >= PortCount)
        return false;
    // The settle wait runs before the port is opened.
    StartTimeout(m_timers.Timer2, SettleWaitMs);
    WaitFullTimeout(m_timers.Timer2);
    ResetProgressDisplay();
    bool result = false;
    setCommFrameEnabled(false);
    OpenForSearch(which);

    for (std::size_t k = 0; k < LineSettings.size(); ++k) {
        if (singleSearchAbandoned && singleSearchAbandoned())
            break;
        // Stops once the panel is identified, since SendSearchRequest() then writes nothing.
        if (!SendSearchRequest(which, int(k)))
            break;
        StartTimeout(m_timers.Timer2, SweepWaitMs);
        WaitFullTimeout(m_timers.Timer2);
        PumpEvents();
        // The loop stops before another reply can overwrite this, so the result is that of the
        // identifying reply, or false when none came.
        result = HandleSearchReply(which, true);
    }

    FinishSearch(which);
    if (m_session.PortRecords[which].Identified)
        panel(which).restart();
    if (port(which).isOpen())
        port(which).close();
    return result;
}

} // namespace orv
