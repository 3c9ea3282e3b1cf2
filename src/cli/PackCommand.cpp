/*
 * Builds a package, or the two image files alone, from a main and a secondary Intel HEX file. The
 * type, version codes and optional serial are checked first, and each bad value ends with
 * ExitUsage; then both HEX files are read whole. With an output path, the package is written
 * encrypted with the settings file's password. Otherwise the image texts go into the directory
 * args.imagesTo names.
 */
#include "Commands.h"

#include <QDir>
#include <QFile>

#include "AppSettingsFile.h"
#include "CliCommands.h"
#include "CliReporter.h"
#include "CommandContext.h"
#include "PackWriter.h"

namespace orv::cli {

namespace {

bool ReadArgumentFile(const QString &path, QByteArray &content)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Reporter::error(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
        return false;
    }
    content = f.readAll();
    return true;
}

// Truncates any existing file. A write shorter than the content counts as a failure, and the
// reason names the path and Qt's error string.
bool WriteFileAtomically(const QString &path, const QByteArray &content, QString *reason)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size()) {
        *reason = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

} // namespace

int Pack(const Arguments &args)
{
    PackRequest request;
    bool typeOk = false;
    const int type = args.type.toInt(&typeOk);
    // The type must parse as an integer within -32768..32767, the range of a signed 16-bit value.
    if (!typeOk || type < -32768 || type > 32767) {
        Reporter::error(QStringLiteral("--type takes a panel type code, not \"%1\"").arg(args.type));
        return ExitUsage;
    }
    request.details.PackageType = Integer(type);
    if (!ParseVersionCode(args.main, request.details.PackageMainCode)) {
        Reporter::error(QStringLiteral("--main takes A.B, each part 0..255, not \"%1\"").arg(args.main));
        return ExitUsage;
    }
    if (!ParseVersionCode(args.sec, request.details.PackageSecCode)) {
        Reporter::error(QStringLiteral("--sec takes C.D, each part 0..255, not \"%1\"").arg(args.sec));
        return ExitUsage;
    }
    // An empty --serial is not parsed, so the details keep their default serial.
    if (!args.serial.isEmpty() && !ParseSerialNumber(args.serial, request.details.PackageSerial)) {
        Reporter::error(QStringLiteral("--serial takes A.B.C.D, each part 0..255, not \"%1\"").arg(args.serial));
        return ExitUsage;
    }
    request.mainHexFile = args.positional[0];
    request.secHexFile = args.positional[1];
    // The secondary file is read only if the main one was. An unreadable file is a usage error,
    // not a run failure.
    if (!ReadArgumentFile(request.mainHexFile, request.mainHex) || !ReadArgumentFile(request.secHexFile, request.secHex))
        return ExitUsage;
    // --pkware chooses traditional PKWARE encryption; AES-256 is used otherwise.
    request.encryption = args.pkware ? ZipEncryption::TraditionalPkware : ZipEncryption::Aes256;

    QString reason;
    if (!args.output.isEmpty()) {
        const AppSettings settings = LoadAppSettings(ResolveAppPath());
        if (!WritePackage(request, args.output, settings.PackagePassword, &reason)) {
            Reporter::error(reason);
            return ExitFailed;
        }
        Print(QStringLiteral("wrote %1").arg(args.output));
        return ExitOk;
    }

    // The two image files alone, named as the recovery commands look for them.
    QByteArray mainText, secText;
    if (!MakeImageTexts(request, mainText, secText, &reason)) {
        Reporter::error(reason);
        return ExitFailed;
    }
    const QDir dir(args.imagesTo);
    const QString mainPath = dir.filePath(MainImageMemberName(request.details.PackageType));
    const QString secPath = dir.filePath(SecondaryImageMemberName(request.details.PackageType));
    // If the main image is written but the secondary one fails, the main file stays on disk.
    if (!WriteFileAtomically(mainPath, mainText, &reason) || !WriteFileAtomically(secPath, secText, &reason)) {
        Reporter::error(reason);
        return ExitFailed;
    }
    Print(QStringLiteral("wrote %1").arg(mainPath));
    Print(QStringLiteral("wrote %1").arg(secPath));
    return ExitOk;
}

} // namespace orv::cli
