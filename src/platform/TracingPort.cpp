#include "TracingPort.h"

namespace orv {

TraceLog::TraceLog(const QString &fileName) : m_file(fileName)
{
    m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    m_clock.start();
}

void TraceLog::record(int comNumber, const char *direction, const QByteArray &bytes)
{
    if (!m_file.isOpen() || bytes.isEmpty())
        return;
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
    m_log->record(m_inner->commPort(), "<", bytes);
    return bytes;
}

void TracingPort::write(const QByteArray &bytes)
{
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
