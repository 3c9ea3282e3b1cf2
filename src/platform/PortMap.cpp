#include "PortMap.h"

#include <algorithm>

#include <QRegularExpression>
#include <QSerialPortInfo>

#include "QtSerialPort.h"

namespace orv {

namespace {

// Built-in ports first, then USB adapters, then everything else.
int groupOf(const QString &name)
{
    if (name.startsWith(QLatin1String("ttyS")))
        return 0;
    if (name.startsWith(QLatin1String("ttyUSB")))
        return 1;
    if (name.startsWith(QLatin1String("ttyACM")))
        return 2;
    return 3;
}

// Splits "ttyUSB10" into "ttyUSB" and 10 so that numbers compare as numbers.
std::pair<QString, long long> naturalKey(const QString &name)
{
    static const QRegularExpression tail(QStringLiteral("^(.*?)([0-9]+)$"));
    const auto m = tail.match(name);
    if (!m.hasMatch())
        return {name, -1};
    return {m.captured(1), m.captured(2).toLongLong()};
}

QString baseName(const QString &path)
{
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

QStringList PortMap::SortedDevices(QStringList devices)
{
    std::stable_sort(devices.begin(), devices.end(), [](const QString &a, const QString &b) {
        const QString na = baseName(a), nb = baseName(b);
        const int ga = groupOf(na), gb = groupOf(nb);
        if (ga != gb)
            return ga < gb;
        const auto ka = naturalKey(na), kb = naturalKey(nb);
        if (ka.first != kb.first)
            return ka.first < kb.first;
        if (ka.second != kb.second)
            return ka.second < kb.second;
        return a < b;
    });
    return devices;
}

QStringList PortMap::HostSerialDevices()
{
    QStringList devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        devices << info.systemLocation();
    devices.removeDuplicates();
    return SortedDevices(devices);
}

PortMap PortMap::FromSettings(const AppSettings &settings)
{
    QMap<int, QString> devices;
    for (auto it = settings.Ports.begin(); it != settings.Ports.end(); ++it)
        if (it.key() >= 1 && it.key() <= PortCount && !it.value().trimmed().isEmpty())
            devices.insert(it.key(), it.value().trimmed());
    if (!devices.isEmpty())
        return PortMap(devices);
#ifdef Q_OS_WIN
    for (int com = 1; com <= PortCount; ++com)
        devices.insert(com, QStringLiteral("COM%1").arg(com));
#else
    const QStringList host = HostSerialDevices();
    for (int i = 0; i < host.size() && i < PortCount; ++i)
        devices.insert(i + 1, host[i]);
#endif
    return PortMap(devices);
}

PortFactory MakeSerialPortFactory(std::shared_ptr<const PortMap> map)
{
    return [map](int index) -> std::unique_ptr<SerialPort> {
        auto port = std::make_unique<QtSerialPort>(map);
        port->setCommPort(index + 1); // so the device shows before the first search
        return port;
    };
}

PortFactory MakeSerialPortFactory(const AppSettings &settings)
{
    return MakeSerialPortFactory(std::make_shared<const PortMap>(PortMap::FromSettings(settings)));
}

} // namespace orv
