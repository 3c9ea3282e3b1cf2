#pragma once
#include <cstdio>

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include "StationState.h"
#include "StationTally.h"

namespace orv::cli {

// The station as a person watches it. On a terminal: one line per port (COM, model, serial, what
// it is doing; while writing, bytes per second and time left) and a foot line with the counts,
// redrawn in place every second. Elsewhere: a plain line for each change.
class StationBoard : public QObject {
    Q_OBJECT
public:
    StationBoard(FILE *stream, bool terminal, const StationTally &tally, QObject *parent = nullptr);
    ~StationBoard() override;

    void watch(int index); // a port shown from the start, before its first change
    void change(const StationChange &change);
    void progress(const StationProgress &progress);
    // A line of its own above the board.
    void note(const QString &text);
    // The board stays as last drawn; nothing is drawn after.
    void end();

    // What a port's line says after the COM, model and serial.
    static QString Words(const StationChange &change, const StationProgress *progress, const QString &verdict);
    static QString Rate(double bytesPerSecond);
    static QString TimeLeft(double seconds);

private:
    struct Line {
        StationChange change;
        bool writing = false;
        StationProgress progress;
        bool hasProgress = false;
        QString verdict; // what the last panel came to, shown while waiting for its removal
    };
    QString text(const Line &line) const;
    QString foot() const;
    void draw();
    void clear();

    FILE *m_stream;
    bool m_terminal;
    const StationTally &m_tally;
    QMap<int, Line> m_lines;
    int m_drawn = 0; // lines of the board on the terminal now
    bool m_ended = false;
    QTimer m_redraw;
    QElapsedTimer m_since;
};

} // namespace orv::cli
