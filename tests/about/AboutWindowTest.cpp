/*
 * Tests the about window and the helpers it uses: version and mail-subject texts, the licence file
 * path, the support mail and web URLs built from settings, and the window itself. Each _data
 * function feeds rows that its test reads back with QFETCH. The window tests build an AboutWindow
 * from fixed settings and a temporary directory, then find its widgets by object name. For clicks,
 * the mailto, https or file schemes are routed through QDesktopServices URL handlers to a
 * UrlCatcher, so no browser or mail program opens.
 */
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include "AboutWindow.h"
#include "ContactLinks.h"
#include "Version.h"

using namespace orv;

// Stands in for the desktop's browser and mail handler.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed to open, in arrival order, so a test can compare the exact sequence of
    // clicks.
    QList<QUrl> opened;
public slots:
    // Its name must match the "open" passed to setUrlHandler, which is how QDesktopServices
    // reaches this object.
    void open(const QUrl &url) { opened.append(url); }
};

class AboutWindowTest : public QObject {
    Q_OBJECT
private slots:
    void versionTexts_data();
    void versionTexts();
    void licencePath_data();
    void licencePath();
    void mailUrl_data();
    void mailUrl();
    void webUrl_data();
    void webUrl();
    void showsNameVersionAndContacts();
    void showsLicence_data();
    void showsLicence();
    void licenceProblemShowsMessage_data();
    void licenceProblemShowsMessage();
    void contactClicksOpenTheirAddresses();
    void unsafeWebAddressOpensNothing();
    void closeHidesTheWindow();

private:
    // Fixed web and mail addresses, so labels and opened URLs can be compared with literal
    // strings.
    static AppSettings Settings()
    {
        AppSettings s;
        s.SupportWeb = QStringLiteral("https://t.example/o");
        s.SupportEmail = QStringLiteral("help@t.example");
        return s;
    }
    template <typename T>
    static T *Child(const QWidget &w, const char *name)
    {
        // A missing widget aborts the whole run with qFatal instead of failing one test, because
        // every caller dereferences the result at once.
        T *child = w.findChild<T *>(QLatin1String(name));
        if (!child)
            qFatal("no child %s", name);
        return child;
    }
};

void AboutWindowTest::versionTexts_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("subject");
    QTest::newRow("1.0.12") << 1 << 0 << 12 << QStringLiteral("Version 1.0.12") << QStringLiteral("Orvanta update Tool 1.0.12");
    QTest::newRow("2.3.0") << 2 << 3 << 0 << QStringLiteral("Version 2.3.0") << QStringLiteral("Orvanta update Tool 2.3.0");
}

void AboutWindowTest::versionTexts()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, revision);
    QFETCH(QString, version);
    QFETCH(QString, subject);
    QCOMPARE(VersionText(major, minor, revision), version);
    QCOMPARE(SupportMailSubject(major, minor, revision), subject);
}

void AboutWindowTest::licencePath_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("path");
    // The separator is added only when the directory lacks one, so "/opt/ou/" and "C:\\" give no
    // doubled separator.
    QTest::newRow("no separator") << QStringLiteral("/opt/ou") << QStringLiteral("/opt/ou/Software License Agreement.rtf");
    QTest::newRow("slash") << QStringLiteral("/opt/ou/") << QStringLiteral("/opt/ou/Software License Agreement.rtf");
    QTest::newRow("drive root") << QStringLiteral("C:\\") << QStringLiteral("C:\\Software License Agreement.rtf");
}

void AboutWindowTest::licencePath()
{
    QFETCH(QString, dir);
    QFETCH(QString, path);
    QCOMPARE(LicenceFilePath(dir), path);
}

void AboutWindowTest::mailUrl_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("url");
    // The expected subject is percent-encoded, with each space written as %20.
    const QByteArray subject = "?subject=Orvanta%20update%20Tool%202.3.0";
    QTest::newRow("plain") << QStringLiteral("support@telmark.example")
                           << "mailto:support@telmark.example" + subject;
    // Surrounding blanks are dropped, and the '+' becomes %2B in the encoded URL.
    QTest::newRow("blanks trimmed") << QStringLiteral(" a.b+c@x.example ") << "mailto:a.b%2Bc@x.example" + subject;
    // Each row with an empty expected URL must give an invalid QUrl: no address, no at sign, an
    // added query header, a second recipient, or a display name.
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("no at sign") << QStringLiteral("support") << QByteArray();
    QTest::newRow("extra header") << QStringLiteral("a@x.example?cc=b@y.example") << QByteArray();
    QTest::newRow("second recipient") << QStringLiteral("a@x.example,b@y.example") << QByteArray();
    QTest::newRow("own display name") << QStringLiteral("Eve <a@x.example>") << QByteArray();
}

void AboutWindowTest::mailUrl()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, url);
    const QUrl built = SupportMailUrl(address, SupportMailSubject(2, 3, 0));
    // A refused address has to come back as an invalid QUrl, not as a valid but empty one.
    QCOMPARE(built.isValid(), !url.isEmpty());
    if (!url.isEmpty()) {
        QCOMPARE(built.toEncoded(), url);
        QCOMPARE(built.scheme(), QStringLiteral("mailto"));
        // Decoded, the query carries the subject with plain spaces.
        QCOMPARE(built.query(QUrl::FullyDecoded), QStringLiteral("subject=Orvanta update Tool 2.3.0"));
    }
}

void AboutWindowTest::webUrl_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("url");
    QTest::newRow("https") << QStringLiteral("https://www.telmark.example/orvanta") << QStringLiteral("https://www.telmark.example/orvanta");
    QTest::newRow("no scheme") << QStringLiteral("www.telmark.example") << QStringLiteral("http://www.telmark.example");
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
    QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void AboutWindowTest::webUrl()
{
    QFETCH(QString, address);
    QFETCH(QString, url);
    const QUrl built = SupportWebUrl(address);
    QCOMPARE(built.isValid(), !url.isEmpty());
    if (!url.isEmpty())
        QCOMPARE(built.toString(), url);
}

// The temporary directory holds no licence file, so only the labels, button and box flags are
// checked here.
void AboutWindowTest::showsNameVersionAndContacts()
{
    QTemporaryDir dir;
    AboutWindow w(Settings(), dir.path());
    QCOMPARE(Child<QLabel>(w, "Label1_0")->text(), QStringLiteral("Telmark Orvanta update tool"));
    QCOMPARE(Child<QLabel>(w, "VersionLabel")->text(), VersionText(VersionMajor, VersionMinor, VersionRevision));
    QVERIFY(Child<QLabel>(w, "VersionLabel")->text().startsWith(QStringLiteral("Version ")));
    QVERIFY(Child<QLabel>(w, "Label1_2")->text().contains(QStringLiteral("Telmark")));
    QCOMPARE(Child<QLabel>(w, "Label3")->text(), QStringLiteral("Web"));
    QCOMPARE(Child<QLabel>(w, "Label2")->text(), QStringLiteral("https://t.example/o"));
    QCOMPARE(Child<QLabel>(w, "Label4")->text(), QStringLiteral("Email"));
    QCOMPARE(Child<QLabel>(w, "Label5")->text(), QStringLiteral("help@t.example"));
    QCOMPARE(Child<QPushButton>(w, "Command1")->text(), QStringLiteral("Close"));
    // The mail label is underlined and shows a pointing-hand cursor, the cues that it can be
    // clicked.
    QVERIFY(Child<QLabel>(w, "Label5")->font().underline());
    QCOMPARE(Child<QLabel>(w, "Label5")->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(Child<QTextEdit>(w, "RichTextBox1")->isReadOnly());
}

void AboutWindowTest::showsLicence_data()
{
    QTest::addColumn<bool>("trailingSeparator");
    QTest::newRow("directory without separator") << false;
    QTest::newRow("directory with separator") << true;
}

void AboutWindowTest::showsLicence()
{
    QFETCH(bool, trailingSeparator);
    QTemporaryDir dir;
    QFile licence(dir.filePath(QStringLiteral("Software License Agreement.rtf")));
    QVERIFY(licence.open(QIODevice::WriteOnly));
    // A small RTF with a font table, a bold "Terms" paragraph and a \'a9 escape; the box must show
    // the plain text with © and a bold first fragment.
    licence.write("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\b Terms\\par}Use it \\'a9 wisely.\\par}");
    licence.close();

    // The licence must be found both with and without a trailing separator on the directory.
    AboutWindow w(Settings(), trailingSeparator ? dir.path() + QLatin1Char('/') : dir.path());
    const QTextEdit *box = Child<QTextEdit>(w, "RichTextBox1");
    QCOMPARE(box->toPlainText(), QStringLiteral("Terms\nUse it \u00A9 wisely."));
    QCOMPARE(box->document()->firstBlock().begin().fragment().charFormat().fontWeight(), int(QFont::Bold));
}

void AboutWindowTest::licenceProblemShowsMessage_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("was not found");
    QTest::newRow("not rich text") << QStringLiteral("text") << QStringLiteral("could not be read");
    QTest::newRow("a directory in its place") << QStringLiteral("directory") << QStringLiteral("could not be read");
}

void AboutWindowTest::licenceProblemShowsMessage()
{
    QFETCH(QString, problem);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Software License Agreement.rtf"));
    // "missing" writes nothing, "text" writes a file that is not RTF, and "directory" puts a
    // directory under the licence's name.
    if (problem == QLatin1String("text")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("just words");
    } else if (problem == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(path));
    }
    AboutWindow w(Settings(), dir.path());
    const QString shown = Child<QTextEdit>(w, "RichTextBox1")->toPlainText();
    // The message is shown in the licence box itself, and it also names the file.
    QVERIFY2(shown.contains(message), qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("Software License Agreement.rtf")));
}

void AboutWindowTest::contactClicksOpenTheirAddresses()
{
    UrlCatcher catcher;
    // Both schemes go to the catcher only for this test; they are unset before the comparison, so
    // other code sees the normal handlers again.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QTemporaryDir dir;
    AboutWindow w(Settings(), dir.path());
    w.show();
    // Waits until the window is on screen before the clicks are sent.
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QTest::mouseClick(Child<QLabel>(w, "Label2"), Qt::LeftButton);
    QTest::mouseClick(Child<QLabel>(w, "Label5"), Qt::LeftButton);
    QTest::mouseClick(Child<QLabel>(w, "Label4"), Qt::LeftButton); // the caption opens nothing

    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // The bare address: a display name in the address is garbled by some mail programs.
    const QUrl mail = QUrl::fromEncoded(QStringLiteral("mailto:help@t.example?subject=Orvanta%20update%20Tool%20%1.%2.%3")
                                            .arg(VersionMajor).arg(VersionMinor).arg(VersionRevision).toLatin1());
    // Exactly two URLs, web then mail in click order, and the window is still open after the
    // clicks.
    QCOMPARE(catcher.opened, (QList<QUrl>{QUrl(QStringLiteral("https://t.example/o")), mail}));
    QVERIFY(w.isVisible());
}

void AboutWindowTest::unsafeWebAddressOpensNothing()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    AppSettings s = Settings();
    // A file: address for the web label; with a file handler registered, any attempt to open it
    // would land in the catcher.
    s.SupportWeb = QStringLiteral("file:///bin/sh");
    QTemporaryDir dir;
    AboutWindow w(s, dir.path());
    w.show();
    QTest::mouseClick(Child<QLabel>(w, "Label2"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QVERIFY(catcher.opened.isEmpty());
}

void AboutWindowTest::closeHidesTheWindow()
{
    QTemporaryDir dir;
    AboutWindow w(Settings(), dir.path());
    // exec() runs its own event loop, so the click is queued to fire inside it; the 10-second
    // reject makes exec return Rejected and the comparison fail.
    QTimer::singleShot(0, &w, [&w] { QTest::mouseClick(Child<QPushButton>(w, "Command1"), Qt::LeftButton); });
    QTimer::singleShot(10000, &w, &QDialog::reject); // a missed click fails instead of hanging
    QCOMPARE(w.exec(), int(QDialog::Accepted));
    QVERIFY(!w.isVisible());
}

QTEST_MAIN(AboutWindowTest)
#include "AboutWindowTest.moc"
