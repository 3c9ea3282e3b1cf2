#pragma once
#include <array>
#include <functional>
#include <optional>
#include <memory>
#include <QByteArray>
#include <QList>
#include <QString>
#include "LoadedPackage.h"
#include "Session.h"

namespace orv {

inline constexpr const char *DetailsFileName = "ForSerialNumber.dat";
inline constexpr Long MainEndAddress = 0x3F00;    // address field of the main image's end record
inline constexpr Long SecEndAddress = 7984;       // halved address of the secondary image's end record
inline constexpr Long ImageAddressLimit = 16384;  // address + 15 may not pass this
inline constexpr int HelpPackageDetails = 18;
inline constexpr int HelpMainImage = 20;
inline constexpr int HelpSecondaryImage = 21;
inline constexpr int HelpNamedFileOffset = 256;   // added when the caller names the image file

// Firmware code parts and serial parts are single bytes of the panel's identification reply: a
// package asking for anything else could never match a panel, nor be checked against one.
inline constexpr int PanelPartMax = 255;
inline constexpr bool IsPanelPart(int value) { return value >= 0 && value <= PanelPartMax; }

// Makes AppPath's "Library" and "Temp" directories when missing and fills `paths` (each path
// ends in one host separator): TempPath is a private job directory of this process under Temp.
// Temp that is a link, not a directory or another user's is left alone; a private stand-in
// takes its place and `notice` says so. At start the job directories of processes that are
// gone are removed. On failure names the directory and the reason.
bool SetUpWorkingDirectories(const QString &appPath, Paths &paths, QString *failedDir, QString *reason,
                             QString *notice = nullptr);

// File name without directory and extension (the last four characters); ok=false when the
// name part is shorter than four characters.
QString StripFileName(const QString &Thisname, bool *ok = nullptr);
// Directory part with its trailing separator, or "".
QString StripDirectory(const QString &Thisname);

// The package named on the command line (quotes stripped), or "" when none or no such file.
QString CommandLinePackage(const QString &argumentString);

// Undoes the line scrambling with the running key position; ok=false when a character
// would descramble below zero. Bytes in, bytes out: image files are 8-bit text.
// 0..15 for a hexadecimal digit of either case, -1 for any other character.
int HexDigitValue(char c);

QByteArray DescrambleLine(const QByteArray &Line, Integer &KeyPosition, bool *ok);

// The key phrase both image files are scrambled with (60 characters).
QByteArray ScrambleKeyPhrase();

// One descrambled record line: ":" then byte count, address (high byte first), type, 16 data bytes
// and the check byte, every field in hex digits (characters after the check byte are not read).
// False when the line does not start with ":", a field is short or not hex, or the check byte is wrong.
bool ParseImageRecord(const QByteArray &plain, Long &address, std::array<Byte, 16> &data);

// A byte address halved, a half going to the even neighbour.
Long HalveAddress(Long byteAddress);

// Splits 8-bit text into lines; CR LF, LF and CR all end a line, and a final line end adds no line.
QList<QByteArray> TextLines(const QByteArray &text);

// Text to a 16-bit number: blanks around it, an optional sign, a fraction rounded half to even.
// False for anything else and for values outside the 16-bit signed range.
bool TextToInteger(const QByteArray &text, Integer &value);

// What the "File details" boxes show for the package globals; the serial box shows "ANY" when
// the four parts add up to 0, the package then being for any panel's serial.
struct DetailsTexts {
    QString MainPlateText;
    QString MainVersionText;
    QString SecVersionText;
    QString SerialNumberText;
    bool AnySerial = false; // SerialNumberText is "ANY": no serial of a panel to name
};
DetailsTexts DetailsTextsFor(const PackageGlobals &package);

// Image faults a report names on their own; the help code is the one the image's other faults raise.
enum class ImageFault {
    NoData, // the end record comes before any data record: programming it would write only FF
};
enum class ImageKind { Main, Secondary };
struct RefusedImage {
    ImageKind kind = ImageKind::Main;
    QString file; // name without its directory
    ImageFault fault = ImageFault::NoData;
};

// The package side of a job: extraction into TempPath, the details file and both image readers.
// Each failure is reported through showHelp with exactly one code.
class FirmwarePackage {
public:
    explicit FirmwarePackage(Session &session);
    // Empties TempPath: when the package side of a job goes away, so does its decrypted content.
    ~FirmwarePackage();
    FirmwarePackage(const FirmwarePackage &) = delete;
    FirmwarePackage &operator=(const FirmwarePackage &) = delete;

    std::function<void(int)> showHelp; // raise a help code (the face shows it)

    QString PackagePath; // the package being worked on
    bool ExtractFailed = false;
    Integer KeyPosition = 1;
    QString ExtractError; // why the last extraction failed, for diagnostics
    // Set by an image read that fails for one of the faults above; cleared by every image read.
    std::optional<RefusedImage> LastRefusedImage;
    // PackagePath as the last load read it; every extraction reads these bytes. Shared read-only
    // with the runs of other threads.
    std::shared_ptr<const LoadedPackage> Loaded;
    // Why the last load refused the package (signature, unreadable), or the last recovery image
    // read refused its file (signature); one line.
    QString RefusalReason;

    // First extraction of OpenPackage: reads PackagePath once, checks its signature, then
    // "ForSerialNumber.dat" into TempPath. Help 18 and false when the package is refused or the
    // archive cannot be read.
    bool ExtractDetails();
    // Reads TempPath + "ForSerialNumber.dat" into the package globals; help 18 on failure, when
    // the globals keep what was converted before it. A code or serial part outside 0..255 fails
    // like a line that is no number. Boxes and button mode are the caller's.
    bool ReadPanelDetails();
    // Empty FileName: extract the whole package and read its ".OV1"; otherwise read that file.
    // An image without a data record is refused like any other broken one.
    bool ReadMainImage(const QString &FileName);
    // Empty FileName: read the extracted ".OV2"; otherwise read that file. Refuses an image
    // without a data record as ReadMainImage does.
    bool ReadSecondaryImage(const QString &FileName);
    // Deletes everything in TempPath (a link itself, never what it points at); errors are
    // ignored and events are pumped once per entry.
    void ClearTempDirectory();

    // Details, main image and secondary image of PackagePath in turn, as a programming job reads
    // them; stops at the first failure (its help code already raised). TempPath is emptied after.
    bool ReadWholePackage();

    // Data records the last successful main image read laid out.
    int MainRecordCount() const;

private:
    void raise(int code) const;
    bool loadPackage();
    bool readImageFile(const QString &path, QByteArray &content) const;
    // A recovery image read from disk needs its own signature when signatures are required: false
    // with RefusalReason set when it has none that verifies.
    bool recoveryImageTrusted(const QString &path, const QByteArray &content);
    QString firstListed(const char *pattern) const;

    Session &m_session;
};

} // namespace orv
