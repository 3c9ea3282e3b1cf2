// Command frames, the identification exchange and the methods built on them.
#include "OrvantasLinkControl.h"

#include "CommandFrames.h"
#include "LinkTables.h"
#include "Waits.h"

namespace orv {

namespace {


} // namespace

bool OrvantasLinkControl::AcknowledgedExchange(int i, Byte commandCode, bool setInterval)
{
    SerialPort &p = port(i);
    // A port that is not open cannot be acknowledged; waiting out six tries would change nothing.
    if (!p.isOpen())
        return false;
    const QByteArray frame = CommandFrame(commandCode);
    for (int attempt = 0; attempt < CommandTries; ++attempt) {
        p.flush();
        p.write(frame);
        if (setInterval)
            StartTimeout(Timer2, ReplyWaitMs);
        else
            RestartTimeout(Timer2);
        WaitWhile(Timer2, [&p] { return p.bytesWaiting() == 0; }, false);
        if (p.bytesWaiting() != 0 && IsAcknowledge(p.readAll()))
            return true;
        if (!p.isOpen())
            return false; // the device went away
    }
    return false;
}

bool OrvantasLinkControl::ResetPanel(Integer Whichport)
{
    PreparePort(Whichport);
    if (AcknowledgedExchange(Whichport, CommandCode::Restart, true)) {
        port(Whichport).close();
        return true;
    }
    Fail(LinkFailure::RestartNotAcknowledged, Whichport);
    if (port(Whichport).isOpen())
        port(Whichport).close();
    return false;
}

bool OrvantasLinkControl::OpenSecondaryLink(Integer Whichport, bool InEmergency)
{
    PreparePort(Whichport);
    const Byte code = InEmergency ? CommandCode::SecondaryLinkEmergency : CommandCode::SecondaryLink;
    if (AcknowledgedExchange(Whichport, code, true))
        return true;
    Fail(LinkFailure::SecondaryLinkRefused, Whichport);
    return false;
}

// Steps shared by the identity check and the poll: ask, then wait for ten bytes or 500 ms.
void OrvantasLinkControl::RequestIdentification(int i)
{
    SerialPort &p = port(i);
    // A port whose device is gone will not answer: no point waiting out the window.
    if (!p.isOpen())
        return;
    p.flush();
    p.flush();
    p.write(SetupMagicBytes());
    if (!p.isOpen())
        return; // the device went away under the write
    StartTimeout(Timer2, ReplyWaitMs);
    WaitWhile(Timer2, [&p] { return p.isOpen() && p.bytesWaiting() < IdentificationReplySize; }, true);
}

bool OrvantasLinkControl::CheckPanelIdentity(Integer Whichport, IdentityRule rule)
{
    SerialPort &p = port(Whichport);
    RequestIdentification(Whichport);
    if (p.bytesWaiting() != IdentificationReplySize)
        return false;
    const QByteArray reply = p.readAll();
    if (!ReplyIsWellFormed(reply))
        return false;
    const bool same = IsSamePanel(reply, m_session.PortRecords[Whichport], m_session.package, rule);
    if (!same) {
        Fail(LinkFailure::WrongPanel, Whichport);
        ResetPanel(Whichport);
    }
    p.close();
    return same;
}

bool OrvantasLinkControl::PollPanel(Integer Whichport)
{
    SerialPort &p = port(Whichport);
    for (int attempt = 0; attempt < CommandTries; ++attempt) {
        if (!p.isOpen())
            return false; // the device went away
        RequestIdentification(Whichport);
        if (p.bytesWaiting() == IdentificationReplySize && ReplyIsWellFormed(p.readAll())) {
            p.close();
            return true;
        }
    }
    return false;
}

bool OrvantasLinkControl::ReconnectPanel(Integer Whichport, IdentityRule rule)
{
    SerialPort &p = port(Whichport);
    // A port that will not open at a setting simply fails the identity check there.
    const auto tryAt = [&](const QString &setting) {
        ReopenAt(Whichport, setting);
        return p.isOpen() && CheckPanelIdentity(Whichport, rule);
    };
    if (tryAt(m_session.PortRecords[Whichport].Settings))
        return true;
    for (std::string_view setting : LineSettings)
        if (tryAt(TableText(setting)))
            return true;
    return false;
}

} // namespace orv
