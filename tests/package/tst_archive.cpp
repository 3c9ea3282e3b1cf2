// Extraction from password-protected archives: encryptions, failures, and that nothing escapes.
#include <QtTest>

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUuid>

#include "Archive.h"
#include "PackageFixtures.h"

using namespace orv;
using fixture::readAll;
using fixture::writeAll;

Q_DECLARE_METATYPE(orv::ZipEncryption)

namespace {

const QString Password = QStringLiteral("Lattice-Test");

// Includes hidden and system entries and sorts by name, so a stray temporary file would break the
// comparison.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The details member comes first, which unsupportedEncryption relies on when it flags member 0 and
// picks it by name.
QList<ArchiveMember> threeMembers()
{
    return {{QStringLiteral("ForSerialNumber.dat"), "details\r\n", {}},
            {QStringLiteral("A.OV1"), QByteArray(3000, 'm') + "\xF0\x81", {}},
            {QStringLiteral("A.OV2"), "secondary", {}}};
}

// An archive in its own directory and an empty destination beside it.
struct Scene {
    QTemporaryDir root;
    QString archive = root.filePath(QStringLiteral("package.OVF"));
    // The trailing separator lets tests append a member name directly, as in s.dest + m.name.
    QString dest = root.filePath(QStringLiteral("Temp")) + QDir::separator();
    Scene() { QDir(root.path()).mkdir(QStringLiteral("Temp")); }
    void write(const QList<ArchiveMember> &members, ZipEncryption enc = ZipEncryption::Aes256,
               const QString &pw = Password)
    {
        QString reason;
        QVERIFY2(WriteArchive(archive, members, pw, enc, &reason), qPrintable(reason));
    }
    // As a package is extracted: from the bytes read once into memory.
    bool extract(const QString &pattern, const QString &password, QString *reason, const ArchiveLimits &limits = {}) const
    {
        // The archive is read again on every call; a missing archive file gives empty bytes.
        return ExtractArchiveFromMemory(readAll(archive), pattern, dest, password, reason, limits);
    }
};

} // namespace

class ArchiveTest : public QObject {
    Q_OBJECT

private slots:
    // Three encryptions times two patterns give six rows; expected lists are in name order, as
    // entries returns them.
    void extract_data()
    {
        QTest::addColumn<ZipEncryption>("encryption");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"A.OV1", "A.OV2", "ForSerialNumber.dat"};
        const QStringList details{"ForSerialNumber.dat"};
        for (auto [name, enc] : {std::pair{"AES", ZipEncryption::Aes256}, std::pair{"PKWARE", ZipEncryption::TraditionalPkware},
                                 std::pair{"plain", ZipEncryption::None}}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, all").arg(name))) << enc << QStringLiteral("*.*") << all;
            QTest::newRow(qPrintable(QStringLiteral("%1, one name").arg(name))) << enc << QStringLiteral("ForSerialNumber.dat") << details;
        }
    }

    void extract()
    {
        QFETCH(ZipEncryption, encryption);
        QFETCH(QString, pattern);
        QFETCH(QStringList, expected);
        Scene s;
        s.write(threeMembers(), encryption);
        QString reason;
        QVERIFY2(s.extract(pattern, Password, &reason), qPrintable(reason));
        QCOMPARE(entries(s.dest), expected);
        // Every member the pattern selects must come out byte for byte as it was written.
        for (const ArchiveMember &m : threeMembers())
            if (expected.contains(m.name))
                QCOMPARE(readAll(s.dest + m.name), m.data);
    }

    void detailsNameInAnyCase_data()
    {
        // Since each member holds its own name, the output file shows which spelling was chosen.
        QTest::addColumn<QStringList>("stored"); // member names, each holding its own name as data
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("capitals") << QStringList{"FORSERIALNUMBER.DAT"} << QByteArray("FORSERIALNUMBER.DAT");
        QTest::newRow("lower case") << QStringList{"A.OV1", "forserialnumber.dat"} << QByteArray("forserialnumber.dat");
        QTest::newRow("extension only") << QStringList{"ForSerialNumber.DAT"} << QByteArray("ForSerialNumber.DAT");
        QTest::newRow("exact spelling wins") << QStringList{"FORSERIALNUMBER.DAT", "ForSerialNumber.dat"}
                                             << QByteArray("ForSerialNumber.dat");
        // With no exact spelling present, the first matching member in archive order is taken.
        QTest::newRow("first of two other spellings") << QStringList{"forserialnumber.dat", "FORSERIALNUMBER.DAT"}
                                                      << QByteArray("forserialnumber.dat");
    }

    void detailsNameInAnyCase()
    {
        QFETCH(QStringList, stored);
        QFETCH(QByteArray, expected);
        Scene s;
        QList<ArchiveMember> members;
        for (const QString &name : stored)
            members.append({name, name.toUtf8(), {}});
        s.write(members);
        QString reason;
        QVERIFY2(s.extract(QStringLiteral("ForSerialNumber.dat"), Password, &reason), qPrintable(reason));
        // Whatever spelling was stored, the file is always written under the exact name asked for.
        QCOMPARE(entries(s.dest), QStringList{"ForSerialNumber.dat"});
        QCOMPARE(readAll(s.dest + "ForSerialNumber.dat"), expected);
    }

    // A member flagged with PKWARE's strong encryption, which libzip cannot decrypt: refused before
    // anything is written, whichever member it is.
    void unsupportedEncryption_data()
    {
        // flagged is the index of the member in archive order; 0 is the details member.
        QTest::addColumn<int>("flagged");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("second of all") << 1 << "*.*";
        QTest::newRow("last of all") << 2 << "*.*";
        QTest::newRow("by name") << 0 << "ForSerialNumber.dat";
    }

    void unsupportedEncryption()
    {
        QFETCH(int, flagged);
        QFETCH(QString, pattern);
        Scene s;
        s.write(threeMembers(), ZipEncryption::None);
        QByteArray zip = readAll(s.archive);
        // General purpose flags: bit 0 encrypted, bit 6 strong encryption; local and central headers agree.
        qsizetype local = -1;
        qsizetype central = -1;
        // Each search starts one past the previous hit, so after flagged+1 rounds local and
        // central point at the headers of member flagged; for flagged 2 that is the third of each.
        for (int i = 0; i <= flagged; ++i) {
            local = zip.indexOf("PK\x03\x04", local + 1);
            central = zip.indexOf("PK\x01\x02", central + 1);
        }
        QVERIFY(local >= 0 && central >= 0);
        // The flags field sits 6 bytes into a local header and 8 into a central header, per the
        // ZIP format; only its low byte is changed.
        zip[local + 6] = char(zip.at(local + 6) | 0x41);
        zip[central + 8] = char(zip.at(central + 8) | 0x41);
        writeAll(s.archive, zip);
        QString reason;
        // The refusal must come before any member is written, even when the flagged one is the
        // last.
        QVERIFY(!s.extract(pattern, Password, &reason));
        QCOMPARE(entries(s.dest), QStringList());
        QVERIFY2(reason.contains(QLatin1String("cannot read")), qPrintable(reason));
    }

    void failures_data()
    {
        QTest::addColumn<ZipEncryption>("encryption");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("damage"); // 0 none, 1 truncate, 2 flip a data byte
        QTest::newRow("wrong password, AES") << ZipEncryption::Aes256 << "nope" << "*.*" << 0;
        QTest::newRow("wrong password, PKWARE") << ZipEncryption::TraditionalPkware << "nope" << "*.*" << 0;
        QTest::newRow("no password given") << ZipEncryption::Aes256 << "" << "*.*" << 0;
        QTest::newRow("missing member by name") << ZipEncryption::Aes256 << Password << "Other.dat" << 0;
        QTest::newRow("truncated") << ZipEncryption::Aes256 << Password << "*.*" << 1;
        QTest::newRow("damaged data, AES") << ZipEncryption::Aes256 << Password << "*.*" << 2;
        QTest::newRow("damaged data, PKWARE") << ZipEncryption::TraditionalPkware << Password << "*.*" << 2;
        QTest::newRow("damaged data, plain") << ZipEncryption::None << Password << "*.*" << 2;
    }

    void failures()
    {
        QFETCH(ZipEncryption, encryption);
        QFETCH(QString, password);
        QFETCH(QString, pattern);
        QFETCH(int, damage);
        Scene s;
        // One incompressible member first, so damage lands in its stored data.
        QByteArray noise(4000, '\0');
        for (char &c : noise)
            c = char(QRandomGenerator::global()->bounded(256));
        s.write({{QStringLiteral("A.OV1"), noise, {}}}, encryption);
        QByteArray zip = readAll(s.archive);
        // Cutting the archive in half also cuts off its central directory.
        if (damage == 1)
            zip.truncate(zip.size() / 2);
        if (damage == 2)
            zip[200] = char(zip.at(200) ^ 0x41);
        writeAll(s.archive, zip);
        QString reason;
        QVERIFY(!s.extract(pattern, password, &reason));
        QVERIFY(!reason.isEmpty());
        QCOMPARE(entries(s.dest), QStringList()); // no half-written member, no temporary file
    }

    void missingMembersWithAllPattern()
    {
        Scene s;
        // A ZIP end of central directory record: its signature and 18 zero bytes, that is 22 bytes
        // that record no entries.
        writeAll(s.archive, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')); // an empty archive
        QString reason;
        // With the all pattern, an archive without members extracts successfully and writes
        // nothing.
        QVERIFY2(s.extract(QStringLiteral("*.*"), Password, &reason), qPrintable(reason));
        QVERIFY(entries(s.dest).isEmpty());
    }

    void replacesWhatIsThere()
    {
        Scene s;
        s.write(threeMembers());
        writeAll(s.dest + "ForSerialNumber.dat", "older");
        const QString outside = s.root.filePath(QStringLiteral("outside.txt"));
        writeAll(outside, "outside");
        // A symbolic link sits where A.OV2 will be written; extraction must replace the link
        // rather than write through it, so outside.txt keeps its text.
        QVERIFY(QFile::link(outside, s.dest + "A.OV2"));
        QString reason;
        QVERIFY2(s.extract(QStringLiteral("*.*"), Password, &reason), qPrintable(reason));
        QCOMPARE(readAll(s.dest + "ForSerialNumber.dat"), QByteArray("details\r\n"));
        QVERIFY(!QFileInfo(s.dest + "A.OV2").isSymLink());
        QCOMPARE(readAll(s.dest + "A.OV2"), QByteArray("secondary"));
        QCOMPARE(readAll(outside), QByteArray("outside"));
    }

    void unsafeMembers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("mode"); // -1: none recorded
        QTest::addColumn<QString>("pattern");
        // A fresh UUID per run keeps an earlier leftover from satisfying the final existence
        // check.
        const QString absolute = QDir::tempPath() + "/orv-abs-" + QUuid::createUuid().toString(QUuid::Id128);
        QTest::newRow("climbs") << "../escaped.txt" << QByteArray("x") << -1 << "*.*";
        QTest::newRow("climbs by name") << "../escaped.txt" << QByteArray("x") << -1 << "../escaped.txt";
        QTest::newRow("climbs with backslash") << "..\\escaped.txt" << QByteArray("x") << -1 << "*.*";
        QTest::newRow("absolute") << absolute << QByteArray("x") << -1 << "*.*";
        QTest::newRow("drive letter") << "C:escaped.txt" << QByteArray("x") << -1 << "*.*";
        QTest::newRow("directory part") << "dir/escaped.txt" << QByteArray("x") << -1 << "*.*";
        // Modes are Unix st_mode values: 040755 marks a directory, 0120777 a symbolic link whose
        // target is the member data.
        QTest::newRow("directory entry") << "dir/" << QByteArray() << 040755 << "*.*";
        // A link under the details name, picked by name; the real details member is removed below
        // so the name is unique.
        QTest::newRow("link out") << "ForSerialNumber.dat" << QByteArray("../escaped.txt") << 0120777 << "ForSerialNumber.dat";
        QTest::newRow("link to absolute") << "link" << absolute.toUtf8() << 0120777 << "*.*";
    }

    void unsafeMembers()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QFETCH(int, mode);
        QFETCH(QString, pattern);
        Scene s;
        QList<ArchiveMember> members = threeMembers();
        ArchiveMember bad{name, data, {}};
        if (mode >= 0)
            bad.unixMode = quint32(mode);
        // Inserted after the details member, so a harmless member comes first and must still not
        // appear in the destination.
        members.insert(1, bad);
        if (name == QLatin1String("ForSerialNumber.dat"))
            members.removeFirst();
        s.write(members);
        const QStringList rootBefore = entries(s.root.path());
        QString reason;
        QVERIFY(!s.extract(pattern, Password, &reason));
        QVERIFY(!reason.isEmpty());
        QCOMPARE(entries(s.dest), QStringList());
        // Nothing may land beside the destination either, for instance from a name that climbs one
        // level.
        QCOMPARE(entries(s.root.path()), rootBefore);
        if (name.startsWith(QLatin1Char('/')))
            QVERIFY(!QFile::exists(name));
    }

    void sizeLimits_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<bool>("ok");
        QTest::newRow("within") << QList<int>{1000, 1000, 1000} << true;
        QTest::newRow("member too large") << QList<int>{10, 1001} << false;
        // With limits {1000, 5000} the rows exceed neither, a single member by one byte (1001),
        // and the total by one byte (5001).
        QTest::newRow("archive too large") << QList<int>{1000, 1000, 1000, 1000, 1000, 1} << false;
    }

    void sizeLimits()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(bool, ok);
        Scene s;
        QList<ArchiveMember> members;
        for (int i = 0; i < sizes.size(); ++i)
            members.append({QStringLiteral("m%1.bin").arg(i), QByteArray(sizes[i], 'z'), {}});
        s.write(members);
        QString reason;
        QCOMPARE(s.extract(QStringLiteral("*.*"), Password, &reason, ArchiveLimits{1000, 5000}), ok);
        // On failure no member at all may be left, not just the oversized one.
        QCOMPARE(entries(s.dest).size(), ok ? sizes.size() : 0);
    }

    void sizeInDirectoryLies()
    {
        Scene s;
        s.write({{QStringLiteral("big.OV1"), QByteArray(3000, 'z'), {}}}, ZipEncryption::None);
        QByteArray zip = readAll(s.archive);
        // Writes the size 100 as a four-byte little-endian value while the member really holds
        // 3000 bytes.
        const auto setSize = [&](qsizetype at) {
            zip[at] = char(100);
            zip[at + 1] = zip[at + 2] = zip[at + 3] = 0;
        };
        setSize(22);                          // local header
        // The uncompressed size field is 22 bytes into the local header and 24 into the central
        // header, per the ZIP format; both now claim 100, under the 1000 limit.
        setSize(zip.indexOf("PK\x01\x02") + 24); // central directory
        writeAll(s.archive, zip);
        QString reason;
        // Extraction must still fail and write nothing, so the limit cannot rest only on the sizes
        // the archive states.
        QVERIFY(!s.extract(QStringLiteral("*.*"), Password, &reason, ArchiveLimits{1000, 5000}));
        QVERIFY(entries(s.dest).isEmpty());
    }

    void defaultMemberLimit()
    {
        Scene s;
        // One byte over MaxArchiveMemberSize, with the default limits from Scene::extract.
        s.write({{QStringLiteral("big.OV1"), QByteArray(int(MaxArchiveMemberSize) + 1, '\0'), {}}}, ZipEncryption::None);
        QString reason;
        QVERIFY(!s.extract(QStringLiteral("*.*"), Password, &reason));
        QVERIFY(entries(s.dest).isEmpty());
    }

    void archiveFromZipTool()
    {
        const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
        if (zip.isEmpty())
            QSKIP("the zip command is not installed");
        Scene s;
        const QString src = s.root.filePath(QStringLiteral("src"));
        QDir(s.root.path()).mkdir(QStringLiteral("src"));
        QStringList files;
        for (const ArchiveMember &m : threeMembers()) {
            writeAll(src + "/" + m.name, m.data);
            files << src + "/" + m.name;
        }
        QProcess p;
        // -j stores bare file names, since directory parts are refused, and -P encrypts with the
        // given password.
        p.start(zip, QStringList{"-q", "-j", "-P", Password, s.archive} + files);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QString reason;
        QVERIFY2(s.extract(QStringLiteral("*.*"), Password, &reason), qPrintable(reason));
        for (const ArchiveMember &m : threeMembers())
            QCOMPARE(readAll(s.dest + m.name), m.data);
        // The same archive from the zip tool must be refused with a wrong password.
        QVERIFY(!s.extract(QStringLiteral("*.*"), QStringLiteral("wrong"), &reason));
    }

    void emptyArchiveOrMissingDestination()
    {
        Scene s;
        QString reason;
        // No file gives no bytes: libzip reads them as an archive without members, so the details
        // member is missing.
        QVERIFY(!s.extract(QStringLiteral("ForSerialNumber.dat"), Password, &reason));
        s.write(threeMembers());
        const QByteArray zip = readAll(s.archive);
        // The destination directory does not exist here, and in the next call no destination is
        // given at all; both must fail.
        QVERIFY(!ExtractArchiveFromMemory(zip, QStringLiteral("*.*"), s.root.filePath(QStringLiteral("none")), Password, &reason));
        QVERIFY(!ExtractArchiveFromMemory(zip, QStringLiteral("*.*"), QString(), Password, &reason));
    }
};

QTEST_GUILESS_MAIN(ArchiveTest)
#include "tst_archive.moc"
