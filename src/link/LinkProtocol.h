#pragma once
// The link's bytes and timings in one place: the search, the identification exchange and the
// acknowledged command frames. The line settings and captions of the search are in LinkTables.h.
#include <QByteArray>

#include "LinkTables.h"
#include "Types.h"

namespace orv {

inline constexpr Byte AcknowledgeByte = 0xF0;
inline constexpr int IdentificationReplySize = 10;

// Command codes the link sends in a command frame; program mode's is in BootloaderProtocol.h.
namespace CommandCode {
inline constexpr Byte Restart = 0x44;
inline constexpr Byte SecondaryLinkEmergency = 0xFB;
inline constexpr Byte SecondaryLink = 0xFC;
} // namespace CommandCode

// "ORVSETUP" as written to the port.
inline QByteArray SetupMagicBytes()
{
    return QByteArray(reinterpret_cast<const char *>(SetupMagic.data()), qsizetype(SetupMagic.size()));
}

// Intervals the three timers are made with; each wait sets its own before it starts one.
inline constexpr int Timer1DesignMs = 1000;
inline constexpr int Timer2DesignMs = 500;
inline constexpr int Timer3DesignMs = 500;

// The search: how long each line setting is given, and the settle after the last one.
inline constexpr int SweepWaitMs = 500;
inline constexpr int SettleWaitMs = 1000;

// An acknowledged command: tries, and the wait for the acknowledge or the ten-byte reply.
inline constexpr int CommandTries = 6;
inline constexpr int ReplyWaitMs = 500;

// The two short fixed pauses (Wait40ms, Wait100ms).
inline constexpr int ShortPauseMs = 40;
inline constexpr int PauseMs = 100;

} // namespace orv
