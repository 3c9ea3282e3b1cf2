// The simulator program on pseudo-terminals, changed through its control socket while a serial
// port of the tool is on one of its panels: detach, attach another, unplug, plug.
#include <QtTest>

#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "PortMap.h"
#include "QtSerialPort.h"

using namespace orv;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// One client of the control socket: a line out, the answer line back.
class ControlClient {
public:
    explicit ControlClient(const QString &path)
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
    ~ControlClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connected() const { return m_fd >= 0; }

    QString send(const QString &line)
    {
        const QByteArray out = line.toUtf8() + '\n';
        if (::write(m_fd, out.constData(), std::size_t(out.size())) != out.size())
            return QStringLiteral("(not sent)");
        QByteArray in;
        while (!in.endsWith('\n')) {
            pollfd p{m_fd, POLLIN, 0};
            char c = 0;
            if (::poll(&p, 1, 10000) != 1 || ::read(m_fd, &c, 1) != 1)
                return QStringLiteral("(no answer)");
            in.append(c);
        }
        return QString::fromUtf8(in).trimmed();
    }

private:
    int m_fd = -1;
};

// Sends "ORVSETUP" and gives back what came: once ten bytes are there or the port has closed,
// else after `guardMs`.
QByteArray ask(SerialPort &port, int guardMs)
{
    port.flush();
    port.write(QByteArrayLiteral("ORVSETUP"));
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&port, &SerialPort::bytesArrived, &loop, [&] {
        if (!port.isOpen() || port.bytesWaiting() >= 10)
            loop.quit();
    });
    guard.start(guardMs);
    loop.exec();
    return port.readAll();
}

} // namespace

class PanelSimPty : public QObject {
    Q_OBJECT
private slots:
    void controlChannel()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString links = dir.filePath(QStringLiteral("ports"));
        const QString socket = dir.filePath(QStringLiteral("control"));
        const QString report = dir.filePath(QStringLiteral("report.json"));
        QProcess sim;
        sim.start(QStringLiteral(PANELSIM_PATH),
                  {"--panel", "com=3;type=1;main=3.17;sec=2.5;serial=0.0.0.42;setting=38400,n,8,2", "--links", links,
                   "--control", socket, "--report", report});
        QVERIFY(sim.waitForStarted());
        QString device;
        while (device.isEmpty() && sim.waitForReadyRead(5000)) {
            while (sim.canReadLine()) {
                const QString line = QString::fromLocal8Bit(sim.readLine()).trimmed();
                if (line.startsWith(QLatin1String("COM3=")))
                    device = line.mid(5);
            }
        }
        QCOMPARE(device, links + QStringLiteral("/COM3"));
        ControlClient control(socket); // listening once the ports are announced
        QVERIFY(control.connected());

        QtSerialPort port(std::make_shared<const PortMap>(QMap<int, QString>{{3, device}}));
        port.setCommPort(3);
        port.setSettings(QStringLiteral("38400,n,8,2"));
        port.open();
        QVERIFY2(port.isOpen(), qPrintable(port.openFailure()));
        QCOMPARE(ask(port, 5000), hex("01 03 11 02 05 00 00 00 2A BB"));

        // Nothing on the cable: the device is there, nothing answers.
        QCOMPARE(control.send(QStringLiteral("detach COM3")), QStringLiteral("ok"));
        QCOMPARE(ask(port, 300), QByteArray());
        QVERIFY(port.isOpen());

        // Another panel on the same port, with another serial number.
        QCOMPARE(control.send(QStringLiteral("attach COM3 model=5121 serial=4711 main=3.18 sec=2.6")), QStringLiteral("ok"));
        QCOMPARE(ask(port, 5000), hex("0D 03 12 02 06 00 00 12 67 5E"));

        // The adapter is pulled out: its path goes, the open port fails at its next write.
        QCOMPARE(control.send(QStringLiteral("unplug COM3")), QStringLiteral("ok"));
        QVERIFY(!QFileInfo(device).isSymLink());
        QCOMPARE(ask(port, 5000), QByteArray());
        QVERIFY(!port.isOpen());
        QCOMPARE(port.openFailure(), QStringLiteral("absent: Input/output error"));
        port.open();
        QVERIFY(!port.isOpen());
        QCOMPARE(port.openFailure(), QStringLiteral("absent: No such file or directory"));

        // Back at the same path, with the panel still on its cable.
        QCOMPARE(control.send(QStringLiteral("plug COM3")), QStringLiteral("ok"));
        QVERIFY(QFileInfo(device).isSymLink());
        port.open();
        QVERIFY2(port.isOpen(), qPrintable(port.openFailure()));
        QCOMPARE(ask(port, 5000), hex("0D 03 12 02 06 00 00 12 67 5E"));
        port.close();
        port.releaseLock();

        QCOMPARE(control.send(QStringLiteral("detach COM9")), QStringLiteral("error: COM9 is not served"));
        QCOMPARE(control.send(QStringLiteral("attach COM3 colour=red")), QStringLiteral("error: unknown key: colour"));

        QVERIFY(::kill(pid_t(sim.processId()), SIGTERM) == 0);
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(!QFileInfo(device).isSymLink());
        QVERIFY(!QFileInfo::exists(socket));

        // Every panel that was on the port is reported, in the order they came.
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<int> coms;
        for (const QJsonValue &panel : QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("panels")).toArray())
            coms << panel.toObject().value(QStringLiteral("com")).toInt();
        QCOMPARE(coms, QList<int>({3, 3}));
    }
};

QTEST_GUILESS_MAIN(PanelSimPty)
#include "tst_panelsim_pty.moc"
