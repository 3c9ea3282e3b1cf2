#include "HelpCatalogue.h"

namespace orv {

std::optional<HelpText> HelpFor(int, const SupportContact &)
{
    return std::nullopt; // the catalogue comes with the foundation work
}

} // namespace orv
