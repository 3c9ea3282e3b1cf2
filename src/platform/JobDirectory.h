#pragma once
#include <functional>
#include <memory>

#include <QString>

namespace orv {

// A private directory for one job's decrypted firmware: made with mkdtemp (mode 0700) as
// "job-XXXXXX" under Temp, held with a lock on the directory itself for as long as this object
// lives, and removed with everything in it when it goes. Another instance at start-up removes
// only the job directories whose lock nobody holds, i.e. whose owner process is gone.
class JobDirectory {
public:
    ~JobDirectory();
    JobDirectory(const JobDirectory &) = delete;
    JobDirectory &operator=(const JobDirectory &) = delete;

    // A new job directory under `root`; null with the reason when it cannot be made. `parent`
    // (the private stand-in for Temp, when one is used) lives at least as long as the new one.
    static std::shared_ptr<JobDirectory> Make(const QString &root, QString *reason,
                                              std::shared_ptr<JobDirectory> parent = {});
    // A private stand-in for Temp, "orvanta-update-XXXXXX" in the user's runtime directory or
    // the system's temporary one; removed when it goes.
    static std::shared_ptr<JobDirectory> MakeStandIn(QString *reason);

    QString path() const { return m_path; } // with one trailing separator

private:
    JobDirectory(QString path, int fd, std::shared_ptr<JobDirectory> parent)
        : m_path(std::move(path)), m_fd(fd), m_parent(std::move(parent)) {}

    QString m_path;
    int m_fd = -1;
    std::shared_ptr<JobDirectory> m_parent;
};

// Deletes everything inside `dir` without ever following a link: a link is removed itself,
// subdirectories are entered only when they are real directories. `dir` itself must not be a
// link (then nothing is touched). `afterEach` runs after each entry (events are pumped there).
void RemoveDirectoryContents(const QString &dir, const std::function<void()> &afterEach = {});
// The same, then `dir` itself.
void RemoveDirectoryTree(const QString &dir);

// Removes the job directories under `root` whose owner is gone; the ones still held stay. A `root`
// that is a link or another user's is left alone.
void RemoveAbandonedJobDirectories(const QString &root);

// Temp as the tool may use it: made (0700) when missing, set back to 0700 when it is the user's
// own real directory. Empty when it is usable; otherwise why not (a link, not a directory,
// another user's), and then nothing behind it has been read or changed.
QString PrepareTempRoot(const QString &temp);

} // namespace orv
