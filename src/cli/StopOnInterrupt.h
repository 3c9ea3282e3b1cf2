#pragma once
#include <functional>

#include <QString>
#include <QStringList>

#include "CommandContext.h"
#include "Interrupts.h"

namespace orv::cli {

// Ends the process now, after a second interrupt: the command's own job directory goes with it,
// since no destructor runs past this.
// `alsoRemove`: the job directories of runs on other threads, which never get to them.
[[noreturn]] void EndAtOnce(const Context &c, int status, const QStringList &alsoRemove = {});

// Searches every port, then empties Temp. While the search runs, the first interrupt (Ctrl-C,
// kill, a closed terminal) stops it; a second one ends the command at once: nothing has been
// written to a panel. False when an interrupt stopped it.
bool SearchPorts(Context &c, Interrupts &interrupts);

// A recovery command: the first interrupt stops a search, lets the panel being written finish and
// starts nothing new; a second one says what the panel was left as (`leftBehind` of its COM number),
// records the run and ends at once.
void StopRecoveryOnInterrupt(Context &c, Interrupts &interrupts, UpdateWorkflow &workflow,
                             std::function<QString(int com)> leftBehind);

} // namespace orv::cli
