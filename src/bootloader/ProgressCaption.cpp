/*
 * Turns transfer progress into percent captions with one decimal: the main share is counted from
 * the top block address down, the secondary share from accepted blocks, and both go through
 * FormatOneDecimal.
 */
#include "ProgressCaption.h"

#include <cmath>
#include <cstdlib>

#include "MainBlockFrame.h"

namespace orv {

QString FormatOneDecimal(double value, int minIntDigits)
{
    // The magnitude is rounded in tenths so the sign stays off the digits: -3.25 gives 33 tenths,
    // "3.3", then "-3.3".
    const long long tenths = std::llround(std::fabs(value) * 10.0);
    QString text = QString::number(tenths / 10).rightJustified(minIntDigits, QLatin1Char('0'));
    text += QLatin1Char('.') + QString::number(tenths % 10);
    if (value < 0 && tenths != 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

QString MainProgressCaption(Long address)
{
    const Integer done = Integer(MainTopBlockAddress - address);
    const double share = double(done) / double(Integer(MainTopBlockAddress)) * 100.0;
    return FormatOneDecimal(share, 1) + QLatin1Char('%');
}

QString SecondaryProgressCaption(Integer done, Integer total)
{
    if (total <= 0)
        return QStringLiteral("100.0%");
    const float share = float(done) / float(total) * 100.0f;
    return FormatOneDecimal(double(share), 2) + QLatin1Char('%');
}

} // namespace orv
