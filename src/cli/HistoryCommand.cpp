#include "HistoryCommand.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CliCommands.h"
#include "CliReporter.h"
#include "AppSettingsFile.h"
#include "CentralRecord.h"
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
    static const char *const keys[] = {"run_id", "station", "time", "command", "com", "device", "model", "type", "serial",
                                       "main_before", "sec_before", "main_after", "sec_after", "package",
                                       "package_sha256", "signer", "ok", "help", "failure", "seconds", "version",
                                       "attempt", "first_run_id"};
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

// The start of a run, for the order: a line without a time it can read goes last, as in the
// central record.
qint64 StartOf(const QJsonObject &o)
{
    const QDateTime t = QDateTime::fromString(o.value(QLatin1String("time")).toString(), Qt::ISODate);
    return t.isValid() ? t.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
}

// This bench's lines of one serial and/or station, oldest start first (lines of the same start in
// the order written), the last `last` of them: what the central record answers for the same lines.
QList<QJsonObject> Selected(QList<QJsonObject> entries, const Arguments &args)
{
    const auto matches = [&args](const QJsonObject &o) {
        if (!args.serial.isEmpty() && o.value(QLatin1String("serial")).toString() != args.serial)
            return false;
        return args.station.isEmpty() || o.value(QLatin1String("station")).toString() == args.station;
    };
    QList<QJsonObject> kept;
    std::copy_if(entries.cbegin(), entries.cend(), std::back_inserter(kept), matches);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return StartOf(a) < StartOf(b); });
    if (args.last > 0 && kept.size() > args.last)
        kept = kept.mid(kept.size() - args.last);
    return kept;
}

// The STATION column: blank for this bench's own lines, "-" for a line that names none; only
// there when a line comes from another bench, so a bench's own history reads as it always has.
QString StationColumn(const QJsonObject &o, const QString &here)
{
    const QJsonValue v = o.value(QLatin1String("station"));
    if (!v.isString() || v.toString().isEmpty())
        return QStringLiteral("-");
    return v.toString() == here ? QString() : v.toString();
}

} // namespace

int History(const Arguments &args)
{
    const QString appPath = ResolveAppPath();
    const AppSettings settings = LoadAppSettings(appPath);
    const QString here = StationName(settings.LineStation);
    QList<QJsonObject> entries;
    if (args.db) {
        QString conninfo = *args.db;
        QString source = QStringLiteral("--db");
        if (conninfo.isEmpty()) {
            conninfo = settings.LineDatabase;
            source = QStringLiteral("[Line] Database=");
            if (conninfo.isEmpty()) {
                Reporter::error(QStringLiteral("--db= reads [Line] Database= in %1, which does not set it: give --db URL")
                                    .arg(QDir::toNativeSeparators(appPath + QLatin1String(SettingsFileName))));
                return ExitUsage;
            }
        }
        QString message;
        const CentralStatus status
            = ReadCentralRecord(conninfo, source, CentralQuery{args.serial, args.station, args.last}, entries, &message);
        if (status != CentralStatus::Ok) {
            Reporter::error(message);
            return status == CentralStatus::Usage ? ExitUsage : ExitFailed;
        }
    } else {
        // Runs that a power cut or kill ended are lines by now (every command starts with them); a
        // History/ that others may write holds nothing to believe.
        if (const QString why = HistoryDirectoryProblem(appPath); !why.isEmpty()) {
            Reporter::error(why);
            return ExitFailed;
        }
        const QString path = UpdateHistory::FilePathFor(appPath);
        int damaged = 0;
        QString reason;
        if (!UpdateHistory::Read(path, entries, &damaged, &reason)) {
            Reporter::error(QStringLiteral("cannot read the update history %1: %2").arg(QDir::toNativeSeparators(path), reason));
            return ExitFailed;
        }
        if (damaged > 0)
            Reporter::error(QStringLiteral("%1 damaged line(s) of %2 left out").arg(damaged).arg(QDir::toNativeSeparators(path)));
        entries = Selected(entries, args);
    }

    if (args.json) {
        QJsonArray rows;
        for (const QJsonObject &o : entries)
            rows.append(Normalised(o));
        std::fputs(QJsonDocument(rows).toJson(QJsonDocument::Indented).constData(), stdout);
        std::fflush(stdout);
        return ExitOk;
    }
    int stationWidth = 0;
    for (const QJsonObject &o : entries) {
        const QString station = StationColumn(o, here);
        if (!station.isEmpty() && station != QLatin1String("-"))
            stationWidth = std::max(stationWidth, int(station.size()));
    }
    const auto withStation = [stationWidth](const QString &station, const QString &package) {
        return stationWidth == 0 ? package
                                 : QStringLiteral("%1 %2").arg(station, -std::max(stationWidth, 7)).arg(package);
    };
    PrintLine(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                  .arg(QStringLiteral("TIME"), -20)
                  .arg(QStringLiteral("COMMAND"), -13)
                  .arg(QStringLiteral("COM"), -5)
                  .arg(QStringLiteral("MODEL"), -13)
                  .arg(QStringLiteral("SERIAL"), -12)
                  .arg(QStringLiteral("MAIN"), -11)
                  .arg(QStringLiteral("SEC"), -11)
                  .arg(QStringLiteral("OK  HELP SECONDS"))
                  .arg(withStation(QStringLiteral("STATION"), QStringLiteral("PACKAGE"))));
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
                      .arg(withStation(StationColumn(o, here), Text(o, "package"))));
    }
    std::fflush(stdout);
    return ExitOk;
}

} // namespace orv::cli
