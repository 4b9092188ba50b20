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

ResourceData* create_tessellation_topology(OfObject&, const Scene*, const Bundle*)
{
    return nullptr;
}

ResourceData* create_tessellation_maps(OfObject&, const Bundle*, const Bundle*)
{
    return nullptr;
}

ResourceData* create_tessellation_geometry(OfObject&, const Bundle*, const Bundle*)
{
    return nullptr;
}

ResourceData* create_tessellation_geometry_deformed(OfObject&, const Bundle*, const Bundle*, const Bundle*, const Scene*, const Scene*)
{
    return nullptr;
}

ResourceData* create_tessellation(OfObject&, const Bundle*, const Bundle*, const Bundle*)
{
    return nullptr;
}

ResourceData* create_tessellation_deformed(OfObject&, const Bundle*, const Bundle*, const Bundle*, const Bundle*, const Scene*, const Scene*)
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

ResourceData* create_tessellation_properties(OfObject&, const Properties*, const Scene*, const Scene*, const Bundle*)
{
    return nullptr;
}

} // namespace GeometryPackBuilders
