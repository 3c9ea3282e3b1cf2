/*
 * Clears a port record's panel findings, and decides whether an identification reply describes the
 * panel a record holds. The reply's bytes are read as byte 0 the panel type, 1-2 the main code,
 * 3-4 the secondary code and 5-8 the serial number.
 */
#include "PanelIdentity.h"

#include "ModelTable.h"

namespace orv {

void ForgetPanel(PortRecord &r)
{
    r.PanelType = -1;
    r.MainCodeMajor = 0;
    r.MainCodeMinor = 0;
    r.Serial = {0, 0, 0, 0};
    r.SecFound = false;
    r.PanelFound = false;
    r.Selectable = false;
}

namespace {

Integer byteAt(const QByteArray &reply, int i)
{
    // Goes through Byte so values above 127 come out as 0..255 rather than a negative char.
    return Integer(Byte(reply[i]));
}

bool codeIs(const QByteArray &reply, int first, const std::array<Integer, 2> &code)
{
    return byteAt(reply, first) == code[0] && byteAt(reply, first + 1) == code[1];
}

} // namespace

bool IsSamePanel(const QByteArray &reply, const PortRecord &record, const PackageGlobals &package,
                 IdentityRule rule)
{
    // Fewer than nine bytes never match; nothing past byte 8 is compared.
    if (reply.size() < 9)
        return false;
    const std::array<Integer, 2> mainCode{record.MainCodeMajor, record.MainCodeMinor};
    const std::array<Integer, 2> secCode{record.SecCodeMajor, record.SecCodeMinor};
    bool sameSerial = true;
    for (int k = 0; k < 4; ++k)
        sameSerial = sameSerial && byteAt(reply, 5 + k) == record.Serial[k];
    const bool unchanged =
        byteAt(reply, 0) == record.PanelType && codeIs(reply, 1, mainCode) && codeIs(reply, 3, secCode) && sameSerial;
    // An exact match passes under either rule; under Unchanged anything else fails.
    if (unchanged || rule == IdentityRule::Unchanged)
        return unchanged;

    const bool sameFamily = PlateIsCompatible(byteAt(reply, 0), package.PackageType);
    const bool knownMain = codeIs(reply, 1, mainCode) || codeIs(reply, 1, package.PackageMainCode);
    const bool knownSec = codeIs(reply, 3, secCode) || codeIs(reply, 3, package.PackageSecCode);
    // After a main update each code may be the recorded one or the package's: a reply with the
    // package's main code and the recorded secondary code passes when serial and family agree.
    return sameSerial && sameFamily && knownMain && knownSec;
}

} // namespace orv
