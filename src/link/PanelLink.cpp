// One panel's port: line settings, command frames, the identification and the pauses.
#include "PanelLink.h"

#include <utility>

#include "CommandFrames.h"
#include "LinkProtocol.h"
#include "ModelTable.h"
#include "Waits.h"

namespace orv {

// All three timers run on the engine's clock, each built with its design interval.
LinkTimers::LinkTimers(Clock &clock)
    : Timer1(clock, Timer1DesignMs), Timer2(clock, Timer2DesignMs), Timer3(clock, Timer3DesignMs)
{
}

PanelLink::PanelLink(Integer index, std::unique_ptr<SerialPort> port, Session &session, LinkTimers &timers,
                     LinkReporter &reporter)
    : m_index(index), m_port(std::move(port)), m_session(session), m_timers(timers), m_reporter(reporter)
{
    // Detaches the port from any Qt parent, so only this unique_ptr deletes it.
    m_port->setParent(nullptr);
}

PanelLink::~PanelLink()
{
    if (m_port->isOpen())
        m_port->close();
}

// Whether the open succeeded is left for the caller to read from isOpen().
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

// Remembers the outcome for shownOutcome before handing it to the reporter, which shows its help
// code.
LinkOutcome PanelLink::fail(LinkFailure failure, const QString &detail)
{
    const LinkOutcome outcome = LinkOutcome::Failed(failure, m_index, detail);
    m_lastReported = outcome;
    m_reporter.Fail(outcome);
    return outcome;
}

LinkOutcome PanelLink::shownOutcome(const LinkOutcome &returned)
{
    // Takes and clears the remembered failure, so each call sees only what was reported since the
    // last. Example: a step returns MainImageRefused with detail X, but the restart after it
    // reported RestartNotAcknowledged with detail Y; the result is RestartNotAcknowledged with
    // detail "Y, after MainImageRefused: X".
    std::optional<LinkOutcome> reported = std::exchange(m_lastReported, std::nullopt);
    if (returned.ok() || !reported || reported->failure == returned.failure)
        return returned;
    // A later step (a restart after the refusal) failed and was shown: that is what the panel is
    // left with; the refusal that started it stays in the detail.
    if (!returned.detail.isEmpty())
        reported->detail += QStringLiteral(", after ") + FailureName(*returned.failure) + QStringLiteral(": ") + returned.detail;
    return *reported;
}

Exchange PanelLink::acknowledgedExchange(Byte commandCode, bool setInterval)
{
    const QString command = QStringLiteral("command ") + HexByte(commandCode);
    SerialPort &p = *m_port;
    // A port that is not open cannot be acknowledged; waiting out six tries would change nothing.
    if (!p.isOpen())
        return Exchange::Refused(QStringLiteral("the port is not open")).of(command);
    const QByteArray frame = CommandFrame(commandCode);
    Timeout &timer = m_timers.Timer2;
    QByteArray answer;
    // Each try flushes, writes the frame again and waits for any byte; only an acknowledge or a
    // closed port ends the loop early.
    for (int attempt = 0; attempt < CommandTries; ++attempt) {
        p.flush();
        p.write(frame);
        // With setInterval false the timer restarts with whatever interval it was last given, so a
        // caller can set a longer wait before calling.
        if (setInterval)
            StartTimeout(timer, ReplyWaitMs);
        else
            RestartTimeout(timer);
        WaitWhile(timer, [&p] { return p.bytesWaiting() == 0; }, false);
        // Only what arrived in this try is judged; nothing read counts as no answer.
        answer = p.bytesWaiting() != 0 ? p.readAll() : QByteArray();
        if (IsAcknowledge(answer))
            return Exchange::Answered();
        if (!p.isOpen()) // the device went away
            return Exchange::Refused(QStringLiteral("the port closed on try %1").arg(attempt + 1)).of(command);
    }
    QString refusal = QStringLiteral("not acknowledged after %1 tries").arg(CommandTries);
    // Quotes the first byte of the last try's answer, e.g. "command 0x44: not acknowledged after 6
    // tries, last answer 0x.." once of() has prefixed the command.
    if (!answer.isEmpty())
        refusal += QStringLiteral(", last answer ") + HexByte(Byte(answer[0]));
    return Exchange::Refused(refusal).of(command);
}

LinkOutcome PanelLink::restart()
{
    // Reopens at the link setting first, whatever the port was at; on either outcome the port ends
    // closed.
    prepare();
    const Exchange restarted = acknowledgedExchange(CommandCode::Restart, true);
    if (restarted) {
        m_port->close();
        return LinkOutcome::Success(m_index);
    }
    const LinkOutcome outcome = fail(LinkFailure::RestartNotAcknowledged, restarted.refusal);
    closeIfOpen();
    return outcome;
}

LinkOutcome PanelLink::openSecondaryLink(bool inEmergency)
{
    // Unlike restart, the port is left open on success for the conversation with the secondary
    // processor.
    prepare();
    const Byte code = inEmergency ? CommandCode::SecondaryLinkEmergency : CommandCode::SecondaryLink;
    const Exchange opened = acknowledgedExchange(code, true);
    if (opened)
        return LinkOutcome::Success(m_index);
    return fail(LinkFailure::SecondaryLinkRefused, opened.refusal);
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
    // Waits until ten bytes are buffered, the timer runs out or the port closes; callers read
    // bytesWaiting themselves, so fewer bytes mean no reply.
    WaitWhile(m_timers.Timer2, [&p] { return p.isOpen() && p.bytesWaiting() < IdentificationReplySize; }, true);
}

namespace {

// Who answered instead of the recorded panel, from a well-formed reply.
QString OtherPanel(const QByteArray &reply)
{
    const auto at = [&reply](int i) { return int(Byte(reply[i])); };
    const QString model = ModelName(Integer(at(0)));
    // Falls back to "type N" when ModelName knows no model for byte 0.
    return QStringLiteral("another panel answers: model %1, serial %2.%3.%4.%5, main code %6.%7, secondary code %8.%9")
        .arg(model.isEmpty() ? QStringLiteral("type %1").arg(at(0)) : model)
        .arg(at(5)).arg(at(6)).arg(at(7)).arg(at(8))
        .arg(at(1)).arg(at(2))
        .arg(at(3)).arg(at(4));
}

} // namespace

bool PanelLink::checkIdentity(IdentityRule rule)
{
    SerialPort &p = *m_port;
    requestIdentification();
    // Anything but exactly ten bytes, or a malformed reply, returns false without a report.
    if (p.bytesWaiting() != IdentificationReplySize)
        return false;
    const QByteArray reply = p.readAll();
    if (!ReplyIsWellFormed(reply))
        return false;
    const bool same = IsSamePanel(reply, record(), m_session.package, rule);
    // A well-formed reply from another panel is reported as WrongPanel, naming who answered, and
    // that panel is restarted.
    if (!same) {
        fail(LinkFailure::WrongPanel, OtherPanel(reply));
        restart();
    }
    p.close();
    return same;
}

Exchange PanelLink::poll()
{
    const QString request = QStringLiteral("ORVSETUP");
    SerialPort &p = *m_port;
    // Each try sends a fresh request; a well-formed ten-byte reply closes the port and succeeds,
    // and bytes left from a failed try are flushed by the next request.
    for (int attempt = 0; attempt < CommandTries; ++attempt) {
        if (!p.isOpen()) { // the device went away
            // attempt counts the tries already made, so it names the try under which the port
            // closed.
            const QString why = attempt == 0 ? QStringLiteral("the port is not open")
                                             : QStringLiteral("the port closed on try %1").arg(attempt);
            return Exchange::Refused(why).of(request);
        }
        requestIdentification();
        if (p.bytesWaiting() == IdentificationReplySize && ReplyIsWellFormed(p.readAll())) {
            p.close();
            return Exchange::Answered();
        }
    }
    return Exchange::Refused(QStringLiteral("no identification after %1 tries").arg(CommandTries)).of(request);
}

Exchange PanelLink::reconnect(IdentityRule rule)
{
    // A port that will not open at a setting simply fails the identity check there.
    bool opened = false;
    // opened records whether the port opened at any setting, to tell a port that never opens from
    // a panel that never matched.
    const auto tryAt = [&](const QString &setting) {
        reopenAt(setting);
        opened = opened || m_port->isOpen();
        return m_port->isOpen() && checkIdentity(rule);
    };
    // The recorded setting goes first, then every search setting in table order; the first
    // matching identity wins.
    if (tryAt(record().Settings))
        return Exchange::Answered();
    for (std::string_view setting : LineSettings)
        if (tryAt(TableText(setting)))
            return Exchange::Answered();
    if (!opened) {
        const QString why = m_port->openFailure();
        return Exchange::Refused(why.isEmpty() ? QStringLiteral("the port does not open")
                                               : QStringLiteral("the port does not open: ") + why);
    }
    // One try for the recorded setting plus one per search setting.
    return Exchange::Refused(
        QStringLiteral("ORVSETUP: no matching identification in %1 tries").arg(1 + int(LineSettings.size())));
}

} // namespace orv
