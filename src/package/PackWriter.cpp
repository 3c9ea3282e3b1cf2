/*
 * Builds a firmware package from two Intel HEX files and writes it as an encrypted archive.
 * ParseIntelHex turns each HEX text into bytes by absolute address. makeImageText regroups those
 * bytes into 16-byte record lines, appends an end record at a fixed address, and MakeImageText
 * scrambles every record with one key position carried from line to line. MakePackageMembers
 * checks the version and serial parts, builds the details text and both images, and WritePackage
 * passes the three members to WriteArchive. Every step returns false with an optional one-line
 * reason, and later steps run only when the earlier ones succeeded.
 */
#include "PackWriter.h"

#include <QStringList>

#include "FirmwarePackage.h"
#include "ModelTable.h"

namespace orv {
namespace {

// The highest data address must lie below this, so the last usable 16-byte record base is 0x3EF0.
constexpr quint32 MainDataLimit = 0x3F00;      // the main reader stops at its end record here
constexpr quint32 SecondaryDataLimit = 0x3E60; // byte address of the secondary end record
constexpr Byte EndRecordType = 0x01;
// Appended after each header line and each record line, the last one included.
constexpr char LineEnd[] = "\r\n";

void setReason(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
}

// Four upper-case hex digits, zero padded: 0x3f0 gives "03F0".
QString hex4(quint32 value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// Starts at index 1 to skip the ':' that the caller has already checked, and refuses an odd number
// of digits after it. Example: ":10FF" decodes to the two bytes 0x10 and 0xFF.
bool decodeHexRecord(const QByteArray &line, QByteArray &bytes)
{
    if ((line.size() - 1) % 2 != 0)
        return false;
    bytes.clear();
    for (qsizetype i = 1; i + 1 < line.size(); i += 2) {
        const int hi = HexDigitValue(line.at(i));
        const int lo = HexDigitValue(line.at(i + 1));
        if (hi < 0 || lo < 0)
            return false;
        bytes.append(char(hi * 16 + lo));
    }
    return true;
}

// 16-byte records in address order; bytes a record does not cover stay FF.
QList<QByteArray> dataRecords(const HexBytes &bytes)
{
    QList<QByteArray> lines;
    auto it = bytes.begin();
    while (it != bytes.end()) {
        // HexBytes is ordered by address, so consecutive entries that share a 16-byte-aligned base
        // fall into one record. Example: bytes at 0x105 and 0x10A both go into the record at base
        // 0x100, at offsets 5 and 10.
        const quint32 base = it->first & ~quint32(0xF);
        std::array<Byte, 16> data;
        data.fill(0xFF);
        for (; it != bytes.end() && it->first < base + 16; ++it)
            data[it->first - base] = it->second;
        // Only the low 16 bits of the base reach the line; makeImageText has already refused
        // addresses at or above its limit, and both limits lie below 0x10000.
        lines.append(MakeRecordLine(quint16(base), data));
    }
    return lines;
}

bool makeImageText(Integer type, const HexBytes &bytes, const char *headerSuffix, quint32 limit,
                   quint16 endAddress, const QString &what, QByteArray &text, QString *reason)
{
    const QString model = ModelName(type);
    if (model.isEmpty()) {
        setReason(reason, QStringLiteral("type %1 has no model name").arg(type));
        return false;
    }
    if (bytes.empty()) {
        setReason(reason, QStringLiteral("the %1 image holds no data").arg(what));
        return false;
    }
    // The map is sorted, so its last key is the highest address in use.
    const quint32 last = bytes.rbegin()->first;
    if (last >= limit) {
        setReason(reason, QStringLiteral("the %1 image has data at %2; it must end below %3")
                              .arg(what, hex4(last), hex4(limit)));
        return false;
    }
    QList<QByteArray> records = dataRecords(bytes);
    // At most ImageBlockCount - 1 data records are allowed, which keeps one slot for the end
    // record appended next.
    if (records.size() >= ImageBlockCount) {
        setReason(reason, QStringLiteral("the %1 image needs more than %2 records").arg(what).arg(ImageBlockCount - 1));
        return false;
    }
    // The end record has count 0 and type 01. Its 16 zero data bytes are still written, so every
    // line keeps the same 43-character length.
    std::array<Byte, 16> unused{};
    records.append(MakeRecordLine(endAddress, unused, 0, EndRecordType));
    bool ok = false;
    // The model name in Latin-1 followed by the suffix forms the first header line.
    text = MakeImageText(model.toLatin1() + headerSuffix, QByteArrayLiteral("Packed by OrvantaUpdate"), records, &ok);
    // Set by MakeImageText when any byte plus its key byte exceeded 255.
    if (!ok) {
        setReason(reason, QStringLiteral("the %1 image cannot be scrambled").arg(what));
        return false;
    }
    return true;
}

} // namespace

bool ParseIntelHex(const QByteArray &text, HexBytes &bytes, QString *reason)
{
    // Cleared first, so no data from an earlier call is mixed into this file's bytes.
    bytes.clear();
    quint32 base = 0;
    int lineNumber = 0;
    for (const QByteArray &raw : TextLines(text)) {
        ++lineNumber;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        QByteArray record;
        // A decoded record is count, address high, address low, type, count data bytes and a
        // checksum, which gives 5 + count bytes. Because of short-circuiting, decodeHexRecord runs
        // only on a line that starts with ':'.
        if (line.at(0) != ':' || !decodeHexRecord(line, record) || record.size() < 5
            || record.size() != 5 + Byte(record.at(0))) {
            setReason(reason, QStringLiteral("line %1 is not an Intel HEX record").arg(lineNumber));
            return false;
        }
        // The checksum byte makes all record bytes sum to zero modulo 256. Example: ":00000001FF"
        // gives 00 + 00 + 00 + 01 + FF = 0x100, which is 0 as a byte.
        Byte sum = 0;
        for (char b : record)
            sum = Byte(sum + Byte(b));
        if (sum != 0) {
            setReason(reason, QStringLiteral("line %1 has a wrong checksum").arg(lineNumber));
            return false;
        }
        const int count = Byte(record.at(0));
        const quint32 offset = quint32(Byte(record.at(1))) << 8 | Byte(record.at(2));
        const Byte type = Byte(record.at(3));
        const auto payload = [&](int i) { return quint32(Byte(record.at(4 + i))); };
        switch (type) {
        case 0x00:
            for (int i = 0; i < count; ++i)
                bytes[base + ((offset + quint32(i)) & 0xFFFF)] = Byte(payload(i));
            break;
        case 0x01:
            // The end record stops parsing, so lines after it are never read.
            return true;
        case 0x02:
        case 0x04:
            if (count != 2) {
                setReason(reason, QStringLiteral("line %1 has a bad extended address").arg(lineNumber));
                return false;
            }
            // Type 02 sets a segment base (value × 16) and type 04 the upper 16 bits of a linear
            // address. Example: 02 with payload 10 00 and 04 with payload 00 01 both set base
            // 0x10000.
            base = (payload(0) << 8 | payload(1)) << (type == 0x02 ? 4 : 16);
            break;
        case 0x03:
        case 0x05:
            break; // start addresses mean nothing to a package
        default:
            setReason(reason, QStringLiteral("line %1 has unknown record type %2").arg(lineNumber).arg(type));
            return false;
        }
    }
    // Reached only when the text ended without a type 01 record.
    setReason(reason, QStringLiteral("no end-of-file record; the file may be cut short"));
    return false;
}

// KeyPosition is 1-based and carries over between calls, and an out-of-range value restarts at 1.
// Each output byte is the input byte plus the key byte at the current position, kept to 8 bits.
// The position then advances and wraps from the key's length back to 1.
QByteArray ScrambleLine(const QByteArray &plain, Integer &KeyPosition, bool *ok)
{
    const QByteArray key = ScrambleKeyPhrase();
    QByteArray scrambled;
    scrambled.reserve(plain.size());
    bool fits = true;
    for (char ch : plain) {
        if (KeyPosition < 1 || KeyPosition > key.size())
            KeyPosition = 1;
        const int code = int(Byte(ch)) + int(Byte(key.at(KeyPosition - 1)));
        // A sum above 255 is still written as its low 8 bits, and ok then reports false.
        if (code > 255)
            fits = false;
        scrambled.append(char(code & 0xFF));
        KeyPosition = KeyPosition >= key.size() ? Integer(1) : Integer(KeyPosition + 1);
    }
    if (ok)
        *ok = fits;
    return scrambled;
}

// Writes count, address high, address low, type and all 16 data bytes, whatever count says. The
// check byte is the two's complement of their sum, so all 21 bytes sum to zero, and upper-case hex
// gives 1 + 42 characters.
QByteArray MakeRecordLine(quint16 address, const std::array<Byte, 16> &data, Byte count, Byte type)
{
    QByteArray fields;
    fields.append(char(count));
    fields.append(char(address >> 8));
    fields.append(char(address & 0xFF));
    fields.append(char(type));
    for (Byte b : data)
        fields.append(char(b));
    Byte sum = 0;
    for (char b : fields)
        sum = Byte(sum + Byte(b));
    // When the sum is 0, 0x100 truncates to a check byte of 00.
    fields.append(char(Byte(0x100 - sum)));
    return ':' + fields.toHex().toUpper();
}

QByteArray MakeImageText(const QByteArray &header, const QByteArray &secondLine, const QList<QByteArray> &plainRecords,
                         bool *ok)
{
    // The two header lines are written unscrambled.
    QByteArray text = header + LineEnd + secondLine + LineEnd;
    // One key position runs across all records of the image, so how each record is scrambled
    // depends on the lengths of the records before it.
    Integer keyPosition = 1;
    bool allFit = true;
    for (const QByteArray &record : plainRecords) {
        bool fits = true;
        text += ScrambleLine(record, keyPosition, &fits) + LineEnd;
        allFit = allFit && fits;
    }
    if (ok)
        *ok = allFit;
    return text;
}

bool MakeMainImageText(Integer type, const HexBytes &bytes, QByteArray &text, QString *reason)
{
    return makeImageText(type, bytes, " MAIN", MainDataLimit, quint16(MainEndAddress), QStringLiteral("main"), text,
                         reason);
}

bool MakeSecondaryImageText(Integer type, const HexBytes &bytes, QByteArray &text, QString *reason)
{
    return makeImageText(type, bytes, " SEC", SecondaryDataLimit, quint16(SecondaryDataLimit),
                         QStringLiteral("secondary"), text, reason);
}

// The first line is fixed text, and each value follows in decimal on its own line.
QByteArray MakeDetailsText(const PackageGlobals &details)
{
    QByteArray text = QByteArrayLiteral("OrvantaUpdate package details") + LineEnd;
    const Integer values[] = {
        details.PackageType,
        details.PackageMainCode[0], details.PackageMainCode[1],
        details.PackageSecCode[0], details.PackageSecCode[1],
        details.PackageSerial[0], details.PackageSerial[1], details.PackageSerial[2], details.PackageSerial[3],
    };
    for (Integer v : values)
        text += QByteArray::number(v) + LineEnd;
    return text;
}

namespace {
// Requires exactly N dot-separated fields, each a 16-bit integer (surrounding spaces allowed) that
// IsPanelPart accepts. `parts` is assigned only when every field passes, so a failed parse leaves
// it unchanged. Example: "1.2" fills a two-part code, while "1.2.3" or "1.x" is refused.
template <size_t N>
bool parseDotted(const QString &text, std::array<Integer, N> &parts)
{
    const QStringList fields = text.split(QLatin1Char('.'));
    if (fields.size() != qsizetype(N))
        return false;
    std::array<Integer, N> values{};
    for (size_t i = 0; i < N; ++i) {
        bool ok = false;
        values[i] = fields.at(qsizetype(i)).trimmed().toShort(&ok);
        if (!ok || !IsPanelPart(values[i]))
            return false;
    }
    parts = values;
    return true;
}
} // namespace

bool ParseVersionCode(const QString &text, std::array<Integer, 2> &code)
{
    return parseDotted(text, code);
}

bool ParseSerialNumber(const QString &text, std::array<Integer, 4> &serial)
{
    return parseDotted(text, serial);
}

QString MainImageMemberName(Integer type)
{
    // An unknown type yields an empty model name and so " MAIN.OV1". MakePackageMembers refuses
    // such a type in MakeImageTexts before it asks for this name.
    return ModelName(type) + QStringLiteral(" MAIN.OV1");
}

QString SecondaryImageMemberName(Integer type)
{
    return ModelName(type) + QStringLiteral(" SEC.OV2");
}

namespace {
// The HEX file's bytes; refused when it holds no data, since the package could never be used.
bool readHexFile(const QByteArray &text, const QString &what, const QString &file, HexBytes &bytes, QString *reason)
{
    // The file name is added only when the request gives one.
    const QString label = file.isEmpty() ? QStringLiteral("%1 HEX file").arg(what)
                                         : QStringLiteral("%1 HEX file %2").arg(what, file);
    QString why;
    if (!ParseIntelHex(text, bytes, &why)) {
        setReason(reason, QStringLiteral("%1: %2").arg(label, why));
        return false;
    }
    // ParseIntelHex accepts a file that holds only an end record and returns no bytes; this check
    // refuses it here with a reason that names the HEX file.
    if (bytes.empty()) {
        setReason(reason, QStringLiteral("%1 holds no data records; the tool would refuse the image").arg(label));
        return false;
    }
    return true;
}

template <size_t N>
bool partsFit(const std::array<Integer, N> &parts, const QString &what, QString *reason)
{
    for (Integer part : parts) {
        if (!IsPanelPart(part)) {
            setReason(reason, QStringLiteral("the %1 part %2 is outside 0..%3").arg(what).arg(part).arg(PanelPartMax));
            return false;
        }
    }
    return true;
}
} // namespace

// The type is checked first, so a bad type is reported before either HEX file is parsed. The &&
// chain stops at the first failure and leaves that step's reason in place.
bool MakeImageTexts(const PackRequest &request, QByteArray &mainText, QByteArray &secText, QString *reason)
{
    const Integer type = request.details.PackageType;
    if (ModelName(type).isEmpty()) {
        setReason(reason, QStringLiteral("type %1 has no model name").arg(type));
        return false;
    }
    HexBytes mainBytes;
    HexBytes secBytes;
    return readHexFile(request.mainHex, QStringLiteral("main"), request.mainHexFile, mainBytes, reason)
        && readHexFile(request.secHex, QStringLiteral("secondary"), request.secHexFile, secBytes, reason)
        && MakeMainImageText(type, mainBytes, mainText, reason)
        && MakeSecondaryImageText(type, secBytes, secText, reason);
}

bool MakePackageMembers(const PackRequest &request, QList<ArchiveMember> &members, QString *reason)
{
    const PackageGlobals &details = request.details;
    // The parts are checked here as well, so values that did not pass through ParseVersionCode or
    // ParseSerialNumber are also checked.
    if (!partsFit(details.PackageMainCode, QStringLiteral("main firmware code"), reason)
        || !partsFit(details.PackageSecCode, QStringLiteral("secondary firmware code"), reason)
        || !partsFit(details.PackageSerial, QStringLiteral("serial number"), reason))
        return false;
    QByteArray mainText;
    QByteArray secText;
    if (!MakeImageTexts(request, mainText, secText, reason))
        return false;
    const Integer type = details.PackageType;
    // Members are listed in this order: details file, main image, secondary image.
    members = {
        {QString::fromLatin1(DetailsFileName), MakeDetailsText(request.details), std::nullopt},
        {MainImageMemberName(type), mainText, std::nullopt},
        {SecondaryImageMemberName(type), secText, std::nullopt},
    };
    return true;
}

bool WritePackage(const PackRequest &request, const QString &outPath, const QString &password, QString *reason)
{
    QList<ArchiveMember> members;
    if (!MakePackageMembers(request, members, reason))
        return false;
    // Runs only when all three members were built.
    return WriteArchive(outPath, members, password, request.encryption, reason);
}

} // namespace orv
