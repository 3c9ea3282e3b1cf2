#include "Waits.h"

#include <algorithm>

#include <QCoreApplication>
#include <QElapsedTimer>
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

void WaitMilliseconds(int ms)
{
    QElapsedTimer clock;
    clock.start();
    if (clock.elapsed() > ms)
        return;
    // A precise single-shot timer guarantees the wake-up; other events may wake us earlier.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    do {
        if (!wake.isActive())
            wake.start(int(std::max<qint64>(0, ms + 1 - clock.elapsed())));
        PumpEventsWaiting();
    } while (clock.elapsed() <= ms);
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
