#pragma once
#include <functional>
#include <initializer_list>
#include <optional>

#include <QByteArray>

#include "Exchange.h"
#include "LinkFailure.h"
#include "Types.h"

namespace orv {

class PanelLink;
class SerialPort;

// The main processor's side of one panel: its bootloader, the main image, and the recovery of a
// panel stuck in its bootloader. It talks over the panel's link and reports through the link's
// reporter (progress frame, failures).
class MainProgrammer {
public:
    explicit MainProgrammer(PanelLink &link) : m_link(link) {}

    // An identified panel: program mode, "STRT", the image from the top block down, "REST",
    // then Timer1's settle while the panel restarts. A failure is reported and returned.
    LinkOutcome program();
    // A panel found in its bootloader: a blind "STRT"/"REST", 3 s, then the download as above.
    LinkOutcome recover();

    // The emergency search's two exchanges: wake a bootloader on an open port (FF bytes, a
    // blind "STRT" and "REST"), and ask it whether it answers "STRT".
    void wake();
    bool answersStart();

private:
    struct Step {
        LinkFailure failure;
        std::function<Exchange()> run;
    };
    LinkOutcome runUntilFailure(std::initializer_list<Step> steps) const;
    void begin();
    // On success the panel gets Timer1 to restart (`settleMs`, or the interval Timer1 holds); a
    // failure is reported. The progress frame goes and the port is closed either way.
    LinkOutcome end(const LinkOutcome &outcome, std::optional<int> settleMs);

    Exchange enterProgramMode();
    Exchange startDownload();
    Exchange announceBlock();
    Exchange sendMainBlock(Long address);
    Exchange restartAfterDownload();
    Exchange sendMainImage();
    Exchange sendAsciiCommand(const QByteArray &command, bool soleAcknowledge);
    void waitFirstByte(SerialPort &p);
    QString noAnswer(); // nothing waiting after Timer3's wait, in a detail's words

    PanelLink &m_link;
};

} // namespace orv
