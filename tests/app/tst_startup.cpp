/*
 * Checks how start-up turns a base directory into the session's paths and settings. StartUpSession
 * derives AppPath, LibraryPath and TempPath, each ending in the native separator, and creates the
 * two subdirectories. It reads settings from SettingsFileName in AppPath. On failure it reports
 * the directory it could not make, and a non-empty reason, through its two out-parameters. Further
 * cases cover ResolveAppPath's environment override, the window caption and how command-line
 * arguments are joined.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "AppSettingsFile.h"
#include "StartUp.h"

using namespace orv;

namespace {

QString Sep()
{
    return QString(QDir::separator());
}

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Succeeds only when the file opens and every byte is written; WriteOnly truncates an existing
// file.
bool WriteFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

} // namespace

class StartUpTest : public QObject {
    Q_OBJECT
private slots:
    void workingDirectories_data();
    void workingDirectories();
    void appDirFromTheEnvironment();
    void settingsComeFromAppPath();
    void captionCarriesTheBuildVersion();
    void argumentString_data();
    void argumentString();
};

void StartUpTest::workingDirectories_data()
{
    QTest::addColumn<bool>("trailingSeparator");
    QTest::addColumn<QStringList>("before"); // files made first; "Temp" alone is a file in the way
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain directory") << false << QStringList() << true;
    QTest::newRow("ending in a separator") << true << QStringList() << true;
    QTest::newRow("directories already there, contents kept")
        << false << QStringList{"Library/P7.OVF", "Temp/left.dat"} << true;
    // A plain file named Temp keeps the Temp directory from being made, so StartUpSession must
    // return false and name that path.
    QTest::newRow("a file where Temp should be") << false << QStringList{"Temp"} << false;
}

void StartUpTest::workingDirectories()
{
    QFETCH(bool, trailingSeparator);
    QFETCH(QStringList, before);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &file : before) {
        // For a bare name such as "Temp", QFileInfo(file).path() is ".", so mkpath leaves the base
        // as it is and the file lands directly in it.
        QVERIFY(QDir(dir.path()).mkpath(QFileInfo(file).path()));
        QVERIFY(WriteFile(dir.filePath(file), file.toLatin1()));
    }
    const QString base = Native(dir.path());
    Session session;
    QString failed, reason;
    // The base is passed with or without a trailing separator, and both must give the same paths
    // below, with the separator never doubled.
    QCOMPARE(StartUpSession(session, trailingSeparator ? base + Sep() : base, &failed, &reason), ok);
    if (!ok) {
        // The reported path is native and ends in a separator even when the base was passed
        // without one.
        QCOMPARE(failed, base + Sep() + QStringLiteral("Temp") + Sep());
        QVERIFY(!reason.isEmpty());
        return;
    }
    QCOMPARE(session.paths.AppPath, base + Sep());
    QCOMPARE(session.paths.LibraryPath, base + Sep() + QStringLiteral("Library") + Sep());
    QCOMPARE(session.paths.TempPath, base + Sep() + QStringLiteral("Temp") + Sep());
    QVERIFY(QFileInfo(session.paths.LibraryPath).isDir());
    QVERIFY(QFileInfo(session.paths.TempPath).isDir());
    for (const QString &file : before) // start-up empties nothing
        QVERIFY2(QFile::exists(dir.filePath(file)), qPrintable(file));
}

void StartUpTest::appDirFromTheEnvironment()
{
    QTemporaryDir dir;
    // The variable is unset right after the call, so the second ResolveAppPath below sees no
    // override.
    qputenv("ORVANTA_APP_DIR", dir.path().toLocal8Bit());
    const QString resolved = ResolveAppPath();
    qunsetenv("ORVANTA_APP_DIR");
    QCOMPARE(resolved, Native(dir.path()) + Sep());
    // Without the variable, the result is the executable's directory in native form plus one
    // separator.
    QCOMPARE(ResolveAppPath(), Native(QCoreApplication::applicationDirPath()) + Sep());
}

void StartUpTest::settingsComeFromAppPath()
{
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath(QLatin1String(SettingsFileName)),
                      "[Support]\nEmail=desk@example.test\nPhone=555 0100\n"));
    Session session;
    QString failed, reason;
    // Here the base is passed in Qt's '/' form with no trailing separator, and the settings file
    // must still be found under it.
    QVERIFY(StartUpSession(session, dir.path(), &failed, &reason));
    QCOMPARE(session.settings.SupportEmail, QStringLiteral("desk@example.test"));
    QCOMPARE(session.settings.SupportPhone, QStringLiteral("555 0100"));
}

void StartUpTest::captionCarriesTheBuildVersion()
{
    // EXPECTED_VERSION must be a string-literal macro, because it is joined onto the caption by
    // literal concatenation.
    QCOMPARE(WindowCaption(), QStringLiteral("Orvanta Update/Upgrade Tool " EXPECTED_VERSION));
}

void StartUpTest::argumentString_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList{"prog"} << QString();
    QTest::newRow("one") << QStringList{"prog", "/a/P7.OVF"} << QStringLiteral("/a/P7.OVF");
    // Arguments after the program name are joined with single spaces, so a path the shell split at
    // a space comes back whole; the program name is dropped.
    QTest::newRow("split by the shell") << QStringList{"prog", "/a", "b/P7.OVF"} << QStringLiteral("/a b/P7.OVF");
}

void StartUpTest::argumentString()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(ArgumentString(arguments), expected);
}

QTEST_GUILESS_MAIN(StartUpTest)
#include "tst_startup.moc"
