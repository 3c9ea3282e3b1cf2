#pragma once
#include <array>

#include <QByteArray>
#include <QString>

#include "LinkProtocol.h"
#include "Types.h"

namespace orv {

// FF, code, check: the three bytes sum to 0 mod 256.
QByteArray CommandFrame(Byte code);

// The first byte read back is F0; nothing after it counts.
bool IsAcknowledge(const QByteArray &reply);

// The first ten bytes sum to 1 mod 256 (needs at least ten). Discovery takes longer answers so.
bool ReplyChecksOut(const QByteArray &reply);

// Exactly ten bytes that check out: what the identity check and the poll accept.
bool ReplyIsWellFormed(const QByteArray &reply);

// Port-label caption for a valid reply: the long form, or the short one when the secondary
// code is 0.0 (the main processor found no secondary).
QString IdentityCaption(const QByteArray &reply);
QString IdentityCaptionLong(const QByteArray &reply);
QString IdentityCaptionShort(const QByteArray &reply);
// "Panel is <model>" CRLF "Main code = a.b" CRLF: the start both forms share.
QString IdentityCaptionHead(const QByteArray &reply);

// A line setting as the port records keep it: left-aligned, blank-padded or cut to 16 characters.
QString RecordSettings(const QString &lineSetting);

} // namespace orv
