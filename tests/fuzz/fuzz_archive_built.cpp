// Archive extraction of packages built from the input with libzip's writer, so that member names,
// links, attributes, flags and sizes reach the path checks instead of stopping at libzip's own.
// Aborts when anything is written outside the extraction directory, and checks what a successful
// extraction wrote.
//
// Input: an options byte, a member count byte, then per member a kind byte, a name length byte and
// the name, a two-byte (little-endian) data length and the data. Bytes past the end read as zero.
//   options: bits 0-1 encryption (none, PKWARE, AES, none), bit 2 wrong password,
//            bits 3-4 pattern ("*.*", "ForSerialNumber.dat", the first member's name,
//            "FORSERIALNUMBER.DAT"), bit 5 small size limits
//   kind:    bits 0-2 name form, bits 3-5 file type, bits 6-7 header edit (see the tables below)
#include <cstddef>
#include <cstdint>
#include <optional>

#include <QFileInfo>
#include <QMap>

#include "ArchiveSandbox.h"
#include "FirmwarePackage.h"

using namespace orv;

namespace {

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    QByteArray bytes(size_t n)
    {
        n = std::min(n, size - std::min(at, size));
        QByteArray out(reinterpret_cast<const char *>(data + at), qsizetype(n));
        at += n;
        return out;
    }
};

// Header edits, made alike in the local and the central header. HeaderValue takes one more byte v:
// v & 3 chooses the uncompressed size, the compressed size (both (v >> 2) * 37), the compression
// method (from `Methods`) or the CRC (xor v).
enum class Edit { None, StrongEncryption, HeaderValue, DosDirectory };
constexpr quint16 Methods[] = {0, 1, 8, 9, 12, 14, 93, 95, 98, 99};

struct Planned {
    ArchiveMember member;
    Edit edit = Edit::None;
    uint8_t editValue = 0;
};

quint16 u16(const QByteArray &b, qsizetype at) { return quint16(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
quint32 u32(const QByteArray &b, qsizetype at) { return u16(b, at) | quint32(u16(b, at + 2)) << 16; }
void put16(QByteArray &b, qsizetype at, quint16 v) { b[at] = char(v & 0xFF); b[at + 1] = char(v >> 8); }
void put32(QByteArray &b, qsizetype at, quint32 v) { put16(b, at, quint16(v)); put16(b, at + 2, quint16(v >> 16)); }

// Applies each member's header edit to its local and central headers alike.
void editHeaders(QByteArray &zip, const QList<Planned> &plan)
{
    const qsizetype end = zip.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    if (end < 0 || end + 22 > zip.size())
        return;
    const int count = u16(zip, end + 10);
    qsizetype central = u32(zip, end + 16);
    for (int e = 0; e < count && e < plan.size(); ++e) {
        if (central < 0 || central + 46 > zip.size())
            return;
        const qsizetype local = u32(zip, central + 42);
        if (local + 30 > zip.size())
            return;
        switch (plan[e].edit) {
        case Edit::None:
            break;
        case Edit::StrongEncryption:
            put16(zip, local + 6, u16(zip, local + 6) | 0x41);
            put16(zip, central + 8, u16(zip, central + 8) | 0x41);
            break;
        case Edit::HeaderValue: {
            const uint8_t v = plan[e].editValue;
            const quint32 size = (v >> 2) * 37u;
            switch (v & 3) {
            case 0:
                put32(zip, local + 22, size);
                put32(zip, central + 24, size);
                break;
            case 1:
                put32(zip, local + 18, size);
                put32(zip, central + 20, size);
                break;
            case 2:
                put16(zip, local + 8, Methods[(v >> 2) % std::size(Methods)]);
                put16(zip, central + 10, Methods[(v >> 2) % std::size(Methods)]);
                break;
            case 3:
                put32(zip, local + 14, u32(zip, local + 14) ^ v);
                put32(zip, central + 16, u32(zip, central + 16) ^ v);
                break;
            }
            break;
        }
        case Edit::DosDirectory:
            zip[central + 5] = 0; // made by MS-DOS
            put32(zip, central + 38, 0x10);
            break;
        }
        central += 46 + u16(zip, central + 28) + u16(zip, central + 30) + u16(zip, central + 32);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz::ArchiveSandbox sandbox;
    static const QString password = AppSettings{}.PackagePassword;
    sandbox.reset();
    Reader in{data, size};

    const uint8_t options = in.byte();
    const ZipEncryption encryption[] = {ZipEncryption::None, ZipEncryption::TraditionalPkware, ZipEncryption::Aes256,
                                        ZipEncryption::None};
    const ZipEncryption enc = encryption[options & 3];
    const bool wrongPassword = options & 4;
    const int patternKind = (options >> 3) & 3;
    const ArchiveLimits limits = (options & 0x20) ? ArchiveLimits{512, 2048} : ArchiveLimits{};

    QList<Planned> plan;
    const int count = in.byte() & 7;
    for (int m = 0; m < count; ++m) {
        const uint8_t kind = in.byte();
        QByteArray rawName = in.bytes(in.byte() & 63);
        if (const qsizetype nul = rawName.indexOf('\0'); nul >= 0)
            rawName.truncate(nul); // the writer passes names as C strings
        const QString given = QString::fromUtf8(rawName);
        const size_t length = (in.byte() | size_t(in.byte()) << 8) & 0x1FFF;
        Planned p;
        p.member.data = in.bytes(length);
        const QString nameForms[] = {
            given,
            QStringLiteral("../") + given,
            sandbox.outside + QLatin1Char('/') + given,
            QStringLiteral("sub/") + given,
            QStringLiteral("..\\") + given,
            given + QLatin1Char('/'),
            QStringLiteral("../../") + given,
            QStringLiteral("./") + given,
        };
        p.member.name = nameForms[kind & 7];
        switch ((kind >> 3) & 7) {
        case 0: break;
        case 1: p.member.unixMode = 0100644; break;
        case 2: p.member.unixMode = 0120777; break; // a link to whatever the data says
        case 3: p.member.unixMode = 040755; break;
        case 4: p.member.unixMode = 010644; break;  // a pipe
        case 5: p.member.unixMode = quint32(in.byte() | in.byte() << 8); break;
        case 6: p.member.unixMode = 0120777; p.member.data = (sandbox.outside + QStringLiteral("/target")).toUtf8(); break;
        case 7: p.member.unixMode = 0120777; p.member.data = "../../outside/target"; break;
        }
        p.edit = Edit(kind >> 6);
        if (p.edit == Edit::HeaderValue)
            p.editValue = in.byte();
        plan.append(p);
    }

    QList<ArchiveMember> members;
    for (const Planned &p : plan)
        members.append(p.member);
    QString reason;
    if (!WriteArchive(sandbox.archive, members, password, enc, &reason))
        return 0; // names libzip will not store, or the same name twice
    bool edited = false;
    for (const Planned &p : plan)
        edited = edited || p.edit != Edit::None;
    // libzip writes no file for an archive without members: the package is then no bytes at all.
    QByteArray zip = QFileInfo::exists(sandbox.archive) ? fuzz::readFile(sandbox.archive) : QByteArray();
    if (edited)
        editHeaders(zip, plan);

    const QString patterns[] = {QString::fromLatin1(AllMembers), QString::fromLatin1(DetailsFileName),
                                plan.isEmpty() ? QString::fromLatin1(AllMembers) : plan.first().member.name,
                                QStringLiteral("FORSERIALNUMBER.DAT")};
    const QString pattern = patterns[patternKind];
    const bool ok = ExtractArchiveFromMemory(zip, pattern, sandbox.temp,
                                   wrongPassword ? QStringLiteral("not the password") : password, &reason, limits);
    QStringList names;
    for (const ArchiveMember &m : members)
        names.append(m.name);
    sandbox.check(names);

    if (!ok || edited)
        return 0;
    // What a successful extraction wrote: each file under its member's name (the asked name for
    // one member), with the member's bytes.
    QStringList written = QDir(sandbox.temp).entryList(QDir::Files | QDir::Hidden | QDir::System);
    written.sort();
    QMap<QString, QByteArray> expected;
    if (pattern == QLatin1String(AllMembers)) {
        for (const Planned &p : plan)
            expected.insert(p.member.name, p.member.data);
    } else {
        for (const Planned &p : plan)
            if (p.member.name == pattern || (!expected.contains(pattern) && p.member.name.compare(pattern, Qt::CaseInsensitive) == 0))
                expected.insert(pattern, p.member.data);
    }
    if (written != QStringList(expected.keys()))
        fuzz::fail("extracted names differ from the members: " + written.join(QLatin1Char('|')).toStdString());
    for (const QString &name : written) {
        QFile f(sandbox.temp + name);
        if (!f.open(QIODevice::ReadOnly) || f.readAll() != expected.value(name))
            fuzz::fail("extracted bytes differ for " + name.toStdString());
    }
    return 0;
}
