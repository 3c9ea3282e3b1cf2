#pragma once
#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orv {

// Packages are tens of kilobytes; a file past this is not one of ours.
inline constexpr qint64 MaxPackageFileSize = 64 * 1024 * 1024;

// Who signed a package, as its signature and the trusted key say.
struct PackageSigner {
    QString keyId;          // 16 upper-case hex digits
    QString keyFile;        // the trusted .pub
    QString keyComment;     // that file's comment
    QString trustedComment; // the signature's trusted comment
};

// A package's bytes, read once: its signature was checked against exactly these, and every
// extraction reads them, never the file again.
struct LoadedPackage {
    QString path;
    QByteArray bytes;
    std::optional<PackageSigner> signer; // none when unsigned
};

struct SignaturePolicy {
    QStringList keyDirectories; // TrustedKeyDirectories()
    bool requireSignature = false;
};

// Checks "<path>.minisig" against `bytes` (what was read from `path`) with the trusted keys: true
// when it verifies (`signer` says by whom), or when there is none and none is required. Otherwise
// false with a one-line reason.
bool CheckDetachedSignature(const QString &path, const QByteArray &bytes, const SignaturePolicy &policy,
                            std::optional<PackageSigner> &signer, QString *reason);

// Reads `path` and, when "<path>.minisig" is there, checks it against those bytes with the trusted
// keys. A signature that is present is always checked. Null with a one-line reason when the file
// cannot be read or the package is refused.
std::shared_ptr<const LoadedPackage> LoadPackage(const QString &path, const SignaturePolicy &policy, QString *reason);

} // namespace orv
