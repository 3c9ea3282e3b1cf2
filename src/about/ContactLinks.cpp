/*
 * Builds the version strings, the licence path beside the program, and validated support links.
 * The mail and web URLs come back empty (invalid) unless the input passes the checks, so callers
 * can test the result with isValid.
 */
#include "ContactLinks.h"

#include <QRegularExpression>

namespace orv {

namespace {
QString VersionNumbers(int major, int minor, int revision)
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(revision);
}
} // namespace

QString VersionText(int major, int minor, int revision)
{
    return QStringLiteral("Version ") + VersionNumbers(major, minor, revision);
}

QString SupportMailSubject(int major, int minor, int revision)
{
    return QStringLiteral("Orvanta update Tool ") + VersionNumbers(major, minor, revision);
}

QString LicenceFilePath(const QString &programDir)
{
    QString path = programDir;
    // Example: "dir" becomes "dir/" and "dir\\" stays as it is, so exactly one separator comes
    // before the file name.
    if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('/');
    return path + QLatin1String(LicenceFileName);
}

QUrl SupportMailUrl(const QString &address, const QString &subject)
{
    // local@domain without spaces, list separators or quoting
    static const QRegularExpression plainAddress(
        QStringLiteral(R"(^[^\s<>(),;:"\[\]\\@]+@[^\s<>(),;:"\[\]\\@]+$)"));
    const QString to = address.trimmed();
    // Neither part may contain '@', so exactly one '@' is allowed; surrounding whitespace has
    // already been trimmed off.
    if (!plainAddress.match(to).hasMatch())
        return {};
    // Only '@' is left unencoded in the address, and the subject is fully encoded, so an '&' or
    // '?' in it cannot start another mailto field.
    const QByteArray encoded = "mailto:" + QUrl::toPercentEncoding(to, "@")
        + "?subject=" + QUrl::toPercentEncoding(subject);
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QUrl SupportWebUrl(const QString &address)
{
    const QUrl url = QUrl::fromUserInput(address.trimmed());
    const QString scheme = url.scheme().toLower();
    // The scheme is lowercased before the comparison, so "HTTPS" passes; a URL without a host is
    // refused.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

} // namespace orv
