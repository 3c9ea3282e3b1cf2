#pragma once
#include <optional>

#include <QList>
#include <QString>

#include "CliArguments.h"
#include "CommandContext.h"
#include "PanelUpdates.h"

namespace orv::cli {

QString ComList(const QList<int> &indices);
// The ports whose runs have not ended.
QList<int> Unfinished(const QList<PortResult> &runs);

// The update's end: stdout holds either the JSON document alone or, last, the line a script
// reads. No result: the package did not load.
int ConcludeUpdate(const Context &c, const Arguments &args, const std::optional<UpdateResult> &result);

// After a second interrupt: says what each unfinished panel was left as and the command that
// recovers it, and records each run as cut short.
void ReportLeftBehind(const Context &c, const QList<PortResult> &runs, const QString &packagePath);

} // namespace orv::cli
