#pragma once
#include <optional>

#include <QMetaType>
#include <QString>

#include "RunOutcome.h"

namespace orv {

// Where one watched port of a station stands.
enum class StationState {
    WaitingForDevice,  // the port's device is not there: looked for again and again
    Busy,              // another process holds the device: tried again later
    WaitingForPanel,   // searched again and again until a panel answers
    Deciding,          // a panel answered: whether the package is written into it
    Writing,           // the package is being written
    Updated,           // the run ended written
    UpToDate,          // left out: it already runs the package's codes
    NewerThanPackage,  // left out: it runs later codes than the package
    NotForPackage,     // left out: the package is not for this panel
    Failed,            // the run failed (a retry may follow)
    WaitingForRemoval, // done with this panel: nothing new starts until it is taken off
    FailedRemovePanel, // the run failed for good: the panel must be taken off
    Stopped,           // the station ended on this port
};

// The state's stable snake_case id ("waiting_for_device") and the words a terminal shows.
QString StationStateId(StationState state);
QString StationStateWords(StationState state);

// One change of a port's state, as every face of a station reads it.
struct StationChange {
    int index = 0; // port index 0..15
    QString device;
    StationState state = StationState::WaitingForDevice;
    int type = -1;  // the panel's type code; -1 while no panel is known
    QString serial; // "A.B.C.D"; empty while none is known
    int help = -1;  // Failed, FailedRemovePanel: the outcome's help code
    QString reason; // Busy: who holds the device; left out and failed: why
    std::optional<RunOutcome> outcome; // Updated, Failed: the run's
};

// How far the package's images have gone into the panel.
struct StationProgress {
    int index = 0;
    QString serial;
    bool secondary = false; // stage: the secondary image (else the main one)
    int done = 0;
    int total = 0;
    double bytesPerSecond = 0; // over the last five seconds
    std::optional<double> secondsLeft;
};

} // namespace orv

Q_DECLARE_METATYPE(orv::StationChange)
Q_DECLARE_METATYPE(orv::StationProgress)
