// The help code and the failure id every face reads from a run's outcome.
#include <QtTest>

#include "RunOutcome.h"

using namespace orv;

// Registering the three enums as metatypes lets QTest::addColumn and QFETCH carry them as column
// types; without these lines the data table would not compile.
Q_DECLARE_METATYPE(orv::RunKind)
Q_DECLARE_METATYPE(orv::RunEnd)
Q_DECLARE_METATYPE(orv::RunProblem)

namespace {

// No link failure: the row's outcome is not the conversation's.
constexpr int NoLink = -1;

} // namespace

// This class runs one table of RunOutcome combinations through HelpCodeFor, FailureId and
// LeftOutId. It also checks that the RunOutcome factory functions fill the same fields the table
// sets by hand.
class RunOutcomeTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the outcome's inputs (kind, end, problem, link failure, reader code) and what
    // the functions must return for them. A help of -1 means no help text is shown, and an empty
    // failure means no failure id.
    void table_data()
    {
        QTest::addColumn<RunKind>("kind");
        QTest::addColumn<RunEnd>("end");
        QTest::addColumn<RunProblem>("problem");
        // Stored as an int rather than a LinkFailure so the same column can also hold NoLink;
        // table() turns it back into a LinkFailure only when it differs from NoLink.
        QTest::addColumn<int>("link");       // a LinkFailure, or NoLink
        // This is -1 in every row except the unreadable-image ones, where it comes straight back
        // as the help code (20 in, 20 out).
        QTest::addColumn<int>("readerHelp"); // what the image reader raised
        QTest::addColumn<int>("help");
        QTest::addColumn<QString>("failure");

        // Casts each LinkFailure to the int column; table() reverses this with LinkFailure(link).
        const auto link = [](LinkFailure f) { return int(f); };

        // Written: the text of the run's form, no failure.
        QTest::newRow("update written") << RunKind::Update << RunEnd::Written << RunProblem::None << NoLink << -1 << 8
                                        << "";
        // Both rows end Written with no problem, yet the codes differ (8 versus 24), so a written
        // run's help code depends on its kind.
        QTest::newRow("selected update written")
            << RunKind::UpdateSelected << RunEnd::Written << RunProblem::None << NoLink << -1 << 24 << "";
        // Emergency shares Update's code 8 when written.
        QTest::newRow("emergency written")
            << RunKind::Emergency << RunEnd::Written << RunProblem::None << NoLink << -1 << 8 << "";
        // A written repair gives 33, while each failed repair below gives 34, whatever link
        // failure caused it.
        QTest::newRow("repair written") << RunKind::Repair << RunEnd::Written << RunProblem::None << NoLink << -1 << 33
                                        << "";

        // A failed repair ends on its own text whatever step failed; the id still names the step.
        QTest::newRow("repair, secondary block refused")
            << RunKind::Repair << RunEnd::Failed << RunProblem::Link << link(LinkFailure::SecondaryImageRefused) << -1
            << 34 << "secondary_block_refused";
        // Only the id changes between these repair rows; the help code stays 34.
        QTest::newRow("repair, secondary reset unanswered")
            << RunKind::Repair << RunEnd::Failed << RunProblem::Link << link(LinkFailure::SecondaryResetUnanswered)
            << -1 << 34 << "secondary_reset_unanswered";
        // NoAnswer still gives the repair's 34, not a code of its own.
        QTest::newRow("repair, no answer") << RunKind::Repair << RunEnd::Failed << RunProblem::Link
                                           << link(LinkFailure::NoAnswer) << -1 << 34 << "no_answer";
        // The same holds for a refused secondary link.
        QTest::newRow("repair, secondary link refused")
            << RunKind::Repair << RunEnd::Failed << RunProblem::Link << link(LinkFailure::SecondaryLinkRefused) << -1
            << 34 << "secondary_link_refused";

        // Any other run failed by the conversation shows the failure's own text.
        QTest::newRow("update, main block refused") << RunKind::Update << RunEnd::Failed << RunProblem::Link
                                                    << link(LinkFailure::MainImageRefused) << -1 << 10
                                                    << "main_block_refused";
        // For kinds other than Repair, the help code follows the link failure: ProgramModeRefused
        // gives 12 and MainImageRefused gives 10.
        QTest::newRow("selected update, program mode refused")
            << RunKind::UpdateSelected << RunEnd::Failed << RunProblem::Link << link(LinkFailure::ProgramModeRefused)
            << -1 << 12 << "program_mode_refused";
        // A secondary missing after the update gives 17.
        QTest::newRow("update, secondary missing after update")
            << RunKind::Update << RunEnd::Failed << RunProblem::Link << link(LinkFailure::SecondaryMissingAfterUpdate)
            << -1 << 17 << "secondary_missing_after_update";
        // The two recovery failures of an emergency run give different codes (266 and 28), so the
        // code comes from the link failure, not from the kind.
        QTest::newRow("emergency, recovery main block refused")
            << RunKind::Emergency << RunEnd::Failed << RunProblem::Link << link(LinkFailure::RecoveryMainImageRefused)
            << -1 << 266 << "recovery_main_block_refused";
        // The recovery secondary block case is the one that gives 28.
        QTest::newRow("emergency, recovery secondary block refused")
            << RunKind::Emergency << RunEnd::Failed << RunProblem::Link
            << link(LinkFailure::RecoverySecondaryImageRefused) << -1 << 28 << "recovery_secondary_block_refused";

        // The run's own failures.
        QTest::newRow("update, new firmware not reported")
            << RunKind::Update << RunEnd::Failed << RunProblem::NewFirmwareNotReported << NoLink << -1 << 35
            << "new_firmware_not_reported";
        // NewFirmwareNotReported gives 35 for both update kinds.
        QTest::newRow("selected update, new firmware not reported")
            << RunKind::UpdateSelected << RunEnd::Failed << RunProblem::NewFirmwareNotReported << NoLink << -1 << 35
            << "new_firmware_not_reported";
        // NotRecovered gives 27, with its own id.
        QTest::newRow("emergency, not recovered") << RunKind::Emergency << RunEnd::Failed << RunProblem::NotRecovered
                                                  << NoLink << -1 << 27 << "not_recovered";

        // An unreadable image keeps the code its reader raised.
        QTest::newRow("update, package unreadable") << RunKind::Update << RunEnd::Failed
                                                    << RunProblem::PackageUnreadable << NoLink << 20 << 20
                                                    << "package_unreadable";
        // The two update kinds give different reader codes (20 and 21) and the same id, so the
        // help code is taken from readerHelp.
        QTest::newRow("selected update, package unreadable")
            << RunKind::UpdateSelected << RunEnd::Failed << RunProblem::PackageUnreadable << NoLink << 21 << 21
            << "package_unreadable";
        // RecoveryImageUnusable passes its reader code through for Emergency (276) and for Repair
        // (277) alike.
        QTest::newRow("emergency, recovery image unusable")
            << RunKind::Emergency << RunEnd::Failed << RunProblem::RecoveryImageUnusable << NoLink << 276 << 276
            << "recovery_image_unusable";
        // This is the Repair case: a failed repair gives 34 only for link failures, and here it
        // gives the reader's 277.
        QTest::newRow("repair, recovery image unusable")
            << RunKind::Repair << RunEnd::Failed << RunProblem::RecoveryImageUnusable << NoLink << 277 << 277
            << "recovery_image_unusable";

        // Never started: the history refused it; nothing is shown for the run itself.
        QTest::newRow("update refused") << RunKind::Update << RunEnd::Failed << RunProblem::Refused << NoLink << -1
                                        << -1 << "refused";
        // A refused run gets no help code but still gets the failure id "refused".
        QTest::newRow("selected update refused") << RunKind::UpdateSelected << RunEnd::Failed << RunProblem::Refused
                                                 << NoLink << -1 << -1 << "refused";

        // Cut off: no help text, whatever the run was.
        QTest::newRow("update interrupted") << RunKind::Update << RunEnd::Interrupted << RunProblem::None << NoLink
                                            << -1 << -1 << "interrupted";
        // All four kinds give -1 and the id "interrupted" when cut off.
        QTest::newRow("selected update interrupted") << RunKind::UpdateSelected << RunEnd::Interrupted
                                                     << RunProblem::None << NoLink << -1 << -1 << "interrupted";
        // Emergency gives the same result as the update kinds when interrupted.
        QTest::newRow("emergency interrupted") << RunKind::Emergency << RunEnd::Interrupted << RunProblem::None
                                               << NoLink << -1 << -1 << "interrupted";
        // Repair gives the same result as well.
        QTest::newRow("repair interrupted") << RunKind::Repair << RunEnd::Interrupted << RunProblem::None << NoLink
                                            << -1 << -1 << "interrupted";

        // Left out by choice: no help text, the reason as the id, whether the panel was found or named.
        QTest::newRow("update left out, up to date") << RunKind::Update << RunEnd::LeftOut << RunProblem::UpToDate
                                                     << NoLink << -1 << -1 << "up_to_date";
        // A panel newer than the package is also left out, and its id is taken from the problem.
        QTest::newRow("update left out, newer than the package")
            << RunKind::Update << RunEnd::LeftOut << RunProblem::NewerThanPackage << NoLink << -1 << -1
            << "newer_than_package";
        // Both update kinds give the same left-out ids.
        QTest::newRow("selected update left out, up to date")
            << RunKind::UpdateSelected << RunEnd::LeftOut << RunProblem::UpToDate << NoLink << -1 << -1
            << "up_to_date";
        // The rows for the selected update's newer-firmware case end here.
        QTest::newRow("selected update left out, newer than the package")
            << RunKind::UpdateSelected << RunEnd::LeftOut << RunProblem::NewerThanPackage << NoLink << -1 << -1
            << "newer_than_package";
    }
    // Builds the outcome field by field instead of through the factories, so any combination in
    // the table can be reached.
    void table()
    {
        QFETCH(RunKind, kind);
        QFETCH(RunEnd, end);
        QFETCH(RunProblem, problem);
        QFETCH(int, link);
        QFETCH(int, readerHelp);
        QFETCH(int, help);
        QFETCH(QString, failure);

        // Starts from a default RunOutcome; only the fields set below come from the row.
        RunOutcome outcome;
        outcome.kind = kind;
        outcome.end = end;
        // The port is the same 3 in every row, so no expected value depends on it.
        outcome.port = 3;
        outcome.problem = problem;
        // The link field is set only for rows that name a link failure; NoLink rows leave it as
        // default-constructed.
        if (link != NoLink)
            outcome.link = LinkFailure(link);
        outcome.readerHelp = readerHelp;

        // The help code is checked for every row, including the left-out and interrupted ones,
        // which must give -1.
        QCOMPARE(HelpCodeFor(outcome), help);
        // A panel left out failed nothing: its reason has a name of its own.
        QCOMPARE(end == RunEnd::LeftOut ? LeftOutId(outcome) : FailureId(outcome), failure);
        // A left-out outcome must also give an empty FailureId, so scripts reading failure ids do
        // not count it as a failure.
        if (end == RunEnd::LeftOut)
            QCOMPARE(FailureId(outcome), QString());
        // ok() must be true only for Written; Failed, Interrupted and LeftOut all give false.
        QCOMPARE(outcome.ok(), end == RunEnd::Written);
    }

    // The constructors fill what the table reads.
    void constructors()
    {
        // Written takes the kind and the port.
        const RunOutcome written = RunOutcome::Written(RunKind::Repair, 4);
        QCOMPARE(written.end, RunEnd::Written);
        // The port is cast to int so QCOMPARE compares it against an int literal.
        QCOMPARE(int(written.port), 4);
        // 33 matches the "repair written" row, showing that the factory stores the kind.
        QCOMPARE(HelpCodeFor(written), 33);
        QCOMPARE(FailureId(written), QString());

        // LinkFailed takes the kind and a LinkOutcome; the port (7) and the detail text must be
        // copied from that LinkOutcome into the run outcome.
        const RunOutcome refused =
            RunOutcome::LinkFailed(RunKind::Update, LinkOutcome::Failed(LinkFailure::MainImageRefused, 7,
                                                                        QStringLiteral("block 12 of 124: reply 0x15")));
        QCOMPARE(refused.end, RunEnd::Failed);
        QCOMPARE(refused.problem, RunProblem::Link);
        QCOMPARE(int(refused.port), 7);
        QCOMPARE(refused.detail, QStringLiteral("block 12 of 124: reply 0x15"));
        // The results match the "update, main block refused" row: help 10 and id
        // "main_block_refused".
        QCOMPARE(HelpCodeFor(refused), 10);
        QCOMPARE(FailureId(refused), QStringLiteral("main_block_refused"));

        // Failed takes kind, port, problem and a detail text, which is kept as given.
        const RunOutcome notReported = RunOutcome::Failed(RunKind::UpdateSelected, 2, RunProblem::NewFirmwareNotReported,
                                                          QStringLiteral("the panel reports main 3.17"));
        QCOMPARE(notReported.detail, QStringLiteral("the panel reports main 3.17"));
        // 35, as in the table rows for NewFirmwareNotReported.
        QCOMPARE(HelpCodeFor(notReported), 35);

        // Interrupted takes only the kind and the port.
        const RunOutcome cut = RunOutcome::Interrupted(RunKind::Emergency, 9);
        QCOMPARE(cut.end, RunEnd::Interrupted);
        QCOMPARE(int(cut.port), 9);
        // An interrupted run shows no help text but still has a failure id.
        QCOMPARE(HelpCodeFor(cut), -1);
        QCOMPARE(FailureId(cut), QStringLiteral("interrupted"));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(RunOutcomeTest)
#include "tst_run_outcome.moc"
