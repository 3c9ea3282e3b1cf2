/*
 * Supplies the real clock as one function-local static MonotonicClock read from
 * std::chrono::steady_clock. Its pumpUntil gives a wait of a millisecond or more to Qt's event
 * loop under a precise single-shot timer. A shorter wait runs the pending events and then sleeps
 * off the remainder. Timeout::start fixes its end on the clock it was given, and isActive later
 * reads that same clock.
 */
#include "Clock.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include <QPointer>
#include <QTimer>

#include "Waits.h"

namespace orv {

namespace {

class MonotonicClock final : public Clock {
public:
    qint64 nowNs() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void pumpUntil(qint64 untilNs) override
    {
        const qint64 left = untilNs - nowNs();
        // With 2.7 ms left, a 2 ms timer runs; the next call sees 0.7 ms left and sleeps it off.
        if (left >= 1'000'000) {
            // Timers count whole milliseconds: wake no later than the end; the caller finishes
            // the last fraction on its next call.
            QTimer wake;
            wake.setSingleShot(true);
            wake.setTimerType(Qt::PreciseTimer);
            wake.start(int(std::min<qint64>(left / 1'000'000, std::numeric_limits<int>::max())));
            PumpEventsWaiting();
        } else {
            PumpEvents();
            if (left > 0)
                std::this_thread::sleep_for(std::chrono::nanoseconds(left));
        }
    }

    void singleShot(int ms, QObject *context, std::function<void()> action) override
    {
        QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(action));
    }
};

} // namespace

Clock &RealClock()
{
    static MonotonicClock clock;
    return clock;
}

void Timeout::start()
{
    // The interval is widened to qint64 before scaling, so a large millisecond count does not
    // overflow int.
    m_endNs = m_clock->nowNs() + qint64(m_intervalMs) * 1'000'000;
}

} // namespace orv
