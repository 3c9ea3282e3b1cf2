#include "CliCommands.h"

#include <cstdio>
#include <memory>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "AppSettingsFile.h"
#include "CliPorts.h"
#include "CliReporter.h"
#include "FirmwarePackage.h"
#include "HelpCatalogue.h"
#include "HistoryCommand.h"
#include "Interrupts.h"
#include "JobDirectory.h"
#include "RunMarker.h"
#include "KeysCommand.h"
#include "LinkTables.h"
#include "ModelTable.h"
#include "OrvantasLinkControl.h"
#include "PackWriter.h"
#include "PackageInspect.h"
#include "PortLock.h"
#include "PortMap.h"
#include "PortUpdate.h"
#include "ProgressBoard.h"
#include "QtSerialPort.h"
#include "SearchOutcome.h"
#include "StartUp.h"
#include "TracingPort.h"
#include "UpdateHistory.h"
#include "UpdateWorkflow.h"

namespace orv::cli {

namespace {

// What every command that touches the working directories or the ports shares.
struct Context {
    Session session;
    std::shared_ptr<TraceLog> trace;
    std::unique_ptr<Reporter> reporter;
    std::unique_ptr<OrvantasLinkControl> link;
    std::unique_ptr<FirmwarePackage> package;
};

void Print(const QString &text)
{
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

int Failed(Context &c)
{
    const int code = c.reporter->lastHelp();
    if (code >= 0)
        Print(QStringLiteral("help %1").arg(code));
    return ExitFailed;
}

int FailedWith(Context &c, int code)
{
    c.reporter->showHelp(code);
    return Failed(c);
}

// Working directories, settings, trace, the engine and the package side. False with a reason
// printed when the working directories cannot be made or the trace file cannot be written.
bool SetUp(Context &c, const Arguments &args, int &status)
{
    QString failedDir, reason, notice;
    if (!StartUpSession(c.session, ResolveAppPath(), &failedDir, &reason, &notice)) {
        Reporter::error(QStringLiteral("cannot use %1: %2").arg(failedDir, reason));
        status = ExitFailed;
        return false;
    }
    if (!notice.isEmpty())
        Reporter::error(notice);
    if (!args.trace.isEmpty()) {
        c.trace = std::make_shared<TraceLog>(args.trace);
        if (!c.trace->isOpen()) {
            Reporter::error(QStringLiteral("cannot write the trace file %1: %2").arg(args.trace, c.trace->errorString()));
            status = ExitUsage;
            return false;
        }
    }
    c.reporter = std::make_unique<Reporter>(SupportContact{c.session.settings.SupportEmail, c.session.settings.SupportPhone},
                                            args.json);
    c.link = std::make_unique<OrvantasLinkControl>(c.session, TracedPortFactory(MakeSerialPortFactory(c.session.settings), c.trace));
    c.link->setProgressVisible(false); // no frame here: progress is printed only while a programming shows it
    c.reporter->watchProgress(*c.link);
    QObject::connect(c.link.get(), &OrvantasLinkControl::DisplayHelp, c.link.get(),
                     [r = c.reporter.get()](int code) { r->showHelp(code); });
    c.package = std::make_unique<FirmwarePackage>(c.session);
    c.package->showHelp = [r = c.reporter.get()](int code) { r->showHelp(code); };
    return true;
}

// The package argument as an absolute path; a usage error when there is no such file. A bare file
// name is looked for in the current directory, then in Library/ as the window's Load File starts there.
bool PackageArgument(const QString &arg, QString &path)
{
    QFileInfo info(arg);
    const bool bare = !arg.isEmpty() && info.fileName() == arg && arg != QLatin1String(".") && arg != QLatin1String("..");
    if (bare && !info.isFile()) {
        const QString library = QDir(ResolveAppPath()).filePath(QStringLiteral("Library"));
        const QFileInfo inLibrary(QDir(library), arg);
        if (!inLibrary.isFile()) {
            Reporter::error(QStringLiteral("cannot find the package %1: looked in %2 and in %3")
                                .arg(arg, QDir::toNativeSeparators(QDir::currentPath()), QDir::toNativeSeparators(library)));
            return false;
        }
        info = inLibrary;
    }
    if (!info.isFile() || !info.isReadable()) {
        Reporter::error(QStringLiteral("cannot read the package %1").arg(QDir::toNativeSeparators(info.filePath())));
        return false;
    }
    path = QDir::toNativeSeparators(info.absoluteFilePath());
    return true;
}

// The recovery model family of a panel type, as `emergency --model` takes it.
const QList<QPair<QString, Integer>> &Families()
{
    static const QList<QPair<QString, Integer>> families = {
        {QStringLiteral("5120"), 12}, {QStringLiteral("5160"), 0}, {QStringLiteral("6160"), 3}};
    return families;
}

// "" for a type of no family.
QString KnownFamilyOf(Integer type)
{
    for (const auto &[name, base] : Families())
        if (PlateIsCompatible(type, base))
            return name;
    return {};
}

QString FamilyOf(Integer type)
{
    const QString family = KnownFamilyOf(type);
    return family.isEmpty() ? QStringLiteral("5120|5160|6160") : family;
}

// Details of the package into the globals, as loading it in the window does (help 18 on failure,
// with the reason a refused package was refused on stderr).
bool LoadDetails(Context &c, const QString &packagePath)
{
    c.package->PackagePath = packagePath;
    if (c.package->ExtractDetails() && c.package->ReadPanelDetails()) {
        c.reporter->setWords({packagePath, KnownFamilyOf(c.session.package.PackageType)});
        return true;
    }
    if (!c.package->RefusalReason.isEmpty())
        Reporter::error(c.package->RefusalReason);
    return false;
}

QJsonValue RefusalJson(const Context &c)
{
    return c.package->RefusalReason.isEmpty() ? QJsonValue() : QJsonValue(c.package->RefusalReason);
}

// The key ID the loaded package is signed with, or null.
QJsonValue SignerJson(const Context &c)
{
    const auto &loaded = c.package->Loaded;
    return loaded && loaded->signer ? QJsonValue(loaded->signer->keyId) : QJsonValue();
}

// Ready, or the status to leave with: the package argument (when `packagePath` is given), then the
// working directories, trace and engine.
constexpr int Ready = -1;
int Prepare(Context &c, const Arguments &args, QString *packagePath)
{
    if (packagePath && !PackageArgument(args.positional.first(), *packagePath))
        return ExitUsage;
    int status = ExitOk;
    if (!SetUp(c, args, status))
        return status;
    if (packagePath)
        c.reporter->setWords({*packagePath, QString()});
    return Ready;
}

// The workflow the window runs, with its help codes printed.
void ShowWorkflowHelp(Context &c, UpdateWorkflow &workflow)
{
    QObject::connect(&workflow, &UpdateWorkflow::helpRequested, &workflow,
                     [r = c.reporter.get()](int code) { r->showHelp(code); });
}

QString Code(Integer a, Integer b)
{
    return QStringLiteral("%1.%2").arg(a).arg(b);
}

QString SerialText(const std::array<Integer, 4> &s)
{
    return QStringLiteral("%1.%2.%3.%4").arg(s[0]).arg(s[1]).arg(s[2]).arg(s[3]);
}

QJsonValue TextOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// Every port carries every key, null where the search does not know it (no device, no panel,
// no package to match against).
QJsonObject PortJson(const Context &c, int i, bool withPackage)
{
    const PortRecord &r = c.session.PortRecords[i];
    const bool panel = r.Identified;
    const char *state = r.NoPort ? "no port" : (panel ? "panel" : "no panel");
    return QJsonObject{
        {QStringLiteral("com"), i + 1},
        {QStringLiteral("device"), TextOrNull(c.link->port(i).deviceName())},
        {QStringLiteral("state"), QLatin1String(state)},
        {QStringLiteral("reason"), r.NoPort ? TextOrNull(c.link->port(i).openFailure()) : QJsonValue()},
        {QStringLiteral("type"), panel ? QJsonValue(r.PanelType) : QJsonValue()},
        {QStringLiteral("model"), panel ? TextOrNull(ModelName(r.PanelType)) : QJsonValue()},
        {QStringLiteral("main"), panel ? QJsonValue(Code(r.MainCodeMajor, r.MainCodeMinor)) : QJsonValue()},
        {QStringLiteral("sec"), panel && r.SecFound ? QJsonValue(Code(r.SecCodeMajor, r.SecCodeMinor)) : QJsonValue()},
        {QStringLiteral("serial"), panel && r.SecFound ? QJsonValue(SerialText(r.Serial)) : QJsonValue()},
        {QStringLiteral("setting"), panel ? TextOrNull(r.Settings.trimmed()) : QJsonValue()},
        {QStringLiteral("mayUpdate"), withPackage ? QJsonValue(r.Selectable) : QJsonValue()},
    };
}

QJsonArray SearchJson(const Context &c, bool withPackage)
{
    QJsonArray rows;
    for (int i = 0; i < PortCount; ++i)
        rows.append(PortJson(c, i, withPackage));
    return rows;
}

void PrintSearchTable(const Context &c, bool withPackage)
{
    QString header = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                         .arg(QStringLiteral("COM"), -5)
                         .arg(QStringLiteral("DEVICE"), -16)
                         .arg(QStringLiteral("STATE"), -9)
                         .arg(QStringLiteral("MODEL"), -13)
                         .arg(QStringLiteral("MAIN"), -7)
                         .arg(QStringLiteral("SEC"), -7)
                         .arg(QStringLiteral("SERIAL"), -15)
                         .arg(QStringLiteral("SETTING"), -12);
    if (withPackage)
        header += QStringLiteral(" MAY UPDATE");
    Print(header.trimmed());
    for (int i = 0; i < PortCount; ++i) {
        const QJsonObject o = PortJson(c, i, withPackage);
        auto text = [&o](const char *key) {
            const QJsonValue v = o.value(QLatin1String(key));
            return v.isString() ? v.toString() : (v.isDouble() ? QString::number(v.toInt()) : QStringLiteral("-"));
        };
        QString row = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                          .arg(QStringLiteral("COM%1").arg(i + 1), -5)
                          .arg(text("device"), -16)
                          .arg(text("state"), -9)
                          .arg(o.value(QStringLiteral("model")).isString() ? text("model")
                               : o.value(QStringLiteral("type")).isDouble() ? QStringLiteral("type %1").arg(text("type"))
                                                                          : QStringLiteral("-"), -13)
                          .arg(text("main"), -7)
                          .arg(text("sec"), -7)
                          .arg(text("serial"), -15)
                          .arg(text("setting"), -12);
        if (withPackage)
            row += o.value(QStringLiteral("mayUpdate")).toBool() ? QStringLiteral(" yes") : QStringLiteral(" no");
        Print(row.trimmed());
    }
}

void PrintJson(const QJsonDocument &doc)
{
    std::fputs(doc.toJson(QJsonDocument::Indented).constData(), stdout);
    std::fflush(stdout);
}

// A package that did not load: with --json, the document a script reads instead of "help N".
int LoadFailed(Context &c, const Arguments &args)
{
    if (!args.json)
        return Failed(c);
    const int code = c.reporter->lastHelp();
    PrintJson(QJsonDocument(QJsonObject{{QStringLiteral("ok"), false},
                                        {QStringLiteral("help"), code >= 0 ? QJsonValue(code) : QJsonValue()},
                                        {QStringLiteral("reason"), RefusalJson(c)}}));
    return ExitFailed;
}

// ---- ports -------------------------------------------------------------------------------------

int Ports(const Arguments &args)
{
    Context c;
    if (const int status = Prepare(c, args, nullptr); status != Ready)
        return status;
    const QList<HostPort> host = PortMap::HostPorts();
    QJsonArray rows;
    for (int i = 0; i < PortCount; ++i) {
        SerialPort &p = c.link->port(i);
        p.setCommPort(i + 1);
        // A device in another instance's job is never opened, not even to look.
        const qint64 busy = p.deviceName().isEmpty() ? 0 : PortLock::OtherHolder(p.deviceName());
        if (busy == 0)
            c.link->PreparePort(i);
        PortReport report = ReportOf(p, host);
        if (busy != 0) {
            report.failure = PortLock::BusyText(busy);
            report.busyPid = busy;
        }
        p.close();
        c.link->releasePortLock(i);
        if (args.json)
            rows.append(PortJson(report));
        else
            for (const QString &line : PortLines(report))
                Print(line);
    }
    if (args.json)
        PrintJson(QJsonDocument(rows));
    return ExitOk;
}

// ---- signals -----------------------------------------------------------------------------------

// Ends the process now, after a second interrupt: the command's own job directory goes with it,
// since no destructor runs past this.
[[noreturn]] void EndAtOnce(const Context &c, int status)
{
    RemoveDirectoryTree(c.session.paths.TempPath);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// While a search runs, the first interrupt (Ctrl-C, kill, a closed terminal) stops it; a second one
// ends the command at once: nothing has been written to a panel.
QMetaObject::Connection StopSearchOnInterrupt(Context &c, Interrupts &interrupts)
{
    return QObject::connect(&interrupts, &Interrupts::interrupted, c.link.get(), [&c](int n) {
        if (n > 1) {
            Reporter::error(QStringLiteral("stopped"));
            EndAtOnce(c, ExitFailed);
        }
        Reporter::error(QStringLiteral("interrupted: stopping the search"));
        c.link->StopNow();
    });
}

// A recovery command: the first interrupt lets the panel being written finish and starts nothing
// new; a second one says what the panel was left as, records the run and ends at once.
void StopRecoveryOnInterrupt(Context &c, Interrupts &interrupts, UpdateWorkflow &workflow, const QString &leftBehind)
{
    QObject::connect(&interrupts, &Interrupts::interrupted, &workflow, [&c, &workflow, leftBehind](int n) {
        if (n == 1) {
            Reporter::error(QStringLiteral("interrupted: a panel being written is finished first; nothing new starts. "
                                           "Interrupt again to stop at once."));
            workflow.RequestClose();
            return;
        }
        Reporter::error(workflow.history && RunMarker::AnyRunning() ? leftBehind : QStringLiteral("stopped"));
        if (workflow.history)
            RunMarker::RecordAllInterrupted(*workflow.history);
        EndAtOnce(c, ExitFailed);
    });
}

// ---- search ------------------------------------------------------------------------------------

int Search(const Arguments &args)
{
    const bool withPackage = !args.positional.isEmpty();
    Context c;
    QString packagePath;
    if (const int status = Prepare(c, args, withPackage ? &packagePath : nullptr); status != Ready)
        return status;
    if (withPackage && !LoadDetails(c, packagePath))
        return LoadFailed(c, args);

    QObject::connect(c.link.get(), &OrvantasLinkControl::Busy, c.link.get(), [&c](bool state) {
        if (state)
            c.reporter->showHelp(1);
    });
    Interrupts interrupts;
    StopSearchOnInterrupt(c, interrupts);
    c.link->FindOrvantas();
    c.package->ClearTempDirectory();

    if (args.json)
        PrintJson(QJsonDocument(SearchJson(c, withPackage)));
    else
        PrintSearchTable(c, withPackage);

    const int outcome = SearchOutcome(c.session.PortRecords);
    if (outcome == NoPortFound || outcome == NoPanelAnswered)
        return FailedWith(c, outcome);
    if (withPackage && (outcome == NoPanelMatches || outcome == SecondaryNeedsRepair))
        return FailedWith(c, outcome);
    if (withPackage && outcome == SeveralMatch)
        c.reporter->showHelp(outcome);
    return ExitOk;
}

// ---- update ------------------------------------------------------------------------------------

// One history for every run of this command; a file that cannot be written is said once.
std::shared_ptr<UpdateHistory> MakeHistory(const Session &session)
{
    auto history = std::make_shared<UpdateHistory>(session.paths.AppPath);
    history->onFailure = [](const QString &reason) { Reporter::error(reason + QStringLiteral(" (the update goes on)")); };
    return history;
}

QString ComList(const QList<int> &indices)
{
    QStringList names;
    for (int i : indices)
        names << QStringLiteral("COM%1").arg(i + 1);
    return names.join(QStringLiteral(", "));
}

// Where one chosen port's run stands, as the main thread hears of it.
struct PortRun {
    int index = 0;
    int help = -1;
    bool ended = false;
    bool ok = false;
    bool inMain = false; // after "programming the main processor" began, until the secondary's turn
    bool inSec = false;
    QElapsedTimer clock;
    qint64 ms = 0; // the run's length, once it ended
};

QJsonObject RunJson(const Context &c, const PortRun &r)
{
    const QJsonObject o = PortJson(c, r.index, false);
    return QJsonObject{{QStringLiteral("com"), r.index + 1},
                       {QStringLiteral("device"), o.value(QStringLiteral("device"))},
                       {QStringLiteral("model"), o.value(QStringLiteral("model"))},
                       {QStringLiteral("serial"), o.value(QStringLiteral("serial"))},
                       {QStringLiteral("ok"), r.ok},
                       {QStringLiteral("help"), r.ended && r.help >= 0 ? QJsonValue(r.help) : QJsonValue()},
                       {QStringLiteral("seconds"), qRound(double(r.ended ? r.ms : r.clock.elapsed()) / 100.0) / 10.0},
                       {QStringLiteral("interrupted"), !r.ended}};
}

// The command's end: stdout holds either the JSON document alone or, last, the line a script
// reads.
int ConcludeUpdate(const Context &c, const Arguments &args, const QList<PortRun> &runs, bool searched, bool interrupted)
{
    QList<const PortRun *> failed;
    QJsonArray programmed, failures;
    for (const PortRun &r : runs) {
        programmed.append(RunJson(c, r));
        if (!r.ok) {
            failed << &r;
            failures.append(QJsonObject{{QStringLiteral("com"), r.index + 1},
                                        {QStringLiteral("help"), r.ended && r.help >= 0 ? QJsonValue(r.help) : QJsonValue()}});
        }
    }
    const bool ok = !runs.isEmpty() && failed.isEmpty();
    // The code a script reads: the one failure's, the one run's, or the search's.
    int help = c.reporter->lastHelp();
    if (failed.size() == 1)
        help = failed.first()->ended ? failed.first()->help : -1;
    else if (runs.size() == 1)
        help = runs.first().help;
    else if (!runs.isEmpty() || interrupted)
        help = -1;
    if (args.json) {
        PrintJson(QJsonDocument(QJsonObject{{QStringLiteral("ok"), ok},
                                            {QStringLiteral("help"), help >= 0 ? QJsonValue(help) : QJsonValue()},
                                            {QStringLiteral("interrupted"), interrupted},
                                            {QStringLiteral("signer"), SignerJson(c)},
                                            {QStringLiteral("reason"), RefusalJson(c)},
                                            {QStringLiteral("failed"), failures},
                                            {QStringLiteral("programmed"), programmed},
                                            {QStringLiteral("search"), searched ? QJsonValue(SearchJson(c, true)) : QJsonValue(QJsonArray())}}));
        return ok ? ExitOk : ExitFailed;
    }
    if (ok) {
        if (runs.size() > 1) {
            QList<int> all;
            for (const PortRun &r : runs)
                all << r.index;
            Print(QStringLiteral("updated: %1").arg(ComList(all)));
        }
        return ExitOk;
    }
    if (runs.size() > 1 && !failed.isEmpty()) {
        QStringList parts;
        for (const PortRun *r : failed)
            parts << (r->ended ? QStringLiteral("COM%1 help %2").arg(r->index + 1).arg(r->help)
                               : QStringLiteral("COM%1 interrupted").arg(r->index + 1));
        Print(QStringLiteral("failed: %1").arg(parts.join(QStringLiteral(", "))));
        if (failed.size() > 1)
            return ExitFailed;
    }
    if (help >= 0)
        Print(QStringLiteral("help %1").arg(help));
    return ExitFailed;
}

// The panels to program after a search whose outcome is one or several matches: those named with
// --port, or every selectable one (with --all, or the only one). Empty when there is nothing to do:
// a named port holds no panel to update (said here), or several match and none was named.
QList<int> ChosenPorts(const Context &c, const Arguments &args, int outcome)
{
    QList<int> chosen;
    if (!args.ports.isEmpty()) {
        for (int com : args.ports) {
            if (!c.session.PortRecords[com - 1].Selectable) {
                Reporter::error(QStringLiteral("COM%1 holds no panel that this package may update").arg(com));
                return {};
            }
            chosen << com - 1;
        }
    } else if (args.all || outcome == OnlyOneMatches) {
        for (int i = 0; i < PortCount; ++i)
            if (c.session.PortRecords[i].Selectable)
                chosen << i;
    }
    return chosen; // several match and none named: the user names them (help 4 said so)
}

// After a second interrupt: says what each unfinished panel was left as and how to recover it, and
// records each run as cut short.
void ReportLeftBehind(const Context &c, const QList<PortRun> &runs, UpdateHistory &history, const QString &packagePath,
                      const std::vector<std::unique_ptr<PortUpdate>> &threads)
{
    QList<int> inMain, inSec;
    for (const PortRun &r : runs) {
        if (r.ended)
            continue;
        if (r.inMain)
            inMain << r.index;
        else if (r.inSec)
            inSec << r.index;
    }
    if (!inMain.isEmpty())
        Reporter::error(QStringLiteral("stopped: %1 left in the bootloader; recover each with: orvanta-cli emergency --model %2")
                            .arg(ComList(inMain), FamilyOf(c.session.package.PackageType)));
    if (!inSec.isEmpty())
        Reporter::error(QStringLiteral("stopped: %1 stopped during the secondary programming; repair with: orvanta-cli fix-secondary %2")
                            .arg(ComList(inSec), packagePath));
    if (inMain.isEmpty() && inSec.isEmpty())
        Reporter::error(QStringLiteral("stopped"));
    RunMarker::RecordAllInterrupted(history);
    // Their owners never get to them: the process ends now.
    for (const auto &t : threads)
        RemoveDirectoryTree(t->tempPath());
}

int Update(const Arguments &args)
{
    Context c;
    QString packagePath;
    if (const int status = Prepare(c, args, &packagePath); status != Ready)
        return status;
    Interrupts interrupts;
    const auto history = MakeHistory(c.session);
    QList<PortRun> runs;
    bool searched = false;

    auto conclude = [&] { return ConcludeUpdate(c, args, runs, searched, interrupts.count() > 0); };

    if (!LoadDetails(c, packagePath)) {
        c.package->ClearTempDirectory();
        return conclude();
    }

    // ---- the search: an interrupt stops it; a second one ends the command at once
    QObject::connect(c.link.get(), &OrvantasLinkControl::Busy, c.link.get(), [&c](bool state) {
        if (state)
            c.reporter->showHelp(1);
    });
    // The ports stay this process's from the search to the end of the last run: another instance
    // must not reach them between the search and the programming.
    const OrvantasLinkControl::PortHold hold(*c.link);
    const auto onSearchInterrupt = StopSearchOnInterrupt(c, interrupts);
    c.link->FindOrvantas();
    c.package->ClearTempDirectory();
    searched = true;
    QObject::disconnect(onSearchInterrupt);
    if (interrupts.count() > 0)
        return conclude();

    const int outcome = SearchOutcome(c.session.PortRecords);
    if (outcome != OnlyOneMatches && outcome != SeveralMatch) {
        c.reporter->showHelp(outcome);
        return conclude();
    }
    if (outcome == SeveralMatch)
        c.reporter->showHelp(outcome);
    const QList<int> chosen = ChosenPorts(c, args, outcome);
    for (int i = 0; i < PortCount; ++i)
        if (!chosen.contains(i))
            c.link->releasePortLock(i);
    if (chosen.isEmpty())
        return conclude();

    // ---- every chosen panel at once, each on its own thread
    ProgressBoard board(args.json ? stderr : stdout,
                        SupportContact{c.session.settings.SupportEmail, c.session.settings.SupportPhone},
                        c.reporter->words(), chosen.size() > 1);
    std::vector<std::unique_ptr<PortUpdate>> threads;
    QEventLoop allEnded;
    int running = 0;
    for (int i : chosen) {
        PortRun run;
        run.index = i;
        run.clock.start();
        runs << run;
        const PortRecord &r = c.session.PortRecords[i];
        board.addPort(i, ModelName(r.PanelType), r.SecFound ? SerialText(r.Serial) : QString());

        PortJob job;
        job.index = i;
        job.automatic = outcome == OnlyOneMatches;
        job.device = c.link->port(i).deviceName();
        job.packagePath = packagePath;
        job.loaded = c.package->Loaded;
        job.session = std::make_shared<Session>(c.session);
        job.trace = c.trace;
        job.history = history;
        QString why;
        if (!MakeRunTemp(job.session->paths, &why)) {
            Reporter::error(QStringLiteral("COM%1: %2").arg(i + 1).arg(why));
            runs.last().ended = true;
            continue;
        }
        auto thread = std::make_unique<PortUpdate>(std::move(job));
        QObject::connect(thread.get(), &PortUpdate::helpShown, &board, [&](int index, int code) {
            for (PortRun &run : runs) {
                if (run.index != index)
                    continue;
                run.help = code;
                run.inMain = code == 22 || (run.inMain && code != 23 && code != 8 && code != 24);
                run.inSec = code == 23 || (run.inSec && code != 8 && code != 24 && code != NewFirmwareNotReported);
            }
            board.help(index, code);
        });
        QObject::connect(thread.get(), &PortUpdate::progressChanged, &board, &ProgressBoard::progress);
        QObject::connect(thread.get(), &PortUpdate::runEnded, &board, [&](int index, bool ok, int help) {
            for (PortRun &run : runs) {
                if (run.index == index) {
                    run.ended = true;
                    run.ok = ok;
                    run.help = help;
                    run.ms = run.clock.elapsed();
                }
            }
            if (--running == 0)
                allEnded.quit();
        });
        ++running;
        threads.push_back(std::move(thread));
    }

    QObject::connect(&interrupts, &Interrupts::interrupted, &board, [&](int n) {
        QList<int> busy;
        for (const PortRun &r : runs)
            if (!r.ended)
                busy << r.index;
        if (n == 1) {
            board.note(QStringLiteral("Interrupted: the panels being programmed (%1) finish first. "
                                      "Interrupt again to stop at once.").arg(ComList(busy)));
            return;
        }
        // Second interrupt: leave now, saying what each panel was left as.
        board.end();
        ReportLeftBehind(c, runs, *history, packagePath, threads);
        // The other threads are mid-conversation: no orderly way to stop them.
        EndAtOnce(c, conclude());
    });

    for (auto &t : threads)
        t->start();
    if (running > 0)
        allEnded.exec();
    for (auto &t : threads)
        t->wait();
    board.end();
    return conclude();
}

// ---- emergency ---------------------------------------------------------------------------------

int Emergency(const Arguments &args)
{
    QMap<QString, Integer> families;
    for (const auto &[name, base] : Families())
        families.insert(name, base);
    if (!families.contains(args.model)) {
        Reporter::error(QStringLiteral("--model takes 5120, 5160 or 6160, not \"%1\"").arg(args.model));
        return ExitUsage;
    }
    Context c;
    if (const int status = Prepare(c, args, nullptr); status != Ready)
        return status;
    c.reporter->setWords({QString(), args.model});
    UpdateWorkflow workflow(c.session, *c.link, *c.package);
    workflow.history = MakeHistory(c.session);
    ShowWorkflowHelp(c, workflow);
    const Integer type = families.value(args.model);
    workflow.chooseEmergencyType = [type] { return ChooserAnswer{false, type}; };
    const int only = args.ports.isEmpty() ? -1 : args.ports.first() - 1;
    c.link->setEmergencySearchPort(only);
    Interrupts interrupts;
    StopRecoveryOnInterrupt(c, interrupts, workflow,
                            QStringLiteral("stopped during the emergency programming: the panel stays in its bootloader; "
                                           "run orvanta-cli emergency --model %1 again").arg(args.model));
    workflow.EmergencyClick();
    if (c.reporter->lastHelp() == 8)
        return ExitOk;
    if (c.reporter->lastHelp() == NoPanelAnswered) {
        if (only < 0)
            Reporter::error(QStringLiteral("no panel answered from its bootloader"));
        else if (const QString why = c.link->port(only).openFailure(); !why.isEmpty())
            Reporter::error(QStringLiteral("COM%1 does not open: %2").arg(only + 1).arg(why));
        else
            Reporter::error(QStringLiteral("no panel answered from its bootloader on COM%1").arg(only + 1));
    }
    return Failed(c);
}

// ---- fix-secondary -----------------------------------------------------------------------------

int FixSecondary(const Arguments &args)
{
    Context c;
    QString packagePath;
    if (const int status = Prepare(c, args, &packagePath); status != Ready)
        return status;
    if (!LoadDetails(c, packagePath))
        return Failed(c);
    c.reporter->showHelp(1);
    Interrupts interrupts;
    const auto onSearchInterrupt = StopSearchOnInterrupt(c, interrupts);
    c.link->FindOrvantas();
    c.package->ClearTempDirectory();
    QObject::disconnect(onSearchInterrupt);
    if (interrupts.count() > 0)
        return ExitFailed; // stopped before anything was written
    const int outcome = SearchOutcome(c.session.PortRecords);
    if (outcome != SecondaryNeedsRepair) {
        Reporter::error(QStringLiteral("no panel whose secondary processor needs a repair was found"));
        return outcome > 0 ? FailedWith(c, outcome) : Failed(c);
    }
    c.reporter->showHelp(outcome);

    // The repair comes after the search, as Fix Secondary is offered only once a search has ended.
    UpdateWorkflow workflow(c.session, *c.link, *c.package);
    workflow.history = MakeHistory(c.session);
    ShowWorkflowHelp(c, workflow);
    StopRecoveryOnInterrupt(c, interrupts, workflow,
                            QStringLiteral("stopped during the secondary programming; repair with: orvanta-cli fix-secondary %1")
                                .arg(packagePath));
    workflow.FixSecondary();
    return c.reporter->lastHelp() == 33 ? ExitOk : Failed(c);
}

// ---- inspect -----------------------------------------------------------------------------------

QString RangesText(const QList<AddressRange> &ranges)
{
    QStringList parts;
    for (const AddressRange &r : ranges)
        parts << QStringLiteral("%1-%2").arg(r.first, 4, 16, QLatin1Char('0')).arg(r.last, 4, 16, QLatin1Char('0')).toUpper();
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

QJsonArray RangesJson(const QList<AddressRange> &ranges)
{
    QJsonArray a;
    for (const AddressRange &r : ranges)
        a.append(QJsonObject{{QStringLiteral("first"), r.first}, {QStringLiteral("last"), r.last}});
    return a;
}

// In place of the image's lines: what is wrong with it, in words the help text does not have.
QString RefusedImageLine(const RefusedImage &refused)
{
    const QString label = refused.kind == ImageKind::Main ? QStringLiteral("main image     ") : QStringLiteral("secondary image");
    QString why;
    switch (refused.fault) {
    case ImageFault::NoData:
        why = QStringLiteral("no data: \"%1\" ends before any data record").arg(refused.file);
        break;
    }
    return QStringLiteral("%1 %2; no panel can be updated with this package").arg(label, why);
}

int Inspect(const Arguments &args)
{
    Context c;
    QString packagePath;
    if (const int status = Prepare(c, args, &packagePath); status != Ready)
        return status;
    c.package->PackagePath = packagePath;
    // The help text follows the line that says which image was refused and why.
    int refusedHelp = -1;
    c.package->showHelp = [&refusedHelp](int code) { refusedHelp = code; };
    const bool read = c.package->ReadWholePackage();
    c.package->showHelp = [r = c.reporter.get()](int code) { r->showHelp(code); };
    if (!read) {
        if (c.package->LastRefusedImage)
            c.reporter->line(RefusedImageLine(*c.package->LastRefusedImage));
        if (!c.package->RefusalReason.isEmpty())
            Reporter::error(c.package->RefusalReason);
        if (refusedHelp >= 0)
            c.reporter->showHelp(refusedHelp);
        return LoadFailed(c, args);
    }
    const std::optional<PackageSigner> signer = c.package->Loaded ? c.package->Loaded->signer : std::nullopt;
    auto signerText = [&signer](QString PackageSigner::*field) {
        return signer ? TextOrNull(signer.value().*field) : QJsonValue();
    };

    const PackageGlobals &p = c.session.package;
    const DetailsTexts details = DetailsTextsFor(p);
    const ImageInspection images = InspectImages(c.session.images, c.package->MainRecordCount());
    if (args.json) {
        PrintJson(QJsonDocument(QJsonObject{
            {QStringLiteral("type"), p.PackageType},
            {QStringLiteral("model"), TextOrNull(details.MainPlateText)},
            {QStringLiteral("main"), TextOrNull(details.MainVersionText)},
            {QStringLiteral("sec"), TextOrNull(details.SecVersionText)},
            {QStringLiteral("serial"), TextOrNull(details.SerialNumberText)},
            {QStringLiteral("mainRecords"), images.MainRecords},
            {QStringLiteral("mainRanges"), RangesJson(images.MainRanges)},
            {QStringLiteral("mainSha256"), QString::fromLatin1(images.MainSha256.toHex())},
            {QStringLiteral("secBlocks"), images.SecRecords},
            {QStringLiteral("secRanges"), RangesJson(images.SecRanges)},
            {QStringLiteral("secSha256"), QString::fromLatin1(images.SecSha256.toHex())},
            {QStringLiteral("signer"), signerText(&PackageSigner::keyId)},
            {QStringLiteral("signerKeyFile"), signerText(&PackageSigner::keyFile)},
            {QStringLiteral("signerKeyComment"), signerText(&PackageSigner::keyComment)},
            {QStringLiteral("trustedComment"), signerText(&PackageSigner::trustedComment)},
        }));
        return ExitOk;
    }
    Print(QStringLiteral("type            %1 (%2)").arg(p.PackageType).arg(details.MainPlateText.isEmpty() ? QStringLiteral("no model") : details.MainPlateText));
    Print(QStringLiteral("main code       %1").arg(details.MainVersionText));
    Print(QStringLiteral("secondary code  %1").arg(details.SecVersionText));
    Print(QStringLiteral("serial number   %1").arg(details.SerialNumberText));
    Print(QStringLiteral("main image      %1 records, byte addresses %2").arg(images.MainRecords).arg(RangesText(images.MainRanges)));
    Print(QStringLiteral("main sha256     %1 (bytes 0000-3DFF as sent)").arg(QString::fromLatin1(images.MainSha256.toHex())));
    Print(QStringLiteral("secondary image %1 blocks, word addresses %2").arg(images.SecRecords).arg(RangesText(images.SecRanges)));
    Print(QStringLiteral("secondary sha256 %1 (blocks in sending order)").arg(QString::fromLatin1(images.SecSha256.toHex())));
    if (signer) {
        Print(QStringLiteral("signed by       %1 (%2)").arg(signer->keyId, signer->keyFile));
        Print(QStringLiteral("key comment     %1").arg(signer->keyComment));
        Print(QStringLiteral("trusted comment %1").arg(signer->trustedComment));
    } else {
        Print(QStringLiteral("signed by       - (no signature)"));
    }
    return ExitOk;
}

// ---- pack --------------------------------------------------------------------------------------

bool ReadArgumentFile(const QString &path, QByteArray &content)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Reporter::error(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
        return false;
    }
    content = f.readAll();
    return true;
}

bool WriteFileAtomically(const QString &path, const QByteArray &content, QString *reason)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size()) {
        *reason = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

int Pack(const Arguments &args)
{
    PackRequest request;
    bool typeOk = false;
    const int type = args.type.toInt(&typeOk);
    if (!typeOk || type < -32768 || type > 32767) {
        Reporter::error(QStringLiteral("--type takes a panel type code, not \"%1\"").arg(args.type));
        return ExitUsage;
    }
    request.details.PackageType = Integer(type);
    if (!ParseVersionCode(args.main, request.details.PackageMainCode)) {
        Reporter::error(QStringLiteral("--main takes A.B, each part 0..255, not \"%1\"").arg(args.main));
        return ExitUsage;
    }
    if (!ParseVersionCode(args.sec, request.details.PackageSecCode)) {
        Reporter::error(QStringLiteral("--sec takes C.D, each part 0..255, not \"%1\"").arg(args.sec));
        return ExitUsage;
    }
    if (!args.serial.isEmpty() && !ParseSerialNumber(args.serial, request.details.PackageSerial)) {
        Reporter::error(QStringLiteral("--serial takes A.B.C.D, each part 0..255, not \"%1\"").arg(args.serial));
        return ExitUsage;
    }
    request.mainHexFile = args.positional[0];
    request.secHexFile = args.positional[1];
    if (!ReadArgumentFile(request.mainHexFile, request.mainHex) || !ReadArgumentFile(request.secHexFile, request.secHex))
        return ExitUsage;
    request.encryption = args.pkware ? ZipEncryption::TraditionalPkware : ZipEncryption::Aes256;

    QString reason;
    if (!args.output.isEmpty()) {
        const AppSettings settings = LoadAppSettings(ResolveAppPath());
        if (!WritePackage(request, args.output, settings.PackagePassword, &reason)) {
            Reporter::error(reason);
            return ExitFailed;
        }
        Print(QStringLiteral("wrote %1").arg(args.output));
        return ExitOk;
    }

    // The two image files alone, named as the recovery commands look for them.
    QByteArray mainText, secText;
    if (!MakeImageTexts(request, mainText, secText, &reason)) {
        Reporter::error(reason);
        return ExitFailed;
    }
    const QDir dir(args.imagesTo);
    const QString mainPath = dir.filePath(MainImageMemberName(request.details.PackageType));
    const QString secPath = dir.filePath(SecondaryImageMemberName(request.details.PackageType));
    if (!WriteFileAtomically(mainPath, mainText, &reason) || !WriteFileAtomically(secPath, secText, &reason)) {
        Reporter::error(reason);
        return ExitFailed;
    }
    Print(QStringLiteral("wrote %1").arg(mainPath));
    Print(QStringLiteral("wrote %1").arg(secPath));
    return ExitOk;
}

} // namespace

int Run(const Arguments &args)
{
    const QString &c = args.command;
    if (c == QLatin1String("ports")) return Ports(args);
    if (c == QLatin1String("search")) return Search(args);
    if (c == QLatin1String("update")) return Update(args);
    if (c == QLatin1String("emergency")) return Emergency(args);
    if (c == QLatin1String("fix-secondary")) return FixSecondary(args);
    if (c == QLatin1String("inspect")) return Inspect(args);
    if (c == QLatin1String("pack")) return Pack(args);
    if (c == QLatin1String("history")) return History(args);
    if (c == QLatin1String("keys")) return Keys(args);
    Reporter::error(QStringLiteral("unknown command \"%1\"").arg(c));
    return ExitUsage;
}

} // namespace orv::cli
