#pragma once
#include <memory>

#include <QObject>
#include <QString>

#include "PanelModel.h"

class QSocketNotifier;

namespace orv::sim {

// A simulated panel served on a pseudo-terminal. The tool opens devicePath() like any serial
// device; the panel hears bytes only while the slave side's speed and parity match what it
// understands (its own setting for "ORVSETUP", 38400,n,8,2 for commands), as a real UART would.
// Linux ptys carry speed and odd parity but refuse even parity: even-parity panels are in-process only.
class PtyTransport : public QObject {
    Q_OBJECT
public:
    explicit PtyTransport(std::shared_ptr<PanelModel> panel, QObject *parent = nullptr);
    ~PtyTransport() override;

    bool start(QString *error = nullptr); // opens the pseudo-terminal
    QString devicePath() const { return m_path; }
    bool isServing() const { return m_master >= 0; }

    // The panel is pulled off: the pseudo-terminal is closed and its device disappears.
    void pullAway();

    PanelModel &panel() { return *m_panel; }
    std::shared_ptr<PanelModel> panelPtr() const { return m_panel; }

signals:
    void pulled();

private:
    void readMaster();
    void sendReply(const QByteArray &bytes);
    QString currentSetting() const;

    std::shared_ptr<PanelModel> m_panel;
    int m_master = -1;
    int m_slave = -1; // kept open so the master never reads EIO between the tool's openings, and
                      // after a pull so the device's number is not reused while this runs
    QString m_path;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace orv::sim
