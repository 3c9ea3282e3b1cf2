#include "Waits.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace orv {

void PumpEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PumpEventsWaiting()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

qint64 TickNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 FixedWaitEnd(qint64 startNs, int ms)
{
    // The first reading of the millisecond tick above start + D: the tick read at the start is
    // the whole millisecond the call falls in.
    constexpr qint64 Ms = 1'000'000;
    const qint64 startTick = startNs / Ms;
    return (startTick + ms + 1) * Ms;
}

void WaitMilliseconds(int ms)
{
    const qint64 end = FixedWaitEnd(TickNanoseconds(), ms);
    // A precise single-shot timer guarantees the wake-up; other events may wake us earlier.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (qint64 now = TickNanoseconds(); now < end; now = TickNanoseconds()) {
        const qint64 left = end - now;
        if (left >= 1'000'000) {
            // Timers count whole milliseconds: wake no later than the end, then finish below.
            if (!wake.isActive())
                wake.start(int(left / 1'000'000));
            PumpEventsWaiting();
        } else {
            PumpEvents();
            std::this_thread::sleep_for(std::chrono::nanoseconds(std::max<qint64>(0, end - TickNanoseconds())));
        }
    }
}

void StartTimeout(QTimer &timer, int intervalMs)
{
    timer.stop();
    timer.setInterval(intervalMs);
    timer.start();
}

void RestartTimeout(QTimer &timer)
{
    timer.stop();
    timer.start();
}

namespace {
// Sleep on the queue only while the timer is sure to wake us; otherwise just handle what is there.
void pumpUnder(const QTimer &timer)
{
    if (timer.isActive())
        PumpEventsWaiting();
    else
        PumpEvents();
}
} // namespace

void WaitFullTimeout(QTimer &timer)
{
    do {
        pumpUnder(timer);
    } while (timer.isActive());
}

void WaitWhile(QTimer &timer, const std::function<bool()> &keepWaiting, bool pumpFirst)
{
    if (pumpFirst)
        pumpUnder(timer);
    while (keepWaiting() && timer.isActive())
        pumpUnder(timer);
}

} // namespace orv
