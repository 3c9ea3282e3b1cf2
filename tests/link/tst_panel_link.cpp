// A panel link: acknowledged commands, the identity check, the poll, the reconnection and the
// fixed pauses, against simulated panels.
#include <QtTest>

#include "CommandFrames.h"
#include "FailureOf.h"
#include "LinkFixture.h"
#include "LinkTables.h"
#include "Waits.h"

using namespace orv;
using namespace orv::test;

namespace {
// The command setting. The restart and the secondary-link frames are checked to go out at it, and
// the port is checked to be left at it after the secondary link, even for panels that identify at
// another setting.
const QString Normal = QStringLiteral("38400,n,8,2");

// The record discovery would have written for Panel(1, setting).
void recordPanel(PortRecord &r, const QString &setting)
{
    // A record with these values passes port 9's identity check, and fails it once Serial[3] is
    // changed to 43, so the serial is among what the check compares with the panel's reply.
    r.PanelType = 1;
    r.MainCodeMajor = 3;
    r.MainCodeMinor = 17;
    r.SecCodeMajor = 2;
    r.SecCodeMinor = 5;
    r.Serial = {0, 0, 0, 42};
    // reconnectPanel sees the stored setting sent padded with blanks to 16 characters, e.g.
    // "9600,o,8,2" as "9600,o,8,2      ".
    r.Settings = RecordSettings(setting);
}

// The name is the upper-case hex text of the frame the fault applies to, such as "FF44BD". An
// empty or unknown kind returns the copy untouched, which is how rows without a fault get a plain
// panel.
sim::PanelConfig withFault(sim::PanelConfig c, const QString &kind, const QString &name)
{
    if (kind == QLatin1String("silent"))
        c.faults.silentTo.insert(name);
    else if (kind == QLatin1String("wrong"))
        c.faults.wrongAnswerTo.insert(name);
    else if (kind == QLatin1String("double"))
        c.faults.doubleAnswerTo.insert(name);
    return c;
}
} // namespace

class PanelLinkTest : public QObject {
    Q_OBJECT
private slots:
    // A single F0 acknowledges the restart command 0x44, and an extra byte after it does not spoil
    // that. A wrong first answer, or none, costs all six tries and ends in RestartNotAcknowledged,
    // with the last answer byte named only when one came.
    void resetPanel_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("tries");
        QTest::addColumn<QString>("detail");
        QTest::newRow("acknowledged") << "" << true << 1 << "";
        QTest::newRow("F0 then a stray byte") << "double" << true << 1 << "";
        QTest::newRow("00 then F0") << "wrong" << false << 6
                                    << "command 0x44: not acknowledged after 6 tries, last answer 0x00";
        QTest::newRow("never acknowledges") << "silent" << false << 6 << "command 0x44: not acknowledged after 6 tries";
    }
    void resetPanel()
    {
        QFETCH(QString, fault);
        QFETCH(bool, result);
        QFETCH(int, tries);
        QFETCH(QString, detail);
        LinkFixture bench;
        // The panel identifies at 9600 odd parity. The fault is keyed to the restart frame FF 44
        // BD, in which the code 0x44 and the check byte 0xBD add up to 0x101.
        bench.rack.add(0, withFault(Panel(1, "9600,o,8,2"), fault, QStringLiteral("FF44BD")));
        OrvantasLinkControl &engine = bench.start();
        bench.linkOf(0).reopenAt(QStringLiteral("9600,o,8,2")); // found at another setting: reset still goes at 38400
        const LinkOutcome outcome = bench.linkOf(0).restart();
        // FailureOf gives an empty string for an acknowledged restart.
        QCOMPARE(FailureOf(outcome), result ? QString() : QStringLiteral("RestartNotAcknowledged"));
        QCOMPARE(int(outcome.port), 0);
        QCOMPARE(outcome.detail, detail);
        // Counts writes of the whole restart frame: one on success, including the doubled answer,
        // and six when no try is acknowledged.
        QCOMPARE(bench.writesOf(0, CommandFrame(0x44)), tries);
        QCOMPARE(bench.port(0).writes().last().settings, Normal);
        // A refused restart adds one entry, 7, to bench.helps, and an acknowledged one adds none.
        QCOMPARE(bench.helps, result ? QList<int>{} : QList<int>{7});
        // Either way the port is closed once the restart is over.
        QVERIFY(!engine.port(0).isOpen());
    }

    void openSecondaryLink_data()
    {
        QTest::addColumn<bool>("emergency");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("detail");
        QTest::newRow("emergency") << true << "" << true << "";
        QTest::newRow("normal") << false << "" << true << "";
        QTest::newRow("not acknowledged") << true << "silent" << false << "command 0xFB: not acknowledged after 6 tries";
    }
    void openSecondaryLink()
    {
        QFETCH(bool, emergency);
        QFETCH(QString, fault);
        QFETCH(bool, result);
        QFETCH(QString, detail);
        // FB is the emergency pass-through code and FC the normal one. As with the restart frame,
        // the code and check byte add up to 0x101: 0xFB + 0x06 and 0xFC + 0x05.
        const QByteArray frame = emergency ? QByteArray::fromHex("FFFB06") : QByteArray::fromHex("FFFC05");
        LinkFixture bench;
        // The fault name is built from the frame itself, so the silent row silences exactly the
        // frame this row sends.
        bench.rack.add(2, withFault(Panel(1, "19200,n,8,2"), fault, QString::fromLatin1(frame.toHex().toUpper())));
        OrvantasLinkControl &engine = bench.start();
        const LinkOutcome outcome = bench.linkOf(2).openSecondaryLink(emergency);
        QCOMPARE(FailureOf(outcome), result ? QString() : QStringLiteral("SecondaryLinkRefused"));
        QCOMPARE(outcome.detail, detail);
        // Nothing but the command goes out: the frame once when it is acknowledged, and six copies
        // back to back when it never is.
        QCOMPARE(bench.port(2).written(), result ? frame : frame.repeated(6));
        // A refusal adds the single entry 6 to bench.helps.
        QCOMPARE(bench.helps, result ? QList<int>{} : QList<int>{6});
        QVERIFY(engine.port(2).isOpen()); // open at the command setting either way
        QCOMPARE(engine.port(2).settings(), Normal);
        // Only an acknowledged frame is checked to have put the simulated panel into pass-through.
        if (result)
            QCOMPARE(bench.panel(2).mode(), sim::PanelModel::Mode::PassThrough);
    }

    void checkPanelIdentity_data()
    {
        QTest::addColumn<int>("idReply");
        QTest::addColumn<int>("recordSerial3");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QList<int>>("helps");
        QTest::addColumn<bool>("openAfter");
        // Serial byte 42 matches the panel and 43 describes another one. A reply from another
        // panel records help 5 and closes the port. A reply that cannot be read, whether one byte
        // too long, one too short or with a wrong check byte, fails without help and leaves the
        // port open.
        QTest::newRow("same panel") << int(sim::IdReply::Normal) << 42 << true << QList<int>{} << false;
        QTest::newRow("another panel") << int(sim::IdReply::Normal) << 43 << false << QList<int>{5} << false;
        QTest::newRow("eleven bytes") << int(sim::IdReply::Long) << 42 << false << QList<int>{} << true;
        QTest::newRow("nine bytes") << int(sim::IdReply::Short) << 42 << false << QList<int>{} << true;
        QTest::newRow("bad check byte") << int(sim::IdReply::Corrupt) << 42 << false << QList<int>{} << true;
    }
    void checkPanelIdentity()
    {
        QFETCH(int, idReply);
        QFETCH(int, recordSerial3);
        QFETCH(bool, result);
        QFETCH(QList<int>, helps);
        QFETCH(bool, openAfter);
        LinkFixture bench;
        sim::PanelConfig c = Panel(1, "57600,e,8,2");
        c.faults.idReply = sim::IdReply(idReply);
        bench.rack.add(9, c);
        // The record is filled as discovery would have filled it, then its last serial byte is set
        // per row.
        recordPanel(bench.session.PortRecords[9], c.lineSetting);
        bench.session.PortRecords[9].Serial[3] = Integer(recordSerial3);
        OrvantasLinkControl &engine = bench.start();
        // The port is opened at the panel's own setting, 57600 even parity, before the check.
        bench.linkOf(9).reopenAt(c.lineSetting);
        QCOMPARE(bench.linkOf(9).checkIdentity(), result);
        QCOMPARE(bench.helps, helps);
        QCOMPARE(engine.port(9).isOpen(), openAfter);
        // a different panel is restarted before the next setting is tried
        QCOMPARE(bench.panel(9).count(QStringLiteral("FF44BD")), helps.isEmpty() ? 0 : 1);
    }

    void pollPanel_data()
    {
        QTest::addColumn<int>("idReply");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("well formed") << int(sim::IdReply::Normal) << true << 1 << "";
        QTest::newRow("never well formed") << int(sim::IdReply::Long) << false << 6
                                           << "ORVSETUP: no identification after 6 tries";
    }
    void pollPanel()
    {
        QFETCH(int, idReply);
        QFETCH(bool, result);
        QFETCH(int, requests);
        QFETCH(QString, refusal);
        LinkFixture bench;
        sim::PanelConfig c = Panel(5, "38400,n,8,2");
        c.faults.idReply = sim::IdReply(idReply);
        bench.rack.add(1, c);
        // contents are not compared: the record says nothing about this panel
        OrvantasLinkControl &engine = bench.start();
        bench.linkOf(1).prepare();
        const Exchange polled = bench.linkOf(1).poll();
        QCOMPARE(polled.ok, result);
        QCOMPARE(polled.refusal, refusal);
        QCOMPARE(bench.panel(1).count(QStringLiteral("ORVSETUP")), requests);
        // A successful poll closes the port, and a poll that gives up after six requests leaves it
        // open.
        QCOMPARE(engine.port(1).isOpen(), !result);
        QVERIFY(bench.helps.isEmpty());
    }

    // The stored setting first, then the table from its start: the settings each request went out at.
    void reconnectPanel_data()
    {
        QTest::addColumn<QString>("panelSetting"); // "": the port has vanished
        QTest::addColumn<QString>("recordSetting");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("requestsAt");
        QTest::addColumn<QString>("refusal");
        // The first request goes out at the record's setting in its blank-padded stored form.
        // After that the table is walked with unpadded settings, and the panel at 19200 with no
        // parity answers the fifth request. With no panel on the port, opening fails and no
        // request goes out at all.
        QTest::newRow("at the stored setting") << "38400,e,8,2" << "38400,e,8,2" << true
                                               << QStringList{"38400,e,8,2     "} << "";
        QTest::newRow("moved to another setting")
            << "19200,n,8,2" << "9600,o,8,2" << true
            << QStringList{"9600,o,8,2      ", "9600,n,8,2", "9600,e,8,2", "9600,o,8,2", "19200,n,8,2"} << "";
        QTest::newRow("port vanished") << "" << "9600,n,8,2" << false << QStringList()
                                       << "the port does not open: absent";
    }
    void reconnectPanel()
    {
        QFETCH(QString, panelSetting);
        QFETCH(QString, recordSetting);
        QFETCH(bool, result);
        QFETCH(QStringList, requestsAt);
        QFETCH(QString, refusal);
        LinkFixture bench;
        // An empty panel setting leaves port 11 with nothing in the rack, which the port reports
        // as "absent".
        if (!panelSetting.isEmpty())
            bench.rack.add(11, Panel(1, panelSetting.toLatin1().constData()));
        recordPanel(bench.session.PortRecords[11], recordSetting);
        OrvantasLinkControl &engine = bench.start();
        engine.port(11).setCommPort(12);
        const Exchange found = bench.linkOf(11).reconnect();
        QCOMPARE(found.ok, result);
        QCOMPARE(found.refusal, refusal);
        // Collects the settings of the identification requests only, so other bytes written to the
        // port stay out of the comparison.
        QStringList at;
        for (const auto &w : bench.port(11).writes())
            if (w.bytes == "ORVSETUP")
                at << w.settings;
        QCOMPARE(at, requestsAt);
        // Whether it finds the panel or not, reconnect leaves the port closed and asks for no
        // help.
        QVERIFY(!engine.port(11).isOpen());
        QVERIFY(bench.helps.isEmpty());
    }

    // Replies that come late in their window, or in two parts, are still taken whole.
    void lateAndSplitReplies_data()
    {
        QTest::addColumn<QString>("exchange");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("splitMs");
        // A reply can come 250 ms after its request, or, with replySplitMs 150, be cut into two
        // parts. The reader then has to join two reads into one reply.
        QTest::newRow("acknowledge 250 ms into its window") << "acknowledge" << 250 << 0;
        QTest::newRow("identification 250 ms into its window") << "identity" << 250 << 0;
        QTest::newRow("identification split across two reads") << "identity" << 0 << 150;
        QTest::newRow("poll split across two reads") << "poll" << 0 << 150;
        QTest::newRow("search reply 250 ms into its window") << "search" << 250 << 0;
        QTest::newRow("search reply split across two reads") << "search" << 0 << 150;
    }
    void lateAndSplitReplies()
    {
        QFETCH(QString, exchange);
        QFETCH(int, delayMs);
        QFETCH(int, splitMs);
        LinkFixture bench;
        bench.session.package.PackageType = 1;
        sim::PanelConfig c = Panel(1, "9600,n,8,2");
        c.replyDelayMs = delayMs;
        c.replySplitMs = splitMs;
        bench.rack.add(0, c);
        recordPanel(bench.session.PortRecords[0], c.lineSetting);
        OrvantasLinkControl &engine = bench.start();
        // Besides succeeding, the acknowledge, poll and search rows check that only one request
        // went out, so a late or split reply was not taken as missing and retried.
        if (exchange == QLatin1String("acknowledge")) {
            QVERIFY(bench.linkOf(0).restart().ok());
            QCOMPARE(bench.writesOf(0, CommandFrame(0x44)), 1);
        } else if (exchange == QLatin1String("identity")) {
            bench.linkOf(0).reopenAt(c.lineSetting);
            QVERIFY(bench.linkOf(0).checkIdentity());
        } else if (exchange == QLatin1String("poll")) {
            bench.linkOf(0).reopenAt(c.lineSetting);
            QVERIFY(bench.linkOf(0).poll().ok);
            QCOMPARE(bench.panel(0).count(QStringLiteral("ORVSETUP")), 1);
        } else {
            // The search row passes when discovery marks port 0 Selectable.
            engine.FindOrvantas();
            QVERIFY(bench.session.PortRecords[0].Selectable);
            QCOMPARE(bench.writesOf(0, QByteArrayLiteral("ORVSETUP")), 1); // taken at the first setting
        }
        QVERIFY(bench.helps.isEmpty());
    }

    void commandsOnClosedPortFailAtOnce()
    {
        LinkFixture bench;
        bench.start();
        // Port 5 has no panel and was never opened, so the exchange returns at once with a refusal
        // naming the command and the closed port.
        const Exchange exchanged = bench.linkOf(5).acknowledgedExchange(0x44, true);
        QVERIFY(!exchanged.ok);
        QCOMPARE(exchanged.refusal, QStringLiteral("command 0x44: the port is not open"));
        // restart passes that refusal on as its detail under the same failure name as an
        // unacknowledged restart, and records help 7.
        const LinkOutcome restarted = bench.linkOf(5).restart();
        QCOMPARE(FailureOf(restarted), QStringLiteral("RestartNotAcknowledged"));
        QCOMPARE(restarted.detail, QStringLiteral("command 0x44: the port is not open"));
        QCOMPARE(bench.helps, QList<int>{7});
    }

    // A port whose device is gone answers nothing: the identity check and the poll give up at once
    // (well inside one 500 ms reply window), as the acknowledged commands do.
    void identificationOnVanishedDevice_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("poll") << "poll";
        QTest::newRow("identity check") << "identity";
        QTest::newRow("reconnection") << "reconnect";
    }
    void identificationOnVanishedDevice()
    {
        QFETCH(QString, operation);
        LinkFixture bench;
        const sim::PanelConfig c = Panel(1, "38400,n,8,2");
        bench.rack.add(4, c);
        recordPanel(bench.session.PortRecords[4], c.lineSetting);
        OrvantasLinkControl &engine = bench.start();
        // The port is readied while the panel is present, and only then is the device pulled away,
        // so each operation meets an open port with nothing behind it.
        bench.linkOf(4).prepare();
        bench.panel(4).pullAway();

        // Time is read from the fixture's simulated clock, so the 500 ms bound measures simulated
        // waiting, not the machine's speed.
        const qint64 start = bench.clock.nowMs();
        bool ok = true;
        if (operation == QLatin1String("poll"))
            ok = bench.linkOf(4).poll().ok;
        else if (operation == QLatin1String("identity"))
            ok = bench.linkOf(4).checkIdentity();
        else
            ok = bench.linkOf(4).reconnect().ok;
        QVERIFY(!ok);
        const qint64 took = bench.clock.nowMs() - start;
        QVERIFY2(took < 500, qPrintable(QString::number(took)));
        // All three operations leave the port closed and record no help.
        QVERIFY(!engine.port(4).isOpen());
        QVERIFY(bench.helps.isEmpty());
    }

    // The fixed waits end at the first millisecond tick past start + D: within (D, D + 1] ms.
    // Each wait starts 0.3 to 0.5 ms into a tick, so it should take D + 0.5 to D + 0.7 ms.
    void fixedWaits_data()
    {
        QTest::addColumn<int>("ms");
        QTest::newRow("40 ms") << 40;
        QTest::newRow("100 ms") << 100;
    }
    void fixedWaits()
    {
        QFETCH(int, ms);
        // In real time: these waits are what the simulated ones stand for.
        Session session;
        sim::PanelRack rack;
        OrvantasLinkControl engine(session, rack.factory());
        // D is the wait in nanoseconds, e.g. 40 ms gives 40'000'000.
        const qint64 D = qint64(ms) * 1'000'000;
        qint64 shortest = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 5; ++run) {
            qint64 start = RealClock().nowNs();
            // Spins until the start falls between 0.3 and 0.5 ms past a millisecond tick, e.g.
            // 12'400'000 ns qualifies and 12'600'000 does not.
            while (start % 1'000'000 < 300'000 || start % 1'000'000 >= 500'000)
                start = RealClock().nowNs();
            if (ms == 40)
                LinkControlAccess::panel(engine, 0).wait40ms();
            else
                LinkControlAccess::panel(engine, 0).wait100ms();
            const qint64 took = RealClock().nowNs() - start;
            // Each run must last strictly more than D, so a wait that ended on the tick at start +
            // D, or before it, fails here.
            QVERIFY2(took > D, qPrintable(QString::number(took)));
            // Only the shortest of the five runs is bounded from above, so scheduling delays in
            // some runs cannot fail the test.
            shortest = std::min(shortest, took);
        }
        // Every run would have to be late by half a millisecond for this to miss.
        QVERIFY2(shortest <= D + 1'000'000, qPrintable(QString::number(shortest)));
    }

    // The tick rule itself, in nanoseconds of the monotonic clock.
    void fixedWaitEnd_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<int>("ms");
        QTest::addColumn<qint64>("end");
        // 5 ms plus 40 is 45 ms, which lies on a tick but not past it, so the end is 46 ms.
        // 5.999999 ms plus 40 is 45.999999 ms, again ending at 46 ms. 7.25 ms plus 100 is 107.25
        // ms, ending at 108 ms.
        QTest::newRow("on a tick") << qint64(5'000'000) << 40 << qint64(46'000'000);
        QTest::newRow("just before the next tick") << qint64(5'999'999) << 40 << qint64(46'000'000);
        QTest::newRow("mid-tick, 100 ms") << qint64(7'250'000) << 100 << qint64(108'000'000);
    }
    void fixedWaitEnd()
    {
        QFETCH(qint64, start);
        QFETCH(int, ms);
        QFETCH(qint64, end);
        // The end is computed from the start alone, so the rule is checked on exact values without
        // any clock.
        QCOMPARE(FixedWaitEnd(start, ms), end);
    }
};

QTEST_GUILESS_MAIN(PanelLinkTest)
#include "tst_panel_link.moc"
