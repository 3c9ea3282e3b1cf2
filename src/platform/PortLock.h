#pragma once
#include <memory>

#include <QString>

namespace orv {

// One job per serial device across processes and users. A lock is a file per device, named after
// the device's real path, e.g. "orvanta-update.dev-ttyUSB0.lock", held with an exclusive
// open-file-description lock for as long as a job uses the device, settle and reconnect windows
// included. The serial library keeps its own "LCK.." file, taken at every open: that one stays
// free for it. The holder's PID is written into the file, since these locks do not report it. A
// process that dies drops its locks.
//
// The files live in the tool's own directory, /run/lock/orvanta-update, which the package makes
// for the dialout group (setgid, group-writable), so that every member can lock a file another
// member made; without it, in /run/lock itself. A lock file that cannot be opened for writing, or
// anything but a regular file at its path, keeps the device from every job: such a port is never
// used unlocked. Whoever may write the directory can thus block a port.
//
// Within one process every holder of a device shares one lock, so the threads of a parallel run
// and the search before them hold it together.
class PortLock {
public:
    // Why a device cannot be had.
    struct Refusal {
        qint64 pid = 0;       // the process holding it; -1 when it has not written its PID yet
        QString unusable;     // else the lock file that cannot be used
        QString owner;        //   and who owns what is at its path
        explicit operator bool() const { return pid != 0 || !unusable.isEmpty(); }
        QString text() const; // as a refused open shows it: "busy (...)"
    };

    ~PortLock();
    PortLock(const PortLock &) = delete;
    PortLock &operator=(const PortLock &) = delete;

    // The device's lock for this process: a new or the shared one. Null when another process
    // holds it or its lock file cannot be used, with the reason in `refusal`. A directory that
    // takes no lock file at all (absent, read-only, not this user's to write) or a file system
    // without locks gives a lock that guards nothing: no other instance could lock there either.
    static std::shared_ptr<PortLock> Acquire(const QString &device, Refusal *refusal = nullptr);

    // What would refuse this process the device now: another process's lock (this process's own
    // does not count) or an unusable lock file. Takes no lock and makes no file.
    static Refusal OtherHolder(const QString &device);

    // The lock file of a device: its real path with "/" turned into "-".
    static QString LockPathFor(const QString &device);
    // The directory: $ORVANTA_LOCK_DIR when set (tests), otherwise LockDirectoryIn("/run/lock").
    static QString LockDirectory();
    // `system`/orvanta-update when it is a real directory of root's that others cannot write (any
    // other could be emptied under a holder by whoever made it), otherwise `system`.
    static QString LockDirectoryIn(const QString &system);

    // The message a refused open shows when another process holds the device.
    static QString BusyText(qint64 pid);

    bool guards() const { return m_fd >= 0; }

private:
    PortLock(QString key, int fd) : m_key(std::move(key)), m_fd(fd) {}

    QString m_key;
    int m_fd = -1;
};

} // namespace orv
