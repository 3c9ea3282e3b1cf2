/*
 * Maps each LinkFailure to its help code, its log name and its machine id through one fixed table,
 * and builds LinkOutcome values. HelpCodeFor, FailureName and FailureId all go through RowOf,
 * which searches the table, so a failure added to the enum needs a row here or those calls reach
 * Q_UNREACHABLE.
 */
#include "LinkFailure.h"

#include <array>

namespace orv {

namespace {

// One catalogue entry: the failure, the help code the faces show for it, the enum's name as text,
// and its snake_case id; the id need not repeat the name, as secondary_block_refused for
// SecondaryImageRefused shows.
struct Row {
    LinkFailure failure;
    int help;
    const char *name;
    const char *id;
};

// The recovery's step codes are the ones the original tool used; the catalogue reads them modulo
// 256, so they show the texts of 11, 10 and 9.
constexpr std::array<Row, 15> Table{{
    {LinkFailure::WrongPanel, 5, "WrongPanel", "wrong_panel"},
    {LinkFailure::SecondaryLinkRefused, 6, "SecondaryLinkRefused", "secondary_link_refused"},
    {LinkFailure::RestartNotAcknowledged, 7, "RestartNotAcknowledged", "restart_not_acknowledged"},
    {LinkFailure::NoAnswer, 13, "NoAnswer", "no_answer"},
    {LinkFailure::SecondaryResetUnanswered, 14, "SecondaryResetUnanswered", "secondary_reset_unanswered"},
    {LinkFailure::SecondaryImageRefused, 17, "SecondaryImageRefused", "secondary_block_refused"},
    {LinkFailure::SecondaryMissingAfterUpdate, 17, "SecondaryMissingAfterUpdate", "secondary_missing_after_update"},
    {LinkFailure::ProgramModeRefused, 12, "ProgramModeRefused", "program_mode_refused"},
    {LinkFailure::DownloadNotStarted, 11, "DownloadNotStarted", "download_not_started"},
    {LinkFailure::MainImageRefused, 10, "MainImageRefused", "main_block_refused"},
    {LinkFailure::RestartAfterDownloadFailed, 9, "RestartAfterDownloadFailed", "restart_after_download_failed"},
    {LinkFailure::RecoveryDownloadNotStarted, 267, "RecoveryDownloadNotStarted", "recovery_download_not_started"},
    {LinkFailure::RecoveryMainImageRefused, 266, "RecoveryMainImageRefused", "recovery_main_block_refused"},
    {LinkFailure::RecoveryRestartFailed, 265, "RecoveryRestartFailed", "recovery_restart_failed"},
    {LinkFailure::RecoverySecondaryImageRefused, 28, "RecoverySecondaryImageRefused", "recovery_secondary_block_refused"},
}};

// Scans the fifteen rows in order and returns the one whose failure matches; each failure has
// exactly one row, so order does not matter. Help codes do not go back the other way:
// SecondaryImageRefused and SecondaryMissingAfterUpdate both give 17.
const Row &RowOf(LinkFailure failure)
{
    for (const Row &row : Table)
        if (row.failure == failure)
            return row;
    // Reached only by a failure value that has no row in the table.
    Q_UNREACHABLE();
}

} // namespace

// No failure and an empty detail: ok() is true exactly because failure is empty.
LinkOutcome LinkOutcome::Success(Integer port)
{
    return {std::nullopt, port, QString()};
}

LinkOutcome LinkOutcome::Failed(LinkFailure failure, Integer port, QString detail)
{
    return {failure, port, std::move(detail)};
}

int HelpCodeFor(LinkFailure failure)
{
    return RowOf(failure).help;
}

QString FailureName(LinkFailure failure)
{
    // The names are string literals with static storage, so wrapping them in QLatin1String reads
    // valid text for the conversion to QString.
    return QLatin1String(RowOf(failure).name);
}

QString FailureId(LinkFailure failure)
{
    return QLatin1String(RowOf(failure).id);
}

} // namespace orv

