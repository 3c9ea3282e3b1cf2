/*
 * Chooses font families and sizes for fixed-geometry windows, and shrinks label fonts until their
 * texts fit. Each family function walks a preference list once, takes the first installed family,
 * and caches it for the rest of the process. PixelFont converts a point size to pixels at 96 dpi,
 * so a window's layout does not change with the screen's DPI. FitLabelFont calls TextFitsLabel
 * after each one-pixel step down, and changes the label's font as it goes.
 */
#include "ClassicFont.h"

#include <cmath>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFontInfo>
#include <QLabel>

namespace orv {

QString ClassicSansFamily()
{
    // The lambda runs once, on the first call; a family installed after that is not seen.
    static const QString family = [] {
        for (const char *name : {"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans", "Helvetica",
                                 "Nimbus Sans"}) {
            if (QFontDatabase::hasFamily(QLatin1String(name)))
                return QString::fromLatin1(name);
        }
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

QString NarrowSansFamily()
{
    static const QString family = [] {
        for (const char *name : {"MS Sans Serif", "Liberation Sans Narrow", "Arial Narrow", "Nimbus Sans Narrow",
                                 "DejaVu Sans Condensed"}) {
            if (QFontDatabase::hasFamily(QLatin1String(name)))
                return QString::fromLatin1(name);
        }
        // Falling back to the classic family is what NarrowFont detects when it decides to
        // condense.
        return ClassicSansFamily();
    }();
    return family;
}

QFont PixelFont(const QString &family, qreal points, bool bold)
{
    QFont f(family);
    f.setStyleHint(QFont::SansSerif);
    // Example: 9.75 pt gives 9.75 × 96 / 72 = 13 px, and 8 pt gives 10.67, rounded to 11 px; the
    // max keeps zero or negative sizes at 1 px.
    f.setPixelSize(std::max(1, int(std::lround(points * 96.0 / 72.0))));
    f.setBold(bold);
    return f;
}

QFont NarrowFont(qreal points, bool bold)
{
    QFont f = PixelFont(NarrowSansFamily(), points, bold);
    // No condensed face installed: the regular one drawn narrower.
    if (NarrowSansFamily() == ClassicSansFamily() && NarrowSansFamily() != QLatin1String("MS Sans Serif"))
        f.setStretch(QFont::Condensed);
    return f;
}

bool TextFitsLabel(const QLabel *label, const QString &text)
{
    // The margin is taken off each side of the contents rectangle.
    const QRectF room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                       -label->margin());
    int flags = int(label->alignment());
    if (label->wordWrap())
        flags |= Qt::TextWordWrap;
    const QFontMetricsF metrics(label->font(), label);
    // Laid out in a box as wide as the label and as tall as need be: what sticks out is cut.
    const QRectF needed = metrics.boundingRect(QRectF(0, 0, room.width(), 1 << 16), flags, text);
    return needed.width() <= room.width() && needed.height() <= room.height();
}

bool FitLabelFont(QLabel *label, const QStringList &texts, int smallestPixels)
{
    // An empty list checks the label's current text.
    const QStringList all = texts.isEmpty() ? QStringList{label->text()} : texts;
    const auto allFit = [&] {
        for (const QString &t : all)
            if (!TextFitsLabel(label, t))
                return false;
        return true;
    };
    QFont f = label->font();
    // A font sized in points reports a pixel size of -1, so it is first converted to pixels to
    // make the one-pixel steps possible.
    if (f.pixelSize() <= 0)
        f.setPixelSize(std::max(1, int(std::lround(QFontInfo(f).pixelSize()))));
    label->setFont(f);
    while (!allFit()) {
        // On failure the label keeps its font at the smallest size tried; a font that already
        // starts at or below the limit is not changed.
        if (f.pixelSize() <= smallestPixels)
            return false;
        f.setPixelSize(f.pixelSize() - 1);
        label->setFont(f);
    }
    return true;
}

} // namespace orv
