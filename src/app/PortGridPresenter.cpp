/*
 * Keeps one caption-and-colours state per port label, driven by the engine's portEvent signal, and
 * emits labelChanged only when a label's look really changes. Clicks come back the other way: a
 * click is passed to the engine as a panel selection only while that label shows black on green.
 */
#include "PortGridPresenter.h"

#include "CommandFrames.h"
#include "LinkTables.h"

namespace orv {

PortGridPresenter::PortGridPresenter(OrvantasLinkControl &engine, QObject *parent)
    : QObject(parent), m_engine(engine)
{
    // Connected once, here, so every port event from this engine reaches show for as long as the
    // presenter lives.
    connect(&engine, &OrvantasLinkControl::portEvent, this, &PortGridPresenter::show);
}

void PortGridPresenter::click(int i)
{
    // An index outside the grid is dropped rather than read out of m_labels.
    if (i < 0 || i >= PortCount)
        return;
    if (m_labels[i].foreColor == Colour::Black && m_labels[i].backColor == Colour::Green)
        m_engine.SelectPanel(i);
}

void PortGridPresenter::show(const PortEvent &e)
{
    const int i = e.port;
    if (i < 0 || i >= PortCount)
        return;
    // Starting from the current state lets caption-only cases keep their colours; e.g.
    // SettingTried after Opened keeps the window colours that Opened set.
    PortLabelState next = m_labels[i];
    const auto set = [&next](QString caption, ColorValue fore, ColorValue back) {
        next = PortLabelState{std::move(caption), fore, back};
    };
    using Kind = PortEvent::Kind;
    switch (e.kind) {
    case Kind::Opened:
        set(QStringLiteral("Searching"), Colour::WindowText, Colour::WindowBackground);
        break;
    case Kind::Missing:
        set(QStringLiteral("No Port"), Colour::ButtonText, Colour::ButtonFace);
        break;
    case Kind::SettingTried:
        next.caption = TableText(SearchCaptions[std::size_t(e.setting)]);
        break;
    case Kind::Identified:
        next.caption = IdentityCaption(e.reply);
        break;
    case Kind::RepairIdentified:
        next.caption = IdentityCaptionHead(e.reply);
        // An unset secondary leaves the identity head alone; true appends "Sec found", false
        // appends a two-line "not found" text.
        if (e.secondary)
            next.caption += *e.secondary ? QStringLiteral("Sec found") : QStringLiteral("No Sec found\r\nSer. unknown");
        break;
    case Kind::Ended:
        if (e.nothingFound)
            next.caption = QStringLiteral("No Orvanta panel found");
        // Ended takes its colours from the event and keeps the caption it had, unless nothing was
        // found.
        next.foreColor = e.fore;
        next.backColor = e.back;
        break;
    case Kind::BootloaderSearching:
        // On the window's background in the window's text colour: the colour the text had (white,
        // after an up-to-date or a no-secondary panel) could vanish on it.
        set(QStringLiteral("Searching"), Colour::WindowText, Colour::WindowBackground);
        break;
    case Kind::BootloaderFound:
        set(QStringLiteral("Found Orvanta"), Colour::Black, Colour::Green);
        break;
    case Kind::Cleared:
        set(QString(), Colour::ButtonText, Colour::ButtonFace);
        break;
    }
    // A repeated identical event changes nothing and emits no signal, so the face repaints only on
    // real changes.
    if (next == m_labels[i])
        return;
    m_labels[i] = next;
    emit labelChanged(i);
}

} // namespace orv
