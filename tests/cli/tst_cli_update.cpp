// orvanta-cli updating panels as a user runs it: a real process, real pseudo-terminals served by
// orvanta-panelsim. Outcomes, several panels at once, signed packages, a named port that is busy.
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CliBench.h"
#include "PortLock.h"

using namespace orv;
using namespace clibench;

namespace {

// A pseudo-terminal of the test's own: whatever a command writes to its device shows here.
class Listener {
public:
    Listener() : m_master(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        if (m_master >= 0 && (grantpt(m_master) != 0 || unlockpt(m_master) != 0)) {
            ::close(m_master);
            m_master = -1;
        }
    }
    ~Listener()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    QString device() const { return m_master >= 0 ? QString::fromLocal8Bit(ptsname(m_master)) : QString(); }
    QByteArray received() const
    {
        QByteArray all;
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
            all.append(buffer, qsizetype(n));
        return all;
    }

private:
    int m_master = -1;
};

// Another instance in the middle of a job on `device`: a process holding its lock until this
// object goes.
class OtherInstance {
public:
    explicit OtherInstance(const QString &device)
    {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            ::close(toChild[1]); // so that the end of this object is the end of its input
            auto lock = PortLock::Acquire(device);
            char c = lock && lock->guards() ? 'y' : 'n';
            [[maybe_unused]] ssize_t n = ::write(fromChild[1], &c, 1);
            n = ::read(toChild[0], &c, 1); // holds it until its input ends
            _exit(0);
        }
        char held = 0;
        m_holding = m_pid > 0 && ::read(fromChild[0], &held, 1) == 1 && held == 'y';
        m_release = toChild[1];
        for (int fd : {toChild[0], fromChild[0], fromChild[1]})
            ::close(fd);
    }
    ~OtherInstance()
    {
        ::close(m_release);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }
    bool holding() const { return m_holding; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_holding = false;
};

} // namespace

class CliUpdate : public QObject {
    Q_OBJECT
private slots:
    // Exit status and last line: a job that succeeds, and one whose step fails.
    void updateOutcomes_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<QString>("says"); // a line of the help text in terminal words (%1: the package)
        QTest::newRow("programmed") << "com=3;type=4;main=2.0;sec=1.0;setting=19200,n,8,2;after=2.1/1.1" << 0
                                    << "   Orvanta panel correctely reprogrammed." << "  Press Ctrl-C to stop the search.";
        // Both images taken, but the panel still reports 2.0 / 1.0, not the package's 2.1 / 1.1.
        QTest::newRow("panel keeps its old codes") << "com=3;type=4;main=2.0;sec=1.0;setting=19200,n,8,2" << 1
                                                   << "help 35" << "   again and run the update again.";
        QTest::newRow("program mode refused") << "com=3;type=4;main=2.0;sec=1.0;setting=19200,n,8,2;silent=FF33CE"
                                              << 1 << "help 12" << "   If the panel does not respond after this, run";
        QTest::newRow("no matching panel") << "com=3;type=5;main=2.0;sec=1.0;setting=19200,n,8,2" << 1 << "help 5"
                                           << "   Check the package file %1, or name a different one.";
    }
    void updateOutcomes()
    {
        QFETCH(QString, panel);
        QFETCH(int, status);
        QFETCH(QString, lastLine);
        QFETCH(QString, says);
        Bench b;
        QVERIFY(b.startPanels({panel}));
        const QString package = b.pack(4, QStringLiteral("2.1"), QStringLiteral("1.1"), 3, QStringLiteral("U.OVF"));
        const Result r = b.run({"update", package});
        QVERIFY2(r.status == status, qPrintable(r.out + r.err));
        QCOMPARE(r.lastLine(), lastLine);
        // A terminal is told what to run, never which button to click.
        QVERIFY2(r.out.split(QLatin1Char('\n')).contains(says.contains(QLatin1String("%1")) ? says.arg(package) : says),
                 qPrintable(r.out));
        QVERIFY2(!r.out.contains(QLatin1String("click"), Qt::CaseInsensitive), qPrintable(r.out));
        QVERIFY2(!r.out.contains(QLatin1String("'Stop Finding'")), qPrintable(r.out));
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
        QVERIFY(r.err.contains(QStringLiteral("   To update another Orvanta panel, run orvanta-cli update %1 again.").arg(package))); // help texts go to stderr with --json
    }

    // The version policy on real panels: older ones are written; the package's own codes and newer
    // ones are left out with their reason, write no history line and fail nothing, unless allowed.
    void versionPolicyOnPanels_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("skipped"); // COM1..COM3: "" written, else the reason's id
        QTest::addColumn<QString>("leftOutLine"); // the terminal's line, "" for none
        QTest::newRow("as it comes") << QStringList{} << QStringList{"", "up_to_date", "newer_than_package"}
                                     << "left out: COM2 (up to date), COM3 (newer than the package)";
        QTest::newRow("older allowed") << QStringList{"--allow-older"} << QStringList{"", "up_to_date", ""}
                                       << "left out: COM2 (up to date)";
        QTest::newRow("reinstall allowed") << QStringList{"--allow-reinstall"}
                                           << QStringList{"", "", "newer_than_package"}
                                           << "left out: COM3 (newer than the package)";
        QTest::newRow("both allowed") << QStringList{"--allow-older", "--allow-reinstall"} << QStringList{"", "", ""} << "";
    }
    void versionPolicyOnPanels()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, skipped);
        QFETCH(QString, leftOutLine);
        const QStringList panels{"com=1;type=0;main=1.0;sec=1.0;serial=0.0.0.1;setting=9600,n,8,2;after=1.1/1.1",
                                 "com=2;type=0;main=1.1;sec=1.1;serial=0.0.0.2;setting=9600,n,8,2;after=1.1/1.1",
                                 "com=3;type=0;main=1.2;sec=1.0;serial=0.0.0.3;setting=9600,n,8,2;after=1.1/1.1"};
        Bench b;
        QVERIFY(b.startPanels(panels));
        const QString package = b.pack(0, QStringLiteral("1.1"), QStringLiteral("1.1"), 2, QStringLiteral("A.OVF"));

        const Result r = b.run(QStringList{"update", package, "--all", "--json"} + options);
        QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(o.value("ok").toBool(), true);
        QVERIFY(o.value("failed").toArray().isEmpty());
        const QJsonArray runs = o.value("programmed").toArray();
        QCOMPARE(runs.size(), 3);
        int written = 0;
        for (int i = 0; i < 3; ++i) {
            const QJsonObject run = runs[i].toObject();
            QCOMPARE(run.value("com").toInt(), i + 1);
            if (skipped[i].isEmpty()) {
                ++written;
                QCOMPARE(run.value("ok").toBool(), true);
                QVERIFY(run.value("skipped").isNull());
            } else {
                QCOMPARE(run.value("skipped").toString(), skipped[i]);
                QVERIFY(run.value("ok").isNull());
                QVERIFY(run.value("help").isNull());
                QVERIFY(run.value("failure").isNull());
            }
        }
        // Help 4 asks to name a panel: --all named them all, so it is never shown.
        QVERIFY2(!r.err.contains(QLatin1String("--all")), qPrintable(r.err));
        QFile history(b.path("History/updates.jsonl"));
        QVERIFY(history.open(QIODevice::ReadOnly));
        QCOMPARE(history.readAll().count('\n'), written);

        // The terminal says the same of panels as they were (the written ones hold 1.1 now).
        Bench fresh;
        QVERIFY(fresh.startPanels(panels));
        const QString again = fresh.pack(0, QStringLiteral("1.1"), QStringLiteral("1.1"), 2, QStringLiteral("A.OVF"));
        const Result text = fresh.run(QStringList{"update", again, "--all"} + options);
        QVERIFY2(text.status == 0, qPrintable(text.out + text.err));
        const QStringList lines = text.out.split(QLatin1Char('\n'));
        if (leftOutLine.isEmpty())
            QVERIFY2(!text.out.contains(QLatin1String("left out:")), qPrintable(text.out));
        else
            QVERIFY2(lines.contains(leftOutLine), qPrintable(text.out));
    }

    // A failed run tried again at the same panel: each try is a run of its own in the history, the
    // later ones naming their attempt and the first try's run; the command ends on the last.
    void retriesAreRunsOfTheirOwn_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("lines");
        QTest::newRow("no retries by default") << QStringList{} << 1;
        QTest::newRow("one retry") << QStringList{"--retries", "1"} << 2;
        QTest::newRow("two retries") << QStringList{"--retries", "2"} << 3;
    }
    void retriesAreRunsOfTheirOwn()
    {
        QFETCH(QStringList, options);
        QFETCH(int, lines);
        Bench b;
        // The secondary processor refuses every block after its first: every try fails the same way.
        QVERIFY(b.startPanels({"com=1;type=0;main=1.0;sec=1.0;serial=0.0.0.1;setting=9600,n,8,2;refuse-sec-after=1"}));
        const QString package = b.pack(0, QStringLiteral("1.1"), QStringLiteral("1.1"), 2, QStringLiteral("A.OVF"));

        const Result r = b.run(QStringList{"update", package, "--json"} + options);
        QVERIFY2(r.status == 1, qPrintable(r.out + r.err));
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(o.value("failure").toString(), QStringLiteral("secondary_block_refused"));
        QFile history(b.path("History/updates.jsonl"));
        QVERIFY(history.open(QIODevice::ReadOnly));
        QList<QJsonObject> runs;
        for (const QByteArray &line : history.readAll().split('\n'))
            if (!line.isEmpty())
                runs << QJsonDocument::fromJson(line).object();
        QCOMPARE(runs.size(), lines);
        QVERIFY(!runs[0].contains("attempt"));
        for (int k = 1; k < runs.size(); ++k) {
            QCOMPARE(runs[k].value("attempt").toInt(), k + 1);
            QCOMPARE(runs[k].value("first_run_id").toString(), runs[0].value("run_id").toString());
            QVERIFY(runs[k].value("run_id").toString() != runs[0].value("run_id").toString());
            QCOMPARE(runs[k].value("failure").toString(), QStringLiteral("secondary_block_refused"));
            QVERIFY2(r.err.contains(QStringLiteral("COM1: the run failed; trying again (attempt %1)").arg(k + 1)),
                     qPrintable(r.err));
        }
    }

    // `--port COM1` while another instance holds COM1: the command says so, with that instance's
    // PID, and ends there: no search, so nothing said of COM2's matching panel and not a byte to
    // COM3 (or COM1).
    void busyNamedPortTouchesNoOtherPort()
    {
        Bench b;
        QVERIFY(b.startPanels({"com=2;type=4;main=2.0;sec=1.0;setting=19200,n,8,2;after=2.1/1.1"}));
        const Listener com1, com3;
        QVERIFY(!com1.device().isEmpty() && !com3.device().isEmpty());
        b.appendSettings(QStringLiteral("COM1=%1\nCOM3=%2\n").arg(com1.device(), com3.device()).toLocal8Bit());
        const QString package = b.pack(4, QStringLiteral("2.1"), QStringLiteral("1.1"), 3, QStringLiteral("U.OVF"));
        QVERIFY(!package.isEmpty());

        const OtherInstance other(com1.device());
        QVERIFY(other.holding());
        const Result r = b.run({"update", package, "--port", "COM1"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.split(QLatin1Char('\n')).contains(
                     QStringLiteral("orvanta-cli: COM1: busy (orvanta-update process %1 is using it)").arg(other.pid())),
                 qPrintable(r.out + r.err));
        QVERIFY2(!(r.out + r.err).contains(QLatin1String("COM2")), qPrintable(r.out + r.err));
        QCOMPARE(com1.received(), QByteArray());
        QCOMPARE(com3.received(), QByteArray());
    }

    // A signed package, its key in the administrator's directory and signatures required: the
    // signer is shown, the panel is updated and the history names the signer.
    void signedPackageUpdatesAndIsRecorded()
    {
        if (!HaveMinisign())
            QSKIP("minisign is not installed (scripts/ensure-deps.sh installs it)");
        Bench b;
        QVERIFY(b.startPanels({"com=3;type=4;main=2.0;sec=1.0;setting=19200,n,8,2;after=2.1/1.1"}));
        b.appendSettings("[Package]\nRequireSignature=1\n");
        b.trust("alice", QStringLiteral("system-keys"));
        const QString package = b.pack(4, QStringLiteral("2.1"), QStringLiteral("1.1"), 3, QStringLiteral("U.OVF"));
        QVERIFY(b.sign(package, "alice", QStringLiteral("release 2.1"), package + QStringLiteral(".minisig")));

        const Result keys = b.run({"keys", "--json"});
        QCOMPARE(keys.status, 0);
        const QJsonArray trusted = QJsonDocument::fromJson(keys.out.toUtf8()).object().value("keys").toArray();
        QCOMPARE(trusted.size(), 1);
        QCOMPARE(trusted[0].toObject().value("id").toString(), AliceId);
        QCOMPARE(trusted[0].toObject().value("file").toString(), b.path(QStringLiteral("system-keys/alice.pub")));

        const Result inspect = b.run({"inspect", package, "--json"});
        QCOMPARE(inspect.status, 0);
        const QJsonObject i = QJsonDocument::fromJson(inspect.out.toUtf8()).object();
        QCOMPARE(i.value("signer").toString(), AliceId);
        QCOMPARE(i.value("signer_key_comment").toString(), QStringLiteral("minisign public key 50D7C9468F3CAA39"));
        QCOMPARE(i.value("trusted_comment").toString(), QStringLiteral("release 2.1"));

        const Result r = b.run({"update", package, "--json"});
        QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(o.value("signer").toString(), AliceId);
        QCOMPARE(o.value("programmed").toArray().size(), 1);

        const Result history = b.run({"history", "--json"});
        const QJsonArray runs = QJsonDocument::fromJson(history.out.toUtf8()).array();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].toObject().value("ok").toBool(), true);
        QCOMPARE(runs[0].toObject().value("main_after").toString(), QStringLiteral("2.1"));
        QCOMPARE(runs[0].toObject().value("signer").toString(), AliceId);
    }
};

QTEST_GUILESS_MAIN(CliUpdate)
#include "tst_cli_update.moc"
