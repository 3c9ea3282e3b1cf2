/*
 * Turns the per-port results of an update into what a script and a user read. RunJson describes
 * each run. ConcludeUpdate picks the single help code and failure name, prints either the JSON
 * document or text lines, and chooses the exit status. ReportLeftBehind runs after a second
 * interrupt and says which command recovers each panel cut short. Throughout, a PortResult without
 * an outcome is a run that never ended and is reported as interrupted.
 */
#include "UpdateRuns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "CliCommands.h"
#include "RunMarker.h"
#include "SearchReport.h"
#include "TerminalHelp.h"
#include "UpdateHistory.h"

namespace orv::cli {

namespace {

QJsonValue HelpJson(int help)
{
    return help >= 0 ? QJsonValue(help) : QJsonValue();
}

QJsonObject RunJson(const Context &c, const PortResult &r)
{
    const QJsonObject o = PortJson(c, r.index, false);
    // No outcome means the run never ended: it has no help code and its failure name is
    // "interrupted".
    const int help = r.outcome ? HelpCodeFor(*r.outcome) : -1;
    const QString failure = r.outcome ? FailureId(*r.outcome) : QStringLiteral("interrupted");
    // A left-out run neither succeeded nor failed, so "ok" is null and "skipped" names why it was
    // left out.
    const bool leftOut = r.outcome && r.outcome->end == RunEnd::LeftOut;
    // "seconds" is rounded to one decimal: milliseconds over 100, rounded, then over 10, so 12345
    // ms gives 123 and then 12.3. A run still going uses its clock's elapsed time.
    return QJsonObject{{QStringLiteral("com"), r.index + 1},
                       {QStringLiteral("device"), o.value(QStringLiteral("device"))},
                       {QStringLiteral("model"), o.value(QStringLiteral("model"))},
                       {QStringLiteral("serial"), o.value(QStringLiteral("serial"))},
                       {QStringLiteral("ok"), leftOut ? QJsonValue() : QJsonValue(r.outcome && r.outcome->ok())},
                       {QStringLiteral("skipped"), leftOut ? TextOrNull(LeftOutId(*r.outcome)) : QJsonValue()},
                       {QStringLiteral("help"), HelpJson(help)},
                       {QStringLiteral("failure"), TextOrNull(failure)},
                       {QStringLiteral("detail"), r.outcome ? TextOrNull(r.outcome->detail) : QJsonValue()},
                       {QStringLiteral("seconds"), qRound(double(r.ended() ? r.ms : r.clock.elapsed()) / 100.0) / 10.0},
                       {QStringLiteral("interrupted"), !r.ended()}};
}

} // namespace

QString ComList(const QList<int> &indices)
{
    QStringList names;
    for (int i : indices)
        names << QStringLiteral("COM%1").arg(i + 1);
    return names.join(QStringLiteral(", "));
}

QList<int> Unfinished(const QList<PortResult> &runs)
{
    QList<int> busy;
    for (const PortResult &r : runs)
        if (!r.ended())
            busy << r.index;
    return busy;
}

int ConcludeUpdate(const Context &c, const Arguments &args, const std::optional<UpdateResult> &result)
{
    // No result (the package did not load) is handled as an update with no runs.
    const QList<PortResult> runs = result ? result->runs : QList<PortResult>{};
    QList<const PortResult *> failed;
    QJsonArray programmed, failures;
    for (const PortResult &r : runs) {
        programmed.append(RunJson(c, r));
        // Succeeded and left-out runs are not failures; a run without an outcome is one.
        if (r.outcome && (r.outcome->ok() || r.outcome->end == RunEnd::LeftOut))
            continue;
        failed << &r;
        failures.append(QJsonObject{{QStringLiteral("com"), r.index + 1},
                                    {QStringLiteral("help"), HelpJson(r.outcome ? HelpCodeFor(*r.outcome) : -1)}});
    }
    // An update needs at least one run to be ok, so one that ended before any run is never ok,
    // even with no failures.
    const bool ok = !runs.isEmpty() && failed.isEmpty();
    const bool stopped = result && result->end == UpdateEnd::SearchStopped;
    // The code a script reads: the one run's, the one failure's, or what ended the update before
    // any run.
    int help = !result ? c.reporter->lastHelp() : result->help;
    QString failure = !result ? QStringLiteral("package_unusable") : FailureIdOf(*result);
    // The decisive run is the only run, or else the only failure. With three runs of which one
    // failed, the failed run decides the help and failure name.
    const PortResult *decisive = runs.size() == 1 ? &runs.first() : failed.size() == 1 ? failed.first() : nullptr;
    QStringList leftOut;
    for (const PortResult &r : runs)
        if (r.outcome && r.outcome->end == RunEnd::LeftOut)
            leftOut << QStringLiteral("COM%1 (%2)").arg(r.index + 1).arg(LeftOutWords(*r.outcome));
    if (decisive) {
        help = decisive->outcome ? HelpCodeFor(*decisive->outcome) : -1;
        failure = decisive->outcome ? FailureId(*decisive->outcome) : QStringLiteral("interrupted");
    } else if (!runs.isEmpty()) {
        help = -1;
    }
    if (result && !result->reason.isEmpty())
        Reporter::error(result->reason);
    // Help text is shown here only when the update ended before any run and has a code.
    if (result && !ok && runs.isEmpty() && help >= 0) {
        TerminalWords words = c.reporter->words();
        words.port = FirstPortNeedingSecondaryRepair(c.session.PortRecords); // what a repair hint names
        c.reporter->setWords(words);
        c.reporter->showHelp(help); // what ended it before any run: the only help it shows
    }
    if (args.json) {
        PrintJson(QJsonDocument(QJsonObject{{QStringLiteral("ok"), ok},
                                            {QStringLiteral("help"), HelpJson(help)},
                                            {QStringLiteral("failure"), TextOrNull(ok ? QString() : failure)},
                                            {QStringLiteral("interrupted"), stopped},
                                            {QStringLiteral("signer"), SignerJson(c)},
                                            {QStringLiteral("reason"), RefusalJson(c)},
                                            {QStringLiteral("failed"), failures},
                                            {QStringLiteral("programmed"), programmed},
                                            {QStringLiteral("search"), result && result->search ? QJsonValue(SearchJson(c, true))
                                                                                                : QJsonValue(QJsonArray())}}));
        // Ok first, then interrupted when the search was stopped, else failed.
        return ok ? ExitOk : stopped ? ExitInterrupted : ExitFailed;
    }
    if (!leftOut.isEmpty())
        Print(QStringLiteral("left out: %1").arg(leftOut.join(QStringLiteral(", "))));
    // Reaching ok means every run has an outcome (one without goes to failed), so outcome can be
    // read in the loop below.
    if (ok) {
        QList<int> written;
        for (const PortResult &r : runs)
            if (r.outcome->ok())
                written << r.index;
        // The list of updated ports is printed only when several ports ran.
        if (runs.size() > 1 && !written.isEmpty())
            Print(QStringLiteral("updated: %1").arg(ComList(written)));
        return ExitOk;
    }
    if (runs.size() > 1) {
        QStringList parts;
        for (const PortResult *r : failed)
            parts << (r->outcome ? QStringLiteral("COM%1 help %2").arg(r->index + 1).arg(HelpCodeFor(*r->outcome))
                                 : QStringLiteral("COM%1 interrupted").arg(r->index + 1));
        Print(QStringLiteral("failed: %1").arg(parts.join(QStringLiteral(", "))));
        // With two or more failures, help is null and no help line follows; the exit is failed
        // even when the search was stopped.
        if (failed.size() > 1)
            return ExitFailed;
    }
    // The last stdout line, the one a script reads: "help N" when one code applies.
    if (help >= 0)
        Print(QStringLiteral("help %1").arg(help));
    return stopped ? ExitInterrupted : ExitFailed;
}

void ReportLeftBehind(const Context &c, const QList<PortResult> &runs, const QString &packagePath)
{
    QStringList lines;
    for (const PortResult &r : runs) {
        // Ended runs and runs that reached no stage leave nothing to recover.
        if (r.ended() || !r.stage)
            continue;
        const QString com = QStringLiteral("COM%1").arg(r.index + 1);
        // A run cut short during the main write gets the emergency command for the package's
        // family; one cut short during the secondary write gets fix-secondary with this package.
        if (*r.stage == RunStage::WritingMain)
            lines << QStringLiteral("stopped: %1 left in the bootloader; recover it with: %2")
                         .arg(com, CommandLine({QStringLiteral("emergency"), QStringLiteral("--model"),
                                                FamilyOf(c.session.package.PackageType), QStringLiteral("--port"), com}));
        else if (*r.stage == RunStage::WritingSecondary)
            lines << QStringLiteral("stopped: %1 stopped during the secondary programming; repair it with: %2")
                         .arg(com, CommandLine({QStringLiteral("fix-secondary"), packagePath, QStringLiteral("--port"), com}));
    }
    // When no panel needs recovering, a single "stopped" line still goes out.
    if (lines.isEmpty())
        lines << QStringLiteral("stopped");
    for (const QString &line : lines)
        Reporter::error(line);
    // Without a history nothing is recorded.
    if (const auto history = MakeHistory(c.session))
        RunMarker::RecordAllInterrupted(*history);
}

} // namespace orv::cli
