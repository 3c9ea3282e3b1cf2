#pragma once
#include <functional>

class QTimer;

namespace orv {

// Handle every event that is already pending, without sleeping ("pump once").
void PumpEvents();

// Handle pending events; when there are none, sleep until the next one arrives (a timer tick,
// bytes on a port, a click). Only call it while something is sure to wake the thread.
void PumpEventsWaiting();

// Pump events until more than `ms` milliseconds of the monotonic clock have passed since the call.
void WaitMilliseconds(int ms);

// The one-shot timer pattern: restart `timer` (disable, set interval, enable).
void StartTimeout(QTimer &timer, int intervalMs);
// Restart `timer` with whatever interval it holds.
void RestartTimeout(QTimer &timer);

// Pump, then test; repeat while the timer runs.
void WaitFullTimeout(QTimer &timer);
// Pump while `keepWaiting()` holds and the timer runs. With pumpFirst the loop pumps before
// its first test ("pump, then test"); otherwise it tests first ("while ...: pump").
void WaitWhile(QTimer &timer, const std::function<bool()> &keepWaiting, bool pumpFirst);

} // namespace orv
