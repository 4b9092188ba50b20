// The displacement stages: one displacement topology per tessellated
// geometry, and the displaced shells in front of and behind the surface,
// one per scene item; each builder evaluates the displacement shaders in a
// context of its own, one thread context per worker.
#include <memory>

#include "geometry_pack/geometry_pack_builders.h"
#include "geometry_pack/geometry_pack_module.h"
#include "geometry_pack/geometry_pack_pieces.h"
#include "geometry_pack/geometry_pack_tasks.h"
#include "qd_appcore/app_base.h"
#include "qd_of/of_app.h"
#include "qd_geom/geometry_object_bundle.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_scene_object.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace GeometryPackBuilders {

namespace {

typedef ModuleGeometryPack M;
typedef GeometryPackEntry Entry;
typedef BuildGeometryTask::Common Common;

// A missing attribute reads as 0, the same as one set to 0. An object without displacement_mode
// therefore counts as having displacement off.
int32_t long_of(const OfObject& object, const char* name)
{
    const OfAttr* attr = object.attribute_exists(name);
    return attr ? attr->get_long() : 0;
}

// A context for the shaders of one build, with room for every worker thread.
std::unique_ptr<CtxEval> make_ctx(OfObject& object)
{
    OfObjectFactory& factory = object.get_factory();
    return std::make_unique<CtxEval>(factory, factory.get_application().get_max_thread_count());
}

// The span count in use; never read while displacement is off.
uint32_t span_count(const OfObject& object, const int32_t& mode, const int32_t& tessellation_mode)
{
    // With displacement off the result is 0 whatever the attributes hold, so editing a span count
    // then leaves the keys unchanged. Otherwise tessellation modes below 2 read the adaptive count
    // and the rest the uniform one: mode 1 with counts 24 (adaptive) and 8 (uniform) gives 24,
    // mode 2 gives 8.
    if (mode == 0) return 0;
    return static_cast<uint32_t>(long_of(object, tessellation_mode < 2 ? "displacement_adaptive_span_count"
                                                                       : "displacement_uniform_span_count"));
}

} // namespace

// Holds just the settings that shape the topology. Storage, triangulation and stitching modes are
// left out, so changing one of them alters the shell keys but not this one.
GeometryPackKey displacement_topology_key(const OfObject& object)
{
    const int32_t mode = long_of(object, "displacement_mode");
    const int32_t tessellation_mode = long_of(object, "displacement_tessellation_mode");
    GeometryPackKey key(M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY);
    key.add_raw(";displacement_mode=", static_cast<uint32_t>(mode))
        .add_raw(";displacement_tessellation_mode=", static_cast<uint32_t>(tessellation_mode))
        .add_raw(";displacement_span_count=", span_count(object, mode, tessellation_mode));
    return key;
}

// Lists the settings that create_shell copies for its tasks, plus the span count that reaches the
// shells through the topology. A new setting that affects the shells has to go into both places;
// otherwise two different results would carry the same key.
GeometryPackKey displacement_shell_key(const OfObject& object, const int32_t& side)
{
    const int32_t mode = long_of(object, "displacement_mode");
    const int32_t tessellation_mode = long_of(object, "displacement_tessellation_mode");
    GeometryPackKey key(side == 0 ? M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT : M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK);
    key.add_raw(";displacement_mode=", static_cast<uint32_t>(mode))
        .add_raw(";displacement_storage_mode=", static_cast<uint32_t>(long_of(object, "displacement_storage_mode")))
        .add_raw(";displacement_tessellation_mode=", static_cast<uint32_t>(tessellation_mode))
        .add_raw(";displacement_span_count=", span_count(object, mode, tessellation_mode))
        .add_raw(";displacement_triangulation_mode=", static_cast<uint32_t>(long_of(object, "displacement_triangulation_mode")))
        .add_raw(";displacement_stitching_mode=", static_cast<uint32_t>(long_of(object, "displacement_stitching_mode")));
    return key;
}

namespace {

// Builds one shell for either side: it checks the inputs, gathers what the tasks share into one
// settings object, then gives geometry_pack_build_entries one entry per item of the deformed
// scene. Side 0 is the front and 1 the back; it selects the key and the title, and the tasks get
// it through the settings.
ResourceData* create_shell(OfObject& object, const int32_t& side, const Scene* geometry, const Scene* geometry_deformed,
                           const Bundle* tessellation, const Bundle* tessellation_deformed,
                           const Bundle* displacement_topology, const CoreArray<ModuleDisplacement*>& displacements)
{
    // All five stages are required; the lines below dereference the deformed scene and
    // tessellation without another test.
    if (!tessellation || !tessellation_deformed || !displacement_topology || !geometry || !geometry_deformed)
        return nullptr;
    ModuleSceneObject* module = dynamic_cast<ModuleSceneObject*>(object.get_module());
    if (!module) return nullptr;
    // One object serves all tasks, which keep a reference to it. It must not change once the build
    // has started, and the tasks must be finished before this function returns.
    BuildDisplaceGeometry::Settings settings;
    settings.displacement_mode = long_of(object, "displacement_mode");
    settings.storage_mode = long_of(object, "displacement_storage_mode");
    settings.tessellation_mode = long_of(object, "displacement_tessellation_mode");
    settings.triangulation_mode = long_of(object, "displacement_triangulation_mode");
    settings.stitching_mode = long_of(object, "displacement_stitching_mode");
    settings.side = side;
    settings.tessellation = tessellation;
    settings.tessellation_deformed = tessellation_deformed;
    settings.geometry = geometry;
    settings.geometry_deformed = geometry_deformed;
    settings.displacement_topology = displacement_topology;
    settings.displacements = &displacements;
    settings.module = module;
    // The part of the key that is equal for all items; the source key is added per item below.
    const GeometryPackKey key = displacement_shell_key(object, side);
    const std::unique_ptr<CtxEval> ctx = make_ctx(object);
    // The settings borrow the context, and the unique_ptr frees it on return, after the build call
    // has come back.
    settings.ctx = ctx.get();
    // Maps a scene item to its geometry, so several items may share one. With indices {0, 0, 1},
    // items 0 and 1 read tessellated geometry 0 and start with the same key, while item 2 reads
    // geometry 1.
    const CoreArray<unsigned int>& geometries = geometry_deformed->get_geometry_indices();
    const unsigned int count = geometry_deformed->get_items_count();
    const char* title = side == 0 ? "Building displacement front geometry of deformed object '"
                                  : "Building displacement back geometry of deformed object '";
    // Every item gets a task: it decides whether to reuse, share or build.
    return geometry_pack_build_entries(object, count, title, [&](const unsigned int& k) -> Entry {
        // k counts scene items, whereas the tessellation is stored per geometry, hence the lookup
        // through geometries[k]. An item without a tessellation entry still gets a task, with an
        // empty source key.
        const ResourceBundleItem* source = tessellation_deformed->get_geometry_item(geometries[k]);
        Entry entry;
        entry.kind = Entry::BUILD;
        entry.key = key.make(source ? source->get_key() : CoreString());
        // Captures settings by reference, so the tasks read the shared object rather than copies
        // of it.
        entry.task = [&settings](const Common& c) { return std::make_unique<BuildDisplaceGeometry>(c, settings); };
        return entry;
    });
}

} // namespace

// Makes one entry per geometry of the deformed tessellation, not per scene item as the shells do,
// so entry i here belongs to geometry i there. Instances of one geometry share its topology.
ResourceData* create_displacement_topology(OfObject& object, const Bundle* tessellation_deformed)
{
    if (!tessellation_deformed) return nullptr;
    const int32_t mode = long_of(object, "displacement_mode");
    const int32_t tessellation_mode = long_of(object, "displacement_tessellation_mode");
    const uint32_t spans = span_count(object, mode, tessellation_mode);
    const GeometryPackKey key = displacement_topology_key(object);
    const std::unique_ptr<CtxEval> ctx = make_ctx(object);
    // The task lambda below captures by value, and a unique_ptr cannot be copied, so it takes this
    // plain pointer. ctx keeps the ownership and must outlive the tasks.
    CtxEval* shared = ctx.get();
    const uint32_t t = static_cast<uint32_t>(tessellation_mode);
    return geometry_pack_build_entries(object, tessellation_deformed->get_geometry_count(),
                                       "Building displacement topology of object '", [&](const unsigned int& i) -> Entry {
        const ResourceData* source = geometry_pack_entry_data(tessellation_deformed, i);
        if (!source) {
            // An empty entry stays empty.
            const ResourceBundleItem* item = tessellation_deformed->get_geometry_item(i);
            // With an item but no data, the item's key is shared on, so the entry stays
            // identifiable; without an item the entry is a default one. Neither starts a task.
            return item ? Entry::share(item->get_key()) : Entry();
        }
        Entry entry;
        entry.kind = Entry::BUILD;
        // Joins the settings part with the hash key of this geometry, so a change in either gives
        // a new key.
        entry.key = key.make(tessellation_deformed->get_geometry_hash_key(i));
        entry.source = source;
        // Copies the context pointer, span count and mode into the task, so nothing in it refers
        // to the locals of this per-entry lambda.
        entry.task = [=](const Common& c) { return std::make_unique<BuildDisplaceTopology>(c, shared, spans, t); };
        return entry;
    });
}

// Side 0 of the shared shell builder. The side number must agree with displacement_shell_key,
// which treats 0 as the front.
ResourceData* create_displacement_front(OfObject& object, const Scene* geometry, const Scene* geometry_deformed,
                                        const Bundle* tessellation, const Bundle* tessellation_deformed,
                                        const Bundle* displacement_topology,
                                        const CoreArray<ModuleDisplacement*>& displacements)
{
    return create_shell(object, 0, geometry, geometry_deformed, tessellation, tessellation_deformed,
                        displacement_topology, displacements);
}

// Side 1 of the same builder, with the same inputs; the shells differ by the side alone.
ResourceData* create_displacement_back(OfObject& object, const Scene* geometry, const Scene* geometry_deformed,
                                       const Bundle* tessellation, const Bundle* tessellation_deformed,
                                       const Bundle* displacement_topology,
                                       const CoreArray<ModuleDisplacement*>& displacements)
{
    return create_shell(object, 1, geometry, geometry_deformed, tessellation, tessellation_deformed,
                        displacement_topology, displacements);
}

} // namespace GeometryPackBuilders
