#pragma once
// One panel link on a port wired to simulated panels in process, its timers on a virtual clock and
// a reporter that keeps what was reported: what the programmers talk over, without a link control.
#include <memory>

#include "InProcessPort.h"
#include "PanelConfigs.h"
#include "PanelLink.h"
#include "RecordingReporter.h"
#include "SessionFixtures.h"
#include "VirtualClock.h"

namespace orv::test {

struct PanelLinkFixture {
    Session session;
    sim::VirtualClock clock;
    sim::PanelRack rack{sim::PortKind::Absent, clock};
    LinkTimers timers{clock};
    RecordingReporter reporter;
    std::unique_ptr<PanelLink> link;

    std::shared_ptr<sim::PanelModel> addPanel(int index, const sim::PanelConfig &config)
    {
        return rack.add(index, config);
    }

    // The link on port index i (COM i + 1), its port closed.
    PanelLink &start(int i)
    {
        link = std::make_unique<PanelLink>(Integer(i), rack.factory()(i), session, timers, reporter);
        return *link;
    }

    sim::InProcessPort &port() { return static_cast<sim::InProcessPort &>(link->port()); }

    void knowPanel(int i, const sim::PanelConfig &c) { KnowPanel(session, i, c); }
    void fillMainImage() { FillMainImage(session); }
    void fillSecondaryImage(int count) { FillSecondaryImage(session, count); }
};

} // namespace orv::test
