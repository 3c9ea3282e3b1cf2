/*
 * Builds small firmware packages in code for the package tests. Workspace makes the working
 * directories under a temporary root, sets a package password on its session and creates a
 * FirmwarePackage whose help requests are collected in helps. PackageParts keeps the details, the
 * two image texts and any extra members as separate fields, turns them into archive members and
 * writes them with WriteArchive. A test can change, empty or drop one part before writing and
 * leave the rest as built here. Setup failures stop the whole run with qFatal rather than failing
 * one test.
 */
#pragma once
// Small packages built in code for the package tests.
#include <functional>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "Archive.h"
#include "FirmwarePackage.h"
#include "ModelTable.h"
#include "PackWriter.h"

namespace fixture {

using namespace orv;

inline constexpr Integer Type = 12; // "Orvanta 5120"

inline std::array<Byte, 16> filled(Byte value)
{
    std::array<Byte, 16> data;
    data.fill(value);
    return data;
}

// Gives from, from+1 up to from+15, each cast to Byte; counting(0x40) gives 0x40 through 0x4F.
inline std::array<Byte, 16> counting(Byte from)
{
    std::array<Byte, 16> data;
    for (int i = 0; i < 16; ++i)
        data[size_t(i)] = Byte(from + i);
    return data;
}

inline QByteArray mainEnd() { return MakeRecordLine(0x3F00, filled(0), 0, 1); }
inline QByteArray secEnd() { return MakeRecordLine(0x3E60, filled(0), 0, 1); }

// A program directory with its working directories, and a session that uses them.
struct Workspace {
    QTemporaryDir root;
    Session session;
    std::unique_ptr<FirmwarePackage> package;
    QList<int> helps;

    // A failed directory setup ends the run with qFatal, since no test could use this session; the
    // password is set before the package is built from the session.
    Workspace()
    {
        QString failedDir, reason;
        if (!SetUpWorkingDirectories(root.path(), session.paths, &failedDir, &reason))
            qFatal("cannot set up %s: %s", qPrintable(failedDir), qPrintable(reason));
        session.settings.PackagePassword = QStringLiteral("Test-Pass-7");
        package = std::make_unique<FirmwarePackage>(session);
        package->showHelp = [this](int code) { helps.append(code); };
        package->PackagePath = root.filePath(QStringLiteral("Library/P7.OVF"));
    }

    QString temp() const { return session.paths.TempPath; }
    QStringList tempEntries() const
    {
        // Hidden and system entries are listed too, sorted by name, so any leftover file in Temp
        // shows up in a comparison.
        return QDir(temp()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    QString writeFile(const QString &relative, const QByteArray &content) const
    {
        const QString path = root.filePath(relative);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
};

// The parts of a package, each open to damage before the archive is written.
struct PackageParts {
    PackageGlobals details{Type, {2, 5}, {1, 3}, {0, 0, 0, 0}};
    // Only a non-empty value counts, so an empty details member cannot be written through this
    // field; extra can carry one.
    QByteArray detailsText; // overrides the details when set
    QByteArray mainHeader = ModelName(Type).toLatin1() + " MAIN";
    QList<QByteArray> mainRecords{MakeRecordLine(0x0000, counting(0)), MakeRecordLine(0x0100, filled(0xAB)), mainEnd()};
    QByteArray secHeader = ModelName(Type).toLatin1() + " SEC";
    QList<QByteArray> secRecords{MakeRecordLine(0x0040, counting(0x40)), secEnd()};
    // An empty name leaves that image out of the package entirely.
    QString mainName = MainImageMemberName(Type);
    QString secName = SecondaryImageMemberName(Type);
    bool withDetails = true;
    QString detailsName = QString::fromLatin1(DetailsFileName);
    std::function<void(QList<QByteArray> &)> editMainLines; // on the scrambled text lines
    std::function<void(QList<QByteArray> &)> editSecLines;
    QList<ArchiveMember> extra;

    // Splits at '\n', strips a trailing '\r' from each line and drops the empty piece after the
    // last line end, then rejoins with CRLF. For "a\r\nb\r\n" the edit sees ["a","b"] and the
    // result is "a\r\nb\r\n" again if nothing changed.
    static QByteArray edited(const QByteArray &text, const std::function<void(QList<QByteArray> &)> &edit)
    {
        if (!edit)
            return text;
        QList<QByteArray> lines = text.split('\n');
        for (QByteArray &l : lines)
            if (l.endsWith('\r'))
                l.chop(1);
        lines.removeLast(); // after the final line end
        edit(lines);
        return lines.join("\r\n") + "\r\n";
    }

    // Members come in the order details, main image, secondary image, then extra; each of the
    // first three can be left out.
    QList<ArchiveMember> members() const
    {
        QList<ArchiveMember> list;
        if (withDetails)
            list.append({detailsName, detailsText.isEmpty() ? MakeDetailsText(details) : detailsText, {}});
        if (!mainName.isEmpty())
            list.append({mainName, edited(MakeImageText(mainHeader, "line two", mainRecords), editMainLines), {}});
        if (!secName.isEmpty())
            list.append({secName, edited(MakeImageText(secHeader, "line two", secRecords), editSecLines), {}});
        list += extra;
        return list;
    }

    void write(const QString &path, const QString &password, ZipEncryption encryption = ZipEncryption::Aes256) const
    {
        QString reason;
        if (!WriteArchive(path, members(), password, encryption, &reason))
            qFatal("cannot write package: %s", qPrintable(reason));
    }
};

// A missing file and an empty one both read as an empty array.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString &path, const QByteArray &content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace fixture
