#pragma once
#include <optional>

#include <QString>

namespace orv {

// Many USB serial adapters hold what they receive for up to 16 ms before passing it on, and
// every exchange with a panel waits for its reply. In low-latency mode the driver passes each
// reply on at once. `sysRoot` is where the kernel shows its devices (tests hand in their own).

// Whether `device` (a path, links followed) is a USB serial adapter, going by sysfs.
bool IsUsbSerial(const QString &device, const QString &sysRoot = QStringLiteral("/sys"));

// On a freshly opened USB serial adapter, asks its driver for low-latency mode. The answer is
// whether the driver is in that mode afterwards; nothing when the device cannot say (a
// pseudo-terminal). A refusal is no error: the port works as before.
std::optional<bool> RequestLowLatency(int fd, const QString &device, const QString &sysRoot = QStringLiteral("/sys"));

// The adapter's latency timer in ms, where the kernel shows it; nothing elsewhere.
std::optional<int> LatencyTimerMs(const QString &device, const QString &sysRoot = QStringLiteral("/sys"));

} // namespace orv
