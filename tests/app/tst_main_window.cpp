/*
 * Qt Test suite that drives the main update window over simulated serial panels, a virtual clock
 * and a throwaway workspace. Each test builds a `Window`, which prepares the panel rack,
 * constructs the form, captures exit requests in a list instead of ending the process, and runs
 * the form's start-up. Tests then click buttons, answer file dialogs through `askForPackageFile`
 * or by polling for the next modal widget, and check the help caption, button enablement,
 * temporary files, open ports and what the simulated panels logged. Button states are always
 * compared as a seven-entry list in the fixed order `enabledButtons` reads them.
 */
#include <QtTest>

#include <csignal>

#include <QAbstractButton>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include "AboutWindow.h"
#include "AppFixture.h"
#include "ColorMapping.h"
#include "EmergencyChooser.h"
#include "HelpTexts.h"
#include "InProcessPort.h"
#include "OrvantaUpdateForm.h"
#include "TerminationSignals.h"
#include "VirtualClock.h"

using namespace orv;
using appfixture::Workspace;

namespace {

// The window over simulated panels; the engine waits in simulated time (`clock`), the window's
// own timers in real time.
struct Window {
    Workspace ws;
    sim::VirtualClock clock;
    // Every port starts as `Absent` and shares `clock`, so searches on an unconfigured rack end at
    // once and any panel timing runs in simulated time.
    sim::PanelRack rack{sim::PortKind::Absent, clock};
    // Held by pointer so a test can `reset()` it and check what the form's destruction does, such
    // as emptying the temporary directory again.
    std::unique_ptr<OrvantaUpdateForm> form;
    // Statuses the form passes to `exitProgram`, kept in call order; an empty list means the form
    // never asked to exit.
    QList<int> exits;

    // `setUp` runs on the rack before the form is built, so the ports it configures are already in
    // place when `rack.factory()` is handed to the form.
    explicit Window(const QString &argumentString = QString(),
                    const std::function<void(sim::PanelRack &)> &setUp = {})
    {
        if (setUp)
            setUp(rack);
        form = std::make_unique<OrvantaUpdateForm>(ws.session, rack.factory(), clock);
        // Installed before `FormLoad` so that an exit requested during start-up is recorded here
        // rather than left to the form's default handling.
        form->exitProgram = [this](int status) { exits << status; };
        form->FormLoad(argumentString);
    }

    // Returns null when no push button carries that object name; `enabledButtons` dereferences the
    // result without a check.
    QPushButton *button(const char *name) const { return form->findChild<QPushButton *>(QLatin1String(name)); }
    // The text written out by hand, with the support contact the workspace set.
    static QString expectedHelp(int code)
    {
        // Only the low byte picks the catalogue row, while the full code goes to `Expected`; for
        // example 276 & 0xFF = 20, so 276 uses row 20's text with 276 quoted in it.
        const helptexts::Row *row = helptexts::RowFor(code & 0xFF);
        // `qFatal` aborts the whole test run, not just the current test, when the code has no row.
        if (!row)
            qFatal("no help text %d", code);
        return helptexts::Expected(*row, code, helptexts::ContactLine(QStringLiteral("desk@example.test"),
                                                                      QStringLiteral("555 0100")));
    }
    QList<bool> enabledButtons() const
    {
        QList<bool> on;
        // This order fixes the meaning of every position in the expected `QList<bool>` patterns:
        // Load, Find, Stopper, Emergency, SecReprog, CommandAbout, Done.
        for (const char *name : {"Load", "Find", "Stopper", "Emergency", "SecReprog", "CommandAbout", "Done"})
            on << button(name)->isEnabled();
        return on;
    }
};

// Runs `act` on the modal window that opens next, once it is up.
void OnNextModal(std::function<void(QWidget *)> act)
{
    // Polling every 10 ms is needed because the modal's own event loop blocks the clicking test
    // until the modal closes. The timer is stopped before `act` runs, so `act` runs once, and it
    // keeps polling if no modal ever appears.
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            act(modal);
        }
    });
    poll->start();
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void controlsAtTheirPlaces_data();
    void controlsAtTheirPlaces();
    void buttonsAfterStartUp_data();
    void buttonsAfterStartUp();
    void helpAndCaptionAfterStartUp();
    void helpFollowsEveryCode_data();
    void helpFollowsEveryCode();
    void modesReachTheButtons();
    void commandLinePackageOpensAfterHalfASecond();
    void closingEmptiesTheTemporaryDirectory();
    void exitEndsWithoutClosingNotifications();
    void startRemovesWhatAKillLeftInTemp();
    void terminationSignalClosesTheWindow_data();
    void terminationSignalClosesTheWindow();
    void closingDuringASearchStopsItAndProgramsNothing();
    void closingDuringProgrammingWaitsForTheRunToEnd_data();
    void closingDuringProgrammingWaitsForTheRunToEnd();
    void aboutDuringASearchDoesNotStallIt();
    void loadCancelsThePendingCommandLinePackage();
    void loadDialogStartsInTheLibrary();
    void loadingABrokenFileShowsHelp18();
    void loadingAPackageShowsItsDetailsAndSearches();
    void signedPackageShowsItsSignerAndARefusalItsReason();
    void untrustedHistoryRefusesTheRunInABox();
    void aboutIsShownAndReleased();
    void emergencyChooserCancelAndChoice();
};

// Expected layout: `geometry()` is in the parent's coordinates, so a child such as Label4 at (8,
// 0) sits inside its own container, not at the form's corner.
void MainWindowTest::controlsAtTheirPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    // Rows without text get an empty string; only a QLabel, a button, a group box or a line edit
    // has its text checked, so other controls are checked by geometry alone.
    const auto row = [](const char *name, QRect r, const char *text = "") {
        QTest::newRow(name) << QString::fromLatin1(name) << r << QString::fromLatin1(text);
    };
    row("Frame3", {8, 0, 353, 153}, "File details");
    row("Label4", {8, 0, 49, 17}, "File details");
    row("Label8", {16, 24, 49, 17}, "Filename");
    row("FilenameText", {64, 24, 273, 19});
    row("Line1", {8, 48, 337, 1});
    row("Label6", {16, 56, 97, 17}, "For target");
    row("Label3", {32, 72, 33, 17}, "Type");
    row("MainPlateText", {64, 72, 81, 19});
    row("Label1_2", {160, 72, 73, 17}, "Serial number");
    row("SerialNumberText", {240, 72, 97, 19});
    row("Line2", {8, 96, 337, 1});
    row("Label1_0", {16, 104, 89, 17}, "Firmware versions");
    row("Label2", {32, 120, 57, 17}, "Main");
    row("MainVersionText", {64, 120, 81, 19});
    row("Label1_1", {160, 120, 49, 17}, "Second");
    row("SecVersionText", {240, 120, 97, 19});
    row("Frame4", {8, 152, 353, 233}, "Help and hints");
    // Shape1 and HelpLabel differ by one pixel on each edge, the frame drawn round the text.
    row("Shape1", {7, 15, 339, 211}); // moved at start-up round the help text
    row("HelpLabel", {8, 16, 337, 209}, "*"); // its text: see the help tests
    row("OrvantasLinkControl1", {368, 0, 625, 321});
    row("Frame1", {368, 320, 625, 65});
    row("Load", {8, 16, 81, 41}, "&Load file");
    row("Find", {96, 16, 81, 41}, "&Find Orvenda's");
    row("Stopper", {184, 16, 81, 41}, "&Stop Finding");
    row("Emergency", {272, 16, 81, 41}, "&Emergency Search");
    row("SecReprog", {360, 16, 81, 41}, "F&ix Secondary");
    row("CommandAbout", {448, 16, 81, 41}, "&About");
    row("Done", {536, 16, 81, 41}, "E&xit");
}

void MainWindowTest::controlsAtTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    Window w;
    // The form's client size is fixed, so each row's geometry is checked against that size.
    QCOMPARE(w.form->size(), QSize(999, 391));
    auto *control = w.form->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    // "*" marks a control whose text is checked by the help tests instead.
    if (text == QLatin1String("*"))
        return;
    // The branch order matters: a QLabel is compared by `text()`, a group box by `title()`. A line
    // edit must be empty whatever the row says, because nothing has been loaded yet.
    if (auto *label = qobject_cast<QLabel *>(control))
        QCOMPARE(label->text(), text);
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        QCOMPARE(button->text(), text);
    else if (auto *frame = qobject_cast<QGroupBox *>(control))
        QCOMPARE(frame->title(), text);
    else if (auto *box = qobject_cast<QLineEdit *>(control))
        QCOMPARE(box->text(), QString()); // empty until a package is read
}

void MainWindowTest::buttonsAfterStartUp_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("enabled");
    // The two spaces before "reprogram" are part of the expected tooltip text; Emergency and
    // SecReprog share it and differ only by their shortcut suffix.
    const QString failed = QStringLiteral("Search for Orvanta panels which have failed during normal  reprogram");
    QTest::newRow("Load") << "Load" << "Load orvanta firmware file (Alt+L)" << true;
    QTest::newRow("Find") << "Find" << "Find Orvanta panels (Alt+F)" << false;
    QTest::newRow("Stopper") << "Stopper" << "Stop searching for Orvanta panels (Alt+S)" << false;
    QTest::newRow("Emergency") << "Emergency" << failed + " (Alt+E)" << false;
    QTest::newRow("SecReprog") << "SecReprog" << failed + " (Alt+I)" << false;
    QTest::newRow("CommandAbout") << "CommandAbout" << "information about this program (Alt+A)" << true;
    QTest::newRow("Done") << "Done" << "Exit (Alt+X)" << true;
}

void MainWindowTest::buttonsAfterStartUp()
{
    QFETCH(QString, name);
    QFETCH(QString, toolTip);
    QFETCH(bool, enabled);
    Window w;
    QPushButton *b = w.button(name.toLatin1().constData());
    QVERIFY(b);
    QCOMPARE(b->toolTip(), toolTip);
    QCOMPARE(b->isEnabled(), enabled);
}

void MainWindowTest::helpAndCaptionAfterStartUp()
{
    Window w;
    QCOMPARE(w.form->windowTitle(), WindowCaption());
    // Start-up always shows help code 0, built with the workspace's support contact.
    QCOMPARE(w.form->helpCaption(), w.expectedHelp(0));
    QVERIFY(w.form->helpCaption().contains(QLatin1String("(email:desk@example.test      phone:555 0100)")));
    QCOMPARE(w.form->helpForeColor(), Colour::TooltipText);
    QCOMPARE(w.form->helpBackColor(), Colour::TooltipBackground);
    const QPalette shown = w.form->HelpLabel->palette();
    // The help label takes the form's tooltip palette colours, matching the `Colour::Tooltip*`
    // values reported for code 0.
    QCOMPARE(shown.color(QPalette::WindowText), w.form->palette().color(QPalette::ToolTipText));
    QCOMPARE(shown.color(QPalette::Window), w.form->palette().color(QPalette::ToolTipBase));
    // The caption separates lines with "\r\n" while the label shows "\n", so both are split to
    // compare line by line.
    QCOMPARE(w.form->HelpLabel->text().split(QLatin1Char('\n')), w.expectedHelp(0).split(QLatin1String("\r\n")));
}

void MainWindowTest::helpFollowsEveryCode_data()
{
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<int>("shown"); // the code whose text and colours stay on display
    QTest::addColumn<ColorValue>("fore");
    QTest::addColumn<ColorValue>("back");
    // Each row lists the codes applied in turn, the code whose text should remain and the colours
    // left behind; for example code 2 alone leaves caption 2 with `ColorValue(0xFFFFFF)` over
    // `ColorValue(0xFF)`.
    QTest::newRow("error") << QList<int>{2} << 2 << ColorValue(0xFFFFFF) << ColorValue(0xFF);
    QTest::newRow("success") << QList<int>{8} << 8 << ColorValue(0) << ColorValue(0xFF00);
    QTest::newRow("info after error restores tooltip colours")
        << QList<int>{2, 22} << 22 << Colour::TooltipText << Colour::TooltipBackground;
    // After 5 is shown, none of 16, 19, 30, 37 or -1 alters the caption or colours, so the
    // expectation is still code 5 with 5's colours.
    QTest::newRow("codes outside change nothing")
        << QList<int>{5, 16, 19, 30, 37, -1} << 5 << ColorValue(0xFFFFFF) << ColorValue(0xFF);
    // 276 has no row of its own; `expectedHelp` reaches the row of its low byte (20) and expects
    // the full number in the text.
    QTest::newRow("276 quotes itself") << QList<int>{276} << 276 << ColorValue(0xFFFFFF) << ColorValue(0xFF);
}

void MainWindowTest::helpFollowsEveryCode()
{
    QFETCH(QList<int>, codes);
    QFETCH(int, shown);
    QFETCH(ColorValue, fore);
    QFETCH(ColorValue, back);
    Window w;
    for (int code : codes)
        w.form->CreateHelpString(code);
    QCOMPARE(w.form->helpCaption(), w.expectedHelp(shown));
    QCOMPARE(w.form->helpForeColor(), fore);
    QCOMPARE(w.form->helpBackColor(), back);
    // The label's background is compared after `ToQColor` resolves the stored colour against the
    // form's palette, since the tooltip values are palette-dependent.
    QCOMPARE(w.form->HelpLabel->palette().color(QPalette::Window), ToQColor(back, w.form->palette()));
}

void MainWindowTest::modesReachTheButtons()
{
    Window w;
    // Mode 4 enables everything but Stopper.
    w.form->SubLockButtons(4);
    QCOMPARE(w.enabledButtons(), (QList<bool>{true, true, false, true, true, true, true}));
    // Neither -1 nor 7 changes the buttons, so the pattern checked next is still mode 4's.
    w.form->SubLockButtons(-1);
    w.form->SubLockButtons(7);
    QCOMPARE(w.enabledButtons(), (QList<bool>{true, true, false, true, true, true, true}));
    // Mode 2 is the reverse: only Stopper is enabled.
    w.form->SubLockButtons(2);
    QCOMPARE(w.enabledButtons(), (QList<bool>{false, false, true, false, false, false, false}));
}

// Which command lines name a package is the package readers' table; here the window opens one.
void MainWindowTest::commandLinePackageOpensAfterHalfASecond()
{
    QTemporaryDir where;
    // The directory name contains a blank, so the command line below must quote the path for it to
    // be taken whole.
    const QString path = QDir::toNativeSeparators(where.filePath(QStringLiteral("with blank/P7.OVF")));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // The content is deliberately not a package, so reading it when the timer fires must fail.
    Workspace::write(path, "not opened before the timer");

    Window w(QStringLiteral("\"%1\"").arg(path));
    QVERIFY(w.form->Timer1.isActive());
    // The package is opened only after a 500 ms single wait, not during `FormLoad`.
    QCOMPARE(w.form->Timer1.interval(), 500);
    // The path is stored straight away, before the file is read.
    QCOMPARE(w.form->package().PackagePath, path);
    // Nothing happens at once: help 0, mode 0.
    QCOMPARE(w.form->helpCaption(), w.expectedHelp(0));
    // Mode 0: Load, About and Exit only.
    QCOMPARE(w.enabledButtons(), (QList<bool>{true, false, false, false, false, true, true}));
    // The timer opens it: not a package, so the load ends with help 18.
    QTRY_COMPARE(w.form->helpCaption(), w.expectedHelp(18));
    QVERIFY(!w.form->Timer1.isActive());
}

void MainWindowTest::closingEmptiesTheTemporaryDirectory()
{
    Window w;
    // Shown first so that `close()` goes through the form's close handling as a visible window.
    w.form->show();
    w.ws.leaveInTemp(QStringLiteral("a.dat"));
    // An idle form accepts the close and empties the temporary directory on the way.
    QVERIFY(w.form->close());
    QVERIFY(w.ws.tempFiles().isEmpty());
    // The window object going away empties it once more.
    w.ws.leaveInTemp(QStringLiteral("b.dat"));
    // Destroying the form runs its cleanup a second time, removing `b.dat`.
    w.form.reset();
    QVERIFY(w.ws.tempFiles().isEmpty());
    // Neither closing nor destruction asks the program to exit.
    QVERIFY(w.exits.isEmpty());
}

void MainWindowTest::exitEndsWithoutClosingNotifications()
{
    // Port 3 is made `Silent` so that it exists and can be opened but never answers.
    Window w(QString(), [](sim::PanelRack &rack) { rack.setKind(3, sim::PortKind::Silent); });
    w.form->show();
    w.form->link().port(3).open(); // a port left open must not outlive Exit
    QVERIFY(w.form->link().port(3).isOpen());
    w.ws.leaveInTemp(QStringLiteral("kept.dat"));

    QTest::mouseClick(w.button("Done"), Qt::LeftButton);
    // Exit reports status 0 exactly once through `exitProgram`, which here only records it, so the
    // form is still alive for the checks that follow.
    QCOMPARE(w.exits, QList<int>{0});
    QVERIFY(!w.form->link().port(3).isOpen());
    QVERIFY(w.ws.tempFiles().isEmpty()); // no decrypted firmware outlives the program
    // Destroying the form after Exit still leaves the temporary directory empty.
    w.form.reset();
    QVERIFY(w.ws.tempFiles().isEmpty());
}

void MainWindowTest::startRemovesWhatAKillLeftInTemp()
{
    // Built without the `Window` helper so the leftover files are in place before the form exists
    // and before `FormLoad` runs.
    Workspace ws;
    ws.leaveInTemp(QStringLiteral("Orvanta 5120 MAIN.OV1"));
    ws.leaveInTemp(QStringLiteral(".orv-extract-a1B2c3")); // an extraction cut short
    sim::PanelRack rack;
    OrvantaUpdateForm form(ws.session, rack.factory());
    form.FormLoad(QString());
    QVERIFY(ws.tempFiles().isEmpty());
    // Start-up still ends at help 0, built with the contact from the workspace settings rather
    // than with fixed values.
    QCOMPARE(form.helpCaption(), HelpFor(0, {ws.session.settings.SupportEmail, ws.session.settings.SupportPhone})->caption);
}

void MainWindowTest::terminationSignalClosesTheWindow_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("aboutOpen");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT with About open") << int(SIGINT) << true;
}

void MainWindowTest::terminationSignalClosesTheWindow()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, aboutOpen);
    Window w;
    // The handler must be installed for the test to mean anything; its request is connected to the
    // form's `CloseOnRequest`.
    TerminationSignals signals_;
    QVERIFY(signals_.installed());
    connect(&signals_, &TerminationSignals::terminationRequested, w.form.get(), &OrvantaUpdateForm::CloseOnRequest);
    w.form->show();
    if (aboutOpen) {
        QTest::mouseClick(w.button("CommandAbout"), Qt::LeftButton);
        // The About window must exist as a child of the form before the signal is raised.
        QTRY_COMPARE(w.form->findChildren<AboutWindow *>().size(), 1);
    }
    w.ws.leaveInTemp(QStringLiteral("a.dat"));

    // `raise` delivers the signal to this process; the close arrives through the event loop, hence
    // the `QTRY_` waits after it.
    QCOMPARE(std::raise(signalNumber), 0);
    QTRY_VERIFY(!w.form->isVisible());
    QVERIFY(w.ws.tempFiles().isEmpty()); // as a close does
    // A signal-driven close also disposes of an open About window, and, like a user close,
    // requests no exit.
    QTRY_VERIFY(w.form->findChildren<AboutWindow *>().isEmpty());
    QVERIFY(w.exits.isEmpty());
}

namespace {
// One panel of the package's model; `lineSetting` decides how long the search takes to reach it.
void OnePanel(sim::PanelRack &rack, const QString &lineSetting)
{
    // The fixture panel for model 12, placed on port 4; its line setting decides when in the
    // search it answers.
    sim::PanelConfig c = appfixture::Panel(12);
    c.lineSetting = lineSetting;
    rack.add(4, c);
}
} // namespace

void MainWindowTest::closingDuringASearchStopsItAndProgramsNothing()
{
    // The panel answers at the last line setting: the search is still sweeping when the close comes.
    Window w(QString(), [](sim::PanelRack &rack) { OnePanel(rack, QStringLiteral("115200,o,8,2")); });
    w.form->show();
    const QString path = w.ws.writePackage(QStringLiteral("P7.OVF"), appfixture::Details(12, {2, 5}, {1, 3}));
    w.form->askForPackageFile = [&] { return path; };
    bool visibleAfterClose = false;
    connect(&w.form->link(), &OrvantasLinkControl::Busy, w.form.get(), [&](bool state) {
        if (state)
            w.clock.singleShot(300, w.form.get(), [&] { visibleAfterClose = !w.form->close() && w.form->isVisible(); });
    });
    const qint64 start = w.clock.nowMs();
    QTest::mouseClick(w.button("Load"), Qt::LeftButton);

    QVERIFY(visibleAfterClose); // up until the search has let go of the ports
    QTRY_VERIFY(!w.form->isVisible());
    // The elapsed simulated time stays under 4000 ms, because the close stops the search instead
    // of letting it sweep every line setting.
    QVERIFY(w.clock.nowMs() - start < 4000); // stopped, not swept to the end
    auto panel = w.rack.panel(4);
    QCOMPARE(panel->mainBlocksAccepted(), 0);
    // Neither accepted blocks nor that command string in the panel's log: the panel was never
    // programmed.
    QVERIFY(!panel->log().contains(QStringLiteral("FF33CE")));
    // Every one of the `PortCount` ports must be closed again after the window goes.
    for (int i = 0; i < PortCount; ++i)
        QVERIFY(!w.form->link().port(i).isOpen());
    QVERIFY(w.ws.tempFiles().isEmpty());
}

void MainWindowTest::closingDuringProgrammingWaitsForTheRunToEnd_data()
{
    // When set, the panel's `codesAfterUpdate` is cleared, so after the update it does not report
    // the package's codes and the run ends in failure.
    QTest::addColumn<bool>("keepsOldCodes"); // the panel does not report the package's codes afterwards
    QTest::addColumn<QList<int>>("helps");
    // The expected help sequence; the two cases differ only in the final code, 8 when the run
    // succeeds and 35 when it fails.
    QTest::newRow("run succeeds: the window closes") << false << QList<int>{1, 22, 23, 8};
    QTest::newRow("run fails: the window stays") << true << QList<int>{1, 22, 23, 35};
}

void MainWindowTest::closingDuringProgrammingWaitsForTheRunToEnd()
{
    QFETCH(bool, keepsOldCodes);
    QFETCH(QList<int>, helps);
    Window w(QString(), [&](sim::PanelRack &rack) {
        OnePanel(rack, QStringLiteral("9600,n,8,2"));
        if (keepsOldCodes)
            rack.panel(4)->config().codesAfterUpdate.reset();
    });
    w.form->show();
    const QString path = w.ws.writePackage(QStringLiteral("P7.OVF"), appfixture::Details(12, {2, 5}, {1, 3}));
    w.form->askForPackageFile = [&] { return path; };
    bool refused = false;
    bool noticeShown = false;
    QList<int> shown;
    connect(&w.form->workflow(), &UpdateWorkflow::helpRequested, w.form.get(), [&](int code) {
        shown << code;
        // Help 22 marks programming under way; a close 100 simulated ms later must be refused and
        // must show the closing notice.
        if (code == 22) {
            w.clock.singleShot(100, w.form.get(), [&] {
                refused = !w.form->close();
                noticeShown = w.form->ClosingNotice->isVisible();
            });
        }
    });
    QTest::mouseClick(w.button("Load"), Qt::LeftButton);

    QVERIFY(refused);
    QVERIFY(noticeShown);
    QCOMPARE(w.form->ClosingNotice->text(),
             QStringLiteral("This window will close once the panel is safe. Keep the panel powered and connected until then."));
    // The run went on to its end: both processors written and the panel identified again.
    QCOMPARE(shown, helps);
    auto panel = w.rack.panel(4);
    // The full main image count is accepted: the refused close did not cut the run short.
    QCOMPARE(panel->mainBlocksAccepted(), 124);
    QVERIFY(panel->secondaryBlocksAccepted() > 0);
    QVERIFY(w.ws.tempFiles().isEmpty());
    if (!keepsOldCodes) {
        QTRY_VERIFY(!w.form->isVisible());
        return;
    }
    // The failure's text stays in sight, no close is promised any more, and the window works.
    QTest::qWait(300);
    QVERIFY(w.form->isVisible());
    QVERIFY(!w.form->ClosingNotice->isVisible());
    QVERIFY(!w.form->closePending());
    QCOMPARE(w.form->helpCaption(), w.expectedHelp(35));
    // Mode 1's pattern: everything but Stopper and SecReprog.
    QCOMPARE(w.enabledButtons(), (QList<bool>{true, true, false, true, false, true, true})); // mode 1
    // The workflow's close request is withdrawn, so the user's next close below goes through
    // normally.
    QVERIFY(!w.form->workflow().closeRequested());
    // The user's next close closes as usual.
    QVERIFY(w.form->close());
    QVERIFY(!w.form->isVisible());
}

void MainWindowTest::aboutDuringASearchDoesNotStallIt()
{
    Window w(QString(), [](sim::PanelRack &rack) { OnePanel(rack, QStringLiteral("9600,e,8,2")); });
    w.form->show();
    // Set to mode 1 so that About is enabled when Find starts the search.
    w.form->SubLockButtons(1); // Find from idle: About stays enabled during the search
    bool aboutShownWhenSearchEnded = false;
    connect(&w.form->link(), &OrvantasLinkControl::Busy, w.form.get(), [&](bool state) {
        if (state) {
            // A zero-delay real timer makes the About click happen after the `Busy(true)` handler
            // returns, while the search is running.
            QTimer::singleShot(0, w.form.get(), [&] { QTest::mouseClick(w.button("CommandAbout"), Qt::LeftButton); });
            // Were the search held by the About window, this lets it go on, too late.
            w.clock.singleShot(5000, w.form.get(), [&] {
                for (AboutWindow *about : w.form->findChildren<AboutWindow *>())
                    about->close();
            });
        } else {
            // When the search ends, About must still be open and visible.
            const auto shown = w.form->findChildren<AboutWindow *>();
            aboutShownWhenSearchEnded = shown.size() == 1 && shown.first()->isVisible();
        }
    });
    QTest::mouseClick(w.button("Find"), Qt::LeftButton);

    QVERIFY(aboutShownWhenSearchEnded);
    // Help 5: the panel answered, but with no package loaded nothing is programmed.
    QCOMPARE(w.form->helpCaption(), w.expectedHelp(5)); // the panel answered; no package was loaded
    // `Command1` is the button that closes the About window, after which the form must drop it.
    w.form->findChild<AboutWindow *>()->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    QTRY_VERIFY(w.form->findChildren<AboutWindow *>().isEmpty()); // released after use
}

void MainWindowTest::loadCancelsThePendingCommandLinePackage()
{
    // A second workspace provides the command-line package, separate from the window's own
    // workspace.
    Workspace named;
    const QString path = named.writePackage(QStringLiteral("P7.OVF"), appfixture::Details(12, {2, 5}, {1, 3}));
    Window w(path);
    w.form->show();
    QVERIFY(w.form->Timer1.isActive());
    QSignalSpy busy(&w.form->link(), &OrvantasLinkControl::Busy);
    // The dialog stays open past the command line's half second, then is cancelled.
    w.form->askForPackageFile = [] {
        QTest::qWait(800);
        return QString();
    };
    QTest::mouseClick(w.button("Load"), Qt::LeftButton);
    QTest::qWait(100);

    // No search started, the timer is no longer active, and nothing was shown: pressing Load
    // dropped the pending command-line open.
    QCOMPARE(busy.size(), 0);
    QVERIFY(!w.form->Timer1.isActive());
    QCOMPARE(w.form->FilenameText->text(), QString());
    QCOMPARE(w.form->helpCaption(), w.expectedHelp(0));
}

void MainWindowTest::loadDialogStartsInTheLibrary()
{
    Window w;
    w.form->show();
    w.ws.leaveInTemp(QStringLiteral("a.dat"));
    QString directory;
    QStringList filters;
    int fileMode = -1;
    // Installed before the click, because the click does not return until the modal dialog closes.
    OnNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (dialog) {
            directory = QDir::toNativeSeparators(dialog->directory().absolutePath());
            filters = dialog->nameFilters();
            fileMode = dialog->fileMode();
        }
        modal->close(); // cancel
    });
    QTest::mouseClick(w.button("Load"), Qt::LeftButton);

    // `LibraryPath` ends with a separator while `absolutePath()` does not, hence the added
    // separator.
    QCOMPARE(directory + QDir::separator(), w.ws.session.paths.LibraryPath);
    QCOMPARE(fileMode, int(QFileDialog::ExistingFile));
    QCOMPARE(filters.size(), 1);
    // Takes the filter's patterns from between the parentheses and splits them on blanks; e.g.
    // "Packages (*.OVF *.ovf)" gives "*.OVF" and "*.ovf".
    const QStringList patterns = filters.first().section(QLatin1Char('('), 1).chopped(1).split(QLatin1Char(' '));
    const auto listed = [&](const QString &name) {
        for (const QString &p : patterns)
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(p)).match(name).hasMatch())
                return true; // matched with the letter case as it stands
        return false;
    };
    // Wildcard matching is case-sensitive here, so the filter must list enough spellings to accept
    // upper, lower and mixed-case extensions.
    for (const char *name : {"P7.OVF", "p7.ovf", "P7.Ovf", "x.oVf"})
        QVERIFY2(listed(QLatin1String(name)), name);
    QVERIFY(!listed(QStringLiteral("P7.OV1")));
    // Cancelled: the temporary directory was emptied and nothing else happened.
    QVERIFY(w.ws.tempFiles().isEmpty());
    QCOMPARE(w.form->helpCaption(), w.expectedHelp(0));
    QCOMPARE(w.enabledButtons(), (QList<bool>{true, false, false, false, false, true, true}));
}

void MainWindowTest::loadingABrokenFileShowsHelp18()
{
    Window w;
    const QString path = w.ws.library(QStringLiteral("BROKEN.OVF"));
    Workspace::write(path, "this is no archive");
    w.form->askForPackageFile = [&] { return path; };
    QTest::mouseClick(w.button("Load"), Qt::LeftButton);
    QCOMPARE(w.form->helpCaption(), w.expectedHelp(18));
    // A failed read leaves the file details blank.
    QCOMPARE(w.form->FilenameText->text(), QString());
    QVERIFY(w.ws.tempFiles().isEmpty());
}

void MainWindowTest::loadingAPackageShowsItsDetailsAndSearches()
{
    Window w; // every port absent: the search ends at once with help 3
    const QString path = w.ws.writePackage(QStringLiteral("P7.OVF"),
                                           appfixture::Details(13, {2, 10}, {1, 3}, {0, 0, 0, 42}));
    w.form->askForPackageFile = [&] { return path; };
    QSignalSpy busy(&w.form->link(), &OrvantasLinkControl::Busy);
    QTest::mouseClick(w.button("Load"), Qt::LeftButton);

    // Two `Busy` emissions: the search starting and ending; with every port absent it ends at once
    // with help 3.
    QCOMPARE(busy.size(), 2);
    QCOMPARE(w.form->FilenameText->text(), QStringLiteral("P7"));
    QCOMPARE(w.form->MainPlateText->text(), QStringLiteral("Orvanta 5121"));
    QCOMPARE(w.form->MainVersionText->text(), QStringLiteral("2.10"));
    QCOMPARE(w.form->SecVersionText->text(), QStringLiteral("1.3"));
    QCOMPARE(w.form->SerialNumberText->text(), QStringLiteral("0.0.0.42"));
    QCOMPARE(w.form->helpCaption(), w.expectedHelp(3));
    // Loaded from mode 2: About stays off after the search.
    QCOMPARE(w.enabledButtons(), (QList<bool>{true, true, false, true, false, false, true}));
    QVERIFY(w.ws.tempFiles().isEmpty());
}

void MainWindowTest::signedPackageShowsItsSignerAndARefusalItsReason()
{
    // Skipped, not failed, where minisign is missing.
    if (QStandardPaths::findExecutable(QStringLiteral("minisign")).isEmpty())
        QSKIP("minisign is not installed (scripts/ensure-deps.sh installs it)");
    QTemporaryDir noSystemKeys;
    // Pointed at an empty directory so only the key copied into the workspace's Keys directory can
    // verify the signature.
    qputenv("ORVANTA_SYSTEM_KEYS_DIR", noSystemKeys.path().toUtf8());
    Window w;
    const QString path = w.ws.writePackage(QStringLiteral("P7.OVF"), appfixture::Details(13, {2, 10}, {1, 3}));
    QVERIFY(QDir().mkpath(w.ws.app(QStringLiteral("Keys"))));
    QVERIFY(QFile::copy(QStringLiteral(SIGNATURES_DIR "/alice.pub"), w.ws.app(QStringLiteral("Keys/alice.pub"))));
    QProcess minisign;
    // minisign `-S` signs the file given by `-m` with the secret key from `-s`, adding the `-t`
    // trusted comment; the signature goes next to the package.
    minisign.start(QStringLiteral("minisign"), {"-S", "-s", QStringLiteral(SIGNATURES_DIR "/alice.key"), "-m", path,
                                                "-t", "P7 for the 5121"});
    QVERIFY(minisign.waitForFinished(30000) && minisign.exitCode() == 0);
    w.form->askForPackageFile = [&] { return path; };

    QTest::mouseClick(w.button("Load"), Qt::LeftButton);
    QCOMPARE(w.form->FilenameText->text(), QStringLiteral("P7"));
    QCOMPARE(w.form->PackageStatus->text(), QStringLiteral("signed by 50D7C9468F3CAA39"));
    QCOMPARE(w.form->helpCaption(), w.expectedHelp(3));
    // Picking a panel extracts again: from the bytes that were checked, not from the file.
    Workspace::write(path, "replaced after the check");
    QVERIFY(w.form->package().ReadMainImage(QString()));
    w.form->package().ClearTempDirectory();

    // A truncated signature file must make the next load fail with help 18 and the reason in
    // `PackageStatus`.
    Workspace::write(path + QStringLiteral(".minisig"), "untrusted comment: cut short\n");
    QTest::mouseClick(w.button("Load"), Qt::LeftButton);
    QCOMPARE(w.form->helpCaption(), w.expectedHelp(18)); // the catalogue's text, nothing added
    QCOMPARE(w.form->PackageStatus->text(),
             QStringLiteral("P7.OVF.minisig is not a usable signature: the signature file is cut short"));
    QVERIFY(w.ws.tempFiles().isEmpty());
    qunsetenv("ORVANTA_SYSTEM_KEYS_DIR");
}

// A History/ others may write: loading a package says so in a box, and no panel hears anything.
void MainWindowTest::untrustedHistoryRefusesTheRunInABox()
{
    Window w(QString(), [](sim::PanelRack &rack) { OnePanel(rack, QStringLiteral("9600,n,8,2")); });
    w.form->show();
    const QString path = w.ws.writePackage(QStringLiteral("P7.OVF"), appfixture::Details(12, {2, 5}, {1, 3}));
    const QString history = w.ws.app(QStringLiteral("History"));
    QVERIFY(QDir().mkpath(history));
    // QFileDevice flags 0x7777 give owner, user, group and others read, write and execute, so
    // other users may write into History.
    QVERIFY(QFile::setPermissions(history, QFileDevice::Permissions(0x7777)));
    w.form->askForPackageFile = [&] { return path; };
    QString said, title;
    OnNextModal([&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            said = box->text();
            title = box->windowTitle();
        }
        modal->close();
    });
    QSignalSpy busy(&w.form->link(), &OrvantasLinkControl::Busy);
    QTest::mouseClick(w.button("Load"), Qt::LeftButton);

    // The message names the directory and how to fix its permissions; the box's title is the
    // form's.
    QCOMPARE(said, QStringLiteral("cannot record the runs in %1: every user may write to it (chmod o-w '%1')")
                       .arg(QDir::toNativeSeparators(history)));
    QCOMPARE(title, w.form->windowTitle());
    // No search began and the panel on port 4 logged nothing.
    QVERIFY(busy.isEmpty());
    QVERIFY(w.rack.panel(4)->log().isEmpty());
    QVERIFY(w.ws.tempFiles().isEmpty());
}

void MainWindowTest::aboutIsShownAndReleased()
{
    Window w;
    w.form->show();
    QString shownClass;
    OnNextModal([&](QWidget *modal) {
        // `className()` includes the namespace, hence "orv::AboutWindow".
        shownClass = QString::fromLatin1(modal->metaObject()->className());
        modal->close();
    });
    QTest::mouseClick(w.button("CommandAbout"), Qt::LeftButton);
    QTRY_COMPARE(shownClass, QStringLiteral("orv::AboutWindow"));
    QTRY_VERIFY(w.form->findChildren<AboutWindow *>().isEmpty());
}

void MainWindowTest::emergencyChooserCancelAndChoice()
{
    Window w; // no ports: an emergency search finds nothing
    w.form->show();
    // Mode 1, recorded so the buttons can be checked after each emergency attempt.
    w.form->SubLockButtons(1);
    const QList<bool> mode1 = w.enabledButtons();

    // Cancel through the window frame's close.
    w.ws.leaveInTemp(QStringLiteral("a.dat"));
    // Closing the chooser through its frame counts as Cancel.
    OnNextModal([](QWidget *modal) { modal->close(); });
    QTest::mouseClick(w.button("Emergency"), Qt::LeftButton);
    QCOMPARE(w.form->helpCaption(), w.expectedHelp(0)); // the text shown before the command
    QVERIFY(w.ws.tempFiles().isEmpty());
    // After Cancel the chooser is released and the earlier help text stays.
    QVERIFY(w.form->findChildren<DoEmergencySearchForm *>().isEmpty()); // released after Cancel
    QCOMPARE(w.enabledButtons(), mode1);

    // A model click: the search runs (and finds nothing); the chooser stays for the next use.
    QList<bool> duringRun;
    // Captures the buttons once, at the first port event, which happens during the emergency
    // search.
    connect(&w.form->link(), &OrvantasLinkControl::portEvent, w.form.get(),
            [&] { if (duringRun.isEmpty()) duringRun = w.enabledButtons(); });
    OnNextModal([](QWidget *modal) {
        // Clicking this model label in the chooser starts the search; the test expects it to
        // record type 3.
        QTest::mouseClick(modal->findChild<QWidget *>(QStringLiteral("OrvantaLabel_2")), Qt::LeftButton);
    });
    const Integer typeBefore = w.ws.session.package.PackageType;
    QTest::mouseClick(w.button("Emergency"), Qt::LeftButton);
    // All seven buttons are disabled while the emergency search runs.
    QCOMPARE(duringRun, (QList<bool>(7, false)));
    QCOMPARE(w.enabledButtons(), mode1);
    QCOMPARE(w.form->helpCaption(), w.expectedHelp(2)); // no panel answered
    // Nothing answered, so the session's package type is left untouched.
    QCOMPARE(w.ws.session.package.PackageType, typeBefore); // nothing found, nothing set
    const auto kept = w.form->findChildren<DoEmergencySearchForm *>();
    // After a choice the chooser is kept, hidden, for the next use, unlike after Cancel.
    QCOMPARE(kept.size(), 1);
    QVERIFY(!kept.first()->isVisible());
    QCOMPARE(int(kept.first()->ChosenType), 3);
}

// `QTEST_MAIN` creates the application object and runs every private slot as a test.
QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
