/*
 * Holds every help text as an array of lines and turns a help code into a HelpText. HelpFor finds
 * the entry by the code's low byte and replaces the Contact and Reference markers with a support
 * line and a line quoting the full code. It joins the lines with CRLF and adds the colours of the
 * entry's style. IsStateHelp tells whether a code is one of seven named state codes.
 */
#include "HelpCatalogue.h"

#include <span>

#include <QStringList>

namespace orv {

namespace {

// Stand-ins for the two lines that are built per call; matched by address, never by text.
constexpr char ContactMarker[] = "";
// Each marker is its own array object, so its address differs from the other marker's and from
// every string literal in the texts.
constexpr char ReferenceMarker[] = "";
// These two pointers are what the texts list and what HelpFor compares each line pointer against.
constexpr const char *Contact = ContactMarker;
constexpr const char *Reference = ReferenceMarker;

// code is the low-byte selector and lines a view of one HelpN array; the span keeps the array's
// length, so no terminating entry is needed.
struct Entry {
    int code;
    HelpStyle style;
    std::span<const char *const> lines;
};

// Every text exactly as the panel's users have always seen it, spelling included.
constexpr const char *Help0[] = {
    "",
    "  Before proceeding ensure that the Orvanta panel is:",
    "     1.  provided with 12V power and it turned on.",
    "     2.  the Orv-Link(K-Link) port is connected to the PC's serial port.",
    "               Orv-Link(K-Link)    PC(9pin D)",
    "               A                           RX(Pin 2)",
    "               B                           TX(Pin 3)",
    "               G                           Com(Pin 5)",
    "",
    "   If your PC does not have a serial port, you will need to purchase a",
    "   USB RS232 serial port. A suitable one is available from Telmark Ltd.",
    Contact,
    "",
    "   Then click 'Load file' and select the firmware file you wish to use.",
};
// Code 1: in a terminal, the sentence about the stop button is replaced by one naming Ctrl-C.
constexpr const char *Help1[] = {
    "",
    "  Please wait whilst the PC searches for the orvanta panel.",
    "",
    "  Press 'Stop Finding' to stop the search.",
};
// Has no contact or reference line. In a terminal, its second button sentence becomes the
// emergency command, split over two lines.
constexpr const char *Help2[] = {
    "",
    "  Could not connect to any Orvanta panels!",
    "  Please ensure that the Orvanta panel is:",
    "     1.  provided with 12V power and it turned on.",
    "     2.  the Orv-Link(K-Link) port is connected to the PC's serial port.",
    "               Orv-Link(K-Link)    PC(9pin D)",
    "               A                           RX(Pin 2)",
    "               B                           TX(Pin 3)",
    "               G                           Com(Pin 5)",
    "",
    "   When ready click 'Find Orvenda's' to try again.",
    "",
    "   If you're sure that the Orvanta is connected and powered but still",
    "   cannot be located (this may occur if a previous update failed or ",
    "   power was lost during updating). Please click on 'Emergency Search'",
};
// Has a contact line but no reference line, so this text never quotes its code.
constexpr const char *Help3[] = {
    "",
    "   Could not find any serial ports! If you're using a USB serial port please ",
    "   ensure that it's connected. Once connected click on 'Find Orvanta's'",
    "",
    "   If your PC does not have a serial port, you will need to purchase a",
    "   USB RS232 serial port. A suitable one is available from Telmark Ltd.",
    Contact,
};
// TerminalHelp matches these five lines, joined, as one window text, so changing any of them
// breaks that replacement.
constexpr const char *Help4[] = {
    "",
    "   Have found multiple panels that could be programmed. Please click",
    "   on the the panel you wish to update.",
    "",
    "   If you wish to update several panels click on the first, allow it",
    "   to program then click on the next, etc.",
};
// Both button sentences are replaced by code 5 entries: one asks for the search again, the other
// for a different package file.
constexpr const char *Help5[] = {
    "",
    "   Could not find correct Orvanta panel!",
    "",
    "   Please ensure that the correct panel is connected.",
    "   Once connected click 'Find Orvenda's' to proceed.",
    "",
    "   Or",
    "",
    "   Please ensure that you've loaded the appropriate firmware file.",
    "   To load a different file click 'Load file'.",
};
// From here most error texts end with Contact and then Reference, giving the support line followed
// by a line quoting the full code.
constexpr const char *Help6[] = {
    "",
    "   Could not comunicate with secondary processor!",
    "   Please turn off the Orvanta's power, wait for 10 seconds,",
    "   then turn it's power on again and start again.",
    "",
    "          If this fails please contact Telmark Ltd.",
    Contact,
    Reference,
};
// Shares its opening lines with Help9; only Help9 goes on to the emergency sentence.
constexpr const char *Help7[] = {
    "",
    "   The Orvanta panel failed to reset please turn off it's power,",
    "   wait for 10 seconds, then turn it's power on again and start again.",
    "",
    "          If this fails please contact Telmark Ltd.",
    Contact,
    Reference,
};
// Success style, drawn black on green.
constexpr const char *Help8[] = {
    "",
    "   Orvanta panel correctely reprogrammed.",
};
// Its emergency sentence, without '!', matches the first AnyCode entry in TerminalHelp.
constexpr const char *Help9[] = {
    "",
    "   The Orvanta panel failed to reset please turn off it's power,",
    "   wait for 10 seconds, then turn it's power on again and start again.",
    "",
    "   If the panel does not respond after this, click 'Emergency Search'",
    "   and follow the instructions provided.",
    "",
    "          If this fails please contact Telmark Ltd.",
    Contact,
    Reference,
};
// The '!' after the button name sets this sentence apart from Help9's; the second AnyCode entry in
// TerminalHelp matches exactly this form.
constexpr const char *Help10[] = {
    "",
    "   The Orvanta panel failed to accept the firmware download, turn off,",
    "   it's power, wait for 10 seconds, then turn it's power on again and",
    "   start again.",
    "",
    "   If the panel does not respond after this, click 'Emergency Search'!",
    "   and follow the instructions provided.",
    "",
    "          If this fails please contact Telmark Ltd.",
    Contact,
    Reference,
};
// Help11 to Help15 and Help17 differ only in their first line; all carry the same emergency
// sentence.
constexpr const char *Help11[] = {
    "",
    "   The Orvanta panel failed to start the firmware download, turn off,",
    "   it's power, wait for 10 seconds, then turn it's power on again and",
    "   start again.",
    "",
    "   If the panel does not respond after this, click 'Emergency Search'",
    "   and follow the instructions provided.",
    "",
    "          If this fails please contact Telmark Ltd.",
    Contact,
    Reference,
};
constexpr const char *Help12[] = {
    "",
    "   The Orvanta panel failed to enter firmware program mode, turn off,",
    "   it's power, wait for 10 seconds, then turn it's power on again and",
    "   start again.",
    "",
    "   If the panel does not respond after this, click 'Emergency Search'",
    "   and follow the instructions provided.",
    "",
    "          If this fails please contact Telmark Ltd.",
    Contact,
    Reference,
};
constexpr const char *Help13[] = {
    "",
    "   The Orvanta panel failed to link with the PC, turn off,",
    "   it's power, wait for 10 seconds, then turn it's power on again and",
    "   start again.",
    "",
    "   If the panel does not respond after this, click 'Emergency Search'",
    "   and follow the instructions provided.",
    "",
    "          If this fails please contact Telmark Ltd.",
    Contact,
    Reference,
};
constexpr const char *Help14[] = {
    "",
    "   The Orvanta panel failed to reset it's secondary system, turn off,",
    "   it's power, wait for 10 seconds, then turn it's power on again and",
    "   start again.",
    "",
    "   If the panel does not respond after this, click 'Emergency Search'",
    "   and follow the instructions provided.",
    "",
    "          If this fails please contact Telmark Ltd.",
    Contact,
    Reference,
};
constexpr const char *Help15[] = {
    "",
    "   The Orvanta panel failed to reply to a secondary reset, turn off,",
    "   it's power, wait for 10 seconds, then turn it's power on again and",
    "   start again.",
    "",
    "   If the panel does not respond after this, click 'Emergency Search'",
    "   and follow the instructions provided.",
    "",
    "          If this fails please contact Telmark Ltd.",
    Contact,
    Reference,
};
// No entry exists for 16 or 19, so those low bytes find no text and HelpFor returns nullopt.
constexpr const char *Help17[] = {
    "",
    "   The Orvanta panel failed to accept the secondary firmware, turn off,",
    "   it's power, wait for 10 seconds, then turn it's power on again and",
    "   start again.",
    "",
    "   If the panel does not respond after this, click 'Emergency Search'",
    "   and follow the instructions provided.",
    "",
    "          If this fails please contact Telmark Ltd.",
    Contact,
    Reference,
};
// Help18, Help20 and Help21 hold the same lines; the file sentence is matched by the third AnyCode
// entry.
constexpr const char *Help18[] = {
    "",
    "   There was a problem with the firmware file, please click 'Load File'",
    "   and try reloading the file.",
    "",
    "          If this fails please contact Telmark Ltd.",
    Contact,
    Reference,
};
constexpr const char *Help20[] = {
    "",
    "   There was a problem with the firmware file, please click 'Load File'",
    "   and try reloading the file.",
    "",
    "          If this fails please contact Telmark Ltd.",
    Contact,
    Reference,
};
constexpr const char *Help21[] = {
    "",
    "   There was a problem with the firmware file, please click 'Load File'",
    "   and try reloading the file.",
    "",
    "          If this fails please contact Telmark Ltd.",
    Contact,
    Reference,
};
// Help22 and Help26 hold the same single line; the programming texts have no contact line.
constexpr const char *Help22[] = {
    "",
    "  Please wait programming main system",
};
constexpr const char *Help23[] = {
    "",
    "  Please wait programming secondary system",
};
// Success style; the sentence about clicking another panel is replaced for code 24.
constexpr const char *Help24[] = {
    "",
    "   Orvanta panel correctely reprogrammed.",
    "",
    "   Click on another Orvanta panel to update it's firmware.",
};
constexpr const char *Help25[] = {
    "",
    "  Please wait whilst the PC searches for the orvanta panels.",
};
constexpr const char *Help26[] = {
    "",
    "  Please wait programming main system",
};
// Its last sentence starts mid-line, so the code 27 entry matches only that line and keeps the
// line before it.
constexpr const char *Help27[] = {
    "",
    "   The Orvanta panel failed to recover after an emergency reprogram,",
    "   turn off it's power, wait for 10 seconds, then turn it's power on",
    "   again and try an emergency serach again.",
    "",
    "          If this fails please contact Telmark Ltd.",
    Contact,
    Reference,
};
// No replacement matches any of its lines, so its terminal text differs from the window text only
// in its line ends.
constexpr const char *Help28[] = {
    "",
    "   The Orvanta panel failed to accept the secondary firmware",
    "    in emergency mode, please contact Telmark Ltd.",
    Contact,
    Reference,
};
// The repair sentence becomes the fix-secondary command; TerminalHelp adds --port when the command
// knows the port.
constexpr const char *Help29[] = {
    "",
    "   There apears to be a problem Orvanta panel's secondary firmware",
    "   Click 'Fix Secondary' to atempt a repair.",
    "",
    "    Please contact Telmark Ltd.",
    Contact,
    Reference,
};
constexpr const char *Help31[] = {
    "",
    "  Please wait whilst the PC atempts to communicate",
    "  with the orvanta panel secondary processor.",
};
constexpr const char *Help32[] = {
    "",
    "  Please wait whilst the PC atempts to restore",
    "  the orvanta panel secondary processor firmware.",
};
constexpr const char *Help33[] = {
    "",
    "  the orvanta panel secondary processor has been restored",
};
constexpr const char *Help34[] = {
    "",
    "   The Orvanta panel failed to recover after an secondary restore,",
    "   turn off it's power, wait for 10 seconds, then turn it's power on",
    "   again and click 'Fix Secondary' again.",
    "",
    "          If this fails please contact Telmark Ltd.",
    Contact,
    Reference,
};
// Names no button, so a terminal shows it unchanged apart from line ends.
constexpr const char *Help35[] = {
    "",
    "   The Orvanta panel did not report the new firmware after the update,",
    "   turn off its power, wait for 10 seconds, then turn its power on",
    "   again and run the update again.",
    "",
    "          If this fails please contact Telmark Ltd.",
    Contact,
    Reference,
};
// For code 36, a replacement with a null window swaps this entire text for one terminal sentence.
constexpr const char *Help36[] = {
    "",
    "  The search was stopped.",
    "",
    "  Click on a panel marked for update to program it,",
    "  or click 'Find Orvenda's' to search again.",
};
// Each code appears once. Find returns the first match, so a repeated code would hide the later
// entry. Codes 16, 19 and 30 have no text.
constexpr Entry Catalogue[] = {
    {0, HelpStyle::Info, Help0},
    {1, HelpStyle::Info, Help1},
    {2, HelpStyle::Error, Help2},
    {3, HelpStyle::Error, Help3},
    {4, HelpStyle::Info, Help4},
    {5, HelpStyle::Error, Help5},
    {6, HelpStyle::Error, Help6},
    {7, HelpStyle::Error, Help7},
    {8, HelpStyle::Success, Help8},
    {9, HelpStyle::Error, Help9},
    {10, HelpStyle::Error, Help10},
    {11, HelpStyle::Error, Help11},
    {12, HelpStyle::Error, Help12},
    {13, HelpStyle::Error, Help13},
    {14, HelpStyle::Error, Help14},
    {15, HelpStyle::Error, Help15},
    {17, HelpStyle::Error, Help17},
    {18, HelpStyle::Error, Help18},
    {20, HelpStyle::Error, Help20},
    {21, HelpStyle::Error, Help21},
    {22, HelpStyle::Info, Help22},
    {23, HelpStyle::Info, Help23},
    {24, HelpStyle::Success, Help24},
    {25, HelpStyle::Info, Help25},
    {26, HelpStyle::Info, Help26},
    {27, HelpStyle::Error, Help27},
    {28, HelpStyle::Error, Help28},
    {29, HelpStyle::Error, Help29},
    {31, HelpStyle::Info, Help31},
    {32, HelpStyle::Info, Help32},
    {33, HelpStyle::Info, Help33},
    {34, HelpStyle::Error, Help34},
    {35, HelpStyle::Error, Help35},
    {36, HelpStyle::Info, Help36},
};

struct StyleColours {
    ColorValue fore;
    ColorValue back;
};

// Every HelpStyle value has a case; the return after the switch covers a value outside the
// enumeration.
StyleColours ColoursOf(HelpStyle style)
{
    switch (style) {
    case HelpStyle::Info:
        return {Colour::TooltipText, Colour::TooltipBackground};
    case HelpStyle::Error:
        return {Colour::White, Colour::Red};
    case HelpStyle::Success:
        return {Colour::Black, Colour::Green};
    }
    return {Colour::TooltipText, Colour::TooltipBackground};
}

// Linear search over the catalogue's entries; nullptr for a selector without text.
const Entry *Find(int selector)
{
    for (const Entry &e : Catalogue)
        if (e.code == selector)
            return &e;
    return nullptr;
}

// Built from the given contact on each call, so the support line follows the current settings.
QString ContactLine(const SupportContact &contact)
{
    return QStringLiteral("       (email:") + contact.email + QStringLiteral("      phone:") + contact.phone
           + QLatin1Char(')');
}

// Quotes the code as HelpFor received it, not its low byte: 258 is quoted as 258 although the text
// shown is Help2's.
QString ReferenceLine(Integer code)
{
    return QStringLiteral("          quoting 'Orvanta firmware problem ") + QString::number(code)
           + QLatin1Char('\'');
}

} // namespace

std::optional<HelpText> HelpFor(int ThisHelp, const SupportContact &contact)
{
    // Help codes are 16-bit; the low byte picks the text, the whole code is quoted.
    const Integer code = static_cast<Integer>(ThisHelp);
    // The cast keeps the low 16 bits, then & 0xFF keeps the low byte: 0x0102 finds Help2.
    const Entry *entry = Find(static_cast<std::uint16_t>(code) & 0xFF);
    if (!entry)
        return std::nullopt;

    QStringList lines;
    for (const char *line : entry->lines) {
        // Markers are compared by pointer; every other line, a blank one included, is copied as
        // Latin-1 text.
        if (line == Contact)
            lines << ContactLine(contact);
        else if (line == Reference)
            lines << ReferenceLine(code);
        else
            lines << QString::fromLatin1(line);
    }
    const StyleColours colours = ColoursOf(entry->style);
    // The CRLF join is what TerminalHelp later turns back into LF.
    return HelpText{entry->style, colours.fore, colours.back, lines.join(QStringLiteral("\r\n"))};
}

} // namespace orv

namespace orv {

// True only for the seven codes listed, compared on the whole code rather than the low byte, so
// 0x0101 never counts as state help even where SearchingHelp is 1.
bool IsStateHelp(int code)
{
    static constexpr int states[] = {SearchingHelp,  WritingMainHelp,     WritingSecondaryHelp, ChoosingFamilyHelp,
                                     RecoveringHelp, RepairSearchingHelp, RepairWritingHelp};
    for (int state : states)
        if (code == state)
            return true;
    return false;
}

} // namespace orv
