#pragma once
#include <memory>
#include <optional>

#include <QMetaObject>
#include <QString>

#include "RunMarker.h"
#include "RunOutcome.h"
#include "Session.h"
#include "UpdateHistory.h"

namespace orv {

class OrvantasLinkControl;
class FirmwarePackage;
class UpdateWorkflow;

// Watches one programming run on one port and, when it goes out of scope, appends its line to
// the update history (the record before, what the final identification reported, the file
// programmed, the outcome, its help code and the time taken), then tells the workflow the run
// ended. Set `outcome` as the run ends; a run left without one failed.
class RunRecorder {
public:
    RunRecorder(std::shared_ptr<UpdateHistory> &history, UpdateWorkflow &workflow, OrvantasLinkControl &link,
                FirmwarePackage &package, const char *command, Integer port);
    ~RunRecorder();
    RunRecorder(const RunRecorder &) = delete;
    RunRecorder &operator=(const RunRecorder &) = delete;

    RunOutcome outcome;

    // The run writes the recovery image `file` (as found: the user's data location or beside the
    // program) for panel type `type`, not the loaded package; the marker says so from now on.
    void imageKnown(const QString &file, int type);

private:
    // The history line as far as it is known: the record before the run, the file programmed.
    void fillStart(HistoryEntry &e) const;

    std::shared_ptr<UpdateHistory> m_history;
    UpdateWorkflow &m_workflow;
    OrvantasLinkControl &m_link;
    FirmwarePackage &m_package;
    Session &m_session;
    QString m_command;
    Integer m_port;
    PortRecord m_before;
    QString m_imageFile; // empty while the run programs the loaded package
    std::optional<int> m_imageType;
    HistoryEntry m_entry;
    qint64 m_startMs = 0; // on the engine's clock
    bool m_identifiedAgain = false; // an identification of the port began during the run
    QMetaObject::Connection m_helpWatch, m_identifyWatch, m_progressWatch;
    std::unique_ptr<RunMarker> m_marker; // evidence of the run, should the process die during it
};

} // namespace orv
