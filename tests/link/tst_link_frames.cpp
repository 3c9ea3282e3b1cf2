// Byte-level rules of the link: command frames, acknowledges, identification replies, captions,
// and the model table.
#include <QtTest>

#include "CommandFrames.h"
#include "ModelTable.h"
#include "PortMap.h"
#include "QtSerialPort.h"

using namespace orv;

namespace {

// A bench with three USB adapters (two of one make) and a built-in port, as the host lists them.
QList<HostPort> BenchPorts()
{
    // Two adapters share ids 0403:6001 and differ only in serial number, which the shared-ids and
    // serial rows rely on. The third USB adapter has no serial. The built-in port carries -1 for
    // both ids and empty strings elsewhere, so no usb: entry or by-id path can match it.
    return {
        {"/dev/ttyUSB0", 0x0403, 0x6001, "A50285BI", "FTDI", "FT232R USB UART",
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
        {"/dev/ttyUSB1", 0x067b, 0x2303, "", "Prolific Technology Inc.", "USB-Serial Controller",
         "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0"},
        {"/dev/ttyUSB2", 0x0403, 0x6001, "A50285BJ", "FTDI", "FT232R USB UART",
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BJ-if00-port0"},
        {"/dev/ttyS0", -1, -1, "", "", "", ""},
    };
}
// Spaces are stripped before fromHex so rows can be written as spaced byte pairs such as "FF 44
// BD".
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
} // namespace

class LinkFrames : public QObject {
    Q_OBJECT
private slots:
    // Every frame here is three bytes: FF, the code, then a byte that makes the whole frame sum to
    // a multiple of 256.
    void commandFrame_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("restart") << 0x44 << hex("FF 44 BD");
        QTest::newRow("secondary link, emergency") << 0xFB << hex("FF FB 06");
        QTest::newRow("secondary link") << 0xFC << hex("FF FC 05");
        QTest::newRow("program mode") << 0x33 << hex("FF 33 CE");
        QTest::newRow("code 01") << 0x01 << hex("FF 01 00");
        QTest::newRow("code 00") << 0x00 << hex("FF 00 01");
    }
    void commandFrame()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, frame);
        QCOMPARE(CommandFrame(Byte(code)), frame);
        // The checksum rule is checked apart from the expected bytes. For restart, 0xFF + 0x44 +
        // 0xBD = 255 + 68 + 189 = 512, which is 0 modulo 256. For code 00 the last byte is 01, so
        // the sum is 256.
        int sum = 0;
        for (char c : frame)
            sum += Byte(c);
        QCOMPARE(sum % 256, 0);
    }

    // Only the first byte decides. F0 there is an acknowledge whatever follows, an F0 in second
    // place is not, and an empty reply is not.
    void acknowledge_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ack");
        QTest::newRow("F0") << hex("F0") << true;
        QTest::newRow("F0 then any byte") << hex("F0 37") << true;
        QTest::newRow("00 then F0") << hex("00 F0") << false;
        QTest::newRow("nothing") << QByteArray() << false;
        QTest::newRow("F1") << hex("F1") << false;
        QTest::newRow("0F") << hex("0F") << false;
    }
    void acknowledge()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, ack);
        QCOMPARE(IsAcknowledge(reply), ack);
    }

    // Each pair of ten-byte rows differs only in the last byte, and changing that byte flips both
    // results. Bytes past the tenth still check out but are not well formed, while a stray byte in
    // front shifts the ten and fails both tests.
    void identificationReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("checksOut");  // discovery's test: first ten bytes
        QTest::addColumn<bool>("wellFormed"); // exactly ten bytes that check out
        QTest::newRow("type 0, main 1.2") << hex("00 01 02 00 00 00 00 00 00 FE") << true << true;
        QTest::newRow("same, last byte FD") << hex("00 01 02 00 00 00 00 00 00 FD") << false << false;
        QTest::newRow("5160 3.17 2.5 0.0.0.42") << hex("00 03 11 02 05 00 00 00 2A BC") << true << true;
        QTest::newRow("same, last byte changed") << hex("00 03 11 02 05 00 00 00 2A BD") << false << false;
        QTest::newRow("no secondary") << hex("00 03 11 00 00 00 00 00 00 ED") << true << true;
        QTest::newRow("nine bytes") << hex("00 01 02 00 00 00 00 00 00") << false << false;
        QTest::newRow("eleven bytes") << hex("00 01 02 00 00 00 00 00 00 FE 55") << true << false;
        QTest::newRow("garbage first") << hex("55 00 01 02 00 00 00 00 00 00 FE") << false << false;
        QTest::newRow("empty") << QByteArray() << false << false;
    }
    void identificationReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, checksOut);
        QFETCH(bool, wellFormed);
        QCOMPARE(ReplyChecksOut(reply), checksOut);
        QCOMPARE(ReplyIsWellFormed(reply), wellFormed);
    }

    // The caption has two forms. When a secondary version is present it ends in a serial line
    // closed by CRLF. When there is none it reads "No Sec found" and "Ser. unknown" with no final
    // CRLF. A secondary version of 0.1 still counts as present, and a type with no model name
    // gives "Panel is " followed by nothing rather than a failure.
    void identityCaption_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("caption");
        QTest::newRow("long form") << hex("00 03 11 02 05 00 00 00 2A BC")
                                   << "Panel is Orvanta 5160\r\nMain code = 3.17\r\nSec code = 2.5\r\n"
                                      "Ser. = 0.0.0.42\r\n";
        QTest::newRow("short form") << hex("00 03 11 00 00 00 00 00 00 ED")
                                    << "Panel is Orvanta 5160\r\nMain code = 3.17\r\nNo Sec found\r\nSer. unknown";
        QTest::newRow("secondary 0.1 is a secondary") << hex("0C 01 00 00 01 01 02 03 04 E9")
                                                      << "Panel is Orvanta 5120\r\nMain code = 1.0\r\nSec code = 0.1\r\n"
                                                         "Ser. = 1.2.3.4\r\n";
        QTest::newRow("undefined type") << hex("07 FF 00 01 00 00 00 00 00 FA")
                                        << "Panel is \r\nMain code = 255.0\r\nSec code = 1.0\r\nSer. = 0.0.0.0\r\n";
    }
    void identityCaption()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, caption);
        // Captions are only expected for replies that check out, so each row first confirms that
        // its bytes are valid.
        QVERIFY(ReplyChecksOut(reply));
        QCOMPARE(IdentityCaption(reply), caption);
    }

    // Named types are 0 to 5 and 12 to 14. The rows at 6, 11, 15, 255 and -1 expect an empty
    // string, not an error.
    void modelName_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        const char *names[] = {"Orvanta 5160", "Orvanta 5161", "Orvanta 5162", "Orvanta 6160", "Orvanta 6161",
                               "Orvanta 6162"};
        for (int t = 0; t < 6; ++t)
            QTest::addRow("%d", t) << t << names[t];
        QTest::newRow("12") << 12 << "Orvanta 5120";
        QTest::newRow("13") << 13 << "Orvanta 5121";
        QTest::newRow("14") << 14 << "Orvanta 5122";
        for (int t : {-1, 6, 11, 15, 255})
            QTest::addRow("%d", t) << t << "";
    }
    void modelName()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QCOMPARE(ModelName(Integer(type)), name);
    }

    // Each panel type against every package type from -2 to 16: the family edges on both sides.
    void plateIsCompatible_data()
    {
        // A panel type is compatible only within its own family of three: {0,1,2}, {3,4,5} or
        // {12,13,14}. Types outside every family accept no package.
        QTest::addColumn<int>("panelType");
        QTest::addColumn<QList<int>>("packageTypes"); // the compatible ones
        const QList<int> f0{0, 1, 2}, f3{3, 4, 5}, f12{12, 13, 14};
        for (int t : {0, 2})
            QTest::addRow("%d", t) << t << f0;
        for (int t : {3, 5})
            QTest::addRow("%d", t) << t << f3;
        for (int t : {12, 14})
            QTest::addRow("%d", t) << t << f12;
        for (int t : {-1, 6, 11, 15, 255})
            QTest::addRow("%d", t) << t << QList<int>();
    }
    void plateIsCompatible()
    {
        QFETCH(int, panelType);
        QFETCH(QList<int>, packageTypes);
        // Both directions are checked: every listed package must match, and every other one from
        // -2 to 16 must not. The message names the package type that failed.
        for (int package = -2; package <= 16; ++package)
            QVERIFY2(PlateIsCompatible(Integer(panelType), Integer(package)) == packageTypes.contains(package),
                     qPrintable(QStringLiteral("package type %1").arg(package)));
    }

    void recordSettings()
    {
        // The record form pads with spaces to 16 characters. "38400,e,8,2" has 11, so 5 spaces
        // follow, and "115200,o,8,2" has 12, so it gets 4.
        QCOMPARE(RecordSettings(QStringLiteral("38400,e,8,2")), QStringLiteral("38400,e,8,2     "));
        QCOMPARE(RecordSettings(QStringLiteral("115200,o,8,2")).size(), 16);
    }

    // Only speed and parity vary between valid settings; data bits and stop bits come out as 8 and
    // 2 in every valid row. Trailing record padding is accepted. A bad parity letter, fewer than
    // four parts, empty text or a non-numeric speed each yield valid false.
    void lineSetting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::newRow("38400,n,8,2") << "38400,n,8,2" << true << 38400 << int(QSerialPort::NoParity);
        QTest::newRow("9600,e,8,2") << "9600,e,8,2" << true << 9600 << int(QSerialPort::EvenParity);
        QTest::newRow("115200,o,8,2") << "115200,o,8,2" << true << 115200 << int(QSerialPort::OddParity);
        QTest::newRow("padded record") << "38400,e,8,2     " << true << 38400 << int(QSerialPort::EvenParity);
        QTest::newRow("bad parity") << "9600,x,8,2" << false << 0 << 0;
        QTest::newRow("too few parts") << "9600,n,8" << false << 0 << 0;
        QTest::newRow("empty") << "" << false << 0 << 0;
        QTest::newRow("speed not a number") << "fast,n,8,2" << false << 0 << 0;
    }
    void lineSetting()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const SerialLineSetting s = ParseSerialLineSetting(text);
        QCOMPARE(s.valid, valid);
        // For invalid rows nothing beyond valid is compared, so baud and parity are not fetched.
        if (!valid)
            return;
        QFETCH(int, baud);
        QFETCH(int, parity);
        QCOMPARE(int(s.baud), baud);
        QCOMPARE(int(s.parity), parity);
        QCOMPARE(s.dataBits, QSerialPort::Data8);
        QCOMPARE(s.stopBits, QSerialPort::TwoStop);
    }

    void deviceOrder()
    {
        // Devices are ordered by family first (ttyS, then ttyUSB, then ttyACM, then rfcomm) and by
        // number within a family. So ttyS2 precedes ttyS10, although as plain text it would follow
        // it.
        const QStringList sorted = PortMap::SortedDevices(
            {"/dev/ttyUSB10", "/dev/ttyACM0", "/dev/ttyS1", "/dev/ttyUSB2", "/dev/rfcomm0", "/dev/ttyS0", "/dev/ttyS10",
             "/dev/ttyS2"});
        QCOMPARE(sorted, QStringList({"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB2",
                                      "/dev/ttyUSB10", "/dev/ttyACM0", "/dev/rfcomm0"}));
    }

    void portsEntriesWin()
    {
        AppSettings s;
        // Entries are given per COM number and need not appear in any host list: the
        // pseudo-terminal path is taken as written.
        s.Ports.insert(3, QStringLiteral("/dev/pts/7"));
        s.Ports.insert(16, QStringLiteral("/dev/ttyUSB0"));
        const PortMap map = PortMap::FromSettings(s);
        QCOMPARE(map.deviceFor(3), QStringLiteral("/dev/pts/7"));
        QCOMPARE(map.deviceFor(16), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(map.deviceFor(1), QString()); // with [Ports] given, nothing else is guessed
    }

    // Four entry forms are covered. A by-id path is resolved through the host list. usb:VVVV:PPPP
    // is matched on ids regardless of case, and may carry a serial to pick one of two twins. A
    // plain device path is trimmed and accepted even when unlisted. Any failure gives no device
    // plus a problem text naming the cause. Shared ids name both devices and ask for a serial
    // number, and ids with three hex digits cite the expected form.
    void portEntryResolution_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("problemNames"); // what the problem must name; empty: none
        const QString idA = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        QTest::newRow("by-id path") << idA << "/dev/ttyUSB0" << QStringList{};
        QTest::newRow("by-id path not plugged in")
            << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_QQQ-if00-port0" << QString()
            << QStringList{"usb-FTDI_FT232R_USB_UART_QQQ-if00-port0", "not plugged in"};
        QTest::newRow("usb ids of one adapter") << "usb:067b:2303" << "/dev/ttyUSB1" << QStringList{};
        QTest::newRow("usb ids in capitals") << "USB:067B:2303" << "/dev/ttyUSB1" << QStringList{};
        QTest::newRow("usb ids with serial") << "usb:0403:6001:A50285BJ" << "/dev/ttyUSB2" << QStringList{};
        QTest::newRow("usb ids shared by two adapters")
            << "usb:0403:6001" << QString() << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB2", "serial number"};
        QTest::newRow("usb ids of no adapter") << "usb:1a86:7523" << QString() << QStringList{"usb:1a86:7523"};
        QTest::newRow("serial of no adapter") << "usb:0403:6001:NOSUCH" << QString() << QStringList{"NOSUCH"};
        QTest::newRow("usb ids malformed") << "usb:403:6001" << QString() << QStringList{"usb:VVVV:PPPP"};
        QTest::newRow("device path") << "/dev/ttyS0" << "/dev/ttyS0" << QStringList{};
        QTest::newRow("device path the host does not list") << " /dev/pts/7 " << "/dev/pts/7" << QStringList{};
    }
    void portEntryResolution()
    {
        QFETCH(QString, entry);
        QFETCH(QString, device);
        QFETCH(QStringList, problemNames);
        const PortResolution r = ResolvePortEntry(entry, BenchPorts());
        QCOMPARE(r.device, device);
        // An empty name list means no problem may be reported; otherwise each listed fragment must
        // appear in the problem text.
        QCOMPARE(r.problem.isEmpty(), problemNames.isEmpty());
        for (const QString &name : problemNames)
            QVERIFY2(r.problem.contains(name), qPrintable(r.problem));
    }

    void comNumberFollowsTheAdapter()
    {
        AppSettings s;
        s.Ports.insert(1, QStringLiteral("usb:067b:2303"));
        s.Ports.insert(2, QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
        s.Ports.insert(3, QStringLiteral("usb:1a86:7523"));
        QList<HostPort> today = BenchPorts();
        // Plugged into other sockets today: the kernel numbers the adapters the other way round.
        std::swap(today[0].device, today[1].device);
        // The adapters keep their ids and by-id paths but trade device names, so both entries
        // follow their adapter: COM1's ids now sit on ttyUSB0 and COM2's by-id path on ttyUSB1.
        const PortMap map = PortMap::FromSettings(s, today);
        QCOMPARE(map.deviceFor(1), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(map.deviceFor(2), QStringLiteral("/dev/ttyUSB1"));
        // COM3's ids match no adapter, so it has no device, and opening it fails with a message
        // that names the missing adapter.
        QCOMPARE(map.deviceFor(3), QString());

        // The port says why it has no device.
        QtSerialPort port(std::make_shared<const PortMap>(map));
        port.setCommPort(3);
        port.setSettings(QStringLiteral("38400,n,8,2"));
        port.open();
        QVERIFY(!port.isOpen());
        QVERIFY2(port.openFailure().contains(QLatin1String("no adapter usb:1a86:7523")), qPrintable(port.openFailure()));
    }

    void unmappedComNumberFailsQuietly()
    {
        // Only COM2 is mapped, and to a path that does not exist. COM1 fails for lack of a mapping
        // and COM2 for lack of a device, and both failures start with "absent".
        auto map = std::make_shared<const PortMap>(QMap<int, QString>{{2, QStringLiteral("/dev/orvanta-no-such")}});
        QtSerialPort unmapped(map);
        unmapped.setCommPort(1);
        unmapped.setSettings(QStringLiteral("38400,n,8,2"));
        unmapped.open();
        QVERIFY(!unmapped.isOpen());
        QVERIFY(unmapped.openFailure().startsWith(QLatin1String("absent")));
        unmapped.close(); // harmless on a closed port

        QtSerialPort missing(map);
        missing.setCommPort(2);
        missing.setSettings(QStringLiteral("38400,n,8,2"));
        missing.open();
        QVERIFY(!missing.isOpen());
        // The mapped path is still reported as the device name after the failed open. Reads on the
        // closed port give zero bytes waiting and an empty array.
        QCOMPARE(missing.deviceName(), QStringLiteral("/dev/orvanta-no-such"));
        QVERIFY2(missing.openFailure().startsWith(QLatin1String("absent")), qPrintable(missing.openFailure()));
        QCOMPARE(missing.bytesWaiting(), 0);
        QVERIFY(missing.readAll().isEmpty());
    }
};

QTEST_GUILESS_MAIN(LinkFrames)
#include "tst_link_frames.moc"
