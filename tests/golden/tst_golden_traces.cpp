// The four demo jobs against their recording: on every port the same bytes each way in the same
// order, each wait before a write within a tolerance of the recorded one, and the same terminal
// output and exit status. Record again with: scripts/golden-trace.sh --runs 3 BUILD_DIR tests/golden
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Record {
    int line = 0; // in the trace file, for the report
    qint64 ms = 0;
    int com = 0;
    bool write = false;
    QByteArray bytes;
};

// Consecutive records of one port in one direction. A read arrives in other pieces from run to
// run and a write may be made in other pieces, so what counts is the bytes and, for a write, the
// wait before each piece: from the port's previous record (the trace's start for its first one).
// A byte offset with no piece of its own waited 0 ms.
struct Run {
    bool write = false;
    QByteArray bytes;
    QMap<int, qint64> waits; // byte offset in the run -> ms waited before the piece starting there
    QList<Record> records;
};

// The recording holds the shortest of several runs' waits, and a timer is only ever late. Early by
// more than this is a wait dropped or shortened. It stays below a quarter of the wait and never
// passes 20 ms, so that the shortest fixed pause before a write (40 ms) cannot vanish inside it;
// the 5 ms floor is for the writes that follow a reply at once, whose few milliseconds are the
// machine's, not the protocol's.
qint64 EarlyTolerance(qint64 recordedMs)
{
    return qMax<qint64>(5, qMin<qint64>(20, recordedMs / 4));
}

// A busy two-core machine runs timers late by a hundred milliseconds and more; later than this
// is a wait added or lengthened.
qint64 LateTolerance(qint64 recordedMs)
{
    return qMax<qint64>(250, recordedMs / 10);
}

bool ParseTrace(const QByteArray &text, QList<Record> &records, QString *error)
{
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QList<QByteArray> f = lines[i].split(' ');
        Record r;
        r.line = i + 1;
        bool msOk = false, comOk = false;
        if (f.size() >= 4) {
            r.ms = f[0].toLongLong(&msOk);
            r.com = f[1].startsWith("COM") ? f[1].mid(3).toInt(&comOk) : 0;
        }
        if (!msOk || !comOk || (f.value(2) != ">" && f.value(2) != "<")) {
            *error = QStringLiteral("line %1 is no trace record: %2").arg(i + 1).arg(QString::fromLatin1(lines[i]));
            return false;
        }
        r.write = f[2] == ">";
        for (int k = 3; k < f.size(); ++k)
            r.bytes += QByteArray::fromHex(f[k]);
        records.append(r);
    }
    return true;
}

QMap<int, QList<Run>> RunsPerPort(const QList<Record> &records)
{
    QMap<int, QList<Run>> ports;
    QMap<int, qint64> lastMs;
    for (const Record &r : records) {
        QList<Run> &runs = ports[r.com];
        if (runs.isEmpty() || runs.last().write != r.write)
            runs.append(Run{r.write, {}, {}, {}});
        Run &run = runs.last();
        if (r.write)
            run.waits.insert(int(run.bytes.size()), r.ms - lastMs.value(r.com, 0));
        run.bytes += r.bytes;
        run.records.append(r);
        lastMs[r.com] = r.ms;
    }
    return ports;
}

QString Describe(const Run &run)
{
    const QByteArray hex = run.bytes.left(24).toHex(' ').toUpper();
    return QStringLiteral("%1 %2 bytes at %3 ms (line %4): %5%6")
        .arg(run.write ? QStringLiteral(">") : QStringLiteral("<"))
        .arg(run.bytes.size())
        .arg(run.records.first().ms)
        .arg(run.records.first().line)
        .arg(QString::fromLatin1(hex), run.bytes.size() > 24 ? QStringLiteral(" ...") : QString());
}

// The first difference of one port's runs with two runs of context on each side, or "".
QString FirstDifference(const QList<Run> &want, const QList<Run> &got)
{
    for (int i = 0; i < qMax(want.size(), got.size()); ++i) {
        QString what;
        if (i >= want.size() || i >= got.size()) {
            what = QStringLiteral("one trace ends here");
        } else if (want[i].write != got[i].write || want[i].bytes != got[i].bytes) {
            what = QStringLiteral("other bytes");
        } else if (want[i].write) {
            QList<int> offsets = want[i].waits.keys() + got[i].waits.keys();
            std::sort(offsets.begin(), offsets.end());
            for (const int offset : offsets) {
                const qint64 w = want[i].waits.value(offset, 0), g = got[i].waits.value(offset, 0);
                if (g < w - EarlyTolerance(w) || g > w + LateTolerance(w)) {
                    what = QStringLiteral("the write at byte %1 of the run waited %2 ms, recorded %3 ms (%4 to %5 ms pass)")
                               .arg(offset).arg(g).arg(w).arg(w - EarlyTolerance(w)).arg(w + LateTolerance(w));
                    break;
                }
            }
        }
        if (what.isEmpty())
            continue;
        QStringList report{QStringLiteral("  run %1: %2").arg(i + 1).arg(what)};
        for (int k = qMax(0, i - 2); k <= i + 2 && (k < want.size() || k < got.size()); ++k) {
            const QString mark = k == i ? QStringLiteral("=>") : QStringLiteral("  ");
            report << QStringLiteral("  %1 recorded %2").arg(mark, k < want.size() ? Describe(want[k]) : QStringLiteral("-"))
                   << QStringLiteral("  %1 now      %2").arg(mark, k < got.size() ? Describe(got[k]) : QStringLiteral("-"));
        }
        return report.join(u'\n');
    }
    return {};
}

// "" when the two traces hold the same conversation, else the first difference of each port.
QString CompareTraces(const QByteArray &recorded, const QByteArray &now)
{
    QList<Record> want, got;
    QString error;
    if (!ParseTrace(recorded, want, &error))
        return QStringLiteral("recorded trace: ") + error;
    if (!ParseTrace(now, got, &error))
        return QStringLiteral("new trace: ") + error;
    const QMap<int, QList<Run>> wantPorts = RunsPerPort(want), gotPorts = RunsPerPort(got);
    QStringList report;
    QList<int> coms = wantPorts.keys() + gotPorts.keys();
    std::sort(coms.begin(), coms.end());
    coms.erase(std::unique(coms.begin(), coms.end()), coms.end());
    for (const int com : coms) {
        const QString difference = FirstDifference(wantPorts.value(com), gotPorts.value(com));
        if (!difference.isEmpty())
            report << QStringLiteral("COM%1:\n%2").arg(com).arg(difference);
    }
    return report.join(u'\n');
}

// "" when equal, else the first differing line with two lines of context.
QString CompareText(const QString &recorded, const QString &now)
{
    const QStringList want = recorded.split(u'\n'), got = now.split(u'\n');
    for (int i = 0; i < qMax(want.size(), got.size()); ++i) {
        if (i < want.size() && i < got.size() && want[i] == got[i])
            continue;
        QStringList report{QStringLiteral("  line %1 differs").arg(i + 1)};
        for (int k = qMax(0, i - 2); k <= i; ++k) {
            report << QStringLiteral("  recorded |%1").arg(k < want.size() ? want[k] : QStringLiteral("<end>"))
                   << QStringLiteral("  now      |%1").arg(k < got.size() ? got[k] : QStringLiteral("<end>"));
        }
        return report.join(u'\n');
    }
    return {};
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

const QStringList Jobs{QStringLiteral("update"), QStringLiteral("other-model"), QStringLiteral("fix-secondary"),
                       QStringLiteral("emergency")};

} // namespace

class GoldenTraces : public QObject {
    Q_OBJECT

    QTemporaryDir m_now;
    bool m_ran = false;

    // The jobs run once, all at the same time, for every check that needs them.
    QString runJobs()
    {
        if (!m_ran) {
            m_ran = true;
            QProcess script;
            script.setProcessChannelMode(QProcess::ForwardedChannels);
            script.start(QStringLiteral("bash"), {QStringLiteral(GOLDEN_SCRIPT), QStringLiteral(BUILD_DIR), m_now.path()});
            if (!script.waitForFinished(300000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
                qWarning("golden-trace.sh failed: %s", qPrintable(script.errorString()));
        }
        return m_now.path();
    }

private slots:
    void comparison_data()
    {
        QTest::addColumn<QByteArray>("now");
        QTest::addColumn<bool>("same");
        // The recording: a query, its reply, a write 100 ms after it and one 3000 ms after that.
        // clang-format off
        QTest::newRow("read in other pieces, timers a little late")
            << QByteArray("2 COM1 > 4F 52\n4 COM1 < 01\n6 COM1 < 02 03\n140 COM1 > AA\n3180 COM1 > BB\n3181 COM1 < F0\n") << true;
        QTest::newRow("write in two pieces without a wait")
            << QByteArray("1 COM1 > 4F\n1 COM1 > 52\n3 COM1 < 01 02 03\n105 COM1 > AA\n3105 COM1 > BB\n3106 COM1 < F0\n") << true;
        QTest::newRow("a timer 200 ms late")
            << QByteArray("1 COM1 > 4F 52\n3 COM1 < 01 02 03\n305 COM1 > AA\n3305 COM1 > BB\n3306 COM1 < F0\n") << true;
        QTest::newRow("the 100 ms wait 75 ms") // 25 ms early: more than the 20 ms allowed
            << QByteArray("1 COM1 > 4F 52\n3 COM1 < 01 02 03\n80 COM1 > AA\n3080 COM1 > BB\n3081 COM1 < F0\n") << false;
        QTest::newRow("the 100 ms wait 85 ms")
            << QByteArray("1 COM1 > 4F 52\n3 COM1 < 01 02 03\n90 COM1 > AA\n3090 COM1 > BB\n3091 COM1 < F0\n") << true;
        QTest::newRow("the 3000 ms wait 2970 ms") // 30 ms early
            << QByteArray("1 COM1 > 4F 52\n3 COM1 < 01 02 03\n105 COM1 > AA\n3075 COM1 > BB\n3076 COM1 < F0\n") << false;
        QTest::newRow("the 100 ms wait dropped")
            << QByteArray("1 COM1 > 4F 52\n3 COM1 < 01 02 03\n5 COM1 > AA\n3005 COM1 > BB\n3006 COM1 < F0\n") << false;
        QTest::newRow("the 3000 ms wait dropped, both in one write")
            << QByteArray("1 COM1 > 4F 52\n3 COM1 < 01 02 03\n105 COM1 > AA BB\n106 COM1 < F0\n") << false;
        QTest::newRow("the 3000 ms wait 1000 ms")
            << QByteArray("1 COM1 > 4F 52\n3 COM1 < 01 02 03\n105 COM1 > AA\n1105 COM1 > BB\n1106 COM1 < F0\n") << false;
        QTest::newRow("the 3000 ms wait 3500 ms")
            << QByteArray("1 COM1 > 4F 52\n3 COM1 < 01 02 03\n105 COM1 > AA\n3605 COM1 > BB\n3606 COM1 < F0\n") << false;
        QTest::newRow("another byte")
            << QByteArray("1 COM1 > 4F 52\n3 COM1 < 01 02 03\n105 COM1 > AB\n3105 COM1 > BB\n3106 COM1 < F0\n") << false;
        QTest::newRow("the last reply missing")
            << QByteArray("1 COM1 > 4F 52\n3 COM1 < 01 02 03\n105 COM1 > AA\n3105 COM1 > BB\n") << false;
        QTest::newRow("another port")
            << QByteArray("1 COM2 > 4F 52\n3 COM2 < 01 02 03\n105 COM2 > AA\n3105 COM2 > BB\n3106 COM2 < F0\n") << false;
        // clang-format on
    }

    void comparison()
    {
        QFETCH(QByteArray, now);
        QFETCH(bool, same);
        const QByteArray recorded("1 COM1 > 4F 52\n3 COM1 < 01 02 03\n105 COM1 > AA\n3105 COM1 > BB\n3106 COM1 < F0\n");
        const QString difference = CompareTraces(recorded, now);
        QVERIFY2(difference.isEmpty() == same, qPrintable(difference.isEmpty() ? QStringLiteral("no difference") : difference));
    }

    void wire_data()
    {
        QTest::addColumn<QString>("job");
        for (const QString &job : Jobs)
            QTest::newRow(qPrintable(job)) << job;
    }

    void wire()
    {
        QFETCH(QString, job);
        const QDir now(runJobs()), recorded(QStringLiteral(GOLDEN_DIR));
        QVERIFY2(now.exists(job + QStringLiteral(".trace")), "the job wrote no trace");
        const QString difference = CompareTraces(ReadAll(recorded.filePath(job + QStringLiteral(".trace"))),
                                                 ReadAll(now.filePath(job + QStringLiteral(".trace"))));
        QVERIFY2(difference.isEmpty(), qPrintable(job + QStringLiteral(".trace differs from the recording\n") + difference));
    }

    void terminal_data()
    {
        QTest::addColumn<QString>("file");
        for (const QString &job : Jobs) {
            for (const char *kind : {".out", ".err", ".status"})
                QTest::newRow(qPrintable(job + QLatin1String(kind))) << job + QLatin1String(kind);
        }
    }

    void terminal()
    {
        QFETCH(QString, file);
        const QDir now(runJobs()), recorded(QStringLiteral(GOLDEN_DIR));
        QVERIFY2(now.exists(file), "the job left no output");
        const QString difference = CompareText(QString::fromUtf8(ReadAll(recorded.filePath(file))),
                                               QString::fromUtf8(ReadAll(now.filePath(file))));
        QVERIFY2(difference.isEmpty(), qPrintable(file + QStringLiteral(" differs from the recording\n") + difference));
    }
};

QTEST_GUILESS_MAIN(GoldenTraces)
#include "tst_golden_traces.moc"
