#pragma once
#include <QString>

namespace orv {

// The program directory holds the settings (the package password, the port map), the packages and
// the trusted keys: the tool uses it only when nobody else can have put them there. A path may be
// used when it belongs to the effective user or root and neither other users nor a group other than
// its owner's own private group may write to it. Links are followed, so a directory reached through
// a link (a mounted stick) is judged by what it is.

// Why `path` may not be used, with what to do about it; "" when it may (or does not exist).
QString UntrustedReason(const QString &path);

// AppPath itself and, where they exist, its settings file, Library and Keys: why the first one that
// may not be used cannot (and which one, in `path`), or "".
QString ProgramDirectoryProblem(const QString &appPath, QString *path = nullptr);

} // namespace orv
