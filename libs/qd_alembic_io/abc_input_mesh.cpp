#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/private/abc_mesh_support.h"
#include "qd_alembic_io/private/abc_property_support.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_polymesh/poly_triangulate.h"

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;
using abc_mesh::MeshKind;

namespace {

constexpr unsigned int kNoGroup = 0xFFFFFFFFu;

CoreString to_core(const std::string& text) { return CoreString(text.c_str(), static_cast<int>(text.size())); }

void set_progress(AppProgressBar* progress, const float& value)
{
    if (progress) progress->set_value(value);
}

// One group per face set, in the library's order; polygons in no set take
// the group "default" (the set of that name when there is one), so that
// they never silently take the first set's material.
template <class SCHEMA>
void read_shading_groups(const SCHEMA& schema, const std::string& object_name, const unsigned int& polygon_count,
                         CoreArray<unsigned int>& groups, CoreArray<CoreString>& names)
{
    std::vector<std::string> sets;
    schema.getFaceSetNames(sets);
    if (sets.empty()) {
        // Every polygon in group 0: one pass over the new storage.
        // (fill_n, not memset: a mesh of no polygons has no storage at all.)
        std::fill_n(abc_mesh::resize_unfilled(groups, polygon_count), polygon_count, 0u);
        names.set_count(1);
        names[0] = "default";
        return;
    }
    std::fill_n(abc_mesh::resize_unfilled(groups, polygon_count), polygon_count, kNoGroup);
    names.set_count(static_cast<unsigned int>(sets.size()));
    unsigned int default_group = kNoGroup;
    for (unsigned int i = 0; i < names.get_count(); ++i) {
        const std::string& name = sets[i];
        names[i] = to_core(name);
        if (name == "default") default_group = i;
        G::IFaceSetSchema::Sample sample;
        const G::IFaceSet set = schema.getFaceSet(name);
        if (set.valid()) set.getSchema().get(sample);
        const G::Int32ArraySamplePtr& faces = sample.getFaces();
        const size_t face_count = faces ? faces->size() : 0;
        if (face_count > polygon_count && core_log_admits(CoreLogHandler::LEVEL_WARNING)) {
            CORE_LOG_WARNING("The object " << object_name.c_str() << "'s shading group " << name.c_str()
                                           << " has an incorrect face count: "
                                           << static_cast<unsigned long long>(face_count) << "/" << polygon_count
                                           << ".\n");
        }
        for (size_t k = 0; k < face_count; ++k) {
            const uint32_t f = static_cast<uint32_t>((*faces)[k]);
            if (f < polygon_count) groups[f] = i;
        }
    }
    bool uncovered = false;
    for (unsigned int p = 0; p < polygon_count && !uncovered; ++p) uncovered = groups[p] == kNoGroup;
    if (!uncovered) return;
    if (default_group == kNoGroup) {
        default_group = names.get_count();
        names.set_count(default_group + 1);
        names[default_group] = "default";
    }
    for (unsigned int p = 0; p < polygon_count; ++p)
        if (groups[p] == kNoGroup) groups[p] = default_group;
}

// A UV parameter's sample: its values widened to the maps' three floats
// and, when it is indexed, its indices, each read straight into an array of
// its own.
struct UvSample {
    CoreArray<RUzuzVec3<float>> values;
    CoreArray<unsigned int> indices;
    bool indexed = false;
    size_t value_count = 0, index_count = 0;
};

// The two floats of each stored UV read into the last two thirds of the
// values' own storage, then moved forward in place into (u, v, 0): no
// sample and no second array. Moving forward never overwrites a value not
// yet moved (value k is read from bytes 4n + 8k on, written to 12k-12k+11).
bool read_uv_values(const Abc::IArrayProperty& property, const Abc::ISampleSelector& selector,
                    CoreArray<RUzuzVec3<float>>& out)
{
    using Value = G::IV2fGeomParam::value_type;
    static_assert(sizeof(Value) == 2 * sizeof(float) && sizeof(RUzuzVec3<float>) == 3 * sizeof(float),
                  "two floats widened to three");
    if (abc_mesh::element_bytes(property.getDataType()) != sizeof(Value)) return false;
    uint64_t count = 0;
    const bool read = property.getInto(
        [&](const Abc::Dimensions& dimensions, const size_t& bytes) -> void* {
            const uint64_t n = dimensions.numPoints();
            if (n > abc_mesh::kMaxCount || bytes != n * sizeof(Value)) return nullptr;
            count = n;
            unsigned char* storage =
                reinterpret_cast<unsigned char*>(abc_mesh::resize_unfilled(out, static_cast<unsigned int>(n)));
            return storage + n * sizeof(float);
        },
        selector);
    if (!read) {
        out.clear();
        return false;
    }
    const unsigned char* stored = reinterpret_cast<const unsigned char*>(out.get_data()) + count * sizeof(float);
    RUzuzVec3<float>* to = out.get_data();
    for (uint64_t k = 0; k < count; ++k) {
        float uv[2];
        std::memcpy(uv, stored + k * sizeof(Value), sizeof uv);
        to[k] = RUzuzVec3<float>(uv[0], uv[1], 0.0f);
    }
    return true;
}

bool read_uv_param(const G::IV2fGeomParam& param, const Abc::ISampleSelector& selector, UvSample& out)
{
    if (!param.valid()) return false;
    if (!read_uv_values(param.getValueProperty(), selector, out.values)) return false;
    out.value_count = out.values.get_count();
    out.index_count = out.value_count;
    if (param.isIndexed()) {
        bool too_large = false;
        if (!abc_mesh::read_array_into(param.getIndexProperty(), selector, out.indices, too_large)) return false;
        out.indexed = true;
        out.index_count = out.indices.get_count();
    }
    return true;
}

// A geometry parameter's values and, when it is indexed, its indices, each
// read straight into its array; false when the parameter is invalid, a read
// fails or an array holds more than kMaxCount elements.
template <class PARAM, class VALUE>
bool read_param_into(const PARAM& param, const Abc::ISampleSelector& selector, CoreArray<VALUE>& values,
                     CoreArray<unsigned int>& indices)
{
    if (!param.valid()) return false;
    bool too_large = false;
    if (!abc_mesh::read_array_into(param.getValueProperty(), selector, values, too_large)) return false;
    if (param.isIndexed() && !abc_mesh::read_array_into(param.getIndexProperty(), selector, indices, too_large))
        return false;
    return !too_large;
}

// The largest of the values (0 for none): four running maxima, so that
// the loop does not wait on one comparison per value.
unsigned int largest_of(const CoreArray<unsigned int>& values)
{
    const unsigned int* v = values.get_data();
    const unsigned int n = values.get_count();
    unsigned int m0 = 0, m1 = 0, m2 = 0, m3 = 0, i = 0;
    for (; i + 4 <= n; i += 4) {
        m0 = v[i] > m0 ? v[i] : m0;
        m1 = v[i + 1] > m1 ? v[i + 1] : m1;
        m2 = v[i + 2] > m2 ? v[i + 2] : m2;
        m3 = v[i + 3] > m3 ? v[i + 3] : m3;
    }
    for (; i < n; ++i) m0 = v[i] > m0 ? v[i] : m0;
    return std::max(std::max(m0, m1), std::max(m2, m3));
}

// The parameter names a value past its values: that set is skipped. The
// first such index is named; the scan for it runs only when one exists.
bool indices_in_range(const CoreArray<unsigned int>& indices, const size_t& value_count, const std::string& object_name,
                      const std::string& parameter)
{
    if (indices.is_empty() || largest_of(indices) < value_count) return true;
    for (const unsigned int& index : indices) {
        if (index < value_count) continue;
        CORE_LOG_WARNING("The object " << object_name.c_str() << "'s parameter " << parameter.c_str()
                                       << " has an index out of range: " << index << "/"
                                       << static_cast<unsigned long long>(value_count) << ".\n");
        return false;
    }
    return true;
}

// Reverses an indexed face-varying map's indices in place, checking them in
// the same pass; false (the indices as read, the warning of the first index
// out of range logged) when one names no value.
bool reverse_checked(CoreArray<unsigned int>& indices, const size_t& value_count, const CoreArray<unsigned int>& counts,
                     const std::string& object_name, const std::string& parameter)
{
    if (indices.is_empty() || abc_mesh::reverse_in_place_largest(counts, indices) < value_count) return true;
    abc_mesh::reverse_in_place(counts, indices);
    return indices_in_range(indices, value_count, object_name, parameter);
}

// The indices of a face-varying map: the parameter's own (indexed, already
// reversed by reverse_checked), or 0 .. count-1, every polygon reversed;
// indices is left empty. The count matches the counts' sum (the callers
// check it).
void reversed_indices(const bool& indexed, CoreArray<unsigned int>& indices, const size_t& count,
                      const CoreArray<unsigned int>& counts, CoreArray<unsigned int>& out)
{
    if (indexed) {
        out.swap(indices);
        indices.clear();
    } else {
        abc_mesh::reversed_identity(counts, abc_mesh::resize_unfilled(out, static_cast<unsigned int>(count)));
    }
}

struct Topology {
    const CoreArray<unsigned int>& counts;
    const CoreArray<unsigned int>& indices;  // already reversed
    uint64_t point_count;
};

// One UV set, per polygon vertex or per point; false when its layout fits
// neither or it names values it does not have.
bool read_uv_set(const G::IV2fGeomParam& param, const Abc::ISampleSelector& selector, const Topology& topology,
                 const std::string& object_name, const CoreString& name, GeometryUvMap& map)
{
    UvSample sample;
    if (!read_uv_param(param, selector, sample)) return false;
    const size_t v = sample.value_count, i = sample.index_count;
    if (v == 0 || i == 0) return false;
    if (i == topology.indices.get_count()) {
        if (sample.indexed && !reverse_checked(sample.indices, v, topology.counts, object_name, param.getName()))
            return false;
        map.m_name = name;
        map.m_values.swap(sample.values);
        reversed_indices(sample.indexed, sample.indices, i, topology.counts, map.m_indices);
        return true;
    }
    if (i != topology.point_count) return false;
    // Per point: every polygon vertex takes the UV of its point.
    map.m_name = name;
    map.m_values.clear();
    map.m_indices.clear();
    if (v != i) return true;
    map.m_values.swap(sample.values);
    map.m_indices = topology.indices;
    return true;
}

// The further UV sets of a compound (arbitrary parameters or the schema's
// own), appended in property order; skip names the primary set's property.
void read_uv_sets_of(const Abc::ICompoundProperty& compound, const char* skip, const Abc::ISampleSelector& selector,
                     const Topology& topology, const std::string& object_name, CoreArray<GeometryUvMap>& uv_maps)
{
    if (!compound.valid()) return;
    const size_t count = compound.getNumProperties();
    for (size_t k = 0; k < count; ++k) {
        const Abc::PropertyHeader* header = compound.getPropertyHeader(k);
        if (!header || !G::isUV(*header)) continue;
        if (skip && header->getName() == skip) continue;
        const G::IV2fGeomParam param(compound, header->getName());
        GeometryUvMap map;
        if (!read_uv_set(param, selector, topology, object_name, to_core(header->getName()), map)) continue;
        const unsigned int at = uv_maps.get_count();
        uv_maps.set_count(at + 1);
        uv_maps[at] = std::move(map);
    }
}

template <class SCHEMA>
void read_uv_maps(const SCHEMA& schema, const Abc::ISampleSelector& selector, const Topology& topology,
                  const std::string& object_name, CoreArray<GeometryUvMap>& uv_maps)
{
    const G::IV2fGeomParam primary = schema.getUVsParam();
    if (primary.valid()) {
        std::string source = G::GetSourceName(primary.getHeader().getMetaData());
        if (source.empty()) source = primary.getName();
        GeometryUvMap map;
        if (read_uv_set(primary, selector, topology, object_name, to_core(source), map)) {
            uv_maps.set_count(1);
            uv_maps[0] = std::move(map);
        }
    }
    read_uv_sets_of(schema.getArbGeomParams(), nullptr, selector, topology, object_name, uv_maps);
    read_uv_sets_of(schema.getPtr(), "uv", selector, topology, object_name, uv_maps);
}

void read_normals(const G::IPolyMeshSchema& schema, const Abc::ISampleSelector& selector, const Topology& topology,
                  const std::string& object_name, CoreArray<GeometryNormalMap>& normal_maps)
{
    const G::IN3fGeomParam param = schema.getNormalsParam();
    CoreArray<RUzuzVec3<float>> values;
    CoreArray<unsigned int> indices;
    if (!read_param_into(param, selector, values, indices)) return;
    const bool indexed = param.isIndexed();
    const size_t value_count = values.get_count();
    const size_t index_count = indexed ? indices.get_count() : value_count;
    // Per point (vertex or varying scope) or per polygon vertex (any other).
    const G::GeometryScope scope = param.getScope();
    const bool per_point = scope == G::kVertexScope || scope == G::kVaryingScope;
    const size_t expected = per_point ? topology.point_count : topology.indices.get_count();
    if (value_count == 0 || index_count != expected) return;
    if (indexed && (per_point ? !indices_in_range(indices, value_count, object_name, param.getName())
                              : !reverse_checked(indices, value_count, topology.counts, object_name, param.getName())))
        return;
    GeometryNormalMap map;
    map.m_name = to_core(param.getName());
    map.m_values.swap(values);
    if (per_point) {
        // Every polygon vertex takes the normal of its point (the topology is already reversed).
        const unsigned int corners = topology.indices.get_count();
        unsigned int* to = abc_mesh::resize_unfilled(map.m_indices, corners);
        for (unsigned int c = 0; c < corners; ++c) to[c] = indexed ? indices[topology.indices[c]] : topology.indices[c];
    } else {
        reversed_indices(indexed, indices, index_count, topology.counts, map.m_indices);
    }
    normal_maps.set_count(1);
    normal_maps[0] = std::move(map);
}

struct MeshOutputs {
    CoreArray<RUzuzVec3<float>>& positions;
    CoreArray<RUzuzVec3<float>>& velocities;
    CoreArray<unsigned int>& vertex_indices;
    CoreArray<unsigned int>& vertex_counts;
    CoreArray<unsigned int>& shading_groups;
    CoreArray<CoreString>& shading_group_names;
    CoreArray<GeometryUvMap>& uv_maps;
    CoreArray<GeometryNormalMap>& normal_maps;
};

void copy_points(const G::P3fArraySamplePtr& points, CoreArray<RUzuzVec3<float>>& out)
{
    const size_t n = points ? points->size() : 0;
    out.set_count(static_cast<unsigned int>(n));
    for (unsigned int k = 0; k < out.get_count(); ++k) {
        const G::V3f& p = (*points)[k];
        out[k] = RUzuzVec3<float>(p[0], p[1], p[2]);
    }
}

// A mesh sample's arrays, each in an array of its own until the outputs
// take it by a swap.
struct MeshArrays {
    CoreArray<RUzuzVec3<float>> positions, velocities;
    CoreArray<unsigned int> counts, indices;
    bool points_too_large = false;    // positions or velocities past kMaxCount
    bool topology_too_large = false;  // counts or indices past kMaxCount
};

// An array of the schema's compound as the schema's get reads it (absent:
// empty; stored with another type: empty, with its message to the schema's
// handler), straight into out.
template <class T>
void read_schema_array(const Abc::ICompoundProperty& compound, const char* name, const Abc::DataType& type,
                       const Abc::ISampleSelector& selector, Abc::ErrorHandler& handler, const char* context,
                       CoreArray<T>& out, bool& too_large)
{
    out.clear();
    const Abc::PropertyHeader* header = compound.getPropertyHeader(name);
    if (!header) return;
    if (!header->isArray() || header->getDataType() != type) {
        handler(std::string("\"") + name + "\" is not an array of its schema type", context);
        return;
    }
    abc_mesh::read_array_into(Abc::IArrayProperty(compound, name), selector, out, too_large);
}

// What IPolyMeshSchema::get reads, in its order and with its checks and
// messages, each array read once into its own array (no sample between).
void read_arrays(const G::IPolyMeshSchema& schema, const Abc::ISampleSelector& selector, MeshArrays& arrays)
{
    if (!schema.valid()) return;
    namespace Util = Alembic::Util;
    const char* context = "IPolyMeshSchema::get";
    const Abc::ICompoundProperty& c = schema.getPtr();
    Abc::ErrorHandler& handler = schema.getErrorHandler();
    const Abc::DataType v3f(Util::kFloat32POD, 3), int32(Util::kInt32POD);
    read_schema_array(c, "P", v3f, selector, handler, context, arrays.positions, arrays.points_too_large);
    read_schema_array(c, ".faceIndices", int32, selector, handler, context, arrays.indices, arrays.topology_too_large);
    read_schema_array(c, ".faceCounts", int32, selector, handler, context, arrays.counts, arrays.topology_too_large);
    read_schema_array(c, ".velocities", v3f, selector, handler, context, arrays.velocities, arrays.points_too_large);
    const Abc::PropertyHeader* bounds = c.getPropertyHeader(".selfBnds");
    if (!bounds) return;
    if (!bounds->isScalar() || bounds->getDataType() != Abc::DataType(Util::kFloat64POD, 6)) {
        handler("\".selfBnds\" is not a scalar of its schema type", context);
        return;
    }
    std::array<double, 6> box{};
    Abc::IScalarProperty(c, ".selfBnds").get(box.data(), selector);
}

// A subdivision mesh's arrays from its schema's sample, copied.
void read_arrays(const G::ISubDSchema& schema, const Abc::ISampleSelector& selector, MeshArrays& arrays)
{
    G::ISubDSchema::Sample sample;
    schema.get(sample, selector);
    const G::P3fArraySamplePtr& points = sample.getPositions();
    const G::V3fArraySamplePtr& velocities = sample.getVelocities();
    if ((points && points->size() > abc_mesh::kMaxCount) ||
        (velocities && velocities->size() > abc_mesh::kMaxCount)) {
        arrays.points_too_large = true;
        return;
    }
    copy_points(points, arrays.positions);
    copy_points(velocities, arrays.velocities);
    const auto take = [&](const G::Int32ArraySamplePtr& from, CoreArray<unsigned int>& to) {
        if (!from) return;
        if (from->size() > abc_mesh::kMaxCount) {
            arrays.topology_too_large = true;
            return;
        }
        // The same bits, taken as unsigned.
        to.copy_from(reinterpret_cast<const unsigned int*>(from->get()), static_cast<unsigned int>(from->size()));
    };
    take(sample.getFaceCounts(), arrays.counts);
    take(sample.getFaceIndices(), arrays.indices);
}

// Reads the sample of a schema object; false for broken topology (logged).
// The object goes to the handle once read.
template <class OBJECT>
bool read_mesh(std::unique_ptr<OBJECT> object, const AbcInputArchiveHandle::ObjectType& type,
               AbcInputArchiveHandle& handle, const CoreString& name, const double& time, MeshOutputs& out,
               CoreVector<CoreString>& property_names, AppProgressBar* progress)
{
    const auto& schema = object->getSchema();
    if (schema.getNumSamples() == 0) return true;
    const Abc::ISampleSelector selector(time, Abc::ISampleSelector::kNearIndex);
    MeshArrays arrays;
    read_arrays(schema, selector, arrays);
    set_progress(progress, 0.0f);
    if (arrays.points_too_large) {
        abc_mesh::log_corrupted(handle.get_filenames());
        return false;
    }
    const uint64_t point_count = arrays.positions.get_count();
    out.positions.swap(arrays.positions);
    out.velocities.swap(arrays.velocities);
    set_progress(progress, 0.3f);
    if (arrays.topology_too_large || !abc_mesh::take_topology(arrays.counts, arrays.indices, point_count,
                                                              out.vertex_counts, out.vertex_indices)) {
        abc_mesh::log_corrupted(handle.get_filenames());
        return false;
    }
    set_progress(progress, 0.6f);
    const std::string& object_name = object->getName();
    read_shading_groups(schema, object_name, out.vertex_counts.get_count(), out.shading_groups,
                        out.shading_group_names);
    const Topology topology{out.vertex_counts, out.vertex_indices, point_count};
    if constexpr (std::is_same_v<OBJECT, G::IPolyMesh>)
        read_normals(schema, selector, topology, object_name, out.normal_maps);
    read_uv_maps(schema, selector, topology, object_name, out.uv_maps);
    // The names are read from the object in hand, not looked up again.
    const Abc::IObject& found = *object;
    handle.set_object(object.release(), type);
    abc_props::get_found_property_names(handle, found, name, property_names);
    set_progress(progress, 1.0f);
    return true;
}

// Opened on the found object itself, which keeps the archive's quiet
// policy (reopening it by name below an invalid parent would throw).
template <class OBJECT>
std::unique_ptr<OBJECT> open_schema_object(const Abc::IObject& object)
{
    return std::make_unique<OBJECT>(object);
}

}  // namespace

bool AbcInput::load_mesh(const AbcFileList& files, const CoreString& object, const double& time,
                         CoreArray<RUzuzVec3<float>>& positions, CoreArray<RUzuzVec3<float>>& velocities,
                         CoreArray<unsigned int>& vertex_indices, CoreArray<unsigned int>& vertex_counts,
                         CoreArray<unsigned int>& shading_groups, CoreArray<CoreString>& shading_group_names,
                         CoreArray<GeometryUvMap>& uv_maps, CoreArray<GeometryNormalMap>& normal_maps,
                         CoreVector<CoreString>& property_names, AppProgressBar* progress)
{
    try {
        abc_mesh::ArchiveUse use(files);
        if (!use.valid()) return false;
        const abc_reader::HandleLock lock(use.handle());
        Abc::IObject found;
        if (!AbcInternal::get_object_by_full_name(use.top(), object, found)) return false;
        MeshOutputs out{positions,     velocities,          vertex_indices, vertex_counts,
                        shading_groups, shading_group_names, uv_maps,        normal_maps};
        switch (abc_mesh::kind_of(found)) {
        case MeshKind::POLYMESH:
            return read_mesh(open_schema_object<G::IPolyMesh>(found), AbcInputArchiveHandle::OBJECT_TYPE_POLYMESH,
                             use.handle(), object, time, out, property_names, progress);
        case MeshKind::SUBDIV:
            return read_mesh(open_schema_object<G::ISubD>(found), AbcInputArchiveHandle::OBJECT_TYPE_SUBDIV_MESH,
                             use.handle(), object, time, out, property_names, progress);
        default: return false;
        }
    } catch (const std::bad_alloc&) {
        CORE_LOG_ERROR("Not enough memory to load the mesh '" << object << "'\n");
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// Copies the creases; false when the sample has none, or they are broken
// (logged).
bool read_creases(const G::ISubDSchema::Sample& sample, const AbcFileList& files, CoreArray<int>& crease_indices,
                  CoreArray<int>* crease_lengths, CoreArray<float>& crease_sharpnesses)
{
    const G::Int32ArraySamplePtr& indices = sample.getCreaseIndices();
    const G::Int32ArraySamplePtr& lengths = sample.getCreaseLengths();
    const G::FloatArraySamplePtr& sharpnesses = sample.getCreaseSharpnesses();
    if (!indices || !sharpnesses || (crease_lengths && !lengths)) return false;
    const size_t point_count = sample.getPositions() ? sample.getPositions()->size() : 0;
    bool sound = indices->size() <= abc_mesh::kMaxCount && sharpnesses->size() <= abc_mesh::kMaxCount;
    if (sound && lengths) {
        uint64_t sum = 0;
        sound = abc_mesh::sum_counts(lengths->get(), lengths->size(), sum) && sum == indices->size();
    }
    for (size_t k = 0; sound && k < indices->size(); ++k) sound = static_cast<uint32_t>((*indices)[k]) < point_count;
    if (!sound) {
        abc_mesh::log_corrupted(files);
        return false;
    }
    crease_indices.copy_from(indices->get(), static_cast<unsigned int>(indices->size()));
    if (crease_lengths) crease_lengths->copy_from(lengths->get(), static_cast<unsigned int>(lengths->size()));
    crease_sharpnesses.copy_from(sharpnesses->get(), static_cast<unsigned int>(sharpnesses->size()));
    return true;
}

bool load_creases(const AbcFileList& files, const CoreString& object, const double& time,
                  CoreVector<CoreString>& property_names, CoreArray<int>& crease_indices,
                  CoreArray<int>* crease_lengths, CoreArray<float>& crease_sharpnesses)
{
    try {
        abc_mesh::ArchiveUse use(files);
        if (!use.valid()) return false;
        const abc_reader::HandleLock lock(use.handle());
        Abc::IObject found;
        if (!AbcInternal::get_object_by_full_name(use.top(), object, found)) return false;
        if (abc_mesh::kind_of(found) != MeshKind::SUBDIV) return false;
        std::unique_ptr<G::ISubD> subdiv = open_schema_object<G::ISubD>(found);
        const G::ISubDSchema& schema = subdiv->getSchema();
        if (schema.getNumSamples() == 0) return true;
        G::ISubDSchema::Sample sample;
        schema.get(sample, Abc::ISampleSelector(time, Abc::ISampleSelector::kNearIndex));
        if (!read_creases(sample, files, crease_indices, crease_lengths, crease_sharpnesses)) return false;
        use.handle().set_object(subdiv.release(), AbcInputArchiveHandle::OBJECT_TYPE_SUBDIV_MESH);
        AbcInput::get_property_names(use.handle(), object, property_names);
        return true;
    } catch (const std::bad_alloc&) {
        CORE_LOG_ERROR("Not enough memory to load the creases of '" << object << "'\n");
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool AbcInput::load_mesh_subdiv(const AbcFileList& files, const CoreString& object, const double& time,
                                CoreVector<CoreString>& property_names, CoreArray<int>& crease_indices,
                                CoreArray<float>& crease_sharpnesses)
{
    return load_creases(files, object, time, property_names, crease_indices, nullptr, crease_sharpnesses);
}

bool AbcInput::load_mesh_subdiv(const AbcFileList& files, const CoreString& object, const double& time,
                                CoreVector<CoreString>& property_names, CoreArray<int>& crease_indices,
                                CoreArray<int>& crease_lengths, CoreArray<float>& crease_sharpnesses)
{
    return load_creases(files, object, time, property_names, crease_indices, &crease_lengths, crease_sharpnesses);
}
