/*
 * Drives one port's production cycle: wait for its device and a lock on it, wait for a panel to
 * answer, check and write it, then wait for it to go, until the station stops. Each waiting step
 * loops on pause(), so a stop is heard within 250 ms. set() turns each step's state into changed()
 * signals. serve governs retries of write(), which hands each run to UpdateWorkflow, and
 * onProgress turns link progress into rate and time-left reports.
 */
#include "StationPort.h"

#include "RetryHealing.h"

#include "Archive.h"
#include "Clock.h"
#include "FirmwarePackage.h"
#include "ModelTable.h"
#include "PortLock.h"
#include "PortRunThread.h"
#include "Waits.h"

namespace orv {

namespace {

QString SerialText(const std::array<Integer, 4> &s)
{
    return QStringLiteral("%1.%2.%3.%4").arg(s[0]).arg(s[1]).arg(s[2]).arg(s[3]);
}

// The serial number of a checked identification reply, when it carries a secondary code.
std::optional<std::array<Integer, 4>> ReplySerial(const QByteArray &reply)
{
    // Bytes 3 and 4 both zero mean the reply has no secondary code; otherwise bytes 5 to 8 are the
    // serial number.
    const auto at = [&reply](int b) { return Integer(Byte(reply[b])); };
    if (at(3) == 0 && at(4) == 0)
        return std::nullopt;
    return std::array<Integer, 4>{at(5), at(6), at(7), at(8)};
}

// What a secondary block carries, to count its bytes.
constexpr int SecondaryBlockBytes = 16;

} // namespace

StationPort::StationPort(StationJob job, PortFactory factory, Clock &clock, QObject *parent)
    : QObject(parent), m_job(std::move(job)), m_clock(clock), m_link(*m_job.session, std::move(factory), clock)
{
    // Progress reaches the station through onProgress, so the link's own display is turned off.
    // The package uses this port's session but shares the already loaded images.
    m_link.setProgressVisible(false);
    m_package = std::make_unique<FirmwarePackage>(*m_job.session);
    m_package->PackagePath = m_job.packagePath;
    m_package->Loaded = m_job.loaded;
    m_workflow = std::make_unique<UpdateWorkflow>(*m_job.session, m_link, *m_package);
    m_workflow->history = m_job.history;
    connect(&m_link, &OrvantasLinkControl::progressChanged, this, &StationPort::onProgress);
    connect(m_workflow.get(), &UpdateWorkflow::stageReached, this, [this](RunStage stage) { emit stageReached(m_job.index, stage); });
}

StationPort::~StationPort() = default;

// pause(600) waits 250, 250 and then 100 ms, checking the stop flag before each slice.
void StationPort::pause(int ms)
{
    // In slices, so a stop is heard soon.
    for (int left = ms; left > 0 && !stopping(); left -= 250)
        WaitMilliseconds(m_clock, std::min(left, 250));
}

void StationPort::set(StationState state, const QString &reason, int help, const std::optional<RunOutcome> &outcome)
{
    // Said once: a port that keeps waiting, or stays busy for the same holder, says nothing new.
    const bool again = state == m_state && reason == m_reason && !outcome;
    // help is not compared, so a repeat with the same state and reason but a different help code
    // is not sent. A change that carries an outcome is always sent.
    m_state = state;
    m_reason = reason;
    if (again)
        return;
    StationChange change;
    change.index = m_job.index;
    change.device = m_device;
    change.state = state;
    change.type = m_type;
    change.serial = m_serial;
    change.help = help;
    change.reason = reason;
    change.outcome = outcome;
    emit changed(change);
}

void StationPort::Run()
{
    const int i = m_job.index;
    Session &session = *m_job.session;
    QString why;
    // When Station::Start could not make the job directory, TempOwner is unset and it is tried
    // again here; a second failure stops this port.
    if (!session.paths.TempOwner && !MakeRunTemp(session.paths, &why)) {
        set(StationState::Stopped, why);
        return;
    }
    m_link.port(i).setCommPort(i + 1);
    m_device = m_link.port(i).deviceName();

    while (!stopping()) {
        if (!haveDevice())
            break;
        const std::optional<PortRecord> panel = awaitPanel();
        if (!panel)
            continue; // the device left, or the station stops
        m_type = panel->PanelType;
        m_serial = panel->SecFound ? SerialText(panel->Serial) : QString();
        const Served served = serve(*panel);
        if (stopping())
            break;
        // When the device left during serve, the lock was already released, and the loop goes
        // straight back to haveDevice instead of waiting for removal.
        if (served != Served::DeviceGone)
            awaitRemoval(*panel, served == Served::FailedForGood);
        m_type = -1;
        m_serial.clear();
    }

    set(StationState::Stopped);
    // Reached only once the station stops or haveDevice gives up: the port is closed and both the
    // device lock and the link's port lock are released.
    m_package->ClearTempDirectory();
    m_link.port(i).close();
    m_lock.reset();
    m_link.releasePortLock(i);
    session.paths.TempOwner.reset();
    ReleaseArchiveThreadState();
}

bool StationPort::haveDevice()
{
    const int i = m_job.index;
    SerialPort &port = m_link.port(i);
    while (!stopping()) {
        // The lock is kept from one panel to the next and dropped only when the device is missing.
        if (!m_lock) {
            PortLock::Refusal refusal;
            m_lock = PortLock::Acquire(m_device, &refusal);
            if (!m_lock) {
                set(StationState::Busy, refusal.text());
                pause(BusyLookMs);
                continue;
            }
        }
        if (deviceThere())
            return true;
        // Nobody is kept off a device that is not there.
        m_lock.reset();
        m_link.releasePortLock(i);
        set(StationState::WaitingForDevice, port.openFailure());
        pause(DeviceLookMs);
    }
    return false;
}

std::optional<PortRecord> StationPort::awaitPanel()
{
    struct Unset {
        OrvantasLinkControl &link;
        // Clears the abandon hook on every return path, so the searches made later inside a run
        // are never cut short by a stop.
        ~Unset() { link.singleSearchAbandoned = nullptr; }
    } unset{m_link};
    const int i = m_job.index;
    set(StationState::WaitingForPanel);
    // Only this waiting search gives way to a stop: the searches of a run identify what it wrote.
    m_link.singleSearchAbandoned = [this] { return stopping(); };
    while (!stopping()) {
        m_link.FindSingleOrvanta(i);
        const PortRecord &r = m_job.session->PortRecords[i];
        if (r.NoPort) {
            m_lock.reset();
            m_link.releasePortLock(i);
            return std::nullopt;
        }
        if (r.Identified)
            return r;
        pause(PanelLookMs);
    }
    return std::nullopt;
}

bool StationPort::deviceThere()
{
    const int i = m_job.index;
    m_link.OpenPortAtLinkSetting(i);
    const bool there = m_link.port(i).isOpen();
    m_link.port(i).close();
    return there;
}

StationPort::Served StationPort::serve(const PortRecord &panel)
{
    const int i = m_job.index;
    Session &session = *m_job.session;
    set(StationState::Deciding);
    // The checks run in this order: secondary processor present, package fits the panel, version
    // policy allows a write. Each refusal returns Done, so the panel is then waited out like a
    // served one.
    if (!panel.SecFound) {
        set(StationState::NotForPackage, QStringLiteral("its secondary processor does not answer"));
        return Served::Done;
    }
    if (!m_link.MatchesPackage(panel, true)) {
        set(StationState::NotForPackage, QStringLiteral("the package is not for this panel"));
        return Served::Done;
    }
    const VersionDecision decision = VersionPolicy(CodesOf(panel), CodesOf(session.package), m_job.versions);
    if (!decision.write) {
        set(decision.reason == VersionVerdict::UpToDate ? StationState::UpToDate : StationState::NewerThanPackage,
            VerdictId(decision.reason));
        return Served::Done;
    }

    std::optional<UpdateWorkflow::Attempt> attempt;
    for (int tried = 0;; ++tried) {
        // The policy decided: a panel the search marked up to date is written when reinstalling.
        session.PortRecords[i].Selectable = true;
        const std::optional<RunOutcome> outcome = write(attempt);
        if (!outcome) {
            set(StationState::FailedRemovePanel, QStringLiteral("the run could not be recorded"));
            return Served::FailedForGood;
        }
        if (outcome->ok()) {
            set(StationState::Updated, {}, -1, outcome);
            return Served::Done;
        }
        set(StationState::Failed, FailureId(*outcome), HelpCodeFor(*outcome), outcome);
        if (!deviceThere()) {
            m_lock.reset();
            m_link.releasePortLock(i);
            return Served::DeviceGone;
        }
        // The first retry is attempt 2, tied to the run id of the failed first write; later
        // retries count up from there.
        if (!attempt)
            attempt = UpdateWorkflow::Attempt{2, m_workflow->lastRunId()};
        else
            ++attempt->number;
        // With retries = 1, the first write (tried 0) fails and is retried, and the second (tried
        // 1) fails and ends here, so there are at most retries + 1 writes. readyForRetry is
        // reached only while retries remain and no stop is pending.
        if (tried >= m_job.retries || stopping() || !readyForRetry(panel, *attempt)) {
            set(StationState::FailedRemovePanel, FailureId(*outcome), HelpCodeFor(*outcome));
            return Served::FailedForGood;
        }
    }
}

std::optional<RunOutcome> StationPort::write(const std::optional<UpdateWorkflow::Attempt> &attempt)
{
    const int i = m_job.index;
    m_lastReportMs = -1;
    m_samples.clear();
    m_secondaryStage = false;
    m_stageStartMs = m_clock.nowMs();
    set(StationState::Writing);
    m_workflow->attempt = attempt;
    const std::optional<RunOutcome> outcome = m_workflow->ProgramFoundPanel(i, true);
    m_workflow->attempt.reset();
    m_package->ClearTempDirectory();
    // No outcome means the run could not be recorded. serve treats that as failed for good, and no
    // runEnded is sent.
    if (outcome)
        emit runEnded(i, *outcome);
    return outcome;
}

bool StationPort::readyForRetry(const PortRecord &panel, const UpdateWorkflow::Attempt &attempt)
{
    return ReadyForRetry(m_link, *m_workflow, *m_package, *m_job.session, m_job.index, panel, attempt,
                         [this](const RunOutcome &recovery) { emit runEnded(m_job.index, recovery); });
}

StationPort::Gone StationPort::awaitRemoval(const PortRecord &panel, bool failedForGood)
{
    const int i = m_job.index;
    if (!failedForGood)
        set(StationState::WaitingForRemoval);
    const QString setting = panel.Settings.trimmed();
    int misses = 0;
    while (!stopping()) {
        const OrvantasLinkControl::Probe probe = m_link.ProbeIdentification(i, setting);
        // A device that cannot be opened ends the wait whatever the panel's state, and both locks
        // are released for haveDevice.
        if (!probe.opened) {
            m_lock.reset();
            m_link.releasePortLock(i);
            return Gone::DeviceGone;
        }
        // For a panel that was served normally, two empty replies in a row count as removal; any
        // reply resets the count.
        if (probe.reply.isEmpty()) {
            // A panel left in its bootloader answers no identification either: only its device
            // leaving, or another panel answering, ends the wait for one that failed for good.
            if (!failedForGood && ++misses >= 2)
                return Gone::Removed;
        } else {
            misses = 0;
            // A reply with a different serial number is another panel. A reply without a secondary
            // code, or with the same serial number, keeps the wait going.
            if (const auto serial = ReplySerial(probe.reply); serial && *serial != panel.Serial)
                return Gone::NewPanel;
        }
        pause(RemovalProbeMs);
    }
    return Gone::Stopped;
}

void StationPort::onProgress()
{
    const ProgressStep step = m_link.progressStep();
    if (step.kind == ProgressStep::Kind::Start || step.total <= 0)
        return;
    const bool secondary = step.kind == ProgressStep::Kind::SecondaryImage;
    const qint64 now = m_clock.nowMs();
    // Switching between the main and the secondary image restarts the sample window and the stage
    // clock, because the two count different units.
    const bool newStage = secondary != m_secondaryStage;
    if (newStage) {
        m_secondaryStage = secondary;
        m_stageStartMs = now;
        m_samples.clear();
        m_lastReportMs = -1;
    }
    if (!newStage && !m_samples.empty() && m_samples.back().second == int(step.done))
        return; // the bar's range or text changed, not how far the image got
    m_samples.emplace_back(now, int(step.done));
    while (m_samples.size() > 1 && m_samples.front().first < now - 5000)
        m_samples.pop_front();
    const bool last = step.done >= step.total;
    // Reports at most once a second, except for the step that finishes the image.
    if (m_lastReportMs >= 0 && now - m_lastReportMs < 1000 && !last)
        return;
    m_lastReportMs = now;

    StationProgress p;
    p.index = m_job.index;
    p.serial = m_serial;
    p.secondary = secondary;
    p.done = int(step.done);
    p.total = int(step.total);
    const int unit = secondary ? SecondaryBlockBytes : 1;
    const qint64 span = now - m_samples.front().first;
    // Rate over the window: a front sample of 100 blocks at 0 ms and 300 secondary blocks at 2000
    // ms give 200 × 16 × 1000 / 2000 = 1600 bytes per second. Main-image steps are taken as bytes
    // as they stand.
    if (span > 0)
        p.bytesPerSecond = double(p.done - m_samples.front().second) * unit * 1000.0 / double(span);
    // Time left scales the stage's elapsed time: 250 of 1000 done after 10 000 ms gives 750 × 10
    // 000 / 250 / 1000 = 30 s.
    if (p.done > 0)
        p.secondsLeft = double(p.total - p.done) * double(now - m_stageStartMs) / double(p.done) / 1000.0;
    emit progressed(p);
}

} // namespace orv
