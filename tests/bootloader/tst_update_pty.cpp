// A whole update of one simulated panel over a pseudo-terminal, through the real serial port path.
#include <QtTest>

#include "FailureOf.h"
#include "OrvantasLinkControl.h"
#include "PortGridPresenter.h"
#include "PortMap.h"
#include "PortProgramming.h"
#include "PtyTransport.h"

using namespace orv;
using orv::test::FailureOf;

namespace {

// Its codes after an update match the package's codes set below, so the search that follows
// programming finds it up to date.
sim::PanelConfig PtyPanel()
{
    sim::PanelConfig c;
    c.type = 12;
    c.mainCode = {1, 4};
    c.secCode = {1, 2};
    c.serial = {0, 1, 2, 3};
    c.lineSetting = QStringLiteral("9600,o,8,2");
    c.codesAfterUpdate = sim::PanelCodes{{2, 0}, {2, 1}};
    return c;
}

void fillImages(Images &images, int secBlocks)
{
    for (int a = 0; a < MainImageSize; ++a)
        images.MainImage[a] = Byte(a * 13 + (a >> 7));
    for (int k = 0; k < secBlocks; ++k) {
        // Blocks sit at word addresses 0, 8, 16 and so on, one 16-byte block per 8 words.
        images.SecImageBlocks[k].Address = k * 8;
        for (int d = 0; d < 17; ++d)
            images.SecImageBlocks[k].Data[d] = Byte(0x4F + k * 29 + d * 11); // FE, FF, 55 and 'O' among them
    }
    // This is the index of the last block, so 12 blocks give 11.
    images.SecImageLast = Integer(secBlocks - 1);
}

} // namespace

class UpdateOverPty : public QObject {
    Q_OBJECT
private slots:
    void wholeUpdate()
    {
        auto panel = std::make_shared<sim::PanelModel>(PtyPanel());
        sim::PtyTransport pty(panel);
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));

        Session session;
        session.package.PackageType = 12;
        session.package.PackageMainCode = {2, 0};
        session.package.PackageSecCode = {2, 1};
        fillImages(session.images, 12);
        const int Port = 4; // COM5
        // PortMap keys are COM numbers, one above the port index: index 4 is COM5, mapped to the
        // pty's device path.
        auto map = std::make_shared<PortMap>(QMap<int, QString>{{Port + 1, pty.devicePath()}});
        OrvantasLinkControl link(session, MakeSerialPortFactory(map));
        const PortGridPresenter grid(link);
        QList<int> helps;
        connect(&link, &OrvantasLinkControl::DisplayHelp, this, [&helps](int h) { helps << h; });

        link.FindOrvantas();
        QVERIFY(session.PortRecords[Port].Selectable);
        // The search stores the setting padded with spaces to 16 characters: these 10 characters
        // plus 6 spaces.
        QCOMPARE(session.PortRecords[Port].Settings, QStringLiteral("9600,o,8,2      "));

        PortProgramming programming(link);
        QCOMPARE(FailureOf(programming.ProgramOrvantaMain(Port)), QString());
        // Main first, then secondary; each outcome must carry no failure.
        QCOMPARE(FailureOf(programming.ProgramORV2(Port, false)), QString());
        QCOMPARE(helps, QList<int>());

        // The panel holds MainImage 0..3DFF and every secondary block, byte for byte.
        const QByteArray image(reinterpret_cast<const char *>(session.images.MainImage.data()), 0x3E00);
        QCOMPARE(panel->mainMemory().left(0x3E00).toHex(), image.toHex());
        QCOMPARE(panel->secondaryBlocks().size(), 12);
        for (int k = 0; k < 12; ++k) {
            const ImageBlock &b = session.images.SecImageBlocks[k];
            // Blocks are looked up by their address and compared on the first 16 of their 17 data
            // bytes.
            QCOMPARE(panel->secondaryBlocks().value(int(b.Address)).toHex(),
                     QByteArray(reinterpret_cast<const char *>(b.Data.data()), 16).toHex());
        }
        // Searched again afterwards: the new codes, already up to date.
        QVERIFY(panel->updated());
        // A blue label means the search after programming found the panel up to date.
        QCOMPARE(grid.label(Port).backColor, Colour::Blue);
        QVERIFY(!link.port(Port).isOpen());
    }

    // The panel is pulled off mid-transfer: a failed step with its help code, no hang, no crash.
    void pulledMidTransfer()
    {
        sim::PanelConfig config = PtyPanel();
        // The panel is pulled away after it has taken 5 main blocks.
        config.faults.pullAfterMainBlocks = 5;
        auto panel = std::make_shared<sim::PanelModel>(config);
        sim::PtyTransport pty(panel);
        QVERIFY(pty.start());

        Session session;
        session.package.PackageType = 12;
        fillImages(session.images, 2);
        // COM1 maps to port index 0.
        auto map = std::make_shared<PortMap>(QMap<int, QString>{{1, pty.devicePath()}});
        OrvantasLinkControl link(session, MakeSerialPortFactory(map));
        const PortGridPresenter grid(link);
        QList<int> helps;
        connect(&link, &OrvantasLinkControl::DisplayHelp, this, [&helps](int h) { helps << h; });

        link.FindOrvantas();
        QVERIFY(session.PortRecords[0].Selectable);
        QCOMPARE(FailureOf(PortProgramming(link).ProgramOrvantaMain(0)), QStringLiteral("MainImageRefused"));
        // Help 10, the image step's code, is shown once. The progress is hidden and the port is
        // closed after the failure.
        QCOMPARE(helps, QList<int>({10}));
        QVERIFY(!link.progressVisible());
        QVERIFY(!link.port(0).isOpen());
    }
};

QTEST_GUILESS_MAIN(UpdateOverPty)
#include "tst_update_pty.moc"
