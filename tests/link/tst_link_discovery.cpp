// The search for panels over in-process simulated panels.
#include <QtTest>

#include "CommandFrames.h"
#include "LinkFixture.h"
#include "LinkTables.h"

using namespace orv;
using namespace orv::test;

namespace {
// The identity request; counting its writes on a port shows how many line settings the sweep tried
// there.
const QByteArray Magic = QByteArrayLiteral("ORVSETUP");
const QString CrLf = QStringLiteral("\r\n");
} // namespace

// Expensive searches are run once, by the first data row, and kept in m_full and m_clicks, so
// later rows only read the results of that shared search.
class LinkDiscovery : public QObject {
    Q_OBJECT
    std::unique_ptr<LinkFixture> m_full;
    std::unique_ptr<LinkFixture> m_clicks;
private slots:
    // Destroys the shared fixtures, and with them their controls and simulated ports, once every
    // row has run.
    void cleanupTestCase()
    {
        m_full.reset();
        m_clicks.reset();
    }

    // One search over every kind of port; each row is one port's outcome.
    void fullSearch_data()
    {
        // index is the port, fore and back are colours held as uint, panelType -1 means no panel,
        // and settings is the record's setting padded with spaces to 16 characters.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<uint>("fore");
        QTest::addColumn<uint>("back");
        QTest::addColumn<int>("panelType");
        QTest::addColumn<QString>("settings");
        // Caption for a type 1 panel with Panel()'s default codes: main 3.17, secondary 2.5,
        // serial 0.0.0.42.
        const QString long1 = "Panel is Orvanta 5161\r\nMain code = 3.17\r\nSec code = 2.5\r\nSer. = 0.0.0.42\r\n";
        QTest::newRow("match at 9600,n") << 0 << long1 << uint(Colour::Black) << uint(Colour::Green) << 1 << "9600,n,8,2      ";
        QTest::newRow("match at 9600,e") << 1 << long1 << uint(Colour::Black) << uint(Colour::Green) << 1 << "9600,e,8,2      ";
        // The package is type 1, so a type 2 panel is identified but keeps button colours and
        // cannot be selected.
        QTest::newRow("other type at 38400,e")
            << 3 << "Panel is Orvanta 5162\r\nMain code = 3.17\r\nSec code = 2.5\r\nSer. = 0.0.0.42\r\n"
            << uint(Colour::ButtonText) << uint(Colour::ButtonFace) << 2 << "38400,e,8,2     ";
        // A panel without a secondary shows white on red, and its caption has no serial value and
        // no closing CrLf.
        QTest::newRow("no secondary at 57600,o")
            << 5 << "Panel is Orvanta 5161\r\nMain code = 3.17\r\nNo Sec found\r\nSer. unknown" << uint(Colour::White)
            << uint(Colour::Red) << 1 << "57600,o,8,2     ";
        // A reply longer than expected still identifies the panel.
        QTest::newRow("eleven-byte reply at 115200,n") << 15 << long1 << uint(Colour::Black) << uint(Colour::Green) << 1
                                                       << "115200,n,8,2    ";
        // Only a secondary code with both parts zero counts as absent, so 0.3 and 3.0 are both
        // secondaries.
        QTest::newRow("secondary code 0.3 is a secondary")
            << 4 << "Panel is Orvanta 5161\r\nMain code = 3.17\r\nSec code = 0.3\r\nSer. = 0.0.0.42\r\n"
            << uint(Colour::Black) << uint(Colour::Green) << 1 << "19200,n,8,2     ";
        QTest::newRow("secondary code 3.0 is a secondary")
            << 6 << "Panel is Orvanta 5161\r\nMain code = 3.17\r\nSec code = 3.0\r\nSer. = 0.0.0.42\r\n"
            << uint(Colour::Black) << uint(Colour::Green) << 1 << "19200,e,8,2     ";
        // A port that opens but never answers is tried at every setting and ends as not found.
        QTest::newRow("silent port") << 7 << "No Orvanta panel found" << uint(Colour::ButtonText)
                                     << uint(Colour::ButtonFace) << -1 << QString();
        QTest::newRow("absent port") << 9 << "No Port" << uint(Colour::ButtonText) << uint(Colour::ButtonFace) << -1
                                     << QString();
        // A corrupt or nine-byte identity reply, or bytes ahead of it, leaves the port
        // unidentified, and it is still tried at all 15 settings.
        QTest::newRow("corrupt reply") << 12 << "No Orvanta panel found" << uint(Colour::ButtonText)
                                       << uint(Colour::ButtonFace) << -1 << QString();
        QTest::newRow("nine-byte reply") << 14 << "No Orvanta panel found" << uint(Colour::ButtonText)
                                         << uint(Colour::ButtonFace) << -1 << QString();
        QTest::newRow("garbage before the reply") << 2 << "No Orvanta panel found" << uint(Colour::ButtonText)
                                                  << uint(Colour::ButtonFace) << -1 << QString();
    }
    void fullSearch()
    {
        // The setup runs only for the first row; QTest calls rows in order and every row reads the
        // same bench.
        if (!m_full) { // one search serves every row
            m_full = std::make_unique<LinkFixture>();
            LinkFixture *bench = m_full.get();
            // Package type 1 decides which panels turn green; type 2 on port 3 does not match.
            bench->session.package.PackageType = 1;
            auto &rack = bench->rack;
            rack.add(0, Panel(1, "9600,n,8,2"));
            rack.add(1, Panel(1, "9600,e,8,2"));
            rack.add(3, Panel(2, "38400,e,8,2"));
            rack.add(5, Panel(1, "57600,o,8,2", {0, 0}));
            // Ports 4 and 6 share the 19200 speed but differ in parity, and their secondary codes
            // each have one zero part.
            rack.add(4, Panel(1, "19200,n,8,2", {0, 3}));
            rack.add(6, Panel(1, "19200,e,8,2", {3, 0}));
            sim::PanelConfig longReply = Panel(1, "115200,n,8,2");
            longReply.faults.idReply = sim::IdReply::Long;
            rack.add(15, longReply);
            rack.setKind(7, sim::PortKind::Silent);
            sim::PanelConfig corrupt = Panel(1, "19200,o,8,2");
            corrupt.faults.idReply = sim::IdReply::Corrupt;
            rack.add(12, corrupt);
            sim::PanelConfig shortReply = Panel(1, "9600,n,8,2");
            shortReply.faults.idReply = sim::IdReply::Short;
            rack.add(14, shortReply);
            sim::PanelConfig garbage = Panel(1, "9600,o,8,2");
            // Two stray bytes arrive before the identity reply on port 2.
            garbage.faults.garbageBeforeIdentity = QByteArray::fromHex("5500");
            rack.add(2, garbage);
            OrvantasLinkControl &engine = bench->start();
            engine.FindOrvantas();
            // Busy goes true then false exactly once for the whole sweep over all ports.
            QCOMPARE(bench->busy, QList<bool>({true, false}));
            QVERIFY(bench->helps.isEmpty());
            // After the sweep every port is closed, the search flag is down and the grid stays
            // disabled.
            QVERIFY(!bench->anyPortOpen());
            QVERIFY(!engine.isSearching());
            QVERIFY(!engine.commFrameEnabled());
            QCOMPARE(engine.progressValue(), 10);
            QCOMPARE(ProgressText(engine.progressStep()), QStringLiteral("0%"));
        }
        LinkFixture *bench = m_full.get();
        QFETCH(int, index);
        QFETCH(QString, caption);
        QFETCH(uint, fore);
        QFETCH(uint, back);
        QFETCH(int, panelType);
        QFETCH(QString, settings);
        // A reference into the session, so each row reads what the shared search stored for its
        // port.
        const PortRecord &r = bench->session.PortRecords[index];
        QCOMPARE(bench->label(index).caption, caption);
        QCOMPARE(uint(bench->label(index).foreColor), fore);
        QCOMPARE(uint(bench->label(index).backColor), back);
        QCOMPARE(int(r.PanelType), panelType);
        // Identified and PanelFound both hold exactly when a panel type was expected; Selectable
        // holds exactly when the background is green.
        QCOMPARE(r.Identified, panelType >= 0);
        QCOMPARE(r.PanelFound, panelType >= 0);
        QCOMPARE(r.NoPort, caption == QLatin1String("No Port"));
        QCOMPARE(r.Selectable, back == Colour::Green);
        if (panelType >= 0) {
            QCOMPARE(r.Settings, settings);
            // CommPort counts from one: index 0 is port 1, index 15 is port 16.
            QCOMPARE(int(r.CommPort), index + 1);
            QCOMPARE(int(r.MainCodeMajor), 3);
            QCOMPARE(int(r.MainCodeMinor), 17);
            // A red background marks the missing secondary.
            QCOMPARE(r.SecFound, back != Colour::Red);
            // The stored serial keeps 42 only when a secondary was found; the no-secondary row on
            // port 5 expects 0.0.0.0.
            QCOMPARE(r.Serial, (std::array<Integer, 4>{0, 0, 0, r.SecFound ? Integer(42) : Integer(0)}));
            // restarted once at the command setting, identified once at its own
            sim::PanelModel &panel = bench->panel(index);
            QCOMPARE(panel.count(QStringLiteral("FF44BD")), 1);
            QCOMPARE(panel.count(QStringLiteral("ORVSETUP")), 1);
            // Whatever setting the panel answered at, the last write on its port is the 0x44
            // command frame sent at 38400,n,8,2.
            QCOMPARE(bench->port(index).writes().last().bytes, CommandFrame(0x44));
            QCOMPARE(bench->port(index).writes().last().settings, QStringLiteral("38400,n,8,2"));
        } else if (!r.NoPort) {
            QCOMPARE(bench->writesOf(index, Magic), 15); // tried at every setting
        }
        // An absent port fails to open with the reason absent, so nothing is ever written to it.
        if (QTest::currentDataTag() == QByteArray("absent port")) {
            QCOMPARE(bench->port(index).openFailure(), QStringLiteral("absent"));
            QVERIFY(bench->port(index).writes().isEmpty());
        }
    }

    // Only black on green is clickable, and only while the grid is enabled; one search (and one
    // single search for the white-on-blue label) serves every row.
    void clickRule_data()
    {
        // Index -1 and 16 lie outside the grid and must raise nothing.
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("gridEnabled");
        QTest::addColumn<bool>("raised");
        QTest::newRow("black on green") << 0 << true << true;
        QTest::newRow("black on green, grid disabled") << 0 << false << false;
        QTest::newRow("button colours") << 1 << true << false;
        QTest::newRow("white on red") << 2 << true << false;
        QTest::newRow("white on blue") << 3 << true << false;
        QTest::newRow("no port") << 5 << true << false;
        QTest::newRow("below the grid") << -1 << true << false;
        QTest::newRow("past the grid") << 16 << true << false;
    }
    void clickRule()
    {
        // Package 3.17 / 2.5, type 1: port 0 holds secondary 2.6 so it turns green, port 1 is type
        // 2, port 2 has no secondary, and port 3 matches the package exactly.
        if (!m_clicks) {
            m_clicks = std::make_unique<LinkFixture>();
            LinkFixture &bench = *m_clicks;
            bench.session.package.PackageType = 1;
            bench.session.package.PackageMainCode = {3, 17};
            bench.session.package.PackageSecCode = {2, 5};
            bench.rack.add(0, Panel(1, "9600,n,8,2", {2, 6}));
            bench.rack.add(1, Panel(2, "9600,n,8,2", {2, 6}));
            bench.rack.add(2, Panel(1, "9600,n,8,2", {0, 0}));
            bench.rack.add(3, Panel(1, "9600,n,8,2"));
            OrvantasLinkControl &engine = bench.start();
            engine.FindOrvantas();
            // The single search on port 3 finds the panel up to date and turns its label white on
            // blue.
            QVERIFY(engine.FindSingleOrvanta(3));
            QCOMPARE(bench.label(3).backColor, Colour::Blue);
            QCOMPARE(bench.label(0).backColor, Colour::Green);
            QVERIFY2(!engine.commFrameEnabled(), "a search leaves the grid disabled");
        }
        QFETCH(int, index);
        QFETCH(bool, gridEnabled);
        QFETCH(bool, raised);
        LinkFixture &bench = *m_clicks;
        OrvantasLinkControl &engine = *bench.link;
        // The bench is shared across rows, so selections left by an earlier row are cleared first.
        bench.selected.clear();
        // Selection is set for each row because the search left the grid disabled.
        if (gridEnabled)
            engine.EnableSelection();
        else
            engine.DisableSelection();
        bench.grid->click(index);
        // A clickable label raises OrvantaSelected once with its own index; any other click raises
        // nothing.
        QCOMPARE(bench.selected, raised ? QList<int>{index} : QList<int>());
    }

    // Which panels a package may update: by type, or by family and serial when restricted.
    void packageMatch_data()
    {
        QTest::addColumn<int>("packageType");
        QTest::addColumn<QList<int>>("packageSerial");
        QTest::addColumn<int>("panelType");
        QTest::addColumn<bool>("selectable");
        QTest::newRow("unrestricted, same type") << 1 << QList<int>{0, 0, 0, 0} << 1 << true;
        QTest::newRow("unrestricted, other type of the family") << 1 << QList<int>{0, 0, 0, 0} << 2 << false;
        QTest::newRow("restricted, other type of the family") << 1 << QList<int>{0, 0, 0, 42} << 2 << true;
        QTest::newRow("restricted, other serial") << 1 << QList<int>{0, 0, 0, 43} << 1 << false;
        QTest::newRow("restricted, other family") << 1 << QList<int>{0, 0, 0, 42} << 3 << false;
        QTest::newRow("restricted, 5120 family") << 14 << QList<int>{0, 0, 0, 42} << 12 << true;
        QTest::newRow("restricted package of type 3, panel of type 2") << 3 << QList<int>{0, 0, 0, 42} << 2 << false;
        QTest::newRow("restricted package of type 2, panel of type 3") << 2 << QList<int>{0, 0, 0, 42} << 3 << false;
    }
    void packageMatch()
    {
        QFETCH(int, packageType);
        QFETCH(QList<int>, packageSerial);
        QFETCH(int, panelType);
        QFETCH(bool, selectable);
        // Each row builds its own bench with a single panel on port 4.
        LinkFixture bench;
        bench.session.package.PackageType = Integer(packageType);
        for (int j = 0; j < 4; ++j)
            bench.session.package.PackageSerial[j] = Integer(packageSerial[j]);
        bench.rack.add(4, Panel(Byte(panelType), "9600,n,8,2"));
        OrvantasLinkControl &engine = bench.start();
        engine.StopNow(); // with no search running it only sets the flag; the search clears it
        engine.FindOrvantas();
        QCOMPARE(bench.session.PortRecords[4].Selectable, selectable);
        // A selectable panel is shown green; every other identified panel keeps the button face.
        QCOMPARE(bench.label(4).backColor, selectable ? Colour::Green : Colour::ButtonFace);
        // Identification happens whether or not the package may update the panel.
        QCOMPARE(bench.session.PortRecords[4].Identified, true);
    }

    void singleSearch_data()
    {
        QTest::addColumn<int>("packageType");
        QTest::addColumn<int>("serial3");    // last part of the package serial; 0: unrestricted
        QTest::addColumn<QList<int>>("codes"); // package main and secondary codes
        QTest::addColumn<int>("panelType");
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<bool>("result");
        QTest::addColumn<uint>("fore");
        QTest::addColumn<uint>("back");
        // Codes newer than the panel's 3.17 / 2.5 in both main and secondary.
        const QList<int> newer{3, 18, 2, 6};
        // Codes equal to the panel's give white on blue, and the search still returns true.
        QTest::newRow("up to date") << 1 << 0 << QList<int>{3, 17, 2, 5} << 1 << true << true << uint(Colour::White)
                                    << uint(Colour::Blue);
        QTest::newRow("matches") << 1 << 0 << newer << 1 << true << true << uint(Colour::Black) << uint(Colour::Green);
        // The panel holds 3.17 / 2.5. All four parts must be equal: one part of the package's codes
        // higher or lower, the others equal, is a panel to write.
        const QList<QPair<const char *, QList<int>>> onePartDiffers{
            {"main major higher", {4, 17, 2, 5}}, {"main major lower", {2, 17, 2, 5}},
            {"main minor higher", {3, 18, 2, 5}}, {"main minor lower", {3, 16, 2, 5}},
            {"secondary major higher", {3, 17, 3, 5}}, {"secondary major lower", {3, 17, 1, 5}},
            {"secondary minor higher", {3, 17, 2, 6}}, {"secondary minor lower", {3, 17, 2, 4}},
        };
        // Each of the eight one-part differences expects a true result and black on green.
        for (const auto &[name, codes] : onePartDiffers)
            QTest::newRow(name) << 1 << 0 << codes << 1 << true << true << uint(Colour::Black) << uint(Colour::Green);
        // With serial 42 restricting a type 1 package, the single search on a type 2 panel returns
        // true but leaves button colours.
        QTest::newRow("restricted needs the same type")
            << 1 << 42 << newer << 2 << true << true << uint(Colour::ButtonText) << uint(Colour::ButtonFace);
        QTest::newRow("restricted, same type") << 2 << 42 << newer << 2 << true << true << uint(Colour::Black)
                                               << uint(Colour::Green);
        // Without a secondary the single search returns false and shows white on red.
        QTest::newRow("no secondary") << 1 << 0 << newer << 1 << false << false << uint(Colour::White)
                                      << uint(Colour::Red);
    }
    void singleSearch()
    {
        QFETCH(int, packageType);
        QFETCH(int, serial3);
        QFETCH(QList<int>, codes);
        QFETCH(int, panelType);
        QFETCH(bool, secondary);
        QFETCH(bool, result);
        QFETCH(uint, fore);
        QFETCH(uint, back);
        LinkFixture bench;
        PackageGlobals &pkg = bench.session.package;
        pkg.PackageType = Integer(packageType);
        // A serial3 of 0 makes the whole package serial zero, which leaves the package
        // unrestricted.
        pkg.PackageSerial = {0, 0, 0, Integer(serial3)};
        pkg.PackageMainCode = {Integer(codes[0]), Integer(codes[1])};
        pkg.PackageSecCode = {Integer(codes[2]), Integer(codes[3])};
        // Port 6 answers at 19200,n,8,2, so its stored setting is known in advance.
        bench.rack.add(6, Panel(Byte(panelType), "19200,n,8,2", secondary ? std::array<Byte, 2>{2, 5}
                                                                           : std::array<Byte, 2>{0, 0}));
        // A second panel on port 7 shows that the single search touches no other port.
        bench.rack.add(7, Panel(Byte(panelType), "9600,n,8,2"));
        OrvantasLinkControl &engine = bench.start();
        // Selection is enabled first so the test can see the single search disable it.
        engine.EnableSelection();
        QCOMPARE(engine.FindSingleOrvanta(6), result);
        // A single search raises no Busy at all, unlike FindOrvantas.
        QVERIFY(bench.busy.isEmpty());
        QVERIFY(!engine.commFrameEnabled());
        QCOMPARE(uint(bench.label(6).foreColor), fore);
        QCOMPARE(uint(bench.label(6).backColor), back);
        QCOMPARE(bench.session.PortRecords[6].Selectable, back == Colour::Green);
        // The stored setting is padded to 16 characters: 11 characters and 5 spaces.
        QCOMPARE(bench.session.PortRecords[6].Settings, QStringLiteral("19200,n,8,2     "));
        QCOMPARE(bench.panel(6).count(QStringLiteral("FF44BD")), 1);
        QVERIFY(bench.port(7).writes().isEmpty()); // only the one port is searched
        QVERIFY(!bench.anyPortOpen());
    }

    void singleSearchFindsNothing()
    {
        LinkFixture bench;
        OrvantasLinkControl &engine = bench.start();
        // Port 4 was never added to the rack, so it is absent.
        QVERIFY(!engine.FindSingleOrvanta(4)); // absent
        QCOMPARE(bench.label(4).caption, QStringLiteral("No Port"));
        // Finding nothing on one port shows no help.
        QVERIFY(bench.helps.isEmpty());
        QVERIFY(!bench.anyPortOpen());
    }

    // StopNow ends the sweep before its next setting; a second search during the first only
    // raises Busy True and leaves.
    void stopAndReentry()
    {
        LinkFixture bench;
        bench.session.package.PackageType = 1;
        // Port 0 is found quickly, port 1 is silent and sweeps its settings, and port 2 answers
        // only at a setting the stopped sweep never reaches.
        bench.rack.add(0, Panel(1, "9600,n,8,2"));
        bench.rack.setKind(1, sim::PortKind::Silent);
        sim::PanelConfig late = Panel(1, "115200,o,8,2");
        bench.rack.add(2, late);
        OrvantasLinkControl &engine = bench.start();
        // Guards the re-entry so the nested search is started only once.
        bool reentered = false;
        // Each label update on port 1 is watched for the caption that names the setting being
        // tried.
        QObject::connect(bench.grid.get(), &PortGridPresenter::labelChanged, &engine, [&](int i) {
            if (i != 1)
                return;
            const QString caption = bench.label(1).caption;
            if (caption == QLatin1String("Search 9K6,odd") && !reentered) {
                reentered = true;
                // After 100 ms on the bench clock a second search starts while the first is
                // waiting; it should only raise Busy true and return.
                bench.clock.singleShot(100, &engine, [&] { engine.FindOrvantas(); });
            }
            if (caption == QLatin1String("Search 19K2,none"))
                bench.clock.singleShot(100, &engine, [&] { engine.StopNow(); }); // during the fourth wait
        });
        engine.FindOrvantas();
        // Outer true, re-entered true, then outer false: the nested call never raises false.
        QCOMPARE(bench.busy, QList<bool>({true, true, false}));
        // The stop was requested during the search, so the flag stays set after it ends.
        QVERIFY(engine.stopRequested());
        QVERIFY(!engine.isSearching());
        // The stop lands during the fourth wait, so port 1 saw exactly four identity requests.
        QCOMPARE(bench.writesOf(1, Magic), 4);
        QCOMPARE(bench.label(1).caption, QStringLiteral("No Orvanta panel found"));
        // Port 2 holds a panel but the sweep stopped before its setting, so it reads as not found.
        QCOMPARE(bench.label(2).caption, QStringLiteral("No Orvanta panel found"));
        QVERIFY(bench.session.PortRecords[0].Identified);
        QCOMPARE(bench.label(0).backColor, Colour::Green);
        // The panel on port 0, found before the stop, was still restarted once.
        QCOMPARE(bench.panel(0).count(QStringLiteral("FF44BD")), 1);
        QVERIFY(!bench.anyPortOpen());
    }
};

// Runs the tests without creating a GUI application.
QTEST_GUILESS_MAIN(LinkDiscovery)
#include "tst_link_discovery.moc"
