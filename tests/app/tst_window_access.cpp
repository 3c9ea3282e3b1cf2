// The window from the keyboard and through accessibility tools, and what it says while starting.
#include <QtTest>

#include <QAccessible>
#include <QApplication>
#include <QStyle>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include "AboutWindow.h"
#include "AppFixture.h"
#include "ClassicFont.h"
#include "EmergencyChooser.h"
#include "HelpCatalogue.h"
#include "InProcessPort.h"
#include "LinkControlWidget.h"
#include "OrvantaUpdateForm.h"

using namespace orv;
using appfixture::Workspace;

namespace {

// Builds the main form as the program does, against a simulated rack made with PortKind::Absent,
// and loads it.
struct Window {
    Workspace ws;
    sim::PanelRack rack{sim::PortKind::Absent};
    std::unique_ptr<OrvantaUpdateForm> form;

    Window()
    {
        form = std::make_unique<OrvantaUpdateForm>(ws.session, rack.factory());
        // A no-op replaces exitProgram, so any action that would end the program leaves the test
        // process running.
        form->exitProgram = [](int) {};
        // The empty string is the same value ArgumentString gives when nothing follows the program
        // name.
        form->FormLoad(QString());
    }
    // Looks a button up by its objectName; the result is null when no child has that name.
    QPushButton *button(const char *name) const { return form->findChild<QPushButton *>(QLatin1String(name)); }
};

} // namespace

class WindowAccessTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithoutFontWarnings();
    void buttonsKeepTheirCaptions_data();
    void buttonsKeepTheirCaptions();
    void tabFollowsReadingOrder();
    void altLetterPressesTheButton();
    void helpTextIsReadAndAnnounced();
    void helpOutlineIsOneScreenPixel();
    void disabledGridKeepsItsColours_data();
    void disabledGridKeepsItsColours();
    void textsFitTheirBoxes();
    void textsFitAtEveryScale_data();
    void textsFitAtEveryScale();
};

void WindowAccessTest::startsWithoutFontWarnings()
{
    // failOnWarning turns any matching Qt warning into a failure, so it has to be set before the
    // form is built on the next line.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("Point size <= 0")));
    Window w;
    const auto *grid = w.form->findChild<LinkControlWidget *>();
    QVERIFY(grid);
    for (int i = 0; i < PortCount; ++i) {
        const QFont font = grid->portLabel(i)->font(); // 8 points at 96 dpi at most
        // pixelSize() is -1 for a font sized in points, so this check also requires the port
        // labels to be sized in pixels.
        QVERIFY2(font.pixelSize() > 0 && font.pixelSize() <= 11, qPrintable(QString::number(font.pixelSize())));
    }
}

void WindowAccessTest::buttonsKeepTheirCaptions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption"); // & marks the Alt letter
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QKeySequence>("shortcut");
    // Each row gives the raw caption, the text a screen reader reads with the & removed, the
    // tooltip, and the Alt shortcut for the marked letter.
    QTest::newRow("Load") << "Load" << "&Load file" << "Load file" << "Load orvanta firmware file (Alt+L)"
                          << QKeySequence(Qt::ALT | Qt::Key_L);
    QTest::newRow("Find") << "Find" << "&Find Orvenda's" << "Find Orvenda's" << "Find Orvanta panels (Alt+F)"
                          << QKeySequence(Qt::ALT | Qt::Key_F);
    QTest::newRow("Stopper") << "Stopper" << "&Stop Finding" << "Stop Finding"
                             << "Stop searching for Orvanta panels (Alt+S)" << QKeySequence(Qt::ALT | Qt::Key_S);
    QTest::newRow("Emergency") << "Emergency" << "&Emergency Search" << "Emergency Search"
                               << "Search for Orvanta panels which have failed during normal  reprogram (Alt+E)"
                               << QKeySequence(Qt::ALT | Qt::Key_E);
    // The marked letter is I, because F already gives Alt+F to Find.
    QTest::newRow("SecReprog") << "SecReprog" << "F&ix Secondary" << "Fix Secondary"
                               << "Search for Orvanta panels which have failed during normal  reprogram (Alt+I)"
                               << QKeySequence(Qt::ALT | Qt::Key_I);
    QTest::newRow("CommandAbout") << "CommandAbout" << "&About" << "About" << "information about this program (Alt+A)"
                                  << QKeySequence(Qt::ALT | Qt::Key_A);
    // The marked letter is x, because E already belongs to Emergency.
    QTest::newRow("Done") << "Done" << "E&xit" << "Exit" << "Exit (Alt+X)" << QKeySequence(Qt::ALT | Qt::Key_X);
}

void WindowAccessTest::buttonsKeepTheirCaptions()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, shown);
    QFETCH(QString, tip);
    QFETCH(QKeySequence, shortcut);
    Window w;
    QPushButton *button = w.button(qPrintable(name));
    QCOMPARE(button->text(), caption);
    // QAbstractButton creates the Alt shortcut from the & in its text, so the shortcut and the
    // caption must agree.
    QCOMPARE(button->shortcut(), shortcut);
    QCOMPARE(button->toolTip(), tip);
    // Underlined at all times, not only while Alt is held.
    QVERIFY(button->style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, button));
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(button);
    QVERIFY(a);
    // The accessible name is the caption without its marker, and the description is the tooltip.
    QCOMPARE(a->text(QAccessible::Name), shown);
    QCOMPARE(a->text(QAccessible::Description), tip);
}

// Tab follows reading order: the enabled buttons as shown, then the port grid as one stop.
void WindowAccessTest::tabFollowsReadingOrder()
{
    Window w;
    w.form->show();
    // Focus only reaches widgets in an active window, so the checks wait for activation.
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    QCOMPARE(QApplication::focusWidget(), w.button("Load")); // the first enabled button
    // The order after SubLockButtons(4) has no Stopper in it, so in that state tabbing is expected
    // to pass Stopper by.
    w.form->SubLockButtons(4);
    auto *grid = w.form->findChild<LinkControlWidget *>();
    const QList<QWidget *> order{w.button("Find"), w.button("Emergency"), w.button("SecReprog"),
                                 w.button("CommandAbout"), w.button("Done"), grid->portLabel(0), w.button("Load")};
    for (QWidget *next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // The grid's stop is the port last focused there.
    grid->portLabel(0)->setFocus(Qt::TabFocusReason);
    // Down from port 0 reaches port 4, and Right from 4 reaches 5, so the arrow keys step through
    // the grid in rows of four.
    QTest::keyClick(grid->portLabel(0), Qt::Key_Down);
    QTest::keyClick(grid->portLabel(4), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), grid->portLabel(5));
    // Tab then leaves the grid from port 5, and Backtab returns to port 5 rather than to port 0.
    QTest::keyClick(grid->portLabel(5), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.button("Load"));
    QTest::keyClick(w.button("Load"), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), grid->portLabel(5));
}

void WindowAccessTest::altLetterPressesTheButton()
{
    Window w;
    int asked = 0;
    // The counter returns an empty name, so Load asks for a file without opening a dialog.
    w.form->askForPackageFile = [&] {
        ++asked;
        return QString();
    };
    w.form->show();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    QTest::keyClick(w.form.get(), Qt::Key_L, Qt::AltModifier);
    // QTRY_COMPARE keeps polling until its timeout, because the shortcut may be handled after
    // keyClick returns.
    QTRY_COMPARE(asked, 1);
    QTest::keyClick(w.form.get(), Qt::Key_Q, Qt::AltModifier); // no caption holds a Q
    // The wait gives a stray Alt+Q time to arrive before the count is checked again.
    QTest::qWait(50);
    QCOMPARE(asked, 1);
}

void WindowAccessTest::helpTextIsReadAndAnnounced()
{
    Window w;
    QAccessibleInterface *help = QAccessible::queryAccessibleInterface(w.form->HelpLabel);
    QVERIFY(help);
    QCOMPARE(help->text(QAccessible::Name), w.form->HelpLabel->text());
    QCOMPARE(help->text(QAccessible::Description), QStringLiteral("Help and hints"));

    // The change reaches a listening screen reader as the help panel's NameChanged event, which
    // a new accessible name raises; the offscreen platform has no accessibility bridge to watch
    // it on, so the new name is what is checked.
    w.form->ShowHelp(36);
    // The help caption breaks lines with CR LF, which the label shows as LF, so the expected text
    // is converted the same way.
    QCOMPARE(w.form->HelpLabel->text(), QString(w.form->helpCaption()).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    // The accessible name must follow the label's new text, not keep the text from before
    // ShowHelp.
    QCOMPARE(help->text(QAccessible::Name), w.form->HelpLabel->text());
}

void WindowAccessTest::helpOutlineIsOneScreenPixel()
{
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    const QImage image = w.form->grab().toImage();
    // The process runs at scale factor 2 (see main), so the grab holds two image pixels per layout
    // unit and every coordinate below is doubled.
    QCOMPARE(image.devicePixelRatio(), 2.0);
    // The outline colour is Shape1's WindowText colour.
    const QColor outline = w.form->Shape1->palette().color(QPalette::WindowText);
    const QPoint text = w.form->HelpLabel->mapTo(w.form.get(), QPoint(0, 0));
    const QSize size = w.form->HelpLabel->size();
    // Screen pixels: the one next to the text on each side is the outline, the one beyond it is not.
    const int x = 2 * (text.x() + size.width() / 2), y = 2 * (text.y() + size.height() / 2);
    const int left = 2 * text.x(), top = 2 * text.y();
    // right and bottom are the first image pixels past the label, so the outline sits on them,
    // while on the top and left it sits one pixel before.
    const int right = 2 * (text.x() + size.width()), bottom = 2 * (text.y() + size.height());
    // Each side pairs the pixel that must be in the outline colour with the next pixel outward, so
    // an outline two image pixels thick fails.
    const struct { QPoint on, beyond; } sides[] = {{{x, top - 1}, {x, top - 2}},
                                                    {{x, bottom}, {x, bottom + 1}},
                                                    {{left - 1, y}, {left - 2, y}},
                                                    {{right, y}, {right + 1, y}}};
    for (const auto &side : sides) {
        QCOMPARE(image.pixelColor(side.on), outline);
        QVERIFY(image.pixelColor(side.beyond) != outline);
    }
}

// ColorValue has to be registered as a metatype to be used as a QTest data column.
Q_DECLARE_METATYPE(ColorValue)

void WindowAccessTest::disabledGridKeepsItsColours_data()
{
    QTest::addColumn<ColorValue>("fore");
    QTest::addColumn<ColorValue>("back");
    // Each row gives the fore and back colours that the Ended event below carries to port 5.
    QTest::newRow("searching") << Colour::WindowText << Colour::WindowBackground;
    QTest::newRow("no panel") << Colour::ButtonText << Colour::ButtonFace;
    QTest::newRow("matching: black on green") << ColorValue(0x000000) << ColorValue(0x00FF00);
    QTest::newRow("no secondary: white on red") << ColorValue(0xFFFFFF) << ColorValue(0x0000FF);
    QTest::newRow("up to date: white on blue") << ColorValue(0xFFFFFF) << ColorValue(0xFF0000);
}

// During a run the grid is disabled; every text on it looks as it does when enabled.
void WindowAccessTest::disabledGridKeepsItsColours()
{
    QFETCH(ColorValue, fore);
    QFETCH(ColorValue, back);
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    OrvantasLinkControl &engine = w.form->link();
    // Orvanta 5121, main 3.18, secondary 2.6, serial 0.0.1.17.
    emit engine.portEvent({PortEvent::Kind::Identified, 5, -1, QByteArray::fromHex("0d 03 12 02 06 00 00 01 11 00")});
    PortEvent ended{PortEvent::Kind::Ended, 5};
    ended.fore = fore;
    ended.back = back;
    emit engine.portEvent(ended);
    QCOMPARE(w.form->grid().label(5).caption,
             QStringLiteral("Panel is Orvanta 5121\r\nMain code = 3.18\r\nSec code = 2.6\r\nSer. = 0.0.1.17\r\n"));
    auto *grid = w.form->findChild<LinkControlWidget *>();
    const QList<QWidget *> texts{grid->portLabel(5), grid->numberLabel(5), grid->findChild<QLabel *>(QStringLiteral("Label3"))};
    // The texts are grabbed with selection enabled and again after DisableSelection, and the
    // images must match pixel for pixel, so the disabled palette must not grey them.
    engine.EnableSelection();
    QList<QImage> enabled;
    for (QWidget *text : texts)
        enabled << text->grab().toImage();
    engine.DisableSelection();
    // Confirms the frame really is disabled, so equal images do not just come from an unchanged
    // state.
    QVERIFY(!grid->commFrame()->isEnabled());
    for (int k = 0; k < texts.size(); ++k)
        QCOMPARE(texts[k]->grab().toImage(), enabled[k]);
}

namespace {

// Why `text` does not show whole in `label`; "" when it does.
QString Clipped(const QLabel *label, const QString &text)
{
    // TextFitsLabel decides; when the text does not fit, the message names the label, the text,
    // the contents size and the font's pixel size.
    if (TextFitsLabel(label, text))
        return {};
    return QStringLiteral("%1 cut off: \"%2\" in %3 x %4 (font %5 px)")
        .arg(label->objectName(), text)
        .arg(label->contentsRect().width())
        .arg(label->contentsRect().height())
        .arg(label->font().pixelSize());
}

// Every label of a window with its own text, and every button caption in its wrapping box.
QStringList ClippedIn(const QWidget &window)
{
    QStringList problems;
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        // Labels with no text, or showing a pixmap, have nothing that could be clipped and are
        // skipped.
        if (!label->text().isEmpty() && label->pixmap().isNull())
            if (const QString why = Clipped(label, label->text()); !why.isEmpty())
                problems << why;
    }
    for (const QPushButton *button : window.findChildren<QPushButton *>()) {
        // The caption may use the button rect less 3 units on every side.
        const QRectF room = QRectF(button->rect()).adjusted(3, 3, -3, -3);
        const QRectF needed = QFontMetricsF(button->font(), button)
                                  .boundingRect(QRectF(0, 0, room.width(), 1 << 16),
                                                Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, button->text());
        // A 100 x 30 button leaves room of 94 x 24, so a caption that wraps to two 14-pixel lines,
        // 28 high, is reported.
        if (needed.width() > room.width() || needed.height() > room.height())
            problems << QStringLiteral("%1 cut off: \"%2\"").arg(button->objectName(), button->text());
    }
    return problems;
}

} // namespace

// Measured with the fonts' metrics at the scale this process runs at.
void WindowAccessTest::textsFitTheirBoxes()
{
    Window w;
    QStringList problems = ClippedIn(*w.form);
    // What the help panel and the port grid show at run time.
    for (int code = 0; code < 256; ++code) {
        w.form->CreateHelpString(code + 256); // the reference line quotes a three-digit code
        if (const QString why = Clipped(w.form->HelpLabel, w.form->HelpLabel->text()); !why.isEmpty())
            problems << why;
    }
    auto *grid = w.form->findChild<LinkControlWidget *>();
    // Each of the longest captions is tried in port 15's label.
    for (const QString &caption : LinkControlWidget::longestPortCaptions())
        if (const QString why = Clipped(grid->portLabel(15), caption); !why.isEmpty())
            problems << why;
    // The progress label is checked with "100.0%" as its text.
    if (const QString why = Clipped(grid->progressLabel(), QStringLiteral("100.0%")); !why.isEmpty())
        problems << why;

    DoEmergencySearchForm chooser;
    // The emergency chooser and the About window are checked with the same rules as the main form.
    problems << ClippedIn(chooser);

    AppSettings contacts; // the addresses the program ships with
    AboutWindow about(contacts, QString());
    problems << ClippedIn(about);
    for (const char *name : {"Label2", "Label5"}) {
        const auto *address = about.findChild<QLabel *>(QLatin1String(name));
        QVERIFY(address->text() == contacts.SupportWeb || address->text() == contacts.SupportEmail); // not elided
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void WindowAccessTest::textsFitAtEveryScale_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("font DPI 96") << QByteArray("QT_FONT_DPI") << QByteArray("96");
    QTest::newRow("font DPI 144") << QByteArray("QT_FONT_DPI") << QByteArray("144");
    QTest::newRow("font DPI 192") << QByteArray("QT_FONT_DPI") << QByteArray("192");
    QTest::newRow("scale 1.5") << QByteArray("QT_SCALE_FACTOR") << QByteArray("1.5");
    QTest::newRow("scale 2") << QByteArray("QT_SCALE_FACTOR") << QByteArray("2");
}

// The check above in a process of its own for each setting, since Qt reads them at its start.
void WindowAccessTest::textsFitAtEveryScale()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both scale variables are removed before one is set, so each row tests a single setting and
    // the scale 2 that main sets here does not carry over.
    env.remove(QStringLiteral("QT_FONT_DPI"));
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    env.insert(QString::fromLatin1(variable), QString::fromLatin1(value));
    // This tells the child's main not to force scale 2, so the row's own value stands.
    env.insert(QStringLiteral("ORVANTA_SCALE_SET"), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child runs this same executable with only textsFitTheirBoxes selected.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("textsFitTheirBoxes")});
    // The child gets up to 120 seconds; if it runs longer, the row fails.
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // Besides a zero exit code, the output must hold the PASS line for that very function.
    QVERIFY2(output.contains("PASS   : WindowAccessTest::textsFitTheirBoxes()"), output.constData());
}

// At twice the scale, where a unit of the layout is two screen pixels.
int main(int argc, char **argv)
{
    // Only a process started without ORVANTA_SCALE_SET forces scale 2; the checks on the help
    // outline depend on that factor.
    if (!qEnvironmentVariableIsSet("ORVANTA_SCALE_SET"))
        qputenv("QT_SCALE_FACTOR", "2");
    // The variable is set before QApplication is built, because Qt reads it when it starts.
    QApplication app(argc, argv);
    WindowAccessTest test;
    // QTEST_SET_MAIN_SOURCE_PATH records the source path that QFINDTESTDATA uses, as QTEST_MAIN
    // would.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_window_access.moc"
