#pragma once
#include <functional>

#include <QtGlobal>

class QObject;

namespace orv {

// The time the engine's waits run on. The programs use the real monotonic clock; the tests give
// the engine a virtual one, so a whole update's waits pass in no wall time.
class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic nanoseconds.
    virtual qint64 nowNs() const = 0;
    // Handle the pending events; if none is pending, let time run until the next event arrives
    // (bytes on a port, a timer of this clock) or until `untilNs`, whichever comes first.
    virtual void pumpUntil(qint64 untilNs) = 0;
    // Run `action` once, `ms` milliseconds from now, on `context`'s thread; dropped if `context`
    // is destroyed first.
    virtual void singleShot(int ms, QObject *context, std::function<void()> action) = 0;

    qint64 nowMs() const { return nowNs() / 1'000'000; }
};

// The monotonic clock Qt's timers use; shared by every thread.
Clock &RealClock();

// A one-shot timeout on a clock: started for its interval, active until the interval has passed.
// It raises no event: the waits look at it.
class Timeout {
public:
    Timeout(Clock &clock, int intervalMs) : m_clock(&clock), m_intervalMs(intervalMs) {}

    void setInterval(int ms) { m_intervalMs = ms; }
    int interval() const { return m_intervalMs; }
    void start();
    bool isActive() const { return m_clock->nowNs() < m_endNs; }
    qint64 endNs() const { return m_endNs; }
    Clock &clock() const { return *m_clock; }

private:
    Clock *m_clock;
    int m_intervalMs;
    qint64 m_endNs = 0; // never started: long past
};

} // namespace orv
