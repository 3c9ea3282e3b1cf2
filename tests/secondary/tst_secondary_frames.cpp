// Byte-level rules of the secondary pass-through: block frames, escapes and answers.
#include <QtTest>

#include "BlockFrame.h"

using namespace orv;

namespace {
// Checks the helpers that build a secondary block frame and judge the secondary's answers, with no
// link or panel involved. frame() builds an ImageBlock from an address and 16 data bytes. It then
// checks the logical bytes from BlockFrameBytes: the low address byte, the high address byte, the
// data, and the check byte at index 18. Finally it compares BlockFrameWire's escaped output with
// the expected wire bytes. resetAnswer() and blockAnswer() pass raw byte arrays to
// IsSecondaryResetAnswer and IsSecondaryBlockAccepted.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

ImageBlock makeBlock(Long address, const QByteArray &data16)
{
    ImageBlock b;
    b.Address = address;
    // Only the first 16 bytes come from the row, so data16 must hold at least 16 bytes.
    for (int k = 0; k < 16; ++k)
        b.Data[k] = Byte(data16[k]);
    b.Data[16] = 0xAA; // never sent
    return b;
}
} // namespace

class SecondaryFrames : public QObject {
    Q_OBJECT
private slots:
    void frame_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("check");
        QTest::addColumn<QByteArray>("wire");

        const QByteArray zeros14(14, '\0');
        const QByteArray zeros16(16, '\0');
        // FE goes out as FE FD and FF as FE FE. The check is F2 because 0x10 + 0xFE + 0xFF =
        // 0x20D, whose low byte 0x0D plus 0xF2 gives 0xFF.
        QTest::newRow("FE and FF escaped") << 0x0010 << hex("feff") + zeros14 << 0xF2
                                           << hex("551000fefdfefe") + zeros14 + hex("f2");
        // Address bytes 23 and 01 plus data 00 to 0F sum to 0x9C, and 0x9C + 0x63 = 0xFF.
        QTest::newRow("counting data") << 0x0123 << hex("000102030405060708090a0b0c0d0e0f") << 0x63
                                       << hex("552301000102030405060708090a0b0c0d0e0f63");
        // Only the address byte 01 is nonzero, so the check is FE, which is itself escaped to FE
        // FD.
        QTest::newRow("check byte FE escaped") << 0x0001 << zeros16 << 0xFE
                                               << hex("550100") + zeros16 + hex("fefd");
        QTest::newRow("check byte FF escaped") << 0x0000 << zeros16 << 0xFF
                                               << hex("550000") + zeros16 + hex("fefe");
        QTest::newRow("55 inside goes as itself") << 0x0055 << zeros16 << 0xAA
                                                  << hex("555500") + zeros16 + hex("aa");
        // All 18 address and data bytes are FF and escaped. 18 × 0xFF = 4590, whose low byte is
        // 0xEE, so the check is 0x11; it goes unescaped, giving a 38-byte wire.
        QByteArray ffWire = hex("55");
        for (int k = 0; k < 18; ++k)
            ffWire += hex("fefe");
        ffWire += hex("11");
        QTest::newRow("all FF") << 0xFFFF << QByteArray(16, char(0xFF)) << 0x11 << ffWire;
    }
    void frame()
    {
        QFETCH(int, address);
        QFETCH(QByteArray, data);
        QFETCH(int, check);
        QFETCH(QByteArray, wire);

        const ImageBlock block = makeBlock(address, data);
        const auto logical = BlockFrameBytes(block);
        QCOMPARE(int(logical[0]), address & 0xFF);
        QCOMPARE(int(logical[1]), address >> 8);
        QCOMPARE(int(logical[18]), check);
        unsigned sum = 0;
        for (Byte b : logical)
            sum += b;
        // Every logical frame, check byte included, sums to 255 modulo 256.
        QCOMPARE(sum % 256, 255u);

        const QByteArray sent = BlockFrameWire(block);
        QCOMPARE(sent.toHex(' '), wire.toHex(' '));
        // 20 bytes when nothing is escaped (the leading 55 plus 19 logical bytes), and up to 39
        // when every logical byte is escaped.
        QVERIFY(sent.size() >= 20 && sent.size() <= 39);
    }

    void resetAnswer_data()
    {
        QTest::addColumn<QByteArray>("waiting");
        QTest::addColumn<bool>("good");
        // Only the size and the last byte matter: exactly four bytes ending in 3C, whatever the
        // first three are.
        QTest::newRow("four bytes ending 3C") << hex("0000003c") << true;
        QTest::newRow("any four ending 3C") << hex("15ea003c") << true;
        QTest::newRow("five bytes") << hex("0000003c00") << false;
        QTest::newRow("three bytes") << hex("00003c") << false;
        QTest::newRow("3C first") << hex("3c000000") << false;
        QTest::newRow("nothing") << QByteArray() << false;
    }
    void resetAnswer()
    {
        QFETCH(QByteArray, waiting);
        QFETCH(bool, good);
        QCOMPARE(IsSecondaryResetAnswer(waiting), good);
    }

    void blockAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("accepted");
        // Only the first byte is judged: it must be 3C, and anything after it is ignored.
        QTest::newRow("3C") << hex("3c") << true;
        QTest::newRow("3C and more") << hex("3c00") << true;
        QTest::newRow("C3") << hex("c3") << false;
        QTest::newRow("00 3C") << hex("003c") << false;
        QTest::newRow("nothing") << QByteArray() << false;
    }
    void blockAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, accepted);
        QCOMPARE(IsSecondaryBlockAccepted(answer), accepted);
    }
};

QTEST_GUILESS_MAIN(SecondaryFrames)
#include "tst_secondary_frames.moc"
