#pragma once
// The main processor's bootloader: its bytes and timings in one place.
#include <QByteArray>

#include "Types.h"

namespace orv {

inline constexpr Byte BootloaderAckByte = 0xF0;

// The bootloader's four-letter commands: no terminator, no check byte.
inline const QByteArray StrtCommand = QByteArrayLiteral("STRT");
inline const QByteArray BlokCommand = QByteArrayLiteral("BLOK");
inline const QByteArray RestCommand = QByteArrayLiteral("REST");

inline constexpr Byte ProgramModeCommandCode = 0x33;

// A block frame: address high, address low, 128 image bytes, check byte.
inline constexpr int MainBlockSize = 128;
inline constexpr int MainBlockFrameSize = 131;
// The top block; the image goes out from here down to 0000, so 3E00 and up are never sent.
inline constexpr Long MainTopBlockAddress = 0x3D80;

// The emergency search wakes a panel in its bootloader with this many FF bytes, then pauses.
inline constexpr int WakeUpWrites = 101;
inline constexpr int WakeUpPauseMs = 1000;

// The bootloader needs this long after a blind "STRT"/"REST" and after its restart. The interval
// stays set, so later normal programmings settle as long too.
inline constexpr int EmergencySettleMs = 3000;

} // namespace orv
