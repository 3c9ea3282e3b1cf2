// orvanta-cli as a user runs it: a real process, real pseudo-terminals served by orvanta-panelsim.
// Its usage, packages, search, recovery and JSON; updates are in tst_cli_update.
#include <QtTest>

#include <memory>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CliBench.h"

using namespace orv;
using namespace clibench;

namespace {

// The one JSON type of each key, whatever the command: s string, n number, b bool, a array; - null.
const QHash<QString, QString> &JsonKeyTypes()
{
    // Built once, on the first call. Each string lists every letter a key may take: "s-" accepts a
    // string or null, while "n" accepts a number only. No entry contains 'o', so any key whose
    // value is an object fails jsonTypes.
    static const QHash<QString, QString> types{
        // ports, search, update
        {"com", "n"}, {"device", "s-"}, {"state", "s"}, {"reason", "s-"}, {"type", "n-"}, {"model", "s-"},
        {"main", "s-"}, {"sec", "s-"}, {"serial", "s-"}, {"setting", "s-"}, {"may_update", "b-"},
        {"opens", "b"}, {"failure", "s-"}, {"busy_pid", "n-"}, {"vendor_id", "s-"}, {"product_id", "s-"},
        {"serial_number", "s-"}, {"manufacturer", "s-"}, {"description", "s-"}, {"by_id", "s-"},
        {"low_latency", "b-"}, {"latency_timer", "n-"},
        {"ok", "b-"}, {"help", "n-"}, {"failure", "s-"}, {"detail", "s-"}, {"skipped", "s-"}, {"seconds", "n"}, {"interrupted", "b"}, {"signer", "s-"},
        {"failed", "a"}, {"programmed", "a"}, {"search", "a"},
        // inspect
        {"main_records", "n"}, {"main_ranges", "a"}, {"main_sha256", "s"}, {"sec_blocks", "n"}, {"sec_ranges", "a"},
        {"sec_sha256", "s"}, {"signer_key_file", "s-"}, {"signer_key_comment", "s-"}, {"trusted_comment", "s-"},
        {"first", "n"}, {"last", "n"},
        // history
        {"run_id", "s-"}, {"attempt", "n-"}, {"first_run_id", "s-"}, {"station", "s-"}, {"time", "s"}, {"command", "s"}, {"main_before", "s-"}, {"sec_before", "s-"}, {"main_after", "s-"},
        {"sec_after", "s-"}, {"package", "s-"}, {"package_sha256", "s-"}, {"version", "s"},
        // keys
        {"directories", "a"}, {"keys", "a"}, {"ignored", "a"}, {"id", "s"}, {"file", "s"}, {"comment", "s-"},
    };
    // This is a reference to the function-local static, so every caller shares one table and
    // nothing is copied per key lookup.
    return types;
}

// Gives the single letter that JsonKeyTypes uses for a value's JSON type, so jsonTypes can test
// membership with QString::contains.
QChar JsonTypeLetter(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String: return QLatin1Char('s');
    case QJsonValue::Double: return QLatin1Char('n');
    case QJsonValue::Bool: return QLatin1Char('b');
    case QJsonValue::Array: return QLatin1Char('a');
    case QJsonValue::Object: return QLatin1Char('o');
    case QJsonValue::Null: return QLatin1Char('-');
    // Undefined lands here. QJsonObject::value() yields it only for an absent key, and jsonTypes
    // asks only for keys it took from the object itself.
    default: return QLatin1Char('?');
    }
}

// Where a value has no text: "", anywhere in the document.
bool HasEmptyText(const QJsonValue &v)
{
    // A string is the only leaf that can be empty text. Numbers, bools and null fall through to
    // false.
    if (v.isString())
        return v.toString().isEmpty();
    // An array is empty text if any element is, at any depth. An empty array has no elements and
    // so counts as false.
    if (v.isArray()) {
        for (const QJsonValue &e : v.toArray())
            if (HasEmptyText(e))
                return true;
    }
    // An object is checked by its values only. Keys themselves are never tested for being empty.
    if (v.isObject()) {
        for (const QJsonValue &e : v.toObject())
            if (HasEmptyText(e))
                return true;
    }
    // Reached for a non-empty string's siblings too, i.e. whenever no nested "" was found.
    return false;
}

// Every key of every object in the document, at any depth.
void CollectKeys(const QJsonValue &v, QStringList &keys)
{
    // Arrays add no keys of their own; only objects inside them do.
    if (v.isArray()) {
        for (const QJsonValue &e : v.toArray())
            CollectKeys(e, keys);
    } else if (v.isObject()) {
        const QJsonObject o = v.toObject();
        // QJsonObject iterates in sorted key order. Keys from different objects are appended
        // without removing repeats, so the list may hold one key many times.
        for (auto it = o.begin(); it != o.end(); ++it) {
            keys << it.key();
            // Recurses into the value so that nested objects, such as each row of "search", add
            // their keys as well.
            CollectKeys(it.value(), keys);
        }
    }
}

} // namespace

// QtTest runs its private slots in declaration order on a single instance. The two cached benches
// below therefore outlive any one test and serve every test that uses them.
class Cli : public QObject {
    Q_OBJECT

    // One program directory for every JSON check: panels on COM2 (to be updated), COM5 (without a
    // secondary) and COM7 (answering no search), a trusted key and a key file that is none. Each
    // command runs once; the history is read after the update.
    std::unique_ptr<Bench> m_json;
    // Results keyed by the argument list joined with spaces, after P and B become full paths. Rows
    // that repeat a command share one process run.
    QHash<QString, Result> m_jsonRuns;

    // Builds the panel bench lazily on first use, then runs each distinct command once. Later
    // calls with the same arguments return the cached Result by reference, so callers must not
    // expect a fresh process.
    const Result &jsonRun(QStringList args)
    {
        // Returned when the panels cannot be started. Its status is -1 and its output is empty, so
        // the caller's JSON parse fails and reports the test.
        static const Result none;
        if (!m_json) {
            m_json = std::make_unique<Bench>();
            // Three simulated panels. COM2 carries an "after" field for the update. COM5 has
            // secondary=no, so its sec reads null. COM7 is stuck and answers no search.
            if (!m_json->startPanels({"com=2;type=1;main=3.17;sec=2.5;serial=0.0.0.42;setting=9600,o,8,2;after=3.18/2.6",
                                      "com=5;type=3;main=1.0;sec=0.0;secondary=no;setting=38400,n,8,2",
                                      "com=7;type=0;main=1.0;sec=1.0;setting=38400,n,8,2;stuck=yes"}))
                return none;
            // P.OVF is the package P names in test arguments. Its type 1 matches the COM2 panel,
            // so the cached update has a panel to program.
            m_json->pack(1, QStringLiteral("3.18"), QStringLiteral("2.6"), 2, QStringLiteral("P.OVF"));
            // B.OVF is a file that is not a readable package. Commands given it take their refused
            // paths.
            m_json->writeFile(QStringLiteral("B.OVF"), QByteArray("PK\x03\x04 this is no archive"));
            m_json->trust("alice", QStringLiteral("Keys"));
            // A .pub file with no key inside. It is the source of the "ignored" list that the keys
            // rows expect.
            m_json->writeFile(QStringLiteral("Keys/none.pub"), QByteArray("no key here\n"));
        }
        // History must hold a line before it is read. Running the update first, through the cache,
        // guarantees this whichever test reaches history first, and the update is never run twice.
        if (args.first() == QLatin1String("history"))
            jsonRun({"update", "P", "--json"});
        // Arguments are taken by reference so P and B are replaced in place with paths inside this
        // bench's directory. For example, "P" becomes the full path of P.OVF.
        for (QString &a : args)
            if (a == QLatin1String("P") || a == QLatin1String("B"))
                a = m_json->path(a + QStringLiteral(".OVF"));
        // The key is built after substitution, so it names the real paths. Two rows with equal
        // arguments map to one entry.
        const QString key = args.join(QLatin1Char(' '));
        if (!m_jsonRuns.contains(key))
            m_jsonRuns.insert(key, m_json->run(args));
        // operator[] on a key just inserted or already present returns the stored Result. That
        // reference stays valid only until the next insertion into the hash.
        return m_jsonRuns[key];
    }

    // A program directory without panels: COM1 names a device that is not there, so no port of the
    // host is opened. A package, a broken one, a trusted key, a key file that is none, and a history
    // of two lines as an older copy and an interrupted run left them.
    std::unique_ptr<Bench> m_plain;
    // Same caching rule as m_jsonRuns, keyed the same way, but for the panel-less bench.
    QHash<QString, Result> m_plainRuns;

    // Builds the panel-less bench once and caches one run per argument list. Unlike jsonRun it
    // runs nothing first, so history reads only the two lines written here.
    const Result &plainRun(QStringList args)
    {
        if (!m_plain) {
            m_plain = std::make_unique<Bench>();
            // COM1 points into the bench directory at a path never created. The port lookup
            // therefore fails as "no device" without touching any real port.
            m_plain->writeFile(QStringLiteral("OrvantaUpdate.ini"),
                               "[Ports]\nCOM1=" + m_plain->path(QStringLiteral("gone/ttyUSB0")).toUtf8() + '\n');
            m_plain->pack(1, QStringLiteral("3.18"), QStringLiteral("2.6"), 2, QStringLiteral("P.OVF"));
            m_plain->writeFile(QStringLiteral("B.OVF"), QByteArray("PK\x03\x04 this is no archive"));
            m_plain->trust("alice", QStringLiteral("Keys"));
            m_plain->writeFile(QStringLiteral("Keys/none.pub"), QByteArray("no key here\n"));
            // The History directory must exist before writeFile puts updates.jsonl inside it.
            QDir().mkpath(m_plain->path(QStringLiteral("History")));
            // Two stored lines. Both lack several keys a current line has, among them "failure",
            // "attempt" and "first_run_id". The second is an interrupted update.
            // historyOlderLinesKeys relies on these gaps.
            m_plain->writeFile(QStringLiteral("History/updates.jsonl"),
                R"({"com":3,"command":"emergency","device":"/dev/ttyUSB2","help":null,"main_after":"3.18","main_before":null,"model":"Orvanta 5160","ok":true,"package":"5160 MAIN.OV1","package_sha256":"","sec_after":"2.6","sec_before":null,"seconds":12.5,"serial":"0.0.1.3","signer":null,"time":"2026-12-11T08:00:00Z","type":13,"version":"0.9.0"})" "\n"
                R"({"com":2,"command":"update","device":"/dev/ttyUSB1","help":null,"interrupted":true,"main_after":null,"main_before":"3.18","model":"Orvanta 5120","ok":false,"package":"Q.OVF","package_sha256":"ef56","run_id":"00000000000000000000000000000005","sec_after":null,"sec_before":"2.5","seconds":3.2,"serial":"0.0.0.42","signer":null,"station":"bench-a","time":"2026-12-12T11:00:00Z","type":12,"version":"1.0.0"})" "\n");
        }
        // Same P/B substitution as jsonRun, against this bench's directory.
        for (QString &a : args)
            if (a == QLatin1String("P") || a == QLatin1String("B"))
                a = m_plain->path(a + QStringLiteral(".OVF"));
        const QString key = args.join(QLatin1Char(' '));
        if (!m_plainRuns.contains(key))
            m_plainRuns.insert(key, m_plain->run(args));
        return m_plainRuns[key];
    }

private slots:
    // Each row is an invocation the command line must reject as a usage error before doing any
    // work.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        // The only row with no arguments. usageErrors expects the full usage text for it, not a
        // one-line reason.
        QTest::newRow("no command") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"flash"};
        QTest::newRow("update without package") << QStringList{"update"};
        // COM17 lies outside the port range the tool accepts, and searchStates sees sixteen rows.
        QTest::newRow("port out of range") << QStringList{"update", "x.OVF", "--port", "COM17"};
        QTest::newRow("port and all") << QStringList{"update", "x.OVF", "--port", "COM2", "--all"};
        QTest::newRow("second port and all") << QStringList{"update", "x.OVF", "--port", "COM2", "--port", "COM3", "--all"};
        QTest::newRow("history last not a number") << QStringList{"history", "--last", "x"};
        QTest::newRow("history last zero") << QStringList{"history", "--last", "0"};
        QTest::newRow("history db without a value") << QStringList{"history", "--db"};
        QTest::newRow("history db= without [Line] Database=") << QStringList{"history", "--db="};
        QTest::newRow("history serial empty") << QStringList{"history", "--serial", ""};
        QTest::newRow("history station= empty") << QStringList{"history", "--station="};
        // --station belongs to history. Given to update it must be refused as an option of another
        // command.
        QTest::newRow("history station of another command") << QStringList{"update", "x.OVF", "--station", "b"};
        QTest::newRow("option of another command") << QStringList{"inspect", "x.OVF", "--all"};
        // A package path that does not exist is counted as a usage error here, with status 2.
        QTest::newRow("missing package") << QStringList{"inspect", "/no/such/package.OVF"};
        QTest::newRow("model unknown") << QStringList{"emergency", "--model", "5170"};
        QTest::newRow("emergency port out of range") << QStringList{"emergency", "--model", "5120", "--port", "COM0"};
        // --port takes a COM name. A device path is refused even though it names a port.
        QTest::newRow("emergency port not a COM name") << QStringList{"emergency", "--model", "5120", "--port", "/dev/ttyUSB0"};
        QTest::newRow("emergency on two ports") << QStringList{"emergency", "--model", "5120", "--port", "COM1", "--port", "COM2"};
        QTest::newRow("pack without type") << QStringList{"pack", "--main", "1.0", "--sec", "1.0", "a.hex", "b.hex", "-o", "x.OVF"};
        QTest::newRow("pack bad version") << QStringList{"pack", "--type", "1", "--main", "1", "--sec", "1.0", "a.hex", "b.hex", "-o", "x.OVF"};
        // Unreadable HEX inputs are also status 2 here, unlike a HEX file with no data records,
        // which packRefusesHexWithoutData expects to give status 1.
        QTest::newRow("pack unreadable hex") << QStringList{"pack", "--type", "1", "--main", "1.0", "--sec", "1.0", "/no/a.hex", "/no/b.hex", "-o", "x.OVF"};
    }
    // Each row runs in a fresh bench. The shared caches would not help, since every argument list
    // is distinct.
    void usageErrors()
    {
        QFETCH(QStringList, args);
        Bench b;
        const Result r = b.run(args);
        // Status 2 marks a usage error, separate from status 1, which the tests below use for
        // refusals and failures.
        QCOMPARE(r.status, 2);
        // Without arguments the usage text must start with the program's usage line and span more
        // than one line. Every other row must print exactly one newline on stderr.
        if (args.isEmpty()) // the usage text
            QVERIFY2(r.err.startsWith(QLatin1String("usage: orvanta-cli ")) && r.err.count(QLatin1Char('\n')) > 1,
                     qPrintable(r.err));
        else // a one-line reason
            QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    }

    // A package named without a directory: the current directory's, else the one in Library/.
    void bareName_data()
    {
        // Only inspect is run with --json, so only its found rows can check the package type. The
        // other commands appear only in rows where nothing is found.
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("inCwd");
        QTest::addColumn<bool>("inLibrary");
        QTest::addColumn<int>("type"); // of the package read; 0 when none is found
        // The two packages differ in type, 13 in work/ and 4 in Library/, so the reported type
        // shows which file was read.
        QTest::newRow("in the current directory") << "inspect" << true << false << 13;
        QTest::newRow("in Library only") << "inspect" << false << true << 4;
        // With both present, the expected type 13 proves the current directory wins over Library/.
        QTest::newRow("in both: the current directory's") << "inspect" << true << true << 13;
        QTest::newRow("in neither") << "inspect" << false << false << 0;
        QTest::newRow("in neither, search") << "search" << false << false << 0;
        QTest::newRow("in neither, update") << "update" << false << false << 0;
        QTest::newRow("in neither, fix-secondary") << "fix-secondary" << false << false << 0;
    }
    void bareName()
    {
        QFETCH(QString, command);
        QFETCH(bool, inCwd);
        QFETCH(bool, inLibrary);
        QFETCH(int, type);
        Bench b;
        // work/ becomes the process's current directory. It must exist even in rows that put
        // nothing in it.
        QVERIFY(QDir().mkpath(b.path("work")));
        if (inCwd)
            QVERIFY(!b.pack(13, QStringLiteral("3.18"), QStringLiteral("2.6"), 2, QStringLiteral("work/N.OVF")).isEmpty());
        if (inLibrary)
            QVERIFY(!b.pack(4, QStringLiteral("2.1"), QStringLiteral("1.1"), 2, QStringLiteral("Library/N.OVF")).isEmpty());
        // Set before run so that the bare name N.OVF is resolved against work/.
        b.workingDirectory = b.path("work");
        const Result r = b.run(command == QLatin1String("inspect") ? QStringList{command, "N.OVF", "--json"}
                                                                   : QStringList{command, "N.OVF"});
        // A type of 0 marks the not-found rows. They need status 2 and a single stderr line naming
        // both directories that were searched, work first.
        if (type == 0) {
            QCOMPARE(r.status, 2);
            QCOMPARE(r.err, QStringLiteral("orvanta-cli: cannot find the package N.OVF: looked in %1 and in %2\n")
                                .arg(b.path("work"), b.path("Library")));
            return;
        }
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // For example, "in Library only" must read type 4 from the document's top-level "type"
        // key.
        QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object().value("type").toInt(), type);
    }

    // Each command's JSON: the keys every object of a list carries, each of its one type, and no "".
    void jsonTypes_data()
    {
        // P and B are rewritten to package paths by jsonRun.
        QTest::addColumn<QStringList>("args"); // P: a package, B: a broken one
        QTest::addColumn<QString>("list");     // the objects checked: "" the document, "[]" its elements, else a key's
        QTest::addColumn<QString>("keys");
        // The key set of one search row. Several tests below reuse it for the "search" list of
        // search and update.
        const QString port = "com device state reason type model main sec serial setting may_update";
        const QString update = "ok help failure interrupted signer reason failed programmed search";
        const QString search = "ok help failure interrupted signer reason search";
        // The port listing is a top-level array, hence "[]". Each element must carry exactly these
        // thirteen keys.
        QTest::newRow("ports") << QStringList{"ports", "--json"} << "[]"
            << "com device opens failure busy_pid vendor_id product_id serial_number manufacturer description by_id low_latency latency_timer";
        QTest::newRow("search") << QStringList{"search", "--json"} << "" << search;
        // The same search command as the row above, served from the cache, but checking the
        // elements of its "search" array.
        QTest::newRow("search, rows") << QStringList{"search", "--json"} << "search" << port;
        QTest::newRow("search with a package") << QStringList{"search", "P", "--json"} << "search" << port;
        // A broken package gives a refusal object with only ok, help and reason. None of the
        // top-level search keys appear.
        QTest::newRow("search, refused") << QStringList{"search", "B", "--json"} << "" << "ok help reason";
        QTest::newRow("update") << QStringList{"update", "P", "--json"} << "" << update;
        QTest::newRow("update, programmed") << QStringList{"update", "P", "--json"} << "programmed"
                                            << "com device model serial ok skipped help failure detail seconds interrupted";
        QTest::newRow("update, search") << QStringList{"update", "P", "--json"} << "search" << port;
        // The refused update keeps the full update key set, unlike the refused search and inspect,
        // which shrink to three keys.
        QTest::newRow("update, refused") << QStringList{"update", "B", "--json"} << "" << update;
        QTest::newRow("inspect") << QStringList{"inspect", "P", "--json"} << ""
            << "type model main sec serial main_records main_ranges main_sha256 sec_blocks sec_ranges sec_sha256 signer "
               "signer_key_file signer_key_comment trusted_comment";
        // Each element of main_ranges is an object with first and last, both numbers by the table.
        QTest::newRow("inspect, ranges") << QStringList{"inspect", "P", "--json"} << "main_ranges" << "first last";
        QTest::newRow("inspect, refused") << QStringList{"inspect", "B", "--json"} << "" << "ok help reason";
        // History is an array of line objects. By now jsonRun has run the update, so at least one
        // element exists to check.
        QTest::newRow("history") << QStringList{"history", "--json"} << "[]"
            << "run_id station time command com device model type serial main_before sec_before main_after sec_after package "
               "package_sha256 signer ok help failure seconds interrupted version attempt first_run_id";
        QTest::newRow("keys") << QStringList{"keys", "--json"} << "" << "directories keys ignored";
        QTest::newRow("keys, trusted") << QStringList{"keys", "--json"} << "keys" << "id file comment";
        QTest::newRow("keys, ignored") << QStringList{"keys", "--json"} << "ignored" << "file reason";
    }
    // Parses the cached run's stdout, rejects any "" anywhere, picks the objects that the list
    // column names, and then requires the exact key set and an allowed type for every key.
    void jsonTypes()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, list);
        QFETCH(QString, keys);
        const Result &r = jsonRun(args);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
        // On a parse failure, stdout and stderr together are printed to show what the command
        // wrote.
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(r.out + r.err));
        // The empty-text check covers the whole document, not just the objects listed for this
        // row.
        QVERIFY2(!HasEmptyText(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object())), qPrintable(r.out));

        // The list column selects the objects. "" means the document object itself, "[]" means the
        // elements of a top-level array, and any other name means the array stored under that key.
        QJsonArray objects;
        if (list.isEmpty())
            objects.append(doc.object());
        else if (list == QLatin1String("[]"))
            objects = doc.array();
        else
            objects = doc.object().value(list).toArray();
        // Guards against passing vacuously: a missing key or an empty array would otherwise check
        // nothing.
        QVERIFY2(!objects.isEmpty(), qPrintable(r.out));
        // Both lists are sorted so that QCOMPARE tests set equality. An extra key fails just as a
        // missing one does.
        QStringList expected = keys.split(QLatin1Char(' '));
        expected.sort();
        for (const QJsonValue &v : objects) {
            const QJsonObject o = v.toObject();
            QStringList present = o.keys();
            present.sort();
            QCOMPARE(present, expected);
            for (const QString &key : present) {
                // An empty lookup means the key has no entry in JsonKeyTypes. That is reported
                // separately from a type mismatch.
                const QString allowed = JsonKeyTypes().value(key);
                QVERIFY2(!allowed.isEmpty(), qPrintable(key + QStringLiteral(": no type in the table")));
                // For example, "busy_pid" with value null has letter '-', which "n-" contains and
                // so passes; a string there would fail with "busy_pid is s, not n-".
                QVERIFY2(allowed.contains(JsonTypeLetter(o.value(key))),
                         qPrintable(QStringLiteral("%1 is %2, not %3").arg(key, JsonTypeLetter(o.value(key)), allowed)));
            }
        }
    }

    // Lines an older copy or a cut-off run left carry every key of a new line, null where they
    // have none: a script reads one shape whatever wrote the line.
    void historyOlderLinesKeys()
    {
        // Reads the two hand-written lines through the panel-less bench, so nothing run by this
        // test adds to them.
        const Result &r = plainRun({"history", "--json"});
        QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
        const QJsonArray lines = QJsonDocument::fromJson(r.out.toUtf8()).array();
        // Exactly the two stored lines come back. A current run, had one been written, would show
        // up as a third.
        QCOMPARE(lines.size(), 2);
        // The same key list that the "history" row of jsonTypes expects, so old and new lines must
        // share one shape.
        QStringList expected = QString("run_id station time command com device model type serial main_before sec_before "
                                       "main_after sec_after package package_sha256 signer ok help failure seconds "
                                       "interrupted version attempt first_run_id").split(QLatin1Char(' '));
        expected.sort();
        for (const QJsonValue &v : lines) {
            QStringList present = v.toObject().keys();
            present.sort();
            QCOMPARE(present, expected);
        }
        // Neither stored line has a "failure" key. Element 0 must therefore show it as JSON null
        // (a default QJsonValue), not leave it absent.
        QCOMPARE(lines[0].toObject().value("failure"), QJsonValue());
    }

    // Each command that needs no panel: stdout is one JSON document, and every key in it, at any
    // depth, is lower case with underscores, as the history file's are.
    void jsonKeyNames_data()
    {
        // The arguments are run through plainRun, where COM1 names a missing device and no panel
        // exists.
        QTest::addColumn<QStringList>("args"); // P: a package, B: a broken one
        QTest::addColumn<int>("status");
        // An empty string means no help line may appear on stderr.
        QTest::addColumn<QString>("help"); // the line naming the help text, on stderr; "" for none
        QTest::newRow("ports") << QStringList{"ports", "--json"} << 0 << "";
        // With only a missing device configured, the search ends with status 1 and names help 3.
        QTest::newRow("search, no port opens") << QStringList{"search", "P", "--json"} << 1 << "help 3";
        QTest::newRow("search, refused") << QStringList{"search", "B", "--json"} << 1 << "";
        QTest::newRow("update, refused") << QStringList{"update", "B", "--json"} << 1 << "";
        QTest::newRow("inspect") << QStringList{"inspect", "P", "--json"} << 0 << "";
        QTest::newRow("inspect, refused") << QStringList{"inspect", "B", "--json"} << 1 << "";
        QTest::newRow("keys") << QStringList{"keys", "--json"} << 0 << "";
        QTest::newRow("history") << QStringList{"history", "--json"} << 0 << "";
        QTest::newRow("history, last") << QStringList{"history", "--last", "1", "--json"} << 0 << "";
    }
    // Checks the exit status, the presence or absence of the help line, that stdout parses as one
    // array or object, and that every key at any depth matches lower case with underscores.
    void jsonKeyNames()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, help);
        const Result &r = plainRun(args);
        QVERIFY2(r.status == status, qPrintable(r.out + r.err));
        // errLines drops empty lines, so it never contains "". The rows with help "" therefore
        // require false, which matches !help.isEmpty().
        QCOMPARE(r.errLines().contains(help), !help.isEmpty());
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
        // The parse error's offset is printed with the output so a malformed document can be
        // located.
        QVERIFY2(error.error == QJsonParseError::NoError,
                 qPrintable(error.errorString() + QStringLiteral(" at %1: ").arg(error.offset) + r.out + r.err));
        QVERIFY2(doc.isArray() || doc.isObject(), qPrintable(r.out));
        QStringList keys;
        CollectKeys(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()), keys);
        // A document with no keys at all would pass the name check trivially, so it is rejected.
        QVERIFY2(!keys.isEmpty(), qPrintable(r.out));
        // The name must start with a lower-case letter, followed only by lower-case letters,
        // digits or underscores. For example, "busy_pid" passes, while "busyPid" or "_id" fail.
        static const QRegularExpression name(QStringLiteral("^[a-z][a-z0-9_]*$"));
        for (const QString &key : std::as_const(keys))
            QVERIFY2(name.match(key).hasMatch(), qPrintable(QStringLiteral("key \"%1\" in %2").arg(key, r.out)));
    }

    // A port's state is an id a script can compare; the table keeps its words.
    void searchStates_data()
    {
        // COM numbers are 1-based. The row for COM n sits at index n-1 of the search array.
        QTest::addColumn<int>("com");
        QTest::addColumn<QString>("state");
        // COM1 has no simulated panel in the jsonRun bench, so it reads no_port.
        QTest::newRow("no device") << 1 << "no_port";
        QTest::newRow("a panel") << 2 << "panel";
        QTest::newRow("a panel without its secondary") << 5 << "panel";
        // The stuck COM7 panel has a device but answers no search, which reads no_panel rather
        // than no_port.
        QTest::newRow("a panel that answers no search") << 7 << "no_panel";
    }
    // Reuses the cached search of the jsonRun bench. All four rows read one process's output.
    void searchStates()
    {
        QFETCH(int, com);
        QFETCH(QString, state);
        const Result &r = jsonRun({"search", "--json"});
        const QJsonArray rows = QJsonDocument::fromJson(r.out.toUtf8()).object().value("search").toArray();
        // One row per port, sixteen in all, whether or not a device exists.
        QCOMPARE(rows.size(), 16);
        // Confirms that the row at index com-1 is really that port before its state is compared.
        // For example, COM7 must be rows[6].
        QCOMPARE(rows[com - 1].toObject().value("com").toInt(), com);
        QCOMPARE(rows[com - 1].toObject().value("state").toString(), state);
    }

    // A package for any panel has no serial to name: null, where the window shows "ANY".
    void inspectSerial_data()
    {
        // Extra pack options appended to the fixed ones. An empty list packs with no serial.
        QTest::addColumn<QStringList>("serialOption");
        QTest::addColumn<QJsonValue>("serial");
        QTest::addColumn<QString>("line"); // inspect's line without --json
        // The expected text line keeps inspect's column spacing, because the whole output line is
        // compared.
        QTest::newRow("any panel") << QStringList{} << QJsonValue() << "serial number   ANY";
        // A serial of all zeros is reported like no serial at all: null in JSON, ANY in text.
        QTest::newRow("all four parts 0") << QStringList{"--serial", "0.0.0.0"} << QJsonValue() << "serial number   ANY";
        QTest::newRow("one panel") << QStringList{"--serial", "0.0.0.42"} << QJsonValue(QStringLiteral("0.0.0.42"))
                                   << "serial number   0.0.0.42";
        QTest::newRow("one panel, every part") << QStringList{"--serial", "1.2.3.4"} << QJsonValue(QStringLiteral("1.2.3.4"))
                                               << "serial number   1.2.3.4";
    }
    void inspectSerial()
    {
        QFETCH(QStringList, serialOption);
        QFETCH(QJsonValue, serial);
        QFETCH(QString, line);
        // A fresh bench per row, since each row packs its own S.OVF.
        Bench b;
        b.writeFile(QStringLiteral("main.hex"), HexOf(0, 0x3E00, 2));
        b.writeFile(QStringLiteral("sec.hex"), HexOf(0x100, 32, 3));
        // The serial option goes between the version options and the HEX file paths.
        const Result packed = b.run(QStringList{"pack", "--type", "1", "--main", "3.18", "--sec", "2.6"} + serialOption
                                    + QStringList{b.path("main.hex"), b.path("sec.hex"), "-o", b.path("S.OVF")});
        QVERIFY2(packed.status == 0, qPrintable(packed.err));
        const Result r = b.run({"inspect", b.path("S.OVF"), "--json"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        // The key must be present even when its value is null. QJsonObject::value on an absent key
        // would give Undefined, not Null.
        QVERIFY(o.contains("serial"));
        QCOMPARE(o.value("serial"), serial);
        // The same package without --json. Its text must contain the expected serial line as one
        // whole line.
        const Result text = b.run({"inspect", b.path("S.OVF")});
        QVERIFY2(text.status == 0, qPrintable(text.err));
        QVERIFY2(text.out.split(QLatin1Char('\n')).contains(line), qPrintable(text.out));
    }

    // The bytes inspect hashes are exactly the bytes pack was given.
    void packThenInspect()
    {
        Bench b;
        // The fourth argument is 5 here, and sec_blocks below is expected to be 5.
        const QString package = b.pack(13, QStringLiteral("3.18"), QStringLiteral("2.6"), 5, QStringLiteral("P.OVF"));
        QVERIFY(!package.isEmpty());
        const Result r = b.run({"inspect", package, "--json"});
        QCOMPARE(r.status, 0);
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(o.value("type").toInt(), 13);
        QCOMPARE(o.value("model").toString(), QStringLiteral("Orvanta 5121"));
        QCOMPARE(o.value("main").toString(), QStringLiteral("3.18"));
        QCOMPARE(o.value("sec").toString(), QStringLiteral("2.6"));
        QVERIFY(o.contains("serial"));
        QVERIFY(o.value("serial").isNull()); // a package for any panel
        QCOMPARE(o.value("sec_blocks").toInt(), 5);

        // Rebuilds the main image the test expects pack to have used. HEX bytes are laid over a
        // buffer of 0x3E00 (15872) bytes of 0xFF, so addresses never written stay 0xFF.
        HexBytes main;
        QVERIFY(ParseIntelHex(HexOf(0, 0x3E00, 14), main, nullptr));
        QByteArray sent(0x3E00, char(0xFF));
        // Each parsed address indexes the buffer directly. This assumes every address is below
        // 0x3E00, which the HexOf length passed above keeps.
        for (const auto &[address, value] : main)
            sent[int(address)] = char(value);
        // inspect must report the SHA-256 of that full 15872-byte buffer, in lower-case hex, as
        // main_sha256.
        QCOMPARE(o.value("main_sha256").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(sent, QCryptographicHash::Sha256).toHex()));

        // A package for a type without a model is refused with a reason, and nothing is written.
        b.writeFile(QStringLiteral("m.hex"), HexOf(0, 64, 1));
        // The same HEX file serves as both images. Only type 7, which has no model, should cause
        // the refusal.
        const Result refused = b.run({"pack", "--type", "7", "--main", "1.0", "--sec", "1.0", b.path("m.hex"),
                                      b.path("m.hex"), "-o", b.path("Bad.OVF")});
        // A refusal is status 1, not the usage status 2, and no output file may be left behind.
        QCOMPARE(refused.status, 1);
        QVERIFY(!QFile::exists(b.path("Bad.OVF")));
    }

    // Code and serial parts are bytes a panel reports: anything else is a usage error naming the option.
    void packPartsOutOfRange_data()
    {
        // Each row replaces the version options, and may add a serial, after --type 12.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("line");
        // 256 is one past the largest byte value, so the message names --main and quotes the value
        // as given.
        QTest::newRow("main major 256") << QStringList{"--main", "256.0", "--sec", "1.0"}
                                        << "orvanta-cli: --main takes A.B, each part 0..255, not \"256.0\"";
        QTest::newRow("secondary minor -1") << QStringList{"--main", "1.0", "--sec", "1.-1"}
                                            << "orvanta-cli: --sec takes C.D, each part 0..255, not \"1.-1\"";
        QTest::newRow("serial part 300") << QStringList{"--main", "1.0", "--sec", "1.0", "--serial", "0.0.300.1"}
                                         << "orvanta-cli: --serial takes A.B.C.D, each part 0..255, not \"0.0.300.1\"";
    }
    void packPartsOutOfRange()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, line);
        Bench b;
        b.writeFile(QStringLiteral("m.hex"), HexOf(0, 64, 1));
        const Result r = b.run(QStringList{"pack", "--type", "12"} + options
                               + QStringList{b.path("m.hex"), b.path("m.hex"), "-o", b.path("P.OVF")});
        // Status 2 with the exact one-line message, and no package file is created.
        QCOMPARE(r.status, 2);
        QCOMPARE(r.err, line + QLatin1Char('\n'));
        QVERIFY(!QFile::exists(b.path("P.OVF")));
    }

    // A HEX file without data records makes no package and no image file.
    void packRefusesHexWithoutData_data()
    {
        // Selects which of the two HEX inputs is the one without data.
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<QStringList>("target");
        QTest::addColumn<QString>("written");
        QTest::newRow("main, package") << false << QStringList{"-o", "P.OVF"} << "P.OVF";
        QTest::newRow("secondary, package") << true << QStringList{"-o", "P.OVF"} << "P.OVF";
        // With --images-to, pack writes image files named after the type's model instead of one
        // package. The written column names the file that must not appear.
        QTest::newRow("main, image files") << false << QStringList{"--images-to", "img"} << "img/Orvanta 5120 MAIN.OV1";
        QTest::newRow("secondary, image files") << true << QStringList{"--images-to", "img"} << "img/Orvanta 5120 SEC.OV2";
    }
    void packRefusesHexWithoutData()
    {
        QFETCH(bool, secondary);
        QFETCH(QStringList, target);
        QFETCH(QString, written);
        Bench b;
        // img/ must exist so that the image rows fail because of the HEX file, not because of a
        // missing target directory.
        QDir(b.dir.path()).mkdir(QStringLiteral("img"));
        b.writeFile(QStringLiteral("data.hex"), HexOf(0, 64, 1));
        // The file holds only the Intel HEX end-of-file record, so it parses but carries no data
        // records.
        b.writeFile(QStringLiteral("empty.hex"), ":00000001FF\n");
        const QString mainHex = b.path(secondary ? "data.hex" : "empty.hex");
        const QString secHex = b.path(secondary ? "empty.hex" : "data.hex");
        // The relative target becomes a path inside the bench, either the package file or the img
        // directory.
        target.last() = b.path(target.last());
        const Result r = b.run(QStringList{"pack", "--type", "12", "--main", "1.0", "--sec", "1.0", mainHex, secHex} + target);
        QCOMPARE(r.status, 1);
        // The message names which input, main or secondary, is empty, and gives its full path.
        QCOMPARE(r.err, QStringLiteral("orvanta-cli: %1 HEX file %2 holds no data records; the tool would refuse the image\n")
                            .arg(secondary ? "secondary" : "main", b.path("empty.hex")));
        // The path checked is the one the row says would have been written, so an image file left
        // in img/ fails the test just as a package would.
        QVERIFY(!QFile::exists(b.path(written)));
    }

    // A package whose image ends before any data record: inspect names the image and the fault.
    void inspectImageWithoutData_data()
    {
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("help");
        // The first stdout line names the image file within the package, and the last line gives a
        // help number per image: 20 for main, 21 for secondary.
        QTest::newRow("main") << false
            << "main image      no data: \"Orvanta 5120 MAIN.OV1\" ends before any data record; no panel can be updated with this package"
            << "help 20";
        QTest::newRow("secondary") << true
            << "secondary image no data: \"Orvanta 5120 SEC.OV2\" ends before any data record; no panel can be updated with this package"
            << "help 21";
    }
    void inspectImageWithoutData()
    {
        QFETCH(bool, secondary);
        QFETCH(QString, line);
        QFETCH(QString, help);
        Bench b;
        // The bench builds a package whose named image ends before any data record.
        const QString package = b.packageWithoutData(secondary);
        QVERIFY(!package.isEmpty());
        const Result r = b.run({"inspect", package});
        // inspect reports the fault as a failure with status 1, and the first line must be the
        // expected text exactly.
        QCOMPARE(r.status, 1);
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty() && lines.first() == line, qPrintable(r.out));
        QVERIFY(r.out.contains(QLatin1String("There was a problem with the firmware file")));
        // lastLine skips empty lines, so a trailing newline does not hide the help line.
        QCOMPARE(r.lastLine(), help);
    }

    // The same package given to update: refused before the panel is put into program mode.
    void updateRefusesImageWithoutData_data() { inspectImageWithoutData_data(); }
    // Only secondary and help are fetched. The text line in the shared data is not used here.
    void updateRefusesImageWithoutData()
    {
        QFETCH(bool, secondary);
        QFETCH(QString, help);
        Bench b;
        // A running panel on COM3, so the update's search has something to find before the package
        // is refused.
        QVERIFY(b.startPanels({"com=3;type=12;main=2.0;sec=1.0;setting=19200,n,8,2"}));
        const QString package = b.packageWithoutData(secondary);
        QVERIFY(!package.isEmpty());
        // The trace file records traffic on the wire, so the test can see what was and was not
        // sent to the panel.
        const Result r = b.run({"update", package, "--trace", b.path("trace.txt")});
        QVERIFY2(r.status == 1, qPrintable(r.out + r.err));
        QCOMPARE(r.lastLine(), help);
        QFile trace(b.path("trace.txt"));
        QVERIFY(trace.open(QIODevice::ReadOnly));
        const QByteArray text = trace.readAll();
        // A reply on COM3 shows the search ran before the refusal.
        QVERIFY(text.contains(" COM3 < ")); // the search found the panel
        // The byte sequence FF 33 CE must never be sent to COM3 in this run.
        QVERIFY(!text.contains(" COM3 > FF 33 CE"));
    }

    // A file that cannot be read as a package. inspect must fail with status 1, give the generic
    // firmware-file message, and end with help 18.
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
        // The same COM2 and COM5 panels as the jsonRun bench, but without the stuck COM7 panel, so
        // the search succeeds with status 0.
        QVERIFY(b.startPanels({"com=2;type=1;main=3.17;sec=2.5;serial=0.0.0.42;setting=9600,o,8,2",
                               "com=5;type=3;main=1.0;sec=0.0;secondary=no;setting=38400,n,8,2"}));
        // A type 1 package, so the search can judge whether the COM2 panel may take it.
        const QString package = b.pack(1, QStringLiteral("3.18"), QStringLiteral("2.6"), 2, QStringLiteral("P.OVF"));
        const Result r = b.run({"search", package, "--json", "--trace", b.path("trace.txt")});
        QCOMPARE(r.status, 0);
        const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(doc.value("ok").toBool(), true);
        QVERIFY(doc.value("help").isNull());
        QVERIFY(doc.value("failure").isNull());
        QCOMPARE(doc.value("interrupted").toBool(), false);
        // Rows are indexed by port minus one. rows[1] is COM2, rows[4] is COM5, and rows[0] is
        // COM1, which has no device.
        const QJsonArray rows = doc.value("search").toArray();
        QCOMPARE(rows.size(), 16);
        const QJsonObject p2 = rows[1].toObject();
        QCOMPARE(p2.value("com").toInt(), 2);
        QCOMPARE(p2.value("state").toString(), QStringLiteral("panel"));
        // The model is derived by the CLI from the panel's reported type. Type 1 on COM2 is
        // expected to read as this model.
        QCOMPARE(p2.value("model").toString(), QStringLiteral("Orvanta 5161"));
        QCOMPARE(p2.value("main").toString(), QStringLiteral("3.17"));
        QCOMPARE(p2.value("sec").toString(), QStringLiteral("2.5"));
        QCOMPARE(p2.value("serial").toString(), QStringLiteral("0.0.0.42"));
        QCOMPARE(p2.value("setting").toString(), QStringLiteral("9600,o,8,2"));
        QCOMPARE(p2.value("may_update").toBool(), true);
        const QJsonObject p5 = rows[4].toObject();
        QCOMPARE(p5.value("state").toString(), QStringLiteral("panel"));
        // COM5 was started with secondary=no, so sec is null and the panel may not be updated.
        QVERIFY(p5.value("sec").isNull());
        QCOMPARE(p5.value("may_update").toBool(), false);
        QCOMPARE(rows[0].toObject().value("state").toString(), QStringLiteral("no_port"));

        QFile trace(b.path("trace.txt"));
        QVERIFY(trace.open(QIODevice::ReadOnly));
        // The trace is read as Latin-1 text. Each line is expected to be a number, the port, a
        // direction sign, and the bytes in upper-case hex.
        const QString text = QString::fromLatin1(trace.readAll());
        // The request at the panel's setting and its ten-byte reply (01 03 11 02 05 00 00 00 2A check).
        static const QRegularExpression request(QStringLiteral("^\\d+ COM2 > 4F 52 56 53 45 54 55 50$"),
                                                QRegularExpression::MultilineOption);
        // MultilineOption lets ^ and $ match at each trace line, so the reply must fill a whole
        // line from the leading number to the last byte.
        static const QRegularExpression reply(QStringLiteral("^\\d+ COM2 < 01 03 11 02 05 00 00 00 2A BB$"),
                                              QRegularExpression::MultilineOption);
        // On failure, only the first 2000 characters of the trace are printed, to keep the message
        // short.
        QVERIFY2(text.contains(request), qPrintable(text.left(2000)));
        QVERIFY2(text.contains(reply), qPrintable(text.left(2000)));
        QVERIFY(text.contains(QLatin1String(" COM2 > FF 44 BD"))); // the restart after the search
    }

    // emergency --port: the search opens and writes that port only; a panel stuck there is recovered.
    void emergencyOnOnePort_data()
    {
        // Panel descriptions for startPanels. Each row starts its own bench.
        QTest::addColumn<QStringList>("panels");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<QString>("why"); // on stderr when it fails
        const QString running = QStringLiteral("type=0;main=1.0;sec=1.0;setting=38400,n,8,2");
        // The stuck variant differs from the running one only by stuck=yes.
        const QString stuck = running + QStringLiteral(";stuck=yes");
        QTest::newRow("two stuck panels: the one named")
            << QStringList{"com=1;" + stuck, "com=2;" + stuck} << "COM2" << 0
            << "COM2: the panel left its bootloader and runs the 5160 base firmware; next, update it with its own "
               "model's package, naming --port COM2" << "";
        QTest::newRow("the port named holds no stuck panel")
            << QStringList{"com=1;" + stuck, "com=2;" + running} << "COM2" << 1 << "help 2"
            << "no panel answered from its bootloader on COM2";
        // The port is given in lower case. The expected reason names it as COM4, so the name is
        // matched without regard to case.
        QTest::newRow("the port named has no device") << QStringList{"com=1;" + stuck} << "com4" << 1 << "help 2"
            << "COM4 does not open: absent: no device for COM4";
    }
    void emergencyOnOnePort()
    {
        QFETCH(QStringList, panels);
        QFETCH(QString, port);
        QFETCH(int, status);
        QFETCH(QString, lastLine);
        QFETCH(QString, why);
        Bench b;
        // Every row has a panel on COM1, which must stay untouched because --port names another
        // port.
        QVERIFY(b.startPanels(panels));
        // The recovery images beside the settings, as an installed copy has them.
        b.writeFile(QStringLiteral("main.hex"), HexOf(0, 0x3E00, 1));
        b.writeFile(QStringLiteral("sec.hex"), HexOf(0x100, 32, 2));
        // pack with --images-to the bench directory writes type 0's images beside the settings,
        // where emergency looks for them.
        const Result images = b.run({"pack", "--type", "0", "--main", "1.1", "--sec", "1.1", b.path("main.hex"),
                                     b.path("sec.hex"), "--images-to", b.dir.path()});
        QVERIFY2(images.status == 0, qPrintable(images.err));

        // --model 5160 with a single --port restricts both the search and the recovery to that
        // port.
        const Result r = b.run({"emergency", "--model", "5160", "--port", port, "--trace", b.path("trace.txt")});
        QVERIFY2(r.status == status, qPrintable(r.out + r.err));
        QCOMPARE(r.lastLine(), lastLine);
        if (status != 0) {
            // A failing run must give its reason as exactly one line on stderr, and that line must
            // contain the row's why text.
            QCOMPARE(r.err.count(QLatin1Char('\n')), 1); // why, in one line
            QVERIFY2(r.err.contains(why), qPrintable(r.err));
        }

        QFile trace(b.path("trace.txt"));
        QVERIFY(trace.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(trace.readAll());
        // The leading and trailing spaces make " COM1 " match only the port field, not longer
        // names such as COM10.
        QVERIFY2(!text.contains(QLatin1String(" COM1 ")), qPrintable(text.left(2000))); // never touched
        // The bytes must be sent to COM2 exactly when COM2 is the named port, including the row
        // whose COM2 panel is running rather than stuck.
        QCOMPARE(text.contains(QLatin1String(" COM2 > 53 54 52 54")), port == QLatin1String("COM2")); // "STRT"
    }

    // fix-secondary that finds nothing to repair: the search's own failure text when it has one,
    // else only the line saying why; never the "searching" text again as if it were the outcome.
    void fixSecondaryWithoutRepair_data()
    {
        // Each row starts its own panels. Every row packs a type 0 package.
        QTest::addColumn<QStringList>("panels");
        QTest::addColumn<int>("type"); // of the package
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<QString>("why"); // on stderr
        // A type 0 panel with secondary=no, given as the one in need of repair.
        const QString needsRepair = QStringLiteral("com=3;type=0;main=1.0;secondary=no;setting=9600,n,8,2");
        const QString otherModel = QStringLiteral("com=1;type=3;main=2.4;sec=1.9;serial=0.0.7.3;setting=9600,n,8,2");
        // A null QString port means no --port is added. The empty lastLine means stdout may hold
        // no help line at all.
        QTest::newRow("the one panel is fit for an update")
            << QStringList{"com=1;type=0;main=1.0;sec=1.0;serial=0.0.0.1;setting=9600,n,8,2"} << 0 << QString() << ""
            << "no panel whose secondary processor needs a repair was found";
        // COM1 holds a panel of another type while the panel needing repair sits on COM3. Naming
        // COM1 must fail with a reason about COM1.
        QTest::newRow("the port named holds no such panel")
            << QStringList{otherModel, needsRepair} << 0 << "COM1" << ""
            << "COM1 holds no panel whose secondary processor needs a repair";
        // A stuck panel answers no search. The search's own outcome, help 2, must be the last
        // stdout line.
        QTest::newRow("no panel answers") << QStringList{"com=1;type=0;main=1.0;sec=1.0;setting=9600,n,8,2;stuck=yes"}
                                          << 0 << QString() << "help 2"
                                          << "no panel whose secondary processor needs a repair was found";
    }
    void fixSecondaryWithoutRepair()
    {
        QFETCH(QStringList, panels);
        QFETCH(int, type);
        QFETCH(QString, port);
        QFETCH(QString, lastLine);
        QFETCH(QString, why);
        Bench b;
        QVERIFY(b.startPanels(panels));
        const QString package = b.pack(type, QStringLiteral("1.1"), QStringLiteral("1.1"), 2, QStringLiteral("P.OVF"));
        QVERIFY(!package.isEmpty());
        // --port is appended only when the row names one.
        QStringList args{"fix-secondary", package};
        if (!port.isEmpty())
            args << "--port" << port;

        const Result r = b.run(args);
        // Every row fails with status 1, and stderr must contain the row's reason.
        QVERIFY2(r.status == 1, qPrintable(r.out + r.err));
        QVERIFY2(r.err.contains(why), qPrintable(r.err));
        // The searching text must appear exactly once. A second copy would mean it was printed
        // again as the outcome.
        QCOMPARE(r.out.count(QLatin1String("Please wait whilst the PC searches")), 1);
        if (lastLine.isEmpty()) {
            // Multiline matching so that a help line anywhere in stdout is found, not just at the
            // start.
            static const QRegularExpression helpLine(QStringLiteral("^help \\d+$"), QRegularExpression::MultilineOption);
            QVERIFY2(!r.out.contains(helpLine), qPrintable(r.out));
        } else {
            QCOMPARE(r.lastLine(), lastLine);
        }
    }

    // A package with a signature that cannot be verified, or unsigned when signatures are required,
    // is refused before any port is opened: help 18 and the reason, on stderr and in the JSON.
    void refusedPackages_data()
    {
        // The values are "other", "bob", "cut", "oversized" or "none", each selecting how the
        // signature file beside U.OVF is made, if one is made at all.
        QTest::addColumn<QString>("signature"); // what lies beside the package as U.OVF.minisig
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("reason");
        QTest::newRow("signature of another file") << "other" << QByteArray()
            << "U.OVF.minisig does not verify: the signature does not match the file (key 50D7C9468F3CAA39)";
        // %1 in the expected reason stands for the bench directory and is filled in by
        // refusedPackages.
        QTest::newRow("untrusted key") << "bob" << QByteArray()
            << "U.OVF.minisig is signed with key 8C4C39D00F3726A4, which is not trusted: put its .pub in %1/Keys/ or %1/system-keys/";
        QTest::newRow("malformed signature") << "cut" << QByteArray()
            << "U.OVF.minisig is not a usable signature: the signature file is cut short";
        // The signature file is written as 5000 bytes, which exceeds the 4096-byte limit in the
        // expected reason.
        QTest::newRow("oversized signature") << "oversized" << QByteArray()
            << "U.OVF.minisig is not a usable signature: the signature file is larger than 4096 bytes";
        // Only this row adds settings. Its package has no signature file beside it, which
        // RequireSignature=1 forbids.
        QTest::newRow("unsigned when required") << "none" << QByteArray("[Package]\nRequireSignature=1\n")
            << "U.OVF is not signed (no U.OVF.minisig beside it) and RequireSignature=1 is set in OrvantaUpdate.ini";
    }
    void refusedPackages()
    {
        QFETCH(QString, signature);
        QFETCH(QByteArray, settings);
        QFETCH(QString, reason);
        // Every row needs the external minisign tool to make or check signatures. Without it the
        // test is skipped rather than failed.
        if (!HaveMinisign())
            QSKIP("minisign is not installed (scripts/ensure-deps.sh installs it)");
        Bench b;
        b.appendSettings(settings);
        b.trust("alice", QStringLiteral("Keys"));
        // The two packages differ only in their main version, so a signature of one cannot verify
        // the other.
        const QString package = b.pack(4, QStringLiteral("2.1"), QStringLiteral("1.1"), 3, QStringLiteral("U.OVF"));
        const QString other = b.pack(4, QStringLiteral("2.2"), QStringLiteral("1.1"), 3, QStringLiteral("O.OVF"));
        const QString sig = package + QStringLiteral(".minisig");
        // A valid signature of O.OVF, made with the trusted key, is placed beside U.OVF.
        if (signature == QLatin1String("other")) {
            QVERIFY(b.sign(other, "alice", QStringLiteral("release 2.2"), sig));
        } else if (signature == QLatin1String("bob")) {
            // A signature of the right file, but made with a key not placed in Keys/.
            QVERIFY(b.sign(package, "bob", QStringLiteral("release 2.1"), sig));
        } else if (signature == QLatin1String("cut")) {
            QVERIFY(b.sign(package, "alice", QStringLiteral("release 2.1"), sig));
            QFile f(sig);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const QByteArray text = f.readAll();
            // The file is cut at the offset where "trusted comment:" begins, dropping that line
            // and everything after it.
            QVERIFY(f.resize(text.indexOf("trusted comment:")));
        } else if (signature == QLatin1String("oversized")) {
            // The oversized file is written directly, 5000 bytes of 'A', with no signing step.
            b.writeFile(QStringLiteral("U.OVF.minisig"), QByteArray(5000, 'A'));
        }

        const Result r = b.run({"update", package, "--json"});
        QCOMPARE(r.status, 1);
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        // Only the untrusted-key reason contains %1. Other reasons are compared as written.
        const QString expected = reason.contains(QLatin1String("%1")) ? reason.arg(b.dir.path()) : reason;
        QCOMPARE(o.value("help").toInt(), 18);
        QCOMPARE(o.value("reason").toString(), expected);
        QVERIFY(o.value("signer").isNull());
        // An empty search array shows the refusal came before any port was opened.
        QCOMPARE(o.value("search").toArray().size(), 0); // no port was opened
        // stderr must contain the reason prefixed with the program name as a whole line, plus the
        // generic firmware-file message.
        QVERIFY2(r.err.contains(QStringLiteral("orvanta-cli: ") + expected + QLatin1Char('\n')), qPrintable(r.err));
        QVERIFY(r.err.contains(QLatin1String("There was a problem with the firmware file")));

        // inspect must refuse the same package with help 18. Its stderr must be exactly that one
        // prefixed reason line.
        const Result inspect = b.run({"inspect", package});
        QCOMPARE(inspect.status, 1);
        QCOMPARE(inspect.lastLine(), QStringLiteral("help 18"));
        QCOMPARE(inspect.err, QStringLiteral("orvanta-cli: ") + expected + QLatin1Char('\n'));
    }

};

// Builds a main that runs every private slot of Cli without a GUI application, so the tests need
// no display.
QTEST_GUILESS_MAIN(Cli)
#include "tst_cli.moc"

