/*
 * Builds what `ports` shows for one COM number and renders it as text lines or as JSON. ReportOf
 * takes a port after an attempt to open it and finds the host's entry for its device through
 * IdentityOf. It reads the driver's low-latency flag only from an open port, and the latency timer
 * only when there is a device path. PortLines and PortJson both read the same PortReport, so a
 * field added there has to be rendered in each. ReportOf leaves busyPid at its default of 0.
 */
#include "CliPorts.h"

#include <QFileInfo>

#include "LowLatency.h"

namespace orv::cli {

PortReport ReportOf(const SerialPort &port, const QList<HostPort> &hostPorts, const QString &sysRoot)
{
    const QString device = port.deviceName();
    return PortReport{port.commPort(),
                      device,
                      IdentityOf(device, hostPorts),
                      port.isOpen(),
                      port.openFailure(),
                      port.isOpen() ? port.lowLatency() : std::nullopt,
                      device.isEmpty() ? std::nullopt : LatencyTimerMs(device, sysRoot)};
}

HostPort IdentityOf(const QString &device, const QList<HostPort> &hostPorts)
{
    if (device.isEmpty())
        return {};
    // canonicalFilePath resolves links, so a by-id link and the tty it points to match each other.
    // It is empty for a path that does not exist, and then only an exact string match counts. The
    // first match in hostPorts wins.
    const QString real = QFileInfo(device).canonicalFilePath();
    for (const HostPort &p : hostPorts)
        if (p.device == device || (!real.isEmpty() && QFileInfo(p.device).canonicalFilePath() == real))
            return p;
    return {};
}

QStringList PortLines(const PortReport &r)
{
    QStringList lines;
    // Negative field widths pad on the right: COM number to 3 characters, device to 20. trimmed
    // only strips the outer ends, so the inner columns stay aligned.
    lines << QStringLiteral("COM%1 %2 %3")
                 .arg(r.com, -3)
                 .arg(r.device.isEmpty() ? QStringLiteral("-") : r.device, -20)
                 .arg(r.opens ? QStringLiteral("opens") : QStringLiteral("does not open: ") + r.failure)
                 .trimmed();
    const HostPort &id = r.identity;
    QStringList adapter;
    if (!UsbIds(id).isEmpty())
        adapter << QStringLiteral("usb %1").arg(UsbIds(id));
    if (!id.serialNumber.isEmpty())
        adapter << QStringLiteral("serial %1").arg(id.serialNumber);
    if (!id.manufacturer.isEmpty())
        adapter << id.manufacturer;
    if (!id.description.isEmpty())
        adapter << id.description;
    // Each continuation line is indented six spaces and printed only when its group has something
    // in it.
    const QString indent(6, QLatin1Char(' '));
    if (!adapter.isEmpty())
        lines << indent + adapter.join(QLatin1String(", "));
    if (!id.byIdPath.isEmpty())
        lines << indent + id.byIdPath;
    QStringList latency;
    if (r.lowLatency)
        latency << (*r.lowLatency ? QStringLiteral("low latency on") : QStringLiteral("low latency off"));
    if (r.latencyTimerMs)
        latency << QStringLiteral("latency timer %1 ms").arg(*r.latencyTimerMs);
    if (!latency.isEmpty())
        lines << indent + latency.join(QLatin1String(", "));
    return lines;
}

QJsonObject PortJson(const PortReport &r)
{
    const HostPort &id = r.identity;
    auto textOrNull = [](const QString &text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); };
    auto idOrNull = [](int value) {
        // Ids become four lowercase, zero-padded hex digits, so 0x403 becomes "0403"; a negative
        // id, meaning unknown, becomes null.
        return value < 0 ? QJsonValue() : QJsonValue(QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')));
    };
    // Every key is always present, with null for whatever is unknown or empty; failure is null
    // whenever the port opens.
    return QJsonObject{
        {QStringLiteral("com"), r.com},
        {QStringLiteral("device"), textOrNull(r.device)},
        {QStringLiteral("opens"), r.opens},
        {QStringLiteral("failure"), textOrNull(r.opens ? QString() : r.failure)},
        {QStringLiteral("busy_pid"), r.busyPid > 0 ? QJsonValue(r.busyPid) : QJsonValue()},
        {QStringLiteral("vendor_id"), idOrNull(id.vendorId)},
        {QStringLiteral("product_id"), idOrNull(id.productId)},
        {QStringLiteral("serial_number"), textOrNull(id.serialNumber)},
        {QStringLiteral("manufacturer"), textOrNull(id.manufacturer)},
        {QStringLiteral("description"), textOrNull(id.description)},
        {QStringLiteral("by_id"), textOrNull(id.byIdPath)},
        {QStringLiteral("low_latency"), r.lowLatency ? QJsonValue(*r.lowLatency) : QJsonValue()},
        {QStringLiteral("latency_timer"), r.latencyTimerMs ? QJsonValue(*r.latencyTimerMs) : QJsonValue()},
    };
}

} // namespace orv::cli
