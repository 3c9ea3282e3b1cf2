/*
 * Sends one-line commands to the simulator over a Unix stream socket at the given path and reads
 * back one answer line. If the connection fails, the descriptor stays at -1, connected() reports
 * false and send returns "(not sent)". Copying is deleted because each object owns and closes its
 * descriptor.
 */
#pragma once
// The simulator program's control socket: a line out, the answer line back.
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QString>

class PanelSimControl {
public:
    explicit PanelSimControl(const QString &path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~PanelSimControl()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PanelSimControl(const PanelSimControl &) = delete;
    PanelSimControl &operator=(const PanelSimControl &) = delete;

    bool connected() const { return m_fd >= 0; }

    QString send(const QString &line)
    {
        const QByteArray out = line.toUtf8() + '\n';
        if (::write(m_fd, out.constData(), std::size_t(out.size())) != out.size())
            return QStringLiteral("(not sent)");
        QByteArray in;
        // Reads one byte at a time so nothing past the newline is taken, which leaves any later
        // answer in the socket. Each byte waits up to 10 seconds.
        while (!in.endsWith('\n')) {
            pollfd p{m_fd, POLLIN, 0};
            char c = 0;
            if (::poll(&p, 1, 10000) != 1 || ::read(m_fd, &c, 1) != 1)
                return QStringLiteral("(no answer)");
            in.append(c);
        }
        // trimmed() drops the newline and any surrounding spaces.
        return QString::fromUtf8(in).trimmed();
    }

private:
    int m_fd = -1;
};
