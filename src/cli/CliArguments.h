#pragma once
#include <optional>
#include <QList>
#include <QString>
#include <QStringList>

namespace orv::cli {

// A parsed command line: the command, its positional arguments and its options.
struct Arguments {
    QString command;
    QStringList positional;
    QString trace;       // --trace FILE
    bool json = false;   // --json
    bool all = false;    // --all
    bool allowOlder = false;     // --allow-older: write a panel that holds newer codes than the package
    bool allowReinstall = false; // --allow-reinstall: write a panel that holds the package's codes
    QList<int> ports;    // --port COM<n>: 1..16 in the order given, each once (emergency: one)
    std::optional<int> retries; // --retries N: tries again at a panel whose run failed, 0..5 (station: 1, update: 0)
    int last = 0;        // --last N: 0 when not given
    QString model;       // --model
    QString type;        // --type
    QString main;        // --main
    QString sec;         // --sec
    QString serial;      // --serial
    QString station;     // --station (history)
    std::optional<QString> db; // --db URL (history); "" (--db=): [Line] Database=
    QString output;      // -o
    QString imagesTo;    // --images-to
    bool pkware = false; // --pkware: traditional encryption instead of AES-256
};

// Parses argv (program name left out). On a usage error returns nothing and sets `error`.
std::optional<Arguments> ParseArguments(const QStringList &args, QString *error);

QString UsageText();

} // namespace orv::cli
