// Writes the small seed corpora of the fuzz targets with the project's own package writer.
// Usage: fuzz_seed_writer <directory>; makes one folder per target below it.
#include <cstdio>

#include <QDir>
#include <QFile>

#include "FirmwarePackage.h"
#include "ModelTable.h"
#include "PackWriter.h"

using namespace orv;

namespace {

// Creates `dir` with any missing parents, then writes `bytes` to `name` inside it, replacing any
// older file. It returns true only when the directory exists, the file opened and every byte was
// written.
bool put(const QString &dir, const QString &name, const QByteArray &bytes)
{
    if (!QDir().mkpath(dir))
        return false;
    QFile f(dir + QLatin1Char('/') + name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A missing or unreadable file gives an empty array, so the seed written from it is empty and the
// program does not stop.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Intel HEX text of 16-byte records from `from`, then the end-of-file record.
QByteArray intelHex(quint16 from, int records, Byte seed)
{
    QByteArray text;
    for (int r = 0; r < records; ++r) {
        std::array<Byte, 16> data;
        for (int j = 0; j < 16; ++j)
            data[size_t(j)] = Byte(seed + r * 16 + j);
        // Record r starts 16r bytes after `from`. For from 0x0040 and three records, the lines
        // start at 0x0040, 0x0050 and 0x0060.
        text += MakeRecordLine(quint16(from + 16 * r), data) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

// Returns the data of the first member whose name ends in `suffix`, ignoring case. When none does
// it returns an empty array, and that empty array is still written as a seed.
QByteArray member(const QList<ArchiveMember> &members, const QString &suffix)
{
    for (const ArchiveMember &m : members)
        if (m.name.endsWith(suffix, Qt::CaseInsensitive))
            return m.data;
    return QByteArray();
}

// One member in the input format of fuzz_archive_built.
QByteArray builtMember(Byte kind, const QByteArray &name, const QByteArray &data)
{
    // The layout is a kind byte, the name length in one byte, the name, then the data length as 13
    // bits (low byte first, then the high 5 bits), then at most 0x1FFF (8191) data bytes. For
    // example, 300 data bytes give the length bytes 0x2C and 0x01.
    return QByteArray(1, char(kind)) + char(name.size()) + name + char(data.size() & 0xFF)
           + char((data.size() >> 8) & 0x1F) + data.left(0x1FFF);
}

} // namespace

int main(int argc, char **argv)
{
    // Exactly one argument, the output root, is accepted; anything else exits with status 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const QString root = QFile::decodeName(argv[1]);
    // The package password comes from default-constructed settings and is used for every raw
    // archive.
    const QString password = AppSettings{}.PackagePassword;
    bool ok = true;
    QString reason;

    // Each variant describes one model's package: its type, the details written into it, where its
    // main and secondary HEX start, how many records each has, and the archive encryption.
    struct Variant {
        const char *name;
        Integer type;
        PackageGlobals details;
        quint16 mainFrom;
        int mainRecords;
        quint16 secFrom;
        int secRecords;
        ZipEncryption encryption;
    };
    const Variant variants[] = {
        {"5120-any", 12, {12, {2, 5}, {1, 3}, {0, 0, 0, 0}}, 0x0000, 4, 0x0040, 3, ZipEncryption::Aes256},
        {"5160-serial", 0, {0, {1, 10}, {3, 0}, {12, 0, 7, 201}}, 0x0100, 2, 0x0000, 1, ZipEncryption::TraditionalPkware},
        {"6161-plain", 4, {4, {9, 9}, {9, 9}, {1, 0, 0, 255}}, 0x3DF0, 1, 0x3E40, 2, ZipEncryption::None},
    };
    for (const Variant &v : variants) {
        PackRequest request;
        request.details = v.details;
        // Main data counts up from the type and secondary data from 0x80 plus the type, so every
        // variant and part gets different image bytes.
        request.mainHex = intelHex(v.mainFrom, v.mainRecords, Byte(v.type));
        request.secHex = intelHex(v.secFrom, v.secRecords, Byte(0x80 + v.type));
        request.encryption = v.encryption;
        QList<ArchiveMember> members;
        // The members are made in memory and feed the details and image seeds. A failure here ends
        // the program with status 1 before any seed of this variant is written.
        if (!MakePackageMembers(request, members, &reason)) {
            std::fprintf(stderr, "%s: %s\n", v.name, qPrintable(reason));
            return 1;
        }
        const QString name = QString::fromLatin1(v.name);
        // Because each write is `ok && put(...)`, every later write is skipped once one has
        // failed, and the last line turns that into exit status 1.
        ok = ok && put(root + "/details", name, member(members, QString::fromLatin1(DetailsFileName)));
        // The image target's first byte selects the model and part: the type shifted left once,
        // with bit 0 set for the secondary. Type 12 gives 24 for the main image and 25 for the
        // secondary.
        const Byte mainSelector = Byte(v.type << 1);
        const Byte secSelector = Byte(v.type << 1 | 1);
        ok = ok && put(root + "/image", name + "-main", QByteArray(1, char(mainSelector)) + member(members, ".OV1"));
        ok = ok && put(root + "/image", name + "-sec", QByteArray(1, char(secSelector)) + member(members, ".OV2"));
        const QString package = root + "/archive_raw/" + name;
        QDir().mkpath(root + "/archive_raw");
        // This writes the full package file, protected with the password, as the raw-archive seed.
        if (!WritePackage(request, package, password, &reason)) {
            std::fprintf(stderr, "%s: %s\n", v.name, qPrintable(reason));
            return 1;
        }
        // The same members for the built archives: every encryption, pattern "*.*", plain names.
        QByteArray built(1, char(v.encryption == ZipEncryption::Aes256 ? 2 : v.encryption == ZipEncryption::TraditionalPkware ? 1 : 0));
        // The header is the encryption code (2 for AES-256, 1 for traditional PKWARE, 0 for none),
        // then the member count in one byte. Every member follows with kind 0.
        built += char(members.size());
        for (const ArchiveMember &m : members)
            built += builtMember(0, m.name.toUtf8(), m.data);
        ok = ok && put(root + "/archive_built", name, built);
    }
    // Built archives that aim outside: a climbing name, an absolute name, links out, the details
    // member in capitals asked for by its usual name, a directory entry and a strong-encryption flag.
    const QByteArray details = readFile(root + "/details/5120-any");
    ok = ok && put(root + "/archive_built", "climbing", QByteArray("\x00\x02", 2) + builtMember(0, "ForSerialNumber.dat", details) + builtMember(1, "x.OV1", "data"));
    // In each header below, the second byte is the number of members that follow on the same line.
    ok = ok && put(root + "/archive_built", "absolute", QByteArray("\x00\x01", 2) + builtMember(2, "abs.OV1", "data"));
    ok = ok && put(root + "/archive_built", "link-absolute", QByteArray("\x08\x01", 2) + builtMember(6 << 3, "ForSerialNumber.dat", ""));
    ok = ok && put(root + "/archive_built", "link-relative", QByteArray("\x00\x01", 2) + builtMember(7 << 3, "A.OV2", ""));
    ok = ok && put(root + "/archive_built", "capitals", QByteArray("\x09\x01", 2) + builtMember(0, "FORSERIALNUMBER.DAT", details));
    ok = ok && put(root + "/archive_built", "directory", QByteArray("\x00\x02", 2) + builtMember(5, "dir", "") + builtMember(3 << 3, "d2", ""));
    ok = ok && put(root + "/archive_built", "strong-encryption", QByteArray("\x00\x02", 2) + builtMember(0, "a.OV1", "one") + builtMember(1 << 6, "b.OV2", "two"));

    // RTF as the licence is written, and a little of each feature.
    ok = ok && put(root + "/rtf", "licence", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\fs20 {\\b Licence}\\par "
                                            "Use at your own risk.\\par \\i caf\\'e9\\i0  \\u8364? \\ul under\\ulnone\\par}");
    ok = ok && put(root + "/rtf", "groups", "{\\rtf1{\\*\\unknown x}\\uc2 \\u233\\'e9\\'e9 {\\plain\\fs30 big}\\bin2 ab\\tab\\line\\par}");

    // Replies: nine package values, the flags byte, then what a panel answered.
    QByteArray head;
    // These are the nine values of 5120-any's package details in order, each as two bytes with the
    // low byte first; 12 becomes 0x0C 0x00.
    for (int v : {12, 2, 5, 1, 3, 0, 0, 0, 0})
        head += char(v & 0xFF) + QByteArray(1, char((v >> 8) & 0xFF));
    // Produces nine bytes, then one more that makes all ten sum to 1 modulo 256. For
    // {12,2,4,0,0,0,0,0,0} the sum is 18, so the last byte is Byte(1 - 18) = 239 and the ten add
    // up to 257.
    const auto identification = [](QList<int> nine) {
        QByteArray r;
        int sum = 0;
        for (int b : nine) {
            r += char(b);
            sum += b;
        }
        return r + char(Byte(1 - sum));
    };
    // The flags byte is 1 before this identification and 0 in the three seeds below.
    ok = ok && put(root + "/replies", "panel-with-secondary", head + char(1) + identification({12, 2, 4, 1, 3, 12, 0, 7, 31}));
    ok = ok && put(root + "/replies", "panel-without-secondary", head + char(0) + identification({12, 2, 4, 0, 0, 0, 0, 0, 0}));
    ok = ok && put(root + "/replies", "acknowledge", head + char(0) + QByteArray("\xF0", 1));
    ok = ok && put(root + "/replies", "secondary-reset", head + char(0) + QByteArray("\x15\xEA\x00\x3C", 4));
    // Keys and signatures made by minisign; a key and a signature joined by a NUL are checked together.
    const QString signatures = QStringLiteral(SIGNATURES_DIR "/");
    // Copies the minisign files from the source tree's signature directory. A missing file becomes
    // an empty seed.
    for (const char *name : {"alice.pub", "bob.pub", "data.bin.minisig", "data.bin.legacy.minisig"})
        ok = ok && put(root + "/signature", QLatin1String(name), readFile(signatures + QLatin1String(name)));
    // Each seed is a key, a NUL, then a signature. The signature target parses the part before the
    // first NUL as a key and checks the part after it against that key.
    ok = ok && put(root + "/signature", "alice-and-signature",
                   readFile(signatures + "alice.pub") + '\0' + readFile(signatures + "data.bin.minisig"));
    ok = ok && put(root + "/signature", "bob-and-legacy",
                   readFile(signatures + "bob.pub") + '\0' + readFile(signatures + "data.bin.legacy.minisig"));
    // The exit status is 0 only when every seed was written.
    return ok ? 0 : 1;
}
