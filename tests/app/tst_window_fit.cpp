// The window within its screen: whole where the screen holds it, scrolling where it does not, and
// every control reachable either way.
#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include "AppFixture.h"
#include "InProcessPort.h"
#include "LinkControlWidget.h"
#include "OrvantaUpdateForm.h"
#include "WindowFit.h"

using namespace orv;
using appfixture::Workspace;

class WindowFitTest : public QObject {
    Q_OBJECT
private slots:
    void fittedClientSize_data();
    void fittedClientSize();
    void windowFitsItsScreen();
    void windowFitsEveryScreen_data();
    void windowFitsEveryScreen();
};

void WindowFitTest::fittedClientSize_data()
{
    QTest::addColumn<QSize>("room");
    QTest::addColumn<QSize>("expected");
    // The window's content is 999 x 391; the scroll bars are 14 wide and high.
    QTest::newRow("room to spare") << QSize(1276, 796) << QSize(999, 391);
    QTest::newRow("exactly the content") << QSize(999, 391) << QSize(999, 391);
    QTest::newRow("too narrow, the bar fits below") << QSize(851, 531) << QSize(851, 405);
    QTest::newRow("too narrow, the bar then makes it too low") << QSize(851, 400) << QSize(851, 400);
    QTest::newRow("too narrow, no height to spare") << QSize(851, 391) << QSize(851, 391);
    QTest::newRow("too low, the bar fits beside") << QSize(1276, 356) << QSize(1013, 356);
    QTest::newRow("too low, the bar then makes it too narrow") << QSize(1005, 356) << QSize(1005, 356);
    QTest::newRow("too narrow and too low") << QSize(638, 398) << QSize(638, 398);
}

void WindowFitTest::fittedClientSize()
{
    QFETCH(QSize, room);
    QFETCH(QSize, expected);
    QCOMPARE(FittedClientSize(QSize(999, 391), room, QSize(14, 14)), expected);
}

// At whatever screen and scale this process runs on: the window's frame within the screen's
// available area, About, Exit and the sixteenth port under the mouse once scrolled to, and the
// window at exactly its design size wherever the area holds it. Prints the client size for
// the table below.
void WindowFitTest::windowFitsItsScreen()
{
    Workspace ws;
    sim::PanelRack rack{sim::PortKind::Absent};
    OrvantaUpdateForm form(ws.session, rack.factory());
    form.exitProgram = [](int) {};
    form.FormLoad(QString());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const QRect area = form.screen()->availableGeometry();
    const QRect frame = form.frameGeometry();
    QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("frame %1,%2 %3 x %4 beyond the area %5 x %6")
                                                   .arg(frame.x()).arg(frame.y()).arg(frame.width())
                                                   .arg(frame.height()).arg(area.width()).arg(area.height())));
    const QSize room = area.size().shrunkBy(form.windowHandle()->frameMargins());
    if (room.width() >= 999 && room.height() >= 391) {
        QCOMPARE(form.size(), QSize(999, 391));
        QVERIFY(!form.contentView()->horizontalScrollBar()->isVisible());
        QVERIFY(!form.contentView()->verticalScrollBar()->isVisible());
    }

    auto *grid = form.findChild<LinkControlWidget *>();
    const QList<QWidget *> targets{form.CommandAbout, form.Done, grid->portLabel(15), form.Load};
    for (QWidget *target : targets) {
        form.contentView()->ensureWidgetVisible(target, 0, 0);
        const QPoint centre = target->mapTo(&form, target->rect().center());
        // The widget a click there reaches.
        QVERIFY2(form.childAt(centre) == target, qPrintable(target->objectName()));
    }
    qInfo("client %dx%d", form.width(), form.height());
}

void WindowFitTest::windowFitsEveryScreen_data()
{
    QTest::addColumn<QSize>("screen"); // device pixels
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QSize>("client"); // the window's client area, in the layout's pixels
    // The test platform's frame is two device pixels on every side; the scroll bars are 14 wide.
    QTest::newRow("1280 x 800, scale 1") << QSize(1280, 800) << QByteArray("QT_SCALE_FACTOR") << QByteArray("1")
                                         << QSize(999, 391);
    QTest::newRow("1280 x 800, font DPI 144") << QSize(1280, 800) << QByteArray("QT_FONT_DPI") << QByteArray("144")
                                              << QSize(851, 405); // 853 x 533, less the frame
    QTest::newRow("1280 x 800, scale 2") << QSize(1280, 800) << QByteArray("QT_SCALE_FACTOR") << QByteArray("2")
                                         << QSize(638, 398); // 640 x 400, less the frame
    QTest::newRow("1366 x 768, scale 1.25") << QSize(1366, 768) << QByteArray("QT_SCALE_FACTOR") << QByteArray("1.25")
                                            << QSize(999, 391);
    QTest::newRow("2560 x 1600, scale 2") << QSize(2560, 1600) << QByteArray("QT_SCALE_FACTOR") << QByteArray("2")
                                          << QSize(999, 391);
    QTest::newRow("800 x 600, scale 1") << QSize(800, 600) << QByteArray("QT_SCALE_FACTOR") << QByteArray("1")
                                        << QSize(796, 405);
    QTest::newRow("1280 x 360, scale 1") << QSize(1280, 360) << QByteArray("QT_SCALE_FACTOR") << QByteArray("1")
                                         << QSize(1013, 356);
}

// The check above in a process of its own for each screen and scale, since Qt reads them at its start.
void WindowFitTest::windowFitsEveryScreen()
{
    QFETCH(QSize, screen);
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QSize, client);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("screen.json")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": %1, "height": %2}]})")
                     .arg(screen.width())
                     .arg(screen.height())
                     .toUtf8());
    config.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_FONT_DPI"));
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    env.insert(QString::fromLatin1(variable), QString::fromLatin1(value));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config.fileName());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("windowFitsItsScreen")});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("PASS   : WindowFitTest::windowFitsItsScreen()"), output.constData());
    const QByteArray expected = QStringLiteral("client %1x%2").arg(client.width()).arg(client.height()).toLatin1();
    QVERIFY2(output.contains(expected), output.constData());
}

QTEST_MAIN(WindowFitTest)
#include "tst_window_fit.moc"
