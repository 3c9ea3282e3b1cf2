#pragma once
#include <QString>

namespace orv {

// "<program> <major>.<minor>.<revision>", the first line of every --version answer.
QString ProgramVersionText(const char *program);

// The window program's --help text.
QString UpdateProgramHelp();

// Answers --version/-V and --help/-h given as the only argument, before anything else starts (no
// display, no working directories). Gives the exit status when it answered, -1 otherwise.
int AnswerInformationOption(int argc, char **argv, const char *program, const QString &help);

} // namespace orv
