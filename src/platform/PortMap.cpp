/*
 * Maps COM numbers 1..PortCount to host serial devices. HostPorts pairs each device from
 * HostSerialDevices with its QSerialPortInfo details and its udev by-id link, and SortedDevices
 * fixes the order by group, stem and number. FromSettings resolves each [Ports] entry through
 * ResolvePortEntry, keeping any problem text per COM number. Only when no usable entry exists does
 * it fill the map from the host's ports, or from COM<n> on Windows. MakeSerialPortFactory hands
 * one shared, immutable map to every QtSerialPort it makes.
 */
#include "PortMap.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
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
    // The lazy stem leaves the whole trailing digit run to the number: "ttyUSB10" gives ("ttyUSB",
    // 10). A name with no trailing digits keys as itself with -1, so "ttyX" sorts before "ttyX0".
    static const QRegularExpression tail(QStringLiteral("^(.*?)([0-9]+)$"));
    const auto m = tail.match(name);
    if (!m.hasMatch())
        return {name, -1};
    return {m.captured(1), m.captured(2).toLongLong()};
}

QString baseName(const QString &path)
{
    // A path with no slash is already a base name and comes back whole.
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

QString UsbIds(const HostPort &port)
{
    // Both ids must be known: vendor 0x1a with product 0x2b gives "001a:002b", and a known vendor
    // with an unknown product gives "".
    if (port.vendorId < 0 || port.productId < 0)
        return {};
    return QStringLiteral("%1:%2").arg(port.vendorId, 4, 16, QLatin1Char('0')).arg(port.productId, 4, 16, QLatin1Char('0'));
}

PortResolution ResolvePortEntry(const QString &entry, const QList<HostPort> &ports)
{
    const QString text = entry.trimmed();
    static const QRegularExpression usb(QStringLiteral("^usb:([0-9a-f]{4}):([0-9a-f]{4})(?::(.+))?$"),
                                        QRegularExpression::CaseInsensitiveOption);
    // Any text starting with "usb:", in any case, is taken here, so a malformed one becomes a
    // problem instead of being tried as a device path.
    if (text.startsWith(QLatin1String("usb:"), Qt::CaseInsensitive)) {
        const auto m = usb.match(text);
        if (!m.hasMatch())
            return {{}, QStringLiteral("\"%1\" is not usb:VVVV:PPPP[:SERIAL]").arg(text)};
        // The pattern allows only four hex digits, so these conversions cannot fail. The ids
        // ignore case, but the serial number must match exactly.
        const int vendor = m.captured(1).toInt(nullptr, 16);
        const int product = m.captured(2).toInt(nullptr, 16);
        const QString serial = m.captured(3);
        QStringList found;
        for (const HostPort &p : ports)
            if (p.vendorId == vendor && p.productId == product && (serial.isEmpty() || p.serialNumber == serial))
                found << p.device;
        // Exactly one match resolves. None, or several (even with a serial number given), leaves
        // the device empty and the text as the problem.
        if (found.size() == 1)
            return {found.first(), {}};
        if (found.isEmpty())
            return {{}, QStringLiteral("no adapter %1 is plugged in").arg(text)};
        return {{}, QStringLiteral("%1 names %2 adapters (%3): add the serial number of the one meant")
                        .arg(text).arg(found.size()).arg(found.join(QLatin1String(", ")))};
    }
    // The text must equal a port's byIdPath exactly. That path is the first link by name, so
    // another link to the same device reports "not plugged in".
    if (text.startsWith(QLatin1String("/dev/serial/by-id/"))) {
        for (const HostPort &p : ports)
            if (p.byIdPath == text)
                return {p.device, {}};
        return {{}, QStringLiteral("%1 is not plugged in").arg(text)};
    }
    // A plain path is not checked against the host; whether it exists shows only when the port
    // opens it.
    return {text, {}};
}

QList<HostPort> PortMap::HostPorts()
{
    // The stable links udev keeps for each adapter, by the device they point at.
    QMap<QString, QString> byId;
    // A missing directory lists nothing, and ports then get no byIdPath. When several links point
    // at one device, the first by name is kept.
    const QDir links(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo &link : links.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        if (link.isSymLink() && !byId.contains(link.canonicalFilePath()))
            byId.insert(link.canonicalFilePath(), link.absoluteFilePath());

    QList<HostPort> ports;
    const QStringList order = HostSerialDevices();
    // Ports come in the sorted order, each matched to its info by system location. A device
    // missing from this second listing is left out.
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QString &device : order)
        for (const QSerialPortInfo &info : infos)
            if (info.systemLocation() == device) {
                HostPort p;
                p.device = device;
                // The ids stay at -1 unless Qt reports them, and UsbIds and usb: matching rely on
                // that.
                if (info.hasVendorIdentifier())
                    p.vendorId = info.vendorIdentifier();
                if (info.hasProductIdentifier())
                    p.productId = info.productIdentifier();
                p.serialNumber = info.serialNumber();
                p.manufacturer = info.manufacturer();
                p.description = info.description();
                // Both sides are canonical paths, so the lookup finds the link that resolves to
                // this device.
                p.byIdPath = byId.value(QFileInfo(device).canonicalFilePath());
                ports << p;
                break;
            }
    return ports;
}

QStringList PortMap::SortedDevices(QStringList devices)
{
    // Compares group, then stem, then number, then the full path. For example, /dev/ttyUSB2 comes
    // before /dev/ttyUSB10 because 2 < 10, though plain string order would reverse them;
    // /dev/ttyS0 comes before both as group 0.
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
    // Only plain device paths: no need to look at the host's adapters.
    bool needsHost = true;
    // Any non-blank entry clears needsHost, whatever its key. So the host is read only when an
    // entry needs resolving or when all entries are blank and the fallback needs the ports.
    for (const QString &entry : settings.Ports) {
        const QString text = entry.trimmed();
        if (text.startsWith(QLatin1String("usb:"), Qt::CaseInsensitive) || text.startsWith(QLatin1String("/dev/serial/by-id/")))
            return FromSettings(settings, HostPorts());
        if (!text.isEmpty())
            needsHost = false;
    }
    return FromSettings(settings, needsHost ? HostPorts() : QList<HostPort>());
}

PortMap PortMap::FromSettings(const AppSettings &settings, const QList<HostPort> &hostPorts)
{
    QMap<int, QString> devices;
    QMap<int, QString> problems;
    for (auto it = settings.Ports.begin(); it != settings.Ports.end(); ++it) {
        // Keys outside 1..PortCount and blank entries are skipped. An entry that fails still
        // inserts an empty device, which keeps the fallback away and lets the port report the
        // problem when opened.
        if (it.key() < 1 || it.key() > PortCount || it.value().trimmed().isEmpty())
            continue;
        const PortResolution r = ResolvePortEntry(it.value(), hostPorts);
        devices.insert(it.key(), r.device);
        if (!r.problem.isEmpty())
            problems.insert(it.key(), r.problem);
    }
    if (!devices.isEmpty())
        return PortMap(devices, problems);
#ifdef Q_OS_WIN
    // Every COM number maps to its own name here, whatever the host lists.
    for (int com = 1; com <= PortCount; ++com)
        devices.insert(com, QStringLiteral("COM%1").arg(com));
#else
    // The sorted host ports fill COM1 upwards, so ttyS0 and ttyUSB0 become COM1 and COM2. Ports
    // beyond PortCount get no number.
    for (int i = 0; i < hostPorts.size() && i < PortCount; ++i)
        devices.insert(i + 1, hostPorts[i].device);
#endif
    return PortMap(devices);
}

PortFactory MakeSerialPortFactory(std::shared_ptr<const PortMap> map)
{
    // The lambda holds the shared map, keeping it alive as long as the factory or any port made
    // from it. Index 0 is COM1.
    return [map](int index) -> std::unique_ptr<SerialPort> {
        auto port = std::make_unique<QtSerialPort>(map);
        port->setCommPort(index + 1); // so the device shows before the first search
        return port;
    };
}

PortFactory MakeSerialPortFactory(const AppSettings &settings)
{
    // The host is read once here, so ports from this factory never see adapters plugged in later.
    return MakeSerialPortFactory(std::make_shared<const PortMap>(PortMap::FromSettings(settings)));
}

} // namespace orv
