/*
 * Turns panel descriptions, given as a "--panel" text of key=value pairs or as a JSON document,
 * into PanelEntry records and then numbers their ports. Both front ends pass every key through
 * ApplyPanelKey. It normalises the key, checks the value with the small parsers below and writes
 * into the entry's PanelConfig or its faults. The first bad or unknown key stops parsing and
 * leaves a message in *error. A later key for the same field overwrites an earlier one, so "type"
 * and "model" compete for the same byte. AssignComNumbers must run after all entries exist,
 * because it needs every explicit number before it fills the gaps.
 */
#include "PanelSetup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "ModelTable.h"

namespace orv::sim {

namespace {

// Lets every error path be a single return statement; a null error pointer just drops the message.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Parts are stored as they are checked, so a bad third part leaves the first two already written
// into out. A wrong part count is caught first and writes nothing.
template <std::size_t N>
bool parseDotted(const QString &text, std::array<Byte, N> &out)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != int(N))
        return false;
    for (std::size_t i = 0; i < N; ++i) {
        bool ok = false;
        const int v = parts[int(i)].toInt(&ok);
        if (!ok || v < 0 || v > 255)
            return false;
        out[i] = Byte(v);
    }
    return true;
}

// Accepts a real JSON boolean as it is; text forms are compared after trimming and lowercasing, so
// " YES " counts as true.
bool parseBool(const QVariant &v, bool &out)
{
    if (v.typeId() == QMetaType::Bool) {
        out = v.toBool();
        return true;
    }
    const QString s = v.toString().trimmed().toLower();
    if (s == QLatin1String("yes") || s == QLatin1String("true") || s == QLatin1String("1")) {
        out = true;
        return true;
    }
    if (s == QLatin1String("no") || s == QLatin1String("false") || s == QLatin1String("0")) {
        out = false;
        return true;
    }
    return false;
}

// Goes through the text form so that option strings and JSON values share one path; "3.5" or
// "12abc" fail, and out is untouched unless the value is within min..max.
bool parseInt(const QVariant &v, int &out, int min, int max)
{
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    if (!ok || n < min || n > max)
        return false;
    out = n;
    return true;
}

// A serial number as a whole number, its first part the most significant: 4711 is 0.0.18.103.
bool parseSerialNumber(const QString &text, std::array<Byte, 4> &out)
{
    bool ok = false;
    const qulonglong n = text.toULongLong(&ok);
    if (!ok || n > 0xFFFFFFFFull)
        return false;
    // Shifts 24, 16, 8, 0 and keeps the low byte each time: 65536 gives 0.1.0.0.
    for (int i = 0; i < 4; ++i)
        out[std::size_t(i)] = Byte(n >> (8 * (3 - i)));
    return true;
}

// The type code of a model named by its number ("5121": Orvanta 5121).
bool parseModel(const QString &text, Byte &type)
{
    const QString name = QStringLiteral("Orvanta ") + text;
    // Tries all 256 type codes and takes the first whose model name matches exactly; an unknown
    // number leaves type unchanged.
    for (int code = 0; code <= 255; ++code) {
        if (ModelName(Integer(code)) == name) {
            type = Byte(code);
            return true;
        }
    }
    return false;
}

QSet<QString> parseNames(const QVariant &v)
{
    // A JSON list is taken item by item; text is split at commas with empty pieces dropped. Names
    // are uppercased so "strt, blok" matches the command names STRT and BLOK.
    QStringList names = v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList
                            ? v.toStringList()
                            : v.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    QSet<QString> out;
    for (const QString &n : names)
        out.insert(n.trimmed().toUpper());
    return out;
}

} // namespace

bool ApplyPanelKey(PanelEntry &entry, const QString &rawKey, const QVariant &value, QString *error)
{
    PanelConfig &c = entry.config;
    PanelFaults &f = c.faults;
    // Keys are matched case-insensitively, and the error message shows this normalised key, not
    // the raw one.
    const QString key = rawKey.trimmed().toLower();
    const QString text = value.toString().trimmed();
    const auto bad = [&] { return fail(error, QStringLiteral("bad value for %1: %2").arg(key, text)); };
    int n = 0;

    if (key == QLatin1String("com")) {
        if (!parseInt(value, n, 1, 16))
            return bad();
        entry.com = n;
    } else if (key == QLatin1String("type")) {
        if (!parseInt(value, n, 0, 255))
            return bad();
        c.type = Byte(n);
    } else if (key == QLatin1String("model")) {
        if (!parseModel(text, c.type))
            return bad();
    } else if (key == QLatin1String("main")) {
        if (!parseDotted(text, c.mainCode))
            return bad();
    } else if (key == QLatin1String("sec")) {
        if (!parseDotted(text, c.secCode))
            return bad();
    } else if (key == QLatin1String("serial")) {
        // Dotted form first; "4711" has one part, so it fails that check without writing and falls
        // through to the whole-number form.
        if (!parseDotted(text, c.serial) && !parseSerialNumber(text, c.serial))
            return bad();
    } else if (key == QLatin1String("setting")) {
        if (!ParseLineSetting(text).valid)
            return bad();
        // The trimmed text is stored as given, since the panel compares it against the port's
        // setting text.
        c.lineSetting = text;
    } else if (key == QLatin1String("secondary")) {
        if (!parseBool(value, c.secondaryPresent))
            return bad();
    } else if (key == QLatin1String("answers")) {
        if (!parseBool(value, c.secondaryAnswers))
            return bad();
    } else if (key == QLatin1String("stuck")) {
        if (!parseBool(value, c.stuckInBootloader))
            return bad();
    } else if (key == QLatin1String("after")) {
        const QStringList parts = text.split(QLatin1Char('/'));
        PanelCodes codes;
        // Parsed into a local value first, so a bad "3.18/x" leaves an earlier codesAfterUpdate in
        // place.
        if (parts.size() != 2 || !parseDotted(parts[0], codes.mainCode) || !parseDotted(parts[1], codes.secCode))
            return bad();
        c.codesAfterUpdate = codes;
    } else if (key == QLatin1String("type-after")) {
        if (!parseInt(value, n, 0, 255))
            return bad();
        c.typeAfterDownload = Byte(n);
    } else if (key == QLatin1String("main-after-rest")) {
        if (!parseBool(value, c.mainCodeAfterRest))
            return bad();
    } else if (key == QLatin1String("late")) {
        // Each fault list replaces the previous set; it is not merged with it.
        f.lateAnswerTo = parseNames(value);
    } else if (key == QLatin1String("quiet-from")) {
        // NAME or NAME#count: quiet from the count-th command of that name
        const QStringList parts = text.split(QLatin1Char('#'));
        // "BLOK#62" gives quietFrom BLOK and count 62. "#5" is rejected for its empty name.
        // Without "#" the count keeps its current value, 1 by default.
        if (parts.size() > 2 || parts[0].trimmed().isEmpty())
            return bad();
        if (parts.size() == 2 && !parseInt(parts[1], f.quietFromCount, 1, 100000))
            return bad();
        f.quietFrom = parts[0].trimmed().toUpper();
    } else if (key == QLatin1String("delay")) {
        if (!parseInt(value, c.replyDelayMs, 0, 10000))
            return bad();
    } else if (key == QLatin1String("split")) {
        if (!parseInt(value, c.replySplitMs, 0, 10000))
            return bad();
    } else if (key == QLatin1String("silent")) {
        f.silentTo = parseNames(value);
    } else if (key == QLatin1String("wrong")) {
        f.wrongAnswerTo = parseNames(value);
    } else if (key == QLatin1String("double")) {
        f.doubleAnswerTo = parseNames(value);
    } else if (key == QLatin1String("id")) {
        static const QMap<QString, IdReply> kinds = {{QStringLiteral("normal"), IdReply::Normal},
                                                     {QStringLiteral("short"), IdReply::Short},
                                                     {QStringLiteral("long"), IdReply::Long},
                                                     {QStringLiteral("corrupt"), IdReply::Corrupt}};
        if (!kinds.contains(text.toLower()))
            return bad();
        f.idReply = kinds.value(text.toLower());
    } else if (key == QLatin1String("garbage")) {
        const QByteArray hex = text.toLatin1();
        const QByteArray bytes = QByteArray::fromHex(hex);
        // fromHex skips characters that are not hex, so both checks together reject anything other
        // than an even run of hex digits: "A1 FF" has five characters and fails. An empty value
        // clears the garbage bytes.
        if (hex.size() % 2 != 0 || bytes.size() * 2 != hex.size())
            return bad();
        f.garbageBeforeIdentity = bytes;
    } else if (key == QLatin1String("silent-after-main")) {
        if (!parseInt(value, f.silentAfterMainBlocks, 0, 1000))
            return bad();
    } else if (key == QLatin1String("refuse-sec-after")) {
        if (!parseInt(value, f.refuseSecondaryBlocksAfter, 0, 100000))
            return bad();
    } else if (key == QLatin1String("pull-after-main")) {
        if (!parseInt(value, f.pullAfterMainBlocks, 0, 1000))
            return bad();
    } else if (key == QLatin1String("pull-after-sec")) {
        if (!parseInt(value, f.pullAfterSecondaryBlocks, 0, 100000))
            return bad();
    } else {
        // This message shows the key as it was written, untrimmed.
        return fail(error, QStringLiteral("unknown key: %1").arg(rawKey));
    }
    return true;
}

bool ParsePanelOption(const QString &text, PanelEntry &entry, QString *error)
{
    // Empty items are skipped, so "type=1;;main=3.17;" is fine. The value is everything after the
    // first "=", and trimming happens in ApplyPanelKey.
    for (const QString &item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int eq = item.indexOf(QLatin1Char('='));
        // Rejects an item with no "=" as well as one with an empty key such as "=3".
        if (eq <= 0)
            return fail(error, QStringLiteral("expected key=value: %1").arg(item));
        if (!ApplyPanelKey(entry, item.left(eq), item.mid(eq + 1), error))
            return false;
    }
    return true;
}

bool ParsePanelJson(const QByteArray &json, QList<PanelEntry> &entries, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (doc.isNull())
        return fail(error, QStringLiteral("JSON: %1").arg(parseError.errorString()));
    QJsonArray panels;
    if (doc.isArray())
        panels = doc.array();
    else if (doc.isObject() && doc.object().value(QStringLiteral("panels")).isArray())
        panels = doc.object().value(QStringLiteral("panels")).toArray();
    else
        return fail(error, QStringLiteral("JSON: expected {\"panels\": [...]} or an array"));
    // Each panel starts from default settings. Entries are appended, so entries already in the
    // list stay, and so do panels parsed before an error.
    for (const QJsonValue &v : panels) {
        if (!v.isObject())
            return fail(error, QStringLiteral("JSON: each panel is an object"));
        PanelEntry entry;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!ApplyPanelKey(entry, it.key(), it.value().toVariant(), error))
                return false;
        entries.append(entry);
    }
    return true;
}

bool AssignComNumbers(QList<PanelEntry> &entries, QString *error)
{
    QSet<int> used;
    // The first pass collects every explicit number before any are handed out. That way an unset
    // panel listed first can never take a number a later panel asks for.
    for (const PanelEntry &s : entries) {
        if (s.com == 0)
            continue;
        if (used.contains(s.com))
            return fail(error, QStringLiteral("COM%1 is given twice").arg(s.com));
        used.insert(s.com);
    }
    int next = 1;
    // Fills the gaps from the lowest number up. With explicit 1 and 3, two unset panels get 2 and
    // 4. The counter never moves back, because the used numbers only grow.
    for (PanelEntry &s : entries) {
        if (s.com != 0)
            continue;
        while (used.contains(next))
            ++next;
        if (next > 16)
            return fail(error, QStringLiteral("more than sixteen panels"));
        s.com = next;
        used.insert(next);
    }
    return true;
}

} // namespace orv::sim
