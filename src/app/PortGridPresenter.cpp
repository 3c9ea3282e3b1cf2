#include "PortGridPresenter.h"

#include "CommandFrames.h"
#include "LinkTables.h"

namespace orv {

PortGridPresenter::PortGridPresenter(OrvantasLinkControl &engine, QObject *parent)
    : QObject(parent), m_engine(engine)
{
    connect(&engine, &OrvantasLinkControl::portEvent, this, &PortGridPresenter::show);
}

void PortGridPresenter::click(int i)
{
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
    using Kind = PortEvent::Kind;
    switch (e.kind) {
    case Kind::Opened:
        setCaption(i, QStringLiteral("Searching"));
        setColours(i, Colour::WindowText, Colour::WindowBackground);
        break;
    case Kind::Missing:
        setCaption(i, QStringLiteral("No Port"));
        setColours(i, Colour::ButtonText, Colour::ButtonFace);
        break;
    case Kind::SettingTried:
        setCaption(i, TableText(SearchCaptions[std::size_t(e.setting)]));
        break;
    case Kind::Identified:
        setCaption(i, IdentityCaption(e.reply));
        break;
    case Kind::RepairIdentified: {
        QString caption = IdentityCaptionHead(e.reply);
        if (e.secondary)
            caption += *e.secondary ? QStringLiteral("Sec found")
                                    : QStringLiteral("No Sec found\r\nSer. unknown");
        setCaption(i, caption);
        break;
    }
    case Kind::Ended:
        if (e.nothingFound)
            setCaption(i, QStringLiteral("No Orvanta panel found"));
        setColours(i, e.fore, e.back);
        break;
    case Kind::BootloaderSearching:
        setCaption(i, QStringLiteral("Searching"));
        setColours(i, m_labels[i].foreColor, Colour::WindowBackground);
        break;
    case Kind::BootloaderFound:
        setCaption(i, QStringLiteral("Found Orvanta"));
        setColours(i, Colour::Black, Colour::Green);
        break;
    case Kind::Cleared:
        setCaption(i, QString());
        setColours(i, Colour::ButtonText, Colour::ButtonFace);
        break;
    }
}

void PortGridPresenter::setCaption(int i, const QString &caption)
{
    if (m_labels[i].caption == caption)
        return;
    m_labels[i].caption = caption;
    emit labelChanged(i);
}

void PortGridPresenter::setColours(int i, ColorValue fore, ColorValue back)
{
    if (m_labels[i].foreColor == fore && m_labels[i].backColor == back)
        return;
    m_labels[i].foreColor = fore;
    m_labels[i].backColor = back;
    emit labelChanged(i);
}

} // namespace orv
