#pragma once
#include <compare>

#include <QString>

#include "Session.h"

namespace orv {

// A panel's or a package's firmware codes, ordered as they are compared: the main code decides,
// the secondary code only between equal main codes.
struct FirmwareCodes {
    Integer mainMajor = 0;
    Integer mainMinor = 0;
    Integer secMajor = 0;
    Integer secMinor = 0;
    auto operator<=>(const FirmwareCodes &) const = default;
};

FirmwareCodes CodesOf(const PortRecord &record);
FirmwareCodes CodesOf(const PackageGlobals &package);

// Where the panel stands against the package.
enum class VersionVerdict {
    Older,    // the package is newer: written
    UpToDate, // the panel already runs the package's codes
    Newer,    // the panel runs a later firmware than the package carries
};

struct VersionOptions {
    bool allowOlder = false;     // write a package older than the panel's firmware
    bool allowReinstall = false; // write a package the panel already runs
};

struct VersionDecision {
    bool write = false;
    VersionVerdict reason = VersionVerdict::Older;
};

// Whether a panel is written with the package, and why.
VersionDecision VersionPolicy(const FirmwareCodes &panel, const FirmwareCodes &package, VersionOptions options);

// The words the terminal shows for a verdict ("up to date") and its stable id ("up_to_date").
QString VerdictWords(VersionVerdict verdict);
QString VerdictId(VersionVerdict verdict);

} // namespace orv
