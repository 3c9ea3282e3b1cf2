// The help texts as the command line prints them: what to run, never a button of the window.
#include <QtTest>

#include "HelpCatalogue.h"
#include "TerminalHelp.h"

using namespace orv;
using namespace orv::cli;

namespace {

// One contact for every call, so the rows that reach the contact part of a text expect exactly
// these two values, as the high-byte row spells out.
const SupportContact Contact{QStringLiteral("help@example.com"), QStringLiteral("0123 456789")};

} // namespace

// Each *_data slot builds a table, and QtTest runs the slot of the same name once per row,
// fetching the columns by name; windowTextsKept has no table and runs once.
class CliHelp : public QObject {
    Q_OBJECT
private slots:
    // Every text of the catalogue, with and without the words a command knows.
    void noButtonNamed_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("model");
        // Codes 0 to 255 are probed, and only those with a catalogue entry get rows, two each: one
        // with nothing known and one with both package and model filled. A new catalogue entry is
        // therefore checked here without editing the table.
        for (int code = 0; code < 256; ++code) {
            if (!HelpFor(code, Contact))
                continue;
            QTest::addRow("help %d", code) << code << QString() << QString();
            QTest::addRow("help %d, package and model known", code) << code << QStringLiteral("/x/P.OVF") << QStringLiteral("5120");
        }
    }
    void noButtonNamed()
    {
        QFETCH(int, code);
        QFETCH(QString, package);
        QFETCH(QString, model);
        // The third argument brace-initialises what the command knows; the port is left out here,
        // and recoveryHintsNameThePort passes it as a third field.
        const QString text = TerminalHelpText(code, Contact, {package, model});
        QVERIFY(!text.isEmpty());
        // Each caption is matched case-insensitively anywhere in the text, so a button name inside
        // a longer sentence still fails; the failure message prints the caption followed by the
        // whole text.
        for (const char *caption : {"Stop Finding", "Find Orvenda's", "Find Orvanta's", "Load File", "Emergency Search",
                                    "Fix Secondary", "click", "emergency serach"})
            QVERIFY2(!text.contains(QLatin1String(caption), Qt::CaseInsensitive), qPrintable(caption + (": " + text)));
        // The one allowed phrase is removed from a copy first. Any other "press" left over, such
        // as a prompt to press a window button, then fails, while the Ctrl-C instruction passes.
        QVERIFY2(!QString(text).remove(QLatin1String("Press Ctrl-C")).contains(QLatin1String("press"), Qt::CaseInsensitive),
                 qPrintable(text));
    }

    // What a sentence says instead, with the package and model filled where the command knows them.
    void sentences_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("model");
        // Joined with newlines and searched as one block, so the listed lines must appear next to
        // each other and in this order. An empty string stands for a blank line in between.
        QTest::addColumn<QStringList>("lines"); // consecutive lines of the terminal text
        QTest::newRow("stop the search") << 1 << QString() << QString()
                                         << QStringList{"  Press Ctrl-C to stop the search."};
        QTest::newRow("search again, package known")
            << 2 << "/x/P.OVF" << QString() << QStringList{"   When ready run orvanta-cli search /x/P.OVF to try again."};
        QTest::newRow("emergency, model known")
            << 2 << QString() << "5160"
            << QStringList{"   power was lost during updating). Please run", "   orvanta-cli emergency --model 5160"};
        QTest::newRow("no serial port") << 3 << QString() << QString()
                                        << QStringList{"   ensure that it's connected. Once connected run",
                                                       "   orvanta-cli search PACKAGE again."};
        QTest::newRow("several panels")
            << 4 << "/x/P.OVF" << QString()
            << QStringList{"   Have found multiple panels that could be programmed. Please name",
                           "   the panel you wish to update: orvanta-cli update /x/P.OVF --port COMn"};
        QTest::newRow("another package") << 5 << "/x/P.OVF" << QString()
                                         << QStringList{"   Check the package file /x/P.OVF, or name a different one."};
        QTest::newRow("emergency, model unknown")
            << 9 << "/x/P.OVF" << QString()
            << QStringList{"   If the panel does not respond after this, run",
                           "   orvanta-cli emergency --model MODEL and follow the instructions provided.", "",
                           "          If this fails please contact Telmark Ltd."};
        QTest::newRow("emergency, the text with an exclamation mark")
            << 10 << QString() << "6160"
            << QStringList{"   If the panel does not respond after this, run",
                           "   orvanta-cli emergency --model 6160 and follow the instructions provided."};
        // The high byte still picks nothing but the quoted code.
        QTest::newRow("emergency, a code with a high byte")
            << 0x10C << QString() << "5120"
            << QStringList{"   orvanta-cli emergency --model 5120 and follow the instructions provided.", "",
                           "          If this fails please contact Telmark Ltd.",
                           "       (email:help@example.com      phone:0123 456789)",
                           "          quoting 'Orvanta firmware problem 268'"};
        // A path holding a space comes out in single quotes, the same quoting commandLineInShell
        // checks for pasted command lines.
        QTest::newRow("package file, a name with a space")
            << 18 << "/tmp/new firmware/P.OVF" << QString()
            << QStringList{"   There was a problem with the firmware file, please check the package",
                           "   file '/tmp/new firmware/P.OVF' and try again."};
        QTest::newRow("another panel") << 24 << "/x/P.OVF" << QString()
                                       << QStringList{"   To update another Orvanta panel, run orvanta-cli update /x/P.OVF again."};
        QTest::newRow("emergency again") << 27 << QString() << "5120"
                                         << QStringList{"   again and run orvanta-cli emergency --model 5120 again."};
        QTest::newRow("repair") << 29 << "/x/P.OVF" << QString()
                                << QStringList{"   Run orvanta-cli fix-secondary /x/P.OVF to attempt a repair."};
        QTest::newRow("repair again") << 34 << "/x/P.OVF" << QString()
                                      << QStringList{"   again and run orvanta-cli fix-secondary /x/P.OVF again."};
        QTest::newRow("search stopped") << 36 << "/x/P.OVF" << QString()
                                        << QStringList{"  The search was stopped. Run the command again to search again."};
    }
    void sentences()
    {
        QFETCH(int, code);
        QFETCH(QString, package);
        QFETCH(QString, model);
        QFETCH(QStringList, lines);
        // Skipped rather than failed, so a row stays harmless when its code has no catalogue
        // entry.
        if (!HelpFor(code, Contact))
            QSKIP("this code has no text in the catalogue");
        const QString text = TerminalHelpText(code, Contact, {package, model});
        // A substring match on the joined block; leading spaces count, so a change to indentation
        // fails the row.
        QVERIFY2(text.contains(lines.join(QLatin1Char('\n'))), qPrintable(text));
    }

    // A recovery command a text advises works on the port the text is about.
    void recoveryHintsNameThePort_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("line");
        // The printed port is the index plus one: 2 gives COM3, 15 gives COM16, 0 gives COM1. A
        // port of -1 means none is known, and no --port is printed.
        QTest::newRow("emergency again") << 27 << QString() << "5120" << 2
                                         << "   again and run orvanta-cli emergency --model 5120 --port COM3 again.";
        QTest::newRow("main image refused") << 10 << QString() << "6160" << 15
                                            << "   orvanta-cli emergency --model 6160 --port COM16 and follow the "
                                               "instructions provided.";
        QTest::newRow("repair, a name with a space")
            << 29 << "/x/new firmware/P.OVF" << QString() << 0
            << "   Run orvanta-cli fix-secondary '/x/new firmware/P.OVF' --port COM1 to attempt a repair.";
        QTest::newRow("repair again") << 34 << "/x/P.OVF" << QString() << 4
                                      << "   again and run orvanta-cli fix-secondary /x/P.OVF --port COM5 again.";
        QTest::newRow("no port known") << 34 << "/x/P.OVF" << QString() << -1
                                       << "   again and run orvanta-cli fix-secondary /x/P.OVF again.";
        // An update line names no port even when one is known: only the recovery commands take it.
        QTest::newRow("an update names no recovery") << 24 << "/x/P.OVF" << QString() << 3
                                                     << "   To update another Orvanta panel, run orvanta-cli update /x/P.OVF again.";
    }
    void recoveryHintsNameThePort()
    {
        QFETCH(int, code);
        QFETCH(QString, package);
        QFETCH(QString, model);
        QFETCH(int, port);
        QFETCH(QString, line);
        const QString text = TerminalHelpText(code, Contact, {package, model, port});
        // The text is split into lines and one must equal the expected line exactly. A line that
        // holds it with extra words, such as a --port that should be absent, does not match.
        QVERIFY2(text.split(QLatin1Char('\n')).contains(line), qPrintable(text));
    }

    // A command line the tool prints, pasted into a POSIX shell, hands the program the very words
    // it was built from.
    void commandLineInShell_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("line"); // as printed

        QTest::newRow("plain words stay bare")
            << QStringList{"emergency", "--model", "5120", "--port", "COM4"}
            << "orvanta-cli emergency --model 5120 --port COM4";
        QTest::newRow("a path with spaces")
            << QStringList{"fix-secondary", "/tmp/new firmware/P 7.OVF", "--port", "COM3"}
            << "orvanta-cli fix-secondary '/tmp/new firmware/P 7.OVF' --port COM3";
        QTest::newRow("single quotes") << QStringList{"update", "Bob's 'best'.OVF"}
                                       << "orvanta-cli update 'Bob'\\''s '\\''best'\\''.OVF'";
        QTest::newRow("a dollar, a backquote, a backslash")
            << QStringList{"update", "$HOME/`id`/a\\b.OVF"} << "orvanta-cli update '$HOME/`id`/a\\b.OVF'";
        QTest::newRow("glob characters") << QStringList{"update", "*.OVF", "P?.OVF", "[ab].OVF"}
                                         << "orvanta-cli update '*.OVF' 'P?.OVF' '[ab].OVF'";
        // Each of these characters would end or redirect the command in a shell, so any word
        // holding one is quoted.
        QTest::newRow("command separators") << QStringList{"update", "a;b", "c|d", "e&f", "g>h", "(i)"}
                                            << "orvanta-cli update 'a;b' 'c|d' 'e&f' 'g>h' '(i)'";
        // A leading dash means nothing to the shell, so the word stays bare; the program sees the
        // same word either way.
        QTest::newRow("a leading dash") << QStringList{"update", "-P.OVF", "--port", "COM1"}
                                        << "orvanta-cli update -P.OVF --port COM1";
        // At the start of a word, # begins a comment and ~ expands to the home directory, so both
        // words are quoted.
        QTest::newRow("a leading hash and tilde") << QStringList{"update", "#1.OVF", "~/P.OVF"}
                                                  << "orvanta-cli update '#1.OVF' '~/P.OVF'";
        QTest::newRow("double quotes and braces") << QStringList{"update", "\"P\".OVF", "{a,b}.OVF"}
                                                  << "orvanta-cli update '\"P\".OVF' '{a,b}.OVF'";
        QTest::newRow("not ASCII") << QStringList{"update", QString::fromUtf8("Überprüfung/Ünït 5€.OVF")}
                                   << QString::fromUtf8("orvanta-cli update 'Überprüfung/Ünït 5€.OVF'");
        // An empty word must print as '' or the shell would drop the argument and shift the rest.
        QTest::newRow("an empty word") << QStringList{"update", "", "--port", "COM2"}
                                       << "orvanta-cli update '' --port COM2";
        // The tab and the line break sit inside the quotes unchanged. printf then prints c and d
        // on two lines, which the expected text built from the words also holds.
        QTest::newRow("a tab and a line break") << QStringList{"update", "a\tb", "c\nd"}
                                                << "orvanta-cli update 'a\tb' 'c\nd'";
    }
    void commandLineInShell()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, line);
        QCOMPARE(CommandLine(words), line);

        // The program's name is a plain word: printf in its place prints each word the shell passes.
        const QString program = QStringLiteral("orvanta-cli ");
        QVERIFY(line.startsWith(program));
        // The words after the program name go to printf '%s\n', which prints each argument the
        // shell passed on its own line. Comparing that with the words joined by newlines proves
        // quoting, globbing and splitting left every word intact.
        const QString script = QStringLiteral("printf '%s\\n' ") + line.mid(program.size());
        QString expected;
        for (const QString &word : words)
            expected += word + QLatin1Char('\n');

        // Files every glob of the table would match, had it been left bare.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // P1.OVF matches P?.OVF, a.OVF and b.OVF match [ab].OVF, and all three match *.OVF. A bare
        // glob would therefore expand and change the output instead of passing through silently.
        for (const char *name : {"P1.OVF", "a.OVF", "b.OVF"}) {
            QFile file(dir.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        for (const QString &shell : {QStringLiteral("/bin/sh"), QStringLiteral("/bin/bash")}) {
            // /bin/sh is always run; bash is tried only where it exists, since it also expands
            // braces such as {a,b}.OVF.
            if (shell != QLatin1String("/bin/sh") && !QFile::exists(shell))
                continue;
            QProcess sh;
            sh.setProgram(shell);
            sh.setArguments({QStringLiteral("-c"), script});
            sh.setWorkingDirectory(dir.path());
            sh.start();
            // -1 waits without a timeout, so a shell that hangs stalls the test instead of failing
            // it.
            QVERIFY2(sh.waitForFinished(-1), qPrintable(shell));
            QCOMPARE(sh.exitStatus(), QProcess::NormalExit);
            // The shell's error output goes into the failure message, so a quoting error shows
            // what the shell rejected.
            QVERIFY2(sh.exitCode() == 0, qPrintable(shell + QLatin1String(": ") + QString::fromUtf8(sh.readAllStandardError())));
            QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()), expected);
        }
    }

    // The window's texts stay as they are.
    void windowTextsKept()
    {
        const auto help = HelpFor(1, Contact);
        QVERIFY(help);
        // The window's text for code 1 still ends with the button instruction after a \r\n. The
        // terminal version in "stop the search" is built from this text rather than replacing it
        // in the catalogue.
        QVERIFY(help->caption.endsWith(QLatin1String("\r\n  Press 'Stop Finding' to stop the search.")));
    }
};

// Runs the tests under a core application with no window system.
QTEST_GUILESS_MAIN(CliHelp)
#include "tst_cli_help.moc"
