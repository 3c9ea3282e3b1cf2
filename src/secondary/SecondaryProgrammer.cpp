// Talking to the secondary processor through the main one, once the link command was acknowledged,
// and writing the secondary image that way.
#include "SecondaryProgrammer.h"

#include "BlockFrame.h"
#include "PanelLink.h"
#include "PassThroughProtocol.h"
#include "Waits.h"

namespace orv {

namespace {

void WriteByte(SerialPort &p, Byte b)
{
    p.write(QByteArray(1, char(b)));
}

const QString PortNotOpen = QStringLiteral("the port is not open");

QString OnLastTry(const QString &what)
{
    return QStringLiteral("%1 on the last of %2 tries").arg(what).arg(SecondaryAttempts);
}

} // namespace

// One reset: 15, 10 ms, EA 00 00. The window runs on while fewer than five bytes wait, so a
// correct four-byte answer is judged only when the 500 ms are over.
Exchange SecondaryProgrammer::resetAttempt(SerialPort &p)
{
    if (!p.isOpen()) // gone (unplugged): nothing can answer
        return Exchange::Refused(PortNotOpen);
    p.flush();
    WriteByte(p, SecondaryResetLead);
    StartTimeout(m_link.timers().Timer2, SecondaryResetPauseMs);
    WaitFullTimeout(m_link.timers().Timer2);
    StartTimeout(m_link.timers().Timer2, SecondaryAnswerWindowMs);
    for (Byte b : SecondaryResetTail)
        WriteByte(p, b);
    WaitWhile(m_link.timers().Timer2, [&p] { return p.bytesWaiting() < 5; }, true);
    const int waiting = p.bytesWaiting();
    if (waiting == 0)
        return Exchange::Refused(QStringLiteral("no answer within %1 ms").arg(SecondaryAnswerWindowMs));
    if (waiting != 4)
        return Exchange::Refused(QStringLiteral("%1 bytes back instead of 4").arg(waiting));
    const QByteArray answer = p.readAll();
    if (IsSecondaryResetAnswer(answer))
        return Exchange::Answered();
    return Exchange::Refused(QStringLiteral("4 bytes back ending in %1 instead of %2")
                                 .arg(HexByte(Byte(answer.back())), HexByte(SecondaryAcceptByte)));
}

Exchange SecondaryProgrammer::resetExchange()
{
    SerialPort &p = m_link.port();
    Exchange last;
    for (int attempt = 0; attempt < SecondaryAttempts; ++attempt)
        if ((last = resetAttempt(p)))
            return last;
    return Exchange::Refused(OnLastTry(last.refusal));
}

LinkOutcome SecondaryProgrammer::reset()
{
    const Exchange answered = resetExchange();
    if (answered)
        return LinkOutcome::Success(m_link.index());
    return m_link.fail(LinkFailure::SecondaryResetUnanswered, answered.of(QStringLiteral("secondary reset")).refusal);
}

bool SecondaryProgrammer::probe()
{
    return resetExchange().ok;
}

Exchange SecondaryProgrammer::sendBlock(Integer block)
{
    if (block < 0 || block >= ImageBlockCount)
        return Exchange::Refused(QStringLiteral("no block %1 in the image").arg(block));
    SerialPort &p = m_link.port();
    m_frame = BlockFrameWire(m_link.session().images.SecImageBlocks[block]);
    const int written = int(m_frame.size());

    for (int attempt = 0; attempt < SecondaryAttempts; ++attempt) {
        const bool lastAttempt = attempt == SecondaryAttempts - 1;
        if (!p.isOpen()) { // gone (unplugged): nothing can answer
            return Exchange::Refused(attempt == 0 ? PortNotOpen
                                                  : QStringLiteral("the port closed on try %1").arg(attempt));
        }
        p.flush();
        // The main processor forwards byte by byte: each goes in its own write.
        for (char c : std::as_const(m_frame))
            p.write(QByteArray(1, c));
        // What comes back meanwhile is the echo of the frame; wait for it, then drop it.
        StartTimeout(m_link.timers().Timer2, SecondaryAnswerWindowMs);
        WaitWhile(m_link.timers().Timer2, [&p, written] { return p.bytesWaiting() < written; }, true);
        p.flush();
        m_link.wait100ms();
        m_link.wait100ms();

        WriteByte(p, SecondaryBlockQuery);
        StartTimeout(m_link.timers().Timer2, SecondaryAnswerWindowMs);
        WaitWhile(m_link.timers().Timer2, [&p] { return p.bytesWaiting() == 0; }, true);
        const QByteArray answer = p.readAll();
        if (answer.isEmpty()) {
            if (lastAttempt)
                return Exchange::Refused(OnLastTry(QStringLiteral("no answer within %1 ms").arg(SecondaryAnswerWindowMs)));
            continue;
        }
        if (IsSecondaryBlockAccepted(answer))
            return Exchange::Answered();
        if (lastAttempt)
            return Exchange::Refused(OnLastTry(QStringLiteral("answered ") + HexByte(Byte(answer[0]))));
        // A refusal: let the secondary processor settle before the next attempt.
        StartTimeout(m_link.timers().Timer2, SecondaryAnswerWindowMs);
        WaitFullTimeout(m_link.timers().Timer2);
    }
    return Exchange::Refused(OnLastTry(QStringLiteral("no answer")));
}


LinkOutcome SecondaryProgrammer::program(bool InEmergency)
{
    LinkReporter &report = m_link.reporter();
    const Integer last = m_link.session().images.SecImageLast;
    // An image of one block (or none) still gets a bar whose maximum is above its minimum.
    const Integer total = last >= 1 ? last : Integer(1);

    report.setProgressVisible(true);
    report.setProgressValue(0);
    report.setProgressStep({});
    report.setProgressMax(total);

    StartTimeout(m_link.timers().Timer2, SecondarySettleMs);
    WaitFullTimeout(m_link.timers().Timer2);

    // After a normal update the main processor runs its new firmware, which may report new codes
    // (or another variant of the family); the repair's panel has not been changed since its search.
    const IdentityRule identity = InEmergency ? IdentityRule::Unchanged : IdentityRule::AfterMainUpdate;
    if (const Exchange found = m_link.reconnect(identity); !found) {
        const LinkOutcome outcome = m_link.fail(LinkFailure::NoAnswer, found.refusal);
        m_link.closeIfOpen();
        report.setProgressVisible(false);
        return outcome;
    }
    m_link.prepare();
    if (const LinkOutcome opened = m_link.openSecondaryLink(InEmergency); !opened) {
        m_link.closeIfOpen();
        report.setProgressVisible(false);
        return opened;
    }

    // The last block goes first; block 0 last.
    for (Integer i = last; i >= 0; --i) {
        report.setProgressValue(last - i);
        report.setProgressStep({ProgressStep::Kind::SecondaryImage, Integer(last - i), total});
        if (const Exchange sent = sendBlock(i); !sent) {
            m_link.poll();
            m_link.restart();
            report.setProgressValue(0);
            report.setProgressStep({});
            const QString block = QStringLiteral("block %1 of %2").arg(last - i + 1).arg(last + 1);
            const LinkOutcome outcome = m_link.fail(
                InEmergency ? LinkFailure::RecoverySecondaryImageRefused : LinkFailure::SecondaryImageRefused,
                sent.of(block).refusal);
            report.setProgressVisible(false);
            return outcome;
        }
    }
    if (last < 1) {
        report.setProgressValue(total);
        report.setProgressStep({ProgressStep::Kind::SecondaryImage, total, total});
    }
    return LinkOutcome::Success(m_link.index());
}

LinkOutcome SecondaryProgrammer::finish()
{
    // The whole closing sequence runs whatever each step returns. A poll that goes unanswered is
    // no failure the user is told of; the outcome still says so.
    LinkOutcome outcome = reset();
    const Exchange answered = m_link.poll();
    if (outcome && !answered)
        outcome = LinkOutcome::Failed(LinkFailure::NoAnswer, m_link.index(), answered.refusal);
    const LinkOutcome restarted = m_link.restart();
    if (outcome && !restarted)
        outcome = restarted;
    m_link.reporter().setProgressVisible(false);
    return outcome;
}

} // namespace orv
