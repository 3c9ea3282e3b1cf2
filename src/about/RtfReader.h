#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

class QTextDocument;

namespace orv {

// A stretch of text with one character format.
struct RtfRun {
    QString Text;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    int FontHalfPoints = 24; // RTF measures font size in half-points; 24 is its 12 pt default
    bool operator==(const RtfRun &) const = default;
};

using RtfParagraph = QList<RtfRun>;

struct RtfDocument {
    bool Ok = false; // false when the bytes are not RTF at all
    QList<RtfParagraph> Paragraphs;
};

// Reads the small part of RTF a licence text needs: paragraphs, bold, italic, underline, font size,
// the \'hh (Windows-1252) and \uN escapes; header and unknown starred groups are skipped.
// Never fails on damaged input: it reads what it can and stops at the end of the bytes.
RtfDocument ReadRtf(const QByteArray &rtf);

// The document's text, one line per paragraph.
QString RtfPlainText(const RtfDocument &doc);

// Replaces the contents of `target` with the runs and their formats.
void FillTextDocument(const RtfDocument &doc, QTextDocument &target);

} // namespace orv
