#include "ClassicFont.h"

#include <QFontDatabase>

namespace orv {

QString ClassicSansFamily()
{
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

} // namespace orv
