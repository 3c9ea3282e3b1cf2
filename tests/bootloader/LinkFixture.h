#pragma once
// A link control wired to simulated panels in process, with what the tests look at.
#include <memory>

#include <QList>
#include <QStringList>

#include "InProcessPort.h"
#include "OrvantasLinkControl.h"
#include "PanelModel.h"

namespace orv::test {

inline constexpr int SecBlockWords = 8; // a 16-byte block covers 8 word addresses

struct LinkFixture {
    Session session;
    sim::PanelRack rack;
    std::unique_ptr<OrvantasLinkControl> link;
    QList<int> helps;
    QStringList captions;     // every progress text shown, in order, without repeats
    bool progressShown = false;

    explicit LinkFixture(sim::PortKind unmapped = sim::PortKind::Absent) : rack(unmapped) {}

    std::shared_ptr<sim::PanelModel> addPanel(int index, const sim::PanelConfig &config)
    {
        return rack.add(index, config);
    }

    OrvantasLinkControl &start()
    {
        link = std::make_unique<OrvantasLinkControl>(session, rack.factory());
        link->setProgressVisible(false);
        QObject::connect(link.get(), &OrvantasLinkControl::DisplayHelp, [this](int h) { helps << h; });
        QObject::connect(link.get(), &OrvantasLinkControl::progressChanged, [this] {
            if (link->progressVisible())
                progressShown = true;
            if (captions.isEmpty() || captions.last() != link->progressText())
                captions << link->progressText();
        });
        return *link;
    }

    sim::InProcessPort &port(int i) { return static_cast<sim::InProcessPort &>(link->port(i)); }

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

} // namespace orv::test
