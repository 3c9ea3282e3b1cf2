#pragma once
#include <QString>
#include "Types.h"

namespace orv {

// Main transfer: share of 3D80 already counted down from `address`, pattern "0.0" and "%".
QString MainProgressCaption(Long address);

// Secondary transfer: `done` blocks of `total` accepted, pattern "00.0" and "%".
// A total of 0 or less has nothing to divide and reads "100.0%".
QString SecondaryProgressCaption(Integer done, Integer total);

// Fixed-point text with one decimal, rounded half away from zero, at least `minIntDigits`
// integer digits ("0.0" is 1, "00.0" is 2).
QString FormatOneDecimal(double value, int minIntDigits);

} // namespace orv
