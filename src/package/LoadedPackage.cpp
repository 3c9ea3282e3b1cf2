/*
 * Loads a package file into memory once and decides whether it may be used, based on the detached
 * signature file beside it. LoadPackage reads at most one byte past the size limit and refuses an
 * unreadable or oversized file. It then passes those same bytes to CheckDetachedSignature, so the
 * signature is checked against exactly what later extraction reads. CheckDetachedSignature looks
 * for the path with SignatureSuffix appended, parses that file, looks up its key among the keys
 * loaded from the policy's directories and verifies it. A missing signature passes unless the
 * policy requires one, and each refusal returns false or null with an optional one-line reason.
 */
#include "LoadedPackage.h"

#include <QFile>
#include <QFileInfo>

#include "AppSettingsFile.h"
#include "PackageSignature.h"
#include "TrustedKeys.h"

namespace orv {
namespace {

// Fills the reason only when the caller asked for one, and always yields null so a caller can
// return the result directly.
std::shared_ptr<const LoadedPackage> refuse(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return nullptr;
}

// At most `limit` + 1 bytes, so that an oversized file is known without reading it all.
bool readAtMost(const QString &path, qint64 limit, QByteArray &content, QString *why)
{
    QFile f(path);
    // Directories and other entries that are not regular files are refused before any read is
    // tried.
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
        *why = f.errorString();
        return false;
    }
    // Reading limit + 1 bytes lets the caller tell "at the limit" from "over it" by size alone:
    // with the 64 MiB package limit, any larger file comes back as exactly 64 MiB + 1 bytes.
    content = f.read(limit + 1);
    if (f.error() != QFileDevice::NoError) {
        *why = f.errorString();
        return false;
    }
    return true;
}

} // namespace

bool CheckDetachedSignature(const QString &path, const QByteArray &bytes, const SignaturePolicy &policy,
                            std::optional<PackageSigner> &signer, QString *reason)
{
    // Cleared first, so after a refusal or for an unsigned package the caller never sees a signer
    // left from an earlier call.
    signer.reset();
    auto refused = [reason](const QString &text) {
        if (reason)
            *reason = text;
        return false;
    };
    const QString name = QFileInfo(path).fileName();
    const QString sigPath = path + QLatin1String(SignatureSuffix);
    const QString sigName = name + QLatin1String(SignatureSuffix);
    const QFileInfo sigInfo(sigPath);
    // A dangling symlink counts as present because exists() is false for it but isSymLink() is
    // true, so it goes on to the read and is refused there instead of passing as unsigned.
    if (!sigInfo.exists() && !sigInfo.isSymLink()) {
        if (policy.requireSignature)
            return refused(QStringLiteral("%1 is not signed (no %2 beside it) and RequireSignature=1 is set in %3")
                               .arg(name, sigName, QLatin1String(SettingsFileName)));
        return true;
    }

    QByteArray text;
    QString why;
    // The signature file is capped the same way, and ParseSignature then refuses one longer than
    // MaxSignatureFileSize.
    if (!readAtMost(sigPath, MaxSignatureFileSize, text, &why))
        return refused(QStringLiteral("cannot read %1: %2").arg(sigName, why));
    MinisignSignature signature;
    if (!ParseSignature(text, signature, &why))
        return refused(QStringLiteral("%1 is not a usable signature: %2").arg(sigName, why));

    // Keys are loaded on each call, so a .pub added to a directory counts from the next load on.
    const TrustedKeyRing ring = LoadTrustedKeys(policy.keyDirectories);
    const TrustedKey *key = ring.find(signature.keyId);
    if (!key) {
        const QStringList &where = policy.keyDirectories;
        QString text = QStringLiteral("%1 is signed with key %2, which is not trusted: put its .pub in %3")
                           .arg(sigName, KeyIdText(signature.keyId), where.join(QStringLiteral(" or ")));
        // Mentions skipped key files, since the wanted key may be among them.
        if (!ring.ignored.isEmpty())
            text += QStringLiteral(" (%1 key file(s) ignored, see orvanta-cli keys)").arg(ring.ignored.size());
        return refused(text);
    }
    if (!VerifySignature(signature, key->key, bytes, &why))
        return refused(QStringLiteral("%1 does not verify: %2").arg(sigName, why));
    // Reached only after both the file signature and the trusted comment have verified, so the
    // trusted comment copied here is the signed one.
    signer = PackageSigner{key->id, key->file, key->key.comment, QString::fromUtf8(signature.trustedComment)};
    return true;
}

std::shared_ptr<const LoadedPackage> LoadPackage(const QString &path, const SignaturePolicy &policy, QString *reason)
{
    const QString name = QFileInfo(path).fileName();
    auto loaded = std::make_shared<LoadedPackage>();
    loaded->path = path;
    QString why;
    if (!readAtMost(path, MaxPackageFileSize, loaded->bytes, &why))
        return refuse(reason, QStringLiteral("cannot read %1: %2").arg(name, why));
    // Because readAtMost returns one byte past the limit, a size above MaxPackageFileSize means
    // the file is too large, while a file of exactly the limit passes.
    if (loaded->bytes.size() > MaxPackageFileSize)
        return refuse(reason, QStringLiteral("%1 is larger than %2 bytes").arg(name).arg(MaxPackageFileSize));
    // The reason pointer is passed straight through, so CheckDetachedSignature's text reaches the
    // caller unchanged.
    if (!CheckDetachedSignature(path, loaded->bytes, policy, loaded->signer, reason))
        return nullptr;
    return loaded;
}

} // namespace orv
