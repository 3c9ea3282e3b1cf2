/*
 * Extracts members of an in-memory zip archive into a directory, and writes zip archives, through
 * libzip. For extraction, selectMembers first vets each wanted member's name, entry type,
 * encryption and declared size before any byte is written. extractOne then streams each member
 * into a temporary file in the destination, counting the real bytes against the same limits, and
 * renames it into place. One running total, shared across all members, caps the whole expansion.
 * Writing adds caller-owned buffers as members, optionally encrypted and with Unix modes, and
 * commits them in zip_close.
 */
#include "Archive.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <zip.h>

#if defined(__GNUC__) && defined(Q_OS_UNIX)
// A weak declaration: its address is null unless some linked library defines the symbol, so the
// program links and runs without OpenSSL.
extern "C" void OPENSSL_thread_stop(void) __attribute__((weak));
#endif

namespace orv {
namespace {

// `reason` may be null; every error path in this file goes through here.
void setReason(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
}

QString zipErrorText(zip_error_t *error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

// For the bare error codes that zip_open and zip_fclose return, converted through a temporary
// zip_error_t.
QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = zipErrorText(&error);
    zip_error_fini(&error);
    return text;
}

// zip_discard frees the archive without writing anything. This suits read-only handles and
// WriteArchive's error paths, where nothing should be committed.
struct ZipCloser {
    void operator()(zip_t *za) const { zip_discard(za); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Unix st_mode file-type bits, which zip keeps in the high 16 bits of the external attributes.
constexpr quint32 UnixTypeMask = 0170000;
constexpr quint32 UnixDirectory = 0040000;
constexpr quint32 UnixRegular = 0100000;
// The MS-DOS directory attribute bit, in the low byte.
constexpr quint32 DosDirectoryBit = 0x10;

// A member may only be a plain name: it then cannot point anywhere but into the destination.
bool isPlainName(const QString &name, QString *why)
{
    if (name.isEmpty()) {
        *why = QStringLiteral("has an empty name");
        return false;
    }
    // "/x", "\x" and a drive form such as "C:x" are each absolute on some platform.
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))
        || (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
    {
        *why = QStringLiteral("has an absolute name");
        return false;
    }
    QString unified = name;
    unified.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Either separator counts, so "a\..\b" and "a/../b" both split to a ".." part and are refused.
    if (unified.split(QLatin1Char('/')).contains(QLatin1String(".."))) {
        *why = QStringLiteral("climbs out of the directory");
        return false;
    }
    if (name == QLatin1String(".")) {
        *why = QStringLiteral("is not a file name");
        return false;
    }
    // Any separator is refused even without "..", so each member lands directly in the
    // destination.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        *why = QStringLiteral("has a directory part");
        return false;
    }
    // A colon would also name an NTFS alternate stream such as "a:b", and a NUL would cut the name
    // short at the system call.
    if (name.contains(QLatin1Char(':')) || name.contains(QChar(0))) {
        *why = QStringLiteral("has a character not allowed in a file name");
        return false;
    }
    return true;
}

// Links and directories are refused whatever their name says.
bool isPlainFileEntry(zip_t *za, zip_uint64_t index, QString *why)
{
    // With these defaults, an entry whose host system is not one of those named below is accepted
    // as a plain file.
    zip_uint8_t opsys = ZIP_OPSYS_DEFAULT;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) {
        *why = QStringLiteral("has unreadable attributes");
        return false;
    }
    if (opsys == ZIP_OPSYS_UNIX) {
        // For example, a regular file 0100644 is stored as 0x81A40000; shifting gives 0100644, and
        // masking gives 0100000. A type of 0, meaning none recorded, is accepted too.
        const quint32 mode = attributes >> 16;
        const quint32 type = mode & UnixTypeMask;
        if (type == UnixDirectory) {
            *why = QStringLiteral("is a directory");
            return false;
        }
        if (type != 0 && type != UnixRegular) {
            *why = QStringLiteral("is a link or special file");
            return false;
        }
    } else if (opsys == ZIP_OPSYS_DOS || opsys == ZIP_OPSYS_WINDOWS_NTFS || opsys == ZIP_OPSYS_VFAT) {
        // For DOS-family hosts only the directory bit can be judged.
        if (attributes & DosDirectoryBit) {
            *why = QStringLiteral("is a directory");
            return false;
        }
    }
    return true;
}

struct Selected {
    zip_uint64_t index;
    QString name;   // as stored in the archive
    QString target; // the file written in the destination
};

bool selectMembers(zip_t *za, const QString &pattern, const ArchiveLimits &limits, QList<Selected> &out,
                   QString *reason)
{
    // Equal to AllMembers takes every member. Any other pattern is one name compared without case,
    // not a wildcard.
    const bool all = pattern == QLatin1String(AllMembers);
    const zip_int64_t count = zip_get_num_entries(za, 0);
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw) {
            setReason(reason, QStringLiteral("member %1 has no readable name").arg(i));
            return false;
        }
        const QString name = QString::fromUtf8(raw);
        // Archivers differ in the letter case they store; an exact name matches in any case.
        if (!all && name.compare(pattern, Qt::CaseInsensitive) != 0)
            continue;
        QString why;
        // Only matching members are vetted. In all-members mode, one bad member fails the whole
        // extraction before anything is written.
        if (!isPlainName(name, &why) || !isPlainFileEntry(za, zip_uint64_t(i), &why)) {
            setReason(reason, QStringLiteral("member \"%1\" %2").arg(name, why));
            return false;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        // The declared size must be known, since both limits are checked against it.
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
            setReason(reason, QStringLiteral("member \"%1\": %2").arg(name, zipErrorText(zip_get_error(za))));
            return false;
        }
        // libzip leaks its state when asked to open a member it cannot decrypt; refuse it first.
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE
            && !zip_encryption_method_supported(st.encryption_method, 0)) {
            setReason(reason, QStringLiteral("member \"%1\" is encrypted with a method this build cannot read").arg(name));
            return false;
        }
        if (st.size > zip_uint64_t(limits.memberSize)) {
            setReason(reason, QStringLiteral("member \"%1\" is larger than %2 bytes").arg(name).arg(limits.memberSize));
            return false;
        }
        // For example, with totalSize 100 and members of 60 and 50 bytes, the total becomes 110 at
        // the second member, which is refused.
        total += qint64(st.size);
        if (total > limits.totalSize) {
            setReason(reason, QStringLiteral("the archive expands to more than %1 bytes").arg(limits.totalSize));
            return false;
        }
        // In single-member mode the target is the pattern, so a member stored as "README.TXT" is
        // written as the caller spelled it.
        out.append({zip_uint64_t(i), name, all ? name : pattern});
    }
    if (!all && out.isEmpty()) {
        setReason(reason, QStringLiteral("the archive holds no member \"%1\"").arg(pattern));
        return false;
    }
    if (!all) {
        // One file under the asked name: the member spelled exactly so, else the first in any case.
        const auto exact = std::find_if(out.cbegin(), out.cend(), [&](const Selected &s) { return s.name == pattern; });
        // For example, with pattern "readme.txt" and members "README.TXT" and "readme.txt", the
        // second is chosen. Without an exact match, the first in archive order is taken.
        const Selected chosen = exact != out.cend() ? *exact : out.first();
        out = {chosen};
        QString why;
        // The target is the caller's pattern, which has not been vetted yet; a pattern with a
        // directory part is refused here.
        if (!isPlainName(chosen.target, &why)) {
            setReason(reason, QStringLiteral("\"%1\" %2").arg(pattern, why));
            return false;
        }
    }
    return true;
}

// A wide string on Windows and the file-system encoding elsewhere, so non-ASCII names reach the
// system intact.
std::filesystem::path fsPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// libzip takes UTF-8 names on Windows and the file system's bytes elsewhere.
QByteArray zipPath(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

bool extractOne(zip_t *za, const Selected &member, const QString &password, const QDir &dest,
                const ArchiveLimits &limits, qint64 &total, QString *reason)
{
    const QByteArray pw = password.toUtf8();
    // An empty password is passed as null rather than as an empty string.
    ZipFileHandle in(zip_fopen_index_encrypted(za, member.index, 0, pw.isEmpty() ? nullptr : pw.constData()));
    if (!in) {
        setReason(reason, QStringLiteral("member \"%1\": %2").arg(member.name, zipErrorText(zip_get_error(za))));
        return false;
    }
    // The temporary file sits in the destination itself, so the rename below stays within one file
    // system. On any failure before the rename, the QTemporaryFile destructor removes the partial
    // file.
    QTemporaryFile out(dest.filePath(QStringLiteral(".orv-extract-XXXXXX")));
    if (!out.open()) {
        setReason(reason, QStringLiteral("cannot write in %1: %2").arg(dest.path(), out.errorString()));
        return false;
    }
    char buffer[16384];
    qint64 written = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(in.get(), buffer, sizeof buffer);
        if (got < 0) {
            setReason(reason, QStringLiteral("member \"%1\": %2").arg(member.name, zipErrorText(zip_file_get_error(in.get()))));
            return false;
        }
        if (got == 0)
            break;
        // The sizes in the directory were checked already; this holds even when they lie.
        written += got;
        // `total` is the caller's, so it keeps counting across all members of one extraction.
        total += got;
        if (written > limits.memberSize) {
            setReason(reason, QStringLiteral("member \"%1\" is larger than %2 bytes").arg(member.name).arg(limits.memberSize));
            return false;
        }
        if (total > limits.totalSize) {
            setReason(reason, QStringLiteral("the archive expands to more than %1 bytes").arg(limits.totalSize));
            return false;
        }
        if (out.write(buffer, got) != got) {
            setReason(reason, QStringLiteral("cannot write %1: %2").arg(member.name, out.errorString()));
            return false;
        }
    }
    // Released first so the handle's deleter does not close the file a second time; the close's
    // own result is still checked.
    const int closed = zip_fclose(in.release());
    if (closed != 0) {
        setReason(reason, QStringLiteral("member \"%1\": %2").arg(member.name, zipErrorText(closed)));
        return false;
    }
    if (!out.flush()) {
        setReason(reason, QStringLiteral("cannot write %1: %2").arg(member.name, out.errorString()));
        return false;
    }
    out.close();
    // rename() replaces an existing file, and a link of that name itself rather than its target.
    std::error_code ec;
    std::filesystem::rename(fsPath(out.fileName()), fsPath(dest.filePath(member.target)), ec);
    if (ec) {
        setReason(reason, QStringLiteral("cannot write %1: %2").arg(member.name, QString::fromStdString(ec.message())));
        return false;
    }
    // The temporary name is gone after the rename, so the destructor must not try to remove it.
    out.setAutoRemove(false);
    return true;
}

// The members of an open archive into `destinationDir`, as ExtractArchiveFromMemory describes.
bool extractFrom(zip_t *za, const QString &pattern, const QString &destinationDir, const QString &password,
                 QString *reason, const ArchiveLimits &limits)
{
    QList<Selected> members;
    if (!selectMembers(za, pattern, limits, members, reason))
        return false;
    const QDir dest(destinationDir);
    // Starts at zero for each extraction, and extractOne adds every byte actually read.
    qint64 total = 0;
    for (const Selected &member : members)
        if (!extractOne(za, member, password, dest, limits, total, reason))
            return false;
    return true;
}

bool destinationUsable(const QString &destinationDir, QString *reason)
{
    const QFileInfo destInfo(destinationDir);
    if (destinationDir.isEmpty() || !destInfo.isDir()) {
        setReason(reason, QStringLiteral("no directory %1").arg(destinationDir));
        return false;
    }
    return true;
}

} // namespace

bool ExtractArchiveFromMemory(const QByteArray &archive, const QString &pattern, const QString &destinationDir,
                              const QString &password, QString *reason, const ArchiveLimits &limits)
{
    // The destination is checked before the archive is parsed.
    if (!destinationUsable(destinationDir, reason))
        return false;
    zip_error_t error;
    zip_error_init(&error);
    // libzip reads the bytes where they are; `archive` outlives the handle, which is discarded below.
    zip_source_t *source = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    if (!source) {
        setReason(reason, zipErrorText(&error));
        zip_error_fini(&error);
        return false;
    }
    // ZIP_CHECKCONS asks libzip for extra consistency checks of the archive structure before any
    // member is read.
    ZipHandle za(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!za) {
        // On success the archive owns the source, and the handle's zip_discard frees both.
        zip_source_free(source); // not taken over when the open fails
        setReason(reason, QStringLiteral("the package: %1").arg(zipErrorText(&error)));
        zip_error_fini(&error);
        return false;
    }
    zip_error_fini(&error);
    return extractFrom(za.get(), pattern, destinationDir, password, reason, limits);
}

bool WriteArchive(const QString &archivePath, const QList<ArchiveMember> &members, const QString &password,
                  ZipEncryption encryption, QString *reason)
{
    int error = 0;
    // ZIP_TRUNCATE replaces an existing file, but nothing reaches the disk until zip_close.
    ZipHandle za(zip_open(zipPath(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!za) {
        setReason(reason, QStringLiteral("%1: %2").arg(archivePath, zipErrorText(error)));
        return false;
    }
    const QByteArray pw = password.toUtf8();
    const zip_uint16_t method = encryption == ZipEncryption::Aes256            ? ZIP_EM_AES_256
                                : encryption == ZipEncryption::TraditionalPkware ? ZIP_EM_TRAD_PKWARE
                                                                                 : ZIP_EM_NONE;
    // Both encryption modes need a non-empty password; a missing one is refused before any member
    // is added.
    if (method != ZIP_EM_NONE && pw.isEmpty()) {
        setReason(reason, QStringLiteral("an encrypted archive needs a password"));
        return false;
    }
    // The second argument 1 asks whether this build can encrypt with the method, not just decrypt.
    if (method != ZIP_EM_NONE && !zip_encryption_method_supported(method, 1)) {
        setReason(reason, QStringLiteral("this build cannot write the chosen encryption"));
        return false;
    }
    for (const ArchiveMember &member : members) {
        // The buffer stays owned by `members`, which outlives zip_close below.
        zip_source_t *source = zip_source_buffer(za.get(), member.data.constData(), zip_uint64_t(member.data.size()), 0);
        if (!source) {
            setReason(reason, zipErrorText(zip_get_error(za.get())));
            return false;
        }
        const zip_int64_t index = zip_file_add(za.get(), member.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that zip_file_add did not take still belongs to the caller.
            zip_source_free(source);
            setReason(reason, QStringLiteral("member \"%1\": %2").arg(member.name, zipErrorText(zip_get_error(za.get()))));
            return false;
        }
        if (method != ZIP_EM_NONE
            && zip_file_set_encryption(za.get(), zip_uint64_t(index), method, pw.constData()) != 0) {
            setReason(reason, QStringLiteral("member \"%1\": %2").arg(member.name, zipErrorText(zip_get_error(za.get()))));
            return false;
        }
        // The mode goes into the high 16 bits, the same place isPlainFileEntry reads it from.
        if (member.unixMode
            && zip_file_set_external_attributes(za.get(), zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, *member.unixMode << 16) != 0) {
            setReason(reason, QStringLiteral("member \"%1\": %2").arg(member.name, zipErrorText(zip_get_error(za.get()))));
            return false;
        }
    }
    // On failure the handle stays valid, so its error is read from it and the deleter discards it.
    if (zip_close(za.get()) != 0) {
        setReason(reason, QStringLiteral("%1: %2").arg(archivePath, zipErrorText(zip_get_error(za.get()))));
        return false;
    }
    // A successful zip_close has already freed the archive; releasing keeps the deleter from
    // freeing it again.
    za.release();
    return true;
}

void ReleaseArchiveThreadState()
{
#if defined(__GNUC__) && defined(Q_OS_UNIX)
    // Resolved only where libzip brought OpenSSL in; another backend has nothing to let go of.
    if (OPENSSL_thread_stop)
        OPENSSL_thread_stop();
#endif
}

} // namespace orv
