#pragma once
#include <functional>
#include <initializer_list>
#include <optional>

#include <QByteArray>

#include "LinkFailure.h"
#include "Types.h"

namespace orv {

class OrvantasLinkControl;
class SerialPort;

// The main processor's side of one panel: its bootloader, the main image, and the recovery of a
// panel stuck in its bootloader. It talks over the link control's port and timers and reports
// through the link control's progress and failures.
class MainProgrammer {
public:
    explicit MainProgrammer(OrvantasLinkControl &link) : m_link(link) {}

    // An identified panel: program mode, "STRT", the image from the top block down, "REST",
    // then Timer1's settle while the panel restarts.
    bool program(Integer port);
    // A panel found in its bootloader: a blind "STRT"/"REST", 3 s, then the download as above.
    bool recover(Integer port);

    // The emergency search's two exchanges: wake a bootloader on an open port (FF bytes, a
    // blind "STRT" and "REST"), and ask it whether it answers "STRT".
    void wake(Integer port);
    bool answersStart(Integer port);

private:
    struct Step {
        LinkFailure failure;
        std::function<bool()> run;
    };
    static std::optional<LinkFailure> runUntilFailure(std::initializer_list<Step> steps);
    void begin(Integer port);
    // On success the panel gets Timer1 to restart (`settleMs`, or the interval Timer1 holds); the
    // progress frame goes and the port is closed either way.
    bool end(Integer port, std::optional<LinkFailure> failure, std::optional<int> settleMs);

    bool enterProgramMode(Integer port);
    bool startDownload(Integer port);
    bool announceBlock(Integer port);
    bool sendMainBlock(Integer port, Long address);
    bool restartAfterDownload(Integer port);
    bool sendMainImage(Integer port);
    bool sendAsciiCommand(Integer port, const QByteArray &command, bool soleAcknowledge);
    void waitFirstByte(SerialPort &p);

    OrvantasLinkControl &m_link;
};

} // namespace orv
