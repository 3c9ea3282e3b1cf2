/*
 * Tests the emergency model chooser dialog, DoEmergencySearchForm, as Qt Test data-driven slots.
 * Each *_data slot fills a table, and the slot of the same name fetches one row, builds a fresh
 * form and checks it. The checks cover label text, geometry and font fit, the built-in pictures
 * and the painted outline colours. They also cover the outcome fields ChosenType and Canceled
 * after mouse clicks, keys, closing the window and ShowModal. The helpers Child and Click look
 * widgets up by object name and press the left mouse button on them.
 */
#include <QAccessible>
#include <QLabel>
#include <QtTest>

#include "EmergencyChooser.h"

using namespace orv;

// Every slot constructs its own form, so no choice, cancel or focus state carries over from one
// row to the next.
class EmergencyChooserTest : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void picturesAreBuiltIn_data();
    void picturesAreBuiltIn();
    void drawsWhiteWindowWithOutline();
    void modelClickChooses_data();
    void modelClickChooses();
    void cancelClickCancels_data();
    void cancelClickCancels();
    void textClickDoesNothing_data();
    void textClickDoesNothing();
    void windowCloseCancels_data();
    void windowCloseCancels();
    void showModalReportsTheOutcome_data();
    void showModalReportsTheOutcome();
    void keyboardChooses_data();
    void keyboardChooses();
    void focusIsVisible();

private:
    // qFatal ends the whole test run instead of failing one row, because every caller would
    // otherwise go on to use a null widget; a renamed object therefore shows up at once.
    static QWidget *Child(const QWidget &w, const QString &name)
    {
        QWidget *child = w.findChild<QWidget *>(name);
        if (!child)
            qFatal("no child %s", qPrintable(name));
        return child;
    }
    // A null point means "not given", and QPoint() is (0,0), so a click at the exact top-left
    // corner cannot be asked for and falls back to the centre; rows that need a corner use (3,3).
    static void Click(QWidget *target, QPoint at = QPoint())
    {
        // The point is in the target's own coordinates, so rect().center() hits the middle of the
        // widget wherever it sits in the dialog.
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at.isNull() ? target->rect().center() : at);
    }
};

// Each row gives a label's object name, its exact text, its geometry in its parent's coordinates
// and the point size it was designed at.
void EmergencyChooserTest::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<qreal>("pointSize");

    // The trailing space is part of the expected text, because QCOMPARE matches strings exactly.
    QTest::newRow("warning") << "Label4_0" << "WARNING! " << QRect(16, 8, 441, 41) << 24.0;
    QTest::newRow("only after a failed update")
        << "Label1"
        << "Emergency recovery must only be used to recover a Orvanta panel that failed during the normal firmware update."
        << QRect(16, 48, 441, 33) << 9.75;
    QTest::newRow("read below") << "Label4_2" << "If you're sure you want to continue read below" << QRect(40, 88, 385, 25) << 12.0;
    QTest::newRow("click the model")
        << "Label2"
        << "The type of Orvanta panel can not be detected in this mode, please click on the model of panel you're trying to recover."
        << QRect(16, 112, 425, 41) << 9.75;
    QTest::newRow("base version")
        << "Label3"
        << "Emergency recovery will reset the panel to the base version of the panel i.e a 5120, 5160 or 6160. If your panel "
           "was a 5121,5122, 5161, 5162, 6161 or 6162 you will need to upgrade it after this process is complete."
        << QRect(24, 304, 417, 65) << 9.75;
    QTest::newRow("model 0") << "OrvantaLabel_0" << "Orvanta 5120/1/2" << QRect(16, 104, 89, 33) << 9.75;
    QTest::newRow("model 1") << "OrvantaLabel_1" << "Orvanta 5160/1/2" << QRect(16, 104, 89, 33) << 9.75;
    QTest::newRow("model 2") << "OrvantaLabel_2" << "Orvanta 6160/1/2" << QRect(40, 104, 97, 33) << 9.75;
    QTest::newRow("cancel hint") << "CancelLabel_1" << "If You don't want to continue click here" << QRect(72, 0, 321, 25) << 12.0;
    QTest::newRow("cancel") << "CancelLabel_3" << "Cancel" << QRect(16, 24, 409, 33) << 24.0;
}

// Checks that the dialog has a fixed title and size, and that each label keeps its place, is bold
// and fits its text inside its rectangle.
void EmergencyChooserTest::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, geometry);
    QFETCH(qreal, pointSize);
    DoEmergencySearchForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Emergency Search"));
    QCOMPARE(form.size(), QSize(456, 473));
    const auto *label = qobject_cast<QLabel *>(Child(form, name));
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->geometry(), geometry);
    QVERIFY(label->font().bold());
    // the size drawn for, in pixels at 96 dpi; a wider stand-in face may take it down so the
    // whole text shows
    const int drawnFor = qRound(pointSize * 96 / 72);
    // Only when the named face is present must the pixel size match exactly; otherwise it may
    // shrink down to 60%, for example from 13 px to int(7.8) = 7 px at the least.
    if (label->font().family() == QLatin1String("MS Sans Serif"))
        QCOMPARE(label->font().pixelSize(), drawnFor);
    QVERIFY(label->font().pixelSize() <= drawnFor);
    QVERIFY(label->font().pixelSize() >= int(drawnFor * 0.6));
    // The box is the label's width with a 1000 px height, so the text can wrap freely with the
    // label's own alignment; the height this needs must then fit the label, for example 65 px for
    // Label3.
    const QRect needed = QFontMetrics(label->font()).boundingRect(QRect(0, 0, geometry.width(), 1000),
                                                                 int(label->alignment()) | Qt::TextWordWrap, text);
    QVERIFY(needed.height() <= geometry.height());
}

// The paths start with ":/", so the pictures are loaded from Qt resources compiled into the
// program, not from files beside it.
void EmergencyChooserTest::picturesAreBuiltIn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("5120") << "Picture1_0" << ":/chooser/orvanta-5120.png" << QRect(16, 16, 86, 86);
    QTest::newRow("5160") << "Picture1_1" << ":/chooser/orvanta-5160.png" << QRect(16, 16, 86, 86);
    QTest::newRow("6160") << "Picture1_2" << ":/chooser/orvanta-6160.png" << QRect(16, 16, 150, 86);
}

void EmergencyChooserTest::picturesAreBuiltIn()
{
    QFETCH(QString, name);
    QFETCH(QString, resource);
    QFETCH(QRect, geometry);
    DoEmergencySearchForm form;
    const QImage picture(resource);
    QVERIFY(!picture.isNull());
    // The image's pixel size must equal the widget's size exactly: 86 by 86 for two models and 150
    // by 86 for the third.
    QCOMPARE(picture.size(), geometry.size());
    // No alpha channel means every pixel of a picture is opaque.
    QVERIFY(!picture.hasAlphaChannel());
    QCOMPARE(Child(form, name)->geometry(), geometry);
}

// grab() paints the form into a pixmap without it being on screen, so the colours can be sampled
// without calling show().
void EmergencyChooserTest::drawsWhiteWindowWithOutline()
{
    DoEmergencySearchForm form;
    const QImage shot = form.grab().toImage();
    QCOMPARE(QColor(shot.pixel(2, 2)), QColor(Qt::black));     // window outline
    QCOMPARE(QColor(shot.pixel(452, 240)), QColor(Qt::black)); // window outline, right edge
    QCOMPARE(QColor(shot.pixel(10, 90)), QColor(Qt::white));   // background
    QCOMPARE(QColor(shot.pixel(10, 200)), QColor(Qt::black));  // model area outline
}

// The picture and the caption of the same model must both choose, and with the same type code; the
// codes 12, 0 and 3 do not follow the order of the models on screen.
void EmergencyChooserTest::modelClickChooses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::newRow("5120 picture") << "Picture1_0" << 12;
    QTest::newRow("5120 caption") << "OrvantaLabel_0" << 12;
    QTest::newRow("5160 picture") << "Picture1_1" << 0;
    QTest::newRow("5160 caption") << "OrvantaLabel_1" << 0;
    QTest::newRow("6160 picture") << "Picture1_2" << 3;
    QTest::newRow("6160 caption") << "OrvantaLabel_2" << 3;
}

void EmergencyChooserTest::modelClickChooses()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    DoEmergencySearchForm form;
    form.ChosenType = 99; // the 5160's code is 0, the initial value: make the change visible
    form.show();
    // The form must be shown first; Click then sends the mouse press to the named child widget.
    Click(Child(form, name));
    QCOMPARE(int(form.ChosenType), type);
    QVERIFY(!form.Canceled);
    QVERIFY(!form.isVisible());
    // A model click accepts the dialog rather than only hiding it, so result() reports Accepted.
    QCOMPARE(form.result(), int(QDialog::Accepted));
}

// Cancelling must work anywhere inside the cancel area Frame2, including its corner, its outline
// and the space below its text, not only on the two labels.
void EmergencyChooserTest::cancelClickCancels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("at");
    QTest::newRow("cancel hint") << "CancelLabel_1" << QPoint();
    QTest::newRow("cancel") << "CancelLabel_3" << QPoint();
    QTest::newRow("cancel area corner") << "Frame2" << QPoint(3, 3);
    QTest::newRow("cancel area outline") << "Frame2" << QPoint(10, 40);
    QTest::newRow("cancel area below the text") << "Frame2" << QPoint(200, 66);
}

void EmergencyChooserTest::cancelClickCancels()
{
    QFETCH(QString, name);
    QFETCH(QPoint, at);
    DoEmergencySearchForm form;
    form.show();
    Click(Child(form, name), at);
    QVERIFY(form.Canceled);
    // A cancel leaves ChosenType at the form's starting value, which is 0 for a fresh form.
    QCOMPARE(int(form.ChosenType), 0);
    QVERIFY(!form.isVisible());
}

// The explanatory labels and the empty part of a model frame must not choose or cancel; (3,3) is
// not null, so Click uses that exact point.
void EmergencyChooserTest::textClickDoesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("at");
    QTest::newRow("warning") << "Label4_0" << QPoint();
    QTest::newRow("only after a failed update") << "Label1" << QPoint();
    QTest::newRow("read below") << "Label4_2" << QPoint();
    QTest::newRow("click the model") << "Label2" << QPoint();
    QTest::newRow("base version") << "Label3" << QPoint();
    QTest::newRow("empty part of a model frame") << "Frame1_0" << QPoint(3, 3);
}

void EmergencyChooserTest::textClickDoesNothing()
{
    QFETCH(QString, name);
    QFETCH(QPoint, at);
    DoEmergencySearchForm form;
    form.show();
    Click(Child(form, name), at);
    // The second click goes to the bare window at (10,90), the point drawsWhiteWindowWithOutline
    // checks as white background.
    Click(&form, QPoint(10, 90)); // bare window
    QVERIFY(form.isVisible());
    QVERIFY(!form.Canceled);
    QCOMPARE(int(form.ChosenType), 0);
}

void EmergencyChooserTest::windowCloseCancels_data()
{
    QTest::addColumn<bool>("escapeKey");
    QTest::newRow("window frame close") << false;
    QTest::newRow("escape key") << true;
}

void EmergencyChooserTest::windowCloseCancels()
{
    QFETCH(bool, escapeKey);
    DoEmergencySearchForm form;
    form.show();
    // A model is chosen first, which hides the form; it is then shown again, so the close that
    // follows must still count as a cancel despite the earlier choice.
    Click(Child(form, QStringLiteral("Picture1_2"))); // shown again after a model choice
    form.show();
    // The window must be active before Escape is sent, or the key would not reach the dialog.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    if (escapeKey)
        QTest::keyClick(&form, Qt::Key_Escape);
    else
        form.close();
    QVERIFY(form.Canceled);
    QVERIFY(!form.isVisible());
}

// One row chooses a model and one cancels; ShowModal must return true only for the model choice,
// with Canceled as its opposite.
void EmergencyChooserTest::showModalReportsTheOutcome_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<int>("type");
    QTest::newRow("model") << "OrvantaLabel_2" << true << 3;
    QTest::newRow("cancel") << "CancelLabel_3" << false << 0;
}

void EmergencyChooserTest::showModalReportsTheOutcome()
{
    QFETCH(QString, name);
    QFETCH(bool, chosen);
    QFETCH(int, type);
    DoEmergencySearchForm form;
    // ShowModal runs its own event loop and blocks; the zero-delay timer fires only once that loop
    // is running, and then clicks the child. Both timers use the form as context object, so they
    // are dropped if the form is destroyed.
    QTimer::singleShot(0, &form, [&form, name] { Click(Child(form, name)); });
    QTimer::singleShot(10000, &form, &QDialog::hide); // a missed click fails instead of hanging
    QCOMPARE(form.ShowModal(), chosen);
    QCOMPARE(form.Canceled, !chosen);
    QCOMPARE(int(form.ChosenType), type);
}

// The focus order, as the rows show, is Cancel, then the models with codes 12, 0 and 3, then
// Cancel again. Backtab wraps from Cancel to the last model. The arrow keys stop at the first and
// last model instead of wrapping, and Return, keypad Enter and Space all activate.
void EmergencyChooserTest::keyboardChooses_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<bool>("canceled");
    QTest::addColumn<int>("type");
    using K = QList<int>;
    // The focus starts on Cancel: a stray Enter chooses no model.
    QTest::newRow("Enter at once") << K{Qt::Key_Return} << true << 0;
    QTest::newRow("Tab, Enter") << K{Qt::Key_Tab, Qt::Key_Return} << false << 12;
    QTest::newRow("Tab, Tab, Space") << K{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space} << false << 0;
    QTest::newRow("Tab x3, Enter") << K{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Enter} << false << 3;
    QTest::newRow("Tab x4 is Cancel again") << K{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space} << true << 0;
    QTest::newRow("Right") << K{Qt::Key_Tab, Qt::Key_Right, Qt::Key_Return} << false << 0;
    // From the first model, Down goes to code 0 and then to code 3, and the third Down stays on
    // code 3.
    QTest::newRow("Down, Down, Down stays on the last")
        << K{Qt::Key_Tab, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return} << false << 3;
    QTest::newRow("Left stays on the first") << K{Qt::Key_Tab, Qt::Key_Left, Qt::Key_Return} << false << 12;
    QTest::newRow("Up back to the middle") << K{Qt::Key_Tab, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Space}
                                           << false << 0;
    QTest::newRow("Backtab from Cancel") << K{Qt::Key_Backtab, Qt::Key_Return} << false << 3;
    QTest::newRow("Escape") << K{Qt::Key_Tab, Qt::Key_Right, Qt::Key_Escape} << true << 0;
}

void EmergencyChooserTest::keyboardChooses()
{
    QFETCH(QList<int>, keys);
    QFETCH(bool, canceled);
    QFETCH(int, type);
    DoEmergencySearchForm form;
    form.ChosenType = 0;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    for (int key : keys) {
        QVERIFY(form.isVisible());
        // Keys go to whichever widget has focus, just as a real key press would; the visibility
        // check before each key ensures only the last key closes the dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    }
    QVERIFY(!form.isVisible());
    QCOMPARE(form.Canceled, canceled);
    QCOMPARE(int(form.ChosenType), type);
}

// The middle model frame must look different when it has keyboard focus, and must give
// accessibility tools its model caption as its name.
void EmergencyChooserTest::focusIsVisible()
{
    DoEmergencySearchForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QWidget *model = Child(form, QStringLiteral("Frame1_1"));
    const QImage without = model->grab().toImage();
    model->setFocus(Qt::TabFocusReason);
    QVERIFY(model->hasFocus());
    // Comparing the whole rendered frame before and after focus catches any focus mark, whatever
    // its shape or colour.
    QVERIFY(model->grab().toImage() != without);
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(model);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Orvanta 5160/1/2"));
}

QTEST_MAIN(EmergencyChooserTest)
#include "tst_emergency_chooser.moc"
