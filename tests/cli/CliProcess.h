#pragma once
// One orvanta-cli command as a real process: its exit status, its output, and a hang reported as
// a failure, never a quiet exit 0.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace clibench {

struct Result {
    int status = -1;
    QString out;
    QString err;
    QString lastLine() const
    {
        const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last();
    }
    QStringList errLines() const { return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

// Starts the command in `p` (environment and directory set by the caller) and waits for it.
inline Result RunCli(QProcess &p, const QStringList &args, int timeoutMs)
{
    p.start(QStringLiteral(CLI_PATH), args);
    Result r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = QStringLiteral("orvanta-cli did not finish in time\n");
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err += QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace clibench
