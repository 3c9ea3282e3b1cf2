/*
 * Writes help texts, plain lines and progress to one stream chosen at construction (stderr when
 * helpToStderr is set, otherwise stdout), while error always writes to stderr. Whether that stream
 * is a terminal decides the form of the progress. On a terminal the bar is redrawn in place with a
 * carriage return and its line is left open. endBar closes that line with a newline before any
 * help or plain line is printed, so text never lands after a half-drawn bar.
 */
#include "CliReporter.h"

#include <unistd.h>

#include "OrvantasLinkControl.h"
#include "ProgressText.h"

namespace orv::cli {

Reporter::Reporter(SupportContact contact, bool helpToStderr)
    : m_contact(std::move(contact)), m_helpStream(helpToStderr ? stderr : stdout),
      m_terminal(isatty(fileno(m_helpStream)) != 0)
{
}

void Reporter::showHelp(int code)
{
    const QString text = TerminalHelpText(code, m_contact, m_words);
    // lastHelp is not updated for a code with no text, so Failed reports the last code that was
    // actually printed.
    if (text.isNull())
        return; // the window leaves the help panel as it was
    m_lastHelp = code;
    endBar();
    std::fprintf(m_helpStream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(m_helpStream);
}

void Reporter::line(const QString &text)
{
    endBar();
    std::fprintf(m_helpStream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(m_helpStream);
}

void Reporter::error(const QString &text)
{
    std::fprintf(stderr, "orvanta-cli: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void Reporter::watchProgress(OrvantasLinkControl &link)
{
    // The lambda captures this, so the Reporter has to stay alive as long as link can emit
    // progressChanged.
    QObject::connect(&link, &OrvantasLinkControl::progressChanged, &link, [this, &link] { onProgress(link); });
}

void Reporter::onProgress(OrvantasLinkControl &link)
{
    if (!link.progressVisible()) {
        endBar();
        m_lastDecile = -1;
        m_visible = false;
        return;
    }
    if (!m_visible) {
        // The frame has just been shown with whatever it last held; the run sets its own values next.
        m_visible = true;
        return;
    }
    const int max = link.progressMax();
    const int value = link.progressValue();
    // The product is taken in qint64 to avoid overflow: value 37 of max 200 gives 18 percent, and
    // max 0 counts as 100.
    const int percent = max > 0 ? qBound(0, int(qint64(value) * 100 / max), 100) : 100;
    if (m_terminal) {
        constexpr int width = 40;
        // At 18 percent, 18 * 40 / 100 = 7 '#' followed by 33 '.'.
        const int filled = percent * width / 100;
        const QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.'));
        std::fprintf(m_helpStream, "\r[%s] %s   ", bar.toLatin1().constData(), ProgressText(link.progressStep()).toLatin1().constData());
        std::fflush(m_helpStream);
        m_barShown = true;
    } else {
        // Prints only when a new tenth is reached: passing 18 percent prints "progress 10%" once.
        // The decile resets to -1 when the progress hides, so the next run starts again at
        // "progress 0%".
        const int decile = percent / 10;
        if (decile > m_lastDecile) {
            m_lastDecile = decile;
            std::fprintf(m_helpStream, "progress %d%%\n", decile * 10);
            std::fflush(m_helpStream);
        }
    }
}

void Reporter::endBar()
{
    if (m_barShown) {
        std::fputc('\n', m_helpStream);
        m_barShown = false;
    }
}

} // namespace orv::cli
