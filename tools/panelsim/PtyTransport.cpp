#include "PtyTransport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

namespace orv::sim {

namespace {

int baudOf(speed_t s)
{
    switch (s) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
    }
}

} // namespace

PtyTransport::PtyTransport(std::shared_ptr<PanelModel> panel, QObject *parent)
    : QObject(parent), m_panel(std::move(panel))
{
}

PtyTransport::~PtyTransport()
{
    blockSignals(true);
    pullAway();
    if (m_slave >= 0)
        ::close(m_slave);
}

bool PtyTransport::start(QString *error)
{
    if (m_master >= 0)
        return true;
    char name[256] = {};
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        if (error)
            *error = QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    termios t{};
    if (::tcgetattr(slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    if (m_slave >= 0)
        ::close(m_slave); // the number an earlier pull held
    m_master = master;
    m_slave = slave;
    m_path = QString::fromLocal8Bit(name);
    ++m_line;
    if (!m_link.isEmpty() && !pointLink(error)) {
        closeDevice();
        return false;
    }
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readMaster(); });
    return true;
}

bool PtyTransport::pointLink(QString *error)
{
    const QByteArray link = QFile::encodeName(m_link);
    struct stat st {};
    if (::lstat(link.constData(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 exists and is not a link").arg(m_link);
        return false;
    }
    // Made beside it and renamed over it, so the path never names a missing or a wrong device.
    const QByteArray fresh = link + ".new";
    ::unlink(fresh.constData());
    if (::symlink(QFile::encodeName(m_path).constData(), fresh.constData()) != 0
        || ::rename(fresh.constData(), link.constData()) != 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(m_link, QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(fresh.constData());
        return false;
    }
    return true;
}

void PtyTransport::attach(std::shared_ptr<PanelModel> panel)
{
    m_panel = std::move(panel);
    ++m_line;
}

void PtyTransport::detach()
{
    m_panel.reset();
    ++m_line;
}

QString PtyTransport::currentSetting() const
{
    // The slave side carries what the tool set: that is the line the panel's UART sees.
    termios t{};
    if (m_slave < 0 || ::tcgetattr(m_slave, &t) != 0)
        return {};
    const int baud = baudOf(::cfgetispeed(&t)) ? baudOf(::cfgetispeed(&t)) : baudOf(::cfgetospeed(&t));
    // A Linux pty drops PARENB but keeps PARODD, and refuses even parity outright.
    const char parity = (t.c_cflag & PARODD) ? 'o' : (t.c_cflag & PARENB) ? 'e' : 'n';
    const int bits = (t.c_cflag & CSIZE) == CS8 ? 8 : 7;
    const int stop = (t.c_cflag & CSTOPB) ? 2 : 1;
    return QStringLiteral("%1,%2,%3,%4").arg(baud).arg(QLatin1Char(parity)).arg(bits).arg(stop);
}

void PtyTransport::readMaster()
{
    if (m_master < 0)
        return;
    QByteArray got;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: all read; EIO cannot happen while we hold the slave open
    }
    if (got.isEmpty() || !m_panel)
        return; // nothing on the cable hears it
    const QByteArray reply = m_panel->receive(got, currentSetting());
    if (m_panel->pulledAway()) {
        pullAway();
        return;
    }
    const int delay = m_panel->config().replyDelayMs;
    const quint64 line = m_line;
    if (const QByteArray late = m_panel->takeLateReply(); !late.isEmpty())
        QTimer::singleShot(std::max(0, delay) + PanelModel::LateAnswerMs, Qt::PreciseTimer, this,
                           [this, late, line] { sendReply(late, line); });
    if (reply.isEmpty())
        return;
    const auto sendAfter = [this, line](const QByteArray &part, int ms) {
        if (ms <= 0)
            sendReply(part, line);
        else
            QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, part, line] { sendReply(part, line); });
    };
    const int split = m_panel->config().replySplitMs;
    if (split > 0 && reply.size() > 1) {
        sendAfter(reply.left(reply.size() / 2), delay);
        sendAfter(reply.mid(reply.size() / 2), std::max(0, delay) + split);
    } else {
        sendAfter(reply, delay);
    }
}

void PtyTransport::sendReply(const QByteArray &bytes, quint64 line)
{
    if (m_master < 0 || line != m_line)
        return;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // the tool's side is full or gone: a real line drops bytes too
    }
}

void PtyTransport::pullAway()
{
    if (m_master < 0)
        return;
    if (m_panel)
        m_panel->pullAway();
    closeDevice();
    emit pulled();
}

void PtyTransport::unplug()
{
    if (m_master >= 0)
        closeDevice();
}

void PtyTransport::closeDevice()
{
    delete m_notifier;
    m_notifier = nullptr;
    // The slave stays open until this transport ends or starts again: its device is gone, but its
    // number is not handed to the next pseudo-terminal, so a tool still trying this path never
    // reaches another program's terminal.
    ::close(m_master);
    m_master = -1;
    ++m_line;
    if (!m_link.isEmpty()) {
        struct stat st {};
        const QByteArray link = QFile::encodeName(m_link);
        if (::lstat(link.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(link.constData());
    }
}

} // namespace orv::sim
