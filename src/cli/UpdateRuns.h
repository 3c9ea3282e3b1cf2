#pragma once
#include <memory>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QList>
#include <QString>

#include "CliArguments.h"
#include "CommandContext.h"
#include "PortUpdate.h"
#include "SearchOutcome.h"

namespace orv {
class PortLock;
class UpdateHistory;
} // namespace orv

namespace orv::cli {

QString ComList(const QList<int> &indices);

// Where one chosen port's run stands, as the main thread hears of it.
struct PortRun {
    int index = 0;
    int help = -1;
    bool ended = false;
    bool ok = false;
    std::optional<RunStage> stage; // none until the panel hears its first programming byte
    QElapsedTimer clock;
    qint64 ms = 0; // the run's length, once it ended
};

// The command's end: stdout holds either the JSON document alone or, last, the line a script
// reads.
int ConcludeUpdate(const Context &c, const Arguments &args, const QList<PortRun> &runs, bool searched, bool interrupted);

// Takes the lock of every port named with --port before the search opens any port. False, with
// "COMn: busy (...)" said here, when another instance holds one or its lock file cannot be used:
// the command then ends without touching a port.
bool HoldNamedPorts(Context &c, const Arguments &args, std::vector<std::shared_ptr<PortLock>> &held);

// The panels to program after a search whose outcome is one or several matches: those named with
// --port, or every selectable one (with --all, or the only one). Empty when there is nothing to do:
// a named port holds no panel to update (said here), or several match and none was named.
QList<int> ChosenPorts(const Context &c, const Arguments &args, SearchResult outcome);

// After a second interrupt: says what each unfinished panel was left as and how to recover it, and
// records each run as cut short.
void ReportLeftBehind(const Context &c, const QList<PortRun> &runs, UpdateHistory &history, const QString &packagePath,
                      const std::vector<std::unique_ptr<PortUpdate>> &threads);

} // namespace orv::cli
