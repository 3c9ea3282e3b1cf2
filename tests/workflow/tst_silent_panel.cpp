// A whole update, as the window and the command line run it, with the panel going quiet at each
// exchange in turn: the right help code, nothing left open or on disk, no wait beyond the
// protocol's own tries, and a search afterwards that works.
#include <QtTest>

#include "WorkflowFixture.h"

using namespace orv;
using namespace appfixture;

namespace {

constexpr int Port = 4;
constexpr Integer PackType = 12; // "Orvanta 5120"
constexpr int SecondaryBlocks = 3;

// What a run without faults takes at most: a search, 124 blocks of two exchanges and 40 ms each,
// the settle waits, three secondary blocks, the secondary reset and the final search.
constexpr int WholeRunMs = 15000;

sim::PanelConfig TestPanel()
{
    sim::PanelConfig c = Panel(Byte(PackType));
    c.mainCodeAfterRest = true; // the new main firmware reports its own code before the secondary is done
    return c;
}

} // namespace

class SilentPanel : public QObject {
    Q_OBJECT
private slots:
    void goesQuiet_data();
    void goesQuiet();
};

void SilentPanel::goesQuiet_data()
{
    QTest::addColumn<QString>("quietFrom"); // the command the panel no longer answers, "" for none
    QTest::addColumn<int>("count");         // its count since the panel was made
    QTest::addColumn<QList<int>>("helps");
    QTest::addColumn<int>("waitsMs");       // the windows the protocol runs out before it gives up
    QTest::addColumn<QString>("failure");   // the run's outcome as scripts read it; "" once written

    // The panel hears "ORVSETUP" once in the search (at the first setting), then before the main
    // programming, before the secondary, in the poll after the secondary reset, and in the last search.
    QTest::newRow("no fault") << "" << 0 << QList<int>{1, 22, 23, 8} << 0 << QString("");
    QTest::newRow("identification before programming") << "ORVSETUP" << 2 << QList<int>{1, 22, 13} << 16 * 500 << QString("no_answer");
    QTest::newRow("restart after the search")
        << "FF44BD" << 1 << QList<int>{1, 7, 22, 13} << 6 * 500 + 16 * 500 << QString("no_answer");
    QTest::newRow("program mode") << "FF33CE" << 1 << QList<int>{1, 22, 12} << 6 * 500 << QString("program_mode_refused");
    QTest::newRow("STRT") << "STRT" << 1 << QList<int>{1, 22, 11} << 500 << QString("download_not_started");
    QTest::newRow("first BLOK") << "BLOK" << 1 << QList<int>{1, 22, 10} << 500 << QString("main_block_refused");
    QTest::newRow("middle BLOK") << "BLOK" << 62 << QList<int>{1, 22, 10} << 500 << QString("main_block_refused");
    QTest::newRow("last BLOK") << "BLOK" << 124 << QList<int>{1, 22, 10} << 500 << QString("main_block_refused");
    QTest::newRow("REST") << "REST" << 1 << QList<int>{1, 22, 9} << 500 << QString("restart_after_download_failed");
    QTest::newRow("identification before the secondary")
        << "ORVSETUP" << 3 << QList<int>{1, 22, 23, 13} << 16 * 500 << QString("no_answer");
    QTest::newRow("pass-through link") << "FFFC05" << 1 << QList<int>{1, 22, 23, 6} << 6 * 500 << QString("secondary_link_refused");
    // A block: four attempts (the first without its echo wait), then the poll and the restart.
    const int blockMs = 500 + 3 * (500 + 200 + 500) + 6 * 500 + 6 * 500;
    QTest::newRow("first secondary block") << "SECBLOCK" << 1 << QList<int>{1, 22, 23, 7, 17} << blockMs << QString("secondary_block_refused");
    QTest::newRow("middle secondary block") << "SECBLOCK" << 2 << QList<int>{1, 22, 23, 7, 17} << blockMs << QString("secondary_block_refused");
    QTest::newRow("last secondary block") << "SECBLOCK" << 3 << QList<int>{1, 22, 23, 7, 17} << blockMs << QString("secondary_block_refused");
    QTest::newRow("secondary reset")
        << "SECRESET" << 1 << QList<int>{1, 22, 23, 14, 7} << 4 * 510 + 6 * 500 + 6 * 500 + 15 * 500 << QString("restart_not_acknowledged");
    QTest::newRow("poll after the secondary reset")
        << "ORVSETUP" << 4 << QList<int>{1, 22, 23, 7} << 6 * 500 + 6 * 500 + 15 * 500 << QString("restart_not_acknowledged");
    QTest::newRow("restart after the secondary") << "FF44BD" << 2 << QList<int>{1, 22, 23, 7} << 6 * 500 + 15 * 500 << QString("restart_not_acknowledged");
    QTest::newRow("final identification") << "ORVSETUP" << 5 << QList<int>{1, 22, 23, 13} << 15 * 500 << QString("no_answer");
}

void SilentPanel::goesQuiet()
{
    QFETCH(QString, quietFrom);
    QFETCH(int, count);
    QFETCH(QList<int>, helps);
    QFETCH(int, waitsMs);
    QFETCH(QString, failure);

    Flow f;
    sim::PanelConfig config = TestPanel();
    config.faults.quietFrom = quietFrom;
    config.faults.quietFromCount = count;
    auto panel = f.add(Port, config);
    const QString pack = f.ws.writePackage(QStringLiteral("P7.OVF"), Details(PackType, {2, 5}, {1, 3}),
                                           SecondaryBlocks);
    UpdateWorkflow &flow = f.start();
    f.link->setProgressVisible(false); // as the window starts

    qint64 start = f.clock.nowMs();
    f.load(pack);
    const qint64 took = f.clock.nowMs() - start;

    QCOMPARE(f.helps, helps);
    QCOMPARE(f.outcomes.size(), 1);
    QCOMPARE(FailureId(f.outcomes.first()), failure);
    QCOMPARE(HelpCodeFor(f.outcomes.first()), helps.last()); // the faces show what the window ends on
    QVERIFY(quietFrom.isEmpty() || panel->quiet()); // the fault did strike where it was meant to
    // A hang check, not a speed test: twice what the protocol's own tries can take.
    QVERIFY2(took < 2 * (WholeRunMs + waitsMs), qPrintable(QStringLiteral("%1 ms").arg(took)));
    QCOMPARE(flow.buttons(), f.mode(1));
    for (int i = 0; i < PortCount; ++i)
        QVERIFY2(!f.link->port(i).isOpen(), qPrintable(QStringLiteral("COM%1 left open").arg(i + 1)));
    QVERIFY(!f.link->progressVisible());

    // The panel comes back as it was left; a search finds it when its main firmware runs.
    panel->config().faults.quietFrom.clear();
    QObject::disconnect(f.link.get(), nullptr, f.flow.get(), nullptr);
    QList<bool> busy;
    QObject::connect(f.link.get(), &OrvantasLinkControl::Busy, [&busy](bool state) { busy << state; });
    start = f.clock.nowMs();
    f.link->FindOrvantas();
    const qint64 search = f.clock.nowMs() - start;
    QVERIFY2(search < 2 * (15 * 500 + 6 * 500), qPrintable(QStringLiteral("%1 ms").arg(search)));
    QCOMPARE(busy, (QList<bool>{true, false}));
    QVERIFY(!f.link->isSearching());
    QCOMPARE(f.ws.session.PortRecords[Port].Identified, panel->mode() != sim::PanelModel::Mode::Bootloader);
    for (int i = 0; i < PortCount; ++i)
        QVERIFY(!f.link->port(i).isOpen());

    // No decrypted firmware stays on disk once the job has ended.
    QCOMPARE(f.ws.tempFiles(), QStringList());
}

QTEST_GUILESS_MAIN(SilentPanel)
#include "tst_silent_panel.moc"
