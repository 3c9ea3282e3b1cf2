#pragma once
#include <memory>

#include <QSerialPort>
#include <QString>
#include <QTimer>

#include "SerialPort.h"

namespace orv {

class PortMap;
class PortLock;

// Speed and parity of a line setting text such as "38400,n,8,2" (blanks around it are allowed).
struct SerialLineSetting {
    qint32 baud = 0;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::TwoStop;
    bool valid = false;
};
SerialLineSetting ParseSerialLineSetting(const QString &text);

// A host serial device behind the port interface. The COM number picks the device through the
// port map; a device that cannot be opened leaves the port closed and says why in openFailure().
class QtSerialPort : public SerialPort {
    Q_OBJECT
public:
    explicit QtSerialPort(std::shared_ptr<const PortMap> map, QObject *parent = nullptr);
    ~QtSerialPort() override;

    bool isOpen() const override;
    void open() override;
    void close() override;
    void setCommPort(int comNumber) override;
    void setSettings(const QString &lineSetting) override { m_settings = lineSetting; }
    int bytesWaiting() override;
    QByteArray readAll() override;
    void write(const QByteArray &bytes) override;

    int commPort() const override { return m_comNumber; }
    QString settings() const override { return m_settings; }
    QString deviceName() const override { return m_device; }
    QString openFailure() const override { return m_failure; }
    void releaseLock() override;
    std::optional<bool> lowLatency() const override { return m_lowLatency; }

private:
    void onError(QSerialPort::SerialPortError error);
    bool applySettings(const SerialLineSetting &line);
    bool parityTaken(QSerialPort::Parity parity);
    void refuseSetting();
    void release(); // really close the device
    bool takeLock(); // false, with the reason, when another process holds the device or none can
    QString failureText(QSerialPort::SerialPortError error) const;

    QSerialPort m_port;
    QString m_device;
    int m_comNumber = 0;
    QString m_settings = QStringLiteral("9600,n,8,1");
    QString m_failure;
    std::optional<bool> m_lowLatency;
    std::shared_ptr<const PortMap> m_map;
    std::shared_ptr<PortLock> m_lock; // of m_lockDevice, from the first open until releaseLock()
    QString m_lockDevice;
    // A closed port keeps its device until the event loop next turns, so that the close, set,
    // open of every search step reconfigures the device instead of reopening it.
    bool m_lingering = false;
    // Open at a line setting the device refused: nothing is written or read until the next one.
    bool m_refused = false;
    QString m_openDevice;
    QTimer m_release;
};

} // namespace orv
