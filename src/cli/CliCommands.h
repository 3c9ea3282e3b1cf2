#pragma once
#include "CliArguments.h"

namespace orv::cli {

// Exit statuses: the job succeeded; it failed (last line "help N"); the call was wrong; a signal
// stopped the command before its job was done (a stopped search, a run ended by a second signal).
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitInterrupted = 130;

int Run(const Arguments &args);

} // namespace orv::cli
