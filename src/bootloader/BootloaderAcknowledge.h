#pragma once
#include <QByteArray>
#include "Types.h"

namespace orv {

inline constexpr Byte BootloaderAckByte = 0xF0;

// The bootloader's four-letter commands: no terminator, no check byte.
inline const QByteArray StrtCommand = QByteArrayLiteral("STRT");
inline const QByteArray BlokCommand = QByteArrayLiteral("BLOK");
inline const QByteArray RestCommand = QByteArrayLiteral("REST");

inline constexpr Byte ProgramModeCommandCode = 0x33;

// "STRT" and "BLOK": exactly one byte waiting, and it is F0. Anything more is a refusal.
bool IsSoleAcknowledge(const QByteArray &waiting);

// "REST", block frames and command frames: the first byte is F0, whatever follows.
bool IsLeadingAcknowledge(const QByteArray &waiting);

} // namespace orv
