#pragma once
#include <QJsonObject>
#include <QList>
#include <QString>

namespace orv::cli {

// What `history --db` asks of the line's central record (packaging/line/schema.sql): the lines
// of one serial and/or one station, the last `last` of them (0: all).
struct CentralQuery {
    QString serial;  // empty: any
    QString station; // empty: any
    int last = 0;
};

enum class CentralStatus { Ok, Usage, Failed };

// Reads the history lines the table orvanta_runs holds (its `line` column), oldest start first,
// then in the order they arrived, through libpq. `source` names where `conninfo` came from, for
// the messages ("--db", "[Line] Database="). A connection string that libpq cannot parse or that
// holds a password is Usage; a server that cannot be reached, refuses the login or the query, or
// does not answer within 9 s is Failed. `message` is then one line, without the password file's
// name and without anything the connection string held besides host and port.
CentralStatus ReadCentralRecord(const QString &conninfo, const QString &source, const CentralQuery &query,
                                QList<QJsonObject> &lines, QString *message);

} // namespace orv::cli
