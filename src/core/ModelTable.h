#pragma once
#include <QString>
#include "Types.h"

namespace orv {

// Model name of a panel type code; "" for a code with no model.
QString ModelName(Integer typeCode);

// True when both codes belong to the same model family (5160, 6160 or 5120 and their variants).
bool PlateIsCompatible(Integer typeFromPort, Integer packageType);

} // namespace orv
