#include "AppSettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>

namespace orv {

QString WithTrailingSeparator(const QString &path)
{
    QString p = QDir::toNativeSeparators(path);
    if (!p.endsWith(QDir::separator()))
        p += QDir::separator();
    return p;
}

QString ResolveAppPath()
{
    const QString fromEnv = qEnvironmentVariable("ORVANTA_APP_DIR");
    const QString dir = fromEnv.isEmpty() ? QCoreApplication::applicationDirPath() : fromEnv;
    return WithTrailingSeparator(dir);
}

AppSettings LoadAppSettings(const QString &appPath)
{
    AppSettings s;
    QSettings ini(appPath + QLatin1String(SettingsFileName), QSettings::IniFormat);
    s.PackagePassword = ini.value(QStringLiteral("Package/Password"), s.PackagePassword).toString();
    s.SupportEmail = ini.value(QStringLiteral("Support/Email"), s.SupportEmail).toString();
    s.SupportPhone = ini.value(QStringLiteral("Support/Phone"), s.SupportPhone).toString();
    s.SupportWeb = ini.value(QStringLiteral("Support/Web"), s.SupportWeb).toString();

    static const QRegularExpression comKey(QStringLiteral("^COM([0-9]+)$"), QRegularExpression::CaseInsensitiveOption);
    ini.beginGroup(QStringLiteral("Ports"));
    for (const QString &key : ini.childKeys()) {
        const auto m = comKey.match(key);
        if (!m.hasMatch())
            continue;
        const int com = m.captured(1).toInt();
        if (com >= 1 && com <= 16)
            s.Ports.insert(com, ini.value(key).toString());
    }
    ini.endGroup();
    return s;
}

} // namespace orv
