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

ResourceData* create_displacement_topology(OfObject&, const Bundle*)
{
    return nullptr;
}

ResourceData* create_displacement_front(OfObject&, const Scene*, const Scene*, const Bundle*, const Bundle*, const Bundle*, const CoreArray<ModuleDisplacement*>&)
{
    return nullptr;
}

ResourceData* create_displacement_back(OfObject&, const Scene*, const Scene*, const Bundle*, const Bundle*, const Bundle*, const CoreArray<ModuleDisplacement*>&)
{
    return nullptr;
}

ResourceData* create_gas(OfObject&, const Scene*, const Scene*, const Bundle*, const Bundle*, const Bundle*, const Bundle*, GeometryResourceOverride*)
{
    return nullptr;
}

ResourceData* create_gas_override(OfObject&, GeometryResourceOverride&)
{
    return nullptr;
}

} // namespace GeometryPackBuilders
