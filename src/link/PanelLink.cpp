// One panel's port: line settings, command frames, the identification and the pauses.
#include "PanelLink.h"

#include "CommandFrames.h"
#include "LinkProtocol.h"
#include "Waits.h"

namespace orv {

LinkTimers::LinkTimers(Clock &clock)
    : Timer1(clock, Timer1DesignMs), Timer2(clock, Timer2DesignMs), Timer3(clock, Timer3DesignMs)
{
}

PanelLink::PanelLink(Integer index, std::unique_ptr<SerialPort> port, Session &session, LinkTimers &timers,
                     LinkReporter &reporter)
    : m_index(index), m_port(std::move(port)), m_session(session), m_timers(timers), m_reporter(reporter)
{
    m_port->setParent(nullptr);
}

PanelLink::~PanelLink()
{
    if (m_port->isOpen())
        m_port->close();
}

void PanelLink::reopenAt(const QString &lineSetting)
{
    if (m_port->isOpen())
        m_port->close();
    m_port->setSettings(lineSetting);
    m_port->open();
}

void PanelLink::prepare()
{
    reopenAt(TableText(NormalLinkSetting));
}

void PanelLink::closeIfOpen()
{
    if (m_port->isOpen())
        m_port->close();
}

void PanelLink::wait40ms()
{
    WaitMilliseconds(clock(), ShortPauseMs);
}

void PanelLink::wait100ms()
{
    WaitMilliseconds(clock(), PauseMs);
}

bool PanelLink::acknowledgedExchange(Byte commandCode, bool setInterval)
{
    SerialPort &p = *m_port;
    // A port that is not open cannot be acknowledged; waiting out six tries would change nothing.
    if (!p.isOpen())
        return false;
    const QByteArray frame = CommandFrame(commandCode);
    Timeout &timer = m_timers.Timer2;
    for (int attempt = 0; attempt < CommandTries; ++attempt) {
        p.flush();
        p.write(frame);
        if (setInterval)
            StartTimeout(timer, ReplyWaitMs);
        else
            RestartTimeout(timer);
        WaitWhile(timer, [&p] { return p.bytesWaiting() == 0; }, false);
        if (p.bytesWaiting() != 0 && IsAcknowledge(p.readAll()))
            return true;
        if (!p.isOpen())
            return false; // the device went away
    }
    return false;
}

bool PanelLink::restart()
{
    prepare();
    if (acknowledgedExchange(CommandCode::Restart, true)) {
        m_port->close();
        return true;
    }
    fail(LinkFailure::RestartNotAcknowledged);
    closeIfOpen();
    return false;
}

bool PanelLink::openSecondaryLink(bool inEmergency)
{
    prepare();
    const Byte code = inEmergency ? CommandCode::SecondaryLinkEmergency : CommandCode::SecondaryLink;
    if (acknowledgedExchange(code, true))
        return true;
    fail(LinkFailure::SecondaryLinkRefused);
    return false;
}

// Steps shared by the identity check and the poll: ask, then wait for ten bytes or 500 ms.
void PanelLink::requestIdentification()
{
    SerialPort &p = *m_port;
    // A port whose device is gone will not answer: no point waiting out the window.
    if (!p.isOpen())
        return;
    p.flush();
    p.flush();
    p.write(SetupMagicBytes());
    if (!p.isOpen())
        return; // the device went away under the write
    StartTimeout(m_timers.Timer2, ReplyWaitMs);
    WaitWhile(m_timers.Timer2, [&p] { return p.isOpen() && p.bytesWaiting() < IdentificationReplySize; }, true);
}

bool PanelLink::checkIdentity(IdentityRule rule)
{
    SerialPort &p = *m_port;
    requestIdentification();
    if (p.bytesWaiting() != IdentificationReplySize)
        return false;
    const QByteArray reply = p.readAll();
    if (!ReplyIsWellFormed(reply))
        return false;
    const bool same = IsSamePanel(reply, record(), m_session.package, rule);
    if (!same) {
        fail(LinkFailure::WrongPanel);
        restart();
    }
    p.close();
    return same;
}

bool PanelLink::poll()
{
    SerialPort &p = *m_port;
    for (int attempt = 0; attempt < CommandTries; ++attempt) {
        if (!p.isOpen())
            return false; // the device went away
        requestIdentification();
        if (p.bytesWaiting() == IdentificationReplySize && ReplyIsWellFormed(p.readAll())) {
            p.close();
            return true;
        }
    }
    return false;
}

bool PanelLink::reconnect(IdentityRule rule)
{
    // A port that will not open at a setting simply fails the identity check there.
    const auto tryAt = [&](const QString &setting) {
        reopenAt(setting);
        return m_port->isOpen() && checkIdentity(rule);
    };
    if (tryAt(record().Settings))
        return true;
    for (std::string_view setting : LineSettings)
        if (tryAt(TableText(setting)))
            return true;
    return false;
}

} // namespace orv
