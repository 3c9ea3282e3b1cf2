/*
 * Returns a random run id: 16 bytes from the system generator, as 32 lowercase hex digits.
 */
#include "RunId.h"

#include <QByteArray>
#include <QRandomGenerator>

namespace orv {

QString NewRunId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

} // namespace orv
