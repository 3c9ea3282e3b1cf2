/*
 * Drives UpdateWorkflow's emergency command and secondary repair over simulated panels in a Flow
 * fixture. It also checks the recovery image names for each panel type and the signature rule for
 * images read from disk. Each test builds its own Flow, adds panels to rack ports, writes recovery
 * images and a package into the workspace, then starts the flow and calls EmergencyClick or
 * FixSecondary. The buttons are sampled at each portEvent of the link. Afterwards the test
 * compares the help codes, the buttons given back, the emptied temp directory and what each panel
 * accepted with the row.
 */
#include <QtTest>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "RecoveryImages.h"
#include "SearchOutcome.h"
#include "WorkflowFixture.h"

using namespace orv;
using namespace appfixture;

namespace {

// The rack port where each stuck or damaged panel is added.
constexpr int StuckPort = 2;

// A panel stuck in its bootloader; once reprogrammed it reports `secAfter`.
sim::PanelConfig Stuck(Byte type, std::array<Byte, 2> secAfter)
{
    // codesAfterUpdate sets what the panel reports once it is reprogrammed: main 1.0 and secAfter
    // for the secondary.
    sim::PanelConfig c = Panel(type);
    c.stuckInBootloader = true;
    c.codesAfterUpdate = sim::PanelCodes{{1, 0}, secAfter};
    return c;
}

// One emergencyCommand row each: the case picks the panel that is added and the type the chooser
// answers, and the row gives the help codes expected.
enum class Emergency {
    Cancelled,
    NoneFound,
    ImageMissing,
    ProgrammingFails,
    Recovered,
    RecoveredWithoutSecondary,
    SilentAfterProgramming,
};

// The fixSecondary rows: how the two damaged panels and the images are set up before FixSecondary.
enum class Repair { NoCandidate, Repaired, ImageMissing, SecondarySilent, PanelSilent };

ButtonStates Mode(int m)
{
    return ModeButtons(m);
}

} // namespace

// The enums are data columns and so need metatypes for addColumn and QFETCH.
Q_DECLARE_METATYPE(Emergency)
Q_DECLARE_METATYPE(Repair)
Q_DECLARE_METATYPE(orv::ButtonStates)

class RecoveryTest : public QObject {
    Q_OBJECT
private slots:
    void imageNames_data();
    void imageNames();
    void emergencyCommand_data();
    void emergencyCommand();
    void fixSecondary_data();
    void fixSecondary();
    void signedRecoveryImages_data();
    void signedRecoveryImages();
};

void RecoveryTest::imageNames_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("main");
    QTest::addColumn<QString>("secondary");
    // An empty name means the type has no such recovery image: types 2, 5 and 13 have only a
    // secondary one, and 7 and -1 have neither.
    QTest::newRow("0") << 0 << "Orvanta 5160 MAIN.OV1" << "Orvanta 5160 SEC.OV2";
    QTest::newRow("2") << 2 << "" << "Orvanta 5162 SEC.OV2";
    QTest::newRow("3") << 3 << "Orvanta 6160 MAIN.OV1" << "Orvanta 6160 SEC.OV2";
    QTest::newRow("5") << 5 << "" << "Orvanta 6162 SEC.OV2";
    QTest::newRow("12") << 12 << "Orvanta 5120 MAIN.OV1" << "Orvanta 5120 SEC.OV2";
    QTest::newRow("13") << 13 << "" << "Orvanta 5121 SEC.OV2";
    QTest::newRow("7") << 7 << "" << "";
    QTest::newRow("-1") << -1 << "" << "";
}

void RecoveryTest::imageNames()
{
    QFETCH(int, type);
    QFETCH(QString, main);
    QFETCH(QString, secondary);
    QCOMPARE(EmergencyMainImageName(Integer(type)), main);
    QCOMPARE(RepairSecondaryImageName(Integer(type)), secondary);
}

void RecoveryTest::emergencyCommand_data()
{
    QTest::addColumn<Emergency>("situation");
    QTest::addColumn<QList<int>>("helps"); // help 29 was on display before the command

    // Every run shows 25 first, and 26 once it starts programming; cancelling shows again the 29
    // that was up before.
    QTest::newRow("cancelled: the text from before") << Emergency::Cancelled << QList<int>{25, 29};
    QTest::newRow("none found: no panel answered") << Emergency::NoneFound << QList<int>{25, 2};
    QTest::newRow("image missing") << Emergency::ImageMissing << QList<int>{25, 276};
    QTest::newRow("programming fails") << Emergency::ProgrammingFails << QList<int>{25, 26, 266};
    QTest::newRow("recovered") << Emergency::Recovered << QList<int>{25, 26, 8};
    QTest::newRow("recovered without secondary") << Emergency::RecoveredWithoutSecondary << QList<int>{25, 26, 27};
    QTest::newRow("silent after programming") << Emergency::SilentAfterProgramming << QList<int>{25, 26, 27};
}

void RecoveryTest::emergencyCommand()
{
    QFETCH(Emergency, situation);
    QFETCH(QList<int>, helps);

    Flow f;
    // The type the chooser answers; 12 matches the panel and the image written below.
    Integer chosen = 12;
    std::shared_ptr<sim::PanelModel> panel;
    switch (situation) {
    case Emergency::Cancelled:
        panel = f.add(StuckPort, Stuck(12, {1, 3}));
        break;
    case Emergency::NoneFound:
        // Not kept, as no check below reads this panel.
        f.add(StuckPort, Panel(12)); // running normally: its bootloader does not answer
        break;
    case Emergency::ImageMissing:
        chosen = 3; // "Orvanta 6160 MAIN.OV1" is not installed
        panel = f.add(StuckPort, Stuck(3, {1, 3}));
        break;
    case Emergency::ProgrammingFails: {
        sim::PanelConfig c = Stuck(12, {1, 3});
        // The panel stops answering after ten main blocks, so programming starts (26) and then
        // fails.
        c.faults.silentAfterMainBlocks = 10;
        panel = f.add(StuckPort, c);
        break;
    }
    case Emergency::Recovered:
        panel = f.add(StuckPort, Stuck(12, {1, 3}));
        break;
    case Emergency::RecoveredWithoutSecondary:
        panel = f.add(StuckPort, Stuck(12, {0, 0}));
        break;
    case Emergency::SilentAfterProgramming: {
        sim::PanelConfig c = Stuck(12, {1, 3});
        c.faults.silentTo = {QStringLiteral("ORVSETUP")};
        panel = f.add(StuckPort, c);
        break;
    }
    }
    // Only types 12 and 0 get main recovery images, so choosing 3 finds none.
    f.ws.writeRecoveryMain(12);
    f.ws.writeRecoveryMain(0);
    // A leftover the command must clear, checked with tempFiles below.
    f.ws.leaveInTemp(QStringLiteral("stale.dat"));
    // The loaded package's type; the emergency run works with type 12 but must leave this value as
    // it was.
    f.ws.session.package.PackageType = 5;

    UpdateWorkflow &flow = f.start();
    // Mode 4 then help 29, and the list is cleared afterwards so f.helps holds only what the
    // command shows.
    flow.SubLockButtons(4); // as a search that offered the repair left them
    flow.ShowHelp(29);
    f.helps.clear();
    const ButtonStates before = flow.buttons();
    int asked = 0;
    // Counts the questions, answers cancel only in the Cancelled row, and gives `chosen` as the
    // type.
    flow.chooseEmergencyType = [&] {
        ++asked;
        return ChooserAnswer{situation == Emergency::Cancelled, chosen};
    };
    QList<ButtonStates> whileRunning;
    // Each port event records the buttons, which must stay all off (mode 3) for the whole run.
    connect(f.link.get(), &OrvantasLinkControl::portEvent, &flow, [&] { whileRunning << flow.buttons(); });

    flow.EmergencyClick();

    QCOMPARE(asked, 1);
    QCOMPARE(f.helps, helps);
    QCOMPARE(int(f.ws.session.package.PackageType), 5); // the loaded package's, for the next search
    QCOMPARE(flow.buttons(), before); // given back exactly as they were
    for (const ButtonStates &b : whileRunning)
        QCOMPARE(b, Mode(3));
    // Cancelling talks to no port; every other case does, even when nothing is found.
    QCOMPARE(whileRunning.isEmpty(), situation == Emergency::Cancelled);
    QVERIFY(f.ws.tempFiles().isEmpty());
    // 0x3E00 bytes are 124 blocks of 0x80, the whole main image; the panel's memory must equal the
    // session's main image after the run.
    if (situation == Emergency::Recovered) {
        QCOMPARE(panel->mainMemory().left(0x3E00),
                 QByteArray(reinterpret_cast<const char *>(f.ws.session.images.MainImage.data()), 0x3E00));
        QVERIFY(!panel->config().stuckInBootloader);
    }
    if (situation == Emergency::Cancelled)
        QVERIFY(panel->log().isEmpty());
}

void RecoveryTest::fixSecondary_data()
{
    QTest::addColumn<Repair>("situation");
    QTest::addColumn<int>("packageType");  // the loaded package's; the panels are 13, "Orvanta 5121"
    QTest::addColumn<QList<int>>("helps"); // after the search's 1 and 29
    QTest::addColumn<bool>("secReprogAfter");

    // Only Repaired turns SecReprog off; in every other row the button stays on, so the repair can
    // be tried again.
    QTest::newRow("no port qualifies") << Repair::NoCandidate << 13 << QList<int>{} << true;
    QTest::newRow("repaired") << Repair::Repaired << 13 << QList<int>{31, 32, 33} << false;
    QTest::newRow("repaired, package for another variant") << Repair::Repaired << 12 << QList<int>{31, 32, 33} << false;
    QTest::newRow("image missing") << Repair::ImageMissing << 13 << QList<int>{31, 277} << true;
    QTest::newRow("secondary does not take it") << Repair::SecondarySilent << 13 << QList<int>{31, 32, 28, 34} << true;
    QTest::newRow("panel no longer answers") << Repair::PanelSilent << 13 << QList<int>{31, 2} << true;
}

void RecoveryTest::fixSecondary()
{
    QFETCH(Repair, situation);
    QFETCH(int, packageType);
    QFETCH(QList<int>, helps);
    QFETCH(bool, secReprogAfter);

    Flow f;
    // Ports 2 and 7 both lost their secondary processor's firmware: the lower one is repaired.
    // Without its secondary processor a panel cannot tell its serial number either.
    sim::PanelConfig lost = Panel(13, {0, 0, 0, 0});
    // No secondary processor and a zero serial; only the port 2 panel's secondary answers or stays
    // silent, as the row says.
    lost.secondaryPresent = false;
    sim::PanelConfig first_ = lost;
    first_.secondaryAnswers = situation != Repair::SecondarySilent;
    auto first = f.add(2, first_);
    auto second = f.add(7, lost);
    // Two blocks for type 13, which the Repaired rows expect the port 2 panel to accept; without
    // this image the repair stops at help 277.
    if (situation != Repair::ImageMissing)
        f.ws.writeRecoverySecondary(13, 2);
    // The repair image names the panels' model, whatever variant the package is for.
    const QString pack = f.ws.writePackage(QStringLiteral("P7.OVF"), Details(Integer(packageType), {2, 5}, {1, 3}));
    UpdateWorkflow &flow = f.start();
    // Loading runs the search, which shows help 1 and then 29 and offers the repair in mode 4.
    f.load(pack);
    QCOMPARE(f.helps, (QList<int>{1, 29}));
    QCOMPARE(flow.buttons(), Mode(4));
    f.helps.clear();

    // With no port marked found, FixSecondary has no candidate and shows nothing.
    if (situation == Repair::NoCandidate) {
        for (PortRecord &r : f.ws.session.PortRecords)
            r.PanelFound = false;
    }
    if (situation == Repair::PanelSilent)
        first->pullAway(); // powered off or unplugged since the search
    QList<ButtonStates> whileRunning;
    connect(f.link.get(), &OrvantasLinkControl::portEvent, &flow, [&] { whileRunning << flow.buttons(); });
    // Placed after loading, so the temp check below covers FixSecondary.
    f.ws.leaveInTemp(QStringLiteral("stale.dat"));

    flow.FixSecondary();

    QCOMPARE(f.helps, helps);
    // Mode 4 as the search left it, with SecReprog set by the row.
    ButtonStates expected = Mode(4);
    expected.SecReprog = secReprogAfter;
    QCOMPARE(flow.buttons(), expected);
    for (const ButtonStates &b : whileRunning)
        QCOMPARE(b, Mode(3));
    QVERIFY(f.ws.tempFiles().isEmpty());
    // Only the lower port is repaired, so port 7 never receives a block.
    QCOMPARE(second->secondaryBlocksAccepted(), 0);
    QCOMPARE(first->secondaryBlocksAccepted(), situation == Repair::Repaired ? 2 : 0);
    // The repair leaves the loaded package's type alone, even when the package is for type 12.
    QCOMPARE(int(f.ws.session.package.PackageType), packageType);
    // Still offered on the same panel, so the button does something when clicked again.
    if (situation != Repair::NoCandidate && situation != Repair::Repaired)
        QCOMPARE(FirstPortNeedingSecondaryRepair(f.ws.session.PortRecords), 2);
}

void RecoveryTest::signedRecoveryImages_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("required");
    QTest::addColumn<QString>("signer"); // "" for no signature beside the image
    QTest::addColumn<QList<int>>("helps");
    QTest::addColumn<QString>("refusal");
    // The refusal text for an unsigned image; the rows compare only its start.
    const QString unsignedMain = QStringLiteral("Orvanta 5120 MAIN.OV1 is not signed (no Orvanta 5120 MAIN.OV1.minisig "
                                                "beside it) and RequireSignature=1 is set in OrvantaUpdate.ini");
    QTest::newRow("emergency, required, unsigned") << "emergency" << true << "" << QList<int>{25, 276} << unsignedMain;
    QTest::newRow("emergency, required, signed by a trusted key")
        << "emergency" << true << "alice" << QList<int>{25, 26, 8} << "";
    QTest::newRow("emergency, required, signed by a key not trusted")
        << "emergency" << true << "bob" << QList<int>{25, 276}
        << "Orvanta 5120 MAIN.OV1.minisig is signed with key 8C4C39D00F3726A4, which is not trusted";
    QTest::newRow("emergency, not required, unsigned") << "emergency" << false << "" << QList<int>{25, 26, 8} << "";
    QTest::newRow("fix-secondary, required, unsigned")
        << "fix-secondary" << true << "" << QList<int>{31, 277}
        << "Orvanta 5121 SEC.OV2 is not signed (no Orvanta 5121 SEC.OV2.minisig beside it) and RequireSignature=1 is set "
           "in OrvantaUpdate.ini";
    QTest::newRow("fix-secondary, required, signed by a trusted key")
        << "fix-secondary" << true << "alice" << QList<int>{31, 32, 33} << "";
    QTest::newRow("fix-secondary, not required, unsigned") << "fix-secondary" << false << "" << QList<int>{31, 32, 33} << "";
}

// With signatures required, the recovery images read from disk need one too, by the same keys.
void RecoveryTest::signedRecoveryImages()
{
    QFETCH(QString, command);
    QFETCH(bool, required);
    QFETCH(QString, signer);
    QFETCH(QList<int>, helps);
    QFETCH(QString, refusal);
    // Only the signing rows need minisign; the unsigned rows run without it.
    if (!signer.isEmpty() && QStandardPaths::findExecutable(QStringLiteral("minisign")).isEmpty())
        QSKIP("minisign is not installed (scripts/ensure-deps.sh installs it)");
    // An empty directory stands as the system keys, so the only trusted key is alice.pub in the
    // workspace's Keys, and bob's signature is refused.
    QTemporaryDir noSystemKeys;
    qputenv("ORVANTA_SYSTEM_KEYS_DIR", noSystemKeys.path().toUtf8());

    Flow f;
    QVERIFY(QDir().mkpath(f.ws.app(QStringLiteral("Keys"))));
    QVERIFY(QFile::copy(QStringLiteral(SIGNATURES_DIR "/alice.pub"), f.ws.app(QStringLiteral("Keys/alice.pub"))));
    f.ws.session.settings.RequireSignature = required;
    std::shared_ptr<sim::PanelModel> panel;
    QString image, pack;
    if (command == QLatin1String("emergency")) {
        panel = f.add(StuckPort, Stuck(12, {1, 3}));
        image = f.ws.writeRecoveryMain(12);
    } else {
        sim::PanelConfig lost = Panel(13, {0, 0, 0, 0});
        lost.secondaryPresent = false;
        panel = f.add(StuckPort, lost);
        image = f.ws.writeRecoverySecondary(13, 2);
        // Off while the package is written and loaded, then set to the row's value just before
        // FixSecondary.
        f.ws.session.settings.RequireSignature = false; // the package itself is not what is checked here
        pack = f.ws.writePackage(QStringLiteral("P7.OVF"), Details(13, {2, 5}, {1, 3}));
    }
    if (!signer.isEmpty()) {
        QProcess minisign;
        // Writes image.minisig beside the image, the name the refusal texts expect.
        minisign.start(QStringLiteral("minisign"),
                       {"-S", "-s", QStringLiteral(SIGNATURES_DIR "/") + signer + QStringLiteral(".key"), "-m", image});
        QVERIFY(minisign.waitForFinished(30000) && minisign.exitCode() == 0);
    }
    UpdateWorkflow &flow = f.start();
    QStringList refused;
    // Each refusal reason is kept, and a refused run must give exactly one.
    connect(&flow, &UpdateWorkflow::runRefused, &flow, [&](const QString &why) { refused << why; });
    if (command == QLatin1String("emergency")) {
        flow.chooseEmergencyType = [] { return ChooserAnswer{false, 12}; };
        flow.EmergencyClick();
    } else {
        f.load(pack);
        f.ws.session.settings.RequireSignature = required;
        f.helps.clear();
        flow.FixSecondary();
    }

    QCOMPARE(f.helps, helps);
    if (refusal.isEmpty()) {
        QVERIFY(refused.isEmpty());
    } else {
        QCOMPARE(refused.size(), 1);
        QVERIFY2(refused.first().startsWith(refusal), qPrintable(refused.first()));
    }
    // Blocks reach the panel only when no refusal was given.
    const bool written = refusal.isEmpty();
    if (command == QLatin1String("emergency"))
        QCOMPARE(panel->mainBlocksAccepted() > 0, written);
    else
        QCOMPARE(panel->secondaryBlocksAccepted(), written ? 2 : 0);
    QVERIFY(f.ws.tempFiles().isEmpty());
    // Restores the environment for the next row.
    qunsetenv("ORVANTA_SYSTEM_KEYS_DIR");
}

QTEST_GUILESS_MAIN(RecoveryTest)
#include "tst_recovery.moc"
