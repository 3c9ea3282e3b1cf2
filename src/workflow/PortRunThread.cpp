#include "PortRunThread.h"

#include "RetryHealing.h"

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

namespace orv {

bool MakeRunTemp(Paths &paths, QString *reason)
{
    const auto own = JobDirectory::Make(paths.TempRoot, reason);
    if (!own)
        return false;
    paths.TempPath = own->path();
    paths.TempOwner = own;
    return true;
}

PortRunThread::PortRunThread(PortJob job, QObject *parent) : QThread(parent), m_job(std::move(job)) {}

void PortRunThread::run()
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

    connect(&workflow, &UpdateWorkflow::helpRequested, &workflow, [&](int code) { emit helpShown(i, code); });
    connect(&workflow, &UpdateWorkflow::stageReached, &workflow, [&](RunStage stage) { emit stageReached(i, stage); });
    connect(&link, &OrvantasLinkControl::progressChanged, &link, [&] {
        emit progressChanged(i, link.progressVisible(), link.progressMax(), link.progressValue(), ProgressText(link.progressStep()),
                             link.progressStep());
    });

    // The search this run follows found the panel; a panel it no longer finds writes nothing.
    const PortRecord panel = session.PortRecords[i];
    std::optional<RunOutcome> outcome = workflow.ProgramFoundPanel(i, m_job.automatic);
    // A failed run is tried again at the same panel, each try a run of its own; the board hears of
    // the last.
    std::optional<UpdateWorkflow::Attempt> attempt;
    for (int tried = 0; outcome && !outcome->ok() && tried < m_job.retries; ++tried) {
        if (m_job.stop && m_job.stop->load())
            break;
        attempt = attempt ? UpdateWorkflow::Attempt{attempt->number + 1, attempt->firstRunId}
                          : UpdateWorkflow::Attempt{2, workflow.lastRunId()};
        package.ClearTempDirectory();
        if (!ReadyForRetry(link, workflow, package, session, i, panel, *attempt, {}))
            break;
        session.PortRecords[i].Selectable = true; // the same panel, found again
        emit retrying(i, attempt->number);
        workflow.attempt = attempt;
        outcome = workflow.ProgramFoundPanel(i, m_job.automatic);
        workflow.attempt.reset();
    }

    // The decrypted firmware leaves with the run.
    package.ClearTempDirectory();
    session.paths.TempOwner.reset();
    ReleaseArchiveThreadState();
    emit runEnded(i, outcome ? *outcome : RunOutcome::Failed(RunKind::Update, i, RunProblem::Refused));
}

} // namespace orv
