#include "CliCommands.h"

#include "CliReporter.h"
#include "Commands.h"

namespace orv::cli {

namespace {

struct Command {
    const char *name;
    int (*run)(const Arguments &args);
};

constexpr Command CommandTable[] = {
    {"ports", Ports},
    {"search", Search},
    {"update", Update},
    {"emergency", Emergency},
    {"fix-secondary", FixSecondary},
    {"inspect", Inspect},
    {"pack", Pack},
    {"history", History},
    {"keys", Keys},
};

} // namespace

int Run(const Arguments &args)
{
    for (const Command &command : CommandTable)
        if (args.command == QLatin1String(command.name))
            return command.run(args);
    Reporter::error(QStringLiteral("unknown command \"%1\"").arg(args.command));
    return ExitUsage;
}

} // namespace orv::cli
