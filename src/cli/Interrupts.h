#pragma once
#include <QObject>
#include <QSocketNotifier>

namespace orv::cli {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT, counted on the main thread's event loop (also inside the
// engine's nested waits) instead of ending the process. The previous handlers come back on
// destruction.
class Interrupts : public QObject {
    Q_OBJECT
public:
    Interrupts();
    ~Interrupts() override;

    int count() const { return m_count; }

signals:
    void interrupted(int count); // 1 for the first signal, 2 for the second, ...

private:
    void drain();

    int m_fds[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
    int m_count = 0;
};

} // namespace orv::cli
