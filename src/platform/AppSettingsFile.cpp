#include "AppSettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv {

QString WithTrailingSeparator(const QString &path)
{
    QString p = QDir::toNativeSeparators(path);
    if (!p.endsWith(QDir::separator()))
        p += QDir::separator();
    return p;
}

QString UserDataDirectory()
{
#ifdef Q_OS_UNIX
    // Run through `sudo -E`, HOME is still the invoking user's: the data follows the effective
    // user instead, so no file of root's lands in somebody else's home.
    const QByteArray home = qgetenv("HOME");
    struct stat st {};
    if (::geteuid() == 0 && !home.isEmpty() && ::stat(home.constData(), &st) == 0 && st.st_uid != 0) {
        if (const passwd *pw = ::getpwuid(::geteuid()))
            return WithTrailingSeparator(QFile::decodeName(pw->pw_dir) + QLatin1String("/.local/share/OrvantaUpdate"));
    }
#endif
    // One place for the window and the command line, whatever each process calls itself.
    return WithTrailingSeparator(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                 + QLatin1String("/OrvantaUpdate"));
}

bool IsInstalledCopy(const QString &programDir)
{
    // The installed layout: the programs in <prefix>/lib/orvanta-update, linked from <prefix>/bin.
    const QString here = QFileInfo(programDir).canonicalFilePath();
    if (here.isEmpty())
        return false;
    const QDir bin(here + QLatin1String("/../../bin"));
    for (const char *program : {"orvanta-update", "orvanta-cli", "orvanta-panelsim"}) {
        const QFileInfo link(bin.filePath(QLatin1String(program)));
        if (link.isSymLink() && QFileInfo(link.canonicalFilePath()).path() == here)
            return true;
    }
    return false;
}

QString ChooseAppPath(const QString &programDir)
{
    const QString fromEnv = qEnvironmentVariable("ORVANTA_APP_DIR");
    if (!fromEnv.isEmpty())
        return WithTrailingSeparator(fromEnv);
    // A copy that can write beside itself (build tree, USB stick) keeps everything there; an
    // installed copy uses the user's data location, even for root, so that removing the
    // package leaves nothing behind.
    if (QFileInfo(programDir).isWritable() && !IsInstalledCopy(programDir))
        return WithTrailingSeparator(programDir);
    return UserDataDirectory();
}

QString ResolveAppPath()
{
    return ChooseAppPath(QCoreApplication::applicationDirPath());
}

QStringList SharedFileCandidates(const QString &appPath, const QString &fileName)
{
    QStringList candidates{WithTrailingSeparator(appPath) + fileName};
    const QString beside = WithTrailingSeparator(QCoreApplication::applicationDirPath()) + fileName;
    if (beside != candidates.first())
        candidates << beside;
    return candidates;
}

QString FindSharedFile(const QString &appPath, const QString &fileName)
{
    const QStringList candidates = SharedFileCandidates(appPath, fileName);
    for (const QString &path : candidates)
        if (QFileInfo(path).isFile())
            return path;
    return candidates.first();
}

std::optional<bool> ParseSwitch(const QString &text)
{
    // A comment after the value is the value's own business: "1 ; refuse unsigned".
    QString value = text;
    const qsizetype comment = value.indexOf(QRegularExpression(QStringLiteral("[;#]")));
    if (comment >= 0)
        value.truncate(comment);
    value = value.trimmed().toLower();
    static const char *const on[] = {"1", "true", "yes", "on"};
    static const char *const off[] = {"0", "false", "no", "off"};
    for (const char *word : on)
        if (value == QLatin1String(word))
            return true;
    for (const char *word : off)
        if (value == QLatin1String(word))
            return false;
    return std::nullopt;
}

AppSettings LoadAppSettings(const QString &appPath, QString *problem)
{
    AppSettings s;
    QSettings ini(appPath + QLatin1String(SettingsFileName), QSettings::IniFormat);
    s.PackagePassword = ini.value(QStringLiteral("Package/Password"), s.PackagePassword).toString();
    // A check the user asked for is never switched off by a value the tool does not understand.
    const QVariant require = ini.value(QStringLiteral("Package/RequireSignature"));
    if (require.isValid()) {
        // "a, b" reads back as a list.
        const QString text = require.typeId() == QMetaType::QStringList ? require.toStringList().join(QStringLiteral(", "))
                                                                        : require.toString();
        const std::optional<bool> value = ParseSwitch(text);
        if (value)
            s.RequireSignature = *value;
        else if (problem)
            *problem = QStringLiteral("[Package] RequireSignature=%1 is not understood: use 1 or 0 (or true/false, "
                                      "yes/no, on/off)").arg(text.trimmed());
    }
    s.SupportEmail = ini.value(QStringLiteral("Support/Email"), s.SupportEmail).toString();
    s.SupportPhone = ini.value(QStringLiteral("Support/Phone"), s.SupportPhone).toString();
    s.SupportWeb = ini.value(QStringLiteral("Support/Web"), s.SupportWeb).toString();
    // "a, b" reads back as a list: a name or a connection string is the text as written.
    const auto text = [&ini](const QString &key) {
        const QVariant v = ini.value(key);
        return (v.typeId() == QMetaType::QStringList ? v.toStringList().join(QStringLiteral(", ")) : v.toString()).trimmed();
    };
    s.LineStation = text(QStringLiteral("Line/Station"));
    s.LineDatabase = text(QStringLiteral("Line/Database"));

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
