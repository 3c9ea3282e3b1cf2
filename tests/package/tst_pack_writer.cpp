// Making packages from Intel HEX files, and reading them back as a programming job does.
#include <QtTest>

#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>

#include "PackageFixtures.h"
#include "PackageInspect.h"

using namespace orv;
using namespace fixture;

// Lets ZipEncryption values sit in QTest data columns and be read back with QFETCH, as
// roundTrip_data and roundTrip do.
Q_DECLARE_METATYPE(orv::ZipEncryption)

namespace {

// An Intel HEX record written out by hand, independent of the package writer.
QByteArray hexRecord(int type, int address, const QByteArray &payload)
{
    // The record body is the byte count, the address high byte, the address low byte, then the
    // type. Only the low 16 bits of the address are written, so a higher address needs a type 2 or
    // 4 record before it.
    QByteArray bytes;
    bytes.append(char(payload.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes += payload;
    // The check byte is the two's complement of the sum's low byte, so the body and check byte
    // together sum to 0 mod 256. For eof() the body 00 00 00 01 sums to 1, the check byte is FF,
    // and the line is ":00000001FF".
    int sum = 0;
    for (char b : bytes)
        sum += Byte(b);
    bytes.append(char((0x100 - (sum & 0xFF)) & 0xFF));
    // Digits come out upper case and each record ends in CR LF. Rows that need other forms convert
    // the text afterwards.
    return ':' + bytes.toHex().toUpper() + "\r\n";
}

// The end-of-file record: type 1, address 0, no data.
QByteArray eof()
{
    return hexRecord(1, 0, {});
}

// Consecutive byte values from a start value: span(0x10, 32) gives 0x10 through 0x2F. Values above
// 255 wrap when cast to char.
QByteArray span(int from, int count)
{
    QByteArray b;
    for (int i = 0; i < count; ++i)
        b.append(char(from + i));
    return b;
}

// A main HEX with records of odd lengths, a gap and an overlap; a secondary one with an extended
// linear address record of 0.
const QByteArray MainHex = hexRecord(0, 0x0000, span(1, 3)) + hexRecord(0, 0x0005, span(0x10, 32))
                           + hexRecord(0, 0x3DF0, span(0x80, 16)) + hexRecord(0, 0x0006, "\x99") + eof();
// The zero extended linear address leaves addresses as written: 20 bytes at 0x0100 and 16 bytes at
// 0x3E50. The last of these, at 0x3E5F, is the highest address the secondary refusals below
// accept.
const QByteArray SecHex = hexRecord(4, 0, QByteArray(2, '\0')) + hexRecord(0, 0x0100, span(0x40, 20))
                          + hexRecord(0, 0x3E50, span(0x60, 16)) + eof();

} // namespace

// Checks the writer side: HEX parsing, line scrambling, the reasons a pack request is refused,
// version and serial text, and packages written here or by the zip command, read back by the
// package reader.
class PackWriterTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives HEX text, whether it parses, an address to look at and the byte expected
    // there.
    void parseIntelHex_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<quint32>("probe");
        QTest::addColumn<int>("value"); // -1: no byte there
        // Three bytes at 0x10 put the last one, 3, at 0x12.
        QTest::newRow("short record") << hexRecord(0, 0x10, "\x01\x02\x03") + eof() << true << quint32(0x12) << 3;
        // A 64-byte record is accepted whole: byte 63 lands at 0x10 + 63 = 0x4F.
        QTest::newRow("long record") << hexRecord(0, 0x10, span(0, 64)) + eof() << true << quint32(0x4F) << 63;
        QTest::newRow("gap stays empty") << hexRecord(0, 0x10, "\x01") + eof() << true << quint32(0x11) << -1;
        // Two records at address 0: the second value, 2, replaces the first.
        QTest::newRow("later record wins") << hexRecord(0, 0, "\x01") + hexRecord(0, 0, "\x02") + eof() << true << quint32(0) << 2;
        // A type 2 record sets a segment base of 0x1000 × 16 = 0x10000, so the data record at 4
        // lands at 0x10004.
        QTest::newRow("extended segment") << hexRecord(2, 0, QByteArray("\x10\x00", 2)) + hexRecord(0, 4, "\x07") + eof() << true
                                          << quint32(0x10004) << 7;
        // A type 4 record supplies the upper 16 bits 0x0001, reaching the same 0x10004 another
        // way.
        QTest::newRow("extended linear") << hexRecord(4, 0, QByteArray("\x00\x01", 2)) + hexRecord(0, 4, "\x08") + eof() << true
                                         << quint32(0x10004) << 8;
        // A type 5 record parses but places no byte and does not move the record after it.
        QTest::newRow("start address ignored") << hexRecord(5, 0, QByteArray("\x00\x00\x01\x00", 4)) + hexRecord(0, 1, "\x05") + eof()
                                               << true << quint32(1) << 5;
        // Lower-case digits and LF-only line ends parse like the upper-case CR LF form.
        QTest::newRow("lower case and LF") << hexRecord(0, 0x20, "\xAB").toLower().replace("\r\n", "\n") + eof() << true
                                           << quint32(0x20) << 0xAB;
        // Text after the end record is not read, so the garbage line cannot fail the parse.
        QTest::newRow("after end ignored") << eof() + "garbage\r\n" << true << quint32(0) << -1;
        QByteArray bad = hexRecord(0, 0, "\x01");
        // size - 3 is the check byte's last digit, just before CR LF. Toggling it between '0' and
        // '1' always changes it.
        bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
        QTest::newRow("wrong checksum") << bad + eof() << false << quint32(0) << -1;
        QTest::newRow("no end record") << hexRecord(0, 0, "\x01") << false << quint32(0) << -1;
        QTest::newRow("not hex") << QByteArray(":zz\r\n") + eof() << false << quint32(0) << -1;
        // These bytes sum to 0 mod 256, so a checksum test alone would pass. Only the count 02,
        // which leaves no room for a check byte after the data, can refuse the line.
        QTest::newRow("count disagrees") << QByteArray(":0200000001FD\r\n") + eof() << false << quint32(0) << -1;
        // Type 7 is not among the record types the parser takes.
        QTest::newRow("unknown type") << hexRecord(7, 0, "\x01") + eof() << false << quint32(0) << -1;
    }

    void parseIntelHex()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(quint32, probe);
        QFETCH(int, value);
        HexBytes bytes;
        QString reason;
        // With a reason pointer given, the reason must be filled exactly when parsing fails, as
        // the next check requires.
        QCOMPARE(ParseIntelHex(text, bytes, &reason), ok);
        QCOMPARE(reason.isEmpty(), ok);
        if (!ok)
            return;
        // Bytes are looked up by address with find. An address no record wrote has no entry and
        // compares as -1.
        const auto it = bytes.find(probe);
        QCOMPARE(it == bytes.end() ? -1 : int(it->second), value);
    }

    void scrambledTextStaysOnItsLine()
    {
        // Every record character at every key position scrambles to one byte that is no line end.
        for (char c : QByteArray(":0123456789ABCDEF")) {
            // Keys 1 to 60 cover every key position; the descrambler's tests show the key returns
            // to 1 after 60.
            for (Integer key = 1; key <= 60; ++key) {
                // A copy is passed because ScrambleLine advances the key it is given, and the loop
                // variable must not move.
                Integer k = key;
                bool ok = false;
                const QByteArray s = ScrambleLine(QByteArray(1, c), k, &ok);
                QVERIFY(ok);
                QVERIFY(s.at(0) != '\r' && s.at(0) != '\n');
            }
        }
        // A byte outside the record characters cannot be scrambled. ok starts true so the check
        // sees ScrambleLine clear it.
        Integer key = 1;
        bool ok = true;
        ScrambleLine(QByteArray(1, char(0xF0)), key, &ok);
        QVERIFY(!ok);
    }

    void refusals_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("mainHex");
        QTest::addColumn<QByteArray>("secHex");
        QTest::addColumn<QList<int>>("parts"); // main major, minor, secondary major, minor, four serial parts
        QTest::addColumn<QString>("reason");   // empty: the package is made
        // Codes 2.5 and 1.3 and an all-zero serial, each part inside 0..255.
        const QList<int> fine{2, 5, 1, 3, 0, 0, 0, 0};
        const auto row = [](const char *name, int type, const QByteArray &mainHex, const QByteArray &secHex,
                            const QList<int> &parts, const char *reason) {
            QTest::newRow(name) << type << mainHex << secHex << parts << QString::fromUtf8(reason);
        };
        row("reference", 12, MainHex, SecHex, fine, "");
        row("type without model", 7, MainHex, SecHex, fine, "type 7 has no model name");
        // 0x3EFF is the last byte a main image may use.
        row("main up to 3EFF", 12, hexRecord(0, 0x3EFF, "\x01") + eof(), SecHex, fine, "");
        // Two bytes from 0x3EFF reach 0x3F00. The reason names the first address at or past the
        // limit.
        row("main at 3F00", 12, hexRecord(0, 0x3EFF, "\x01\x02") + eof(), SecHex, fine,
            "the main image has data at 3F00; it must end below 3F00");
        // The type 4 record moves the byte at 0 up to 0x10000, reported as "10000".
        row("main past 64K", 12, hexRecord(4, 0, QByteArray("\x00\x01", 2)) + hexRecord(0, 0, "\x01") + eof(), SecHex, fine,
            "the main image has data at 10000; it must end below 3F00");
        row("main without data records", 12, eof(), SecHex, fine,
            "main HEX file holds no data records; the tool would refuse the image");
        // A data record with zero bytes counts as no data, the same as having none.
        row("main with empty data records only", 12, hexRecord(0, 0x0100, {}) + eof(), SecHex, fine,
            "main HEX file holds no data records; the tool would refuse the image");
        row("secondary without data records", 12, MainHex, hexRecord(4, 0, QByteArray(2, '\0')) + eof(), fine,
            "secondary HEX file holds no data records; the tool would refuse the image");
        // 0x3E5F is the last byte a secondary image may use.
        row("secondary up to 3E5F", 12, MainHex, hexRecord(0, 0x3E5F, "\x01") + eof(), fine, "");
        row("secondary at 3E60", 12, MainHex, hexRecord(0, 0x3E60, "\x01") + eof(), fine,
            "the secondary image has data at 3E60; it must end below 3E60");
        row("secondary far out", 12, MainHex, hexRecord(0, 0x8000, "\x01") + eof(), fine,
            "the secondary image has data at 8000; it must end below 3E60");
        row("bad main HEX", 12, QByteArray("nonsense"), SecHex, fine, "main HEX file: line 1 is not an Intel HEX record");
        row("every part 0 or 255", 12, MainHex, SecHex, {0, 255, 255, 0, 255, 0, 0, 255}, "");
        row("main major 256", 12, MainHex, SecHex, {256, 5, 1, 3, 0, 0, 0, 0}, "the main firmware code part 256 is outside 0..255");
        row("secondary minor -1", 12, MainHex, SecHex, {2, 5, 1, -1, 0, 0, 0, 0},
            "the secondary firmware code part -1 is outside 0..255");
        // Parts 1 and -1 sum to zero, yet the refusal is for -1 lying outside 0..255, not for the
        // sum.
        row("serial parts summing to zero", 12, MainHex, SecHex, {2, 5, 1, 3, 1, -1, 0, 0},
            "the serial number part -1 is outside 0..255");
        row("serial part 20000", 12, MainHex, SecHex, {2, 5, 1, 3, 0, 0, 0, 20000},
            "the serial number part 20000 is outside 0..255");
    }

    void refusals()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, mainHex);
        QFETCH(QByteArray, secHex);
        QFETCH(QList<int>, parts);
        QFETCH(QString, reason);
        PackRequest request;
        // The parts are spread in the column's order: two main, two secondary, four serial.
        request.details.PackageType = Integer(type);
        request.details.PackageMainCode = {Integer(parts[0]), Integer(parts[1])};
        request.details.PackageSecCode = {Integer(parts[2]), Integer(parts[3])};
        request.details.PackageSerial = {Integer(parts[4]), Integer(parts[5]), Integer(parts[6]), Integer(parts[7])};
        request.mainHex = mainHex;
        request.secHex = secHex;
        QList<ArchiveMember> members;
        QString why;
        // Success must coincide with an empty expected reason, and why must equal that reason, so
        // a success leaves why empty.
        QCOMPARE(MakePackageMembers(request, members, &why), reason.isEmpty());
        QCOMPARE(why, reason);
    }

    // The reasons name the HEX files when the caller gives their names.
    void reasonsNameTheHexFiles()
    {
        PackRequest request;
        request.details.PackageType = Type;
        request.mainHex = MainHex;
        // The secondary is checked while the main is valid, so only its fault can be reported.
        request.secHex = eof();
        request.mainHexFile = QStringLiteral("build/main.hex");
        request.secHexFile = QStringLiteral("build/sec.hex");
        QByteArray mainText, secText;
        QString why;
        QVERIFY(!MakeImageTexts(request, mainText, secText, &why));
        // When file names are given, the name follows the words "HEX file" in the reason.
        QCOMPARE(why, QStringLiteral("secondary HEX file build/sec.hex holds no data records; the tool would refuse the image"));
        // With a valid secondary restored, the main text is the only fault left.
        request.secHex = SecHex;
        request.mainHex = "x";
        QVERIFY(!MakeImageTexts(request, mainText, secText, &why));
        QCOMPARE(why, QStringLiteral("main HEX file build/main.hex: line 1 is not an Intel HEX record"));
    }

    void versionAndSerialText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<QList<int>>("parts"); // empty: refused
        // A version needs exactly two dot-separated parts, each inside 0..255.
        QTest::newRow("version") << "2.10" << false << QList<int>{2, 10};
        QTest::newRow("version 0.255") << "0.255" << false << QList<int>{0, 255};
        QTest::newRow("version with one part") << "2" << false << QList<int>{};
        QTest::newRow("version part 256") << "2.256" << false << QList<int>{};
        QTest::newRow("version part 40000") << "2.40000" << false << QList<int>{};
        QTest::newRow("version part -1") << "-1.0" << false << QList<int>{};
        // A serial number needs exactly four parts, each inside 0..255.
        QTest::newRow("serial") << "1.2.3.255" << true << QList<int>{1, 2, 3, 255};
        QTest::newRow("serial part -4") << "1.2.3.-4" << true << QList<int>{};
        QTest::newRow("serial part 300") << "300.2.3.4" << true << QList<int>{};
        QTest::newRow("serial with three parts") << "1.2.3" << true << QList<int>{};
        QTest::newRow("serial part not a number") << "1.2.x.4" << true << QList<int>{};
    }

    void versionAndSerialText()
    {
        QFETCH(QString, text);
        QFETCH(bool, serial);
        QFETCH(QList<int>, parts);
        QList<int> got;
        bool ok = false;
        if (serial) {
            // The arrays start zeroed, and their contents are compared only when parsing
            // succeeded.
            std::array<Integer, 4> value{};
            ok = ParseSerialNumber(text, value);
            got = {value[0], value[1], value[2], value[3]};
        } else {
            std::array<Integer, 2> value{};
            ok = ParseVersionCode(text, value);
            got = {value[0], value[1]};
        }
        QCOMPARE(ok, !parts.isEmpty());
        if (ok)
            QCOMPARE(got, parts);
    }

    void roundTrip_data()
    {
        QTest::addColumn<ZipEncryption>("encryption");
        QTest::newRow("AES-256") << ZipEncryption::Aes256;
        QTest::newRow("traditional") << ZipEncryption::TraditionalPkware;
    }

    void roundTrip()
    {
        QFETCH(ZipEncryption, encryption);
        Workspace w;
        PackRequest request;
        request.details = PackageGlobals{13, {3, 1}, {2, 7}, {1, 2, 3, 4}};
        request.mainHex = MainHex;
        request.secHex = SecHex;
        request.encryption = encryption;
        QString reason;
        // Written with the session's package password so the reader can open it. On failure the
        // writer's reason is printed.
        QVERIFY2(WritePackage(request, w.package->PackagePath, w.session.settings.PackagePassword, &reason), qPrintable(reason));

        QVERIFY(w.package->ReadWholePackage());
        QVERIFY(w.helps.isEmpty());
        // A whole-package read must leave the temp directory empty.
        QVERIFY(w.tempEntries().isEmpty());
        const PackageGlobals &g = w.session.package;
        QCOMPARE(g.PackageType, Integer(13));
        QCOMPARE(g.PackageMainCode, (std::array<Integer, 2>{3, 1}));
        QCOMPARE(g.PackageSecCode, (std::array<Integer, 2>{2, 7}));
        QCOMPARE(g.PackageSerial, (std::array<Integer, 4>{1, 2, 3, 4}));

        // The image the bootloader would get: FF except where the HEX put bytes.
        QByteArray expectedMain(MainImageSize, char(0xFF));
        // The order follows MainHex: the 0x99 at 6 comes after the 32-byte record and overwrites
        // its 0x11 there.
        expectedMain.replace(0, 3, span(1, 3));
        expectedMain.replace(5, 32, span(0x10, 32));
        expectedMain[6] = char(0x99);
        expectedMain.replace(0x3DF0, 16, span(0x80, 16));
        // The image is viewed as raw bytes over its full size, so every byte no record wrote must
        // still be FF.
        const QByteArray image(reinterpret_cast<const char *>(w.session.images.MainImage.data()), MainImageSize);
        QCOMPARE(image, expectedMain);

        // Secondary: 16-byte blocks at halved addresses, FF-filled.
        const Images &images = w.session.images;
        // SecImageLast is the last used index, so 2 means three blocks.
        QCOMPARE(int(images.SecImageLast), 2);
        // The 20 bytes at byte address 0x100 give a full block at word 0x80, then four bytes from
        // byte 0x110, padded with FF, at word 0x88. 0x3E50 halves to 0x1F28.
        const QList<std::pair<Long, QByteArray>> blocks{
            {0x80, span(0x40, 16)},
            {0x88, span(0x50, 4) + QByteArray(12, char(0xFF))},
            {0x1F28, span(0x60, 16)},
        };
        QByteArray frames;
        // The frames run from the last block to the first. Each frame is the address low byte, the
        // address high byte, then 16 data bytes, the sequence the secondary hash is checked
        // against.
        for (int i = 2; i >= 0; --i) {
            const ImageBlock &b = images.SecImageBlocks[size_t(i)];
            QCOMPARE(b.Address, blocks[i].first);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(b.Data.data()), 16), blocks[i].second);
            frames += char(b.Address & 0xFF);
            frames += char(b.Address >> 8);
            frames += blocks[i].second;
        }

        const ImageInspection seen = InspectImages(images, w.package->MainRecordCount());
        // Four main records for the 16-byte blocks at 0x00, 0x10, 0x20 and 0x3DF0 that hold data,
        // and three for the secondary blocks.
        QCOMPARE(seen.MainRecords, 4);
        QCOMPARE(seen.SecRecords, 3);
        // The main hash covers only the first 0x3E00 bytes of the image.
        QCOMPARE(seen.MainSha256, QCryptographicHash::hash(expectedMain.left(0x3E00), QCryptographicHash::Sha256));
        QCOMPARE(seen.SecSha256, QCryptographicHash::hash(frames, QCryptographicHash::Sha256));
        // Blocks 0x00 to 0x2F join into one range, and 0x3DF0 stands alone.
        QCOMPARE(seen.MainRanges.size(), 2);
        QCOMPARE(seen.MainRanges[0].first, Long(0));
        QCOMPARE(seen.MainRanges[0].last, Long(0x2F));
        QCOMPARE(seen.MainRanges[1].first, Long(0x3DF0));
        QCOMPARE(seen.SecRanges.size(), 2);
        // Words 0x80 to 0x8F are the two adjacent eight-word blocks at 0x80 and 0x88.
        QCOMPARE(seen.SecRanges[0].last, Long(0x8F));
    }

    void packageFromZipTool()
    {
        const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
        // Skipped rather than failed when zip is absent.
        if (zip.isEmpty())
            QSKIP("the zip command is not installed");
        Workspace w;
        PackRequest request;
        request.details = PackageGlobals{Type, {1, 2}, {3, 4}, {0, 0, 0, 0}};
        request.mainHex = MainHex;
        request.secHex = SecHex;
        QList<ArchiveMember> members;
        QString reason;
        // Members are built in memory and written into src so the outside tool can archive them.
        QVERIFY2(MakePackageMembers(request, members, &reason), qPrintable(reason));
        QDir(w.root.path()).mkdir(QStringLiteral("src"));
        QStringList files;
        for (const ArchiveMember &m : members) {
            files << w.root.filePath(QStringLiteral("src/") + m.name);
            writeAll(files.last(), m.data);
        }
        QProcess p;
        // -j stores bare file names, -P sets the password and -q silences output, so members are
        // encrypted by zip itself.
        p.start(zip, QStringList{"-q", "-j", "-P", w.session.settings.PackagePassword, w.package->PackagePath} + files);
        // zip gets 30 seconds before the test fails.
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(w.package->ReadWholePackage());
        QVERIFY(w.helps.isEmpty());
        // 0x80 is the first byte of MainHex's record at 0x3DF0.
        QCOMPARE(w.session.images.MainImage[0x3DF0], Byte(0x80));
        // The details member carries main code 1.2 through to the version text.
        QCOMPARE(DetailsTextsFor(w.session.package).MainVersionText, QStringLiteral("1.2"));
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(PackWriterTest)
#include "tst_pack_writer.moc"
