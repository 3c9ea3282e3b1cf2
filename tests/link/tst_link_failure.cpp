// Each failure's help code, name and id, and what an outcome says.
#include <QtTest>

#include "LinkFailure.h"

using namespace orv;

// Registering LinkFailure with Qt's meta-type system lets it serve as a column type in addColumn
// and be carried through QFETCH.
Q_DECLARE_METATYPE(orv::LinkFailure)

class LinkFailureTest : public QObject {
    Q_OBJECT
private slots:
    // One row per failure binds it to its help code, display name and lower-case id. Two rules
    // here must be kept. Help codes are not unique: SecondaryImageRefused and
    // SecondaryMissingAfterUpdate both give 17. Ids do not always follow the name: the image
    // failures use "block" in the id, so MainImageRefused becomes main_block_refused.
    void table_data()
    {
        QTest::addColumn<LinkFailure>("failure");
        QTest::addColumn<int>("help");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");

        QTest::newRow("wrong panel") << LinkFailure::WrongPanel << 5 << "WrongPanel" << "wrong_panel";
        QTest::newRow("secondary link refused")
            << LinkFailure::SecondaryLinkRefused << 6 << "SecondaryLinkRefused" << "secondary_link_refused";
        QTest::newRow("restart not acknowledged")
            << LinkFailure::RestartNotAcknowledged << 7 << "RestartNotAcknowledged" << "restart_not_acknowledged";
        QTest::newRow("no answer") << LinkFailure::NoAnswer << 13 << "NoAnswer" << "no_answer";
        QTest::newRow("secondary reset unanswered") << LinkFailure::SecondaryResetUnanswered << 14
                                                    << "SecondaryResetUnanswered" << "secondary_reset_unanswered";
        QTest::newRow("secondary image refused")
            << LinkFailure::SecondaryImageRefused << 17 << "SecondaryImageRefused" << "secondary_block_refused";
        QTest::newRow("secondary missing after update") << LinkFailure::SecondaryMissingAfterUpdate << 17
                                                        << "SecondaryMissingAfterUpdate"
                                                        << "secondary_missing_after_update";
        QTest::newRow("program mode refused")
            << LinkFailure::ProgramModeRefused << 12 << "ProgramModeRefused" << "program_mode_refused";
        QTest::newRow("download not started")
            << LinkFailure::DownloadNotStarted << 11 << "DownloadNotStarted" << "download_not_started";
        QTest::newRow("main image refused")
            << LinkFailure::MainImageRefused << 10 << "MainImageRefused" << "main_block_refused";
        QTest::newRow("restart after download failed") << LinkFailure::RestartAfterDownloadFailed << 9
                                                       << "RestartAfterDownloadFailed"
                                                       << "restart_after_download_failed";
        // The recovery failures sit apart. Three of them use help codes 265 to 267, counting down
        // from download (267) through main image (266) to restart (265), while the recovery
        // secondary refusal uses 28.
        QTest::newRow("recovery download not started") << LinkFailure::RecoveryDownloadNotStarted << 267
                                                       << "RecoveryDownloadNotStarted"
                                                       << "recovery_download_not_started";
        QTest::newRow("recovery main image refused") << LinkFailure::RecoveryMainImageRefused << 266
                                                     << "RecoveryMainImageRefused" << "recovery_main_block_refused";
        QTest::newRow("recovery restart failed")
            << LinkFailure::RecoveryRestartFailed << 265 << "RecoveryRestartFailed" << "recovery_restart_failed";
        QTest::newRow("recovery secondary image refused") << LinkFailure::RecoverySecondaryImageRefused << 28
                                                          << "RecoverySecondaryImageRefused"
                                                          << "recovery_secondary_block_refused";
    }
    // All three lookups are checked for the same row, so the help code, name and id of one failure
    // must change together.
    void table()
    {
        QFETCH(LinkFailure, failure);
        QFETCH(int, help);
        QFETCH(QString, name);
        QFETCH(QString, id);
        QCOMPARE(HelpCodeFor(failure), help);
        QCOMPARE(FailureName(failure), name);
        QCOMPARE(FailureId(failure), id);
    }

    // One success on port 3 with an empty detail, and one MainImageRefused failure on port 11
    // whose detail text must come back unchanged.
    void outcome_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("detail");
        QTest::newRow("success") << true << true << 3 << "";
        QTest::newRow("failure") << false << false << 11 << "block 2 of 124: no answer within 500 ms";
    }
    void outcome()
    {
        QFETCH(bool, success);
        QFETCH(bool, ok);
        QFETCH(int, port);
        QFETCH(QString, detail);
        // Success takes only a port, while Failed also takes the failure kind and the detail
        // string, and the comparisons below expect both back verbatim.
        const LinkOutcome o = success ? LinkOutcome::Success(Integer(port))
                                      : LinkOutcome::Failed(LinkFailure::MainImageRefused, Integer(port), detail);
        // ok(), the bool conversion and the presence of a failure must all agree: failure holds a
        // value exactly when the outcome is not ok.
        QCOMPARE(o.ok(), ok);
        QCOMPARE(bool(o), ok);
        QCOMPARE(o.failure.has_value(), !ok);
        if (o.failure)
            QCOMPARE(*o.failure, LinkFailure::MainImageRefused);
        QCOMPARE(int(o.port), port);
        QCOMPARE(o.detail, detail);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication with no GUI, and the moc include
// supplies the meta-object code for the Q_OBJECT class declared in this .cpp.
QTEST_GUILESS_MAIN(LinkFailureTest)
#include "tst_link_failure.moc"
