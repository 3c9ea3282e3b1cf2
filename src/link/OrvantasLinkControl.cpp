#include "OrvantasLinkControl.h"

#include "LinkProtocol.h"
#include "ModelTable.h"
#include "Waits.h"

namespace orv {

OrvantasLinkControl::OrvantasLinkControl(Session &session, PortFactory factory, Clock &clock, QObject *parent)
    : QObject(parent),
      Timer1(clock, Timer1DesignMs),
      Timer2(clock, Timer2DesignMs),
      Timer3(clock, Timer3DesignMs),
      m_session(session),
      m_clock(clock)
{
    for (int i = 0; i < PortCount; ++i) {
        m_ports[i] = factory(i);
        m_ports[i]->setParent(nullptr);
    }
}

OrvantasLinkControl::~OrvantasLinkControl()
{
    for (auto &p : m_ports)
        if (p && p->isOpen())
            p->close();
}

bool OrvantasLinkControl::PlateIsCompatible(Integer OrvantaTypefromPort) const
{
    return orv::PlateIsCompatible(OrvantaTypefromPort, m_session.package.PackageType);
}

void OrvantasLinkControl::endHold()
{
    if (--m_holds > 0)
        return;
    for (auto &p : m_ports)
        p->releaseLock();
}

void OrvantasLinkControl::StopNow()
{
    StopRequested = true;
}

void OrvantasLinkControl::EnableSelection()
{
    setCommFrameEnabled(true);
}

void OrvantasLinkControl::DisableSelection()
{
    setCommFrameEnabled(false);
}

void OrvantasLinkControl::labelClicked(int i)
{
    if (i < 0 || i >= PortCount || !m_commFrameEnabled)
        return;
    // The test is on the colours shown: only a panel that matches the package is black on green.
    if (m_labels[i].foreColor == Colour::Black && m_labels[i].backColor == Colour::Green)
        emit OrvantaSelected(i);
}

void OrvantasLinkControl::ReopenAt(int i, const QString &lineSetting)
{
    SerialPort &p = port(i);
    if (p.isOpen())
        p.close();
    p.setSettings(lineSetting);
    p.open();
}

void OrvantasLinkControl::PreparePort(int i)
{
    ReopenAt(i, TableText(NormalLinkSetting));
}

void OrvantasLinkControl::CloseIfOpen(int i)
{
    if (port(i).isOpen())
        port(i).close();
}

void OrvantasLinkControl::Fail(LinkFailure failure, Integer port)
{
    emit failed(LinkOutcome{failure, port});
    emit DisplayHelp(HelpCodeFor(failure));
}

void OrvantasLinkControl::Wait40ms()
{
    WaitMilliseconds(m_clock, ShortPauseMs);
}

void OrvantasLinkControl::Wait100ms()
{
    WaitMilliseconds(m_clock, PauseMs);
}

void OrvantasLinkControl::setLabelCaption(int i, const QString &caption)
{
    if (m_labels[i].caption == caption)
        return;
    m_labels[i].caption = caption;
    emit labelChanged(i);
}

void OrvantasLinkControl::setLabelColours(int i, ColorValue fore, ColorValue back)
{
    if (m_labels[i].foreColor == fore && m_labels[i].backColor == back)
        return;
    m_labels[i].foreColor = fore;
    m_labels[i].backColor = back;
    emit labelChanged(i);
}

void OrvantasLinkControl::setCommFrameEnabled(bool enabled)
{
    if (m_commFrameEnabled == enabled)
        return;
    m_commFrameEnabled = enabled;
    emit commFrameEnabledChanged(enabled);
}

void OrvantasLinkControl::setProgressVisible(bool visible)
{
    if (m_progressVisible == visible)
        return;
    m_progressVisible = visible;
    emit progressChanged();
}

void OrvantasLinkControl::setProgressMax(int max)
{
    m_progressMax = max;
    emit progressChanged();
}

void OrvantasLinkControl::setProgressValue(int value)
{
    m_progressValue = value;
    emit progressChanged();
}

void OrvantasLinkControl::setProgressText(const QString &text)
{
    m_progressText = text;
    emit progressChanged();
}

} // namespace orv
