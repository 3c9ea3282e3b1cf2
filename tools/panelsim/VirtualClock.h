#pragma once
#include <cstdint>
#include <map>
#include <utility>

#include <QPointer>

#include "Clock.h"

namespace orv::sim {

// Simulated time for tests: it stands still while events are being handled and jumps to the next
// scheduled action (a panel's reply, a test's click) or to the deadline a wait gives, whichever
// comes first. A whole update's waits take no wall time, and the order of events is the one real
// time would give. One thread only.
class VirtualClock final : public Clock {
public:
    qint64 nowNs() const override { return m_nowNs; }
    void pumpUntil(qint64 untilNs) override;
    void singleShot(int ms, QObject *context, std::function<void()> action) override;

    // Let `ms` milliseconds pass, handling events and running what falls due on the way.
    void advance(int ms);

private:
    struct Action {
        QPointer<QObject> context;
        std::function<void()> run;
    };
    // Some way into the monotonic clock's range, so nothing mistakes it for "never".
    static constexpr qint64 StartNs = qint64(1000) * 1'000'000'000;

    void runDue();

    qint64 m_nowNs = StartNs;
    std::uint64_t m_sequence = 0;
    std::map<std::pair<qint64, std::uint64_t>, Action> m_scheduled; // (when, order) -> action
};

} // namespace orv::sim
