#include <QtTest>

#include "WorkflowFixture.h"

using namespace orv;
using namespace appfixture;

namespace {

enum class Bench {
    NoPorts, Silent, SilentAndOneMatching, WrongModel, NoSecondary, SecondaryCode03, TwoMatching, OneMatching, GoneAfterUpdate,
    KeepsOldCodes, OnlyMainCodeNew
};

constexpr Integer PackType = 12; // "Orvanta 5120"

void SetUp(Flow &f, Bench bench)
{
    switch (bench) {
    case Bench::NoPorts:
        break;
    case Bench::Silent:
        f.rack.setKind(0, sim::PortKind::Silent);
        break;
    case Bench::SilentAndOneMatching:
        f.rack.setKind(0, sim::PortKind::Silent);
        f.add(4, Panel(PackType));
        break;
    case Bench::WrongModel:
        f.add(1, Panel(3));
        break;
    case Bench::NoSecondary: {
        f.add(2, Panel(3));
        sim::PanelConfig lost = Panel(PackType);
        lost.secondaryPresent = false;
        f.add(5, lost);
        f.add(8, lost);
        break;
    }
    case Bench::SecondaryCode03: {
        sim::PanelConfig healthy = Panel(3);
        healthy.secCode = {0, 3};
        f.add(5, healthy);
        break;
    }
    case Bench::TwoMatching:
        f.add(0, Panel(PackType));
        f.add(9, Panel(PackType, {0, 0, 0, 2}));
        break;
    case Bench::OneMatching:
        f.add(3, Panel(3));
        f.add(4, Panel(PackType));
        break;
    case Bench::GoneAfterUpdate: {
        sim::PanelConfig gone = Panel(PackType);
        gone.faults.silentOnceUpdated = true;
        f.add(4, gone);
        break;
    }
    case Bench::KeepsOldCodes: {
        sim::PanelConfig old = Panel(PackType);
        old.codesAfterUpdate.reset(); // still reports 1.0 / 1.0
        f.add(4, old);
        break;
    }
    case Bench::OnlyMainCodeNew: {
        sim::PanelConfig half = Panel(PackType);
        half.codesAfterUpdate = sim::PanelCodes{{2, 5}, {1, 0}};
        f.add(4, half);
        break;
    }
    }
}

// The buttons after a search that loading a package started (mode 2, then the search-state rule):
// About and Fix Secondary stay off.
ButtonStates AfterLoadSearch()
{
    return {true, true, false, true, false, false, true};
}

ButtonStates Mode(int m)
{
    return ModeButtons(m);
}

// Buttons seen while a panel is programmed: at help 22 and 23 and at every move of the progress display
// after help 22.
struct DuringProgramming {
    QList<ButtonStates> seen;
    bool running = false; // from help 22 on
    QMetaObject::Connection helps, progress;
    DuringProgramming(Flow &f, UpdateWorkflow &flow)
    {
        helps = QObject::connect(&flow, &UpdateWorkflow::helpRequested, &flow, [this, &flow](int code) {
            running = running || code == 22;
            if (code == 22 || code == 23)
                seen << flow.buttons();
        });
        progress = QObject::connect(f.link.get(), &OrvantasLinkControl::progressChanged, &flow, [this, &flow] {
            if (running)
                seen << flow.buttons();
        });
    }
    ~DuringProgramming()
    {
        QObject::disconnect(helps);
        QObject::disconnect(progress);
    }
    void check() const
    {
        QVERIFY(!seen.isEmpty());
        for (const ButtonStates &b : seen)
            QCOMPARE(b, ModeButtons(3));
    }
};

QByteArray MainImageBytes(const Session &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.images.MainImage.data()), 0x3E00);
}

} // namespace

Q_DECLARE_METATYPE(Bench)
Q_DECLARE_METATYPE(orv::ButtonStates)

class UpdateWorkflowTest : public QObject {
    Q_OBJECT
private slots:
    void searchOutcome_data();
    void searchOutcome();
    void clickProgramsTheChosenPanel();
    void secondaryImageFailureSendsNothing();
    void failedSecondaryStillRecordsTheNewType();
    void findFromIdleKeepsAbout();
    void loadThatEndsEarly_data();
    void loadThatEndsEarly();
    void fixSecondaryIsOffDuringASearch();
    void closeDuringASearchProgramsNothing_data();
    void closeDuringASearchProgramsNothing();
    void packageSideGoingAwayEmptiesTemp();
};

void UpdateWorkflowTest::searchOutcome_data()
{
    QTest::addColumn<Bench>("bench");
    QTest::addColumn<int>("stopAt"); // Stop Finding pressed when COM 1 is asked at this setting of the sweep; -1: never
    QTest::addColumn<QList<int>>("helps");
    QTest::addColumn<ButtonStates>("buttons");
    QTest::addColumn<bool>("gridEnabled");
    QTest::addColumn<int>("programmed"); // port updated without a click, or -1

    const int never = -1;
    QTest::newRow("no serial port") << Bench::NoPorts << never << QList<int>{1, 3} << AfterLoadSearch() << false << -1;
    // A stopped search shows what it found and programs nothing until a panel is clicked.
    QTest::newRow("no panel answered, search stopped")
        << Bench::Silent << 1 << QList<int>{1, 36} << AfterLoadSearch() << true << -1;
    QTest::newRow("one matching panel found, search stopped")
        << Bench::SilentAndOneMatching << 1 << QList<int>{1, 36} << AfterLoadSearch() << true << -1;
    QTest::newRow("no matching panel") << Bench::WrongModel << never << QList<int>{1, 5} << AfterLoadSearch() << false << -1;
    QTest::newRow("secondary not answering")
        << Bench::NoSecondary << never << QList<int>{1, 29} << Mode(4) << false << -1;
    QTest::newRow("secondary code 0.3 is no repair case")
        << Bench::SecondaryCode03 << never << QList<int>{1, 5} << AfterLoadSearch() << false << -1;
    QTest::newRow("several matching") << Bench::TwoMatching << never << QList<int>{1, 4} << AfterLoadSearch() << true << -1;
    QTest::newRow("one matching: updated at once")
        << Bench::OneMatching << never << QList<int>{1, 22, 23, 8} << Mode(1) << false << 4;
    // Everything sent, but the panel is not found again afterwards: no success text, and the
    // secondary step says the panel did not answer.
    QTest::newRow("panel gone after its update")
        << Bench::GoneAfterUpdate << never << QList<int>{1, 22, 23, 13} << Mode(1) << false << 4;
    // Everything sent and the panel answers, but not with the package's 2.5 / 1.3.
    QTest::newRow("panel keeps its old codes")
        << Bench::KeepsOldCodes << never << QList<int>{1, 22, 23, 35} << Mode(1) << false << 4;
    QTest::newRow("only the main code is new")
        << Bench::OnlyMainCodeNew << never << QList<int>{1, 22, 23, 35} << Mode(1) << false << 4;
}

void UpdateWorkflowTest::searchOutcome()
{
    QFETCH(Bench, bench);
    QFETCH(int, stopAt);
    QFETCH(QList<int>, helps);
    QFETCH(ButtonStates, buttons);
    QFETCH(bool, gridEnabled);
    QFETCH(int, programmed);

    Flow f;
    SetUp(f, bench);
    const QString pack = f.ws.writePackage(QStringLiteral("P7.OVF"), Details(PackType, {2, 5}, {1, 3}));
    UpdateWorkflow &flow = f.start();
    if (stopAt >= 0)
        connect(f.link.get(), &OrvantasLinkControl::portEvent, &flow, [&](const PortEvent &e) {
            if (e.port == 0 && e.kind == PortEvent::Kind::SettingTried && e.setting == stopAt)
                QTimer::singleShot(0, &flow, &UpdateWorkflow::StopperClick);
        });
    DuringProgramming during(f, flow);
    f.load(pack);

    QCOMPARE(f.helps, helps);
    QCOMPARE(flow.buttons(), buttons);
    QCOMPARE(f.link->commFrameEnabled(), gridEnabled);
    QCOMPARE(flow.boxes().FilenameText, QStringLiteral("P7"));
    QCOMPARE(flow.boxes().MainPlateText, QStringLiteral("Orvanta 5120"));
    QVERIFY(f.ws.tempFiles().isEmpty()); // no decrypted firmware outlives the job
    if (stopAt >= 0) { // stopped in the second wait: the third setting is never tried
        int requests = 0;
        for (const auto &w : static_cast<sim::InProcessPort &>(f.link->port(0)).writes())
            requests += w.bytes == "ORVSETUP" ? 1 : 0;
        QCOMPARE(requests, 2);
    }
    if (programmed < 0) {
        QVERIFY(during.seen.isEmpty());
        for (int i = 0; i < PortCount; ++i)
            if (auto panel = f.rack.panel(i))
                QCOMPARE(panel->mainBlocksAccepted(), 0);
        return;
    }
    // Programmed: main image then secondary image, and the record takes the package's type.
    during.check();
    auto panel = f.rack.panel(programmed);
    QCOMPARE(panel->mainMemory().left(0x3E00), MainImageBytes(f.ws.session));
    QCOMPARE(panel->secondaryBlocks().size(), f.ws.session.images.SecImageLast + 1);
    // A panel not found again after its update leaves a record of no panel.
    QCOMPARE(f.ws.session.PortRecords[programmed].PanelType, helps.contains(13) ? Integer(-1) : PackType);
    for (int i = 0; i < PortCount; ++i)
        if (i != programmed && f.rack.panel(i))
            QCOMPARE(f.rack.panel(i)->mainBlocksAccepted(), 0);
}

void UpdateWorkflowTest::clickProgramsTheChosenPanel()
{
    Flow f;
    SetUp(f, Bench::TwoMatching);
    const QString pack = f.ws.writePackage(QStringLiteral("P7.OVF"), Details(PackType, {2, 5}, {1, 3}));
    UpdateWorkflow &flow = f.start();
    f.load(pack);
    QCOMPARE(f.helps, (QList<int>{1, 4}));
    QVERIFY(f.link->commFrameEnabled());

    // A port that is not selectable: nothing is programmed.
    flow.OrvantaSelected(3);
    QCOMPARE(f.helps, (QList<int>{1, 4}));
    QVERIFY(f.link->commFrameEnabled());

    f.ws.leaveInTemp(QStringLiteral("stale.dat"));
    DuringProgramming during(f, flow);
    f.link->SelectPanel(9);
    QCOMPARE(f.helps, (QList<int>{1, 4, 22, 23, 24}));
    during.check();
    QCOMPARE(f.rack.panel(9)->mainMemory().left(0x3E00), MainImageBytes(f.ws.session));
    QCOMPARE(f.rack.panel(0)->mainBlocksAccepted(), 0);
    QCOMPARE(flow.buttons(), f.mode(1));
    QVERIFY(f.link->commFrameEnabled()); // the next panel can be clicked without a new search
    QVERIFY(f.ws.tempFiles().isEmpty());
}

void UpdateWorkflowTest::secondaryImageFailureSendsNothing()
{
    Flow f;
    auto panel = f.add(4, Panel(PackType));
    const QString pack = f.ws.writePackage(QStringLiteral("NOSEC.OVF"), Details(PackType, {2, 5}, {1, 3}), 3,
                                           /*withSecondary=*/false);
    UpdateWorkflow &flow = f.start();
    f.load(pack);

    QCOMPARE(f.helps.first(), 1);
    QCOMPARE(f.helps.last(), 21); // the secondary reader's own code stays on display
    QVERIFY(!f.helps.contains(22));
    for (const char *command : {"FF33CE", "STRT", "BLOK", "FFFC05", "FFFB06"})
        QVERIFY2(!panel->log().contains(QLatin1String(command)), command);
    QCOMPARE(flow.buttons(), f.mode(1));
}

void UpdateWorkflowTest::failedSecondaryStillRecordsTheNewType()
{
    Flow f;
    // A package restricted to one serial number matches any model of its family.
    sim::PanelConfig variant = Panel(14, {0, 0, 0, 7});
    variant.typeAfterDownload = PackType; // its new main firmware is the package's model
    variant.faults.refuseSecondaryBlocksAfter = 0;
    f.add(6, variant);
    const QString pack = f.ws.writePackage(QStringLiteral("P7.OVF"), Details(PackType, {2, 5}, {1, 3}, {0, 0, 0, 7}));
    UpdateWorkflow &flow = f.start();
    f.load(pack);

    QCOMPARE(f.helps, (QList<int>{1, 22, 23, 17})); // the refused block's code stays on display
    QCOMPARE(f.ws.session.PortRecords[6].PanelType, PackType);
    QCOMPARE(flow.buttons(), f.mode(1));
}

void UpdateWorkflowTest::findFromIdleKeepsAbout()
{
    Flow f;
    UpdateWorkflow &flow = f.start();
    flow.SubLockButtons(1);
    flow.FindClick();
    QCOMPARE(f.helps, (QList<int>{1, 3}));
    QCOMPARE(flow.buttons(), f.mode(1)); // About stays enabled when Find started the search
}

void UpdateWorkflowTest::loadThatEndsEarly_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("details"); // "" for a good details file
    QTest::addColumn<QList<int>>("helps");    // after the first, good load's 1 and 3
    QTest::addColumn<int>("mode");            // -1: buttons as the first load left them
    QTest::addColumn<QString>("filenameBox");

    QTest::newRow("details file of nine lines")
        << "P8.OVF" << QByteArray("x\n12\n2\n5\n1\n3\n0\n0\n0\n") << QList<int>{18} << 1 << "";
    QTest::newRow("details file with a word") << "P8.OVF" << QByteArray("x\n12\ntwo\n5\n1\n3\n0\n0\n0\n0\n")
                                              << QList<int>{18} << 1 << "";
    // A name too short to hold an extension ends the load without a word.
    QTest::newRow("name without room for an extension") << "P.Z" << QByteArray() << QList<int>{} << -1 << "P7";
}

void UpdateWorkflowTest::loadThatEndsEarly()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, details);
    QFETCH(QList<int>, helps);
    QFETCH(int, mode);
    QFETCH(QString, filenameBox);

    Flow f;
    UpdateWorkflow &flow = f.start();
    f.load(f.ws.writePackage(QStringLiteral("P7.OVF"), Details(PackType, {2, 5}, {1, 3})));
    QCOMPARE(f.helps, (QList<int>{1, 3}));
    const FileDetailsBoxes first = flow.boxes();
    const ButtonStates buttonsBefore = flow.buttons();
    QCOMPARE(first.SerialNumberText, QStringLiteral("ANY"));
    f.helps.clear();

    QString path = f.ws.writePackage(fileName, Details(PackType, {2, 5}, {1, 3}));
    if (!details.isEmpty()) {
        QString reason;
        QVERIFY(WriteArchive(path, {{QString::fromLatin1(DetailsFileName), details, {}}},
                             f.ws.session.settings.PackagePassword, ZipEncryption::Aes256, &reason));
    }
    f.load(path);

    QCOMPARE(f.helps, helps);
    QVERIFY(f.ws.tempFiles().isEmpty()); // the details file read is not left behind either
    QCOMPARE(flow.buttons(), mode < 0 ? buttonsBefore : f.mode(Integer(mode)));
    QCOMPARE(flow.boxes().FilenameText, filenameBox);
    QCOMPARE(flow.boxes().SerialNumberText, first.SerialNumberText); // kept on every failure
    if (mode >= 0) {
        QCOMPARE(flow.boxes().MainPlateText, QString());
        QCOMPARE(flow.boxes().MainVersionText, QString());
        QCOMPARE(flow.boxes().SecVersionText, QString());
    } else {
        QCOMPARE(flow.boxes(), first);
    }
}

void UpdateWorkflowTest::fixSecondaryIsOffDuringASearch()
{
    Flow f;
    SetUp(f, Bench::NoSecondary);
    const QString pack = f.ws.writePackage(QStringLiteral("P7.OVF"), Details(PackType, {2, 5}, {1, 3}));
    UpdateWorkflow &flow = f.start();
    f.load(pack);
    QCOMPARE(f.helps, (QList<int>{1, 29}));
    QVERIFY(flow.buttons().SecReprog);

    // A repair clicked now would run nested inside the search, on the ports it holds.
    QList<bool> secReprogWhileSearching;
    connect(f.link.get(), &OrvantasLinkControl::portEvent, &flow,
            [&] { secReprogWhileSearching << flow.buttons().SecReprog; });
    flow.FindClick();
    QVERIFY(!secReprogWhileSearching.isEmpty());
    QVERIFY(!secReprogWhileSearching.contains(true));
    QCOMPARE(f.helps, (QList<int>{1, 29, 1, 29}));
    QCOMPARE(flow.buttons(), f.mode(4)); // restored once the search is over

    // A search that ends without offering the repair gives the button back as it was.
    for (int i : {5, 8})
        f.rack.panel(i)->config().faults.silentTo = {QStringLiteral("ORVSETUP")};
    f.helps.clear();
    flow.FindClick();
    QCOMPARE(f.helps, (QList<int>{1, 5}));
    QVERIFY(flow.buttons().SecReprog);
}

void UpdateWorkflowTest::closeDuringASearchProgramsNothing_data()
{
    QTest::addColumn<int>("closeAfterMs"); // after the search announced its start; -1: at once
    QTest::newRow("while sweeping") << 300;
    QTest::newRow("as the search starts") << -1;
}

void UpdateWorkflowTest::closeDuringASearchProgramsNothing()
{
    QFETCH(int, closeAfterMs);
    Flow f;
    sim::PanelConfig late = Panel(PackType);
    late.lineSetting = QStringLiteral("115200,o,8,2"); // the last setting tried
    auto panel = f.add(4, late);
    const QString pack = f.ws.writePackage(QStringLiteral("P7.OVF"), Details(PackType, {2, 5}, {1, 3}));
    UpdateWorkflow &flow = f.start();
    QSignalSpy ended(&flow, &UpdateWorkflow::jobEnded);
    connect(f.link.get(), &OrvantasLinkControl::Busy, &flow, [&](bool state) {
        if (!state)
            return;
        if (closeAfterMs < 0)
            flow.RequestClose();
        else
            f.clock.singleShot(closeAfterMs, &flow, [&] { flow.RequestClose(); });
    });
    const qint64 start = f.clock.nowMs();
    f.load(pack);

    QVERIFY2(f.clock.nowMs() - start < 3000, "the search swept on after the close"); // a full sweep takes 7.5 s
    QCOMPARE(ended.size(), 1);
    QVERIFY(!flow.jobRunning());
    QCOMPARE(f.helps, QList<int>{1});
    QCOMPARE(panel->mainBlocksAccepted(), 0);
    QVERIFY(!panel->log().contains(QStringLiteral("FF33CE")));
    QVERIFY(f.ws.tempFiles().isEmpty());
    // Nothing new starts once the close is asked for.
    flow.FindClick();
    flow.OrvantaSelected(4);
    QCOMPARE(f.helps, QList<int>{1});
}

void UpdateWorkflowTest::packageSideGoingAwayEmptiesTemp()
{
    // The command line's jobs end by dropping their package side, whatever path they took.
    Flow f;
    f.start();
    f.ws.leaveInTemp(QStringLiteral("ForSerialNumber.dat"));
    f.flow.reset();
    f.package.reset();
    QVERIFY(f.ws.tempFiles().isEmpty());
}

QTEST_GUILESS_MAIN(UpdateWorkflowTest)
#include "tst_update_workflow.moc"
