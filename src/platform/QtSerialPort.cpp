#include "QtSerialPort.h"

#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <termios.h>
#endif

#include "PortLock.h"
#include "LowLatency.h"
#include "PortMap.h"

namespace orv {

SerialLineSetting ParseSerialLineSetting(const QString &text)
{
    SerialLineSetting s;
    const QStringList parts = text.trimmed().split(QLatin1Char(','));
    if (parts.size() != 4)
        return s;
    bool ok = false;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud <= 0)
        return s;
    const QString parity = parts[1].trimmed().toLower();
    if (parity == QLatin1String("n"))
        s.parity = QSerialPort::NoParity;
    else if (parity == QLatin1String("e"))
        s.parity = QSerialPort::EvenParity;
    else if (parity == QLatin1String("o"))
        s.parity = QSerialPort::OddParity;
    else if (parity == QLatin1String("m"))
        s.parity = QSerialPort::MarkParity;
    else if (parity == QLatin1String("s"))
        s.parity = QSerialPort::SpaceParity;
    else
        return s;
    const int bits = parts[2].trimmed().toInt(&ok);
    if (!ok || bits < 5 || bits > 8)
        return s;
    s.dataBits = QSerialPort::DataBits(bits);
    const QString stop = parts[3].trimmed();
    if (stop == QLatin1String("1"))
        s.stopBits = QSerialPort::OneStop;
    else if (stop == QLatin1String("2"))
        s.stopBits = QSerialPort::TwoStop;
    else if (stop == QLatin1String("1.5"))
        s.stopBits = QSerialPort::OneAndHalfStop;
    else
        return s;
    s.valid = true;
    return s;
}

QtSerialPort::QtSerialPort(std::shared_ptr<const PortMap> map, QObject *parent)
    : SerialPort(parent), m_map(std::move(map))
{
    connect(&m_port, &QSerialPort::readyRead, this, [this] {
        if (!m_lingering && !m_refused)
            emit bytesArrived();
    });
    m_release.setSingleShot(true);
    m_release.setInterval(0);
    connect(&m_release, &QTimer::timeout, this, &QtSerialPort::release);
    // A device pulled out while open is closed after the current call has unwound.
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::onError, Qt::QueuedConnection);
}

QtSerialPort::~QtSerialPort()
{
    release();
}

bool QtSerialPort::isOpen() const
{
    return m_port.isOpen() && !m_lingering;
}

void QtSerialPort::release()
{
    m_release.stop();
    m_lingering = false;
    m_refused = false;
    if (m_port.isOpen())
        m_port.close();
    m_openDevice.clear();
    m_lowLatency.reset();
}

bool QtSerialPort::applySettings(const SerialLineSetting &line)
{
    bool ok = m_port.setBaudRate(line.baud);
    ok = m_port.setParity(line.parity) && ok;
    ok = m_port.setDataBits(line.dataBits) && ok;
    ok = m_port.setStopBits(line.stopBits) && ok;
    ok = m_port.setFlowControl(QSerialPort::NoFlowControl) && ok;
    return ok;
}

bool QtSerialPort::parityTaken(QSerialPort::Parity parity)
{
#ifdef Q_OS_UNIX
    // Qt leaves the odd flag behind when parity is switched off; a device that keeps only that
    // flag (a pseudo-terminal) would still read as odd. And a device may drop even parity
    // without a word: then the port is not at the setting asked for and counts as not opened.
    const int fd = int(m_port.handle());
    termios t{};
    if (fd < 0 || ::tcgetattr(fd, &t) != 0)
        return true;
    if (parity == QSerialPort::NoParity && (t.c_cflag & PARODD)) {
        t.c_cflag &= ~tcflag_t(PARODD);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    if (parity == QSerialPort::EvenParity && !(t.c_cflag & PARENB))
        return false;
#else
    Q_UNUSED(parity);
#endif
    return true;
}

void QtSerialPort::setCommPort(int comNumber)
{
    m_comNumber = comNumber;
    m_device = m_map ? m_map->deviceFor(comNumber) : QString();
}

QString QtSerialPort::failureText(QSerialPort::SerialPortError error) const
{
    const QString system = m_port.errorString();
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("absent: ") + system;
    case QSerialPort::PermissionError: {
        // Qt reports a device held by another program and a device we may not open alike, both as
        // "Permission denied": tell them apart and say what to do instead of repeating it.
        const QFileInfo info(m_device);
        if (info.exists() && (!info.isReadable() || !info.isWritable())) {
            // Serial devices belong to a group (dialout on Debian) whose members may use them.
            const QString group = info.group();
            if (group.isEmpty() || group == QLatin1String("root"))
                return QStringLiteral("permission denied (only root may use %1: ask the administrator for access)")
                    .arg(m_device);
            return QStringLiteral(
                       "permission denied (add the user to the %1 group: sudo usermod -aG %1 $USER, then log in again)")
                .arg(group);
        }
        return QStringLiteral("busy (another program holds it: close that program)");
    }
    default:
        return system;
    }
}

void QtSerialPort::open()
{
    if (isOpen())
        return;
    const SerialLineSetting line = ParseSerialLineSetting(m_settings);
    if (m_lingering && m_openDevice == m_device && line.valid) {
        m_release.stop();
        m_lingering = false;
        // As good as a fresh opening: nothing received before it counts.
        m_port.clear(QSerialPort::Input);
        m_port.readAll();
        if (!applySettings(line) || !parityTaken(line.parity)) {
            m_port.clearError();
            refuseSetting();
            return;
        }
        m_refused = false;
        m_failure.clear();
        return;
    }
    release(); // another device, or a setting the device refused
    if (m_device.isEmpty()) {
        const QString problem = m_map ? m_map->problemFor(m_comNumber) : QString();
        m_failure = problem.isEmpty() ? QStringLiteral("absent: no device for COM%1").arg(m_comNumber)
                                      : QStringLiteral("absent: ") + problem;
        return;
    }
    if (!line.valid) {
        m_failure = QStringLiteral("line setting not understood: %1").arg(m_settings.trimmed());
        return;
    }
    if (!takeLock())
        return;
    m_port.setPortName(m_device);
    applySettings(line);
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_failure = failureText(m_port.error());
        m_port.clearError();
        return;
    }
    m_openDevice = m_device;
    m_lowLatency = RequestLowLatency(int(m_port.handle()), m_device);
    if (!applySettings(line) || !parityTaken(line.parity)) {
        m_port.clearError();
        refuseSetting();
        return;
    }
    m_failure.clear();
}

bool QtSerialPort::takeLock()
{
    if (m_lock && m_lockDevice == m_device)
        return true;
    m_lock.reset();
    PortLock::Refusal refusal;
    m_lock = PortLock::Acquire(m_device, &refusal);
    if (!m_lock) {
        // Another instance is in the middle of a job on this device, or nobody can lock it: never
        // open it.
        m_failure = refusal.text();
        return false;
    }
    m_lockDevice = m_device;
    return true;
}

void QtSerialPort::releaseLock()
{
    if (isOpen())
        return;
    release(); // a lingering device goes first, so the next holder finds it closed
    m_lock.reset();
    m_lockDevice.clear();
}

void QtSerialPort::refuseSetting()
{
    // The device is there and open; only this setting is not. The port stays open but deaf and
    // mute, so a search counts the setting as unanswered and goes on to the next one, and the
    // next opening at any setting finds the device as before.
    m_failure = QStringLiteral("line setting refused by the device: %1").arg(m_settings.trimmed());
    m_refused = true;
}

void QtSerialPort::close()
{
    if (m_port.isOpen() && !m_lingering) {
        m_lingering = true;
        m_release.start();
    }
}

int QtSerialPort::bytesWaiting()
{
    if (!isOpen())
        return 0;
    if (m_refused) {
        m_port.readAll(); // heard at another setting than asked for: noise
        return 0;
    }
    return int(std::min<qint64>(m_port.bytesAvailable(), 32767)); // the count is 16-bit
}

QByteArray QtSerialPort::readAll()
{
    if (!isOpen())
        return {};
    if (m_refused) {
        m_port.readAll();
        return {};
    }
    return m_port.readAll();
}

void QtSerialPort::write(const QByteArray &bytes)
{
    if (!isOpen() || m_refused)
        return;
    m_port.write(bytes);
    m_port.flush(); // on the wire now, not at the next turn of the event loop
}

void QtSerialPort::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || !m_port.isOpen())
        return;
    if (error == QSerialPort::ResourceError) {
        const bool wasOpen = isOpen();
        m_failure = QStringLiteral("absent: ") + m_port.errorString();
        m_port.clearError();
        release();
        if (wasOpen)
            emit bytesArrived(); // wake a waiting exchange: nothing more will come
    }
}

} // namespace orv
