/*
 * Turns the argument list into an Arguments value in two passes. A first loop reads options, in
 * both the "--opt value" and "--opt=value" forms, and plain words, taking the first plain word as
 * the command. Then the command's entry in the table decides which options it accepts and how many
 * positional arguments it needs, followed by checks that involve several options together. An
 * option must appear in TakesValue (if it takes a value), in the if-chain, and in each command's
 * list that allows it; if it is missing from the chain it is reported as unknown. Every failure
 * writes one line to `error` and returns nothing.
 */
#include "CliArguments.h"

#include <utility>

#include <QRegularExpression>

namespace orv::cli {

namespace {

// One command's shape: its name as typed, the inclusive range of positional arguments it accepts,
// and the options allowed with it. --trace is left out of every list because ParseArguments
// accepts it with any command.
struct CommandShape {
    const char *name;
    int minPositional;
    int maxPositional;
    QStringList options; // options the command takes besides --trace
};

// Built once, on first call, as a function-local static, so the pointers FindCommand returns into
// it stay valid for the rest of the program.
const QList<CommandShape> &Commands()
{
    static const QList<CommandShape> commands = {
        {"ports", 0, 0, {"--json"}},
        {"search", 0, 1, {"--json"}},
        {"update", 1, 1, {"--port", "--all", "--allow-older", "--allow-reinstall", "--retries", "--json"}},
        {"station", 1, 1, {"--port", "--allow-older", "--allow-reinstall", "--retries", "--json"}},
        {"emergency", 0, 0, {"--model", "--port"}},
        {"fix-secondary", 1, 1, {"--port"}},
        {"inspect", 1, 1, {"--json"}},
        {"pack", 2, 2, {"--type", "--main", "--sec", "--serial", "-o", "--images-to", "--pkware"}},
        {"history", 0, 0, {"--json", "--last", "--serial", "--station", "--db"}},
        {"keys", 0, 0, {"--json"}},
    };
    return commands;
}

// Exact, case-sensitive match on the name; nullptr for an unknown command, which ParseArguments
// reports as a usage error.
const CommandShape *FindCommand(const QString &name)
{
    for (const CommandShape &c : Commands())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

// An option listed here consumes a value: either the next argument or the text after "=". Any
// other option is a flag, so "--json=x" is never split and ends as "unknown option --json=x".
bool TakesValue(const QString &option)
{
    static const QStringList valued = {"--trace", "--port", "--model", "--type", "--main",
                                       "--sec",   "--serial", "-o",    "--images-to", "--last",
                                       "--station", "--db", "--retries"};
    return valued.contains(option);
}

} // namespace

// Fixed text that nothing derives from the Commands table or TakesValue, so it has to be kept in
// step with both by hand.
QString UsageText()
{
    return QStringLiteral(
        "usage: orvanta-cli [--trace FILE] COMMAND ...\n"
        "  ports [--json]                     COM numbers, their devices and adapters, and whether each opens\n"
        "  search [PACKAGE] [--json]          one full search; with PACKAGE, the panels it may update\n"
        "  update PACKAGE [--port COM<n> ... | --all] [--allow-older] [--allow-reinstall] [--retries N] [--json]\n"
        "                                     update the matching panel (several: those named, or all,\n"
        "                                     all at the same time); a panel that already holds the\n"
        "                                     package's codes, or newer ones, is left as it is unless allowed;\n"
        "                                     a failed run is tried again N times (0..5, default 0)\n"
        "  station PACKAGE [--port COM<n> ...] [--allow-older] [--allow-reinstall] [--retries N] [--json]\n"
        "                                     a production station: watches the ports named (or those\n"
        "                                     [Ports] names) and updates every panel connected to them,\n"
        "                                     each connection once, until interrupted; a failed run is\n"
        "                                     tried again N times (0..5, default 1)\n"
        "  emergency --model 5120|5160|6160 [--port COM<n>]\n"
        "                                     recover a panel stuck in its bootloader (on COM<n> only)\n"
        "  fix-secondary PACKAGE [--port COM<n>]\n"
        "                                     repair a panel whose secondary processor does not answer\n"
        "                                     (the one on COM<n>)\n"
        "  inspect PACKAGE [--json]           read the details and both images; touches no panel\n"
        "  pack --type T --main A.B --sec C.D [--serial A.B.C.D] [--pkware] MAIN.hex SEC.hex\n"
        "       (-o OUT.OVF | --images-to DIR)\n"
        "                                     make a package (or the two image files) from Intel HEX\n"
        "  history [--db URL] [--serial S] [--station NAME] [--last N] [--json]\n"
        "                                     the programming runs recorded, oldest first: this bench's,\n"
        "                                     or with --db the line's central record (--db= : [Line] Database=)\n"
        "  keys [--json]                      the keys trusted to sign packages, and key files ignored\n"
        "  --trace FILE                       write every byte sent and received to FILE\n"
        "  --help, --version                  this text; the version\n");
}

std::optional<Arguments> ParseArguments(const QStringList &args, QString *error)
{
    Arguments a;
    // Records every option as spelt, without its "=value" and including repeats, so the later
    // check can refuse an option the command does not take even though its value already parsed.
    QStringList given; // options seen, for the per-command check
    // Holds each COM number named a second time; a.ports keeps only the first occurrence, and only
    // station refuses repeats.
    QList<int> repeatedPorts;
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        // A lone "-" counts as a plain word, not an option. Options and plain words may come in
        // any order, including options before the command.
        if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            QString value;
            // --option=value, for an option that takes one (--db= gives an empty one on purpose).
            const qsizetype equals = arg.startsWith(QLatin1String("--")) ? arg.indexOf(QLatin1Char('=')) : -1;
            // "=" is split off only for "--" options whose name takes a value. So "--db=" sets db
            // to an empty string, which differs from an absent --db (nullopt), while "-o=x" is
            // looked up whole and refused as unknown.
            if (equals > 0 && TakesValue(arg.left(equals))) {
                value = arg.mid(equals + 1);
                arg.truncate(equals);
            } else if (TakesValue(arg)) {
                // A valued option given last has nothing to take. In every other case the next
                // argument is taken even if it starts with '-': "--port --json" gives --port the
                // value "--json", which the COM check then refuses.
                if (i + 1 >= args.size()) {
                    *error = QStringLiteral("%1 needs a value").arg(arg);
                    return std::nullopt;
                }
                value = args[++i];
            }
            // Repeating a single-valued option overwrites the earlier value: "--serial A --serial
            // B" leaves serial "B".
            given << arg;
            if (arg == QLatin1String("--trace")) a.trace = value;
            else if (arg == QLatin1String("--json")) a.json = true;
            else if (arg == QLatin1String("--all")) a.all = true;
            else if (arg == QLatin1String("--allow-older")) a.allowOlder = true;
            else if (arg == QLatin1String("--allow-reinstall")) a.allowReinstall = true;
            else if (arg == QLatin1String("--pkware")) a.pkware = true;
            else if (arg == QLatin1String("--model")) a.model = value;
            else if (arg == QLatin1String("--type")) a.type = value;
            else if (arg == QLatin1String("--main")) a.main = value;
            else if (arg == QLatin1String("--sec")) a.sec = value;
            else if (arg == QLatin1String("--serial")) a.serial = value;
            else if (arg == QLatin1String("--station")) a.station = value;
            else if (arg == QLatin1String("--db")) a.db = value;
            else if (arg == QLatin1String("-o")) a.output = value;
            else if (arg == QLatin1String("--images-to")) a.imagesTo = value;
            else if (arg == QLatin1String("--last")) {
                // toInt must read the whole text. "0", "-3" and "5x" are all refused, so last
                // stays 0 only when --last is absent.
                bool ok = false;
                a.last = value.toInt(&ok);
                if (!ok || a.last < 1) {
                    *error = QStringLiteral("--last takes a number of runs from 1 up, not \"%1\"").arg(value);
                    return std::nullopt;
                }
            }
            else if (arg == QLatin1String("--port")) {
                // Accepts an optional COM prefix in any case, followed by one or two digits:
                // "com3", "COM03" and "7" give 3, 3 and 7. "COM123" does not match and so counts
                // as 0; "COM0" and "COM17" fail the range check.
                static const QRegularExpression com(QStringLiteral("^(?:COM)?([0-9]{1,2})$"),
                                                    QRegularExpression::CaseInsensitiveOption);
                const auto m = com.match(value);
                const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
                if (n < 1 || n > 16) {
                    *error = QStringLiteral("--port takes COM1 to COM16, not \"%1\"").arg(value);
                    return std::nullopt;
                }
                // A repeated port is kept once in a.ports, in the position where it was first
                // named.
                if (!a.ports.contains(n))
                    a.ports.append(n);
                else
                    repeatedPorts.append(n);
            } else if (arg == QLatin1String("--retries")) {
                bool ok = false;
                const int n = value.toInt(&ok);
                // Stored before the range check, but a failure discards the whole result. The
                // optional stays unset when --retries is absent, so each command can apply its own
                // default.
                a.retries = n;
                if (!ok || n < 0 || n > 5) {
                    *error = QStringLiteral("--retries takes 0 to 5, not \"%1\"").arg(value);
                    return std::nullopt;
                }
            } else {
                *error = QStringLiteral("unknown option %1").arg(arg);
                return std::nullopt;
            }
        } else if (a.command.isEmpty()) {
            a.command = arg;
        } else {
            a.positional << arg;
        }
    }

    if (a.command.isEmpty()) {
        *error = QStringLiteral("no command given");
        return std::nullopt;
    }
    const CommandShape *shape = FindCommand(a.command);
    if (!shape) {
        *error = QStringLiteral("unknown command \"%1\"").arg(a.command);
        return std::nullopt;
    }
    // Apart from --trace, each option seen must be in the command's list: "ports --port COM1"
    // stops here with "ports does not take --port".
    for (const QString &o : given) {
        if (o != QLatin1String("--trace") && !shape->options.contains(o)) {
            *error = QStringLiteral("%1 does not take %2").arg(a.command, o);
            return std::nullopt;
        }
    }
    // The bounds are inclusive: pack needs exactly two files, so "pack a.hex" is refused, and
    // search takes zero or one.
    if (a.positional.size() < shape->minPositional || a.positional.size() > shape->maxPositional) {
        *error = QStringLiteral("%1: wrong number of arguments").arg(a.command);
        return std::nullopt;
    }
    // An empty field in Arguments also means the option was not given, so "--serial=" would
    // silently drop the filter. That is why an explicitly empty --serial or --station is refused
    // here.
    if (a.command == QLatin1String("history")) {
        const std::pair<const char *, const QString *> filters[] = {{"--serial", &a.serial}, {"--station", &a.station}};
        for (const auto &[option, value] : filters) {
            if (given.contains(QLatin1String(option)) && value->isEmpty()) {
                *error = QStringLiteral("%1 needs a value that is not empty").arg(QLatin1String(option));
                return std::nullopt;
            }
        }
    }
    // Refused for any command. Only update accepts --all, so in practice this concerns update.
    if (!a.ports.isEmpty() && a.all) {
        *error = QStringLiteral("--port and --all exclude each other");
        return std::nullopt;
    }
    // Other commands accept a repeated port and use the de-duplicated list.
    if (a.command == QLatin1String("station") && !repeatedPorts.isEmpty()) {
        // Two cycles on one device would fight over every panel on it.
        *error = QStringLiteral("station watches each port once: --port COM%1 is named twice").arg(repeatedPorts.first());
        return std::nullopt;
    }
    // Only the presence of --model is checked here; its value is not compared with the three
    // names.
    if (a.command == QLatin1String("emergency") && a.model.isEmpty()) {
        *error = QStringLiteral("emergency needs --model 5120, 5160 or 6160");
        return std::nullopt;
    }
    // fix-secondary and emergency each work on at most one port.
    if (a.command == QLatin1String("fix-secondary") && a.ports.size() > 1) {
        *error = QStringLiteral("fix-secondary repairs one --port, not several");
        return std::nullopt;
    }
    if (a.command == QLatin1String("emergency") && a.ports.size() > 1) {
        *error = QStringLiteral("emergency searches one --port, not several");
        return std::nullopt;
    }
    if (a.command == QLatin1String("pack")) {
        if (a.type.isEmpty() || a.main.isEmpty() || a.sec.isEmpty()) {
            *error = QStringLiteral("pack needs --type, --main and --sec");
            return std::nullopt;
        }
        // Exactly one output form: both empty and both set are refused alike.
        if (a.output.isEmpty() == a.imagesTo.isEmpty()) {
            *error = QStringLiteral("pack needs either -o OUT.OVF or --images-to DIR");
            return std::nullopt;
        }
    }
    return a;
}

} // namespace orv::cli
