#pragma once
// A link control wired to simulated panels in process, with the events it raised and what the
// tests look at.
#include <memory>

#include <QList>
#include <QObject>
#include <QStringList>

#include "InProcessPort.h"
#include "LinkControlAccess.h"
#include "OrvantasLinkControl.h"
#include "PanelConfigs.h"
#include "PortGridPresenter.h"
#include "ProgressText.h"
#include "SessionFixtures.h"
#include "VirtualClock.h"

namespace orv::test {

// The panels answer and the engine waits in simulated time: `clock`.
struct LinkFixture {
    Session session;
    sim::VirtualClock clock;
    sim::PanelRack rack;
    std::unique_ptr<OrvantasLinkControl> link;
    std::unique_ptr<PortGridPresenter> grid; // the port labels the window would show
    QList<bool> busy;
    QList<int> helps;
    QList<int> selected;
    QStringList captions; // every progress text shown, in order, without repeats
    bool progressShown = false;

    explicit LinkFixture(sim::PortKind unmapped = sim::PortKind::Absent) : rack(unmapped, clock) {}

    std::shared_ptr<sim::PanelModel> addPanel(int index, const sim::PanelConfig &config)
    {
        return rack.add(index, config);
    }

    // The link control as the window makes it, with the progress frame shown.
    OrvantasLinkControl &start()
    {
        link = std::make_unique<OrvantasLinkControl>(session, rack.factory(), clock);
        grid = std::make_unique<PortGridPresenter>(*link);
        QObject::connect(link.get(), &OrvantasLinkControl::Busy, [this](bool s) { busy << s; });
        QObject::connect(link.get(), &OrvantasLinkControl::DisplayHelp, [this](int h) { helps << h; });
        QObject::connect(link.get(), &OrvantasLinkControl::OrvantaSelected, [this](int p) { selected << p; });
        QObject::connect(link.get(), &OrvantasLinkControl::progressChanged, [this] {
            if (link->progressVisible())
                progressShown = true;
            const QString text = ProgressText(link->progressStep());
            if (captions.isEmpty() || captions.last() != text)
                captions << text;
        });
        return *link;
    }

    // The same with the progress frame hidden, so progressShown tells whether a job showed it.
    OrvantasLinkControl &startWithProgressHidden()
    {
        start();
        link->setProgressVisible(false);
        captions.clear();
        return *link;
    }

    const PortLabelState &label(int i) const { return grid->label(i); }
    sim::InProcessPort &port(int i) { return static_cast<sim::InProcessPort &>(link->port(i)); }
    sim::PanelModel &panel(int i) { return *rack.panel(i); }

    bool anyPortOpen()
    {
        for (int i = 0; i < PortCount; ++i)
            if (link->port(i).isOpen())
                return true;
        return false;
    }

    // Every write the port saw of these bytes.
    int writesOf(int i, const QByteArray &bytes)
    {
        int n = 0;
        for (const auto &w : port(i).writes())
            n += w.bytes == bytes ? 1 : 0;
        return n;
    }

    // The link control's own: port i's panel link, and the timers all its links share.
    PanelLink &linkOf(int i) { return LinkControlAccess::panel(*link, i); }
    LinkTimers &timers() { return LinkControlAccess::timers(*link); }

    void knowPanel(int i, const sim::PanelConfig &c) { KnowPanel(session, i, c); }
    void fillMainImage() { FillMainImage(session); }
    void fillSecondaryImage(int count) { FillSecondaryImage(session, count); }
};

} // namespace orv::test
