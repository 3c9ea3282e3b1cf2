#pragma once
#include <QString>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace orv {

// The files under History/ are the effective user's own: a link, or a file another user owns,
// could make this process write or believe what someone else planted.

// Opens `path` with `flags` (O_NOFOLLOW added) and keeps the descriptor only for a regular file
// owned by the effective user; else -1 and `reason` says why (a link, not a regular file, its
// owner, or the system's error).
int OpenOwnFile(const QString &path, int flags, int mode, QString *reason);

// Takes the open-file-description write lock on the whole file without waiting: false when another
// holds it. A run holds its marker so; the lock goes with the process.
bool LockWhole(int fd);

// A marker (or a marker's leftover) that nobody holds any more, opened as OpenOwnFile does and
// locked, with what fstat says of it in `st`: -1 with `reason` empty when a run still holds it or
// another start-up took it meanwhile, -1 with `reason` when it cannot be opened.
#ifdef Q_OS_UNIX
int OpenUnheld(const QString &path, struct stat &st, QString *reason);
#endif

// The directory's entries (a file made, renamed or removed) reach the disk.
bool SyncDirectory(const QString &path);

} // namespace orv
