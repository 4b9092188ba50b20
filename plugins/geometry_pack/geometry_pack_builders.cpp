#include "geometry_pack/geometry_pack_builders.h"

// The stages whose builders are not written yet give null: the module
// system then holds nothing for them.

namespace GeometryPackBuilders {

ResourceData* create_geometry_with_tube(OfObject&, const Scene*)
{
    return nullptr;
}

ResourceData* create_geometry_with_tube_deformed(OfObject&, const Scene*)
{
    return nullptr;
}

} // namespace GeometryPackBuilders
