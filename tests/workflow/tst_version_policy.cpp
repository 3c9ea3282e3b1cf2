// Which panels a package is written to, by their firmware codes and the two switches.
#include <QtTest>

#include "VersionPolicy.h"

using namespace orv;

// Both types are registered as metatypes so that QTest can hold them in data columns and QFETCH
// can read them back.
Q_DECLARE_METATYPE(FirmwareCodes)
Q_DECLARE_METATYPE(VersionVerdict)

class VersionPolicyTest : public QObject {
    Q_OBJECT
private slots:
    // Each row: the panel's codes, the package's, the verdict, and whether the panel is written
    // with no switch, with allowOlder, with allowReinstall and with both.
    void decision_data()
    {
        // The four bool columns follow the order of the cases table in decision(): no switch,
        // allowOlder only, allowReinstall only, then both.
        QTest::addColumn<FirmwareCodes>("panel");
        QTest::addColumn<FirmwareCodes>("package");
        QTest::addColumn<VersionVerdict>("verdict");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<bool>("older");
        QTest::addColumn<bool>("reinstall");
        QTest::addColumn<bool>("both");
        using V = VersionVerdict;
        // Every row but the last compares against this package, 3.17 main and 2.5 secondary, and
        // moves one part by one, so each position of the comparison is tested by itself.
        const FirmwareCodes package{3, 17, 2, 5};
        // The table keeps one pattern: an equal panel is written only when allowReinstall is on, a
        // newer one only when allowOlder is on, and an older one in all four cases.
        QTest::newRow("equal") << FirmwareCodes{3, 17, 2, 5} << package << V::UpToDate << false << false << true << true;
        QTest::newRow("main major newer") << FirmwareCodes{4, 17, 2, 5} << package << V::Newer << false << true << false << true;
        QTest::newRow("main major older") << FirmwareCodes{2, 17, 2, 5} << package << V::Older << true << true << true << true;
        QTest::newRow("main minor newer") << FirmwareCodes{3, 18, 2, 5} << package << V::Newer << false << true << false << true;
        QTest::newRow("main minor older") << FirmwareCodes{3, 16, 2, 5} << package << V::Older << true << true << true << true;
        QTest::newRow("sec major newer") << FirmwareCodes{3, 17, 3, 5} << package << V::Newer << false << true << false << true;
        QTest::newRow("sec major older") << FirmwareCodes{3, 17, 1, 5} << package << V::Older << true << true << true << true;
        QTest::newRow("sec minor newer") << FirmwareCodes{3, 17, 2, 6} << package << V::Newer << false << true << false << true;
        QTest::newRow("sec minor older") << FirmwareCodes{3, 17, 2, 4} << package << V::Older << true << true << true << true;
        // The main code decides, however the secondary code compares.
        QTest::newRow("main minor higher, sec major lower")
            << FirmwareCodes{3, 18, 1, 5} << package << V::Newer << false << true << false << true;
        QTest::newRow("main minor lower, sec major higher")
            << FirmwareCodes{3, 16, 3, 5} << package << V::Older << true << true << true << true;
        // Parts compare as numbers, not as the text "3.9" against "3.17".
        QTest::newRow("minor 9 against 17") << FirmwareCodes{3, 9, 2, 5} << package << V::Older << true << true << true << true;
        // This row uses its own package. The panel's secondary 2.200 against the package's 3.0
        // gives Older, because major 2 < 3 decides before minor 200 > 0 is looked at.
        QTest::newRow("sec major decides over sec minor") << FirmwareCodes{3, 17, 2, 200} << FirmwareCodes{3, 17, 3, 0}
                                                         << V::Older << true << true << true << true;
    }
    // One data row checks all four switch combinations, so a row fails if any one of them gives
    // the wrong verdict or the wrong write.
    void decision()
    {
        QFETCH(FirmwareCodes, panel);
        QFETCH(FirmwareCodes, package);
        QFETCH(VersionVerdict, verdict);
        QFETCH(bool, plain);
        QFETCH(bool, older);
        QFETCH(bool, reinstall);
        QFETCH(bool, both);
        // Each entry pairs an options value {allowOlder, allowReinstall} with the expected write
        // taken from the matching column.
        const struct {
            VersionOptions options;
            bool write;
        } cases[] = {{{false, false}, plain}, {{true, false}, older}, {{false, true}, reinstall}, {{true, true}, both}};
        for (const auto &c : cases) {
            const VersionDecision d = VersionPolicy(panel, package, c.options);
            // The message names the switches in force, for example "allowOlder on, allowReinstall
            // off", so a failure shows which of the four combinations broke.
            const QByteArray at = QByteArray("allowOlder ") + (c.options.allowOlder ? "on" : "off") + ", allowReinstall "
                                  + (c.options.allowReinstall ? "on" : "off");
            // The verdict is expected to be the same under every combination: the switches change
            // only whether the panel is written.
            QVERIFY2(d.reason == verdict, at.constData());
            QVERIFY2(d.write == c.write, at.constData());
        }
    }

    void words_data()
    {
        QTest::addColumn<VersionVerdict>("verdict");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("id");
        // Each verdict has two fixed forms: words for display and an identifier with underscores,
        // checked exactly.
        QTest::newRow("older") << VersionVerdict::Older << "older than the package" << "older_than_package";
        QTest::newRow("up to date") << VersionVerdict::UpToDate << "up to date" << "up_to_date";
        QTest::newRow("newer") << VersionVerdict::Newer << "newer than the package" << "newer_than_package";
    }
    void words()
    {
        QFETCH(VersionVerdict, verdict);
        QFETCH(QString, words);
        QFETCH(QString, id);
        QCOMPARE(VerdictWords(verdict), words);
        QCOMPARE(VerdictId(verdict), id);
    }

    // The codes come from a search's record and from the package's details in the same order.
    void codesOfRecordAndPackage()
    {
        // The record and the package hold their codes in separate fields, filled here with
        // different values so that a swapped field would show up in the comparison.
        PortRecord record;
        record.MainCodeMajor = 3;
        record.MainCodeMinor = 17;
        record.SecCodeMajor = 2;
        record.SecCodeMinor = 5;
        PackageGlobals package;
        package.PackageMainCode = {3, 18};
        package.PackageSecCode = {2, 6};
        // Both sources must come out in the same order: main major, main minor, secondary major,
        // secondary minor.
        QVERIFY(CodesOf(record) == (FirmwareCodes{3, 17, 2, 5}));
        QVERIFY(CodesOf(package) == (FirmwareCodes{3, 18, 2, 6}));
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(VersionPolicyTest)
#include "tst_version_policy.moc"
