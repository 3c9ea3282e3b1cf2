#pragma once
// The tests' way to the pass-through's exchanges one by one.
#include "SecondaryProgrammer.h"

namespace orv {

struct SecondaryProgrammerAccess {
    static LinkOutcome reset(SecondaryProgrammer &s) { return s.reset(); }
    static Exchange sendBlock(SecondaryProgrammer &s, Integer block) { return s.sendBlock(block); }
    static QByteArray lastFrame(const SecondaryProgrammer &s) { return s.lastFrame(); }
};

} // namespace orv
