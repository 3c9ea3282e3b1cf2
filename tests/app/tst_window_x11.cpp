// The window in a real X server, driven by the mouse as a user drives it: Stop Finding while the
// search stands at a line setting the pseudo-terminal refuses, then a new search must still reach
// the panel. Its own Xvfb, panel simulator and program directory; skipped without Xvfb or xdotool.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Button centres in the window: the button frame stands at 368, 320, each button at y 16, 81 x 41.
const QPoint FindButton(368 + 96 + 40, 320 + 16 + 20);
const QPoint StopButton(368 + 184 + 40, 320 + 16 + 20);

const QByteArray SearchRequest = "COM1 > 4F 52 56 53 45 54 55 50"; // "ORVSETUP" in the trace

struct Stopper {
    QProcess &p;
    ~Stopper()
    {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
};

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WaitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace

class WindowX11Test : public QObject {
    Q_OBJECT
private slots:
    void stopAtARefusedSettingThenSearchAgain();
};

void WindowX11Test::stopAtARefusedSettingThenSearchAgain()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xvfb.isEmpty() || xdotool.isEmpty())
        QSKIP("needs Xvfb and xdotool (Debian packages xvfb and xdotool)");

    // A display nobody uses.
    QProcess server;
    Stopper stopServer{server};
    QString display;
    for (int n = 87; n < 120 && display.isEmpty(); ++n) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        server.start(xvfb, {QStringLiteral(":%1").arg(n), "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        if (WaitFor([&] { return QFile::exists(socket) || server.state() == QProcess::NotRunning; }, 10000)
            && server.state() == QProcess::Running)
            display = QStringLiteral(":%1").arg(n);
        else
            server.waitForFinished(1000);
    }
    QVERIFY2(!display.isEmpty(), "Xvfb did not start");

    // One panel at 57600 odd, of another model than the package: found, never programmed.
    QProcess sim;
    Stopper stopSim{sim};
    sim.start(QStringLiteral(PANELSIM_PATH), {"--panel", "com=1;type=3;main=2.4;sec=1.9;serial=0.0.7.3;setting=57600,o,8,2"});
    QVERIFY(sim.waitForStarted());
    QString device;
    QVERIFY(WaitFor([&] {
        if (sim.canReadLine()) {
            const auto m = QRegularExpression(QStringLiteral("^COM1=(.+)$"))
                               .match(QString::fromLocal8Bit(sim.readLine()).trimmed());
            if (m.hasMatch())
                device = m.captured(1);
        }
        sim.waitForReadyRead(50);
        return !device.isEmpty();
    }, 10000));

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Library")));
    const QString package = dir.filePath(QStringLiteral("Library/P.OVF"));
    QCOMPARE(QProcess::execute(QStringLiteral(CLI_PATH),
                               {"pack", "--type", "13", "--main", "3.18", "--sec", "2.6", SOURCE_DIR "/demo/demo-main.hex",
                                SOURCE_DIR "/demo/demo-sec.hex", "-o", package}),
             0);
    QFile ini(dir.filePath(QStringLiteral("OrvantaUpdate.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Ports]\nCOM1=" + device.toLocal8Bit() + "\n");
    ini.close();

    // The package named on the command line: the search starts half a second after the window.
    const QString trace = dir.filePath(QStringLiteral("trace.txt"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("ORVANTA_APP_DIR"), dir.path());
    env.insert(QStringLiteral("ORVANTA_TRACE"), trace);
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    QProcess app;
    Stopper stopApp{app};
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(APP_PATH), {package});
    QVERIFY(app.waitForStarted());

    QProcess finder;
    finder.setProcessEnvironment(env);
    finder.start(xdotool, {"search", "--sync", "--name", "Orvanta Update"});
    QVERIFY(finder.waitForFinished(20000));
    const QString window = QString::fromLatin1(finder.readAllStandardOutput()).split(QLatin1Char('\n')).value(0).trimmed();
    QVERIFY2(!window.isEmpty(), "the window did not appear");
    const auto click = [&](QPoint at) {
        QProcess x;
        x.setProcessEnvironment(env);
        x.start(xdotool, {"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()), "click", "1"});
        return x.waitForFinished(10000) && x.exitCode() == 0;
    };
    const auto requests = [&] { return ReadAll(trace).count(SearchRequest); };

    // The second request goes out at 9600 even, which the pseudo-terminal refuses: stop there.
    QVERIFY2(WaitFor([&] { return requests() >= 2; }, 20000), ReadAll(trace).constData());
    QVERIFY(click(StopButton));
    QTest::qWait(1500);
    QCOMPARE(requests(), 2); // stopped before the third setting

    // Searching again reaches the panel at its own setting, the twelfth.
    QVERIFY(click(FindButton));
    QVERIFY2(WaitFor([&] { return ReadAll(trace).contains("COM1 < "); }, 20000), ReadAll(trace).constData());
    QCOMPARE(requests(), 2 + 12);
}

QTEST_GUILESS_MAIN(WindowX11Test)
#include "tst_window_x11.moc"
