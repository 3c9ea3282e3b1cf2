// What `orvanta-cli ports` shows of a port and its adapter, as text and as JSON.
#include <QtTest>

#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "CliPorts.h"
#include "LowLatency.h"
#include "QtSerialPort.h"

using namespace orv;
using namespace orv::cli;

// Checks three things. The formatting of fixed port reports as text and JSON. The lookup of an
// adapter's identity and its sysfs mode in a fake tree. The report of a real pseudo-terminal
// opened through QtSerialPort.
class CliPortsTest : public QObject {
    Q_OBJECT
private slots:
    // Each row picks one report from Reports() by index and gives every line PortLines must print.
    // The first line holds the COM number, the device, and "opens" or "does not open: " followed
    // by the failure. Indented lines follow only for what is known: the USB identity, the by-id
    // path and the latency mode.
    void lines_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("USB adapter") << 0 << QStringList{
            "COM1   /dev/ttyUSB0         opens",
            "      usb 0403:6001, serial A50285BI, FTDI, FT232R USB UART",
            "      /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
            "      low latency on, latency timer 1 ms"};
        // Vendor and product -1 print no usb line, and an unset low latency and timer print no
        // latency line, so a refused port is one line.
        QTest::newRow("built-in port refused") << 1 << QStringList{
            "COM2   /dev/ttyS0           does not open: permission denied (add the user to the "
            "dialout group: sudo usermod -aG dialout $USER, then log in again)"};
        // An empty device prints as "-", and the failure text follows "does not open: " unchanged.
        QTest::newRow("no device") << 2 << QStringList{"COM3   -                    does not open: absent: no device for COM3"};
        // An empty identity prints neither the usb nor the by-id line, but the known mode (off, 16
        // ms) still gets its line.
        QTest::newRow("adapter refusing low latency") << 3 << QStringList{
            "COM4   /dev/ttyUSB1         opens", "      low latency off, latency timer 16 ms"};
    }
    void lines()
    {
        QFETCH(int, row);
        QFETCH(QStringList, lines);
        // PortLines takes one report and returns its lines in print order.
        QCOMPARE(PortLines(Reports().at(row)), lines);
    }

    // Compact JSON lists keys alphabetically, as QJsonObject keeps them sorted. Every field is
    // present: unknown ones are null, not left out. Vendor and product ids are four-digit hex
    // strings, and a holder PID of 0 is null.
    void json()
    {
        QCOMPARE(QJsonDocument(PortJson(Reports().at(0))).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"busy_pid":null,"by_id":"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",)"
                            R"("com":1,"description":"FT232R USB UART","device":"/dev/ttyUSB0","failure":null,)"
                            R"("latency_timer":1,"low_latency":true,)"
                            R"("manufacturer":"FTDI","opens":true,"product_id":"6001","serial_number":"A50285BI",)"
                            R"("vendor_id":"0403"})"));
        QCOMPARE(QJsonDocument(PortJson(Reports().at(2))).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"busy_pid":null,"by_id":null,"com":3,"description":null,"device":null,)"
                            R"("failure":"absent: no device for COM3","latency_timer":null,"low_latency":null,)"
                            R"("manufacturer":null,"opens":false,)"
                            R"("product_id":null,"serial_number":null,"vendor_id":null})"));
        // A device in another instance's job: never opened, its holder named.
        const PortReport busy{5, "/dev/ttyUSB2", {}, false, "busy (orvanta-update process 4242 is using it)",
                              std::nullopt, std::nullopt, 4242};
        // A known holder's PID is the one field that becomes a number here, and it is quoted in
        // the failure text too.
        QCOMPARE(QJsonDocument(PortJson(busy)).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"busy_pid":4242,"by_id":null,"com":5,"description":null,"device":"/dev/ttyUSB2",)"
                            R"x("failure":"busy (orvanta-update process 4242 is using it)","latency_timer":null,)x"
                            R"("low_latency":null,"manufacturer":null,"opens":false,)"
                            R"("product_id":null,"serial_number":null,"vendor_id":null})"));
        // Busy, its holder not known yet: no number stands in for the PID.
        const PortReport unknown{5, "/dev/ttyUSB2", {}, false, "busy", std::nullopt, std::nullopt, -1};
        // A PID of -1 is null, like the 0 in Reports().
        QCOMPARE(QJsonDocument(PortJson(unknown)).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"busy_pid":null,"by_id":null,"com":5,"description":null,"device":"/dev/ttyUSB2",)"
                            R"("failure":"busy","latency_timer":null,"low_latency":null,"manufacturer":null,"opens":false,)"
                            R"("product_id":null,"serial_number":null,"vendor_id":null})"));
    }

    // IdentityOf finds the entry whose device path matches. A path not in the list, or an empty
    // path, gives a default identity whose device is empty.
    void identityByDevice()
    {
        // HostPort fields in order: device, vendor id, product id, serial number, manufacturer,
        // description, by-id path; -1 marks an id a built-in port lacks.
        const QList<HostPort> host{{"/dev/ttyUSB0", 0x0403, 0x6001, "A1", "FTDI", "UART", ""},
                                   {"/dev/ttyS0", -1, -1, "", "", "", ""}};
        QCOMPARE(IdentityOf(QStringLiteral("/dev/ttyUSB0"), host).serialNumber, QStringLiteral("A1"));
        QCOMPARE(IdentityOf(QStringLiteral("/dev/pts/7"), host).device, QString());
        QCOMPARE(IdentityOf(QString(), host).device, QString());
    }

    // What the kernel shows under /sys/class/tty/<name>/device, in a directory of the test's own.
    void sysfs_data()
    {
        // Each row is a device path with the timer and USB answers expected from the tree that
        // sysfs() builds.
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("timerMs"); // -1: none shown
        QTest::addColumn<bool>("usb");
        QTest::newRow("FTDI adapter") << "/dev/ttyUSB0" << 16 << true;
        QTest::newRow("FTDI adapter in low-latency mode") << "/dev/ttyUSB1" << 1 << true;
        // No latency_timer file gives no timer, but the usb-serial bus still counts as USB.
        QTest::newRow("adapter without a timer") << "/dev/ttyUSB2" << -1 << true;
        // A device whose subsystem is the plain usb bus is USB serial too.
        QTest::newRow("modem-class adapter") << "/dev/ttyACM0" << -1 << true;
        QTest::newRow("built-in port") << "/dev/ttyS0" << -1 << false;
        // The file exists but "x\n" is not a number, so no timer.
        QTest::newRow("timer unreadable") << "/dev/ttyUSB3" << -1 << true;
        // ttyUSB9 is never created, so both answers are negative.
        QTest::newRow("not in sysfs") << "/dev/ttyUSB9" << -1 << false;
        QTest::newRow("no device") << "" << -1 << false;
    }
    void sysfs()
    {
        QFETCH(QString, device);
        QFETCH(int, timerMs);
        QFETCH(bool, usb);
        QTemporaryDir sys;
        QVERIFY(sys.isValid());
        const QString root = sys.path();
        // Builds root/class/tty/<name>/device with a relative subsystem link. From the link's own
        // directory, four ".." steps climb device, <name>, tty and class. For ttyS0 that resolves
        // to root/bus/serial8250.
        auto tty = [&](const char *name, const char *bus, const QByteArray &timer) {
            const QString dir = root + QStringLiteral("/class/tty/") + QLatin1String(name) + QStringLiteral("/device");
            QVERIFY(QDir().mkpath(dir) && QDir().mkpath(root + QStringLiteral("/bus/") + QLatin1String(bus)));
            QVERIFY(QFile::link(QStringLiteral("../../../../bus/") + QLatin1String(bus), dir + QStringLiteral("/subsystem")));
            // A null QByteArray writes no latency_timer file; a non-null one is written as the
            // file's whole content.
            if (timer.isNull())
                return;
            QFile f(dir + QStringLiteral("/latency_timer"));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(timer) == timer.size());
        };
        tty("ttyUSB0", "usb-serial", "16\n");
        tty("ttyUSB1", "usb-serial", "1\n");
        tty("ttyUSB2", "usb-serial", QByteArray());
        tty("ttyUSB3", "usb-serial", "x\n");
        tty("ttyACM0", "usb", QByteArray());
        tty("ttyS0", "serial8250", QByteArray());

        // Both functions take the tree's root as an argument, so the test reads its temporary
        // directory and not the machine's sysfs.
        const std::optional<int> timer = LatencyTimerMs(device, root);
        QCOMPARE(timer.value_or(-1), timerMs);
        QCOMPARE(IsUsbSerial(device, root), usb);
    }

    // A pseudo-terminal has neither mode nor timer: both unknown, and it opens as before.
    void pseudoTerminal()
    {
        // grantpt and unlockpt must succeed before the slave named by ptsname can be opened.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const QString pts = QString::fromLocal8Bit(::ptsname(master));
        // COM1 maps to the slave side, so the port opens a device that has no sysfs entry.
        auto map = std::make_shared<const PortMap>(QMap<int, QString>{{1, pts}});
        QtSerialPort port(map);
        port.setCommPort(1);
        port.setSettings(QStringLiteral("38400,n,8,2"));
        port.open();
        QVERIFY2(port.isOpen(), qPrintable(port.openFailure()));

        const PortReport report = ReportOf(port, {});
        QCOMPARE(report.device, pts);
        QVERIFY(report.opens);
        // Both optionals are empty, not false or zero.
        QVERIFY(!report.lowLatency);
        QVERIFY(!report.latencyTimerMs);
        const QJsonObject json = PortJson(report);
        // The keys stay present with null values, as for a port that does not open.
        QVERIFY(json.contains("low_latency") && json.value("low_latency").isNull());
        QVERIFY(json.contains("latency_timer") && json.value("latency_timer").isNull());
        // With no mode known, the report prints only its first line.
        QCOMPARE(PortLines(report).size(), 1);
        // The port is closed before the master, so the slave is not left open on a closed master.
        port.close();
        ::close(master);
    }

private:
    // Fields in order: COM number, device, identity, opens, failure, low latency, latency timer
    // ms, holder PID. Each entry has PID 0, which the JSON shows as null.
    static QList<PortReport> Reports()
    {
        return {
            {1, "/dev/ttyUSB0",
             {"/dev/ttyUSB0", 0x0403, 0x6001, "A50285BI", "FTDI", "FT232R USB UART",
              "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
             true, "", true, 1, 0},
            {2, "/dev/ttyS0", {"/dev/ttyS0", -1, -1, "", "", "", ""}, false,
             "permission denied (add the user to the dialout group: sudo usermod -aG dialout "
             "$USER, then log in again)", std::nullopt, std::nullopt, 0},
            {3, "", {}, false, "absent: no device for COM3", std::nullopt, std::nullopt, 0},
            {4, "/dev/ttyUSB1", {}, true, "", false, 16, 0},
        };
    }
};

QTEST_GUILESS_MAIN(CliPortsTest)
#include "tst_cli_ports.moc"
