#pragma once
#include "CliArguments.h"

namespace orv::cli {

// Exit statuses: the job succeeded; it failed (last line "help N"); the call was wrong.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;

int Run(const Arguments &args);

} // namespace orv::cli
