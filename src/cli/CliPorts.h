#pragma once
#include <optional>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "PortMap.h"

namespace orv::cli {

// What `ports` shows for one COM number.
struct PortReport {
    int com = 0;
    QString device;     // "" when the COM number has none
    HostPort identity;  // what the host knows of the device (empty when it does not list it)
    bool opens = false;
    QString failure;    // why it does not open, and what to do
    std::optional<bool> lowLatency;    // the driver passes replies on at once; nothing when unknown
    std::optional<int> latencyTimerMs; // the adapter's latency timer, where the kernel shows it
    qint64 busyPid = 0; // another orvanta-update process holding the device (-1: PID not known yet; 0 for an unusable lock file too)
};

// What `port` shows of itself just after an attempt to open it (COM number set), with the
// adapter's latency timer read under `sysRoot`.
PortReport ReportOf(const SerialPort &port, const QList<HostPort> &hostPorts,
                    const QString &sysRoot = QStringLiteral("/sys"));

// The identity the host gives for a device: its entry in `hostPorts`, found by the device path
// or the path a link leads to; an empty identity when the host does not list it.
HostPort IdentityOf(const QString &device, const QList<HostPort> &hostPorts);

// The text lines for one port: "COM1  /dev/ttyUSB0  opens", then the adapter's ids, names and
// stable path, and its latency, indented, when the host knows them.
QStringList PortLines(const PortReport &report);
QJsonObject PortJson(const PortReport &report);

} // namespace orv::cli
