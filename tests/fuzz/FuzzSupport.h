#pragma once
// Shared by the fuzz targets: a private working directory per process and a loud stop.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace fuzz {

namespace fs = std::filesystem;

// Stops the run so libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const std::string &what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// One directory for the whole process, removed at exit; in memory where the system offers it, as
// every input is written to a file.
inline const QString &baseDir()
{
    static const QString parent = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                                      : QDir::tempPath();
    static QTemporaryDir dir(parent + QStringLiteral("/orv-fuzz-XXXXXX"));
    static const QString path = [] {
        if (!dir.isValid())
            fail("cannot make a working directory");
        return dir.path();
    }();
    return path;
}

inline fs::path fsPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

// Empties `dir` (links themselves, never what they point at) and makes sure it exists.
inline void resetDir(const QString &dir)
{
    std::error_code ec;
    fs::remove_all(fsPath(dir), ec);
    fs::create_directories(fsPath(dir), ec);
    if (ec)
        fail("cannot reset " + dir.toStdString());
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    // A new file rather than a truncated one: ext4 flushes a truncated file to disk on close.
    QFile::remove(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        fail("cannot write " + path.toStdString());
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail("cannot read " + path.toStdString());
    return f.readAll();
}

inline QByteArray input(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace fuzz
