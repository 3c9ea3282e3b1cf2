/*
 * Turns the search's per-port records into output. PortJson builds one object per port with the
 * same keys for every port, and SearchJson collects them. PrintSearchTable prints a fixed-width
 * table read from those same objects, so text and JSON agree. A port's state comes from its record
 * and from whether it is in notSearched.
 */
#include "SearchReport.h"

#include "ModelTable.h"

namespace orv::cli {

namespace {

QString Code(Integer a, Integer b)
{
    // Major and minor are joined by a dot: 3 and 12 give "3.12".
    return QStringLiteral("%1.%2").arg(a).arg(b);
}

// A port's state after the search: the id scripts read, and the table's words for it.
struct PortState {
    const char *id;
    const char *words;
};

// `searched`: the search took the port through every setting (a stopped one may not have).
const PortState &StateOf(const PortRecord &r, bool searched)
{
    static const PortState noPort{"no_port", "no port"}, noPanel{"no_panel", "no panel"}, panel{"panel", "panel"},
        notSearched{"not_searched", "not searched"};
    // Order matters: a missing port wins over an identified panel. An unidentified port reads "no
    // panel" only once it went through every setting.
    return r.NoPort ? noPort : r.Identified ? panel : searched ? noPanel : notSearched;
}

} // namespace

QString SerialText(const std::array<Integer, 4> &s)
{
    return QStringLiteral("%1.%2.%3.%4").arg(s[0]).arg(s[1]).arg(s[2]).arg(s[3]);
}

QJsonValue TextOrNull(const QString &text)
{
    // Empty text becomes JSON null, so absent devices and names never appear as "".
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonObject PortJson(const Context &c, int i, bool withPackage, const QList<int> &notSearched)
{
    const PortRecord &r = c.session.PortRecords[i];
    const bool panel = r.Identified;
    // Panel fields are null unless the record is identified. sec and serial also need the
    // secondary found, reason appears only for a port that could not be opened, and may_update is
    // null without a package.
    return QJsonObject{
        {QStringLiteral("com"), i + 1},
        {QStringLiteral("device"), TextOrNull(c.link->port(i).deviceName())},
        {QStringLiteral("state"), QLatin1String(StateOf(r, !notSearched.contains(i)).id)},
        {QStringLiteral("reason"), r.NoPort ? TextOrNull(c.link->port(i).openFailure()) : QJsonValue()},
        {QStringLiteral("type"), panel ? QJsonValue(r.PanelType) : QJsonValue()},
        {QStringLiteral("model"), panel ? TextOrNull(ModelName(r.PanelType)) : QJsonValue()},
        {QStringLiteral("main"), panel ? QJsonValue(Code(r.MainCodeMajor, r.MainCodeMinor)) : QJsonValue()},
        {QStringLiteral("sec"), panel && r.SecFound ? QJsonValue(Code(r.SecCodeMajor, r.SecCodeMinor)) : QJsonValue()},
        {QStringLiteral("serial"), panel && r.SecFound ? QJsonValue(SerialText(r.Serial)) : QJsonValue()},
        {QStringLiteral("setting"), panel ? TextOrNull(r.Settings.trimmed()) : QJsonValue()},
        {QStringLiteral("may_update"), withPackage ? QJsonValue(r.Selectable) : QJsonValue()},
    };
}

QJsonArray SearchJson(const Context &c, bool withPackage, const QList<int> &notSearched)
{
    QJsonArray rows;
    for (int i = 0; i < PortCount; ++i)
        rows.append(PortJson(c, i, withPackage, notSearched));
    return rows;
}

void PrintSearchTable(const Context &c, bool withPackage, const QList<int> &notSearched)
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
    // Trimming drops the padding after the last column.
    Print(header.trimmed());
    for (int i = 0; i < PortCount; ++i) {
        const QJsonObject o = PortJson(c, i, withPackage, notSearched);
        auto text = [&o](const char *key) {
            const QJsonValue v = o.value(QLatin1String(key));
            // Strings print as they are, numbers as integers, and null or missing values as "-".
            return v.isString() ? v.toString() : (v.isDouble() ? QString::number(v.toInt()) : QStringLiteral("-"));
        };
        // The model column falls back to "type N" when the type is known but has no model name.
        QString row = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                          .arg(QStringLiteral("COM%1").arg(i + 1), -5)
                          .arg(text("device"), -16)
                          .arg(QLatin1String(StateOf(c.session.PortRecords[i], !notSearched.contains(i)).words), -9)
                          .arg(o.value(QStringLiteral("model")).isString() ? text("model")
                               : o.value(QStringLiteral("type")).isDouble() ? QStringLiteral("type %1").arg(text("type"))
                                                                          : QStringLiteral("-"), -13)
                          .arg(text("main"), -7)
                          .arg(text("sec"), -7)
                          .arg(text("serial"), -15)
                          .arg(text("setting"), -12);
        // The column exists only with a package, so may_update is a bool here and prints "yes" or
        // "no".
        if (withPackage)
            row += o.value(QStringLiteral("may_update")).toBool() ? QStringLiteral(" yes") : QStringLiteral(" no");
        Print(row.trimmed());
    }
}

} // namespace orv::cli
