#pragma once
#include <QString>
#include "Session.h"

namespace orv {

inline constexpr const char *SettingsFileName = "OrvantaUpdate.ini";

// Reads `AppPath` + OrvantaUpdate.ini: [Package] Password, [Support] Email/Phone/Web,
// [Ports] COM<n>=<device>. Missing keys keep their defaults.
AppSettings LoadAppSettings(const QString &appPath);

// The program's directory, or the one ORVANTA_APP_DIR names; with one trailing host separator.
QString ResolveAppPath();

// Appends one host separator unless the path already ends in one.
QString WithTrailingSeparator(const QString &path);

} // namespace orv
