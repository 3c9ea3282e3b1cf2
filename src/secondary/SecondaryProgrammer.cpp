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

} // namespace

// One reset: 15, 10 ms, EA 00 00. The window runs on while fewer than five bytes wait, so a
// correct four-byte answer is judged only when the 500 ms are over.
bool SecondaryProgrammer::resetAttempt(SerialPort &p)
{
    if (!p.isOpen()) // gone (unplugged): nothing can answer
        return false;
    p.flush();
    WriteByte(p, SecondaryResetLead);
    StartTimeout(m_link.timers().Timer2, SecondaryResetPauseMs);
    WaitFullTimeout(m_link.timers().Timer2);
    StartTimeout(m_link.timers().Timer2, SecondaryAnswerWindowMs);
    for (Byte b : SecondaryResetTail)
        WriteByte(p, b);
    WaitWhile(m_link.timers().Timer2, [&p] { return p.bytesWaiting() < 5; }, true);
    return p.bytesWaiting() == 4 && IsSecondaryResetAnswer(p.readAll());
}

bool SecondaryProgrammer::resetExchange()
{
    SerialPort &p = m_link.port();
    for (int attempt = 0; attempt < SecondaryAttempts; ++attempt)
        if (resetAttempt(p))
            return true;
    return false;
}

bool SecondaryProgrammer::reset()
{
    if (resetExchange())
        return true;
    m_link.fail(LinkFailure::SecondaryResetUnanswered);
    return false;
}

bool SecondaryProgrammer::probe()
{
    return resetExchange();
}

bool SecondaryProgrammer::sendBlock(Integer block)
{
    if (block < 0 || block >= ImageBlockCount)
        return false;
    SerialPort &p = m_link.port();
    m_frame = BlockFrameWire(m_link.session().images.SecImageBlocks[block]);
    const int written = int(m_frame.size());

    for (int attempt = 0; attempt < SecondaryAttempts; ++attempt) {
        const bool lastAttempt = attempt == SecondaryAttempts - 1;
        if (!p.isOpen()) // gone (unplugged): nothing can answer
            return false;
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
                return false;
            continue;
        }
        if (IsSecondaryBlockAccepted(answer))
            return true;
        if (lastAttempt)
            return false;
        // A refusal: let the secondary processor settle before the next attempt.
        StartTimeout(m_link.timers().Timer2, SecondaryAnswerWindowMs);
        WaitFullTimeout(m_link.timers().Timer2);
    }
    return false;
}


bool SecondaryProgrammer::program(bool InEmergency)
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
    if (!m_link.reconnect(identity)) {
        m_link.fail(LinkFailure::NoAnswer);
        m_link.closeIfOpen();
        report.setProgressVisible(false);
        return false;
    }
    m_link.prepare();
    if (!m_link.openSecondaryLink(InEmergency)) {
        m_link.closeIfOpen();
        report.setProgressVisible(false);
        return false;
    }

    // The last block goes first; block 0 last.
    for (Integer i = last; i >= 0; --i) {
        report.setProgressValue(last - i);
        report.setProgressStep({ProgressStep::Kind::SecondaryImage, Integer(last - i), total});
        if (!sendBlock(i)) {
            m_link.poll();
            m_link.restart();
            report.setProgressValue(0);
            report.setProgressStep({});
            m_link.fail(InEmergency ? LinkFailure::RecoverySecondaryImageRefused : LinkFailure::SecondaryImageRefused);
            report.setProgressVisible(false);
            return false;
        }
    }
    if (last < 1) {
        report.setProgressValue(total);
        report.setProgressStep({ProgressStep::Kind::SecondaryImage, total, total});
    }
    return true;
}

bool SecondaryProgrammer::finish()
{
    // The whole closing sequence runs whatever each step returns.
    bool ok = reset();
    ok = m_link.poll() && ok;
    ok = m_link.restart() && ok;
    m_link.reporter().setProgressVisible(false);
    return ok;
}

} // namespace orv
