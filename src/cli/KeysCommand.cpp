/*
 * Lists the keys trusted to sign packages, read from the directories derived from the application
 * path. It also lists the key files that were ignored, each with its reason. Output is one
 * indented JSON document or plain text lines.
 */
#include "KeysCommand.h"

#include <cstdio>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "AppSettingsFile.h"
#include "CliCommands.h"
#include "TrustedKeys.h"

namespace orv::cli {

namespace {

void PrintLine(const QString &text)
{
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int Keys(const Arguments &args)
{
    const QStringList directories = TrustedKeyDirectories(ResolveAppPath());
    const TrustedKeyRing ring = LoadTrustedKeys(directories);

    if (args.json) {
        QJsonArray keys, ignored;
        // In JSON, an empty key comment becomes null rather than an empty string.
        for (const TrustedKey &k : ring.keys)
            keys.append(QJsonObject{{QStringLiteral("id"), k.id},
                                    {QStringLiteral("file"), k.file},
                                    {QStringLiteral("comment"), k.key.comment.isEmpty() ? QJsonValue() : QJsonValue(k.key.comment)}});
        for (const IgnoredKeyFile &f : ring.ignored)
            ignored.append(QJsonObject{{QStringLiteral("file"), f.file}, {QStringLiteral("reason"), f.reason}});
        const QJsonObject o{{QStringLiteral("directories"), QJsonArray::fromStringList(directories)},
                            {QStringLiteral("keys"), keys},
                            {QStringLiteral("ignored"), ignored}};
        std::fputs(QJsonDocument(o).toJson(QJsonDocument::Indented).constData(), stdout);
        std::fflush(stdout);
        return ExitOk;
    }
    PrintLine(QStringLiteral("keys are read from: %1").arg(directories.join(QStringLiteral(", "))));
    // The column header appears only when there is at least one key; otherwise a single "no
    // trusted key" line takes its place.
    if (ring.keys.isEmpty())
        PrintLine(QStringLiteral("no trusted key"));
    else
        PrintLine(QStringLiteral("%1 %2 %3").arg(QStringLiteral("ID"), -16).arg(QStringLiteral("FILE")).arg(QStringLiteral("COMMENT")));
    for (const TrustedKey &k : ring.keys)
        PrintLine(QStringLiteral("%1 %2 %3").arg(k.id, k.file, k.key.comment));
    // Ignored files follow the keys in text mode too, one line each with its reason.
    for (const IgnoredKeyFile &f : ring.ignored)
        PrintLine(QStringLiteral("ignored %1: %2").arg(f.file, f.reason));
    std::fflush(stdout);
    return ExitOk;
}

} // namespace orv::cli
