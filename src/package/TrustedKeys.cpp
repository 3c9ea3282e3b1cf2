#include "TrustedKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AppSettingsFile.h"

namespace orv {

const TrustedKey *TrustedKeyRing::find(const QByteArray &keyId) const
{
    for (const TrustedKey &k : keys)
        if (k.key.keyId == keyId)
            return &k;
    return nullptr;
}

QStringList TrustedKeyDirectories(const QString &appPath)
{
    const QString system = qEnvironmentVariable("ORVANTA_SYSTEM_KEYS_DIR", QString::fromLatin1(SystemKeysDirectory));
    return {WithTrailingSeparator(appPath) + QStringLiteral("Keys") + QDir::separator(), WithTrailingSeparator(system)};
}

TrustedKeyRing LoadTrustedKeys(const QStringList &directories)
{
    TrustedKeyRing ring;
    for (const QString &directory : directories) {
        const QDir dir(directory);
        const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.pub")}, QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo &info : files) {
            const QString path = QDir::toNativeSeparators(info.absoluteFilePath());
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) {
                ring.ignored.append({path, f.errorString()});
                continue;
            }
            // Never more than the limit in memory, whatever the file claims to be.
            const QByteArray text = f.read(MaxPublicKeyFileSize + 1);
            MinisignPublicKey key;
            QString why;
            if (!ParsePublicKey(text, key, &why)) {
                ring.ignored.append({path, why});
                continue;
            }
            if (const TrustedKey *first = ring.find(key.keyId)) {
                ring.ignored.append({path, QStringLiteral("key %1 is already trusted from %2").arg(first->id, first->file)});
                continue;
            }
            ring.keys.append({KeyIdText(key.keyId), path, key});
        }
    }
    return ring;
}

} // namespace orv
