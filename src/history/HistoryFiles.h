#pragma once
#include <QString>

namespace orv {

// The files under History/ are the effective user's own: a link, or a file another user owns,
// could make this process write or believe what someone else planted.

// Opens `path` with `flags` (O_NOFOLLOW added) and keeps the descriptor only for a regular file
// owned by the effective user; else -1 and `reason` says why (a link, not a regular file, its
// owner, or the system's error).
int OpenOwnFile(const QString &path, int flags, int mode, QString *reason);

// The directory's entries (a file made, renamed or removed) reach the disk.
bool SyncDirectory(const QString &path);

} // namespace orv
