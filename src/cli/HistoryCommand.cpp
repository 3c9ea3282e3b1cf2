#include "HistoryCommand.h"

#include <cstdio>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CliCommands.h"
#include "CliReporter.h"
#include "AppSettingsFile.h"
#include "DirectoryTrust.h"
#include "UpdateHistory.h"

namespace orv::cli {

namespace {

QString Text(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString().isEmpty() ? QStringLiteral("-") : v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble());
    if (v.isBool())
        return v.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    return QStringLiteral("-");
}

QString Change(const QJsonObject &o, const char *before, const char *after)
{
    return Text(o, before) + QStringLiteral(">") + Text(o, after);
}

// Every line with the same keys, each of one type: a text left empty and a key an older line lacks
// read as null; a run that was not cut short says so.
QJsonObject Normalised(QJsonObject o)
{
    static const char *const keys[] = {"run_id", "time", "command", "com", "device", "model", "type", "serial",
                                       "main_before", "sec_before", "main_after", "sec_after", "package",
                                       "package_sha256", "signer", "ok", "help", "seconds", "version"};
    for (const char *key : keys) {
        const QString k = QLatin1String(key);
        const QJsonValue v = o.value(k);
        if (v.isUndefined() || (v.isString() && v.toString().isEmpty()))
            o[k] = QJsonValue();
    }
    if (!o.value(QLatin1String("interrupted")).isBool())
        o[QStringLiteral("interrupted")] = false;
    return o;
}

void PrintLine(const QString &text)
{
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int History(const Arguments &args)
{
    // Runs that a power cut or kill ended are lines by now (every command starts with them); a
    // History/ that others may write holds nothing to believe.
    if (const QString why = HistoryDirectoryProblem(ResolveAppPath()); !why.isEmpty()) {
        Reporter::error(why);
        return ExitFailed;
    }
    const QString path = UpdateHistory::FilePathFor(ResolveAppPath());
    QList<QJsonObject> entries;
    int damaged = 0;
    QString reason;
    if (!UpdateHistory::Read(path, entries, &damaged, &reason)) {
        Reporter::error(QStringLiteral("cannot read the update history %1: %2").arg(QDir::toNativeSeparators(path), reason));
        return ExitFailed;
    }
    if (damaged > 0)
        Reporter::error(QStringLiteral("%1 damaged line(s) of %2 left out").arg(damaged).arg(QDir::toNativeSeparators(path)));
    if (args.last > 0 && entries.size() > args.last)
        entries = entries.mid(entries.size() - args.last);

    if (args.json) {
        QJsonArray rows;
        for (const QJsonObject &o : entries)
            rows.append(Normalised(o));
        std::fputs(QJsonDocument(rows).toJson(QJsonDocument::Indented).constData(), stdout);
        std::fflush(stdout);
        return ExitOk;
    }
    PrintLine(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                  .arg(QStringLiteral("TIME"), -20)
                  .arg(QStringLiteral("COMMAND"), -13)
                  .arg(QStringLiteral("COM"), -5)
                  .arg(QStringLiteral("MODEL"), -13)
                  .arg(QStringLiteral("SERIAL"), -12)
                  .arg(QStringLiteral("MAIN"), -11)
                  .arg(QStringLiteral("SEC"), -11)
                  .arg(QStringLiteral("OK  HELP SECONDS"))
                  .arg(QStringLiteral("PACKAGE")));
    for (const QJsonObject &o : entries) {
        PrintLine(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11")
                      .arg(Text(o, "time"), -20)
                      .arg(Text(o, "command"), -13)
                      .arg(QStringLiteral("COM") + Text(o, "com"), -5)
                      .arg(Text(o, "model"), -13)
                      .arg(Text(o, "serial"), -12)
                      .arg(Change(o, "main_before", "main_after"), -11)
                      .arg(Change(o, "sec_before", "sec_after"), -11)
                      .arg(Text(o, "ok"), -3)
                      .arg(Text(o, "help"), 4)
                      .arg(QString::number(o.value(QStringLiteral("seconds")).toDouble(), 'f', 1), 7)
                      .arg(Text(o, "package")));
    }
    std::fflush(stdout);
    return ExitOk;
}

} // namespace orv::cli
