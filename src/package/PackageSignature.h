#pragma once
#include <QByteArray>
#include <QString>

namespace orv {

// minisign's detached signatures (Ed25519), read and checked here with libsodium.

// The name minisign gives a signature: the signed file's name and ".minisig".
inline constexpr const char *SignatureSuffix = ".minisig";

// A real signature file is about 300 bytes, a public key file about 100; anything past this is
// refused before it is parsed.
inline constexpr qint64 MaxSignatureFileSize = 4096;
inline constexpr qint64 MaxPublicKeyFileSize = 4096;

inline constexpr int KeyIdSize = 8;
inline constexpr int PublicKeySize = 32;
inline constexpr int SignatureSize = 64;

// A key as a minisign public key file holds it.
struct MinisignPublicKey {
    QByteArray keyId;   // 8 bytes as stored (a little-endian number)
    QByteArray key;     // 32-byte Ed25519 public key
    QString comment;    // the untrusted comment, without "untrusted comment: "
};

// A signature file.
struct MinisignSignature {
    bool prehashed = true;      // "ED": the signature is of the file's BLAKE2b-512; "Ed": of the file
    QByteArray keyId;           // 8 bytes as stored
    QByteArray signature;       // 64 bytes
    QString untrustedComment;
    QByteArray trustedComment;  // the bytes after "trusted comment: ", as signed
    QByteArray globalSignature; // 64 bytes, over signature || trustedComment
};

// A key ID as minisign prints it: the 64-bit little-endian number in 16 upper-case hex digits.
QString KeyIdText(const QByteArray &keyId);

// Each false with a one-line reason; never reads past the text, whatever it holds.
bool ParsePublicKey(const QByteArray &text, MinisignPublicKey &key, QString *reason);
bool ParseSignature(const QByteArray &text, MinisignSignature &signature, QString *reason);

// True when both the signature of `data` and the global signature verify with `key`, whose key
// ID must be the signature's. False with a one-line reason otherwise.
bool VerifySignature(const MinisignSignature &signature, const MinisignPublicKey &key, const QByteArray &data,
                     QString *reason);

} // namespace orv
