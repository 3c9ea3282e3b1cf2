/*
 * Parses minisign public key and signature files and verifies a file against them with libsodium's
 * Ed25519 functions. ParsePublicKey and ParseSignature check the exact line layout, strict base64
 * and blob sizes before they split out the key id, key and comments. VerifySignature requires
 * matching key ids and checks the file signature: over a BLAKE2b-512 hash of the data for "ED", or
 * over the raw data for "Ed". It then checks the global signature over the file signature followed
 * by the trusted comment. libsodium is initialised on the first verification only.
 */
#include "PackageSignature.h"

#include <QList>

#include <sodium.h>

namespace orv {
namespace {

constexpr char UntrustedPrefix[] = "untrusted comment: ";
constexpr char TrustedPrefix[] = "trusted comment: ";
constexpr int AlgorithmSize = 2;
constexpr int KeyBlobSize = AlgorithmSize + KeyIdSize + PublicKeySize;
constexpr int SignatureBlobSize = AlgorithmSize + KeyIdSize + SignatureSize;
constexpr int HashSize = 64; // BLAKE2b-512, as minisign hashes a file

bool fail(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

// Lines as minisign writes them (LF), also read with CR LF; empty lines at the end add none.
QList<QByteArray> lines(const QByteArray &text)
{
    QList<QByteArray> out = text.split('\n');
    for (QByteArray &line : out)
        if (line.endsWith('\r'))
            line.chop(1);
    // A trailing newline, or several, adds no line, while an empty line in the middle still
    // counts.
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

bool isBase64Text(const QByteArray &text)
{
    // Padded base64 always has a length that is a multiple of 4.
    if (text.isEmpty() || text.size() % 4 != 0)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        const bool symbol = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
                            || c == '/';
        // Padding only at the end, at most two.
        const bool padding = c == '=' && i >= text.size() - 2 && (i == text.size() - 1 || text.at(i + 1) == '=');
        if (!symbol && !padding)
            return false;
    }
    return true;
}

// Exactly `size` bytes of strict base64, or a reason naming `what`.
bool decode(const QByteArray &text, int size, const char *what, QByteArray &out, QString *reason)
{
    if (!isBase64Text(text))
        return fail(reason, QStringLiteral("the %1 is not base64").arg(QLatin1String(what)));
    // Qt's decoder also aborts on errors, and its result converts to false on failure.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return fail(reason, QStringLiteral("the %1 is not base64").arg(QLatin1String(what)));
    // The size is checked after decoding, so the reason can say how many bytes arrived.
    if (decoded.decoded.size() != size)
        return fail(reason, QStringLiteral("the %1 holds %2 bytes instead of %3")
                                .arg(QLatin1String(what)).arg(decoded.decoded.size()).arg(size));
    out = decoded.decoded;
    return true;
}

bool comment(const QByteArray &line, const char *prefix, QByteArray &text)
{
    if (!line.startsWith(prefix))
        return false;
    text = line.mid(qsizetype(qstrlen(prefix)));
    return true;
}

bool sodiumReady()
{
    // sodium_init runs once, on the first call, because C++ initialises a function-local static
    // only once even with concurrent callers; a failure is remembered for every later call.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

const unsigned char *bytes(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

} // namespace

// Prints the bytes in reverse order, two upper-case hex digits each: id bytes 01 02 03 04 05 06 07
// 08 give "0807060504030201".
QString KeyIdText(const QByteArray &keyId)
{
    QString text;
    for (qsizetype i = keyId.size() - 1; i >= 0; --i)
        text += QStringLiteral("%1").arg(uchar(keyId.at(i)), 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

bool ParsePublicKey(const QByteArray &text, MinisignPublicKey &key, QString *reason)
{
    // The size is checked before the text is split into lines.
    if (text.size() > MaxPublicKeyFileSize)
        return fail(reason, QStringLiteral("the key file is larger than %1 bytes").arg(MaxPublicKeyFileSize));
    const QList<QByteArray> l = lines(text);
    if (l.size() < 2)
        return fail(reason, QStringLiteral("the key file is cut short"));
    if (l.size() > 2)
        return fail(reason, QStringLiteral("the key file holds more than two lines"));
    QByteArray untrusted;
    if (!comment(l.at(0), UntrustedPrefix, untrusted))
        return fail(reason, QStringLiteral("the key file does not start with \"untrusted comment: \""));
    QByteArray blob;
    if (!decode(l.at(1), KeyBlobSize, "public key", blob, reason))
        return false;
    // Keys accept only "Ed", while signature files also accept "ED".
    if (!blob.startsWith("Ed"))
        return fail(reason, QStringLiteral("the public key is not an Ed25519 key"));
    key.keyId = blob.mid(AlgorithmSize, KeyIdSize);
    key.key = blob.mid(AlgorithmSize + KeyIdSize);
    key.comment = QString::fromUtf8(untrusted);
    return true;
}

bool ParseSignature(const QByteArray &text, MinisignSignature &signature, QString *reason)
{
    if (text.size() > MaxSignatureFileSize)
        return fail(reason, QStringLiteral("the signature file is larger than %1 bytes").arg(MaxSignatureFileSize));
    const QList<QByteArray> l = lines(text);
    if (l.size() < 4)
        return fail(reason, QStringLiteral("the signature file is cut short"));
    if (l.size() > 4)
        return fail(reason, QStringLiteral("the signature file holds more than four lines"));
    QByteArray untrusted, trusted;
    if (!comment(l.at(0), UntrustedPrefix, untrusted))
        return fail(reason, QStringLiteral("the signature file does not start with \"untrusted comment: \""));
    QByteArray blob;
    if (!decode(l.at(1), SignatureBlobSize, "signature", blob, reason))
        return false;
    const QByteArray algorithm = blob.left(AlgorithmSize);
    // "ED" marks a signature over the BLAKE2b-512 hash of the file and "Ed" one over the file
    // itself; any other two bytes are refused.
    if (algorithm != "ED" && algorithm != "Ed")
        return fail(reason, QStringLiteral("the signature is of an unknown kind (not Ed25519)"));
    if (!comment(l.at(2), TrustedPrefix, trusted))
        return fail(reason, QStringLiteral("the signature file's third line is not \"trusted comment: ...\""));
    QByteArray global;
    if (!decode(l.at(3), SignatureSize, "global signature", global, reason))
        return false;
    signature.prehashed = algorithm == "ED";
    signature.keyId = blob.mid(AlgorithmSize, KeyIdSize);
    signature.signature = blob.mid(AlgorithmSize + KeyIdSize);
    signature.untrustedComment = QString::fromUtf8(untrusted);
    // Kept as raw bytes, because the global signature covers these exact bytes.
    signature.trustedComment = trusted;
    signature.globalSignature = global;
    return true;
}

bool VerifySignature(const MinisignSignature &signature, const MinisignPublicKey &key, const QByteArray &data,
                     QString *reason)
{
    // Each buffer must have its fixed length before libsodium reads a fixed number of bytes from
    // it, whatever code filled the structs.
    if (signature.keyId.size() != KeyIdSize || signature.signature.size() != SignatureSize
        || signature.globalSignature.size() != SignatureSize || key.key.size() != PublicKeySize
        || key.keyId.size() != KeyIdSize)
        return fail(reason, QStringLiteral("the signature or the key is incomplete"));
    if (signature.keyId != key.keyId)
        return fail(reason, QStringLiteral("the signature is by key %1, not by key %2")
                                .arg(KeyIdText(signature.keyId), KeyIdText(key.keyId)));
    if (!sodiumReady())
        return fail(reason, QStringLiteral("the signature library cannot start"));

    // Without prehashing, the message is the data itself; with it, the message is the 64-byte
    // unkeyed BLAKE2b hash of the data.
    QByteArray message = data;
    if (signature.prehashed) {
        message = QByteArray(HashSize, Qt::Uninitialized);
        crypto_generichash(reinterpret_cast<unsigned char *>(message.data()), HashSize, bytes(data),
                           quint64(data.size()), nullptr, 0);
    }
    if (crypto_sign_verify_detached(bytes(signature.signature), bytes(message), quint64(message.size()),
                                    bytes(key.key)) != 0)
        return fail(reason, QStringLiteral("the signature does not match the file (key %1)").arg(KeyIdText(key.keyId)));
    // The global signature covers the file signature followed by the trusted comment, so a changed
    // comment, or a comment paired with another signature, fails here.
    const QByteArray signedComment = signature.signature + signature.trustedComment;
    if (crypto_sign_verify_detached(bytes(signature.globalSignature), bytes(signedComment),
                                    quint64(signedComment.size()), bytes(key.key)) != 0)
        return fail(reason, QStringLiteral("the trusted comment does not match its signature (key %1)")
                                .arg(KeyIdText(key.keyId)));
    return true;
}

} // namespace orv
