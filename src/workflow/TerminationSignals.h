#pragma once
#include <QObject>

class QSocketNotifier;

namespace orv {

// Turns SIGTERM, SIGINT, SIGHUP and SIGQUIT into a queued Qt signal on the thread that made this object, so the
// program can end the way a close does. The handler itself only writes one byte to a pipe; all
// the work happens in the event loop. One instance at a time; the default actions come back
// when it goes away.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool installed() const { return m_notifier != nullptr; }

signals:
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace orv
