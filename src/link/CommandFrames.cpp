/*
 * Builds the three-byte command frames and checks and captions the ten-byte identification replies
 * that the link code exchanges with a panel. Frames and replies both rely on byte sums modulo 256,
 * and at() reads every reply byte as 0 to 255.
 */
#include "CommandFrames.h"

#include "ModelTable.h"

namespace orv {

namespace {

const QString CrLf = QStringLiteral("\r\n");

int at(const QByteArray &bytes, int i)
{
    // The cast keeps bytes at 128 and above positive instead of negative chars.
    return Byte(bytes[i]);
}

} // namespace

QByteArray CommandFrame(Byte code)
{
    QByteArray frame(3, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(code);
    // Example: code 0x10 gives check 0xF1, and 0xFF + 0x10 + 0xF1 = 0x200, 0 mod 256.
    frame[2] = char(Byte(1 - code));
    return frame;
}

bool IsAcknowledge(const QByteArray &reply)
{
    return !reply.isEmpty() && Byte(reply[0]) == AcknowledgeByte;
}

bool ReplyChecksOut(const QByteArray &reply)
{
    if (reply.size() < IdentificationReplySize)
        return false;
    // Starting at 255 means the sum is 0 mod 256 exactly when the ten bytes sum to 1 mod 256.
    int sum = 255;
    for (int i = 0; i < IdentificationReplySize; ++i)
        sum += at(reply, i);
    return sum % 256 == 0;
}

bool ReplyIsWellFormed(const QByteArray &reply)
{
    return reply.size() == IdentificationReplySize && ReplyChecksOut(reply);
}

QString IdentityCaptionHead(const QByteArray &reply)
{
    return QStringLiteral("Panel is ") + ModelName(Integer(at(reply, 0))) + CrLf
           + QStringLiteral("Main code = %1.%2").arg(at(reply, 1)).arg(at(reply, 2)) + CrLf;
}

QString IdentityCaptionLong(const QByteArray &reply)
{
    return IdentityCaptionHead(reply)
           + QStringLiteral("Sec code = %1.%2").arg(at(reply, 3)).arg(at(reply, 4)) + CrLf
           + QStringLiteral("Ser. = %1.%2.%3.%4")
                 .arg(at(reply, 5))
                 .arg(at(reply, 6))
                 .arg(at(reply, 7))
                 .arg(at(reply, 8))
           + CrLf;
}

QString IdentityCaptionShort(const QByteArray &reply)
{
    return IdentityCaptionHead(reply) + QStringLiteral("No Sec found") + CrLf + QStringLiteral("Ser. unknown");
}

QString IdentityCaption(const QByteArray &reply)
{
    // Secondary code 0.0 in bytes 3 and 4 selects the short caption, which shows no serial.
    const bool noSecondary = at(reply, 3) == 0 && at(reply, 4) == 0;
    return noSecondary ? IdentityCaptionShort(reply) : IdentityCaptionLong(reply);
}

QString RecordSettings(const QString &lineSetting)
{
    // The `true` cuts a longer setting to 16 characters instead of leaving it longer.
    return lineSetting.leftJustified(16, QLatin1Char(' '), true);
}

} // namespace orv
