// The licence reader: any bytes as RTF, then its plain text and a filled text document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QGuiApplication>
#include <QTextDocument>

#include "FuzzSupport.h"
#include "RtfReader.h"

using namespace orv;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(*argc, *argv); // fonts for the text document
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const RtfDocument doc = ReadRtf(fuzz::input(data, size));
    if (!doc.Ok && !doc.Paragraphs.isEmpty())
        fuzz::fail("paragraphs from bytes that are not RTF");
    const QString text = RtfPlainText(doc);
    for (const RtfParagraph &paragraph : doc.Paragraphs)
        for (const RtfRun &run : paragraph)
            if (run.FontHalfPoints < 1)
                fuzz::fail("a run with no font size");
    QTextDocument target;
    FillTextDocument(doc, target);
    (void)text;
    return 0;
}
