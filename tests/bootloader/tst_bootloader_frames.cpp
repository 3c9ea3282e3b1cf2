// Byte-level rules of the bootloader: block frames, check bytes, acknowledges.
#include <QtTest>

#include "BootloaderAcknowledge.h"
#include "MainBlockFrame.h"

using namespace orv;

namespace {
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// Adds every byte as unsigned and keeps the low 8 bits, giving the sum modulo 256 that a whole
// frame must bring to 1.
unsigned byteSum(const QByteArray &bytes)
{
    unsigned sum = 0;
    for (char c : bytes)
        sum += Byte(c);
    return sum & 0xFF;
}
} // namespace

class BootloaderFrames : public QObject {
    Q_OBJECT
private slots:
    void blockFrame_data()
    {
        QTest::addColumn<int>("fill");    // -1: image byte = address & FF
        QTest::addColumn<int>("address");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("check");

        // Each check makes the frame's bytes sum to 1 modulo 256. 128 bytes of FF sum to 0x7F80,
        // low byte 0x80, so the check is 0x81. The head 3D 80 sums to 0xBD, so zeros there need
        // 0x44. Counting bytes 80..FF sum to 0x5FC0; with the head's 0x80 the low byte is 0x40, so
        // the check is 0xC1.
        QTest::newRow("all FF at 0000") << 0xFF << 0x0000 << hex("0000") << 0x81;
        QTest::newRow("zeros at 0100") << 0x00 << 0x0100 << hex("0100") << 0x00;
        QTest::newRow("zeros at top 3D80") << 0x00 << 0x3D80 << hex("3d80") << 0x44;
        QTest::newRow("counting at 0080") << -1 << 0x0080 << hex("0080") << 0xC1;
    }
    void blockFrame()
    {
        QFETCH(int, fill);
        QFETCH(int, address);
        QFETCH(QByteArray, head);
        QFETCH(int, check);

        std::array<Byte, MainImageSize> image{};
        for (int a = 0; a < MainImageSize; ++a)
            image[a] = fill < 0 ? Byte(a) : Byte(fill);
        // The frame is the two address bytes, high byte first, then the 128 image bytes from that
        // address, then the check byte at index 130.
        const QByteArray frame = MainBlockFrame(image, address);

        QCOMPARE(frame.size(), MainBlockFrameSize);
        QCOMPARE(frame.left(2), head);
        QCOMPARE(frame.mid(2, 128),
                 QByteArray(reinterpret_cast<const char *>(image.data() + address), 128));
        QCOMPARE(int(Byte(frame[130])), check);
        QCOMPARE(byteSum(frame), 1u); // sums to 1, not 0
    }

    void checkByteOfBytesSummingToOne()
    {
        // 0x01 alone already sums to 1 and gets check 0. Adding 0xFF makes 0x100, low byte 0, so
        // the check becomes 1. The check is therefore 1 minus the sum, modulo 256.
        QByteArray bytes(130, '\0');
        bytes[0] = 0x01;
        QCOMPARE(int(MainBlockCheckByte(bytes)), 0);
        bytes[1] = char(0xFF);
        QCOMPARE(int(MainBlockCheckByte(bytes)), 1);
    }

    void acknowledge_data()
    {
        QTest::addColumn<QByteArray>("waiting");
        QTest::addColumn<bool>("sole");    // rule of "STRT" and "BLOK"
        QTest::addColumn<bool>("leading"); // rule of "REST" and block frames
        // A sole acknowledge is exactly one F0 byte. A leading one only needs F0 first, whatever
        // follows it, so empty input passes neither rule.
        QTest::newRow("F0") << hex("f0") << true << true;
        QTest::newRow("F0 then a stray byte") << hex("f000") << false << true;
        QTest::newRow("F0 F0") << hex("f0f0") << false << true;
        QTest::newRow("00 then F0") << hex("00f0") << false << false;
        QTest::newRow("other byte") << hex("0f") << false << false;
        QTest::newRow("nothing") << QByteArray() << false << false;
    }
    void acknowledge()
    {
        QFETCH(QByteArray, waiting);
        QFETCH(bool, sole);
        QFETCH(bool, leading);
        QCOMPARE(IsSoleAcknowledge(waiting), sole);
        QCOMPARE(IsLeadingAcknowledge(waiting), leading);
    }

    void commands()
    {
        // Each command is the four ASCII letters of its name.
        QCOMPARE(StrtCommand, hex("53545254"));
        QCOMPARE(BlokCommand, hex("424c4f4b"));
        QCOMPARE(RestCommand, hex("52455354"));
    }
};

QTEST_GUILESS_MAIN(BootloaderFrames)
#include "tst_bootloader_frames.moc"
