/*
 * Builds the 131-byte frame the bootloader takes for one block: the address high and low bytes,
 * the 128 image bytes from that address, then a check byte.
 */
#include "MainBlockFrame.h"

namespace orv {

Byte MainBlockCheckByte(const QByteArray &first130)
{
    unsigned sum = 0;
    for (char c : first130)
        sum += Byte(c);
    // The check byte makes all 131 bytes sum to 1 mod 256; e.g. a sum of 0x2F5 gives 0x0C, and
    // 0x2F5 + 0x0C = 0x301.
    return Byte(1u - sum);
}

QByteArray MainBlockFrame(const std::array<Byte, MainImageSize> &image, Long address)
{
    QByteArray frame;
    frame.reserve(MainBlockFrameSize);
    frame.append(char(Byte(address >> 8)));
    frame.append(char(Byte(address)));
    frame.append(reinterpret_cast<const char *>(image.data() + address), MainBlockSize);
    frame.append(char(MainBlockCheckByte(frame)));
    return frame;
}

} // namespace orv
