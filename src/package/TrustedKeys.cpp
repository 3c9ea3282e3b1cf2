/*
 * Builds the ring of trusted minisign public keys from a list of directories. Each "*.pub" file
 * passes the trust rule for its directory, then for itself, is read with a size cap, parsed, and
 * kept unless an earlier file already gave its key ID. Every refused file goes into the ring's
 * ignored list with a one-line reason. The order of the directories, and of names within one,
 * decides which file wins a shared key ID.
 */
#include "TrustedKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AppSettingsFile.h"
#include "DirectoryTrust.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv {

// A linear search on the raw 8-byte ID. LoadTrustedKeys never keeps a second key with the same ID,
// so at most one entry can match.
const TrustedKey *TrustedKeyRing::find(const QByteArray &keyId) const
{
    for (const TrustedKey &k : keys)
        if (k.key.keyId == keyId)
            return &k;
    return nullptr;
}

QStringList TrustedKeyDirectories(const QString &appPath)
{
    const QString system = qEnvironmentVariable("ORVANTA_SYSTEM_KEYS_DIR", QString::fromLatin1(SystemKeysDirectory));
    // AppPath's Keys comes first, so when both directories give the same key ID, the file under
    // AppPath is the one trusted.
    return {WithTrailingSeparator(appPath) + QStringLiteral("Keys") + QDir::separator(), WithTrailingSeparator(system)};
}

namespace {

// A key file's text as read from the descriptor whose file passed the trust rule (a link is
// judged by the file it reaches), or why it is not trusted.
bool ReadTrustedFile(const QString &path, QByteArray &text, QString *why)
{
#ifdef Q_OS_UNIX
    // The trust rule is applied to this descriptor, so the file judged is the one read. O_NONBLOCK
    // keeps open from waiting on a FIFO or device before fstat can refuse it, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st {};
    bool ok = false;
    if (::fstat(fd, &st) != 0)
        *why = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(st.st_mode))
        *why = QStringLiteral("it is not a regular file");
    else
        *why = UntrustedReason(st, path);
    // An empty reason means every check passed; any text in it stops the read.
    if (why->isEmpty()) {
        QFile f;
        // Never more than the limit in memory, whatever the file claims to be.
        ok = f.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
        if (ok)
            text = f.read(MaxPublicKeyFileSize + 1);
        if (!ok || f.error() != QFileDevice::NoError) {
            *why = f.errorString();
            ok = false;
        }
    }
    ::close(fd);
    return ok;
#else
    // Elsewhere the file is only opened and read up to the same cap.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = f.errorString();
        return false;
    }
    text = f.read(MaxPublicKeyFileSize + 1);
    return true;
#endif
}

} // namespace

TrustedKeyRing LoadTrustedKeys(const QStringList &directories)
{
    TrustedKeyRing ring;
    for (const QString &directory : directories) {
        const QDir dir(directory);
        // Hidden files are included, and sorting by name settles a duplicate key ID the same way
        // on every run. A missing directory gives an empty list and is skipped.
        const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.pub")}, QDir::Files | QDir::Hidden, QDir::Name);
        if (files.isEmpty())
            continue;
        // Whoever may replace the directory or a directory above it may replace every key in it.
        QString refused;
        // Checked once per directory, and only when it holds key files. A non-empty answer refuses
        // each file in it, with `refused` naming the path that failed.
        const QString directoryProblem = PathProblem(directory, &refused);
        for (const QFileInfo &info : files) {
            const QString path = QDir::toNativeSeparators(info.absoluteFilePath());
            if (!directoryProblem.isEmpty()) {
                ring.ignored.append({path, QStringLiteral("%1: %2").arg(refused, directoryProblem)});
                continue;
            }
            QByteArray text;
            QString why;
            if (!ReadTrustedFile(path, text, &why)) {
                ring.ignored.append({path, why});
                continue;
            }
            MinisignPublicKey key;
            if (!ParsePublicKey(text, key, &why)) {
                ring.ignored.append({path, why});
                continue;
            }
            // A later file with a known key ID is refused even if its key bytes differ, so an ID
            // always names one key.
            if (const TrustedKey *first = ring.find(key.keyId)) {
                ring.ignored.append({path, QStringLiteral("key %1 is already trusted from %2").arg(first->id, first->file)});
                continue;
            }
            ring.keys.append({KeyIdText(key.keyId), path, key});
        }
    }
    return ring;
}

} // namespace orv
