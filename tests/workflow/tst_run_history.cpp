// Every programming run of the workflow leaves one line in History/updates.jsonl.
#include <QtTest>
#include <QSysInfo>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "InterruptedRuns.h"
#include "RecoveryImages.h"
#include "UpdateHistory.h"
#include "WorkflowFixture.h"

using namespace orv;
using namespace appfixture;

namespace {

// The runs Perform can set up, each ending in one history line of its own shape.
enum class Run { Updated, MainRefused, OldCodesReported, EmergencyRecovered, SecondaryRepaired };

// Where a recovery image lies: in AppPath, or only beside the program (an installed copy whose
// AppPath is the user's data location).
enum class Image { InAppPath, BesideTheProgram };

// Reads History/updates.jsonl under AppPath as one object per non-empty line; a file that does not
// open gives no lines, and the empty piece after the last newline is skipped.
QList<QJsonObject> HistoryLines(const Workspace &ws)
{
    QFile f(ws.app(QStringLiteral("History/updates.jsonl")));
    QList<QJsonObject> lines;
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    }
    return lines;
}

// Lower-case hex SHA-256 of the file's bytes, or an empty string if the file cannot be opened.
QString Sha256Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

// Runs `run` on a fresh flow; `watch` sees each help code as it is shown. Returns the file
// programmed: the package or the recovery image.
QString Perform(Flow &f, Run run, const QString &imageDir, const std::function<void(int)> &watch = {})
{
    QString programmed;
    // Connects `watch` right after start, so it sees every code the run shows.
    auto started = [&]() -> UpdateWorkflow & {
        UpdateWorkflow &flow = f.start();
        if (watch)
            QObject::connect(&flow, &UpdateWorkflow::helpRequested, watch);
        return flow;
    };
    // One panel of type 12 at port 4 and a package for it; loading is the only call, and the
    // oneLinePerRun rows expect that run's line.
    switch (run) {
    case Run::Updated:
    case Run::MainRefused:
    case Run::OldCodesReported: {
        sim::PanelConfig c = Panel(12);
        // Silent to FF33CE, the panel is left in its bootloader and the run fails with help 12.
        if (run == Run::MainRefused)
            c.faults.silentTo << QStringLiteral("FF33CE");
        // No new codes, so the panel keeps reporting 1.0 and 1.0 after both processors are
        // written.
        if (run == Run::OldCodesReported)
            c.codesAfterUpdate.reset();
        f.add(4, c);
        programmed = f.ws.writePackage(QStringLiteral("P7.OVF"), Details(12, {2, 5}, {1, 3}));
        started();
        f.load(programmed);
        return programmed;
    }
    case Run::EmergencyRecovered: {
        // Type 12 when the image goes into AppPath, and type 0 (Orvanta 5160) when it goes beside
        // the program.
        const Integer base = imageDir.isEmpty() ? 12 : 0;
        sim::PanelConfig c = Panel(Byte(base));
        c.stuckInBootloader = true;
        c.codesAfterUpdate = sim::PanelCodes{{1, 0}, {1, 3}};
        f.add(2, c);
        programmed = f.ws.writeRecoveryMain(base, imageDir);
        UpdateWorkflow &flow = started();
        // The chooser accepts and picks the type the image was written for.
        flow.chooseEmergencyType = [base] { return ChooserAnswer{false, base}; };
        flow.EmergencyClick();
        return programmed;
    }
    case Run::SecondaryRepaired: {
        // Likewise 13 in AppPath and 14 beside the program; the package names the same model.
        const Integer model = imageDir.isEmpty() ? 13 : 14;
        sim::PanelConfig lost = Panel(Byte(model), {0, 0, 0, 0});
        lost.secondaryPresent = false;
        f.add(2, lost);
        programmed = f.ws.writeRecoverySecondary(model, 2, imageDir);
        const QString pack = f.ws.writePackage(QStringLiteral("P7.OVF"), Details(model, {2, 5}, {1, 3}));
        UpdateWorkflow &flow = started();
        f.load(pack);
        flow.FixSecondary();
        return programmed;
    }
    }
    return programmed;
}

} // namespace

Q_DECLARE_METATYPE(Run)
Q_DECLARE_METATYPE(Image)

class RunHistoryTest : public QObject {
    Q_OBJECT
private slots:
    void oneLinePerRun_data()
    {
        QTest::addColumn<Run>("run");
        QTest::addColumn<Image>("image");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("com");
        QTest::addColumn<QString>("model");
        // QJsonValue columns let a row expect null as well as a string.
        QTest::addColumn<QJsonValue>("serial");
        QTest::addColumn<QJsonValue>("mainBefore");
        QTest::addColumn<QJsonValue>("secBefore");
        QTest::addColumn<QJsonValue>("mainAfter");
        QTest::addColumn<QJsonValue>("secAfter");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("help");
        const QJsonValue null(QJsonValue::Null);
        const Image app = Image::InAppPath;
        QTest::newRow("update") << Run::Updated << app << "update" << 5 << "Orvanta 5120" << QJsonValue("0.0.0.1")
                                << QJsonValue("1.0") << QJsonValue("1.0") << QJsonValue("2.5") << QJsonValue("1.3")
                                << "P7.OVF" << true << 8;
        // The panel sits in its bootloader: the final identification never ran.
        QTest::newRow("update fails") << Run::MainRefused << app << "update" << 5 << "Orvanta 5120" << QJsonValue("0.0.0.1")
                                      << QJsonValue("1.0") << QJsonValue("1.0") << null << null << "P7.OVF" << false << 12;
        // Both processors written, but the panel still reports its old codes: what it reported is kept.
        QTest::newRow("update, old codes reported")
            << Run::OldCodesReported << app << "update" << 5 << "Orvanta 5120" << QJsonValue("0.0.0.1")
            << QJsonValue("1.0") << QJsonValue("1.0") << QJsonValue("1.0") << QJsonValue("1.0") << "P7.OVF" << false << 35;
        // A panel in its bootloader was never identified, so both before-codes are null; the
        // after-codes are the 1.0 and 1.3 it reports once recovered, and com 3 is port 2.
        QTest::newRow("emergency") << Run::EmergencyRecovered << app << "emergency" << 3 << "Orvanta 5120"
                                   << QJsonValue("0.0.0.1") << null << null << QJsonValue("1.0") << QJsonValue("1.3")
                                   << "Orvanta 5120 MAIN.OV1" << true << 8;
        QTest::newRow("emergency, image beside the program")
            << Run::EmergencyRecovered << Image::BesideTheProgram << "emergency" << 3 << "Orvanta 5160"
            << QJsonValue("0.0.0.1") << null << null << QJsonValue("1.0") << QJsonValue("1.3")
            << "Orvanta 5160 MAIN.OV1" << true << 8;
        // Without its secondary processor the panel reports neither secondary code nor serial.
        QTest::newRow("secondary repair") << Run::SecondaryRepaired << app << "fix-secondary" << 3 << "Orvanta 5121"
                                          << QJsonValue("0.0.0.0") << QJsonValue("1.0") << null << QJsonValue("2.5")
                                          << QJsonValue("1.3") << "Orvanta 5121 SEC.OV2" << true << 33;
        QTest::newRow("secondary repair, image beside the program")
            << Run::SecondaryRepaired << Image::BesideTheProgram << "fix-secondary" << 3 << "Orvanta 5122"
            << QJsonValue("0.0.0.0") << QJsonValue("1.0") << null << QJsonValue("2.5") << QJsonValue("1.3")
            << "Orvanta 5122 SEC.OV2" << true << 33;
    }
    void oneLinePerRun()
    {
        QFETCH(Run, run);
        QFETCH(Image, image);
        QFETCH(QString, command);
        QFETCH(int, com);
        QFETCH(QString, model);
        QFETCH(QJsonValue, serial);
        QFETCH(QJsonValue, mainBefore);
        QFETCH(QJsonValue, secBefore);
        QFETCH(QJsonValue, mainAfter);
        QFETCH(QJsonValue, secAfter);
        QFETCH(QString, file);
        QFETCH(bool, ok);
        QFETCH(int, help);

        Flow f;
        // One second back, so a time written in whole seconds cannot fall before it.
        const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-1);
        QString programmed;
        // Models no other test of this directory installs, as the files go beside the test program.
        const QString imageDir = image == Image::BesideTheProgram
            ? QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator()
            : QString();
        // Removes an image placed beside the program even when a check returns early; it reads
        // `programmed` when it runs, after Perform has set it.
        auto removeBeside = qScopeGuard([&] {
            if (!imageDir.isEmpty())
                QFile::remove(programmed);
        });
        programmed = Perform(f, run, imageDir);
        // The last help shown is the one the line records.
        QCOMPARE(f.helps.last(), help);

        const QList<QJsonObject> lines = HistoryLines(f.ws);
        QCOMPARE(lines.size(), 1);
        const QJsonObject o = lines.first();
        QCOMPARE(o.value("command").toString(), command);
        QCOMPARE(o.value("com").toInt(), com);
        QCOMPARE(o.value("model").toString(), model);
        QCOMPARE(o.value("serial"), serial);
        QCOMPARE(o.value("main_before"), mainBefore);
        QCOMPARE(o.value("sec_before"), secBefore);
        QCOMPARE(o.value("main_after"), mainAfter);
        QCOMPARE(o.value("sec_after"), secAfter);
        QCOMPARE(o.value("package").toString(), file);
        // The hash is of the file actually programmed: the package or the recovery image.
        QCOMPARE(o.value("package_sha256").toString(), Sha256Of(programmed));
        QCOMPARE(o.value("ok").toBool(), ok);
        QVERIFY(o.value("ok").isBool());
        QCOMPARE(o.value("help").toInt(), help);
        QCOMPARE(o.value("version").toString(), QStringLiteral(EXPECTED_VERSION));
        // Every line carries a positive duration and a device name.
        QVERIFY(o.value("seconds").toDouble() > 0.0);
        QVERIFY(o.value("device").isString());
        QCOMPARE(o.value("station").toString(), QSysInfo::machineHostName()); // no [Line] Station= set
        const QDateTime time = QDateTime::fromString(o.value("time").toString(), Qt::ISODate);
        // A trailing Z marks UTC, and the time lies within this row's run.
        QVERIFY(o.value("time").toString().endsWith(QLatin1Char('Z')));
        QVERIFY(time >= started && time <= QDateTime::currentDateTimeUtc());
        // run_id is 32 lower-case hex characters.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(o.value("run_id").toString()).hasMatch(),
                 qPrintable(o.value("run_id").toString()));
        // The run's marker went with its end.
        QCOMPARE(QDir(f.ws.app(QStringLiteral("History"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("updates.jsonl")});
    }

    // A recovery cut off once it has chosen its image: the marker it leaves names that image and
    // the model it is for, so the interrupted line says what was being written.
    void interruptedRecoveryNamesItsImage_data()
    {
        QTest::addColumn<Run>("run");
        QTest::addColumn<int>("cutAt"); // the help code shown when the process dies
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("file");
        QTest::newRow("emergency") << Run::EmergencyRecovered << 26 << "emergency" << "Orvanta 5120" << 12
                                   << "Orvanta 5120 MAIN.OV1";
        QTest::newRow("secondary repair") << Run::SecondaryRepaired << 32 << "fix-secondary" << "Orvanta 5121" << 13
                                          << "Orvanta 5121 SEC.OV2";
    }
    void interruptedRecoveryNamesItsImage()
    {
        QFETCH(Run, run);
        QFETCH(int, cutAt);
        QFETCH(QString, command);
        QFETCH(QString, model);
        QFETCH(int, type);
        QFETCH(QString, file);

        Flow f;
        const QDir history(f.ws.app(QStringLiteral("History")));
        // The markers as a kill at that moment would leave them.
        QMap<QString, QByteArray> left;
        // At help cutAt this copies each run-*.running marker; the run then completes and removes
        // its marker, so the copies stand for the files a kill would have left.
        const QString programmed = Perform(f, run, {}, [&](int code) {
            if (code != cutAt)
                return;
            for (const QString &name : history.entryList({QStringLiteral("run-*.running")}, QDir::Files)) {
                QFile marker(history.filePath(name));
                if (marker.open(QIODevice::ReadOnly))
                    left.insert(name, marker.readAll());
            }
        });
        // Exactly one run was in progress at that moment.
        QCOMPARE(left.size(), 1);
        // Removing the completed run's line and putting the markers back leaves the history as it
        // stood at the cut.
        QVERIFY(QFile::remove(history.filePath(QStringLiteral("updates.jsonl"))));
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            QFile marker(history.filePath(it.key()));
            QVERIFY(marker.open(QIODevice::WriteOnly));
            marker.write(it.value());
        }

        // An empty list is expected back, and the marker must become a line marked interrupted.
        QCOMPARE(RecoverInterruptedRuns(f.ws.session.paths.AppPath), QStringList());
        const QList<QJsonObject> lines = HistoryLines(f.ws);
        QCOMPARE(lines.size(), 1);
        const QJsonObject o = lines.first();
        QCOMPARE(o.value("interrupted").toBool(), true);
        QCOMPARE(o.value("command").toString(), command);
        // Port 2, which Perform uses for both recoveries.
        QCOMPARE(o.value("com").toInt(), 3);
        QCOMPARE(o.value("model").toString(), model);
        QCOMPARE(o.value("type").toInt(), type);
        QCOMPARE(o.value("package").toString(), file);
        QCOMPARE(o.value("package_sha256").toString(), Sha256Of(programmed));
        // Recovery removes the marker it turned into a line.
        QVERIFY(history.entryList({QStringLiteral("run-*")}, QDir::AllEntries | QDir::Hidden | QDir::System).isEmpty());
    }

    // Each run is a run of its own: two updates, two ids.
    void everyRunHasItsOwnId()
    {
        Flow f;
        // Two panels told apart by serial, so loading stops at help 4 and each OrvantaSelected
        // runs one update.
        f.add(4, Panel(12));
        f.add(9, Panel(12, {0, 0, 0, 2}));
        const QString pack = f.ws.writePackage(QStringLiteral("P7.OVF"), Details(12, {2, 5}, {1, 3}));
        UpdateWorkflow &flow = f.start();
        f.load(pack);
        QCOMPARE(f.helps.last(), 4);
        flow.OrvantaSelected(4);
        flow.OrvantaSelected(9);
        const QList<QJsonObject> lines = HistoryLines(f.ws);
        QCOMPARE(lines.size(), 2);
        const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
        const QString one = lines[0].value("run_id").toString(), other = lines[1].value("run_id").toString();
        QVERIFY2(hex.match(one).hasMatch(), qPrintable(one));
        QVERIFY2(hex.match(other).hasMatch(), qPrintable(other));
        // Two separate runs must not share an id.
        QVERIFY(one != other);
    }

    // A history that cannot be written is said once and changes nothing else.
    void unwritableHistoryDoesNotStopTheUpdate()
    {
        Flow f;
        f.add(4, Panel(12));
        f.add(9, Panel(12, {0, 0, 0, 2}));
        const QString pack = f.ws.writePackage(QStringLiteral("P7.OVF"), Details(12, {2, 5}, {1, 3}));
        // A directory at the file's path makes every append fail.
        QVERIFY(QDir().mkpath(f.ws.app(QStringLiteral("History/updates.jsonl")))); // a directory in its place
        UpdateWorkflow &flow = f.start();
        QStringList reports;
        // A history of its own, so onFailure is set before the first run.
        flow.history = std::make_shared<UpdateHistory>(f.ws.session.paths.AppPath);
        flow.history->onFailure = [&](const QString &reason) { reports << reason; };
        f.load(pack);
        QCOMPARE(f.helps.last(), 4);
        flow.OrvantaSelected(4);
        // Both runs end on the same help, 24.
        QCOMPARE(f.helps.last(), 24);
        flow.OrvantaSelected(9); // a second run: no second report
        QCOMPARE(f.helps.last(), 24);
        // Both failed writes give a single report, and that report names the file.
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.first().contains(QLatin1String("updates.jsonl")), qPrintable(reports.first()));
    }
};

QTEST_GUILESS_MAIN(RunHistoryTest)
#include "tst_run_history.moc"
