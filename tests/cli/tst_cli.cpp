// orvanta-cli as a user runs it: a real process, real pseudo-terminals served by orvanta-panelsim.
#include <QtTest>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "IntelHexText.h"
#include "PackWriter.h"

using namespace orv;

namespace {

struct Result {
    int status = -1;
    QString out;
    QString err;
    QString lastLine() const
    {
        const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last();
    }
};

// A throw-away program directory, simulated panels on pseudo-terminals mapped in its settings.
class Bench {
public:
    Bench() { QDir().mkpath(dir.filePath(QStringLiteral("Library"))); }
    ~Bench()
    {
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            sim.waitForFinished(5000);
        }
    }

    bool startPanels(const QStringList &panels)
    {
        QStringList args;
        for (const QString &p : panels)
            args << QStringLiteral("--panel") << p;
        sim.start(QStringLiteral(PANELSIM_PATH), args);
        if (!sim.waitForStarted())
            return false;
        QByteArray ini = "[Ports]\n";
        int found = 0;
        while (found < panels.size() && sim.waitForReadyRead(5000)) {
            while (sim.canReadLine()) {
                const QByteArray line = sim.readLine().trimmed();
                if (line.startsWith("COM")) {
                    ini += line + '\n';
                    ++found;
                }
            }
        }
        QFile f(dir.filePath(QStringLiteral("OrvantaUpdate.ini")));
        return found == panels.size() && f.open(QIODevice::WriteOnly) && f.write(ini) == ini.size();
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // A package made with the command line's own `pack`.
    QString pack(int type, const QString &main, const QString &sec, int secBlocks, const QString &name)
    {
        writeFile(QStringLiteral("main.hex"), HexOf(0, 0x3E00, type + 1));
        writeFile(QStringLiteral("sec.hex"), HexOf(0x100, secBlocks * 16, type + 2));
        const Result r = run({"pack", "--type", QString::number(type), "--main", main, "--sec", sec,
                              path("main.hex"), path("sec.hex"), "-o", path(name)});
        return r.status == 0 ? path(name) : QString();
    }

    void writeFile(const QString &name, const QByteArray &content)
    {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    Result run(const QStringList &args, int timeoutMs = 240000)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANTA_APP_DIR"), dir.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CLI_PATH), args);
        Result r;
        if (!p.waitForFinished(timeoutMs)) { // a hung command is a failure, never a quiet exit 0
            p.kill();
            p.waitForFinished(5000);
            r.err = QStringLiteral("orvanta-cli did not finish in time\n");
            return r;
        }
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err += QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    QTemporaryDir dir;
    QProcess sim;
};

} // namespace

class Cli : public QObject {
    Q_OBJECT
private slots:
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no command") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"flash"};
        QTest::newRow("update without package") << QStringList{"update"};
        QTest::newRow("port out of range") << QStringList{"update", "x.OVF", "--port", "COM17"};
        QTest::newRow("port and all") << QStringList{"update", "x.OVF", "--port", "COM2", "--all"};
        QTest::newRow("second port and all") << QStringList{"update", "x.OVF", "--port", "COM2", "--port", "COM3", "--all"};
        QTest::newRow("history last not a number") << QStringList{"history", "--last", "x"};
        QTest::newRow("history last zero") << QStringList{"history", "--last", "0"};
        QTest::newRow("option of another command") << QStringList{"inspect", "x.OVF", "--all"};
        QTest::newRow("missing package") << QStringList{"inspect", "/no/such/package.OVF"};
        QTest::newRow("model unknown") << QStringList{"emergency", "--model", "5170"};
        QTest::newRow("pack without type") << QStringList{"pack", "--main", "1.0", "--sec", "1.0", "a.hex", "b.hex", "-o", "x.OVF"};
        QTest::newRow("pack bad version") << QStringList{"pack", "--type", "1", "--main", "1", "--sec", "1.0", "a.hex", "b.hex", "-o", "x.OVF"};
        QTest::newRow("pack unreadable hex") << QStringList{"pack", "--type", "1", "--main", "1.0", "--sec", "1.0", "/no/a.hex", "/no/b.hex", "-o", "x.OVF"};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        Bench b;
        const Result r = b.run(args);
        QCOMPARE(r.status, 2);
        if (args.isEmpty()) // the usage text
            QVERIFY2(r.err.startsWith(QLatin1String("usage: orvanta-cli ")) && r.err.count(QLatin1Char('\n')) > 1,
                     qPrintable(r.err));
        else // a one-line reason
            QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    }

    // The bytes inspect hashes are exactly the bytes pack was given.
    void packThenInspect()
    {
        Bench b;
        const QString package = b.pack(13, QStringLiteral("3.18"), QStringLiteral("2.6"), 5, QStringLiteral("P.OVF"));
        QVERIFY(!package.isEmpty());
        const Result r = b.run({"inspect", package, "--json"});
        QCOMPARE(r.status, 0);
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(o.value("type").toInt(), 13);
        QCOMPARE(o.value("model").toString(), QStringLiteral("Orvanta 5121"));
        QCOMPARE(o.value("main").toString(), QStringLiteral("3.18"));
        QCOMPARE(o.value("sec").toString(), QStringLiteral("2.6"));
        QCOMPARE(o.value("serial").toString(), QStringLiteral("ANY"));
        QCOMPARE(o.value("secBlocks").toInt(), 5);

        HexBytes main;
        QVERIFY(ParseIntelHex(HexOf(0, 0x3E00, 14), main, nullptr));
        QByteArray sent(0x3E00, char(0xFF));
        for (const auto &[address, value] : main)
            sent[int(address)] = char(value);
        QCOMPARE(o.value("mainSha256").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(sent, QCryptographicHash::Sha256).toHex()));

        // A package for a type without a model is refused with a reason, and nothing is written.
        b.writeFile(QStringLiteral("m.hex"), HexOf(0, 64, 1));
        const Result refused = b.run({"pack", "--type", "7", "--main", "1.0", "--sec", "1.0", b.path("m.hex"),
                                      b.path("m.hex"), "-o", b.path("Bad.OVF")});
        QCOMPARE(refused.status, 1);
        QVERIFY(!QFile::exists(b.path("Bad.OVF")));
    }

    void inspectBrokenPackageFailsWithHelp()
    {
        Bench b;
        b.writeFile(QStringLiteral("Broken.OVF"), QByteArray("PK\x03\x04 this is no archive"));
        const Result r = b.run({"inspect", b.path("Broken.OVF")});
        QCOMPARE(r.status, 1);
        QCOMPARE(r.lastLine(), QStringLiteral("help 18"));
        QVERIFY(r.out.contains(QLatin1String("There was a problem with the firmware file")));
    }

    // One search, as JSON, with the wire trace of it.
    void searchJsonAndTrace()
    {
        Bench b;
        QVERIFY(b.startPanels({"com=2;type=1;main=3.17;sec=2.5;serial=0.0.0.42;setting=9600,o,8,2",
                               "com=5;type=3;main=1.0;sec=0.0;secondary=no;setting=38400,n,8,2"}));
        const QString package = b.pack(1, QStringLiteral("3.18"), QStringLiteral("2.6"), 2, QStringLiteral("P.OVF"));
        const Result r = b.run({"search", package, "--json", "--trace", b.path("trace.txt")});
        QCOMPARE(r.status, 0);
        const QJsonArray rows = QJsonDocument::fromJson(r.out.toUtf8()).array();
        QCOMPARE(rows.size(), 16);
        const QJsonObject p2 = rows[1].toObject();
        QCOMPARE(p2.value("com").toInt(), 2);
        QCOMPARE(p2.value("state").toString(), QStringLiteral("panel"));
        QCOMPARE(p2.value("model").toString(), QStringLiteral("Orvanta 5161"));
        QCOMPARE(p2.value("main").toString(), QStringLiteral("3.17"));
        QCOMPARE(p2.value("sec").toString(), QStringLiteral("2.5"));
        QCOMPARE(p2.value("serial").toString(), QStringLiteral("0.0.0.42"));
        QCOMPARE(p2.value("setting").toString(), QStringLiteral("9600,o,8,2"));
        QCOMPARE(p2.value("mayUpdate").toBool(), true);
        const QJsonObject p5 = rows[4].toObject();
        QCOMPARE(p5.value("state").toString(), QStringLiteral("panel"));
        QVERIFY(p5.value("sec").isNull());
        QCOMPARE(p5.value("mayUpdate").toBool(), false);
        QCOMPARE(rows[0].toObject().value("state").toString(), QStringLiteral("no port"));

        QFile trace(b.path("trace.txt"));
        QVERIFY(trace.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(trace.readAll());
        // The request at the panel's setting and its ten-byte reply (01 03 11 02 05 00 00 00 2A check).
        static const QRegularExpression request(QStringLiteral("^\\d+ COM2 > 4F 52 56 53 45 54 55 50$"),
                                                QRegularExpression::MultilineOption);
        static const QRegularExpression reply(QStringLiteral("^\\d+ COM2 < 01 03 11 02 05 00 00 00 2A BB$"),
                                              QRegularExpression::MultilineOption);
        QVERIFY2(text.contains(request), qPrintable(text.left(2000)));
        QVERIFY2(text.contains(reply), qPrintable(text.left(2000)));
        QVERIFY(text.contains(QLatin1String(" COM2 > FF 44 BD"))); // the restart after the search
    }

    // Exit status and last line: a job that succeeds, and one whose step fails.
    void updateOutcomes_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("programmed") << "com=3;type=4;main=2.0;sec=1.0;setting=19200,n,8,2;after=2.1/1.1" << 0
                                    << "   Orvanta panel correctely reprogrammed.";
        // Both images taken, but the panel still reports 2.0 / 1.0, not the package's 2.1 / 1.1.
        QTest::newRow("panel keeps its old codes") << "com=3;type=4;main=2.0;sec=1.0;setting=19200,n,8,2" << 1
                                                   << "help 35";
        QTest::newRow("program mode refused") << "com=3;type=4;main=2.0;sec=1.0;setting=19200,n,8,2;silent=FF33CE"
                                              << 1 << "help 12";
        QTest::newRow("no matching panel") << "com=3;type=5;main=2.0;sec=1.0;setting=19200,n,8,2" << 1 << "help 5";
    }
    void updateOutcomes()
    {
        QFETCH(QString, panel);
        QFETCH(int, status);
        QFETCH(QString, lastLine);
        Bench b;
        QVERIFY(b.startPanels({panel}));
        const QString package = b.pack(4, QStringLiteral("2.1"), QStringLiteral("1.1"), 3, QStringLiteral("U.OVF"));
        const Result r = b.run({"update", package});
        QVERIFY2(r.status == status, qPrintable(r.out + r.err));
        QCOMPARE(r.lastLine(), lastLine);
    }

    void updateAllProgramsEachMatchingPanel()
    {
        Bench b;
        QVERIFY(b.startPanels({"com=1;type=0;main=1.0;sec=1.0;serial=0.0.0.1;setting=9600,n,8,2;after=1.1/1.1",
                               "com=2;type=0;main=1.0;sec=1.0;serial=0.0.0.2;setting=38400,n,8,2;after=1.1/1.1"}));
        const QString package = b.pack(0, QStringLiteral("1.1"), QStringLiteral("1.1"), 2, QStringLiteral("A.OVF"));

        const Result several = b.run({"update", package});
        QCOMPARE(several.status, 1);
        QCOMPARE(several.lastLine(), QStringLiteral("help 4"));

        const Result r = b.run({"update", package, "--all", "--json"});
        QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        const QJsonArray programmed = o.value("programmed").toArray();
        QCOMPARE(programmed.size(), 2);
        QCOMPARE(programmed[0].toObject().value("com").toInt(), 1);
        QCOMPARE(programmed[1].toObject().value("com").toInt(), 2);
        for (const QJsonValue &v : programmed)
            QCOMPARE(v.toObject().value("help").toInt(), 24);
        QVERIFY(r.err.contains(QLatin1String("Click on another Orvanta panel"))); // help texts go to stderr with --json
    }
};

QTEST_GUILESS_MAIN(Cli)
#include "tst_cli.moc"

