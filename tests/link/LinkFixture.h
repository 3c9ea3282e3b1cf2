/*
 * Builds panel configurations and a bench that owns a session, a rack of simulated panels and the
 * link control made from them. start() must run before the other helpers, because they reach the
 * ports through the control it creates. It records each Busy, DisplayHelp and OrvantaSelected
 * emission in order, so a test can compare the whole sequence once a search returns.
 */
#pragma once
// A link control wired to simulated panels, with the events it raised.
#include <memory>

#include <QList>
#include <QObject>

#include "InProcessPort.h"
#include "OrvantasLinkControl.h"

namespace orv::test {

// secondaryPresent follows from sec: only {0, 0} means no secondary, so {0, 3} and {3, 0} both
// count as present.
inline sim::PanelConfig Panel(Byte type, const char *setting, std::array<Byte, 2> sec = {2, 5},
                              std::array<Byte, 4> serial = {0, 0, 0, 42}, std::array<Byte, 2> main = {3, 17})
{
    sim::PanelConfig c;
    c.type = type;
    c.lineSetting = QString::fromLatin1(setting);
    c.secCode = sec;
    c.secondaryPresent = !(sec[0] == 0 && sec[1] == 0);
    c.serial = serial;
    c.mainCode = main;
    return c;
}

struct LinkBench {
    Session session;
    sim::PanelRack rack{sim::PortKind::Absent};
    std::unique_ptr<OrvantasLinkControl> engine;
    QList<bool> busy;
    QList<int> helps;
    QList<int> selected;

    OrvantasLinkControl &start()
    {
        engine = std::make_unique<OrvantasLinkControl>(session, rack.factory());
        QObject::connect(engine.get(), &OrvantasLinkControl::Busy, [this](bool s) { busy << s; });
        QObject::connect(engine.get(), &OrvantasLinkControl::DisplayHelp, [this](int h) { helps << h; });
        QObject::connect(engine.get(), &OrvantasLinkControl::OrvantaSelected, [this](int p) { selected << p; });
        return *engine;
    }
    // The cast assumes the rack's factory made an InProcessPort for every index.
    sim::InProcessPort &port(int i) { return static_cast<sim::InProcessPort &>(engine->port(i)); }
    sim::PanelModel &panel(int i) { return *rack.panel(i); }
    bool anyPortOpen()
    {
        for (int i = 0; i < PortCount; ++i)
            if (engine->port(i).isOpen())
                return true;
        return false;
    }
    // Every write the port saw of these bytes.
    int writesOf(int i, const QByteArray &bytes)
    {
        // Only a whole write equal to bytes counts; a write that holds them among other bytes does
        // not.
        int n = 0;
        for (const auto &w : port(i).writes())
            n += w.bytes == bytes ? 1 : 0;
        return n;
    }
};

} // namespace orv::test
