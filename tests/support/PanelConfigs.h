#pragma once
// Simulated panels the protocol tests use again and again.
#include <array>

#include "PanelModel.h"

namespace orv::test {

inline constexpr int SecBlockWords = 8; // a 16-byte block covers 8 word addresses

inline sim::PanelConfig Panel(Byte type, const char *setting, std::array<Byte, 2> sec = {2, 5},
                              std::array<Byte, 4> serial = {0, 0, 0, 42}, std::array<Byte, 2> main = {3, 17})
{
    sim::PanelConfig c;
    c.type = type;
    c.lineSetting = QString::fromLatin1(setting);
    c.secCode = sec;
    c.secondaryPresent = !(sec[0] == 0 && sec[1] == 0);
    c.serial = serial;
    c.mainCode = main;
    return c;
}

// A panel that answers identification at 9600,n (found at the first setting of a sweep).
inline sim::PanelConfig QuickPanel()
{
    sim::PanelConfig c;
    c.type = 0;
    c.mainCode = {3, 17};
    c.secCode = {2, 5};
    c.serial = {0, 0, 0, 42};
    c.lineSetting = QStringLiteral("9600,n,8,2");
    return c;
}

} // namespace orv::test
