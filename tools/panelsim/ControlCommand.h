#pragma once
#include <QString>

#include "PanelModel.h"

namespace orv::sim {

// One line of the simulator's control channel:
//   attach COM<n> KEYS   a panel made from KEYS (the keys of --panel but com, separated by blanks
//                        or ';') is put on the port's cable, in place of the one there
//   detach COM<n>        the panel is taken off: the port still opens, nothing answers
//   unplug COM<n>        the port's device leaves the system
//   plug COM<n>          it comes back, with whatever is on its cable
struct ControlCommand {
    enum class Verb { Attach, Detach, Unplug, Plug };
    Verb verb = Verb::Attach;
    int com = 0;
    PanelConfig panel; // attach only
};

bool ParseControlCommand(const QString &line, ControlCommand &command, QString *error);

} // namespace orv::sim
