#pragma once
#include <QString>
#include "Types.h"

namespace orv {

// Recovery images ship beside the program, named after the model they restore.
// Main images exist only for the three base models (0, 3, 12); "" for any other type.
QString EmergencyMainImageName(Integer typeCode);
// Secondary repair images exist for every model; "" for a type without a model name.
QString RepairSecondaryImageName(Integer typeCode);
// Where a recovery image of that name is read from: AppPath (an installed copy's user data
// location) first, then beside the program. "" for an empty name.
QString RecoveryImagePath(const QString &appPath, const QString &name);

} // namespace orv
