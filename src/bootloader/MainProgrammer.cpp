// The exchanges with the main processor's bootloader: program mode, "STRT", "BLOK", block
// frames, "REST", the whole image transfer, and the recovery of a panel stuck in its bootloader.
#include "MainProgrammer.h"

#include "BootloaderAcknowledge.h"
#include "MainBlockFrame.h"
#include "PanelLink.h"
#include "Waits.h"

namespace orv {

bool MainProgrammer::program()
{
    if (!m_link.reconnect()) {
        m_link.fail(LinkFailure::NoAnswer);
        // The identity check leaves the port open when nothing answered: close what we opened.
        m_link.closeIfOpen();
        return false;
    }
    begin();
    const auto failure = runUntilFailure({
        {LinkFailure::ProgramModeRefused, [&] { return enterProgramMode(); }},
        {LinkFailure::DownloadNotStarted, [&] { m_link.wait40ms(); return startDownload(); }},
        {LinkFailure::MainImageRefused, [&] { m_link.wait40ms(); return sendMainImage(); }},
        {LinkFailure::RestartAfterDownloadFailed, [&] { m_link.wait40ms(); return restartAfterDownload(); }},
    });
    // The panel restarts meanwhile; Timer1 keeps whatever interval it was last given.
    return end(failure, std::nullopt);
}

bool MainProgrammer::recover()
{
    begin();

    startDownload();
    restartAfterDownload();
    StartTimeout(m_link.timers().Timer1, EmergencySettleMs);
    WaitFullTimeout(m_link.timers().Timer1);

    const auto failure = runUntilFailure({
        {LinkFailure::RecoveryDownloadNotStarted, [&] { return startDownload(); }},
        {LinkFailure::RecoveryMainImageRefused, [&] { return sendMainImage(); }},
        {LinkFailure::RecoveryRestartFailed, [&] { return restartAfterDownload(); }},
    });
    return end(failure, EmergencySettleMs);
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
    return startDownload();
}

std::optional<LinkFailure> MainProgrammer::runUntilFailure(std::initializer_list<Step> steps)
{
    for (const Step &step : steps)
        if (!step.run())
            return step.failure;
    return std::nullopt;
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

bool MainProgrammer::end(std::optional<LinkFailure> failure, std::optional<int> settleMs)
{
    if (!failure) {
        if (settleMs)
            StartTimeout(m_link.timers().Timer1, *settleMs);
        else
            RestartTimeout(m_link.timers().Timer1);
        WaitFullTimeout(m_link.timers().Timer1);
    } else {
        m_link.fail(*failure);
    }
    m_link.reporter().setProgressVisible(false);
    m_link.closeIfOpen();
    return !failure;
}

bool MainProgrammer::enterProgramMode()
{
    m_link.prepare();
    // Timer2 runs with whatever interval the identification before it left.
    if (m_link.acknowledgedExchange(ProgramModeCommandCode, false))
        return true;
    m_link.closeIfOpen();
    return false;
}

bool MainProgrammer::startDownload()
{
    return sendAsciiCommand(StrtCommand, true);
}

bool MainProgrammer::announceBlock()
{
    return sendAsciiCommand(BlokCommand, true);
}

bool MainProgrammer::restartAfterDownload()
{
    return sendAsciiCommand(RestCommand, false);
}

// Timer3 keeps its 500 ms: restart it and wait for the first byte.
void MainProgrammer::waitFirstByte(SerialPort &p)
{
    RestartTimeout(m_link.timers().Timer3);
    WaitWhile(m_link.timers().Timer3, [&p] { return p.bytesWaiting() == 0; }, false);
}

// One four-letter command. Waiting input is deliberately not discarded first.
bool MainProgrammer::sendAsciiCommand(const QByteArray &command, bool soleAcknowledge)
{
    SerialPort &p = m_link.port();
    if (!p.isOpen())
        return false;
    p.write(command);
    waitFirstByte(p);
    if (soleAcknowledge) {
        // Two or more bytes are a refusal, and stay where they are.
        if (p.bytesWaiting() != 1)
            return false;
        return IsSoleAcknowledge(p.readAll());
    }
    if (p.bytesWaiting() == 0)
        return false;
    return IsLeadingAcknowledge(p.readAll());
}

bool MainProgrammer::sendMainBlock(Long address)
{
    SerialPort &p = m_link.port();
    if (!p.isOpen())
        return false;
    p.write(MainBlockFrame(m_link.session().images.MainImage, address));
    waitFirstByte(p);
    if (p.bytesWaiting() == 0)
        return false;
    return IsLeadingAcknowledge(p.readAll());
}

bool MainProgrammer::sendMainImage()
{
    Long address = MainTopBlockAddress;
    m_link.wait40ms();
    m_link.reporter().setProgressMax(MainTopBlockAddress);
    while (address >= 0) {
        if (!announceBlock())
            return false;
        m_link.reporter().setProgressValue(int(MainTopBlockAddress - address));
        m_link.reporter().setProgressStep(
            {ProgressStep::Kind::MainImage, Integer(MainTopBlockAddress - address), Integer(MainTopBlockAddress)});
        if (!sendMainBlock(address))
            return false;
        m_link.wait40ms();
        address -= MainBlockSize;
    }
    return true;
}

} // namespace orv
