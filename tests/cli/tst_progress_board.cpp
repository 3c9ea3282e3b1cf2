// The board of several runs on a terminal: its step column follows each run's stage and end.
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include "ProgressBoard.h"

using namespace orv;
using namespace orv::cli;

namespace {

// A terminal the board writes to, and what it wrote.
class Terminal {
public:
    // Opens a pseudo-terminal pair: the board writes to the slave side through a stdio stream and
    // the test reads what arrives on the master side. If openpty fails, stream() stays null, and
    // stepColumn stops on that.
    Terminal()
    {
        int slave = -1;
        if (openpty(&m_master, &slave, nullptr, nullptr, nullptr) == 0) {
            // A non-blocking master lets output() return once everything written so far has been
            // read, instead of waiting for more.
            fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
            // The FILE now owns the slave descriptor, so the fclose in the destructor is what
            // closes it.
            m_stream = fdopen(slave, "w");
        }
    }
    ~Terminal()
    {
        if (m_stream)
            std::fclose(m_stream);
        if (m_master >= 0)
            ::close(m_master);
    }
    FILE *stream() const { return m_stream; }
    QString output()
    {
        QByteArray all;
        char buffer[4096];
        // Reads until read returns 0, or -1 with EAGAIN once the non-blocking master is drained.
        for (ssize_t n; (n = ::read(m_master, buffer, sizeof buffer)) > 0;)
            all.append(buffer, n);
        return QString::fromLocal8Bit(all);
    }

private:
    int m_master = -1;
    FILE *m_stream = nullptr;
};

// The last line the board drew for COM<n>, escape sequences and padding left out.
QString lastRow(const QString &output, int com)
{
    QString last;
    for (QString line : output.split(QLatin1Char('\n'))) {
        // Removes cursor sequences such as ESC[3A and ESC[K, and carriage returns, so that a
        // redrawn row compares as plain text.
        line.remove(QRegularExpression(QStringLiteral("\x1b\\[[0-9]*[A-Z]|\r")));
        // The trailing space keeps COM1 from matching COM10. Later matches overwrite earlier ones,
        // so the row the board drew last wins.
        if (line.startsWith(QStringLiteral("COM%1 ").arg(com)))
            last = line.simplified();
    }
    return last;
}

struct Event {
    enum Kind { Stage, Help, Ended } kind;
    // How value is read depends on kind: a RunStage cast to int, a help code, or for Ended
    // non-zero meaning written.
    int value; // the stage, the help code, or ok
};

} // namespace

// Required so QList<Event> can serve as a test data column.
Q_DECLARE_METATYPE(QList<Event>)

class ProgressBoardTest : public QObject {
    Q_OBJECT
private slots:
    void stepColumn_data()
    {
        QTest::addColumn<QList<Event>>("events");
        QTest::addColumn<QString>("step");
        using E = Event;
        const E main{E::Stage, int(RunStage::WritingMain)};
        const E secondary{E::Stage, int(RunStage::WritingSecondary)};
        const E written{E::Stage, int(RunStage::Written)};
        QTest::newRow("not started") << QList<Event>{} << "waiting";
        QTest::newRow("writing the main processor") << QList<Event>{main, {E::Help, 22}} << "main processor";
        QTest::newRow("writing the secondary processor")
            << QList<Event>{main, {E::Help, 22}, secondary, {E::Help, 23}} << "secondary processor";
        QTest::newRow("updated")
            << QList<Event>{main, {E::Help, 22}, secondary, {E::Help, 23}, written, {E::Help, 8}, {E::Ended, 1}}
            << "updated";
        QTest::newRow("main image refused")
            << QList<Event>{main, {E::Help, 22}, {E::Help, 12}, {E::Ended, 0}} << "failed, help 12";
        // Both processors written, but the panel reports other codes: a failure, not "updated".
        QTest::newRow("new firmware not reported")
            << QList<Event>{main, {E::Help, 22}, secondary, {E::Help, 23}, written, {E::Help, 35}, {E::Ended, 0}}
            << "failed, help 35";
        QTest::newRow("failed before any help") << QList<Event>{{E::Ended, 0}} << "failed";
    }
    void stepColumn()
    {
        QFETCH(QList<Event>, events);
        QFETCH(QString, step);

        Terminal terminal;
        QVERIFY(terminal.stream());
        {
            // Ports are added by 0-based index, and the row shows index + 1: port 0 is COM1 and
            // port 3 is COM4. All events go to port 0 only.
            ProgressBoard board(terminal.stream(), SupportContact{}, TerminalWords{}, true);
            board.addPort(0, QStringLiteral("5160"), QStringLiteral("1.2.3.4"));
            board.addPort(3, QStringLiteral("5120"), QString());
            for (const Event &e : events) {
                switch (e.kind) {
                case Event::Stage: board.stage(0, RunStage(e.value)); break;
                case Event::Help: board.help(0, e.value); break;
                case Event::Ended:
                    // A non-zero Ended value becomes a written update; zero becomes a failure with
                    // no problem.
                    board.ended(0, e.value != 0 ? RunOutcome::Written(RunKind::Update, 0)
                                                : RunOutcome::Failed(RunKind::Update, 0, RunProblem::None));
                    break;
                }
            }
            // The inner scope destroys the board before the terminal is read, so everything it
            // wrote on end and destruction is in the output.
            board.end();
        }
        const QString out = terminal.output();
        QCOMPARE(lastRow(out, 1), QStringLiteral("COM1 5160 1.2.3.4 %1").arg(step).trimmed());
        QCOMPARE(lastRow(out, 4), QStringLiteral("COM4 5120 - waiting"));
    }
};

QTEST_GUILESS_MAIN(ProgressBoardTest)
#include "tst_progress_board.moc"
