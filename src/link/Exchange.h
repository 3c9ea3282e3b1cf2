#pragma once
#include <utility>

#include <QString>

#include "Types.h"

namespace orv {

// How one exchange with a panel ended: answered as it should be, or not, with what was seen
// instead in the words a failure's detail uses.
struct Exchange {
    bool ok = false;
    QString refusal; // "" when ok

    explicit operator bool() const { return ok; }

    static Exchange Answered() { return {true, QString()}; }
    static Exchange Refused(QString what) { return {false, std::move(what)}; }
    // The same refusal, said of `what` ("STRT", "block 3 of 124").
    Exchange of(const QString &what) const { return ok ? *this : Refused(what + QStringLiteral(": ") + refusal); }
};

// A byte as the details name it: "0xF0".
inline QString HexByte(Byte value)
{
    return QStringLiteral("0x%1").arg(QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0')));
}

} // namespace orv
