/*
 * Classifies how a run ended and derives its help code and its failure or left-out id from one
 * ordered table. The factory functions fill a RunOutcome for each kind of end. RowOf finds the
 * first table row matching the outcome's kind, end and problem. HelpCodeFor, FailureId and
 * LeftOutId read that row. A link failure can defer to the link's own help code and id.
 */
#include "RunOutcome.h"

#include <array>

#include "HelpCatalogue.h"
#include "VersionPolicy.h"


namespace orv {

namespace {

// One rule: which outcomes it matches and what they report.
struct Row {
    RunKind kind;
    RunEnd end;
    RunProblem problem;
    int help;       // -1: none; LinkHelp: the failure's own; ReaderHelp: the reader's
    const char *id; // nullptr: the failure's own id
};

// These sentinels are distinct from -1, which means no help code at all.
constexpr int LinkHelp = -2;
constexpr int ReaderHelp = -3;
// A row with this problem acts as a wildcard. An outcome's problem is never tested against None
// literally.
constexpr auto Any = RunProblem::None;

// First matching row wins; a row whose problem is None matches any problem of its kind and end.
constexpr std::array<Row, 21> Table{{
    {RunKind::Update, RunEnd::Written, Any, 8, ""},
    {RunKind::UpdateSelected, RunEnd::Written, Any, 24, ""},
    {RunKind::Emergency, RunEnd::Written, Any, 8, ""},
    {RunKind::Repair, RunEnd::Written, Any, 33, ""},
    // A failed repair ends on its own text, whatever step failed.
    {RunKind::Repair, RunEnd::Failed, RunProblem::Link, 34, nullptr},
    {RunKind::Update, RunEnd::Failed, RunProblem::Link, LinkHelp, nullptr},
    {RunKind::UpdateSelected, RunEnd::Failed, RunProblem::Link, LinkHelp, nullptr},
    {RunKind::Emergency, RunEnd::Failed, RunProblem::Link, LinkHelp, nullptr},
    {RunKind::Update, RunEnd::Failed, RunProblem::NewFirmwareNotReported, NewFirmwareNotReported, "new_firmware_not_reported"},
    {RunKind::UpdateSelected, RunEnd::Failed, RunProblem::NewFirmwareNotReported, NewFirmwareNotReported,
     "new_firmware_not_reported"},
    {RunKind::Emergency, RunEnd::Failed, RunProblem::NotRecovered, 27, "not_recovered"},
    {RunKind::Update, RunEnd::Failed, RunProblem::PackageUnreadable, ReaderHelp, "package_unreadable"},
    {RunKind::UpdateSelected, RunEnd::Failed, RunProblem::PackageUnreadable, ReaderHelp, "package_unreadable"},
    {RunKind::Emergency, RunEnd::Failed, RunProblem::RecoveryImageUnusable, ReaderHelp, "recovery_image_unusable"},
    {RunKind::Repair, RunEnd::Failed, RunProblem::RecoveryImageUnusable, ReaderHelp, "recovery_image_unusable"},
    {RunKind::Update, RunEnd::Failed, RunProblem::Refused, -1, "refused"},
    {RunKind::UpdateSelected, RunEnd::Failed, RunProblem::Refused, -1, "refused"},
    {RunKind::Update, RunEnd::LeftOut, RunProblem::UpToDate, -1, "up_to_date"},
    {RunKind::Update, RunEnd::LeftOut, RunProblem::NewerThanPackage, -1, "newer_than_package"},
    {RunKind::UpdateSelected, RunEnd::LeftOut, RunProblem::UpToDate, -1, "up_to_date"},
    {RunKind::UpdateSelected, RunEnd::LeftOut, RunProblem::NewerThanPackage, -1, "newer_than_package"},
}};

// Linear scan where order matters. Update/Failed/Link matches the specific Link row, while
// Update/Written matches its Any row. An outcome with no row, such as any Interrupted one, gets
// nullptr.
const Row *RowOf(const RunOutcome &o)
{
    for (const Row &row : Table)
        if (row.kind == o.kind && row.end == o.end && (row.problem == Any || row.problem == o.problem))
            return &row;
    return nullptr;
}

} // namespace

RunOutcome RunOutcome::Written(RunKind kind, Integer port)
{
    RunOutcome o;
    o.kind = kind;
    o.end = RunEnd::Written;
    o.port = port;
    return o;
}

RunOutcome RunOutcome::Failed(RunKind kind, Integer port, RunProblem problem, QString detail)
{
    RunOutcome o;
    o.kind = kind;
    o.end = RunEnd::Failed;
    o.port = port;
    o.problem = problem;
    o.detail = std::move(detail);
    return o;
}

RunOutcome RunOutcome::LinkFailed(RunKind kind, const LinkOutcome &link)
{
    // Keeps the link's own failure so help codes and ids can be taken from it.
    RunOutcome o = Failed(kind, link.port, RunProblem::Link, link.detail);
    o.link = link.failure;
    return o;
}

RunOutcome RunOutcome::Interrupted(RunKind kind, Integer port)
{
    RunOutcome o;
    o.kind = kind;
    o.end = RunEnd::Interrupted;
    o.port = port;
    return o;
}

RunOutcome RunOutcome::LeftOut(Integer port, RunProblem why)
{
    // Only the end, port and reason are set here. The kind stays whatever RunOutcome defaults to.
    RunOutcome o;
    o.end = RunEnd::LeftOut;
    o.port = port;
    o.problem = why;
    return o;
}

QString LeftOutId(const RunOutcome &outcome)
{
    // An id comes only from a LeftOut row. A row with a null id gives an empty string.
    const Row *row = outcome.end == RunEnd::LeftOut ? RowOf(outcome) : nullptr;
    return row && row->id ? QLatin1String(row->id) : QString();
}

QString LeftOutWords(const RunOutcome &outcome)
{
    if (outcome.end != RunEnd::LeftOut)
        return {};
    // Every reason other than NewerThanPackage is worded as up to date.
    return VerdictWords(outcome.problem == RunProblem::NewerThanPackage ? VersionVerdict::Newer : VersionVerdict::UpToDate);
}

int HelpCodeFor(const RunOutcome &outcome)
{
    // An outcome without a matching row has no help code.
    const Row *row = RowOf(outcome);
    if (!row)
        return -1;
    // Example: Update/Failed/Link takes the link failure's help code, or -1 when the outcome
    // carries none. Repair/Failed/Link instead always gives the row's fixed code.
    if (row->help == LinkHelp)
        return outcome.link ? HelpCodeFor(*outcome.link) : -1;
    // The code a package or image reader put on the outcome is passed on as it stands.
    if (row->help == ReaderHelp)
        return outcome.readerHelp;
    return row->help;
}

QString FailureId(const RunOutcome &outcome)
{
    if (outcome.end == RunEnd::LeftOut)
        return {}; // no failure: the panel needed nothing
    if (outcome.end == RunEnd::Interrupted)
        return QStringLiteral("interrupted");
    // A link failure's own id wins over the table, even for rows that name an id.
    if (outcome.link)
        return FailureId(*outcome.link);
    const Row *row = RowOf(outcome);
    // Written rows have an empty id, so a success gives an empty string.
    return row && row->id ? QLatin1String(row->id) : QString();
}

} // namespace orv
