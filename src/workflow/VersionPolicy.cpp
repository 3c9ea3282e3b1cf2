/*
 * Turns a panel's and a package's firmware codes into a write decision, and gives each verdict its
 * terminal words and stable id. CodesOf gathers the four codes from a port record or from the
 * loaded package, and VersionPolicy compares them with FirmwareCodes' defaulted ordering.
 */
#include "VersionPolicy.h"

namespace orv {

FirmwareCodes CodesOf(const PortRecord &record)
{
    return {record.MainCodeMajor, record.MainCodeMinor, record.SecCodeMajor, record.SecCodeMinor};
}

FirmwareCodes CodesOf(const PackageGlobals &package)
{
    return {package.PackageMainCode[0], package.PackageMainCode[1], package.PackageSecCode[0],
            package.PackageSecCode[1]};
}

VersionDecision VersionPolicy(const FirmwareCodes &panel, const FirmwareCodes &package, VersionOptions options)
{
    // Members compare in declaration order: panel main 2.1 sec 5.0 against package main 2.1 sec
    // 4.9 is greater, so the verdict is Newer and writing follows allowOlder.
    const auto order = panel <=> package;
    // A panel older than the package is written whatever the options say.
    if (order < 0)
        return {true, VersionVerdict::Older};
    if (order > 0)
        return {options.allowOlder, VersionVerdict::Newer};
    return {options.allowReinstall, VersionVerdict::UpToDate};
}

QString VerdictWords(VersionVerdict verdict)
{
    switch (verdict) {
    case VersionVerdict::Older: return QStringLiteral("older than the package");
    case VersionVerdict::UpToDate: return QStringLiteral("up to date");
    case VersionVerdict::Newer: return QStringLiteral("newer than the package");
    }
    // Reached only for a value outside the three enumerators, which gives an empty string.
    return {};
}

QString VerdictId(VersionVerdict verdict)
{
    switch (verdict) {
    case VersionVerdict::Older: return QStringLiteral("older_than_package");
    case VersionVerdict::UpToDate: return QStringLiteral("up_to_date");
    case VersionVerdict::Newer: return QStringLiteral("newer_than_package");
    }
    return {};
}

} // namespace orv
