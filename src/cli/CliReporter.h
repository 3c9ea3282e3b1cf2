#pragma once
#include <cstdio>
#include <QString>
#include "HelpCatalogue.h"

namespace orv {
class OrvantasLinkControl;
}

namespace orv::cli {

// Prints what the window would show: every help code as its text, and the progress bar
// (a bar on a terminal, a line per ten percent otherwise).
class Reporter {
public:
    Reporter(SupportContact contact, bool helpToStderr);

    void showHelp(int code);
    int lastHelp() const { return m_lastHelp; }

    void watchProgress(OrvantasLinkControl &link);
    void line(const QString &text);  // a line on the report stream
    static void error(const QString &text); // a one-line reason on stderr

private:
    void onProgress(OrvantasLinkControl &link);
    void endBar();

    SupportContact m_contact;
    FILE *m_helpStream;
    bool m_terminal;
    int m_lastHelp = -1;
    bool m_barShown = false;
    int m_lastDecile = -1;
    bool m_visible = false;
};

} // namespace orv::cli
