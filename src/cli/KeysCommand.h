#pragma once
#include "CliArguments.h"

namespace orv::cli {

// `keys [--json]`: the keys trusted to sign packages (ID, file, comment) and the key files
// ignored, each with why.
int Keys(const Arguments &args);

} // namespace orv::cli
