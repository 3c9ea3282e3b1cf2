/*
 * Looks up a help code's text and colours, with the settings' support contact filled in, and
 * signals the form to redraw.
 */
#include "HelpPresenter.h"

#include "HelpCatalogue.h"

namespace orv {

void HelpPresenter::present(int code)
{
    const auto help = HelpFor(code, SupportContact{m_session.settings.SupportEmail, m_session.settings.SupportPhone});
    if (!help)
        return;
    m_fore = help->foreColor;
    m_back = help->backColor;
    m_caption = help->caption;
    // Emitted only after all three fields are set, so a listener reads caption and colours that
    // match.
    emit changed();
}

} // namespace orv
