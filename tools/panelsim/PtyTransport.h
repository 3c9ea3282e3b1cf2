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
//
// The device can leave and come back while the program runs: unplug() closes the pseudo-terminal
// (its node disappears, and a port open on it is hung up as on a pulled USB adapter) and start()
// serves a fresh one. A fresh pseudo-terminal has a new number, so a port map that must survive
// this names the link path, which always points at the current one.
class PtyTransport : public QObject {
    Q_OBJECT
public:
    // panel == nullptr: nothing on the cable yet.
    explicit PtyTransport(std::shared_ptr<PanelModel> panel, QObject *parent = nullptr);
    ~PtyTransport() override;

    // Also serve the device at `path`: a symbolic link made at each start and removed with the
    // device. Set before start().
    void setLinkPath(const QString &path) { m_link = path; }
    QString linkPath() const { return m_link; }

    bool start(QString *error = nullptr); // opens the pseudo-terminal; again after unplug(): a fresh one
    QString devicePath() const { return m_path; }
    bool isServing() const { return m_master >= 0; }

    // A panel is put on the cable in place of the one there, or taken off: the device stays and
    // what the tool writes goes nowhere. Answers still on their way are lost.
    void attach(std::shared_ptr<PanelModel> panel);
    void detach();

    // The device leaves the system; the panel stays on its cable.
    void unplug();

    // The panel is pulled off: the pseudo-terminal is closed and its device disappears.
    void pullAway();

    PanelModel &panel() { return *m_panel; } // the one on the cable; there must be one
    std::shared_ptr<PanelModel> panelPtr() const { return m_panel; }

signals:
    void pulled();

private:
    void readMaster();
    void sendReply(const QByteArray &bytes, quint64 line);
    QString currentSetting() const;
    bool pointLink(QString *error);
    void closeDevice();

    std::shared_ptr<PanelModel> m_panel;
    int m_master = -1;
    int m_slave = -1; // kept open so the master never reads EIO between the tool's openings, and
                      // after a pull so the device's number is not reused while this runs
    QString m_path;
    QString m_link;
    quint64 m_line = 0; // bumped whenever the device or the panel on it changes: answers of an
                        // earlier one are dropped
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace orv::sim
