#pragma once
#include <QString>
#include <QUrl>

namespace orv {

inline constexpr const char *LicenceFileName = "Software License Agreement.rtf";

// "Version 1.0.12": the three numbers in plain decimal.
QString VersionText(int major, int minor, int revision);

// "Orvanta update Tool 1.0.12".
QString SupportMailSubject(int major, int minor, int revision);

// The licence beside the program: exactly one separator between directory and name.
QString LicenceFilePath(const QString &programDir);

// A new-message link for the desktop's mail handler, to the bare address: a display name in a
// mailto address is garbled by some mail programs. Empty (invalid) when `address` is not one
// plain address, so a settings value cannot add recipients, headers or a body.
QUrl SupportMailUrl(const QString &address, const QString &subject);

// The maker's page; only http and https addresses are opened (invalid otherwise), so a settings
// value cannot launch files or other handlers.
QUrl SupportWebUrl(const QString &address);

} // namespace orv
