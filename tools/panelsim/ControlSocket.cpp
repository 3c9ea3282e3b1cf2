/*
 * Serves a unix-domain stream socket with plain POSIX calls, driven by QSocketNotifier. listen()
 * binds the socket and watches the listening descriptor; each activation makes acceptClients()
 * take every waiting connection and give it its own notifier. readClient() drains a client, cuts
 * whole lines out of its pending bytes, passes each line to the handler and sends back the answer.
 * Descriptors, notifiers and partial input live in m_clients, keyed by descriptor, and drop() is
 * the one place where a client is removed. The destructor drops all clients first, then closes the
 * listener and unlinks the socket file.
 */
#include "ControlSocket.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>

namespace orv::sim {

namespace {

// This bounds each client's unfinished line. Once more than 64 KiB is left without a newline, the
// client is dropped.
constexpr qsizetype LongestLine = 64 * 1024;

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// sun_path needs room for a terminating zero, so a path of sizeof sun_path bytes or more is
// refused. The zeroed address supplies the terminator, and an empty path is refused too.
bool addressOf(const QByteArray &path, sockaddr_un &address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    return true;
}

// Whether a program answers on the socket at `address`.
bool answered(const sockaddr_un &address)
{
    // A successful connect shows that some program is listening. A refused one means the file was
    // left behind, so listen() may remove it.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool live = ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(probe);
    return live;
}

} // namespace

ControlSocket::ControlSocket(Handler handler, QObject *parent) : QObject(parent), m_handler(std::move(handler)) {}

ControlSocket::~ControlSocket()
{
    // drop() erases the entry it is given, so taking begin() each time empties the map.
    while (!m_clients.empty())
        drop(m_clients.begin()->first);
    if (m_listener >= 0) {
        delete m_notifier;
        ::close(m_listener);
        ::unlink(QFile::encodeName(m_path).constData());
    }
}

bool ControlSocket::listen(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (!addressOf(name, address))
        return fail(error, QStringLiteral("%1: not a usable socket path (at most %2 bytes)")
                               .arg(path)
                               .arg(sizeof address.sun_path - 1));
    struct stat st {};
    // lstat does not follow a symlink, so a link at the path is reported as not a socket instead
    // of being unlinked.
    if (::lstat(name.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return fail(error, QStringLiteral("%1 exists and is not a socket").arg(path));
        if (answered(address))
            return fail(error, QStringLiteral("%1 is in use by another program").arg(path));
        ::unlink(name.constData());
    }
    // The listener is non-blocking so that the accept loop ends with EAGAIN rather than waiting.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(error, QStringLiteral("socket: %1").arg(systemError()));
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const QString why = systemError();
        ::close(fd);
        return fail(error, QStringLiteral("%1: %2").arg(path, why));
    }
    ::chmod(name.constData(), S_IRUSR | S_IWUSR); // whoever may connect may change the panels
    // Up to 8 connections may wait to be accepted.
    if (::listen(fd, 8) != 0) {
        const QString why = systemError();
        ::close(fd);
        ::unlink(name.constData());
        return fail(error, QStringLiteral("%1: %2").arg(path, why));
    }
    m_listener = fd;
    m_path = path;
    // The notifier has this object as its parent. The destructor still deletes it before closing
    // the descriptor it watches.
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { acceptClients(); });
    return true;
}

void ControlSocket::acceptClients()
{
    for (;;) {
        // One activation may stand for several waiting connections, so accept is repeated until it
        // fails. Accepted sockets are non-blocking too, so reads in readClient() end with EAGAIN.
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return; // EAGAIN: all taken
        }
        // operator[] creates the entry. drop() erases it when the descriptor is closed, so a
        // number the system later reuses starts with an empty entry.
        Client &client = m_clients[fd];
        client.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(client.notifier, &QSocketNotifier::activated, this, [this, fd] { readClient(fd); });
    }
}

void ControlSocket::readClient(int fd)
{
    bool ended = false;
    char buf[1024];
    for (;;) {
        // Reading goes on until EAGAIN. A return of 0 means the peer closed its end, and any other
        // error also ends the client.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            m_clients[fd].pending.append(buf, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        ended = n == 0 || errno != EAGAIN;
        break;
    }
    // Whole lines already received are answered even when the peer has closed, before the drop
    // below.
    QByteArray &pending = m_clients[fd].pending;
    for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
        // For example, pending "detach COM3\r\nplu" gives the line "detach COM3", with trimmed()
        // removing the \r, and leaves "plu" pending.
        const QString line = QString::fromUtf8(pending.left(end)).trimmed();
        pending.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        const QByteArray answer = m_handler(line).toUtf8() + '\n';
        // Answers are short; a client that does not read them is let go rather than waited for.
        if (::send(fd, answer.constData(), std::size_t(answer.size()), MSG_NOSIGNAL) != answer.size()) {
            ended = true;
            break;
        }
    }
    // The limit is checked after the whole lines are removed, so only the unfinished remainder
    // counts.
    if (ended || pending.size() > LongestLine)
        drop(fd);
}

void ControlSocket::drop(int fd)
{
    // An unknown descriptor is ignored, so dropping the same client twice does nothing.
    const auto it = m_clients.find(fd);
    if (it == m_clients.end())
        return;
    // Possibly called from the notifier's own signal: it goes once that has returned.
    it->second.notifier->setEnabled(false);
    it->second.notifier->deleteLater();
    ::close(fd);
    m_clients.erase(it);
}

} // namespace orv::sim
