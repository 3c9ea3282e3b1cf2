/*
 * Reads run lines from a PostgreSQL table through libpq in nonblocking mode, so connecting,
 * sending and reading each stop at a deadline instead of blocking. ReadCentralRecord parses the
 * connection string and refuses one that holds a password. It rebuilds the parameters with a
 * capped connect timeout and a server statement timeout, polls the connection up, sends the one
 * parameterized query Sql builds, and keeps each row that parses as a JSON object. Failure
 * messages are single lines from OneLine that name the destination given by Where.
 */
#include "CentralRecord.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <QJsonDocument>
#include <QStringList>

#include <libpq-fe.h>
#include <poll.h>

namespace orv::cli {

namespace {

using Clock = std::chrono::steady_clock;

// The longest a connection may take unless the connection string asks for less, and the longest
// the whole reading may take: "never a hang past 10 s".
constexpr int ConnectSeconds = 5;
// Counted from the start of ReadCentralRecord, so the time spent connecting comes out of it too.
constexpr int TotalMs = 9000;
// Passed to the server as statement_timeout in the options parameter; it is below TotalMs.
constexpr int StatementMs = 8000;

// libpq's message as one line; the line naming the password file libpq used is left out.
QString OneLine(const char *text)
{
    QStringList kept;
    // A null text is read as empty, and each line is whitespace-collapsed, so an empty message
    // ends as "no reason given".
    const QStringList lines = QString::fromUtf8(text ? text : "").split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString l = line.simplified();
        if (l.isEmpty() || l.startsWith(QLatin1String("password retrieved from file")))
            continue;
        kept << l;
    }
    return kept.isEmpty() ? QStringLiteral("no reason given") : kept.join(QLatin1Char(' '));
}

// These deleters let unique_ptr release libpq's connection, option array and result on every
// return path.
struct ConnDeleter {
    void operator()(PGconn *c) const { PQfinish(c); }
};
struct OptionsDeleter {
    void operator()(PQconninfoOption *o) const { PQconninfoFree(o); }
};
struct ResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};

int MsLeft(Clock::time_point deadline)
{
    // duration_cast truncates, and a past deadline clamps to 0: a deadline 250.7 ms away gives
    // 250.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// 1: the socket is ready; 0: the deadline passed; -1: poll failed (errno).
int Wait(int socket, short events, Clock::time_point deadline, short *revents = nullptr)
{
    // The loop only repeats a poll interrupted by a signal, and it recomputes the time left on
    // each pass so retries cannot run past the deadline.
    for (;;) {
        const int ms = MsLeft(deadline);
        if (ms == 0)
            return 0;
        pollfd p{socket, events, 0};
        const int n = ::poll(&p, 1, ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0 && revents)
            *revents = p.revents;
        // A poll timeout gives n == 0, which is reported as the deadline passing; revents is
        // filled only when the socket is ready.
        return n > 0 ? 1 : n;
    }
}

const char *Value(const PQconninfoOption *options, const char *keyword)
{
    // The walk ends at the entry with a null keyword; a known keyword with no setting returns a
    // null val, the same as an unknown one.
    for (const PQconninfoOption *o = options; o && o->keyword; ++o)
        if (std::strcmp(o->keyword, keyword) == 0)
            return o->val;
    return nullptr;
}

// Where the connection goes, for a message: "host:port" or "socket DIR/.s.PGSQL.PORT".
QString Where(PGconn *conn, const PQconninfoOption *options)
{
    // The connection's own host and port come first; when libpq reports none, the parsed options
    // fill in, hostaddr before host, and the port defaults to 5432.
    QString host = conn && PQhost(conn) ? QString::fromUtf8(PQhost(conn)) : QString();
    QString port = conn && PQport(conn) ? QString::fromUtf8(PQport(conn)) : QString();
    if (host.isEmpty()) {
        const char *h = Value(options, "hostaddr");
        if (!h || !*h)
            h = Value(options, "host");
        host = QString::fromUtf8(h ? h : "");
    }
    if (port.isEmpty()) {
        const char *p = Value(options, "port");
        port = QString::fromUtf8(p && *p ? p : "5432");
    }
    if (host.isEmpty())
        return QStringLiteral("the default socket (port %1)").arg(port);
    // A leading '/' or '@' marks a socket directory: host /run/postgresql with port 5432 gives
    // "socket /run/postgresql/.s.PGSQL.5432".
    if (host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@')))
        return QStringLiteral("socket %1/.s.PGSQL.%2").arg(host, port);
    // A colon means an IPv6 address, bracketed so the port stays apart: "[::1]:5432".
    if (host.contains(QLatin1Char(':')))
        return QStringLiteral("[%1]:%2").arg(host, port);
    return QStringLiteral("%1:%2").arg(host, port);
}

QByteArray Sql(const CentralQuery &q, std::vector<QByteArray> &values)
{
    // Each filter value is pushed into `values` before its placeholder is written, so $n is its
    // 1-based position: serial and station both set give "serial = $1 AND station = $2".
    QStringList where;
    if (!q.serial.isEmpty()) {
        values.push_back(q.serial.toUtf8());
        where << QStringLiteral("serial = $%1").arg(values.size());
    }
    if (!q.station.isEmpty()) {
        values.push_back(q.station.toUtf8());
        where << QStringLiteral("station = $%1").arg(values.size());
    }
    const QString filter = where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // Without a positive `last`, every matching line comes back oldest first.
    if (q.last <= 0)
        return (QStringLiteral("SELECT line::text FROM orvanta_runs") + filter
                + QStringLiteral(" ORDER BY start ASC NULLS LAST, id ASC")).toUtf8();
    // The inner query takes the newest `last` rows, with a null start counted as newest, and the
    // outer one puts them back in ascending order; last 3 with only a station filter uses $1 for
    // the station and $2 for the limit.
    values.push_back(QByteArray::number(q.last));
    return (QStringLiteral("SELECT line::text FROM (SELECT line, start, id FROM orvanta_runs") + filter
            + QStringLiteral(" ORDER BY start DESC NULLS FIRST, id DESC LIMIT $%1::integer) AS last_runs"
                             " ORDER BY start ASC NULLS LAST, id ASC").arg(values.size())).toUtf8();
}

} // namespace

CentralStatus ReadCentralRecord(const QString &conninfo, const QString &source, const CentralQuery &query,
                                QList<QJsonObject> &lines, QString *message)
{
    lines.clear();
    // The connect deadline and the overall deadline both count from this instant.
    const Clock::time_point start = Clock::now();

    char *parseError = nullptr;
    const std::unique_ptr<PQconninfoOption, OptionsDeleter> options(
        PQconninfoParse(conninfo.toUtf8().constData(), &parseError));
    // A string libpq cannot parse is a usage error, not a connection failure.
    if (!options) {
        *message = QStringLiteral("%1 is not a PostgreSQL connection string: %2")
                       .arg(source, parseError ? OneLine(parseError) : QStringLiteral("out of memory"));
        PQfreemem(parseError);
        return CentralStatus::Usage;
    }
    // It would show in `ps`, the shell's history and a settings file others may read.
    if (Value(options.get(), "password")) {
        *message = QStringLiteral("%1 holds a password: leave it out and put it in ~/.pgpass (or the file PGPASSFILE "
                                  "names, mode 0600), where libpq reads it").arg(source);
        return CentralStatus::Usage;
    }

    // The connection string's own settings, bounded in time.
    int connectSeconds = ConnectSeconds;
    // connect_timeout can only shorten the 5 s cap: 2 gives 2, while 30, 0 or a non-number keeps
    // 5.
    if (const char *t = Value(options.get(), "connect_timeout")) {
        bool ok = false;
        const int asked = QByteArray(t).trimmed().toInt(&ok);
        if (ok && asked > 0 && asked < connectSeconds)
            connectSeconds = asked;
    }
    std::vector<QByteArray> keys, values;
    // Each option with a value is passed on by keyword, except connect_timeout and options, which
    // are rebuilt below.
    for (const PQconninfoOption *o = options.get(); o->keyword; ++o) {
        if (!o->val || !std::strcmp(o->keyword, "connect_timeout") || !std::strcmp(o->keyword, "options"))
            continue;
        keys.emplace_back(o->keyword);
        values.emplace_back(o->val);
    }
    const char *given = Value(options.get(), "options");
    keys.emplace_back("options");
    // The caller's options keep their text and gain " -c statement_timeout=8000"; trimmed drops
    // the leading space when the caller gave none.
    values.emplace_back(QByteArray(given ? given : "").append(" -c statement_timeout=").append(QByteArray::number(StatementMs)).trimmed());
    keys.emplace_back("connect_timeout");
    values.emplace_back(QByteArray::number(connectSeconds));
    // UTF8 is added only when the string did not set an encoding, so the row text fits the UTF-8
    // JSON parsing below.
    if (!Value(options.get(), "client_encoding")) {
        keys.emplace_back("client_encoding");
        values.emplace_back("UTF8");
    }
    keys.emplace_back("fallback_application_name");
    values.emplace_back("orvanta-cli");
    // The pointer arrays point into keys and values, which must outlive the connect call; each
    // ends with nullptr as PQconnectStartParams expects.
    std::vector<const char *> keyPtrs, valuePtrs;
    for (size_t i = 0; i < keys.size(); ++i) {
        keyPtrs.push_back(keys[i].constData());
        valuePtrs.push_back(values[i].constData());
    }
    keyPtrs.push_back(nullptr);
    valuePtrs.push_back(nullptr);

    const Clock::time_point connectDeadline = start + std::chrono::seconds(connectSeconds);
    const Clock::time_point deadline = start + std::chrono::milliseconds(TotalMs);
    // With expand_dbname 0, dbname is taken literally, since the string was already split into
    // keywords.
    const std::unique_ptr<PGconn, ConnDeleter> conn(PQconnectStartParams(keyPtrs.data(), valuePtrs.data(), 0));
    if (!conn) {
        *message = QStringLiteral("cannot connect to the central record: out of memory");
        return CentralStatus::Failed;
    }
    // Server notices are discarded so libpq's default processor does not print them to stderr.
    PQsetNoticeProcessor(conn.get(), [](void *, const char *) {}, nullptr);
    const auto failed = [&](const QString &what) {
        *message = QStringLiteral("cannot connect to the central record at %1: %2").arg(Where(conn.get(), options.get()), what);
        return CentralStatus::Failed;
    };
    const auto silent = [&](int seconds) {
        *message = QStringLiteral("the central record at %1 did not answer within %2 s")
                       .arg(Where(conn.get(), options.get())).arg(seconds);
        return CentralStatus::Failed;
    };

    if (PQstatus(conn.get()) == CONNECTION_BAD)
        return failed(OneLine(PQerrorMessage(conn.get())));
    // Starting as if libpq had asked for writing makes the first wait be for a writable socket
    // before the first PQconnectPoll, as libpq's nonblocking connect requires.
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (polling != PGRES_POLLING_OK) {
        if (polling == PGRES_POLLING_FAILED)
            return failed(OneLine(PQerrorMessage(conn.get())));
        // Each round waits in the direction libpq asked for, bounded by the connect deadline
        // alone.
        const int ready = Wait(PQsocket(conn.get()), polling == PGRES_POLLING_WRITING ? POLLOUT : POLLIN, connectDeadline);
        if (ready == 0)
            return silent(connectSeconds);
        if (ready < 0)
            return failed(QString::fromLocal8Bit(std::strerror(errno)));
        polling = PQconnectPoll(conn.get());
    }

    std::vector<QByteArray> params;
    const QByteArray sql = Sql(query, params);
    std::vector<const char *> paramPtrs;
    for (const QByteArray &p : params)
        paramPtrs.push_back(p.constData());
    const auto refused = [&](const QString &what) {
        *message = QStringLiteral("the central record at %1 could not be read: %2").arg(Where(conn.get(), options.get()), what);
        return CentralStatus::Failed;
    };
    // In nonblocking mode PQsendQueryParams and PQflush return at once rather than block on a full
    // socket buffer.
    PQsetnonblocking(conn.get(), 1);
    if (!PQsendQueryParams(conn.get(), sql.constData(), int(paramPtrs.size()), nullptr, paramPtrs.data(), nullptr,
                           nullptr, 0))
        return refused(OneLine(PQerrorMessage(conn.get())));
    for (;;) {
        // PQflush returns 1 while data is left to send; waiting for input as well and consuming it
        // stops the server's replies from stalling the send.
        const int flushed = PQflush(conn.get());
        if (flushed < 0)
            return refused(OneLine(PQerrorMessage(conn.get())));
        if (flushed == 0)
            break;
        short revents = 0;
        const int ready = Wait(PQsocket(conn.get()), POLLIN | POLLOUT, deadline, &revents);
        if (ready == 0)
            return silent(TotalMs / 1000);
        if (ready < 0)
            return refused(QString::fromLocal8Bit(std::strerror(errno)));
        if ((revents & POLLIN) && !PQconsumeInput(conn.get()))
            return refused(OneLine(PQerrorMessage(conn.get())));
    }

    QString error;
    // PQisBusy false means the next PQgetResult will not block; a null result ends the query. A
    // failed result keeps only the first error, and draining goes on until the null result, when
    // any error discards the lines collected.
    for (;;) {
        while (!PQisBusy(conn.get())) {
            const std::unique_ptr<PGresult, ResultDeleter> result(PQgetResult(conn.get()));
            if (!result) {
                if (!error.isEmpty()) {
                    lines.clear();
                    return refused(error);
                }
                return CentralStatus::Ok;
            }
            if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
                if (error.isEmpty())
                    error = OneLine(PQresultErrorMessage(result.get()));
                continue;
            }
            const int rows = PQntuples(result.get());
            for (int i = 0; i < rows; ++i) {
                const char *value = PQgetvalue(result.get(), i, 0);
                // A row whose text is not a JSON object is skipped without an error.
                const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(value, PQgetlength(result.get(), i, 0)));
                if (doc.isObject())
                    lines.append(doc.object());
            }
        }
        // More input is needed: wait for it within the overall deadline, then give it to libpq
        // before PQisBusy is checked again.
        const int ready = Wait(PQsocket(conn.get()), POLLIN, deadline);
        if (ready == 0)
            return silent(TotalMs / 1000);
        if (ready < 0)
            return refused(QString::fromLocal8Bit(std::strerror(errno)));
        if (!PQconsumeInput(conn.get()))
            return refused(OneLine(PQerrorMessage(conn.get())));
    }
}

} // namespace orv::cli
