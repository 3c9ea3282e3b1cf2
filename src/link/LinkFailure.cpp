#include "LinkFailure.h"

#include <array>

namespace orv {

namespace {

struct Row {
    LinkFailure failure;
    int help;
    const char *name;
};

// The recovery's step codes are the ones the original tool used; the catalogue reads them modulo
// 256, so they show the texts of 11, 10 and 9.
constexpr std::array<Row, 15> Table{{
    {LinkFailure::WrongPanel, 5, "WrongPanel"},
    {LinkFailure::SecondaryLinkRefused, 6, "SecondaryLinkRefused"},
    {LinkFailure::RestartNotAcknowledged, 7, "RestartNotAcknowledged"},
    {LinkFailure::NoAnswer, 13, "NoAnswer"},
    {LinkFailure::SecondaryResetUnanswered, 14, "SecondaryResetUnanswered"},
    {LinkFailure::SecondaryImageRefused, 17, "SecondaryImageRefused"},
    {LinkFailure::SecondaryMissingAfterUpdate, 17, "SecondaryMissingAfterUpdate"},
    {LinkFailure::ProgramModeRefused, 12, "ProgramModeRefused"},
    {LinkFailure::DownloadNotStarted, 11, "DownloadNotStarted"},
    {LinkFailure::MainImageRefused, 10, "MainImageRefused"},
    {LinkFailure::RestartAfterDownloadFailed, 9, "RestartAfterDownloadFailed"},
    {LinkFailure::RecoveryDownloadNotStarted, 267, "RecoveryDownloadNotStarted"},
    {LinkFailure::RecoveryMainImageRefused, 266, "RecoveryMainImageRefused"},
    {LinkFailure::RecoveryRestartFailed, 265, "RecoveryRestartFailed"},
    {LinkFailure::RecoverySecondaryImageRefused, 28, "RecoverySecondaryImageRefused"},
}};

const Row &RowOf(LinkFailure failure)
{
    for (const Row &row : Table)
        if (row.failure == failure)
            return row;
    Q_UNREACHABLE();
}

} // namespace

int HelpCodeFor(LinkFailure failure)
{
    return RowOf(failure).help;
}

QString FailureName(LinkFailure failure)
{
    return QLatin1String(RowOf(failure).name);
}

} // namespace orv

namespace orv {
QString FailureId(LinkFailure failure)
{
    static const char *const ids[] = {"wrong_panel", "secondary_link_refused", "restart_not_acknowledged", "no_answer",
        "secondary_reset_unanswered", "secondary_block_refused", "secondary_missing_after_update", "program_mode_refused",
        "download_not_started", "main_block_refused", "restart_after_download_failed", "recovery_download_not_started",
        "recovery_main_block_refused", "recovery_restart_failed", "recovery_secondary_block_refused"};
    return QLatin1String(ids[int(failure)]);
}
} // namespace orv
