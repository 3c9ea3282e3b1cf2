// The bash completion offers, after each command, exactly the options that command takes.
#include <QtTest>

#include <QProcess>

namespace {

// Path of the bash-completion framework that is sourced before the program's own script. When it
// is absent, each row is skipped rather than failed.
const QString BashCompletion = QStringLiteral("/usr/share/bash-completion/bash_completion");

} // namespace

class CliCompletion : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a command with the options expected after "COMMAND -". The options() slot
    // adds --trace to every row's list itself.
    void options_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("options"); // --trace besides, as every command takes it
        QTest::newRow("ports") << "ports" << QStringList{"--json"};
        QTest::newRow("search") << "search" << QStringList{"--json"};
        QTest::newRow("update") << "update"
                                << QStringList{"--port", "--all", "--allow-older", "--allow-reinstall", "--retries", "--json"};
        QTest::newRow("emergency") << "emergency" << QStringList{"--model", "--port"};
        QTest::newRow("fix-secondary") << "fix-secondary" << QStringList{"--port"};
        QTest::newRow("inspect") << "inspect" << QStringList{"--json"};
        QTest::newRow("pack") << "pack"
                              << QStringList{"--type", "--main", "--sec", "--serial", "--pkware", "-o", "--images-to"};
        // Both "--db" and "--db=" are expected as separate candidates for history.
        QTest::newRow("history") << "history" << QStringList{"--db", "--db=", "--serial", "--station", "--last", "--json"};
        QTest::newRow("keys") << "keys" << QStringList{"--json"};
    }
    void options()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, options);
        if (!QFile::exists(BashCompletion))
            QSKIP("bash-completion is not installed");

        // What a user gets from Tab after "orvanta-cli COMMAND -".
        const QString script = QStringLiteral(
            "source \"$1\"; source \"$2\"\n"
            "COMP_WORDS=(orvanta-cli \"$3\" -); COMP_CWORD=2; COMP_LINE=\"orvanta-cli $3 -\"; COMP_POINT=${#COMP_LINE}\n"
            "_orvanta_cli; printf '%s\\n' \"${COMPREPLY[@]}\"\n");
        QProcess bash;
        // With bash -c, "bash" becomes $0. The framework, the program's completion script and the
        // command then arrive as $1, $2 and $3 of the script.
        bash.start(QStringLiteral("bash"), {"-c", script, "bash", BashCompletion, QStringLiteral(COMPLETION_PATH), command});
        // -1 means no timeout, so a completion function that never returns stalls the test.
        QVERIFY(bash.waitForFinished(-1));
        QVERIFY2(bash.exitStatus() == QProcess::NormalExit && bash.exitCode() == 0,
                 qPrintable(QString::fromUtf8(bash.readAllStandardError())));
        // printf prints one candidate per line. SkipEmptyParts drops the empty piece after the
        // last newline, and also the lone newline printed when COMPREPLY is empty.
        QStringList offered = QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Sorting both lists makes the comparison ignore order, while a duplicated candidate still
        // fails it.
        offered.sort();
        QStringList expected = options + QStringList{"--trace"};
        expected.sort();
        QCOMPARE(offered, expected);
    }
};

QTEST_GUILESS_MAIN(CliCompletion)
#include "tst_cli_completion.moc"
