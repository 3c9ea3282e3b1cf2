/*
 * Tests how the tool starts. StartUpSession lays out AppPath, Library and a per-process job
 * directory under Temp, tightens Temp to owner-only and swaps an untrusted Temp for a private
 * directory elsewhere. It removes only abandoned job directories and refuses a program directory,
 * a directory above it, a History directory or a RequireSignature value that cannot be trusted or
 * understood. Other tests cover how ChooseAppPath and ResolveAppPath pick the data location, the
 * lookup order of FindSharedFile, the caption and argument joining. Ownership checks on Unix run a
 * check as user 65534 through AsOrdinaryUser and are skipped when they need root and it is
 * missing. Tests that set XDG_DATA_HOME or the app-directory variable unset them again, because
 * later tests read the same variables.
 */
#include <QtTest>

#include <functional>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "AppSettingsFile.h"
#include "DirectoryTrust.h"
#include "JobDirectory.h"
#include "StartUp.h"

using namespace orv;

namespace {

// Expected paths are built with the native separator, because the functions under test return
// native paths with a trailing separator.
QString Sep()
{
    return QString(QDir::separator());
}

// Converts to the native separators so expected values match those paths.
QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Returns false if the file cannot be opened or if fewer bytes are written than given; callers
// wrap the call in QVERIFY.
bool WriteFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

#ifdef Q_OS_UNIX
// Runs `check` as an ordinary user: as it is for a user, in a child process that gives up root
// for nobody (65534) for a root one, since root may write any directory. The child's answer
// comes back as its exit status.
bool AsOrdinaryUser(const std::function<bool()> &check)
{
    // Without root, the check runs in this process as the current user.
    if (geteuid() != 0)
        return check();
    // fork() returns -1 on failure, and the parent's `child > 0` test then reports false.
    const pid_t child = fork();
    if (child == 0) {
        // Supplementary groups and the group ids are dropped before the user id, since a process
        // that has given up root can no longer change its groups. If any step fails the child
        // exits with 2, which the parent reads as false.
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(2);
        // _exit skips the atexit handlers and static destructors that the child inherited from the
        // test process.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    // Only a normal exit with status 0 counts as true; a signal, a failed drop or a false check
    // all give false.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A directory everybody may use, for a child that has given up root.
void OpenToAll(const QString &path)
{
    // Only root needs this: without root, AsOrdinaryUser runs the check as the directory's owner
    // already.
    if (geteuid() == 0)
        QVERIFY(chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
}
#endif

} // namespace

// Each Unix-only test skips with QSKIP on other platforms, and the tests that chown to another
// user also skip unless run as root.
class StartUpTest : public QObject {
    Q_OBJECT
private slots:
    void workingDirectories_data();
    void workingDirectories();
    void tempIsPrivate();
    void untrustedTempIsLeftAlone_data();
    void untrustedTempIsLeftAlone();
    void onlyAbandonedJobDirectoriesGo();
    void untrustedProgramDirectory_data();
    void untrustedProgramDirectory();
    void directoriesAboveTheProgramDirectory_data();
    void directoriesAboveTheProgramDirectory();
    void untrustedHistoryStopsEveryRun_data();
    void untrustedHistoryStopsEveryRun();
    void requireSignatureValues_data();
    void requireSignatureValues();
    void installedCopyUsesTheUserDataLocation();
    void writableProgramDirectoryKeepsEverything();
    void neitherPlaceUsable();
    void installedLayoutUsesTheUserDataLocationEvenWhenWritable();
    void shippedFilesFromAppPathThenBesideTheProgram();
    void appDirFromTheEnvironment();
    void settingsComeFromAppPath();
    void captionCarriesTheBuildVersion();
    void argumentString_data();
    void argumentString();
};

// Covers a base path with and without a trailing separator, existing contents that must survive,
// and a file that blocks a directory.
void StartUpTest::workingDirectories_data()
{
    QTest::addColumn<bool>("trailingSeparator");
    QTest::addColumn<QStringList>("before"); // files made first; "Temp" alone is a file in the way
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain directory") << false << QStringList() << true;
    QTest::newRow("ending in a separator") << true << QStringList() << true;
    QTest::newRow("directories already there, contents kept")
        << false << QStringList{"Library/P7.OVF", "Temp/left.dat"} << true;
    // A plain file named Library blocks the directory, so start-up fails and names the Library
    // path, with its trailing separator.
    QTest::newRow("a file where Library should be") << false << QStringList{"Library"} << false;
}

void StartUpTest::workingDirectories()
{
    QFETCH(bool, trailingSeparator);
    QFETCH(QStringList, before);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // mkpath makes each file's parent first; for "Library" alone the parent is ".", so only the
    // file is written.
    for (const QString &file : before) {
        QVERIFY(QDir(dir.path()).mkpath(QFileInfo(file).path()));
        QVERIFY(WriteFile(dir.filePath(file), file.toLatin1()));
    }
    const QString base = Native(dir.path());
    Session session;
    QString failed, reason;
    // Both forms of the base must give an AppPath that ends in exactly one separator.
    QCOMPARE(StartUpSession(session, trailingSeparator ? base + Sep() : base, &failed, &reason), ok);
    if (!ok) {
        QCOMPARE(failed, base + Sep() + QStringLiteral("Library") + Sep());
        QVERIFY(!reason.isEmpty());
        return;
    }
    // Each path is the native base plus its name and a trailing separator.
    QCOMPARE(session.paths.AppPath, base + Sep());
    QCOMPARE(session.paths.LibraryPath, base + Sep() + QStringLiteral("Library") + Sep());
    QCOMPARE(session.paths.TempRoot, base + Sep() + QStringLiteral("Temp") + Sep());
    // Each process decrypts into a job directory of its own under Temp.
    QVERIFY2(session.paths.TempPath.startsWith(session.paths.TempRoot + QStringLiteral("job-")), qPrintable(session.paths.TempPath));
    // Library and the job directory exist on disk once start-up succeeds.
    QVERIFY(QFileInfo(session.paths.LibraryPath).isDir());
    QVERIFY(QFileInfo(session.paths.TempPath).isDir());
    for (const QString &file : before) // start-up empties nothing
        QVERIFY2(QFile::exists(dir.filePath(file)), qPrintable(file));
    // The job path is copied here because the next line resets its owner.
    const QString job = session.paths.TempPath;
    // TempOwner owns the job directory; resetting it must delete the directory, so the job's files
    // live only as long as that owner does.
    session.paths.TempOwner.reset();
    QVERIFY2(!QFileInfo::exists(job), "the job directory goes with its owner");
}

void StartUpTest::tempIsPrivate()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Temp")));
    // These Qt permission flags leave Temp readable and listable by group and others; start-up
    // must still leave both TempRoot and the job directory at 0700.
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("Temp")), QFileDevice::Permissions(0x7755)));
    Session session;
    QString failed, reason;
    QVERIFY(StartUpSession(session, dir.path(), &failed, &reason));
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits.
    struct stat st {};
    QCOMPARE(stat(QFile::encodeName(session.paths.TempRoot).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    QCOMPARE(stat(QFile::encodeName(session.paths.TempPath).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
#else
    QSKIP("Unix file modes only");
#endif
}

void StartUpTest::untrustedTempIsLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("a link to another directory") << "link" << "is a symbolic link";
    QTest::newRow("a file") << "file" << "is not a directory";
    QTest::newRow("another user's directory") << "foreign" << "belongs to user";
}

void StartUpTest::untrustedTempIsLeftAlone()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, kind);
    QFETCH(QString, said);
    // Only root can give Temp to another user, so the "foreign" row is skipped without it.
    if (kind == QLatin1String("foreign") && geteuid() != 0)
        QSKIP("giving a directory to another user needs root");
    QTemporaryDir dir, elsewhere;
    const QString temp = dir.filePath(QStringLiteral("Temp"));
    QVERIFY(WriteFile(elsewhere.filePath(QStringLiteral("precious.txt")), "keep"));
    // Opens the link target to group and others; the "link" case later checks it is still 0755, so
    // start-up must not have changed modes through the link.
    QVERIFY(QFile::setPermissions(elsewhere.path(), QFileDevice::Permissions(0x7755)));
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(elsewhere.path(), temp));
    else if (kind == QLatin1String("file"))
        QVERIFY(WriteFile(temp, "a file"));
    else {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Temp")));
        QVERIFY(QDir(temp).mkdir(QStringLiteral("job-old")));
        QVERIFY(WriteFile(temp + QStringLiteral("/job-old/theirs.OV1"), "theirs"));
        // Temp now belongs to user 65534 with mode 0755, holding another user's job directory.
        QVERIFY(chown(QFile::encodeName(temp).constData(), 65534, 65534) == 0);
        QVERIFY(chmod(QFile::encodeName(temp).constData(), 0755) == 0);
    }
    Session session;
    QString failed, reason, notice;
    // Start-up still succeeds; the notice explains the problem and names the Temp path, while
    // reason would be filled only on failure.
    QVERIFY2(StartUpSession(session, dir.path(), &failed, &reason, &notice), qPrintable(reason));
    QVERIFY2(notice.contains(said) && notice.contains(Native(temp)), qPrintable(notice));
    // A private stand-in elsewhere, gone with its owner; nothing behind Temp read or changed.
    QVERIFY(!session.paths.TempRoot.startsWith(Native(dir.path())));
    QVERIFY(QFileInfo(session.paths.TempPath).isDir());
    struct stat st {};
    QCOMPARE(stat(QFile::encodeName(session.paths.TempPath).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    // Unlike an ordinary TempRoot, this replacement root is removed together with its owner, as
    // the next lines check.
    const QString standIn = session.paths.TempRoot;
    session.paths.TempOwner.reset();
    QVERIFY(!QFileInfo::exists(standIn));
    // The link, the file it points at and its 0755 mode are all unchanged.
    if (kind == QLatin1String("link")) {
        QVERIFY(QFileInfo(temp).isSymLink());
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"precious.txt"});
        QCOMPARE(stat(QFile::encodeName(elsewhere.path()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0755));
    } else if (kind == QLatin1String("file")) {
        // A file named Temp is left as a file.
        QVERIFY(QFileInfo(temp).isFile());
    } else {
        // The other user's job directory and its file stay in place, and Temp keeps its 0755 mode.
        QVERIFY(QFile::exists(temp + QStringLiteral("/job-old/theirs.OV1")));
        QCOMPARE(stat(QFile::encodeName(temp).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0755));
    }
#else
    QSKIP("Unix file modes only");
#endif
}

// Sets up an abandoned job directory, a live one and a directory without the job prefix, then
// checks that start-up removes only the abandoned one.
void StartUpTest::onlyAbandonedJobDirectoriesGo()
{
    QTemporaryDir dir;
    const QString temp = dir.filePath(QStringLiteral("Temp"));
    QVERIFY(QDir(temp).mkpath(QStringLiteral("job-gone")));
    QVERIFY(WriteFile(temp + QStringLiteral("/job-gone/left.OV1"), "left by a killed run"));
    QVERIFY(QDir(temp).mkpath(QStringLiteral("kept")));
    QString why;
    // JobDirectory::Make creates a job directory under Temp that stays in use while `running`
    // exists.
    const auto running = JobDirectory::Make(Native(temp), &why); // another instance's job, under way
    QVERIFY2(running, qPrintable(why));
    QVERIFY(WriteFile(running->path() + QStringLiteral("in-use.OV1"), "in use"));

    Session session;
    QString failed, reason;
    QVERIFY(StartUpSession(session, dir.path(), &failed, &reason));
    QVERIFY(!QFileInfo::exists(temp + QStringLiteral("/job-gone")));
    // The job directory held by `running` keeps its file through start-up.
    QVERIFY(QFile::exists(running->path() + QStringLiteral("in-use.OV1")));
    QVERIFY(QFileInfo(temp + QStringLiteral("/kept")).isDir()); // not a job directory: not ours to judge
}

// Lists targets under the program directory that other users could change: the directory itself,
// Library and the settings file.
void StartUpTest::untrustedProgramDirectory_data()
{
    QTest::addColumn<QString>("path");   // under the program directory, "" for itself
    QTest::addColumn<QString>("change"); // "o+w", "g+w" (a group of others), "owner"
    QTest::addColumn<QString>("said");
    QTest::newRow("writable by everybody") << "" << "o+w" << "every user may write to it";
    QTest::newRow("Library writable by everybody") << "Library" << "o+w" << "every user may write to it";
    QTest::newRow("settings writable by everybody") << "OrvantaUpdate.ini" << "o+w" << "every user may write to it";
    QTest::newRow("writable by a shared group") << "" << "g+w" << "the group users may write to it";
    QTest::newRow("another user's") << "" << "owner" << "belongs to user";
}

void StartUpTest::untrustedProgramDirectory()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, path);
    QFETCH(QString, change);
    QFETCH(QString, said);
    // A user can add o+w to their own files; changing the owner or the group needs root.
    if (change != QLatin1String("o+w") && geteuid() != 0)
        QSKIP("giving a path to another user or group needs root");
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Library")));
    // The settings file carries a password line; the check that follows shows it is never read
    // once the directory is refused.
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("OrvantaUpdate.ini")), "[Package]\nPassword=planted\n"));
    const QString target = path.isEmpty() ? dir.path() : dir.filePath(path);
    const QByteArray native = QFile::encodeName(target);
    struct stat st {};
    QCOMPARE(stat(native.constData(), &st), 0);
    if (change == QLatin1String("o+w"))
        QCOMPARE(chmod(native.constData(), (st.st_mode & 07777) | S_IWOTH), 0);
    else if (change == QLatin1String("g+w"))
        QVERIFY(chown(native.constData(), 0, 100) == 0 && chmod(native.constData(), (st.st_mode & 07777) | S_IWGRP) == 0);
    else
        QCOMPARE(chown(native.constData(), 65534, 65534), 0);

    Session session;
    QString failed, reason;
    // Start-up must refuse. `failed` names the refused path, with a trailing separator only when
    // that path is the directory itself.
    QVERIFY(!StartUpSession(session, dir.path(), &failed, &reason));
    QCOMPARE(failed, path.isEmpty() ? Native(target) + Sep() : Native(target));
    QVERIFY2(reason.contains(said), qPrintable(reason));
    if (change == QLatin1String("owner")) // as root, most likely sudo to reach a port: the lasting fix
        QVERIFY2(reason.contains(QStringLiteral("sudo usermod -aG dialout nobody")), qPrintable(reason));
    // Refusal comes before anything is created under the base.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Temp")))); // nothing made or read there
    // The password still has the AppSettings default, so the planted settings were never applied.
    QCOMPARE(session.settings.PackagePassword, AppSettings().PackagePassword);
    // Gives the base directory back to the running user.
    chown(QFile::encodeName(dir.path()).constData(), geteuid(), getegid());
#else
    QSKIP("Unix ownership only");
#endif
}

// Whoever may rename a directory on the way to the program directory may put another program
// directory in its place: each one up to the first of root's passes the same rule.
void StartUpTest::directoriesAboveTheProgramDirectory_data()
{
    // The directory directly above the program directory gets each owner and mode in turn.
    QTest::addColumn<QString>("owner"); // of the directory above the program directory
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("said"); // "" when the program directory may be used
    QTest::newRow("the user's own, closed to others") << "user" << 0755 << "";
    QTest::newRow("the user's own, writable by everybody") << "user" << 0777 << "every user may write to it";
    QTest::newRow("the user's own, sticky and writable by everybody") << "user" << 01777 << "every user may write to it";
    // A sticky directory writable by everybody is accepted only when root owns it; the same mode
    // owned by the user is refused in the row above.
    QTest::newRow("root's, sticky and writable by everybody, as /tmp") << "root" << 01777 << "";
    QTest::newRow("root's, writable by everybody") << "root" << 0777 << "every user may write to it";
    // The owner here becomes another user id, and the refusal names that user.
    QTest::newRow("another user's") << "daemon" << 0755 << "belongs to user daemon";
}

void StartUpTest::directoriesAboveTheProgramDirectory()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, owner);
    QFETCH(int, mode);
    QFETCH(QString, said);
    if (geteuid() != 0)
        QSKIP("directories of other users need root to make");
    // base (root's, 0755) / above / program, the program directory of the user nobody.
    QTemporaryDir base;
    // The base is root's and closed to others, so only `above` decides the result.
    QVERIFY(chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
    const QString above = base.filePath(QStringLiteral("above")), program = above + QStringLiteral("/program");
    QVERIFY(QDir().mkpath(program));
    // Maps the owner column to a uid: "user" is 65534, the program directory's owner; "root" is 0;
    // any other value is the id expected to appear as daemon.
    const uid_t aboveOwner = owner == QLatin1String("user") ? 65534 : owner == QLatin1String("root") ? 0 : 1;
    QVERIFY(chown(QFile::encodeName(above).constData(), aboveOwner, aboveOwner) == 0);
    QVERIFY(chmod(QFile::encodeName(above).constData(), mode_t(mode)) == 0);
    // The program directory belongs to user 65534, who runs the check below.
    QVERIFY(chown(QFile::encodeName(program).constData(), 65534, 65534) == 0);

    // The check runs as the program directory's owner, since root would pass every write test.
    const bool answered = AsOrdinaryUser([&] {
        QString refused;
        // ProgramDirectoryProblem returns an empty string when the directory may be used;
        // otherwise it returns the reason and sets `refused` to the path that caused it.
        const QString why = ProgramDirectoryProblem(program, &refused);
        if (said.isEmpty())
            return why.isEmpty();
        // The refused path must be `above`, not the program directory itself.
        return why.contains(said) && refused == Native(above);
    });
    QVERIFY(answered);
#else
    QSKIP("Unix ownership only");
#endif
}

// A History/ another user may write could be given a made-up line, or lose a true one: no run
// starts, and the refusal names the path and why.
void StartUpTest::untrustedHistoryStopsEveryRun_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("said");
    QTest::newRow("writable by everybody") << "o+w" << "every user may write to it";
    QTest::newRow("another user's") << "owner" << "belongs to user nobody";
    QTest::newRow("a link to a directory") << "link" << "it is a link";
    QTest::newRow("a file") << "file" << "it is not a directory";
}

// Checks HistoryDirectoryProblem directly, then checks that a bad History directory does not stop
// StartUpSession.
void StartUpTest::untrustedHistoryStopsEveryRun()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, planted);
    QFETCH(QString, said);
    if (planted == QLatin1String("owner") && geteuid() != 0)
        QSKIP("giving a directory to another user needs root");
    QTemporaryDir dir, elsewhere;
    const QString history = dir.filePath(QStringLiteral("History"));
    if (planted == QLatin1String("link"))
        QVERIFY(QFile::link(elsewhere.path(), history));
    else if (planted == QLatin1String("file"))
        QVERIFY(WriteFile(history, "{}\n"));
    else
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("History")));
    // The mode and owner changes apply only to the directory cases; the link and file cases
    // already give a bad History.
    if (planted == QLatin1String("o+w"))
        QCOMPARE(chmod(QFile::encodeName(history).constData(), 0777), 0);
    else if (planted == QLatin1String("owner"))
        QCOMPARE(chown(QFile::encodeName(history).constData(), 65534, 65534), 0);

    // The base is passed with a trailing separator; the message quotes the native History path.
    const QString why = HistoryDirectoryProblem(dir.path() + Sep());
    QVERIFY2(why.startsWith(QStringLiteral("cannot record the runs in %1: ").arg(Native(history))), qPrintable(why));
    QVERIFY2(why.contains(said), qPrintable(why));
    // The message stays on one line.
    QVERIFY(!why.contains(QLatin1Char('\n')));
    // Only the runs stop: the window and the other commands still start.
    Session session;
    QString failed, reason;
    QVERIFY2(StartUpSession(session, dir.path(), &failed, &reason), qPrintable(reason));
    // A base with no History at all gives an empty problem.
    QVERIFY(HistoryDirectoryProblem(elsewhere.path()).isEmpty()); // none there: it will be made
#else
    QSKIP("Unix ownership only");
#endif
}

// The check a user asked for is never switched off by a value the tool does not understand.
void StartUpTest::requireSignatureValues_data()
{
    // Accepted words are matched without regard to case; a trailing comment after ';' or '#' is
    // ignored.
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("required"); // 1, 0, or -1: the tool stops
    QTest::newRow("1") << QByteArray("1") << 1;
    QTest::newRow("0") << QByteArray("0") << 0;
    QTest::newRow("TRUE") << QByteArray("TRUE") << 1;
    QTest::newRow("false") << QByteArray("false") << 0;
    QTest::newRow("Yes") << QByteArray("Yes") << 1;
    QTest::newRow("no") << QByteArray("no") << 0;
    QTest::newRow("on") << QByteArray("on") << 1;
    QTest::newRow("OFF") << QByteArray("OFF") << 0;
    QTest::newRow("1 with a comment") << QByteArray("1      ; refuse unsigned") << 1;
    QTest::newRow("off with a comment") << QByteArray("off # for now") << 0;
    // A number other than 0 or 1, an unknown word and an empty value each stop start-up.
    QTest::newRow("2") << QByteArray("2") << -1;
    QTest::newRow("a word") << QByteArray("always") << -1;
    QTest::newRow("empty") << QByteArray("") << -1;
}

void StartUpTest::requireSignatureValues()
{
    QFETCH(QByteArray, value);
    QFETCH(int, required);
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("OrvantaUpdate.ini")), "[Package]\nRequireSignature=" + value + "\n"));
    Session session;
    QString failed, reason;
    const bool started = StartUpSession(session, dir.path(), &failed, &reason);
    // Start-up succeeds exactly for the values read as 1 or 0.
    QCOMPARE(started, required >= 0);
    if (required >= 0) {
        QCOMPARE(session.settings.RequireSignature, required == 1);
        return;
    }
    // The failure names the settings file, not the directory.
    QCOMPARE(failed, Native(dir.path()) + Sep() + QStringLiteral("OrvantaUpdate.ini"));
    // The message quotes the value trimmed; for the empty row the quoted value is empty.
    QVERIFY2(reason.startsWith(QStringLiteral("[Package] RequireSignature=%1 is not understood")
                                   .arg(QString::fromLatin1(value).trimmed())),
             qPrintable(reason));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Temp")))); // stopped before anything was made
}

void StartUpTest::installedCopyUsesTheUserDataLocation()
{
#ifdef Q_OS_UNIX
    // An installed copy: the program directory read-only, a home never used before.
    QTemporaryDir program, home;
    QVERIFY(WriteFile(program.filePath(QStringLiteral("orvanta-update")), "program"));
    // The program directory is read-only for everyone, its owner included.
    QVERIFY(QFile::setPermissions(program.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                      | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // The user's home must be writable by user 65534 so that the child can create the data
    // directory under it.
    OpenToAll(home.path());
    const QString dataHome = home.filePath(QStringLiteral(".local/share"));
    // The data directory does not exist yet. The variables are set before the fork, so the child
    // sees them.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    qunsetenv("ORVANTA_APP_DIR");
    const QString programDir = program.path();
    const QString expected = Native(dataHome) + Sep() + QStringLiteral("OrvantaUpdate") + Sep();

    // ChooseAppPath must give the same per-user path on both calls; StartUpSession then creates
    // Library and a 0700 job directory there.
    const bool ok = AsOrdinaryUser([&] {
        if (ChooseAppPath(programDir) != expected)
            return false;
        Session session;
        QString failed, reason;
        if (!StartUpSession(session, ChooseAppPath(programDir), &failed, &reason))
            return false;
        struct stat st {};
        return session.paths.AppPath == expected && session.paths.LibraryPath == expected + QStringLiteral("Library") + Sep()
            && QFileInfo(session.paths.LibraryPath).isDir()
            && stat(QFile::encodeName(session.paths.TempPath).constData(), &st) == 0 && (st.st_mode & 07777) == 0700;
    });
    QVERIFY(ok);
    // Checked from the parent process: Temp was created under the per-user path.
    QVERIFY(QFileInfo(expected + QStringLiteral("Temp")).isDir());
    // Nothing was added to the read-only program directory.
    QCOMPARE(QDir(programDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"orvanta-update"});

    // ORVANTA_APP_DIR still wins.
    qputenv("ORVANTA_APP_DIR", QFile::encodeName(home.path()));
    // The app-directory variable takes precedence over the per-user location and is returned with
    // a trailing separator.
    QCOMPARE(ChooseAppPath(programDir), Native(home.path()) + Sep());
    qunsetenv("ORVANTA_APP_DIR");
    qunsetenv("XDG_DATA_HOME");
    // Write permission is restored so that QTemporaryDir can delete the directory.
    QVERIFY(QFile::setPermissions(program.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
#else
    QSKIP("Unix file modes only");
#endif
}

void StartUpTest::neitherPlaceUsable()
{
#ifdef Q_OS_UNIX
    QTemporaryDir program, home;
    // The program directory cannot be written, so ChooseAppPath turns to the per-user location.
    QVERIFY(QFile::setPermissions(program.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                      | QFileDevice::ExeOther));
    // The user's data location is taken by a file: it can be neither used nor made.
    const QString dataHome = home.filePath(QStringLiteral("share"));
    QVERIFY(QDir(dataHome).mkpath(QStringLiteral(".")));
    // A file takes the per-user directory's place, so that location cannot be created either.
    QVERIFY(WriteFile(dataHome + QStringLiteral("/OrvantaUpdate"), "in the way"));
    OpenToAll(home.path());
    OpenToAll(dataHome);
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    qunsetenv("ORVANTA_APP_DIR");
    const QString programDir = program.path();
    const QString expected = Native(dataHome) + Sep() + QStringLiteral("OrvantaUpdate") + Sep();
    // Start-up must fail, naming a path under the per-user location with a reason.
    const bool ok = AsOrdinaryUser([&] {
        Session session;
        QString failed, reason;
        return !StartUpSession(session, ChooseAppPath(programDir), &failed, &reason) && failed.startsWith(expected)
            && !reason.isEmpty();
    });
    qunsetenv("XDG_DATA_HOME");
    // Permissions are restored before QVERIFY(ok), since a failing QVERIFY returns at once and
    // would skip the restore.
    QVERIFY(QFile::setPermissions(program.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(ok);
#else
    QSKIP("Unix file modes only");
#endif
}

void StartUpTest::installedLayoutUsesTheUserDataLocationEvenWhenWritable()
{
    // As `cmake --install` and the package lay it out; writable here (as for root).
    QTemporaryDir prefix, home;
    // Lays out prefix/lib/orvanta-update and prefix/bin, as an install would.
    QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("lib/orvanta-update")));
    QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
    const QString programDir = prefix.filePath(QStringLiteral("lib/orvanta-update"));
    QVERIFY(WriteFile(programDir + QStringLiteral("/orvanta-cli"), "program"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    qunsetenv("ORVANTA_APP_DIR");
    // Without a link in bin, the writable program directory is used as it stands.
    QCOMPARE(ChooseAppPath(programDir), Native(programDir) + Sep()); // no link in bin: a plain copy
    // A relative link from bin to the program marks the layout as installed, so the per-user
    // location is chosen even though the directory is writable.
    QVERIFY(QFile::link(QStringLiteral("../lib/orvanta-update/orvanta-cli"), prefix.filePath(QStringLiteral("bin/orvanta-cli"))));
    QCOMPARE(ChooseAppPath(programDir), Native(home.path()) + Sep() + QStringLiteral("OrvantaUpdate") + Sep());
    qunsetenv("XDG_DATA_HOME");
}

// A writable program directory with no install layout is used as AppPath.
void StartUpTest::writableProgramDirectoryKeepsEverything()
{
    QTemporaryDir program, home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    qunsetenv("ORVANTA_APP_DIR");
    QCOMPARE(ChooseAppPath(program.path()), Native(program.path()) + Sep());
    qunsetenv("XDG_DATA_HOME");
}

// FindSharedFile looks in AppPath first, then in the program's own directory; if neither holds the
// file it returns the AppPath name.
void StartUpTest::shippedFilesFromAppPathThenBesideTheProgram()
{
    QTemporaryDir appPath;
    const QString app = Native(appPath.path()) + Sep();
    // The shipped copies are written next to the test binary and removed at the end.
    const QString beside = Native(QCoreApplication::applicationDirPath()) + Sep();
    const QString both = QStringLiteral("Orvanta 5120 MAIN.OV1");
    const QString shipped = QStringLiteral("Orvanta 5160 SEC.OV2");
    QVERIFY(WriteFile(app + both, "user's copy"));
    QVERIFY(WriteFile(beside + both, "shipped copy"));
    QVERIFY(WriteFile(beside + shipped, "shipped copy"));

    // Present in both places: the AppPath copy wins.
    QCOMPARE(FindSharedFile(app, both), app + both);
    // Present only beside the program: that copy is returned.
    QCOMPARE(FindSharedFile(app, shipped), beside + shipped);
    QCOMPARE(FindSharedFile(app, QStringLiteral("Software License Agreement.rtf.none")),
             app + QStringLiteral("Software License Agreement.rtf.none")); // neither: AppPath is named
    QFile::remove(beside + both);
    QFile::remove(beside + shipped);
}

// With the variable set, ResolveAppPath returns it in native form with a trailing separator; once
// unset, it falls back to the program's directory.
void StartUpTest::appDirFromTheEnvironment()
{
    QTemporaryDir dir;
    // The variable is set in the local 8-bit encoding.
    qputenv("ORVANTA_APP_DIR", dir.path().toLocal8Bit());
    const QString resolved = ResolveAppPath();
    qunsetenv("ORVANTA_APP_DIR");
    QCOMPARE(resolved, Native(dir.path()) + Sep());
    QCOMPARE(ResolveAppPath(), Native(QCoreApplication::applicationDirPath()) + Sep());
}

void StartUpTest::settingsComeFromAppPath()
{
    QTemporaryDir dir;
    // The settings are read from the file named by SettingsFileName in the base directory.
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
    // EXPECTED_VERSION must be a string-literal macro from the build, joined to the caption by
    // literal concatenation.
    QCOMPARE(WindowCaption(), QStringLiteral("Orvanta Update/Upgrade Tool " EXPECTED_VERSION));
}

void StartUpTest::argumentString_data()
{
    // ArgumentString drops the program name and joins the rest with single spaces, which rejoins a
    // path the shell split at a space; with no arguments it returns an empty string.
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

// Runs the tests under a QCoreApplication with no GUI; QCoreApplication::applicationDirPath, used
// above, needs that instance.
QTEST_GUILESS_MAIN(StartUpTest)
#include "tst_startup.moc"
