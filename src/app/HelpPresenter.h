#pragma once
#include <QObject>
#include <QString>

#include "Session.h"

namespace orv {

// What the help panel shows, from the help codes the workflow and the engine raise: the
// catalogue's text with the support contact of the settings, and its colours. The form only
// renders it. A code without a text leaves the panel as it was.
class HelpPresenter : public QObject {
    Q_OBJECT
public:
    explicit HelpPresenter(const Session &session, QObject *parent = nullptr)
        : QObject(parent), m_session(session)
    {
    }

    void present(int code);

    // As stored: CR LF line ends, 00BBGGRR / 800000nn colours.
    QString caption() const { return m_caption; }
    ColorValue foreColor() const { return m_fore; }
    ColorValue backColor() const { return m_back; }

signals:
    void changed();

private:
    const Session &m_session;
    QString m_caption;
    ColorValue m_fore = Colour::TooltipText;
    ColorValue m_back = Colour::TooltipBackground;
};

} // namespace orv
