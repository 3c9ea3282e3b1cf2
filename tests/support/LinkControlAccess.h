#pragma once
// The tests' way to what the link control keeps to itself: its panel links, timers and steps.
#include "OrvantasLinkControl.h"

namespace orv {

struct LinkControlAccess {
    static PanelLink &panel(OrvantasLinkControl &link, int i) { return link.panel(i); }
    static LinkTimers &timers(OrvantasLinkControl &link) { return link.m_timers; }
    static bool HandleSearchReply(OrvantasLinkControl &link, int i, bool singlePort)
    {
        return link.HandleSearchReply(i, singlePort);
    }
};

} // namespace orv
