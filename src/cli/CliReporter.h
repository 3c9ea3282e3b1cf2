#pragma once
#include <cstdio>
#include <QString>
#include "HelpCatalogue.h"
#include "TerminalHelp.h"

namespace orv {
class OrvantasLinkControl;
}

namespace orv::cli {

// Prints what the window would show: every help code as its text (in terminal words), and the progress bar
// (a bar on a terminal, a line per ten percent otherwise).
class Reporter {
public:
    Reporter(SupportContact contact, bool helpToStderr);

    // What the help texts may name: the command's package and recovery model.
    void setWords(TerminalWords words) { m_words = std::move(words); }
    const TerminalWords &words() const { return m_words; }

    void showHelp(int code);
    int lastHelp() const { return m_lastHelp; }

    void watchProgress(OrvantasLinkControl &link);
    void line(const QString &text);  // a line on the report stream
    static void error(const QString &text); // a one-line reason on stderr

private:
    void onProgress(OrvantasLinkControl &link);
    void endBar();

    SupportContact m_contact;
    TerminalWords m_words;
    FILE *m_helpStream;
    bool m_terminal;
    int m_lastHelp = -1;
    bool m_barShown = false;
    int m_lastDecile = -1;
    bool m_visible = false;
};

} // namespace orv::cli
