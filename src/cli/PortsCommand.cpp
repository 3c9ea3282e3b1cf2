/*
 * Implements the ports command. For each of the PortCount slots it maps the slot to its COM number
 * and opens it at the link setting unless another instance holds its lock. It then prints a report
 * as text lines or as one JSON array.
 */
#include "Commands.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "CliCommands.h"
#include "CliPorts.h"
#include "CommandContext.h"
#include "PortLock.h"
#include "PortMap.h"

namespace orv::cli {

int Ports(const Arguments &args)
{
    Context c;
    if (const int status = Prepare(c, args, nullptr); status != Ready)
        return status;
    const QList<HostPort> host = PortMap::HostPorts();
    QJsonArray rows;
    for (int i = 0; i < PortCount; ++i) {
        SerialPort &p = c.link->port(i);
        // Slots are 0-based and COM numbers 1-based, so slot 0 is COM1.
        p.setCommPort(i + 1);
        // A device in another instance's job, or whose lock file cannot be used, is never opened,
        // not even to look.
        PortLock::Refusal busy;
        if (!p.deviceName().isEmpty())
            busy = PortLock::OtherHolder(p.deviceName());
        if (!busy)
            c.link->OpenPortAtLinkSetting(i);
        PortReport report = ReportOf(p, host);
        if (busy) {
            report.failure = busy.text();
            report.busyPid = busy.pid;
        }
        // Every slot is closed and its lock released, whether or not it was opened.
        p.close();
        c.link->releasePortLock(i);
        if (args.json)
            rows.append(PortJson(report));
        else
            for (const QString &line : PortLines(report))
                Print(line);
    }
    if (args.json)
        PrintJson(QJsonDocument(rows));
    return ExitOk;
}

} // namespace orv::cli
