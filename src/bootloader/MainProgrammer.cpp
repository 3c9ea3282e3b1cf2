// The exchanges with the main processor's bootloader: program mode, "STRT", "BLOK", block
// frames, "REST", the whole image transfer, and the recovery of a panel stuck in its bootloader.
#include "MainProgrammer.h"

#include "BootloaderAcknowledge.h"
#include "MainBlockFrame.h"
#include "PanelLink.h"
#include "Waits.h"

namespace orv {

namespace {

// What the bootloader sent instead of the acknowledge it was asked for.
QString Answered(const QByteArray &answer)
{
    if (answer.size() == 1)
        return QStringLiteral("the bootloader answered ") + HexByte(Byte(answer[0]));
    return QStringLiteral("the bootloader answered %1 bytes").arg(answer.size());
}

const QString PortNotOpen = QStringLiteral("the port is not open");

} // namespace

LinkOutcome MainProgrammer::program()
{
    const Exchange found = m_link.reconnect();
    if (!found) {
        const LinkOutcome outcome = m_link.fail(LinkFailure::NoAnswer, found.refusal);
        // The identity check leaves the port open when nothing answered: close what we opened.
        m_link.closeIfOpen();
        return outcome;
    }
    begin();
    const LinkOutcome outcome = runUntilFailure({
        {LinkFailure::ProgramModeRefused, [&] { return enterProgramMode(); }},
        {LinkFailure::DownloadNotStarted, [&] { m_link.wait40ms(); return startDownload(); }},
        {LinkFailure::MainImageRefused, [&] { m_link.wait40ms(); return sendMainImage(); }},
        {LinkFailure::RestartAfterDownloadFailed, [&] { m_link.wait40ms(); return restartAfterDownload(); }},
    });
    // The panel restarts meanwhile; Timer1 keeps whatever interval it was last given.
    return end(outcome, std::nullopt);
}

LinkOutcome MainProgrammer::recover()
{
    begin();

    startDownload();
    restartAfterDownload();
    StartTimeout(m_link.timers().Timer1, EmergencySettleMs);
    WaitFullTimeout(m_link.timers().Timer1);

    const LinkOutcome outcome = runUntilFailure({
        {LinkFailure::RecoveryDownloadNotStarted, [&] { return startDownload(); }},
        {LinkFailure::RecoveryMainImageRefused, [&] { return sendMainImage(); }},
        {LinkFailure::RecoveryRestartFailed, [&] { return restartAfterDownload(); }},
    });
    return end(outcome, EmergencySettleMs);
}

void MainProgrammer::wake()
{
    SerialPort &p = m_link.port();
    const QByteArray wakeUp(1, char(0xFF));
    for (int k = 0; k < WakeUpWrites && p.isOpen(); ++k)
        p.write(wakeUp);
    startDownload();
    restartAfterDownload();
}

bool MainProgrammer::answersStart()
{
    return startDownload().ok;
}

LinkOutcome MainProgrammer::runUntilFailure(std::initializer_list<Step> steps) const
{
    for (const Step &step : steps)
        if (const Exchange done = step.run(); !done)
            return LinkOutcome::Failed(step.failure, m_link.index(), done.refusal);
    return LinkOutcome::Success(m_link.index());
}

// Every main-processor programming starts with the port at the link setting and the progress
// shown at 0.
void MainProgrammer::begin()
{
    m_link.prepare();
    m_link.reporter().setProgressVisible(true);
    m_link.reporter().setProgressValue(0);
    m_link.reporter().setProgressStep({});
}

LinkOutcome MainProgrammer::end(const LinkOutcome &outcome, std::optional<int> settleMs)
{
    if (outcome) {
        if (settleMs)
            StartTimeout(m_link.timers().Timer1, *settleMs);
        else
            RestartTimeout(m_link.timers().Timer1);
        WaitFullTimeout(m_link.timers().Timer1);
    } else {
        m_link.fail(*outcome.failure, outcome.detail);
    }
    m_link.reporter().setProgressVisible(false);
    m_link.closeIfOpen();
    return outcome;
}

Exchange MainProgrammer::enterProgramMode()
{
    m_link.prepare();
    // Timer2 runs with whatever interval the identification before it left.
    const Exchange entered = m_link.acknowledgedExchange(ProgramModeCommandCode, false);
    if (!entered)
        m_link.closeIfOpen();
    return entered;
}

Exchange MainProgrammer::startDownload()
{
    return sendAsciiCommand(StrtCommand, true);
}

Exchange MainProgrammer::announceBlock()
{
    return sendAsciiCommand(BlokCommand, true);
}

Exchange MainProgrammer::restartAfterDownload()
{
    return sendAsciiCommand(RestCommand, false);
}

// Timer3 keeps its 500 ms: restart it and wait for the first byte.
void MainProgrammer::waitFirstByte(SerialPort &p)
{
    RestartTimeout(m_link.timers().Timer3);
    WaitWhile(m_link.timers().Timer3, [&p] { return p.bytesWaiting() == 0; }, false);
}

QString MainProgrammer::noAnswer()
{
    // A device that went away under the write cannot have answered.
    if (!m_link.port().isOpen())
        return QStringLiteral("the port closed");
    return QStringLiteral("no answer within %1 ms").arg(m_link.timers().Timer3.interval());
}

// One four-letter command. Waiting input is deliberately not discarded first.
Exchange MainProgrammer::sendAsciiCommand(const QByteArray &command, bool soleAcknowledge)
{
    const QString name = QString::fromLatin1(command);
    SerialPort &p = m_link.port();
    if (!p.isOpen())
        return Exchange::Refused(PortNotOpen).of(name);
    p.write(command);
    waitFirstByte(p);
    const int waiting = p.bytesWaiting();
    if (waiting == 0)
        return Exchange::Refused(noAnswer()).of(name);
    if (soleAcknowledge) {
        // Two or more bytes are a refusal, and stay where they are.
        if (waiting != 1)
            return Exchange::Refused(QStringLiteral("the bootloader answered %1 bytes").arg(waiting)).of(name);
        const QByteArray answer = p.readAll();
        return IsSoleAcknowledge(answer) ? Exchange::Answered() : Exchange::Refused(Answered(answer)).of(name);
    }
    const QByteArray answer = p.readAll();
    return IsLeadingAcknowledge(answer) ? Exchange::Answered() : Exchange::Refused(Answered(answer.left(1))).of(name);
}

Exchange MainProgrammer::sendMainBlock(Long address)
{
    SerialPort &p = m_link.port();
    if (!p.isOpen())
        return Exchange::Refused(PortNotOpen);
    p.write(MainBlockFrame(m_link.session().images.MainImage, address));
    waitFirstByte(p);
    if (p.bytesWaiting() == 0)
        return Exchange::Refused(noAnswer());
    const QByteArray answer = p.readAll();
    return IsLeadingAcknowledge(answer) ? Exchange::Answered() : Exchange::Refused(Answered(answer.left(1)));
}

Exchange MainProgrammer::sendMainImage()
{
    constexpr int Blocks = MainTopBlockAddress / MainBlockSize + 1;
    const auto block = [](Long address) {
        return QStringLiteral("block %1 of %2").arg((MainTopBlockAddress - address) / MainBlockSize + 1).arg(Blocks);
    };
    Long address = MainTopBlockAddress;
    m_link.wait40ms();
    m_link.reporter().setProgressMax(MainTopBlockAddress);
    while (address >= 0) {
        if (const Exchange announced = announceBlock(); !announced)
            return Exchange::Refused(block(address) + QStringLiteral(", ") + announced.refusal);
        m_link.reporter().setProgressValue(int(MainTopBlockAddress - address));
        m_link.reporter().setProgressStep(
            {ProgressStep::Kind::MainImage, Integer(MainTopBlockAddress - address), Integer(MainTopBlockAddress)});
        if (const Exchange sent = sendMainBlock(address); !sent)
            return sent.of(block(address));
        m_link.wait40ms();
        address -= MainBlockSize;
    }
    return Exchange::Answered();
}

} // namespace orv
