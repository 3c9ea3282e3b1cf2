#pragma once
#include <optional>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace orv {

// Real packages are tens of kilobytes; anything near these sizes is a damaged or hostile archive.
inline constexpr qint64 MaxArchiveMemberSize = 16 * 1024 * 1024;
inline constexpr qint64 MaxArchiveTotalSize = 64 * 1024 * 1024;

struct ArchiveLimits {
    qint64 memberSize = MaxArchiveMemberSize;
    qint64 totalSize = MaxArchiveTotalSize;
};

// The member pattern that selects every member.
inline constexpr const char *AllMembers = "*.*";

// Extracts, from a package held in memory (the archive read is exactly `archive`, whatever the file
// it came from holds by now), the member named `pattern` in any letter case, written under
// `pattern` (the member spelled exactly so when there are several), or every member for "*.*",
// from a ZIP, encrypted with traditional PKWARE or AES, into `destinationDir`. A member already
// there is replaced. A member encrypted with a method this build cannot read fails the whole call
// before anything is written. Only plain file names are written, each through a temporary file and
// a rename, so nothing ever lands outside the directory and a failed member leaves nothing behind.
// A name with a directory part, an absolute name, "..", a link, an oversized member or archive
// fails the whole call before anything is written. A missing member fails an exact name but not
// "*.*".
bool ExtractArchiveFromMemory(const QByteArray &archive, const QString &pattern, const QString &destinationDir,
                              const QString &password, QString *reason, const ArchiveLimits &limits = {});

enum class ZipEncryption { None, TraditionalPkware, Aes256 };

struct ArchiveMember {
    QString name;                    // stored exactly as given
    QByteArray data;                 // contents (a link's target for a link)
    std::optional<quint32> unixMode; // st_mode to record, e.g. a link's 0120777
};

// A thread that extracted must call this before it ends. libzip's crypto library keeps state per
// thread and frees it when the thread exits, which for a Qt thread can still be under way when
// wait() returns: the process's exit would then free the same state a second time.
void ReleaseArchiveThreadState();

// Writes a new ZIP (replacing `archivePath`) with the members in order; each member is encrypted
// with `password` unless `encryption` is None.
bool WriteArchive(const QString &archivePath, const QList<ArchiveMember> &members, const QString &password,
                  ZipEncryption encryption, QString *reason);

} // namespace orv
