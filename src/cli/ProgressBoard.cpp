/*
 * Shows several concurrent port runs on one stream. On a terminal, rows live in memory and a 100
 * ms timer redraws them in place only when a change marked them dirty. Off a terminal, help texts,
 * details and ten-percent steps print as they arrive. help, stage, ended and progress find the row
 * by port index and ignore a port never added with addPort. end draws the final board and then
 * prints each row's help and detail below it.
 */
#include "ProgressBoard.h"

#include <optional>

#include <unistd.h>

namespace orv::cli {

namespace {

// The step column while a run writes a processor; once both are written the run's end says more.
std::optional<QString> StepWhile(RunStage stage)
{
    switch (stage) {
    case RunStage::WritingMain: return QStringLiteral("main processor");
    case RunStage::WritingSecondary: return QStringLiteral("secondary processor");
    case RunStage::Written: return std::nullopt;
    }
    // Reached only for a value outside the listed enumerators.
    return std::nullopt;
}

// "  1500 B/s, 0:42 left" while an image goes out; blank parts until they are known.
QString RateText(const TransferRate &rate)
{
    QString text;
    if (const auto bps = rate.bytesPerSecond())
        text += QStringLiteral("  %1 B/s").arg(*bps, 5);
    if (const auto left = rate.secondsLeft())
        text += QStringLiteral("  %1:%2 left").arg(*left / 60).arg(*left % 60, 2, 10, QLatin1Char('0'));
    return text;
}

constexpr int RedrawMs = 100; // often enough to read, rare enough to cost nothing

} // namespace

ProgressBoard::ProgressBoard(FILE *stream, SupportContact contact, TerminalWords words, bool prefixed)
    : m_stream(stream), m_contact(std::move(contact)), m_words(std::move(words)), m_prefixed(prefixed), m_terminal(isatty(fileno(stream)) != 0)
{
    // The timer redraws only when something set m_dirty, so an idle board writes nothing.
    m_redraw.setInterval(RedrawMs);
    connect(&m_redraw, &QTimer::timeout, this, [this] {
        if (m_dirty)
            redraw();
    });
}

TerminalWords ProgressBoard::WordsFor(int index) const
{
    TerminalWords words = m_words;
    words.port = index;
    return words;
}

ProgressBoard::Row *ProgressBoard::row(int index)
{
    for (Row &r : m_rows)
        if (r.index == index)
            return &r;
    return nullptr;
}

QString ProgressBoard::prefix(int index) const
{
    // Index 0 gives "COM1: ". Without prefixing the prefix is empty, which also keeps blank help
    // lines.
    return m_prefixed ? QStringLiteral("COM%1: ").arg(index + 1) : QString();
}

void ProgressBoard::print(const QString &text)
{
    std::fprintf(m_stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(m_stream);
}

void ProgressBoard::printHelp(int index, const QString &text)
{
    if (text.isEmpty())
        return;
    const QString p = prefix(index);
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Blank lines of a text read as breaks between ports' lines: only a single run keeps them.
        if (!p.isEmpty() && line.trimmed().isEmpty())
            continue;
        print(p + line);
    }
}

void ProgressBoard::addPort(int index, const QString &model, const QString &serial)
{
    Row r;
    r.index = index;
    r.model = model;
    r.serial = serial;
    m_rows.append(r);
    // Only a terminal starts the redraw timer; off a terminal the rows are never drawn.
    if (m_terminal) {
        m_dirty = true;
        m_redraw.start();
    }
}

void ProgressBoard::help(int index, int code)
{
    Row *r = row(index);
    const QString text = TerminalHelpText(code, m_contact, WordsFor(index));
    // A code with no help text leaves the row's help unchanged. On a terminal the text waits for
    // end instead of printing now.
    if (!r || text.isEmpty())
        return;
    r->help = code;
    if (m_terminal) {
        m_dirty = true;
        return;
    }
    printHelp(index, text);
}

void ProgressBoard::stage(int index, RunStage stage)
{
    Row *r = row(index);
    const auto step = StepWhile(stage);
    // Written maps to no step, so the column keeps its previous text until ended replaces it.
    if (!r || !step)
        return;
    r->step = *step;
    m_dirty = true;
}

void ProgressBoard::ended(int index, const RunOutcome &outcome)
{
    Row *r = row(index);
    if (!r)
        return;
    r->detail = outcome.detail;
    // help stores the outcome's code in r->help before the step text below reads it. Off a
    // terminal, the help text prints before the detail.
    help(index, HelpCodeFor(outcome));
    if (!m_terminal && !r->detail.isEmpty())
        print(prefix(index) + QStringLiteral("  ") + r->detail);
    if (outcome.ok())
        r->step = QStringLiteral("updated");
    else
        r->step = r->help >= 0 ? QStringLiteral("failed, help %1").arg(r->help) : QStringLiteral("failed");
    m_dirty = true;
}

void ProgressBoard::progress(int index, bool visible, int max, int value, const QString &text, const ProgressStep &step)
{
    Row *r = row(index);
    if (!r)
        return;
    if (!m_clock.isValid())
        m_clock.start();
    // The rate records every call, hidden frames included, timed from the board's first progress
    // call.
    r->rate.add(m_clock.elapsed(), step);
    if (!visible) {
        r->visible = false;
        r->lastDecile = -1;
        r->percent.clear();
        m_dirty = true;
        return;
    }
    // The first visible call only marks the row visible and ignores its values, so percent and
    // deciles start from the run's next call.
    if (!r->visible) {
        // The frame has just been shown with whatever it last held; the run sets its own values next.
        r->visible = true;
        return;
    }
    // The product uses 64 bits so it cannot overflow, then is clamped to 0–100; a max of 0 counts
    // as done. Example: 450 of 1000 gives 45, decile 4, printed once as "progress 40%".
    const int percent = max > 0 ? qBound(0, int(qint64(value) * 100 / max), 100) : 100;
    if (m_terminal) {
        // On a terminal the percent column shows the caller's text, not the computed percent.
        r->percent = text;
        m_dirty = true;
        return;
    }
    const int decile = percent / 10;
    if (decile > r->lastDecile) {
        r->lastDecile = decile;
        print(prefix(index) + QStringLiteral("progress %1%").arg(decile * 10));
    }
}

void ProgressBoard::note(const QString &text)
{
    // After end, or off a terminal, a note is plain output. Otherwise the board is erased, the
    // note printed, and the board redrawn below it.
    if (!m_terminal || m_ended) {
        print(text);
        return;
    }
    erase();
    print(text);
    redraw();
}

void ProgressBoard::erase()
{
    if (m_drawn > 0)
        std::fprintf(m_stream, "\x1b[%dA\r\x1b[J", m_drawn);
    m_drawn = 0;
}

void ProgressBoard::redraw()
{
    erase();
    for (const Row &r : m_rows) {
        QString line = QStringLiteral("COM%1 %2 %3 %4 %5")
                           .arg(r.index + 1, -3)
                           .arg(r.model.isEmpty() ? QStringLiteral("-") : r.model, -14)
                           .arg(r.serial.isEmpty() ? QStringLiteral("-") : r.serial, -15)
                           .arg(r.step, -20)
                           .arg(r.percent, 6);
        if (!r.percent.isEmpty())
            line += RateText(r.rate);
        std::fprintf(m_stream, "%s\n", line.toLocal8Bit().constData());
    }
    std::fflush(m_stream);
    // Each row takes one line, so the next erase moves up exactly the row count.
    m_drawn = int(m_rows.size());
    m_dirty = false;
}

void ProgressBoard::end()
{
    if (m_ended)
        return;
    m_redraw.stop();
    if (m_terminal) {
        redraw(); // the last state stays on the screen
        for (const Row &r : m_rows) {
            printHelp(r.index, TerminalHelpText(r.help, m_contact, WordsFor(r.index)));
            if (!r.detail.isEmpty())
                print(prefix(r.index) + QStringLiteral("  ") + r.detail);
        }
    }
    m_ended = true;
}

} // namespace orv::cli
