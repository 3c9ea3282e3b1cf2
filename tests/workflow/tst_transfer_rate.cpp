// The rate and the time left that the board shows beside an image going out.
#include <QtTest>

#include "TransferRate.h"

using namespace orv;

namespace {

struct Step {
    qint64 ms;
    ProgressStep step;
};

ProgressStep Main(int done) { return {ProgressStep::Kind::MainImage, done, 0x3D80}; }
ProgressStep Secondary(int done) { return {ProgressStep::Kind::SecondaryImage, done, 4}; }

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TransferRateTest : public QObject {
    Q_OBJECT
private slots:
    void rateAndTimeLeft_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<qint64>("bytesPerSecond"); // -1: not known yet
        QTest::addColumn<qint64>("secondsLeft");    // -1: not known yet
        QTest::newRow("nothing yet") << QList<Step>{} << qint64(-1) << qint64(-1);
        QTest::newRow("the start only") << QList<Step>{{0, {}}} << qint64(-1) << qint64(-1);
        QTest::newRow("the first main step") << QList<Step>{{0, Main(0)}} << qint64(-1) << qint64(-1);
        // 10 of 123 blocks in a second: 113 to go at 100 ms each.
        QTest::newRow("main at a steady pace") << QList<Step>{{0, Main(0)}, {1000, Main(1280)}} << qint64(1280)
                                               << qint64(12);
        // The step at 0 ms falls out of the last five seconds; the one at 1000 ms is their base.
        QTest::newRow("five seconds back")
            << QList<Step>{{0, Main(0)}, {1000, Main(1280)}, {6000, Main(2560)}, {7000, Main(3840)}} << qint64(426)
            << qint64(22);
        // The secondary image starts its own count: one 19-byte frame a second, three to go.
        QTest::newRow("the secondary image afresh")
            << QList<Step>{{0, Main(0)}, {1000, Main(15744)}, {2000, Secondary(0)}, {3000, Secondary(1)}} << qint64(19)
            << qint64(3);
    }
    void rateAndTimeLeft()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(qint64, bytesPerSecond);
        QFETCH(qint64, secondsLeft);
        TransferRate rate;
        for (const Step &s : steps)
            rate.add(s.ms, s.step);
        QCOMPARE(rate.bytesPerSecond().value_or(-1), bytesPerSecond);
        QCOMPARE(rate.secondsLeft().value_or(-1), secondsLeft);
    }
};

QTEST_GUILESS_MAIN(TransferRateTest)
#include "tst_transfer_rate.moc"
