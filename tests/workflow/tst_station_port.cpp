/*
 * Runs one station port through scripted scenarios on the bench's simulated clock and checks the
 * states it reports, how many updates succeeded and how many history lines it recorded. A script
 * is text that Parse turns into Steps. Each step waits until the port reports the named state,
 * then runs its actions on the simulated device through Script::act after a delay on that clock. A
 * leading "start" step acts before the cycle begins. The other tests hook the change callback
 * directly to check busy reporting, how soon a device or a stop is noticed, retry and recovery
 * history fields, and progress.
 */
#include <QtTest>

#include "StationBench.h"

using namespace orv;
using namespace appfixture;

namespace {

// The panels a script connects, by name.
sim::PanelConfig Named(const QString &name)
{
    // Every name starts from Panel(13, {0,0,0,1}) and changes one field, so "second" differs only
    // by serial and "older" keeps the base unchanged.
    sim::PanelConfig c = Panel(13, {0, 0, 0, 1});
    // An unknown name ends the test through qFatal, so a misspelled script cannot quietly attach
    // the base panel instead.
    if (name == QLatin1String("second"))
        c.serial = {0, 0, 0, 2};
    else if (name == QLatin1String("up-to-date"))
        c.mainCode = {2, 5}, c.secCode = {1, 3};
    else if (name == QLatin1String("newer"))
        c.mainCode = {3, 0};
    else if (name == QLatin1String("other-model"))
        c.type = 3;
    else if (name == QLatin1String("main-cut")) // goes quiet in the middle of its main image
        c.faults.silentAfterMainBlocks = 40;
    else if (name == QLatin1String("secondary-refused")) // refuses its secondary image until healed
        c.faults.refuseSecondaryBlocksAfter = 1;
    else if (name != QLatin1String("older"))
        qFatal("no panel %s", qPrintable(name));
    return c;
}

// A script: "STATE ACTION[+ACTION...][@MS]; ..." — when the port next reaches STATE (the first
// step may say "start"), the actions follow MS later (2000 unless given). Actions: attach:NAME,
// detach, unplug, plug, hold and release (another process's lock), heal (the panel's faults end),
// power-cycle (they end and the panel stays in its bootloader), stop.
struct Step {
    // Compared with StationStateId of each change, so it is written in snake_case, as in
    // "waiting_for_removal", or is "start" for the first step.
    QString state;
    // Run in order inside one callback, so "attach:older+plug" attaches the panel before the
    // device is plugged.
    QStringList actions;
    // cycle runs a "start" step at once when its delay is 0 or this default, so only other values
    // delay it on the clock.
    int ms = 2000;
};

// Example: "busy attach:older+release@5000" gives state "busy", actions {attach:older, release}
// and ms 5000. simplified() collapses spaces, empty parts between semicolons are dropped, and
// words after the second are ignored.
QList<Step> Parse(const QString &script)
{
    QList<Step> steps;
    for (const QString &part : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList words = part.simplified().split(QLatin1Char(' '));
        Step s;
        s.state = words.value(0);
        QString actions = words.value(1);
        // The text after '@' goes through toInt, so a non-numeric delay becomes 0.
        if (const qsizetype at = actions.indexOf(QLatin1Char('@')); at >= 0) {
            s.ms = actions.mid(at + 1).toInt();
            actions.truncate(at);
        }
        // A step with no action word yields one empty action, which act rejects through qFatal.
        s.actions = actions.split(QLatin1Char('+'));
        steps << s;
    }
    return steps;
}

// Holds references to the bench and to port 0's device. holder is only set between "hold" and
// "release", and while set it keeps sim:COM1 taken by a ForeignHolder.
struct Script {
    StationBench &b;
    sim::SerialDevice &device;
    std::unique_ptr<ForeignHolder> holder;

    void act(const QString &action)
    {
        // mid(7) drops the seven characters of "attach:", leaving the panel name for Named.
        if (action.startsWith(QLatin1String("attach:")))
            device.attach(Named(action.mid(7)));
        else if (action == QLatin1String("detach"))
            device.detach();
        else if (action == QLatin1String("unplug"))
            device.unplug();
        else if (action == QLatin1String("plug"))
            device.plug();
        else if (action == QLatin1String("hold"))
            holder = std::make_unique<ForeignHolder>(QStringLiteral("sim:COM1"));
        else if (action == QLatin1String("release"))
            holder.reset();
        else if (action == QLatin1String("heal"))
            device.panel()->config().faults = {};
        else if (action == QLatin1String("power-cycle")) {
            // The fault ends; what firmware the cut image left keeps the panel in its bootloader.
            device.panel()->config().faults = {};
            device.panel()->config().stuckInBootloader = true;
        } else if (action == QLatin1String("stop"))
            b.stop->store(true);
        else
            qFatal("no action %s", qPrintable(action));
    }
};

} // namespace

class StationPortTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_locks;

private slots:
    // Points ORVANTA_LOCK_DIR at a temporary directory that lasts as long as the test object. It
    // is set before any test creates a bench or a ForeignHolder.
    void initTestCase() { qputenv("ORVANTA_LOCK_DIR", QFile::encodeName(m_locks.path())); }

    void cycle_data();
    void cycle();
    void busyShowsTheHolder();
    void deviceIsUsedSoonAfterItAppears_data();
    void deviceIsUsedSoonAfterItAppears();
    void stopWhileWaitingForAPanelEndsSoon_data();
    void stopWhileWaitingForAPanelEndsSoon();
    void retryIsRecordedAsAnAttempt();
    void progressReportsStagesAndRate();
    void recoveryBeforeARetryIsPartOfTheAttempt();
};

void StationPortTest::cycle_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("allowOlder");
    QTest::addColumn<bool>("allowReinstall");
    QTest::addColumn<int>("retries");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<int>("written");
    // history lines
    QTest::addColumn<int>("recorded"); // history lines

    // The five states one written panel passes through. Rows with several panels concatenate it.
    const QStringList writtenOnce{"waiting_for_panel", "deciding", "writing", "updated", "waiting_for_removal"};
    QTest::newRow("connected, written, removed, next one written")
        << "start attach:older; waiting_for_removal detach; waiting_for_panel attach:second; waiting_for_removal stop"
        << false << false << 1 << (writtenOnce + writtenOnce + QStringList{"stopped"}) << 2 << 2;
    // The panel stays on its cable for 30 s after waiting_for_removal. Exactly one write shows the
    // port does not write a panel again while it is still connected.
    QTest::newRow("a panel left on its cable is written once")
        << "start attach:older; waiting_for_removal stop@30000" << false << false << 1
        << (writtenOnce + QStringList{"stopped"}) << 1 << 1;
    QTest::newRow("up to date is left out")
        << "start attach:up-to-date; waiting_for_removal stop" << false << false << 1
        << QStringList{"waiting_for_panel", "deciding", "up_to_date", "waiting_for_removal", "stopped"} << 0 << 0;
    QTest::newRow("up to date is written when reinstalling")
        << "start attach:up-to-date; waiting_for_removal stop" << false << true << 1
        << (writtenOnce + QStringList{"stopped"}) << 1 << 1;
    QTest::newRow("newer is left out")
        << "start attach:newer; waiting_for_removal stop" << false << false << 1
        << QStringList{"waiting_for_panel", "deciding", "newer_than_package", "waiting_for_removal", "stopped"} << 0 << 0;
    QTest::newRow("newer is written with allow older")
        << "start attach:newer; waiting_for_removal stop" << true << false << 1
        << (writtenOnce + QStringList{"stopped"}) << 1 << 1;
    QTest::newRow("another model is left out")
        << "start attach:other-model; waiting_for_removal stop" << false << false << 1
        << QStringList{"waiting_for_panel", "deciding", "not_for_package", "waiting_for_removal", "stopped"} << 0 << 0;
    // unplug@0 runs before the cycle, so the port first reports waiting_for_device. The panel is
    // attached before the device is plugged back 5 s later.
    QTest::newRow("device appears with a panel")
        << "start unplug@0; waiting_for_device attach:older+plug@5000; waiting_for_removal stop" << false << false << 1
        << (QStringList{"waiting_for_device"} + writtenOnce + QStringList{"stopped"}) << 1 << 1;
    // The run cut off by unplugging writes nothing, yet it still adds one history line.
    QTest::newRow("device unplugged mid-run fails it and waits for the device")
        << "start attach:older; writing unplug@3000; waiting_for_device stop@5000" << false << false << 1
        << QStringList{"waiting_for_panel", "deciding", "writing", "failed", "waiting_for_device", "stopped"} << 0 << 1;
    QTest::newRow("busy device is used once let go")
        << "start hold@0; busy attach:older+release@5000; waiting_for_removal stop" << false << false << 1
        << (QStringList{"busy"} + writtenOnce + QStringList{"stopped"}) << 1 << 1;
    QTest::newRow("failed for good: a stuck panel is not taken for removed")
        << "start attach:main-cut; failed_remove_panel stop@30000" << false << false << 1
        << QStringList{"waiting_for_panel", "deciding", "writing", "failed", "failed_remove_panel", "stopped"} << 0 << 1;
    // With no retries the cut panel stays failed for good. A different panel attached 10 s later
    // is written, giving two history lines: the failure and the update.
    QTest::newRow("failed for good, then another panel answers")
        << "start attach:main-cut; failed_remove_panel attach:second@10000; waiting_for_removal stop" << false << false << 0
        << (QStringList{"waiting_for_panel", "deciding", "writing", "failed", "failed_remove_panel"} + writtenOnce
            + QStringList{"stopped"})
        << 1 << 2;
    QTest::newRow("a main image cut short is recovered from the bootloader, then written")
        << "start attach:main-cut; failed power-cycle@0; waiting_for_removal stop" << false << false << 1
        << QStringList{"waiting_for_panel", "deciding", "writing", "failed", "writing", "updated", "waiting_for_removal", "stopped"}
        << 1 << 3; // the update cut short, the recovery, the update
    // Same fault and power cycle as the row above, but with retries at 0 the port never recovers,
    // so only the failed update is recorded.
    QTest::newRow("a cut main image is not recovered without retries")
        << "start attach:main-cut; failed power-cycle@0; failed_remove_panel stop" << false << false << 0
        << QStringList{"waiting_for_panel", "deciding", "writing", "failed", "failed_remove_panel", "stopped"} << 0 << 1;
    // Two lines: the refused run and the retry that succeeds after heal.
    QTest::newRow("a failed run is tried again and heals")
        << "start attach:secondary-refused; failed heal@0; waiting_for_removal stop" << false << false << 1
        << QStringList{"waiting_for_panel", "deciding", "writing", "failed", "writing", "updated", "waiting_for_removal", "stopped"}
        << 1 << 2;
}

void StationPortTest::cycle()
{
    QFETCH(QString, script);
    QFETCH(bool, allowOlder);
    QFETCH(bool, allowReinstall);
    QFETCH(int, retries);
    QFETCH(QStringList, states);
    QFETCH(int, written);
    QFETCH(int, recorded);

    StationBench b;
    // Port 0's device, with no foreign holder yet.
    Script s{b, *b.rack.device(0), nullptr};
    QList<Step> steps = Parse(script);
    // Schedules a step's actions step.ms later on the bench clock. The step is captured by value
    // because the list is consumed with takeFirst.
    const auto run = [&](const Step &step) {
        b.after(step.ms, [&s, step] {
            for (const QString &a : step.actions)
                s.act(a);
        });
    };
    if (!steps.isEmpty() && steps.first().state == QLatin1String("start")) {
        // Before the cycle begins: at once, or later on the clock.
        const Step first = steps.takeFirst();
        // Example: "start hold@0" takes the lock before the port first looks, so the first state
        // is busy. "start attach:older" uses the default delay and also runs at once.
        if (first.ms == 0 || first.ms == 2000)
            for (const QString &a : first.actions)
                s.act(a);
        else
            run(first);
    }
    // Only the head of the list is compared, so steps fire strictly in order. A state reached
    // before its step's turn is ignored.
    b.run(0, VersionOptions{allowOlder, allowReinstall}, retries, [&](const StationChange &c) {
        if (!steps.isEmpty() && StationStateId(c.state) == steps.first().state)
            run(steps.takeFirst());
    });

    QCOMPARE(b.states(), states);
    // A step whose state never came is left in the list and fails the test.
    QVERIFY2(steps.isEmpty(), "the script did not run to its end");
    int ok = 0;
    // Only outcomes that are ok and of kind Update count, so runs of other kinds do not change the
    // written figure.
    for (const RunOutcome &o : b.outcomes)
        ok += o.ok() && o.kind == RunKind::Update ? 1 : 0;
    QCOMPARE(ok, written);
    QCOMPARE(b.lines.size(), recorded);
    for (const StationChange &c : b.changes)
        QCOMPARE(c.device, QStringLiteral("sim:COM1"));
}

void StationPortTest::busyShowsTheHolder()
{
    StationBench b;
    ForeignHolder holder(QStringLiteral("sim:COM1"));
    b.rack.device(0)->attach(Named(QStringLiteral("older")));
    // Stops 10 s after Busy. The port keeps trying during that time without reporting again.
    b.run(0, {}, 1, [&](const StationChange &c) {
        if (c.state == StationState::Busy)
            b.after(10000, [&] { b.stop->store(true); }); // tried again and again meanwhile
    });
    QCOMPARE(b.states(), (QStringList{"busy", "stopped"}));
    // Two changes, busy and stopped, so repeated attempts against the same holder add no further
    // busy reports.
    QCOMPARE(b.changes.size(), 2); // said once while the same process holds it
    // The reason is the text PortLock::BusyText gives for the holder's process id.
    QCOMPARE(b.changes.first().reason, PortLock::BusyText(holder.pid()));
}

void StationPortTest::deviceIsUsedSoonAfterItAppears_data()
{
    // Rows surround 1000 ms on both sides as well as falling far from it.
    QTest::addColumn<int>("plugAtMs");
    // Anywhere in the pause between two looks at the missing device.
    for (int ms : {1, 400, 999, 1000, 1001, 1750, 5000, 12345})
        QTest::addRow("plugged at %d ms", ms) << ms;
}

void StationPortTest::deviceIsUsedSoonAfterItAppears()
{
    QFETCH(int, plugAtMs);
    StationBench b;
    sim::SerialDevice &device = *b.rack.device(0);
    device.unplug();
    const qint64 start = b.clock.nowMs();
    b.after(plugAtMs, [&] { device.plug(); });
    b.run(0, {}, 1, [&](const StationChange &c) {
        if (c.state == StationState::WaitingForPanel)
            b.after(0, [&] { b.stop->store(true); });
    });
    QCOMPARE(b.states(), (QStringList{"waiting_for_device", "waiting_for_panel", "stopped"}));
    // changedAtMs[1] is when waiting_for_panel was reported. Example: plugged at 1001 ms, the port
    // must report it by start + 3001 ms.
    const qint64 seenAfter = b.changedAtMs[1] - (start + plugAtMs);
    QVERIFY2(seenAfter >= 0 && seenAfter <= 2000, qPrintable(QString::number(seenAfter)));
}

void StationPortTest::stopWhileWaitingForAPanelEndsSoon_data()
{
    QTest::addColumn<int>("stopAtMs");
    // Anywhere in a search of the empty port: its settle wait, its sweep, the pause after it.
    for (int ms : {10, 900, 1200, 4321, 8400, 8900})
        QTest::addRow("stopped at %d ms", ms) << ms;
}

void StationPortTest::stopWhileWaitingForAPanelEndsSoon()
{
    QFETCH(int, stopAtMs);
    StationBench b;
    // The device exists but has nothing on its cable, so the port stays in waiting_for_panel until
    // stopped.
    b.rack.device(0); // there, nothing on its cable
    qint64 stopAt = 0;
    b.run(0, {}, 1, [&](const StationChange &c) {
        if (c.state == StationState::WaitingForPanel)
            b.after(stopAtMs, [&] {
                // The clock time the flag was set. The final change, stopped, must come within
                // 1000 ms of it.
                stopAt = b.clock.nowMs();
                b.stop->store(true);
            });
    });
    QCOMPARE(b.states(), (QStringList{"waiting_for_panel", "stopped"}));
    const qint64 took = b.changedAtMs.last() - stopAt;
    QVERIFY2(took >= 0 && took <= 1000, qPrintable(QString::number(took)));
}

void StationPortTest::retryIsRecordedAsAnAttempt()
{
    StationBench b;
    sim::SerialDevice &device = *b.rack.device(0);
    device.attach(Named(QStringLiteral("secondary-refused")));
    b.run(0, {}, 1, [&](const StationChange &c) {
        if (c.state == StationState::Failed)
            b.after(0, [&] { device.panel()->config().faults = {}; });
        if (c.state == StationState::WaitingForRemoval)
            b.after(0, [&] { b.stop->store(true); });
    });
    QCOMPARE(b.lines.size(), 2);
    const QJsonObject first = b.lines[0], second = b.lines[1];
    QCOMPARE(first.value("ok").toBool(), false);
    // A first run carries neither attempt field. The retry carries attempt 2 and points back to
    // the first run_id while having its own.
    QVERIFY(!first.contains("attempt"));
    QVERIFY(!first.contains("first_run_id"));
    QCOMPARE(second.value("ok").toBool(), true);
    QCOMPARE(second.value("attempt").toInt(), 2);
    QCOMPARE(second.value("first_run_id").toString(), first.value("run_id").toString());
    QVERIFY(second.value("run_id").toString() != first.value("run_id").toString());
}

void StationPortTest::progressReportsStagesAndRate()
{
    StationBench b;
    b.rack.device(0)->attach(Named(QStringLiteral("older")));
    b.run(0, {}, 1, [&](const StationChange &c) {
        if (c.state == StationState::WaitingForRemoval)
            b.after(0, [&] { b.stop->store(true); });
    });
    QVERIFY(!b.progress.isEmpty());
    // Searches backward for the last main-image entry and returns a reference into b.progress.
    // qFatal ends the test if there is none.
    const StationProgress &lastMain = [&]() -> const StationProgress & {
        for (qsizetype k = b.progress.size() - 1; k >= 0; --k)
            if (!b.progress[k].secondary)
                return b.progress[k];
        qFatal("no main progress");
    }();
    QCOMPARE(lastMain.done, lastMain.total);
    // value_or(-1) makes a missing estimate fail instead of comparing as zero.
    QCOMPARE(lastMain.secondsLeft.value_or(-1), 0.0);
    QVERIFY(lastMain.bytesPerSecond > 0);
    // The final entry is secondary, so the secondary image is reported after the main one, and it
    // is complete and tagged with the panel's serial.
    QCOMPARE(b.progress.last().secondary, true);
    QCOMPARE(b.progress.last().done, b.progress.last().total);
    QCOMPARE(b.progress.last().serial, QStringLiteral("0.0.0.1"));
}

void StationPortTest::recoveryBeforeARetryIsPartOfTheAttempt()
{
    StationBench b;
    sim::SerialDevice &device = *b.rack.device(0);
    device.attach(Named(QStringLiteral("main-cut")));
    b.run(0, {}, 1, [&](const StationChange &c) {
        if (c.state == StationState::Failed)
            b.after(0, [&] {
                // Same as power-cycle in Script::act: the fault ends and the panel stays in its
                // bootloader.
                device.panel()->config().faults = {};
                device.panel()->config().stuckInBootloader = true;
            });
        if (c.state == StationState::WaitingForRemoval)
            b.after(0, [&] { b.stop->store(true); });
    });
    // One line each for the cut update, the emergency recovery and the update that follows it.
    QCOMPARE(b.lines.size(), 3);
    QStringList commands;
    for (const QJsonObject &line : b.lines)
        commands << line.value("command").toString();
    QCOMPARE(commands, (QStringList{"update", "emergency", "update"}));
    const QString first = b.lines[0].value("run_id").toString();
    // The recovery and the repeated update both count as attempt 2 and both name the first run's
    // id.
    for (int k : {1, 2}) {
        QCOMPARE(b.lines[k].value("attempt").toInt(), 2);
        QCOMPARE(b.lines[k].value("first_run_id").toString(), first);
    }
    QCOMPARE(b.lines[1].value("package").toString(), QStringLiteral("Orvanta 5120 MAIN.OV1")); // the family's recovery image
    QCOMPARE(b.lines[2].value("ok").toBool(), true);
    QCOMPARE(b.lines[2].value("serial").toString(), QStringLiteral("0.0.0.1"));
}

// Runs the tests without a GUI. The moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_GUILESS_MAIN(StationPortTest)
#include "tst_station_port.moc"
