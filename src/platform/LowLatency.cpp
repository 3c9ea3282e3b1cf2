#include "LowLatency.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace orv {

namespace {

// /sys/class/tty/<name>/device for the kernel's name of the device; "" when it has none.
QString TtyDeviceDir(const QString &device, const QString &sysRoot)
{
    if (device.isEmpty())
        return {};
    const QString real = QFileInfo(device).canonicalFilePath();
    const QString name = QFileInfo(real.isEmpty() ? device : real).fileName();
    if (name.isEmpty())
        return {};
    return sysRoot + QStringLiteral("/class/tty/") + name + QStringLiteral("/device");
}

#ifdef Q_OS_LINUX
std::optional<bool> LowLatencyFlag(int fd)
{
    serial_struct s{};
    if (::ioctl(fd, TIOCGSERIAL, &s) != 0)
        return std::nullopt;
    return (s.flags & ASYNC_LOW_LATENCY) != 0;
}
#endif

} // namespace

bool IsUsbSerial(const QString &device, const QString &sysRoot)
{
    const QString dir = TtyDeviceDir(device, sysRoot);
    if (dir.isEmpty())
        return false;
    // ttyUSB* hang off the usb-serial bus, ttyACM* off a USB interface itself.
    const QString subsystem = QFileInfo(QFileInfo(dir + QStringLiteral("/subsystem")).canonicalFilePath()).fileName();
    return subsystem == QLatin1String("usb-serial") || subsystem == QLatin1String("usb");
}

std::optional<bool> RequestLowLatency(int fd, const QString &device, const QString &sysRoot)
{
#ifdef Q_OS_LINUX
    if (fd < 0)
        return std::nullopt;
    serial_struct s{};
    if (::ioctl(fd, TIOCGSERIAL, &s) != 0)
        return std::nullopt; // no serial driver behind it: a pseudo-terminal
    // Built-in ports are left as they are; an adapter already in the mode is not asked again.
    if (!(s.flags & ASYNC_LOW_LATENCY) && IsUsbSerial(device, sysRoot)) {
        s.flags |= ASYNC_LOW_LATENCY;
        ::ioctl(fd, TIOCSSERIAL, &s); // refused or not, the flag read back tells
    }
    return LowLatencyFlag(fd);
#else
    Q_UNUSED(fd);
    Q_UNUSED(device);
    Q_UNUSED(sysRoot);
    return std::nullopt;
#endif
}

std::optional<int> LatencyTimerMs(const QString &device, const QString &sysRoot)
{
    const QString dir = TtyDeviceDir(device, sysRoot);
    if (dir.isEmpty())
        return std::nullopt;
    QFile f(dir + QStringLiteral("/latency_timer"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const int ms = f.readLine(16).trimmed().toInt(&ok);
    if (!ok || ms < 0)
        return std::nullopt;
    return ms;
}

} // namespace orv
