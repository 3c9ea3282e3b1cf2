/*
 * Tests for the bootloader's F0 acknowledgement, alone among the waiting bytes or first of them.
 */
#include "BootloaderAcknowledge.h"

namespace orv {

bool IsSoleAcknowledge(const QByteArray &waiting)
{
    return waiting.size() == 1 && Byte(waiting[0]) == BootloaderAckByte;
}

bool IsLeadingAcknowledge(const QByteArray &waiting)
{
    return !waiting.isEmpty() && Byte(waiting[0]) == BootloaderAckByte;
}

} // namespace orv
