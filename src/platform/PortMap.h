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

// Which host device each COM number 1..16 stands for.
class PortMap {
public:
    PortMap() = default;
    explicit PortMap(QMap<int, QString> devices) : m_devices(std::move(devices)) {}

    // [Ports] entries of the settings win; without any, the host's serial devices in a stable
    // order (COM1 is the first); on Windows COM<n> is itself.
    static PortMap FromSettings(const AppSettings &settings);
    // The host's serial devices (USB adapters included): ttyS*, ttyUSB*, ttyACM*, then the rest,
    // each group in natural order (ttyUSB2 before ttyUSB10).
    static QStringList HostSerialDevices();
    // The stable order used above, for any list of device paths.
    static QStringList SortedDevices(QStringList devices);

    QString deviceFor(int comNumber) const { return m_devices.value(comNumber); }
    const QMap<int, QString> &devices() const { return m_devices; }

private:
    QMap<int, QString> m_devices;
};

// The ports of the desktop tool and the command line: QSerialPort on the mapped devices.
PortFactory MakeSerialPortFactory(const AppSettings &settings);
PortFactory MakeSerialPortFactory(std::shared_ptr<const PortMap> map);

} // namespace orv
