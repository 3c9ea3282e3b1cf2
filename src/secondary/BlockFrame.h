#pragma once
#include <array>
#include <QByteArray>
#include "PassThroughProtocol.h"
#include "Session.h"
#include "Types.h"

namespace orv {

// Address low, address high, Data 0..15, check byte (all nineteen sum to 255 mod 256).
// The address must lie in 0..65535.
std::array<Byte, BlockFrameLength> BlockFrameBytes(const ImageBlock &block);

// Append one byte in its wire form: FE goes as FE FD, FF as FE FE, anything else as itself.
void AppendEscaped(QByteArray &wire, Byte value);

// 55 followed by the nineteen bytes, each escaped: 20 to 39 bytes.
QByteArray BlockFrameWire(const ImageBlock &block);

// The reset is answered by exactly four bytes, the last of them 3C.
bool IsSecondaryResetAnswer(const QByteArray &waiting);

// A block is accepted when the first byte after the 00 query is 3C.
bool IsSecondaryBlockAccepted(const QByteArray &answer);

} // namespace orv
