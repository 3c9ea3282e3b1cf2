/*
 * Turns a stored colour value into a QColor, either by mapping a system colour to a palette role
 * or by unpacking its red, green and blue bytes.
 */
#include "ColorMapping.h"

namespace orv {

QColor ToQColor(ColorValue value, const QPalette &palette)
{
    switch (value) {
    case Colour::WindowBackground:
        return palette.color(QPalette::Base);
    case Colour::WindowText:
        return palette.color(QPalette::WindowText);
    case Colour::ButtonFace:
        return palette.color(QPalette::Button);
    case Colour::ButtonText:
        return palette.color(QPalette::ButtonText);
    case Colour::TooltipText:
        return palette.color(QPalette::ToolTipText);
    case Colour::TooltipBackground:
        return palette.color(QPalette::ToolTipBase);
    default:
        break;
    }
    // Any other system value falls back to the palette's window colour.
    if (Colour::isSystem(value))
        return palette.color(QPalette::Window); // a system colour this tool never stores
    // The low byte is red: 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

} // namespace orv
