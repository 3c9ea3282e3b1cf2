#pragma once
#include <optional>

#include <QString>
#include <QStringList>
#include "Session.h"

namespace orv {

inline constexpr const char *SettingsFileName = "OrvantaUpdate.ini";

// Reads `AppPath` + OrvantaUpdate.ini: [Package] Password and RequireSignature, [Support] Email/Phone/Web,
// [Ports] COM<n>=<device>, [Line] Station and Database. Missing keys keep their defaults. A value the tool cannot take for a
// setting that guards something (RequireSignature) sets `problem` to one line naming it.
AppSettings LoadAppSettings(const QString &appPath, QString *problem = nullptr);

// 1/0, true/false, yes/no, on/off in any case, a comment after it ignored; none for anything else.
std::optional<bool> ParseSwitch(const QString &text);

// The directory for the settings file, Library/, Temp/ and History/, with one trailing host
// separator: the one ORVANTA_APP_DIR names; else `programDir` when it can be written and is not an
// installed copy; else the user's data location.
QString ChooseAppPath(const QString &programDir);
// True when `programDir` holds the programs as installed, with links to them in ../../bin.
bool IsInstalledCopy(const QString &programDir);
// ChooseAppPath() for this program's directory.
QString ResolveAppPath();
// The user's data location for this tool (e.g. ~/.local/share/OrvantaUpdate/).
QString UserDataDirectory();

// Files shipped with the program that a user may put in AppPath to take their place (recovery
// images, the licence): the candidate paths in lookup order, AppPath first (for an installed copy,
// the user's data location), then beside the program. FindSharedFile gives the first that exists,
// or the AppPath one when none does.
QStringList SharedFileCandidates(const QString &appPath, const QString &fileName);
QString FindSharedFile(const QString &appPath, const QString &fileName);

// Appends one host separator unless the path already ends in one.
QString WithTrailingSeparator(const QString &path);

} // namespace orv
