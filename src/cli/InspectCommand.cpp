/*
 * Reads a whole package without opening any port. It prints the type, versions, serial, both
 * images' record counts, address ranges and SHA-256, and the signer, either as one JSON object
 * with --json or as aligned text. A package that fails to read prints which image was refused and
 * why, then the refusal reason, then the help text, and leaves through LoadFailed.
 */
#include "Commands.h"

#include <optional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CliCommands.h"
#include "CommandContext.h"
#include "PackageInspect.h"
#include "SearchReport.h"

namespace orv::cli {

namespace {

// Each range end is shown as four uppercase, zero-padded hex digits: first 0x100 and last 0x3DFF
// give "0100-3DFF". Ranges are joined with ", ", and an empty list prints "-".
QString RangesText(const QList<AddressRange> &ranges)
{
    QStringList parts;
    for (const AddressRange &r : ranges)
        parts << QStringLiteral("%1-%2").arg(r.first, 4, 16, QLatin1Char('0')).arg(r.last, 4, 16, QLatin1Char('0')).toUpper();
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

// The same ranges for --json, as plain numbers rather than hex text.
QJsonArray RangesJson(const QList<AddressRange> &ranges)
{
    QJsonArray a;
    for (const AddressRange &r : ranges)
        a.append(QJsonObject{{QStringLiteral("first"), r.first}, {QStringLiteral("last"), r.last}});
    return a;
}

// In place of the image's lines: what is wrong with it, in words the help text does not have.
QString RefusedImageLine(const RefusedImage &refused)
{
    // Both labels are 15 characters wide, so the text after them lines up.
    const QString label = refused.kind == ImageKind::Main ? QStringLiteral("main image     ") : QStringLiteral("secondary image");
    QString why;
    switch (refused.fault) {
    case ImageFault::NoData:
        why = QStringLiteral("no data: \"%1\" ends before any data record").arg(refused.file);
        break;
    }
    return QStringLiteral("%1 %2; no panel can be updated with this package").arg(label, why);
}

} // namespace

int Inspect(const Arguments &args)
{
    Context c;
    QString packagePath;
    if (const int status = Prepare(c, args, &packagePath); status != Ready)
        return status;
    c.package->PackagePath = packagePath;
    // The help text follows the line that says which image was refused and why.
    int refusedHelp = -1;
    // While reading, a help code is only stored, not shown, so it can follow the refused-image
    // line. The reporter is put back as the handler as soon as the read returns, whether or not it
    // succeeded.
    c.package->showHelp = [&refusedHelp](int code) { refusedHelp = code; };
    const bool read = c.package->ReadWholePackage();
    c.package->showHelp = [r = c.reporter.get()](int code) { r->showHelp(code); };
    if (!read) {
        if (c.package->LastRefusedImage)
            c.reporter->line(RefusedImageLine(*c.package->LastRefusedImage));
        if (!c.package->RefusalReason.isEmpty())
            Reporter::error(c.package->RefusalReason);
        if (refusedHelp >= 0)
            c.reporter->showHelp(refusedHelp);
        return LoadFailed(c, args);
    }
    // No loaded details and no signer both count as unsigned.
    const std::optional<PackageSigner> signer = c.package->Loaded ? c.package->Loaded->signer : std::nullopt;
    // Takes a pointer to a PackageSigner text member, so one lambda yields each signer field, or
    // null when the package has no signer.
    auto signerText = [&signer](QString PackageSigner::*field) {
        return signer ? TextOrNull(signer.value().*field) : QJsonValue();
    };

    const PackageGlobals &p = c.session.package;
    const DetailsTexts details = DetailsTextsFor(p);
    const ImageInspection images = InspectImages(c.session.images, c.package->MainRecordCount());
    if (args.json) {
        // With --json, only this document goes to stdout. A serial that accepts any panel is null.
        PrintJson(QJsonDocument(QJsonObject{
            {QStringLiteral("type"), p.PackageType},
            {QStringLiteral("model"), TextOrNull(details.MainPlateText)},
            {QStringLiteral("main"), TextOrNull(details.MainVersionText)},
            {QStringLiteral("sec"), TextOrNull(details.SecVersionText)},
            {QStringLiteral("serial"), details.AnySerial ? QJsonValue() : TextOrNull(details.SerialNumberText)},
            {QStringLiteral("main_records"), images.MainRecords},
            {QStringLiteral("main_ranges"), RangesJson(images.MainRanges)},
            {QStringLiteral("main_sha256"), QString::fromLatin1(images.MainSha256.toHex())},
            {QStringLiteral("sec_blocks"), images.SecRecords},
            {QStringLiteral("sec_ranges"), RangesJson(images.SecRanges)},
            {QStringLiteral("sec_sha256"), QString::fromLatin1(images.SecSha256.toHex())},
            {QStringLiteral("signer"), signerText(&PackageSigner::keyId)},
            {QStringLiteral("signer_key_file"), signerText(&PackageSigner::keyFile)},
            {QStringLiteral("signer_key_comment"), signerText(&PackageSigner::keyComment)},
            {QStringLiteral("trusted_comment"), signerText(&PackageSigner::trustedComment)},
        }));
        return ExitOk;
    }
    Print(QStringLiteral("type            %1 (%2)").arg(p.PackageType).arg(details.MainPlateText.isEmpty() ? QStringLiteral("no model") : details.MainPlateText));
    Print(QStringLiteral("main code       %1").arg(details.MainVersionText));
    Print(QStringLiteral("secondary code  %1").arg(details.SecVersionText));
    Print(QStringLiteral("serial number   %1").arg(details.SerialNumberText));
    Print(QStringLiteral("main image      %1 records, byte addresses %2").arg(images.MainRecords).arg(RangesText(images.MainRanges)));
    Print(QStringLiteral("main sha256     %1 (bytes 0000-3DFF as sent)").arg(QString::fromLatin1(images.MainSha256.toHex())));
    Print(QStringLiteral("secondary image %1 blocks, word addresses %2").arg(images.SecRecords).arg(RangesText(images.SecRanges)));
    Print(QStringLiteral("secondary sha256 %1 (blocks in sending order)").arg(QString::fromLatin1(images.SecSha256.toHex())));
    // An unsigned package still gets a "signed by" line, with "-".
    if (signer) {
        Print(QStringLiteral("signed by       %1 (%2)").arg(signer->keyId, signer->keyFile));
        Print(QStringLiteral("key comment     %1").arg(signer->keyComment));
        Print(QStringLiteral("trusted comment %1").arg(signer->trustedComment));
    } else {
        Print(QStringLiteral("signed by       - (no signature)"));
    }
    return ExitOk;
}

} // namespace orv::cli
