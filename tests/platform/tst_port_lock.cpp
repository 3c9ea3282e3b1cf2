// The per-device locks that keep two instances off one port: their names, their directory, their
// holder, a holder that died, two users' instances, and lock files nobody may use.
#include <QtTest>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PortLock.h"

using namespace orv;

namespace {

constexpr uid_t Nobody = 65534;

// Runs `job` in a child process and gives its exit status (what it saw, as a small number).
int InChild(const std::function<int()> &job)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(job());
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsRoot()
{
    return geteuid() == 0;
}

QString MyName()
{
    const passwd *pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(geteuid());
}

QByteArray Contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// As another instance: `tst_port_lock --hold DEVICE` says what would keep it off the device, then
// what its own try got, and holds what it got until its input closes.
int HoldUntilInputEnds(const char *device)
{
    const QString name = QString::fromLocal8Bit(device);
    const PortLock::Refusal before = PortLock::OtherHolder(name);
    PortLock::Refusal refusal;
    const auto lock = PortLock::Acquire(name, &refusal);
    const QString got = lock ? (lock->guards() ? QStringLiteral("held") : QStringLiteral("unguarded")) : refusal.text();
    std::printf("%s\n%s\n", qPrintable(before ? before.text() : QStringLiteral("free")), qPrintable(got));
    std::fflush(stdout);
    char c = 0;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}

// This program where every user may run it: a copy in a directory of its own, made once. It needs
// nothing of the build tree but itself.
QString NobodysCopy()
{
    static QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("tst_port_lock"));
    if (!QFileInfo::exists(copy)) {
        chmod(QFile::encodeName(dir.path()).constData(), 0755);
        QFile::copy(QCoreApplication::applicationFilePath(), copy);
        chmod(QFile::encodeName(copy).constData(), 0755);
    }
    return copy;
}

// Another instance of this program, as this user or as nobody, locking in `directory`.
class Locker {
public:
    Locker(const QString &device, const QString &directory, bool asNobody)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANTA_LOCK_DIR"), directory);
        m_process.setProcessEnvironment(env);
        // Nobody may not reach the build tree (a checkout under /root): the copy beside the locks.
        const QString program = asNobody ? NobodysCopy() : QCoreApplication::applicationFilePath();
        const QStringList args{program, QStringLiteral("--hold"), device};
        if (asNobody) // setpriv runs it in its own place: the PID is the instance's
            m_process.start(QStringLiteral("setpriv"),
                            QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + args);
        else
            m_process.start(args.first(), args.mid(1));
        m_process.waitForStarted();
        m_pid = m_process.processId();
        while (said.size() < 2 && m_process.waitForReadyRead(30000))
            while (m_process.canReadLine())
                said << QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    ~Locker() { stop(); }

    qint64 pid() const { return m_pid; }
    void stop()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(30000);
    }

    // Its two lines: what stood in its way before it tried, what it got ("held" or why not).
    QStringList said;

private:
    QProcess m_process;
    qint64 m_pid = 0;
};

} // namespace

class PortLockTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Like /run/lock: every user may make a file here, and nobody's instance can reach it.
        QVERIFY(chmod(QFile::encodeName(m_dir.path()).constData(), 01777) == 0);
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

    // The package's own directory is used only as it made it; anything else there, and its
    // absence, leave the system's directory.
    void lockDirectoryIsTheToolsOwnOnlyAsThePackageMadeIt_data()
    {
        QTest::addColumn<QString>("there");
        QTest::addColumn<bool>("needsRoot");
        QTest::addColumn<bool>("own");
        QTest::newRow("nothing") << "" << false << false;
        QTest::newRow("root's, setgid, group-writable") << "dir 0 2775" << true << true;
        QTest::newRow("root's, writable by anyone") << "dir 0 0777" << true << false;
        QTest::newRow("another user's") << "dir 65534 2775" << true << false;
        QTest::newRow("a link to a directory of root's") << "link" << true << false;
        QTest::newRow("a file") << "file" << false << false;
    }
    void lockDirectoryIsTheToolsOwnOnlyAsThePackageMadeIt()
    {
        QFETCH(QString, there);
        QFETCH(bool, needsRoot);
        QFETCH(bool, own);
        if (needsRoot && !IsRoot())
            QSKIP("the directory must belong to root or another user: run the suite as root");
        QTemporaryDir system;
        const QString path = system.filePath(QStringLiteral("orvanta-update"));
        const QByteArray name = QFile::encodeName(path);
        const QStringList parts = there.split(QLatin1Char(' '));
        if (parts.first() == QLatin1String("dir")) {
            QVERIFY(mkdir(name.constData(), 0700) == 0);
            QVERIFY(chown(name.constData(), uid_t(parts[1].toUInt()), 20) == 0);
            QVERIFY(chmod(name.constData(), mode_t(parts[2].toUInt(nullptr, 8))) == 0);
        } else if (there == QLatin1String("link")) {
            const QString real = system.filePath(QStringLiteral("real"));
            QVERIFY(QDir().mkdir(real));
            QVERIFY(chmod(QFile::encodeName(real).constData(), 02775) == 0);
            QVERIFY(QFile::link(real, path));
        } else if (there == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(PortLock::LockDirectoryIn(system.path()), own ? path : system.path());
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
        PortLock::Refusal refusal;
        QVERIFY(!PortLock::Acquire(device, &refusal));
        QCOMPARE(refusal.pid, qint64(child));
        QCOMPARE(refusal.text(), QStringLiteral("busy (orvanta-update process %1 is using it)").arg(child));
        QCOMPARE(PortLock::OtherHolder(device).pid, qint64(child));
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
        QVERIFY(!PortLock::OtherHolder(device));
    }

    // A lock whose holder died is no lock, though its PID is still in the file.
    void deadHolderHoldsNothing()
    {
        QCOMPARE(InChild([] {
                     auto lock = PortLock::Acquire(QStringLiteral("/dev/ttyS8"));
                     return lock && lock->guards() ? 0 : 1; // exits holding it
                 }),
                 0);
        QVERIFY(!PortLock::OtherHolder(QStringLiteral("/dev/ttyS8")));
        auto lock = PortLock::Acquire(QStringLiteral("/dev/ttyS8"));
        QVERIFY(lock && lock->guards());
        QFile file(PortLock::LockPathFor(QStringLiteral("/dev/ttyS8")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray::number(qint64(getpid())) + '\n');
    }

    // A holder that lets go takes its PID with it: nobody is named for the next holder.
    void releasedLockLeavesNoPid()
    {
        const QString path = m_dir.filePath(QStringLiteral("orvanta-update.dev-ttyS6.lock"));
        Locker holder(QStringLiteral("/dev/ttyS6"), m_dir.path(), false);
        QCOMPARE(holder.said, (QStringList{"free", "held"}));
        QCOMPARE(Contents(path), QByteArray::number(holder.pid()) + '\n');
        holder.stop();
        QCOMPARE(Contents(path), QByteArray());
    }

    // Two instances, of one user or two, in /run/lock or in the tool's own directory: the second
    // is refused and shown the first one's PID, and takes the lock once the first let go.
    void oneHolderAcrossUsers_data()
    {
        QTest::addColumn<bool>("ownDirectory"); // else like /run/lock
        QTest::addColumn<bool>("firstIsNobody");
        QTest::addColumn<bool>("secondIsNobody");
        QTest::addColumn<int>("mode");  // of the file the first one made
        QTest::addColumn<int>("group"); //   and its group
        QTest::newRow("/run/lock: root, then nobody") << false << false << true << 0666 << 0;
        QTest::newRow("/run/lock: nobody, then root") << false << true << false << 0666 << 65534;
        QTest::newRow("own directory: root, then nobody") << true << false << true << 0664 << 65534;
        QTest::newRow("own directory: nobody, then root") << true << true << false << 0664 << 65534;
        QTest::newRow("own directory: nobody twice") << true << true << true << 0664 << 65534;
    }
    void oneHolderAcrossUsers()
    {
        QFETCH(bool, ownDirectory);
        QFETCH(bool, firstIsNobody);
        QFETCH(bool, secondIsNobody);
        QFETCH(int, mode);
        QFETCH(int, group);
        if (!IsRoot())
            QSKIP("another user's instance runs as nobody through setpriv: run the suite as root");
        // The tool's own directory as the package makes it, with nobody's group for dialout.
        QString directory = m_dir.path();
        if (ownDirectory) {
            directory = m_dir.filePath(QStringLiteral("own-%1").arg(m_nextDevice));
            const QByteArray name = QFile::encodeName(directory);
            QVERIFY(mkdir(name.constData(), 0700) == 0);
            QVERIFY(chown(name.constData(), 0, Nobody) == 0);
            QVERIFY(chmod(name.constData(), 02775) == 0);
        }
        const int n = m_nextDevice++;
        const QString device = QStringLiteral("/dev/ttyS%1").arg(n);
        const QString path = directory + QStringLiteral("/orvanta-update.dev-ttyS%1.lock").arg(n);

        Locker first(device, directory, firstIsNobody);
        QCOMPARE(first.said, (QStringList{"free", "held"}));
        struct stat st {};
        QCOMPARE(stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
        QCOMPARE(int(st.st_gid), group);

        const QString busy = QStringLiteral("busy (orvanta-update process %1 is using it)").arg(first.pid());
        Locker second(device, directory, secondIsNobody);
        QCOMPARE(second.said, (QStringList{busy, busy}));
        second.stop();

        first.stop();
        Locker third(device, directory, secondIsNobody);
        QCOMPARE(third.said, (QStringList{"free", "held"}));
        QCOMPARE(Contents(path), QByteArray::number(third.pid()) + '\n');
    }

    // Anything at the lock path that is not a regular file this instance may write keeps the port
    // from it: never followed, never written, never a lock that guards nothing.
    void unusableLockFileKeepsThePortUnused_data()
    {
        QTest::addColumn<QString>("there");
        QTest::addColumn<int>("owner");      // chown what is there to; -1: leave it as made
        QTest::addColumn<bool>("asNobody");  // the instance trying runs as nobody
        QTest::addColumn<QString>("shown");  // the owner named; "me": the user running the suite
        QTest::newRow("a link to nowhere") << "link to nowhere" << -1 << false << "me";
        QTest::newRow("a link to a free lock file") << "link to a file" << -1 << false << "me";
        QTest::newRow("a directory") << "directory" << -1 << false << "me";
        QTest::newRow("a fifo") << "fifo" << -1 << false << "me";
        QTest::newRow("a link another user planted") << "link to nowhere" << int(Nobody) << false << "nobody";
        QTest::newRow("root's file nobody may write") << "file 0644" << 0 << true << "root";
        QTest::newRow("root's file only its group may write") << "file 0664" << 0 << true << "root";
    }
    void unusableLockFileKeepsThePortUnused()
    {
        QFETCH(QString, there);
        QFETCH(int, owner);
        QFETCH(bool, asNobody);
        QFETCH(QString, shown);
        if ((owner >= 0 || asNobody) && !IsRoot())
            QSKIP("another user's file or instance needs root (chown, setpriv): run the suite as root");
        const int n = m_nextDevice++;
        const QString device = QStringLiteral("/dev/ttyS%1").arg(n);
        const QString path = m_dir.path() + QStringLiteral("/orvanta-update.dev-ttyS%1.lock").arg(n);
        const QByteArray name = QFile::encodeName(path);
        const QString target = m_dir.filePath(QStringLiteral("target-%1").arg(n));
        if (there == QLatin1String("link to nowhere")) {
            QVERIFY(QFile::link(target, path));
        } else if (there == QLatin1String("link to a file")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(chmod(QFile::encodeName(target).constData(), 0666) == 0);
            QVERIFY(QFile::link(target, path));
        } else if (there == QLatin1String("directory")) {
            QVERIFY(QDir().mkdir(path));
        } else if (there == QLatin1String("fifo")) {
            QVERIFY(mkfifo(name.constData(), 0666) == 0);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(chmod(name.constData(), mode_t(there.mid(5).toUInt(nullptr, 8))) == 0);
        }
        if (owner >= 0)
            QVERIFY(lchown(name.constData(), uid_t(owner), uid_t(owner)) == 0);
        struct stat before {};
        QVERIFY(lstat(name.constData(), &before) == 0);

        const QString refused = QStringLiteral("busy (lock file unusable: %1, owned by %2)")
                                    .arg(path, shown == QLatin1String("me") ? MyName() : shown);
        Locker locker(device, m_dir.path(), asNobody);
        QCOMPARE(locker.said, (QStringList{refused, refused}));
        locker.stop();

        // Left as it was, and nothing made or written where a link points.
        struct stat after {};
        QVERIFY(lstat(name.constData(), &after) == 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_size, before.st_size);
        if (there == QLatin1String("link to nowhere"))
            QVERIFY(!QFile::exists(target));
        if (there == QLatin1String("link to a file"))
            QCOMPARE(Contents(target), QByteArray());
    }

private:
    QTemporaryDir m_dir;
    int m_nextDevice = 10; // each case that locks takes a device of its own
};

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--hold") == 0)
        return HoldUntilInputEnds(argv[2]);
    QCoreApplication app(argc, argv);
    PortLockTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_port_lock.moc"
