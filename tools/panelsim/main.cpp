// orvanta-panelsim: simulated Orvanta panels on pseudo-terminals, for demos, trials and tests.
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTextStream>

#include "ControlCommand.h"
#include "ControlSocket.h"
#include "PanelSetup.h"
#include "PtyTransport.h"
#include "Version.h"

using namespace orv::sim;

namespace {

// Self-pipe for stopping: the signal handler writes to [1] and the event loop watches [0]; both
// stay -1 until main creates the pipe.
int g_stopPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char c = 1;
    // Only write() is called, as a signal handler may call just async-signal-safe functions; the
    // byte on the pipe wakes the notifier in the event loop, which quits there.
    [[maybe_unused]] const auto n = ::write(g_stopPipe[1], &c, 1);
}

// Appended to the parser's description, so --help shows the panel keys and control commands.
const char *const KeysHelp =
    "Panel keys (in --panel \"key=value;key=value\" or as members of a JSON object):\n"
    "  com=N               COM number announced for this panel (default: next free from 1)\n"
    "  type=N              panel type code (0..255)\n"
    "  model=NNNN          the type of that model (model=5121: Orvanta 5121)\n"
    "  main=A.B  sec=A.B   firmware codes reported\n"
    "  serial=A.B.C.D      serial number reported\n"
    "  serial=N            the same as one whole number (serial=4711 is 0.0.18.103)\n"
    "  setting=38400,o,8,2 line setting the panel answers \"ORVSETUP\" at (even parity cannot\n"
    "                      be carried by a pseudo-terminal)\n"
    "  secondary=yes|no    the panel reports a secondary code (no: 0.0)\n"
    "  answers=yes|no      the secondary processor answers over the pass-through link\n"
    "  stuck=yes|no        the main processor sits in its bootloader\n"
    "  after=A.B/C.D       main/secondary codes reported once an update took effect (without it\n"
    "                      the panel keeps reporting main= and sec= after an update)\n"
    "  type-after=N        type reported once a whole main download ran (another variant of the family)\n"
    "  main-after-rest=yes the new main code is reported straight after the main download\n"
    "  delay=MS            delay before each answer\n"
    "  split=MS            each answer in two parts, the second MS after the first\n"
    "Faults:\n"
    "  silent=NAMES        no answer to these (ORVSETUP, FF44BD, FFFC05, FFFB06, FF33CE, STRT,\n"
    "                      BLOK, REST, BLOCK, SECRESET, SECBLOCK), comma separated\n"
    "  wrong=NAMES         a wrong answer to these;  double=NAMES  an acknowledge plus a stray byte\n"
    "  id=short|long|corrupt   a damaged identification reply;  garbage=HEX  bytes before it\n"
    "  late=NAMES          these are answered 700 ms late, past the tool's window\n"
    "  quiet-from=NAME#N   the panel goes quiet at the N-th command of that name (a loose cable)\n"
    "  silent-after-main=N  refuse-sec-after=N  pull-after-main=N  pull-after-sec=N\n"
    "JSON file: {\"panels\": [{\"com\": 1, \"type\": 1, \"main\": \"3.17\", \"setting\": \"9600,n,8,2\"}]}\n"
    "\n"
    "Control commands (--control SOCKET), one a line, each answered \"ok\" or \"error: ...\":\n"
    "  attach COM3 model=5121 serial=4711 main=3.17 sec=2.5\n"
    "                      a panel (the keys above but com) on the port's cable, in place of any there\n"
    "  detach COM3         the panel is taken off: the port opens, nothing answers\n"
    "  unplug COM3         the device goes: its path disappears (needs --links)\n"
    "  plug COM3           a fresh pseudo-terminal at the same path, the same panel on its cable\n"
    "  e.g. echo \"unplug COM3\" | socat - UNIX-CONNECT:SOCKET\n";

// Carries out one control command on the ports served; the answer line for the client.
QString Obey(const QString &line, const std::map<int, PtyTransport *> &ports, bool linked,
             std::vector<std::pair<int, std::shared_ptr<PanelModel>>> &models, QTextStream &err)
{
    // A line that does not parse is answered with the parser's message and changes nothing.
    ControlCommand command;
    QString error;
    if (!ParseControlCommand(line, command, &error))
        return QStringLiteral("error: ") + error;
    // Only ports started at launch can be addressed; a control command never creates a new port.
    const auto it = ports.find(command.com);
    if (it == ports.end())
        return QStringLiteral("error: COM%1 is not served").arg(command.com);
    PtyTransport &port = *it->second;
    switch (command.verb) {
    case ControlCommand::Verb::Attach: {
        // Only a warning: the panel is still attached, but a tool cannot reach it at an
        // even-parity setting.
        if (ParseLineSetting(command.panel.lineSetting).parity == 'e')
            err << "COM" << command.com << ": a pseudo-terminal cannot carry even parity; "
                << "this panel will not be found at " << command.panel.lineSetting << Qt::endl;
        auto model = std::make_shared<PanelModel>(command.panel);
        // Kept in models so the stop report also covers panels that are later replaced or
        // detached.
        models.emplace_back(command.com, model);
        port.attach(model);
        break;
    }
    case ControlCommand::Verb::Detach:
        port.detach();
        break;
    case ControlCommand::Verb::Unplug:
    case ControlCommand::Verb::Plug:
        // Without a link the fresh pseudo-terminal would have a path nobody knows.
        if (!linked)
            return QStringLiteral("error: unplug and plug need --links");
        // Unplug closes the pseudo-terminal and its link; plug starts a fresh one, which the link
        // at DIR/COM<n> points to again.
        if (command.verb == ControlCommand::Verb::Unplug)
            port.unplug();
        else if (!port.start(&error))
            return QStringLiteral("error: ") + error;
        break;
    }
    return QStringLiteral("ok");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvanta-panelsim"));
    // Built from the version constants as Major.Minor.Revision.
    QCoreApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(orv::VersionMajor).arg(orv::VersionMinor).arg(orv::VersionRevision));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves simulated Orvanta panels on pseudo-terminals until stopped (Ctrl+C).\n"
                       "Prints a [Ports] section mapping COM numbers to the devices, ready for "
                       "OrvantaUpdate.ini.\n\n")
        + QString::fromLatin1(KeysHelp));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption panelOption(QStringLiteral("panel"),
                                         QStringLiteral("One panel, as key=value pairs separated by ';'. Repeatable."),
                                         QStringLiteral("keys"));
    const QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("Panels from a JSON file."),
                                          QStringLiteral("file"));
    const QCommandLineOption portsFileOption(QStringLiteral("ports-file"),
                                             QStringLiteral("Also write the [Ports] section to this file."),
                                             QStringLiteral("file"));
    parser.addOption(panelOption);
    parser.addOption(configOption);
    const QCommandLineOption reportOption(QStringLiteral("report"),
                                          QStringLiteral("On stopping, write what each panel holds (SHA-256 of main "
                                                         "memory 0000-3DFF and of the secondary blocks in address "
                                                         "order) to this JSON file."),
                                          QStringLiteral("file"));
    const QCommandLineOption linksOption(
        QStringLiteral("links"),
        QStringLiteral("Serve each port also at DIR/COM<n>, a link to its pseudo-terminal, and name these links "
                       "in the [Ports] section: a port unplugged and plugged again keeps its path."),
        QStringLiteral("dir"));
    const QCommandLineOption controlOption(
        QStringLiteral("control"),
        QStringLiteral("Take the control commands above on this local socket while running."),
        QStringLiteral("socket"));
    parser.addOption(portsFileOption);
    parser.addOption(reportOption);
    parser.addOption(linksOption);
    parser.addOption(controlOption);
    // Exits here for --help, --version or unknown options, before any panel is built.
    parser.process(app);

    QTextStream err(stderr);
    QList<PanelEntry> entries;
    QString error;
    // JSON panels are read first, so they come before any --panel entries in the list; a bad file
    // exits with 2 like any other input error.
    if (parser.isSet(configOption)) {
        QFile file(parser.value(configOption));
        if (!file.open(QIODevice::ReadOnly)) {
            err << "cannot read " << file.fileName() << ": " << file.errorString() << Qt::endl;
            return 2;
        }
        if (!ParsePanelJson(file.readAll(), entries, &error)) {
            err << file.fileName() << ": " << error << Qt::endl;
            return 2;
        }
    }
    // Each --panel occurrence is one more panel; the first bad one stops the program with 2.
    for (const QString &text : parser.values(panelOption)) {
        PanelEntry entry;
        if (!ParsePanelOption(text, entry, &error)) {
            err << "--panel " << text << ": " << error << Qt::endl;
            return 2;
        }
        entries.append(entry);
    }
    // With neither --config nor --panel, one panel with default keys is served.
    if (entries.isEmpty())
        entries.append(PanelEntry{}); // one default panel
    // COM numbers are settled for all entries before any pseudo-terminal opens, so a failure here
    // leaves nothing to undo.
    if (!AssignComNumbers(entries, &error)) {
        err << error << Qt::endl;
        return 2;
    }

    const QString links = parser.value(linksOption);
    // mkpath also creates missing parent directories; an empty value means --links was not given.
    if (!links.isEmpty() && !QDir().mkpath(links)) {
        err << "cannot make " << links << Qt::endl;
        return 1;
    }
    std::vector<std::unique_ptr<PtyTransport>> transports;
    std::map<int, PtyTransport *> byCom;
    // Owns the panels for the report; an attach adds a pair, so one COM number can appear several
    // times.
    std::vector<std::pair<int, std::shared_ptr<PanelModel>>> models; // every panel ever served, in order
    QString ports = QStringLiteral("[Ports]\n");
    // The even-parity warning does not stop the start: the port is still served.
    for (const PanelEntry &entry : entries) {
        if (ParseLineSetting(entry.config.lineSetting).parity == 'e')
            err << "COM" << entry.com << ": a pseudo-terminal cannot carry even parity; "
                << "this panel will not be found at " << entry.config.lineSetting << Qt::endl;
        auto model = std::make_shared<PanelModel>(entry.config);
        models.emplace_back(entry.com, model);
        auto t = std::make_unique<PtyTransport>(model);
        // Made absolute, so the [Ports] entry stays valid whatever the reader's working directory.
        if (!links.isEmpty())
            t->setLinkPath(QDir(links).absoluteFilePath(QStringLiteral("COM%1").arg(entry.com)));
        // Any start failure ends with 1; transports started so far are destroyed as the vector
        // goes out of scope.
        if (!t->start(&error)) {
            err << "COM" << entry.com << ": " << error << Qt::endl;
            return 1;
        }
        // Names the link when --links is set, so the mapping survives unplug and plug; otherwise
        // the current device path.
        ports += QStringLiteral("COM%1=%2\n").arg(entry.com).arg(links.isEmpty() ? t->devicePath() : t->linkPath());
        // Raw pointers for lookup by COM number; transports owns them and they stay valid until
        // transports.clear().
        byCom[entry.com] = t.get();
        transports.push_back(std::move(t));
    }
    // Listening before the ports are announced: whoever has read them may send commands.
    std::unique_ptr<ControlSocket> control;
    if (parser.isSet(controlOption)) {
        // The lambda captures locals by reference; control is reset before transports are cleared,
        // so it never sees dangling ports.
        control = std::make_unique<ControlSocket>([&](const QString &line) {
            return Obey(line, byCom, !links.isEmpty(), models, err);
        });
        if (!control->listen(parser.value(controlOption), &error)) {
            err << error << Qt::endl;
            return 1;
        }
    }
    // Flushed at once, so a process reading stdout through a pipe gets the mapping before the
    // event loop blocks.
    std::fputs(ports.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    if (parser.isSet(portsFileOption)) {
        QFile file(parser.value(portsFileOption));
        // Truncate replaces any earlier content; a failed open or write ends with 1.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(ports.toLocal8Bit()) < 0) {
            err << "cannot write " << file.fileName() << ": " << file.errorString() << Qt::endl;
            return 1;
        }
    }

    // Until the handlers below are installed, SIGINT and SIGTERM keep their default action and end
    // the program at once.
    if (::pipe(g_stopPipe) != 0) {
        err << "pipe failed" << Qt::endl;
        return 1;
    }
    QSocketNotifier stopNotifier(g_stopPipe[0], QSocketNotifier::Read);
    // Any byte on the read end quits the event loop; the cleanup and the report below then run.
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    const int rc = app.exec();
    // Stopped first, so no control command can reach a transport while the transports are being
    // destroyed.
    control.reset();
    // The panels outlive their transports through the shared pointers held in models.
    transports.clear();
    if (parser.isSet(reportOption)) {
        QJsonArray panels;
        // One report entry per panel in models: launch panels in entry order, then each attached
        // one in the order the commands came.
        for (const auto &[com, model] : models) {
            QByteArray sec;
            // Blocks are concatenated in the order secondaryBlocks() returns them before hashing.
            for (const QByteArray &block : model->secondaryBlocks())
                sec += block;
            // Main memory is hashed over its first 0x3E00 bytes (15872, addresses 0000-3DFF);
            // left() takes the whole array if it is shorter.
            panels.append(QJsonObject{
                {QStringLiteral("com"), com},
                {QStringLiteral("mainSha256"), QString::fromLatin1(QCryptographicHash::hash(model->mainMemory().left(0x3E00), QCryptographicHash::Sha256).toHex())},
                {QStringLiteral("mainBlocks"), model->mainBlocksAccepted()},
                {QStringLiteral("secSha256"), QString::fromLatin1(QCryptographicHash::hash(sec, QCryptographicHash::Sha256).toHex())},
                {QStringLiteral("secBlocks"), int(model->secondaryBlocks().size())}});
        }
        QFile file(parser.value(reportOption));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(QJsonDocument(QJsonObject{{QStringLiteral("panels"), panels}}).toJson()) < 0) {
            err << "cannot write " << file.fileName() << ": " << file.errorString() << Qt::endl;
            // A failed report write returns 1 instead of the event loop's code.
            return 1;
        }
    }
    return rc;
}
