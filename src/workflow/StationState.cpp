/*
 * Gives each StationState a stable snake_case id and the words a terminal shows, both read from
 * one table that is searched in order.
 */
#include "StationState.h"

namespace orv {

namespace {

struct StateNames {
    StationState state;
    const char *id;
    const char *words;
};

// Each of the thirteen states has exactly one row here; a state added to the enum without a row
// would be reported with the first row's names.
constexpr StateNames Names[] = {
    {StationState::WaitingForDevice, "waiting_for_device", "waiting for the device"},
    {StationState::Busy, "busy", "busy"},
    {StationState::WaitingForPanel, "waiting_for_panel", "waiting for a panel"},
    {StationState::Deciding, "deciding", "searching"},
    {StationState::Writing, "writing", "writing"},
    {StationState::Updated, "updated", "updated"},
    {StationState::UpToDate, "up_to_date", "up to date"},
    {StationState::NewerThanPackage, "newer_than_package", "newer than the package"},
    {StationState::NotForPackage, "not_for_package", "not for this package"},
    {StationState::Failed, "failed", "failed"},
    {StationState::WaitingForRemoval, "waiting_for_removal", "remove the panel"},
    {StationState::FailedRemovePanel, "failed_remove_panel", "failed, remove the panel"},
    {StationState::Stopped, "stopped", "stopped"},
};

const StateNames &NamesOf(StationState state)
{
    for (const StateNames &n : Names)
        if (n.state == state)
            return n;
    // A value found in no row falls back to the first one, so it reads as "waiting_for_device"
    // rather than failing.
    return Names[0];
}

} // namespace

QString StationStateId(StationState state)
{
    // The table's literals last for the whole program, so they are converted into an owned QString
    // here.
    return QLatin1String(NamesOf(state).id);
}

QString StationStateWords(StationState state)
{
    return QLatin1String(NamesOf(state).words);
}

} // namespace orv
