// The package readers: broken packages, the descrambler, image layout and the details file.
#include <QtTest>

#include <QProcess>
#include <QStandardPaths>

#include "PackageFixtures.h"

using namespace orv;
using namespace fixture;

using PartsEdit = std::function<void(PackageParts &)>;
using PackageEdit = std::function<void(const QString &path)>;

// The std::function types must be declared as metatypes to serve as QTest data columns and be
// fetched with QFETCH.
Q_DECLARE_METATYPE(PartsEdit)
Q_DECLARE_METATYPE(PackageEdit)

namespace {

// Where the first member's stored data starts in a ZIP written by libzip.
qsizetype firstMemberData(const QByteArray &zip)
{
    // Reads a little-endian 16-bit value at a byte offset in the archive.
    const auto u16 = [&](int at) { return int(Byte(zip.at(at))) | int(Byte(zip.at(at + 1))) << 8; };
    // A ZIP local file header is 30 fixed bytes, followed by the name (length at offset 26) and
    // the extra field (length at offset 28). A 10-character name with no extra field puts the data
    // at 40.
    return 30 + u16(26) + u16(28);
}

// Every line ends in CR LF, the last one included.
QByteArray lines(std::initializer_list<const char *> list)
{
    QByteArray text;
    for (const char *l : list)
        text += QByteArray(l) + "\r\n";
    return text;
}

// Addresses cycle through 1000 blocks of 16, the highest being 999 × 16 = 0x3E70, inside the
// image. Only the number of records changes between rows. The end record comes after the counted
// ones.
QList<QByteArray> manyMainRecords(int count)
{
    QList<QByteArray> records;
    for (int i = 0; i < count; ++i)
        records.append(MakeRecordLine(quint16((i % 1000) * 16), filled(Byte(i))));
    records.append(mainEnd());
    return records;
}

// Image files scrambled by hand with the key phrase "THE QUIET HARBOUR LAMP BURNS LOW WHILE SEVEN
// GULLS WAIT HERE" (scrambled = plain + key character, the key running on across lines). The first two
// record lines of each file take the key from position 1 to 60 and round to 26 again, so every key
// character meets a hex digit whose change the check byte notices (no field of them is "00").
//   :10123401112233445566778899AABBCCDDEEFEEFC3   16 bytes at 1234
//   :10234501123456789ABCDEF123456789ABCDEF1F70   16 bytes at 2345
//   :103F00015A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A10   end record
const QByteArray ScrambledMain = QByteArray("Orvanta 5120 MAIN\r\nmade by hand\r\n")
    + "\x8E\x79\x75\x51\x83\x88\x7D\x75\x85\x51\x79\x73\x84\x75\x82\x89\x86\x55\x81\x77\x83\x87"
      "\x57\x7A\x8D\x8B\x87\x94\x61\x8E\x91\x9A\x63\x9B\x8C\x8E\x91\x8B\x65\x98\x8B\x99\x78\r\n"
      "\x88\x51\x77\x87\x7F\x80\x88\x50\x88\x72\x7B\x87\x54\x7D\x7B\x89\x7D\x8D\x89\x87\x63\x95"
      "\x9A\x8F\x76\x86\x53\x7C\x76\x88\x79\x87\x8E\x93\x62\x8F\x85\x92\x96\x51\x88\x8C\x82\r\n"
      "\x88\x84\x50\x7F\x95\x87\x50\x87\x79\x7E\x8D\x7A\x61\x88\x86\x8B\x86\x83\x61\x7C\x96\x81"
      "\x8D\x88\x61\x8C\x82\x7E\x95\x55\x89\x7A\x93\x7A\x95\x7D\x86\x55\x92\x8A\x8A\x76\x84\r\n";
//   :1002460121436587A9CBED1F2E3D4C5B6A798897C3   byte address 0246: word 0123
//   :1013570131425364758697A8B9CADBECFD1E2F3A53   byte address 1357: word 09AC (the half goes to even)
//   :103E6001A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A501   end record
const QByteArray ScrambledSecondary = QByteArray("Orvanta 5120 SEC\r\nmade by hand\r\n")
    + "\x8E\x79\x75\x50\x83\x89\x7F\x75\x85\x52\x79\x75\x85\x78\x84\x8D\x89\x61\x85\x84\x8F\x95"
      "\x64\x73\x9B\x84\x93\x86\x64\x80\x92\x8C\x62\x8D\x89\x80\x85\x7D\x58\x8C\x7C\x99\x78\r\n"
      "\x88\x51\x77\x86\x7F\x81\x8A\x50\x88\x74\x7A\x88\x52\x7D\x78\x88\x79\x8B\x7D\x7D\x56\x8A"
      "\x8C\x8A\x7D\x96\x59\x8B\x82\x96\x84\x94\x98\x98\x64\x7D\x86\x7F\x96\x53\x83\x8A\x85\r\n"
      "\x88\x84\x50\x7F\x94\x8D\x50\x87\x79\x8A\x81\x86\x55\x94\x7A\x97\x7A\x8F\x55\x88\x8A\x8D"
      "\x81\x94\x55\x98\x76\x8A\x89\x61\x7D\x86\x87\x86\x89\x89\x7A\x61\x86\x96\x7E\x75\x85\r\n";

// What the hand-made images hold.
void checkHandMadeImages(const Images &images)
{
    // FF everywhere except the two 16-byte records that the plain text above places at 0x1234 and
    // 0x2345.
    QByteArray main(MainImageSize, char(0xFF));
    main.replace(0x1234, 16, QByteArray::fromHex("112233445566778899AABBCCDDEEFEEF"));
    main.replace(0x2345, 16, QByteArray::fromHex("123456789ABCDEF123456789ABCDEF1F"));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(images.MainImage.data()), MainImageSize), main);

    // Two secondary blocks, at indexes 0 and 1.
    QCOMPARE(int(images.SecImageLast), 1);
    const auto data = [&](int i) {
        return QByteArray(reinterpret_cast<const char *>(images.SecImageBlocks[size_t(i)].Data.data()), 16);
    };
    // Byte address 0x0246 halves to word 0x0123.
    QCOMPARE(images.SecImageBlocks[0].Address, Long(0x0123));
    QCOMPARE(data(0), QByteArray::fromHex("21436587A9CBED1F2E3D4C5B6A798897"));
    // 0x1357 is 4951, and half of it is 2475.5. That rounds to the even 2476, which is 0x09AC.
    QCOMPARE(images.SecImageBlocks[1].Address, Long(0x09AC));
    QCOMPARE(data(1), QByteArray::fromHex("31425364758697A8B9CADBECFD1E2F3A"));
}

} // namespace

// Reads packages and image files back. Covers broken archives, record and header faults, the
// descrambler, image layout, number and name parsing, the details file, command-line package paths
// and clearing the temp directory.
class PackageReadersTest : public QObject {
    Q_OBJECT

private:
    // Runs a job's reads in the order the window does, without the final clean-up.
    static bool runJob(Workspace &w)
    {
        // The reads are chained with &&, so the first failure ends the job and the later reads
        // never run.
        FirmwarePackage &p = *w.package;
        return p.ExtractDetails() && p.ReadPanelDetails() && p.ReadMainImage(QString()) && p.ReadSecondaryImage(QString());
    }

private slots:
    void brokenPackages_data()
    {
        // Each row edits the parts before writing, then edits the written archive file. It also
        // picks the password and gives the expected help code and whether temp ends up empty.
        QTest::addColumn<PartsEdit>("editParts");
        QTest::addColumn<PackageEdit>("editPackage");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("help");      // -1: the job succeeds
        QTest::addColumn<bool>("tempEmpty"); // TempPath empty afterwards

        const PartsEdit none = [](PackageParts &) {};
        const PackageEdit intact = [](const QString &) {};
        // Every row but "wrong password" writes with this password, and the intact row must
        // succeed. So it is the password the workspace reads with.
        const QString pw = QStringLiteral("Test-Pass-7");
        const auto row = [&](const char *name, PartsEdit e, int help, bool empty) {
            QTest::newRow(name) << e << intact << pw << help << empty;
        };
        // These wrap a plain-text replacement for the first record line, applied before the parts
        // are written.
        const auto replaceFirstMainRecord = [](QByteArray plain) {
            return PartsEdit([plain](PackageParts &p) { p.mainRecords[0] = plain; });
        };
        const auto replaceFirstSecRecord = [](QByteArray plain) {
            return PartsEdit([plain](PackageParts &p) { p.secRecords[0] = plain; });
        };
        // A 16-byte record line is 43 characters, so index 42 is the check byte's last digit.
        // Toggling it between '0' and '1' always changes it.
        QByteArray badCheck = MakeRecordLine(0x0000, counting(0));
        badCheck[42] = badCheck[42] == '0' ? '1' : '0';

        // A successful job leaves its files in temp, since runJob skips the final clean-up.
        row("intact package", none, -1, false);
        // Faults of the archive itself all give 18 and leave temp empty.
        QTest::newRow("wrong password") << none << intact << QStringLiteral("wrong") << 18 << true;
        QTest::newRow("truncated archive") << none << PackageEdit([](const QString &path) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Halving the file cuts off its end, where a ZIP archive keeps its central directory.
            QVERIFY(f.resize(f.size() / 2));
        }) << pw << 18 << true;
        QTest::newRow("damaged member data") << none << PackageEdit([](const QString &path) {
            QByteArray zip = readAll(path);
            // XOR with 0x5A always changes the byte, here 20 bytes into the first member's stored
            // data.
            const qsizetype at = firstMemberData(zip) + 20;
            zip[at] = char(zip.at(at) ^ 0x5A);
            writeAll(path, zip);
        }) << pw << 18 << true;
        QTest::newRow("not an archive") << none << PackageEdit([](const QString &path) {
            writeAll(path, "just text, no archive\r\n");
        }) << pw << 18 << true;
        // A package without the details file fails like a broken archive: 18, with temp emptied.
        row("missing details file", [](PackageParts &p) { p.withDetails = false; }, 18, true);
        // The details member is found whatever the letter case of its name.
        row("details file name in capitals", [](PackageParts &p) { p.detailsName = "FORSERIALNUMBER.DAT"; }, -1, false);
        // Faults inside the details text also give 18, but they leave the extracted files in temp.
        row("details with nine lines", [](PackageParts &p) { p.detailsText = lines({"x", "12", "2", "5", "1", "3", "0", "0", "0"}); }, 18, false);
        row("details with a non-number", [](PackageParts &p) { p.detailsText = lines({"x", "12", "2", "five", "1", "3", "0", "0", "0", "0"}); }, 18, false);
        row("details serial sum overflows", [](PackageParts &p) { p.details.PackageSerial = {10000, 10000, 10000, 10000}; }, 18, false);
        // A missing main image gives 20 and a missing secondary gives 21, and both empty temp.
        row("missing main image", [](PackageParts &p) { p.mainName.clear(); }, 20, true);
        row("missing secondary image", [](PackageParts &p) { p.secName.clear(); }, 21, true);
        // An extra main image listed before the real one is the one read, and it is refused for
        // its model. Listed after the real one, it does no harm.
        row("extra main image listed first", [](PackageParts &p) {
            p.extra.append({QStringLiteral("Aardvark.OV1"), MakeImageText("Orvanta 5160 MAIN", "", {mainEnd()}), {}});
        }, 20, true);
        row("extra main image listed later", [](PackageParts &p) {
            p.extra.append({QStringLiteral("Zebra.ov1"), MakeImageText("Orvanta 5160 MAIN", "", {mainEnd()}), {}});
        }, -1, false);
        // The main header must match the model's header exactly, letter case included.
        row("main header of another model", [](PackageParts &p) { p.mainHeader = "Orvanta 5121 MAIN"; }, 20, true);
        row("main header in other letter case", [](PackageParts &p) { p.mainHeader = "ORVANTA 5120 MAIN"; }, 20, true);
        row("main header too short", [](PackageParts &p) { p.mainHeader = "MAIN"; }, 20, true);
        row("main wrong check byte", replaceFirstMainRecord(badCheck), 20, true);
        // The colon is dropped and a digit appended, so the line keeps its length.
        row("main record without colon", replaceFirstMainRecord(MakeRecordLine(0, counting(0)).mid(1) + "0"), 20, true);
        row("main empty line", replaceFirstMainRecord(QByteArray()), 20, true);
        // Index 2 is the first record line after the header and comment lines. These low bytes
        // fall below the key characters they meet when descrambled.
        row("main line below zero", [](PackageParts &p) {
            p.editMainLines = [](QList<QByteArray> &l) { l[2] = QByteArray("\x01\x02\x03"); };
        }, 20, true);
        row("main without end record", [](PackageParts &p) { p.mainRecords.removeLast(); }, 20, true);
        // 2048 data records are read; one more is refused.
        row("main with 2048 records", [](PackageParts &p) { p.mainRecords = manyMainRecords(2048); }, -1, false);
        row("main with 2049 records", [](PackageParts &p) { p.mainRecords = manyMainRecords(2049); }, 20, true);
        // Sixteen bytes from 0x3FF8 reach 0x4007, past 0x4000, the last image byte that
        // mainImageLastByte fills.
        row("main address past the image", [](PackageParts &p) { p.mainRecords.prepend(MakeRecordLine(0x3FF8, filled(1))); }, 20, true);
        row("main address 8000", [](PackageParts &p) { p.mainRecords.prepend(MakeRecordLine(0x8000, filled(1))); }, 20, true);
        // Secondary faults give 21 and, unlike main faults, leave temp as it is.
        row("secondary header of another model", [](PackageParts &p) { p.secHeader = "Orvanta 5160 SEC"; }, 21, true);
        // The secondary header must match exactly, so a trailing blank is refused, and so is an
        // extra character.
        row("secondary header with trailing blank", [](PackageParts &p) { p.secHeader += ' '; }, 21, true);
        row("secondary header with main rule", [](PackageParts &p) { p.secHeader += 'X'; }, 21, true);
        row("secondary wrong check byte", replaceFirstSecRecord(badCheck), 21, false);
        row("secondary empty line", replaceFirstSecRecord(QByteArray()), 21, false);
        row("secondary line below zero", [](PackageParts &p) {
            p.editSecLines = [](QList<QByteArray> &l) { l[2] = QByteArray("\x10"); };
        }, 21, false);
        row("secondary without end record", [](PackageParts &p) { p.secRecords.removeLast(); }, 21, false);
        // Addresses cycle through 900 blocks, the highest being 899 × 16 = 0x3830, below the
        // secondary limit 0x3E60. Only the count of 2049 is at fault.
        row("secondary with 2049 records", [](PackageParts &p) {
            p.secRecords.clear();
            for (int i = 0; i < 2049; ++i)
                p.secRecords.append(MakeRecordLine(quint16((i % 900) * 16), filled(Byte(i))));
            p.secRecords.append(secEnd());
        }, 21, false);
        row("secondary address past the limit", [](PackageParts &p) { p.secRecords.prepend(MakeRecordLine(0x8000, filled(1))); }, 21, false);
        // Only the header line is left: no comment line, no records, no end record.
        row("secondary header only", [](PackageParts &p) {
            p.editSecLines = [](QList<QByteArray> &l) { l = l.mid(0, 1); };
        }, 21, false);
    }

    void brokenPackages()
    {
        QFETCH(PartsEdit, editParts);
        QFETCH(PackageEdit, editPackage);
        QFETCH(QString, password);
        QFETCH(int, help);
        QFETCH(bool, tempEmpty);

        Workspace w;
        PackageParts parts;
        // Parts are edited before writing and the archive file after, so a row can break either
        // the content or the container.
        editParts(parts);
        parts.write(w.package->PackagePath, password);
        editPackage(w.package->PackagePath);

        // runJob stops short of the final clean-up, so temp shows what the reads themselves left
        // behind.
        const bool ok = runJob(w);
        QCOMPARE(ok, help < 0);
        // A failing job records exactly one help code, and a succeeding one records none.
        QCOMPARE(w.helps, help < 0 ? QList<int>() : QList<int>{help});
        QCOMPARE(w.tempEntries().isEmpty(), tempEmpty);
        // Nothing was written beside the working directories.
        QCOMPARE(QDir(w.root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{"Library", "Temp"}));
    }

    // A record line must carry every field in hex digits, or the read fails with the reader's code.
    void wholeRecordFields_data()
    {
        // secondary picks the image reader; named reads a file directly instead of a package
        // member.
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<bool>("named");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<int>("help");
        QByteArray nonHex = MakeRecordLine(0x0000, filled(0));
        nonHex[12] = 'G'; // data byte 2 reads "0G": its leading digit alone would give the same sum
        // ":10000000F0" claims 16 data bytes and has none, yet its fields 0x10 and 0xF0 still sum
        // to 0 mod 256.
        const std::pair<const char *, QByteArray> shapes[] = {
            {"lone colon", QByteArray(":")},
            {"cut short, fields summing right", QByteArray(":10000000F0")},
            {"a field not in hex", nonHex},
            {"check byte 00 missing a digit", MakeRecordLine(0x0000, filled(0x0F)).left(42)},
        };
        // Four shapes, two readers and two sources make 16 rows. A named file's code is the
        // package code plus 256, so 20 becomes 276 and 21 becomes 277.
        for (const auto &[shape, record] : shapes)
            for (bool secondary : {false, true})
                for (bool named : {false, true})
                    QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3").arg(shape, secondary ? "secondary" : "main",
                                                                              named ? "named file" : "package")))
                        << secondary << named << record << (named ? 256 : 0) + (secondary ? 21 : 20);
    }

    void wholeRecordFields()
    {
        QFETCH(bool, secondary);
        QFETCH(bool, named);
        QFETCH(QByteArray, record);
        QFETCH(int, help);
        Workspace w;
        PackageParts parts;
        (secondary ? parts.secRecords : parts.mainRecords).prepend(record);
        bool ok = false;
        if (named) {
            // A named file's header is checked against the session's package type, so a type must
            // be set.
            w.session.package.PackageType = Type;
            const QByteArray text = secondary ? MakeImageText(parts.secHeader, "", parts.secRecords)
                                              : MakeImageText(parts.mainHeader, "", parts.mainRecords);
            const QString file = w.writeFile(QStringLiteral("img"), text);
            ok = secondary ? w.package->ReadSecondaryImage(file) : w.package->ReadMainImage(file);
        } else {
            // Written with the session password so that only the record can fail.
            parts.write(w.package->PackagePath, w.session.settings.PackagePassword);
            ok = runJob(w);
        }
        QVERIFY(!ok);
        QCOMPARE(w.helps, QList<int>{help});
    }

    // An image whose end record comes before any data record would program nothing but FF: each
    // reader refuses it with the code of its other faults.
    void imagesWithoutData_data()
    {
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<bool>("named");
        QTest::addColumn<QList<QByteArray>>("records");
        QTest::addColumn<int>("help");
        QTest::addColumn<bool>("tempEmptied");
        // Only an end record, with no data record before it.
        const QList<QByteArray> mainOnlyEnd{mainEnd()};
        const QList<QByteArray> secOnlyEnd{secEnd()};
        QTest::newRow("main, package") << false << false << mainOnlyEnd << 20 << true;
        // As in brokenPackages, main faults empty temp and secondary faults do not.
        QTest::newRow("secondary, package") << true << false << secOnlyEnd << 21 << false;
        QTest::newRow("main, named file") << false << true << mainOnlyEnd << 276 << true;
        QTest::newRow("secondary, named file") << true << true << secOnlyEnd << 277 << false;
        // A record at 0x3F00 is taken as the main end record, so the record at 0 after it is never
        // read.
        QTest::newRow("main, end record carrying data") << false << false
            << QList<QByteArray>{MakeRecordLine(0x3F00, counting(1)), MakeRecordLine(0x0000, counting(1))} << 20 << true;
        // 0x3E61 is 15969, and half is 7984.5. That rounds to the even 7984, or 0x1F30, the same
        // end address 0x3E5F halves to.
        QTest::newRow("secondary, first record halves to the end") << true << true
            << QList<QByteArray>{MakeRecordLine(0x3E61, counting(1)), MakeRecordLine(0x0000, counting(1))} << 277 << false;
    }

    void imagesWithoutData()
    {
        QFETCH(bool, secondary);
        QFETCH(bool, named);
        QFETCH(QList<QByteArray>, records);
        QFETCH(int, help);
        QFETCH(bool, tempEmptied);
        Workspace w;
        PackageParts parts;
        (secondary ? parts.secRecords : parts.mainRecords) = records;
        QString file = secondary ? parts.secName : parts.mainName;
        bool ok = false;
        if (named) {
            w.session.package.PackageType = Type;
            // A stray file in temp shows whether a named-file failure empties it.
            writeAll(w.temp() + "left.txt", "x");
            // The refusal records this name, not the path writeFile returns. For a package read,
            // it records the member name.
            file = QStringLiteral("recovery image");
            const QString path = w.writeFile(file, secondary ? MakeImageText(parts.secHeader, "", records)
                                                             : MakeImageText(parts.mainHeader, "", records));
            ok = secondary ? w.package->ReadSecondaryImage(path) : w.package->ReadMainImage(path);
        } else {
            parts.write(w.package->PackagePath, w.session.settings.PackagePassword);
            ok = runJob(w);
        }
        QVERIFY(!ok);
        QCOMPARE(w.helps, QList<int>{help});
        QCOMPARE(w.tempEntries().isEmpty(), tempEmptied);
        QVERIFY(w.package->LastRefusedImage.has_value());
        QCOMPARE(w.package->LastRefusedImage->kind, secondary ? ImageKind::Secondary : ImageKind::Main);
        QCOMPARE(w.package->LastRefusedImage->fault, ImageFault::NoData);
        QCOMPARE(w.package->LastRefusedImage->file, file);

        // The next read that succeeds forgets the refusal.
        if (!named) {
            // A default package read afterwards must succeed and clear the stored refusal.
            PackageParts().write(w.package->PackagePath, w.session.settings.PackagePassword);
            QVERIFY(runJob(w));
            QVERIFY(!w.package->LastRefusedImage.has_value());
        }
    }

    // Files scrambled by hand, read by both image readers: the key phrase is pinned.
    void handScrambledImages()
    {
        Workspace w;
        // Headers are checked against the package type, and 12 is the type whose model the
        // hand-made headers name.
        w.session.package.PackageType = 12;
        // Both readers descramble the hand-made text with the pinned key phrase, so any change to
        // the phrase fails these reads.
        QVERIFY(w.package->ReadMainImage(w.writeFile(QStringLiteral("Orvanta 5120 MAIN.OV1"), ScrambledMain)));
        QVERIFY(w.package->ReadSecondaryImage(w.writeFile(QStringLiteral("Orvanta 5120 SEC.OV2"), ScrambledSecondary)));
        QVERIFY(w.helps.isEmpty());
        checkHandMadeImages(w.session.images);
    }

    // A package made by Info-ZIP with the package password, read by a session with default settings:
    // the password is pinned too.
    void packageFromInfoZip()
    {
        const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
        // Unlike the writer test, a missing zip fails this test instead of skipping it.
        QVERIFY2(!zip.isEmpty(), "the zip command is missing (scripts/ensure-deps.sh installs it)");
        Workspace w;
        // Default settings mean the built-in package password, which must equal the one given to
        // zip below.
        w.session.settings = AppSettings();
        const QDir src(w.root.filePath(QStringLiteral("src")));
        QVERIFY(src.mkpath(QStringLiteral(".")));
        // Type 12, main code 3.7, secondary code 1.4 and an all-zero serial.
        writeAll(src.filePath(QStringLiteral("ForSerialNumber.dat")), lines({"details", "12", "3", "7", "1", "4", "0", "0", "0", "0"}));
        writeAll(src.filePath(QStringLiteral("Orvanta 5120 MAIN.OV1")), ScrambledMain);
        writeAll(src.filePath(QStringLiteral("Orvanta 5120 SEC.OV2")), ScrambledSecondary);
        QProcess p;
        // zip runs inside src so the members are stored under bare names.
        p.setWorkingDirectory(src.path());
        p.start(zip, {"-q", "-P", "Lattice4730Brenvor", w.package->PackagePath, "ForSerialNumber.dat",
                      "Orvanta 5120 MAIN.OV1", "Orvanta 5120 SEC.OV2"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);

        QVERIFY(runJob(w));
        QVERIFY(w.helps.isEmpty());
        const PackageGlobals &g = w.session.package;
        QCOMPARE(g.PackageType, Integer(12));
        QCOMPARE(g.PackageMainCode, (std::array<Integer, 2>{3, 7}));
        QCOMPARE(g.PackageSecCode, (std::array<Integer, 2>{1, 4}));
        checkHandMadeImages(w.session.images);
    }

    void extractFailedSetOnlyWhenArchiveFails()
    {
        Workspace w;
        PackageParts().write(w.package->PackagePath, QStringLiteral("other password"));
        // A wrong password fails extraction and sets ExtractFailed along with an error text.
        QVERIFY(!w.package->ExtractDetails());
        QVERIFY(w.package->ExtractFailed);
        QVERIFY(!w.package->ExtractError.isEmpty());
        // Rewriting with the right password and extracting again clears the flag; it does not stay
        // set from the earlier failure.
        PackageParts().write(w.package->PackagePath, w.session.settings.PackagePassword);
        QVERIFY(w.package->ExtractDetails());
        QVERIFY(!w.package->ExtractFailed);
    }

    void secondExtractionOverwritesDetails()
    {
        Workspace w;
        w.session.package.PackageType = Type;
        PackageParts().write(w.package->PackagePath, w.session.settings.PackagePassword);
        QVERIFY(w.package->ExtractDetails());
        writeAll(w.temp() + DetailsFileName, "stale");
        // Reading the main image with no file name extracts from the package again, which must
        // overwrite the stale details file.
        QVERIFY(w.package->ReadMainImage(QString()));
        // The details file afterwards holds exactly what the package carries.
        QCOMPARE(readAll(w.temp() + DetailsFileName), MakeDetailsText(PackageParts().details));
    }

    void descramble_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("startKey");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<int>("endKey");
        QTest::addColumn<bool>("ok");
        // ':' + 'T' = 0x8E, '1' + 'H' = 0x79; key 60 is 'E', then it wraps to 'T'.
        QTest::newRow("from key 1") << QByteArray("\x8E\x79") << 1 << QByteArray(":1") << 3 << true;
        // Key 60 is 'E' (0x45), and 0x75 − 0x45 = 0x30. The key then wraps to 'T' (0x54), and 0x84
        // − 0x54 = 0x30. Both give '0', and the key ends at 2.
        QTest::newRow("wraps after 60") << QByteArray("\x75\x84") << 60 << QByteArray("00") << 2 << true;
        // An empty line uses no key position.
        QTest::newRow("empty line") << QByteArray() << 7 << QByteArray() << 7 << true;
        // A difference of exactly zero is allowed and gives a zero byte.
        QTest::newRow("difference zero") << QByteArray("T") << 1 << QByteArray(1, '\0') << 2 << true;
        // 'S' is one below the key 'T', so descrambling fails.
        QTest::newRow("below zero") << QByteArray("S") << 1 << QByteArray() << 1 << false;
        // Bytes above 0x7F count as unsigned: 0xFF minus the key-2 character 'H' stays positive.
        QTest::newRow("high bytes") << QByteArray("\xFF") << 2 << QByteArray(1, char(0xFF - 'H')) << 3 << true;
    }

    void descramble()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, startKey);
        QFETCH(QByteArray, plain);
        QFETCH(int, endKey);
        QFETCH(bool, ok);
        Integer key = Integer(startKey);
        // good starts as the opposite of the expected result, so the check proves DescrambleLine
        // set it.
        bool good = !ok;
        const QByteArray result = DescrambleLine(line, key, &good);
        QCOMPARE(good, ok);
        if (ok) {
            QCOMPARE(result, plain);
            QCOMPARE(int(key), endKey);
        }
    }

    void mainImageLayout()
    {
        Workspace w;
        w.session.package.PackageType = Type;
        // The second line is a comment the reader skips.
        const QString file = w.writeFile(QStringLiteral("main.OV1"), MakeImageText("Orvanta 5120 MAIN", "ignored", {
            MakeRecordLine(0x0000, counting(0x00)),
            MakeRecordLine(0x0010, filled(0xAA)),
            MakeRecordLine(0x0008, filled(0x11), 0x08), // a shorter count still gives 16 bytes; later wins
            MakeRecordLine(0x3F00, filled(0x55)),         // the end record's data is not used
            MakeRecordLine(0x0200, filled(0x22)),         // nothing after the end record is read
        }));
        QVERIFY(w.package->ReadMainImage(file));
        QVERIFY(w.helps.isEmpty());
        const auto &image = w.session.images.MainImage;
        // Bytes 0 to 7 keep the first record's counting values.
        for (int a = 0; a < 8; ++a)
            QCOMPARE(image[size_t(a)], Byte(a));
        // The record at 8 with count 8 still writes 16 bytes, 0x08 to 0x17, over parts of the
        // first two records.
        for (int a = 8; a < 0x18; ++a)
            QCOMPARE(image[size_t(a)], Byte(0x11));
        // Only 0x18 to 0x1F keep the 0xAA of the record at 0x10.
        for (int a = 0x18; a < 0x20; ++a)
            QCOMPARE(image[size_t(a)], Byte(0xAA));
        // Everything else stays FF, including 0x3F00 and 0x0200.
        for (int a = 0x20; a < MainImageSize; ++a)
            QCOMPARE(image[size_t(a)], Byte(0xFF));
        // Three data records are counted; the end record is not.
        QCOMPARE(w.package->MainRecordCount(), 3);
        // The end record still gets a block entry holding its address, and the entry after it
        // holds -1.
        QCOMPARE(w.session.images.MainImageBlocks[3].Address, Long(0x3F00));
        QCOMPARE(w.session.images.MainImageBlocks[4].Address, Long(-1));
    }

    void mainImageLastByte()
    {
        Workspace w;
        w.session.package.PackageType = Type;
        const QString file = w.writeFile(QStringLiteral("main.OV1"), MakeImageText("Orvanta 5120 MAIN", "", {
            MakeRecordLine(0x3FF1, filled(0x77)), mainEnd()}));
        QVERIFY(w.package->ReadMainImage(file));
        // Sixteen bytes from 0x3FF1 end at 0x4000, index 16384, which the image must hold.
        QCOMPARE(w.session.images.MainImage[16384], Byte(0x77));
    }

    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("separator");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR") << QByteArray("\r");
    }

    void lineEnds()
    {
        QFETCH(QByteArray, separator);
        Workspace w;
        w.session.package.PackageType = Type;
        QByteArray text = MakeImageText("Orvanta 5120 MAIN", "two", {MakeRecordLine(0x40, counting(1)), mainEnd()});
        // CR LF, LF and CR alone must each split lines, in image files and in the details file
        // alike.
        text.replace("\r\n", separator);
        QVERIFY(w.package->ReadMainImage(w.writeFile(QStringLiteral("m.OV1"), text)));
        QCOMPARE(w.session.images.MainImage[0x40], Byte(1));
        w.package->PackagePath.clear();
        QByteArray details = MakeDetailsText(PackageParts().details);
        details.replace("\r\n", separator);
        writeAll(w.temp() + DetailsFileName, details);
        // The details file written straight into temp must parse with the same separator.
        QVERIFY(w.package->ReadPanelDetails());
    }

    void secondaryAddresses_data()
    {
        QTest::addColumn<QList<int>>("byteAddresses");
        QTest::addColumn<QList<int>>("wordAddresses");
        QTest::addColumn<int>("last");
        // 0x21 halves to 16.5, which rounds to the even 16, or 0x10. 0x23 gives 17.5, which rounds
        // to 18, or 0x12, and 0x25 gives 18.5, which also rounds to 18. Equal word addresses stay
        // separate blocks, four in all.
        QTest::newRow("even and halves to even") << QList<int>{0x20, 0x21, 0x23, 0x25} << QList<int>{0x10, 0x10, 0x12, 0x12} << 3;
        // 0x3E5F halves to the end address, so its record ends the image and the record at 0x200
        // is not read.
        QTest::newRow("3E5F halves to the end") << QList<int>{0x100, 0x3E5F, 0x200} << QList<int>{0x80} << 0;
    }

    void secondaryAddresses()
    {
        QFETCH(QList<int>, byteAddresses);
        QFETCH(QList<int>, wordAddresses);
        QFETCH(int, last);
        Workspace w;
        w.session.package.PackageType = Type;
        QList<QByteArray> records;
        for (int i = 0; i < byteAddresses.size(); ++i)
            records.append(MakeRecordLine(quint16(byteAddresses[i]), filled(Byte(i + 1))));
        records.append(secEnd());
        QVERIFY(w.package->ReadSecondaryImage(w.writeFile(QStringLiteral("s.OV2"), MakeImageText("Orvanta 5120 SEC", "", records))));
        const Images &images = w.session.images;
        QCOMPARE(int(images.SecImageLast), last);
        for (int i = 0; i <= last; ++i) {
            QCOMPARE(images.SecImageBlocks[size_t(i)].Address, Long(wordAddresses[i]));
            QCOMPARE(images.SecImageBlocks[size_t(i)].Data[0], Byte(i + 1));
        }
        // The block after the last data block holds the end address.
        QCOMPARE(images.SecImageBlocks[size_t(last + 1)].Address, SecEndAddress);
    }

    void headers_data()
    {
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("packageType");
        QTest::addColumn<bool>("ok");
        // For type 4, the main header needs its model prefix and then any five characters.
        QTest::newRow("main, any five trailing characters") << false << QByteArray("Orvanta 6161ABCDE") << 4 << true;
        // Type 6 has an empty model name, so a five-character header is accepted for it.
        QTest::newRow("main, five characters are type 6") << false << QByteArray(" MAIN") << 6 << true;
        QTest::newRow("main, five characters refused for 12") << false << QByteArray(" MAIN") << 12 << false;
        // Four characters are too short even for type 6.
        QTest::newRow("main, four characters") << false << QByteArray("MAIN") << 6 << false;
        QTest::newRow("secondary exact") << true << QByteArray("Orvanta 5160 SEC") << 0 << true;
        // The empty model name of type 6 leaves just " SEC".
        QTest::newRow("secondary, empty model is type 6") << true << QByteArray(" SEC") << 6 << true;
        // The secondary header comparison is case-sensitive.
        QTest::newRow("secondary, letter case") << true << QByteArray("Orvanta 5160 sec") << 0 << false;
    }

    void headers()
    {
        QFETCH(bool, secondary);
        QFETCH(QByteArray, header);
        QFETCH(int, packageType);
        QFETCH(bool, ok);
        Workspace w;
        w.session.package.PackageType = Integer(packageType);
        // One data record, then the chosen reader's own end record.
        const QByteArray text = MakeImageText(header, "", {MakeRecordLine(0x40, counting(1)), secondary ? secEnd() : mainEnd()});
        const QString file = w.writeFile(QStringLiteral("img"), text);
        const bool result = secondary ? w.package->ReadSecondaryImage(file) : w.package->ReadMainImage(file);
        QCOMPARE(result, ok);
        // Named-file header faults give 276 for main and 277 for secondary.
        QCOMPARE(w.helps, ok ? QList<int>() : QList<int>{secondary ? 277 : 276});
    }

    void namedFileFailures_data()
    {
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<int>("help");
        QTest::addColumn<bool>("tempEmptied");
        QTest::newRow("main") << false << 276 << true;
        QTest::newRow("secondary") << true << 277 << false;
    }

    void namedFileFailures()
    {
        QFETCH(bool, secondary);
        QFETCH(int, help);
        QFETCH(bool, tempEmptied);
        Workspace w;
        // A stray file in temp shows that a missing main file empties temp while a missing
        // secondary file leaves it.
        writeAll(w.temp() + "left.txt", "x");
        // This path is never written, so the read fails on a missing file.
        const QString missing = w.root.filePath(QStringLiteral("Orvanta 5120 MAIN.OV1"));
        QVERIFY(!(secondary ? w.package->ReadSecondaryImage(missing) : w.package->ReadMainImage(missing)));
        QCOMPARE(w.helps, QList<int>{help});
        QCOMPARE(w.tempEntries().isEmpty(), tempEmptied);
    }

    void textToInteger_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        // Text is read as a number and rounded half to even into the 16-bit range -32768..32767.
        QTest::newRow("plain") << QByteArray("12") << true << 12;
        QTest::newRow("blanks around") << QByteArray("  7\t ") << true << 7;
        QTest::newRow("plus sign") << QByteArray("+4") << true << 4;
        QTest::newRow("negative") << QByteArray("-1") << true << -1;
        QTest::newRow("half to even down") << QByteArray("2.5") << true << 2;
        QTest::newRow("half to even up") << QByteArray("3.5") << true << 4;
        QTest::newRow("negative half") << QByteArray("-2.5") << true << -2;
        QTest::newRow("just over half") << QByteArray("2.5001") << true << 3;
        QTest::newRow("below half") << QByteArray("2.49") << true << 2;
        QTest::newRow("leading point") << QByteArray(".5") << true << 0;
        QTest::newRow("trailing point") << QByteArray("9.") << true << 9;
        QTest::newRow("top of range") << QByteArray("32767") << true << 32767;
        QTest::newRow("bottom of range") << QByteArray("-32768") << true << -32768;
        // -32768.5 rounds to the even -32768 and stays in range.
        QTest::newRow("rounds to bottom") << QByteArray("-32768.5") << true << -32768;
        QTest::newRow("over range") << QByteArray("32768") << false << 0;
        // 32767.5 rounds to the even 32768, which is out of range.
        QTest::newRow("rounds over range") << QByteArray("32767.5") << false << 0;
        QTest::newRow("huge") << QByteArray("123456789012345678901234") << false << 0;
        QTest::newRow("empty") << QByteArray("") << false << 0;
        QTest::newRow("blank") << QByteArray("   ") << false << 0;
        QTest::newRow("word") << QByteArray("five") << false << 0;
        QTest::newRow("inner blank") << QByteArray("1 2") << false << 0;
        QTest::newRow("point alone") << QByteArray(".") << false << 0;
        QTest::newRow("trailing junk") << QByteArray("12a") << false << 0;
    }

    void textToInteger()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        // 99 is only a starting value; the result is compared only on success.
        Integer result = 99;
        QCOMPARE(TextToInteger(text, result), ok);
        if (ok)
            QCOMPARE(int(result), value);
    }

    void detailsTexts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<int>>("codes"); // main major, minor, sec major, minor
        QTest::addColumn<QList<int>>("serial");
        QTest::addColumn<QStringList>("texts");
        // An all-zero serial is shown as "ANY".
        QTest::newRow("any panel") << 12 << QList<int>{2, 5, 1, 3} << QList<int>{0, 0, 0, 0}
                                   << QStringList{"Orvanta 5120", "2.5", "1.3", "ANY"};
        // Serial parts 1 and -1 sum to zero and also show "ANY", so the choice rests on the sum.
        QTest::newRow("parts summing to zero") << 0 << QList<int>{2, 10, 0, 7} << QList<int>{1, -1, 0, 0}
                                               << QStringList{"Orvanta 5160", "2.10", "0.7", "ANY"};
        QTest::newRow("one panel") << 4 << QList<int>{1, 0, 1, 1} << QList<int>{12, 0, 7, 301}
                                   << QStringList{"Orvanta 6161", "1.0", "1.1", "12.0.7.301"};
        // Type 7 has no model, so its plate text is empty. Negative codes print as they are.
        QTest::newRow("type without model") << 7 << QList<int>{-1, 2, 3, 4} << QList<int>{0, 0, 0, 1}
                                            << QStringList{"", "-1.2", "3.4", "0.0.0.1"};
    }

    void detailsTexts()
    {
        QFETCH(int, type);
        QFETCH(QList<int>, codes);
        QFETCH(QList<int>, serial);
        QFETCH(QStringList, texts);
        PackageGlobals g;
        g.PackageType = Integer(type);
        g.PackageMainCode = {Integer(codes[0]), Integer(codes[1])};
        g.PackageSecCode = {Integer(codes[2]), Integer(codes[3])};
        g.PackageSerial = {Integer(serial[0]), Integer(serial[1]), Integer(serial[2]), Integer(serial[3])};
        const DetailsTexts t = DetailsTextsFor(g);
        QCOMPARE((QStringList{t.MainPlateText, t.MainVersionText, t.SecVersionText, t.SerialNumberText}), texts);
    }

    void readPanelDetails_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<int>>("globals"); // type, main 2, sec 2, serial 4 afterwards
        // Every global starts at 9, so a 9 afterwards means the reader never assigned that value.
        const QList<int> before{9, 9, 9, 9, 9, 9, 9, 9, 9};
        QTest::newRow("ten lines") << lines({"hdr", "12", "2", "5", "1", "3", "0", "0", "0", "0"}) << true
                                   << QList<int>{12, 2, 5, 1, 3, 0, 0, 0, 0};
        QTest::newRow("lines after ten ignored") << lines({"", " 3 ", "1.5", "0", "0", "0", "1", "2", "3", "4", "junk"}) << true
                                                 << QList<int>{3, 2, 0, 0, 0, 1, 2, 3, 4};
        // Values are stored as they are read. A failure keeps the earlier ones and leaves the rest
        // untouched; here the ninth stays 9.
        QTest::newRow("nine lines") << lines({"hdr", "12", "2", "5", "1", "3", "0", "0", "0"}) << false
                                    << QList<int>{12, 2, 5, 1, 3, 0, 0, 0, 9};
        QTest::newRow("non-number on line 4") << lines({"hdr", "13", "2", "x", "1", "3", "0", "0", "0", "0"}) << false
                                              << QList<int>{13, 2, 9, 9, 9, 9, 9, 9, 9};
        // 10000 is outside 0..255, so the first serial part already fails and no serial part is
        // stored.
        QTest::newRow("serial sum overflows") << lines({"hdr", "12", "2", "5", "1", "3", "10000", "10000", "10000", "10000"})
                                              << false << QList<int>{12, 2, 5, 1, 3, 9, 9, 9, 9};
        // Codes and serial parts are bytes a panel reports; the type line is not one of them.
        QTest::newRow("every part 0 or 255") << lines({"hdr", "300", "0", "255", "255", "0", "255", "0", "255", "0"}) << true
                                             << QList<int>{300, 0, 255, 255, 0, 255, 0, 255, 0};
        QTest::newRow("main major 256") << lines({"hdr", "12", "256", "5", "1", "3", "0", "0", "0", "0"}) << false
                                        << QList<int>{12, 9, 9, 9, 9, 9, 9, 9, 9};
        // 255.5 rounds half to even to 256, which is outside the range.
        QTest::newRow("main minor rounds to 256") << lines({"hdr", "12", "2", "255.5", "1", "3", "0", "0", "0", "0"}) << false
                                                  << QList<int>{12, 2, 9, 9, 9, 9, 9, 9, 9};
        QTest::newRow("secondary major -1") << lines({"hdr", "12", "2", "5", "-1", "3", "0", "0", "0", "0"}) << false
                                            << QList<int>{12, 2, 5, 9, 9, 9, 9, 9, 9};
        QTest::newRow("secondary minor 1000") << lines({"hdr", "12", "2", "5", "1", "1000", "0", "0", "0", "0"}) << false
                                              << QList<int>{12, 2, 5, 1, 9, 9, 9, 9, 9};
        // The first serial part, 1, is stored, and then -1 fails.
        QTest::newRow("serial parts summing to zero") << lines({"hdr", "12", "2", "5", "1", "3", "1", "-1", "0", "0"}) << false
                                                      << QList<int>{12, 2, 5, 1, 3, 1, 9, 9, 9};
        QTest::newRow("last serial part 256") << lines({"hdr", "12", "2", "5", "1", "3", "0", "0", "0", "256"}) << false
                                              << QList<int>{12, 2, 5, 1, 3, 0, 0, 0, 9};
        // An empty file changes nothing.
        QTest::newRow("empty file") << QByteArray() << false << before;
    }

    void readPanelDetails()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        QFETCH(QList<int>, globals);
        Workspace w;
        PackageGlobals &g = w.session.package;
        g = PackageGlobals{9, {9, 9}, {9, 9}, {9, 9, 9, 9}};
        writeAll(w.temp() + DetailsFileName, content);
        QCOMPARE(w.package->ReadPanelDetails(), ok);
        QCOMPARE(w.helps, ok ? QList<int>() : QList<int>{18});
        const QList<int> now{g.PackageType, g.PackageMainCode[0], g.PackageMainCode[1], g.PackageSecCode[0],
                             g.PackageSecCode[1], g.PackageSerial[0], g.PackageSerial[1], g.PackageSerial[2],
                             g.PackageSerial[3]};
        QCOMPARE(now, globals);
    }

    void missingDetailsFile()
    {
        Workspace w;
        // With no details file in temp, reading fails with 18.
        QVERIFY(!w.package->ReadPanelDetails());
        QCOMPARE(w.helps, QList<int>{18});
    }

    void stripNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("directory");
        // Paths use the platform's native separator.
        const QString s = QDir::separator();
        // An empty name strips to empty and counts as success.
        QTest::newRow("empty") << QString() << QString() << true << QString();
        // StripFileName drops the directory and a four-character extension, here ".OVF".
        QTest::newRow("name only") << "P7.OVF" << "P7" << true << QString();
        QTest::newRow("full path") << s + "A" + s + "B" + s + "P7.OVF" << "P7" << true << s + "A" + s + "B" + s;
        // A name of exactly four characters leaves an empty file name and is still accepted.
        QTest::newRow("four characters") << s + "x" + s + ".OVF" << QString() << true << s + "x" + s;
        // After the separator only "OVF" remains, three characters, too few to hold the extension,
        // so it fails.
        QTest::newRow("name part too short") << "a" + s + "OVF" << QString() << false << "a" + s;
        // Nothing follows the separator, so it fails. StripDirectory keeps everything up to and
        // including the last separator.
        QTest::newRow("trailing separator") << "dir" + s << QString() << false << "dir" + s;
        QTest::newRow("blank in name") << "lib" + s + "My Pack.OVF" << "My Pack" << true << "lib" + s;
    }

    void stripNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        QFETCH(bool, ok);
        QFETCH(QString, directory);
        // good starts as the opposite of the expected result, so the check proves StripFileName
        // set it.
        bool good = !ok;
        QCOMPARE(StripFileName(name, &good), fileName);
        QCOMPARE(good, ok);
        QCOMPARE(StripDirectory(name), directory);
    }

    void commandLinePackage_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("found");
        // %1 becomes the package path, which contains a blank, and %2 becomes the library
        // directory.
        QTest::newRow("quoted path with blank") << QStringLiteral("\"%1\"") << true;
        QTest::newRow("unquoted path") << QStringLiteral("%1") << true;
        // An opening quote without a closing one still finds the file.
        QTest::newRow("opening quote only") << QStringLiteral("\"%1") << true;
        QTest::newRow("single quote") << QStringLiteral("\"") << false;
        QTest::newRow("empty") << QString() << false;
        // A path to a missing file, or to a directory, gives an empty result.
        QTest::newRow("missing file") << QStringLiteral("\"%1.missing\"") << false;
        QTest::newRow("a directory") << QStringLiteral("\"%2\"") << false;
    }

    void commandLinePackage()
    {
        QFETCH(QString, argument);
        QFETCH(bool, found);
        Workspace w;
        const QString package = w.writeFile(QStringLiteral("Library/My Pack.OVF"), "x");
        const QString arg = argument.contains(QLatin1String("%1")) ? argument.arg(package)
                            : argument.contains(QLatin1String("%2")) ? argument.arg(w.session.paths.LibraryPath)
                                                                     : argument;
        QCOMPARE(CommandLinePackage(arg), found ? package : QString());
    }

    void clearTempDirectory()
    {
        Workspace w;
        const QString outside = w.writeFile(QStringLiteral("outside.txt"), "keep me");
        const QString temp = w.temp();
        writeAll(temp + "a.OV1", "a");
        writeAll(temp + ".hidden", "h");
        writeAll(temp + "readonly.dat", "r");
        // A read-only file must still be removed.
        QFile::setPermissions(temp + "readonly.dat", QFileDevice::ReadOwner);
        // Links are removed themselves; the file and the directory they point to must survive.
        QVERIFY(QFile::link(outside, temp + "link-to-outside"));
        QVERIFY(QFile::link(w.root.path(), temp + "link-to-dir"));
        // Subdirectories are removed together with their contents.
        QVERIFY(QDir(temp).mkdir(QStringLiteral("sub")));
        writeAll(temp + "sub/inner.txt", "i");

        w.package->ClearTempDirectory();

        // The job's own directory: everything in it goes, nothing a link leads to.
        QCOMPARE(w.tempEntries(), QStringList{});
        QCOMPARE(readAll(outside), QByteArray("keep me"));
        QVERIFY(QFileInfo(w.root.path()).isDir());
    }

    void clearTempDirectoryIgnoresFailures()
    {
        Workspace w;
        const QString temp = w.temp();
        writeAll(temp + "x.dat", "x");
        // Without write permission on temp, nothing in it can be deleted, and ClearTempDirectory
        // must still return.
        QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        w.package->ClearTempDirectory(); // returns although nothing may be deletable
        // With write permission restored, the second call must empty temp.
        QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        w.package->ClearTempDirectory();
        QVERIFY(w.tempEntries().isEmpty());
    }

    void clearWithoutTempPathTouchesNothing()
    {
        Workspace w;
        const QString keep = w.writeFile(QStringLiteral("keep.txt"), "k");
        const QString cwd = QDir::currentPath();
        // With the current directory at the workspace root, an empty TempPath must not lead
        // clearing into the current directory, where keep.txt lives.
        QDir::setCurrent(w.root.path());
        w.session.paths.TempPath.clear();
        w.package->ClearTempDirectory();
        // The previous current directory is restored before the check.
        QDir::setCurrent(cwd);
        QVERIFY(QFile::exists(keep));
    }
};

QTEST_GUILESS_MAIN(PackageReadersTest)
#include "tst_package_readers.moc"
