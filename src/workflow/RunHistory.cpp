/*
 * Records one programming run in the update history. The constructor snapshots the port's record
 * and writes a start marker. Signal watches collect the help code, whether the port was identified
 * again, and progress that keeps the marker fresh. The destructor builds the final line from the
 * before and after records and the outcome, appends it if the marker can still be claimed, and
 * only then tells the workflow the run ended.
 */
#include "RunHistory.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFileInfo>

#include "FirmwarePackage.h"
#include "ModelTable.h"
#include "OrvantasLinkControl.h"
#include "RunId.h"
#include "UpdateWorkflow.h"

namespace orv {

namespace {

// Main codes exist only for an identified panel. A bootloader-only panel gives none.
std::optional<FirmwareCode> MainCode(const PortRecord &r)
{
    return r.Identified ? std::optional(FirmwareCode{r.MainCodeMajor, r.MainCodeMinor}) : std::nullopt;
}

std::optional<FirmwareCode> SecCode(const PortRecord &r)
{
    // Secondary codes also need the secondary processor to have answered.
    return r.Identified && r.SecFound ? std::optional(FirmwareCode{r.SecCodeMajor, r.SecCodeMinor}) : std::nullopt;
}

std::optional<QString> SerialOf(const PortRecord &r)
{
    if (!r.Identified || !r.SecFound)
        return std::nullopt;
    return QStringLiteral("%1.%2.%3.%4").arg(r.Serial[0]).arg(r.Serial[1]).arg(r.Serial[2]).arg(r.Serial[3]);
}

} // namespace

RunRecorder::RunRecorder(std::shared_ptr<UpdateHistory> &history, UpdateWorkflow &workflow, OrvantasLinkControl &link,
                         FirmwarePackage &package, const char *command, Integer port)
    : m_workflow(workflow), m_link(link), m_package(package), m_session(workflow.m_session),
      m_command(QLatin1String(command)), m_port(port), m_before(workflow.m_session.PortRecords[port])
{
    // With no history given, one is made and written back through the reference. Later recorders
    // handed the same pointer then share it.
    if (!history) {
        history = std::make_shared<UpdateHistory>(m_session.paths.AppPath);
        history->onFailure = [](const QString &reason) { qWarning().noquote() << reason; };
    }
    m_history = history;
    // Even an identified record is dropped here, so the line shows no type, serial or codes from
    // before.
    if (m_command == QLatin1String("emergency"))
        m_before = PortRecord{}; // a panel in its bootloader reports no codes
    // Start time comes from the engine's clock, the same one the destructor reads for the
    // duration.
    m_startMs = workflow.m_programming.clock().nowMs();
    workflow.m_runPort = port;
    // The id is also stored in the workflow, so a retry can name the first run's id.
    m_entry.runId = NewRunId();
    workflow.m_lastRunId = m_entry.runId;
    // Retry runs carry their attempt number and the first run's id. A first run leaves these
    // unset.
    if (workflow.attempt) {
        m_entry.attempt = workflow.attempt->number;
        m_entry.firstRunId = workflow.attempt->firstRunId;
    }
    m_entry.station = m_session.settings.LineStation;
    m_entry.time = QDateTime::currentDateTimeUtc();
    // The last help code the workflow requests is kept. The destructor may still replace it with
    // the outcome's own code.
    m_helpWatch = QObject::connect(&workflow, &UpdateWorkflow::helpRequested, [this](int code) { m_entry.help = code; });
    // Until an identification runs, the record still holds what the search before the run found.
    m_identifyWatch = QObject::connect(&link, &OrvantasLinkControl::identificationStarted, [this](int i) {
        // Only identifications of this run's port count. A search of another port leaves the flag
        // false.
        if (i == m_port)
            m_identifiedAgain = true;
    });
    // The marker gets a copy of the entry filled so far. m_entry itself stays unfilled until the
    // destructor.
    HistoryEntry start = m_entry;
    fillStart(start);
    m_marker = std::make_unique<RunMarker>(m_session.paths.AppPath, start);
    // Each progress step refreshes the marker, so a stalled or killed run shows how far it got.
    m_progressWatch = QObject::connect(&link, &OrvantasLinkControl::progressChanged, [this] { m_marker->touch(); });
}

void RunRecorder::fillStart(HistoryEntry &e) const
{
    e.command = m_command;
    e.com = m_port + 1;
    e.device = m_link.port(m_port).deviceName();
    // Type precedence is: a recovery image's own type, then the identified panel's type, then the
    // package's type. An emergency run before imageKnown falls to the package type, because
    // m_before was reset.
    e.type = m_imageType ? *m_imageType : m_before.Identified ? m_before.PanelType : m_session.package.PackageType;
    e.model = ModelName(Integer(e.type));
    e.serial = SerialOf(m_before);
    e.mainBefore = MainCode(m_before);
    e.secBefore = SecCode(m_before);
    const QString file = m_imageFile.isEmpty() ? m_package.PackagePath : m_imageFile;
    e.package = QFileInfo(file).fileName();
    // The loaded package is what was programmed: its bytes in memory, whatever the disk holds now.
    // Recovery images are unsigned files read from disk.
    const auto &loaded = m_package.Loaded;
    // The in-memory hash applies only when the programmed file is the loaded package at that same
    // path. A recovery image, or a package reloaded from elsewhere, is hashed from disk.
    if (file == m_package.PackagePath && loaded && loaded->path == file) {
        e.packageSha256 = QString::fromLatin1(QCryptographicHash::hash(loaded->bytes, QCryptographicHash::Sha256).toHex());
        if (loaded->signer)
            e.signer = loaded->signer->keyId;
    } else {
        e.packageSha256 = FileSha256(file);
    }
}

// Later marker updates name the recovery image and its type. The history line ends with them too,
// because fillStart reads these fields.
void RunRecorder::imageKnown(const QString &file, int type)
{
    m_imageFile = file;
    m_imageType = type;
    HistoryEntry known = m_entry;
    fillStart(known);
    m_marker->update(known);
}

RunRecorder::~RunRecorder()
{
    // Disconnecting first stops the captured-this lambdas from running while the recorder is torn
    // down.
    QObject::disconnect(m_helpWatch);
    QObject::disconnect(m_identifyWatch);
    QObject::disconnect(m_progressWatch);
    const PortRecord &after = m_session.PortRecords[m_port];
    // Without an identification during the run, the record still shows the pre-run search, so
    // nothing is taken from it.
    const bool answered = m_identifiedAgain && after.Identified;

    HistoryEntry &e = m_entry;
    fillStart(e);
    if (answered) {
        e.type = after.PanelType;
        e.model = ModelName(Integer(e.type));
        e.serial = SerialOf(after);
        e.mainAfter = MainCode(after);
        e.secAfter = SecCode(after);
    }
    e.ok = outcome.ok();
    // A negative code from the outcome keeps whatever help code the workflow last requested.
    if (const int code = HelpCodeFor(outcome); code >= 0)
        e.help = code;
    if (const QString failure = FailureId(outcome); !failure.isEmpty())
        e.failure = failure;
    e.seconds = double(m_workflow.m_programming.clock().nowMs() - m_startMs) / 1000.0;
    // A process ending at once may have written this run's line already.
    if (m_marker->claim())
        m_history->append(e);
    // The port is cleared and the workflow is told only after the history line is written.
    m_workflow.m_runPort = -1;
    m_workflow.RunEnded(outcome);
}

} // namespace orv
