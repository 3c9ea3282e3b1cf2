#pragma once
#include <QByteArray>

#include "Session.h"

namespace orv {

// Which identification replies count as the panel a port record describes.
enum class IdentityRule {
    // All nine bytes as the search saw them.
    Unchanged,
    // After its main processor was programmed: the new firmware may report its own main code, and a
    // package for one serial number may make the panel another variant of its family. What
    // programming cannot change still has to match: the serial number and the family.
    AfterMainUpdate,
};

// No reply, or a broken one, at a setting of a search: the record describes no panel. The
// secondary code, the line setting and the colours stay as they were.
void ForgetPanel(PortRecord &record);

// A well-formed ten-byte reply judged against the record (and, after an update, the package).
bool IsSamePanel(const QByteArray &reply, const PortRecord &record, const PackageGlobals &package,
                 IdentityRule rule);

} // namespace orv
