// What panels send back: the identification reply (through the search's own reply handling, with
// package values from the input), command acknowledges, the bootloader's and the secondary's answers.
// Input: nine package values (two bytes each, signed), one byte of flags (bit 0: single-port search),
// then the reply bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "BlockFrame.h"
#include "BootloaderAcknowledge.h"
#include "CommandFrames.h"
#include "FuzzSupport.h"
#include "LinkControlAccess.h"
#include "OrvantasLinkControl.h"
#include "SerialPort.h"

using namespace orv;

namespace {

// A port that holds the reply and nothing else.
class ReplyPort : public SerialPort {
public:
    // The reply handed to the search. readAll returns it once and leaves the port empty.
    QByteArray waiting;
    // Public so that each run can reopen the port, whatever the previous run did to it.
    bool open_ = true;
    bool isOpen() const override { return open_; }
    void open() override { open_ = true; }
    void close() override { open_ = false; }
    void setCommPort(int) override {}
    void setSettings(const QString &) override {}
    int bytesWaiting() override { return int(waiting.size()); }
    QByteArray readAll() override { return std::exchange(waiting, QByteArray()); }
    void write(const QByteArray &) override {}
    int commPort() const override { return 1; }
    QString settings() const override { return QStringLiteral("38400,n,8,2"); }
    QString deviceName() const override { return QStringLiteral("fuzz"); }
    QString openFailure() const override { return QString(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // 19 bytes: nine two-byte package values and one flags byte.
    constexpr size_t Head = 9 * 2 + 1;
    if (size < Head)
        return 0;
    // The session and link are built once for the process. The factory keeps the port it makes for
    // index 0 in `first`, which each run fills with its reply.
    static Session session;
    static ReplyPort *first = nullptr;
    static OrvantasLinkControl link(session, [](int index) {
        auto port = std::make_unique<ReplyPort>();
        if (index == 0)
            first = port.get();
        return std::unique_ptr<SerialPort>(std::move(port));
    });
    // Little-endian and signed. For example, bytes 0xFF 0xFF give -1, and 0x34 0x12 give 0x1234.
    const auto value = [&](int i) { return Integer(qint16(data[2 * i] | data[2 * i + 1] << 8)); };
    PackageGlobals &pkg = session.package;
    pkg.PackageType = value(0);
    pkg.PackageMainCode = {value(1), value(2)};
    pkg.PackageSecCode = {value(3), value(4)};
    pkg.PackageSerial = {value(5), value(6), value(7), value(8)};
    const bool singlePort = data[Head - 1] & 1;
    const QByteArray reply = fuzz::input(data + Head, size - Head);

    // Clears port 0's record so that Identified and SecFound reflect only this reply.
    session.PortRecords[0] = PortRecord{};
    first->waiting = reply;
    first->open_ = true;
    // Runs the search's own reply handling for port 0 through LinkControlAccess.
    const bool found = LinkControlAccess::HandleSearchReply(link, 0, singlePort);
    const PortRecord &r = session.PortRecords[0];
    // A panel may count as found only in a single-port search and only with SecFound set on its
    // record.
    if (found && (!singlePort || !r.SecFound))
        fuzz::fail("a panel found that the search could not have found");
    // The record must be identified exactly when ReplyChecksOut accepts the reply, in both
    // directions.
    if (r.Identified != ReplyChecksOut(reply))
        fuzz::fail("a record taken from a reply that does not check out, or the reverse");
    // PanelType must stay within 0 to 255 once a record is identified.
    if (r.Identified && (r.PanelType < 0 || r.PanelType > 255))
        fuzz::fail("a panel type outside a byte");

    // ReplyIsWellFormed must imply both the IdentificationReplySize length and a passing
    // ReplyChecksOut.
    if (ReplyIsWellFormed(reply) && (reply.size() != IdentificationReplySize || !ReplyChecksOut(reply)))
        fuzz::fail("a well-formed reply that is not ten good bytes");
    if (ReplyChecksOut(reply)) {
        (void)IdentityCaption(reply);
        (void)IdentityCaptionLong(reply);
        (void)IdentityCaptionShort(reply);
    }
    (void)IsAcknowledge(reply);
    // A sole acknowledge must be exactly one byte. The other classifiers only have to run without
    // crashing.
    if (IsSoleAcknowledge(reply) && reply.size() != 1)
        fuzz::fail("a sole acknowledge with more bytes");
    (void)IsLeadingAcknowledge(reply);
    (void)IsSecondaryResetAnswer(reply);
    (void)IsSecondaryBlockAccepted(reply);
    return 0;
}
