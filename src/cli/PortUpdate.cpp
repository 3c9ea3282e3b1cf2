/*
 * Runs one port's firmware update on its own thread. run builds a link that can reach only the
 * job's device, plus a package and a workflow over the job's shared session. It relays the
 * workflow's help, stage and end, and the link's progress, as signals tagged with the port index.
 * It then drives the workflow and clears the run's temporary files before emitting runEnded.
 * MakeRunTemp gives a Paths its own job directory.
 */
#include "PortUpdate.h"

#include <QDir>

#include "Archive.h"
#include "FirmwarePackage.h"
#include "JobDirectory.h"
#include "OrvantasLinkControl.h"
#include "PortMap.h"
#include "ProgressText.h"
#include "TracingPort.h"
#include "UpdateHistory.h"
#include "UpdateWorkflow.h"

namespace orv::cli {

// On success TempPath names the new directory and TempOwner holds it; on failure paths is left
// untouched and `reason` carries JobDirectory::Make's explanation.
bool MakeRunTemp(Paths &paths, QString *reason)
{
    const auto own = JobDirectory::Make(paths.TempRoot, reason);
    if (!own)
        return false;
    paths.TempPath = own->path();
    paths.TempOwner = own;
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
    package.Loaded = m_job.loaded;
    UpdateWorkflow workflow(session, link, package);
    workflow.history = m_job.history;

    // last keeps the latest help code the workflow asked for, and stays -1 if it asked for none.
    int last = -1;
    bool ok = false;
    connect(&workflow, &UpdateWorkflow::helpRequested, &workflow, [&](int code) {
        last = code;
        emit helpShown(i, code);
    });
    connect(&workflow, &UpdateWorkflow::runEnded, &workflow, [&](bool runOk) { ok = runOk; });
    connect(&workflow, &UpdateWorkflow::stageReached, &workflow, [&](RunStage stage) { emit stageReached(i, stage); });
    connect(&link, &OrvantasLinkControl::progressChanged, &link, [&] {
        emit progressChanged(i, link.progressVisible(), link.progressMax(), link.progressValue(), ProgressText(link.progressStep()));
    });

    if (m_job.automatic)
        workflow.Busy(false); // the search found this panel alone: the window programs it at once
    else
        workflow.OrvantaSelected(i);

    // The decrypted firmware leaves with the run.
    package.ClearTempDirectory();
    // The cleanup comes before runEnded is emitted, so a listener sees the run's temporary files
    // already gone.
    session.paths.TempOwner.reset();
    ReleaseArchiveThreadState();
    // ok stays false unless the workflow reported a successful end.
    emit runEnded(i, ok, last);
}

} // namespace orv::cli
