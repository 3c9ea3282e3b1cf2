// Both image readers and the descrambler. The first byte chooses the reader (bit 0: secondary) and
// the package type (the rest, modulo 15); the remaining bytes are the image file.
#include <cstddef>
#include <cstdint>

#include "ReaderBench.h"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::ReaderBench bench;
    Session &session = bench.session;
    FirmwarePackage &package = bench.package;
    // Without the selector byte there is nothing to choose the reader with.
    if (size < 1)
        return 0;
    const bool secondary = data[0] & 1;
    // For example, 0x1F gives the secondary reader (bit 0) and package type 15 % 15 = 0.
    session.package.PackageType = Integer((data[0] >> 1) % 15);
    const QString file = fuzz::baseDir() + QStringLiteral("/image");
    fuzz::writeFile(file, fuzz::input(data + 1, size - 1));

    QList<int> helps;
    package.showHelp = [&helps](int code) { helps.append(code); };
    const bool ok = secondary ? package.ReadSecondaryImage(file) : package.ReadMainImage(file);
    const int expected = HelpNamedFileOffset + (secondary ? HelpSecondaryImage : HelpMainImage);
    // A success must show no help. A failure must show exactly one help: HelpNamedFileOffset plus
    // the reader's own code.
    if (ok ? !helps.isEmpty() : helps != QList<int>{expected})
        fuzz::fail("a result and its help code disagree");
    if (ok && secondary) {
        const Images &images = session.images;
        // -1 means no secondary blocks, and the highest accepted value is ImageBlockCount - 2.
        if (images.SecImageLast < -1 || images.SecImageLast >= ImageBlockCount - 1)
            fuzz::fail("SecImageLast out of range");
        for (int i = 0; i <= images.SecImageLast; ++i) {
            const Long a = images.SecImageBlocks[size_t(i)].Address;
            // The span a to a + 15 must lie inside the image's address range.
            if (a < 0 || a + 15 > ImageAddressLimit)
                fuzz::fail("a secondary block outside the image");
        }
    }
    if (ok && !secondary && package.MainRecordCount() >= ImageBlockCount)
        fuzz::fail("more main records than the staging area holds");

    // The descrambler on its own, from every key position.
    Integer key = Integer(1 + (size % 60));
    bool descrambled = false;
    const QByteArray plain = DescrambleLine(fuzz::input(data, size), key, &descrambled);
    // The key is checked again after the call, and the output may not be longer than the input.
    if (key < 1 || key > 60 || plain.size() > qsizetype(size))
        fuzz::fail("descrambler state out of range");
    return 0;
}
