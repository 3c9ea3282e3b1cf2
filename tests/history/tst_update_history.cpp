// The history file: whole lines, never mixed, and a failure that is said once.
#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QThread>
#include <QTimeZone>
#include <QSysInfo>

#include <sys/stat.h>
#include <unistd.h>

#include "InterruptedRuns.h"
#include "RunId.h"
#include "RunMarker.h"
#include "UpdateHistory.h"

using namespace orv;

namespace {

// Two well-formed run ids. RunA is the id in MarkerA's name and in every Entry line; RunB stands
// for any other run.
const QString RunA = QStringLiteral("5f0c3a9e1b2d4c6e8a0f1e2d3c4b5a69");
const QString RunB = QStringLiteral("0123456789abcdef0123456789abcdef");
// The marker a run of PID 4242 started at 2026-12-12 10:00:05 UTC leaves.
const QString MarkerA = QStringLiteral("run-20261212T100005000-4242-5f0c3a9e1b2d4c6e8a0f1e2d3c4b5a69.running");

// Builds a finished, successful run on port `com` with every field set except sec_after, which
// lineHoldsEveryField expects as null. Tests change single fields of the result.
HistoryEntry Entry(int com, const QString &package)
{
    HistoryEntry e;
    e.runId = RunA;
    e.time = QDateTime(QDate(2026, 12, 12), QTime(10, 0, 5), QTimeZone::utc());
    e.command = QStringLiteral("update");
    e.com = com;
    e.device = QStringLiteral("/dev/ttyUSB0");
    e.type = 12;
    e.model = QStringLiteral("Orvanta 5120");
    e.serial = QStringLiteral("0.0.0.42");
    e.mainBefore = FirmwareCode{3, 17};
    e.secBefore = FirmwareCode{2, 5};
    e.mainAfter = FirmwareCode{3, 18};
    e.package = package;
    e.packageSha256 = QStringLiteral("ab12");
    e.signer = QStringLiteral("50D7C9468F3CAA39");
    e.ok = true;
    e.help = 24;
    e.seconds = 41.26;
    return e;
}

// A missing or unopenable file reads as empty, so checks on absent files compare against an empty
// array.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns true only when the file opened and every byte was written; opening truncates an existing
// file.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A marker's content as this program writes it: the run `runId` of PID `pid`, whose line names
// `lineRunId`.
QByteArray MarkerContent(const QString &runId, int pid, const QString &lineRunId)
{
    // Placeholders fill by number: %1 is the marker's run id, %2 its PID and %3 the run id inside
    // its line. Under MarkerA's name, MarkerContent(RunA, 4242, RunA) matches the name on all
    // three. Changing any one argument gives one of the foreign-marker rows below.
    return QStringLiteral(R"({"line":{"com":3,"command":"update","device":"/dev/ttyUSB0","help":null,)"
                          R"("main_after":null,"main_before":"3.17","model":"Orvanta 5120","ok":false,)"
                          R"("package":"P.OVF","package_sha256":"ab12","run_id":"%3","sec_after":null,)"
                          R"("sec_before":"2.5","seconds":0,"serial":"0.0.0.42","signer":null,)"
                          R"("time":"2026-12-12T10:00:05Z","type":12,"version":"1.0.0"},)"
                          R"("pid":%2,"run_id":"%1","started":"20261212T100005000"})")
               .arg(runId)
               .arg(pid)
               .arg(lineRunId)
               .toUtf8()
        + '\n';
}

// The bare line a marker of the older form holds, for port `com`.
QByteArray OldMarkerContent(int com)
{
    // A bare history line with no run_id and no station. It serves both as an older marker's
    // content and as a line written before stations were recorded.
    return QStringLiteral(R"({"command":"update","com":%1,"device":"/dev/ttyUSB0","help":null,"main_after":null,)"
                          R"("main_before":"3.17","model":"Orvanta 5120","ok":false,"package":"P.OVF","package_sha256":"ab12",)"
                          R"("sec_after":null,"sec_before":"2.5","seconds":0,"serial":"0.0.0.42","signer":null,)"
                          R"("time":"2026-12-12T10:00:05Z","type":12,"version":"1.0.0"})")
               .arg(com)
               .toUtf8()
        + '\n';
}

// Discards Read's result, damaged count and reason, so a missing or refused history reads as no
// lines.
QList<QJsonObject> Lines(const QString &app)
{
    QList<QJsonObject> lines;
    int damaged = 0;
    QString reason;
    UpdateHistory::Read(UpdateHistory::FilePathFor(app), lines, &damaged, &reason);
    return lines;
}

// The uid 65534 ("nobody") is another user to a suite run as root.
constexpr uid_t Nobody = 65534;

// What is planted where the tool expects a file of its own.
enum class Plant { LinkToFile, DanglingLink, Pipe, Directory, OtherUsers };

// Makes `plant` at `path`; a link points at `target`, which holds "mine\n" when it exists.
bool PlantAt(Plant plant, const QString &path, const QString &target)
{
    // Each case returns whether planting worked, and every caller verifies that before going on.
    // LinkToFile writes the target first so a test can later check that its "mine\n" is untouched.
    switch (plant) {
    case Plant::LinkToFile:
        return WriteFile(target, "mine\n") && QFile::link(target, path);
    case Plant::DanglingLink:
        return QFile::link(target, path);
    case Plant::Pipe:
        return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
    case Plant::Directory:
        return QDir().mkpath(path);
    case Plant::OtherUsers:
        // chown to another user succeeds only for root, which is why the OtherUsers rows are
        // skipped otherwise.
        return WriteFile(path, "{}\n") && ::chown(QFile::encodeName(path).constData(), Nobody, Nobody) == 0;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

} // namespace

// Registering Plant as a metatype lets it serve as a test data column read with QFETCH.
Q_DECLARE_METATYPE(Plant)

class UpdateHistoryTest : public QObject {
    Q_OBJECT
private slots:
    void lineHoldsEveryField()
    {
        const QByteArray line = HistoryLine(Entry(3, QStringLiteral("P.OVF")));
        // The single newline sits at the end, so a line can be appended and read back as exactly
        // one record.
        QVERIFY(line.endsWith('\n'));
        QCOMPARE(line.count('\n'), 1);
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        QCOMPARE(o.value("run_id").toString(), QStringLiteral("5f0c3a9e1b2d4c6e8a0f1e2d3c4b5a69"));
        QCOMPARE(o.value("time").toString(), QStringLiteral("2026-12-12T10:00:05Z"));
        QCOMPARE(o.value("command").toString(), QStringLiteral("update"));
        QCOMPARE(o.value("com").toInt(), 3);
        QCOMPARE(o.value("device").toString(), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(o.value("model").toString(), QStringLiteral("Orvanta 5120"));
        QCOMPARE(o.value("type").toInt(), 12);
        QCOMPARE(o.value("serial").toString(), QStringLiteral("0.0.0.42"));
        QCOMPARE(o.value("main_before").toString(), QStringLiteral("3.17"));
        QCOMPARE(o.value("sec_before").toString(), QStringLiteral("2.5"));
        QCOMPARE(o.value("main_after").toString(), QStringLiteral("3.18"));
        QVERIFY(o.value("sec_after").isNull()); // the final identification did not say
        QCOMPARE(o.value("package").toString(), QStringLiteral("P.OVF"));
        QCOMPARE(o.value("package_sha256").toString(), QStringLiteral("ab12"));
        QCOMPARE(o.value("signer").toString(), QStringLiteral("50D7C9468F3CAA39"));
        QCOMPARE(o.value("ok").toBool(), true);
        QCOMPARE(o.value("help").toInt(), 24);
        // Seconds are kept to a tenth: 41.26 reads back as 41.3.
        QCOMPARE(o.value("seconds").toDouble(), 41.3);
        QVERIFY(o.value("version").isString());

        HistoryEntry unsignedRun = Entry(3, QStringLiteral("P.OVF"));
        // A reset signer is still written, as an explicit null key rather than a missing one.
        unsignedRun.signer.reset();
        const QJsonObject u = QJsonDocument::fromJson(HistoryLine(unsignedRun)).object();
        QVERIFY(u.contains(QLatin1String("signer")) && u.value("signer").isNull());

        HistoryEntry noId = Entry(3, QStringLiteral("P.OVF"));
        // An empty run id is also written as null, not as an empty string.
        noId.runId.clear();
        const QJsonObject n = QJsonDocument::fromJson(HistoryLine(noId)).object();
        QVERIFY(n.contains(QLatin1String("run_id")) && n.value("run_id").isNull());
    }

    // A run tried again at a panel names its try and the first run; other lines keep their keys.
    void retryKeysOnlyWhenSet()
    {
        HistoryEntry retry = Entry(3, QStringLiteral("P.OVF"));
        retry.attempt = 2;
        retry.firstRunId = QStringLiteral("0123456789abcdef0123456789abcdef");
        const QJsonObject r = QJsonDocument::fromJson(HistoryLine(retry)).object();
        QCOMPARE(r.value("attempt"), QJsonValue(2));
        QCOMPARE(r.value("first_run_id"), QJsonValue(QStringLiteral("0123456789abcdef0123456789abcdef")));

        const QJsonObject first = QJsonDocument::fromJson(HistoryLine(Entry(3, QStringLiteral("P.OVF")))).object();
        // A first try writes neither retry key, so lines of runs that were never retried keep
        // their usual key set.
        QVERIFY(!first.contains(QLatin1String("attempt")));
        QVERIFY(!first.contains(QLatin1String("first_run_id")));
    }

    // The bench a line names: [Line] Station= when set, else the host name; a key of its own in
    // a line that otherwise holds what it always held.
    void lineNamesItsStation_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("station");
        // Empty and blank settings both fall back to the host name; a set value is trimmed of
        // surrounding spaces.
        QTest::newRow("no setting: the host name") << QString() << QSysInfo::machineHostName();
        QTest::newRow("blank setting: the host name") << QStringLiteral("   ") << QSysInfo::machineHostName();
        QTest::newRow("[Line] Station=") << QStringLiteral("bench-7") << QStringLiteral("bench-7");
        QTest::newRow("[Line] Station=, spaces around") << QStringLiteral(" Line 2 / bench 3 ") << QStringLiteral("Line 2 / bench 3");
    }
    void lineNamesItsStation()
    {
        QFETCH(QString, configured);
        QFETCH(QString, station);
        // An empty host name would let the fallback rows pass without testing anything.
        QVERIFY(!QSysInfo::machineHostName().isEmpty());
        QCOMPARE(StationName(configured), station);
        HistoryEntry e = Entry(3, QStringLiteral("P.OVF"));
        e.station = configured;
        const QJsonObject o = QJsonDocument::fromJson(HistoryLine(e)).object();
        QCOMPARE(o.value("station").toString(), station);
        // QJsonObject keeps its keys sorted, so after removing station the list is compared in
        // alphabetical order. The line must carry exactly these keys, including failure, which
        // Entry never sets.
        QStringList keys = o.keys();
        QVERIFY(keys.removeOne(QStringLiteral("station")));
        QCOMPARE(keys, QString("com command device failure help main_after main_before model ok package package_sha256 run_id "
                               "sec_after sec_before seconds serial signer time type version").split(QLatin1Char(' ')));

        // The marker holds it too, so an interrupted run's line names its bench.
        QTemporaryDir app;
        // The application path is given with a trailing slash; the marker's file name must still
        // parse below.
        RunMarker marker(app.path() + QLatin1Char('/'), e);
        const QByteArray content = ReadAll(marker.filePath());
        const auto name = RunMarker::ParseFileName(QFileInfo(marker.filePath()).fileName());
        QVERIFY(name);
        // The line read back from the marker must name the station, and so must the interrupted
        // line built from it.
        const auto line = RunMarker::LineOf(*name, content);
        QVERIFY(line);
        QCOMPARE(line->value("station").toString(), station);
        QCOMPARE(InterruptedLine(*line, 1).value("station").toString(), station);
    }

    // A line written before stations were recorded reads as it did, without one.
    void olderLineWithoutStationReads()
    {
        QTemporaryDir app;
        const QString path = UpdateHistory::FilePathFor(app.path());
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // The first line is an old-form line for port 4 with no station, the second a current line
        // for port 5. Both must read as undamaged.
        QVERIFY(WriteFile(path, OldMarkerContent(4) + HistoryLine(Entry(5, QStringLiteral("Q.OVF")))));
        QList<QJsonObject> lines;
        int damaged = -1;
        QString reason;
        QVERIFY2(UpdateHistory::Read(path, lines, &damaged, &reason), qPrintable(reason));
        QCOMPARE(damaged, 0);
        QCOMPARE(lines.size(), 2);
        QVERIFY(!lines[0].contains(QLatin1String("station")));
        QCOMPARE(lines[0].value("com").toInt(), 4);
        QCOMPARE(lines[1].value("station").toString(), QSysInfo::machineHostName());
    }

    void runIdsAreRandomHex()
    {
        // Two fresh ids must each be 32 lowercase hex digits and must differ from each other.
        const QString one = NewRunId(), other = NewRunId();
        const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
        QVERIFY2(hex.match(one).hasMatch(), qPrintable(one));
        QVERIFY2(hex.match(other).hasMatch(), qPrintable(other));
        QVERIFY(one != other);
    }

    // A run whose process died leaves its marker; the next start makes it the run's line, marked
    // interrupted, once. A run still under way (its marker held) is left alone.
    void markersOfDeadRunsBecomeLines()
    {
        QTemporaryDir app;
        QVERIFY(QDir(app.path()).mkpath(QStringLiteral("History")));
        // An older marker name that ends in the port, COM3, holding a bare line for port 3. The
        // foreign-entry test below rejects the same form when the name's port and the line's port
        // differ.
        const QString dead = app.filePath(QStringLiteral("History/run-20261212T100005000-4242-COM3.running"));
        QFile f(dead);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"command":"update","com":3,"device":"/dev/ttyUSB0","help":null,"main_after":null,)"
                R"("main_before":"3.17","model":"Orvanta 5120","ok":false,"package":"P.OVF","package_sha256":"ab12",)"
                R"("sec_after":null,"sec_before":"2.5","seconds":0,"serial":"0.0.0.42","signer":null,)"
                R"("time":"2026-12-12T10:00:05Z","type":12,"version":"1.0.0"})"
                "\n");
        f.close();
        // Its last sign of progress, 37.5 s after its start.
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The marker's modification time is the run's last progress. The name says the run started
        // at 10:00:05.000 and the file was touched at 10:00:42.500, so the recovered line's
        // seconds is 42.5 - 5.0 = 37.5.
        QVERIFY(f.setFileTime(QDateTime(QDate(2026, 12, 12), QTime(10, 0, 42, 500), QTimeZone::utc()),
                              QFileDevice::FileModificationTime));
        f.close();
        // This marker stays alive through recovery; a marker whose RunMarker object still exists
        // is held and must be left in place.
        const RunMarker running(app.path(), Entry(4, QStringLiteral("Q.OVF")));

        RecoverInterruptedRuns(app.path());
        // The first recovery removes the dead marker, so the second must add no line.
        RecoverInterruptedRuns(app.path()); // a second start finds nothing more

        QList<QJsonObject> lines;
        int damaged = 0;
        QString reason;
        QVERIFY(UpdateHistory::Read(UpdateHistory::FilePathFor(app.path()), lines, &damaged, &reason));
        QCOMPARE(lines.size(), 1);
        const QJsonObject o = lines.first();
        // The recovered line says interrupted and not ok, with help null; com, main_before and
        // package are copied from the marker's line.
        QCOMPARE(o.value("interrupted").toBool(), true);
        QCOMPARE(o.value("ok").toBool(), false);
        QVERIFY(o.contains(QLatin1String("help")) && o.value("help").isNull());
        QCOMPARE(o.value("seconds").toDouble(), 37.5);
        QCOMPARE(o.value("com").toInt(), 3);
        QCOMPARE(o.value("main_before").toString(), QStringLiteral("3.17"));
        QCOMPARE(o.value("package").toString(), QStringLiteral("P.OVF"));
        QVERIFY(!QFile::exists(dead));
        QVERIFY(QFile::exists(running.filePath())); // held: its run is under way
    }

    // A run of this program's marker that nobody holds becomes one line, whatever moment the kill
    // came: when the run's own line made it to the history, only the marker goes.
    void markerGivesOneLinePerRun_data()
    {
        // Each row gives a finished line already in the history (or none), then the run ids and
        // interrupted flags the history must end with, in file order.
        QTest::addColumn<QString>("lineThere"); // run id of a line the history holds; "" none
        QTest::addColumn<QStringList>("runIds");
        QTest::addColumn<QList<bool>>("interrupted");
        QTest::newRow("killed before its line") << QString() << QStringList{RunA} << QList<bool>{true};
        QTest::newRow("killed between its line and the marker's removal")
            << RunA << QStringList{RunA} << QList<bool>{false};
        // The other run's line stays first, and the recovered run's line is appended after it.
        QTest::newRow("another run's line there") << RunB << QStringList{RunB, RunA} << QList<bool>{false, true};
    }
    void markerGivesOneLinePerRun()
    {
        QFETCH(QString, lineThere);
        QFETCH(QStringList, runIds);
        QFETCH(QList<bool>, interrupted);
        QTemporaryDir app;
        if (!lineThere.isEmpty()) {
            HistoryEntry done = Entry(3, QStringLiteral("P.OVF"));
            done.runId = lineThere;
            // A finished line is written before the marker appears, as when a run's own line
            // reached the history but its marker survived the kill.
            QVERIFY(UpdateHistory(app.path()).append(done));
        }
        QVERIFY(QDir(app.path()).mkpath(QStringLiteral("History")));
        const QString marker = app.filePath(QStringLiteral("History/") + MarkerA);
        QVERIFY(WriteFile(marker, MarkerContent(RunA, 4242, RunA)));

        // Recovery reports nothing on both calls: this program's own marker is either turned into
        // a line or just removed, without a message.
        QCOMPARE(RecoverInterruptedRuns(app.path()), QStringList());
        QCOMPARE(RecoverInterruptedRuns(app.path()), QStringList());

        // In every row the marker is gone afterwards.
        QVERIFY(!QFile::exists(marker));
        const QList<QJsonObject> lines = Lines(app.path());
        QCOMPARE(lines.size(), runIds.size());
        for (int k = 0; k < lines.size(); ++k) {
            QCOMPARE(lines[k].value("run_id").toString(), runIds[k]);
            QCOMPARE(lines[k].value("interrupted").toBool(), interrupted[k]);
            QCOMPARE(lines[k].value("ok").toBool(), !interrupted[k]);
            QCOMPARE(lines[k].value("com").toInt(), 3);
            QCOMPARE(lines[k].value("package").toString(), QStringLiteral("P.OVF"));
        }
    }

    // Only what this program made under History/ is believed; the rest is left where it is and
    // said once, and never followed.
    void foreignEntriesAreIgnoredAndReported_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        // `told` is the report text after the entry's path; `stays` says whether the entry must
        // still exist afterwards.
        QTest::addColumn<QString>("told"); // after the entry's path; "" nothing
        QTest::addColumn<bool>("stays");
        QTest::newRow("marker linked to a marker elsewhere")
            << MarkerA << "link" << "ignored: it is a symbolic link" << true;
        QTest::newRow("link under another name")
            << "updates.old" << "link" << "ignored: it is not a file this program made" << true;
        QTest::newRow("another file") << "notes.txt" << "file" << "ignored: it is not a file this program made" << true;
        QTest::newRow("marker's run id differs from its name")
            << MarkerA << "run id" << "ignored: it is not a run marker this program made" << true;
        QTest::newRow("marker's PID differs from its name")
            << MarkerA << "pid" << "ignored: it is not a run marker this program made" << true;
        QTest::newRow("marker's line names another run")
            << MarkerA << "line run id" << "ignored: it is not a run marker this program made" << true;
        QTest::newRow("marker that is no JSON")
            << MarkerA << "damaged" << "ignored: it is not a run marker this program made" << true;
        QTest::newRow("older marker for another port")
            << "run-20261212T100005000-4242-COM4.running" << "old"
            << "ignored: it is not a run marker this program made" << true;
        QTest::newRow("directory named as a marker") << MarkerA << "directory" << "ignored: it is not a regular file" << true;
        QTest::newRow("another user's marker")
            << MarkerA << "other user" << "ignored: it is owned by nobody, not by root" << true;
        // A rewrite a kill stopped before the rename: the marker itself still says everything.
        QTest::newRow("leftover of a marker's rewrite") << MarkerA + ".tmp" << "file" << QString() << false;
    }
    void foreignEntriesAreIgnoredAndReported()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, told);
        QFETCH(bool, stays);
        // Only root can hand a file to the nobody user.
        if (kind == QLatin1String("other user") && ::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        // `elsewhere` is a second directory, outside History/, that holds link targets.
        QTemporaryDir app, elsewhere;
        QVERIFY(QDir(app.path()).mkpath(QStringLiteral("History")));
        const QString path = app.filePath(QStringLiteral("History/") + name);
        const QString target = elsewhere.filePath(QStringLiteral("target"));
        const QByteArray good = MarkerContent(RunA, 4242, RunA);
        if (kind == QLatin1String("link")) {
            QVERIFY(WriteFile(target, good));
            QVERIFY(QFile::link(target, path));
        } else if (kind == QLatin1String("file")) {
            QVERIFY(WriteFile(path, good));
        } else if (kind == QLatin1String("run id")) {
            QVERIFY(WriteFile(path, MarkerContent(RunB, 4242, RunB)));
        } else if (kind == QLatin1String("pid")) {
            QVERIFY(WriteFile(path, MarkerContent(RunA, 4243, RunA)));
        } else if (kind == QLatin1String("line run id")) {
            QVERIFY(WriteFile(path, MarkerContent(RunA, 4242, RunB)));
        } else if (kind == QLatin1String("damaged")) {
            // The first 40 bytes of a good marker, which are not valid JSON.
            QVERIFY(WriteFile(path, good.left(40)));
        } else if (kind == QLatin1String("old")) {
            // The content names port 3 while the row's file name ends in COM4.
            QVERIFY(WriteFile(path, OldMarkerContent(3)));
        } else if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("other user")) {
            QVERIFY(WriteFile(path, good));
            QCOMPARE(::chown(QFile::encodeName(path).constData(), Nobody, Nobody), 0);
        }

        // A report is the entry's path, a space and the reason. The .tmp leftover row expects no
        // report and its file removed.
        const QStringList expected = told.isEmpty() ? QStringList() : QStringList{path + QLatin1Char(' ') + told};
        QCOMPARE(RecoverInterruptedRuns(app.path()), expected);
        // Each foreign entry is reported on the first start only.
        QCOMPARE(RecoverInterruptedRuns(app.path()), QStringList()); // said once

        // exists() follows a link, so isSymLink() is also asked in order to see the link itself
        // whatever its target.
        QCOMPARE(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), stays);
        // Nothing foreign becomes a line, and the history file is not even created.
        QVERIFY(Lines(app.path()).isEmpty());
        QVERIFY(!QFile::exists(UpdateHistory::FilePathFor(app.path())));
        // The link's target still holds the good marker, so it was neither removed nor rewritten
        // through the link.
        if (kind == QLatin1String("link"))
            QCOMPARE(ReadAll(target), good);
    }

    // A marker whose line cannot be written stays, and the reason is said.
    void markerStaysWhenItsLineCannotBeWritten_data()
    {
        QTest::addColumn<Plant>("plant");
        QTest::addColumn<QString>("why");
        QTest::newRow("history is a directory") << Plant::Directory << "it is not a regular file";
        QTest::newRow("history is a link") << Plant::LinkToFile << "it is a symbolic link";
        QTest::newRow("history is another user's") << Plant::OtherUsers << "it is owned by nobody, not by root";
    }
    void markerStaysWhenItsLineCannotBeWritten()
    {
        QFETCH(Plant, plant);
        QFETCH(QString, why);
        if (plant == Plant::OtherUsers && ::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QTemporaryDir app, elsewhere;
        QVERIFY(QDir(app.path()).mkpath(QStringLiteral("History")));
        const QString history = UpdateHistory::FilePathFor(app.path());
        const QString target = elsewhere.filePath(QStringLiteral("target"));
        // The history path is planted before the marker is written, so recovery meets it when
        // adding the marker's line.
        QVERIFY(PlantAt(plant, history, target));
        const QString marker = app.filePath(QStringLiteral("History/") + MarkerA);
        QVERIFY(WriteFile(marker, MarkerContent(RunA, 4242, RunA)));

        // The report names the marker kept, the history's path, and the same reason a direct write
        // gives.
        QCOMPARE(RecoverInterruptedRuns(app.path()),
                 QStringList{QStringLiteral("run marker %1 kept: cannot read the update history %2: %3").arg(marker, history, why)});
        QCOMPARE(RecoverInterruptedRuns(app.path()), QStringList()); // said once
        // The marker keeps its exact bytes for a later start.
        QCOMPARE(ReadAll(marker), MarkerContent(RunA, 4242, RunA));
        // Nothing was written through the link: its target still holds "mine\n".
        if (plant == Plant::LinkToFile)
            QCOMPARE(ReadAll(target), QByteArray("mine\n"));
    }

    // The history file is the user's own regular file: a link is never followed, another user's
    // file never written or believed.
    void historyFileIsTheUsersOwn_data()
    {
        QTest::addColumn<Plant>("plant");
        QTest::addColumn<QString>("why");
        QTest::newRow("link to a file") << Plant::LinkToFile << "it is a symbolic link";
        QTest::newRow("link to no file") << Plant::DanglingLink << "it is a symbolic link";
        QTest::newRow("pipe") << Plant::Pipe << "it is not a regular file";
        QTest::newRow("another user's file") << Plant::OtherUsers << "it is owned by nobody, not by root";
    }
    void historyFileIsTheUsersOwn()
    {
        QFETCH(Plant, plant);
        QFETCH(QString, why);
        if (plant == Plant::OtherUsers && ::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QTemporaryDir app, elsewhere;
        QVERIFY(QDir(app.path()).mkpath(QStringLiteral("History")));
        const QString path = UpdateHistory::FilePathFor(app.path());
        const QString target = elsewhere.filePath(QStringLiteral("target"));
        // Nothing is written before `append`, so the planted entry is the first thing it meets.
        QVERIFY(PlantAt(plant, path, target));

        UpdateHistory history(app.path());
        QStringList reports;
        // onFailure collects each report; this one failed append must produce exactly one.
        history.onFailure = [&](const QString &reason) { reports << reason; };
        QVERIFY(!history.append(Entry(1, QStringLiteral("P.OVF"))));
        QCOMPARE(reports, QStringList{QStringLiteral("cannot write the update history %1: %2").arg(path, why)});

        QList<QJsonObject> entries;
        QString reason;
        // Read refuses the same file with the same reason, and it accepts a null damaged pointer.
        QVERIFY(!UpdateHistory::Read(path, entries, nullptr, &reason));
        QCOMPARE(reason, why);

        if (plant == Plant::LinkToFile)
            QCOMPARE(ReadAll(target), QByteArray("mine\n"));
        // The dangling link is not followed into creating its target.
        if (plant == Plant::DanglingLink)
            QVERIFY(!QFile::exists(target));
        // Another user's file keeps its content.
        if (plant == Plant::OtherUsers)
            QCOMPARE(ReadAll(path), QByteArray("{}\n"));
    }

    // A marker's rewrite replaces it whole under the same name and it stays held throughout.
    void markerRewriteKeepsItHeld()
    {
        QTemporaryDir app;
        // A marker for a run whose model and package are not yet known: type 0, with an empty
        // model and package.
        HistoryEntry start = Entry(3, QString());
        start.type = 0;
        start.model.clear();
        std::optional<RunMarker> marker(std::in_place, app.path(), start);
        const QString path = marker->filePath();
        // The name is built from the entry's start time to the millisecond, this process's PID and
        // the run id.
        QCOMPARE(QFileInfo(path).fileName(),
                 QStringLiteral("run-20261212T100005000-%1-5f0c3a9e1b2d4c6e8a0f1e2d3c4b5a69.running").arg(::getpid()));
        struct stat st {};
        // lstat reads the marker's own mode, not a link target's; only owner read and write may be
        // set.
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));

        HistoryEntry known = Entry(3, QStringLiteral("Orvanta 5120 MAIN.OV1"));
        known.runId = RunB; // the marker's own id stays
        // update rewrites the marker's content with the new entry.
        marker->update(known);

        // After the rewrite, History/ holds the marker alone (hidden and system entries included),
        // so no temporary file is left beside it.
        QCOMPARE(QDir(app.filePath(QStringLiteral("History"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(path).fileName()});
        const QJsonObject o = QJsonDocument::fromJson(ReadAll(path)).object();
        // Run id, PID and start time come from the marker's creation. The line takes package, type
        // and model from the update but keeps RunA.
        QCOMPARE(o.value("run_id").toString(), RunA);
        QCOMPARE(o.value("pid").toInteger(), qint64(::getpid()));
        QCOMPARE(o.value("started").toString(), QStringLiteral("20261212T100005000"));
        const QJsonObject line = o.value("line").toObject();
        QCOMPARE(line.value("run_id").toString(), RunA);
        QCOMPARE(line.value("package").toString(), QStringLiteral("Orvanta 5120 MAIN.OV1"));
        QCOMPARE(line.value("type").toInt(), 12);
        QCOMPARE(line.value("model").toString(), QStringLiteral("Orvanta 5120"));

        // While the object lives, recovery reports nothing, keeps the file and writes no line.
        QCOMPARE(RecoverInterruptedRuns(app.path()), QStringList());
        QVERIFY(QFile::exists(path)); // held: its run is under way
        QVERIFY(Lines(app.path()).isEmpty());

        // Destroying the RunMarker removes its file.
        marker.reset();
        QVERIFY(!QFile::exists(path));
    }

    // Runs on several threads, and a second writer on the same file (as another process is),
    // append at once: every line comes out whole.
    void runsAtOnceNeverMixWithinALine()
    {
        QTemporaryDir dir;
        // Two UpdateHistory objects on one directory, each appending without any knowledge of the
        // other.
        UpdateHistory one(dir.path()), other(dir.path());
        constexpr int Threads = 8, Lines = 100;
        const QString longName = QString(3000, QLatin1Char('x')) + QStringLiteral(".OVF"); // beyond one pipe buffer
        QList<QThread *> threads;
        for (int t = 0; t < Threads; ++t) {
            // Odd-numbered threads write through `other` and even ones through `one`. Thread t
            // writes port t+1, so lines can be counted per thread.
            threads << QThread::create([&, t] {
                for (int n = 0; n < Lines; ++n)
                    (t % 2 ? other : one).append(Entry(t + 1, QString::number(n) + longName));
            });
            threads.last()->start();
        }
        for (QThread *t : threads) {
            QVERIFY(t->wait(60000));
            delete t;
        }
        const QList<QByteArray> lines = ReadAll(UpdateHistory::FilePathFor(dir.path())).split('\n');
        // 8 × 100 = 800 lines, plus the empty piece after the final newline, gives 801.
        QCOMPARE(lines.size(), Threads * Lines + 1);
        QVERIFY(lines.last().isEmpty());
        QMap<int, int> perPort;
        for (int k = 0; k < lines.size() - 1; ++k) {
            const QJsonObject o = QJsonDocument::fromJson(lines[k]).object();
            // Every line must parse and end in the long name; a line mixed with another would fail
            // one check or the other.
            QVERIFY2(o.value("package").toString().endsWith(longName), lines[k].left(80).constData());
            ++perPort[o.value("com").toInt()];
        }
        // Each port must have all 100 of its lines, so none were lost.
        for (int t = 1; t <= Threads; ++t)
            QCOMPARE(perPort.value(t), Lines);
    }

    // A line an earlier crash cut short stays damaged alone; the next one starts on its own line.
    void lineAfterACutShortOne()
    {
        QTemporaryDir dir;
        const QString path = UpdateHistory::FilePathFor(dir.path());
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One complete line, then a line cut off before its newline.
        f.write("{\"time\":\"2026-12-11T09:00:00Z\",\"command\":\"update\"}\n{\"time\":\"2026-12-11T09:0");
        f.close();

        UpdateHistory history(dir.path());
        // The append must end the cut line first, or the new record would run into it.
        QVERIFY(history.append(Entry(4, QStringLiteral("P.OVF"))));
        QList<QJsonObject> entries;
        int damaged = -1;
        QString reason;
        QVERIFY(UpdateHistory::Read(path, entries, &damaged, &reason));
        // The cut line counts as one damaged line; the complete old line and the new one are the
        // two entries.
        QCOMPARE(damaged, 1);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[1].value("com").toInt(), 4);
    }

    // A file that cannot be written: false each time, said once, with the file named.
    void unwritableFileIsReportedOnce()
    {
        QTemporaryDir dir;
        const QString path = UpdateHistory::FilePathFor(dir.path());
        // A directory at the history's path fails even for root, unlike a mode change.
        QVERIFY(QDir().mkpath(path)); // a directory where the file should be: refused even to root
        UpdateHistory history(dir.path());
        QStringList reports;
        history.onFailure = [&](const QString &reason) { reports << reason; };
        QVERIFY(!history.append(Entry(1, QStringLiteral("P.OVF"))));
        // The second failure on the same object is not reported again.
        QVERIFY(!history.append(Entry(2, QStringLiteral("P.OVF"))));
        QCOMPARE(reports.size(), 1);
        // The report names the path with native separators.
        QVERIFY2(reports.first().contains(QDir::toNativeSeparators(path)), qPrintable(reports.first()));
    }

    void readOnlyFileIsReported()
    {
        // Root writes regardless of mode bits, so this case holds only for other users.
        if (::geteuid() == 0)
            QSKIP("root writes through a read-only mode");
        QTemporaryDir dir;
        UpdateHistory history(dir.path());
        QVERIFY(history.append(Entry(1, QStringLiteral("P.OVF"))));
        // After one good line, the file is made owner-read-only.
        QFile::setPermissions(history.filePath(), QFileDevice::ReadOwner);
        int reports = 0;
        history.onFailure = [&](const QString &) { ++reports; };
        QVERIFY(!history.append(Entry(2, QStringLiteral("P.OVF"))));
        QCOMPARE(reports, 1);
        // The failed append leaves the earlier line as it was.
        QCOMPARE(ReadAll(history.filePath()).count('\n'), 1); // the earlier line untouched
    }
};

// Runs the suite without a GUI application object.
QTEST_GUILESS_MAIN(UpdateHistoryTest)
#include "tst_update_history.moc"
