#include "RtfReader.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <array>

namespace orv {
namespace {

// Deeper groups than this share the innermost stored format; damaged files cannot grow the stack.
constexpr int MaxStoredDepth = 256;
// 24 half-points is 12 pt; this size is used for a bare or non-positive \fs and after \plain.
constexpr int DefaultHalfPoints = 24;
// Font sizes are clamped to 1–200 pt.
constexpr int MinHalfPoints = 2;
constexpr int MaxHalfPoints = 400;
constexpr int MaxUnicodeSkip = 16;

// Windows-1252 between 0x80 and 0x9F; the rest of the code page is Latin-1. 0 marks unassigned bytes.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Only bytes 0x80–0x9F go through the table, at index byte − 0x80; every other byte maps to the
// same code point.
QChar FromCp1252(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F) {
        const char16_t c = Cp1252High[byte - 0x80];
        return c ? QChar(c) : QChar(QChar::ReplacementCharacter);
    }
    return QChar(char16_t(byte));
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a non-hex digit, so HexEscape can back off without consuming anything.
int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Groups whose contents are never shown.
bool IsSkippedDestination(const QByteArray &word)
{
    // Comparison is exact and case-sensitive; ControlWord cuts words to 32 bytes, so a longer name
    // never matches.
    static const char *const names[] = {
        "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "header", "headerl",
        "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "footnote", "filetbl",
        "revtbl", "listtable", "listoverridetable", "rsidtbl", "xmlnstbl", "pgdsctbl",
        "themedata", "colorschememapping", "datastore", "latentstyles", "generator", "fldinst",
        "nonshppict", "annotation", "bkmkstart", "bkmkend",
    };
    return std::any_of(std::begin(names), std::end(names), [&](const char *n) { return word == n; });
}

// Symbols that RTF writers spell as control words.
QChar NamedCharacter(const QByteArray &word)
{
    struct Named { const char *word; char16_t ch; };
    static const Named table[] = {
        {"tab", u'\t'}, {"line", QChar::LineSeparator}, {"emdash", 0x2014}, {"endash", 0x2013},
        {"bullet", 0x2022}, {"lquote", 0x2018}, {"rquote", 0x2019}, {"ldblquote", 0x201C},
        {"rdblquote", 0x201D}, {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005},
    };
    // A null QChar means the word is not a symbol, and Apply then ignores it.
    for (const Named &n : table)
        if (word == n.word)
            return QChar(n.ch);
    return QChar();
}

// Copied whole onto the stack at each '{', so a closing brace undoes every change made inside the
// group.
struct GroupState {
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    int FontHalfPoints = DefaultHalfPoints;
    int UnicodeSkip = 1;
    bool Hidden = false; // inside a skipped destination
};

class Parser {
public:
    explicit Parser(const QByteArray &bytes) : in(bytes) {}

    RtfDocument Run()
    {
        RtfDocument doc;
        SkipLeadingBlanks();
        // Leading blanks are allowed; a shorter input compares unequal, so Ok becomes false and no
        // paragraphs are read.
        doc.Ok = in.mid(pos, 5) == "{\\rtf";
        if (!doc.Ok)
            return doc;
        // Each Step consumes at least one byte, so the loop always ends.
        while (pos < in.size())
            Step();
        // Text after the last \par still forms a paragraph.
        if (!paragraph.isEmpty())
            paragraphs.append(paragraph);
        doc.Paragraphs = std::move(paragraphs);
        for (RtfParagraph &p : doc.Paragraphs)
            for (RtfRun &r : p)
                RepairSurrogates(r.Text);
        return doc;
    }

private:
    void SkipLeadingBlanks()
    {
        while (pos < in.size() && (in[pos] == ' ' || in[pos] == '\t' || in[pos] == '\r' || in[pos] == '\n'))
            ++pos;
    }

    void Step()
    {
        const char c = in[pos++];
        switch (c) {
        case '{': OpenGroup(); break;
        case '}': CloseGroup(); break;
        case '\\': ControlSequence(); break;
        case '\r':
        case '\n':
        // Raw line breaks in RTF source are formatting, not text.
        case '\0': break;
        case '\t': Emit(QChar(u'\t')); break;
        default:
            // Other control bytes are dropped; bytes from 0x80 up are read as Windows-1252.
            if (static_cast<unsigned char>(c) >= 0x20)
                Emit(FromCp1252(static_cast<unsigned char>(c)));
        }
    }

    void OpenGroup()
    {
        // A brace ends any pending fallback skip.
        pendingSkip = 0;
        if (stack.size() < MaxStoredDepth)
            stack.push_back(state);
        else
            ++overflow;
    }

    void CloseGroup()
    {
        pendingSkip = 0;
        // Closing braces pair first with levels that were only counted, so they restore nothing
        // until the stored depth is reached again.
        if (overflow > 0) {
            --overflow;
        } else if (!stack.isEmpty()) {
            state = stack.takeLast();
        }
        // a stray closing brace at the top level is ignored
    }

    void ControlSequence()
    {
        if (pos >= in.size())
            return;
        const char c = in[pos];
        if (IsLetter(c)) {
            ControlWord();
            return;
        }
        ++pos;
        switch (c) {
        case '\'': HexEscape(); break;
        case '*':
            // \* hides the rest of its group, unless it is used up as a fallback unit.
            if (!ConsumedBySkip())
                state.Hidden = true;
            break;
        case '{':
        case '}':
        case '\\': Emit(QChar(char16_t(c))); break;
        case '~': Emit(QChar(0x00A0)); break;
        case '_': Emit(QChar(0x2011)); break;
        case '\r':
        case '\n':
            // An escaped line break ends the paragraph, as \par does.
            if (!ConsumedBySkip())
                EndParagraph();
            break;
        default: ConsumedBySkip(); break; // optional hyphen, formula and index symbols show nothing
        }
    }

    void HexEscape()
    {
        if (pos + 1 >= in.size())
            return; // truncated: what is left reads as text
        const int hi = HexValue(in[pos]);
        const int lo = HexValue(in[pos + 1]);
        if (hi < 0 || lo < 0)
            return; // leave the bytes to be read as text
        pos += 2;
        // Example: \'e9 is 0xE9, outside the table's range, so it becomes U+00E9.
        Emit(FromCp1252(static_cast<unsigned char>(hi * 16 + lo)));
    }

    void ControlWord()
    {
        const qsizetype start = pos;
        while (pos < in.size() && IsLetter(in[pos]))
            ++pos;
        // All the letters are consumed even when the stored word is cut to 32 bytes.
        const QByteArray word = in.mid(start, std::min<qsizetype>(pos - start, 32));

        bool hasParam = false;
        bool negative = false;
        long long param = 0;
        // A minus counts only when a digit follows it.
        if (pos < in.size() && in[pos] == '-' && pos + 1 < in.size() && IsDigit(in[pos + 1])) {
            negative = true;
            ++pos;
        }
        while (pos < in.size() && IsDigit(in[pos])) {
            hasParam = true;
            // The digits stop adding once the value reaches the cap, which keeps the value below
            // 10^12 whatever the length.
            if (param < 100000000000LL)
                param = param * 10 + (in[pos] - '0');
            ++pos;
        }
        if (negative)
            param = -param;
        // One space is the word's delimiter, not text.
        if (pos < in.size() && in[pos] == ' ')
            ++pos;

        if (word == "bin") {
            // raw binary data follows; it is never text
            const qsizetype n = std::clamp<long long>(param, 0, in.size() - pos);
            pos += n;
            ConsumedBySkip();
            return;
        }
        // A control word inside the fallback text counts as one unit and has no effect.
        if (ConsumedBySkip())
            return;
        Apply(word, hasParam, param);
    }

    void Apply(const QByteArray &word, bool hasParam, long long param)
    {
        // A bare word or a non-zero parameter switches on: \b turns bold on and \b0 turns it off.
        const bool on = !hasParam || param != 0;
        // A destination word hides its group wherever it appears in the group, not only at the
        // start.
        if (IsSkippedDestination(word)) {
            state.Hidden = true;
        } else if (word == "par" || word == "sect" || word == "page") {
            EndParagraph();
        } else if (word == "b") {
            state.Bold = on;
        } else if (word == "i") {
            state.Italic = on;
        } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" || word == "uldash"
                   || word == "ulwave" || word == "ulth") {
            state.Underline = on;
        } else if (word == "ulnone") {
            state.Underline = false;
        } else if (word == "plain") {
            state.Bold = state.Italic = state.Underline = false;
            state.FontHalfPoints = DefaultHalfPoints;
        } else if (word == "fs") {
            // Example: \fs0 gives 24 and \fs1000 gives 400.
            state.FontHalfPoints = hasParam && param > 0
                ? int(std::clamp<long long>(param, MinHalfPoints, MaxHalfPoints))
                : DefaultHalfPoints;
        } else if (word == "uc") {
            state.UnicodeSkip = int(std::clamp<long long>(param, 0, MaxUnicodeSkip));
        } else if (word == "u") {
            // 16-bit signed on the wire: -3913 is U+F0B7
            const long long v = param < 0 ? param + 65536 : param;
            const bool valid = v > 0 && v <= 0xFFFF;
            Emit(valid ? QChar(char16_t(v)) : QChar(QChar::ReplacementCharacter));
            // This is set after Emit, so the character itself is not consumed by the skip.
            pendingSkip = state.UnicodeSkip;
        } else if (const QChar named = NamedCharacter(word); !named.isNull()) {
            Emit(named);
        }
    }

    // After \uN the writer's fallback for older readers follows; each character, escape or
    // control word of it counts once.
    bool ConsumedBySkip()
    {
        if (pendingSkip <= 0)
            return false;
        --pendingSkip;
        return true;
    }

    void Emit(QChar ch)
    {
        // The skip runs first, so fallback units are counted even inside hidden groups.
        if (ConsumedBySkip() || state.Hidden)
            return;
        // A new run starts only where the format changes.
        if (!paragraph.isEmpty()) {
            RtfRun &last = paragraph.last();
            if (last.Bold == state.Bold && last.Italic == state.Italic
                && last.Underline == state.Underline && last.FontHalfPoints == state.FontHalfPoints) {
                last.Text.append(ch);
                return;
            }
        }
        paragraph.append(RtfRun{QString(ch), state.Bold, state.Italic, state.Underline, state.FontHalfPoints});
    }

    void EndParagraph()
    {
        // A \par inside a hidden group does not split the visible text.
        if (state.Hidden)
            return;
        paragraphs.append(paragraph);
        paragraph.clear();
    }

    // Works run by run: a surrogate pair split across two runs has both halves replaced.
    static void RepairSurrogates(QString &s)
    {
        for (qsizetype i = 0; i < s.size(); ++i) {
            const QChar c = s[i];
            if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
                ++i;
            } else if (c.isSurrogate()) {
                s[i] = QChar(QChar::ReplacementCharacter);
            }
        }
    }

    // Refers to the caller's bytes, so the Parser must not outlive them; ReadRtf uses it as a
    // temporary.
    const QByteArray &in;
    qsizetype pos = 0;
    GroupState state;
    QList<GroupState> stack;
    qsizetype overflow = 0;
    int pendingSkip = 0;
    RtfParagraph paragraph;
    QList<RtfParagraph> paragraphs;
};

} // namespace

RtfDocument ReadRtf(const QByteArray &rtf)
{
    return Parser(rtf).Run();
}

QString RtfPlainText(const RtfDocument &doc)
{
    QStringList lines;
    for (const RtfParagraph &p : doc.Paragraphs) {
        QString line;
        for (const RtfRun &r : p)
            line += r.Text;
        // A \line becomes '\n' inside the paragraph's line.
        lines.append(line.replace(QChar::LineSeparator, QLatin1Char('\n')));
    }
    // Paragraphs are joined with no trailing newline; a document without paragraphs gives an empty
    // string.
    return lines.join(QLatin1Char('\n'));
}

void FillTextDocument(const RtfDocument &doc, QTextDocument &target)
{
    target.clear();
    QTextCursor cursor(&target);
    for (qsizetype i = 0; i < doc.Paragraphs.size(); ++i) {
        // The first paragraph fills the block that clear() leaves, so N paragraphs give N blocks.
        if (i > 0)
            cursor.insertBlock();
        for (const RtfRun &r : doc.Paragraphs[i]) {
            QTextCharFormat f;
            f.setFontWeight(r.Bold ? QFont::Bold : QFont::Normal);
            f.setFontItalic(r.Italic);
            f.setFontUnderline(r.Underline);
            // Example: 24 half-points gives 12.0 pt.
            f.setFontPointSize(r.FontHalfPoints / 2.0);
            cursor.insertText(r.Text, f);
        }
    }
}

} // namespace orv
