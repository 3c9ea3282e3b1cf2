#pragma once
#include <optional>

#include <QMetaType>
#include <QString>

#include "Types.h"

namespace orv {

// What went wrong in a conversation with a panel, named for its meaning. The window and the
// terminal show each through its help code (HelpCodeFor); everything else reads the type.
enum class LinkFailure {
    WrongPanel,                // another panel, or another model, answers on the port
    SecondaryLinkRefused,      // the main processor did not open the way to the secondary one
    RestartNotAcknowledged,    // the panel did not acknowledge its restart
    NoAnswer,                  // the panel no longer answers its identification
    SecondaryResetUnanswered,  // the secondary processor did not answer its reset
    SecondaryImageRefused,     // a block of the secondary image was refused or unanswered
    SecondaryMissingAfterUpdate, // the panel answers again, but without its secondary processor
    ProgramModeRefused,        // the panel did not enter its bootloader
    DownloadNotStarted,        // the bootloader did not start the download
    MainImageRefused,          // the bootloader refused a block of the main image
    RestartAfterDownloadFailed, // the bootloader did not restart the panel after the download
    RecoveryDownloadNotStarted, // the same three steps when recovering a panel stuck in its bootloader
    RecoveryMainImageRefused,
    RecoveryRestartFailed,
    RecoverySecondaryImageRefused, // a block of the secondary image refused during a recovery
};

// How an operation on one port ended: success, or the failure it met and what exactly happened.
struct LinkOutcome {
    std::optional<LinkFailure> failure; // none: success
    Integer port = -1;
    QString detail; // what exactly: which block, which reply, what the device said ("" on success)

    bool ok() const { return !failure; }
    explicit operator bool() const { return ok(); }

    static LinkOutcome Success(Integer port);
    static LinkOutcome Failed(LinkFailure failure, Integer port, QString detail);
};

// The one table from failures to the catalogue's help codes.
int HelpCodeFor(LinkFailure failure);
// Its name, for logs and tests.
QString FailureName(LinkFailure failure);
// Its stable snake_case id, for what machines read.
QString FailureId(LinkFailure failure);

} // namespace orv

Q_DECLARE_METATYPE(orv::LinkOutcome)
