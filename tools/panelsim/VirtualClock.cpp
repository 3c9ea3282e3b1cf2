/*
 * Orders actions by due time, then by scheduling sequence; pumping handles pending events, moves
 * time to the earlier of the deadline and the first due action, then runs everything due.
 */
#include "VirtualClock.h"

#include "Waits.h"

namespace orv::sim {

void VirtualClock::pumpUntil(qint64 untilNs)
{
    PumpEvents();
    qint64 next = untilNs;
    if (!m_scheduled.empty())
        next = std::min(next, m_scheduled.begin()->first.first);
    // max keeps time from moving back when untilNs already lies in the past.
    m_nowNs = std::max(m_nowNs, next);
    runDue();
}

void VirtualClock::singleShot(int ms, QObject *context, std::function<void()> action)
{
    const qint64 at = m_nowNs + qint64(std::max(0, ms)) * 1'000'000;
    m_scheduled.emplace(std::make_pair(at, m_sequence++), Action{context, std::move(action)});
}

void VirtualClock::advance(int ms)
{
    const qint64 end = m_nowNs + qint64(ms) * 1'000'000;
    while (m_nowNs < end)
        pumpUntil(end);
    PumpEvents();
}

void VirtualClock::runDue()
{
    while (!m_scheduled.empty() && m_scheduled.begin()->first.first <= m_nowNs) {
        auto item = m_scheduled.extract(m_scheduled.begin());
        // Actions whose context object was destroyed are dropped without running.
        if (item.mapped().context)
            item.mapped().run();
    }
}

} // namespace orv::sim
