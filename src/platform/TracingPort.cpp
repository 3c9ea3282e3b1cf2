/*
 * Records each chunk of bytes a port writes or reads into one trace file shared by all ports. Each
 * line carries the milliseconds since the log opened, the COM number and the direction.
 * TracedPortFactory wraps every port of the inner factory in a TracingPort, which logs before
 * writing and after reading and forwards bytesArrived; without a log it returns the inner factory
 * unchanged. record serialises its file writes with a mutex, and on Unix the file is opened
 * owner-only through OpenPrivately.
 */
#include "TracingPort.h"

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv {

namespace {

#ifdef Q_OS_UNIX
// A descriptor for writing the trace, or -1 with errno set.
int OpenPrivately(const QByteArray &path)
{
    constexpr int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    // O_EXCL makes a new file only; an existing path falls through to a plain reopen below.
    int fd = ::open(path.constData(), flags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600); // the umask may have taken the owner's own bits
        return fd;
    }
    // Any failure other than an existing file is final.
    if (errno != EEXIST)
        return -1;
    fd = ::open(path.constData(), flags);
    if (fd < 0)
        return -1;
    struct stat st{};
    // A non-regular file, such as a terminal, is written as it is, never truncated.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fd;
    // The tool's own output sent to a file (--trace /dev/stderr 2>log): share it, never empty it.
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat out{};
        // Matching device and inode finds the same file as standard output or error. The duplicate
        // carries close-on-exec, and closing it leaves the stream open.
        if (::fstat(standard, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) {
            ::close(fd);
            return ::fcntl(standard, F_DUPFD_CLOEXEC, 0);
        }
    }
    // errno is saved across close so the caller's strerror shows the truncate error.
    if (::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
#endif

} // namespace

TraceLog::TraceLog(const QString &fileName) : m_file(fileName)
{
#ifdef Q_OS_UNIX
    // On failure m_file stays closed, so record writes nothing and m_error keeps the reason.
    const int fd = OpenPrivately(QFile::encodeName(fileName));
    if (fd < 0)
        m_error = QString::fromLocal8Bit(std::strerror(errno));
    else if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        m_error = m_file.errorString();
        ::close(fd);
    }
#else
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        m_error = m_file.errorString();
#endif
    // Timestamps count from here, when the log was opened.
    m_clock.start();
}

void TraceLog::record(int comNumber, const char *direction, const QByteArray &bytes)
{
    if (!m_file.isOpen() || bytes.isEmpty())
        return;
    // For example, at 1520 ms bytes 0x01 0xAB written on COM3 give "1520 COM3 > 01 AB". The line
    // is built before the lock is taken.
    const QByteArray line = QByteArray::number(m_clock.elapsed()) + " COM" + QByteArray::number(comNumber) + ' '
                            + direction + ' ' + bytes.toHex(' ').toUpper() + '\n';
    QMutexLocker lock(&m_lock);
    m_file.write(line);
    m_file.flush(); // a trace is read after something went wrong: keep it complete
}

TracingPort::TracingPort(std::unique_ptr<SerialPort> inner, std::shared_ptr<TraceLog> log)
    : m_inner(std::move(inner)), m_log(std::move(log))
{
    connect(m_inner.get(), &SerialPort::bytesArrived, this, &SerialPort::bytesArrived);
}

QByteArray TracingPort::readAll()
{
    QByteArray bytes = m_inner->readAll();
    // Logged only after the inner port hands the bytes over; empty reads leave no line.
    m_log->record(m_inner->commPort(), "<", bytes);
    return bytes;
}

void TracingPort::write(const QByteArray &bytes)
{
    // Logged before the call, whether or not the inner port actually sends them.
    m_log->record(m_inner->commPort(), ">", bytes);
    m_inner->write(bytes);
}

PortFactory TracedPortFactory(PortFactory inner, std::shared_ptr<TraceLog> log)
{
    if (!log)
        return inner;
    return [inner = std::move(inner), log](int index) -> std::unique_ptr<SerialPort> {
        return std::make_unique<TracingPort>(inner(index), log);
    };
}

} // namespace orv
