// The acceleration structure of a geometry pack: one GasGeometryPack over
// the tessellations of its scene items (with the displaced shells when the
// object is displaced), and the copies of the displacement stages and of
// the structure that a geometry override builds for itself.
#include <functional>
#include <memory>

#include "geometry_pack/geometry_pack_builders.h"
#include "geometry_pack/geometry_pack_module.h"
#include "geometry_pack/geometry_pack_pieces.h"
#include "qd_accel/gas_geometry_pack.h"
#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_curve/curve_mesh.h"
#include "qd_curve/tube_mesh_nakamaru.h"
#include "qd_displace/displacement_mesh.h"
#include "qd_geom/geometry_object_bundle.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_modules/module_geometry_override.h"
#include "qd_modules/module_scene_object.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_resources/resource_object.h"

namespace {

typedef ModuleGeometryPack M;
using GeometryPackBuilders::Bundle;
using GeometryPackBuilders::Scene;

// A missing attribute reads as 0, which the callers cannot tell from a stored 0. In create_gas a
// missing "shape" therefore passes the shape == 0 test, and a missing "displacement_mode" selects
// the branch with null displacements.
int32_t long_of(const OfObject& object, const char* name)
{
    const OfAttr* attr = object.attribute_exists(name);
    return attr ? attr->get_long() : 0;
}

bool bool_of(const OfObject& object, const char* name)
{
    const OfAttr* attr = object.attribute_exists(name);
    return attr ? attr->get_bool() : false;
}

// Positions are preserved: an entry that is not a GeometryObject becomes null instead of being
// skipped. The geometry index arrays passed to the structure beside these lists would point at the
// wrong entries if the list were compacted. The const_cast is needed because the list holds
// non-const pointers while the bundle is read as const.
CoreArray<GeometryObject*> entries(const Bundle& bundle)
{
    const unsigned int n = bundle.get_geometry_count();
    CoreArray<GeometryObject*> out(n);
    for (unsigned int i = 0; i < n; ++i)
        out[i] = const_cast<GeometryObject*>(dynamic_cast<const GeometryObject*>(geometry_pack_entry_data(&bundle, i)));
    return out;
}

// Yields null when entry k is absent or is not a DisplacementMesh, and callers treat that as not
// displaced.
const DisplacementMesh* displacement_mesh(const Bundle& bundle, const unsigned int& k)
{
    return dynamic_cast<const DisplacementMesh*>(geometry_pack_entry_data(&bundle, k));
}

// The user pointer is the deformed scene that create_gas registers with set_matrices_callback. It
// loses its const there to fit the void pointer, and gets it back here before it is read.
void matrices_at(void* user, const double& time, GasGeometryPack::Matrix* out)
{
    static_cast<const GeometrySceneInfo*>(user)->get_matrices_at(time, out);
}

// The stage of the override's own resource of the id: built once, under
// the resource's lock with a second look, whoever asks at the same time.
ResourceData* override_stage(GeometryResourceOverride& geometry_override, const int& id,
                             const std::function<ResourceData*()>& build)
{
    // The override must hold a resource for the id. Without one nothing is built, since there
    // would be nowhere to keep the result.
    ResourceObject* resource = geometry_override.get_resource_handler().get_item(id);
    if (!resource) return nullptr;
    // The usual case, a stage that already exists, returns here without taking the lock.
    if (ResourceData* data = resource->get_data()) return data;
    resource->lock();
    // Another thread may have finished the build between the first look and the lock. Without this
    // second look both threads would build, and the later set_data would replace data the first
    // caller already holds.
    ResourceData* data = resource->get_data();
    if (!data) {
        data = build();
        resource->set_data(data);
    }
    resource->unlock();
    return data;
}

} // namespace

namespace GeometryPackBuilders {

// Gives one list per scene item, with one value per shading group of that item's tessellation. Bit
// 0 means displaced in front and bit 1 displaced at the back, so a group displaced on both sides
// gets 1 | 2 = 3 and an untouched group gets 0.
CoreArray<CoreVector<unsigned int>> geometry_pack_displacement_group_flags(const Scene& geometry_deformed,
                                                                           const Bundle& tessellation_deformed,
                                                                           const Bundle& front, const Bundle& back)
{
    const CoreArray<unsigned int>& geometries = geometry_deformed.get_geometry_indices();
    CoreArray<CoreVector<unsigned int>> flags(geometries.get_count());
    for (unsigned int k = 0; k < geometries.get_count(); ++k) {
        // The two kinds of bundle are indexed differently: tessellations through the item's
        // geometry index, displaced meshes directly by item. With geometry indices {0, 0, 1},
        // items 0 and 1 share tessellation 0 but read front and back meshes 0 and 1.
        const GeometryObject* g =
            dynamic_cast<const GeometryObject*>(geometry_pack_entry_data(&tessellation_deformed, geometries[k]));
        // The item keeps an empty list, so later items stay at their own positions.
        if (!g) continue;
        const DisplacementMesh* f = displacement_mesh(front, k);
        const DisplacementMesh* b = displacement_mesh(back, k);
        const unsigned int n = g->get_shading_group_names().get_count();
        CoreVector<unsigned int>& list = flags[k];
        list.set_count(n);
        for (unsigned int s = 0; s < n; ++s) {
            unsigned int value = 0;
            if (f && f->is_shading_group_displaced(s)) value |= 1u;
            if (b && b->is_shading_group_displaced(s)) value |= 2u;
            list[s] = value;
        }
    }
    return flags;
}

// Builds the structure from finished stages and stores nothing itself; the new object belongs to
// the caller. The override may be null, and is used only as the source of the displacement list.
ResourceData* create_gas(OfObject& object, const Scene* geometry, const Scene* geometry_deformed,
                         const Bundle* tessellation, const Bundle* tessellation_deformed, const Bundle* front,
                         const Bundle* back, GeometryResourceOverride* geometry_override)
{
    ModuleSceneObject* module = dynamic_cast<ModuleSceneObject*>(object.get_module());
    // Both scenes and both tessellations are required, even for an object that does not deform.
    // The check comes before the progress bar is created, so the early return leaves no bar open.
    if (!module || !tessellation || !tessellation_deformed || !geometry || !geometry_deformed) return nullptr;
    // One shell is not enough: with only front or only back present, the structure is built
    // undisplaced.
    const bool displaced = front && back;
    CoreArray<CoreVector<unsigned int>> group_flags;
    if (displaced) group_flags = geometry_pack_displacement_group_flags(*geometry_deformed, *tessellation_deformed, *front, *back);

    AppBase& app = object.get_application();
    AppProgressBar* bar =
        app.create_progress_bar("Building acceleration structure of object '" + object.get_full_name() + "'", true, false);
    auto gas = std::make_unique<GasGeometryPack>();

    CoreArray<ModuleDisplacement*> displacements;
    if (displaced) {
        // Mode 0 still passes a list with one null per shading group, so the list keeps the length
        // that the group indices expect. For the other modes an override's displacements take
        // precedence over the module's own.
        if (long_of(object, "displacement_mode") == 0) {
            displacements.set_count(module->get_shading_group_count());
            displacements.fill(nullptr);
        } else if (geometry_override) {
            displacements = geometry_override->get_displacements();
        } else {
            module->get_displacements(displacements);
        }
    }

    // The tube pre-hit only for curves traced as Nakamaru tubes.
    const CoreArray<GeometryObject*> deformed_geometries = geometry_deformed->get_geometries();
    // One callback per geometry of the deformed scene, in the order of its geometry list rather
    // than of its items.
    CoreArray<GasGeometryPack::PreHitCallback> pre_hits(deformed_geometries.get_count());
    const int32_t shape = long_of(object, "shape");
    const int32_t tessellation_mode = long_of(object, "tessellation_mode");
    for (unsigned int i = 0; i < deformed_geometries.get_count(); ++i) {
        const GeometryObject* g = deformed_geometries[i];
        // The test looks at the scene's geometry, not at its tessellation, because the curve mesh
        // is what identifies a tube here. Comparing class info addresses excludes subclasses, just
        // as the FUR stages pass those through. A null geometry gets the default callback.
        const bool tube = g && &g->get_class_info() == &CurveMesh::class_info() && shape == 0 && tessellation_mode == 1;
        pre_hits[i] = tube ? &TubeMeshNakamaru::geometry_pre_hit : &GasGeometryPack::default_pre_hit;
    }
    const bool merge = bool_of(object, "merge_shading_groups");
    CoreArray<unsigned int> offsets(geometry_deformed->get_shading_group_offsets().get_count());
    for (unsigned int i = 0; i < offsets.get_count(); ++i) offsets[i] = geometry_deformed->get_shading_group_offsets()[i];

    OfApp& of_app = object.get_factory().get_application();
    // The two overloads differ in the shells, the group flags and the displacements. Geometry
    // indices come from both scenes, but matrices, visibilities and shading group offsets come
    // from the deformed scene alone.
    if (displaced) {
        gas->create(of_app, entries(*tessellation), entries(*tessellation_deformed), entries(*front), entries(*back),
                    geometry->get_geometry_indices(), geometry_deformed->get_geometry_indices(), offsets,
                    geometry_deformed->get_matrices(), geometry_deformed->get_inv_matrices(),
                    geometry_deformed->get_visibilities(), pre_hits, group_flags, displacements, merge, bar);
    } else {
        gas->create(of_app, entries(*tessellation), entries(*tessellation_deformed), geometry->get_geometry_indices(),
                    geometry_deformed->get_geometry_indices(), offsets, geometry_deformed->get_matrices(),
                    geometry_deformed->get_inv_matrices(), geometry_deformed->get_visibilities(), pre_hits, merge, bar);
    }
    // Valid while GEOMETRY_DEFORMED lives: the structure is discarded with it.
    gas->set_matrices_callback(&matrices_at, const_cast<GeometrySceneInfo*>(geometry_deformed));
    // The bar may be null, so it is checked before it is finished and then destroyed.
    if (bar) {
        bar->finish();
        bar->destroy();
    }
    return gas.release();
}

// The object argument is ignored because the override carries its own object, which the callback
// reads.
ResourceData* create_gas_override(OfObject&, GeometryResourceOverride& geometry_override)
{
    return _ModuleGeometryPackCallbacks_::create_gas(geometry_override);
}

} // namespace GeometryPackBuilders

// Collects the input stages for an override, builds its displaced shells when needed, then hands
// everything to the same create_gas that serves the plain object. A missing stage arrives there as
// null and gives a null result.
GasObject* _ModuleGeometryPackCallbacks_::create_gas(GeometryResourceOverride& geometry_override)
{
    OfObject& object = geometry_override.get_object();
    ModuleSceneObject* module = dynamic_cast<ModuleSceneObject*>(object.get_module());
    if (!module) return nullptr;
    // A scalar of exactly 0.0 means the override works on the module's own stages. Any other value
    // fetches the stages made for this override.
    const bool own = geometry_override.get_scalar() == 0.0;
    // All four input stages go through this one choice, so the scenes and the tessellations come
    // from the same source and their indices agree.
    auto fetch = [&](const int& id) -> ResourceData* {
        return own ? module->get_resource(id, nullptr) : module->get_resource_override(id, geometry_override, nullptr);
    };
    const auto* geometry = dynamic_cast<const GeometrySceneInfo*>(fetch(M::RESOURCE_ID_GEOMETRY));
    const auto* geometry_deformed = dynamic_cast<const GeometrySceneInfo*>(fetch(M::RESOURCE_ID_GEOMETRY_DEFORMED));
    const auto* tessellation = dynamic_cast<const GeometryObjectBundle*>(fetch(M::RESOURCE_ID_TESSELLATION));
    const auto* tessellation_deformed =
        dynamic_cast<const GeometryObjectBundle*>(fetch(M::RESOURCE_ID_TESSELLATION_DEFORMED));
    const GeometryObjectBundle* front = nullptr;
    const GeometryObjectBundle* back = nullptr;
    // The shells stay null when the override is not displaced, and create_gas reads that as an
    // undisplaced structure.
    if (geometry_override.is_displaced()) {
        // The topology comes first because both shells take it as input. With the module's own
        // stages its existing topology resource serves; otherwise one is built from the override's
        // deformed tessellation and kept by the override.
        const GeometryObjectBundle* topology =
            own ? dynamic_cast<const GeometryObjectBundle*>(module->get_resource(M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY, nullptr))
                : create_displacement_topology(geometry_override, tessellation_deformed);
        const CoreArray<ModuleDisplacement*>& displacements = geometry_override.get_displacements();
        // The front and back shells belong to the override in both cases, because they are built
        // with its displacements, which need not be those of the module.
        front = create_displacement_front(geometry_override, geometry, geometry_deformed, tessellation,
                                          tessellation_deformed, topology, displacements);
        back = create_displacement_back(geometry_override, geometry, geometry_deformed, tessellation,
                                        tessellation_deformed, topology, displacements);
    }
    return dynamic_cast<GasObject*>(GeometryPackBuilders::create_gas(object, geometry, geometry_deformed, tessellation,
                                                                     tessellation_deformed, front, back,
                                                                     &geometry_override));
}

// The lambda captures by reference, which holds because override_stage calls it before returning
// and does not keep it. It runs only when the override has no topology yet.
GeometryObjectBundle* _ModuleGeometryPackCallbacks_::create_displacement_topology(
    GeometryResourceOverride& geometry_override, const GeometryObjectBundle* tessellation_deformed)
{
    return dynamic_cast<GeometryObjectBundle*>(override_stage(geometry_override, M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY, [&] {
        return GeometryPackBuilders::create_displacement_topology(geometry_override.get_object(), tessellation_deformed);
    }));
}

// The inputs matter only for the first successful build under this id. Later calls get the stored
// shell even if they pass other scenes or displacements.
GeometryObjectBundle* _ModuleGeometryPackCallbacks_::create_displacement_front(
    GeometryResourceOverride& geometry_override, const GeometrySceneInfo* geometry,
    const GeometrySceneInfo* geometry_deformed, const GeometryObjectBundle* tessellation,
    const GeometryObjectBundle* tessellation_deformed, const GeometryObjectBundle* displacement_topology,
    const CoreArray<ModuleDisplacement*>& displacements)
{
    return dynamic_cast<GeometryObjectBundle*>(override_stage(geometry_override, M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT, [&] {
        return GeometryPackBuilders::create_displacement_front(geometry_override.get_object(), geometry, geometry_deformed,
                                                               tessellation, tessellation_deformed, displacement_topology,
                                                               displacements);
    }));
}

// Works like the front shell but under its own resource id, so the two are stored and locked
// independently.
GeometryObjectBundle* _ModuleGeometryPackCallbacks_::create_displacement_back(
    GeometryResourceOverride& geometry_override, const GeometrySceneInfo* geometry,
    const GeometrySceneInfo* geometry_deformed, const GeometryObjectBundle* tessellation,
    const GeometryObjectBundle* tessellation_deformed, const GeometryObjectBundle* displacement_topology,
    const CoreArray<ModuleDisplacement*>& displacements)
{
    return dynamic_cast<GeometryObjectBundle*>(override_stage(geometry_override, M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK, [&] {
        return GeometryPackBuilders::create_displacement_back(geometry_override.get_object(), geometry, geometry_deformed,
                                                              tessellation, tessellation_deformed, displacement_topology,
                                                              displacements);
    }));
}

// The override's structure is kept by the override: built once, whoever asks.
GasObject* geometry_pack_override_gas(ModuleSceneObject& module, GeometryResourceOverride& geometry_override)
{
    // The module system keeps it in the override's handler, built once.
    return dynamic_cast<GasObject*>(module.get_gas_data(&geometry_override));
}
