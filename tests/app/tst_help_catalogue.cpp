/*
 * Tests HelpFor, which turns a status code and a support contact into an optional help text with
 * its style and two colours. The local table Catalogue holds every expected caption, with @C and
 * @R marking where the contact line and the reference line go. RowFor finds a row by its selector,
 * and Expected expands the markers: the contact line from the fixed Contact, the reference line
 * from the whole code as a 16-bit number. The slots check that the low byte of a code picks the
 * text and that codes without a row yield no value. They also check the shape common to all
 * captions and that the contact line follows the settings passed in.
 */
#include <QtTest>

#include "HelpCatalogue.h"

using namespace orv;

namespace {

// A fixed contact, so that ContactLine below is the exact text HelpFor must produce for it.
const SupportContact Contact{QStringLiteral("help@example.test"), QStringLiteral("0123 456")};
// The spacing is exact: seven spaces before the opening parenthesis and six between the two
// fields.
const QString ContactLine = QStringLiteral("       (email:help@example.test      phone:0123 456)");

// %1 is the decimal code, so a negative code keeps its minus sign; code -247 is quoted as "problem
// -247'".
QString ReferenceLine(int code)
{
    return QStringLiteral("          quoting 'Orvanta firmware problem %1'").arg(code);
}

// One catalogue entry: its selector code, its style and its caption in Latin-1, with CR LF line
// ends.
struct Row {
    int code;
    HelpStyle style;
    // Each marker stands on its own line in the captions, so replacing it keeps the CR LF line
    // breaks around it.
    const char *caption; // @C: contact line, @R: reference line
};

// Every catalogue text as the users must see it, lines joined with CR LF.
const Row Catalogue[] = {
    {0, HelpStyle::Info, "\r\n  Before proceeding ensure that the Orvanta panel is:\r\n     1.  provided with 12V power and it turned on.\r\n     2.  the Orv-Link(K-Link) port is connected to the PC's serial port.\r\n               Orv-Link(K-Link)    PC(9pin D)\r\n               A                           RX(Pin 2)\r\n               B                           TX(Pin 3)\r\n               G                           Com(Pin 5)\r\n\r\n   If your PC does not have a serial port, you will need to purchase a\r\n   USB RS232 serial port. A suitable one is available from Telmark Ltd.\r\n@C\r\n\r\n   Then click 'Load file' and select the firmware file you wish to use."},
    {1, HelpStyle::Info, "\r\n  Please wait whilst the PC searches for the orvanta panel.\r\n\r\n  Press 'Stop Finding' to stop the search."},
    {2, HelpStyle::Error, "\r\n  Could not connect to any Orvanta panels!\r\n  Please ensure that the Orvanta panel is:\r\n     1.  provided with 12V power and it turned on.\r\n     2.  the Orv-Link(K-Link) port is connected to the PC's serial port.\r\n               Orv-Link(K-Link)    PC(9pin D)\r\n               A                           RX(Pin 2)\r\n               B                           TX(Pin 3)\r\n               G                           Com(Pin 5)\r\n\r\n   When ready click 'Find Orvenda's' to try again.\r\n\r\n   If you're sure that the Orvanta is connected and powered but still\r\n   cannot be located (this may occur if a previous update failed or \r\n   power was lost during updating). Please click on 'Emergency Search'"},
    {3, HelpStyle::Error, "\r\n   Could not find any serial ports! If you're using a USB serial port please \r\n   ensure that it's connected. Once connected click on 'Find Orvanta's'\r\n\r\n   If your PC does not have a serial port, you will need to purchase a\r\n   USB RS232 serial port. A suitable one is available from Telmark Ltd.\r\n@C"},
    {4, HelpStyle::Info, "\r\n   Have found multiple panels that could be programmed. Please click\r\n   on the the panel you wish to update.\r\n\r\n   If you wish to update several panels click on the first, allow it\r\n   to program then click on the next, etc."},
    {5, HelpStyle::Error, "\r\n   Could not find correct Orvanta panel!\r\n\r\n   Please ensure that the correct panel is connected.\r\n   Once connected click 'Find Orvenda's' to proceed.\r\n\r\n   Or\r\n\r\n   Please ensure that you've loaded the appropriate firmware file.\r\n   To load a different file click 'Load file'."},
    {6, HelpStyle::Error, "\r\n   Could not comunicate with secondary processor!\r\n   Please turn off the Orvanta's power, wait for 10 seconds,\r\n   then turn it's power on again and start again.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {7, HelpStyle::Error, "\r\n   The Orvanta panel failed to reset please turn off it's power,\r\n   wait for 10 seconds, then turn it's power on again and start again.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {8, HelpStyle::Success, "\r\n   Orvanta panel correctely reprogrammed."},
    {9, HelpStyle::Error, "\r\n   The Orvanta panel failed to reset please turn off it's power,\r\n   wait for 10 seconds, then turn it's power on again and start again.\r\n\r\n   If the panel does not respond after this, click 'Emergency Search'\r\n   and follow the instructions provided.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {10, HelpStyle::Error, "\r\n   The Orvanta panel failed to accept the firmware download, turn off,\r\n   it's power, wait for 10 seconds, then turn it's power on again and\r\n   start again.\r\n\r\n   If the panel does not respond after this, click 'Emergency Search'!\r\n   and follow the instructions provided.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {11, HelpStyle::Error, "\r\n   The Orvanta panel failed to start the firmware download, turn off,\r\n   it's power, wait for 10 seconds, then turn it's power on again and\r\n   start again.\r\n\r\n   If the panel does not respond after this, click 'Emergency Search'\r\n   and follow the instructions provided.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {12, HelpStyle::Error, "\r\n   The Orvanta panel failed to enter firmware program mode, turn off,\r\n   it's power, wait for 10 seconds, then turn it's power on again and\r\n   start again.\r\n\r\n   If the panel does not respond after this, click 'Emergency Search'\r\n   and follow the instructions provided.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {13, HelpStyle::Error, "\r\n   The Orvanta panel failed to link with the PC, turn off,\r\n   it's power, wait for 10 seconds, then turn it's power on again and\r\n   start again.\r\n\r\n   If the panel does not respond after this, click 'Emergency Search'\r\n   and follow the instructions provided.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {14, HelpStyle::Error, "\r\n   The Orvanta panel failed to reset it's secondary system, turn off,\r\n   it's power, wait for 10 seconds, then turn it's power on again and\r\n   start again.\r\n\r\n   If the panel does not respond after this, click 'Emergency Search'\r\n   and follow the instructions provided.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {15, HelpStyle::Error, "\r\n   The Orvanta panel failed to reply to a secondary reset, turn off,\r\n   it's power, wait for 10 seconds, then turn it's power on again and\r\n   start again.\r\n\r\n   If the panel does not respond after this, click 'Emergency Search'\r\n   and follow the instructions provided.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {17, HelpStyle::Error, "\r\n   The Orvanta panel failed to accept the secondary firmware, turn off,\r\n   it's power, wait for 10 seconds, then turn it's power on again and\r\n   start again.\r\n\r\n   If the panel does not respond after this, click 'Emergency Search'\r\n   and follow the instructions provided.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {18, HelpStyle::Error, "\r\n   There was a problem with the firmware file, please click 'Load File'\r\n   and try reloading the file.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {20, HelpStyle::Error, "\r\n   There was a problem with the firmware file, please click 'Load File'\r\n   and try reloading the file.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {21, HelpStyle::Error, "\r\n   There was a problem with the firmware file, please click 'Load File'\r\n   and try reloading the file.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {22, HelpStyle::Info, "\r\n  Please wait programming main system"},
    {23, HelpStyle::Info, "\r\n  Please wait programming secondary system"},
    {24, HelpStyle::Success, "\r\n   Orvanta panel correctely reprogrammed.\r\n\r\n   Click on another Orvanta panel to update it's firmware."},
    {25, HelpStyle::Info, "\r\n  Please wait whilst the PC searches for the orvanta panels."},
    {26, HelpStyle::Info, "\r\n  Please wait programming main system"},
    {27, HelpStyle::Error, "\r\n   The Orvanta panel failed to recover after an emergency reprogram,\r\n   turn off it's power, wait for 10 seconds, then turn it's power on\r\n   again and try an emergency serach again.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
    {28, HelpStyle::Error, "\r\n   The Orvanta panel failed to accept the secondary firmware\r\n    in emergency mode, please contact Telmark Ltd.\r\n@C\r\n@R"},
    {29, HelpStyle::Error, "\r\n   There apears to be a problem Orvanta panel's secondary firmware\r\n   Click 'Fix Secondary' to atempt a repair.\r\n\r\n    Please contact Telmark Ltd.\r\n@C\r\n@R"},
    {31, HelpStyle::Info, "\r\n  Please wait whilst the PC atempts to communicate\r\n  with the orvanta panel secondary processor."},
    {32, HelpStyle::Info, "\r\n  Please wait whilst the PC atempts to restore\r\n  the orvanta panel secondary processor firmware."},
    {33, HelpStyle::Info, "\r\n  the orvanta panel secondary processor has been restored"},
    {34, HelpStyle::Error, "\r\n   The Orvanta panel failed to recover after an secondary restore,\r\n   turn off it's power, wait for 10 seconds, then turn it's power on\r\n   again and click 'Fix Secondary' again.\r\n\r\n          If this fails please contact Telmark Ltd.\r\n@C\r\n@R"},
};

// A linear search that returns the first row with that code, or nullptr if there is none; no code
// appears twice in Catalogue, so the first match is the only one.
const Row *RowFor(int selector)
{
    for (const Row &r : Catalogue)
        if (r.code == selector)
            return &r;
    return nullptr;
}

// The caption is read as Latin-1, then every @C and every @R is replaced; wholeCode is the code
// the reference line quotes, which may differ from the row's own selector.
QString Expected(const Row &row, int wholeCode)
{
    QString s = QString::fromLatin1(row.caption);
    s.replace(QLatin1String("@C"), ContactLine);
    s.replace(QLatin1String("@R"), ReferenceLine(wholeCode));
    return s;
}

struct Colours {
    ColorValue fore, back;
};

// The colour pair each style must produce. The return after the switch is reached only for a value
// outside the three styles, and gives default colours.
Colours ColoursFor(HelpStyle style)
{
    switch (style) {
    case HelpStyle::Info: return {0x80000017, 0x80000018};
    case HelpStyle::Error: return {0xFFFFFF, 0xFF};
    case HelpStyle::Success: return {0x0, 0xFF00};
    }
    return {};
}

} // namespace

// Registers HelpStyle with Qt's meta-type system so that it can be held in a QVariant.
Q_DECLARE_METATYPE(HelpStyle)

class HelpCatalogueTest : public QObject {
    Q_OBJECT
private slots:
    void textAndStyle_data();
    void textAndStyle();
    void outsideTheCatalogue_data();
    void outsideTheCatalogue();
    void shapeOfEveryText();
    void contactLineUsesTheSettings();
};

// The code column is what HelpFor receives, and the selector column is the catalogue row it must
// show.
void HelpCatalogueTest::textAndStyle_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("selector");
    for (const Row &r : Catalogue)
        QTest::addRow("%d", r.code) << r.code << r.code;
    // The low byte picks the text; the reference line quotes the whole code.
    QTest::addRow("256 shows 0") << 256 << 0;
    QTest::addRow("265 shows 9") << 265 << 9;
    QTest::addRow("266 shows 10") << 266 << 10;
    QTest::addRow("267 shows 11") << 267 << 11;
    QTest::addRow("276 shows 20") << 276 << 20;
    QTest::addRow("277 shows 21") << 277 << 21;
    // As a 16-bit value, -247 is 0xFF09, whose low byte is 9, while the reference line still
    // quotes -247.
    QTest::addRow("-247 shows 9") << -247 << 9;
    // 65554 truncates to 18 in qint16, so both the text and the quoted number are those of code
    // 18.
    QTest::addRow("65536+18 wraps to 18") << 65536 + 18 << 18;
}

void HelpCatalogueTest::textAndStyle()
{
    QFETCH(int, code);
    QFETCH(int, selector);
    const Row *row = RowFor(selector);
    QVERIFY(row);
    const auto help = HelpFor(code, Contact);
    QVERIFY(help.has_value());
    QCOMPARE(int(help->style), int(row->style));
    QCOMPARE(help->foreColor, ColoursFor(row->style).fore);
    QCOMPARE(help->backColor, ColoursFor(row->style).back);
    // The expected reference number is qint16(code), the same truncation the wrap row relies on.
    QCOMPARE(help->caption, Expected(*row, qint16(code)));
}

// 16, 19 and 30 are gaps in the table, and 35, 100 and 255 lie above its last row. The others
// reach gaps through their low byte: -1 gives 255, 272 gives 16, 542 gives 30, and -32733, which
// is 0x8023 in 16 bits, gives 35.
void HelpCatalogueTest::outsideTheCatalogue_data()
{
    QTest::addColumn<int>("code");
    for (int code : {16, 19, 30, 35, 100, 255, -1, 256 + 16, 512 + 30, -32768 + 35})
        QTest::addRow("%d", code) << code;
}

void HelpCatalogueTest::outsideTheCatalogue()
{
    QFETCH(int, code);
    QVERIFY(!HelpFor(code, Contact).has_value());
}

// Dereferences HelpFor directly, relying on textAndStyle having shown that every catalogue code
// has a value.
void HelpCatalogueTest::shapeOfEveryText()
{
    // Each caption opens with CR LF and does not end with one, so texts can be placed one after
    // another without blank lines piling up.
    for (const Row &r : Catalogue) {
        const QString caption = HelpFor(r.code, Contact)->caption;
        QVERIFY2(caption.startsWith(QLatin1String("\r\n")), qPrintable(QString::number(r.code)));
        QVERIFY2(!caption.endsWith(QLatin1String("\r\n")), qPrintable(QString::number(r.code)));
    }
    // Texts that differ only by their reference number, or not at all.
    QCOMPARE(HelpFor(18, Contact)->caption.replace(QLatin1String("problem 18'"), QLatin1String("X")),
             HelpFor(20, Contact)->caption.replace(QLatin1String("problem 20'"), QLatin1String("X")));
    // Codes 22 and 26 must give identical captions, with no reference number to tell them apart.
    QCOMPARE(HelpFor(22, Contact)->caption, HelpFor(26, Contact)->caption);
    // Pins the wording of code 4 word for word, line breaks included.
    QVERIFY(HelpFor(4, Contact)->caption.contains(QLatin1String("\r\n   on the the panel you wish to update.\r\n")));
    // The reference line comes last, after a CR LF and ten spaces, and quotes the bare code.
    QVERIFY(HelpFor(9, Contact)->caption.endsWith(QLatin1String("\r\n          quoting 'Orvanta firmware problem 9'")));
}

// Code 3's caption ends with the contact marker, so the line built from the two given fields must
// be the last line.
void HelpCatalogueTest::contactLineUsesTheSettings()
{
    const auto help = HelpFor(3, SupportContact{QStringLiteral("a@b"), QStringLiteral("99")});
    QVERIFY(help->caption.endsWith(QLatin1String("\r\n       (email:a@b      phone:99)")));
}

QTEST_GUILESS_MAIN(HelpCatalogueTest)
#include "tst_help_catalogue.moc"
