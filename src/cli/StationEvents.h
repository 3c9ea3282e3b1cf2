#pragma once
#include <QJsonObject>

#include "StationState.h"

namespace orv::cli {

// The station's events as `--json` writes them, one object a line: "state" for every change of a
// port, "progress" while a panel is written, "run" with each history line. Keys in snake_case,
// absent values null.
QJsonObject StateEvent(const StationChange &change);
QJsonObject ProgressEvent(const StationProgress &progress);
QJsonObject RunEvent(const QJsonObject &historyLine);

// Writes `event` and a line end to stdout with one write, flushed, never a part of it.
void WriteEventLine(const QJsonObject &event);

} // namespace orv::cli
