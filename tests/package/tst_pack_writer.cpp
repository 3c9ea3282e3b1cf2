// Making packages from Intel HEX files, and reading them back as a programming job does.
#include <QtTest>

#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>

#include "PackageFixtures.h"
#include "PackageInspect.h"

using namespace orv;
using namespace fixture;

Q_DECLARE_METATYPE(orv::ZipEncryption)

namespace {

// An Intel HEX record written out by hand, independent of the package writer.
QByteArray hexRecord(int type, int address, const QByteArray &payload)
{
    QByteArray bytes;
    bytes.append(char(payload.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes += payload;
    int sum = 0;
    for (char b : bytes)
        sum += Byte(b);
    bytes.append(char((0x100 - (sum & 0xFF)) & 0xFF));
    return ':' + bytes.toHex().toUpper() + "\r\n";
}

QByteArray eof()
{
    return hexRecord(1, 0, {});
}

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
const QByteArray SecHex = hexRecord(4, 0, QByteArray(2, '\0')) + hexRecord(0, 0x0100, span(0x40, 20))
                          + hexRecord(0, 0x3E50, span(0x60, 16)) + eof();

} // namespace

class PackWriterTest : public QObject {
    Q_OBJECT

private slots:
    void parseIntelHex_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<quint32>("probe");
        QTest::addColumn<int>("value"); // -1: no byte there
        QTest::newRow("short record") << hexRecord(0, 0x10, "\x01\x02\x03") + eof() << true << quint32(0x12) << 3;
        QTest::newRow("long record") << hexRecord(0, 0x10, span(0, 64)) + eof() << true << quint32(0x4F) << 63;
        QTest::newRow("gap stays empty") << hexRecord(0, 0x10, "\x01") + eof() << true << quint32(0x11) << -1;
        QTest::newRow("later record wins") << hexRecord(0, 0, "\x01") + hexRecord(0, 0, "\x02") + eof() << true << quint32(0) << 2;
        QTest::newRow("extended segment") << hexRecord(2, 0, QByteArray("\x10\x00", 2)) + hexRecord(0, 4, "\x07") + eof() << true
                                          << quint32(0x10004) << 7;
        QTest::newRow("extended linear") << hexRecord(4, 0, QByteArray("\x00\x01", 2)) + hexRecord(0, 4, "\x08") + eof() << true
                                         << quint32(0x10004) << 8;
        QTest::newRow("start address ignored") << hexRecord(5, 0, QByteArray("\x00\x00\x01\x00", 4)) + hexRecord(0, 1, "\x05") + eof()
                                               << true << quint32(1) << 5;
        QTest::newRow("lower case and LF") << hexRecord(0, 0x20, "\xAB").toLower().replace("\r\n", "\n") + eof() << true
                                           << quint32(0x20) << 0xAB;
        QTest::newRow("after end ignored") << eof() + "garbage\r\n" << true << quint32(0) << -1;
        QByteArray bad = hexRecord(0, 0, "\x01");
        bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
        QTest::newRow("wrong checksum") << bad + eof() << false << quint32(0) << -1;
        QTest::newRow("no end record") << hexRecord(0, 0, "\x01") << false << quint32(0) << -1;
        QTest::newRow("not hex") << QByteArray(":zz\r\n") + eof() << false << quint32(0) << -1;
        QTest::newRow("count disagrees") << QByteArray(":0200000001FD\r\n") + eof() << false << quint32(0) << -1;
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
        QCOMPARE(ParseIntelHex(text, bytes, &reason), ok);
        QCOMPARE(reason.isEmpty(), ok);
        if (!ok)
            return;
        const auto it = bytes.find(probe);
        QCOMPARE(it == bytes.end() ? -1 : int(it->second), value);
    }

    void scrambledTextStaysOnItsLine()
    {
        // Every record character at every key position scrambles to one byte that is no line end.
        for (char c : QByteArray(":0123456789ABCDEF")) {
            for (Integer key = 1; key <= 60; ++key) {
                Integer k = key;
                bool ok = false;
                const QByteArray s = ScrambleLine(QByteArray(1, c), k, &ok);
                QVERIFY(ok);
                QVERIFY(s.at(0) != '\r' && s.at(0) != '\n');
            }
        }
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
        QTest::addColumn<QList<int>>("serial");
        QTest::addColumn<bool>("ok");
        const QList<int> any{0, 0, 0, 0};
        QTest::newRow("reference") << 12 << MainHex << SecHex << any << true;
        QTest::newRow("type without model") << 7 << MainHex << SecHex << any << false;
        QTest::newRow("main up to 3EFF") << 12 << hexRecord(0, 0x3EFF, "\x01") + eof() << SecHex << any << true;
        QTest::newRow("main at 3F00") << 12 << hexRecord(0, 0x3EFF, "\x01\x02") + eof() << SecHex << any << false;
        QTest::newRow("main past 64K") << 12 << hexRecord(4, 0, QByteArray("\x00\x01", 2)) + hexRecord(0, 0, "\x01") + eof() << SecHex << any << false;
        QTest::newRow("main empty") << 12 << eof() << SecHex << any << false;
        QTest::newRow("secondary up to 3E5F") << 12 << MainHex << hexRecord(0, 0x3E5F, "\x01") + eof() << any << true;
        QTest::newRow("secondary at 3E60") << 12 << MainHex << hexRecord(0, 0x3E60, "\x01") + eof() << any << false;
        QTest::newRow("secondary far out") << 12 << MainHex << hexRecord(0, 0x8000, "\x01") + eof() << any << false;
        QTest::newRow("bad main HEX") << 12 << QByteArray("nonsense") << SecHex << any << false;
        QTest::newRow("serial sum overflows") << 12 << MainHex << SecHex << QList<int>{20000, 20000, -20000, -20000} << false;
    }

    void refusals()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, mainHex);
        QFETCH(QByteArray, secHex);
        QFETCH(QList<int>, serial);
        QFETCH(bool, ok);
        PackRequest request;
        request.details.PackageType = Integer(type);
        request.details.PackageSerial = {Integer(serial[0]), Integer(serial[1]), Integer(serial[2]), Integer(serial[3])};
        request.mainHex = mainHex;
        request.secHex = secHex;
        QList<ArchiveMember> members;
        QString reason;
        QCOMPARE(MakePackageMembers(request, members, &reason), ok);
        QCOMPARE(reason.isEmpty(), ok);
    }

    void versionAndSerialText()
    {
        std::array<Integer, 2> code{};
        QVERIFY(ParseVersionCode(QStringLiteral("2.10"), code));
        QCOMPARE(code, (std::array<Integer, 2>{2, 10}));
        QVERIFY(!ParseVersionCode(QStringLiteral("2"), code));
        QVERIFY(!ParseVersionCode(QStringLiteral("2.40000"), code));
        std::array<Integer, 4> serial{};
        QVERIFY(ParseSerialNumber(QStringLiteral("1.2.3.-4"), serial));
        QCOMPARE(serial, (std::array<Integer, 4>{1, 2, 3, -4}));
        QVERIFY(!ParseSerialNumber(QStringLiteral("1.2.3"), serial));
        QVERIFY(!ParseSerialNumber(QStringLiteral("1.2.x.4"), serial));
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
        QVERIFY2(WritePackage(request, w.package->PackagePath, w.session.settings.PackagePassword, &reason), qPrintable(reason));

        QVERIFY(w.package->ReadWholePackage());
        QVERIFY(w.helps.isEmpty());
        QVERIFY(w.tempEntries().isEmpty());
        const PackageGlobals &g = w.session.package;
        QCOMPARE(g.PackageType, Integer(13));
        QCOMPARE(g.PackageMainCode, (std::array<Integer, 2>{3, 1}));
        QCOMPARE(g.PackageSecCode, (std::array<Integer, 2>{2, 7}));
        QCOMPARE(g.PackageSerial, (std::array<Integer, 4>{1, 2, 3, 4}));

        // The image the bootloader would get: FF except where the HEX put bytes.
        QByteArray expectedMain(MainImageSize, char(0xFF));
        expectedMain.replace(0, 3, span(1, 3));
        expectedMain.replace(5, 32, span(0x10, 32));
        expectedMain[6] = char(0x99);
        expectedMain.replace(0x3DF0, 16, span(0x80, 16));
        const QByteArray image(reinterpret_cast<const char *>(w.session.images.MainImage.data()), MainImageSize);
        QCOMPARE(image, expectedMain);

        // Secondary: 16-byte blocks at halved addresses, FF-filled.
        const Images &images = w.session.images;
        QCOMPARE(int(images.SecImageLast), 2);
        const QList<std::pair<Long, QByteArray>> blocks{
            {0x80, span(0x40, 16)},
            {0x88, span(0x50, 4) + QByteArray(12, char(0xFF))},
            {0x1F28, span(0x60, 16)},
        };
        QByteArray frames;
        for (int i = 2; i >= 0; --i) {
            const ImageBlock &b = images.SecImageBlocks[size_t(i)];
            QCOMPARE(b.Address, blocks[i].first);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(b.Data.data()), 16), blocks[i].second);
            frames += char(b.Address & 0xFF);
            frames += char(b.Address >> 8);
            frames += blocks[i].second;
        }

        const ImageInspection seen = InspectImages(images, w.package->MainRecordCount());
        QCOMPARE(seen.MainRecords, 4);
        QCOMPARE(seen.SecRecords, 3);
        QCOMPARE(seen.MainSha256, QCryptographicHash::hash(expectedMain.left(0x3E00), QCryptographicHash::Sha256));
        QCOMPARE(seen.SecSha256, QCryptographicHash::hash(frames, QCryptographicHash::Sha256));
        QCOMPARE(seen.MainRanges.size(), 2);
        QCOMPARE(seen.MainRanges[0].first, Long(0));
        QCOMPARE(seen.MainRanges[0].last, Long(0x2F));
        QCOMPARE(seen.MainRanges[1].first, Long(0x3DF0));
        QCOMPARE(seen.SecRanges.size(), 2);
        QCOMPARE(seen.SecRanges[0].last, Long(0x8F));
    }

    void packageFromZipTool()
    {
        const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
        if (zip.isEmpty())
            QSKIP("the zip command is not installed");
        Workspace w;
        PackRequest request;
        request.details = PackageGlobals{Type, {1, 2}, {3, 4}, {0, 0, 0, 0}};
        request.mainHex = MainHex;
        request.secHex = SecHex;
        QList<ArchiveMember> members;
        QString reason;
        QVERIFY2(MakePackageMembers(request, members, &reason), qPrintable(reason));
        QDir(w.root.path()).mkdir(QStringLiteral("src"));
        QStringList files;
        for (const ArchiveMember &m : members) {
            files << w.root.filePath(QStringLiteral("src/") + m.name);
            writeAll(files.last(), m.data);
        }
        QProcess p;
        p.start(zip, QStringList{"-q", "-j", "-P", w.session.settings.PackagePassword, w.package->PackagePath} + files);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(w.package->ReadWholePackage());
        QVERIFY(w.helps.isEmpty());
        QCOMPARE(w.session.images.MainImage[0x3DF0], Byte(0x80));
        QCOMPARE(DetailsTextsFor(w.session.package).MainVersionText, QStringLiteral("1.2"));
    }
};

QTEST_GUILESS_MAIN(PackWriterTest)
#include "tst_pack_writer.moc"
