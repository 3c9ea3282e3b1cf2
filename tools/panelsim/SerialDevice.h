#pragma once
#include <memory>

#include <QObject>

#include "PanelModel.h"

namespace orv::sim {

// One serial device behind a COM number (a USB adapter, say) and the panel on its cable, if any.
// A test changes it at any moment while the engine runs; every in-process port wired to it follows.
//   attach/detach  a panel is plugged onto the cable or taken off: a device without a panel still
//                  opens, but what is written to it goes nowhere
//   unplug/plug    the device leaves the system and comes back, with whatever is on its cable
class SerialDevice : public QObject {
    Q_OBJECT
public:
    explicit SerialDevice(std::shared_ptr<PanelModel> panel = nullptr, QObject *parent = nullptr);

    // Puts a panel on the cable, in place of the one there.
    std::shared_ptr<PanelModel> attach(const PanelConfig &config);
    void attach(std::shared_ptr<PanelModel> panel);
    void detach();

    void unplug();
    void plug();

    bool present() const { return m_present; }
    const std::shared_ptr<PanelModel> &panel() const { return m_panel; }

signals:
    void unplugged(); // the ports open on it are cut off

private:
    std::shared_ptr<PanelModel> m_panel;
    bool m_present = true;
};

} // namespace orv::sim
