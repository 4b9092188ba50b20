/*
 * Turns brace lists into the engine's containers, builds the stage table from them once, and
 * registers that table with a class. The two attribute groups are function-local statics that the
 * table copies into the rows which depend on them, so a group is spelled out in one place. The
 * table itself is made on the first request, and later requests get the same object. Registration
 * reads it in two passes, stages first and sharings second.
 */
#include "geometry_pack/geometry_pack_stages.h"

#include "qd_of/of_class.h"

namespace GeometryPackStages {

CoreVector<int> ids(std::initializer_list<int> list)
{
    CoreVector<int> out;
    for (const int& id : list) out.add(id);
    return out;
}

CoreVector<CoreString> names(std::initializer_list<const char*> list)
{
    CoreVector<CoreString> out;
    for (const char* name : list) out.add(CoreString(name));
    return out;
}

// Appends the lists one after another, keeping their order and any name that occurs twice. Each
// pointer is dereferenced, so none may be null. The list holds pointers because an
// initializer_list cannot hold references, and holding the vectors themselves would copy them once
// more.
CoreVector<CoreString> join(std::initializer_list<const CoreVector<CoreString>*> lists)
{
    CoreVector<CoreString> out;
    for (const CoreVector<CoreString>* list : lists)
        for (const CoreString& name : *list) out.add(name);
    return out;
}

// The static is filled on the first call, which C++11 makes thread-safe, and the returned
// reference stays valid while the program runs.
const CoreVector<CoreString>& tube_attributes()
{
    static const CoreVector<CoreString> s_names =
        names({"segment_count", "flatness", "radius_values", "base_radius", "tip_radius", "radius_multiplier", "decimate",
               "use_normal_map", "adaptive_subdivision_quality", "tessellation_mode", "shape", "adaptive_subdivision_mode",
               "smoothing_mode", "smoothing_angle"});
    return s_names;
}

const CoreVector<CoreString>& level_attributes()
{
    static const CoreVector<CoreString> s_names =
        names({"raytrace_tessellation_level", "subdivision_level_mode", "property_driven_max_subdivision",
               "property_driven_min_subdivision", "subdivision_level_property", "property_driven_subdivision_offset",
               "activate_crease_driven_subdivision", "crease_driven_max_subdivision", "crease_driven_min_subdivision",
               "crease_driven_subdivision_offset"});
    return s_names;
}

const CoreVector<Declaration>& declarations()
{
    // The lambda is called on the spot, so the rows are added one by one and the finished table is
    // const from then on.
    static const CoreVector<Declaration> s_table = [] {
        const CoreVector<CoreString> none;
        const CoreVector<CoreString>& tube = tube_attributes();
        const CoreVector<CoreString>& levels = level_attributes();
        const CoreVector<CoreString> geometry_interpolation = names({"geometry_interpolation", "__subdivision_mode__"});
        // The surface reads raytrace_mode when it chooses its level and key, while the surface
        // geometry does not. Keeping two lists lets a change of raytrace_mode leave the geometry
        // stage valid.
        const CoreVector<CoreString> surface_head = names({"geometry_interpolation", "__subdivision_mode__", "raytrace_mode"});
        const CoreVector<CoreString> smoothing = names({"smoothing_mode", "smoothing_angle"});
        // The dependencies of each row name stages from rows above it, so the table reads from top
        // to bottom as a build order. Keep this when adding a row.
        CoreVector<Declaration> t;
        t.add({M::RESOURCE_ID_LITE_MANAGER, none, {}, -1});
        t.add({M::RESOURCE_ID_GEOMETRY, none, {}, -1});
        t.add({M::RESOURCE_ID_GEOMETRY_ANIMATED, none, {}, M::RESOURCE_ID_GEOMETRY});
        // Sharing forms a chain here: the deformed geometry names the animated one, which in turn
        // names the plain geometry.
        t.add({M::RESOURCE_ID_GEOMETRY_DEFORMED, none, {}, M::RESOURCE_ID_GEOMETRY_ANIMATED});
        t.add({M::RESOURCE_ID_GEOMETRY_PROPERTIES, none, {}, -1});
        t.add({M::RESOURCE_ID_FUR, tube, ids({M::RESOURCE_ID_GEOMETRY}), -1});
        t.add({M::RESOURCE_ID_FUR_DEFORMED, tube, ids({M::RESOURCE_ID_GEOMETRY_DEFORMED}), -1});
        // The boundary and crease attributes are read in mode 3 only, but the list is fixed for
        // the class, so changing them makes the stage stale in any mode.
        t.add({M::RESOURCE_ID_SURFACE_TOPOLOGY, names({"__subdivision_mode__", "boundary_interpolation", "crease_mode"}),
               ids({M::RESOURCE_ID_FUR}), -1});
        // Both interpolations are listed because the builder picks one by mode: uv_interpolation
        // in mode 2, property_interpolation otherwise.
        t.add({M::RESOURCE_ID_SURFACE_MAPS, names({"uv_interpolation", "__subdivision_mode__", "property_interpolation"}),
               ids({M::RESOURCE_ID_SURFACE_TOPOLOGY}), -1});
        t.add({M::RESOURCE_ID_SURFACE_GEOMETRY, geometry_interpolation,
               ids({M::RESOURCE_ID_FUR, M::RESOURCE_ID_SURFACE_TOPOLOGY}), -1});
        // The joined list has 3 + 10 + 2 = 15 names. The smoothing pair is needed because polygon
        // meshes that are not subdivided are smoothed in this stage.
        t.add({M::RESOURCE_ID_SURFACE, join({&surface_head, &levels, &smoothing}),
               ids({M::RESOURCE_ID_FUR, M::RESOURCE_ID_SURFACE_TOPOLOGY, M::RESOURCE_ID_FUR, M::RESOURCE_ID_SURFACE_MAPS,
                    M::RESOURCE_ID_SURFACE_GEOMETRY}),
               -1});
        // The deformed builder reads geometry_interpolation too, but the row lists no attributes:
        // a change reaches it through its dependency on the rest surface geometry.
        t.add({M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED, none,
               ids({M::RESOURCE_ID_FUR_DEFORMED, M::RESOURCE_ID_SURFACE_TOPOLOGY, M::RESOURCE_ID_SURFACE_GEOMETRY}), -1});
        // The level, ray trace and smoothing attributes arrive the same way, through the rest
        // surface.
        t.add({M::RESOURCE_ID_SURFACE_DEFORMED, none,
               ids({M::RESOURCE_ID_SURFACE_MAPS, M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED, M::RESOURCE_ID_SURFACE}), -1});
        t.add({M::RESOURCE_ID_SURFACE_PROPERTIES, none,
               ids({M::RESOURCE_ID_SURFACE, M::RESOURCE_ID_GEOMETRY_PROPERTIES}), -1});
        t.add({M::RESOURCE_ID_TESSELLATION_TOPOLOGY, levels, ids({M::RESOURCE_ID_SURFACE_TOPOLOGY}), -1});
        t.add({M::RESOURCE_ID_TESSELLATION_MAPS, none,
               ids({M::RESOURCE_ID_TESSELLATION_TOPOLOGY, M::RESOURCE_ID_SURFACE_MAPS}), -1});
        t.add({M::RESOURCE_ID_TESSELLATION_GEOMETRY, none,
               ids({M::RESOURCE_ID_TESSELLATION_TOPOLOGY, M::RESOURCE_ID_SURFACE_GEOMETRY}), -1});
        t.add({M::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED, none,
               ids({M::RESOURCE_ID_TESSELLATION_TOPOLOGY, M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED,
                    M::RESOURCE_ID_TESSELLATION_GEOMETRY}),
               -1});
        t.add({M::RESOURCE_ID_TESSELLATION, none,
               ids({M::RESOURCE_ID_FUR, M::RESOURCE_ID_TESSELLATION_GEOMETRY, M::RESOURCE_ID_TESSELLATION_MAPS}), -1});
        t.add({M::RESOURCE_ID_TESSELLATION_DEFORMED, none,
               ids({M::RESOURCE_ID_FUR_DEFORMED, M::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED,
                    M::RESOURCE_ID_TESSELLATION_MAPS, M::RESOURCE_ID_TESSELLATION}),
               -1});
        t.add({M::RESOURCE_ID_TESSELLATION_PROPERTIES, none,
               ids({M::RESOURCE_ID_TESSELLATION_GEOMETRY, M::RESOURCE_ID_SURFACE_PROPERTIES}), -1});
        t.add({M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY,
               names({"displacement_mode", "displacement_storage_mode", "displacement_tessellation_mode",
                      "displacement_uniform_span_count", "displacement_adaptive_span_count",
                      "displacement_triangulation_mode"}),
               ids({M::RESOURCE_ID_TESSELLATION_DEFORMED}), -1});
        // The displaced shells and the acceleration structure are built from
        // the displacement topology too: a new topology (another mode or span
        // count) must reach the shells the rays meet.
        t.add({M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT, none, ids({M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY}),
               M::RESOURCE_ID_TESSELLATION_DEFORMED});
        t.add({M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK, none, ids({M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY}),
               M::RESOURCE_ID_TESSELLATION_DEFORMED});
        t.add({M::RESOURCE_ID_GAS, none,
               ids({M::RESOURCE_ID_TESSELLATION_DEFORMED, M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT,
                    M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK, M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY}),
               -1});
        return t;
    }();
    return s_table;
}

void declare(OfClass& cls)
{
    const CoreVector<Declaration>& table = declarations();
    for (const Declaration& d : table) cls.add_resource(d.id, d.attrs, d.deps);
    // A second pass means that both ends of a sharing are already declared, whatever the row
    // order. Zero passes the test as a stage id; only negative values mean no sharing.
    for (const Declaration& d : table)
        if (d.shared_id >= 0) cls.share_resource(d.id, d.shared_id);
}

} // namespace GeometryPackStages
