#pragma once
#include <QString>

#ifdef Q_OS_UNIX
struct stat;
#endif

namespace orv {

// The program directory holds the settings (the package password, the port map), the packages,
// the history and the trusted keys: the tool uses them only when nobody else can have put them
// there. A path may be used when it belongs to the effective user or root and neither other users
// nor a group other than its owner's own private group may write to it. Links are followed, so a
// directory reached through a link (a mounted stick) is judged by what it is.

// The name of the user `uid`, or the number when it has none.
QString UserName(uint uid);

// Why `path` may not be used, with what to do about it; "" when it may (or does not exist).
QString UntrustedReason(const QString &path);

#ifdef Q_OS_UNIX
// The same rule for what a descriptor already open on `shown` is: the file that is then read.
QString UntrustedReason(const struct stat &st, const QString &shown);
#endif

// `path` and every directory above it up to the first one owned by root, as a login daemon's
// strict modes walk them: a user who may rename a directory on the way may put another one in
// its place. A directory above `path` that only root may replace entries of (root's, with the
// sticky bit, as /tmp) ends the walk too. Why the first one that fails cannot be used (and which,
// in `refused`), or "".
QString PathProblem(const QString &path, QString *refused = nullptr);

// AppPath and the directories above it, then, where they exist, its settings file, Library and
// Keys: why the first one that may not be used cannot (and which one, in `path`), or "".
QString ProgramDirectoryProblem(const QString &appPath, QString *path = nullptr);

// History/ under AppPath, where every run is recorded: why it cannot be trusted with that, as one
// line naming the path ("" when it can, or when it does not exist yet and will be made).
QString HistoryDirectoryProblem(const QString &appPath);

} // namespace orv
