#include "ButtonModes.h"

#include <array>

namespace orv {

namespace {

constexpr bool on = true;
constexpr bool off = false;

// Buttons switch together by mode so a long panel conversation cannot be re-entered by a click.
// Columns: Load, Find, Stopper, Emergency, SecReprog, CommandAbout, Done.
constexpr std::array<ButtonStates, 5> ModeTable = {{
    {on, off, off, off, off, on, on},      // 0 no package loaded
    {on, on, off, on, off, on, on},        // 1 package loaded, idle
    {off, off, on, off, off, off, off},    // 2 search about to start: only Stop
    {off, off, off, off, off, off, off},   // 3 everything locked
    {on, on, off, on, on, on, on},         // 4 package loaded, secondary repair offered
}};

} // namespace

bool SubLockButtons(ButtonStates &buttons, Integer ToThisMode)
{
    if (ToThisMode < 0 || ToThisMode >= Integer(ModeTable.size()))
        return false;
    buttons = ModeTable[ToThisMode];
    return true;
}

void ApplySearchState(ButtonStates &buttons, bool State)
{
    buttons.Find = !State;
    buttons.Emergency = !State;
    buttons.Load = !State;
    buttons.Done = !State;
    buttons.Stopper = State;
}

} // namespace orv
