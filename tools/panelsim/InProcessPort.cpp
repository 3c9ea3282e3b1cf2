#include "InProcessPort.h"

namespace orv::sim {

InProcessPort::InProcessPort(std::shared_ptr<PanelModel> panel, PortKind kind, Clock &clock, QObject *parent)
    : SerialPort(parent), m_panel(std::move(panel)), m_kind(kind), m_clock(clock)
{
    if (!m_panel && m_kind == PortKind::Panel)
        m_kind = PortKind::Silent;
}

InProcessPort::~InProcessPort() = default;

QString InProcessPort::deviceName() const
{
    if (m_kind == PortKind::Absent)
        return {};
    return QStringLiteral("sim:COM%1").arg(m_comNumber);
}

void InProcessPort::open()
{
    if (m_open)
        return;
    if (m_kind == PortKind::Absent || (m_panel && m_panel->pulledAway())) {
        m_failure = QStringLiteral("absent");
        return;
    }
    m_open = true;
    m_failure.clear();
    ++m_openCount;
}

void InProcessPort::close()
{
    m_open = false;
    m_buffer.clear();
    ++m_generation;
}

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
    m_writes.append({bytes, m_settings, m_clock.nowMs()});
    if (m_kind != PortKind::Panel)
        return;
    const QByteArray reply = m_panel->receive(bytes, m_settings);
    if (m_panel->pulledAway()) {
        // The device vanished under the open port.
        close();
        m_failure = QStringLiteral("absent");
        return;
    }
    const quint64 generation = m_generation;
    const auto deliverAfter = [this, generation](const QByteArray &part, int ms) {
        m_clock.singleShot(ms, this, [this, part, generation] { deliver(part, generation); });
    };
    const int delay = std::max(0, m_panel->config().replyDelayMs);
    const int split = m_panel->config().replySplitMs;
    if (split > 0 && reply.size() > 1) {
        deliverAfter(reply.left(reply.size() / 2), delay);
        deliverAfter(reply.mid(reply.size() / 2), delay + split);
    } else if (!reply.isEmpty()) {
        deliverAfter(reply, delay);
    }
    if (const QByteArray late = m_panel->takeLateReply(); !late.isEmpty())
        deliverAfter(late, delay + PanelModel::LateAnswerMs);
}

void InProcessPort::deliver(const QByteArray &bytes, quint64 generation)
{
    if (generation != m_generation || !m_open)
        return; // the port was closed since: what was on the wire is lost
    m_buffer.append(bytes);
    m_maxBuffer = std::max(m_maxBuffer, int(m_buffer.size()));
    emit bytesArrived();
}

std::shared_ptr<PanelModel> PanelRack::add(int index, const PanelConfig &config)
{
    auto panel = std::make_shared<PanelModel>(config);
    m_panels[index] = panel;
    m_kinds.erase(index);
    return panel;
}

void PanelRack::setKind(int index, PortKind kind)
{
    m_panels.erase(index);
    m_kinds[index] = kind;
}

std::shared_ptr<PanelModel> PanelRack::panel(int index) const
{
    const auto it = m_panels.find(index);
    return it == m_panels.end() ? nullptr : it->second;
}

PortFactory PanelRack::factory() const
{
    return [panels = m_panels, kinds = m_kinds, unmapped = m_unmapped,
            clock = m_clock](int index) -> std::unique_ptr<SerialPort> {
        if (const auto it = panels.find(index); it != panels.end())
            return std::make_unique<InProcessPort>(it->second, PortKind::Panel, *clock);
        const auto k = kinds.find(index);
        return std::make_unique<InProcessPort>(nullptr, k == kinds.end() ? unmapped : k->second, *clock);
    };
}

PortFactory InProcessPortFactory(const std::map<int, PanelConfig> &panels, PortKind unmapped)
{
    PanelRack rack(unmapped);
    for (const auto &[index, config] : panels)
        rack.add(index, config);
    return rack.factory();
}

} // namespace orv::sim
