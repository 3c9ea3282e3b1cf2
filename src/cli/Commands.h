#pragma once
#include "CliArguments.h"
#include "HistoryCommand.h"
#include "KeysCommand.h"

namespace orv::cli {

// `ports`: COM numbers, their devices and adapters, and whether each opens; no search.
int Ports(const Arguments &args);
// `search [PACKAGE]`: the panels on every port; with a package, which of them it may update.
int Search(const Arguments &args);
// `update PACKAGE`: the panels the package may update, each programmed on its own thread.
int Update(const Arguments &args);
// `station PACKAGE`: watches ports and updates every panel connected to them until interrupted.
int Station(const Arguments &args);
// `emergency --model M`: recovers a panel stuck in its bootloader.
int Emergency(const Arguments &args);
// `fix-secondary PACKAGE`: the secondary processor of a panel whose search said it needs a repair.
int FixSecondary(const Arguments &args);
// `inspect PACKAGE`: the package's details and both images; touches no panel.
int Inspect(const Arguments &args);
// `pack ... MAIN.hex SEC.hex`: a package, or the two image files alone, from Intel HEX.
int Pack(const Arguments &args);

} // namespace orv::cli
