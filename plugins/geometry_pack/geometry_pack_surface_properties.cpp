// The surface properties: each polygon-mesh property of a subdivided sub-
// object carried over onto its subdivision mesh, its values loaded from the
// source on first use; every other entry shares its geometry properties.
#include <memory>

#include "geometry_pack/geometry_pack_builders.h"
#include "geometry_pack/geometry_pack_module.h"
#include "geometry_pack/geometry_pack_pieces.h"
#include "qd_geom/geometry_object_bundle.h"
#include "qd_geom/geometry_property_collection.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_of/of_object.h"
#include "qd_osd_mesh/osd_mesh.h"
#include "qd_osd_mesh/osd_mesh_property.h"
#include "qd_polymesh/poly_mesh_property.h"
#include "qd_resources/resource_bundle.h"
#include "qd_subdiv/sds_mesh.h"
#include "qd_subdiv/sds_mesh_property.h"

namespace {

typedef ModuleGeometryPack M;

// What a converted property loads its values from.
template <class Converted>
struct BundlePropertyLoadDataInfo : public GeometryProperty::LoadDataInfo {
    // These are plain pointers that the record does not own. The source property must stay alive
    // until its values have been loaded, because nothing is copied from it before that.
    const PolyMeshProperty* source = nullptr;
    Converted* converted = nullptr;
    const GeometryPropertyCollection* collection = nullptr;

    // The callback gets the base type and casts it down without a check. This holds because
    // convert() always registers the function together with a record of the same Converted type.
    static void load(const unsigned int& sample, GeometryProperty::LoadDataInfo* info)
    {
        auto* record = static_cast<BundlePropertyLoadDataInfo*>(info);
        record->converted->init(sample, record->source->get_values_property(sample));
        // The values arrive after the collection was built, so the collection has to be told that
        // its memory use has changed.
        record->collection->advert_memory_changed();
    }
};
typedef BundlePropertyLoadDataInfo<SdsMeshProperty> SdsBundlePropertyLoadDataInfo;
typedef BundlePropertyLoadDataInfo<OsdMeshProperty> OsdBundlePropertyLoadDataInfo;

// The collection of the source's properties on the mesh; keep_empty keeps
// a null entry for each property that cannot be carried over.
template <class Converted, class Mesh>
GeometryPropertyCollection* convert(const GeometryPropertyCollection& source, const Mesh& mesh, const bool& keep_empty)
{
    auto collection = std::make_unique<GeometryPropertyCollection>();
    CoreVector<GeometryProperty*> list;
    for (unsigned int p = 0; p < source.get_property_count(); ++p) {
        const PolyMeshProperty* polygon = dynamic_cast<const PolyMeshProperty*>(source.get_property(p));
        if (!polygon) {
            // For a polygon property, another kind and a second polygon property, keep_empty gives
            // three entries with a null in the middle, so positions still match the source.
            // Without it the list has two entries and the last one moves up.
            if (keep_empty) list.add(nullptr);
            continue;
        }
        auto converted = std::make_unique<Converted>(mesh, *polygon);
        auto record = std::make_unique<BundlePropertyLoadDataInfo<Converted>>();
        record->source = polygon;
        record->converted = converted.get();
        // The address stays good after the release() at the end, which hands over the same object
        // without moving it.
        record->collection = collection.get();
        // Only the callback and its record are stored here; no property values are read until a
        // sample is asked for.
        converted->set_deferred_loading(&BundlePropertyLoadDataInfo<Converted>::load, record.release());
        list.add(converted.release());
    }
    collection->set(list);
    return collection.release();
}

} // namespace

namespace GeometryPackBuilders {

ResourceData* create_surface_properties(OfObject& object, const Properties* geometry_properties,
                                        const Scene* geometry, const Scene* geometry_deformed,
                                        const Bundle* surface)
{
    ModuleObject* module = object.get_module();
    ResourceBundleManager* manager =
        module ? dynamic_cast<ResourceBundleManager*>(module->get_resource(M::RESOURCE_ID_LITE_MANAGER)) : nullptr;
    // A missing module or a manager of another type ends up as a null manager, and any missing
    // input gives null for the whole stage.
    if (!manager || !geometry_properties || !geometry || !geometry_deformed || !surface) return nullptr;
    const uint32_t mode = _ModuleGeometryPackCallbacks_::get_subdivision_mode(object);
    GeometryPackKey key(M::RESOURCE_ID_SURFACE_PROPERTIES);
    // The mode is part of the key because one source collection converts to different property
    // classes in different modes.
    key.add("subdivision_mode", static_cast<int32_t>(mode));

    const unsigned int count = geometry_properties->get_property_count();
    auto output = std::make_unique<GeometryPropertyBundle>(manager);
    output->init_arrays(count);
    const CoreArray<unsigned int>& deformed_geometries = geometry_deformed->get_geometry_indices();
    const CoreArray<unsigned int>& deformed_items = geometry_deformed->get_instance_indices();
    const CoreArray<unsigned int>& rest_geometries = geometry->get_geometry_indices();
    for (unsigned int i = 0; i < count; ++i) {
        const GeometryPropertyCollection* collection = geometry_properties->get_properties()[i];
        // The slot keeps what init_arrays() put there, and the later entries keep their positions.
        if (!collection) continue;
        // Entry i is a scene item of the deformed scene; its surface is that
        // of the rest geometry of the same item.
        const GeometryObject* mesh = nullptr;
        if (i < deformed_geometries.get_count()) {
            // Three lookups lead to the surface. If entry 4 has deformed geometry 1, that geometry
            // has item 6, and item 6 has rest geometry 2, the mesh is surface entry 2. A failed
            // step yields 0xFFFFFFFF, which no unsigned count exceeds, so the checks after it fail
            // as well and the mesh stays null.
            const unsigned int a = deformed_geometries[i];
            const unsigned int b = a < deformed_items.get_count() ? deformed_items[a] : 0xFFFFFFFFu;
            const unsigned int m = b < rest_geometries.get_count() ? rest_geometries[b] : 0xFFFFFFFFu;
            if (m < surface->get_geometry_count()) mesh = surface->get_geometries()[m];
        }
        const CoreString& source_key = geometry_properties->get_property_hash_key(i);
        const SdsMesh* sds = dynamic_cast<const SdsMesh*>(mesh);
        const OsdMesh* osd = mode == 3 ? dynamic_cast<const OsdMesh*>(mesh) : nullptr;
        // Nothing was subdivided for this entry, so the item that already holds the source
        // properties is used again and no new one is made.
        if (!sds && !osd) {
            output->set_property(manager->get_item(source_key), i);
            continue;
        }
        ResourceBundleItem* item = manager->add_item(key.make(source_key), nullptr);
        // The first test skips the lock when the data is already there. The second is needed
        // because another thread may have filled the item while this one waited, and converting
        // again would replace its data.
        if (!item->get_data()) {
            item->lock(SysThreadLockBase::DURATION_MEDIUM);
            if (!item->get_data())
                item->set_data(sds ? convert<SdsMeshProperty>(*collection, *sds, true)
                                   : convert<OsdMeshProperty>(*collection, *osd, false));
            item->unlock();
        }
        output->set_property(item, i);
    }
    return output.release();
}

} // namespace GeometryPackBuilders
