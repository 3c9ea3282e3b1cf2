// orvanta-cli among other programs: a reader that closes the pipe, a terminal that goes away, a
// second instance searching the same ports, a kill in the middle of a run. Each one programs a
// real-time simulated panel over a pseudo-terminal: keep it small.
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "CliLine.h"

namespace {

const char *PanelSpec = "com=1;type=0;main=1.0;sec=1.0;serial=0.0.0.1;setting=9600,n,8,2;after=1.1/1.1";

// Both images of `l`'s package, byte for byte, in the panel on COM1.
void VerifyProgrammed(Line &l)
{
    const QJsonObject panel = l.stopPanels().value(1);
    QCOMPARE(panel.value("mainSha256").toString(),
             QString::fromLatin1(QCryptographicHash::hash(MainBytesOf(HexOf(0, 0x3E00, 1)), QCryptographicHash::Sha256).toHex()));
    QCOMPARE(panel.value("secSha256").toString(),
             QString::fromLatin1(QCryptographicHash::hash(SecBytesOf(HexOf(0x100, 3 * 16, 2)), QCryptographicHash::Sha256).toHex()));
}

// Nothing decrypted is left behind: Temp holds no job directory and no file.
void VerifyTempEmpty(const Line &l)
{
    const QStringList left = QDir(l.path("Temp")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
}

// The run went to its end: both images in the panel, one good history line, Temp empty.
void VerifyFinished(Line &l)
{
    VerifyProgrammed(l);
    const QList<QJsonObject> history = l.history();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.first().value("ok").toBool(), true);
    VerifyTempEmpty(l);
}

// Waits until the command's output shows the main image under way (the secondary's progress
// moves in halves).
bool WaitForMainImage(Line &l)
{
    return l.waitForOutput(QStringLiteral("progress 20%"));
}

} // namespace

class CliEnvironment : public QObject {
    Q_OBJECT
private slots:
    // `update ... | head -1`: the reader is gone after the first line, long before the panel is
    // written. The run goes on to the end all the same.
    void closedPipeNeverEndsARun()
    {
        Line l;
        QVERIFY(l.startPanels({QLatin1String(PanelSpec)}));
        const QString package = l.pack();
        QVERIFY(!package.isEmpty());
        QProcess shell;
        shell.setProcessEnvironment(l.env);
        shell.start(QStringLiteral("bash"), {"-c", QStringLiteral("set -o pipefail; '%1' update '%2' --all | head -1")
                                                         .arg(QStringLiteral(CLI_PATH), package)});
        QVERIFY(shell.waitForFinished(120000));
        QCOMPARE(shell.exitCode(), 0); // orvanta-cli's own status, through pipefail
        QCOMPARE(shell.readAllStandardOutput().count('\n'), 1);
        VerifyFinished(l);
    }

    // A closed terminal or ssh session (SIGHUP) in the middle of the main image: the panel is
    // finished, recorded, and Temp emptied.
    void hangupFinishesThePanel()
    {
        Line l;
        QVERIFY(l.startPanels({QLatin1String(PanelSpec)}));
        const QString package = l.pack();
        l.start({"update", package});
        QVERIFY(WaitForMainImage(l));
        l.signal(SIGHUP);
        QCOMPARE(l.finish(), 0);
        QVERIFY2(l.err.contains(QLatin1String("Interrupted")) || l.out.contains(QLatin1String("Interrupted")), qPrintable(l.err));
        VerifyFinished(l);
    }

    // A second instance searching back to back through a whole update: it never opens the port
    // the update holds, and sees it busy with the update's PID.
    void secondInstanceKeepsOff()
    {
        Line l;
        QVERIFY(l.startPanels({QLatin1String(PanelSpec)}));
        const QString package = l.pack();
        l.start({"update", package});
        QVERIFY(l.waitForOutput(QStringLiteral("searches for the orvanta panel")));
        int searches = 0;
        bool sawBusy = false;
        while (l.cli.state() != QProcess::NotRunning) {
            QProcess other;
            other.setProcessEnvironment(l.env);
            other.start(QStringLiteral(CLI_PATH), {"search", "--json"});
            QVERIFY(other.waitForFinished(120000));
            ++searches;
            QProcess ports;
            ports.setProcessEnvironment(l.env);
            ports.start(QStringLiteral(CLI_PATH), {"ports", "--json"});
            QVERIFY(ports.waitForFinished(30000));
            const QJsonArray rows = QJsonDocument::fromJson(ports.readAllStandardOutput()).array();
            if (l.cli.state() != QProcess::NotRunning && !rows.isEmpty()
                && rows.first().toObject().value("busy_pid").toInteger() == l.cli.processId())
                sawBusy = true;
            l.out += QString::fromLocal8Bit(l.cli.readAllStandardOutput());
            l.cli.waitForFinished(100); // lets the update's end be seen
        }
        QCOMPARE(l.finish(), 0);
        QVERIFY(searches >= 2);
        QVERIFY(sawBusy);
        VerifyFinished(l);
    }

    // SIGKILL in the middle of the main image: the next start of any command records the run as
    // interrupted, once, and removes what the killed run left in Temp.
    void killedRunShowsInTheHistory()
    {
        Line l;
        QVERIFY(l.startPanels({QLatin1String(PanelSpec)}));
        const QString package = l.pack();
        l.start({"update", package});
        QVERIFY(WaitForMainImage(l));
        QTest::qWait(1500); // progress moves the marker on
        l.signal(SIGKILL);
        QVERIFY(l.cli.waitForFinished(10000));
        const QStringList markers = QDir(l.path("History")).entryList({"run-*.running"}, QDir::Files);
        QCOMPARE(markers.size(), 1);
        // run-<time>-<pid>-<run id>.running
        const QString runId = markers.first().section(QLatin1Char('-'), 3).section(QLatin1Char('.'), 0, 0);

        for (int start = 0; start < 2; ++start) {
            QProcess next;
            next.setProcessEnvironment(l.env);
            next.start(QStringLiteral(CLI_PATH), {"history", "--json"});
            QVERIFY(next.waitForFinished(30000));
        }
        const QList<QJsonObject> history = l.history();
        QCOMPARE(history.size(), 1);
        const QJsonObject run = history.first();
        QCOMPARE(run.value("interrupted").toBool(), true);
        QCOMPARE(run.value("run_id").toString(), runId);
        QCOMPARE(runId.size(), 32);
        QCOMPARE(run.value("ok").toBool(), false);
        QVERIFY(run.value("help").isNull());
        QCOMPARE(run.value("command").toString(), QStringLiteral("update"));
        QCOMPARE(run.value("com").toInt(), 1);
        QCOMPARE(run.value("main_before").toString(), QStringLiteral("1.0"));
        QCOMPARE(run.value("package").toString(), QStringLiteral("P.OVF"));
        QVERIFY2(run.value("seconds").toDouble() >= 1.0, qPrintable(QString::number(run.value("seconds").toDouble())));
        QVERIFY(QDir(l.path("History")).entryList({"run-*.running"}, QDir::Files).isEmpty());
        VerifyTempEmpty(l); // `history` took the killed run's decrypted images away too

        // The killed run's job directory goes at the next start that sets up Temp.
        QProcess search;
        search.setProcessEnvironment(l.env);
        search.start(QStringLiteral(CLI_PATH), {"search"});
        QVERIFY(search.waitForFinished(120000));
        VerifyTempEmpty(l);
    }

    // Whatever command starts next, including those that touch no panel, a killed run's decrypted
    // images go and its marker becomes its history line.
    void everyStartTidies_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("history") << QStringList{"history"};
        QTest::newRow("keys") << QStringList{"keys"};
        QTest::newRow("ports") << QStringList{"ports"};
        QTest::newRow("inspect") << QStringList{"inspect", "P.OVF"};
        QTest::newRow("pack") << QStringList{"pack", "--type", "0", "--main", "1.1", "--sec", "1.1", "main.hex", "sec.hex",
                                             "-o", "Q.OVF"};
    }

    void everyStartTidies()
    {
        QFETCH(QStringList, command);
        Line l;
        QVERIFY(!l.pack().isEmpty());
        // What a run killed on COM3 leaves: its job directory and its marker, held by nobody.
        QVERIFY(QDir().mkpath(l.path("Temp/job-Ab12Cd")));
        QVERIFY(QFile::setPermissions(l.path("Temp"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        l.write("Temp/job-Ab12Cd/Orvanta 5121 MAIN.OV1", "decrypted firmware");
        QVERIFY(QDir().mkpath(l.path("History")));
        l.write("History/run-20261213T101500123-999999-COM3.running",
                R"({"time":"2026-12-13T10:15:00Z","command":"update","com":3,"device":"/dev/ttyUSB2","model":"Orvanta 5121",)"
                R"("type":1,"serial":"0.0.0.7","main_before":"3.17","sec_before":"2.5","main_after":null,"sec_after":null,)"
                R"("package":"P.OVF","package_sha256":null,"signer":null,"ok":false,"help":null,"seconds":0,"version":"1.0.0"})"
                "\n");

        QProcess next;
        next.setProcessEnvironment(l.env);
        next.setWorkingDirectory(l.dir.path());
        next.start(QStringLiteral(CLI_PATH), command);
        QVERIFY(next.waitForFinished(60000));
        QVERIFY2(next.exitCode() == 0, next.readAllStandardError().constData());

        VerifyTempEmpty(l);
        QVERIFY(QDir(l.path("History")).entryList({"run-*.running"}, QDir::Files).isEmpty());
        const QList<QJsonObject> history = l.history();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().value("com").toInt(), 3);
        QCOMPARE(history.first().value("serial").toString(), QStringLiteral("0.0.0.7"));
        QCOMPARE(history.first().value("interrupted").toBool(), true);
    }

    // No command reads or writes a program directory, or a history, another user may have
    // changed: as root (sudo) in a user's directory, `history` too refuses and leaves nothing of
    // root's behind.
    void untrustedDirectoriesStopEveryCommand_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("said");
        const QString ownedByNobody = QStringLiteral("belongs to user nobody, not to root");
        QTest::newRow("history in another user's directory") << "program of nobody" << QStringList{"history"} << ownedByNobody;
        QTest::newRow("keys in another user's directory") << "program of nobody" << QStringList{"keys"} << ownedByNobody;
        QTest::newRow("update in another user's directory") << "program of nobody" << QStringList{"update", "P.OVF"}
                                                            << ownedByNobody;
        QTest::newRow("update with a History/ everybody may write")
            << "History o+w" << QStringList{"update", "P.OVF"} << "cannot record the runs in";
        QTest::newRow("emergency with a History/ everybody may write")
            << "History o+w" << QStringList{"emergency", "--model", "5120"} << "cannot record the runs in";
        QTest::newRow("history with a History/ everybody may write")
            << "History o+w" << QStringList{"history"} << "cannot record the runs in";
        QTest::newRow("RequireSignature not understood")
            << "RequireSignature=2" << QStringList{"keys"} << "[Package] RequireSignature=2 is not understood";
    }

    void untrustedDirectoriesStopEveryCommand()
    {
        QFETCH(QString, planted);
        QFETCH(QStringList, command);
        QFETCH(QString, said);
        if (planted == QLatin1String("program of nobody") && geteuid() != 0)
            QSKIP("another user's directory needs root to make");
        Line l;
        QVERIFY(QDir().mkpath(l.path("History")));
        QVERIFY(!l.pack().isEmpty());
        const QByteArray dir = QFile::encodeName(l.dir.path()), history = QFile::encodeName(l.path("History"));
        if (planted == QLatin1String("program of nobody"))
            QCOMPARE(chown(dir.constData(), 65534, 65534), 0);
        else if (planted == QLatin1String("History o+w"))
            QCOMPARE(chmod(history.constData(), 0777), 0);
        else
            l.write("OrvantaUpdate.ini", "[Package]\nRequireSignature=2\n");
        const QStringList before = QDir(l.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        QProcess next;
        next.setProcessEnvironment(l.env);
        next.start(QStringLiteral(CLI_PATH), command);
        QVERIFY(next.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(next.readAllStandardError());
        QCOMPARE(next.exitCode(), 1);
        QVERIFY2(err.contains(said), qPrintable(err));
        QCOMPARE(err.trimmed().count(QLatin1Char('\n')), 0); // one line
        QCOMPARE(QDir(l.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before); // nothing made
        QVERIFY(QDir(l.path("History")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        chown(dir.constData(), geteuid(), getegid());
    }

    // Someone else's entries in History/ are never followed or believed: `history` says what it
    // left alone (on stderr) and the files they point at stay as they were.
    void historyLeavesPlantedFilesAlone_data()
    {
        QTest::addColumn<QString>("planted"); // under History/, a link to ../elsewhere
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");    // after History/<planted>
        QTest::newRow("marker linked elsewhere")
            << "run-20261212T100005000-4242-5f0c3a9e1b2d4c6e8a0f1e2d3c4b5a69.running" << 0
            << " ignored: it is a symbolic link";
        QTest::newRow("history linked elsewhere") << "updates.jsonl" << 1 << ": it is a symbolic link";
    }
    void historyLeavesPlantedFilesAlone()
    {
        QFETCH(QString, planted);
        QFETCH(int, status);
        QFETCH(QString, said);
        Line l;
        QVERIFY(QDir().mkpath(l.path("History")));
        const QByteArray marker =
            R"({"line":{"com":3,"command":"inspect","device":"/dev/ttyUSB0","help":null,"main_after":null,)"
            R"("main_before":"3.17","model":"Orvanta 5120","ok":true,"package":"P.OVF","package_sha256":"ab12",)"
            R"("run_id":"5f0c3a9e1b2d4c6e8a0f1e2d3c4b5a69","sec_after":null,"sec_before":"2.5","seconds":0,)"
            R"("serial":"0.0.0.42","signer":"FA15E5161E400000","time":"2026-12-12T10:00:05Z","type":12,)"
            R"("version":"1.0.0"},"pid":4242,"run_id":"5f0c3a9e1b2d4c6e8a0f1e2d3c4b5a69","started":"20261212T100005000"})"
            "\n";
        l.write(QStringLiteral("elsewhere"), marker);
        QVERIFY(QFile::link(l.path("elsewhere"), l.path("History/" + planted)));
        l.write(QStringLiteral("History/notes.txt"), "mine\n");

        QProcess history;
        history.setProcessEnvironment(l.env);
        history.start(QStringLiteral(CLI_PATH), {"history"});
        QVERIFY(history.waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(history.readAllStandardError());
        QCOMPARE(history.exitCode(), status);
        QVERIFY2(err.contains(l.path("History/" + planted) + said), qPrintable(err));
        QVERIFY2(err.contains(l.path("History/notes.txt") + " ignored: it is not a file this program made"), qPrintable(err));
        QFile elsewhere(l.path("elsewhere"));
        QVERIFY(elsewhere.open(QIODevice::ReadOnly));
        QCOMPARE(elsewhere.readAll(), marker);
        QVERIFY(QFileInfo(l.path("History/" + planted)).isSymLink());
    }
};

QTEST_GUILESS_MAIN(CliEnvironment)
#include "tst_cli_environment.moc"
