/*
 * Opens a pseudo-terminal and wraps its slave end in a stdio stream for a face to draw on.
 * output() then collects whatever reached the master end. Text still held in the stream's stdio
 * buffer only shows up after a flush.
 */
#pragma once
// A pseudo-terminal a face draws on, and what it drew.
#include <cstdio>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QString>

class PtyTerminal {
public:
    PtyTerminal()
    {
        int slave = -1;
        if (openpty(&m_master, &slave, nullptr, nullptr, nullptr) == 0) {
            // Setting the master to non-blocking lets the read loop in output() end once nothing
            // more is waiting, instead of hanging.
            fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
            m_stream = fdopen(slave, "w");
        }
    }
    ~PtyTerminal()
    {
        if (m_stream)
            std::fclose(m_stream);
        if (m_master >= 0)
            ::close(m_master);
    }
    PtyTerminal(const PtyTerminal &) = delete;
    PtyTerminal &operator=(const PtyTerminal &) = delete;

    FILE *stream() const { return m_stream; }
    QString output()
    {
        QByteArray all;
        char buffer[4096];
        for (ssize_t n; (n = ::read(m_master, buffer, sizeof buffer)) > 0;)
            all.append(buffer, n);
        return QString::fromLocal8Bit(all);
    }

    // The last line drawn that starts with `start`, escape sequences left out.
    static QString LastRow(const QString &output, const QString &start)
    {
        QString last;
        for (QString line : output.split(QLatin1Char('\n'))) {
            // Strips carriage returns and sequences made of ESC, '[', digits and one uppercase
            // letter; "\x1b[2K" is one example.
            line.remove(QRegularExpression(QStringLiteral("\x1b\\[[0-9]*[A-Z]|\r")));
            if (line.startsWith(start))
                last = line;
        }
        return last;
    }

private:
    int m_master = -1;
    FILE *m_stream = nullptr;
};
