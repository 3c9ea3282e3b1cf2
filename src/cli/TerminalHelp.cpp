/*
 * Turns the catalogue's help texts into what a terminal shows. TerminalHelpText takes the caption
 * from HelpFor, drops its leading line break and turns CRLF into LF. It then applies every
 * Replacement whose code matches the code's low byte, putting a terminal sentence in place of each
 * sentence about a window button. Filled puts the command's package, model and port into that
 * sentence. ShellWord and CommandLine quote words so the lines can be pasted into a shell.
 */
#include "TerminalHelp.h"

#include <QStringList>

#include <QRegularExpression>

namespace orv::cli {

namespace {

// Marks a Replacement that applies to every code, for sentences that several texts share.
constexpr int AnyCode = -1;

// A sentence of the window's help texts and what a terminal says in its place. `window` is the
// sentence's lines as the catalogue holds them, or null for the code's whole text (for a text whose
// every sentence is about the window). PACKAGE and MODEL are filled when the command knows them.
struct Replacement {
    int code;
    const char *window;
    const char *terminal;
};

// Entries apply top to bottom. Matching is on exact text, joined lines included, so a window
// string must equal the catalogue's lines character for character. The two AnyCode emergency
// entries differ only by the '!' after the button name, because the catalogue holds both forms.
constexpr Replacement Replacements[] = {
    {0, "   Then click 'Load file' and select the firmware file you wish to use.",
     "   Then name the firmware file you wish to use: orvanta-cli update PACKAGE"},
    {1, "  Press 'Stop Finding' to stop the search.", "  Press Ctrl-C to stop the search."},
    {2, "   When ready click 'Find Orvenda's' to try again.",
     "   When ready run orvanta-cli search PACKAGE to try again."},
    {2, "   power was lost during updating). Please click on 'Emergency Search'",
     "   power was lost during updating). Please run\n"
     "   orvanta-cli emergency --model MODEL"},
    {3, "   ensure that it's connected. Once connected click on 'Find Orvanta's'",
     "   ensure that it's connected. Once connected run\n"
     "   orvanta-cli search PACKAGE again."},
    {4,
     "   Have found multiple panels that could be programmed. Please click\n"
     "   on the the panel you wish to update.\n"
     "\n"
     "   If you wish to update several panels click on the first, allow it\n"
     "   to program then click on the next, etc.",
     "   Have found multiple panels that could be programmed. Please name\n"
     "   the panel you wish to update: orvanta-cli update PACKAGE --port COMn\n"
     "\n"
     "   To update several panels name each with --port, or all of them\n"
     "   with --all; they are programmed at the same time."},
    {5, "   Once connected click 'Find Orvenda's' to proceed.",
     "   Once connected run orvanta-cli search PACKAGE again to proceed."},
    {5, "   To load a different file click 'Load file'.",
     "   Check the package file PACKAGE, or name a different one."},
    {AnyCode,
     "   If the panel does not respond after this, click 'Emergency Search'\n"
     "   and follow the instructions provided.",
     "   If the panel does not respond after this, run\n"
     "   orvanta-cli emergency --model MODEL and follow the instructions provided."},
    {AnyCode,
     "   If the panel does not respond after this, click 'Emergency Search'!\n"
     "   and follow the instructions provided.",
     "   If the panel does not respond after this, run\n"
     "   orvanta-cli emergency --model MODEL and follow the instructions provided."},
    {AnyCode,
     "   There was a problem with the firmware file, please click 'Load File'\n"
     "   and try reloading the file.",
     "   There was a problem with the firmware file, please check the package\n"
     "   file PACKAGE and try again."},
    {24, "   Click on another Orvanta panel to update it's firmware.",
     "   To update another Orvanta panel, run orvanta-cli update PACKAGE again."},
    {27, "   again and try an emergency serach again.",
     "   again and run orvanta-cli emergency --model MODEL again."},
    {29, "   Click 'Fix Secondary' to atempt a repair.",
     "   Run orvanta-cli fix-secondary PACKAGE to attempt a repair."},
    {34, "   again and click 'Fix Secondary' again.",
     "   again and run orvanta-cli fix-secondary PACKAGE again."},
    // A search stopped before its end (Ctrl-C here); the window offers the panels it found.
    {36, nullptr, "  The search was stopped. Run the command again to search again."},
};

// A word the shell takes as it stands: quoted when it holds anything else.
} // namespace

QString ShellWord(const QString &word)
{
    // Letters, digits and these punctuation characters carry no meaning to a POSIX shell, so such
    // a word needs no quotes.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    // Nothing escapes inside single quotes, so each quote closes the string, adds an escaped quote
    // and reopens it: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString CommandLine(const QStringList &words)
{
    // The program name is put in as it stands, never quoted.
    QStringList line{QStringLiteral("orvanta-cli")};
    for (const QString &word : words)
        line << ShellWord(word);
    return line.join(QLatin1Char(' '));
}

namespace {

QString Filled(const char *terminal, const TerminalWords &words)
{
    QString text = QString::fromLatin1(terminal);
    // The port suffix goes in before MODEL and PACKAGE are replaced, because it is found by the
    // placeholder text. For port index 2, "fix-secondary PACKAGE" becomes "fix-secondary PACKAGE
    // --port COM3", and then PACKAGE is filled.
    if (words.port >= 0) {
        // The recovery commands work on the panel's port alone.
        const QString port = QStringLiteral(" --port COM%1").arg(words.port + 1);
        text.replace(QLatin1String("emergency --model MODEL"), QLatin1String("emergency --model MODEL") + port);
        text.replace(QLatin1String("fix-secondary PACKAGE"), QLatin1String("fix-secondary PACKAGE") + port);
    }
    // A model or package the command does not know leaves the placeholder word in the text as it
    // stands.
    if (!words.model.isEmpty())
        text.replace(QLatin1String("MODEL"), words.model);
    // Only the package is shell-quoted; the model is put in as given.
    if (!words.package.isEmpty())
        text.replace(QLatin1String("PACKAGE"), ShellWord(words.package));
    return text;
}

} // namespace

QString TerminalHelpText(int code, const SupportContact &contact, const TerminalWords &words)
{
    const auto help = HelpFor(code, contact);
    if (!help)
        return {};
    QString text = help->caption;
    // Each catalogue text opens with a blank line, which the CRLF join turns into a leading line
    // break.
    if (text.startsWith(QLatin1String("\r\n")))
        text.remove(0, 2);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));

    // HelpFor picks its text by the same low byte, so code 258 (0x0102) gets the replacements of
    // text 2.
    const int selector = code & 0xFF; // as the catalogue picks the text
    for (const Replacement &r : Replacements) {
        if (r.code != AnyCode && r.code != selector)
            continue;
        // A null window means the whole text is replaced: the result is the filled terminal
        // sentence alone, and earlier replacements are dropped.
        if (!r.window)
            return Filled(r.terminal, words);
        // replace changes every occurrence; a window sentence this text does not hold leaves it
        // unchanged.
        text.replace(QString::fromLatin1(r.window), Filled(r.terminal, words));
    }
    return text;
}

} // namespace orv::cli
