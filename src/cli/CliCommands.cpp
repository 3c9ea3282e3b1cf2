#include "CliCommands.h"

#include "CliReporter.h"
#include "Commands.h"
#include "AppSettingsFile.h"
#include "StartUp.h"

namespace orv::cli {

namespace {

struct Command {
    const char *name;
    int (*run)(const Arguments &args);
    bool preparesItself = true; // checks and tidies AppPath as it sets up the working directories
};

constexpr Command CommandTable[] = {
    {"ports", Ports},
    {"search", Search},
    {"update", Update},
    {"station", Station},
    {"emergency", Emergency},
    {"fix-secondary", FixSecondary},
    {"inspect", Inspect},
    {"pack", Pack, false},
    {"history", History, false},
    {"keys", Keys, false},
};

// The commands that make no working directories still refuse an untrusted program directory, and
// tidy what a killed run left: its decrypted images and its history line.
bool CheckedAndTidied()
{
    QString failedDir, reason;
    QStringList notices;
    if (!CheckAndTidyAppPath(ResolveAppPath(), &failedDir, &reason, &notices)) {
        Reporter::error(QStringLiteral("cannot use %1: %2").arg(failedDir, reason));
        return false;
    }
    for (const QString &notice : notices)
        Reporter::error(notice);
    return true;
}

} // namespace

int Run(const Arguments &args)
{
    for (const Command &command : CommandTable) {
        if (args.command != QLatin1String(command.name))
            continue;
        if (!command.preparesItself && !CheckedAndTidied())
            return ExitFailed;
        return command.run(args);
    }
    Reporter::error(QStringLiteral("unknown command \"%1\"").arg(args.command));
    return ExitUsage;
}

} // namespace orv::cli
