// Talking to the secondary processor through the main one, once the link command was acknowledged.
#include "OrvantasLinkControl.h"

#include "BlockFrame.h"
#include "Waits.h"

namespace orv {

namespace {

void WriteByte(SerialPort &p, Byte b)
{
    p.write(QByteArray(1, char(b)));
}

// One reset: 15, 10 ms, EA 00 00. The window runs on while fewer than five bytes wait, so a
// correct four-byte answer is judged only when the 500 ms are over.
bool SecondaryResetAttempt(OrvantasLinkControl &link, SerialPort &p)
{
    if (!p.isOpen()) // gone (unplugged): nothing can answer
        return false;
    p.flush();
    WriteByte(p, SecondaryResetLead);
    StartTimeout(link.Timer2, SecondaryResetPauseMs);
    WaitFullTimeout(link.Timer2);
    StartTimeout(link.Timer2, SecondaryAnswerWindowMs);
    for (Byte b : SecondaryResetTail)
        WriteByte(p, b);
    WaitWhile(link.Timer2, [&p] { return p.bytesWaiting() < 5; }, true);
    return p.bytesWaiting() == 4 && IsSecondaryResetAnswer(p.readAll());
}

bool SecondaryResetExchange(OrvantasLinkControl &link, Integer Whichport)
{
    SerialPort &p = link.port(Whichport);
    for (int attempt = 0; attempt < SecondaryAttempts; ++attempt)
        if (SecondaryResetAttempt(link, p))
            return true;
    return false;
}

} // namespace

bool OrvantasLinkControl::ResetSecondary(Integer Whichport)
{
    if (SecondaryResetExchange(*this, Whichport))
        return true;
    Fail(LinkFailure::SecondaryResetUnanswered, Whichport);
    return false;
}

bool OrvantasLinkControl::ProbeSecondary(Integer Whichport)
{
    return SecondaryResetExchange(*this, Whichport);
}

bool OrvantasLinkControl::SendSecondaryBlock(Integer Block, Integer Whichport)
{
    if (Block < 0 || Block >= ImageBlockCount)
        return false;
    SerialPort &p = port(Whichport);
    TransferBuffer = BlockFrameWire(session().images.SecImageBlocks[Block]);
    const int written = int(TransferBuffer.size());

    for (int attempt = 0; attempt < SecondaryAttempts; ++attempt) {
        const bool lastAttempt = attempt == SecondaryAttempts - 1;
        if (!p.isOpen()) // gone (unplugged): nothing can answer
            return false;
        p.flush();
        // The main processor forwards byte by byte: each goes in its own write.
        for (char c : std::as_const(TransferBuffer))
            p.write(QByteArray(1, c));
        // What comes back meanwhile is the echo of the frame; wait for it, then drop it.
        StartTimeout(Timer2, SecondaryAnswerWindowMs);
        WaitWhile(Timer2, [&p, written] { return p.bytesWaiting() < written; }, true);
        p.flush();
        Wait100ms();
        Wait100ms();

        WriteByte(p, SecondaryBlockQuery);
        StartTimeout(Timer2, SecondaryAnswerWindowMs);
        WaitWhile(Timer2, [&p] { return p.bytesWaiting() == 0; }, true);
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
        StartTimeout(Timer2, SecondaryAnswerWindowMs);
        WaitFullTimeout(Timer2);
    }
    return false;
}

} // namespace orv
