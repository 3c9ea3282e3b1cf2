// What a minisign signature adds to loading a package of a few hundred kilobytes: the load as the
// window and the command line do it (read, check, extract the details file), signed and unsigned.
// The key pair and the signature are made here with libsodium in minisign's format.
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sodium.h>

#include "Archive.h"
#include "FirmwarePackage.h"
#include "PackWriter.h"

using namespace orv;

namespace {

// An odd count, so the median is a single middle element: index 20 of the 41 sorted times.
constexpr int Runs = 41;
// Random filler does not compress, so it keeps the archive at a few hundred kilobytes.
constexpr int FillerBytes = 300 * 1024;

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Builds Intel HEX text of `records` 16-byte lines starting at `from`, each line sixteen addresses
// past the previous one; for example, record 2 from 0x100 sits at 0x120. Data bytes count upwards,
// truncated to a byte, and the text ends with the end-of-file record.
QByteArray intelHex(quint16 from, int records)
{
    QByteArray text;
    for (int r = 0; r < records; ++r) {
        std::array<Byte, 16> data;
        for (int j = 0; j < 16; ++j)
            data[size_t(j)] = Byte(r * 16 + j);
        text += MakeRecordLine(quint16(from + 16 * r), data) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

const unsigned char *u(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

// A key pair: the public key file's text and the secret key.
QByteArray makeKey(QByteArray &keyId, QByteArray &secret)
{
    QByteArray pk(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
    secret = QByteArray(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pk.data()), reinterpret_cast<unsigned char *>(secret.data()));
    keyId = QByteArray(8, Qt::Uninitialized);
    randombytes_buf(keyId.data(), size_t(keyId.size()));
    return "untrusted comment: bench key\n" + (QByteArray("Ed") + keyId + pk).toBase64() + '\n';
}

// minisign's default signature: of the file's BLAKE2b-512, then over signature and trusted comment.
QByteArray sign(const QByteArray &file, const QByteArray &keyId, const QByteArray &secret)
{
    QByteArray hash(64, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char *>(hash.data()), 64, u(file), quint64(file.size()), nullptr, 0);
    QByteArray sig(64, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(sig.data()), nullptr, u(hash), 64, u(secret));
    const QByteArray comment = "bench package";
    const QByteArray both = sig + comment;
    QByteArray global(64, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(global.data()), nullptr, u(both), quint64(both.size()), u(secret));
    return "untrusted comment: signature from bench key\n" + (QByteArray("ED") + keyId + sig).toBase64() + '\n'
           + "trusted comment: " + comment + '\n' + global.toBase64() + '\n';
}

// Takes the vector by value and sorts the copy. For an odd size, the middle element is the median.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0)
        return 1;
    QTemporaryDir dir;
    Session session;
    QString failedDir, reason;
    if (!dir.isValid() || !SetUpWorkingDirectories(dir.path(), session.paths, &failedDir, &reason)) {
        std::fprintf(stderr, "cannot set up %s: %s\n", qPrintable(failedDir), qPrintable(reason));
        return 1;
    }
    // Points the system key directory at a path under the temporary directory that nothing here
    // creates.
    qputenv("ORVANTA_SYSTEM_KEYS_DIR", dir.filePath(QStringLiteral("no-system-keys")).toUtf8());

    // A real package with an incompressible member that brings it to a few hundred kilobytes.
    PackRequest request;
    request.details.PackageType = 4;
    request.details.PackageMainCode = {2, 1};
    request.details.PackageSecCode = {1, 1};
    // 0x3E0 records of 16 bytes make 0x3E00 bytes, starting at address 0.
    request.mainHex = intelHex(0, 0x3E0);
    request.secHex = intelHex(0x100, 200);
    QList<ArchiveMember> members;
    if (!MakePackageMembers(request, members, &reason)) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        return 1;
    }
    QByteArray filler(FillerBytes, Qt::Uninitialized);
    // fillRange writes 32-bit words, so the byte count is divided by four: 76800 words.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(filler.data()), FillerBytes / 4);
    members.append({QStringLiteral("filler.bin"), filler, {}});
    const QString unsignedPath = dir.filePath(QStringLiteral("Library/UNSIGNED.OVF"));
    const QString signedPath = dir.filePath(QStringLiteral("Library/SIGNED.OVF"));
    // Written once and then copied, so the signed and unsigned files are the same bytes. They
    // differ only by the .minisig file beside one of them.
    if (!WriteArchive(unsignedPath, members, session.settings.PackagePassword, ZipEncryption::Aes256, &reason)
        || !QFile::copy(unsignedPath, signedPath)) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        return 1;
    }
    QFile packageFile(signedPath);
    if (!packageFile.open(QIODevice::ReadOnly))
        return 1;
    // The bytes signed are exactly the file the loader will read.
    const QByteArray bytes = packageFile.readAll();

    QByteArray keyId, secret;
    QDir(dir.path()).mkdir(QStringLiteral("Keys"));
    if (!write(dir.filePath(QStringLiteral("Keys/bench.pub")), makeKey(keyId, secret))
        || !write(signedPath + QStringLiteral(".minisig"), sign(bytes, keyId, secret)))
        return 1;

    FirmwarePackage package(session);
    // Only ExtractDetails is timed; the temporary directory is cleared after the clock is read.
    // Any failure ends the program with the package's error text.
    auto load = [&](const QString &path) {
        package.PackagePath = path;
        QElapsedTimer clock;
        clock.start();
        const bool ok = package.ExtractDetails();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        package.ClearTempDirectory();
        if (!ok) {
            std::fprintf(stderr, "loading %s failed: %s\n", qPrintable(path), qPrintable(package.ExtractError));
            std::exit(1);
        }
        return ms;
    };
    std::vector<double> plain, checked;
    // Alternating the two files spreads any drift in machine load evenly over both sets.
    for (int i = 0; i < Runs; ++i) {
        plain.push_back(load(unsignedPath));
        checked.push_back(load(signedPath));
    }
    // The last load was of the signed file, so Loaded here describes it and must name a signer.
    if (!package.Loaded || !package.Loaded->signer) {
        std::fprintf(stderr, "the signed package loaded without its signer\n");
        return 1;
    }
    const double a = median(plain);
    const double b = median(checked);
    std::printf("package %lld bytes, median of %d loads (read, check, extract the details file)\n",
                static_cast<long long>(bytes.size()), Runs);
    // Reports the difference of the two medians, not the median of per-pair differences.
    std::printf("unsigned %.3f ms, signed %.3f ms: the signature adds %.3f ms (goal: under 5 ms)\n", a, b, b - a);
    return 0;
}
