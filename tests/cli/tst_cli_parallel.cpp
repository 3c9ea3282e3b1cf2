// orvanta-cli programming several simulated panels at once over pseudo-terminals: results per
// port, the history, and interrupts. Slow (each run programs real-time panels): keep it small.
#include <csignal>

#include <QtTest>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "CliLine.h"

using namespace std::chrono_literals;

namespace {

// Panels of the 5160 family with firmware 1.0/1.0, all found at the first line setting, that
// report the package's 1.1/1.1 once updated; `after` empty: they keep reporting 1.0/1.0.
QString Panel(int com, const QString &more = {}, const QString &after = QStringLiteral("1.1/1.1"))
{
    QString keys = QStringLiteral("com=%1;type=0;main=1.0;sec=1.0;serial=0.0.0.%1;setting=9600,n,8,2").arg(com);
    if (!after.isEmpty())
        keys += QStringLiteral(";after=") + after;
    if (!more.isEmpty())
        keys += QLatin1Char(';') + more;
    return keys;
}

} // namespace

class CliParallel : public QObject {
    Q_OBJECT
private slots:
    // Five panels at once: one goes silent mid-way, one is pulled off its port, one takes both
    // images but still reports its old codes. The other two are updated all the same, and the one
    // JSON document names the three that failed.
    void allAtOnceWithFailures()
    {
        Line l;
        QVERIFY(l.startPanels({Panel(1), Panel(2), Panel(3, "silent-after-main=60"), Panel(4, "pull-after-main=30"),
                               Panel(5, {}, {})}));
        const QString package = l.pack();
        QVERIFY(!package.isEmpty());
        l.start({"update", package, "--all", "--json", "--trace", l.path("trace.txt")});
        QCOMPARE(l.finish(), 1);

        QJsonParseError error{};
        const QJsonObject doc = QJsonDocument::fromJson(l.out.toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(l.out.right(300))); // stdout: the document alone
        QCOMPARE(doc.value("ok").toBool(), false);
        const QJsonArray programmed = doc.value("programmed").toArray();
        QCOMPARE(programmed.size(), 5);
        const int helps[] = {24, 24, 10, 10, 35};
        for (int k = 0; k < 5; ++k) {
            const QJsonObject p = programmed[k].toObject();
            QCOMPARE(p.value("com").toInt(), k + 1);
            QCOMPARE(p.value("help").toInt(), helps[k]);
            QCOMPARE(p.value("ok").toBool(), helps[k] == 24);
        }
        QCOMPARE(doc.value("failed").toArray(),
                 (QJsonArray{QJsonObject{{"com", 3}, {"help", 10}}, QJsonObject{{"com", 4}, {"help", 10}},
                             QJsonObject{{"com", 5}, {"help", 35}}}));
        QCOMPARE(doc.value("search").toArray().size(), 16);
        QVERIFY2(l.err.contains(QLatin1String("COM1: progress 100%")), qPrintable(l.err.left(2000)));
        QVERIFY(l.err.contains(QLatin1String("COM2: progress 100%")));

        // One history line per panel, with the codes each reported at the end.
        QCOMPARE(l.history().size(), 5);
        QCOMPARE(l.historyOf(1).value("main_after").toString(), QStringLiteral("1.1"));
        QCOMPARE(l.historyOf(2).value("sec_after").toString(), QStringLiteral("1.1"));
        QCOMPARE(l.historyOf(3).value("ok").toBool(), false);
        QVERIFY(l.historyOf(3).value("main_after").isNull());
        QCOMPARE(l.historyOf(5).value("ok").toBool(), false);
        QCOMPARE(l.historyOf(5).value("help").toInt(), 35);
        QCOMPARE(l.historyOf(5).value("main_after").toString(), QStringLiteral("1.0"));
        QCOMPARE(l.historyOf(5).value("sec_after").toString(), QStringLiteral("1.0"));

        // Five ports on one trace: every line is one whole read or write of one port.
        QFile trace(l.path("trace.txt"));
        QVERIFY(trace.open(QIODevice::ReadOnly));
        static const QRegularExpression whole(QStringLiteral("^\\d+ COM[1-5] [<>]( [0-9A-F]{2})+$"));
        int lines = 0;
        for (const QByteArray &line : trace.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            ++lines;
            QVERIFY2(whole.match(QString::fromLatin1(line)).hasMatch(), line.constData());
        }
        QVERIFY(lines > 4 * 124);

        // The two updated panels hold exactly the images, each of them.
        const QByteArray main = MainBytesOf(HexOf(0, 0x3E00, 1)), sec = SecBytesOf(HexOf(0x100, 3 * 16, 2));
        const QMap<int, QJsonObject> panels = l.stopPanels();
        for (int com : {1, 2}) {
            QCOMPARE(panels.value(com).value("mainSha256").toString(),
                     QString::fromLatin1(QCryptographicHash::hash(main, QCryptographicHash::Sha256).toHex()));
            QCOMPARE(panels.value(com).value("secBlocks").toInt(), 3);
            QCOMPARE(panels.value(com).value("secSha256").toString(),
                     QString::fromLatin1(QCryptographicHash::hash(sec, QCryptographicHash::Sha256).toHex()));
        }

        QProcess history;
        history.setProcessEnvironment(l.env);
        history.start(QStringLiteral(CLI_PATH), {"history", "--json", "--last", "2"});
        QVERIFY(history.waitForFinished(30000));
        QCOMPARE(history.exitCode(), 0);
        QCOMPARE(QJsonDocument::fromJson(history.readAllStandardOutput()).array().size(), 2);
        history.start(QStringLiteral(CLI_PATH), {"history"});
        QVERIFY(history.waitForFinished(30000));
        const QStringList table = QString::fromLocal8Bit(history.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(table.size(), 6); // a header and the five runs
        QVERIFY(table[0].startsWith(QLatin1String("TIME")));
        for (int k = 1; k < 6; ++k)
            QVERIFY2(table[k].contains(QLatin1String(" update ")) && table[k].contains(QLatin1String("P.OVF")), qPrintable(table[k]));
    }

    // Two ports named; the third panel is left alone. A history that cannot be written is said
    // once and stops nothing.
    void portsNamedTwice()
    {
        Line l;
        QVERIFY(l.startPanels({Panel(1), Panel(2), Panel(3, "silent-after-main=60")}));
        const QString package = l.pack();
        QVERIFY(QDir().mkpath(l.path("History/updates.jsonl"))); // a directory in the file's place
        l.start({"update", package, "--port", "COM1", "--port", "COM3"});
        QCOMPARE(l.finish(), 1);
        const QStringList lines = l.outLines();
        QCOMPARE(lines.last(), QStringLiteral("help 10"));
        QCOMPARE(lines[lines.size() - 2], QStringLiteral("failed: COM3 help 10"));
        QVERIFY(l.out.contains(QLatin1String("COM1:    Orvanta panel correctely reprogrammed.")));
        QVERIFY(!l.out.contains(QLatin1String("COM2:")));
        QCOMPARE(l.err.count(QLatin1String("cannot write the update history")), 1);
    }

    void interruptDuringSearch()
    {
        Line l;
        // Found only at the last line setting: the search takes its full time.
        QVERIFY(l.startPanels({QStringLiteral("com=1;type=0;main=1.0;sec=1.0;setting=115200,o,8,2")}));
        const QString package = l.pack();
        l.start({"update", package});
        QVERIFY(l.waitForOutput(QStringLiteral("searches for the orvanta panel")));
        QTest::qWait(500);
        l.signal(SIGINT);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(l.finish(30000), 130);
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY2(l.err.contains(QLatin1String("stopping the search")), qPrintable(l.err));
        QVERIFY2(l.out.contains(QLatin1String("The search was stopped.")), qPrintable(l.out));
        QCOMPARE(l.outLines().last(), QStringLiteral("help 36"));
        QVERIFY(l.history().isEmpty()); // nothing was programmed
    }

    // A search stopped by a signal says so, exits 130 and does not call the ports it had not got
    // through "no panel".
    void interruptedSearchSaysItStopped()
    {
        Line l;
        QVERIFY(l.startPanels({QStringLiteral("com=1;type=0;main=1.0;sec=1.0;setting=115200,o,8,2")}));
        const QString package = l.pack();
        l.start({"search", package});
        QVERIFY(l.waitForOutput(QStringLiteral("searches for the orvanta panel")));
        QTest::qWait(500);
        l.signal(SIGINT);
        QCOMPARE(l.finish(30000), 130);
        QVERIFY2(l.out.contains(QLatin1String("The search was stopped.")), qPrintable(l.out));
        QVERIFY2(!l.out.contains(QLatin1String("check the package file")), qPrintable(l.out));
        QCOMPARE(l.outLines().last(), QStringLiteral("help 36"));
        bool com1 = false;
        for (const QString &line : l.outLines())
            if (line.startsWith(QLatin1String("COM1 ")))
                com1 = line.contains(QLatin1String("not searched"));
        QVERIFY2(com1, qPrintable(l.out));
    }

    // The first interrupt lets the panels being written finish; a second ends the command and
    // says how to recover the panels it leaves: in their bootloader while the main image is
    // written, with a secondary processor to repair while the secondary's is.
    void interruptDuringProgramming_data()
    {
        QTest::addColumn<int>("interrupts");
        QTest::addColumn<QStringList>("waitFor");
        QTest::addColumn<QStringList>("leftAs");
        const QStringList inMain{QStringLiteral("COM2: progress 10%")};
        const QStringList inSecondary{QStringLiteral("COM1:   Please wait programming secondary system"),
                                      QStringLiteral("COM2:   Please wait programming secondary system")};
        QTest::newRow("once") << 1 << inMain << QStringList();
        QTest::newRow("twice in the main image")
            << 2 << inMain
            << QStringList{QStringLiteral("stopped: COM1 left in the bootloader; recover it with: "
                                          "orvanta-cli emergency --model 5160 --port COM1"),
                           QStringLiteral("stopped: COM2 left in the bootloader; recover it with: "
                                          "orvanta-cli emergency --model 5160 --port COM2")};
        QTest::newRow("twice in the secondary image")
            << 2 << inSecondary
            << QStringList{QStringLiteral("stopped: COM1 stopped during the secondary programming; repair it with: "
                                          "orvanta-cli fix-secondary "),
                           QStringLiteral(" --port COM1\n"), QStringLiteral(" --port COM2\n")};
    }
    void interruptDuringProgramming()
    {
        QFETCH(int, interrupts);
        QFETCH(QStringList, waitFor);
        QFETCH(QStringList, leftAs);
        Line l;
        QVERIFY(l.startPanels({Panel(1), Panel(2)}));
        const QString package = l.pack();
        l.start({"update", package, "--all"});
        for (const QString &text : waitFor)
            QVERIFY2(l.waitForOutput(text), qPrintable(l.out));
        l.signal(SIGINT);
        if (interrupts == 2) {
            QVERIFY(l.waitForOutput(QStringLiteral("finish first")));
            l.signal(SIGTERM);
        }
        const int status = l.finish();
        QVERIFY(l.out.contains(QLatin1String("finish first")));
        QCOMPARE(l.history().size(), 2);
        if (interrupts == 1) {
            QCOMPARE(status, 0);
            QCOMPARE(l.outLines().last(), QStringLiteral("updated: COM1, COM2"));
            const QMap<int, QJsonObject> panels = l.stopPanels();
            for (int com : {1, 2}) {
                QCOMPARE(l.historyOf(com).value("ok").toBool(), true);
                QCOMPARE(l.historyOf(com).value("main_after").toString(), QStringLiteral("1.1"));
                QCOMPARE(panels.value(com).value("mainBlocks").toInt(), 124);
                QCOMPARE(panels.value(com).value("secBlocks").toInt(), 3);
            }
        } else {
            QCOMPARE(status, 130);
            for (const QString &text : leftAs)
                QVERIFY2(l.err.contains(text), qPrintable(l.err));
            QCOMPARE(l.historyOf(1).value("ok").toBool(), false);
            QVERIFY(l.historyOf(1).value("help").isNull());
            QVERIFY(QDir(l.path("Temp")).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(CliParallel)
#include "tst_cli_parallel.moc"

