#pragma once
#include <QByteArray>
#include "BootloaderProtocol.h"
#include "Types.h"

namespace orv {

// "STRT" and "BLOK": exactly one byte waiting, and it is F0. Anything more is a refusal.
bool IsSoleAcknowledge(const QByteArray &waiting);

// "REST", block frames and command frames: the first byte is F0, whatever follows.
bool IsLeadingAcknowledge(const QByteArray &waiting);

} // namespace orv
