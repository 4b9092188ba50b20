// The extra mesh properties of a bundle's items: per item a shared
// collection of properties that know their sampling, type and size, whose
// values are read from the file only when the renderer first asks for a
// time sample.
#include <cstdint>
#include <cstring>
#include <memory>

#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_scene/abc_bundle.h"
#include "qd_alembic_scene/private/abc_bundle_load_data.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_geom/geometry_property_collection.h"
#include "qd_of/of_app.h"
#include "qd_of/of_object.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/poly_mesh_property.h"
#include "qd_polymesh/poly_triangulate.h"
#include "qd_resources/resource_bundle.h"

namespace {

// What a property needs to read one of its samples later.
class AbcBundleLoadPropertyDataInfo : public GeometryProperty::LoadDataInfo {
public:
    // The four pointers are borrowed: the loaders dereference them whenever a sample is asked for,
    // long after the code that built the record has returned, so each target must still exist
    // then.
    OfObject* m_object = nullptr;
    GeometryPropertyCollection* m_collection = nullptr;
    PolyMeshProperty* m_property = nullptr;
    const PolyMesh* m_mesh = nullptr;
    AbcFileList m_file_list;
    CoreString m_object_name;
    // make_properties treats index types below 13 as an indexed parameter, so this default sits
    // just outside that range.
    ResourceProperty::Type m_index_type = ResourceProperty::Type(13);
    // Turns a sample number into the time to read from the file. The property has a sampling of
    // its own, and the loaders use the same sample number for both, so the two must agree entry by
    // entry.
    RUzuzTimeSampling m_file_sampling;
    // The stored scope of an indexed parameter: it tells how its indices
    // map onto the mesh.
    uint32_t m_scope = AbcInput::SCOPE_UNKNOWN;
};

struct DeleteProperty {
    void operator()(ResourceProperty* property) const { std::default_delete<ResourceProperty>()(property); }
};
// Holds loaded data until PolyMeshProperty::init accepts it; on an early return or a refusal the
// destructor frees it.
typedef std::unique_ptr<ResourceProperty, DeleteProperty> OwnedProperty;

// The archive handle and the progress bar of one sample's read.
class SampleRead {
public:
    // The bar is created only for a valid archive and a non-null object, so bar() may be null and
    // goes to the load calls as it is. The label reads like "Loading 'files:object.property'".
    explicit SampleRead(const AbcBundleLoadPropertyDataInfo& info)
        : m_archive(AbcInput::get_archive(info.m_file_list))
    {
        if (!m_archive->is_archive_valid() || !info.m_object) return;
        CoreString label("Loading '");
        label += info.m_file_list.to_string();
        label += ":";
        label += info.m_object_name;
        label += ".";
        label += info.m_property->get_name();
        label += "'";
        m_bar = info.m_object->get_application().create_progress_bar(label, true, false);
    }
    ~SampleRead() { close(); }
    SampleRead(const SampleRead&) = delete;
    SampleRead& operator=(const SampleRead&) = delete;

    // Ask before close(), which resets the archive this dereferences; the same holds for handle().
    bool is_valid() const { return m_archive->is_archive_valid(); }
    AbcInputArchiveHandle& handle() { return *m_archive; }
    AppProgressBar* bar() const { return m_bar; }
    // The loaders call this as soon as the file has been read, so that the bar and the archive
    // handle are not held while the values are processed. The destructor calls it again, and
    // clearing m_bar keeps destroy() from running twice.
    void close()
    {
        if (m_bar) m_bar->destroy();
        m_bar = nullptr;
        m_archive.reset();
    }

private:
    AbcBundleArchive m_archive;
    AppProgressBar* m_bar = nullptr;  // the application's
};

// Copying the bytes with memcpy makes no demand on the alignment of the address and keeps within
// the aliasing rules, whatever buffer the value lies in.
template <class T>
long long read_as(const void* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return static_cast<long long>(value);
}

// The loaded indices laid onto the mesh's corners: face-varying ones follow
// the mesh's reversed polygons, per-vertex ones go through the mesh's own
// corners, uniform and constant ones stay in their order. False for an
// array whose length does not fit its scope.
bool mesh_indices(const AbcBundleLoadPropertyDataInfo& info, const ResourceProperty& loaded,
                  CoreArray<unsigned int>& indices)
{
    // Each item must be exactly one number, since the loop below reads a single value at each
    // item's address.
    if (!loaded.is_homogeneous() || loaded.get_values_per_item() != 1 || !loaded.get_values()) return false;
    const unsigned int n = loaded.get_item_count();
    const PolyMesh& mesh = *info.m_mesh;
    const unsigned int f = mesh.get_polygon_index_count();
    indices.set_count(n);
    for (unsigned int i = 0; i < n; ++i) {
        long long value = -1;
        const void* at = loaded.get_value(i);
        switch (loaded.get_value_type()) {
        case ResourceProperty::INT_8: value = read_as<int8_t>(at); break;
        case ResourceProperty::UINT_8: value = read_as<uint8_t>(at); break;
        case ResourceProperty::INT_16: value = read_as<int16_t>(at); break;
        case ResourceProperty::UINT_16: value = read_as<uint16_t>(at); break;
        case ResourceProperty::INT_32: value = read_as<int32_t>(at); break;
        case ResourceProperty::UINT_32: value = read_as<uint32_t>(at); break;
        case ResourceProperty::INT_64: value = read_as<int64_t>(at); break;
        case ResourceProperty::UINT_64: {
            // read_as returns a signed number, so a stored value with its top bit set arrives
            // negative; converting back to uint64_t restores it before the comparison. A stored
            // 4294967296 exceeds the limit and becomes -1, which the line after the switch turns
            // into 0xFFFFFFFF.
            const uint64_t u = read_as<uint64_t>(at);
            value = u > 0xFFFFFFFFull ? -1 : static_cast<long long>(u);
            break;
        }
        // A type that is not one of these integers cannot serve as an index, so the whole array is
        // refused.
        default: return false;
        }
        // Out of the values' range: the evaluators give nothing for it.
        indices[i] = value < 0 || value > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<unsigned int>(value);
    }
    CoreArray<unsigned int> counts;
    // The scope decides both the length the array must have and whether it is reordered. Cases
    // that return inside the switch skip the reversal at the end; those that break go through it.
    switch (info.m_scope) {
    case AbcInput::SCOPE_CONSTANT: return n == 1;
    case AbcInput::SCOPE_UNIFORM: return n == mesh.get_polygon_count();
    case AbcInput::SCOPE_VARYING:
    case AbcInput::SCOPE_VERTEX: {
        // One index per vertex is expected here and is expanded to one per corner. With indices
        // {5, 6, 7} and corners {0, 2, 1} the result is {5, 7, 6}. The corners come from the mesh
        // already in its own order, so returning from this case without the reversal is required:
        // reversing again would undo the match.
        if (n != mesh.get_vertex_count()) return false;
        CoreArray<unsigned int> corners;
        mesh.get_polygon_vertex_indices(corners);
        CoreArray<unsigned int> per_corner(corners.get_count());
        per_corner.set_count(corners.get_count());
        for (unsigned int c = 0; c < corners.get_count(); ++c)
            per_corner[c] = corners[c] < n ? indices[corners[c]] : 0xFFFFFFFFu;
        indices = std::move(per_corner);
        return true;
    }
    case AbcInput::SCOPE_FACE_VARYING:
        if (n != f) return false;
        break;
    default:
        // With an unknown scope the length has to decide. A single index counts as constant,
        // unless the mesh has exactly one corner; otherwise the array must have one index per
        // corner and is reversed like a face-varying one.
        if (n == 1 && n != f) return true;
        if (n != f) return false;
        break;
    }
    // The counts mark where each polygon's run of corners begins and ends, so the reordering stays
    // inside a polygon.
    mesh.get_polygon_vertex_count(counts);
    reverse_poly_order(counts, indices);
    return true;
}

// Deferred loader for a parameter stored as indices plus values. It turns the sample number into a
// file time, loads both arrays, gives the property its indices if it has none yet, then hands over
// the values of this sample. On failure it returns without setting the sample.
void load_bundle_indexed_property(const unsigned int& sample, GeometryProperty::LoadDataInfo* data)
{
    AbcBundleLoadPropertyDataInfo& info = *static_cast<AbcBundleLoadPropertyDataInfo*>(data);
    SampleRead read(info);
    if (!read.is_valid()) return;
    if (sample >= info.m_file_sampling.get_sample_count()) return;
    const double t = info.m_file_sampling.get_sample_time(sample);
    AbcInput::CompoundPropertyLoad load;
    const bool loaded = AbcInput::load_compound_property(read.handle(), info.m_object_name, info.m_property->get_name(),
                                                         info.m_index_type, info.m_property->get_value_type(), t,
                                                         load, read.bar());
    read.close();
    // Both raw results are owned from here on, before the check below, so that if just one of them
    // was loaded it is still freed on return.
    OwnedProperty indices(load.indices), values(load.values);
    const CoreString& name = info.m_property->get_name();
    if (!loaded || !values || !indices) {
        CORE_LOG_WARNING("GeometryPackAlembic: failed to load indexed mesh property '" << name << "' at time = " << t
                                                                                        << ".\n");
        return;
    }
    // Indices belong to the property as a whole, not to a sample: the first sample that gets this
    // far sets them, and later samples add only their values.
    if (!info.m_property->has_indices()) {
        CoreArray<unsigned int> laid;
        if (!mesh_indices(info, *indices, laid)) {
            CORE_LOG_WARNING("GeometryPackAlembic: indexed mesh property '"
                             << name << "' has " << indices->get_item_count()
                             << " indices, which do not fit its mesh, at time = " << t << ".\n");
            return;
        }
        info.m_property->init_indices(laid);
    }
    // A true result means the property has taken the values, so ownership is released without
    // deleting; on false the pointer keeps them and frees them at the end of the function.
    if (info.m_property->init(sample, values.get())) {
        (void)values.release();
        // The collection grows after it was built, each time a sample is read, so it has to
        // announce its new memory use here.
        info.m_collection->advert_memory_changed();
    } else {
        CORE_LOG_WARNING("GeometryPackAlembic: failed to load indexed mesh property '" << name << "' data at time = "
                                                                                        << t << ".\n");
    }
}

// Deferred loader for a property without separate indices. It follows the same steps as the
// indexed one, but may first regroup per-vertex values that outnumber the vertices.
void load_bundle_plain_property(const unsigned int& sample, GeometryProperty::LoadDataInfo* data)
{
    AbcBundleLoadPropertyDataInfo& info = *static_cast<AbcBundleLoadPropertyDataInfo*>(data);
    SampleRead read(info);
    if (!read.is_valid()) return;
    if (sample >= info.m_file_sampling.get_sample_count()) return;
    const double t = info.m_file_sampling.get_sample_time(sample);
    const CoreString& name = info.m_property->get_name();
    OwnedProperty values(AbcInput::load_property(read.handle(), info.m_object_name, name,
                                                 info.m_property->get_value_type(), t, read.bar()));
    read.close();
    if (values && info.m_property->get_type() == PolyMeshProperty::TYPE_VERTEX) {
        const unsigned int v = info.m_mesh->get_vertex_count();
        const unsigned int e = values->get_item_count();
        // More items than vertices suggests that each vertex's values were stored as separate
        // items. For 8 vertices and 24 items this asks remap for 3 items per vertex over 8
        // vertices. The test v > 0 also guards the division. If remap returns false nothing is
        // logged here, and the values still go to init below.
        if (v > 0 && e > v) {
            // Taken before remap, because the warning prints the old and the new number of values
            // per item.
            const unsigned int before = values->get_values_per_item();
            if (values->remap(e / v, v)) {
                CORE_LOG_WARNING("GeometryPackAlembic: property \"" << values->get_name() << "\" was remapped from ["
                                 << e << "][" << before << "] to [" << v << "][" << values->get_values_per_item()
                                 << "] to match vertex count (in object \"" << info.m_object_name
                                 << "\" from file \"" << info.m_file_list.to_string() << "\").\n");
            }
        }
    }
    if (info.m_property->init(sample, values.get())) {
        (void)values.release();
        info.m_collection->advert_memory_changed();
    } else {
        CORE_LOG_WARNING("GeometryPackAlembic: failed to load mesh plain property '" << name << "' at time " << t
                                                                                      << ".\n");
    }
}

// Items whose keys are equal share one collection. With anim_type 0 the time is left out, so every
// requested time finds the same entry; otherwise each time gets its own.
CoreString collection_key(const AbcFileList& files, const CoreString& item_name, const int& anim_type,
                          const double& time)
{
    CoreString key("ABC:Prop:");
    key += files.to_string();
    key += ":";
    key += item_name;
    if (anim_type != 0) {
        key += ":";
        key += time;
    }
    return key;
}

// The deferred properties of one mesh; none when the infos cannot be had.
void make_properties(AbcInputArchiveHandle& handle, OfObject& object, GeometryPropertyCollection& collection,
                     const PolyMesh& mesh, const AbcFileList& files, const CoreString& item_name,
                     const int& anim_type, const double& time, const double& start, const double& end,
                     const double& range_start, const double& range_end, CoreArray<GeometryProperty*>& list)
{
    const double period = range_end - range_start;
    // An end before the start means that the interval runs past the end of the range and continues
    // at its beginning. With a range of 0 to 10, a start of 9.5 and an end of 0.5, the infos are
    // read for 9.5 to 10 and for 0 to 0.5.
    const bool wraps = end < start;
    CoreVector<AbcInput::PropertyInfo> infos, wrapped;
    if (wraps) {
        // The two parts are paired by position further down, so differing counts would index past
        // the shorter list or leave entries unpaired; in that case no properties are made.
        if (!AbcInput::get_properties_info(handle, item_name, start, range_end, infos) ||
            !AbcInput::get_properties_info(handle, item_name, range_start, end, wrapped) ||
            infos.get_count() != wrapped.get_count())
            return;
    } else if (!AbcInput::get_properties_info(handle, item_name, start, end, infos)) {
        return;
    }
    const unsigned int v = mesh.get_vertex_count(), p = mesh.get_polygon_count(), f = mesh.get_polygon_index_count();
    for (unsigned int j = 0; j < infos.get_count(); ++j) {
        const AbcInput::PropertyInfo& info = infos[j];
        const AbcInput::PropertyInfo* second = wraps ? &wrapped[j] : nullptr;
        unsigned int count = 0;
        RUzuzTimeSampling sampling, file_sampling;
        // Fills count and both samplings. The first sampling goes to the property, the file one to
        // the load record, where the loader uses it to find the time to read.
        AbcInput::compute_time_sampling(info.values, time, end, period, anim_type != 2, count, sampling,
                                        file_sampling, second ? &second->values : nullptr);
        AbcInput::PolyMeshPropertyType type = AbcInput::POLYMESH_PROPERTY_CONSTANT;
        bool indexed = false;
        unsigned int size = 0;
        // Skips just this property when no mesh type fits its count and scope; the others are
        // still made.
        if (!AbcInput::get_mesh_property_type(v, p, f, info, count, type, indexed, size)) continue;
        const bool parameter = info.indices.value_type < 13;
        // Per-vertex indices are laid onto the corners when read.
        if (parameter && (info.scope == AbcInput::SCOPE_VERTEX || info.scope == AbcInput::SCOPE_VARYING)) size = f;
        // The loaders look the data up in the file by the property's own name, so it must be the
        // parameter's name for indexed data and the value array's name for plain data. For
        // per-vertex indices, size was set to the corner count, the length that mesh_indices
        // produces: 24 for a cube with 8 vertices.
        auto property = std::make_unique<PolyMeshProperty>(
            mesh, static_cast<PolyMeshProperty::Type>(type), static_cast<ResourceProperty::Type>(info.values.value_type),
            count, info.values.extent, size, parameter ? info.name : info.values.name, sampling, true);
        // The values stay in file order when they are loaded later; the mesh's reversed polygons
        // are matched by reversing an identity index list once, here, rather than the values of
        // each sample.
        if (indexed) {
            CoreArray<unsigned int> identity(count);
            identity.set_count(count);
            for (unsigned int i = 0; i < count; ++i) identity[i] = i;
            CoreArray<unsigned int> counts;
            mesh.get_polygon_vertex_count(counts);
            reverse_poly_order(counts, identity);
            property->init_indices(identity);
        }
        auto record = std::make_unique<AbcBundleLoadPropertyDataInfo>();
        record->m_object = &object;
        record->m_collection = &collection;
        record->m_property = property.get();
        record->m_mesh = &mesh;
        record->m_file_list = files;
        record->m_object_name = item_name;
        record->m_index_type = static_cast<ResourceProperty::Type>(info.indices.value_type);
        record->m_file_sampling = file_sampling;
        record->m_scope = info.scope;
        // The record goes with the property and points back to it. The loader chosen here must
        // match the kind of data, since the plain one reads no indices.
        property->set_deferred_loading(parameter ? &load_bundle_indexed_property : &load_bundle_plain_property,
                                       record.release());
        list.set_count(list.get_count() + 1);
        // From here the list holds the raw pointer: the caller deletes the entries if a later
        // property throws, and otherwise passes them to the collection.
        list[list.get_count() - 1] = property.release();
    }
}

} // namespace

// Gives each named item its collection, building those the manager does not hold yet. Only
// property infos are read here; values wait for the deferred loaders, which keep pointers to the
// object and to the bundle's meshes.
void AbcSceneBundleIO::load_geometry_pack_properties(ResourceBundleManager& manager, OfObject& object,
                                                     GeometryPropertyBundle* properties,
                                                     const GeometryAlembicBundle* bundle, const AbcFileList& files,
                                                     const double& time, const double& start, const double& end,
                                                     const double& range_start, const double& range_end,
                                                     AppProgressBar*)
{
    AbcBundleArchive archive(AbcInput::get_archive(files));
    if (!archive->is_archive_valid() || !properties || !bundle) return;
    const unsigned int n = bundle->get_items_count();
    properties->init_arrays(n);
    const CoreArray<unsigned int>& geometry_indices = bundle->get_geometry_indices();
    for (unsigned int i = 0; i < n; ++i) {
        const CoreString& name = bundle->get_item_name(i);
        // An unnamed item has nothing to look up in the file; its slot stays as init_arrays left
        // it.
        if (name.is_empty()) continue;
        const unsigned int g = geometry_indices[i];
        // A geometry index at or beyond the geometry count marks an item without geometry. It is
        // keyed as unanimated and gets an empty collection.
        const bool has_geometry = g < bundle->get_geometry_count();
        const int anim_type = has_geometry ? bundle->get_geometry_anim_type(g) : 0;
        const CoreString key = collection_key(files, name, anim_type, time);
        ResourceBundleItem* item = manager.add_item(key, nullptr);
        // The first test avoids the lock for an item that is already filled. The second is needed
        // because another thread may have filled it while this one waited for the lock.
        if (!item->get_data()) {
            SysThreadLockGuard<ResourceBundleItem> lock(*item, SysThreadLockBase::DURATION_MEDIUM);
            if (!item->get_data()) {
                auto collection = std::make_unique<GeometryPropertyCollection>();
                CoreArray<GeometryProperty*> list;
                const GeometryObject* geometry = has_geometry ? bundle->get_geometries()[g] : nullptr;
                // Other kinds of geometry skip this step, but their empty collection is still
                // stored, so later calls find data and do not try again.
                if (geometry && geometry->is_kindof(PolyMesh::class_info())) {
                    try {
                        make_properties(*archive, object, *collection, *static_cast<const PolyMesh*>(geometry), files,
                                        name, anim_type, time, start, end, range_start, range_end, list);
                    } catch (...) {
                        // The list does not own its entries, so they are deleted by hand. The item
                        // added above is then released under its key, and the exception goes on to
                        // the caller.
                        for (GeometryProperty* made : list) std::default_delete<GeometryProperty>()(made);
                        manager.release_item(key);
                        throw;
                    }
                }
                collection->set(list);
                // Stored last, once the collection is complete, because other threads test
                // get_data() without holding the lock.
                item->set_data(collection.release());
            }
        }
        properties->set_property(item, i);
    }
}
