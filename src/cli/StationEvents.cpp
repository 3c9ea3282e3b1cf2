#include "StationEvents.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

#include <QJsonDocument>

#include "ModelTable.h"

namespace orv::cli {

namespace {

QJsonValue TextOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonValue NumberOrNull(int n)
{
    return n >= 0 ? QJsonValue(n) : QJsonValue();
}

} // namespace

QJsonObject StateEvent(const StationChange &c)
{
    return QJsonObject{
        {QStringLiteral("event"), QStringLiteral("state")},
        {QStringLiteral("com"), c.index + 1},
        {QStringLiteral("device"), TextOrNull(c.device)},
        {QStringLiteral("state"), StationStateId(c.state)},
        {QStringLiteral("model"), c.type >= 0 ? TextOrNull(ModelName(c.type)) : QJsonValue()},
        {QStringLiteral("serial"), TextOrNull(c.serial)},
        {QStringLiteral("help"), NumberOrNull(c.help)},
        {QStringLiteral("reason"), TextOrNull(c.reason)},
    };
}

QJsonObject ProgressEvent(const StationProgress &p)
{
    return QJsonObject{
        {QStringLiteral("event"), QStringLiteral("progress")},
        {QStringLiteral("com"), p.index + 1},
        {QStringLiteral("serial"), TextOrNull(p.serial)},
        {QStringLiteral("stage"), p.secondary ? QStringLiteral("secondary") : QStringLiteral("main")},
        {QStringLiteral("done"), p.done},
        {QStringLiteral("total"), p.total},
        {QStringLiteral("bytes_per_second"), qRound(p.bytesPerSecond * 10.0) / 10.0},
        {QStringLiteral("seconds_left"), p.secondsLeft ? QJsonValue(qRound(*p.secondsLeft * 10.0) / 10.0) : QJsonValue()},
    };
}

QJsonObject RunEvent(const QJsonObject &historyLine)
{
    QJsonObject o = historyLine;
    o.insert(QStringLiteral("event"), QStringLiteral("run"));
    // Every run event carries every key: a first try has no attempt number of its own to give, and
    // only a cut-short run's line says it was interrupted.
    for (const char *key : {"attempt", "first_run_id", "signer", "serial", "failure", "help"})
        if (!o.contains(QLatin1String(key)))
            o.insert(QLatin1String(key), QJsonValue());
    if (!o.contains(QLatin1String("interrupted")))
        o.insert(QStringLiteral("interrupted"), false);
    return o;
}

void WriteEventLine(const QJsonObject &event)
{
    // Lines of other writers into the same pipe stay whole: the line goes out before anything else
    // this process buffered for stdout, in one write where the pipe takes it.
    std::fflush(stdout);
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
    qsizetype sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.constData() + sent, size_t(line.size() - sent));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a closed output never ends the station
        sent += n;
    }
}

} // namespace orv::cli
