#pragma once
#include <QString>

#include "ProgressStep.h"

namespace orv {

// The progress frame's text: "0%" at the start; the main image's share sent with the pattern
// "0.0" and "%"; the secondary image's share with "00.0" and "%", and "100.0%" for a total of 0
// or less, which has nothing to divide.
QString ProgressText(const ProgressStep &step);

} // namespace orv
