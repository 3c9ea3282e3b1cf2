// The pass-through exchanges and secondary programming against a simulated panel: the programmer
// on a panel link, and the operation that ends in the search of its port.
#include <QtTest>

#include "FailureOf.h"
#include "LinkFixture.h"
#include "PanelLinkFixture.h"
#include "PortProgramming.h"
#include "SecondaryProgrammer.h"
#include "SecondaryProgrammerAccess.h"

using namespace orv;
using namespace orv::test;

namespace {

// Exercises SecondaryProgrammer on a PanelLink, and PortProgramming::ProgramORV2 on a whole link,
// against a simulated panel whose faults each row chooses. The low-level tests reach the reset, a
// single block send and the last frame through SecondaryProgrammerAccess, then read the port's
// timed writes. The higher-level tests check the outcome's failure name and detail, the help codes
// and failures reported, how many blocks the panel accepted, and that the port ends closed.
// PanelLinkFixture tests call program() and finish() directly; LinkFixture tests go through
// ProgramORV2, which ends with the search of the port.
constexpr int Port = 1;

// Takes the config by value and returns the changed copy; an empty name adds no fault of that
// kind.
sim::PanelConfig withFault(sim::PanelConfig c, const QString &silentTo, const QString &wrongAnswerTo)
{
    if (!silentTo.isEmpty())
        c.faults.silentTo << silentTo;
    if (!wrongAnswerTo.isEmpty())
        c.faults.wrongAnswerTo << wrongAnswerTo;
    return c;
}

// The image written as ProgramORV2 writes it, without the search after it.
LinkOutcome programAndFinish(SecondaryProgrammer &secondary, bool inEmergency)
{
    // finish() runs only after program() succeeded; otherwise program's failing outcome is
    // returned unchanged.
    const LinkOutcome written = secondary.program(inEmergency);
    return written ? secondary.finish() : written;
}

} // namespace

class SecondaryProgramming : public QObject {
    Q_OBJECT
private slots:
    void reset_data()
    {
        // When true, the row calls probe(), which gives only a bool; when false, it calls the
        // reset, whose LinkOutcome also carries a detail.
        QTest::addColumn<bool>("probe");
        QTest::addColumn<QString>("silentTo");
        QTest::addColumn<QString>("wrongAnswerTo");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QList<int>>("helps");
        QTest::addColumn<QString>("detail"); // of the reset's failure

        QTest::newRow("reset answered") << false << "" << "" << true << 1 << QList<int>() << "";
        QTest::newRow("reset answered with five bytes")
            << false << "" << "SECRESET" << false << 4 << QList<int>{14}
            << "secondary reset: 5 bytes back instead of 4 on the last of 4 tries";
        // Only the echo of the reset comes back, without the closing 3C.
        QTest::newRow("reset unanswered") << false << "SECRESET" << "" << false << 4 << QList<int>{14}
                                          << "secondary reset: 3 bytes back instead of 4 on the last of 4 tries";
        QTest::newRow("probe answered") << true << "" << "" << true << 1 << QList<int>() << "";
        // The probe retries as often as the reset, four times, but reports no help and no failure.
        QTest::newRow("probe answered with five bytes") << true << "" << "SECRESET" << false << 4 << QList<int>()
                                                        << "";
    }
    void reset()
    {
        QFETCH(bool, probe);
        QFETCH(QString, silentTo);
        QFETCH(QString, wrongAnswerTo);
        QFETCH(bool, ok);
        QFETCH(int, attempts);
        QFETCH(QList<int>, helps);
        QFETCH(QString, detail);

        PanelLinkFixture f;
        auto panel = f.addPanel(Port, withFault(QuickPanel(), silentTo, wrongAnswerTo));
        PanelLink &link = f.start(Port);
        // One write comes before any reset attempt, so the attempts begin at writes[1].
        QVERIFY(link.openSecondaryLink(false).ok());

        // Read from the fixture's clock, the same one the elapsed-time check below measures.
        const qint64 start = f.clock.nowMs();
        SecondaryProgrammer secondary(link);
        if (probe) {
            QCOMPARE(secondary.probe(), ok);
        } else {
            const LinkOutcome outcome = SecondaryProgrammerAccess::reset(secondary);
            QCOMPARE(outcome.ok(), ok);
            QCOMPARE(outcome.detail, detail);
        }
        QCOMPARE(f.reporter.helps, helps);
        QCOMPARE(f.reporter.failures,
                 detail.isEmpty() ? QStringList() : QStringList{QStringLiteral("SecondaryResetUnanswered: ") + detail});
        QCOMPARE(panel->count("SECRESET"), attempts);
        if (ok) // a good answer is judged only when the window ends
            QVERIFY(f.clock.nowMs() - start >= 510);
        // Each attempt: 15, then EA 00 00 written one by one.
        const auto &writes = f.port().writes();
        // One earlier write plus four single-byte writes per attempt, for example 1 + 4 × 4 = 17
        // when all four tries fail.
        QCOMPARE(writes.size(), 1 + 4 * attempts);
        QCOMPARE(writes[1].bytes, QByteArray::fromHex("15"));
        QCOMPARE(writes[2].bytes, QByteArray::fromHex("ea"));
        QCOMPARE(writes[3].bytes, QByteArray::fromHex("00"));
        QCOMPARE(writes[4].bytes, QByteArray::fromHex("00"));
    }

    void sendBlock_data()
    {
        QTest::addColumn<QString>("silentTo");
        QTest::addColumn<QString>("wrongAnswerTo");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("refusal");

        QTest::newRow("accepted") << "" << "" << true << 1 << "";
        QTest::newRow("refused four times") << "" << "SECBLOCK" << false << 4 << "answered 0xC3 on the last of 4 tries";
        QTest::newRow("unanswered four times") << "SECBLOCK" << "" << false << 4
                                               << "no answer within 500 ms on the last of 4 tries";
    }
    void sendBlock()
    {
        QFETCH(QString, silentTo);
        QFETCH(QString, wrongAnswerTo);
        QFETCH(bool, ok);
        QFETCH(int, frames);
        QFETCH(QString, refusal);

        PanelLinkFixture f;
        auto panel = f.addPanel(Port, withFault(QuickPanel(), silentTo, wrongAnswerTo));
        // Three blocks are filled, though only block 1 is sent here.
        f.fillSecondaryImage(3);
        PanelLink &link = f.start(Port);
        QVERIFY(link.openSecondaryLink(false).ok());

        SecondaryProgrammer secondary(link);
        // Sends the block at index 1 by itself; the Exchange carries ok and the refusal text, and
        // no row reports a help.
        const Exchange sent = SecondaryProgrammerAccess::sendBlock(secondary, 1);
        QCOMPARE(sent.ok, ok);
        QCOMPARE(sent.refusal, refusal);
        QCOMPARE(f.reporter.helps, QList<int>());
        // Block 1 of the fixture: word address 0008, data F3 .. FF 00 01 02; FE and FF escaped.
        const QByteArray wire = QByteArray::fromHex("55 0800 F3F4F5F6F7F8F9FAFBFCFD FEFD FEFE 000102 4F");
        // The check 4F follows from the sum: 08 + 00 + F3 to FF + 00 + 01 + 02 = 3248, whose low
        // byte 0xB0 plus 0x4F gives 0xFF.
        QCOMPARE(SecondaryProgrammerAccess::lastFrame(secondary).toHex(' '), wire.toHex(' '));
        // One byte per write; the 00 query after each frame.
        const QByteArray all = f.port().written();
        // Each try sends the whole frame followed by the 00 query, so this counts tries: 1 when
        // accepted, 4 when refused or unanswered.
        QCOMPARE(int(all.count(wire + QByteArray(1, '\0'))), frames);
        for (const auto &w : f.port().writes().mid(1))
            QCOMPARE(w.bytes.size(), 1);
        // The echo comes back at once; two pauses of 100 ms lie between dropping it and the 00.
        const auto &writes = f.port().writes();
        int queries = 0;
        // Starting at 1 skips the write before the block, and k + 1 < size leaves room to read the
        // write after each 4F.
        for (qsizetype k = 1; k + 1 < writes.size(); ++k)
            if (writes[k].bytes == QByteArray::fromHex("4F")) { // the frame's last byte
                QCOMPARE(writes[k + 1].bytes, QByteArray(1, '\0'));
                const qint64 gap = writes[k + 1].atMs - writes[k].atMs;
                // The failure message shows the measured gap when it is too short.
                QVERIFY2(gap >= 200, qPrintable(QStringLiteral("%1 ms").arg(gap)));
                ++queries;
            }
        QCOMPARE(queries, frames);
        // The panel stores an accepted block under its word address, 8, with the 16 data bytes of
        // image block 1.
        if (ok)
            QCOMPARE(panel->secondaryBlocks().value(8), QByteArray(reinterpret_cast<const char *>(
                                                           f.session.images.SecImageBlocks[1].Data.data()), 16));
    }

    // Blocks go last first; the captions count the blocks accepted before each one.
    void order_data()
    {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("three blocks") << 3 << QStringList{"0%", "00.0%", "50.0%", "100.0%"};
        QTest::newRow("one block") << 1 << QStringList{"0%", "00.0%", "100.0%"};
        QTest::newRow("no block") << 0 << QStringList{"0%", "100.0%"};
    }
    void order()
    {
        QFETCH(int, blocks);
        QFETCH(QStringList, captions);

        PanelLinkFixture f;
        sim::PanelConfig config = QuickPanel();
        auto panel = f.addPanel(Port, config);
        // Records the panel in the session, so the identity check made before programming finds
        // it.
        f.knowPanel(Port, config);
        f.fillSecondaryImage(blocks);
        SecondaryProgrammer secondary(f.start(Port));

        // An empty name means success; on failure the comparison shows the failure's name.
        QCOMPARE(FailureOf(programAndFinish(secondary, false)), QString());
        QCOMPARE(f.reporter.helps, QList<int>());
        // Only the leading captions are compared, so later captions may follow.
        QCOMPARE(f.reporter.captions.mid(0, captions.size()), captions);
        QVERIFY(f.reporter.lowestMaxShown >= 1); // the bar's maximum always lies above its minimum

        // Each block's frame opens 55, word address (low byte first), first data byte.
        const QList<QByteArray> starts{QByteArray::fromHex("550000F0"), QByteArray::fromHex("550800F3"),
                                       QByteArray::fromHex("551000F6")};
        // The starts show image block i at word address 8 × i, so blocks 0, 1 and 2 open 0000,
        // 0800 and 1000 on the wire.
        const QByteArray all = f.port().written();
        qsizetype previous = -1;
        // Walks from the last block to the first, requiring each frame to appear later in the
        // written bytes than the one before; with no blocks the loop does not run.
        for (int i = blocks - 1; i >= 0; --i) {
            const qsizetype at = all.indexOf(starts[i]);
            QVERIFY(at > previous);
            previous = at;
        }
        QCOMPARE(panel->secondaryBlocksAccepted(), blocks);
        // The link frame FFFC05 goes out exactly once, even when there is no block to send.
        QCOMPARE(f.port().written().count(QByteArray::fromHex("fffc05")), 1);
        QVERIFY(!f.reporter.visible);
    }

    void failingStep_data()
    {
        QTest::addColumn<bool>("emergency");
        QTest::addColumn<QString>("silentTo");
        QTest::addColumn<int>("refuseAfter");
        QTest::addColumn<QList<int>>("helps");
        QTest::addColumn<int>("accepted");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("detail");

        // ORVSETUP goes unanswered: help 13, nothing accepted, and the link frame is never
        // written.
        QTest::newRow("identity unanswered") << false << "ORVSETUP" << -1 << QList<int>{13} << 0 << "NoAnswer"
                                             << "ORVSETUP: no matching identification in 16 tries";
        QTest::newRow("link not acknowledged") << false << "FFFC05" << -1 << QList<int>{6} << 0
                                               << "SecondaryLinkRefused"
                                               << "command 0xFC: not acknowledged after 6 tries";
        // With refuseAfter 1 the panel accepts one block and refuses the next. Blocks are counted
        // in sending order, so this is block 2 of 3, with help 17.
        QTest::newRow("block refused") << false << "" << 1 << QList<int>{17} << 1 << "SecondaryImageRefused"
                                       << "block 2 of 3: answered 0xC3 on the last of 4 tries";
        // The same refusal in emergency opens the link with FFFB06 and reports help 28 under the
        // Recovery name.
        QTest::newRow("block refused in emergency") << true << "" << 1 << QList<int>{28} << 1
                                                    << "RecoverySecondaryImageRefused"
                                                    << "block 2 of 3: answered 0xC3 on the last of 4 tries";
        // All three blocks are accepted; only the closing reset fails, with help 14.
        QTest::newRow("secondary reset unanswered")
            << false << "SECRESET" << -1 << QList<int>{14} << 3 << "SecondaryResetUnanswered"
            << "secondary reset: 3 bytes back instead of 4 on the last of 4 tries";
    }
    void failingStep()
    {
        QFETCH(bool, emergency);
        QFETCH(QString, silentTo);
        QFETCH(int, refuseAfter);
        QFETCH(QList<int>, helps);
        QFETCH(int, accepted);
        QFETCH(QString, failure);
        QFETCH(QString, detail);

        LinkFixture f;
        sim::PanelConfig config = withFault(QuickPanel(), silentTo, QString());
        // -1 leaves every block accepted.
        config.faults.refuseSecondaryBlocksAfter = refuseAfter;
        auto panel = f.addPanel(Port, config);
        f.knowPanel(Port, config);
        f.fillSecondaryImage(3);
        OrvantasLinkControl &link = f.startWithProgressHidden();

        // Runs the whole operation on the link, final search included; the outcome also names the
        // port.
        const LinkOutcome outcome = PortProgramming(link).ProgramORV2(Port, emergency);
        QCOMPARE(FailureOf(outcome), failure);
        QCOMPARE(int(outcome.port), Port);
        QCOMPARE(outcome.detail, detail);
        QCOMPARE(f.helps, helps);
        QCOMPARE(panel->secondaryBlocksAccepted(), accepted);
        QVERIFY(f.progressShown);
        QVERIFY(!link.progressVisible());
        QVERIFY(!link.port(Port).isOpen()); // whatever failed, the port is closed again
        const QByteArray linkFrame = QByteArray::fromHex(emergency ? "fffb06" : "fffc05");
        // The link frame is written in every row except the one stopped at identification, whose
        // only help is 13.
        QCOMPARE(f.port(Port).written().contains(linkFrame), helps != QList<int>{13});
        if (refuseAfter >= 0) {
            // Bar and caption cleared; the panel polled and restarted; later blocks never sent.
            QCOMPARE(link.progressValue(), 0);
            QCOMPARE(ProgressText(link.progressStep()), QStringLiteral("0%"));
            QCOMPARE(panel->log().mid(panel->log().size() - 2), QStringList({"ORVSETUP", "FF44BD"}));
            // Blocks go last first, so block 0 would have been sent third; after the second block
            // is refused, it never is.
            QVERIFY(!f.port(Port).written().contains(QByteArray::fromHex("550000F0"))); // block 0
            QVERIFY(!link.port(Port).isOpen());
        }
        if (silentTo == "SECRESET") {
            // Still polled, restarted and searched again.
            const QStringList log = panel->log();
            const int reset = int(log.lastIndexOf("SECRESET"));
            // After the last unanswered reset the log shows ORVSETUP and FF44BD, then ORVSETUP
            // again from the search that ends ProgramORV2.
            QCOMPARE(log.mid(reset + 1, 3), QStringList({"ORVSETUP", "FF44BD", "ORVSETUP"}));
        }
    }

    // After its main processor was programmed the panel is known by its serial number and family;
    // its codes may be the old or the new ones. Record: type 1 (the package's, as the update sets it),
    // main 3.17, secondary 2.5, serial 0.0.0.42; package: type 1, main 4.0, secondary 2.6.
    void identityAfterMainUpdate_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<int>>("codes"); // main major, minor, secondary major, minor
        QTest::addColumn<int>("serial3");
        QTest::addColumn<QList<int>>("helps");
        QTest::addColumn<QString>("wrongPanel"); // the detail of each WrongPanel reported

        // Against the record's type 1, types 0, 1 and 2 all pass. So do main code 3.17 or 4.0 and
        // secondary code 2.5 or 2.6, as long as the serial stays 0.0.0.42.
        QTest::newRow("unchanged") << 1 << QList<int>{3, 17, 2, 5} << 42 << QList<int>{} << "";
        QTest::newRow("new main code") << 1 << QList<int>{4, 0, 2, 5} << 42 << QList<int>{} << "";
        QTest::newRow("new main and secondary codes") << 1 << QList<int>{4, 0, 2, 6} << 42 << QList<int>{} << "";
        QTest::newRow("still its own variant") << 0 << QList<int>{3, 17, 2, 5} << 42 << QList<int>{} << "";
        QTest::newRow("another variant, new main code") << 2 << QList<int>{4, 0, 2, 5} << 42 << QList<int>{} << "";
        // A different panel: help 5 at the stored setting and again at the same setting in the sweep.
        QTest::newRow("another serial number")
            << 1 << QList<int>{4, 0, 2, 5} << 43 << QList<int>{5, 5, 13}
            << "another panel answers: model Orvanta 5161, serial 0.0.0.43, main code 4.0, secondary code 2.5";
        // Type 3 is rejected where types 0 and 2 pass, and the model named in the detail changes
        // with it.
        QTest::newRow("another family")
            << 3 << QList<int>{4, 0, 2, 5} << 42 << QList<int>{5, 5, 13}
            << "another panel answers: model Orvanta 6160, serial 0.0.0.42, main code 4.0, secondary code 2.5";
        // 5.1 is neither the recorded main code 3.17 nor the package's 4.0.
        QTest::newRow("a main code neither old nor new")
            << 1 << QList<int>{5, 1, 2, 5} << 42 << QList<int>{5, 5, 13}
            << "another panel answers: model Orvanta 5161, serial 0.0.0.42, main code 5.1, secondary code 2.5";
    }
    void identityAfterMainUpdate()
    {
        QFETCH(int, type);
        QFETCH(QList<int>, codes);
        QFETCH(int, serial3);
        QFETCH(QList<int>, helps);
        QFETCH(QString, wrongPanel);

        PanelLinkFixture f;
        sim::PanelConfig before = QuickPanel(); // type 0, main 3.17, secondary 2.5, serial 0.0.0.42
        f.knowPanel(Port, before);
        // Overrides the type 0 that knowPanel stored from QuickPanel.
        f.session.PortRecords[Port].PanelType = 1;
        f.session.package.PackageType = 1;
        f.session.package.PackageMainCode = {4, 0};
        f.session.package.PackageSecCode = {2, 6};
        sim::PanelConfig now = before;
        now.type = Byte(type);
        now.mainCode = {Byte(codes[0]), Byte(codes[1])};
        now.secCode = {Byte(codes[2]), Byte(codes[3])};
        // Only the last serial byte varies; the other three stay as before.
        now.serial[3] = Byte(serial3);
        auto panel = f.addPanel(Port, now);
        f.fillSecondaryImage(1);
        SecondaryProgrammer secondary(f.start(Port));

        const LinkOutcome outcome = programAndFinish(secondary, false);
        // A run succeeds exactly when no help is reported.
        QCOMPARE(outcome.ok(), helps.isEmpty());
        QCOMPARE(f.reporter.helps, helps);
        if (!wrongPanel.isEmpty()) {
            const QString noAnswer = QStringLiteral("ORVSETUP: no matching identification in 16 tries");
            QCOMPARE(FailureOf(outcome), QStringLiteral("NoAnswer"));
            QCOMPARE(outcome.detail, noAnswer);
            QCOMPARE(f.reporter.failures, QStringList({QStringLiteral("WrongPanel: ") + wrongPanel,
                                                       QStringLiteral("WrongPanel: ") + wrongPanel,
                                                       QStringLiteral("NoAnswer: ") + noAnswer}));
        }
        // A wrong panel stops the run before any block is accepted.
        QCOMPARE(panel->secondaryBlocksAccepted(), helps.isEmpty() ? 1 : 0);
        QVERIFY(!f.port().isOpen());
    }

    // Everything was accepted and the search that ends the update finds the panel with its new codes.
    void programsAndFindsThePanel()
    {
        LinkFixture f;
        sim::PanelConfig config = QuickPanel();
        // The simulated panel reports these codes after its restart, so the final search sees
        // secondary 2.6.
        config.codesAfterUpdate = sim::PanelCodes{{3, 17}, {2, 6}};
        auto panel = f.addPanel(Port, config);
        f.knowPanel(Port, config);
        f.fillSecondaryImage(1);
        OrvantasLinkControl &link = f.startWithProgressHidden();

        const LinkOutcome outcome = PortProgramming(link).ProgramORV2(Port, false);
        QCOMPARE(FailureOf(outcome), QString());
        QCOMPARE(int(outcome.port), Port);
        QCOMPARE(f.helps, QList<int>());
        QCOMPARE(panel->secondaryBlocksAccepted(), 1);
        // The final search rewrites the record with the code it found, minor 6.
        QCOMPARE(f.session.PortRecords[Port].SecCodeMinor, Integer(6));
        QVERIFY(!link.port(Port).isOpen());
    }

    // Everything was accepted, but the search that ends the update does not find the panel as it
    // should be: one help code says so, rather than none.
    void lastSearchFails_data()
    {
        QTest::addColumn<bool>("noSecondaryAfter"); // reports secondary code 0.0 after its restart
        QTest::addColumn<QList<int>>("helps");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("detail");
        // The detail names the sweep of 15 line settings, not the 16 tries of the identity check.
        QTest::newRow("no answer") << false << QList<int>{13} << "NoAnswer"
                                   << "ORVSETUP: no valid identification at any of 15 line settings";
        QTest::newRow("answers without its secondary") << true << QList<int>{17} << "SecondaryMissingAfterUpdate"
                                                       << "the panel answers with secondary code 0.0";
    }
    void lastSearchFails()
    {
        QFETCH(bool, noSecondaryAfter);
        QFETCH(QList<int>, helps);
        QFETCH(QString, failure);
        QFETCH(QString, detail);
        LinkFixture f;
        sim::PanelConfig config = QuickPanel();
        if (noSecondaryAfter) {
            // After its restart the panel answers, but with secondary code 0.0, which leads to
            // help 17.
            config.codesAfterUpdate = sim::PanelCodes{{3, 17}, {0, 0}};
        } else {
            config.faults.quietFrom = QStringLiteral("ORVSETUP"); // the identity check, the poll, then this
            config.faults.quietFromCount = 3;
        }
        auto panel = f.addPanel(Port, config);
        f.knowPanel(Port, config);
        f.fillSecondaryImage(1);
        OrvantasLinkControl &link = f.startWithProgressHidden();

        const LinkOutcome outcome = PortProgramming(link).ProgramORV2(Port, false);
        QCOMPARE(FailureOf(outcome), failure);
        QCOMPARE(outcome.detail, detail);
        QCOMPARE(f.helps, helps);
        // In both rows the failure comes after the block was accepted.
        QCOMPARE(panel->secondaryBlocksAccepted(), 1);
        QVERIFY(!link.port(Port).isOpen());
    }

    // The repair's panel has not been changed since its search: all nine bytes still count.
    void identityInEmergencyIsUnchanged()
    {
        PanelLinkFixture f;
        sim::PanelConfig before = QuickPanel();
        // The record has no secondary and a zeroed serial, so in the answer below only the main
        // code differs from it.
        before.secondaryPresent = false;
        before.serial = {0, 0, 0, 0};
        f.knowPanel(Port, before);
        f.session.package.PackageType = 0;
        f.session.package.PackageMainCode = {4, 0};
        sim::PanelConfig now = before;
        // This main code matches the package's 4.0, which the non-emergency check in
        // identityAfterMainUpdate accepts; in emergency it counts as a wrong panel.
        now.mainCode = {4, 0};
        auto panel = f.addPanel(Port, now);
        f.fillSecondaryImage(1);
        SecondaryProgrammer secondary(f.start(Port));

        // Only program(true), without finish(), and the identity check stops it before any block
        // is accepted.
        const LinkOutcome outcome = secondary.program(true);
        QCOMPARE(FailureOf(outcome), QStringLiteral("NoAnswer"));
        QCOMPARE(f.reporter.helps, (QList<int>{5, 5, 13}));
        QCOMPARE(f.reporter.failures.first(),
                 QStringLiteral("WrongPanel: another panel answers: model Orvanta 5160, serial 0.0.0.0, main code "
                                "4.0, secondary code 0.0"));
        QCOMPARE(panel->secondaryBlocksAccepted(), 0);
    }

    // A panel unplugged since the search: help 13, and the link is never opened.
    void notIdentified()
    {
        PanelLinkFixture f;
        const sim::PanelConfig config = QuickPanel();
        auto panel = f.addPanel(Port, config);
        f.knowPanel(Port, config);
        f.fillSecondaryImage(3);
        SecondaryProgrammer secondary(f.start(Port));
        // Pulled after start(), so the record still holds the panel while the port can no longer
        // open.
        panel->pullAway();

        const LinkOutcome outcome = secondary.program(false);
        QCOMPARE(FailureOf(outcome), QStringLiteral("NoAnswer"));
        QCOMPARE(outcome.detail, QStringLiteral("the port does not open: absent"));
        QCOMPARE(f.reporter.helps, QList<int>({13}));
        QVERIFY(!f.reporter.visible);
        // Nothing at all is written to the port.
        QCOMPARE(f.port().writes().size(), 0);
    }

    void portVanishes()
    {
        PanelLinkFixture f;
        sim::PanelConfig config = QuickPanel();
        // The panel disconnects partway through the four-block image.
        config.faults.pullAfterSecondaryBlocks = 2;
        auto panel = f.addPanel(Port, config);
        f.knowPanel(Port, config);
        f.fillSecondaryImage(4);
        SecondaryProgrammer secondary(f.start(Port));

        const LinkOutcome outcome = secondary.program(false);
        QCOMPARE(FailureOf(outcome), QStringLiteral("SecondaryImageRefused"));
        // The closed port ends the block at try 1 instead of after four tries.
        QCOMPARE(outcome.detail, QStringLiteral("block 2 of 4: the port closed on try 1"));
        // The restart after the refused block finds no panel (7), then the block failure (17).
        QCOMPARE(f.reporter.helps, QList<int>({7, 17}));
        // The restart's failure is reported before the block's, in the same order as the helps.
        QCOMPARE(f.reporter.failures,
                 QStringList({"RestartNotAcknowledged: command 0x44: the port is not open",
                              "SecondaryImageRefused: block 2 of 4: the port closed on try 1"}));
        QVERIFY(!f.reporter.visible);
        // The port ends closed here too.
        QVERIFY(!f.port().isOpen());
    }
};

QTEST_GUILESS_MAIN(SecondaryProgramming)
#include "tst_secondary_programming.moc"
