#pragma once
#include "CliArguments.h"

namespace orv::cli {

// `history [--json] [--last N]`: the programming runs the update history holds, oldest first.
int History(const Arguments &args);

} // namespace orv::cli
