#pragma once
#include <cstdio>

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include "HelpCatalogue.h"
#include "TerminalHelp.h"
#include <QElapsedTimer>

#include "ProgressStep.h"
#include "RunOutcome.h"
#include "TransferRate.h"
#include "RunStage.h"

namespace orv::cli {

// What the runs on several ports show at once. On a terminal: one line per port (COM number,
// model, serial, step, percent) redrawn in place, and each port's last help text once all have
// ended. Elsewhere: every help text and a line per ten percent as they come. With `prefixed`
// each per-port line starts with its COM number; a single run prints as the window's help panel.
class ProgressBoard : public QObject {
    Q_OBJECT
public:
    ProgressBoard(FILE *stream, SupportContact contact, TerminalWords words, bool prefixed);

    void addPort(int index, const QString &model, const QString &serial);
    void setPrefixed(bool prefixed) { m_prefixed = prefixed; }
    void help(int index, int code);
    void stage(int index, orv::RunStage stage); // the step column follows the run's stage
    // "updated", or "failed" with the outcome's help code; its text and detail follow.
    void ended(int index, const orv::RunOutcome &outcome);
    // `step`: what the percent stands for, for the rate and the time left.
    void progress(int index, bool visible, int max, int value, const QString &text, const orv::ProgressStep &step = {});
    void note(const QString &text); // a line of its own, above the board on a terminal
    void end();                     // the runs are over: the board stops redrawing

private:
    struct Row {
        int index = 0;
        QString model;
        QString serial;
        QString step = QStringLiteral("waiting");
        QString percent;
        int help = -1;
        QString detail; // under the help text, once the run ended
        bool visible = false;
        int lastDecile = -1;
        TransferRate rate;
    };
    Row *row(int index);
    TerminalWords WordsFor(int index) const; // a row's help texts name its port
    QString prefix(int index) const;
    void print(const QString &text);
    void printHelp(int index, const QString &text);
    void redraw();
    void erase();

    FILE *m_stream;
    SupportContact m_contact;
    TerminalWords m_words;
    bool m_prefixed;
    bool m_terminal;
    bool m_ended = false;
    bool m_dirty = false;
    int m_drawn = 0; // board lines on the screen below the cursor's line start
    QList<Row> m_rows;
    QTimer m_redraw;
    QElapsedTimer m_clock; // the rate's time
};

} // namespace orv::cli
