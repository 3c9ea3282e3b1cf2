/*
 * Simulates serial ports in process. An InProcessPort records every write, hands the bytes to the
 * PanelModel currently on its SerialDevice, and schedules the reply on the Clock. Data reaches
 * m_buffer only through deliver() on a later timer turn, followed by bytesArrived. A generation
 * counter, raised by close() and by an unplug, and a weak pointer to the answering panel together
 * discard replies whose opening has ended or whose panel has been replaced. PanelRack keeps
 * devices and port kinds per index, and factory() copies them into a PortFactory that builds new
 * ports on the same shared devices.
 */
#include "InProcessPort.h"

namespace orv::sim {

// QSerialPort on Linux: ENOENT from opening the node, EIO from writing to a hung-up line.
const QString InProcessPort::MissingDevice = QStringLiteral("absent: No such file or directory");
const QString InProcessPort::DeviceGone = QStringLiteral("absent: Input/output error");

// Absent gives a port with no device. Panel gives a device holding the panel. Silent gives a
// device with no panel, which opens but never answers.
InProcessPort::InProcessPort(std::shared_ptr<PanelModel> panel, PortKind kind, Clock &clock, QObject *parent)
    : InProcessPort(kind == PortKind::Absent
                        ? nullptr
                        : std::make_shared<SerialDevice>(kind == PortKind::Panel ? std::move(panel) : nullptr),
                    clock, parent)
{
}

InProcessPort::InProcessPort(std::shared_ptr<SerialDevice> device, Clock &clock, QObject *parent)
    : SerialPort(parent), m_device(std::move(device)), m_clock(clock)
{
    if (m_device)
        connect(m_device.get(), &SerialDevice::unplugged, this, &InProcessPort::onUnplugged);
}

InProcessPort::~InProcessPort() = default;

QString InProcessPort::deviceName() const
{
    if (!m_device)
        return {};
    return QStringLiteral("sim:COM%1").arg(m_comNumber);
}

// A second open of an open port does nothing and does not raise openCount. An unplugged device
// reports MissingDevice; a missing device, or a panel that was pulled away, reports "absent".
void InProcessPort::open()
{
    if (m_open)
        return;
    if (m_device && !m_device->present()) {
        m_failure = MissingDevice;
        return;
    }
    if (!m_device || (panel() && panel()->pulledAway())) {
        m_failure = QStringLiteral("absent");
        return;
    }
    m_open = true;
    m_failure.clear();
    ++m_openCount;
}

// m_failure is left as it is, so a reason set by cutOff() or write() after closing stays readable.
void InProcessPort::close()
{
    m_open = false;
    m_hungUp = false;
    m_buffer.clear();
    ++m_generation;
}

// Swapping hands over everything received in one call and leaves the buffer empty.
QByteArray InProcessPort::readAll()
{
    QByteArray all;
    all.swap(m_buffer);
    return all;
}

QByteArray InProcessPort::written() const
{
    QByteArray all;
    for (const Write &w : m_writes)
        all.append(w.bytes);
    return all;
}

void InProcessPort::write(const QByteArray &bytes)
{
    if (!m_open)
        return;
    // Every write on an open port is recorded with the current setting and time, even when it will
    // get no reply.
    m_writes.append({bytes, m_settings, m_clock.nowMs()});
    if (m_hungUp) {
        // A write on a hung-up line never reaches the device. The cut-off runs on a zero-delay
        // timer, that is, a turn after write() returns.
        m_clock.singleShot(0, this, [this] { cutOff(); });
        return;
    }
    const std::shared_ptr<PanelModel> panel = m_device->panel();
    if (!panel)
        return; // nothing on the cable
    const QByteArray reply = panel->receive(bytes, m_settings);
    // receive() may have pulled the panel away. close() raises the generation, so nothing already
    // scheduled is delivered.
    if (panel->pulledAway()) {
        // The device vanished under the open port.
        close();
        m_failure = QStringLiteral("absent");
        return;
    }
    const quint64 generation = m_generation;
    const std::weak_ptr<PanelModel> from = panel;
    // Each scheduled part carries the generation and the panel as they were at write time, and
    // deliver() checks both.
    const auto deliverAfter = [this, generation, from](const QByteArray &part, int ms) {
        m_clock.singleShot(ms, this, [this, part, generation, from] { deliver(part, generation, from); });
    };
    // A negative delay is taken as 0.
    const int delay = std::max(0, panel->config().replyDelayMs);
    const int split = panel->config().replySplitMs;
    // For example, an 11-byte reply with delay 10 and split 5 arrives as its first 5 bytes at 10
    // ms and the remaining 6 at 15 ms.
    if (split > 0 && reply.size() > 1) {
        deliverAfter(reply.left(reply.size() / 2), delay);
        deliverAfter(reply.mid(reply.size() / 2), delay + split);
    } else if (!reply.isEmpty()) {
        deliverAfter(reply, delay);
    }
    // The late reply is taken after receive(), so it holds whatever this write produced. It comes
    // LateAnswerMs after the normal reply.
    if (const QByteArray late = panel->takeLateReply(); !late.isEmpty())
        deliverAfter(late, delay + PanelModel::LateAnswerMs);
}

void InProcessPort::deliver(const QByteArray &bytes, quint64 generation, const std::weak_ptr<PanelModel> &from)
{
    if (generation != m_generation || !m_open)
        return; // the port was closed since: what was on the wire is lost
    const std::shared_ptr<PanelModel> sender = from.lock();
    // The panel is compared with the one on the device now, so a reply from a panel that has since
    // been replaced is dropped.
    if (!sender || sender != m_device->panel())
        return; // the panel was taken off the cable with its answer on the way
    m_buffer.append(bytes);
    m_maxBuffer = std::max(m_maxBuffer, int(m_buffer.size()));
    emit bytesArrived();
}

// The port stays open and is not closed here. Only replies in flight are lost, and the next
// write() schedules cutOff().
void InProcessPort::onUnplugged()
{
    if (!m_open || m_hungUp)
        return;
    m_hungUp = true;
    ++m_generation; // answers on the way are lost with the device
}

// The state is checked again because the port may have been closed, or closed and reopened, since
// the timer was set.
void InProcessPort::cutOff()
{
    if (!m_open || !m_hungUp)
        return;
    close();
    m_failure = DeviceGone;
    emit bytesArrived(); // wake a waiting exchange: nothing more will come
}

// Any device on the index is replaced and its kind forgotten. Ports from factories made earlier
// keep the old device, because each factory holds its own copy of the map.
std::shared_ptr<PanelModel> PanelRack::add(int index, const PanelConfig &config)
{
    auto device = std::make_shared<SerialDevice>(std::make_shared<PanelModel>(config));
    m_devices[index] = device;
    m_kinds.erase(index);
    return device->panel();
}

// Removing the device makes the factory fall back to this kind for the index.
void PanelRack::setKind(int index, PortKind kind)
{
    m_devices.erase(index);
    m_kinds[index] = kind;
}

std::shared_ptr<PanelModel> PanelRack::panel(int index) const
{
    const auto it = m_devices.find(index);
    return it == m_devices.end() ? nullptr : it->second->panel();
}

// The existing device is returned when there is one; otherwise an empty one is made. Its kind is
// erased so that the device takes precedence.
std::shared_ptr<SerialDevice> PanelRack::device(int index)
{
    std::shared_ptr<SerialDevice> &device = m_devices[index];
    if (!device)
        device = std::make_shared<SerialDevice>();
    m_kinds.erase(index);
    return device;
}

PortFactory PanelRack::factory() const
{
    // The maps are copied when factory() is called, so a later add() or setKind() does not change
    // this factory. The SerialDevice objects are shared, though, so changes made to them reach the
    // ports.
    return [devices = m_devices, kinds = m_kinds, unmapped = m_unmapped,
            clock = m_clock](int index) -> std::unique_ptr<SerialPort> {
        if (const auto it = devices.find(index); it != devices.end())
            return std::make_unique<InProcessPort>(it->second, *clock);
        const auto k = kinds.find(index);
        // An index with no device gets its own kind if one was set, otherwise the rack's unmapped
        // kind.
        return std::make_unique<InProcessPort>(nullptr, k == kinds.end() ? unmapped : k->second, *clock);
    };
}

// The rack uses its default clock, RealClock(), for every port built by the returned factory.
PortFactory InProcessPortFactory(const std::map<int, PanelConfig> &panels, PortKind unmapped)
{
    PanelRack rack(unmapped);
    for (const auto &[index, config] : panels)
        rack.add(index, config);
    return rack.factory();
}

} // namespace orv::sim
