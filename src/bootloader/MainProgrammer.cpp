// The exchanges with the main processor's bootloader: program mode, "STRT", "BLOK", block
// frames, "REST", the whole image transfer, and the recovery of a panel stuck in its bootloader.
#include "MainProgrammer.h"

#include "BootloaderAcknowledge.h"
#include "MainBlockFrame.h"
#include "OrvantasLinkControl.h"
#include "ProgressCaption.h"
#include "Waits.h"

namespace orv {

bool MainProgrammer::program(Integer port)
{
    const OrvantasLinkControl::PortHold hold(m_link);
    if (port < 0 || port >= PortCount)
        return false;
    if (!m_link.ReconnectPanel(port)) {
        m_link.Fail(LinkFailure::NoAnswer, port);
        // The identity check leaves the port open when nothing answered: close what we opened.
        m_link.CloseIfOpen(port);
        return false;
    }
    begin(port);
    const auto failure = runUntilFailure({
        {LinkFailure::ProgramModeRefused, [&] { return enterProgramMode(port); }},
        {LinkFailure::DownloadNotStarted, [&] { m_link.Wait40ms(); return startDownload(port); }},
        {LinkFailure::MainImageRefused, [&] { m_link.Wait40ms(); return sendMainImage(port); }},
        {LinkFailure::RestartAfterDownloadFailed, [&] { m_link.Wait40ms(); return restartAfterDownload(port); }},
    });
    // The panel restarts meanwhile; Timer1 keeps whatever interval it was last given.
    return end(port, failure, std::nullopt);
}

bool MainProgrammer::recover(Integer port)
{
    const OrvantasLinkControl::PortHold hold(m_link);
    if (port < 0 || port >= PortCount)
        return false;
    begin(port);

    startDownload(port);
    restartAfterDownload(port);
    StartTimeout(m_link.Timer1, EmergencySettleMs);
    WaitFullTimeout(m_link.Timer1);

    const auto failure = runUntilFailure({
        {LinkFailure::RecoveryDownloadNotStarted, [&] { return startDownload(port); }},
        {LinkFailure::RecoveryMainImageRefused, [&] { return sendMainImage(port); }},
        {LinkFailure::RecoveryRestartFailed, [&] { return restartAfterDownload(port); }},
    });
    return end(port, failure, EmergencySettleMs);
}

void MainProgrammer::wake(Integer port)
{
    SerialPort &p = m_link.port(port);
    const QByteArray wakeUp(1, char(0xFF));
    for (int k = 0; k < WakeUpWrites && p.isOpen(); ++k)
        p.write(wakeUp);
    startDownload(port);
    restartAfterDownload(port);
}

bool MainProgrammer::answersStart(Integer port)
{
    return startDownload(port);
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
void MainProgrammer::begin(Integer port)
{
    m_link.PreparePort(port);
    m_link.setProgressVisible(true);
    m_link.setProgressValue(0);
    m_link.setProgressText(QStringLiteral("0%"));
}

bool MainProgrammer::end(Integer port, std::optional<LinkFailure> failure, std::optional<int> settleMs)
{
    if (!failure) {
        if (settleMs)
            StartTimeout(m_link.Timer1, *settleMs);
        else
            RestartTimeout(m_link.Timer1);
        WaitFullTimeout(m_link.Timer1);
    } else {
        m_link.Fail(*failure, port);
    }
    m_link.setProgressVisible(false);
    m_link.CloseIfOpen(port);
    return !failure;
}

bool MainProgrammer::enterProgramMode(Integer port)
{
    m_link.PreparePort(port);
    // Timer2 runs with whatever interval the identification before it left.
    if (m_link.AcknowledgedExchange(port, ProgramModeCommandCode, false))
        return true;
    m_link.CloseIfOpen(port);
    return false;
}

bool MainProgrammer::startDownload(Integer port)
{
    return sendAsciiCommand(port, StrtCommand, true);
}

bool MainProgrammer::announceBlock(Integer port)
{
    return sendAsciiCommand(port, BlokCommand, true);
}

bool MainProgrammer::restartAfterDownload(Integer port)
{
    return sendAsciiCommand(port, RestCommand, false);
}

// Timer3 keeps its 500 ms: restart it and wait for the first byte.
void MainProgrammer::waitFirstByte(SerialPort &p)
{
    RestartTimeout(m_link.Timer3);
    WaitWhile(m_link.Timer3, [&p] { return p.bytesWaiting() == 0; }, false);
}

// One four-letter command. Waiting input is deliberately not discarded first.
bool MainProgrammer::sendAsciiCommand(Integer port, const QByteArray &command, bool soleAcknowledge)
{
    SerialPort &p = m_link.port(port);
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

bool MainProgrammer::sendMainBlock(Integer port, Long address)
{
    SerialPort &p = m_link.port(port);
    if (!p.isOpen())
        return false;
    p.write(MainBlockFrame(m_link.session().images.MainImage, address));
    waitFirstByte(p);
    if (p.bytesWaiting() == 0)
        return false;
    return IsLeadingAcknowledge(p.readAll());
}

bool MainProgrammer::sendMainImage(Integer port)
{
    Long address = MainTopBlockAddress;
    m_link.Wait40ms();
    m_link.setProgressMax(MainTopBlockAddress);
    while (address >= 0) {
        if (!announceBlock(port))
            return false;
        m_link.setProgressValue(int(MainTopBlockAddress - address));
        m_link.setProgressText(MainProgressCaption(address));
        if (!sendMainBlock(port, address))
            return false;
        m_link.Wait40ms();
        address -= MainBlockSize;
    }
    return true;
}

} // namespace orv
