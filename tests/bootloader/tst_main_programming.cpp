// Main processor programming against a simulated panel: the whole transfer and each failing step.
#include <QtTest>

#include "FailureOf.h"
#include "MainBlockFrame.h"
#include "MainProgrammer.h"
#include "PanelLinkFixture.h"

using namespace orv;
using namespace orv::test;

namespace {

constexpr int Port = 2;

// Addresses of the block frames written, in the order they went out.
QList<int> frameAddresses(const sim::InProcessPort &port)
{
    // Any write of exactly MainBlockFrameSize bytes counts as a frame. Its first two bytes are the
    // address, high byte first, so 3D 80 gives 0x3D80.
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
        PanelLinkFixture f;
        const sim::PanelConfig config = QuickPanel();
        auto panel = f.addPanel(Port, config);
        // program relies on what a search would have stored, so the record is filled in by hand.
        f.knowPanel(Port, config);
        f.fillMainImage();
        PanelLink &link = f.start(Port);
        f.timers.Timer1.setInterval(60); // the settle wait runs on whatever Timer1 holds

        const qint64 start = f.clock.nowMs();
        const LinkOutcome outcome = MainProgrammer(link).program();

        QCOMPARE(FailureOf(outcome), QString());
        QCOMPARE(int(outcome.port), Port);
        QCOMPARE(outcome.detail, QString());
        QCOMPARE(f.reporter.helps, QList<int>());
        // The 0x3E00 image bytes in 128-byte blocks make 124 blocks.
        QCOMPARE(panel->mainBlocksAccepted(), 124);
        const QByteArray sent(reinterpret_cast<const char *>(f.session.images.MainImage.data()), 0x3E00);
        QCOMPARE(panel->mainMemory().left(0x3E00), sent);
        // The 0x200 bytes from 0x3E00 to 0x3FFF are all FF, so nothing above the image is written.
        QVERIFY(panel->mainMemory().mid(0x3E00).count(char(0xFF)) == 0x4000 - 0x3E00);

        QList<int> expected;
        // Frames go out from the top block, 0x3D80, down to 0 in 128-byte steps, which gives 124
        // addresses.
        for (int a = 0x3D80; a >= 0; a -= 128)
            expected << a;
        QCOMPARE(frameAddresses(f.port()), expected);

        const QStringList log = panel->log();
        // Identification comes first, then the program-mode command FF33CE, the STRT that starts
        // the download, and at the end the REST that restarts the panel.
        QCOMPARE(log.first(), QStringLiteral("ORVSETUP"));
        QCOMPARE(log.mid(1, 2), QStringList({"FF33CE", "STRT"}));
        QCOMPARE(log.last(), QStringLiteral("REST"));
        QCOMPARE(panel->count("BLOK"), 124);

        QVERIFY(f.reporter.progressShown);
        // The bar's max is 0x3D80 = 15744. The first block shows 0.0%; the second has 128 of
        // 15744, shown as 0.8%; the last shows 100.0%.
        QCOMPARE(f.reporter.captions.mid(0, 3), QStringList({"0%", "0.0%", "0.8%"}));
        // One caption before the transfer, then one per block.
        QCOMPARE(f.reporter.captions.size(), 1 + 124);
        QCOMPARE(f.reporter.captions.last(), QStringLiteral("100.0%"));
        QCOMPARE(f.reporter.max, 0x3D80);
        QCOMPARE(f.reporter.value, 0x3D80);
        QVERIFY(!f.reporter.visible);
        QVERIFY(!f.port().isOpen());
        // program leaves Timer1 as it was, unlike the recovery, which sets 3000 ms.
        QCOMPARE(f.timers.Timer1.interval(), 60);
        // At least one 40 ms pause per block.
        QVERIFY(f.clock.nowMs() - start >= 124 * 40);

        // The pauses on the simulated clock, where each acknowledgement arrives at once and a 40 ms
        // pause ends at the first tick past 40 ms (41 ms from a whole millisecond): one pause
        // before "STRT"; two before the image's first "BLOK" (the step's, then the transfer's
        // own); two before "REST" (the one after the last block, then the step's).
        const QList<sim::InProcessPort::Write> &writes = f.port().writes();
        // An empty pattern matches any block frame. With last, the latest match is kept instead of
        // the first; -1 means nothing matched.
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
        // 41 ms is one pause and 82 ms is two, as counted in the comment above.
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
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("barValue");

        // Help codes by step: 12 for program mode, 11 for the start of the download, 10 for the
        // image, 9 for the restart.
        QTest::newRow("program mode unanswered") << "FF33CE" << "" << "" << -1 << -1 << 12 << "ProgramModeRefused"
                                                 << "command 0x33: not acknowledged after 6 tries" << 0;
        // A wrong answer is reported with its byte, after the same 6 tries.
        QTest::newRow("program mode refused")
            << "" << "" << "FF33CE" << -1 << -1 << 12 << "ProgramModeRefused"
            << "command 0x33: not acknowledged after 6 tries, last answer 0x00" << 0;
        QTest::newRow("STRT unanswered") << "STRT" << "" << "" << -1 << -1 << 11 << "DownloadNotStarted"
                                         << "STRT: no answer within 500 ms" << 0;
        QTest::newRow("STRT answered with two bytes") << "" << "STRT" << "" << -1 << -1 << 11 << "DownloadNotStarted"
                                                      << "STRT: the bootloader answered 2 bytes" << 0;
        QTest::newRow("BLOK answered with two bytes") << "" << "BLOK" << "" << -1 << -1 << 10 << "MainImageRefused"
                                                      << "block 1 of 124, BLOK: the bootloader answered 2 bytes" << 0;
        // The first frame gets 0x0F instead of F0, so the bar never leaves 0.
        QTest::newRow("block frame refused") << "" << "" << "BLOCK" << -1 << -1 << 10 << "MainImageRefused"
                                             << "block 1 of 124: the bootloader answered 0x0F" << 0;
        // Two blocks are accepted, so block 3's BLOK is unanswered and the bar stays at 128, the
        // second block's value.
        QTest::newRow("silent after two blocks") << "" << "" << "" << 2 << -1 << 10 << "MainImageRefused"
                                                 << "block 3 of 124, BLOK: no answer within 500 ms" << 128;
        // The port closes at block 3 and the bar stands at 256: each block past the first adds
        // 128.
        QTest::newRow("pulled away after three blocks") << "" << "" << "" << -1 << 3 << 10 << "MainImageRefused"
                                                        << "block 3 of 124: the port closed" << 256;
        // REST fails only after the whole image went out, so the bar is already at its max,
        // 0x3D80.
        QTest::newRow("REST unanswered") << "REST" << "" << "" << -1 << -1 << 9 << "RestartAfterDownloadFailed"
                                         << "REST: no answer within 500 ms" << 0x3D80;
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
        QFETCH(QString, detail);
        QFETCH(int, barValue);

        PanelLinkFixture f;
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
        PanelLink &link = f.start(Port);

        const LinkOutcome outcome = MainProgrammer(link).program();
        QCOMPARE(FailureOf(outcome), failure);
        QCOMPARE(int(outcome.port), Port);
        QCOMPARE(outcome.detail, detail);
        QCOMPARE(f.reporter.helps, QList<int>({help}));
        QCOMPARE(f.reporter.failures, QStringList({failure + QStringLiteral(": ") + detail}));
        QVERIFY(f.reporter.progressShown);
        QVERIFY(!f.reporter.visible);
        QCOMPARE(f.reporter.value, barValue); // the bar stays where the transfer stopped
        QVERIFY(!f.port().isOpen());
    }

    // A panel unplugged since the search, or not answering: nothing else is tried, the progress
    // is never shown, and the port is closed again.
    void notIdentified_data()
    {
        QTest::addColumn<bool>("pulled");
        QTest::addColumn<QString>("detail");
        QTest::newRow("unplugged") << true << "the port does not open: absent";
        QTest::newRow("not answering") << false << "ORVSETUP: no matching identification in 16 tries";
    }
    void notIdentified()
    {
        QFETCH(bool, pulled);
        QFETCH(QString, detail);
        PanelLinkFixture f;
        sim::PanelConfig config = QuickPanel();
        if (!pulled)
            config.faults.silentTo << "ORVSETUP";
        auto panel = f.addPanel(Port, config);
        f.knowPanel(Port, config);
        PanelLink &link = f.start(Port);
        // Pulled after start, so opening the port fails as "absent" and nothing is written.
        if (pulled)
            panel->pullAway();

        const LinkOutcome outcome = MainProgrammer(link).program();
        // Both cases end as NoAnswer with help 13, before any progress is shown.
        QCOMPARE(FailureOf(outcome), QStringLiteral("NoAnswer"));
        QCOMPARE(outcome.detail, detail);
        QCOMPARE(f.reporter.helps, QList<int>({13}));
        QVERIFY(!f.reporter.progressShown);
        QCOMPARE(f.port().writes().size(), pulled ? 0 : 16); // the stored setting, then all fifteen
        // No program-mode command goes out after a failed identification.
        QCOMPARE(panel->count("FF33CE"), 0);
        QVERIFY(!f.port().isOpen());
    }
};

QTEST_GUILESS_MAIN(MainProgramming)
#include "tst_main_programming.moc"
