#pragma once
#include <array>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include "CommandContext.h"
#include "Types.h"

namespace orv::cli {

QString SerialText(const std::array<Integer, 4> &s);
QJsonValue TextOrNull(const QString &text);

// Every port carries every key, null where the search does not know it (no device, no panel,
// no package to match against). A port in `notSearched` (a stopped search did not get through its
// settings) reads "not searched", not "no panel".
QJsonObject PortJson(const Context &c, int i, bool withPackage, const QList<int> &notSearched = {});
QJsonArray SearchJson(const Context &c, bool withPackage, const QList<int> &notSearched = {});
void PrintSearchTable(const Context &c, bool withPackage, const QList<int> &notSearched = {});

} // namespace orv::cli
