#pragma once
#include <optional>

#include <QByteArray>
#include <QMetaType>

#include "Types.h"

namespace orv {

// What a search learnt about one port, as it happens. The window's port grid shows each; the
// colours of a finished search are the port record's, which keeps them.
struct PortEvent {
    enum class Kind {
        Opened,              // opened for the search
        Missing,             // would not open
        SettingTried,        // the request went out at line setting `setting` (index of the sweep)
        Identified,          // a panel answered: `reply`
        RepairIdentified,    // the repair search's answer: `reply`; `secondary` when it was asked
        Ended,               // the port's search is over: `nothingFound`, and the record's colours
        BootloaderSearching, // the emergency search woke the port
        BootloaderFound,     // the emergency search found a bootloader here
        Cleared,             // the emergency search left the port out of its result
    };
    PortEvent(Kind kind, int port, int setting = -1, QByteArray reply = {})
        : kind(kind), port(port), setting(setting), reply(std::move(reply))
    {
    }

    Kind kind;
    int port = -1;
    int setting = -1;
    QByteArray reply;
    std::optional<bool> secondary; // the secondary processor answered the pass-through's reset
    bool nothingFound = false;     // opened, but nothing answered at any setting
    ColorValue fore = 0;
    ColorValue back = 0;
};

} // namespace orv

Q_DECLARE_METATYPE(orv::PortEvent)
