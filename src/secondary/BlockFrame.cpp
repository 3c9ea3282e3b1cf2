/*
 * Turns one image block into its framed, escaped wire bytes, and judges the secondary processor's
 * answers to a reset and to a block query; BlockFrameWire builds on BlockFrameBytes and
 * AppendEscaped.
 */
#include "BlockFrame.h"

namespace orv {

std::array<Byte, BlockFrameLength> BlockFrameBytes(const ImageBlock &block)
{
    std::array<Byte, BlockFrameLength> bytes{};
    bytes[0] = Byte(block.Address & 0xFF);
    bytes[1] = Byte((block.Address >> 8) & 0xFF);
    unsigned sum = bytes[0] + bytes[1];
    for (int k = 0; k < 16; ++k) {
        bytes[2 + k] = block.Data[k];
        sum += block.Data[k];
    }
    // Unsigned arithmetic wraps and Byte keeps the low eight bits, so all nineteen bytes sum to
    // 255 mod 256. For example, address 0x0100 with all-zero data gives a sum of 1 and a check
    // byte of 0xFE, which then goes on the wire as FE FD.
    bytes[18] = Byte(255u - sum);
    return bytes;
}

void AppendEscaped(QByteArray &wire, Byte value)
{
    if (value == 0xFE) {
        wire.append(char(0xFE));
        wire.append(char(0xFD));
    } else if (value == 0xFF) {
        wire.append(char(0xFE));
        wire.append(char(0xFE));
    } else {
        wire.append(char(value));
    }
}

QByteArray BlockFrameWire(const ImageBlock &block)
{
    QByteArray wire;
    wire.reserve(1 + 2 * BlockFrameLength);
    wire.append(char(BlockFrameStart));
    for (Byte b : BlockFrameBytes(block))
        AppendEscaped(wire, b);
    return wire;
}

bool IsSecondaryResetAnswer(const QByteArray &waiting)
{
    return waiting.size() == 4 && Byte(waiting[3]) == SecondaryAcceptByte;
}

bool IsSecondaryBlockAccepted(const QByteArray &answer)
{
    return !answer.isEmpty() && Byte(answer[0]) == SecondaryAcceptByte;
}

} // namespace orv
