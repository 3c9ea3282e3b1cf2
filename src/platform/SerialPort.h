#pragma once
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>

namespace orv {

// One serial port with exactly the operations the link protocols use. Opening fails quietly:
// the caller tests isOpen(), and openFailure() keeps the reason for a person to read.
class SerialPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SerialPort() override = default;

    virtual bool isOpen() const = 0;
    virtual void open() = 0;                                  // with the current COM number and setting
    virtual void close() = 0;                                 // harmless on a closed port
    virtual void setCommPort(int comNumber) = 0;              // only while closed
    virtual void setSettings(const QString &lineSetting) = 0; // "38400,n,8,2"; only while closed
    virtual int bytesWaiting() = 0;                           // received and not yet read
    virtual QByteArray readAll() = 0;                         // every waiting byte; empties the buffer
    virtual void write(const QByteArray &bytes) = 0;

    virtual int commPort() const = 0;
    virtual QString settings() const = 0;
    virtual QString deviceName() const = 0;  // what the COM number maps to ("" when nothing)
    virtual QString openFailure() const = 0; // why the last open failed; "" after a good open
    // Whether the open device's driver passes replies on without delay; nothing when unknown.
    virtual std::optional<bool> lowLatency() const { return std::nullopt; }

    // A port keeps its device locked against other processes from its first open until the job
    // that opened it lets go here (settle and reconnect windows included). Harmless while open:
    // the lock then stays.
    virtual void releaseLock() {}

    void flush() { readAll(); }

signals:
    // Raised when bytes arrive; waits sleep on the event queue and wake on it.
    void bytesArrived();
};

} // namespace orv
