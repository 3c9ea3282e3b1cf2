#pragma once
// The secondary processor, reached through the main one: its bytes and timings in one place.
#include <array>

#include "Types.h"

namespace orv {

inline constexpr Byte BlockFrameStart = 0x55;
inline constexpr int BlockFrameLength = 19; // logical bytes, before escaping

// The secondary reset: 15, a pause, then EA 00 00 written one by one.
inline constexpr Byte SecondaryResetLead = 0x15;
inline constexpr std::array<Byte, 3> SecondaryResetTail = {0xEA, 0x00, 0x00};
inline constexpr Byte SecondaryAcceptByte = 0x3C;
inline constexpr Byte SecondaryBlockQuery = 0x00;

// Tries of a reset and of a block frame; the window for an answer (and for a frame's echo); the
// pause after the reset's first byte.
inline constexpr int SecondaryAttempts = 4;
inline constexpr int SecondaryAnswerWindowMs = 500;
inline constexpr int SecondaryResetPauseMs = 10;

// The settle before the secondary is addressed (programming and the repair search), and the
// window for the identification reply of the repair search.
inline constexpr int SecondarySettleMs = 1000;
inline constexpr int SecondaryReplyWindowMs = 500;

} // namespace orv
