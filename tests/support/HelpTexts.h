/*
 * Writes out the expected help captions by hand, so tests can compare them with what the program
 * shows. Catalogue holds one Row per help code. RowFor finds a row by its code. Expected turns a
 * row into final text by putting a contact line in place of each @C marker and a reference line in
 * place of each @R marker. Both lines come from the helpers at the top, so their spacing is fixed
 * in one place. The tests pass in the support address and phone, and the code to quote.
 */
#pragma once
// Every help text as the users must see it, written out by hand; lines joined with CR LF.
#include <QString>

#include "HelpCatalogue.h"

namespace helptexts {

// The contact line for the given support address and phone.
inline QString ContactLine(const QString &email, const QString &phone)
{
    // Seven leading spaces, then the address and phone in fixed labelled fields with six spaces
    // between them. The result is the contact line that replaces @C.
    return QStringLiteral("       (email:%1      phone:%2)").arg(email, phone);
}

inline QString ReferenceLine(int code)
{
    // Ten leading spaces, then the quoted problem phrase ending in the given number. For example,
    // code 27 ends the line with "problem 27'".
    return QStringLiteral("          quoting 'Orvanta firmware problem %1'").arg(code);
}

// One expected help caption. Here code is the selector that RowFor matches, and style is the kind
// of message the catalogue expects for that code.
struct Row {
    int code;
    orv::HelpStyle style;
    const char *caption; // @C: contact line, @R: reference line
};

// Holds 34 rows in ascending code order from 0 to 36. Codes 16, 19 and 30 have no row. Every
// caption starts with CR LF and uses CR LF between lines. Rows 18, 20 and 21 share one caption,
// and so do rows 22 and 26. Rows 0 and 3 carry only @C. Rows 1, 2, 4, 5, 8, 22 to 26, 31 to 33 and
// 36 carry no marker at all. The other error rows end with @C then @R on separate lines.
inline const Row Catalogue[] = {
    {0, orv::HelpStyle::Info, "\r\n  Before proceeding ensure that the Orvanta panel is:\r\n     1.  provided with 12V power and it turned on.\r\n     2.  the Orv-Link(K-Link) port is connected to the PC's serial port.\r\n               Orv-Link(K-Link)    PC(9pin D)\r\n               A                           RX(Pin 2)\r\n               B                           TX(Pin 3)\r\n               G                           Com(Pin 5)\r\n\r\n   If your PC does not have a serial port, you will need to purchase a\r\n   USB RS232 serial port. A suitable one is available from Telmark Ltd.\r\n@C\r\n\r\n   Then click 'Load file' and select the firmware file you wish to use."},
    {1, orv::HelpStyle::Info, "\r\n  Please wait whilst the PC searches for the orvanta panel.\r\n\r\n  Press 'Stop Finding' to stop the search."},
    {2, orv::HelpStyle::Error, "\r\n  Could not connect to any Orvanta panels!\r\n  Please ensure that the Orvanta panel is:\r\n     1.  provided with 12V power and it turned on.\r\n     2.  the Orv-Link(K-Link) port is connected to the PC's serial port.\r\n               Orv-Link(K-Link)    PC(9pin D)\r\n               A                           RX(Pin 2)\r\n               B                           TX(Pin 3)\r\n               G                           Com(Pin 5)\r\n\r\n   When ready click 'Find Orvenda's' to try again.\r\n\r\n   If you're sure that the Orvanta is connected and powered but still\r\n   cannot be located (this may occur if a previous update failed or \r\n   power was lost during updating). Please click on 'Emergency Search'"},
    {3, orv::HelpStyle::Error, "\r\n   Could not find any serial ports! If you're using a USB serial port please \r\n   ensure that it's connected. Once connected click on 'Find Orvanta's'\r\n\r\n   If your PC does not have a serial port, you will need to purchase a\r\n   USB RS232 serial port. A suitable one is available from Telmark Ltd.\r\n@C"},
    {4, orv::HelpStyle::Info, "\r\n   Have found multiple panels that could be programmed. Please click\r\n   on the the panel you wish to update.\r\n\r\n   If you wish to update several panels click on the first, allow it\r\n   to program then click on the next, etc."},
    {5, orv::HelpStyle::Error, "\r\n   Could not find correct Orvanta panel!\r\n\r\n   Please ensure that the correct panel is connected.\r\n   Once connected click 'Find Orvenda's' to proceed.\r\n\r\n   Or\r\n\r\n   Please ensure that you've loaded the appropriate firmware file.\r\n   To load a different file click 'Load file'."},
    {6, orv::HelpStyle::Error, "\r\n   Could not comunicate with secondary processor!\r\n   Please turn off the Orvanta's power, wait for 10 seconds,\r\n   then turn it's power on again and start again.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {7, orv::HelpStyle::Error, "\r\n   The Orvanta panel failed to reset please turn off it's power,\r\n   wait for 10 seconds, then turn it's power on again and start again.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {8, orv::HelpStyle::Success, "\r\n   Orvanta panel correctely reprogrammed."},
    {9, orv::HelpStyle::Error, "\r\n   The Orvanta panel failed to reset please turn off it's power,\r\n   wait for 10 seconds, then turn it's power on again and start again.\r\n\r\n   If the panel does not respond after this, click 'Emergency Search'\r\n   and follow the instructions provided.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {10, orv::HelpStyle::Error, "\r\n   The Orvanta panel failed to accept the firmware download, turn off,\r\n   it's power, wait for 10 seconds, then turn it's power on again and\r\n   start again.\r\n\r\n   If the panel does not respond after this, click 'Emergency Search'!\r\n   and follow the instructions provided.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {11, orv::HelpStyle::Error, "\r\n   The Orvanta panel failed to start the firmware download, turn off,\r\n   it's power, wait for 10 seconds, then turn it's power on again and\r\n   start again.\r\n\r\n   If the panel does not respond after this, click 'Emergency Search'\r\n   and follow the instructions provided.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {12, orv::HelpStyle::Error, "\r\n   The Orvanta panel failed to enter firmware program mode, turn off,\r\n   it's power, wait for 10 seconds, then turn it's power on again and\r\n   start again.\r\n\r\n   If the panel does not respond after this, click 'Emergency Search'\r\n   and follow the instructions provided.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {13, orv::HelpStyle::Error, "\r\n   The Orvanta panel failed to link with the PC, turn off,\r\n   it's power, wait for 10 seconds, then turn it's power on again and\r\n   start again.\r\n\r\n   If the panel does not respond after this, click 'Emergency Search'\r\n   and follow the instructions provided.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {14, orv::HelpStyle::Error, "\r\n   The Orvanta panel failed to reset it's secondary system, turn off,\r\n   it's power, wait for 10 seconds, then turn it's power on again and\r\n   start again.\r\n\r\n   If the panel does not respond after this, click 'Emergency Search'\r\n   and follow the instructions provided.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {15, orv::HelpStyle::Error, "\r\n   The Orvanta panel failed to reply to a secondary reset, turn off,\r\n   it's power, wait for 10 seconds, then turn it's power on again and\r\n   start again.\r\n\r\n   If the panel does not respond after this, click 'Emergency Search'\r\n   and follow the instructions provided.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {17, orv::HelpStyle::Error, "\r\n   The Orvanta panel failed to accept the secondary firmware, turn off,\r\n   it's power, wait for 10 seconds, then turn it's power on again and\r\n   start again.\r\n\r\n   If the panel does not respond after this, click 'Emergency Search'\r\n   and follow the instructions provided.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {18, orv::HelpStyle::Error, "\r\n   There was a problem with the firmware file, please click 'Load File'\r\n   and try reloading the file.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {20, orv::HelpStyle::Error, "\r\n   There was a problem with the firmware file, please click 'Load File'\r\n   and try reloading the file.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {21, orv::HelpStyle::Error, "\r\n   There was a problem with the firmware file, please click 'Load File'\r\n   and try reloading the file.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {22, orv::HelpStyle::Info, "\r\n  Please wait programming main system"},
    {23, orv::HelpStyle::Info, "\r\n  Please wait programming secondary system"},
    {24, orv::HelpStyle::Success, "\r\n   Orvanta panel correctely reprogrammed.\r\n\r\n   Click on another Orvanta panel to update it's firmware."},
    {25, orv::HelpStyle::Info, "\r\n  Please wait whilst the PC searches for the orvanta panels."},
    {26, orv::HelpStyle::Info, "\r\n  Please wait programming main system"},
    {27, orv::HelpStyle::Error, "\r\n   The Orvanta panel failed to recover after an emergency reprogram,\r\n   turn off it's power, wait for 10 seconds, then turn it's power on\r\n   again and try an emergency serach again.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {28, orv::HelpStyle::Error, "\r\n   The Orvanta panel failed to accept the secondary firmware\r\n    in emergency mode, please contact Telmark Ltd.\r\n@C\r\n@R"},
    {29, orv::HelpStyle::Error, "\r\n   There apears to be a problem Orvanta panel's secondary firmware\r\n   Click 'Fix Secondary' to atempt a repair.\r\n\r\n    Please contact Telmark Ltd.\r\n@C\r\n@R"},
    {31, orv::HelpStyle::Info, "\r\n  Please wait whilst the PC atempts to communicate\r\n  with the orvanta panel secondary processor."},
    {32, orv::HelpStyle::Info, "\r\n  Please wait whilst the PC atempts to restore\r\n  the orvanta panel secondary processor firmware."},
    {33, orv::HelpStyle::Info, "\r\n  the orvanta panel secondary processor has been restored"},
    {34, orv::HelpStyle::Error, "\r\n   The Orvanta panel failed to recover after an secondary restore,\r\n   turn off it's power, wait for 10 seconds, then turn it's power on\r\n   again and click 'Fix Secondary' again.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {35, orv::HelpStyle::Error, "\r\n   The Orvanta panel did not report the new firmware after the update,\r\n   turn off its power, wait for 10 seconds, then turn its power on\r\n   again and run the update again.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {36, orv::HelpStyle::Info, "\r\n  The search was stopped.\r\n\r\n  Click on a panel marked for update to program it,\r\n  or click 'Find Orvenda's' to search again."},
};

// Scans the table from the start and returns the first row whose code equals selector. Codes with
// no row, such as 16, 19, 30 or any negative number, give nullptr, so callers must check before
// passing the row to Expected.
inline const Row *RowFor(int selector)
{
    for (const Row &r : Catalogue)
        if (r.code == selector)
            return &r;
    return nullptr;
}

// Here wholeCode is taken apart from row.code, so the reference line can quote a number other than
// the selector that found the row.
inline QString Expected(const Row &row, int wholeCode, const QString &contactLine)
{
    QString s = QString::fromLatin1(row.caption);
    // QString::replace swaps every occurrence, so a caption with several markers gets each one
    // filled. Captions without markers come back exactly as written in the table.
    s.replace(QLatin1String("@C"), contactLine);
    s.replace(QLatin1String("@R"), ReferenceLine(wholeCode));
    return s;
}

} // namespace helptexts
