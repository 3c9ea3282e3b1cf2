#pragma once
#include <QString>
#include <QStringList>
#include "HelpCatalogue.h"

namespace orv::cli {

// What the running command knows that a help text can name; empty when it does not know it.
struct TerminalWords {
    QString package; // the package file, as the command resolved it
    QString model;   // the recovery model family (5120, 5160 or 6160)
    int port = -1;   // the port index (0..15) the text is about; a recovery command it names takes --port
};

// A help text as a terminal shows it: the catalogue's lines (without the leading line break), each
// sentence that sends the user to a button of the window saying what to run instead. Empty for a
// code outside the catalogue.
// `word` as one word of a POSIX shell: as it is when it needs no quoting, else in single quotes.
QString ShellWord(const QString &word);
// "orvanta-cli" and `words`, each quoted as ShellWord does: a line to paste into a shell.
QString CommandLine(const QStringList &words);

QString TerminalHelpText(int code, const SupportContact &contact, const TerminalWords &words);

} // namespace orv::cli
