// The tessellation stages: each own subdivision mesh turned into a polygon
// tessellation (topology at the sub-object's level, uv maps, vertex
// geometry, final mesh, at rest and deformed) and its surface properties
// carried over. Other entries pass through; plain polygon meshes are
// smoothed as the surface stages do.
#include <memory>

#include "geometry_pack/geometry_pack_builders.h"
#include "geometry_pack/geometry_pack_level.h"
#include "geometry_pack/geometry_pack_module.h"
#include "geometry_pack/geometry_pack_pieces.h"
#include "geometry_pack/geometry_pack_tasks.h"
#include "qd_geom/geometry_object_bundle.h"
#include "qd_geom/geometry_property_collection.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_resources/resource_bundle.h"
#include "qd_subdiv/sds_mesh_base.h"
#include "qd_subdiv/sds_mesh_geometry.h"
#include "qd_subdiv/sds_mesh_maps.h"
#include "qd_subdiv/sds_mesh_property.h"
#include "qd_tessellate/tess_mesh.h"
#include "qd_tessellate/tess_mesh_base.h"
#include "qd_tessellate/tess_mesh_geometry.h"
#include "qd_tessellate/tess_mesh_maps.h"
#include "qd_tessellate/tess_mesh_property.h"

namespace GeometryPackBuilders {

namespace {

typedef ModuleGeometryPack M;
typedef GeometryPackEntry Entry;
typedef BuildGeometryTask::Common Common;

// A missing attribute reads as 0, the same as one set to 0, so the mode tests below see no
// difference between the two.
int32_t long_of(const OfObject& object, const char* name)
{
    const OfAttr* attr = object.attribute_exists(name);
    return attr ? attr->get_long() : 0;
}

double double_of(const OfObject& object, const char* name)
{
    const OfAttr* attr = object.attribute_exists(name);
    return attr ? attr->get_double() : 0.0;
}

// Exact class tests: subclasses pass through unchanged.
template <class T>
bool is_exactly(const ResourceData* data)
{
    // Compares addresses, which relies on class_info() giving the same object for a class each
    // time. Null data gives false, so callers may test an entry without checking it first.
    return data && &data->get_class_info() == &T::class_info();
}

// Looser than is_exactly: subclasses of T are accepted too. The result is null when the entry
// holds another class, and callers pass that null on to the task, whose build then returns no
// piece.
template <class T>
const T* data_as(const Bundle& bundle, const unsigned int& i)
{
    return dynamic_cast<const T*>(geometry_pack_entry_data(&bundle, i));
}

// Only animation type 1 counts. An index beyond the scene's geometries counts as not animated,
// which sends the caller to the rest piece.
bool is_animated(const Scene& scene, const unsigned int& i)
{
    return i < scene.get_geometry_count() && scene.get_geometry_anim_type(i) == 1;
}

// The entry of the rest stages of the scene item that the deformed scene
// gives for geometry i; the count of the rest geometries when there is none.
unsigned int rest_index(const Scene& geometry, const Scene& deformed, const unsigned int& i)
{
    // Goes from deformed geometry to scene item to rest geometry: with items[4] = 2 and
    // geometries[2] = 1, index 4 gives 1. When a link is missing and the rest scene has 3
    // geometries, the result is 3, one past the last, so callers must range-test it or hand it to
    // share().
    const CoreArray<unsigned int>& items = deformed.get_instance_indices();
    if (i >= items.get_count()) return geometry.get_geometry_count();
    const unsigned int item = items[i];
    const CoreArray<unsigned int>& geometries = geometry.get_geometry_indices();
    return item < geometries.get_count() ? geometries[item] : geometry.get_geometry_count();
}

// Nothing is built at this point. The entry carries a function that makes the task once its Common
// is known, so whatever that function captures must still be valid when it is called.
Entry build(const CoreString& key, const ResourceData* source,
            std::function<std::unique_ptr<BuildGeometryTask>(const Common&)> task)
{
    Entry entry;
    entry.kind = Entry::BUILD;
    entry.key = key;
    entry.source = source;
    entry.task = std::move(task);
    return entry;
}

Entry share(const Bundle& bundle, const unsigned int& i)
{
    // An index out of range or an entry without data gives a default Entry instead of a share.
    // This lets callers pass the past-the-end result of rest_index without a test of their own.
    if (i >= bundle.get_geometry_count() || !geometry_pack_entry_data(&bundle, i)) return Entry();
    return Entry::share(bundle.get_geometry_hash_key(i));
}

// A tessellated geometry is made at its topology's level: keyed by the
// surface geometry alone, two levels of one mesh would share one piece
// whose vertices fit only one of the two topologies.
CoreString with_topology(const CoreString& key, const Bundle& topology, const unsigned int& i)
{
    // For a geometry key K and a topology key T this gives K;tessellation_topology=T. The
    // topology's key already holds its level, so a change of level changes this key too.
    return key + ";tessellation_topology=" + topology.get_geometry_hash_key(i);
}

// The smoothed form of a plain polygon mesh, as the surface stages key it.
struct Smoothing {
    GeometryPackKey key;
    int32_t mode;
    double angle;

    Smoothing(const OfObject& object, const int16_t& id)
        : key(id), mode(long_of(object, "smoothing_mode")), angle(double_of(object, "smoothing_angle"))
    {
        // Both settings go into the key, so changing either asks for a different piece. The mode
        // is added as unsigned: -1 is written as 4294967295.
        key.add("smoothing_mode", static_cast<uint32_t>(mode)).add("smoothing_angle", angle);
    }

    // Gives a BUILD entry only for an exact PolyMesh. For anything else the default Entry comes
    // back, and create_final takes that as the sign to share.
    Entry entry(const Bundle& fur, const unsigned int& i) const
    {
        const ResourceData* f = i < fur.get_geometry_count() ? geometry_pack_entry_data(&fur, i) : nullptr;
        if (!is_exactly<PolyMesh>(f)) return Entry();
        // Local copies, so that the function below captures values. Naming the members inside it
        // would capture the this pointer instead, and this object lives only in the frame of
        // create_final.
        const double a = angle, m = static_cast<double>(mode);
        return build(key.make(fur.get_geometry_hash_key(i)), f,
                     [=](const Common& c) { return std::make_unique<BuildSmoothMeshTask>(c, a, m); });
    }
};

// The final tessellation, at rest (rest null) or deformed.
ResourceData* create_final(OfObject& object, const char* title, const int16_t& id, const Bundle& geometries,
                           const Bundle& maps, const Bundle& fur, const Bundle* rest, const Scene* geometry,
                           const Scene* geometry_deformed)
{
    // Three cases are tried in order for an entry: tessellated geometry gets a final mesh, a plain
    // polygon mesh of the fur bundle gets its smoothed form, and the rest is shared from the
    // geometry bundle. The fur bundle is read with the same index as the geometries, so the two
    // must run in parallel.
    const Smoothing smoothing(object, id);
    const GeometryPackKey key(id);
    return geometry_pack_build_entries(object, geometries.get_geometry_count(), title,
                                       [&](const unsigned int& i) -> Entry {
        const ResourceData* g = geometry_pack_entry_data(&geometries, i);
        if (is_exactly<TessellationMeshGeometry>(g)) {
            unsigned int j = i;
            // Maps and final rest meshes are indexed by rest geometry, so a deformed index is
            // translated first. A geometry that is not animated takes the finished rest mesh and
            // builds nothing.
            if (rest) {
                j = rest_index(*geometry, *geometry_deformed, i);
                if (!is_animated(*geometry_deformed, i)) return share(*rest, j);
            }
            // Uses j and not i: a deformed geometry 4 that stems from rest geometry 1 is joined
            // with maps 1. At rest the two indices are equal.
            const TessellationMeshMaps* m = data_as<TessellationMeshMaps>(maps, j);
            return build(key.make(geometries.get_geometry_hash_key(i)), g,
                         [=](const Common& c) { return std::make_unique<BuildTessellationTask>(c, m); });
        }
        Entry smoothed = smoothing.entry(fur, i);
        // The kind is what tells a smoothed entry from the default one returned for other classes.
        if (smoothed.kind == Entry::BUILD) return smoothed;
        return share(geometries, i);
    });
}

} // namespace

ResourceData* create_tessellation_topology(OfObject& object, const Scene* geometry_animated,
                                           const Bundle* surface_topology)
{
    if (!surface_topology) return nullptr;
    const int32_t raytrace_mode = long_of(object, "raytrace_mode");
    const uint32_t mode = _ModuleGeometryPackCallbacks_::get_subdivision_mode(object);
    // Only subdivision mode 2 together with raytrace mode 2 works without a level of its own. The
    // level then stays 0 and is left out of the key, and the animated scene is not needed.
    const bool per_level = !(mode == 2 && raytrace_mode == 2);
    // Levels are read from the animated scene; without it none can be.
    if (per_level && !geometry_animated) return nullptr;
    const TessellationLevelSettings settings = read_tessellation_level_settings(object);
    const CreaseLevelSettings crease = read_crease_level_settings(object);
    // Made once before the loop, as the settings are the same for the whole object; only the level
    // differs between geometries.
    const CoreString settings_text = get_level_settings_text(settings, crease);
    const int16_t id = M::RESOURCE_ID_TESSELLATION_TOPOLOGY;
    ModuleObject& module = *object.get_module();
    return geometry_pack_build_entries(object, surface_topology->get_geometry_count(),
                                       "Building tessellation topology of object '", [&](const unsigned int& i) -> Entry {
        uint32_t level = 0;
        CoreString info;
        // The raytrace mode, the settings text and, where used, the level make up the key's info,
        // so changing one of them asks for a new topology instead of reusing a piece made under
        // other settings.
        info += static_cast<unsigned int>(raytrace_mode);
        info += settings_text;
        if (per_level) {
            // The geometry's index in the animated scene, through its scene item.
            const CoreArray<unsigned int>& items = geometry_animated->get_instance_indices();
            const CoreArray<unsigned int>& indices = geometry_animated->get_geometry_indices();
            // With items[2] = 5 and indices[5] = 3, geometry 2 takes its level from animated
            // geometry 3. The value 0xFFFFFFFF marks a missing item and fails the next range test,
            // after which the geometry's own index is used.
            const unsigned int item = i < items.get_count() ? items[i] : 0xFFFFFFFFu;
            const uint32_t k = item < indices.get_count() ? indices[item] : i;
            level = static_cast<uint32_t>(compute_tessellation_level(module, settings, crease, k));
            info += static_cast<unsigned int>(level);
        }
        const ResourceData* t = geometry_pack_entry_data(surface_topology, i);
        if (!is_exactly<SdsMeshBase>(t)) return share(*surface_topology, i);
        GeometryPackKey key(id);
        key.add("raytrace_tessellation_info", info);
        // The level is captured by value, because the variable belongs to this one call for a
        // single geometry and is gone when the task is made.
        return build(key.make(surface_topology->get_geometry_hash_key(i)), t,
                     [=](const Common& c) { return std::make_unique<BuildTessMeshBaseTask>(c, level); });
    });
}

ResourceData* create_tessellation_maps(OfObject& object, const Bundle* tessellation_topology,
                                       const Bundle* surface_maps)
{
    if (!tessellation_topology || !surface_maps) return nullptr;
    const GeometryPackKey key(M::RESOURCE_ID_TESSELLATION_MAPS);
    return geometry_pack_build_entries(object, tessellation_topology->get_geometry_count(),
                                       "Building tessellation uv maps of object '", [&](const unsigned int& i) -> Entry {
        const ResourceData* t = geometry_pack_entry_data(tessellation_topology, i);
        // Entries that were not tessellated are passed on from the topology bundle, so the map
        // bundle keeps one entry per topology entry and indices still match in the final stage.
        if (!is_exactly<TessellationMeshBase>(t)) return share(*tessellation_topology, i);
        // Null if the surface maps hold another class at this index. The task then returns no
        // piece.
        const SdsMeshMaps* maps = data_as<SdsMeshMaps>(*surface_maps, i);
        return build(key.make(tessellation_topology->get_geometry_hash_key(i)), t,
                     [=](const Common& c) { return std::make_unique<BuildTessMeshMapsTask>(c, maps); });
    });
}

ResourceData* create_tessellation_geometry(OfObject& object, const Bundle* tessellation_topology,
                                           const Bundle* surface_geometry)
{
    if (!tessellation_topology || !surface_geometry) return nullptr;
    const GeometryPackKey key(M::RESOURCE_ID_TESSELLATION_GEOMETRY);
    return geometry_pack_build_entries(object, tessellation_topology->get_geometry_count(),
                                       "Building tessellation geometry of object '", [&](const unsigned int& i) -> Entry {
        const ResourceData* t = geometry_pack_entry_data(tessellation_topology, i);
        // What passes through comes from the surface geometry and not from the topology, since
        // later stages expect geometry here. When the index lies beyond that bundle, share()
        // yields a default Entry.
        if (!is_exactly<TessellationMeshBase>(t) || i >= surface_geometry->get_geometry_count())
            return share(*surface_geometry, i);
        const SdsMeshGeometry* g = data_as<SdsMeshGeometry>(*surface_geometry, i);
        // The task's source is the topology, but the key starts from the surface geometry's key
        // and adds the topology's. The piece depends on both, so a change in either must give a
        // new key.
        return build(with_topology(key.make(surface_geometry->get_geometry_hash_key(i)), *tessellation_topology, i), t,
                     [=](const Common& c) { return std::make_unique<BuildTessellationGeometryTask>(c, g); });
    });
}

ResourceData* create_tessellation_geometry_deformed(OfObject& object, const Bundle* tessellation_topology,
                                                    const Bundle* surface_geometry_deformed,
                                                    const Bundle* tessellation_geometry, const Scene* geometry,
                                                    const Scene* geometry_deformed)
{
    if (!tessellation_topology || !surface_geometry_deformed) return nullptr;
    // The rest index and the animation type need both scenes and the rest pieces.
    if (!tessellation_geometry || !geometry || !geometry_deformed) return nullptr;
    const GeometryPackKey key(M::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED);
    const Bundle& deformed = *surface_geometry_deformed;
    return geometry_pack_build_entries(object, deformed.get_geometry_count(),
                                       "Building deformed tessellation geometry of object '",
                                       [&](const unsigned int& i) -> Entry {
        // Topologies exist per rest geometry only, while this loop runs over the deformed ones.
        // The index j therefore reads the rest bundles and i the deformed one.
        const unsigned int j = rest_index(*geometry, *geometry_deformed, i);
        const ResourceData* t = j < tessellation_topology->get_geometry_count()
                                    ? geometry_pack_entry_data(tessellation_topology, j) : nullptr;
        // This test comes before the animation test: an entry without tessellated topology has to
        // pass on its own deformed piece, animated or not.
        if (!is_exactly<TessellationMeshBase>(t)) return share(deformed, i);
        // A geometry that is not animated keeps its rest shape, so the tessellated rest piece is
        // reused.
        if (!is_animated(*geometry_deformed, i)) return share(*tessellation_geometry, j);
        const SdsMeshGeometry* g = data_as<SdsMeshGeometry>(deformed, i);
        // Joins the deformed geometry's key at i with the topology's key at j, the same pair of
        // pieces the task combines.
        return build(with_topology(key.make(deformed.get_geometry_hash_key(i)), *tessellation_topology, j), t,
                     [=](const Common& c) { return std::make_unique<BuildTessellationGeometryTask>(c, g); });
    });
}

ResourceData* create_tessellation(OfObject& object, const Bundle* tessellation_geometry,
                                  const Bundle* tessellation_maps, const Bundle* fur)
{
    if (!tessellation_geometry || !tessellation_maps || !fur) return nullptr;
    // The null rest bundle selects the rest path of create_final, which then never reads the two
    // scenes; that is why null is allowed for them here.
    return create_final(object, "Building tessellation of object '", M::RESOURCE_ID_TESSELLATION,
                        *tessellation_geometry, *tessellation_maps, *fur, nullptr, nullptr, nullptr);
}

ResourceData* create_tessellation_deformed(OfObject& object, const Bundle* tessellation_geometry_deformed,
                                           const Bundle* tessellation_maps, const Bundle* fur_deformed,
                                           const Bundle* tessellation, const Scene* geometry,
                                           const Scene* geometry_deformed)
{
    if (!tessellation_geometry_deformed || !tessellation_maps || !fur_deformed) return nullptr;
    // The deformed path of create_final dereferences both scenes and the rest tessellation without
    // further tests, so they are checked here.
    if (!tessellation || !geometry || !geometry_deformed) return nullptr;
    return create_final(object, "Building deformed tessellation of object '", M::RESOURCE_ID_TESSELLATION_DEFORMED,
                        *tessellation_geometry_deformed, *tessellation_maps, *fur_deformed, tessellation, geometry,
                        geometry_deformed);
}

namespace {

// What a tessellated property loads its values from.
struct TessBundlePropertyLoadDataInfo : public GeometryProperty::LoadDataInfo {
    // Plain pointers that this record does not own. The source property, the converted property
    // and the collection must still be alive when a sample is loaded, which can be long after
    // tessellate has returned.
    const SdsMeshProperty* source = nullptr;
    TessellationMeshProperty* converted = nullptr;
    const GeometryPropertyCollection* collection = nullptr;

    // Static, so that it can be passed as a plain callback. The downcast holds because tessellate
    // registers this function together with a record of this very type.
    static void load(const unsigned int& sample, GeometryProperty::LoadDataInfo* info)
    {
        auto* record = static_cast<TessBundlePropertyLoadDataInfo*>(info);
        record->converted->init(sample, record->source->get_values_property(sample),
                                record->source->get_bezier_corners(sample));
        // Loading fills in values after the collection was made, so its memory size has to be
        // announced again.
        record->collection->advert_memory_changed();
    }
};

// Each subdivision property carried over; any other keeps a null entry at its place.
GeometryPropertyCollection* tessellate(const GeometryPropertyCollection& source, const TessellationMesh& mesh)
{
    // Created before the properties because their load records need its address. The list itself
    // is handed over only at the end, once it is complete.
    auto collection = std::make_unique<GeometryPropertyCollection>();
    CoreVector<GeometryProperty*> list;
    for (unsigned int p = 0; p < source.get_property_count(); ++p) {
        const SdsMeshProperty* sds = dynamic_cast<const SdsMeshProperty*>(source.get_property(p));
        if (!sds) {
            // Keeps positions aligned: if property 1 of 3 is of another class, property 2 still
            // sits at index 2 in the result.
            list.add(nullptr);
            continue;
        }
        auto converted = std::make_unique<TessellationMeshProperty>(mesh, *sds);
        auto record = std::make_unique<TessBundlePropertyLoadDataInfo>();
        record->source = sds;
        record->converted = converted.get();
        record->collection = collection.get();
        // No values are computed here. They are converted sample by sample in load, so a property
        // that is never read costs no conversion.
        converted->set_deferred_loading(&TessBundlePropertyLoadDataInfo::load, record.release());
        list.add(converted.release());
    }
    collection->set(list);
    return collection.release();
}

} // namespace

ResourceData* create_tessellation_properties(OfObject& object, const Properties* surface_properties,
                                             const Scene* geometry, const Scene* geometry_deformed,
                                             const Bundle* tessellation)
{
    ModuleObject* module = object.get_module();
    ResourceBundleManager* manager =
        module ? dynamic_cast<ResourceBundleManager*>(module->get_resource(M::RESOURCE_ID_LITE_MANAGER)) : nullptr;
    // The bundle and its items come from the module's resource manager, so nothing can be made
    // without it. The scenes and the tessellation are needed to find the mesh of a property set.
    if (!manager || !surface_properties || !tessellation || !geometry || !geometry_deformed) return nullptr;
    const GeometryPackKey key(M::RESOURCE_ID_TESSELLATION_PROPERTIES);
    const unsigned int count = surface_properties->get_property_count();
    auto output = std::make_unique<GeometryPropertyBundle>(manager);
    output->init_arrays(count);
    const CoreArray<unsigned int>& deformed_geometries = geometry_deformed->get_geometry_indices();
    const CoreArray<unsigned int>& deformed_items = geometry_deformed->get_instance_indices();
    const CoreArray<unsigned int>& rest_geometries = geometry->get_geometry_indices();
    for (unsigned int i = 0; i < count; ++i) {
        const GeometryPropertyCollection* collection = surface_properties->get_properties()[i];
        // A scene item without properties is skipped, and its slot stays as init_arrays left it.
        if (!collection) continue;
        const GeometryObject* mesh = nullptr;
        // Property sets are counted per item of the deformed scene, meshes per rest geometry. With
        // deformed_geometries[6] = 2, deformed_items[2] = 4 and rest_geometries[4] = 1, item 6
        // uses tessellation 1. A broken link becomes 0xFFFFFFFF, fails the tests that follow and
        // leaves the mesh null.
        if (i < deformed_geometries.get_count()) {
            const unsigned int a = deformed_geometries[i];
            const unsigned int b = a < deformed_items.get_count() ? deformed_items[a] : 0xFFFFFFFFu;
            const unsigned int m = b < rest_geometries.get_count() ? rest_geometries[b] : 0xFFFFFFFFu;
            if (m < tessellation->get_geometry_count()) mesh = tessellation->get_geometries()[m];
        }
        const CoreString& source_key = surface_properties->get_property_hash_key(i);
        const TessellationMesh* tess = dynamic_cast<const TessellationMesh*>(mesh);
        // Covers a missing mesh and one of another class, such as a smoothed polygon mesh. The
        // surface properties are then shared under their own key without conversion.
        if (!tess) {
            output->set_property(manager->get_item(source_key), i);
            continue;
        }
        // Items whose surface properties have the same key get the same item here, so the
        // conversion is done for the first and found ready by the others.
        ResourceBundleItem* item = manager->add_item(key.make(source_key), nullptr);
        if (!item->get_data()) {
            item->lock(SysThreadLockBase::DURATION_MEDIUM);
            // Tested again under the lock, since another thread may have set the data between the
            // first test and the lock. The conversion runs while the lock is held, so it is not
            // done twice.
            if (!item->get_data()) item->set_data(tessellate(*collection, *tess));
            item->unlock();
        }
        output->set_property(item, i);
    }
    return output.release();
}

} // namespace GeometryPackBuilders
