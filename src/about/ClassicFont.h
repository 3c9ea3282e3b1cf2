#pragma once
#include <QFont>
#include <QString>
#include <QStringList>

class QLabel;

namespace orv {

// The windows were drawn for "MS Sans Serif"; without it, a face of similar width comes closest.
QString ClassicSansFamily();
// For the narrow boxes (port labels, progress text, help text): a condensed face where one is
// installed, else the classic face drawn condensed.
QString NarrowSansFamily();

// The windows keep their geometry in pixels at every font DPI, so their fonts are sized in pixels
// too: `points` as it measures at 96 dpi.
QFont PixelFont(const QString &family, qreal points, bool bold = false);
QFont NarrowFont(qreal points, bool bold = false);

// Takes the label's font down, a pixel at a time and never below `smallestPixels`, until each of
// `texts` (the label's own text when empty) fits inside the label as it lays its text out.
// True when they all fit.
bool FitLabelFont(QLabel *label, const QStringList &texts = {}, int smallestPixels = 7);

// Whether `text` fits inside the label in the label's font and layout.
bool TextFitsLabel(const QLabel *label, const QString &text);

} // namespace orv
