#pragma once
#include <QString>

namespace orv {

// The windows were drawn for "MS Sans Serif"; without it, a face of similar width comes closest.
QString ClassicSansFamily();

} // namespace orv
