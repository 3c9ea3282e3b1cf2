/*
 * Pairs a device's presence flag with the panel on its cable; attach and detach only swap the
 * panel, while unplug and plug toggle presence and announce each removal once.
 */
#include "SerialDevice.h"

namespace orv::sim {

SerialDevice::SerialDevice(std::shared_ptr<PanelModel> panel, QObject *parent)
    : QObject(parent), m_panel(std::move(panel))
{
}

std::shared_ptr<PanelModel> SerialDevice::attach(const PanelConfig &config)
{
    attach(std::make_shared<PanelModel>(config));
    return m_panel;
}

void SerialDevice::attach(std::shared_ptr<PanelModel> panel)
{
    m_panel = std::move(panel);
}

void SerialDevice::detach()
{
    m_panel.reset();
}

void SerialDevice::unplug()
{
    // Unplugging an absent device emits nothing, so listeners see one unplugged() per removal.
    if (!m_present)
        return;
    m_present = false;
    emit unplugged();
}

void SerialDevice::plug()
{
    m_present = true;
}

} // namespace orv::sim
