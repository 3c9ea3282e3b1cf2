#pragma once
#include <memory>

#include <QString>

namespace orv {

// One job per serial device across processes and users. A lock is a file per device in the
// system's lock directory (/run/lock), named after the device's real path, e.g.
// "orvanta-update.dev-ttyUSB0.lock", held with an open-file-description lock for as long as a
// job uses the device, settle and reconnect windows included. The serial library keeps its own
// "LCK.." file, taken at every open: that one stays free for it. The holder's PID is written
// into the file, since these locks do not report it. A process that dies drops its locks.
//
// Within one process every holder of a device shares one lock, so the threads of a parallel run
// and the search before them hold it together.
class PortLock {
public:
    ~PortLock();
    PortLock(const PortLock &) = delete;
    PortLock &operator=(const PortLock &) = delete;

    // The device's lock for this process: a new or the shared one. Null when another process
    // holds it; then `holderPid` is that process (-1 when it has not written its PID yet).
    // A lock directory that cannot be used gives a lock that guards nothing rather than a port
    // that can never be opened.
    static std::shared_ptr<PortLock> Acquire(const QString &device, qint64 *holderPid = nullptr);

    // The PID of another process holding the device's lock: 0 when none does (this process's own
    // lock does not count), -1 when the holder has not written its PID yet. Takes no lock.
    static qint64 OtherHolder(const QString &device);

    // The lock file of a device: its real path with "/" turned into "-".
    static QString LockPathFor(const QString &device);
    // The directory: $ORVANTA_LOCK_DIR when set (tests), otherwise /run/lock.
    static QString LockDirectory();

    // The message a refused open shows.
    static QString BusyText(qint64 pid);

    bool guards() const { return m_fd >= 0; }

private:
    PortLock(QString key, int fd) : m_key(std::move(key)), m_fd(fd) {}

    QString m_key;
    int m_fd = -1;
};

} // namespace orv
