#pragma once
// orvanta-cli against simulated panels on pseudo-terminals, as a production line runs it: a
// throw-away program directory, orvanta-panelsim, the command, its output, history and panels.
#include <csignal>

#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "IntelHexText.h"

// What the main processor holds once `hex` is written: its 0x3E00 bytes, FF where no record reaches.
inline QByteArray MainBytesOf(const QByteArray &hex)
{
    QByteArray main(0x3E00, char(0xFF));
    for (const QByteArray &rec : hex.split('\n')) {
        const QByteArray b = QByteArray::fromHex(rec.mid(1));
        if (b.size() > 4 && b[3] == 0)
            main.replace((quint8(b[1]) << 8) | quint8(b[2]), quint8(b[0]), b.mid(4, quint8(b[0])));
    }
    return main;
}

// What the secondary processor is sent for `hex`: its data bytes in order.
inline QByteArray SecBytesOf(const QByteArray &hex)
{
    QByteArray sec;
    for (const QByteArray &rec : hex.split('\n')) {
        const QByteArray b = QByteArray::fromHex(rec.mid(1));
        if (b.size() > 4 && b[3] == 0)
            sec += b.mid(4, quint8(b[0]));
    }
    return sec;
}

class Line {
public:
    Line()
    {
        QDir().mkpath(dir.filePath(QStringLiteral("Library")));
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANTA_APP_DIR"), dir.path());
    }
    ~Line()
    {
        for (QProcess *p : {&cli, &sim}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    bool startPanels(const QStringList &panels)
    {
        QStringList args{QStringLiteral("--report"), path(QStringLiteral("panels.json"))};
        for (const QString &p : panels)
            args << QStringLiteral("--panel") << p;
        sim.start(QStringLiteral(PANELSIM_PATH), args);
        QByteArray seen;
        while (seen.count("COM") < panels.size() && sim.waitForReadyRead(5000))
            seen += sim.readAll();
        write(QStringLiteral("OrvantaUpdate.ini"), seen); // the [Ports] section it printed
        return seen.count("COM") == panels.size();
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    QString pack()
    {
        write(QStringLiteral("main.hex"), HexOf(0, 0x3E00, 1));
        write(QStringLiteral("sec.hex"), HexOf(0x100, 3 * 16, 2));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CLI_PATH), {"pack", "--type", "0", "--main", "1.1", "--sec", "1.1", path("main.hex"),
                                           path("sec.hex"), "-o", path("Library/P.OVF")});
        return p.waitForFinished(60000) && p.exitCode() == 0 ? path("Library/P.OVF") : QString();
    }

    void write(const QString &name, const QByteArray &content)
    {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    void start(const QStringList &args)
    {
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(CLI_PATH), args);
        QVERIFY(cli.waitForStarted());
    }

    // Reads stdout until it holds `text`; false when the command ends or a minute passes first.
    bool waitForOutput(const QString &text)
    {
        QElapsedTimer clock;
        clock.start();
        while (!out.contains(text) && clock.elapsed() < 60000) {
            if (!cli.waitForReadyRead(1000) && cli.state() == QProcess::NotRunning)
                return false;
            out += QString::fromLocal8Bit(cli.readAllStandardOutput());
        }
        return out.contains(text);
    }

    void signal(int which)
    {
        if (cli.processId() > 0) // never 0: that would be this test's own process group
            ::kill(pid_t(cli.processId()), which);
    }

    // Exit status once the command ends (-1 when it does not within the time given).
    int finish(int timeoutMs = 120000)
    {
        if (cli.state() != QProcess::NotRunning && !cli.waitForFinished(timeoutMs))
            return -1;
        out += QString::fromLocal8Bit(cli.readAllStandardOutput());
        err = QString::fromLocal8Bit(cli.readAllStandardError());
        return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    }

    QStringList outLines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    QList<QJsonObject> history() const
    {
        QFile f(path(QStringLiteral("History/updates.jsonl")));
        QList<QJsonObject> lines;
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    lines << QJsonDocument::fromJson(line).object();
        return lines;
    }

    // What each panel holds, once the simulator has stopped.
    QMap<int, QJsonObject> stopPanels()
    {
        sim.terminate();
        sim.waitForFinished(10000);
        QFile f(path(QStringLiteral("panels.json")));
        QMap<int, QJsonObject> panels;
        if (f.open(QIODevice::ReadOnly))
            for (const QJsonValue &v : QJsonDocument::fromJson(f.readAll()).object().value("panels").toArray())
                panels.insert(v.toObject().value("com").toInt(), v.toObject());
        return panels;
    }

    QJsonObject historyOf(int com) const
    {
        for (const QJsonObject &o : history())
            if (o.value("com").toInt() == com)
                return o;
        return {};
    }

    QTemporaryDir dir;
    QProcessEnvironment env;
    QProcess sim;
    QProcess cli;
    QString out;
    QString err;
};
