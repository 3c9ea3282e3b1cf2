#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "AppSettingsFile.h"
#include "StartUp.h"
#include "Version.h"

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
    void existingDirectoriesAreLeftAlone();
    void directoryThatCannotBeMade();
    void appDirFromTheEnvironment();
    void settingsComeFromAppPath();
    void captionCarriesTheBuildVersion();
    void argumentString_data();
    void argumentString();
};

void StartUpTest::workingDirectories_data()
{
    QTest::addColumn<bool>("trailingSeparator");
    QTest::newRow("plain directory") << false;
    QTest::newRow("ending in a separator") << true;
}

void StartUpTest::workingDirectories()
{
    QFETCH(bool, trailingSeparator);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = Native(dir.path());
    Session session;
    QString failed, reason;
    QVERIFY(StartUpSession(session, trailingSeparator ? base + Sep() : base, &failed, &reason));

    QCOMPARE(session.paths.AppPath, base + Sep());
    QCOMPARE(session.paths.LibraryPath, base + Sep() + QStringLiteral("Library") + Sep());
    QCOMPARE(session.paths.TempPath, base + Sep() + QStringLiteral("Temp") + Sep());
    QVERIFY(QFileInfo(session.paths.LibraryPath).isDir());
    QVERIFY(QFileInfo(session.paths.TempPath).isDir());
}

void StartUpTest::existingDirectoriesAreLeftAlone()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Library")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Temp")));
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("Library/P7.OVF")), "package"));
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("Temp/left.dat")), "left from last time"));

    Session session;
    QString failed, reason;
    QVERIFY(StartUpSession(session, dir.path(), &failed, &reason));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Library/P7.OVF"))));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Temp/left.dat")))); // start-up empties nothing
}

void StartUpTest::directoryThatCannotBeMade()
{
    QTemporaryDir dir;
    // A file where the temporary directory should be: it can be neither used nor made.
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("Temp")), "in the way"));
    Session session;
    QString failed, reason;
    QVERIFY(!StartUpSession(session, dir.path(), &failed, &reason));
    QVERIFY2(failed.contains(QLatin1String("Temp")), qPrintable(failed));
    QVERIFY(!reason.isEmpty());
}

void StartUpTest::appDirFromTheEnvironment()
{
    QTemporaryDir dir;
    qputenv("ORVANTA_APP_DIR", dir.path().toLocal8Bit());
    const QString resolved = ResolveAppPath();
    qunsetenv("ORVANTA_APP_DIR");
    QCOMPARE(resolved, Native(dir.path()) + Sep());
    QCOMPARE(ResolveAppPath(), Native(QCoreApplication::applicationDirPath()) + Sep());
}

void StartUpTest::settingsComeFromAppPath()
{
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath(QLatin1String(SettingsFileName)),
                      "[Support]\nEmail=desk@example.test\nPhone=555 0100\n"));
    Session session;
    QString failed, reason;
    QVERIFY(StartUpSession(session, dir.path(), &failed, &reason));
    QCOMPARE(session.settings.SupportEmail, QStringLiteral("desk@example.test"));
    QCOMPARE(session.settings.SupportPhone, QStringLiteral("555 0100"));
}

void StartUpTest::captionCarriesTheBuildVersion()
{
    QCOMPARE(WindowCaption(), QStringLiteral("Orvanta Update/Upgrade Tool " EXPECTED_VERSION));
    QCOMPARE(WindowCaption(), QStringLiteral("Orvanta Update/Upgrade Tool %1.%2.%3")
                                  .arg(VersionMajor).arg(VersionMinor).arg(VersionRevision));
}

void StartUpTest::argumentString_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList{"prog"} << QString();
    QTest::newRow("one") << QStringList{"prog", "/a/P7.OVF"} << QStringLiteral("/a/P7.OVF");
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
