#pragma once
#include <array>
#include <QByteArray>
#include "Session.h"
#include "Types.h"

namespace orv {

inline constexpr int MainBlockSize = 128;
inline constexpr int MainBlockFrameSize = 131;
// The top block; the image goes out from here down to 0000, so 3E00 and up are never sent.
inline constexpr Long MainTopBlockAddress = 0x3D80;

// Check byte of a block frame: makes all 131 bytes sum to 1 mod 256.
Byte MainBlockCheckByte(const QByteArray &first130);

// Address high, address low, the 128 image bytes from `address`, check byte.
// `address` must lie in 0..MainImageSize-128.
QByteArray MainBlockFrame(const std::array<Byte, MainImageSize> &image, Long address);

} // namespace orv
