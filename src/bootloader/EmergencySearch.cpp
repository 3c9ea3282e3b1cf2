// Finding a panel whose main processor sits in its bootloader: it answers "STRT" and nothing else.
#include "OrvantasLinkControl.h"

#include "BootloaderProtocol.h"
#include "MainProgrammer.h"
#include "Waits.h"

namespace orv {

Integer OrvantasLinkControl::EmergencySearch()
{
    const PortHold hold(*this);
    // A port left out is never opened: another program may be using it.
    auto searched = [this](int p) { return m_emergencyPort < 0 || p == m_emergencyPort; };

    // Wake every bootloader; a port that does not open or write just shows as such.
    for (int p = 0; p < PortCount; ++p) {
        if (!searched(p))
            continue;
        SerialPort &sp = port(p);
        if (sp.isOpen())
            sp.close();
        sp.setCommPort(p + 1);
        sp.open();
        emit portInfoChanged(p);
        if (!sp.isOpen()) {
            emit portEvent({PortEvent::Kind::Missing, p});
            continue;
        }
        emit portEvent({PortEvent::Kind::BootloaderSearching, p});
        emit identificationStarted(p);
        panel(p).prepare();
        MainProgrammer(panel(p)).wake();
    }

    StartTimeout(Timer1, WakeUpPauseMs);
    WaitFullTimeout(Timer1);

    Integer found = -1;
    for (int p = 0; p < PortCount; ++p) {
        if (!searched(p) || !port(p).isOpen())
            continue;
        // Whatever the wake-up left (a late answer to its "REST") must not pass for the answer.
        port(p).flush();
        if (!MainProgrammer(panel(p)).answersStart())
            continue;
        emit portEvent({PortEvent::Kind::BootloaderFound, p});
        for (int q = 0; q < PortCount; ++q)
            if (q != p)
                emit portEvent({PortEvent::Kind::Cleared, q});
        found = Integer(p);
        break;
    }

    // "No Port" labels keep their text when nothing was found.
    for (int p = 0; p < PortCount && found < 0; ++p) {
        if (!port(p).isOpen())
            continue;
        emit portEvent({PortEvent::Kind::Cleared, p});
    }
    // The programming that follows opens the found port itself.
    for (int p = 0; p < PortCount; ++p)
        panel(p).closeIfOpen();
    return found;
}

} // namespace orv
