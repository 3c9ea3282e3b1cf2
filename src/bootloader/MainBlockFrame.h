#pragma once
#include <array>
#include <QByteArray>
#include "BootloaderProtocol.h"
#include "Session.h"
#include "Types.h"

namespace orv {

// Check byte of a block frame: makes all 131 bytes sum to 1 mod 256.
Byte MainBlockCheckByte(const QByteArray &first130);

// Address high, address low, the 128 image bytes from `address`, check byte.
// `address` must lie in 0..MainImageSize-128.
QByteArray MainBlockFrame(const std::array<Byte, MainImageSize> &image, Long address);

} // namespace orv
