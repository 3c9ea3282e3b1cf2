#include "PortUpdate.h"

#include <QDir>

#include "FirmwarePackage.h"
#include "OrvantasLinkControl.h"
#include "PortMap.h"
#include "TracingPort.h"
#include "UpdateHistory.h"
#include "UpdateWorkflow.h"

namespace orv::cli {

QString RunTempPath(const Paths &paths, int index)
{
    return QDir(paths.TempPath).filePath(QStringLiteral("COM%1").arg(index + 1));
}

bool MakeRunTemp(Paths &paths, int index)
{
    QDir own(RunTempPath(paths, index));
    // A run killed earlier may have left its files behind.
    if (own.exists() && !own.removeRecursively())
        return false;
    if (!own.mkpath(QStringLiteral(".")))
        return false;
    paths.TempPath = QDir::toNativeSeparators(own.absolutePath()) + QDir::separator();
    return true;
}

PortUpdate::PortUpdate(PortJob job, QObject *parent) : QThread(parent), m_job(std::move(job)) {}

void PortUpdate::run()
{
    const int i = m_job.index;
    Session &session = *m_job.session;
    // This engine can reach its own device only.
    auto map = std::make_shared<const PortMap>(QMap<int, QString>{{i + 1, m_job.device}});
    OrvantasLinkControl link(session, TracedPortFactory(MakeSerialPortFactory(map), m_job.trace));
    link.setProgressVisible(false);
    FirmwarePackage package(session);
    package.PackagePath = m_job.packagePath;
    UpdateWorkflow workflow(session, link, package);
    workflow.history = m_job.history;

    int last = -1;
    bool ok = false;
    connect(&workflow, &UpdateWorkflow::helpRequested, &workflow, [&](int code) {
        last = code;
        emit helpShown(i, code);
    });
    connect(&workflow, &UpdateWorkflow::runEnded, &workflow, [&](bool runOk) { ok = runOk; });
    connect(&link, &OrvantasLinkControl::progressChanged, &link, [&] {
        emit progressChanged(i, link.progressVisible(), link.progressMax(), link.progressValue(), link.progressText());
    });

    if (m_job.automatic)
        workflow.Busy(false); // the search found this panel alone: the window programs it at once
    else
        workflow.OrvantaSelected(i);

    // The decrypted firmware leaves with the run.
    package.ClearTempDirectory();
    QDir(session.paths.TempPath).removeRecursively();
    emit runEnded(i, ok, last);
}

} // namespace orv::cli
