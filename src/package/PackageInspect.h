#pragma once
#include <QByteArray>
#include <QList>
#include "Session.h"

namespace orv {

struct AddressRange {
    Long first = 0;
    Long last = 0; // inclusive
};

// What a package's images amount to, so two packages can be compared without a panel.
struct ImageInspection {
    int MainRecords = 0;
    int SecRecords = 0;
    QList<AddressRange> MainRanges; // byte addresses covered by main records
    QList<AddressRange> SecRanges;  // word addresses covered by secondary blocks (8 words each)
    QByteArray MainSha256;          // of MainImage bytes 0..3DFF, what the bootloader is sent
    QByteArray SecSha256;           // of the blocks in sending order: address low, high, 16 data bytes
};

// Bytes of MainImage the bootloader transfer sends.
inline constexpr int MainSentBytes = 0x3E00;

// Reads the images a successful ReadMainImage / ReadSecondaryImage left in `images`.
ImageInspection InspectImages(const Images &images, int mainRecordCount);

} // namespace orv
