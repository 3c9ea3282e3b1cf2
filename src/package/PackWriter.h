#pragma once
#include <array>
#include <map>
#include <QByteArray>
#include <QList>
#include <QString>
#include "Archive.h"
#include "Session.h"

namespace orv {

// Image bytes by absolute byte address, as an Intel HEX file describes them.
using HexBytes = std::map<quint32, Byte>;

// Reads an ordinary Intel HEX file: data records of any length, extended segment (02) and extended
// linear (04) address records, start address records (ignored) and the end-of-file record. A later
// record wins where two cover the same byte. False, with a reason naming the line, on a bad record.
bool ParseIntelHex(const QByteArray &text, HexBytes &bytes, QString *reason);

// The inverse of the descrambler: each code plus the key character at the running key position.
// ok=false when a code would pass 255 (never for record text).
QByteArray ScrambleLine(const QByteArray &plain, Integer &KeyPosition, bool *ok);

// A 43-character record line: ":", count, address (high byte first), type, 16 data bytes, check byte.
QByteArray MakeRecordLine(quint16 address, const std::array<Byte, 16> &data, Byte count = 0x10, Byte type = 0);

// An image file from plain record lines: two header lines as given, then the records scrambled with
// the key running on from position 1 at the first record. CR LF line ends. ok=false when a record
// holds a code that cannot be scrambled.
QByteArray MakeImageText(const QByteArray &header, const QByteArray &secondLine, const QList<QByteArray> &plainRecords,
                         bool *ok = nullptr);

// The ".OV1" text for `type`: header "<model> MAIN", 16-byte records in address order (gaps inside a
// record filled with FF) and the 3F00 end record. Refuses a type without a model name, no data, and
// data at 3F00 or above, which the reader would cut off or refuse.
bool MakeMainImageText(Integer type, const HexBytes &bytes, QByteArray &text, QString *reason);
// The ".OV2" text: header "<model> SEC", records at byte addresses (the reader halves them) and
// the end record at byte address 3E60. Refuses data at 3E60 or above.
bool MakeSecondaryImageText(Integer type, const HexBytes &bytes, QByteArray &text, QString *reason);

// "ForSerialNumber.dat": a free first line, then type, main major/minor, secondary major/minor and
// the four serial parts, one per line.
QByteArray MakeDetailsText(const PackageGlobals &details);

// "A.B" and "A.B.C.D", each part 0..255 as a panel reports it.
bool ParseVersionCode(const QString &text, std::array<Integer, 2> &code);
bool ParseSerialNumber(const QString &text, std::array<Integer, 4> &serial);

struct PackRequest {
    PackageGlobals details;
    QByteArray mainHex; // Intel HEX text
    QByteArray secHex;  // Intel HEX text
    QString mainHexFile; // how reasons name the HEX files; may be empty
    QString secHexFile;
    ZipEncryption encryption = ZipEncryption::Aes256;
};

// Both image files of a request. Refuses a HEX file without data records: the image readers would
// refuse the image made from it.
bool MakeImageTexts(const PackRequest &request, QByteArray &mainText, QByteArray &secText, QString *reason);
// The archive members of a package: details file, main image and secondary image. Refuses code or
// serial parts outside 0..255, which no panel reports and the details reader refuses.
bool MakePackageMembers(const PackRequest &request, QList<ArchiveMember> &members, QString *reason);
// Writes the package to `outPath`, encrypted with `password`.
bool WritePackage(const PackRequest &request, const QString &outPath, const QString &password, QString *reason);

// Member names of the images for a type: "<model> MAIN.OV1" and "<model> SEC.OV2".
QString MainImageMemberName(Integer type);
QString SecondaryImageMemberName(Integer type);

} // namespace orv
