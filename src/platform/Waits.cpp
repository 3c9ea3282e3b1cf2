#include "Waits.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "Clock.h"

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

qint64 FixedWaitEnd(qint64 startNs, int ms)
{
    // The first reading of the millisecond tick above start + D: the tick read at the start is
    // the whole millisecond the call falls in.
    constexpr qint64 Ms = 1'000'000;
    const qint64 startTick = startNs / Ms;
    return (startTick + ms + 1) * Ms;
}

void WaitMilliseconds(Clock &clock, int ms)
{
    const qint64 end = FixedWaitEnd(clock.nowNs(), ms);
    while (clock.nowNs() < end)
        clock.pumpUntil(end);
}

void StartTimeout(Timeout &timer, int intervalMs)
{
    timer.setInterval(intervalMs);
    timer.start();
}

void RestartTimeout(Timeout &timer)
{
    timer.start();
}

namespace {
// Sleep on the queue only while the timer is sure to wake us; otherwise just handle what is there.
void pumpUnder(const Timeout &timer)
{
    if (timer.isActive())
        timer.clock().pumpUntil(timer.endNs());
    else
        PumpEvents();
}
} // namespace

void WaitFullTimeout(Timeout &timer)
{
    do {
        pumpUnder(timer);
    } while (timer.isActive());
}

void WaitWhile(Timeout &timer, const std::function<bool()> &keepWaiting, bool pumpFirst)
{
    if (pumpFirst)
        pumpUnder(timer);
    while (keepWaiting() && timer.isActive())
        pumpUnder(timer);
}

} // namespace orv
