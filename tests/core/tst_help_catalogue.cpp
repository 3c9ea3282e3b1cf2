/*
 * Checks the help catalogue through data-driven Qt Test slots. Each catalogue row, and each code
 * whose low byte selects a row, must give help whose style, colours and caption match that row.
 * The caption's reference line must quote the code itself. Codes whose low byte selects no row
 * must give no help. The contact line must come from the SupportContact passed to HelpFor.
 */
#include <QtTest>

#include "HelpCatalogue.h"
#include "HelpTexts.h"

using namespace orv;
using namespace helptexts;

namespace {

const SupportContact Contact{QStringLiteral("help@example.test"), QStringLiteral("0123 456")};

struct Colours {
    ColorValue fore, back;
};

// Expected colours per style, kept here apart from the code under test. A style not listed falls
// through to the zeroed pair.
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

Q_DECLARE_METATYPE(HelpStyle)

class HelpCatalogueTest : public QObject {
    Q_OBJECT
private slots:
    void textAndStyle_data();
    void textAndStyle();
    void outsideTheCatalogue_data();
    void outsideTheCatalogue();
    void contactLineUsesTheSettings();
};

void HelpCatalogueTest::textAndStyle_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("selector");
    for (const Row &r : Catalogue)
        QTest::addRow("%d", r.code) << r.code << r.code;
    // The low byte picks the text; the reference line quotes the whole code.
    QTest::addRow("256 shows 0") << 256 << 0;
    // For example, 265 is 256 + 9, so the text is row 9's while the reference line still quotes
    // 265.
    QTest::addRow("265 shows 9") << 265 << 9;
    QTest::addRow("266 shows 10") << 266 << 10;
    QTest::addRow("267 shows 11") << 267 << 11;
    QTest::addRow("276 shows 20") << 276 << 20;
    QTest::addRow("277 shows 21") << 277 << 21;
    // In 16 bits, -247 is 0xFF09, whose low byte is 9.
    QTest::addRow("-247 shows 9") << -247 << 9;
    QTest::addRow("65536+18 wraps to 18") << 65536 + 18 << 18;
    QTest::addRow("291 shows 35") << 291 << 35;
    QTest::addRow("292 shows 36") << 292 << 36;
}

void HelpCatalogueTest::textAndStyle()
{
    QFETCH(int, code);
    QFETCH(int, selector);
    // Each added selector must itself be a catalogue row, or this check fails before HelpFor is
    // called.
    const Row *row = RowFor(selector);
    QVERIFY(row);
    const auto help = HelpFor(code, Contact);
    QVERIFY(help.has_value());
    QCOMPARE(int(help->style), int(row->style));
    QCOMPARE(help->foreColor, ColoursFor(row->style).fore);
    QCOMPARE(help->backColor, ColoursFor(row->style).back);
    // The code is narrowed with qint16 so that the reference line expects the 16-bit value, as in
    // the 65536+18 row.
    QCOMPARE(help->caption, Expected(*row, qint16(code), QStringLiteral("       (email:help@example.test      phone:0123 456)")));
}

void HelpCatalogueTest::outsideTheCatalogue_data()
{
    QTest::addColumn<int>("code");
    // Each code's low byte is one of 16, 19, 30, 37, 100 or 255, for example -1 is 0xFFFF and
    // 512+30 has low byte 30. The test expects no catalogue row for any of these.
    for (int code : {16, 19, 30, 37, 100, 255, -1, 256 + 16, 512 + 30, -32768 + 37})
        QTest::addRow("%d", code) << code;
}

void HelpCatalogueTest::outsideTheCatalogue()
{
    QFETCH(int, code);
    QVERIFY(!HelpFor(code, Contact).has_value());
}

void HelpCatalogueTest::contactLineUsesTheSettings()
{
    const auto help = HelpFor(3, SupportContact{QStringLiteral("a@b"), QStringLiteral("99")});
    // The contact line is the caption's last line, after a CRLF, with the given email and phone in
    // the fixed spacing.
    QVERIFY(help->caption.endsWith(QLatin1String("\r\n       (email:a@b      phone:99)")));
}

QTEST_GUILESS_MAIN(HelpCatalogueTest)
#include "tst_help_catalogue.moc"
