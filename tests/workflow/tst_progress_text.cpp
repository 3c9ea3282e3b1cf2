// The progress frame's text for each step of a programming run.
#include <QtTest>

#include "ProgressText.h"

using namespace orv;


// Each row pairs a step with the exact text ProgressText must give; main steps show one integer
// digit, secondary steps two.
class ProgressTextTest : public QObject {
    Q_OBJECT
private slots:
    void text_data()
    {
        QTest::addColumn<ProgressStep>("step");
        QTest::addColumn<QString>("text");
        using K = ProgressStep::Kind;
        // A default step has begun neither image and shows a plain 0% with no decimals.
        QTest::newRow("start") << ProgressStep{} << "0%";
        // The main image: 124 blocks of 0x80 bytes counted down from 0x3D80, pattern "0.0%".
        QTest::newRow("main, first block") << ProgressStep{K::MainImage, 0, 0x3D80} << "0.0%";
        // 0x80 of 0x3D80 is 128/15744, about 0.81%, shown with one decimal as 0.8%.
        QTest::newRow("main, second block") << ProgressStep{K::MainImage, 0x80, 0x3D80} << "0.8%";
        QTest::newRow("main, half way") << ProgressStep{K::MainImage, 0x1EC0, 0x3D80} << "50.0%";
        QTest::newRow("main, next to last") << ProgressStep{K::MainImage, 0x3D00, 0x3D80} << "99.2%";
        QTest::newRow("main, last block") << ProgressStep{K::MainImage, 0x3D80, 0x3D80} << "100.0%";
        // The secondary image: blocks accepted of the last block's number, pattern "00.0%".
        QTest::newRow("3 blocks, first") << ProgressStep{K::SecondaryImage, 0, 2} << "00.0%";
        QTest::newRow("3 blocks, second") << ProgressStep{K::SecondaryImage, 1, 2} << "50.0%";
        QTest::newRow("3 blocks, last") << ProgressStep{K::SecondaryImage, 2, 2} << "100.0%";
        // 1 of 200 is 0.5%, padded to two integer digits.
        QTest::newRow("201 blocks, second") << ProgressStep{K::SecondaryImage, 1, 200} << "00.5%";
        QTest::newRow("201 blocks, third") << ProgressStep{K::SecondaryImage, 2, 200} << "01.0%";
        // 1/3 and 2/3 round to the nearest tenth: 33.33 gives 33.3 and 66.67 gives 66.7.
        QTest::newRow("a third") << ProgressStep{K::SecondaryImage, 1, 3} << "33.3%";
        QTest::newRow("two thirds") << ProgressStep{K::SecondaryImage, 2, 3} << "66.7%";
        // A total of zero or below gives nothing to divide by, and the step shows as complete.
        QTest::newRow("nothing to divide") << ProgressStep{K::SecondaryImage, 0, 0} << "100.0%";
        QTest::newRow("negative total") << ProgressStep{K::SecondaryImage, 0, -1} << "100.0%";
    }
    void text()
    {
        QFETCH(ProgressStep, step);
        QFETCH(QString, text);
        // ProgressText depends on the step alone, so a direct comparison is enough.
        QCOMPARE(ProgressText(step), text);
    }
};

QTEST_GUILESS_MAIN(ProgressTextTest)
#include "tst_progress_text.moc"
