// What `orvanta-cli ports` shows of a port and its adapter, as text and as JSON.
#include <QtTest>

#include <QJsonDocument>

#include "CliPorts.h"

using namespace orv;
using namespace orv::cli;

class CliPortsTest : public QObject {
    Q_OBJECT
private slots:
    void lines_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("USB adapter") << 0 << QStringList{
            "COM1   /dev/ttyUSB0         opens",
            "      usb 0403:6001, serial A50285BI, FTDI, FT232R USB UART",
            "      /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};
        QTest::newRow("built-in port refused") << 1 << QStringList{
            "COM2   /dev/ttyS0           does not open: permission denied (add the user to the "
            "dialout group: sudo usermod -aG dialout $USER, then log in again)"};
        QTest::newRow("no device") << 2 << QStringList{"COM3   -                    does not open: absent: no device for COM3"};
    }
    void lines()
    {
        QFETCH(int, row);
        QFETCH(QStringList, lines);
        QCOMPARE(PortLines(Reports().at(row)), lines);
    }

    void json()
    {
        QCOMPARE(QJsonDocument(PortJson(Reports().at(0))).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"byId":"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",)"
                            R"("com":1,"description":"FT232R USB UART","device":"/dev/ttyUSB0","failure":null,)"
                            R"("manufacturer":"FTDI","opens":true,"productId":"6001","serialNumber":"A50285BI",)"
                            R"("vendorId":"0403"})"));
        QCOMPARE(QJsonDocument(PortJson(Reports().at(2))).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"byId":null,"com":3,"description":null,"device":null,)"
                            R"("failure":"absent: no device for COM3","manufacturer":null,"opens":false,)"
                            R"("productId":null,"serialNumber":null,"vendorId":null})"));
    }

    void identityByDevice()
    {
        const QList<HostPort> host{{"/dev/ttyUSB0", 0x0403, 0x6001, "A1", "FTDI", "UART", ""},
                                   {"/dev/ttyS0", -1, -1, "", "", "", ""}};
        QCOMPARE(IdentityOf(QStringLiteral("/dev/ttyUSB0"), host).serialNumber, QStringLiteral("A1"));
        QCOMPARE(IdentityOf(QStringLiteral("/dev/pts/7"), host).device, QString());
        QCOMPARE(IdentityOf(QString(), host).device, QString());
    }

private:
    static QList<PortReport> Reports()
    {
        return {
            {1, "/dev/ttyUSB0",
             {"/dev/ttyUSB0", 0x0403, 0x6001, "A50285BI", "FTDI", "FT232R USB UART",
              "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
             true, ""},
            {2, "/dev/ttyS0", {"/dev/ttyS0", -1, -1, "", "", "", ""}, false,
             "permission denied (add the user to the dialout group: sudo usermod -aG dialout "
             "$USER, then log in again)"},
            {3, "", {}, false, "absent: no device for COM3"},
        };
    }
};

QTEST_GUILESS_MAIN(CliPortsTest)
#include "tst_cli_ports.moc"
