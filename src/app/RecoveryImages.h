#pragma once
#include <QString>
#include "Types.h"

namespace orv {

// Recovery images live beside the program, named after the model they restore.
// Main images exist only for the three base models (0, 3, 12); "" for any other type.
QString EmergencyMainImageName(Integer typeCode);
// Secondary repair images exist for every model; "" for a type without a model name.
QString RepairSecondaryImageName(Integer typeCode);

} // namespace orv
