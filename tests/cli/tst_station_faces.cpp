// The station's two faces over the same typed changes: the words and counts a person reads, and
// the JSON events a script reads.
#include <QtTest>

#include <cstdio>

#include <QJsonDocument>
#include <QTemporaryFile>

#include "PtyTerminal.h"
#include "StationBoard.h"
#include "StationEvents.h"
#include "StationTally.h"

using namespace orv;
using namespace orv::cli;

// Registers StationState so it can be a QTest data column in words_data.
Q_DECLARE_METATYPE(orv::StationState)

namespace {

// Builds a change for port index with a fixed type 13 and serial 0.0.0.7. The device path carries
// index + 1. The tests expect type 13 to appear as "Orvanta 5121".
StationChange Change(int index, StationState state, int help = -1, const QString &reason = {})
{
    StationChange c;
    c.index = index;
    c.device = QStringLiteral("/dev/serial/by-id/usb-adapter-%1").arg(index + 1);
    c.state = state;
    c.type = 13;
    c.serial = QStringLiteral("0.0.0.7");
    c.help = help;
    c.reason = reason;
    return c;
}

} // namespace

class StationFaces : public QObject {
    Q_OBJECT
private slots:
    void words_data();
    void words();
    void rateAndTimeLeft();
    void tallyCountsPanels();
    void stateEventKeys();
    void progressEventKeys();
    void runEventIsTheHistoryLine();
    void plainLinesPerChange();
    void terminalBoardRedrawsInPlace();
};

void StationFaces::words_data()
{
    QTest::addColumn<StationState>("state");
    QTest::addColumn<int>("help");
    QTest::addColumn<QString>("reason");
    // When secondaryDone is -1 the main image is at 42 of 100. Otherwise the secondary image is at
    // secondaryDone of 10. The verdict only matters in the rows waiting for removal.
    QTest::addColumn<int>("secondaryDone"); // -1: the main image's progress, 42 of 100
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("words");

    QTest::newRow("waiting for the device") << StationState::WaitingForDevice << -1 << "absent" << -1 << "" << "waiting for the device";
    QTest::newRow("busy names the holder") << StationState::Busy << -1 << "busy (orvanta-update process 4242 is using it)"
                                           << -1 << "" << "busy (orvanta-update process 4242 is using it)";
    QTest::newRow("waiting for a panel") << StationState::WaitingForPanel << -1 << "" << -1 << "" << "waiting for a panel";
    QTest::newRow("deciding") << StationState::Deciding << -1 << "" << -1 << "" << "searching";
    QTest::newRow("main image") << StationState::Writing << -1 << "" << -1 << "" << "main image 42%";
    QTest::newRow("secondary image") << StationState::Writing << -1 << "" << 1 << "" << "secondary image 10%";
    QTest::newRow("updated") << StationState::Updated << -1 << "" << -1 << "" << "updated";
    QTest::newRow("up to date") << StationState::UpToDate << -1 << "up_to_date" << -1 << "" << "up to date";
    QTest::newRow("newer") << StationState::NewerThanPackage << -1 << "newer_than_package" << -1 << "" << "newer than the package";
    QTest::newRow("failed") << StationState::Failed << 10 << "main_block_refused" << -1 << "" << "failed with help 10";
    QTest::newRow("failed for good") << StationState::FailedRemovePanel << 10 << "main_block_refused" << -1 << ""
                                     << "failed with help 10, remove the panel";
    QTest::newRow("removal after an update") << StationState::WaitingForRemoval << -1 << "" << -1 << "updated"
                                             << "updated, remove the panel";
    QTest::newRow("removal after up to date") << StationState::WaitingForRemoval << -1 << "" << -1 << "up to date"
                                              << "up to date, remove the panel";
}

void StationFaces::words()
{
    QFETCH(StationState, state);
    QFETCH(int, help);
    QFETCH(QString, reason);
    QFETCH(int, secondaryDone);
    QFETCH(QString, verdict);
    QFETCH(QString, words);

    StationProgress p;
    p.secondary = secondaryDone >= 0;
    // Worked numbers: main 42 of 100 reads "main image 42%", and secondary 1 of 10 reads
    // "secondary image 10%".
    p.done = p.secondary ? secondaryDone : 42;
    p.total = p.secondary ? 10 : 100;
    QCOMPARE(StationBoard::Words(Change(2, state, help, reason), &p, verdict), words);
}

void StationFaces::rateAndTimeLeft()
{
    // A kB here is 1000 bytes with one decimal: 3072 B/s gives 3.072, shown as "3.1 kB/s". Below
    // that, whole bytes: 79.2 gives "79 B/s".
    QCOMPARE(StationBoard::Rate(3072), QStringLiteral("3.1 kB/s"));
    QCOMPARE(StationBoard::Rate(79.2), QStringLiteral("79 B/s"));
    // Times are shown as whole seconds in m:ss: 4.8 shows as 0:05, and 125 shows as 2:05.
    QCOMPARE(StationBoard::TimeLeft(4.8), QStringLiteral("0:05 left"));
    QCOMPARE(StationBoard::TimeLeft(125), QStringLiteral("2:05 left"));
}

void StationFaces::tallyCountsPanels()
{
    StationTally t;
    const StationState sequence[][2] = {
        // port 0: written; failed and healed by its retry; up to date
        {StationState::Writing, StationState::Updated},
        {StationState::Failed, StationState::Writing},
        {StationState::Updated, StationState::UpToDate},
    };
    // Port 0 sees six states in a row. Its Failed is followed by Writing and then Updated, so the
    // failure is healed and not counted. The two Updated states count as written, and UpToDate
    // counts as left out.
    for (const auto &pair : sequence)
        for (StationState s : pair)
            t.add(Change(0, s));
    QCOMPARE(t.written(), 2);
    QCOMPARE(t.leftOut(), 1);
    QCOMPARE(t.failed(), 0);
    QVERIFY(t.allSucceeded());

    // port 1: its device left during the run; port 2: failed for good; port 3: newer
    for (StationState s : {StationState::Writing, StationState::Failed, StationState::WaitingForDevice, StationState::WaitingForPanel,
                           StationState::Writing, StationState::Updated})
        t.add(Change(1, s));
    for (StationState s : {StationState::Writing, StationState::Failed, StationState::FailedRemovePanel})
        t.add(Change(2, s));
    t.add(Change(3, StationState::NewerThanPackage));
    // Port 1 fails and then its device leaves, so that failure stays counted even though a later
    // panel on that port is written. Port 2 ends failed for good, and port 3 is left out. The
    // totals are 3 written, 2 left out and 2 failed.
    QCOMPARE(t.written(), 3);
    QCOMPARE(t.leftOut(), 2);
    QCOMPARE(t.failed(), 2);
    QVERIFY(!t.allSucceeded());

    // A failure whose end is not known yet (the station stopped on it) counts as failed.
    StationTally stopped;
    stopped.add(Change(0, StationState::Failed));
    QCOMPARE(stopped.failed(), 1);
}

void StationFaces::stateEventKeys()
{
    // Index 4 becomes com 5. The model, serial and help the change lacks appear as null keys, not
    // as missing ones.
    const QJsonObject busy = StateEvent([] {
        StationChange c;
        c.index = 4;
        c.device = QStringLiteral("/dev/ttyUSB4");
        c.state = StationState::Busy;
        c.reason = QStringLiteral("busy (orvanta-update process 4242 is using it)");
        return c;
    }());
    QCOMPARE(busy, (QJsonObject{{"event", "state"}, {"com", 5}, {"device", "/dev/ttyUSB4"}, {"state", "busy"},
                                {"model", QJsonValue()}, {"serial", QJsonValue()}, {"help", QJsonValue()},
                                {"reason", "busy (orvanta-update process 4242 is using it)"}}));
    // Type 13 comes out as the model "Orvanta 5121", and the state name is written in snake_case.
    const QJsonObject failed = StateEvent(Change(0, StationState::FailedRemovePanel, 10, QStringLiteral("main_block_refused")));
    QCOMPARE(failed, (QJsonObject{{"event", "state"}, {"com", 1}, {"device", "/dev/serial/by-id/usb-adapter-1"},
                                  {"state", "failed_remove_panel"}, {"model", "Orvanta 5121"}, {"serial", "0.0.0.7"},
                                  {"help", 10}, {"reason", "main_block_refused"}}));
}

void StationFaces::progressEventKeys()
{
    StationProgress p;
    p.index = 2;
    p.serial = QStringLiteral("0.0.0.7");
    p.done = 3072;
    p.total = 15744;
    p.bytesPerSecond = 2965.34;
    p.secondsLeft = 4.76;
    // The rate and the time left are rounded to one decimal, 2965.34 to 2965.3 and 4.76 to 4.8.
    // The stage key reads main until secondary is set.
    QCOMPARE(ProgressEvent(p), (QJsonObject{{"event", "progress"}, {"com", 3}, {"serial", "0.0.0.7"}, {"stage", "main"},
                                            {"done", 3072}, {"total", 15744}, {"bytes_per_second", 2965.3},
                                            {"seconds_left", 4.8}}));
    p.secondary = true;
    p.done = 0;
    p.total = 2;
    p.bytesPerSecond = 0;
    // With no estimate, seconds_left is null rather than absent.
    p.secondsLeft.reset();
    QCOMPARE(ProgressEvent(p), (QJsonObject{{"event", "progress"}, {"com", 3}, {"serial", "0.0.0.7"}, {"stage", "secondary"},
                                            {"done", 0}, {"total", 2}, {"bytes_per_second", 0},
                                            {"seconds_left", QJsonValue()}}));
}

void StationFaces::runEventIsTheHistoryLine()
{
    const QJsonObject line{{"run_id", "ab12"}, {"ok", false}, {"help", 10}, {"failure", "main_block_refused"},
                           {"attempt", 2}, {"first_run_id", "cd34"}};
    QJsonObject expected = line;
    expected.insert("event", "run");
    expected.insert("signer", QJsonValue());
    expected.insert("serial", QJsonValue());
    expected.insert("interrupted", false);
    // RunEvent copies the history line, adds event "run", and supplies signer and serial as null
    // and interrupted as false when the line lacks them.
    QCOMPARE(RunEvent(line), expected);

    // A first try's line names no attempt: the event still carries the keys, null.
    const QJsonObject first{{"run_id", "ef56"}, {"ok", true}, {"help", 8}, {"failure", QJsonValue()}, {"signer", "K1"},
                            {"serial", "0.0.0.7"}};
    const QJsonObject event = RunEvent(first);
    QCOMPARE(event.value("attempt"), QJsonValue());
    QCOMPARE(event.value("first_run_id"), QJsonValue());
    QCOMPARE(event.value("interrupted"), QJsonValue(false));
    QCOMPARE(event.value("signer"), QJsonValue("K1"));
}

void StationFaces::plainLinesPerChange()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    // Writing through a dup of the handle means the fclose below closes only the copy and leaves
    // QTemporaryFile's own descriptor open.
    FILE *stream = fdopen(dup(file.handle()), "w");
    QVERIFY(stream);
    StationTally tally;
    {
        // With the terminal flag false, the board prints one line per change, then a foot line
        // from end() with the tally and a per-hour rate.
        StationBoard board(stream, false, tally);
        for (StationState s : {StationState::WaitingForPanel, StationState::Deciding, StationState::Updated,
                               StationState::WaitingForRemoval}) {
            const StationChange c = Change(0, s);
            tally.add(c);
            board.change(c);
        }
        board.end();
    }
    // Closing the stream flushes its buffer, and the board's scope has already ended, so the whole
    // output is in the file before it is read back.
    std::fclose(stream);
    // The dup shares the file offset, which the writes moved to the end, so the file is rewound
    // before reading.
    file.seek(0);
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.mid(0, 4), (QStringList{"COM1 Orvanta 5121 0.0.0.7: waiting for a panel",
                                           "COM1 Orvanta 5121 0.0.0.7: searching",
                                           "COM1 Orvanta 5121 0.0.0.7: updated",
                                           "COM1 Orvanta 5121 0.0.0.7: updated, remove the panel"}));
    // Five lines: one for each of the four changes plus the foot.
    QCOMPARE(lines.size(), 5);
    QVERIFY2(lines[4].startsWith(QLatin1String("written 1, left out 0, failed 0, ")), qPrintable(lines[4]));
    QVERIFY(lines[4].endsWith(QLatin1String(" per hour")));
}

void StationFaces::terminalBoardRedrawsInPlace()
{
    PtyTerminal terminal;
    QVERIFY(terminal.stream());
    StationTally tally;
    StationBoard board(terminal.stream(), true, tally);
    // Watches ports 0 and 2, which are COM1 and COM3. Port 2 never gets a change, so it keeps
    // showing that it waits for its device.
    board.watch(0);
    board.watch(2);
    for (StationState s : {StationState::WaitingForPanel, StationState::Deciding, StationState::Writing}) {
        const StationChange c = Change(0, s);
        tally.add(c);
        board.change(c);
    }
    StationProgress p;
    p.index = 0;
    p.serial = QStringLiteral("0.0.0.7");
    p.done = 42;
    p.total = 100;
    p.bytesPerSecond = 3072;
    p.secondsLeft = 65;
    board.progress(p);
    // Drains what the changes drew so that the loop below only collects later output.
    terminal.output(); // what the changes drew: the progress alone draws nothing until the redraw
    // The redraw every second shows the progress in place: up three lines (two ports, the foot).
    QString drawn;
    // Polls for up to five seconds, accumulating output until the progress shows up.
    QVERIFY(QTest::qWaitFor([&] {
        drawn += terminal.output();
        return drawn.contains(QLatin1String("main image 42%"));
    }, 5000));
    QVERIFY2(drawn.contains(QLatin1String("\x1b[3A")), qPrintable(drawn));
    // The tail is built from the progress: 3072 B/s reads 3.1 kB/s and 65 seconds reads 1:05 left.
    // The key "COM1 " with a space matches only that row.
    QCOMPARE(PtyTerminal::LastRow(drawn, "COM1 "), QStringLiteral("COM1 Orvanta 5121 0.0.0.7: main image 42%  3.1 kB/s  1:05 left"));
    QCOMPARE(PtyTerminal::LastRow(drawn, "COM3"), QStringLiteral("COM3: waiting for the device"));
    QVERIFY(PtyTerminal::LastRow(drawn, "written ").startsWith(QLatin1String("written 0, left out 0, failed 0, ")));

    const StationChange done = Change(0, StationState::Updated);
    tally.add(done);
    // The Updated change replaces the progress text, and end() draws the final rows with the tally
    // now at one written.
    board.change(done);
    board.end();
    const QString last = terminal.output();
    QCOMPARE(PtyTerminal::LastRow(last, "COM1 "), QStringLiteral("COM1 Orvanta 5121 0.0.0.7: updated"));
    QVERIFY(PtyTerminal::LastRow(last, "written ").startsWith(QLatin1String("written 1, left out 0, failed 0, ")));
}

QTEST_GUILESS_MAIN(StationFaces)
#include "tst_station_faces.moc"
