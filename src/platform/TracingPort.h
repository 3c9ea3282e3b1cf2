#pragma once
#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>

#include "SerialPort.h"

namespace orv {

// The wire trace for service diagnosis: every byte sent and received, with the port, the
// direction and the milliseconds since the trace began, one whole line each. Nothing else is
// ever logged.
class TraceLog {
public:
    // Opens (truncates) the file; isOpen() tells whether that worked. The trace holds firmware:
    // a file made here is readable by its owner only, whatever the umask. An existing file keeps
    // its mode, and a device or fifo (/dev/stderr) is written as it is.
    explicit TraceLog(const QString &fileName);
    bool isOpen() const { return m_file.isOpen(); }
    QString errorString() const { return m_error; }
    void record(int comNumber, const char *direction, const QByteArray &bytes);

private:
    QFile m_file;
    QString m_error;
    QElapsedTimer m_clock;
    QMutex m_lock; // ports on several threads share one trace
};

// A port that passes everything to the port it wraps and records the bytes on the trace.
class TracingPort : public SerialPort {
    Q_OBJECT
public:
    TracingPort(std::unique_ptr<SerialPort> inner, std::shared_ptr<TraceLog> log);

    bool isOpen() const override { return m_inner->isOpen(); }
    void open() override { m_inner->open(); }
    void close() override { m_inner->close(); }
    void setCommPort(int comNumber) override { m_inner->setCommPort(comNumber); }
    void setSettings(const QString &lineSetting) override { m_inner->setSettings(lineSetting); }
    int bytesWaiting() override { return m_inner->bytesWaiting(); }
    QByteArray readAll() override;
    void write(const QByteArray &bytes) override;
    int commPort() const override { return m_inner->commPort(); }
    QString settings() const override { return m_inner->settings(); }
    QString deviceName() const override { return m_inner->deviceName(); }
    QString openFailure() const override { return m_inner->openFailure(); }
    void releaseLock() override { m_inner->releaseLock(); }
    std::optional<bool> lowLatency() const override { return m_inner->lowLatency(); }

private:
    std::unique_ptr<SerialPort> m_inner;
    std::shared_ptr<TraceLog> m_log;
};

using PortFactory = std::function<std::unique_ptr<SerialPort>(int index)>;

// The same ports, each recording on `log`; the factory itself when there is no log.
PortFactory TracedPortFactory(PortFactory inner, std::shared_ptr<TraceLog> log);

} // namespace orv
