// End to end: the search through QSerialPort over pseudo-terminals served by the simulated panel.
#include <QtTest>

#include <QProcess>

#include "CommandFrames.h"
#include "LinkFixture.h"
#include "PortMap.h"
#include "PortProgramming.h"
#include "PtyTransport.h"

using namespace orv;
using namespace orv::test;

class LinkPty : public QObject {
    Q_OBJECT
private slots:
    // Panels started by the program, found at their line settings.
    void searchFindsProgramPanels()
    {
        // The simulator runs as a child process serving three panels. For each one it prints a
        // line of the form COMn=path naming its pseudo-terminal, which the loop below collects.
        QProcess sim;
        sim.setProgram(QStringLiteral(PANELSIM_PATH));
        sim.setArguments({"--panel", "com=1;type=1;main=3.17;sec=2.5;serial=0.0.0.42;setting=9600,n,8,2",
                          "--panel", "com=3;type=2;main=4.1;sec=0.0;serial=1.2.3.4;secondary=no;setting=38400,o,8,2",
                          "--panel", "com=16;type=12;main=1.0;sec=1.1;serial=9.8.7.6;setting=19200,n,8,2"});
        sim.start();
        QVERIFY(sim.waitForStarted());
        QMap<int, QString> ports;
        // Each wait for output lasts at most 5 s, and the loop stops once three ports are known. A
        // silent simulator therefore ends the loop, and the key comparison fails instead of the
        // test hanging.
        while (ports.size() < 3 && sim.waitForReadyRead(5000)) {
            while (sim.canReadLine()) {
                const QString line = QString::fromLocal8Bit(sim.readLine()).trimmed();
                static const QRegularExpression entry(QStringLiteral("^COM(\\d+)=(.+)$"));
                const auto m = entry.match(line);
                if (m.hasMatch())
                    ports.insert(m.captured(1).toInt(), m.captured(2));
            }
        }
        QCOMPARE(ports.keys(), QList<int>({1, 3, 16}));
        // COM5 points at a path that does not exist, and COM2 is left unmapped.
        ports.insert(5, QStringLiteral("/dev/orvanta-not-here"));

        Session session;
        // Package type 1 lies in family {0,1,2} of PlateIsCompatible; of the three simulated
        // panels, only the type 12 one is outside that family.
        session.package.PackageType = 1;
        session.settings.Ports = ports;
        OrvantasLinkControl engine(session, MakeSerialPortFactory(session.settings));
        const PortGridPresenter grid(engine);
        QList<bool> busy;
        connect(&engine, &OrvantasLinkControl::Busy, [&](bool s) { busy << s; });
        QList<int> helps;
        connect(&engine, &OrvantasLinkControl::DisplayHelp, [&](int h) { helps << h; });
        engine.FindOrvantas();

        // FindOrvantas has returned by here, so the simulator is stopped before the results are
        // checked.
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));

        // Busy is raised once at the start of the whole search and lowered once at its end.
        QCOMPARE(busy, QList<bool>({true, false}));
        QVERIFY(helps.isEmpty()); // every panel acknowledged its restart
        const auto &r = session.PortRecords;
        // Grid and record index is the COM number minus one: index 0 is COM1 and index 15 is
        // COM16, as the CommPort check confirms. Settings come back padded to 16 characters.
        QCOMPARE(grid.label(0).caption,
                 QStringLiteral("Panel is Orvanta 5161\r\nMain code = 3.17\r\nSec code = 2.5\r\nSer. = 0.0.0.42\r\n"));
        QCOMPARE(grid.label(0).foreColor, Colour::Black);
        QCOMPARE(grid.label(0).backColor, Colour::Green);
        QCOMPARE(r[0].Settings, QStringLiteral("9600,n,8,2      "));
        QVERIFY(r[0].Selectable);

        QCOMPARE(grid.label(2).caption,
                 QStringLiteral("Panel is Orvanta 5162\r\nMain code = 4.1\r\nNo Sec found\r\nSer. unknown"));
        QCOMPARE(grid.label(2).foreColor, Colour::White);
        QCOMPARE(grid.label(2).backColor, Colour::Red);
        QCOMPARE(r[2].Settings, QStringLiteral("38400,o,8,2     "));

        QCOMPARE(grid.label(15).caption,
                 QStringLiteral("Panel is Orvanta 5120\r\nMain code = 1.0\r\nSec code = 1.1\r\nSer. = 9.8.7.6\r\n"));
        QCOMPARE(grid.label(15).backColor, Colour::ButtonFace);
        QCOMPARE(r[15].Settings, QStringLiteral("19200,n,8,2     "));
        QCOMPARE(int(r[15].CommPort), 16);

        // COM5's missing path shows "No Port" with an "absent" open failure, the same caption that
        // an unmapped COM2 gets.
        QCOMPARE(grid.label(4).caption, QStringLiteral("No Port"));
        QVERIFY(engine.port(4).openFailure().startsWith(QLatin1String("absent")));
        QCOMPARE(grid.label(1).caption, QStringLiteral("No Port")); // not mapped
        for (int i = 0; i < PortCount; ++i)
            QVERIFY(!engine.port(i).isOpen());
    }

    // A pseudo-terminal closed in the middle of a search: that port ends as no panel, the others
    // are found, nothing hangs and every port is closed.
    void portVanishesMidSearch()
    {
        // The panel on the third pseudo-terminal stays silent to FF44BD, the restart frame checked
        // in commandFrame, so it answers identification but never acknowledges a restart.
        sim::PanelConfig doomed = Panel(1, "115200,o,8,2");
        sim::PtyTransport gone(std::make_shared<sim::PanelModel>(doomed));
        sim::PtyTransport stays(std::make_shared<sim::PanelModel>(Panel(1, "19200,o,8,2")));
        sim::PanelConfig neverAcks = Panel(3, "9600,n,8,2");
        neverAcks.faults.silentTo.insert(QStringLiteral("FF44BD"));
        sim::PtyTransport stubborn(std::make_shared<sim::PanelModel>(neverAcks));
        QString error;
        QVERIFY2(gone.start(&error), qPrintable(error));
        QVERIFY2(stays.start(&error), qPrintable(error));
        QVERIFY2(stubborn.start(&error), qPrintable(error));

        Session session;
        session.package.PackageType = 1;
        session.settings.Ports = {{1, gone.devicePath()}, {2, stays.devicePath()}, {3, stubborn.devicePath()}};
        OrvantasLinkControl engine(session, MakeSerialPortFactory(session.settings));
        const PortGridPresenter grid(engine);
        QList<int> helps;
        connect(&engine, &OrvantasLinkControl::DisplayHelp, [&](int h) { helps << h; });
        // When COM1's label reaches "Search 19K2,none", the pseudo-terminal is pulled away 100 ms
        // later, in the middle of the sweep. Using gone as the timer context drops the call if
        // gone no longer exists.
        connect(&grid, &PortGridPresenter::labelChanged, &engine, [&](int i) {
            if (i == 0 && grid.label(0).caption == QLatin1String("Search 19K2,none"))
                QTimer::singleShot(100, &gone, [&] { gone.pullAway(); });
        });
        engine.FindOrvantas();

        // The vanished port ends as if no panel were there, while the other two panels are still
        // identified.
        QCOMPARE(grid.label(0).caption, QStringLiteral("No Orvanta panel found"));
        QVERIFY(!session.PortRecords[0].PanelFound);
        QVERIFY(session.PortRecords[1].Identified);
        QCOMPARE(session.PortRecords[1].Settings, QStringLiteral("19200,o,8,2     "));
        QVERIFY(session.PortRecords[2].Identified);
        // The silent panel received the restart frame six times before the search gave up. Help 7
        // (RestartNotAcknowledged in the failure table) was shown exactly once.
        QCOMPARE(stubborn.panel().count(QStringLiteral("FF44BD")), 6);
        QCOMPARE(helps, QList<int>({7})); // the panel that never acknowledged its restart
        for (int i = 0; i < PortCount; ++i)
            QVERIFY(!engine.port(i).isOpen());
    }

    // A pseudo-terminal refuses even parity. A Stop while the sweep stands at such a setting
    // leaves the port usable: the next search finds the panel, the emergency search opens it.
    void stopAtARefusedSettingKeepsThePort_data()
    {
        QTest::addColumn<QString>("stopAt");
        QTest::newRow("9600 even") << "Search 9K6,even";
        QTest::newRow("38400 even") << "Search 38K4,even";
    }
    void stopAtARefusedSettingKeepsThePort()
    {
        QFETCH(QString, stopAt);
        sim::PtyTransport pty(std::make_shared<sim::PanelModel>(Panel(1, "57600,o,8,2")));
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));

        Session session;
        session.package.PackageType = 1;
        session.settings.Ports = {{1, pty.devicePath()}};
        OrvantasLinkControl engine(session, MakeSerialPortFactory(session.settings));
        const PortGridPresenter grid(engine);
        QStringList seen;
        // Stop is requested from inside the label update for the chosen step, so it lands while
        // the sweep stands at that setting.
        auto stopper = connect(&grid, &PortGridPresenter::labelChanged, &engine, [&](int i) {
            if (i != 0)
                return;
            seen << grid.label(0).caption;
            if (grid.label(0).caption == stopAt)
                engine.StopNow();
        });
        engine.FindOrvantas();
        // Dropping the connection lets the second search run to its end.
        disconnect(stopper);
        QVERIFY(seen.contains(stopAt));
        QCOMPARE(grid.label(0).caption, QStringLiteral("No Orvanta panel found"));
        QVERIFY(!engine.port(0).isOpen());

        // A second search without the stop finds the panel at 57600 odd with no open failure, so
        // the refused setting did not spoil the port.
        engine.FindOrvantas();
        QVERIFY(!session.PortRecords[0].NoPort);
        QVERIFY(session.PortRecords[0].Identified);
        QCOMPARE(session.PortRecords[0].Settings, QStringLiteral("57600,o,8,2     "));
        QVERIFY(engine.port(0).openFailure().isEmpty());

        QCOMPARE(int(PortProgramming(engine).EmergencySearch(0)), -1); // the panel runs its firmware: no bootloader answers
        QCOMPARE(grid.label(0).caption, QString()); // opened and searched, not "No Port"
        QVERIFY(engine.port(0).openFailure().isEmpty());
        for (int i = 0; i < PortCount; ++i)
            QVERIFY(!engine.port(i).isOpen());
    }

    // The device goes away under an open port: the poll and the identity check give up at once
    // (well inside one 500 ms reply window) instead of waiting out every try.
    void identificationOnVanishedDevice_data()
    {
        QTest::addColumn<bool>("poll");
        QTest::newRow("poll") << true;
        QTest::newRow("identity check") << false;
    }
    void identificationOnVanishedDevice()
    {
        QFETCH(bool, poll);
        const sim::PanelConfig c = Panel(1, "38400,n,8,2");
        sim::PtyTransport pty(std::make_shared<sim::PanelModel>(c));
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));

        Session session;
        session.settings.Ports = {{1, pty.devicePath()}};
        // COM1's record gets the panel's setting in the padded record form, as a search would
        // leave it. setCommPort then ties port 0 to COM1 directly, so the link is prepared without
        // a search.
        session.PortRecords[0].Settings = RecordSettings(c.lineSetting);
        OrvantasLinkControl engine(session, MakeSerialPortFactory(session.settings));
        const PortGridPresenter grid(engine);
        engine.port(0).setCommPort(1);
        // LinkControlAccess reaches the engine's link for index 0. The port must be open before
        // the device is pulled away; otherwise the check below would not exercise a vanished
        // device.
        PanelLink &link = LinkControlAccess::panel(engine, 0);
        link.prepare();
        QVERIFY(engine.port(0).isOpen());
        pty.pullAway();

        QElapsedTimer clock;
        clock.start();
        // poll reports through its ok field and checkIdentity through its bool result. Either one
        // must fail, and the port must end closed.
        QVERIFY(!(poll ? link.poll().ok : link.checkIdentity()));
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!engine.port(0).isOpen());
    }
};

QTEST_GUILESS_MAIN(LinkPty)
#include "tst_link_pty.moc"
