// orvanta-cli station against orvanta-panelsim on pseudo-terminals, panels attached through its
// control socket while the station runs; and the station's usage errors.
#include <csignal>

#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>

#include "CliLine.h"
#include "PanelSimControl.h"

namespace {

// Panel keys without the COM number, so they can follow "com=1;" on the simulator's command line
// or "attach COM1 " on its control socket. The panel reports 1.0/1.0 and 1.1/1.1 once updated.
const QString Older = QStringLiteral("type=0;main=1.0;sec=1.0;serial=0.0.0.7;setting=9600,n,8,2;after=1.1/1.1");

// A line whose simulator serves COM1 through a stable link, changed through its control socket.
struct StationLine {
    Line l;
    // Initialised from l, which is declared first and so already built; swapping the two members
    // would call path on an unconstructed Line.
    QString socket = l.path(QStringLiteral("control"));

    // Reads the simulator's stdout until it names COM1 or stays silent for 5 s. Whatever was read
    // is written as OrvantaUpdate.ini, even if incomplete. Returns false when COM1 never appeared.
    bool start()
    {
        // Locks go to the test's own directory, so runs on one machine do not share them.
        l.env.insert(QStringLiteral("ORVANTA_LOCK_DIR"), l.dir.path());
        l.sim.start(QStringLiteral(PANELSIM_PATH), {"--panel", QStringLiteral("com=1;") + Older, "--links",
                                                    l.path(QStringLiteral("links")), "--control", socket});
        QByteArray seen;
        // Output may arrive in pieces, so it is gathered until the COM1 entry is whole.
        while (!seen.contains("COM1=") && l.sim.waitForReadyRead(5000))
            seen += l.sim.readAll();
        l.write(QStringLiteral("OrvantaUpdate.ini"), seen);
        return seen.contains("COM1=");
    }

    // The events on stdout so far; each line must be a whole JSON object.
    QList<QJsonObject> events(bool *whole) const
    {
        // Each line adds one object, an empty one if it does not parse, so indices match the
        // output lines. *whole stays false from the first bad line on.
        QList<QJsonObject> list;
        *whole = true;
        for (const QString &line : l.outLines()) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
            *whole = *whole && error.error == QJsonParseError::NoError && doc.isObject();
            list << doc.object();
        }
        return list;
    }
};

// Keeps the order of the state events and drops the other kinds.
QStringList StatesOf(const QList<QJsonObject> &events)
{
    QStringList states;
    for (const QJsonObject &e : events)
        if (e.value("event").toString() == QLatin1String("state"))
            states << e.value("state").toString();
    return states;
}

} // namespace

class CliStation : public QObject {
    Q_OBJECT
private slots:
    void usageErrors_data();
    void usageErrors();
    void panelAttachedIsWrittenThenInterruptEnds();
    void secondInterruptSaysWhatThePanelWasLeftAs();
};

// Each row has arguments with "P" for the package, whether the ini maps COM1, the exit status, and
// text that stderr must contain.
void CliStation::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("portsMapped");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");

    // "1" names the same port as "COM1", so the second --port is a duplicate.
    QTest::newRow("port named twice") << QStringList{"station", "P", "--port", "COM1", "--port", "1"} << true << 2
                                      << "station watches each port once: --port COM1 is named twice";
    QTest::newRow("retries above five") << QStringList{"station", "P", "--retries", "6"} << true << 2
                                        << "--retries takes 0 to 5, not \"6\"";
    QTest::newRow("retries not a number") << QStringList{"station", "P", "--retries", "x"} << true << 2
                                          << "--retries takes 0 to 5, not \"x\"";
    // The "=" form is checked too, so a negative value is not read as an option.
    QTest::newRow("retries below zero") << QStringList{"station", "P", "--retries=-1"} << true << 2
                                        << "--retries takes 0 to 5, not \"-1\"";
    // No ini and no --port: there is nothing to watch.
    QTest::newRow("no port named or mapped") << QStringList{"station", "P"} << false << 2
                                             << "station needs the ports to watch: name them with --port COM<n>, or map them in [Ports]";
    QTest::newRow("no package") << QStringList{"station", "--port", "COM1"} << true << 2 << "station: wrong number of arguments";
    QTest::newRow("all is update's") << QStringList{"station", "P", "--all"} << true << 2 << "station does not take --all";
    // update checks --retries the same way.
    QTest::newRow("update's retries above five") << QStringList{"update", "P", "--retries", "6"} << true << 2
                                                 << "--retries takes 0 to 5, not \"6\"";
}

void CliStation::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(bool, portsMapped);
    QFETCH(int, status);
    QFETCH(QString, says);

    Line l;
    l.env.insert(QStringLiteral("ORVANTA_LOCK_DIR"), l.dir.path());
    const QString package = l.pack();
    QVERIFY(!package.isEmpty());
    // The mapped device does not exist, so only the arguments can fail, never the port.
    if (portsMapped)
        l.write(QStringLiteral("OrvantaUpdate.ini"), "[Ports]\nCOM1=/dev/null-no-such-device\n");
    // Only an argument that is exactly "P" is replaced; "--port" and "COM1" do not match.
    args.replaceInStrings(QRegularExpression(QStringLiteral("^P$")), package);
    l.start(args);
    QCOMPARE(l.finish(30000), status);
    QVERIFY2(l.err.contains(says), qPrintable(l.err));
    // Usage errors leave no history line.
    QVERIFY(l.history().isEmpty());
}

void CliStation::panelAttachedIsWrittenThenInterruptEnds()
{
    StationLine s;
    QVERIFY(s.start());
    PanelSimControl control(s.socket);
    QVERIFY(control.connected());
    // The station starts with no panel on COM1, so it first waits for one.
    QCOMPARE(control.send(QStringLiteral("detach COM1")), QStringLiteral("ok"));
    const QString package = s.l.pack();
    QVERIFY(!package.isEmpty());

    s.l.start({"station", package, "--json"});
    QVERIFY2(s.l.waitForOutput(QStringLiteral("\"state\":\"waiting_for_panel\"")), qPrintable(s.l.out));
    QCOMPARE(control.send(QStringLiteral("attach COM1 ") + Older), QStringLiteral("ok"));
    QVERIFY2(s.l.waitForOutput(QStringLiteral("\"state\":\"waiting_for_removal\"")), qPrintable(s.l.out));
    // An interrupt while waiting for removal, with nothing being written, ends with status 0.
    s.l.signal(SIGINT);
    QCOMPARE(s.l.finish(), 0);

    bool whole = false;
    // Empty output leaves whole false, so the check below fails rather than passing on no events.
    const QList<QJsonObject> events = s.l.outLines().isEmpty() ? QList<QJsonObject>{} : s.events(&whole);
    QVERIFY2(whole, qPrintable(s.l.out));
    QCOMPARE(StatesOf(events), (QStringList{"waiting_for_panel", "deciding", "writing", "updated", "waiting_for_removal", "stopped"}));
    const QString device = s.l.path(QStringLiteral("links/COM1"));
    for (const QJsonObject &e : events) {
        const QString kind = e.value("event").toString();
        QVERIFY2(kind == QLatin1String("state") || kind == QLatin1String("progress") || kind == QLatin1String("run"), qPrintable(kind));
        QCOMPARE(e.value("com").toInt(), 1);
        if (kind == QLatin1String("state")) {
            QCOMPARE(e.value("device").toString(), device);
            QVERIFY(e.contains("help") && e.contains("reason") && e.contains("model") && e.contains("serial"));
        }
    }
    // Returns the first event of that kind whose key has that value, or an empty object when there
    // is none.
    const auto first = [&](const char *kind, const char *key, const char *value) {
        for (const QJsonObject &e : events)
            if (e.value("event").toString() == QLatin1String(kind) && e.value(key).toString() == QLatin1String(value))
                return e;
        return QJsonObject{};
    };
    const QJsonObject writing = first("state", "state", "writing");
    QCOMPARE(writing.value("model").toString(), QStringLiteral("Orvanta 5160"));
    QCOMPARE(writing.value("serial").toString(), QStringLiteral("0.0.0.7"));
    QVERIFY(writing.value("help").isNull());
    const QJsonObject main = first("progress", "stage", "main");
    // Expected total: 0x3E00 − 0x80 = 15872 − 128 = 15744 bytes.
    QCOMPARE(main.value("total").toInt(), 0x3E00 - 0x80); // the bytes below the bootloader's own
    // The last secondary progress event must show the stage complete: done equal to total, nothing
    // left.
    QJsonObject lastSecondary;
    for (const QJsonObject &e : events)
        if (e.value("event").toString() == QLatin1String("progress") && e.value("stage").toString() == QLatin1String("secondary"))
            lastSecondary = e;
    QVERIFY(lastSecondary.value("total").toInt() > 0);
    QCOMPARE(lastSecondary.value("done"), lastSecondary.value("total"));
    QCOMPARE(lastSecondary.value("seconds_left").toDouble(), 0.0);
    const QJsonObject run = first("run", "command", "update");
    QCOMPARE(run.value("ok").toBool(), true);
    QCOMPARE(run.value("serial").toString(), QStringLiteral("0.0.0.7"));
    QCOMPARE(run.value("main_after").toString(), QStringLiteral("1.1"));
    QVERIFY(!run.value("run_id").toString().isEmpty());
    QCOMPARE(s.l.history().size(), 1);
    // The run event and the history line share one run_id.
    QCOMPARE(s.l.history().first().value("run_id"), run.value("run_id"));
}

void CliStation::secondInterruptSaysWhatThePanelWasLeftAs()
{
    StationLine s;
    QVERIFY(s.start());
    const QString package = s.l.pack();
    QVERIFY(!package.isEmpty());

    s.l.start({"station", package, "--json"});
    // Waits for main-stage progress, so the interrupts come while the main image is written.
    QVERIFY2(s.l.waitForOutput(QStringLiteral("\"stage\":\"main\"")), qPrintable(s.l.out));
    s.l.signal(SIGINT);
    // Signals sent together may arrive as one: the second goes once the first was heard.
    QString said;
    QElapsedTimer waited;
    waited.start();
    // Reads stderr straight from the process for up to 60 s until the first interrupt is
    // acknowledged. This text never reaches l.err, so it is prepended there later.
    while (!said.contains(QLatin1String("Interrupted")) && waited.elapsed() < 60000) {
        s.l.cli.waitForReadyRead(1000);
        said += QString::fromLocal8Bit(s.l.cli.readAllStandardError());
    }
    QVERIFY2(said.contains(QLatin1String("Interrupt again to stop at once")), qPrintable(said));
    // The second SIGINT stops at once: status 130.
    s.l.signal(SIGINT);
    QCOMPARE(s.l.finish(), 130);
    // Puts the text read in the loop back in front, so the check covers all of stderr.
    s.l.err.prepend(said);
    QVERIFY2(s.l.err.contains(QStringLiteral("stopped: COM1 left in the bootloader; recover it with: orvanta-cli emergency --model 5160 --port COM1")),
             qPrintable(s.l.err));
    QCOMPARE(s.l.history().size(), 1);
    // The interrupted run is still recorded, with "interrupted" as its failure.
    QCOMPARE(s.l.history().first().value("failure").toString(), QStringLiteral("interrupted"));
}

QTEST_GUILESS_MAIN(CliStation)
#include "tst_cli_station.moc"
