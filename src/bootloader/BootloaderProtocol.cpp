// The exchanges with the main processor's bootloader: program mode, "STRT", "BLOK", block
// frames, "REST", and the whole image transfer.
#include "OrvantasLinkControl.h"

#include "BootloaderAcknowledge.h"
#include "MainBlockFrame.h"
#include "ProgressCaption.h"
#include "Waits.h"

namespace orv {

namespace {

// Timer3 keeps its 500 ms: restart it and wait for the first byte.
void WaitFirstByteOnTimer3(OrvantasLinkControl &link, SerialPort &p)
{
    RestartTimeout(link.Timer3);
    WaitWhile(link.Timer3, [&p] { return p.bytesWaiting() == 0; }, false);
}

// One four-letter command. Waiting input is deliberately not discarded first.
bool SendAsciiCommand(OrvantasLinkControl &link, Integer port, const QByteArray &command,
                      bool soleAcknowledge)
{
    SerialPort &p = link.port(port);
    if (!p.isOpen())
        return false;
    p.write(command);
    WaitFirstByteOnTimer3(link, p);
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

} // namespace

bool OrvantasLinkControl::EnterProgramMode(Integer port)
{
    PreparePort(port);
    // Timer2 runs with whatever interval the identification before it left.
    if (AcknowledgedExchange(port, ProgramModeCommandCode, false))
        return true;
    SerialPort &p = this->port(port);
    if (p.isOpen())
        p.close();
    return false;
}

bool OrvantasLinkControl::StartDownload(Integer port)
{
    return SendAsciiCommand(*this, port, StrtCommand, true);
}

bool OrvantasLinkControl::AnnounceBlock(Integer port)
{
    return SendAsciiCommand(*this, port, BlokCommand, true);
}

bool OrvantasLinkControl::RestartAfterDownload(Integer port)
{
    return SendAsciiCommand(*this, port, RestCommand, false);
}

bool OrvantasLinkControl::SendMainBlock(Integer port, Long address)
{
    SerialPort &p = this->port(port);
    if (!p.isOpen())
        return false;
    p.write(MainBlockFrame(session().images.MainImage, address));
    WaitFirstByteOnTimer3(*this, p);
    if (p.bytesWaiting() == 0)
        return false;
    return IsLeadingAcknowledge(p.readAll());
}

bool OrvantasLinkControl::SendMainImage(Integer port)
{
    Long address = MainTopBlockAddress;
    Wait40ms();
    setProgressMax(MainTopBlockAddress);
    while (address >= 0) {
        if (!AnnounceBlock(port))
            return false;
        setProgressValue(int(MainTopBlockAddress - address));
        setProgressText(MainProgressCaption(address));
        if (!SendMainBlock(port, address))
            return false;
        Wait40ms();
        address -= MainBlockSize;
    }
    return true;
}

} // namespace orv
