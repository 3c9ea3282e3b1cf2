#pragma once
#include <QMetaType>

#include "Types.h"

namespace orv {

// What the progress frame's text stands for. The faces turn it into the text they show.
struct ProgressStep {
    enum class Kind {
        Start,          // nothing sent yet
        MainImage,      // `done` of `total` bytes of the main image sent, counted from its top block
        SecondaryImage, // `done` of `total` blocks of the secondary image accepted
    };
    Kind kind = Kind::Start;
    Integer done = 0;
    Integer total = 0;

    friend bool operator==(const ProgressStep &, const ProgressStep &) = default;
};

} // namespace orv

Q_DECLARE_METATYPE(orv::ProgressStep)
