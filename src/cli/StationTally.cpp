#include "StationTally.h"

namespace orv::cli {

void StationTally::add(const StationChange &c)
{
    // A failed run is followed by its retry (writing), by the panel's end (failed, remove the
    // panel), or, when its device left, by anything else: only the retry leaves it open.
    bool &pending = m_pendingFailure[c.index];
    if (pending && c.state != StationState::Writing && c.state != StationState::FailedRemovePanel)
        ++m_failedForGood;
    pending = false;
    switch (c.state) {
    case StationState::Updated:
        ++m_written;
        break;
    case StationState::UpToDate:
    case StationState::NewerThanPackage:
    case StationState::NotForPackage:
        ++m_leftOut;
        break;
    case StationState::Failed:
        pending = true;
        break;
    case StationState::FailedRemovePanel:
        ++m_failedForGood;
        break;
    default:
        break;
    }
}

int StationTally::failed() const
{
    int pending = 0;
    for (bool p : m_pendingFailure)
        pending += p ? 1 : 0;
    return m_failedForGood + pending;
}

} // namespace orv::cli
