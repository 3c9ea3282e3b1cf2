/*
 * Maps panel type codes to model names and family membership with a linear search of a fixed
 * nine-entry table; an unknown code gives an empty name and is never compatible.
 */
#include "ModelTable.h"

#include <array>

namespace orv {
namespace {

struct Model {
    Integer code;
    const char *name;
    Integer familyBase;
};

constexpr std::array<Model, 9> Models = {{
    {0, "Orvanta 5160", 0},  {1, "Orvanta 5161", 0},  {2, "Orvanta 5162", 0},
    {3, "Orvanta 6160", 3},  {4, "Orvanta 6161", 3},  {5, "Orvanta 6162", 3},
    {12, "Orvanta 5120", 12}, {13, "Orvanta 5121", 12}, {14, "Orvanta 5122", 12},
}};

const Model *find(Integer code)
{
    for (const Model &m : Models)
        if (m.code == code)
            return &m;
    return nullptr;
}

} // namespace

QString ModelName(Integer typeCode)
{
    const Model *m = find(typeCode);
    return m ? QString::fromLatin1(m->name) : QString();
}

bool PlateIsCompatible(Integer typeFromPort, Integer packageType)
{
    const Model *m = find(typeFromPort);
    if (!m)
        return false;
    // Each family spans its base and the next two codes: port type 4 has base 3, so package types
    // 3 to 5 pass and 6 fails.
    return packageType >= m->familyBase && packageType <= m->familyBase + 2;
}

} // namespace orv
