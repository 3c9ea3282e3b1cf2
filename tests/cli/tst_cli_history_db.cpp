// `orvanta-cli history --db`: the line's central record in a real PostgreSQL, a throw-away cluster
// this test starts on a free port of 127.0.0.1 (as the postgres user when the suite runs as root),
// with packaging/line/schema.sql applied and the lines inserted as the insert-only role. The reader
// logs in with scram over TCP, its password in a ~/.pgpass-style file that PGPASSFILE names: the
// URL never holds one. The same lines in a local history file give the same rows and the same table.
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CliProcess.h"

namespace {

const QString PgBin = QStringLiteral("/usr/lib/postgresql/15/bin");
const QString ReaderPassword = QStringLiteral("reader-Pw-7f3a");

// The lines as benches wrote them, in the order they reach the table: two stations (bench-a is
// this bench), one older line without station or run id, an interrupted run, a package name with
// ' and \, and two lines written after a run that started later (parallel runs end in any order).
const QStringList Lines = {
    R"({"com":2,"command":"update","device":"/dev/ttyUSB1","help":24,"main_after":"3.18","main_before":"3.17","model":"Orvanta 5120","ok":true,"package":"P.OVF","package_sha256":"ab12","run_id":"00000000000000000000000000000001","sec_after":"2.5","sec_before":"2.5","seconds":41.3,"serial":"0.0.0.42","signer":null,"station":"bench-a","time":"2026-12-12T10:00:05Z","type":12,"version":"1.0.0"})",
    R"({"com":5,"command":"update","device":"/dev/ttyUSB4","help":24,"main_after":"3.18","main_before":"3.10","model":"Orvanta 5120","ok":true,"package":"P.OVF","package_sha256":"ab12","run_id":"00000000000000000000000000000002","sec_after":"2.5","sec_before":"2.4","seconds":40,"serial":"0.0.0.7","signer":"50D7C9468F3CAA39","station":"bench-b","time":"2026-12-12T10:02:00Z","type":12,"version":"1.0.0"})",
    // started before the line above, ended after it
    R"({"com":1,"command":"update","device":"/dev/ttyUSB0","help":9,"main_after":null,"main_before":"3.17","model":"Orvanta 5120","ok":false,"package":"O'Neil \\ 5120.OVF","package_sha256":"cd34","run_id":"00000000000000000000000000000003","sec_after":null,"sec_before":"2.5","seconds":80.5,"serial":"0.0.0.42","signer":null,"station":"bench-b","time":"2026-12-12T10:01:00Z","type":12,"version":"1.0.0"})",
    // an older copy's line: no run id, no station
    R"({"com":3,"command":"emergency","device":"/dev/ttyUSB2","help":null,"main_after":"3.18","main_before":null,"model":"Orvanta 5160","ok":true,"package":"5160 MAIN.OV1","package_sha256":"","sec_after":"2.6","sec_before":null,"seconds":12.5,"serial":"0.0.1.3","signer":null,"time":"2026-12-11T08:00:00Z","type":13,"version":"0.9.0"})",
    R"({"com":2,"command":"update","device":"/dev/ttyUSB1","help":null,"interrupted":true,"main_after":null,"main_before":"3.18","model":"Orvanta 5120","ok":false,"package":"Q.OVF","package_sha256":"ef56","run_id":"00000000000000000000000000000005","sec_after":null,"sec_before":"2.5","seconds":3.2,"serial":"0.0.0.42","signer":null,"station":"bench-a","time":"2026-12-12T11:00:00Z","type":12,"version":"1.0.0"})",
    // the same start as the interrupted run: the order they arrived in decides
    R"({"com":6,"command":"fix-secondary","device":"/dev/ttyUSB5","help":24,"main_after":"3.18","main_before":"3.18","model":"Orvanta 5120","ok":true,"package":"P.OVF","package_sha256":"ab12","run_id":"00000000000000000000000000000006","sec_after":"2.5","sec_before":null,"seconds":20,"serial":"0.0.0.7","signer":null,"station":"bench-a","time":"2026-12-12T11:00:00Z","type":12,"version":"1.0.0"})",
};

// Lines' indexes oldest start first.
const QList<int> TimeOrder = {3, 0, 2, 1, 4, 5};

// What `history --json` gives for a line: every key, an empty text and a missing key null, and
// "interrupted" false unless the run was cut off.
QJsonObject Expected(int index)
{
    QJsonObject o = QJsonDocument::fromJson(Lines[index].toUtf8()).object();
    for (const char *key : {"run_id", "station", "time", "command", "com", "device", "model", "type", "serial",
                            "main_before", "sec_before", "main_after", "sec_after", "package", "package_sha256",
                            "signer", "ok", "help", "failure", "seconds", "version", "attempt", "first_run_id"}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v == QJsonValue(QString()))
            o[QLatin1String(key)] = QJsonValue();
    }
    if (!o.contains(QLatin1String("interrupted")))
        o[QStringLiteral("interrupted")] = false;
    return o;
}

QJsonArray ExpectedRows(const QList<int> &indexes)
{
    QJsonArray rows;
    for (int i : indexes)
        rows.append(Expected(i));
    return rows;
}

using clibench::Result;

// A TCP port of 127.0.0.1 nobody listens on, or a socket that listens and never answers (the
// kernel accepts the connection; nobody reads it). -1 on failure.
int Socket(bool listening, quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) != 0 || (listening && ::listen(fd, 16) != 0)) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    if (!listening) {
        ::close(fd);
        return 0;
    }
    return fd;
}

bool WriteFile(const QString &path, const QByteArray &bytes, QFile::Permissions mode)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.setPermissions(mode);
}

} // namespace

class CliHistoryDb : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_pgDir, m_data, m_sockets;
    quint16 m_port = 0;
    qint64 m_postmaster = 0;
    bool m_asPostgres = false;
    uid_t m_pgUid = 0;
    gid_t m_pgGid = 0;
    QString m_app;     // the bench's program directory, its history holding the same lines
    QString m_passfile, m_wrongPassfile;

    QString url() const { return QStringLiteral("postgresql://orvanta_reader@127.0.0.1:%1/orvanta").arg(m_port); }

    // A PostgreSQL program, as the cluster's owner.
    bool pg(const QString &program, const QStringList &args, QString *output = nullptr, const QByteArray &input = {},
            int timeoutMs = 120000)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(m_pgDir);
        const QString path = PgBin + QLatin1Char('/') + program;
        if (m_asPostgres)
            p.start(QStringLiteral("runuser"), QStringList{"-u", "postgres", "--", path} + args);
        else
            p.start(path, args);
        if (!p.waitForStarted(10000))
            return false;
        if (!input.isEmpty())
            p.write(input);
        p.closeWriteChannel();
        const bool finished = p.waitForFinished(timeoutMs);
        if (!finished) {
            p.kill();
            p.waitForFinished(5000);
        }
        const QString out = QString::fromLocal8Bit(p.readAll());
        if (output)
            *output = out;
        if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            qWarning().noquote() << program << args.join(QLatin1Char(' ')) << "failed:" << out;
            return false;
        }
        return true;
    }

    // psql on the cluster's socket as `user`, the SQL on its input, values only as -v variables.
    bool psql(const QString &user, const QString &database, const QByteArray &sql, const QStringList &variables = {})
    {
        QStringList args{"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", m_sockets, "-p", QString::number(m_port),
                         "-U", user, "-d", database};
        for (const QString &v : variables)
            args << QStringLiteral("-v") << v;
        return pg(QStringLiteral("psql"), args, nullptr, sql);
    }

    Result cli(const QStringList &args, const QString &passfile = {}, int timeoutMs = 30000)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"PGPASSWORD", "PGHOST", "PGHOSTADDR", "PGPORT", "PGUSER", "PGDATABASE",
                                 "PGSERVICE", "PGSERVICEFILE", "PGCONNECT_TIMEOUT", "PGOPTIONS"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("ORVANTA_APP_DIR"), m_app);
        env.insert(QStringLiteral("PGPASSFILE"), passfile.isEmpty() ? m_passfile : passfile);
        p.setProcessEnvironment(env);
        return clibench::RunCli(p, args, timeoutMs); // the guard: far beyond the tool's own 10 s
    }

    static QJsonArray Rows(const Result &r)
    {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isArray())
            qWarning().noquote() << "not a JSON array:" << r.out << r.err;
        return doc.array();
    }

private slots:
    void initTestCase()
    {
        if (!QFileInfo(PgBin + QStringLiteral("/initdb")).isExecutable())
            QSKIP("no PostgreSQL 15 server programs in /usr/lib/postgresql/15/bin (Debian's postgresql)");
        QVERIFY(m_tmp.isValid());
        if (::geteuid() == 0) {
            // initdb refuses root: the cluster is the postgres user's, in a directory of its own.
            const passwd *pw = ::getpwnam("postgres");
            if (!pw)
                QSKIP("running as root and there is no postgres user to run the cluster as");
            if (QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty())
                QSKIP("running as root and there is no runuser to run the cluster as postgres");
            m_asPostgres = true;
            m_pgUid = pw->pw_uid;
            m_pgGid = pw->pw_gid;
            QVERIFY(QFile::setPermissions(m_tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                           | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                           | QFile::ExeOther));
        }
        m_pgDir = m_tmp.filePath(QStringLiteral("pg"));
        m_data = m_pgDir + QStringLiteral("/data");
        m_sockets = m_pgDir + QStringLiteral("/sockets");
        QVERIFY(QDir().mkpath(m_sockets));
        if (m_asPostgres) {
            for (const QString &d : {m_pgDir, m_sockets})
                QVERIFY(::chown(QFile::encodeName(d).constData(), m_pgUid, m_pgGid) == 0);
        }
        QVERIFY(Socket(false, &m_port) == 0);

        QVERIFY(pg(QStringLiteral("initdb"), {"-D", m_data, "-U", "postgres", "-E", "UTF8", "--no-locale",
                                              "--auth-local=trust", "--auth-host=scram-sha-256", "--no-sync"}));
        // Only scram over TCP, on loopback only.
        QVERIFY(WriteFile(m_tmp.filePath(QStringLiteral("pg_hba.conf")),
                          "local all all trust\nhost all all 127.0.0.1/32 scram-sha-256\n",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(pg(QStringLiteral("pg_ctl"),
                   {"-D", m_data, "-l", m_pgDir + QStringLiteral("/server.log"), "-w", "-t", "60", "-o",
                    QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                                   "-c password_encryption=scram-sha-256 -c hba_file=%3")
                        .arg(m_port)
                        .arg(m_sockets, m_tmp.filePath(QStringLiteral("pg_hba.conf"))),
                    "start"}));
        QFile pid(m_data + QStringLiteral("/postmaster.pid"));
        QVERIFY(pid.open(QIODevice::ReadOnly));
        m_postmaster = pid.readLine().trimmed().toLongLong();
        QVERIFY(m_postmaster > 0);

        QVERIFY(psql(QStringLiteral("postgres"), QStringLiteral("postgres"), "CREATE DATABASE orvanta;\n"));
        QFile schema(QStringLiteral(SCHEMA_SQL));
        QVERIFY(schema.open(QIODevice::ReadOnly));
        QVERIFY(psql(QStringLiteral("postgres"), QStringLiteral("orvanta"), schema.readAll()));
        QVERIFY(psql(QStringLiteral("postgres"), QStringLiteral("orvanta"),
                     "ALTER ROLE orvanta_reader PASSWORD :'pw';\n", {QStringLiteral("pw=") + ReaderPassword}));
        // As rsyslog would: the insert-only role, each line a value, never part of the SQL.
        QByteArray inserts;
        QStringList variables;
        for (int i = 0; i < Lines.size(); ++i) {
            inserts += QStringLiteral("INSERT INTO orvanta_runs (line, sender) VALUES (:'l%1'::jsonb, 'test');\n").arg(i).toUtf8();
            variables << QStringLiteral("l%1=%2").arg(i).arg(Lines[i]);
        }
        QVERIFY(psql(QStringLiteral("orvanta_ingest"), QStringLiteral("orvanta"), inserts, variables));

        // The reader's password where libpq looks for it, and a file with a wrong one.
        m_passfile = m_tmp.filePath(QStringLiteral("pgpass"));
        m_wrongPassfile = m_tmp.filePath(QStringLiteral("pgpass-wrong"));
        const QString entry = QStringLiteral("127.0.0.1:%1:orvanta:orvanta_reader:").arg(m_port);
        QVERIFY(WriteFile(m_passfile, (entry + ReaderPassword + QLatin1Char('\n')).toUtf8(),
                          QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(WriteFile(m_wrongPassfile, (entry + QStringLiteral("not-the-password\n")).toUtf8(),
                          QFile::ReadOwner | QFile::WriteOwner));

        // This bench (bench-a) holds the same lines in its own history.
        m_app = m_tmp.filePath(QStringLiteral("app"));
        QVERIFY(QDir().mkpath(m_app + QStringLiteral("/History")));
        QVERIFY(WriteFile(m_app + QStringLiteral("/OrvantaUpdate.ini"), "[Line]\nStation=bench-a\n",
                          QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(WriteFile(m_app + QStringLiteral("/History/updates.jsonl"), (Lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    }

    void cleanupTestCase()
    {
        if (m_postmaster <= 0)
            return;
        pg(QStringLiteral("pg_ctl"), {"-D", m_data, "-m", "immediate", "-w", "-t", "30", "stop"}, nullptr, {}, 40000);
        if (::kill(pid_t(m_postmaster), 0) == 0) {
            ::kill(pid_t(m_postmaster), SIGKILL);
            for (int i = 0; i < 50 && ::kill(pid_t(m_postmaster), 0) == 0; ++i)
                QThread::msleep(100);
        }
    }

    // Every line, oldest start first, each as `history --json` gives a local one.
    void readsEveryLine()
    {
        const Result r = cli({"history", "--db", url(), "--json"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QCOMPARE(Rows(r), ExpectedRows(TimeOrder));
        // The same lines in the local file: the same rows.
        const Result local = cli({"history", "--json"});
        QVERIFY2(local.status == 0, qPrintable(local.err));
        QCOMPARE(Rows(local), ExpectedRows(TimeOrder));
    }

    void filters_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("all") << QStringList{} << TimeOrder;
        QTest::newRow("serial") << QStringList{"--serial", "0.0.0.42"} << QList<int>{0, 2, 4};
        QTest::newRow("serial, unknown") << QStringList{"--serial", "9.9.9.9"} << QList<int>{};
        QTest::newRow("station") << QStringList{"--station", "bench-b"} << QList<int>{2, 1};
        QTest::newRow("station=") << QStringList{"--station=bench-a"} << QList<int>{0, 4, 5};
        QTest::newRow("last 2") << QStringList{"--last", "2"} << QList<int>{4, 5};
        QTest::newRow("last more than there are") << QStringList{"--last", "50"} << TimeOrder;
        QTest::newRow("serial, last 1") << QStringList{"--serial", "0.0.0.42", "--last", "1"} << QList<int>{4};
        QTest::newRow("serial and station") << QStringList{"--serial", "0.0.0.42", "--station", "bench-b"} << QList<int>{2};
        QTest::newRow("station, serial, last 2") << QStringList{"--station", "bench-a", "--serial", "0.0.0.7", "--last", "2"}
                                                  << QList<int>{5};
        QTest::newRow("station of a quote") << QStringList{"--station", "bench-a' OR 'x'='x"} << QList<int>{};
    }
    // The filters work alike on both sources, and the table is the same table.
    void filters()
    {
        QFETCH(QStringList, options);
        QFETCH(QList<int>, rows);
        const Result db = cli(QStringList{"history", "--db", url(), "--json"} + options);
        QVERIFY2(db.status == 0, qPrintable(db.err));
        QCOMPARE(Rows(db), ExpectedRows(rows));
        const Result local = cli(QStringList{"history", "--json"} + options);
        QVERIFY2(local.status == 0, qPrintable(local.err));
        QCOMPARE(Rows(local), ExpectedRows(rows));

        const Result dbTable = cli(QStringList{"history", "--db", url()} + options);
        const Result localTable = cli(QStringList{"history"} + options);
        QCOMPARE(dbTable.status, 0);
        QCOMPARE(localTable.status, 0);
        QCOMPARE(dbTable.out, localTable.out);
        QCOMPARE(dbTable.out.count(QLatin1Char('\n')), rows.size() + 1);
    }

    // The station shows where a line comes from another bench: blank for this bench's own, "-"
    // for a line that names none; a bench's own lines alone give the table as it always was.
    void tableShowsOtherStations()
    {
        const Result all = cli({"history", "--db", url()});
        QCOMPARE(all.status, 0);
        const QStringList lines = all.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 7);
        QVERIFY2(lines[0].endsWith(QLatin1String("SECONDS STATION PACKAGE")), qPrintable(lines[0]));
        QVERIFY2(lines[1].endsWith(QLatin1String("12.5 -       5160 MAIN.OV1")), qPrintable(lines[1])); // no station
        QVERIFY2(lines[2].endsWith(QLatin1String("41.3         P.OVF")), qPrintable(lines[2]));        // bench-a
        QVERIFY2(lines[3].endsWith(QLatin1String("80.5 bench-b O'Neil \\ 5120.OVF")), qPrintable(lines[3]));

        const Result own = cli({"history", "--db", url(), "--station", "bench-a"});
        QCOMPARE(own.status, 0);
        const QStringList ownLines = own.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(ownLines.size(), 4);
        QVERIFY2(ownLines[0].endsWith(QLatin1String("OK  HELP SECONDS PACKAGE")), qPrintable(ownLines[0]));
        QVERIFY2(ownLines[1].endsWith(QLatin1String("41.3 P.OVF")), qPrintable(ownLines[1]));
    }

    // `--db=` reads the connection string from [Line] Database=; without one it is a usage error.
    void databaseFromSettings()
    {
        const Result none = cli({"history", "--db="});
        QCOMPARE(none.status, 2);
        QCOMPARE(none.errLines().size(), 1);
        QVERIFY2(none.err.contains(QLatin1String("[Line] Database=")), qPrintable(none.err));

        const QString ini = m_app + QStringLiteral("/OrvantaUpdate.ini");
        QVERIFY(WriteFile(ini, QStringLiteral("[Line]\nStation=bench-a\nDatabase=\"host=127.0.0.1 port=%1 dbname=orvanta user=orvanta_reader\"\n")
                                   .arg(m_port).toUtf8(),
                          QFile::ReadOwner | QFile::WriteOwner));
        const Result set = cli({"history", "--db=", "--json", "--serial", "0.0.0.7"});
        QVERIFY(WriteFile(ini, "[Line]\nStation=bench-a\n", QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY2(set.status == 0, qPrintable(set.err));
        QCOMPARE(Rows(set), ExpectedRows({1, 5}));

        const Result missing = cli({"history", "--db"});
        QCOMPARE(missing.status, 2);
    }

    // The password comes from the password file and nowhere else: a URL holding one is refused.
    void passwordInUrlRefused_data()
    {
        QTest::addColumn<QString>("conninfo");
        QTest::newRow("URI user:password@") << QStringLiteral("postgresql://orvanta_reader:%1@127.0.0.1:%2/orvanta");
        QTest::newRow("key/value password=") << QStringLiteral("host=127.0.0.1 user=orvanta_reader password=%1 port=%2 dbname=orvanta");
        QTest::newRow("URI ?password=") << QStringLiteral("postgresql://orvanta_reader@127.0.0.1:%2/orvanta?password=%1");
    }
    void passwordInUrlRefused()
    {
        QFETCH(QString, conninfo);
        const Result r = cli({"history", "--db", conninfo.arg(ReaderPassword).arg(m_port)});
        QCOMPARE(r.status, 2);
        QCOMPARE(r.out, QString());
        QCOMPARE(r.errLines().size(), 1);
        QVERIFY2(r.err.contains(QLatin1String("~/.pgpass")) && r.err.contains(QLatin1String("PGPASSFILE")), qPrintable(r.err));
        QVERIFY2(!r.err.contains(ReaderPassword), qPrintable(r.err));
    }

    void malformedUrl_data()
    {
        QTest::addColumn<QString>("conninfo");
        QTest::newRow("key without a value") << QStringLiteral("host=127.0.0.1 port");
        QTest::newRow("unknown key") << QStringLiteral("hots=127.0.0.1");
        QTest::newRow("unterminated quote") << QStringLiteral("host='127.0.0.1");
        QTest::newRow("URI, bad percent-encoding") << QStringLiteral("postgresql://orvanta_reader@127.0.0.1/orv%zzanta");
        QTest::newRow("URI, unknown parameter") << QStringLiteral("postgresql://127.0.0.1/orvanta?colour=blue");
    }
    void malformedUrl()
    {
        QFETCH(QString, conninfo);
        const Result r = cli({"history", "--db", conninfo});
        QCOMPARE(r.status, 2);
        QCOMPARE(r.errLines().size(), 1);
        QVERIFY2(r.err.contains(QLatin1String("--db")), qPrintable(r.err));
    }

    // Nobody listens: one line naming where, exit 1.
    void unreachable()
    {
        quint16 closed = 0;
        QVERIFY(Socket(false, &closed) == 0);
        const Result r = cli({"history", "--db", QStringLiteral("postgresql://orvanta_reader@127.0.0.1:%1/orvanta").arg(closed)});
        QCOMPARE(r.status, 1);
        QCOMPARE(r.out, QString());
        QCOMPARE(r.errLines().size(), 1);
        QVERIFY2(r.err.contains(QStringLiteral("127.0.0.1:%1").arg(closed)), qPrintable(r.err));
    }

    // A server that takes the connection and never says a word: the tool gives up by itself.
    void silentServer()
    {
        quint16 port = 0;
        const int listener = Socket(true, &port);
        QVERIFY(listener > 0);
        const Result r = cli({"history", "--db", QStringLiteral("postgresql://orvanta_reader@127.0.0.1:%1/orvanta").arg(port)});
        ::close(listener);
        QCOMPARE(r.status, 1);
        QCOMPARE(r.errLines().size(), 1);
        QVERIFY2(r.err.contains(QStringLiteral("127.0.0.1:%1").arg(port)), qPrintable(r.err));
    }

    // The login refused: a wrong password in the file, or none at all. One line, without the file.
    void loginRefused_data()
    {
        QTest::addColumn<QString>("passfile");
        QTest::newRow("wrong password") << QStringLiteral("pgpass-wrong");
        QTest::newRow("no password file") << QStringLiteral("no-such-file");
    }
    void loginRefused()
    {
        QFETCH(QString, passfile);
        const Result r = cli({"history", "--db", url()}, m_tmp.filePath(passfile));
        QCOMPARE(r.status, 1);
        QCOMPARE(r.out, QString());
        QCOMPARE(r.errLines().size(), 1);
        QVERIFY2(r.err.contains(QStringLiteral("127.0.0.1:%1").arg(m_port)), qPrintable(r.err));
        QVERIFY2(!r.err.contains(m_tmp.path()), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(CliHistoryDb)
#include "tst_cli_history_db.moc"
