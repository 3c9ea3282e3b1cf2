#pragma once
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include <QObject>
#include <QString>

#include "LoadedPackage.h"
#include "OrvantasLinkControl.h"
#include "RunOutcome.h"
#include "RunStage.h"
#include "Session.h"
#include "StationState.h"
#include "UpdateWorkflow.h"
#include "VersionPolicy.h"

namespace orv {

class Clock;
class FirmwarePackage;
class TraceLog;
class UpdateHistory;

// What one watched port of a station needs; nothing in it is shared with another port except the
// trace, the history and the stop flag, which all take calls from any thread.
struct StationJob {
    int index = 0; // port index 0..15
    QString packagePath;
    std::shared_ptr<const LoadedPackage> loaded; // the bytes the station's load checked
    std::shared_ptr<Session> session;            // a copy of the station's: its own Temp and records
    VersionOptions versions;
    int retries = 1; // tries again at a panel whose run failed, before it must be taken off
    std::shared_ptr<TraceLog> trace;
    std::shared_ptr<UpdateHistory> history;
    std::shared_ptr<std::atomic<bool>> stop; // set: start nothing new, end once the panel is done
};

// Pauses of the cycle, in milliseconds of its clock.
inline constexpr int DeviceLookMs = 1000;    // a missing device is looked for again
inline constexpr int BusyLookMs = 2000;      // a device held by another process is asked for again
inline constexpr int PanelLookMs = 500;      // between searches of a port where nothing answered
inline constexpr int RemovalProbeMs = 1000;  // between the probes that tell whether a panel is gone

// One port of a station: waits for its device and for a panel, decides whether the package is
// written into it, writes it with the same run an update uses, then waits for the panel to be
// taken off before it looks for the next one. It runs on the thread that calls Run(), with an
// engine of its own that reaches this one port only; what happens goes out as signals.
class StationPort : public QObject {
    Q_OBJECT
public:
    StationPort(StationJob job, PortFactory factory, Clock &clock, QObject *parent = nullptr);
    ~StationPort() override;

    // Until the stop flag is set with no run under way.
    void Run();

    StationState state() const { return m_state; }

signals:
    void changed(const orv::StationChange &change);
    void progressed(const orv::StationProgress &progress);
    void stageReached(int index, orv::RunStage stage);
    void runEnded(int index, const orv::RunOutcome &outcome);

private:
    enum class Gone { Removed, NewPanel, DeviceGone, Stopped };

    bool stopping() const { return m_job.stop && m_job.stop->load(); }
    void pause(int ms);
    void set(StationState state, const QString &reason = {}, int help = -1,
             const std::optional<RunOutcome> &outcome = std::nullopt);
    // The device there and this process's to use: false once stopping.
    bool haveDevice();
    // A panel that answers with both processors; none when the device went or the station stops.
    std::optional<PortRecord> awaitPanel();
    // What the port waits for once a panel was served.
    enum class Served {
        Done,          // its removal
        FailedForGood, // its removal, or another panel: it may be stuck in its bootloader
        DeviceGone,    // the device itself
    };
    // Decides and, when it is to be written, writes (with its retries).
    Served serve(const PortRecord &panel);
    bool deviceThere();
    std::optional<RunOutcome> write(const std::optional<UpdateWorkflow::Attempt> &attempt);
    // A failed run tried again at the same panel: whether that panel now answers to be written.
    bool readyForRetry(const PortRecord &panel, const UpdateWorkflow::Attempt &attempt);
    Gone awaitRemoval(const PortRecord &panel, bool failedForGood);
    void onProgress();

    StationJob m_job;
    Clock &m_clock;
    OrvantasLinkControl m_link;
    std::unique_ptr<FirmwarePackage> m_package;
    std::unique_ptr<UpdateWorkflow> m_workflow;
    std::shared_ptr<class PortLock> m_lock;
    StationState m_state = StationState::Stopped;
    QString m_reason; // of the state last said
    QString m_device;
    int m_type = -1;
    QString m_serial;
    // Progress of the stage being written: when it began, the last report, samples for the rate.
    bool m_secondaryStage = false;
    qint64 m_stageStartMs = 0;
    qint64 m_lastReportMs = -1;
    std::deque<std::pair<qint64, int>> m_samples; // (ms, units done), the last five seconds
};

} // namespace orv
