/*
 * Keeps a window of timed byte counts for the image being sent and derives the rate and the time
 * left from it. add must get the steps in time order.
 */
#include "TransferRate.h"

#include "BootloaderProtocol.h"
#include "PassThroughProtocol.h"

namespace orv {

void TransferRate::add(qint64 ms, const ProgressStep &step)
{
    if (step.kind == ProgressStep::Kind::Start)
        return;
    // A change of image kind starts the count afresh: new start time, empty window.
    if (step.kind != m_kind) {
        m_kind = step.kind;
        m_startMs = ms;
        m_window.clear();
    }
    // The main image counts bytes in whole blocks; the secondary one counts blocks, each one frame.
    qint64 bytes = step.done;
    if (step.kind == ProgressStep::Kind::MainImage) {
        m_blocksDone = step.done / MainBlockSize;
        m_blocksTotal = (step.total + MainBlockSize - 1) / MainBlockSize;
    } else {
        m_blocksDone = step.done;
        m_blocksTotal = step.total;
        bytes = qint64(step.done) * BlockFrameLength;
    }
    m_window.append({ms, bytes});
    // Keeps one sample at or before the window's start as its base. With samples at 0, 2000 and
    // 4000 ms and a new step at 7000 ms, the 0 sample goes because 2000 is already five seconds
    // back.
    while (m_window.size() > 2 && m_window[1].ms <= ms - WindowMs)
        m_window.removeFirst();
}

std::optional<qint64> TransferRate::bytesPerSecond() const
{
    if (m_window.size() < 2 || m_window.last().ms <= m_window.first().ms)
        return std::nullopt;
    const Sample &first = m_window.first(), &last = m_window.last();
    return (last.bytes - first.bytes) * 1000 / (last.ms - first.ms);
}

std::optional<qint64> TransferRate::secondsLeft() const
{
    if (m_blocksDone <= 0 || m_window.isEmpty())
        return std::nullopt;
    const qint64 spent = m_window.last().ms - m_startMs;
    // With 3 of 10 blocks done in 1000 ms, this gives 7*1000/3 = 2333 ms, which the next line
    // rounds up to 3 s.
    const qint64 leftMs = (m_blocksTotal - m_blocksDone) * spent / m_blocksDone;
    return (leftMs + 999) / 1000;
}

} // namespace orv
