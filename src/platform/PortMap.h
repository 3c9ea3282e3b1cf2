#pragma once
#include <functional>
#include <memory>

#include <QMap>
#include <QString>
#include <QStringList>

#include "Session.h"
#include "SerialPort.h"

namespace orv {

// The same type as the link control's PortFactory: port index 0..15 -> the port for COM index + 1.
using PortFactory = std::function<std::unique_ptr<SerialPort>(int index)>;

// What the host knows about one serial device; ids are -1 and texts empty when it does not know.
struct HostPort {
    QString device;       // "/dev/ttyUSB0"
    int vendorId = -1;    // USB vendor id
    int productId = -1;   // USB product id
    QString serialNumber; // the adapter's serial number
    QString manufacturer;
    QString description;
    QString byIdPath;     // the stable "/dev/serial/by-id/..." link to the device, if any
};

// "VVVV:PPPP" in lower-case hexadecimal, or "" when the ids are unknown.
QString UsbIds(const HostPort &port);

// One [Ports] entry resolved: the device, or why there is none.
struct PortResolution {
    QString device;
    QString problem;
};

// A [Ports] entry against the host's ports: a "/dev/serial/by-id/..." path is the device its link
// names; "usb:VVVV:PPPP[:SERIAL]" (hexadecimal ids) the one adapter with those ids (and serial
// number); anything else is a device path as it stands. Two adapters matching usb ids is a
// problem naming both, never a silent pick.
PortResolution ResolvePortEntry(const QString &entry, const QList<HostPort> &ports);

// Which host device each COM number 1..16 stands for.
class PortMap {
public:
    PortMap() = default;
    explicit PortMap(QMap<int, QString> devices, QMap<int, QString> problems = {})
        : m_devices(std::move(devices)), m_problems(std::move(problems)) {}

    // [Ports] entries of the settings win; without any, the host's serial devices in a stable
    // order (COM1 is the first); on Windows COM<n> is itself.
    static PortMap FromSettings(const AppSettings &settings);
    static PortMap FromSettings(const AppSettings &settings, const QList<HostPort> &hostPorts);
    // The host's serial ports with their USB identity and stable by-id links.
    static QList<HostPort> HostPorts();
    // The host's serial devices (USB adapters included): ttyS*, ttyUSB*, ttyACM*, then the rest,
    // each group in natural order (ttyUSB2 before ttyUSB10).
    static QStringList HostSerialDevices();
    // The stable order used above, for any list of device paths.
    static QStringList SortedDevices(QStringList devices);

    QString deviceFor(int comNumber) const { return m_devices.value(comNumber); }
    const QMap<int, QString> &devices() const { return m_devices; }
    // Why a [Ports] entry gave no device ("" when it did, or when there was no entry).
    QString problemFor(int comNumber) const { return m_problems.value(comNumber); }

private:
    QMap<int, QString> m_devices;
    QMap<int, QString> m_problems;
};

// The ports of the desktop tool and the command line: QSerialPort on the mapped devices.
PortFactory MakeSerialPortFactory(const AppSettings &settings);
PortFactory MakeSerialPortFactory(std::shared_ptr<const PortMap> map);

} // namespace orv
