#pragma once
#include <functional>
#include <map>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QString>

#include "Clock.h"
#include "PanelModel.h"
#include "SerialDevice.h"
#include "SerialPort.h"

namespace orv::sim {

// The same type as orv::PortFactory of the link control: index 0..15 -> a port for COM index + 1.
using PortFactory = std::function<std::unique_ptr<SerialPort>(int index)>;

// What sits behind an in-process port.
enum class PortKind {
    Panel,  // a simulated panel answers
    Silent, // opens, never answers
    Absent, // open fails, reason "absent"
};

// A serial port wired straight to a PanelModel. Replies arrive as timers of the given clock, never
// inside write(), so the engine's waits wake on them as they would on a real port.
//
// A port on a SerialDevice fails as QtSerialPort fails on a real one: opened while the device is
// unplugged it reports the missing device node; unplugged while open, it goes deaf at once (the
// read side of a hung-up line only sees its end) and the next write cuts it off a turn later: it
// closes, reports the I/O error and wakes whoever waits on it.
class InProcessPort : public SerialPort {
    Q_OBJECT
public:
    // panel == nullptr gives a silent port (Silent) unless kind says Absent.
    explicit InProcessPort(std::shared_ptr<PanelModel> panel, PortKind kind = PortKind::Panel,
                           Clock &clock = RealClock(), QObject *parent = nullptr);
    // A port on a device the test changes while the port lives.
    explicit InProcessPort(std::shared_ptr<SerialDevice> device, Clock &clock = RealClock(),
                           QObject *parent = nullptr);
    ~InProcessPort() override;

    bool isOpen() const override { return m_open; }
    void open() override;
    void close() override;
    void setCommPort(int comNumber) override { m_comNumber = comNumber; }
    void setSettings(const QString &lineSetting) override { m_settings = lineSetting; }
    int bytesWaiting() override { return int(m_buffer.size()); }
    QByteArray readAll() override;
    void write(const QByteArray &bytes) override;

    int commPort() const override { return m_comNumber; }
    QString settings() const override { return m_settings; }
    QString deviceName() const override;
    QString openFailure() const override { return m_failure; }

    // What QtSerialPort reports for a device node that is gone, and for the first write to a port
    // whose device was unplugged under it.
    static const QString MissingDevice;
    static const QString DeviceGone;

    // ---- For tests ----
    PanelModel *panel() const { return m_device ? m_device->panel().get() : nullptr; }
    SerialDevice *device() const { return m_device.get(); }
    struct Write {
        QByteArray bytes;
        QString settings;
        qint64 atMs = 0; // when, in milliseconds of the port's clock
    };
    const QList<Write> &writes() const { return m_writes; } // everything written, with the setting and time
    QByteArray written() const;                             // all written bytes joined
    int openCount() const { return m_openCount; }
    int maxBufferSeen() const { return m_maxBuffer; }

private:
    void deliver(const QByteArray &bytes, quint64 generation, const std::weak_ptr<PanelModel> &from);
    void onUnplugged();
    void cutOff();

    std::shared_ptr<SerialDevice> m_device; // none: nothing is mapped to this COM number
    Clock &m_clock;
    bool m_open = false;
    bool m_hungUp = false; // the device was unplugged while this opening lasted
    int m_comNumber = 0;
    QString m_settings = QStringLiteral("9600,n,8,1");
    QString m_failure;
    QByteArray m_buffer;
    quint64 m_generation = 0; // bumped on close: replies in flight for an old opening are dropped
    QList<Write> m_writes;
    int m_openCount = 0;
    int m_maxBuffer = 0;
};

// A set of simulated panels on port indices 0..15 and the factory that gives the engine its ports.
class PanelRack {
public:
    // The ports' replies run on `clock`.
    explicit PanelRack(PortKind unmapped = PortKind::Absent, Clock &clock = RealClock())
        : m_unmapped(unmapped), m_clock(&clock)
    {
    }

    std::shared_ptr<PanelModel> add(int index, const PanelConfig &config);
    void setKind(int index, PortKind kind); // Silent or Absent for a port without a panel
    std::shared_ptr<PanelModel> panel(int index) const;
    // The device on `index`; one with no panel is made when the index has none.
    std::shared_ptr<SerialDevice> device(int index);

    // Each call builds fresh ports wired to the same devices.
    PortFactory factory() const;

private:
    PortKind m_unmapped;
    Clock *m_clock;
    std::map<int, std::shared_ptr<SerialDevice>> m_devices;
    std::map<int, PortKind> m_kinds;
};

// Convenience: port index -> panel config; other ports are `unmapped`.
PortFactory InProcessPortFactory(const std::map<int, PanelConfig> &panels,
                                 PortKind unmapped = PortKind::Absent);

} // namespace orv::sim
