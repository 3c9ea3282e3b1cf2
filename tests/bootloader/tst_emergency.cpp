// Emergency search and programming of panels stuck in their bootloader.
#include <chrono>

#include <QtTest>

#include "FailureOf.h"
#include "LinkFixture.h"
#include "MainProgrammer.h"
#include "PanelLinkFixture.h"
#include "PortProgramming.h"

using namespace orv;
using namespace orv::test;

namespace {

// A panel like QuickPanel whose firmware is not running, so only its bootloader answers; the
// Running row shows that the search gets nothing from normal firmware.
sim::PanelConfig StuckPanel()
{
    sim::PanelConfig c = QuickPanel();
    c.stuckInBootloader = true;
    return c;
}

// The enumerators are stored as ints in a Placement, and panelOf converts them back.
enum class Kind { Stuck, StuckDoubleStrt, StuckLateDoubleRest, Running };

sim::PanelConfig panelOf(Kind kind)
{
    switch (kind) {
    case Kind::Stuck:
        return StuckPanel();
    case Kind::StuckDoubleStrt: {
        // Its bootloader adds a byte to every answer.
        sim::PanelConfig c = StuckPanel();
        c.faults.doubleAnswerTo << "STRT" << "REST";
        return c;
    }
    case Kind::StuckLateDoubleRest: {
        // Its answer to the wake-up's "REST" comes after the tool stopped waiting, with a stray byte.
        sim::PanelConfig c = StuckPanel();
        c.faults.doubleAnswerTo << "REST";
        c.faults.lateAnswerTo << "REST";
        return c;
    }
    case Kind::Running:
        return QuickPanel();
    }
    // Reached only for an int outside the enumerators.
    return {};
}

using Placement = QMap<int, int>; // port index -> Kind; -1: a port that opens, without a panel

} // namespace

// Lets the QTest columns and QFETCH carry the port map.
Q_DECLARE_METATYPE(Placement)

class Emergency : public QObject {
    Q_OBJECT
private slots:
    void search_data()
    {
        QTest::addColumn<Placement>("panels");
        QTest::addColumn<int>("only"); // the one port searched; -1: all
        QTest::addColumn<int>("found");

        QTest::newRow("no ports at all") << Placement{} << -1 << -1;
        // The search tries the ports in order and stops at the first one that answers, so port 3
        // wins over port 7.
        QTest::newRow("two stuck panels: the lower port")
            << Placement{{3, int(Kind::Stuck)}, {7, int(Kind::Stuck)}} << -1 << 3;
        // The search's STRT needs a sole F0 as its answer, so one extra byte leaves the panel not
        // found.
        QTest::newRow("STRT answered with two bytes") << Placement{{5, int(Kind::StuckDoubleStrt)}} << -1 << -1;
        QTest::newRow("running panel does not answer") << Placement{{9, int(Kind::Running)}} << -1 << -1;
        // The late, doubled REST answer must not be taken as the answer to the next STRT, so port
        // 6 is still found.
        QTest::newRow("late answer to the wake-up is not the answer")
            << Placement{{6, int(Kind::StuckLateDoubleRest)}} << -1 << 6;
        QTest::newRow("only the higher of two stuck panels' ports")
            << Placement{{3, int(Kind::Stuck)}, {7, int(Kind::Stuck)}} << 7 << 7;
        // Port 5 opens but nothing answers on it. Port 3's stuck panel is never tried, because
        // only port 5 is searched.
        QTest::newRow("only a port without a panel") << Placement{{3, int(Kind::Stuck)}, {5, -1}} << 5 << -1;
        QTest::newRow("only a port without a device") << Placement{{3, int(Kind::Stuck)}} << 5 << -1;
    }
    void search()
    {
        QFETCH(Placement, panels);
        QFETCH(int, only);
        QFETCH(int, found);

        LinkFixture f;
        // A negative value makes a port that opens but stays silent. Ports not in the map keep the
        // rack's default kind, Absent.
        for (auto it = panels.cbegin(); it != panels.cend(); ++it)
            if (it.value() >= 0)
                f.addPanel(it.key(), panelOf(Kind(it.value())));
            else
                f.rack.setKind(it.key(), sim::PortKind::Silent);
        OrvantasLinkControl &link = f.startWithProgressHidden();

        // The result is the found port's index, or -1 when no panel is found.
        QCOMPARE(int(PortProgramming(link).EmergencySearch(only)), found);
        QCOMPARE(f.helps, QList<int>());
        QCOMPARE(f.timers().Timer1.interval(), 1000);

        for (int p = 0; p < PortCount; ++p) {
            const PortLabelState &l = f.label(p);
            if (p == found) {
                QCOMPARE(l.caption, QStringLiteral("Found Orvanta"));
                QCOMPARE(l.foreColor, Colour::Black);
                QCOMPARE(l.backColor, Colour::Green);
                continue;
            }
            // Once a panel is found every other label is blanked; otherwise "No Port" stays.
            const bool searched = only < 0 || p == only;
            // Example: the row "only a port without a device" has only 5 and found -1. Port 5 is
            // searched and not in the map, so it reads "No Port"; port 3 is not searched and stays
            // blank.
            const bool noPort = found < 0 && searched && !panels.contains(p);
            QCOMPARE(l.caption, noPort ? QStringLiteral("No Port") : QString());
            QCOMPARE(l.foreColor, Colour::ButtonText);
            QCOMPARE(l.backColor, Colour::ButtonFace);
        }

        for (int p = 0; p < PortCount; ++p)
            QVERIFY(!link.port(p).isOpen());
        for (auto it = panels.cbegin(); it != panels.cend(); ++it) {
            const int p = it.key();
            sim::InProcessPort &port = f.port(p);
            QVERIFY(!port.isOpen()); // the programming opens the found port itself
            if (only >= 0 && p != only) { // left alone: it may be another program's
                QCOMPARE(port.openCount(), 0);
                QVERIFY(port.writes().isEmpty());
                continue;
            }
            // Every searched port is left at 38400,n,8,2, the setting of each wake-up write.
            QCOMPARE(port.settings(), QStringLiteral("38400,n,8,2"));
            // The wake-up: 101 single FF writes, then "STRT" and "REST".
            const auto &writes = port.writes();
            QVERIFY(writes.size() >= 103);
            for (int k = 0; k < 101; ++k) {
                QCOMPARE(writes[k].bytes, QByteArray(1, char(0xFF)));
                QCOMPARE(writes[k].settings, QStringLiteral("38400,n,8,2"));
            }
            QCOMPARE(writes[101].bytes, QByteArrayLiteral("STRT"));
            QCOMPARE(writes[102].bytes, QByteArrayLiteral("REST"));
            // Ports after the one found are not tried again.
            const int strts = port.written().count("STRT");
            QCOMPARE(strts, found >= 0 && p > found ? 1 : 2);
        }
    }

    void programming()
    {
        PanelLinkFixture f;
        const int Port = 4;
        auto panel = f.addPanel(Port, StuckPanel());
        f.fillMainImage();
        PanelLink &link = f.start(Port);

        // recover finds and programs the stuck panel with no knowPanel call before it.
        const LinkOutcome outcome = MainProgrammer(link).recover();
        QCOMPARE(FailureOf(outcome), QString());
        QCOMPARE(int(outcome.port), Port);
        QCOMPARE(f.reporter.helps, QList<int>());
        // 124 blocks of 128 bytes make the 0x3E00 bytes compared below.
        QCOMPARE(panel->mainBlocksAccepted(), 124);
        const QByteArray sent(reinterpret_cast<const char *>(f.session.images.MainImage.data()), 0x3E00);
        QCOMPARE(panel->mainMemory().left(0x3E00), sent);
        QCOMPARE(panel->mode(), sim::PanelModel::Mode::Running);
        // No program-mode command: the panel's firmware is not running.
        QVERIFY(!f.port().written().contains(QByteArray::fromHex("ff33ce")));
        // First the wake-up's STRT and REST, then the download's own STRT and its first BLOK.
        QCOMPARE(panel->log().mid(0, 4), QStringList({"STRT", "REST", "STRT", "BLOK"}));
        QVERIFY(f.reporter.progressShown);
        QVERIFY(!f.reporter.visible);
        QVERIFY(!f.port().isOpen());
        QCOMPARE(f.timers.Timer1.interval(), 3000);

        // Timer1 keeps its 3000 ms: the next normal programming settles as long after its "REST".
        f.knowPanel(Port, StuckPanel());
        QCOMPARE(FailureOf(MainProgrammer(link).program()), QString());
        const qint64 end = f.clock.nowMs();
        QCOMPARE(f.reporter.helps, QList<int>());
        qint64 rest = 0;
        // Keeps the time of the last REST written, the one that ends the second programming.
        for (const auto &w : f.port().writes())
            if (w.bytes == "REST")
                rest = w.atMs;
        // The settle after that REST waited Timer1's 3000 ms on the simulated clock.
        QVERIFY2(end - rest >= 3000, qPrintable(QStringLiteral("%1 ms").arg(end - rest)));
    }

    void programmingFails_data()
    {
        QTest::addColumn<QString>("silentTo");
        QTest::addColumn<int>("silentAfterBlocks");
        QTest::addColumn<int>("help");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("detail");
        QTest::newRow("STRT unanswered") << "STRT" << -1 << 267 << "RecoveryDownloadNotStarted"
                                         << "STRT: no answer within 500 ms";
        QTest::newRow("image unanswered") << "" << 1 << 266 << "RecoveryMainImageRefused"
                                          << "block 2 of 124, BLOK: no answer within 500 ms";
        QTest::newRow("REST unanswered") << "REST" << -1 << 265 << "RecoveryRestartFailed"
                                         << "REST: no answer within 500 ms";
    }
    void programmingFails()
    {
        QFETCH(QString, silentTo);
        QFETCH(int, silentAfterBlocks);
        QFETCH(int, help);
        QFETCH(QString, failure);
        QFETCH(QString, detail);

        PanelLinkFixture f;
        const int Port = 0;
        sim::PanelConfig config = StuckPanel();
        if (!silentTo.isEmpty())
            config.faults.silentTo << silentTo;
        // A value of 1 lets one block through, so the second block's BLOK goes unanswered.
        config.faults.silentAfterMainBlocks = silentAfterBlocks;
        f.addPanel(Port, config);
        f.fillMainImage();
        PanelLink &link = f.start(Port);

        const LinkOutcome outcome = MainProgrammer(link).recover();
        QCOMPARE(FailureOf(outcome), failure);
        QCOMPARE(int(outcome.port), Port);
        QCOMPARE(outcome.detail, detail);
        QCOMPARE(f.reporter.helps, QList<int>({help}));
        // Exactly one failure is reported, with its name and detail joined by ": ".
        QCOMPARE(f.reporter.failures, QStringList({failure + QStringLiteral(": ") + detail}));
        QVERIFY(f.reporter.progressShown);
        QVERIFY(!f.reporter.visible);
        QVERIFY(!f.port().isOpen());
        QCOMPARE(f.timers.Timer1.interval(), 3000); // set by the pause before the download
    }
};

QTEST_GUILESS_MAIN(Emergency)
#include "tst_emergency.moc"
