// orvanta-cli updating panels as a user runs it: a real process, real pseudo-terminals served by
// orvanta-panelsim. Outcomes, several panels at once, signed packages.
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CliBench.h"

using namespace orv;
using namespace clibench;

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
        QCOMPARE(i.value("signerKeyComment").toString(), QStringLiteral("minisign public key 50D7C9468F3CAA39"));
        QCOMPARE(i.value("trustedComment").toString(), QStringLiteral("release 2.1"));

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
