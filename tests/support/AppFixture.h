/*
 * Sets up a throw-away program directory with a Session started in it, then writes encrypted
 * packages and loose recovery images into it from generated byte patterns. A test makes one
 * Workspace, describes a package with Details and a simulated panel with Panel, then writes the
 * files the code under test will read. Every helper aborts the whole run with qFatal on failure
 * instead of returning an error.
 */
#pragma once
// A program directory, a session that uses it, and packages and recovery images made in code.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "Archive.h"
#include "FirmwarePackage.h"
#include "ModelTable.h"
#include "PackWriter.h"
#include "PanelModel.h"
#include "StartUp.h"

namespace appfixture {

using namespace orv;

// Fills addresses 0 to 0x3F with seed plus address and 0x3D00 to 0x3D0F with seed XOR address. For
// example, seed 0x11 puts 0x16 at address 5.
inline HexBytes SomeMainBytes(Byte seed)
{
    HexBytes bytes;
    for (quint32 a = 0; a < 0x40; ++a)
        bytes[a] = Byte(seed + a);
    for (quint32 a = 0x3D00; a < 0x3D10; ++a)
        bytes[a] = Byte(seed ^ a);
    return bytes;
}

// Fills blocks × 16 bytes from address 0 with seed plus three times the address. The default of 3
// blocks in writePackage gives 48 bytes, at addresses 0 to 0x2F.
inline HexBytes SomeSecondaryBytes(Byte seed, int blocks)
{
    HexBytes bytes;
    for (quint32 a = 0; a < quint32(blocks) * 16; ++a)
        bytes[a] = Byte(seed + 3 * a);
    return bytes;
}

struct Workspace {
    // Declared before session, so it is destroyed after it and the directory outlives the session
    // that uses it.
    QTemporaryDir root;
    Session session;

    Workspace()
    {
        QString failedDir, reason;
        if (!StartUpSession(session, root.path(), &failedDir, &reason))
            qFatal("cannot set up %s: %s", qPrintable(failedDir), qPrintable(reason));
        // These are set after startup, so they replace whatever startup put there.
        session.settings.SupportEmail = QStringLiteral("desk@example.test");
        session.settings.SupportPhone = QStringLiteral("555 0100");
    }

    // The name is appended with no separator, so these rely on the session paths already ending in
    // one.
    QString app(const QString &name) const { return session.paths.AppPath + name; }
    QString library(const QString &name) const { return session.paths.LibraryPath + name; }

    QStringList tempFiles() const
    {
        return QDir(session.paths.TempPath).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    void leaveInTemp(const QString &name) const { write(session.paths.TempPath + name, "left over"); }

    // A failed open or a short write aborts the run, so a test never goes on with a missing or
    // truncated file.
    static void write(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
    }

    // A package for `details.PackageType` in the library; returns its path.
    QString writePackage(const QString &name, const PackageGlobals &details, int secBlocks = 3,
                         bool withSecondary = true) const
    {
        QByteArray mainText, secText;
        QString reason;
        // Both image texts are made even when withSecondary is false, and either one failing
        // aborts the run.
        if (!MakeMainImageText(details.PackageType, SomeMainBytes(0x11), mainText, &reason)
            || !MakeSecondaryImageText(details.PackageType, SomeSecondaryBytes(0x22, secBlocks), secText, &reason))
            qFatal("cannot make images: %s", qPrintable(reason));
        // The details member comes first, then the main image. The secondary is appended only when
        // withSecondary is set.
        QList<ArchiveMember> members{{QString::fromLatin1(DetailsFileName), MakeDetailsText(details), {}},
                                     {MainImageMemberName(details.PackageType), mainText, {}}};
        if (withSecondary)
            members.append({SecondaryImageMemberName(details.PackageType), secText, {}});
        const QString path = library(name);
        if (!WriteArchive(path, members, session.settings.PackagePassword, ZipEncryption::Aes256, &reason))
            qFatal("cannot write package: %s", qPrintable(reason));
        return path;
    }

    // A recovery image as the emergency and repair commands read them: in AppPath, or in the
    // directory given (with a trailing separator). Returns its path.
    QString writeRecoveryMain(Integer type, const QString &directory = {}) const
    {
        QByteArray text;
        QString reason;
        // Seed 0x33 differs from the package image's 0x11, so the two main images hold different
        // bytes.
        if (!MakeMainImageText(type, SomeMainBytes(0x33), text, &reason))
            qFatal("cannot make image: %s", qPrintable(reason));
        const QString path = (directory.isEmpty() ? session.paths.AppPath : directory) + ModelName(type) + QStringLiteral(" MAIN.OV1");
        write(path, text);
        return path;
    }
    QString writeRecoverySecondary(Integer type, int blocks = 2, const QString &directory = {}) const
    {
        QByteArray text;
        QString reason;
        // Seed 0x44 and a default of 2 blocks (32 bytes) make this differ from a package's
        // secondary image.
        if (!MakeSecondaryImageText(type, SomeSecondaryBytes(0x44, blocks), text, &reason))
            qFatal("cannot make image: %s", qPrintable(reason));
        const QString path = (directory.isEmpty() ? session.paths.AppPath : directory) + ModelName(type) + QStringLiteral(" SEC.OV2");
        write(path, text);
        return path;
    }
};

// A package's details: type, versions, serial restriction.
inline PackageGlobals Details(Integer type, std::array<Integer, 2> main, std::array<Integer, 2> sec,
                              std::array<Integer, 4> serial = {0, 0, 0, 0})
{
    PackageGlobals d;
    d.PackageType = type;
    d.PackageMainCode = main;
    d.PackageSecCode = sec;
    d.PackageSerial = serial;
    return d;
}

// A running panel of `type` with older firmware than the packages above carry.
inline sim::PanelConfig Panel(Byte type, std::array<Byte, 4> serial = {0, 0, 0, 1})
{
    sim::PanelConfig c;
    c.type = type;
    c.mainCode = {1, 0};
    c.secCode = {1, 0};
    c.serial = serial;
    c.lineSetting = QStringLiteral("9600,n,8,2"); // first setting tried: a short search
    c.codesAfterUpdate = sim::PanelCodes{{2, 5}, {1, 3}};
    return c;
}

} // namespace appfixture
