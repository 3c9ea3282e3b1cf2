#pragma once
// What a search or a package read would have left in a session, made by hand.
#include "PanelConfigs.h"
#include "Session.h"

namespace orv::test {

// What a search would have stored for this panel on port i.
inline void KnowPanel(Session &session, int i, const sim::PanelConfig &c)
{
    PortRecord &r = session.PortRecords[i];
    r.PanelType = c.type;
    r.MainCodeMajor = c.mainCode[0];
    r.MainCodeMinor = c.mainCode[1];
    r.SecCodeMajor = c.secondaryPresent ? c.secCode[0] : 0;
    r.SecCodeMinor = c.secondaryPresent ? c.secCode[1] : 0;
    for (int k = 0; k < 4; ++k)
        r.Serial[k] = c.serial[k];
    r.Settings = c.lineSetting.leftJustified(16, QLatin1Char(' '));
    r.CommPort = Integer(i + 1);
    r.PanelFound = true;
    r.SecFound = c.secondaryPresent;
    r.Identified = true;
}

// A main image with every byte distinct from its neighbours, FE and FF included.
inline void FillMainImage(Session &session)
{
    auto &img = session.images.MainImage;
    for (int a = 0; a < MainImageSize; ++a)
        img[a] = Byte(a * 7 + (a >> 8) + 3);
}

// `count` secondary blocks at word addresses 0, 8, 16, ... with data that needs escaping.
inline void FillSecondaryImage(Session &session, int count)
{
    auto &blocks = session.images.SecImageBlocks;
    for (int k = 0; k < count; ++k) {
        blocks[k].Address = k * SecBlockWords;
        for (int d = 0; d < 17; ++d)
            blocks[k].Data[d] = Byte(0xF0 + k * 3 + d);
    }
    session.images.SecImageLast = Integer(count - 1);
}

} // namespace orv::test
