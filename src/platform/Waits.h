#pragma once
#include <functional>

#include <QtGlobal>

namespace orv {

// Handle every event that is already pending, without sleeping ("pump once").
void PumpEvents();

// Handle pending events; when there are none, sleep until the next one arrives (a timer tick,
// bytes on a port, a click). Only call it while something is sure to wake the thread.
void PumpEventsWaiting();

class Clock;
class Timeout;

// When a fixed wait of `ms` begun at `startNs` ends: at the first millisecond tick above the
// starting tick + ms, so within (ms, ms + 1] milliseconds of the start.
qint64 FixedWaitEnd(qint64 startNs, int ms);
// Pump events until that moment of `clock`.
void WaitMilliseconds(Clock &clock, int ms);

// The one-shot timer pattern: restart `timer` (disable, set interval, enable).
void StartTimeout(Timeout &timer, int intervalMs);
// Restart `timer` with whatever interval it holds.
void RestartTimeout(Timeout &timer);

// Pump, then test; repeat while the timer runs.
void WaitFullTimeout(Timeout &timer);
// Pump while `keepWaiting()` holds and the timer runs. With pumpFirst the loop pumps before
// its first test ("pump, then test"); otherwise it tests first ("while ...: pump").
void WaitWhile(Timeout &timer, const std::function<bool()> &keepWaiting, bool pumpFirst);

} // namespace orv
