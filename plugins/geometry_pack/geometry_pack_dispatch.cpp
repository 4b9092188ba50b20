// The resource dispatch: which stages each stage is built from, fetched
// one by one in a fixed order and handed to its builder.
#include <memory>
#include <vector>

#include "geometry_pack/geometry_pack_builders.h"
#include "geometry_pack/geometry_pack_module.h"
#include "qd_geom/geometry_object_bundle.h"
#include "qd_geom/geometry_property_collection.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_modules/module_displacement.h"
#include "qd_modules/module_geometry_override.h"
#include "qd_of/of_object.h"

namespace {

using namespace GeometryPackBuilders;
// Shortens the stage ids below. It names the class for its constants; the module at hand may be of
// another class, which is why the acceleration structure branch casts before using it as a
// ModuleGeometryPack.
typedef ModuleGeometryPack M;

// Fetches the inputs of one request: from the module, or from the
// override's copy of the stages. Either way they belong to the module
// system: pieces of the outputs may point into them (a surface into its
// geometry and maps), so the request never frees them.
class Inputs {
public:
    // A null override selects the module's own stages. Both arguments are kept by reference or
    // pointer, not copied, so they must outlive this object; it lives on the stack of one dispatch
    // call.
    Inputs(ModuleSceneObject& module, GeometryResourceOverride* geometry_override)
        : m_module(module), m_override(geometry_override)
    {
    }

    // The stored pointer decides the source for the whole request, so one output is never built
    // from a mix of the module's stages and the override's.
    ResourceData* fetch(const int& id)
    {
        if (!m_override) return m_module.get_resource(id, nullptr);
        return m_module.get_resource_override(id, *m_override, nullptr);
    }
    // The casts give null both for a stage that could not be made and for one of another type, so
    // a builder cannot tell the two apart. Nothing is reported here.
    const Scene* scene(const int& id) { return dynamic_cast<const Scene*>(fetch(id)); }
    const Bundle* bundle(const int& id) { return dynamic_cast<const Bundle*>(fetch(id)); }
    const Properties* properties(const int& id) { return dynamic_cast<const Properties*>(fetch(id)); }
    bool is_override() const { return m_override != nullptr; }
    ModuleSceneObject& module() const { return m_module; }
    // Null in module mode; test is_override() before dereferencing it.
    GeometryResourceOverride* get_override() const { return m_override; }

private:
    ModuleSceneObject& m_module;
    GeometryResourceOverride* m_override;
};

// Ids arrive as int; the module library's are 16-bit and compared widened with their sign.
bool is(const int& id, const int16_t& stage) { return id == static_cast<int>(stage); }

// Each branch handles one stage id and returns from within, so at most one builder runs per call.
// The inputs are fetched in statements of their own because C++ leaves the evaluation order of
// function arguments open: fetching inside the builder call would lose the fixed order. Inputs are
// passed on unchecked, and the builder decides what a null one means.
ResourceData* dispatch(OfObject& object, const int& id, GeometryResourceOverride* geometry_override)
{
    // Answered before the module is looked up, so this id gives null without fetching a thing.
    if (is(id, M::RESOURCE_ID_LITE_MANAGER)) return nullptr;
    ModuleSceneObject* module = dynamic_cast<ModuleSceneObject*>(object.get_module());
    // Inputs holds a reference to the module, so a missing module or one of another type has to
    // end the request here.
    if (!module) return nullptr;
    Inputs in(*module, geometry_override);

    if (is(id, M::RESOURCE_ID_FUR)) {
        const Scene* geometry = in.scene(M::RESOURCE_ID_GEOMETRY);
        return create_geometry_with_tube(object, geometry);
    }
    // Same shape as the branch above, but on the deformed scene; the undeformed fur is not an
    // input.
    if (is(id, M::RESOURCE_ID_FUR_DEFORMED)) {
        const Scene* geometry_deformed = in.scene(M::RESOURCE_ID_GEOMETRY_DEFORMED);
        return create_geometry_with_tube_deformed(object, geometry_deformed);
    }
    // The first stage that combines fur and scene. The surface stages below fetch its result by
    // id, so it must not fetch any of them in turn, or the requests would run in a circle.
    if (is(id, M::RESOURCE_ID_SURFACE_TOPOLOGY)) {
        const Bundle* fur = in.bundle(M::RESOURCE_ID_FUR);
        const Scene* geometry = in.scene(M::RESOURCE_ID_GEOMETRY);
        return create_surface_topology(object, fur, geometry);
    }
    if (is(id, M::RESOURCE_ID_SURFACE_MAPS)) {
        const Bundle* fur = in.bundle(M::RESOURCE_ID_FUR);
        const Bundle* topology = in.bundle(M::RESOURCE_ID_SURFACE_TOPOLOGY);
        const Scene* geometry = in.scene(M::RESOURCE_ID_GEOMETRY);
        return create_surface_maps(object, fur, topology, geometry);
    }
    // Takes the same three inputs as the maps but is a stage of its own, so geometry and maps can
    // be requested separately; the surface branch brings them together.
    if (is(id, M::RESOURCE_ID_SURFACE_GEOMETRY)) {
        const Bundle* fur = in.bundle(M::RESOURCE_ID_FUR);
        const Bundle* topology = in.bundle(M::RESOURCE_ID_SURFACE_TOPOLOGY);
        const Scene* geometry = in.scene(M::RESOURCE_ID_GEOMETRY);
        return create_surface_geometry(object, fur, topology, geometry);
    }
    // The topology comes from the undeformed chain, as there is no deformed topology stage. The
    // undeformed surface geometry is fetched as well, so a request for the deformed one also asks
    // for its counterpart.
    if (is(id, M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED)) {
        const Bundle* fur_deformed = in.bundle(M::RESOURCE_ID_FUR_DEFORMED);
        const Bundle* topology = in.bundle(M::RESOURCE_ID_SURFACE_TOPOLOGY);
        const Bundle* surface_geometry = in.bundle(M::RESOURCE_ID_SURFACE_GEOMETRY);
        const Scene* geometry = in.scene(M::RESOURCE_ID_GEOMETRY);
        const Scene* geometry_deformed = in.scene(M::RESOURCE_ID_GEOMETRY_DEFORMED);
        return create_surface_geometry_deformed(object, fur_deformed, topology, surface_geometry, geometry,
                                                geometry_deformed);
    }
    // Joins the separately built geometry, maps and topology. The result may point into them, so
    // they have to stay with the module system after this call.
    if (is(id, M::RESOURCE_ID_SURFACE)) {
        const Bundle* surface_geometry = in.bundle(M::RESOURCE_ID_SURFACE_GEOMETRY);
        const Bundle* maps = in.bundle(M::RESOURCE_ID_SURFACE_MAPS);
        const Bundle* topology = in.bundle(M::RESOURCE_ID_SURFACE_TOPOLOGY);
        const Bundle* fur = in.bundle(M::RESOURCE_ID_FUR);
        const Scene* geometry = in.scene(M::RESOURCE_ID_GEOMETRY);
        return create_surface(object, surface_geometry, maps, topology, fur, geometry);
    }
    // Maps and topology are the same stages the undeformed surface uses; the geometry and the fur
    // are swapped for their deformed versions, and the undeformed surface is passed along.
    if (is(id, M::RESOURCE_ID_SURFACE_DEFORMED)) {
        const Bundle* surface_geometry_deformed = in.bundle(M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED);
        const Bundle* maps = in.bundle(M::RESOURCE_ID_SURFACE_MAPS);
        const Bundle* topology = in.bundle(M::RESOURCE_ID_SURFACE_TOPOLOGY);
        const Bundle* surface = in.bundle(M::RESOURCE_ID_SURFACE);
        const Bundle* fur_deformed = in.bundle(M::RESOURCE_ID_FUR_DEFORMED);
        const Scene* geometry = in.scene(M::RESOURCE_ID_GEOMETRY);
        const Scene* geometry_deformed = in.scene(M::RESOURCE_ID_GEOMETRY_DEFORMED);
        return create_surface_deformed(object, surface_geometry_deformed, maps, topology, surface, fur_deformed, geometry,
                                       geometry_deformed);
    }
    // The one branch that reads the animated scene. The surface topology is fetched first although
    // the builder takes it last: the order of fetching and the order of arguments are independent.
    if (is(id, M::RESOURCE_ID_TESSELLATION_TOPOLOGY)) {
        const Bundle* topology = in.bundle(M::RESOURCE_ID_SURFACE_TOPOLOGY);
        const Scene* geometry_animated = in.scene(M::RESOURCE_ID_GEOMETRY_ANIMATED);
        return create_tessellation_topology(object, geometry_animated, topology);
    }
    if (is(id, M::RESOURCE_ID_TESSELLATION_MAPS)) {
        // From here on, topology in the tessellation branches means the tessellation's topology,
        // not the surface's as in the branches above. Both are Bundles, so the compiler would not
        // notice a mix-up.
        const Bundle* topology = in.bundle(M::RESOURCE_ID_TESSELLATION_TOPOLOGY);
        const Bundle* maps = in.bundle(M::RESOURCE_ID_SURFACE_MAPS);
        return create_tessellation_maps(object, topology, maps);
    }
    if (is(id, M::RESOURCE_ID_TESSELLATION_GEOMETRY)) {
        const Bundle* topology = in.bundle(M::RESOURCE_ID_TESSELLATION_TOPOLOGY);
        const Bundle* surface_geometry = in.bundle(M::RESOURCE_ID_SURFACE_GEOMETRY);
        return create_tessellation_geometry(object, topology, surface_geometry);
    }
    // Mirrors the deformed surface geometry: shared topology, deformed source, undeformed
    // counterpart, then both scenes.
    if (is(id, M::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED)) {
        const Bundle* topology = in.bundle(M::RESOURCE_ID_TESSELLATION_TOPOLOGY);
        const Bundle* surface_geometry_deformed = in.bundle(M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED);
        const Bundle* tessellation_geometry = in.bundle(M::RESOURCE_ID_TESSELLATION_GEOMETRY);
        const Scene* geometry = in.scene(M::RESOURCE_ID_GEOMETRY);
        const Scene* geometry_deformed = in.scene(M::RESOURCE_ID_GEOMETRY_DEFORMED);
        return create_tessellation_geometry_deformed(object, topology, surface_geometry_deformed, tessellation_geometry,
                                                     geometry, geometry_deformed);
    }
    // No scene is fetched here; the tessellation is put together from finished stages alone.
    if (is(id, M::RESOURCE_ID_TESSELLATION)) {
        const Bundle* tessellation_geometry = in.bundle(M::RESOURCE_ID_TESSELLATION_GEOMETRY);
        const Bundle* maps = in.bundle(M::RESOURCE_ID_TESSELLATION_MAPS);
        const Bundle* fur = in.bundle(M::RESOURCE_ID_FUR);
        return create_tessellation(object, tessellation_geometry, maps, fur);
    }
    // The maps are shared with the undeformed tessellation, which is itself an input here.
    if (is(id, M::RESOURCE_ID_TESSELLATION_DEFORMED)) {
        const Bundle* tessellation_geometry_deformed = in.bundle(M::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED);
        const Bundle* maps = in.bundle(M::RESOURCE_ID_TESSELLATION_MAPS);
        const Bundle* fur_deformed = in.bundle(M::RESOURCE_ID_FUR_DEFORMED);
        const Bundle* tessellation = in.bundle(M::RESOURCE_ID_TESSELLATION);
        const Scene* geometry = in.scene(M::RESOURCE_ID_GEOMETRY);
        const Scene* geometry_deformed = in.scene(M::RESOURCE_ID_GEOMETRY_DEFORMED);
        return create_tessellation_deformed(object, tessellation_geometry_deformed, maps, fur_deformed, tessellation,
                                            geometry, geometry_deformed);
    }
    // Built on the deformed tessellation alone. Both shell stages fetch this result, so it must
    // not depend on a side.
    if (is(id, M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY)) {
        const Bundle* tessellation_deformed = in.bundle(M::RESOURCE_ID_TESSELLATION_DEFORMED);
        return create_displacement_topology(object, tessellation_deformed);
    }
    // Front and back need the same inputs and differ just in the builder called at the end, so
    // they share one branch. A change to the fetches here affects both shells.
    if (is(id, M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT) || is(id, M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK)) {
        const Bundle* tessellation = in.bundle(M::RESOURCE_ID_TESSELLATION);
        const Bundle* tessellation_deformed = in.bundle(M::RESOURCE_ID_TESSELLATION_DEFORMED);
        const Bundle* topology = in.bundle(M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY);
        const Scene* geometry = in.scene(M::RESOURCE_ID_GEOMETRY);
        const Scene* geometry_deformed = in.scene(M::RESOURCE_ID_GEOMETRY_DEFORMED);
        // The module's own list, in override mode too.
        CoreArray<ModuleDisplacement*> displacements;
        // The array is a local whose address the shell builder hands to its tasks, so it has to
        // live until the builder returns, as it does here.
        module->get_displacements(displacements);
        // The outer test lets two ids through, so an id that is not the front one must be the back
        // one.
        return is(id, M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT)
                   ? create_displacement_front(object, geometry, geometry_deformed, tessellation, tessellation_deformed,
                                               topology, displacements)
                   : create_displacement_back(object, geometry, geometry_deformed, tessellation, tessellation_deformed,
                                              topology, displacements);
    }
    if (is(id, M::RESOURCE_ID_GAS)) {
        // The override's structure fetches its own inputs.
        if (in.is_override()) return create_gas_override(object, *in.get_override());
        // Reached in module mode only, since an override request has already returned above.
        const Bundle* tessellation = in.bundle(M::RESOURCE_ID_TESSELLATION);
        const Bundle* tessellation_deformed = in.bundle(M::RESOURCE_ID_TESSELLATION_DEFORMED);
        const Scene* geometry = in.scene(M::RESOURCE_ID_GEOMETRY);
        const Scene* geometry_deformed = in.scene(M::RESOURCE_ID_GEOMETRY_DEFORMED);
        // These stay null unless the pack is displaced. They can also be null when displaced, if a
        // shell could not be made.
        const Bundle* front = nullptr;
        const Bundle* back = nullptr;
        // The module is known here as a ModuleSceneObject, while is_displaced belongs to the pack.
        // For another module class the cast gives null and the structure is built without shells.
        ModuleGeometryPack* pack = dynamic_cast<ModuleGeometryPack*>(module);
        // Asked before the fetches, so an undisplaced object never requests the shell stages, nor
        // through them the displacement topology.
        if (pack && pack->is_displaced(true)) {
            front = in.bundle(M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT);
            back = in.bundle(M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK);
        }
        return create_gas(object, geometry, geometry_deformed, tessellation, tessellation_deformed, front, back, nullptr);
    }
    // First step of the property chain: it starts from the geometry's properties, and the
    // tessellation branch below continues from its result. In contrast to the other surface
    // branches it needs the finished surface.
    if (is(id, M::RESOURCE_ID_SURFACE_PROPERTIES)) {
        const Properties* geometry_properties = in.properties(M::RESOURCE_ID_GEOMETRY_PROPERTIES);
        const Scene* geometry = in.scene(M::RESOURCE_ID_GEOMETRY);
        const Scene* geometry_deformed = in.scene(M::RESOURCE_ID_GEOMETRY_DEFORMED);
        const Bundle* surface = in.bundle(M::RESOURCE_ID_SURFACE);
        return create_surface_properties(object, geometry_properties, geometry, geometry_deformed, surface);
    }
    // Fetches the surface properties rather than the geometry's, so these pass through the surface
    // stage first.
    if (is(id, M::RESOURCE_ID_TESSELLATION_PROPERTIES)) {
        const Properties* surface_properties = in.properties(M::RESOURCE_ID_SURFACE_PROPERTIES);
        const Scene* geometry = in.scene(M::RESOURCE_ID_GEOMETRY);
        const Scene* geometry_deformed = in.scene(M::RESOURCE_ID_GEOMETRY_DEFORMED);
        const Bundle* tessellation = in.bundle(M::RESOURCE_ID_TESSELLATION);
        return create_tessellation_properties(object, surface_properties, geometry, geometry_deformed, tessellation);
    }
    // An id without a branch gives null. That includes the scene stages, such as
    // RESOURCE_ID_GEOMETRY, which are fetched above as inputs but not built here.
    return nullptr;
}

} // namespace

// Module mode: the null override makes each fetch go to the module itself. The last argument is
// unused.
ResourceData* _ModuleGeometryPackCallbacks_::create_resource(OfObject& object, const int& id, void*)
{
    return dispatch(object, id, nullptr);
}

// Runs the same branches as create_resource, so a stage added to the dispatch serves both entry
// points. The override is passed by address and is never null here.
ResourceData* _ModuleGeometryPackCallbacks_::create_resource_override(OfObject& object, const int& id,
                                                                      GeometryResourceOverride& geometry_override, void*)
{
    return dispatch(object, id, &geometry_override);
}
