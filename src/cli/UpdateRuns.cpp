#include "UpdateRuns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "CliCommands.h"
#include "JobDirectory.h"
#include "PortLock.h"
#include "RunMarker.h"
#include "SearchOutcome.h"
#include "SearchReport.h"
#include "UpdateHistory.h"

namespace orv::cli {

namespace {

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

} // namespace

QString ComList(const QList<int> &indices)
{
    QStringList names;
    for (int i : indices)
        names << QStringLiteral("COM%1").arg(i + 1);
    return names.join(QStringLiteral(", "));
}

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

bool HoldNamedPorts(Context &c, const Arguments &args, std::vector<std::shared_ptr<PortLock>> &held)
{
    for (int com : args.ports) {
        SerialPort &port = c.link->port(com - 1);
        port.setCommPort(com);
        if (port.deviceName().isEmpty())
            continue; // no device: the search shows why
        PortLock::Refusal refusal;
        auto lock = PortLock::Acquire(port.deviceName(), &refusal);
        if (!lock) {
            Reporter::error(QStringLiteral("COM%1: %2").arg(com).arg(refusal.text()));
            held.clear();
            return false;
        }
        held.push_back(std::move(lock));
    }
    return true;
}

QList<int> ChosenPorts(const Context &c, const Arguments &args, SearchResult outcome)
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
    } else if (args.all || outcome == SearchResult::OnlyOneMatches) {
        for (int i = 0; i < PortCount; ++i)
            if (c.session.PortRecords[i].Selectable)
                chosen << i;
    }
    return chosen; // several match and none named: the user names them (help 4 said so)
}

void ReportLeftBehind(const Context &c, const QList<PortRun> &runs, UpdateHistory &history, const QString &packagePath,
                      const std::vector<std::unique_ptr<PortUpdate>> &threads)
{
    QList<int> inMain, inSec;
    for (const PortRun &r : runs) {
        if (r.ended)
            continue;
        if (r.stage == RunStage::WritingMain)
            inMain << r.index;
        else if (r.stage == RunStage::WritingSecondary)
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

} // namespace orv::cli
