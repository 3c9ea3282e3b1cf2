#pragma once
#include <optional>
#include <QString>
#include "Types.h"

namespace orv {

enum class HelpStyle { Info, Error, Success };

struct HelpText {
    HelpStyle style;
    ColorValue foreColor; // as stored: 80000017 for info, FFFFFF for error, 0 for success
    ColorValue backColor; // as stored: 80000018 for info, FF for error, FF00 for success
    QString caption;      // lines joined with CR LF; starts with CR LF, never ends with it
};

// An update wrote both processors, but the panel's identification afterwards does not carry the
// package's main and secondary codes.
inline constexpr int NewFirmwareNotReported = 35;
// The user stopped the search: nothing is programmed until a panel is clicked.
inline constexpr int SearchStopped = 36;

// Codes that show what is going on rather than how something ended: a face shows each as it
// comes, and the one for the outcome at the end.
inline constexpr int SearchingHelp = 1;
inline constexpr int WritingMainHelp = 22;
inline constexpr int WritingSecondaryHelp = 23;
inline constexpr int ChoosingFamilyHelp = 25;
inline constexpr int RecoveringHelp = 26;
inline constexpr int RepairSearchingHelp = 31;
inline constexpr int RepairWritingHelp = 32;
bool IsStateHelp(int code);

struct SupportContact {
    QString email;
    QString phone;
};

// The catalogue entry for a help code: the low eight bits select the text, the reference line
// quotes the whole code. No value for a code outside the catalogue (nothing is to change then).
std::optional<HelpText> HelpFor(int ThisHelp, const SupportContact &contact);

} // namespace orv
