#include "ProgressText.h"

#include <cmath>

namespace orv {

namespace {

// Fixed-point text with one decimal, rounded half away from zero, at least `minIntDigits`
// integer digits ("0.0" is 1, "00.0" is 2).
QString FormatOneDecimal(double value, int minIntDigits)
{
    const long long tenths = std::llround(std::fabs(value) * 10.0);
    QString text = QString::number(tenths / 10).rightJustified(minIntDigits, QLatin1Char('0'));
    text += QLatin1Char('.') + QString::number(tenths % 10);
    if (value < 0 && tenths != 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

} // namespace

QString ProgressText(const ProgressStep &step)
{
    switch (step.kind) {
    case ProgressStep::Kind::Start:
        return QStringLiteral("0%");
    case ProgressStep::Kind::MainImage: {
        const double share = double(step.done) / double(step.total) * 100.0;
        return FormatOneDecimal(share, 1) + QLatin1Char('%');
    }
    case ProgressStep::Kind::SecondaryImage: {
        if (step.total <= 0)
            return QStringLiteral("100.0%");
        // In single precision, which decides how a share on a half tenth rounds.
        const float share = float(step.done) / float(step.total) * 100.0f;
        return FormatOneDecimal(double(share), 2) + QLatin1Char('%');
    }
    }
    return QString();
}

} // namespace orv
