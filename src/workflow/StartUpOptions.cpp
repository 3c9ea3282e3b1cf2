/*
 * Answers the two information options before any start-up work, printing the version line or a
 * help text to standard output.
 */
#include "StartUpOptions.h"

#include <cstdio>
#include <cstring>

#include "Version.h"

namespace orv {

QString ProgramVersionText(const char *program)
{
    return QStringLiteral("%1 %2.%3.%4").arg(QLatin1String(program)).arg(VersionMajor).arg(VersionMinor).arg(VersionRevision);
}

QString UpdateProgramHelp()
{
    return QStringLiteral(
        "usage: orvanta-update [PACKAGE]\n"
        "Updates the firmware of Orvanta panels on the serial ports. With PACKAGE (an .OVF file),\n"
        "the tool loads it and searches the ports at once.\n"
        "\n"
        "  -h, --help      show this help and exit\n"
        "  -V, --version   show the version and exit\n"
        "\n"
        "Files: OrvantaUpdate.ini (settings, [Ports]), Library/, Temp/ and History/ live beside a copy\n"
        "that can write its own directory; an installed copy keeps them in ~/.local/share/OrvantaUpdate/.\n"
        "Environment: ORVANTA_APP_DIR (use this directory instead), ORVANTA_TRACE (trace file).\n"
        "See orvanta-update(1).\n");
}

int AnswerInformationOption(int argc, char **argv, const char *program, const QString &help)
{
    // Only a lone argument counts: `--help extra` gives argc 3 and -1, so the caller carries on
    // with its normal start-up.
    if (argc != 2)
        return -1;
    const char *arg = argv[1];
    if (!std::strcmp(arg, "--version") || !std::strcmp(arg, "-V")) {
        // Converted with the local 8-bit encoding, because the text goes to the terminal through C
        // stdio.
        std::printf("%s\n", ProgramVersionText(program).toLocal8Bit().constData());
        return 0;
    }
    if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
        std::fputs(help.toLocal8Bit().constData(), stdout);
        return 0;
    }
    // Any other single argument, such as a package path, is left to the caller.
    return -1;
}

} // namespace orv
