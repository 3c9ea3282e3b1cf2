// Archive extraction of a whole package from raw bytes, as a job does it: from the bytes in memory,
// the details member first, then every member. Aborts when anything is written outside the
// extraction directory.
#include <cstddef>
#include <cstdint>

#include "ArchiveSandbox.h"
#include "FirmwarePackage.h"
#include "Session.h"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz::ArchiveSandbox sandbox;
    static const QString password = AppSettings{}.PackagePassword;
    sandbox.reset();
    const QByteArray package = fuzz::input(data, size);
    QString reason;
    ExtractArchiveFromMemory(package, QString::fromLatin1(DetailsFileName), sandbox.temp, password, &reason,
                             ArchiveLimits{1 << 20, 4 << 20});
    sandbox.check();
    ExtractArchiveFromMemory(package, QString::fromLatin1(AllMembers), sandbox.temp, password, &reason,
                             ArchiveLimits{1 << 20, 4 << 20});
    sandbox.check();
    return 0;
}
