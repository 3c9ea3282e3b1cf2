// The wire trace holds firmware: a file made for it is its owner's alone, and any writable path works.
#include <QtTest>

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TracingPort.h"

using namespace orv;

namespace {

// Checks how the trace log (TraceLog) opens its target: a file it creates gets mode 0600 whatever
// the umask, an existing regular file keeps its mode but is truncated, a FIFO is written without
// being changed, and a redirected standard error is appended to. ModeOf reads the permission bits
// and Umask sets the umask for one scope. Each case lets the log go out of scope before it
// inspects what was written.
mode_t ModeOf(const QString &path)
{
    struct stat st{};
    // Gives mode_t(-1) when stat fails, so a missing file never equals an expected mode such as
    // 0600.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// Sets the umask for one scope.
struct Umask {
    // Keeps the mask that umask returns, and the destructor restores it so later cases run with
    // the suite's own umask.
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

} // namespace

class TraceLogTest : public QObject {
    Q_OBJECT
private slots:
    void regularFile_data()
    {
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("existingMode"); // -1: no file before
        QTest::addColumn<int>("mode");
        QTest::newRow("new file, usual umask") << 022 << -1 << 0600;
        QTest::newRow("new file, umask 0") << 0 << -1 << 0600;
        // With umask 0277, creating with 0600 would give 0400, so expecting 0600 means the mode is
        // set whatever the mask.
        QTest::newRow("new file, umask taking the owner's bits") << 0277 << -1 << 0600;
        QTest::newRow("existing file keeps its mode") << 022 << 0644 << 0644;
    }
    void regularFile()
    {
        QFETCH(int, umask);
        QFETCH(int, existingMode);
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trace.txt"));
        if (existingMode >= 0) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("an earlier trace\n") > 0);
            old.close();
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(existingMode)) == 0);
        }
        {
            Umask scope{mode_t(umask)};
            TraceLog log(path);
            QVERIFY2(log.isOpen(), qPrintable(log.errorString()));
            // Port 3 shows up as "COM3", and the bytes as uppercase hex pairs separated by spaces.
            log.record(3, ">", QByteArray::fromHex("ff33ce"));
        }
        QCOMPARE(int(ModeOf(path)), mode);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // A single line means "an earlier trace" was dropped, so the file was truncated.
        QVERIFY2(text.endsWith(" COM3 > FF 33 CE\n") && text.count('\n') == 1, text.constData()); // truncated
    }

    // Not a regular file: written as it is, neither made nor changed.
    void fifo()
    {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("trace.fifo")));
        QVERIFY(::mkfifo(path.constData(), 0640) == 0);
        // The reader is opened first, without blocking, so the log's open for writing finds a
        // reader on the FIFO.
        const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        {
            TraceLog log(QFile::decodeName(path));
            QVERIFY2(log.isOpen(), qPrintable(log.errorString()));
            log.record(1, "<", QByteArray::fromHex("f0"));
        }
        char buffer[64] = {};
        // Reads one byte less than the buffer holds, so the buffer stays NUL-terminated for the
        // failure message.
        const ssize_t n = ::read(reader, buffer, sizeof buffer - 1);
        ::close(reader);
        QVERIFY(n > 0);
        QVERIFY2(QByteArray(buffer, int(n)).endsWith(" COM1 < F0\n"), buffer);
        QCOMPARE(int(ModeOf(QFile::decodeName(path))), 0640);
    }

    // --trace /dev/stderr with the error output sent to a file: the trace goes after what is
    // there, and the file is neither emptied nor overwritten.
    void standardErrorToFile()
    {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("err.txt")));
        const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(file >= 0);
        QVERIFY(::write(file, "before\n", 7) == 7);
        const int savedErr = ::dup(STDERR_FILENO);
        ::dup2(file, STDERR_FILENO);
        bool opened = false;
        {
            TraceLog log(QStringLiteral("/dev/stderr"));
            opened = log.isOpen();
            log.record(2, ">", QByteArrayLiteral("STRT"));
        }
        // Written after the log is gone: "after" landing after the trace line shows the trace
        // appended at the shared offset.
        QVERIFY(::write(STDERR_FILENO, "after\n", 6) == 6);
        ::dup2(savedErr, STDERR_FILENO);
        ::close(savedErr);
        ::close(file);
        QVERIFY(opened);
        QFile f(QFile::decodeName(path));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // The final newline leaves an empty fourth element after "before", the trace line and
        // "after".
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QByteArray("before"));
        // The bytes of "STRT" are 53 54 52 54 in hex.
        QVERIFY2(lines[1].endsWith(" COM2 > 53 54 52 54"), lines[1].constData());
        QCOMPARE(lines[2], QByteArray("after"));
        QCOMPARE(int(ModeOf(QFile::decodeName(path))), 0644);
    }

    void unwritablePathSaysWhy()
    {
        TraceLog log(QStringLiteral("/no/such/dir/trace.txt"));
        QVERIFY(!log.isOpen());
        QVERIFY(!log.errorString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TraceLogTest)
#include "tst_trace_log.moc"
