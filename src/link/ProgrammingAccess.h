#pragma once
#include "OrvantasLinkControl.h"

namespace orv {

class PortProgramming;

// What the programming operations reach inside the link control, and nothing more: each port's
// panel link, the shared timers, the steps of a single-port search and the port announcements.
class ProgrammingAccess {
    friend class PortProgramming;

    explicit ProgrammingAccess(OrvantasLinkControl &link) : m_link(link) {}

    PanelLink &panel(int i) { return m_link.panel(i); }
    LinkTimers &timers() { return m_link.m_timers; }
    Clock &clock() { return m_link.m_clock; }

    void resetProgressDisplay() { m_link.ResetProgressDisplay(); }
    void openForSearch(int i) { m_link.OpenForSearch(i); }
    bool sendSearchRequest(int i, int k) { return m_link.SendSearchRequest(i, k); }
    void finishSearch(int i) { m_link.FinishSearch(i); }

    void announce(const PortEvent &event) { emit m_link.portEvent(event); }
    void portInfoChanged(int i) { emit m_link.portInfoChanged(i); }
    void identificationStarted(int i) { emit m_link.identificationStarted(i); }

    OrvantasLinkControl &m_link;
};

} // namespace orv
