#pragma once
#include <functional>
#include <map>

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace orv::sim {

// A local (unix-domain) socket that takes commands one line at a time and answers each with one
// line, so that a test or a shell (socat, nc -U) can change the simulated panels while the
// program runs and knows when a change has been made. Blank lines get no answer. Several clients
// may be connected; the socket file is made private to the user and removed on the way out.
class ControlSocket : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QString(const QString &line)>;

    explicit ControlSocket(Handler handler, QObject *parent = nullptr);
    ~ControlSocket() override;

    // A socket left behind by a run that ended without cleaning up is replaced; a live one is not.
    bool listen(const QString &path, QString *error = nullptr);

private:
    struct Client {
        QSocketNotifier *notifier = nullptr;
        QByteArray pending; // received, not yet a whole line
    };

    void acceptClients();
    void readClient(int fd);
    void drop(int fd);

    Handler m_handler;
    QString m_path;
    int m_listener = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::map<int, Client> m_clients;
};

} // namespace orv::sim
