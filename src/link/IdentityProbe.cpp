// A single identification request at a known setting: how a watcher tells whether its panel is
// still on the cable without a whole search.
#include "OrvantasLinkControl.h"

#include "CommandFrames.h"
#include "LinkProtocol.h"
#include "Waits.h"

namespace orv {

OrvantasLinkControl::Probe OrvantasLinkControl::ProbeIdentification(Integer which, const QString &lineSetting)
{
    const PortHold hold(*this);
    Probe probe;
    if (which < 0 || which >= PortCount)
        return probe;
    SerialPort &p = port(which);
    if (p.isOpen())
        p.close();
    p.setCommPort(which + 1);
    panel(which).reopenAt(lineSetting);
    if (!p.isOpen())
        return probe;
    probe.opened = true;
    p.flush();
    p.write(SetupMagicBytes());
    StartTimeout(m_timers.Timer2, SweepWaitMs);
    WaitWhile(m_timers.Timer2, [&p] { return p.isOpen() && p.bytesWaiting() < IdentificationReplySize; }, true);
    PumpEvents();
    if (p.isOpen() && p.bytesWaiting() >= IdentificationReplySize) {
        const QByteArray reply = p.readAll();
        if (ReplyChecksOut(reply))
            probe.reply = reply;
    }
    if (!p.isOpen() && probe.reply.isEmpty())
        probe.opened = false; // cut off under the request: the device left
    // The identification request leaves a panel waiting in its setup mode.
    if (!probe.reply.isEmpty())
        panel(which).restart();
    if (p.isOpen())
        p.close();
    return probe;
}

} // namespace orv
