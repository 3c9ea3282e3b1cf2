// The per-device locks that keep two instances off one port: their names, their holder, and a
// holder that died.
#include <QtTest>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PortLock.h"

using namespace orv;

namespace {

// Runs `job` in a child process and gives its exit status (what it saw, as a small number).
int InChild(const std::function<int()> &job)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(job());
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

class PortLockTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("ORVANTA_LOCK_DIR", QFile::encodeName(m_dir.path()));
    }

    void namedAfterTheRealPath_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("file");
        QTest::newRow("USB adapter") << "/dev/ttyUSB0" << "orvanta-update.dev-ttyUSB0.lock";
        QTest::newRow("pseudo-terminal") << "/dev/pts/3" << "orvanta-update.dev-pts-3.lock";
        QTest::newRow("a link to a device") << "LINK" << "orvanta-update.dev-null.lock";
    }
    void namedAfterTheRealPath()
    {
        QFETCH(QString, device);
        QFETCH(QString, file);
        if (device == QLatin1String("LINK")) {
            device = m_dir.filePath(QStringLiteral("by-id-link"));
            QFile::remove(device);
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), device));
        }
        QCOMPARE(PortLock::LockPathFor(device), m_dir.path() + QLatin1Char('/') + file);
    }

    // Shared within a process, exclusive between processes, whatever the umask of its maker.
    void oneHolderAtATime()
    {
        const QString device = QStringLiteral("/dev/ttyS7");
        int toChild[2], fromChild[2];
        QVERIFY(pipe(toChild) == 0 && pipe(fromChild) == 0);
        const pid_t child = fork();
        if (child == 0) {
            umask(077);
            auto lock = PortLock::Acquire(device);
            char c = lock && lock->guards() ? 'y' : 'n';
            [[maybe_unused]] ssize_t n = write(fromChild[1], &c, 1);
            n = read(toChild[0], &c, 1); // holds it until told
            _exit(0);
        }
        char held = 0;
        QCOMPARE(read(fromChild[0], &held, 1), ssize_t(1));
        QCOMPARE(held, 'y');

        // Another process: refused, told who holds it, without taking it.
        qint64 holder = 0;
        QVERIFY(!PortLock::Acquire(device, &holder));
        QCOMPARE(holder, qint64(child));
        QCOMPARE(PortLock::OtherHolder(device), qint64(child));
        struct stat st {};
        QCOMPARE(stat(QFile::encodeName(PortLock::LockPathFor(device)).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0666)); // every user's instance can take it

        const char go = 'x';
        QCOMPARE(write(toChild[1], &go, 1), ssize_t(1));
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
            close(fd);

        auto mine = PortLock::Acquire(device);
        QVERIFY(mine && mine->guards());
        QCOMPARE(PortLock::Acquire(device), mine); // shared within this process
        QCOMPARE(PortLock::OtherHolder(device), qint64(0));
    }

    // A lock whose holder died is no lock, though its PID is still in the file.
    void deadHolderHoldsNothing()
    {
        QCOMPARE(InChild([] {
                     auto lock = PortLock::Acquire(QStringLiteral("/dev/ttyS8"));
                     return lock && lock->guards() ? 0 : 1; // exits holding it
                 }),
                 0);
        QCOMPARE(PortLock::OtherHolder(QStringLiteral("/dev/ttyS8")), qint64(0));
        auto lock = PortLock::Acquire(QStringLiteral("/dev/ttyS8"));
        QVERIFY(lock && lock->guards());
        QFile file(PortLock::LockPathFor(QStringLiteral("/dev/ttyS8")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray::number(qint64(getpid())) + '\n');
    }

    // A link planted where the lock file goes is not followed: the port is then simply unguarded.
    void plantedLinkIsNotFollowed()
    {
        const QString target = m_dir.filePath(QStringLiteral("victim"));
        QVERIFY(QFile::link(target, PortLock::LockPathFor(QStringLiteral("/dev/ttyS9"))));
        auto lock = PortLock::Acquire(QStringLiteral("/dev/ttyS9"));
        QVERIFY(lock && !lock->guards());
        QVERIFY(!QFile::exists(target));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(PortLockTest)
#include "tst_port_lock.moc"
