#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include "PackageSignature.h"

namespace orv {

// The administrator's key directory, unless ORVANTA_SYSTEM_KEYS_DIR names another (tests).
inline constexpr const char *SystemKeysDirectory = "/etc/orvanta-update/keys/";

struct TrustedKey {
    QString id;   // as minisign prints it
    QString file; // the .pub it was read from
    MinisignPublicKey key;
};

struct IgnoredKeyFile {
    QString file;
    QString reason;
};

struct TrustedKeyRing {
    QList<TrustedKey> keys;
    QList<IgnoredKeyFile> ignored;

    const TrustedKey *find(const QByteArray &keyId) const;
};

// Where trusted keys are looked for, in order: AppPath's "Keys" and the administrator's
// directory, each with one trailing separator.
QStringList TrustedKeyDirectories(const QString &appPath);

// Every "*.pub" in `directories` (a missing directory holds none). A file that does not parse, or
// whose key ID an earlier file already gave, is listed as ignored with the reason.
TrustedKeyRing LoadTrustedKeys(const QStringList &directories);

} // namespace orv
