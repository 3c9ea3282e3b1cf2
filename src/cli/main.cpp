/*
 * Entry point of orvanta-cli. With no arguments it prints usage to stderr and exits with the usage
 * status; --help or -h prints usage to stdout. A lone --version or -V prints the version. Anything
 * else is parsed, and either reported as a usage error or handed to Run.
 */
#include <csignal>

#include <QCoreApplication>

#include "CliArguments.h"
#include "CliCommands.h"
#include "CliReporter.h"
#include "StartUpOptions.h"

int main(int argc, char *argv[])
{
#ifdef Q_OS_UNIX
    // A closed pipe or terminal on stdout or stderr never ends a run: the write fails and is dropped.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    // Drops the program name so that the first element is the command.
    args.removeFirst();
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        std::fputs(orv::cli::UsageText().toLocal8Bit().constData(), args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? orv::cli::ExitUsage : orv::cli::ExitOk;
    }
    // --version counts only as the sole argument; with other words it goes to the parser.
    if (args.size() == 1 && (args.first() == QLatin1String("--version") || args.first() == QLatin1String("-V"))) {
        std::printf("%s\n", orv::ProgramVersionText("orvanta-cli").toLocal8Bit().constData());
        return orv::cli::ExitOk;
    }
    QString error;
    const auto parsed = orv::cli::ParseArguments(args, &error);
    if (!parsed) {
        orv::cli::Reporter::error(error + QStringLiteral(" (orvanta-cli --help lists the commands)"));
        return orv::cli::ExitUsage;
    }
    return orv::cli::Run(*parsed);
}
