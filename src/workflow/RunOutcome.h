#pragma once
#include <optional>

#include <QMetaType>
#include <QString>

#include "LinkFailure.h"
#include "Types.h"

namespace orv {

// What a run on one panel was for.
enum class RunKind {
    Update,         // the package, on a panel the search found (Automatic) or the user picked
    UpdateSelected, // the same, on a panel the user picked
    Emergency,      // a recovery image, on a panel stuck in its bootloader
    Repair,         // a repair image, on a panel whose secondary processor does not report
};

// How a run ended.
enum class RunEnd {
    Written,     // the panel holds what was written and says so
    LeftOut,     // nothing was written, by choice: `problem` says why
    Failed,      // a step failed: `problem` (and `link`) say which
    Interrupted, // the process stopped before the run's end
};

// Why a run did not end written, where it is not the conversation's own failure.
enum class RunProblem {
    None,
    Link,                   // `link` holds the conversation's failure
    PackageUnreadable,      // the package's images could not be read: the panel heard nothing
    RecoveryImageUnusable,  // the recovery or repair image is missing, unreadable or refused
    NewFirmwareNotReported, // both processors written, but the panel reports other codes
    NotRecovered,           // the recovery was written, but the panel does not answer as it must
    UpToDate,               // the panel already holds the package's codes
    NewerThanPackage,       // the panel holds newer codes than the package
    Refused,                // the run could not be recorded truthfully, so it never started
};

// One run's outcome, as every face reads it.
struct RunOutcome {
    RunKind kind = RunKind::Update;
    RunEnd end = RunEnd::Failed;
    Integer port = -1;
    RunProblem problem = RunProblem::None;
    std::optional<LinkFailure> link;
    QString detail;      // what exactly went wrong, when known: which block, which reply
    int readerHelp = -1; // PackageUnreadable, RecoveryImageUnusable: the code the reader raised

    bool ok() const { return end == RunEnd::Written; }

    static RunOutcome Written(RunKind kind, Integer port);
    static RunOutcome Failed(RunKind kind, Integer port, RunProblem problem, QString detail = {});
    static RunOutcome LinkFailed(RunKind kind, const LinkOutcome &link);
    static RunOutcome Interrupted(RunKind kind, Integer port);
    static RunOutcome LeftOut(Integer port, RunProblem why);
};

// The one table from run outcomes to the help codes the faces show for them; -1 where none is
// shown (an interrupted run, a panel left out).
int HelpCodeFor(const RunOutcome &outcome);

// The outcome's stable snake_case name: the conversation's failure (`main_block_refused`), the
// run's own (`new_firmware_not_reported`, `up_to_date`, `interrupted`), empty once written.
QString FailureId(const RunOutcome &outcome);
// Why a panel was left out (`up_to_date`, `newer_than_package`), and the terminal's words for it;
// empty for every other outcome.
QString LeftOutId(const RunOutcome &outcome);
QString LeftOutWords(const RunOutcome &outcome);

} // namespace orv

Q_DECLARE_METATYPE(orv::RunOutcome)
