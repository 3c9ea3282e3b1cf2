/*
 * Checks the mode table SubLockButtons applies and the search rule ApplySearchState follows,
 * against button sets written out by hand in the order Load, Find, Stopper, Emergency, SecReprog,
 * CommandAbout, Done. Each mode from 0 to 4 is applied over all-on and all-off buttons alike, so
 * the table must set every button, while any other mode returns false and writes none. The search
 * rule leaves SecReprog and About as they were, which is why About after a search depends on the
 * mode that came before it.
 */
#include <QtTest>

#include "ButtonModes.h"

using namespace orv;

// Needed so ButtonStates can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(orv::ButtonStates)

namespace {

ButtonStates All(bool on)
{
    return {on, on, on, on, on, on, on};
}

//                  Load   Find   Stop   Emerg  SecRep About  Exit
ButtonStates B(bool l, bool f, bool s, bool e, bool r, bool a, bool d)
{
    return {l, f, s, e, r, a, d};
}

} // namespace

namespace QTest {
// Lets QCOMPARE print both button sets when they differ; the string is made with qstrdup because
// QTest frees it with delete[].
template <> char *toString(const ButtonStates &b)
{
    return qstrdup(QStringLiteral("Load=%1 Find=%2 Stopper=%3 Emergency=%4 SecReprog=%5 About=%6 Exit=%7")
                       .arg(b.Load).arg(b.Find).arg(b.Stopper).arg(b.Emergency).arg(b.SecReprog)
                       .arg(b.CommandAbout).arg(b.Done).toLatin1().constData());
}
} // namespace QTest

class ButtonModesTest : public QObject {
    Q_OBJECT
private slots:
    void modeSetsEveryButton_data();
    void modeSetsEveryButton();
    void modeOutsideTheTableChangesNothing_data();
    void modeOutsideTheTableChangesNothing();
    void searchStateRule_data();
    void searchStateRule();
    void aboutAfterASearchDependsOnWhatStartedIt_data();
    void aboutAfterASearchDependsOnWhatStartedIt();
};

void ButtonModesTest::modeSetsEveryButton_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<ButtonStates>("expected");
    QTest::newRow("0 no package") << 0 << B(true, false, false, false, false, true, true);
    QTest::newRow("1 loaded, idle") << 1 << B(true, true, false, true, false, true, true);
    QTest::newRow("2 search to start") << 2 << B(false, false, true, false, false, false, false);
    QTest::newRow("3 locked") << 3 << B(false, false, false, false, false, false, false);
    QTest::newRow("4 repair offered") << 4 << B(true, true, false, true, true, true, true);
}

void ButtonModesTest::modeSetsEveryButton()
{
    QFETCH(int, mode);
    QFETCH(ButtonStates, expected);
    for (bool start : {false, true}) {
        ButtonStates b = All(start);
        // Both starting sets must end equal to the same row, which proves that no button keeps its
        // earlier value.
        QVERIFY(SubLockButtons(b, Integer(mode)));
        QCOMPARE(b, expected);
    }
}

void ButtonModesTest::modeOutsideTheTableChangesNothing_data()
{
    QTest::addColumn<int>("mode");
    // Numbers next to the table, plus the ends of the signed 16-bit range.
    for (int mode : {-1, 5, 7, 255, -32768, 32767})
        QTest::addRow("%d", mode) << mode;
}

void ButtonModesTest::modeOutsideTheTableChangesNothing()
{
    QFETCH(int, mode);
    // Mixed on and off, so a write of either value to any button would show.
    const ButtonStates mixed = B(true, false, true, false, true, false, true);
    ButtonStates b = mixed;
    QVERIFY(!SubLockButtons(b, Integer(mode)));
    QCOMPARE(b, mixed);
}

void ButtonModesTest::searchStateRule_data()
{
    QTest::addColumn<ButtonStates>("before");
    QTest::addColumn<bool>("state");
    QTest::addColumn<ButtonStates>("expected");
    // About and Fix Secondary keep whatever they had.
    QTest::newRow("start, all on") << All(true) << true << B(false, false, true, false, true, true, false);
    QTest::newRow("start, all off") << All(false) << true << B(false, false, true, false, false, false, false);
    QTest::newRow("end, all on") << All(true) << false << B(true, true, false, true, true, true, true);
    QTest::newRow("end, all off") << All(false) << false << B(true, true, false, true, false, false, true);
}

void ButtonModesTest::searchStateRule()
{
    QFETCH(ButtonStates, before);
    QFETCH(bool, state);
    QFETCH(ButtonStates, expected);
    ButtonStates b = before;
    ApplySearchState(b, state);
    QCOMPARE(b, expected);
}

void ButtonModesTest::aboutAfterASearchDependsOnWhatStartedIt_data()
{
    QTest::addColumn<int>("modeBefore");
    QTest::addColumn<ButtonStates>("afterSearch");
    // Loading a package sets mode 2 before its search; the Find button searches from mode 1.
    QTest::newRow("after loading") << 2 << B(true, true, false, true, false, false, true);
    QTest::newRow("after Find") << 1 << B(true, true, false, true, false, true, true);
}

void ButtonModesTest::aboutAfterASearchDependsOnWhatStartedIt()
{
    QFETCH(int, modeBefore);
    QFETCH(ButtonStates, afterSearch);
    // Its starting values do not matter, because modeSetsEveryButton shows that SubLockButtons
    // sets every field.
    ButtonStates b;
    SubLockButtons(b, Integer(modeBefore));
    ApplySearchState(b, true);
    QCOMPARE(b.Stopper, true);
    // Mode 2 leaves About off and mode 1 leaves it on, and the search keeps it, so About is still
    // off after loading but on after Find.
    ApplySearchState(b, false);
    QCOMPARE(b, afterSearch);
}

QTEST_GUILESS_MAIN(ButtonModesTest)
#include "tst_button_modes.moc"
