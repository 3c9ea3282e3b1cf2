// minisign signatures and public keys: files made by the minisign program (signatures/), read and
// checked here; every damaged form is refused with a reason.
#include <QtTest>

#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "LoadedPackage.h"
#include "PackageSignature.h"
#include "TrustedKeys.h"

using namespace orv;

namespace {

// SIGNATURES_DIR is a string literal macro joined with "/" at compile time, so every fixture name
// is looked up in that one directory.
QString fixture(const char *name)
{
    return QStringLiteral(SIGNATURES_DIR "/") + QLatin1String(name);
}

// A missing fixture stops the whole run with qFatal instead of failing one test, because every
// later comparison would be meaningless without it.
QByteArray readFixture(const char *name)
{
    QFile f(fixture(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

// QVERIFY and QCOMPARE here only return from this helper on failure: the test is marked failed,
// but the calling test keeps running with whatever was written.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// value(i) yields an empty array when i is past the last line, and a CR before the newline stays
// part of the line.
QByteArray line(const QByteArray &text, int i)
{
    return text.split('\n').value(i);
}

// The index i must be an existing line, since lines[i] is not bounds-checked. A trailing newline
// survives: "a\nb\n" splits into "a", "b" and "" and joins back to the same shape.
QByteArray withLine(const QByteArray &text, int i, const QByteArray &replacement)
{
    QList<QByteArray> lines = text.split('\n');
    lines[i] = replacement;
    return lines.join('\n');
}

// The second line's bytes with the algorithm replaced, base64 again.
QByteArray withAlgorithm(const QByteArray &text, const QByteArray &algorithm)
{
    // The replacement should be exactly two bytes so that the blob keeps its length and only the
    // algorithm field changes.
    QByteArray blob = QByteArray::fromBase64(line(text, 1));
    blob.replace(0, 2, algorithm);
    return withLine(text, 1, blob.toBase64());
}

// As minisign printed them when the fixtures were made.
const QString AliceId = QStringLiteral("50D7C9468F3CAA39");
const QString BobId = QStringLiteral("8C4C39D00F3726A4");

} // namespace

class PackageSignatureTest : public QObject {
    Q_OBJECT

private slots:
    void keyIdIsTheLittleEndianNumberInUpperCaseHex()
    {
        // The eight bytes 39 aa 3c 8f 46 c9 d7 50, read as a little-endian number, give
        // 0x50D7C9468F3CAA39, which is printed in upper case without reversing the text again.
        QCOMPARE(KeyIdText(QByteArray::fromHex("39aa3c8f46c9d750")), AliceId);
        // A single low byte of 1 gives the value 1, padded with zeros to sixteen hex digits.
        QCOMPARE(KeyIdText(QByteArray::fromHex("0100000000000000")), QStringLiteral("0000000000000001"));
    }

    void publicKeyFromMinisign()
    {
        MinisignPublicKey key;
        QString reason;
        QVERIFY2(ParsePublicKey(readFixture("alice.pub"), key, &reason), qPrintable(reason));
        QCOMPARE(KeyIdText(key.keyId), AliceId);
        QCOMPARE(key.comment, QStringLiteral("minisign public key 50D7C9468F3CAA39"));
        // An Ed25519 public key is 32 bytes.
        QCOMPARE(key.key.size(), 32);
        // Written on Windows: CR LF line ends.
        QVERIFY(ParsePublicKey(readFixture("bob.pub").replace("\n", "\r\n"), key, &reason));
        QCOMPARE(KeyIdText(key.keyId), BobId);
    }

    void badPublicKeys_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        const QByteArray pub = readFixture("alice.pub");
        QTest::newRow("empty") << QByteArray() << "cut short";
        // Only the comment line and its newline are left, so the base64 line is missing.
        QTest::newRow("comment only") << line(pub, 0) + '\n' << "cut short";
        QTest::newRow("no comment prefix") << withLine(pub, 0, "minisign public key") << "untrusted comment";
        // The '*' is outside the base64 alphabet.
        QTest::newRow("not base64") << withLine(pub, 1, "RWQ5qjyPRsnXUCwf*ttYYz6+5VRgYgZf8WV/ZPNGgZHks4VqCdHfiRab") << "not base64";
        // An '=' is padding and may only come at the end, never in the middle.
        QTest::newRow("padding inside") << withLine(pub, 1, "RWQ=qjyPRsnXUCwfjttYYz6+5VRgYgZf8WV/ZPNGgZHks4VqCdHfiRab") << "not base64";
        // 52 base64 characters decode to 52 / 4 * 3 = 39 bytes. The full 42 are 2 algorithm bytes,
        // 8 key ID bytes and 32 key bytes.
        QTest::newRow("cut base64") << withLine(pub, 1, line(pub, 1).left(52)) << "holds 39 bytes instead of 42";
        // A signature file has four lines, which the key parser refuses.
        QTest::newRow("signature instead of key") << readFixture("data.bin.minisig") << "more than two lines";
        QTest::newRow("other algorithm") << withAlgorithm(pub, "Xy") << "not an Ed25519 key";
        // 5000 extra newlines push the text past the 4096-byte limit before any line is looked at.
        QTest::newRow("oversized") << pub + QByteArray(5000, '\n') << "larger than 4096 bytes";
    }
    void badPublicKeys()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        MinisignPublicKey key;
        QString why;
        QVERIFY(!ParsePublicKey(text, key, &why));
        QVERIFY2(why.contains(reason), qPrintable(why));
    }

    void signaturesFromMinisignVerify_data()
    {
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<bool>("prehashed");
        QTest::addColumn<QByteArray>("trustedComment");
        QTest::newRow("default (BLAKE2b-512 of the file)") << readFixture("data.bin.minisig") << true
                                                            << QByteArray("signed by alice, prehashed");
        QTest::newRow("legacy (the file itself)") << readFixture("data.bin.legacy.minisig") << false
                                                  << QByteArray("signed by alice, legacy");
    }
    void signaturesFromMinisignVerify()
    {
        QFETCH(QByteArray, signature);
        QFETCH(bool, prehashed);
        QFETCH(QByteArray, trustedComment);
        MinisignPublicKey key;
        MinisignSignature sig;
        QString reason;
        QVERIFY(ParsePublicKey(readFixture("alice.pub"), key, &reason));
        // The parser finds prehashed or legacy from the algorithm bytes of the signature line, not
        // from the file name.
        QVERIFY2(ParseSignature(signature, sig, &reason), qPrintable(reason));
        QCOMPARE(sig.prehashed, prehashed);
        QCOMPARE(KeyIdText(sig.keyId), AliceId);
        QCOMPARE(sig.trustedComment, trustedComment);
        QCOMPARE(sig.untrustedComment, QStringLiteral("signature from minisign secret key"));
        // A prehashed signature covers the BLAKE2b-512 hash of the data, and a legacy one covers
        // the data itself. Both must verify against the same data.bin.
        QVERIFY2(VerifySignature(sig, key, readFixture("data.bin"), &reason), qPrintable(reason));
    }

    void refusedSignatures_data()
    {
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("reason");
        const QByteArray sig = readFixture("data.bin.minisig");
        const QByteArray legacy = readFixture("data.bin.legacy.minisig");
        const QByteArray data = readFixture("data.bin");
        // Parsing
        QTest::newRow("empty") << QByteArray() << data << "cut short";
        // The first three lines are joined without a trailing newline, so the global signature
        // line is missing.
        QTest::newRow("three lines") << sig.split('\n').mid(0, 3).join('\n') << data << "cut short";
        QTest::newRow("five lines") << sig + "extra\n" << data << "more than four lines";
        QTest::newRow("no untrusted comment") << withLine(sig, 0, "signature from minisign") << data << "untrusted comment";
        QTest::newRow("no trusted comment prefix") << withLine(sig, 2, "comment: x") << data << "trusted comment";
        QTest::newRow("signature not base64") << withLine(sig, 1, line(sig, 1).replace(10, 1, "-")) << data << "signature is not base64";
        // 96 characters give 72 bytes, but 74 are needed: 2 algorithm bytes, 8 key ID bytes and a
        // 64-byte signature.
        QTest::newRow("signature cut") << withLine(sig, 1, line(sig, 1).left(96)) << data << "holds 72 bytes instead of 74";
        // 84 characters give 63 bytes, one short of a 64-byte global signature.
        QTest::newRow("global signature cut") << withLine(sig, 3, line(sig, 3).left(84)) << data << "holds 63 bytes instead of 64";
        QTest::newRow("global signature not base64") << withLine(sig, 3, "not base64 at all") << data << "global signature is not base64";
        QTest::newRow("other algorithm") << withAlgorithm(sig, "Xd") << data << "unknown kind";
        // 4000 spaces take the size past 4096 bytes.
        QTest::newRow("oversized") << sig + QByteArray(4000, ' ') << data << "larger than 4096 bytes";
        // Verifying
        QTest::newRow("another file") << sig << data + "x" << "does not match the file";
        QTest::newRow("legacy of another file") << legacy << QByteArray("firmware package stand-iN\n") << "does not match the file";
        // Changing the algorithm to "ED" makes the parser treat the legacy signature as prehashed.
        // The hash of the file is then checked against a signature made over the file itself, and
        // that fails.
        QTest::newRow("prehashed claimed for a legacy signature") << withAlgorithm(legacy, "ED") << data << "does not match the file";
        // The trusted comment is covered by the global signature, so rewording it is caught
        // separately from a changed file.
        QTest::newRow("trusted comment changed") << withLine(sig, 2, "trusted comment: signed by alice, approved") << data
                                                 << "trusted comment does not match";
        QTest::newRow("signature of bob's key") << withLine(sig, 1, [&] {
            QByteArray blob = QByteArray::fromBase64(line(sig, 1));
            // Bytes 2 to 9 hold the key ID. a4 26 37 0f d0 39 4c 8c, read little-endian, is BobId,
            // so the signature names a key other than the one offered, and the reason names both
            // IDs.
            blob.replace(2, 8, QByteArray::fromHex("a426370fd0394c8c"));
            return blob.toBase64();
        }()) << data << "by key 8C4C39D00F3726A4, not by key 50D7C9468F3CAA39";
    }
    void refusedSignatures()
    {
        QFETCH(QByteArray, signature);
        QFETCH(QByteArray, data);
        QFETCH(QString, reason);
        MinisignPublicKey key;
        QString why;
        QVERIFY(ParsePublicKey(readFixture("alice.pub"), key, &why));
        MinisignSignature sig;
        // Thanks to short-circuiting, VerifySignature runs only after a successful parse. why
        // holds the reason from whichever step failed.
        const bool ok = ParseSignature(signature, sig, &why) && VerifySignature(sig, key, data, &why);
        QVERIFY(!ok);
        QVERIFY2(why.contains(reason), qPrintable(why));
    }

    // The key directories in order; a damaged file or a repeated key ID is listed with why.
    void trustedKeysAndIgnoredFiles()
    {
        QTemporaryDir app, system;
        QVERIFY(QDir(app.path()).mkdir(QStringLiteral("Keys")));
        const QString keys = app.filePath(QStringLiteral("Keys"));
        writeFile(keys + QStringLiteral("/alice.pub"), readFixture("alice.pub"));
        // "RWQ" is three characters, which cannot be complete base64, so this file is refused with
        // "not base64".
        writeFile(keys + QStringLiteral("/broken.pub"), "untrusted comment: x\nRWQ\n");
        // Only .pub names are read: this file appears neither among the keys nor among the ignored
        // files.
        writeFile(keys + QStringLiteral("/notes.txt"), readFixture("bob.pub")); // not a .pub
        writeFile(system.filePath(QStringLiteral("bob.pub")), readFixture("bob.pub"));
        writeFile(system.filePath(QStringLiteral("copy-of-alice.pub")), readFixture("alice.pub"));

        // The variable is set for this call only and unset before the second call, so that call
        // shows the built-in system directory last.
        qputenv("ORVANTA_SYSTEM_KEYS_DIR", system.path().toUtf8());
        const QStringList dirs = TrustedKeyDirectories(app.path());
        qunsetenv("ORVANTA_SYSTEM_KEYS_DIR");
        // The application's Keys directory comes first, then the system directory, each with a
        // trailing slash.
        QCOMPARE(dirs, (QStringList{keys + QStringLiteral("/"), system.path() + QStringLiteral("/")}));
        QCOMPARE(TrustedKeyDirectories(app.path()).last(), QStringLiteral("/etc/orvanta-update/keys/"));

        // Directories are read in order. A key ID that was already loaded keeps its first file,
        // and each later copy is ignored.
        const TrustedKeyRing ring = LoadTrustedKeys(dirs);
        QCOMPARE(ring.keys.size(), 2);
        QCOMPARE(ring.keys[0].id, AliceId);
        QCOMPARE(ring.keys[0].file, keys + QStringLiteral("/alice.pub"));
        QCOMPARE(ring.keys[1].id, BobId);
        // Two files are ignored, in reading order: the damaged file from the application
        // directory, then the repeated Alice key from the system directory.
        QCOMPARE(ring.ignored.size(), 2);
        QCOMPARE(ring.ignored[0].file, keys + QStringLiteral("/broken.pub"));
        QVERIFY2(ring.ignored[0].reason.contains(QLatin1String("not base64")), qPrintable(ring.ignored[0].reason));
        QCOMPARE(ring.ignored[1].file, system.filePath(QStringLiteral("copy-of-alice.pub")));
        QVERIFY(ring.ignored[1].reason.contains(QLatin1String("already trusted")));
    }

    // Another user who may change a key file, the file a key links to or the directory holding it
    // could make their own packages "signed": such a key is listed as ignored and signs nothing.
    void untrustedKeyFilesAreIgnored_data()
    {
        QTest::addColumn<QString>("planted"); // what is at the key's place, or its directory
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("said");
        QTest::newRow("a key file of the user's own") << "own file" << true << "";
        QTest::newRow("a key file everybody may write") << "file o+w" << false << "every user may write to it";
        QTest::newRow("a key file another user owns") << "file of nobody" << false << "belongs to user nobody";
        QTest::newRow("a link to a sound key file") << "link to own file" << true << "";
        QTest::newRow("a link to a key file everybody may write") << "link to file o+w" << false
                                                                  << "every user may write to it";
        QTest::newRow("a key directory everybody may write") << "directory o+w" << false
                                                             << "every user may write to it";
        QTest::newRow("a key directory a shared group may write") << "directory g+w" << false
                                                                  << "the group users may write to it";
    }

    void untrustedKeyFilesAreIgnored()
    {
        QFETCH(QString, planted);
        QFETCH(bool, trusted);
        QFETCH(QString, said);
        // Giving a file to another user or group needs root, so those rows are skipped for anyone
        // else.
        if ((planted.contains(QLatin1String("nobody")) || planted.contains(QLatin1String("g+w"))) && geteuid() != 0)
            QSKIP("giving a file to another user or group needs root");
        QTemporaryDir system, elsewhere;
        const QString keyFile = system.filePath(QStringLiteral("alice.pub"));
        // In the link rows the real key sits in a second directory, and the key's place holds only
        // a symlink to it.
        const QString real = planted.startsWith(QLatin1String("link")) ? elsewhere.filePath(QStringLiteral("alice.pub")) : keyFile;
        writeFile(real, readFixture("alice.pub"));
        // Each row starts from an owner-writable, world-readable file that the loader accepts.
        // Only the row's own change then decides the outcome.
        QVERIFY(QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther));
        if (real != keyFile)
            QVERIFY(QFile::link(real, keyFile));
        const QByteArray file = QFile::encodeName(real), dir = QFile::encodeName(system.path());
        // endsWith also matches "link to file o+w", where chmod changes the link's target. The
        // loader must therefore judge the target as well as the link.
        if (planted.endsWith(QLatin1String("file o+w")))
            QCOMPARE(chmod(file.constData(), 0666), 0);
        else if (planted == QLatin1String("file of nobody"))
            QCOMPARE(chown(file.constData(), 65534, 65534), 0);
        else if (planted == QLatin1String("directory o+w"))
            QCOMPARE(chmod(dir.constData(), 0777), 0);
        else if (planted == QLatin1String("directory g+w"))
            QVERIFY(chown(dir.constData(), 0, 100) == 0 && chmod(dir.constData(), 0775) == 0);

        const TrustedKeyRing ring = LoadTrustedKeys({system.path() + QStringLiteral("/")});
        // The lookup uses the key ID bytes as stored, which is the little-endian form of AliceId.
        QCOMPARE(ring.find(QByteArray::fromHex("39AA3C8F46C9D750")) != nullptr, trusted);
        if (trusted) {
            QVERIFY(ring.ignored.isEmpty());
            return;
        }
        QVERIFY(ring.keys.isEmpty());
        QCOMPARE(ring.ignored.size(), 1);
        QCOMPARE(ring.ignored[0].file, keyFile);
        QVERIFY2(ring.ignored[0].reason.contains(said), qPrintable(ring.ignored[0].reason));
        if (planted.startsWith(QLatin1String("directory")))
            QVERIFY2(ring.ignored[0].reason.startsWith(system.path()), qPrintable(ring.ignored[0].reason));
    }

    // Loading reads the file once: what is extracted later is what was checked, whatever the file
    // holds by then.
    void loadedBytesAreTheCheckedBytes()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Keys")));
        writeFile(dir.filePath(QStringLiteral("Keys/alice.pub")), readFixture("alice.pub"));
        const QString package = dir.filePath(QStringLiteral("P.OVF"));
        writeFile(package, readFixture("data.bin"));
        writeFile(package + QStringLiteral(".minisig"), readFixture("data.bin.minisig"));
        // The policy lists the temporary Keys directory explicitly, so no system key directory is
        // used.
        const SignaturePolicy policy{{dir.filePath(QStringLiteral("Keys/"))}, true};

        QString reason;
        const auto loaded = LoadPackage(package, policy, &reason);
        QVERIFY2(loaded, qPrintable(reason));
        QVERIFY(loaded->signer);
        QCOMPARE(loaded->signer->keyId, AliceId);
        QCOMPARE(loaded->signer->trustedComment, QStringLiteral("signed by alice, prehashed"));
        QCOMPARE(loaded->signer->keyComment, QStringLiteral("minisign public key 50D7C9468F3CAA39"));
        // The package is overwritten after loading. loaded->bytes must still hold the bytes that
        // were verified.
        writeFile(package, "changed after the check");
        QCOMPARE(loaded->bytes, readFixture("data.bin"));
        // A fresh load reads the changed file, which no longer matches its .minisig, and the
        // reason names that signature file.
        QVERIFY(!LoadPackage(package, policy, &reason));
        QVERIFY2(reason.contains(QLatin1String("P.OVF.minisig does not verify")), qPrintable(reason));
    }
};

// QTEST_GUILESS_MAIN runs the tests without a GUI application. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(PackageSignatureTest)
#include "tst_package_signature.moc"
