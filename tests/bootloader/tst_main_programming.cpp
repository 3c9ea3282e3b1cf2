// Main processor programming against a simulated panel: the whole transfer and each failing step.
#include <QtTest>

#include "LinkFixture.h"
#include "MainBlockFrame.h"

using namespace orv;
using namespace orv::test;

namespace {

constexpr int Port = 2;

// Addresses of the block frames written, in the order they went out.
QList<int> frameAddresses(const sim::InProcessPort &port)
{
    QList<int> addresses;
    for (const auto &w : port.writes())
        if (w.bytes.size() == MainBlockFrameSize)
            addresses << ((Byte(w.bytes[0]) << 8) | Byte(w.bytes[1]));
    return addresses;
}

} // namespace

class MainProgramming : public QObject {
    Q_OBJECT
private slots:
    void wholeImage()
    {
        LinkFixture f;
        const sim::PanelConfig config = QuickPanel();
        auto panel = f.addPanel(Port, config);
        f.knowPanel(Port, config);
        f.fillMainImage();
        OrvantasLinkControl &link = f.startWithProgressHidden();
        link.Timer1.setInterval(60); // the settle wait runs on whatever Timer1 holds

        const qint64 start = f.clock.nowMs();
        QVERIFY(link.ProgramOrvantaMain(Port));

        QCOMPARE(f.helps, QList<int>());
        QCOMPARE(panel->mainBlocksAccepted(), 124);
        const QByteArray sent(reinterpret_cast<const char *>(f.session.images.MainImage.data()), 0x3E00);
        QCOMPARE(panel->mainMemory().left(0x3E00), sent);
        QVERIFY(panel->mainMemory().mid(0x3E00).count(char(0xFF)) == 0x4000 - 0x3E00);

        QList<int> expected;
        for (int a = 0x3D80; a >= 0; a -= 128)
            expected << a;
        QCOMPARE(frameAddresses(f.port(Port)), expected);

        const QStringList log = panel->log();
        QCOMPARE(log.first(), QStringLiteral("ORVSETUP"));
        QCOMPARE(log.mid(1, 2), QStringList({"FF33CE", "STRT"}));
        QCOMPARE(log.last(), QStringLiteral("REST"));
        QCOMPARE(panel->count("BLOK"), 124);

        QVERIFY(f.progressShown);
        QCOMPARE(f.captions.mid(0, 3), QStringList({"0%", "0.0%", "0.8%"}));
        QCOMPARE(f.captions.size(), 1 + 124);
        QCOMPARE(f.captions.last(), QStringLiteral("100.0%"));
        QCOMPARE(link.progressMax(), 0x3D80);
        QCOMPARE(link.progressValue(), 0x3D80);
        QVERIFY(!link.progressVisible());
        QVERIFY(!link.port(Port).isOpen());
        QCOMPARE(link.Timer1.interval(), 60);
        QVERIFY(f.clock.nowMs() - start >= 124 * 40);

        // The pauses on the simulated clock, where each acknowledgement arrives at once and a 40 ms
        // pause ends at the first tick past 40 ms (41 ms from a whole millisecond): one pause
        // before "STRT"; two before the image's first "BLOK" (the step's, then the transfer's
        // own); two before "REST" (the one after the last block, then the step's).
        const QList<sim::InProcessPort::Write> &writes = f.port(Port).writes();
        auto timeOf = [&](const QByteArray &bytes, bool last) {
            qint64 at = -1;
            for (const auto &w : writes) {
                if (w.bytes == bytes || (bytes.isEmpty() && w.bytes.size() == MainBlockFrameSize)) {
                    at = w.atMs;
                    if (!last)
                        break;
                }
            }
            return at;
        };
        const qint64 programMode = timeOf(QByteArray::fromHex("FF33CE"), false);
        const qint64 strt = timeOf("STRT", false), firstBlok = timeOf("BLOK", false);
        const qint64 lastBlock = timeOf(QByteArray(), true), rest = timeOf("REST", false);
        QVERIFY(programMode >= 0 && lastBlock >= 0);
        QCOMPARE(strt - programMode, 41);
        QCOMPARE(firstBlok - strt, 82);
        QCOMPARE(rest - lastBlock, 82);
    }

    void failingStep_data()
    {
        QTest::addColumn<QString>("silentTo");
        QTest::addColumn<QString>("doubleAnswerTo");
        QTest::addColumn<QString>("wrongAnswerTo");
        QTest::addColumn<int>("silentAfterBlocks");
        QTest::addColumn<int>("pullAfterBlocks");
        QTest::addColumn<int>("help");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("barValue");

        QTest::newRow("program mode unanswered") << "FF33CE" << "" << "" << -1 << -1 << 12 << "ProgramModeRefused" << 0;
        QTest::newRow("program mode refused") << "" << "" << "FF33CE" << -1 << -1 << 12 << "ProgramModeRefused" << 0;
        QTest::newRow("STRT unanswered") << "STRT" << "" << "" << -1 << -1 << 11 << "DownloadNotStarted" << 0;
        QTest::newRow("STRT answered with two bytes") << "" << "STRT" << "" << -1 << -1 << 11 << "DownloadNotStarted" << 0;
        QTest::newRow("BLOK answered with two bytes") << "" << "BLOK" << "" << -1 << -1 << 10 << "MainImageRefused" << 0;
        QTest::newRow("block frame refused") << "" << "" << "BLOCK" << -1 << -1 << 10 << "MainImageRefused" << 0;
        QTest::newRow("silent after two blocks") << "" << "" << "" << 2 << -1 << 10 << "MainImageRefused" << 128;
        QTest::newRow("pulled away after three blocks") << "" << "" << "" << -1 << 3 << 10 << "MainImageRefused" << 256;
        QTest::newRow("REST unanswered") << "REST" << "" << "" << -1 << -1 << 9 << "RestartAfterDownloadFailed" << 0x3D80;
    }
    void failingStep()
    {
        QFETCH(QString, silentTo);
        QFETCH(QString, doubleAnswerTo);
        QFETCH(QString, wrongAnswerTo);
        QFETCH(int, silentAfterBlocks);
        QFETCH(int, pullAfterBlocks);
        QFETCH(int, help);
        QFETCH(QString, failure);
        QFETCH(int, barValue);

        LinkFixture f;
        sim::PanelConfig config = QuickPanel();
        if (!silentTo.isEmpty())
            config.faults.silentTo << silentTo;
        if (!doubleAnswerTo.isEmpty())
            config.faults.doubleAnswerTo << doubleAnswerTo;
        if (!wrongAnswerTo.isEmpty())
            config.faults.wrongAnswerTo << wrongAnswerTo;
        config.faults.silentAfterMainBlocks = silentAfterBlocks;
        config.faults.pullAfterMainBlocks = pullAfterBlocks;
        f.addPanel(Port, config);
        f.knowPanel(Port, config);
        f.fillMainImage();
        OrvantasLinkControl &link = f.startWithProgressHidden();

        QVERIFY(!link.ProgramOrvantaMain(Port));
        QCOMPARE(f.helps, QList<int>({help}));
        QCOMPARE(f.failures, QStringList({QStringLiteral("%1 on %2").arg(failure).arg(Port)}));
        QVERIFY(f.progressShown);
        QVERIFY(!link.progressVisible());
        QCOMPARE(link.progressValue(), barValue); // the bar stays where the transfer stopped
        QVERIFY(!link.port(Port).isOpen());
    }

    // A panel unplugged since the search, or not answering: nothing else is tried, the progress
    // is never shown, and the port is closed again.
    void notIdentified_data()
    {
        QTest::addColumn<bool>("pulled");
        QTest::newRow("unplugged") << true;
        QTest::newRow("not answering") << false;
    }
    void notIdentified()
    {
        QFETCH(bool, pulled);
        LinkFixture f;
        sim::PanelConfig config = QuickPanel();
        if (!pulled)
            config.faults.silentTo << "ORVSETUP";
        auto panel = f.addPanel(Port, config);
        f.knowPanel(Port, config);
        OrvantasLinkControl &link = f.startWithProgressHidden();
        if (pulled)
            panel->pullAway();

        QVERIFY(!link.ProgramOrvantaMain(Port));
        QCOMPARE(f.helps, QList<int>({13}));
        QVERIFY(!f.progressShown);
        QCOMPARE(f.port(Port).writes().size(), pulled ? 0 : 16); // the stored setting, then all fifteen
        QCOMPARE(panel->count("FF33CE"), 0);
        QVERIFY(!link.port(Port).isOpen());
    }
};

QTEST_GUILESS_MAIN(MainProgramming)
#include "tst_main_programming.moc"
