#pragma once
#include <array>
#include <string_view>

#include <QString>
#include "Types.h"

namespace orv {

// The fifteen line settings every search steps through, in this order.
inline constexpr std::array<std::string_view, 15> LineSettings = {
    "9600,n,8,2",   "9600,e,8,2",   "9600,o,8,2",   "19200,n,8,2",  "19200,e,8,2",
    "19200,o,8,2",  "38400,n,8,2",  "38400,e,8,2",  "38400,o,8,2",  "57600,n,8,2",
    "57600,e,8,2",  "57600,o,8,2",  "115200,n,8,2", "115200,e,8,2", "115200,o,8,2"};

// Port-label caption while the line setting of the same index is tried.
inline constexpr std::array<std::string_view, 15> SearchCaptions = {
    "Search 9K6,none",   "Search 9K6,even",   "Search 9K6,odd",   "Search 19K2,none",
    "Search 19K2,even",  "Search 19K2,odd",   "Search 38K4,none", "Search 38K4,even",
    "Search 38K4,odd",   "Search 57K6,none",  "Search 57K6,even", "Search 57K6,odd",
    "Search 115K2,none", "Search 115K2,even", "Search 115K2,odd"};

// The identification request: "ORVSETUP".
inline constexpr std::array<Byte, 8> SetupMagic = {'O', 'R', 'V', 'S', 'E', 'T', 'U', 'P'};

// Acknowledged commands, the bootloader and the emergency search all talk at this setting.
inline constexpr std::string_view NormalLinkSetting = "38400,n,8,2";

// The tables hold Latin-1 text; the ports and labels take QString.
inline QString TableText(std::string_view s)
{
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

} // namespace orv
