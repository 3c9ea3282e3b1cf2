#pragma once
#include <array>
#include <QByteArray>
#include "Session.h"
#include "Types.h"

namespace orv {

inline constexpr Byte BlockFrameStart = 0x55;
inline constexpr int BlockFrameLength = 19; // logical bytes, before escaping

// Address low, address high, Data 0..15, check byte (all nineteen sum to 255 mod 256).
// The address must lie in 0..65535.
std::array<Byte, BlockFrameLength> BlockFrameBytes(const ImageBlock &block);

// Append one byte in its wire form: FE goes as FE FD, FF as FE FE, anything else as itself.
void AppendEscaped(QByteArray &wire, Byte value);

// 55 followed by the nineteen bytes, each escaped: 20 to 39 bytes.
QByteArray BlockFrameWire(const ImageBlock &block);

// The secondary reset: 15, a 10 ms pause, then EA 00 00 written one by one.
inline constexpr Byte SecondaryResetLead = 0x15;
inline constexpr std::array<Byte, 3> SecondaryResetTail = {0xEA, 0x00, 0x00};
inline constexpr Byte SecondaryAcceptByte = 0x3C;
inline constexpr Byte SecondaryBlockQuery = 0x00;

// The reset is answered by exactly four bytes, the last of them 3C.
bool IsSecondaryResetAnswer(const QByteArray &waiting);

// A block is accepted when the first byte after the 00 query is 3C.
bool IsSecondaryBlockAccepted(const QByteArray &answer);

} // namespace orv
