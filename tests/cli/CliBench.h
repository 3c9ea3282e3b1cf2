/*
 * Sets up a temporary program directory with a Library folder, starts the panel simulator and
 * writes OrvantaUpdate.ini with a [Ports] section built from the COM lines the simulator prints,
 * then runs each orvanta-cli command as its own process pointed at that directory. Packages come
 * from the command line's own pack, or are zipped by hand when pack would refuse them. Signatures
 * come from the minisign program, and trusted public keys are copied into a chosen directory.
 * startPanels rewrites the settings file, so appendSettings must come after it. The simulator
 * keeps running until the Bench is destroyed.
 */
#pragma once
// A throw-away program directory for orvanta-cli, with simulated panels on pseudo-terminals
// served by orvanta-panelsim and mapped in its settings; each command is a real process.
#include <QtTest>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "Archive.h"
#include "CliProcess.h"
#include "FirmwarePackage.h"
#include "IntelHexText.h"
#include "PackWriter.h"

namespace clibench {

using namespace orv;

class Bench {
public:
    Bench() { QDir().mkpath(dir.filePath(QStringLiteral("Library"))); }
    ~Bench()
    {
        // Stops the simulator and waits up to 5 s for it to finish.
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            sim.waitForFinished(5000);
        }
    }

    bool startPanels(const QStringList &panels)
    {
        QStringList args;
        // Each panel description goes to the simulator as its own --panel argument.
        for (const QString &p : panels)
            args << QStringLiteral("--panel") << p;
        sim.start(QStringLiteral(PANELSIM_PATH), args);
        if (!sim.waitForStarted())
            return false;
        QByteArray ini = "[Ports]\n";
        int found = 0;
        // Each line starting with COM is one mapped panel and is copied into the [Ports] section.
        // The loop ends when every panel is reported, or when 5 s pass with no output.
        while (found < panels.size() && sim.waitForReadyRead(5000)) {
            while (sim.canReadLine()) {
                const QByteArray line = sim.readLine().trimmed();
                if (line.startsWith("COM")) {
                    ini += line + '\n';
                    ++found;
                }
            }
        }
        QFile f(dir.filePath(QStringLiteral("OrvantaUpdate.ini")));
        // True only if every panel printed its line and the whole file was written. WriteOnly
        // replaces any earlier settings.
        return found == panels.size() && f.open(QIODevice::WriteOnly) && f.write(ini) == ini.size();
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // A package made with the command line's own `pack`.
    QString pack(int type, const QString &main, const QString &sec, int secBlocks, const QString &name)
    {
        writeFile(QStringLiteral("main.hex"), HexOf(0, 0x3E00, type + 1));
        writeFile(QStringLiteral("sec.hex"), HexOf(0x100, secBlocks * 16, type + 2));
        // The two hex files are written into the bench directory first. An empty path means pack
        // exited with a nonzero status.
        const Result r = run({"pack", "--type", QString::number(type), "--main", main, "--sec", sec,
                              path("main.hex"), path("sec.hex"), "-o", path(name)});
        return r.status == 0 ? path(name) : QString();
    }

    // A package for type 12 whose main or secondary image ends before any data record, made by
    // hand: pack refuses to make one.
    QString packageWithoutData(bool secondary)
    {
        const std::array<Byte, 16> data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        const std::array<Byte, 16> none{};
        const QByteArray mainEnd = MakeRecordLine(0x3F00, none, 0, 1);
        const QByteArray secEnd = MakeRecordLine(0x3E60, none, 0, 1);
        // With secondary set, the main image gets one data record at 0x0100 and the secondary
        // image only its end line; without it, the other way round.
        const QList<QByteArray> mainRecords = secondary ? QList<QByteArray>{MakeRecordLine(0x0100, data), mainEnd}
                                                        : QList<QByteArray>{mainEnd};
        const QList<QByteArray> secRecords = secondary ? QList<QByteArray>{secEnd}
                                                       : QList<QByteArray>{MakeRecordLine(0x0100, data), secEnd};
        const QList<ArchiveMember> members{
            {QStringLiteral("ForSerialNumber.dat"), QByteArray("details\r\n12\r\n2\r\n5\r\n1\r\n3\r\n0\r\n0\r\n0\r\n0\r\n"), {}},
            {QStringLiteral("Orvanta 5120 MAIN.OV1"), MakeImageText("Orvanta 5120 MAIN", "by hand", mainRecords), {}},
            {QStringLiteral("Orvanta 5120 SEC.OV2"), MakeImageText("Orvanta 5120 SEC", "by hand", secRecords), {}},
        };
        const QString package = path(QStringLiteral("Empty.OVF"));
        QString reason;
        // Zipped with the application's package password and AES-256. An empty path means the
        // archive could not be written.
        if (!WriteArchive(package, members, AppSettings().PackagePassword, ZipEncryption::Aes256, &reason))
            return QString();
        return package;
    }

    void writeFile(const QString &name, const QByteArray &content)
    {
        QFile f(path(name));
        // A failed QVERIFY returns only from this helper, so the calling test carries on.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    Result run(const QStringList &args, int timeoutMs = 240000)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Through these variables the command finds its program directory, and its system keys in
        // a folder under the bench directory.
        env.insert(QStringLiteral("ORVANTA_APP_DIR"), dir.path());
        env.insert(QStringLiteral("ORVANTA_SYSTEM_KEYS_DIR"), path(QStringLiteral("system-keys")));
        p.setProcessEnvironment(env);
        if (!workingDirectory.isEmpty())
            p.setWorkingDirectory(workingDirectory);
        // The default timeout is 240000 ms, which is four minutes.
        return RunCli(p, args, timeoutMs);
    }

    // A detached signature made by the minisign program with a committed test key (no password).
    bool sign(const QString &file, const char *key, const QString &trustedComment, const QString &output)
    {
        QProcess p;
        p.start(QStringLiteral("minisign"), {"-S", "-s", QStringLiteral(SIGNATURES_DIR "/%1.key").arg(QLatin1String(key)),
                                             "-m", file, "-x", output, "-t", trustedComment});
        // Success means minisign finished within 30 s, exited normally and returned 0.
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // A test key's .pub in Keys/ under the program's directory, or in the administrator's directory.
    void trust(const char *key, const QString &directory)
    {
        QDir().mkpath(path(directory));
        // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
        QFile::remove(path(directory + QLatin1Char('/') + QLatin1String(key) + QStringLiteral(".pub")));
        QVERIFY(QFile::copy(QStringLiteral(SIGNATURES_DIR "/%1.pub").arg(QLatin1String(key)),
                            path(directory + QLatin1Char('/') + QLatin1String(key) + QStringLiteral(".pub"))));
    }

    void appendSettings(const QByteArray &text)
    {
        QFile f(path(QStringLiteral("OrvantaUpdate.ini")));
        // Adds to the end of the settings, after the ports that startPanels wrote.
        QVERIFY(f.open(QIODevice::Append));
        f.write(text);
    }

    QTemporaryDir dir;
    QProcess sim;
    QString workingDirectory; // of each command run; the test's own when empty
};

inline bool HaveMinisign()
{
    // True when a minisign executable is found on the search path.
    return !QStandardPaths::findExecutable(QStringLiteral("minisign")).isEmpty();
}

// As minisign printed it when the test key was made.
inline const QString AliceId = QStringLiteral("50D7C9468F3CAA39");

} // namespace clibench
