/*
 * Builds the engine's sixteen panel links over one shared set of timers and the session, and keeps
 * the state the faces watch: whether the grid takes clicks and the progress frame. The grid and
 * progress-visible setters emit only when the value changes, the progress max, value and step
 * setters on every call. Failures the links report arrive through Fail and leave as DisplayHelp.
 */
#include "OrvantasLinkControl.h"

#include "LinkProtocol.h"
#include "ModelTable.h"

namespace orv {

OrvantasLinkControl::OrvantasLinkControl(Session &session, PortFactory factory, Clock &clock, QObject *parent)
    : QObject(parent), m_timers(clock), m_session(session), m_clock(clock)
{
    // Each link gets this object as its reporter, the same timers and the session; factory(i)
    // supplies port i.
    LinkReporter &reporter = *this;
    for (int i = 0; i < PortCount; ++i)
        m_links[i] = std::make_unique<PanelLink>(Integer(i), factory(i), session, m_timers, reporter);
}

OrvantasLinkControl::~OrvantasLinkControl() = default;

bool OrvantasLinkControl::PlateIsCompatible(Integer OrvantaTypefromPort) const
{
    return orv::PlateIsCompatible(OrvantaTypefromPort, m_session.package.PackageType);
}

void OrvantasLinkControl::endHold()
{
    // Holds nest: only the end of the outermost hold releases locks, and it asks every port, which
    // an open port ignores.
    if (--m_holds > 0)
        return;
    for (auto &link : m_links)
        link->port().releaseLock();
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

void OrvantasLinkControl::SelectPanel(int i)
{
    // Clicks outside 0..15, or while the grid is disabled, are dropped without a signal.
    if (i < 0 || i >= PortCount || !m_commFrameEnabled)
        return;
    emit OrvantaSelected(i);
}

void OrvantasLinkControl::OpenPortAtLinkSetting(int i)
{
    if (i < 0 || i >= PortCount)
        return;
    panel(i).prepare();
}

void OrvantasLinkControl::Fail(const LinkOutcome &outcome)
{
    // A success outcome shows nothing.
    if (outcome.failure)
        emit DisplayHelp(HelpCodeFor(*outcome.failure));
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

void OrvantasLinkControl::setProgressStep(const ProgressStep &step)
{
    m_progressStep = step;
    emit progressChanged();
}

} // namespace orv
