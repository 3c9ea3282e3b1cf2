#pragma once
#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include "Clock.h"
#include "Exchange.h"
#include "LinkFailure.h"
#include "PanelIdentity.h"
#include "ProgressStep.h"
#include "Session.h"
#include "SerialPort.h"

namespace orv {

// The protocol's three timers. There is one set for the whole engine: the search's replies share
// one wait, and the settle Timer1 was last given (3000 ms after a recovery) holds for the next
// programming on any port.
struct LinkTimers {
    explicit LinkTimers(Clock &clock);
    Timeout Timer1; // design interval 1000 ms
    Timeout Timer2; // design interval 500 ms
    Timeout Timer3; // design interval 500 ms, never changed
};

// Where a conversation reports: the progress frame it drives and the failures it meets.
class LinkReporter {
public:
    virtual void setProgressVisible(bool visible) = 0;
    virtual void setProgressMax(int max) = 0;
    virtual void setProgressValue(int value) = 0;
    virtual void setProgressStep(const ProgressStep &step) = 0;
    // A failed outcome: the user hears of it through its help code.
    virtual void Fail(const LinkOutcome &outcome) = 0;

protected:
    ~LinkReporter() = default;
};

// One panel's port and the conversation steps every protocol uses on it: the line settings,
// the acknowledged command frames, the identification and the fixed pauses. The programmers
// talk to a panel through this; the port's record in the session is what the search found.
class PanelLink {
public:
    PanelLink(Integer index, std::unique_ptr<SerialPort> port, Session &session, LinkTimers &timers,
              LinkReporter &reporter);
    ~PanelLink();
    PanelLink(const PanelLink &) = delete;
    PanelLink &operator=(const PanelLink &) = delete;

    Integer index() const { return m_index; }
    SerialPort &port() { return *m_port; }
    PortRecord &record() { return m_session.PortRecords[m_index]; }
    Session &session() { return m_session; }
    LinkTimers &timers() { return m_timers; }
    LinkReporter &reporter() { return m_reporter; }
    // Reports a failure on this port and gives it back as the outcome.
    LinkOutcome fail(LinkFailure failure, const QString &detail);
    // What an operation that returned `returned` ends with as the faces show it: the failure
    // reported last since the previous call, where a later step failed after the one returned.
    LinkOutcome shownOutcome(const LinkOutcome &returned);
    void forgetReported() { m_lastReported.reset(); } // an operation starts

    // ---- The port ---------------------------------------------------------------------------
    void reopenAt(const QString &lineSetting); // close if open, set, open
    void prepare();                            // reopenAt("38400,n,8,2")
    void closeIfOpen();
    void wait40ms();
    void wait100ms();

    // ---- Command frames and identification ----------------------------------------------
    // Up to six tries of one command frame, each waiting for the acknowledge on Timer2
    // (setInterval: 500 ms; otherwise the interval Timer2 holds).
    Exchange acknowledgedExchange(Byte commandCode, bool setInterval);
    // Restart at the link setting; the port is closed after. A refusal is reported.
    LinkOutcome restart();
    // Opens the way to the secondary processor. A refusal is reported.
    LinkOutcome openSecondaryLink(bool inEmergency);
    // One identification judged against the record; another panel is reported and restarted.
    bool checkIdentity(IdentityRule rule = IdentityRule::Unchanged);
    // Up to six identifications until one is well formed.
    Exchange poll();
    // The identity check at the recorded line setting, then at every setting of the search.
    Exchange reconnect(IdentityRule rule = IdentityRule::Unchanged);

private:
    Clock &clock() { return m_timers.Timer2.clock(); } // the one the fixed pauses run on
    // Flush twice, "ORVSETUP", wait for ten bytes or 500 ms.
    void requestIdentification();

    Integer m_index;
    std::unique_ptr<SerialPort> m_port;
    Session &m_session;
    LinkTimers &m_timers;
    LinkReporter &m_reporter;
    std::optional<LinkOutcome> m_lastReported;
};

} // namespace orv
