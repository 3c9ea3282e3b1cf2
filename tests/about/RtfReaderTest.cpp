/*
 * Tests the RTF reader on three things: the plain text and character runs that ReadRtf yields, how
 * reading ends on damaged or random input, and how FillTextDocument copies a read document into a
 * QTextDocument. Text rows compare RtfPlainText. Style rows compare Describe's compact string of
 * each run's bold, italic, underline and half-point size. Damage rows also check the Ok flag,
 * which they expect to be false for empty input and for text before the opening group.
 */
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include "RtfReader.h"

using namespace orv;

namespace {

// "[b i u fs24]text|..." for the runs of every paragraph, paragraphs separated by " / ".
QString Describe(const RtfDocument &doc)
{
    // For "{\\rtf1 a\\b b\\b0 c}" this gives "[fs24]a|[b fs24]b|[fs24]c"; a new run starts
    // wherever the format changes.
    QStringList paragraphs;
    for (const RtfParagraph &p : doc.Paragraphs) {
        QStringList runs;
        for (const RtfRun &r : p) {
            QStringList tags;
            if (r.Bold) tags << QStringLiteral("b");
            if (r.Italic) tags << QStringLiteral("i");
            if (r.Underline) tags << QStringLiteral("u");
            tags << QStringLiteral("fs%1").arg(r.FontHalfPoints);
            runs << QStringLiteral("[%1]%2").arg(tags.join(QLatin1Char(' ')), r.Text);
        }
        paragraphs << runs.join(QLatin1Char('|'));
    }
    return paragraphs.join(QStringLiteral(" / "));
}

} // namespace

class RtfReaderTest : public QObject {
    Q_OBJECT
private slots:
    void text_data();
    void text();
    void styles_data();
    void styles();
    void damagedInputEnds_data();
    void damagedInputEnds();
    void randomBytesEnd();
    void fillsTextDocument();
};

void RtfReaderTest::text_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("plain");

    QTest::newRow("paragraphs") << QByteArray("{\\rtf1 One\\par Two\\par}") << QStringLiteral("One\nTwo");
    QTest::newRow("empty paragraph kept") << QByteArray("{\\rtf1 a\\par\\par b\\par}") << QStringLiteral("a\n\nb");
    QTest::newRow("last paragraph without par") << QByteArray("{\\rtf1 a\\par b}") << QStringLiteral("a\nb");
    // Raw CR and LF bytes in the file are dropped; only \par and \line make breaks.
    QTest::newRow("line breaks in the file are not text") << QByteArray("{\\rtf1 a\r\nb\nc\\par}") << QStringLiteral("abc");
    QTest::newRow("header groups skipped")
        << QByteArray("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
                      "{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}{\\*\\generator Riched20;}"
                      "Body\\par}")
        << QStringLiteral("Body");
    QTest::newRow("unknown starred group skipped")
        << QByteArray("{\\rtf1 {\\*\\unknown hidden {nested}}shown\\par}") << QStringLiteral("shown");
    // \' escapes decode as Windows-1252, so 0x93, 0x94 and 0x80 become curly quotes and the euro
    // sign.
    QTest::newRow("hex escapes are Windows-1252")
        << QByteArray("{\\rtf1 \\'a9 2026 \\'93q\\'94 \\'80\\par}") << QStringLiteral("\u00A9 2026 \u201Cq\u201D \u20AC");
    QTest::newRow("unicode with fallback") << QByteArray("{\\rtf1 a\\u8364?b\\par}") << QStringLiteral("a\u20ACb");
    QTest::newRow("unicode negative") << QByteArray("{\\rtf1 \\u-3913?\\par}") << QStringLiteral("\uF0B7");
    QTest::newRow("uc2 skips two escapes") << QByteArray("{\\rtf1\\uc2 \\u8364\\'80\\'80x\\par}") << QStringLiteral("\u20ACx");
    QTest::newRow("uc0 skips nothing") << QByteArray("{\\rtf1\\uc0 \\u8364 x\\par}") << QStringLiteral("\u20ACx");
    QTest::newRow("uc belongs to its group")
        << QByteArray("{\\rtf1{\\uc2 \\u233 ab}\\u233 ab\\par}") << QStringLiteral("\u00E9\u00E9b");
    // The brace cuts the three-character skip short, so both x and y stay.
    QTest::newRow("fallback ends at a brace") << QByteArray("{\\rtf1\\uc3 \\u233{x}y\\par}") << QStringLiteral("\u00E9xy");
    // -10179 and -8704 become 0xD83D and 0xDE00, a surrogate pair for U+1F600.
    QTest::newRow("surrogate pair") << QByteArray("{\\rtf1 \\u-10179?\\u-8704?\\par}") << QStringLiteral("\U0001F600");
    QTest::newRow("lone surrogate replaced") << QByteArray("{\\rtf1 \\u-10179?x\\par}") << QStringLiteral("\uFFFDx");
    QTest::newRow("escaped symbols")
        << QByteArray("{\\rtf1 \\{a\\}\\\\b\\~c\\-d\\par}") << QStringLiteral("{a}\\b\u00A0cd");
    QTest::newRow("line, tab and quotes")
        << QByteArray("{\\rtf1 a\\line b\\tab c \\ldblquote d\\rdblquote\\par}") << QStringLiteral("a\nb\tc \u201Cd\u201D");
    // The space ends \bin3 and the next three bytes, "{}\\", are dropped; the b that follows is
    // read as text, giving "ab".
    QTest::newRow("binary data skipped") << QByteArray("{\\rtf1 a\\bin3 {}\\b\\par}") << QStringLiteral("ab");
}

void RtfReaderTest::text()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, plain);
    const RtfDocument doc = ReadRtf(rtf);
    QVERIFY(doc.Ok);
    QCOMPARE(RtfPlainText(doc), plain);
}

void RtfReaderTest::styles_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("runs");

    // Runs with no size set show the default of 24 half points.
    QTest::newRow("bold on and off") << QByteArray("{\\rtf1 a\\b b\\b0 c}") << QStringLiteral("[fs24]a|[b fs24]b|[fs24]c");
    QTest::newRow("italic ends with its group") << QByteArray("{\\rtf1 {\\i x}y}") << QStringLiteral("[i fs24]x|[fs24]y");
    QTest::newRow("underline, ulnone and ul0")
        << QByteArray("{\\rtf1 \\ul u\\ulnone n\\ul v\\ul0 w}") << QStringLiteral("[u fs24]u|[fs24]n|[u fs24]v|[fs24]w");
    QTest::newRow("font size in half points") << QByteArray("{\\rtf1 \\fs20 a\\fs19 b}") << QStringLiteral("[fs20]a|[fs19]b");
    // Sizes above the limit clamp to 400, while zero and negative sizes fall back to 24 rather
    // than to the previous 400, so b and c merge into one run.
    QTest::newRow("font size out of range")
        << QByteArray("{\\rtf1 \\fs99999 a\\fs0 b\\fs-4 c}") << QStringLiteral("[fs400]a|[fs24]bc");
    QTest::newRow("plain resets the character format")
        << QByteArray("{\\rtf1 \\b\\i\\ul\\fs30 a\\plain b}") << QStringLiteral("[b i u fs30]a|[fs24]b");
    QTest::newRow("format carries over paragraphs")
        << QByteArray("{\\rtf1 \\b a\\par b\\b0 c}") << QStringLiteral("[b fs24]a / [b fs24]b|[fs24]c");
    // The \b inside the font table ends with that group, so the body text x is not bold.
    QTest::newRow("header groups do not leak their format")
        << QByteArray("{\\rtf1{\\fonttbl\\b{\\f0 Arial;}}x}") << QStringLiteral("[fs24]x");
}

void RtfReaderTest::styles()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, runs);
    QCOMPARE(Describe(ReadRtf(rtf)), runs);
}

void RtfReaderTest::damagedInputEnds_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("plain");

    // 100000 levels of braces, first closed and then left open, must still yield their inner text.
    const int depth = 100000;
    QTest::newRow("empty") << QByteArray() << false << QString();
    QTest::newRow("not rtf") << QByteArray("hello {\\rtf1 x}") << false << QString();
    QTest::newRow("leading blanks allowed") << QByteArray("\r\n {\\rtf1 x}") << true << QStringLiteral("x");
    // A cut-off or invalid \' escape keeps the characters after it as text: "4" and "zz".
    QTest::newRow("truncated hex escape") << QByteArray("{\\rtf1 a\\'4") << true << QStringLiteral("a4");
    QTest::newRow("bad hex escape") << QByteArray("{\\rtf1 a\\'zz}") << true << QStringLiteral("azz");
    QTest::newRow("trailing backslash") << QByteArray("{\\rtf1 a\\") << true << QStringLiteral("a");
    // Closing braces beyond the outermost group are ignored, and reading goes on.
    QTest::newRow("stray closing braces") << QByteArray("{\\rtf1 a}}}}b") << true << QStringLiteral("ab");
    QTest::newRow("unclosed header group") << QByteArray("{\\rtf1 a{\\fonttbl b") << true << QStringLiteral("a");
    QTest::newRow("deep nesting")
        << (QByteArray("{\\rtf1 ") + QByteArray(depth, '{') + "x" + QByteArray(depth, '}') + "y}") << true
        << QStringLiteral("xy");
    QTest::newRow("deep nesting never closed") << (QByteArray("{\\rtf1 ") + QByteArray(depth, '{') + "x") << true
                                               << QStringLiteral("x");
    // A parameter too large to hold gives U+FFFD; the space ends the word and x is dropped as the
    // one fallback character.
    QTest::newRow("huge parameter") << QByteArray("{\\rtf1 \\u99999999999999999999999 x}") << true
                                    << QStringLiteral("\uFFFD");
    // A \bin length past the end of the input ends the reading; the text before it stays.
    QTest::newRow("binary length past the end") << QByteArray("{\\rtf1 a\\bin999999 xyz") << true << QStringLiteral("a");
    QTest::newRow("very long control word")
        << (QByteArray("{\\rtf1 \\") + QByteArray(5000, 'q') + " z}") << true << QStringLiteral("z");
}

void RtfReaderTest::damagedInputEnds()
{
    QFETCH(QByteArray, rtf);
    QFETCH(bool, ok);
    QFETCH(QString, plain);
    const RtfDocument doc = ReadRtf(rtf);
    QCOMPARE(doc.Ok, ok);
    QCOMPARE(RtfPlainText(doc), plain);
}

void RtfReaderTest::randomBytesEnd()
{
    // Arbitrary bytes after a valid start: the reader must finish without fault (sanitizer build).
    QRandomGenerator gen(4730);
    const QByteArray alphabet("{}\\'*uabcfsplbin0123456789- \r\n\x80\xff");
    for (int i = 0; i < 3000; ++i) {
        QByteArray rtf("{\\rtf1 ");
        const int length = int(gen.bounded(200));
        for (int j = 0; j < length; ++j)
            rtf += alphabet[int(gen.bounded(alphabet.size()))];
        const RtfDocument doc = ReadRtf(rtf);
        QVERIFY(doc.Ok);
        // Checks that the text never comes out longer than the input it was read from.
        QVERIFY(RtfPlainText(doc).size() <= rtf.size());
    }
}

void RtfReaderTest::fillsTextDocument()
{
    QTextDocument target;
    // The old contents must be replaced, not added to.
    target.setPlainText(QStringLiteral("old contents"));
    FillTextDocument(ReadRtf("{\\rtf1 \\b\\fs28 Title\\b0\\fs24\\par \\i it\\i0  and \\ul u\\ulnone\\par}"), target);

    QCOMPARE(target.toPlainText(), QStringLiteral("Title\nit and u"));
    QCOMPARE(target.blockCount(), 2);

    const QTextBlock title = target.firstBlock();
    const QTextCharFormat titleFormat = title.begin().fragment().charFormat();
    QCOMPARE(titleFormat.fontWeight(), int(QFont::Bold));
    // \fs28 is in half points, so it shows as 14 points.
    QCOMPARE(titleFormat.fontPointSize(), 14.0);

    QStringList fragments;
    // The first space after \i0 only ends the control word, so the plain fragment " and " keeps a
    // single leading space.
    for (auto it = title.next().begin(); !it.atEnd(); ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        fragments << QStringLiteral("%1:%2%3%4").arg(it.fragment().text(), f.fontItalic() ? QStringLiteral("i") : QString(),
                                                     f.fontUnderline() ? QStringLiteral("u") : QString(),
                                                     f.fontWeight() == QFont::Bold ? QStringLiteral("b") : QString());
    }
    QCOMPARE(fragments, (QStringList{QStringLiteral("it:i"), QStringLiteral(" and :"), QStringLiteral("u:u")}));
}

QTEST_MAIN(RtfReaderTest)
#include "RtfReaderTest.moc"
