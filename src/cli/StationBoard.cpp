/*
 * Shows a station's ports to a person. Each port keeps a Line in a map ordered by port index,
 * updated by change and progress, and text turns it into "COM, model, serial: words". On a
 * terminal, draw rewrites every line plus a foot of tallies, on each change and once a second.
 * Elsewhere each change prints one line and the foot prints once at end. After end nothing more is
 * written.
 */
#include "StationBoard.h"

#include "ModelTable.h"

namespace orv::cli {

StationBoard::StationBoard(FILE *stream, bool terminal, const StationTally &tally, QObject *parent)
    : QObject(parent), m_stream(stream), m_terminal(terminal), m_tally(tally)
{
    m_since.start();
    if (m_terminal) {
        connect(&m_redraw, &QTimer::timeout, this, &StationBoard::draw);
        m_redraw.start(1000);
    }
}

StationBoard::~StationBoard()
{
    // Destruction ends the board, so the final state is drawn even if end was never called.
    end();
}

void StationBoard::watch(int index)
{
    // operator[] creates the Line if absent, so a watched port appears in the WaitingForDevice
    // state before any change.
    Line &line = m_lines[index];
    line.change.index = index;
    line.change.state = StationState::WaitingForDevice;
}

QString StationBoard::Rate(double bytesPerSecond)
{
    if (bytesPerSecond >= 1000)
        return QStringLiteral("%1 kB/s").arg(bytesPerSecond / 1000.0, 0, 'f', 1);
    return QStringLiteral("%1 B/s").arg(qRound(bytesPerSecond));
}

QString StationBoard::TimeLeft(double seconds)
{
    const int s = qRound(seconds);
    return QStringLiteral("%1:%2 left").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString StationBoard::Words(const StationChange &c, const StationProgress *p, const QString &verdict)
{
    switch (c.state) {
    case StationState::Writing: {
        const bool secondary = p && p->secondary;
        // Integer percent of done over total, 0 without progress or with a zero total: 300 of 1200
        // gives 25.
        const int percent = p && p->total > 0 ? p->done * 100 / p->total : 0;
        return QStringLiteral("%1 image %2%").arg(secondary ? QStringLiteral("secondary") : QStringLiteral("main")).arg(percent);
    }
    case StationState::Busy:
        return c.reason;
    case StationState::Failed:
        return QStringLiteral("failed with help %1").arg(c.help);
    case StationState::FailedRemovePanel:
        return c.help >= 0 ? QStringLiteral("failed with help %1, remove the panel").arg(c.help)
                           : QStringLiteral("failed (%1), remove the panel").arg(c.reason);
    case StationState::WaitingForRemoval:
        // While waiting for removal, the finished panel's verdict leads, followed by ", remove the
        // panel".
        return verdict.isEmpty() ? StationStateWords(c.state) : verdict + QStringLiteral(", remove the panel");
    default:
        return StationStateWords(c.state);
    }
}

QString StationBoard::text(const Line &line) const
{
    const StationChange &c = line.change;
    QStringList parts{QStringLiteral("COM%1").arg(c.index + 1)};
    if (c.type >= 0)
        parts << ModelName(c.type);
    if (!c.serial.isEmpty())
        parts << c.serial;
    QString words = Words(c, line.hasProgress ? &line.progress : nullptr, line.verdict);
    // Rate and time left appear only on a terminal, and only once progress has arrived for the
    // current write.
    if (line.writing && line.hasProgress && m_terminal) {
        words += QStringLiteral("  ") + Rate(line.progress.bytesPerSecond);
        if (line.progress.secondsLeft)
            words += QStringLiteral("  ") + TimeLeft(*line.progress.secondsLeft);
    }
    return parts.join(QLatin1Char(' ')) + QStringLiteral(": ") + words;
}

QString StationBoard::foot() const
{
    const double hours = double(m_since.elapsed()) / 3'600'000.0;
    // Written panels per elapsed hour, 0 before any time has passed: 6 written in 30 minutes gives
    // 12.
    const double perHour = hours > 0 ? m_tally.written() / hours : 0;
    return QStringLiteral("written %1, left out %2, failed %3, %4 per hour")
        .arg(m_tally.written())
        .arg(m_tally.leftOut())
        .arg(m_tally.failed())
        .arg(qRound(perHour));
}

void StationBoard::change(const StationChange &c)
{
    if (m_ended)
        return;
    Line &line = m_lines[c.index];
    line.change = c;
    line.writing = c.state == StationState::Writing;
    // A new write drops the previous write's progress, so its old rate is not shown.
    if (line.writing)
        line.hasProgress = false;
    // The verdict is set on a final state and kept through later states until the port waits
    // again.
    if (c.state == StationState::Updated || c.state == StationState::UpToDate
        || c.state == StationState::NewerThanPackage || c.state == StationState::NotForPackage)
        line.verdict = StationStateWords(c.state);
    else if (c.state == StationState::WaitingForPanel || c.state == StationState::WaitingForDevice)
        line.verdict.clear();
    if (m_terminal) {
        draw();
    } else {
        std::fprintf(m_stream, "%s\n", qPrintable(text(line)));
        std::fflush(m_stream);
    }
}

void StationBoard::progress(const StationProgress &p)
{
    if (m_ended)
        return;
    Line &line = m_lines[p.index];
    line.progress = p;
    line.hasProgress = true;
}

void StationBoard::note(const QString &text)
{
    if (m_ended)
        return;
    clear();
    std::fprintf(m_stream, "%s\n", qPrintable(text));
    std::fflush(m_stream);
    if (m_terminal)
        draw();
}

void StationBoard::clear()
{
    if (!m_terminal || m_drawn == 0)
        return;
    // Moves up over the board, blanks each line, then moves back up so the note lands where the
    // board began.
    std::fprintf(m_stream, "\x1b[%dA", m_drawn);
    for (int k = 0; k < m_drawn; ++k)
        std::fprintf(m_stream, "\r\x1b[2K\n");
    std::fprintf(m_stream, "\x1b[%dA", m_drawn);
    m_drawn = 0;
}

void StationBoard::draw()
{
    if (m_ended || !m_terminal)
        return;
    if (m_drawn > 0)
        std::fprintf(m_stream, "\x1b[%dA", m_drawn);
    int drawn = 0;
    for (const Line &line : m_lines) {
        std::fprintf(m_stream, "\r\x1b[2K%s\n", qPrintable(text(line)));
        ++drawn;
    }
    std::fprintf(m_stream, "\r\x1b[2K%s\n", qPrintable(foot()));
    // The count includes the foot, so the next draw moves up over every line it wrote.
    m_drawn = drawn + 1;
    std::fflush(m_stream);
}

void StationBoard::end()
{
    if (m_ended)
        return;
    if (m_terminal) {
        draw();
    } else {
        std::fprintf(m_stream, "%s\n", qPrintable(foot()));
        std::fflush(m_stream);
    }
    m_redraw.stop();
    m_ended = true;
}

} // namespace orv::cli
