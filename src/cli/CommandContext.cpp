/*
 * Shared steps for the commands that work on panels or packages. Prepare resolves the package
 * argument and, for commands that record history, checks the history directory. It then calls
 * SetUp, which fills Context with the session, optional trace, Reporter, link and package, in that
 * order. The remaining helpers turn results into output and an exit status: the Failed forms end
 * with the last help code shown, Succeeded and the outcome form of FailedWith print an outcome's
 * help, detail and next-step line, and Stopped reports an interrupted run. Families maps model
 * names to base plate types.
 */
#include "CommandContext.h"

#include <cstdio>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "AppSettingsFile.h"
#include "CliCommands.h"
#include "DirectoryTrust.h"
#include "HelpCatalogue.h"
#include "ModelTable.h"
#include "PortMap.h"
#include "QtSerialPort.h"
#include "StartUp.h"
#include "UpdateHistory.h"
#include "UpdateWorkflow.h"

namespace orv::cli {

namespace {

// Working directories, settings, trace, the engine and the package side. False with a reason
// printed when the working directories cannot be made or the trace file cannot be written.
bool SetUp(Context &c, const Arguments &args, int &status)
{
    QString failedDir, reason, notice;
    // A notice is printed but does not stop the command; only a failure to start the session does.
    if (!StartUpSession(c.session, ResolveAppPath(), &failedDir, &reason, &notice)) {
        Reporter::error(QStringLiteral("cannot use %1: %2").arg(failedDir, reason));
        status = ExitFailed;
        return false;
    }
    if (!notice.isEmpty())
        Reporter::error(notice);
    // A trace file that cannot be opened is a usage error (ExitUsage), and it stops the command
    // before any port is touched.
    if (!args.trace.isEmpty()) {
        c.trace = std::make_shared<TraceLog>(args.trace);
        if (!c.trace->isOpen()) {
            Reporter::error(QStringLiteral("cannot write the trace file %1: %2").arg(args.trace, c.trace->errorString()));
            status = ExitUsage;
            return false;
        }
    }
    c.json = args.json;
    // With --json, help texts and progress go to stderr, so that stdout holds only the document.
    c.reporter = std::make_unique<Reporter>(SupportContact{c.session.settings.SupportEmail, c.session.settings.SupportPhone},
                                            args.json);
    c.link = std::make_unique<OrvantasLinkControl>(c.session, TracedPortFactory(MakeSerialPortFactory(c.session.settings), c.trace));
    c.link->setProgressVisible(false); // no frame here: progress is printed only while a programming shows it
    // Has to come after the link exists, because it connects to that object's signal.
    c.reporter->watchProgress(*c.link);
    // A step's failure is not printed as it happens: the command prints the outcome it ends with.
    c.package = std::make_unique<FirmwarePackage>(c.session);
    // Holds a plain pointer to the Reporter that c owns, so it is valid only while c keeps that
    // Reporter.
    c.package->showHelp = [r = c.reporter.get()](int code) { r->showHelp(code); };
    return true;
}

// The package argument as an absolute path; a usage error when there is no such file. A bare file
// name is looked for in the current directory, then in Library/ as the window's Load File starts there.
bool PackageArgument(const QString &arg, QString &path)
{
    QFileInfo info(arg);
    // A bare name has no directory part: "pkg.ovf" qualifies, but "./pkg.ovf", "." and ".." do
    // not. Only bare names fall back to Library under the program directory.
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
    // Paths that contain a directory reach this point directly and are never looked up in Library.
    if (!info.isFile() || !info.isReadable()) {
        Reporter::error(QStringLiteral("cannot read the package %1").arg(QDir::toNativeSeparators(info.filePath())));
        return false;
    }
    path = QDir::toNativeSeparators(info.absoluteFilePath());
    return true;
}

} // namespace

void Print(const QString &text)
{
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

int Failed(Context &c)
{
    // -1 means no help code was shown, and then no "help" line is printed at all.
    const int code = c.reporter->lastHelp();
    if (code >= 0) {
        // With --json the document is all stdout holds: the code goes with the help texts.
        FILE *out = c.json ? stderr : stdout;
        std::fprintf(out, "help %d\n", code);
        std::fflush(out);
    }
    return ExitFailed;
}

int FailedWith(Context &c, int code)
{
    c.reporter->showHelp(code);
    return Failed(c);
}

void PrintJson(const QJsonDocument &doc)
{
    std::fputs(doc.toJson(QJsonDocument::Indented).constData(), stdout);
    std::fflush(stdout);
}

const QList<QPair<QString, Integer>> &Families()
{
    // Pairs each model name with a base plate type. KnownFamilyOf returns the first name whose
    // base PlateIsCompatible accepts, or an empty string when none does; FamilyOf shows all three
    // names in that case.
    static const QList<QPair<QString, Integer>> families = {
        {QStringLiteral("5120"), 12}, {QStringLiteral("5160"), 0}, {QStringLiteral("6160"), 3}};
    return families;
}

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

bool LoadDetails(Context &c, const QString &packagePath)
{
    c.package->PackagePath = packagePath;
    // ReadPanelDetails runs only after ExtractDetails succeeds. On success the help words gain the
    // model family, and on failure a refusal reason, if there is one, is printed.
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

QJsonValue SignerJson(const Context &c)
{
    const auto &loaded = c.package->Loaded;
    return loaded && loaded->signer ? QJsonValue(loaded->signer->keyId) : QJsonValue();
}

int Prepare(Context &c, const Arguments &args, QString *packagePath)
{
    // When packagePath is given, args.positional must hold at least one element.
    if (packagePath && !PackageArgument(args.positional.first(), *packagePath))
        return ExitUsage;
    // A run that could not be recorded truthfully never starts: not even its search.
    static const char *const recorded[] = {"update", "emergency", "fix-secondary"};
    for (const char *command : recorded) {
        if (args.command != QLatin1String(command))
            continue;
        // Checked before SetUp, so neither a working directory nor a port is touched for a run
        // that could not be recorded.
        if (const QString why = HistoryDirectoryProblem(ResolveAppPath()); !why.isEmpty()) {
            Reporter::error(why);
            return ExitFailed;
        }
    }
    int status = ExitOk;
    if (!SetUp(c, args, status))
        return status;
    // The words start with the package path and no family; LoadDetails adds the family once the
    // package has been read.
    if (packagePath)
        c.reporter->setWords({*packagePath, QString()});
    return Ready;
}

void ShowWorkflowStates(Context &c, UpdateWorkflow &workflow)
{
    // While the workflow runs, only state help codes are printed; the others are left for the
    // outcome to show.
    QObject::connect(&workflow, &UpdateWorkflow::helpRequested, &workflow, [r = c.reporter.get()](int code) {
        if (IsStateHelp(code))
            r->showHelp(code);
    });
    QObject::connect(&workflow, &UpdateWorkflow::runRefused, &workflow, [](const QString &why) { Reporter::error(why); });
}

std::optional<Integer> FamilyBase(const QString &model)
{
    for (const auto &[name, base] : Families())
        if (name == model)
            return base;
    return std::nullopt;
}

namespace {

void ShowOutcome(Context &c, const RunOutcome &outcome, const QString &next)
{
    // The words are copied and the outcome's port is set, so the help text can name the port this
    // outcome concerns.
    TerminalWords words = c.reporter->words();
    words.port = outcome.port;
    c.reporter->setWords(words);
    // HelpCodeFor gives a negative code when the outcome has no help, and then only the detail and
    // the next line are printed.
    if (const int code = HelpCodeFor(outcome); code >= 0)
        c.reporter->showHelp(code);
    if (!outcome.detail.isEmpty())
        c.reporter->line(QStringLiteral("  ") + outcome.detail);
    Print(next);
}

} // namespace

int Succeeded(Context &c, const RunOutcome &outcome, const QString &next)
{
    ShowOutcome(c, outcome, next);
    return ExitOk;
}

int FailedWith(Context &c, const RunOutcome &outcome, const QString &next)
{
    ShowOutcome(c, outcome, next);
    return Failed(c);
}

int Stopped(Context &)
{
    Reporter::error(QStringLiteral("stopped: nothing was written to a panel"));
    // 130 marks a stop by a signal, which is distinct from a failed job.
    return ExitInterrupted;
}

int LoadFailed(Context &c, const Arguments &args)
{
    // Without --json this is the same as Failed. With --json the help code goes into the document
    // instead of a separate "help N" line.
    if (!args.json)
        return Failed(c);
    const int code = c.reporter->lastHelp();
    PrintJson(QJsonDocument(QJsonObject{{QStringLiteral("ok"), false},
                                        {QStringLiteral("help"), code >= 0 ? QJsonValue(code) : QJsonValue()},
                                        {QStringLiteral("reason"), RefusalJson(c)}}));
    return ExitFailed;
}

std::shared_ptr<UpdateHistory> MakeHistory(const Session &session)
{
    auto history = std::make_shared<UpdateHistory>(session.paths.AppPath);
    // A history write failure is reported but does not stop the update.
    history->onFailure = [](const QString &reason) { Reporter::error(reason + QStringLiteral(" (the update goes on)")); };
    return history;
}

} // namespace orv::cli
