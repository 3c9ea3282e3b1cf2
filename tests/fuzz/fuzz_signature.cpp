// minisign signature and public key files: any bytes as either, and as a key and a signature
// (split at the first NUL) checked against a fixed file. Nothing may crash; what parses is whole.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "PackageSignature.h"

using namespace orv;

namespace {

// The test key the committed fixtures were signed with, and the file they signed.
const QByteArray TrustedKey = "untrusted comment: minisign public key 50D7C9468F3CAA39\n"
                              "RWQ5qjyPRsnXUCwfjttYYz6+5VRgYgZf8WV/ZPNGgZHks4VqCdHfiRab\n";
const QByteArray SignedFile = "firmware package stand-in\n";

void checkKey(const QByteArray &text, MinisignPublicKey &key, bool &parsed)
{
    QString reason;
    parsed = ParsePublicKey(text, key, &reason);
    if (parsed && (key.keyId.size() != KeyIdSize || key.key.size() != PublicKeySize))
        fuzz::fail("a parsed key has the wrong sizes");
    if (!parsed && reason.isEmpty())
        fuzz::fail("a refused key without a reason");
    if (parsed && KeyIdText(key.keyId).size() != 16)
        fuzz::fail("a key ID is not 16 digits");
}

void checkSignature(const QByteArray &text, const MinisignPublicKey &key, const QByteArray &data)
{
    MinisignSignature sig;
    QString reason;
    const bool parsed = ParseSignature(text, sig, &reason);
    if (!parsed) {
        if (reason.isEmpty())
            fuzz::fail("a refused signature without a reason");
        return;
    }
    if (text.size() > MaxSignatureFileSize)
        fuzz::fail("an oversized signature file was parsed");
    if (sig.keyId.size() != KeyIdSize || sig.signature.size() != SignatureSize || sig.globalSignature.size() != SignatureSize)
        fuzz::fail("a parsed signature has the wrong sizes");
    reason.clear();
    if (!VerifySignature(sig, key, data, &reason) && reason.isEmpty())
        fuzz::fail("a signature that does not verify without a reason");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::input(data, size);
    static MinisignPublicKey trusted = [] {
        MinisignPublicKey k;
        if (!ParsePublicKey(TrustedKey, k, nullptr))
            fuzz::fail("the fixed key does not parse");
        return k;
    }();

    MinisignPublicKey key;
    bool parsed = false;
    checkKey(input, key, parsed);
    checkSignature(input, trusted, SignedFile);

    const qsizetype nul = input.indexOf('\0');
    if (nul >= 0) {
        checkKey(input.left(nul), key, parsed);
        checkSignature(input.mid(nul + 1), parsed ? key : trusted, SignedFile);
    }
    return 0;
}
