#pragma once
#include "Types.h"

namespace orv {

// Enabled state of the main window's seven command buttons.
struct ButtonStates {
    bool Load = true;
    bool Find = false;
    bool Stopper = false;
    bool Emergency = false;
    bool SecReprog = false;
    bool CommandAbout = true;
    bool Done = true;

    friend bool operator==(const ButtonStates &, const ButtonStates &) = default;
};

// Sets all seven buttons for a mode 0..4; any other mode changes nothing (returns false then).
bool SubLockButtons(ButtonStates &buttons, Integer ToThisMode);

// While a search runs only Stop is offered; About and Fix Secondary keep what they had.
void ApplySearchState(ButtonStates &buttons, bool State);

} // namespace orv
