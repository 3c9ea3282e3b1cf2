// Talking to the secondary processor through the main one, once the link command was acknowledged,
// and writing the secondary image that way.
#include "SecondaryProgrammer.h"

#include "BlockFrame.h"
#include "OrvantasLinkControl.h"
#include "PassThroughProtocol.h"
#include "ProgressCaption.h"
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
    StartTimeout(m_link.Timer2, SecondaryResetPauseMs);
    WaitFullTimeout(m_link.Timer2);
    StartTimeout(m_link.Timer2, SecondaryAnswerWindowMs);
    for (Byte b : SecondaryResetTail)
        WriteByte(p, b);
    WaitWhile(m_link.Timer2, [&p] { return p.bytesWaiting() < 5; }, true);
    return p.bytesWaiting() == 4 && IsSecondaryResetAnswer(p.readAll());
}

bool SecondaryProgrammer::resetExchange(Integer port)
{
    SerialPort &p = m_link.port(port);
    for (int attempt = 0; attempt < SecondaryAttempts; ++attempt)
        if (resetAttempt(p))
            return true;
    return false;
}

bool SecondaryProgrammer::reset(Integer port)
{
    if (resetExchange(port))
        return true;
    m_link.Fail(LinkFailure::SecondaryResetUnanswered, port);
    return false;
}

bool SecondaryProgrammer::probe(Integer port)
{
    return resetExchange(port);
}

bool SecondaryProgrammer::sendBlock(Integer block, Integer port)
{
    if (block < 0 || block >= ImageBlockCount)
        return false;
    SerialPort &p = m_link.port(port);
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
        StartTimeout(m_link.Timer2, SecondaryAnswerWindowMs);
        WaitWhile(m_link.Timer2, [&p, written] { return p.bytesWaiting() < written; }, true);
        p.flush();
        m_link.Wait100ms();
        m_link.Wait100ms();

        WriteByte(p, SecondaryBlockQuery);
        StartTimeout(m_link.Timer2, SecondaryAnswerWindowMs);
        WaitWhile(m_link.Timer2, [&p] { return p.bytesWaiting() == 0; }, true);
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
        StartTimeout(m_link.Timer2, SecondaryAnswerWindowMs);
        WaitFullTimeout(m_link.Timer2);
    }
    return false;
}


bool SecondaryProgrammer::program(Integer Whichport, bool InEmergency)
{
    const OrvantasLinkControl::PortHold hold(m_link);
    if (Whichport < 0 || Whichport >= PortCount)
        return false;
    const Integer last = m_link.session().images.SecImageLast;
    // An image of one block (or none) still gets a bar whose maximum is above its minimum.
    const Integer total = last >= 1 ? last : Integer(1);

    m_link.setProgressVisible(true);
    m_link.setProgressValue(0);
    m_link.setProgressText(QStringLiteral("0%"));
    m_link.setProgressMax(total);

    StartTimeout(m_link.Timer2, SecondarySettleMs);
    WaitFullTimeout(m_link.Timer2);

    // After a normal update the main processor runs its new firmware, which may report new codes
    // (or another variant of the family); the repair's panel has not been changed since its search.
    const IdentityRule identity = InEmergency ? IdentityRule::Unchanged : IdentityRule::AfterMainUpdate;
    if (!m_link.ReconnectPanel(Whichport, identity)) {
        m_link.Fail(LinkFailure::NoAnswer, Whichport);
        m_link.CloseIfOpen(Whichport);
        m_link.setProgressVisible(false);
        return false;
    }
    m_link.PreparePort(Whichport);
    if (!m_link.OpenSecondaryLink(Whichport, InEmergency)) {
        m_link.CloseIfOpen(Whichport);
        m_link.setProgressVisible(false);
        return false;
    }

    // The last block goes first; block 0 last.
    for (Integer i = last; i >= 0; --i) {
        m_link.setProgressValue(last - i);
        m_link.setProgressText(SecondaryProgressCaption(Integer(last - i), total));
        if (!sendBlock(i, Whichport)) {
            m_link.PollPanel(Whichport);
            m_link.ResetPanel(Whichport);
            m_link.setProgressValue(0);
            m_link.setProgressText(QStringLiteral("0%"));
            m_link.Fail(InEmergency ? LinkFailure::RecoverySecondaryImageRefused : LinkFailure::SecondaryImageRefused,
                 Whichport);
            m_link.setProgressVisible(false);
            return false;
        }
    }
    if (last < 1) {
        m_link.setProgressValue(total);
        m_link.setProgressText(SecondaryProgressCaption(total, total));
    }

    // The whole closing sequence runs whatever each step returns.
    bool ok = reset(Whichport);
    ok = m_link.PollPanel(Whichport) && ok;
    ok = m_link.ResetPanel(Whichport) && ok;
    m_link.setProgressVisible(false);
    const bool found = m_link.FindSingleOrvanta(Whichport);
    if (ok && !found && !InEmergency) {
        // Nothing else said why the update failed: the panel no longer answers, or it answers
        // without its secondary processor. The repair's caller reports its own failure.
        m_link.Fail(m_link.session().PortRecords[Whichport].PanelFound ? LinkFailure::SecondaryMissingAfterUpdate
                                                         : LinkFailure::NoAnswer,
             Whichport);
    }
    m_link.setProgressVisible(false);
    return ok && found;
}

} // namespace orv
