#pragma once
#include <array>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "CommandContext.h"
#include "Types.h"

namespace orv::cli {

QString SerialText(const std::array<Integer, 4> &s);
QJsonValue TextOrNull(const QString &text);

// Every port carries every key, null where the search does not know it (no device, no panel,
// no package to match against).
QJsonObject PortJson(const Context &c, int i, bool withPackage);
QJsonArray SearchJson(const Context &c, bool withPackage);
void PrintSearchTable(const Context &c, bool withPackage);

} // namespace orv::cli
