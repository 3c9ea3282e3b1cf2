// The link control on screen: layout, colours, tool-tips and the click rule, on real widgets.
#include <QtTest>

#include <cmath>

#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>

#include "ColorMapping.h"
#include "LinkControlWidget.h"
#include "LinkFixture.h"

using namespace orv;
using namespace orv::test;

namespace {

// A package of type 1; a panel of that type on COM1 and one of type 2 on COM2; the widget over
// their engine.
struct TwoPanelGrid {
    // Declared first, because members are initialised in declaration order and the two below use
    // this bench.
    LinkFixture bench;
    // Calling setUp inside this initialiser makes the package and the panels exist, and the engine
    // start, before the presenter is built on it.
    PortGridPresenter labels{setUp(bench)};
    // Dereferences bench.link only after setUp has started the engine in the line above.
    LinkControlWidget widget{*bench.link, labels, nullptr};

    // Index 0 is COM1 and index 1 is COM2; only the first panel's type matches package type 1,
    // which is why only COM1 later counts as a match.
    static OrvantasLinkControl &setUp(LinkFixture &b)
    {
        b.session.package.PackageType = 1;
        b.rack.add(0, Panel(1, "9600,n,8,2"));
        b.rack.add(1, Panel(2, "9600,n,8,2"));
        return b.start();
    }
};

} // namespace

class LinkWidget : public QObject {
    Q_OBJECT
private slots:
    // Plain values are stored as 00BBGGRR, so 0x00123456 gives red 0x56, green 0x34 and blue 0x12.
    // Named Colour values map to palette roles instead; window background maps to Base, not
    // Window. The expected colours come from a default QPalette, the same palette the test passes
    // in.
    void colourMapping_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<QColor>("colour");
        QPalette pal;
        QTest::newRow("black") << uint(Colour::Black) << QColor(0, 0, 0);
        QTest::newRow("red") << uint(Colour::Red) << QColor(255, 0, 0);
        QTest::newRow("green") << uint(Colour::Green) << QColor(0, 255, 0);
        QTest::newRow("blue") << uint(Colour::Blue) << QColor(0, 0, 255);
        QTest::newRow("00BBGGRR order") << 0x00123456u << QColor(0x56, 0x34, 0x12);
        QTest::newRow("window background") << uint(Colour::WindowBackground) << pal.color(QPalette::Base);
        QTest::newRow("window text") << uint(Colour::WindowText) << pal.color(QPalette::WindowText);
        QTest::newRow("button face") << uint(Colour::ButtonFace) << pal.color(QPalette::Button);
        QTest::newRow("button text") << uint(Colour::ButtonText) << pal.color(QPalette::ButtonText);
        QTest::newRow("tooltip text") << uint(Colour::TooltipText) << pal.color(QPalette::ToolTipText);
        QTest::newRow("tooltip background") << uint(Colour::TooltipBackground) << pal.color(QPalette::ToolTipBase);
    }
    void colourMapping()
    {
        QFETCH(uint, value);
        QFETCH(QColor, colour);
        // A fresh default palette here matches the one the expected colours were read from.
        QCOMPARE(ToQColor(ColorValue(value), QPalette()), colour);
    }

    // i is the zero-based port index, COM i+1. Ports form a 4-by-4 grid: the status label is at x
    // = 32 + 152·(i%4) and y = 16 + 64·(i/4); for i = 9 that is (184, 144). The number sits 16 px
    // to its left, or 24 px for two digits.
    void layout_data()
    {
        QTest::addColumn<int>("i");
        QTest::addColumn<QRect>("status");
        QTest::addColumn<QRect>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("COM 1, top left") << 0 << QRect(32, 16, 121, 57) << QRect(16, 16, 25, 25) << "1";
        QTest::newRow("COM 4, top right") << 3 << QRect(488, 16, 121, 57) << QRect(472, 16, 25, 25) << "4";
        QTest::newRow("COM 9, one digit") << 8 << QRect(32, 144, 121, 57) << QRect(16, 144, 25, 25) << "9";
        QTest::newRow("COM 10, two digits") << 9 << QRect(184, 144, 121, 57) << QRect(160, 144, 25, 25) << "10";
        QTest::newRow("COM 16, bottom right") << 15 << QRect(488, 208, 121, 57) << QRect(464, 208, 25, 25) << "16";
    }
    // The bench has no panels and no search is run, so the layout is fixed and does not depend on
    // what is found.
    void layout()
    {
        QFETCH(int, i);
        QFETCH(QRect, status);
        QFETCH(QRect, number);
        QFETCH(QString, text);
        LinkFixture bench;
        PortGridPresenter labels(bench.start());
        LinkControlWidget w(*bench.link, labels, nullptr);
        QCOMPARE(w.size(), QSize(625, 321));
        QCOMPARE(w.portLabel(i)->geometry(), status);
        QCOMPARE(w.numberLabel(i)->geometry(), number);
        QCOMPARE(w.numberLabel(i)->text(), text);
        QVERIFY(w.numberLabel(i)->font().bold());
        QCOMPARE(w.commFrame()->geometry(), QRect(0, 0, 625, 273));
        QCOMPARE(w.progressFrame()->geometry(), QRect(0, 280, 625, 41));
        QCOMPARE(w.progressFrame()->title(), QStringLiteral("Progress"));
        QCOMPARE(w.progressBar()->geometry(), QRect(8, 16, 569, 17));
        QCOMPARE(w.progressLabel()->geometry(), QRect(584, 16, 33, 17));
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("Label3"))->text(), QStringLiteral("PC RS323 Ports"));
    }

    // Whatever came before on a port, in any order, a caption is shown in colours that can be read
    // on each other (the contrast large text needs, 3:1, on the palette the label is drawn with).
    void everyCaptionIsReadable()
    {
        LinkFixture bench;
        OrvantasLinkControl &engine = bench.start();
        using Kind = PortEvent::Kind;
        // The same reply bytes feed both identification events; only the resulting colours are
        // checked, not what the reply contains.
        const QByteArray reply = QByteArray::fromHex("0D0311020500000111C7");
        QList<PortEvent> events{PortEvent(Kind::Opened, 0), PortEvent(Kind::Missing, 0),
                                PortEvent(Kind::SettingTried, 0, 6), PortEvent(Kind::Identified, 0, -1, reply),
                                PortEvent(Kind::RepairIdentified, 0, -1, reply), PortEvent(Kind::BootloaderSearching, 0),
                                PortEvent(Kind::BootloaderFound, 0), PortEvent(Kind::Cleared, 0)};
        // The colours a search leaves on a label: matches, up to date, no secondary, any other.
        const QList<std::pair<ColorValue, ColorValue>> ended{{Colour::Black, Colour::Green},
                                                             {Colour::White, Colour::Blue},
                                                             {Colour::White, Colour::Red},
                                                             {Colour::ButtonText, Colour::ButtonFace},
                                                             {Colour::WindowText, Colour::WindowBackground}};
        // Adds one Ended event for each colour pair a search can leave, giving 13 events in all.
        for (const auto &[fore, back] : ended) {
            PortEvent e(Kind::Ended, 0);
            e.fore = fore;
            e.back = back;
            events << e;
        }
        // Relative luminance: each sRGB channel is linearised, divided by 12.92 up to 0.03928 and
        // raised to the power 2.4 above that, then weighted. White gives 1 and black gives 0.
        const auto luminance = [](const QColor &c) {
            const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const QPalette palette;
        // 13 events in three nested loops give 2197 orders. The check runs after each event, so
        // every sequence of one, two or three events is covered.
        for (const PortEvent &first : events) {
            for (const PortEvent &second : events) {
                for (const PortEvent &third : events) {
                    QStringList order;
                    for (const PortEvent &e : {first, second, third}) {
                        // Emitting the engine's signal directly feeds the presenter just as a
                        // search would.
                        emit engine.portEvent(e);
                        order << QString::number(int(e.kind));
                        const PortLabelState &label = bench.grid->label(0);
                        // An empty caption draws no text, so there is nothing whose contrast
                        // matters.
                        if (label.caption.isEmpty())
                            continue;
                        const double a = luminance(ToQColor(label.foreColor, palette));
                        const double b = luminance(ToQColor(label.backColor, palette));
                        // Worked numbers: black on green gives 0.7652/0.05 ≈ 15.3, white on blue
                        // gives 1.05/0.1222 ≈ 8.6, and white on red gives 1.05/0.2626 ≈ 4.0, all
                        // above 3.
                        const double contrast = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
                        QVERIFY2(contrast >= 3.0, qPrintable(QStringLiteral("\"%1\" after events %2: contrast %3")
                                                                 .arg(label.caption, order.join(u' '))
                                                                 .arg(contrast)));
                    }
                }
            }
        }
    }

    // After a search the widget shows the engine's captions and colours and forwards a click.
    void showsSearchAndForwardsClicks()
    {
        TwoPanelGrid grid;
        LinkFixture &bench = grid.bench;
        OrvantasLinkControl &engine = *bench.link;
        LinkControlWidget &w = grid.widget;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The checks follow at once with no wait, so with this fixture the search has finished
        // when FindOrvantas returns.
        engine.FindOrvantas();

        QCOMPARE(w.portLabel(0)->text(), grid.labels.label(0).caption);
        QCOMPARE(w.portLabel(0)->palette().color(QPalette::WindowText), QColor(0, 0, 0));
        // COM1 holds the matching panel, so it must be black on green.
        QCOMPARE(w.portLabel(0)->palette().color(QPalette::Window), QColor(0, 255, 0));
        // Port index 5 has no panel, so it shows the empty caption and its tool-tip says the port
        // is absent.
        QCOMPARE(w.portLabel(5)->text(), QStringLiteral("No Port"));
        QVERIFY(w.numberLabel(5)->toolTip().contains(QLatin1String("absent")));
        QVERIFY(w.numberLabel(1)->toolTip().contains(QLatin1String("COM2")));
        QCOMPARE(w.progressLabel()->text(), QStringLiteral("0%"));
        QCOMPARE(w.progressBar()->value(), 10);

        // The click rule is the engine's (link discovery tests); the widget forwards the click.
        QVERIFY(!w.commFrame()->isEnabled());
        engine.EnableSelection();
        QVERIFY(w.commFrame()->isEnabled());
        QTest::mouseClick(w.portLabel(0), Qt::LeftButton);
        // The click reaches the engine, which records the chosen port's zero-based index in
        // bench.selected.
        QCOMPARE(bench.selected, QList<int>({0}));

        engine.setProgressVisible(false);
        QVERIFY(!w.progressFrame()->isVisible());
    }

    // The grid from the keyboard: one Tab stop, arrows inside, Enter or Space as a click.
    void keyboardSelection()
    {
        TwoPanelGrid grid;
        LinkFixture &bench = grid.bench;
        OrvantasLinkControl &engine = *bench.link;
        LinkControlWidget &w = grid.widget;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        engine.FindOrvantas();
        engine.EnableSelection();

        w.portLabel(0)->setFocus(Qt::TabFocusReason);
        QVERIFY(w.portLabel(0)->hasFocus());
        // Focus is marked by a thicker frame: 3 px on the focused port and 1 px on the others.
        QCOMPARE(w.portLabel(0)->lineWidth(), 3); // the focused port stands out
        QCOMPARE(w.portLabel(1)->lineWidth(), 1);
        // Tab leaves the grid instead of moving to the next port, so the whole grid is a single
        // Tab stop.
        QTest::keyClick(w.portLabel(0), Qt::Key_Tab); // the grid is one Tab stop: never on to COM2
        QVERIFY(!w.portLabel(1)->hasFocus());
        w.portLabel(0)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.portLabel(0), Qt::Key_Right);
        QVERIFY(w.portLabel(1)->hasFocus());
        QCOMPARE(w.portLabel(0)->lineWidth(), 1);

        struct Step { Qt::Key key; int to; };
        // Starting on COM2 (index 1): Down adds 4 to reach 5, Left reaches 4, and Left again stays
        // on 4 at the edge of the column. Up reaches 0, Up again stays on 0 in the top row, and
        // Right goes back to 1. The arrows stop at the edges and never wrap.
        const Step walk[] = {{Qt::Key_Down, 5}, {Qt::Key_Left, 4}, {Qt::Key_Left, 4}, {Qt::Key_Up, 0},
                             {Qt::Key_Up, 0},   {Qt::Key_Right, 1}};
        for (const Step &step : walk) {
            QTest::keyClick(QApplication::focusWidget(), step.key);
            QVERIFY2(w.portLabel(step.to)->hasFocus(), qPrintable(QStringLiteral("to COM%1").arg(step.to + 1)));
        }

        // COM2 is not black on green: neither key chooses it.
        QTest::keyClick(w.portLabel(1), Qt::Key_Return);
        QTest::keyClick(w.portLabel(1), Qt::Key_Space);
        QVERIFY(bench.selected.isEmpty());
        QTest::keyClick(w.portLabel(1), Qt::Key_Left);
        // Return on COM1, the matching panel, selects it.
        QTest::keyClick(w.portLabel(0), Qt::Key_Return);
        QCOMPARE(bench.selected, QList<int>({0}));
        QTest::keyClick(w.portLabel(0), Qt::Key_Space);
        // Selecting the same port again is recorded again, so bench.selected keeps every
        // activation, not just distinct ports.
        QCOMPARE(bench.selected, QList<int>({0, 0}));
    }

    // Each port label must expose "COMn: " plus its caption as its accessible name, and its
    // tool-tip as its description.
    void portsNameThemselvesToAccessibilityTools()
    {
        LinkFixture bench;
        bench.session.package.PackageType = 1;
        bench.rack.add(0, Panel(1, "9600,n,8,2"));
        OrvantasLinkControl &engine = bench.start();
        PortGridPresenter labels(engine);
        LinkControlWidget w(engine, labels, nullptr);
        engine.FindOrvantas();
        QAccessibleInterface *found = QAccessible::queryAccessibleInterface(w.portLabel(0));
        QVERIFY(found);
        // simplified() collapses the caption's line breaks and runs of spaces, which is the form
        // the accessible name must use.
        const QString caption = labels.label(0).caption.simplified();
        QVERIFY(!caption.isEmpty());
        QCOMPARE(found->text(QAccessible::Name), QStringLiteral("COM1: ") + caption);
        QCOMPARE(found->text(QAccessible::Description), w.portLabel(0)->toolTip());
        QAccessibleInterface *empty = QAccessible::queryAccessibleInterface(w.portLabel(5));
        // An empty port must still be named, by its number and "No Port".
        QCOMPARE(empty->text(QAccessible::Name), QStringLiteral("COM6: No Port"));
        QVERIFY(empty->text(QAccessible::Description).contains(QLatin1String("absent")));
    }
};

QTEST_MAIN(LinkWidget)
#include "tst_link_widget.moc"
