// The pass-through exchanges and secondary programming against a simulated panel.
#include <QtTest>

#include "LinkFixture.h"
#include "SecondaryProgrammer.h"

using namespace orv;
using namespace orv::test;

namespace {

constexpr int Port = 1;

sim::PanelConfig withFault(sim::PanelConfig c, const QString &silentTo, const QString &wrongAnswerTo)
{
    if (!silentTo.isEmpty())
        c.faults.silentTo << silentTo;
    if (!wrongAnswerTo.isEmpty())
        c.faults.wrongAnswerTo << wrongAnswerTo;
    return c;
}

} // namespace

class SecondaryProgramming : public QObject {
    Q_OBJECT
private slots:
    void reset_data()
    {
        QTest::addColumn<bool>("probe");
        QTest::addColumn<QString>("silentTo");
        QTest::addColumn<QString>("wrongAnswerTo");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QList<int>>("helps");

        QTest::newRow("reset answered") << false << "" << "" << true << 1 << QList<int>();
        QTest::newRow("reset answered with five bytes") << false << "" << "SECRESET" << false << 4 << QList<int>{14};
        QTest::newRow("reset unanswered") << false << "SECRESET" << "" << false << 4 << QList<int>{14};
        QTest::newRow("probe answered") << true << "" << "" << true << 1 << QList<int>();
        QTest::newRow("probe answered with five bytes") << true << "" << "SECRESET" << false << 4 << QList<int>();
    }
    void reset()
    {
        QFETCH(bool, probe);
        QFETCH(QString, silentTo);
        QFETCH(QString, wrongAnswerTo);
        QFETCH(bool, ok);
        QFETCH(int, attempts);
        QFETCH(QList<int>, helps);

        LinkFixture f;
        auto panel = f.addPanel(Port, withFault(QuickPanel(), silentTo, wrongAnswerTo));
        OrvantasLinkControl &link = f.startWithProgressHidden();
        QVERIFY(link.panel(Port).openSecondaryLink(false));

        const qint64 start = f.clock.nowMs();
        SecondaryProgrammer secondary(link.panel(Port));
        QCOMPARE(probe ? secondary.probe() : secondary.reset(), ok);
        QCOMPARE(f.helps, helps);
        QCOMPARE(panel->count("SECRESET"), attempts);
        if (ok) // a good answer is judged only when the window ends
            QVERIFY(f.clock.nowMs() - start >= 510);
        // Each attempt: 15, then EA 00 00 written one by one.
        const auto &writes = f.port(Port).writes();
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

        QTest::newRow("accepted") << "" << "" << true << 1;
        QTest::newRow("refused four times") << "" << "SECBLOCK" << false << 4;
        QTest::newRow("unanswered four times") << "SECBLOCK" << "" << false << 4;
    }
    void sendBlock()
    {
        QFETCH(QString, silentTo);
        QFETCH(QString, wrongAnswerTo);
        QFETCH(bool, ok);
        QFETCH(int, frames);

        LinkFixture f;
        auto panel = f.addPanel(Port, withFault(QuickPanel(), silentTo, wrongAnswerTo));
        f.fillSecondaryImage(3);
        OrvantasLinkControl &link = f.startWithProgressHidden();
        QVERIFY(link.panel(Port).openSecondaryLink(false));

        SecondaryProgrammer secondary(link.panel(Port));
        QCOMPARE(secondary.sendBlock(1), ok);
        QCOMPARE(f.helps, QList<int>());
        // Block 1 of the fixture: word address 0008, data F3 .. FF 00 01 02; FE and FF escaped.
        const QByteArray wire = QByteArray::fromHex("55 0800 F3F4F5F6F7F8F9FAFBFCFD FEFD FEFE 000102 4F");
        QCOMPARE(secondary.lastFrame().toHex(' '), wire.toHex(' '));
        // One byte per write; the 00 query after each frame.
        const QByteArray all = f.port(Port).written();
        QCOMPARE(int(all.count(wire + QByteArray(1, '\0'))), frames);
        for (const auto &w : f.port(Port).writes().mid(1))
            QCOMPARE(w.bytes.size(), 1);
        // The echo comes back at once; two pauses of 100 ms lie between dropping it and the 00.
        const auto &writes = f.port(Port).writes();
        int queries = 0;
        for (qsizetype k = 1; k + 1 < writes.size(); ++k)
            if (writes[k].bytes == QByteArray::fromHex("4F")) { // the frame's last byte
                QCOMPARE(writes[k + 1].bytes, QByteArray(1, '\0'));
                const qint64 gap = writes[k + 1].atMs - writes[k].atMs;
                QVERIFY2(gap >= 200, qPrintable(QStringLiteral("%1 ms").arg(gap)));
                ++queries;
            }
        QCOMPARE(queries, frames);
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

        LinkFixture f;
        sim::PanelConfig config = QuickPanel();
        auto panel = f.addPanel(Port, config);
        f.knowPanel(Port, config);
        f.fillSecondaryImage(blocks);
        OrvantasLinkControl &link = f.startWithProgressHidden();
        int barMax = 1;
        QObject::connect(&link, &OrvantasLinkControl::progressChanged, [&] {
            if (link.progressVisible())
                barMax = std::min(barMax, link.progressMax());
        });

        QVERIFY(link.ProgramORV2(Port, false));
        QCOMPARE(f.helps, QList<int>());
        QCOMPARE(f.captions.mid(0, captions.size()), captions);
        QVERIFY(barMax >= 1); // the bar's maximum always lies above its minimum

        // Each block's frame opens 55, word address (low byte first), first data byte.
        const QList<QByteArray> starts{QByteArray::fromHex("550000F0"), QByteArray::fromHex("550800F3"),
                                       QByteArray::fromHex("551000F6")};
        const QByteArray all = f.port(Port).written();
        qsizetype previous = -1;
        for (int i = blocks - 1; i >= 0; --i) {
            const qsizetype at = all.indexOf(starts[i]);
            QVERIFY(at > previous);
            previous = at;
        }
        QCOMPARE(panel->secondaryBlocksAccepted(), blocks);
        QCOMPARE(f.port(Port).written().count(QByteArray::fromHex("fffc05")), 1);
        QVERIFY(!link.progressVisible());
    }

    void failingStep_data()
    {
        QTest::addColumn<bool>("emergency");
        QTest::addColumn<QString>("silentTo");
        QTest::addColumn<int>("refuseAfter");
        QTest::addColumn<QList<int>>("helps");
        QTest::addColumn<int>("accepted");

        QTest::newRow("identity unanswered") << false << "ORVSETUP" << -1 << QList<int>{13} << 0;
        QTest::newRow("link not acknowledged") << false << "FFFC05" << -1 << QList<int>{6} << 0;
        QTest::newRow("block refused") << false << "" << 1 << QList<int>{17} << 1;
        QTest::newRow("block refused in emergency") << true << "" << 1 << QList<int>{28} << 1;
        QTest::newRow("secondary reset unanswered") << false << "SECRESET" << -1 << QList<int>{14} << 3;
    }
    void failingStep()
    {
        QFETCH(bool, emergency);
        QFETCH(QString, silentTo);
        QFETCH(int, refuseAfter);
        QFETCH(QList<int>, helps);
        QFETCH(int, accepted);

        LinkFixture f;
        sim::PanelConfig config = withFault(QuickPanel(), silentTo, QString());
        config.faults.refuseSecondaryBlocksAfter = refuseAfter;
        auto panel = f.addPanel(Port, config);
        f.knowPanel(Port, config);
        f.fillSecondaryImage(3);
        OrvantasLinkControl &link = f.startWithProgressHidden();

        QVERIFY(!link.ProgramORV2(Port, emergency));
        QCOMPARE(f.helps, helps);
        QCOMPARE(panel->secondaryBlocksAccepted(), accepted);
        QVERIFY(f.progressShown);
        QVERIFY(!link.progressVisible());
        QVERIFY(!link.port(Port).isOpen()); // whatever failed, the port is closed again
        const QByteArray linkFrame = QByteArray::fromHex(emergency ? "fffb06" : "fffc05");
        QCOMPARE(f.port(Port).written().contains(linkFrame), helps != QList<int>{13});
        if (refuseAfter >= 0) {
            // Bar and caption cleared; the panel polled and restarted; later blocks never sent.
            QCOMPARE(link.progressValue(), 0);
            QCOMPARE(ProgressText(link.progressStep()), QStringLiteral("0%"));
            QCOMPARE(panel->log().mid(panel->log().size() - 2), QStringList({"ORVSETUP", "FF44BD"}));
            QVERIFY(!f.port(Port).written().contains(QByteArray::fromHex("550000F0"))); // block 0
            QVERIFY(!link.port(Port).isOpen());
        }
        if (silentTo == "SECRESET") {
            // Still polled, restarted and searched again.
            const QStringList log = panel->log();
            const int reset = int(log.lastIndexOf("SECRESET"));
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

        QTest::newRow("unchanged") << 1 << QList<int>{3, 17, 2, 5} << 42 << QList<int>{};
        QTest::newRow("new main code") << 1 << QList<int>{4, 0, 2, 5} << 42 << QList<int>{};
        QTest::newRow("new main and secondary codes") << 1 << QList<int>{4, 0, 2, 6} << 42 << QList<int>{};
        QTest::newRow("still its own variant") << 0 << QList<int>{3, 17, 2, 5} << 42 << QList<int>{};
        QTest::newRow("another variant, new main code") << 2 << QList<int>{4, 0, 2, 5} << 42 << QList<int>{};
        // A different panel: help 5 at the stored setting and again at the same setting in the sweep.
        QTest::newRow("another serial number") << 1 << QList<int>{4, 0, 2, 5} << 43 << QList<int>{5, 5, 13};
        QTest::newRow("another family") << 3 << QList<int>{4, 0, 2, 5} << 42 << QList<int>{5, 5, 13};
        QTest::newRow("a main code neither old nor new") << 1 << QList<int>{5, 1, 2, 5} << 42 << QList<int>{5, 5, 13};
    }
    void identityAfterMainUpdate()
    {
        QFETCH(int, type);
        QFETCH(QList<int>, codes);
        QFETCH(int, serial3);
        QFETCH(QList<int>, helps);

        LinkFixture f;
        sim::PanelConfig before = QuickPanel(); // type 0, main 3.17, secondary 2.5, serial 0.0.0.42
        f.knowPanel(Port, before);
        f.session.PortRecords[Port].PanelType = 1;
        f.session.package.PackageType = 1;
        f.session.package.PackageMainCode = {4, 0};
        f.session.package.PackageSecCode = {2, 6};
        sim::PanelConfig now = before;
        now.type = Byte(type);
        now.mainCode = {Byte(codes[0]), Byte(codes[1])};
        now.secCode = {Byte(codes[2]), Byte(codes[3])};
        now.serial[3] = Byte(serial3);
        auto panel = f.addPanel(Port, now);
        f.fillSecondaryImage(1);
        OrvantasLinkControl &link = f.startWithProgressHidden();

        QCOMPARE(link.ProgramORV2(Port, false), helps.isEmpty());
        QCOMPARE(f.helps, helps);
        QCOMPARE(panel->secondaryBlocksAccepted(), helps.isEmpty() ? 1 : 0);
        QVERIFY(!link.port(Port).isOpen());
    }

    // Everything was accepted, but the search that ends the update does not find the panel as it
    // should be: one help code says so, rather than none.
    void lastSearchFails_data()
    {
        QTest::addColumn<bool>("noSecondaryAfter"); // reports secondary code 0.0 after its restart
        QTest::addColumn<QList<int>>("helps");
        QTest::newRow("no answer") << false << QList<int>{13};
        QTest::newRow("answers without its secondary") << true << QList<int>{17};
    }
    void lastSearchFails()
    {
        QFETCH(bool, noSecondaryAfter);
        QFETCH(QList<int>, helps);
        LinkFixture f;
        sim::PanelConfig config = QuickPanel();
        if (noSecondaryAfter) {
            config.codesAfterUpdate = sim::PanelCodes{{3, 17}, {0, 0}};
        } else {
            config.faults.quietFrom = QStringLiteral("ORVSETUP"); // the identity check, the poll, then this
            config.faults.quietFromCount = 3;
        }
        auto panel = f.addPanel(Port, config);
        f.knowPanel(Port, config);
        f.fillSecondaryImage(1);
        OrvantasLinkControl &link = f.startWithProgressHidden();

        QVERIFY(!link.ProgramORV2(Port, false));
        QCOMPARE(f.helps, helps);
        QCOMPARE(panel->secondaryBlocksAccepted(), 1);
        QVERIFY(!link.port(Port).isOpen());
    }

    // The repair's panel has not been changed since its search: all nine bytes still count.
    void identityInEmergencyIsUnchanged()
    {
        LinkFixture f;
        sim::PanelConfig before = QuickPanel();
        before.secondaryPresent = false;
        before.serial = {0, 0, 0, 0};
        f.knowPanel(Port, before);
        f.session.package.PackageType = 0;
        f.session.package.PackageMainCode = {4, 0};
        sim::PanelConfig now = before;
        now.mainCode = {4, 0};
        auto panel = f.addPanel(Port, now);
        f.fillSecondaryImage(1);
        OrvantasLinkControl &link = f.startWithProgressHidden();

        QVERIFY(!link.ProgramORV2(Port, true));
        QCOMPARE(f.helps, (QList<int>{5, 5, 13}));
        QCOMPARE(panel->secondaryBlocksAccepted(), 0);
    }

    // A panel unplugged since the search: help 13, and the link is never opened.
    void notIdentified()
    {
        LinkFixture f;
        const sim::PanelConfig config = QuickPanel();
        auto panel = f.addPanel(Port, config);
        f.knowPanel(Port, config);
        f.fillSecondaryImage(3);
        OrvantasLinkControl &link = f.startWithProgressHidden();
        panel->pullAway();

        QVERIFY(!link.ProgramORV2(Port, false));
        QCOMPARE(f.helps, QList<int>({13}));
        QVERIFY(!link.progressVisible());
        QCOMPARE(f.port(Port).writes().size(), 0);
    }

    void portVanishes()
    {
        LinkFixture f;
        sim::PanelConfig config = QuickPanel();
        config.faults.pullAfterSecondaryBlocks = 2;
        auto panel = f.addPanel(Port, config);
        f.knowPanel(Port, config);
        f.fillSecondaryImage(4);
        OrvantasLinkControl &link = f.startWithProgressHidden();

        QVERIFY(!link.ProgramORV2(Port, false));
        // The restart after the refused block finds no panel (7), then the block failure (17).
        QCOMPARE(f.helps, QList<int>({7, 17}));
        QVERIFY(!link.progressVisible());
        QVERIFY(!link.port(Port).isOpen());
    }
};

QTEST_GUILESS_MAIN(SecondaryProgramming)
#include "tst_secondary_programming.moc"
