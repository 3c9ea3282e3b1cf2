/*
 * Summarises the images read from a package as address coverage and SHA-256 digests. InspectImages
 * turns each main record into a 16-byte address range and each secondary block into an 8-word
 * range, and merged sorts these ranges and joins the ones that overlap or touch. The main digest
 * covers the first MainSentBytes bytes of MainImage. The secondary digest covers each block's two
 * address bytes and sixteen data bytes, taken from the last block down to block 0.
 */
#include "PackageInspect.h"

#include <algorithm>

#include <QCryptographicHash>

namespace orv {
namespace {

QList<AddressRange> merged(QList<AddressRange> ranges)
{
    // Sorting by start lets one pass join ranges: a range that starts at or before the current
    // last + 1 extends it. Example: 0–15 and 16–31 become 0–31, while 0–15 and 32–47 stay apart.
    std::sort(ranges.begin(), ranges.end(), [](const AddressRange &a, const AddressRange &b) { return a.first < b.first; });
    QList<AddressRange> out;
    for (const AddressRange &r : ranges) {
        if (!out.isEmpty() && r.first <= out.last().last + 1)
            out.last().last = std::max(out.last().last, r.last);
        else
            out.append(r);
    }
    return out;
}

} // namespace

ImageInspection InspectImages(const Images &images, int mainRecordCount)
{
    ImageInspection result;
    result.MainRecords = mainRecordCount;
    QList<AddressRange> main;
    // Stops at ImageBlockCount so a larger count cannot index past the block array, while
    // MainRecords still reports the count as given.
    for (int r = 0; r < mainRecordCount && r < ImageBlockCount; ++r) {
        const Long a = images.MainImageBlocks[size_t(r)].Address;
        main.append({a, a + 15});
    }
    result.MainRanges = merged(main);

    QCryptographicHash mainHash(QCryptographicHash::Sha256);
    mainHash.addData(QByteArrayView(reinterpret_cast<const char *>(images.MainImage.data()), MainSentBytes));
    result.MainSha256 = mainHash.result();

    QCryptographicHash secHash(QCryptographicHash::Sha256);
    QList<AddressRange> sec;
    // A SecImageLast of -1 means no blocks and gives 0 records.
    result.SecRecords = std::max(0, images.SecImageLast + 1);
    // Walks from the highest index down, which is the sending order the digest follows.
    for (int i = images.SecImageLast; i >= 0; --i) {
        const ImageBlock &block = images.SecImageBlocks[size_t(i)];
        QByteArray frame;
        // The address goes in low byte first.
        frame.append(char(block.Address & 0xFF));
        frame.append(char((block.Address >> 8) & 0xFF));
        frame.append(reinterpret_cast<const char *>(block.Data.data()), 16);
        secHash.addData(frame);
        sec.append({block.Address, block.Address + 7});
    }
    result.SecRanges = merged(sec);
    result.SecSha256 = secHash.result();
    return result;
}

} // namespace orv
