/*
 * Parses one control-channel line into a ControlCommand. The first word picks the verb, the second
 * must name a port COM1 to COM16, and only attach may take further text, read as key=value items
 * that are handed to ApplyPanelKey to build a PanelEntry whose config becomes the command's panel.
 * A failure returns false and puts a message in *error when error is given. The verb, and for a
 * bad key also the port, may already be set in command when that happens.
 */
#include "ControlCommand.h"

#include <QRegularExpression>

#include "PanelSetup.h"

namespace orv::sim {

namespace {

// It stores the text only when the caller gave somewhere to put it, and returns false so that
// callers can write "return fail(...)".
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool ParseControlCommand(const QString &line, ControlCommand &command, QString *error)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression separators(QStringLiteral("[\\s;]+"));
    const QStringList words = line.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return fail(error, QStringLiteral("no command"));
    const QString verb = words[0].toLower();
    if (verb == QLatin1String("attach"))
        command.verb = ControlCommand::Verb::Attach;
    else if (verb == QLatin1String("detach"))
        command.verb = ControlCommand::Verb::Detach;
    else if (verb == QLatin1String("unplug"))
        command.verb = ControlCommand::Verb::Unplug;
    else if (verb == QLatin1String("plug"))
        command.verb = ControlCommand::Verb::Plug;
    else
        return fail(error, QStringLiteral("unknown command: %1 (attach, detach, unplug or plug)").arg(words[0]));

    // Group 1 captures the number, so "COM16" gives 16, and "com7" matches as well because case is
    // ignored. "COM0", "COM17" and "COM01" do not match.
    static const QRegularExpression port(QStringLiteral("^COM([1-9]|1[0-6])$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto name = port.match(words.value(1));
    if (!name.hasMatch())
        return fail(error, QStringLiteral("%1 needs a port COM1..COM16").arg(verb));
    command.com = name.captured(1).toInt();

    // section(blanks, 2) drops the first two blank-separated words. For example, "attach COM3 k=1;
    // m=2" leaves "k=1; m=2".
    const QString rest = line.trimmed().section(blanks, 2);
    if (command.verb != ControlCommand::Verb::Attach) {
        if (!rest.isEmpty())
            return fail(error, QStringLiteral("%1 takes only the port").arg(verb));
        return true;
    }
    PanelEntry entry;
    for (const QString &item : rest.split(separators, Qt::SkipEmptyParts)) {
        const int eq = item.indexOf(QLatin1Char('='));
        // eq <= 0 rejects both an item with no '=' and one that starts with '=', which has an
        // empty key.
        if (eq <= 0)
            return fail(error, QStringLiteral("expected key=value: %1").arg(item));
        // The port is already fixed by the second word, so a com key in the list is refused rather
        // than passed on to ApplyPanelKey.
        if (item.left(eq).trimmed().toLower() == QLatin1String("com"))
            return fail(error, QStringLiteral("the port is named after attach, not by com="));
        if (!ApplyPanelKey(entry, item.left(eq), item.mid(eq + 1), error))
            return false;
    }
    command.panel = entry.config;
    return true;
}

} // namespace orv::sim
