#pragma once
#include <QColor>
#include <QPalette>

#include "Types.h"

namespace orv {

// A stored colour on screen: 800000nn system colours take the palette's role, others are 00BBGGRR.
QColor ToQColor(ColorValue value, const QPalette &palette);

} // namespace orv
