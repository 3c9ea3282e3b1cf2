#pragma once

namespace orv {

// The stages of a programming run. A run that stops in WritingMain leaves the panel in its
// bootloader (emergency programming recovers it); in WritingSecondary, with the new main firmware
// and a secondary processor to repair; once Written, both processors hold the package.
enum class RunStage { WritingMain, WritingSecondary, Written };

} // namespace orv
