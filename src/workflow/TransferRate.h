#pragma once
#include <optional>

#include <QList>
#include <QtGlobal>

#include "ProgressStep.h"

namespace orv {

// How fast one port's image goes out and how long the rest of it will take, from the progress
// steps its programmer reports: bytes per second over the last five seconds, and the blocks still
// to send at the time per block the image took so far. A new image starts afresh.
class TransferRate {
public:
    static constexpr qint64 WindowMs = 5000;

    // The step the port reported at `ms` (any clock that only goes forward).
    void add(qint64 ms, const ProgressStep &step);

    // None until two steps of the same image lie apart in time.
    std::optional<qint64> bytesPerSecond() const;
    // None until a block of the image is done.
    std::optional<qint64> secondsLeft() const;

private:
    struct Sample {
        qint64 ms;
        qint64 bytes;
    };
    ProgressStep::Kind m_kind = ProgressStep::Kind::Start;
    qint64 m_startMs = 0;
    qint64 m_blocksDone = 0;
    qint64 m_blocksTotal = 0;
    QList<Sample> m_window; // oldest first; the first may lie before the window, as its base
};

} // namespace orv
