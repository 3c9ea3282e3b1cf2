#pragma once
// A link control wired to simulated panels in process, with the events it raised and what the
// tests look at.
#include <memory>

#include <QList>
#include <QObject>
#include <QStringList>

#include "InProcessPort.h"
#include "OrvantasLinkControl.h"
#include "PortGridPresenter.h"
#include "ProgressText.h"
#include "PanelModel.h"
#include "VirtualClock.h"

namespace orv::test {

inline constexpr int SecBlockWords = 8; // a 16-byte block covers 8 word addresses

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

// A panel that answers identification at 9600,n (found at the first setting of a sweep).
inline sim::PanelConfig QuickPanel()
{
    sim::PanelConfig c;
    c.type = 0;
    c.mainCode = {3, 17};
    c.secCode = {2, 5};
    c.serial = {0, 0, 0, 42};
    c.lineSetting = QStringLiteral("9600,n,8,2");
    return c;
}

// The panels answer and the engine waits in simulated time: `clock`.
struct LinkFixture {
    Session session;
    sim::VirtualClock clock;
    sim::PanelRack rack;
    std::unique_ptr<OrvantasLinkControl> link;
    std::unique_ptr<PortGridPresenter> grid; // the port labels the window would show
    QList<bool> busy;
    QList<int> helps;
    QStringList failures; // each failure reported, as "name on port index"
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
        QObject::connect(link.get(), &OrvantasLinkControl::failed, [this](LinkOutcome o) {
            failures << QStringLiteral("%1 on %2").arg(FailureName(*o.failure)).arg(o.port);
        });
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

    // What a search would have stored for this panel.
    void knowPanel(int i, const sim::PanelConfig &c)
    {
        PortRecord &r = session.PortRecords[i];
        r.PanelType = c.type;
        r.MainCodeMajor = c.mainCode[0];
        r.MainCodeMinor = c.mainCode[1];
        r.SecCodeMajor = c.secondaryPresent ? c.secCode[0] : 0;
        r.SecCodeMinor = c.secondaryPresent ? c.secCode[1] : 0;
        for (int k = 0; k < 4; ++k)
            r.Serial[k] = c.serial[k];
        r.Settings = c.lineSetting.leftJustified(16, QLatin1Char(' '));
        r.CommPort = Integer(i + 1);
        r.PanelFound = true;
        r.SecFound = c.secondaryPresent;
        r.Identified = true;
    }

    // A main image with every byte distinct from its neighbours, FE and FF included.
    void fillMainImage()
    {
        auto &img = session.images.MainImage;
        for (int a = 0; a < MainImageSize; ++a)
            img[a] = Byte(a * 7 + (a >> 8) + 3);
    }

    // `count` secondary blocks at word addresses 0, 8, 16, ... with data that needs escaping.
    void fillSecondaryImage(int count)
    {
        auto &blocks = session.images.SecImageBlocks;
        for (int k = 0; k < count; ++k) {
            blocks[k].Address = k * SecBlockWords;
            for (int d = 0; d < 17; ++d)
                blocks[k].Data[d] = Byte(0xF0 + k * 3 + d);
        }
        session.images.SecImageLast = Integer(count - 1);
    }
};

} // namespace orv::test
