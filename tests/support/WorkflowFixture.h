#pragma once
// The workflow over an engine whose ports are simulated panels in process; no widgets.
#include <memory>

#include "AppFixture.h"
#include "InProcessPort.h"
#include "OrvantasLinkControl.h"
#include "UpdateWorkflow.h"
#include "VirtualClock.h"

namespace appfixture {

// The buttons of each mode, written out by hand:  Load   Find   Stop   Emerg  SecRep About  Exit
inline ButtonStates ModeButtons(int mode)
{
    switch (mode) {
    case 0: return {true, false, false, false, false, true, true};
    case 1: return {true, true, false, true, false, true, true};
    case 2: return {false, false, true, false, false, false, false};
    case 3: return {false, false, false, false, false, false, false};
    case 4: return {true, true, false, true, true, true, true};
    }
    qFatal("no mode %d", mode);
}

// The panels answer and the engine waits in simulated time: `clock`.
struct Flow {
    Workspace ws;
    sim::VirtualClock clock;
    sim::PanelRack rack{sim::PortKind::Absent, clock};
    std::unique_ptr<OrvantasLinkControl> link;
    std::unique_ptr<FirmwarePackage> package;
    std::unique_ptr<UpdateWorkflow> flow;
    QList<int> helps;
    QList<RunOutcome> outcomes; // every run's, as it ended

    std::shared_ptr<sim::PanelModel> add(int index, const sim::PanelConfig &config) { return rack.add(index, config); }

    UpdateWorkflow &start()
    {
        link = std::make_unique<OrvantasLinkControl>(ws.session, rack.factory(), clock);
        package = std::make_unique<FirmwarePackage>(ws.session);
        flow = std::make_unique<UpdateWorkflow>(ws.session, *link, *package);
        QObject::connect(flow.get(), &UpdateWorkflow::helpRequested, [this](int code) { helps << code; });
        QObject::connect(flow.get(), &UpdateWorkflow::runEnded, [this](const RunOutcome &o) { outcomes << o; });
        return *flow;
    }

    // Loads a package as the Load button does (mode 2, details, then the search).
    void load(const QString &path)
    {
        package->PackagePath = path;
        flow->OpenPackage();
    }

    ButtonStates mode(int m) const { return ModeButtons(m); }
};

} // namespace appfixture

namespace QTest {
template <> inline char *toString(const orv::ButtonStates &b)
{
    return qstrdup(QStringLiteral("Load=%1 Find=%2 Stopper=%3 Emergency=%4 SecReprog=%5 About=%6 Exit=%7")
                       .arg(b.Load).arg(b.Find).arg(b.Stopper).arg(b.Emergency).arg(b.SecReprog)
                       .arg(b.CommandAbout).arg(b.Done).toLatin1().constData());
}
} // namespace QTest
