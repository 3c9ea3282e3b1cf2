/*
 * Turns a firmware package into the session's data and sets up the directories that work needs.
 * SetUpWorkingDirectories fills the paths, and every later step relies on them: a private job
 * directory is where packages are unpacked. A package is loaded and signature-checked once into
 * Loaded, its archive is extracted from those bytes into TempPath, and then the details file and
 * the two image files are parsed from there. Image lines are descrambled with one running key
 * position shared across lines, parsed as fixed-width hex records and laid into the session's
 * image blocks. Each failure raises a single help code through showHelp, and the extracted files
 * are removed afterwards.
 */
#include "FirmwarePackage.h"

#include <functional>

#include <filesystem>
#include <system_error>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AppSettingsFile.h"
#include "Archive.h"
#include "JobDirectory.h"
#include "ModelTable.h"
#include "TrustedKeys.h"
#include "Waits.h"

namespace orv {
namespace {

// DescrambleLine subtracts the character at KeyPosition from each scrambled character, cycling
// through all 60 characters.
constexpr char KeyPhrase[] = "THE QUIET HARBOUR LAMP BURNS LOW WHILE SEVEN GULLS WAIT HERE";
constexpr Integer KeyLength = sizeof KeyPhrase - 1;
static_assert(KeyLength == 60);

// Type codes run from FirstTypeCode to LastTypeCode inclusive, so typeOfHeader tries 15 model
// names.
constexpr int FirstTypeCode = 0;
constexpr int LastTypeCode = 14;
// One ':' plus 21 two-digit hex fields: count, address high, address low, type, 16 data bytes and
// the check byte. That is 1 + 42 = 43 characters.
constexpr int RecordLength = 43;

// Image and details files are a few kilobytes; a bigger file is not one of ours.
constexpr qint64 MaxTextFileSize = 16 * 1024 * 1024;


// The two characters at 1-based `position`, read as their leading hex digits.
int hexField(const QByteArray &line, int position)
{
    // Reads at most the two characters at 0-based indexes position-1 and position, stopping at the
    // first non-hex one. At position 2, ":1F..." gives 0x1F = 31, while ":1G..." gives just 1.
    int value = 0;
    for (int i = position - 1; i < position + 1 && i < line.size(); ++i) {
        const int d = HexDigitValue(line.at(i));
        if (d < 0)
            break;
        value = value * 16 + d;
    }
    return value;
}

QChar hostSeparator()
{
    return QDir::separator();
}

// On Windows both slash kinds separate, so the later of the two wins; -1 when there is none, which
// StripDirectory and StripFileName both rely on.
int lastSeparator(const QString &name)
{
#ifdef Q_OS_WIN
    return std::max(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')));
#else
    return name.lastIndexOf(hostSeparator());
#endif
}

// The first type code whose model name matches `matches`, or -1.
Integer typeOfHeader(const std::function<bool(const QByteArray &)> &matches)
{
    // The first match wins, so a model name that appears twice resolves to its lower code.
    for (int i = FirstTypeCode; i <= LastTypeCode; ++i)
        if (matches(ModelName(Integer(i)).toLatin1()))
            return Integer(i);
    return -1;
}

void resetBlocks(std::array<ImageBlock, ImageBlockCount> &blocks)
{
    for (ImageBlock &b : blocks) {
        // Address -1 marks an unused block, and MainRecordCount stops there. The FF fill matches
        // the erased contents the images are reset to.
        b.Address = -1;
        b.Data.fill(0xFF);
    }
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool makeDirectory(const QString &dir, QString *reason)
{
    const QFileInfo info(dir);
    // isSymLink covers a dangling link, which exists() reports false for. isDir follows the link,
    // so a link to a directory is accepted as the directory.
    if (info.exists() || info.isSymLink()) {
        if (info.isDir())
            return true;
        *reason = QStringLiteral("a file of that name is in the way");
        return false;
    }
    std::error_code ec;
#ifdef Q_OS_WIN
    std::filesystem::create_directories(std::filesystem::path(dir.toStdWString()), ec);
#else
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(dir).toStdString()), ec);
#endif
    if (ec) {
        *reason = QString::fromStdString(ec.message());
        return false;
    }
    return true;
}

enum class RecordStep { Next, End, Fail };

// Descrambles and parses the record lines from the third line on, handing each record to `take`
// until it says the end was reached. False on a bad line, on `take` failing, or when the lines run
// out before the end record.
bool ForEachRecord(const QList<QByteArray> &lines, Integer &KeyPosition,
                   const std::function<RecordStep(Long, const std::array<Byte, 16> &)> &take)
{
    for (qsizetype i = 2; i < lines.size(); ++i) {
        bool ok = false;
        const QByteArray plain = DescrambleLine(lines.at(i), KeyPosition, &ok);
        Long address = 0;
        std::array<Byte, 16> data{};
        if (!ok || !ParseImageRecord(plain, address, data))
            return false;
        switch (take(address, data)) {
        case RecordStep::End:
            return true;
        case RecordStep::Fail:
            return false;
        case RecordStep::Next:
            break;
        }
    }
    // Running out of lines without the end record counts as a broken file.
    return false;
}

} // namespace

bool SetUpWorkingDirectories(const QString &appPath, Paths &paths, QString *failedDir, QString *reason,
                             QString *notice)
{
    // Either out-pointer may be null; the lambda returns false so each caller can simply return
    // its result.
    auto fail = [&](const QString &dir, const QString &why) {
        if (failedDir)
            *failedDir = dir;
        if (reason)
            *reason = why;
        return false;
    };
    paths.AppPath = WithTrailingSeparator(appPath);
    paths.LibraryPath = paths.AppPath + QStringLiteral("Library") + hostSeparator();
    const QString temp = paths.AppPath + QStringLiteral("Temp") + hostSeparator();
    QString why;
    if (!makeDirectory(paths.LibraryPath, &why))
        return fail(paths.LibraryPath, why);

    // Temp holds decrypted firmware: the user's own real directory, never followed through a link.
    std::shared_ptr<JobDirectory> standIn;
    const QString problem = PrepareTempRoot(temp);
    if (problem.isEmpty()) {
        paths.TempRoot = temp;
    } else {
        const QFileInfo there(QDir::cleanPath(temp));
        if (there.exists() || there.isSymLink()) {
            standIn = JobDirectory::MakeStandIn(&why);
            if (!standIn)
                return fail(temp, problem + QStringLiteral("; ") + why);
            if (notice)
                *notice = QStringLiteral("%1 is left alone (%2): decrypted firmware goes to %3 instead")
                              .arg(QDir::toNativeSeparators(temp), problem, standIn->path());
            paths.TempRoot = standIn->path();
        } else {
            return fail(temp, problem);
        }
    }
    // Leftovers of processes that are gone are cleared before this process makes its own job
    // directory under the same root.
    RemoveAbandonedJobDirectories(paths.TempRoot);
    const auto job = JobDirectory::Make(paths.TempRoot, &why, standIn);
    if (!job)
        return fail(paths.TempRoot, why);
    paths.TempPath = job->path();
    paths.TempOwner = job;
    return true;
}

QString StripFileName(const QString &Thisname, bool *ok)
{
    if (ok)
        *ok = true;
    if (Thisname.isEmpty())
        return QString();
    // With "C:/a/pkg.orv" the last separator is at index 4, so p = 6 (1-based) and length = 12 - 6
    // - 3 = 3, giving "pkg". Without a separator p is 1, so the last four characters are dropped.
    const int p = lastSeparator(Thisname) + 2; // 1-based start of the name part
    const int length = int(Thisname.size()) - p - 3;
    if (length < 0) {
        if (ok)
            *ok = false;
        return QString();
    }
    return Thisname.mid(p - 1, length);
}

QString StripDirectory(const QString &Thisname)
{
    return Thisname.left(lastSeparator(Thisname) + 1);
}

QString CommandLinePackage(const QString &argumentString)
{
    QString name = argumentString;
    // Only one quote at each end is removed; an empty name or one that is not a regular file gives
    // "".
    if (name.startsWith(QLatin1Char('"')))
        name.remove(0, 1);
    if (name.endsWith(QLatin1Char('"')))
        name.chop(1);
    if (name.isEmpty() || !QFileInfo(name).isFile())
        return QString();
    return name;
}

QByteArray ScrambleKeyPhrase()
{
    return QByteArray(KeyPhrase, KeyLength);
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QByteArray DescrambleLine(const QByteArray &Line, Integer &KeyPosition, bool *ok)
{
    QByteArray plain;
    plain.reserve(Line.size());
    for (char ch : Line) {
        if (KeyPosition < 1 || KeyPosition > KeyLength)
            KeyPosition = 1;
        // A result below zero cannot come from the scrambling, so the line is refused. The partial
        // plain text is returned along with ok=false.
        const int code = int(Byte(ch)) - int(Byte(KeyPhrase[KeyPosition - 1]));
        if (code < 0) {
            if (ok)
                *ok = false;
            return plain;
        }
        plain.append(char(code));
        // The position advances per character and wraps from 60 to 1, so the next line continues
        // where this one stopped.
        KeyPosition = KeyPosition >= KeyLength ? Integer(1) : Integer(KeyPosition + 1);
    }
    if (ok)
        *ok = true;
    return plain;
}

bool ParseImageRecord(const QByteArray &plain, Long &address, std::array<Byte, 16> &data)
{
    if (plain.isEmpty() || plain.at(0) != ':')
        return false;
    // A line cut short would read as zeros at address 0, over the start-up code.
    if (plain.size() < RecordLength)
        return false;
    for (int i = 1; i < RecordLength; ++i)
        if (HexDigitValue(plain.at(i)) < 0)
            return false;
    // Fields at 1-based positions 2, 4, ..., 40 are the 20 bytes before the check byte: count,
    // address, type and data.
    int sum = 0;
    for (int position = 2; position <= 40; position += 2)
        sum += hexField(plain, position);
    const int check = hexField(plain, RecordLength - 1);
    // The check byte is the two's complement of the low byte of the sum. For a sum of 0x1F3, 0x100
    // - 0xF3 gives 0x0D.
    if (((0x100 - (sum & 0xFF)) & 0xFF) != check)
        return false;
    // The address field is high byte first: fields "3F" and "00" give 0x3F00, the main end
    // address.
    address = Long(hexField(plain, 4) * 256 + hexField(plain, 6));
    for (int j = 0; j < 16; ++j)
        data[size_t(j)] = Byte(hexField(plain, 10 + 2 * j));
    return true;
}

Long HalveAddress(Long byteAddress)
{
    // Even addresses halve exactly. Odd ones fall midway, and the even neighbour is taken: 7 gives
    // 3.5, so 4; 5 gives 2.5, so 2.
    const Long half = byteAddress / 2;
    if (byteAddress % 2 == 0)
        return half;
    return half % 2 == 0 ? half : half + 1;
}

QList<QByteArray> TextLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text.at(i);
        if (c == '\r' || c == '\n') {
            lines.append(text.mid(start, i - start));
            // CR LF counts as one line end. A lone CR or LF ends a line by itself, so "a\n\nb"
            // gives three lines, the middle one empty.
            i += (c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

bool TextToInteger(const QByteArray &text, Integer &value)
{
    qsizetype i = 0;
    qsizetype end = text.size();
    while (i < end && isBlank(text.at(i)))
        ++i;
    while (end > i && isBlank(text.at(end - 1)))
        --end;
    bool negative = false;
    if (i < end && (text.at(i) == '+' || text.at(i) == '-'))
        negative = text.at(i++) == '-';
    long long whole = 0;
    int digits = 0;
    while (i < end && text.at(i) >= '0' && text.at(i) <= '9') {
        whole = whole * 10 + (text.at(i++) - '0');
        ++digits;
        // The limit stops the digit loop long before long long could overflow. Anything this large
        // falls outside the 16-bit range anyway.
        if (whole > 100000)
            return false;
    }
    // Halves go to the even neighbour; compare the fraction with one half digit by digit.
    int fractionVersusHalf = -1; // -1 below a half (or none), 0 exactly a half, 1 above
    if (i < end && text.at(i) == '.') {
        ++i;
        bool first = true;
        bool restNonZero = false;
        int firstDigit = 0;
        while (i < end && text.at(i) >= '0' && text.at(i) <= '9') {
            if (first)
                firstDigit = text.at(i) - '0';
            else if (text.at(i) != '0')
                restNonZero = true;
            first = false;
            ++digits;
            ++i;
        }
        // Only the first fraction digit and whether any later digit is non-zero matter. "2.50" is
        // exactly a half, "2.501" is above one, and "2." or ".5" are accepted because digits
        // counts both parts.
        if (!first)
            fractionVersusHalf = firstDigit > 5 || (firstDigit == 5 && restNonZero) ? 1 : firstDigit == 5 ? 0 : -1;
    }
    if (i != end || digits == 0)
        return false;
    // Half to even: "2.5" stays 2, "3.5" becomes 4, "-2.51" becomes -3. Rounding is done on the
    // magnitude before the sign is applied.
    if (fractionVersusHalf > 0 || (fractionVersusHalf == 0 && whole % 2 == 1))
        ++whole;
    const long long signedValue = negative ? -whole : whole;
    // The range is checked after rounding, so "32767.5" rounds to 32768 and is refused.
    if (signedValue < -32768 || signedValue > 32767)
        return false;
    value = Integer(signedValue);
    return true;
}

DetailsTexts DetailsTextsFor(const PackageGlobals &package)
{
    DetailsTexts texts;
    texts.MainPlateText = ModelName(package.PackageType);
    texts.MainVersionText = QStringLiteral("%1.%2").arg(package.PackageMainCode[0]).arg(package.PackageMainCode[1]);
    texts.SecVersionText = QStringLiteral("%1.%2").arg(package.PackageSecCode[0]).arg(package.PackageSecCode[1]);
    int sum = 0;
    for (Integer part : package.PackageSerial)
        sum += part;
    if (sum != 0) {
        QStringList parts;
        for (Integer part : package.PackageSerial)
            parts << QString::number(part);
        texts.SerialNumberText = parts.join(QLatin1Char('.'));
    } else {
        texts.SerialNumberText = QStringLiteral("ANY");
        texts.AnySerial = true;
    }
    return texts;
}

FirmwarePackage::FirmwarePackage(Session &session) : m_session(session) {}

void FirmwarePackage::raise(int code) const
{
    // Without a showHelp handler a failure raises nothing; the caller still gets false.
    if (showHelp)
        showHelp(code);
}

bool FirmwarePackage::readImageFile(const QString &path, QByteArray &content) const
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    // The size is checked before reading so an oversized file is never loaded. The check after the
    // read catches a file that grew in between.
    if (file.size() > MaxTextFileSize)
        return false;
    // Not read(MaxTextFileSize + 1): that reserves the whole limit on every read.
    content = file.readAll();
    // A read error or an over-limit result makes the whole read fail, and content is then not to
    // be used.
    return file.error() == QFileDevice::NoError && content.size() <= MaxTextFileSize;
}

bool FirmwarePackage::recoveryImageTrusted(const QString &path, const QByteArray &content)
{
    RefusalReason.clear();
    if (!m_session.settings.RequireSignature)
        return true;
    const SignaturePolicy policy{TrustedKeyDirectories(m_session.paths.AppPath), true};
    std::optional<PackageSigner> signer;
    return CheckDetachedSignature(path, content, policy, signer, &RefusalReason);
}

// The sorted listing keeps the choice among several matches the same on every run.
QString FirmwarePackage::firstListed(const char *pattern) const
{
    const QDir dir(m_session.paths.TempPath);
    // An empty path would make QDir list the current directory, so nothing is listed.
    if (m_session.paths.TempPath.isEmpty())
        return QString();
    const QStringList names = dir.entryList({QString::fromLatin1(pattern)}, QDir::Files | QDir::Hidden,
                                            QDir::Name);
    return names.isEmpty() ? QString() : names.first();
}

bool FirmwarePackage::loadPackage()
{
    RefusalReason.clear();
    const SignaturePolicy policy{TrustedKeyDirectories(m_session.paths.AppPath), m_session.settings.RequireSignature};
    // Loaded takes whatever LoadPackage returns, so a refused load leaves it empty. The refusal
    // text is copied to ExtractError for diagnostics.
    Loaded = LoadPackage(PackagePath, policy, &RefusalReason);
    if (!Loaded)
        ExtractError = RefusalReason;
    return Loaded != nullptr;
}

bool FirmwarePackage::ExtractDetails()
{
    ExtractFailed = false;
    ExtractError.clear();
    // Only the details member is extracted here; ReadMainImage extracts every member later from
    // the same loaded bytes.
    if (!loadPackage()
        || !ExtractArchiveFromMemory(Loaded->bytes, QString::fromLatin1(DetailsFileName), m_session.paths.TempPath,
                                     m_session.settings.PackagePassword, &ExtractError))
        ExtractFailed = true;
    if (ExtractFailed) {
        raise(HelpPackageDetails);
        return false;
    }
    return true;
}

bool FirmwarePackage::ReadPanelDetails()
{
    PackageGlobals &package = m_session.package;
    QByteArray content;
    if (!readImageFile(m_session.paths.TempPath + QString::fromLatin1(DetailsFileName), content)) {
        raise(HelpPackageDetails);
        return false;
    }
    const QList<QByteArray> lines = TextLines(content);
    // Lines 2..10 in the order of the globals; each is stored as soon as it converts.
    Integer *const targets[] = {
        &package.PackageType,
        &package.PackageMainCode[0], &package.PackageMainCode[1],
        &package.PackageSecCode[0], &package.PackageSecCode[1],
        &package.PackageSerial[0], &package.PackageSerial[1], &package.PackageSerial[2], &package.PackageSerial[3],
    };
    int lineIndex = 1;
    for (Integer *target : targets) {
        Integer value = 0;
        // Targets are filled from lines index 1 to 9, so the first line of the file is never read.
        // A short file fails at the first missing line, keeping the values stored before it.
        if (lineIndex >= lines.size() || !TextToInteger(lines.at(lineIndex), value)) {
            raise(HelpPackageDetails);
            return false;
        }
        // Every line after the type is a byte the panel reports.
        if (target != &package.PackageType && !IsPanelPart(value)) {
            raise(HelpPackageDetails);
            return false;
        }
        *target = value;
        ++lineIndex;
    }
    return true;
}

bool FirmwarePackage::ReadMainImage(const QString &FileName)
{
    KeyPosition = 1;
    LastRefusedImage.reset();
    // A caller-named file adds HelpNamedFileOffset: 20 becomes 276 for the main image. Every
    // failure of this read also empties TempPath.
    const int help = (FileName.isEmpty() ? 0 : HelpNamedFileOffset) + HelpMainImage;
    auto fail = [&] {
        raise(help);
        ClearTempDirectory();
        return false;
    };

    QString path = FileName;
    // With no name given, the package is reloaded only if Loaded is missing or belongs to another
    // path. All members are extracted and the first "*.OV1" by sorted name is read.
    if (FileName.isEmpty()) {
        ExtractFailed = false;
        ExtractError.clear();
        // The bytes the load checked, unless this package was never loaded here.
        if ((!Loaded || Loaded->path != PackagePath) && !loadPackage())
            ExtractFailed = true;
        else if (!ExtractArchiveFromMemory(Loaded->bytes, QString::fromLatin1(AllMembers), m_session.paths.TempPath,
                                           m_session.settings.PackagePassword, &ExtractError))
            ExtractFailed = true;
        if (ExtractFailed)
            return fail();
        const QString first = firstListed("*.OV1");
        if (first.isEmpty())
            return fail();
        path = m_session.paths.TempPath + first;
    }

    Images &images = m_session.images;
    resetBlocks(images.MainImageBlocks);
    images.MainImage.fill(0xFF);

    QByteArray content;
    if (!readImageFile(path, content))
        return fail();
    if (!FileName.isEmpty() && !recoveryImageTrusted(path, content))
        return fail();
    const QList<QByteArray> lines = TextLines(content);
    if (lines.size() < 2 || lines.at(0).size() < 5)
        return fail();
    // The first line is the model name followed by five characters that are not compared.
    // typeOfHeader turns it into a type code, which must equal the package type read from the
    // details.
    const QByteArray model = lines.at(0).left(lines.at(0).size() - 5);
    const Integer fileType = typeOfHeader([&](const QByteArray &name) { return model == name; });
    if (fileType != m_session.package.PackageType)
        return fail();

    int n = 0;
    // Each data record takes the next block in order. The records' own addresses decide where the
    // data lands in MainImage, so they need not be sorted.
    const bool read = ForEachRecord(lines, KeyPosition, [&](Long address, const std::array<Byte, 16> &data) {
        if (n >= ImageBlockCount)
            return RecordStep::Fail;
        ImageBlock &block = images.MainImageBlocks[size_t(n)];
        block.Address = address;
        // The end record's address is still written into its block, right after the data blocks,
        // and that is where MainRecordCount stops counting.
        if (address == MainEndAddress)
            return RecordStep::End;
        std::copy(data.begin(), data.end(), block.Data.begin());
        ++n;
        return RecordStep::Next;
    });
    if (!read)
        return fail();
    // An end record before any data record would leave the image all FF; such an image is refused
    // and the fault recorded in LastRefusedImage.
    if (n == 0) {
        LastRefusedImage = RefusedImage{ImageKind::Main, QFileInfo(path).fileName(), ImageFault::NoData};
        return fail();
    }

    for (int r = 0; r < n; ++r) {
        const ImageBlock &block = images.MainImageBlocks[size_t(r)];
        // Each of the 16 bytes must land within ImageAddressLimit. One bad block fails the read,
        // after earlier blocks were already copied.
        if (block.Address < 0 || block.Address + 15 > ImageAddressLimit)
            return fail();
        for (int j = 0; j < 16; ++j)
            images.MainImage[size_t(block.Address + j)] = block.Data[size_t(j)];
    }
    return true;
}

bool FirmwarePackage::ReadSecondaryImage(const QString &FileName)
{
    KeyPosition = 1;
    LastRefusedImage.reset();
    Images &images = m_session.images;
    const int help = (FileName.isEmpty() ? 0 : HelpNamedFileOffset) + HelpSecondaryImage;
    auto fail = [&] {
        raise(help);
        return false;
    };

    QString path = FileName;
    if (FileName.isEmpty()) {
        // Relies on ReadMainImage having already extracted the whole package into TempPath. The
        // blocks are reset only on this path.
        const QString first = firstListed("*.OV2");
        if (first.isEmpty()) {
            raise(HelpSecondaryImage);
            ClearTempDirectory();
            return false;
        }
        path = m_session.paths.TempPath + first;
        resetBlocks(images.SecImageBlocks);
    }

    QByteArray content;
    if (!readImageFile(path, content))
        return fail();
    if (!FileName.isEmpty() && !recoveryImageTrusted(path, content))
        return fail();
    const QList<QByteArray> lines = TextLines(content);
    if (lines.isEmpty())
        return fail();
    const QByteArray header = lines.at(0);
    // The header must be the model name followed by " SEC", matched exactly. A type mismatch also
    // empties TempPath, unlike the other failures of this read.
    const Integer fileType = typeOfHeader([&](const QByteArray &name) { return header == name + " SEC"; });
    if (fileType != m_session.package.PackageType) {
        raise(help);
        ClearTempDirectory();
        return false;
    }
    if (lines.size() < 2)
        return fail();

    // The key restarts at 1 just before the records, so the header lines never shift it.
    KeyPosition = 1;
    images.SecImageLast = 0;
    const bool read = ForEachRecord(lines, KeyPosition, [&](Long address, const std::array<Byte, 16> &data) {
        if (images.SecImageLast >= ImageBlockCount)
            return RecordStep::Fail;
        ImageBlock &block = images.SecImageBlocks[size_t(images.SecImageLast)];
        // Record addresses here count bytes and are halved first. Both the end check against
        // SecEndAddress and the bounds check use the halved value.
        block.Address = HalveAddress(address);
        if (block.Address == SecEndAddress)
            return RecordStep::End;
        if (block.Address + 15 > ImageAddressLimit)
            return RecordStep::Fail;
        std::copy(data.begin(), data.end(), block.Data.begin());
        ++images.SecImageLast;
        return RecordStep::Next;
    });
    if (!read)
        return fail();
    if (images.SecImageLast == 0) {
        LastRefusedImage = RefusedImage{ImageKind::Secondary, QFileInfo(path).fileName(), ImageFault::NoData};
        return fail();
    }
    // After this, SecImageLast is the index of the last data block, not a count: three data
    // records leave it at 2.
    --images.SecImageLast;
    return true;
}

namespace {
void RemoveTempFiles(const QString &temp, bool pump)
{
    // A link is removed itself; what it points at is never touched.
    RemoveDirectoryContents(temp, [pump] {
        // Events are pumped only when asked and while an application object exists, letting the
        // interface stay responsive during a long delete.
        if (pump && QCoreApplication::instance())
            PumpEvents();
    });
}
} // namespace

FirmwarePackage::~FirmwarePackage()
{
    // No event pumping here: whatever owns this object may be half taken down already.
    RemoveTempFiles(m_session.paths.TempPath, false);
}

void FirmwarePackage::ClearTempDirectory()
{
    RemoveTempFiles(m_session.paths.TempPath, true);
}

bool FirmwarePackage::ReadWholePackage()
{
    // The reads run in order and stop at the first failure, which has already raised its help
    // code. TempPath is emptied whether or not they succeed.
    const bool ok = ExtractDetails() && ReadPanelDetails() && ReadMainImage(QString()) && ReadSecondaryImage(QString());
    ClearTempDirectory();
    return ok;
}

int FirmwarePackage::MainRecordCount() const
{
    const auto &blocks = m_session.images.MainImageBlocks;
    // Counts blocks up to the main end record or the first unused block. A full table with neither
    // counts as ImageBlockCount.
    for (int i = 0; i < ImageBlockCount; ++i)
        if (blocks[size_t(i)].Address == MainEndAddress || blocks[size_t(i)].Address < 0)
            return i;
    return ImageBlockCount;
}

} // namespace orv
