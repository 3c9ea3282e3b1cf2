#pragma once
#include <QMap>

#include "StationState.h"

namespace orv::cli {

// What a station did so far, counted per panel from its ports' changes: written, left out (up to
// date, newer, not for the package), failed (for good, or its device left during the run).
class StationTally {
public:
    void add(const StationChange &change);

    int written() const { return m_written; }
    int leftOut() const { return m_leftOut; }
    int failed() const;
    // Every run the station started ended written (a failure healed by a retry counts as written).
    bool allSucceeded() const { return failed() == 0; }

private:
    int m_written = 0;
    int m_leftOut = 0;
    int m_failedForGood = 0;
    QMap<int, bool> m_pendingFailure; // per port: a run failed, and what follows is not known yet
};

} // namespace orv::cli
