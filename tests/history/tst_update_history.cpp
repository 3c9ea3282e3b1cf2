// The history file: whole lines, never mixed, and a failure that is said once.
#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <unistd.h>

#include "RunMarker.h"
#include "UpdateHistory.h"

using namespace orv;

namespace {

HistoryEntry Entry(int com, const QString &package)
{
    HistoryEntry e;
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

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class UpdateHistoryTest : public QObject {
    Q_OBJECT
private slots:
    void lineHoldsEveryField()
    {
        const QByteArray line = HistoryLine(Entry(3, QStringLiteral("P.OVF")));
        QVERIFY(line.endsWith('\n'));
        QCOMPARE(line.count('\n'), 1);
        const QJsonObject o = QJsonDocument::fromJson(line).object();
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
        QCOMPARE(o.value("seconds").toDouble(), 41.3);
        QVERIFY(o.value("version").isString());

        HistoryEntry unsignedRun = Entry(3, QStringLiteral("P.OVF"));
        unsignedRun.signer.reset();
        const QJsonObject u = QJsonDocument::fromJson(HistoryLine(unsignedRun)).object();
        QVERIFY(u.contains(QLatin1String("signer")) && u.value("signer").isNull());
    }

    // A run whose process died leaves its marker; the next start makes it the run's line, marked
    // interrupted, once. A run still under way (its marker held) is left alone.
    void markersOfDeadRunsBecomeLines()
    {
        QTemporaryDir app;
        QVERIFY(QDir(app.path()).mkpath(QStringLiteral("History")));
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
        QVERIFY(f.setFileTime(QDateTime(QDate(2026, 12, 12), QTime(10, 0, 42, 500), QTimeZone::utc()),
                              QFileDevice::FileModificationTime));
        f.close();
        const RunMarker running(app.path(), Entry(4, QStringLiteral("Q.OVF")));

        RecoverInterruptedRuns(app.path());
        RecoverInterruptedRuns(app.path()); // a second start finds nothing more

        QList<QJsonObject> lines;
        int damaged = 0;
        QString reason;
        QVERIFY(UpdateHistory::Read(UpdateHistory::FilePathFor(app.path()), lines, &damaged, &reason));
        QCOMPARE(lines.size(), 1);
        const QJsonObject o = lines.first();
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

    // Runs on several threads, and a second writer on the same file (as another process is),
    // append at once: every line comes out whole.
    void runsAtOnceNeverMixWithinALine()
    {
        QTemporaryDir dir;
        UpdateHistory one(dir.path()), other(dir.path());
        constexpr int Threads = 8, Lines = 100;
        const QString longName = QString(3000, QLatin1Char('x')) + QStringLiteral(".OVF"); // beyond one pipe buffer
        QList<QThread *> threads;
        for (int t = 0; t < Threads; ++t) {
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
        QCOMPARE(lines.size(), Threads * Lines + 1);
        QVERIFY(lines.last().isEmpty());
        QMap<int, int> perPort;
        for (int k = 0; k < lines.size() - 1; ++k) {
            const QJsonObject o = QJsonDocument::fromJson(lines[k]).object();
            QVERIFY2(o.value("package").toString().endsWith(longName), lines[k].left(80).constData());
            ++perPort[o.value("com").toInt()];
        }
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
        f.write("{\"time\":\"2026-12-11T09:00:00Z\",\"command\":\"update\"}\n{\"time\":\"2026-12-11T09:0");
        f.close();

        UpdateHistory history(dir.path());
        QVERIFY(history.append(Entry(4, QStringLiteral("P.OVF"))));
        QList<QJsonObject> entries;
        int damaged = -1;
        QString reason;
        QVERIFY(UpdateHistory::Read(path, entries, &damaged, &reason));
        QCOMPARE(damaged, 1);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[1].value("com").toInt(), 4);
    }

    // A file that cannot be written: false each time, said once, with the file named.
    void unwritableFileIsReportedOnce()
    {
        QTemporaryDir dir;
        const QString path = UpdateHistory::FilePathFor(dir.path());
        QVERIFY(QDir().mkpath(path)); // a directory where the file should be: refused even to root
        UpdateHistory history(dir.path());
        QStringList reports;
        history.onFailure = [&](const QString &reason) { reports << reason; };
        QVERIFY(!history.append(Entry(1, QStringLiteral("P.OVF"))));
        QVERIFY(!history.append(Entry(2, QStringLiteral("P.OVF"))));
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.first().contains(QDir::toNativeSeparators(path)), qPrintable(reports.first()));
    }

    void readOnlyFileIsReported()
    {
        if (::geteuid() == 0)
            QSKIP("root writes through a read-only mode");
        QTemporaryDir dir;
        UpdateHistory history(dir.path());
        QVERIFY(history.append(Entry(1, QStringLiteral("P.OVF"))));
        QFile::setPermissions(history.filePath(), QFileDevice::ReadOwner);
        int reports = 0;
        history.onFailure = [&](const QString &) { ++reports; };
        QVERIFY(!history.append(Entry(2, QStringLiteral("P.OVF"))));
        QCOMPARE(reports, 1);
        QCOMPARE(ReadAll(history.filePath()).count('\n'), 1); // the earlier line untouched
    }
};

QTEST_GUILESS_MAIN(UpdateHistoryTest)
#include "tst_update_history.moc"
