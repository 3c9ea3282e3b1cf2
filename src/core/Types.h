#pragma once
#include <cstdint>

namespace orv {

// The protocol's numbers are 16-bit signed; keeping the width makes wrap-around behave as panels expect.
using Integer = std::int16_t;
using Long = std::int32_t;
using Byte = std::uint8_t;

// Colours are kept as stored, 00BBGGRR; 800000nn are system colours that each face maps to its palette.
using ColorValue = std::uint32_t;

namespace Colour {
inline constexpr ColorValue Black = 0x00000000;
inline constexpr ColorValue White = 0x00FFFFFF;
inline constexpr ColorValue Red = 0x000000FF;
inline constexpr ColorValue Green = 0x0000FF00;
inline constexpr ColorValue Blue = 0x00FF0000;
inline constexpr ColorValue WindowBackground = 0x80000005;
inline constexpr ColorValue WindowText = 0x80000008;
inline constexpr ColorValue ButtonFace = 0x8000000F;
inline constexpr ColorValue ButtonText = 0x80000012;
inline constexpr ColorValue TooltipText = 0x80000017;
inline constexpr ColorValue TooltipBackground = 0x80000018;
inline constexpr bool isSystem(ColorValue c) { return (c & 0xFF000000u) == 0x80000000u; }
} // namespace Colour

inline constexpr int PortCount = 16;

} // namespace orv
