// SdsMeshProperty: binding, per-sample records, the lazy index data and the
// checks that keep evaluation inside the values it reads.

#include "qd_subdiv/sds_mesh_property.h"

#include <algorithm>

#include "qd_polymesh/poly_mesh.h"
#include "qd_subdiv/sds_mesh.h"
#include "private/sds_mesh_property_access.h"
#include "private/sds_property_values.h"

CORE_IMPLEMENT_CLASS(SdsMeshProperty, GeometryProperty)

namespace {

// Registered when the library is loaded.
const CoreClassInfo& s_registered = SdsMeshProperty::class_info();

// Deep copy that keeps null as null; the result owns the new property.
std::unique_ptr<ResourceProperty> clone(const std::unique_ptr<ResourceProperty>& p)
{
    return p ? std::unique_ptr<ResourceProperty>(p->get_copy()) : nullptr;
}

}  // namespace

// Keeps only pointers to the mesh and the source property, so both must outlive this object. The
// counts passed to the base class are the source's, and init_indices replaces them when the mesh
// is subdivided. Sample records start out empty, one per time sample.
SdsMeshProperty::SdsMeshProperty(const SdsMesh& mesh, const PolyMeshProperty& property)
    : GeometryProperty(property.get_name(), property.get_time_sampling(), property.get_value_type(),
                       property.get_value_count(), property.get_value_extent(), property.get_index_count()),
      m_poly_property(&property), m_mesh(&mesh), m_samples(property.get_time_sampling().get_sample_count())
{
    (void)s_registered;
    const PropertyCallbacks callbacks = SdsMeshPropertyAccess::callbacks(property.get_type(), get_value_type());
    set_evaluate_callbacks(callbacks.integer, callbacks.real);
}

// Clones what each sample owns and keeps sharing what it borrows, namely the source property, the
// mesh and any values not owned by the record.
SdsMeshProperty::SdsMeshProperty(const SdsMeshProperty& other)
    : GeometryProperty(other), m_poly_property(other.m_poly_property), m_mesh(other.m_mesh),
      m_samples(other.m_samples.size()), m_index_space(other.m_index_space)
{
    for (size_t s = 0; s < m_samples.size(); ++s) {
        const SampleData& from = other.m_samples[s];
        SampleData& to = m_samples[s];
        to.m_owned_values = clone(from.m_owned_values);
        to.m_bezier_corners = clone(from.m_bezier_corners);
        // When the values are owned, the view must move to the new clone; copying the pointer
        // would leave it on the other object's storage and dangling once that is destroyed.
        to.m_values = from.m_owned_values ? to.m_owned_values.get() : from.m_values;
    }
}

SdsMeshProperty::~SdsMeshProperty() = default;

// Borrowed sample values are left out, because their owner accounts for them.
unsigned long long SdsMeshProperty::get_memory_size() const
{
    unsigned long long size = sizeof(SdsMeshProperty);
    for (const SampleData& record : m_samples) {
        if (record.m_owned_values) size += record.m_owned_values->get_memory_size();
        if (record.m_bezier_corners) size += record.m_bezier_corners->get_memory_size();
    }
    return size;
}

bool SdsMeshProperty::has_indices() const { return m_poly_property->has_indices(); }

const PolyMeshProperty::Type& SdsMeshProperty::get_type() const { return m_poly_property->get_type(); }

bool SdsMeshProperty::need_indices_init() const { return has_indices() && m_index_space.is_pending(); }

// A property without indices has nothing to build and succeeds at once. Otherwise init_indices
// runs through the index space, which tracks whether the work is still pending.
bool SdsMeshProperty::ensure_indices() const
{
    if (!has_indices()) return true;
    return m_index_space.ensure([this] { return init_indices(); });
}

// May trigger the index build, because the count after subdivision is known only then. If the
// build fails, the source's count stays, as init_indices writes the counts only after its last
// check.
const unsigned int& SdsMeshProperty::get_value_count() const
{
    if (need_indices_init()) ensure_indices();
    return m_value_count;
}

const unsigned int& SdsMeshProperty::get_index_count() const
{
    if (need_indices_init()) ensure_indices();
    return m_index_count;
}

const CoreBasicArray<unsigned int>& SdsMeshProperty::get_indices() const
{
    if (need_indices_init()) ensure_indices();
    return m_index_space.get_indices();
}

// Constant properties just copy the source indices. Vertex properties get a topology of their own,
// since their indices can split vertices that the positions share. Everything is built in locals
// and handed to the index space at the end, so a failure part way leaves no half-built topology
// behind. Other types return false.
bool SdsMeshProperty::init_indices() const
{
    const CoreBasicArray<unsigned int>& source = m_poly_property->get_indices();
    switch (get_type()) {
    case PolyMeshProperty::TYPE_CONSTANT: m_index_space.m_indices.copy_from(source); return true;
    case PolyMeshProperty::TYPE_VERTEX: break;
    default: return false;
    }
    const SdsMeshBase* base = m_mesh->get_base_mesh();
    if (!base) return false;

    // One index per polygon corner, each below the source's value count.
    CoreArray<unsigned int> counts;
    m_poly_property->get_mesh().get_polygon_vertex_count(counts);
    CoreArray<unsigned int> starts(counts.get_count());
    // Summed in 64 bits so that huge corner counts cannot wrap and match the source's index count
    // by accident.
    unsigned long long corner_count = 0;
    for (unsigned int p = 0; p < counts.get_count(); ++p) {
        starts[p] = static_cast<unsigned int>(corner_count);
        corner_count += counts[p];
    }
    const unsigned int value_count = m_poly_property->get_value_count();
    if (corner_count != source.get_count()) return false;
    for (const unsigned int& index : source)
        if (index >= value_count && index != SdsMeshBase::s_invalid_index) return false;
    // Keeps the results of a subdivision step within 32 bits and below the invalid index
    // 0xFFFFFFFF: four indices per corner, and at most one new vertex per corner and per polygon.
    // A cube with 8 values, 24 corners and 6 polygons needs 96 indices and is bounded by 38
    // vertices.
    if (4ull * corner_count >= 0xFFFFFFFFull ||
        static_cast<unsigned long long>(value_count) + corner_count + counts.get_count() >= 0xFFFFFFFFull)
        return false;

    auto topology = std::make_unique<IndexTopology>();
    CoreArray<unsigned int> indices;
    // Takes the same route as the base mesh, subdivision or plain import, so that quad q here is
    // quad q there.
    if (base->get_base_tessellation_level()) {
        SdsMeshBase::subdivide(source, counts, starts, value_count, indices, topology->m_vertex_infos,
                               topology->m_edges_topology, topology->m_subdivision_topology, nullptr);
    } else {
        SdsMeshBase::import_quads(source, counts, starts, value_count, indices, topology->m_vertex_infos,
                                  topology->m_edges_topology, nullptr);
    }
    // The fragments index the mesh's quads: the index space must have as many.
    if (indices.get_count() != base->get_quad_indices().get_count()) return false;

    // Mode 0 and every value without its own case fix all vertices, but only mode 0 is also
    // linear. The classification has to be done before compute_bezier_topology, which receives the
    // vertex infos through the context.
    switch (m_mesh->get_interpolation_mode()) {
    case 1: SdsMeshBase::set_corner_vertices_as_fixed(indices, topology->m_edges_topology, topology->m_vertex_infos); break;
    case 2: SdsMeshBase::set_all_vertices_as_smoothed(indices, topology->m_edges_topology, topology->m_vertex_infos); break;
    case 3: SdsMeshBase::set_border_vertices_as_fixed(indices, topology->m_edges_topology, topology->m_vertex_infos); break;
    default: SdsMeshBase::set_all_vertices_as_fixed(indices, topology->m_edges_topology, topology->m_vertex_infos); break;
    }
    const bool linear = m_mesh->get_interpolation_mode() == 0;
    // One local topology per quad corner and one patch per quad: 96 indices give 96 and 24. Both
    // arrays must have their final size before the context below takes raw pointers into them.
    topology->m_vertex_local_topologies.set_count(indices.get_count());
    topology->m_bezier_patches.set_count(indices.get_count() / 4);
    SdsMeshBase::analyse_vertices_local_topology(topology->m_edges_topology, topology->m_vertex_local_topologies, linear,
                                                 nullptr);
    const SdsMeshBase::TopologyContext context{&indices,
                                               &topology->m_vertex_infos,
                                               topology->m_vertex_local_topologies.get_data(),
                                               topology->m_bezier_patches.get_data(),
                                               &topology->m_edges_topology,
                                               nullptr};
    SdsMeshBase::compute_bezier_topology(context, topology->m_bezier_patches, nullptr);

    // The build is triggered from const getters, hence the cast. Only subdivision changes the
    // counts; on the import route those set by the constructor stay.
    SdsMeshProperty& self = const_cast<SdsMeshProperty&>(*this);
    if (base->get_base_tessellation_level()) {
        self.m_value_count = topology->m_vertex_infos.get_count();
        self.m_index_count = indices.get_count();
    }
    // The context above points at the local index array, so it must not be used after this swap;
    // init_vertex builds a fresh one.
    m_index_space.m_indices.swap(indices);
    m_index_space.m_topology = std::move(topology);
    return true;
}

const ResourceProperty* SdsMeshProperty::get_values_property(const unsigned int& sample) const
{
    load_data(sample);
    return get_sample_values(sample);
}

// Null for a sample past the end, and also when the sample has no corners: linear interpolation,
// constant and polygon properties, or a failed init.
const ResourceProperty* SdsMeshProperty::get_bezier_corners(const unsigned int& sample) const
{
    load_data(sample);
    return sample < m_samples.size() ? m_samples[sample].m_bezier_corners.get() : nullptr;
}

// The view may point into the owned values, so both are dropped together.
void SdsMeshProperty::clear_sample(SampleData& record)
{
    record.m_values = nullptr;
    record.m_owned_values.reset();
    record.m_bezier_corners.reset();
}

// Binds one sample's values. Constant and polygon values are borrowed as they are, and so are
// vertex values that need neither subdivision nor trimming; the caller must keep those alive as
// long as the record uses them. A sample out of range or an unsupported type returns before the
// record is touched, while later failures leave it empty.
bool SdsMeshProperty::init(const unsigned int& sample, const ResourceProperty* values)
{
    if (sample >= m_samples.size()) return false;
    SampleData& record = m_samples[sample];
    const PolyMeshProperty::Type kind = get_type();
    if (kind != PolyMeshProperty::TYPE_VERTEX && kind != PolyMeshProperty::TYPE_POLYGON &&
        kind != PolyMeshProperty::TYPE_CONSTANT)
        return false;
    // Rejected values also clear the record, so evaluation cannot go on using those of an earlier
    // init.
    if (!values || values->get_value_type() != get_value_type() || values->get_item_count() == 0 ||
        ResourceProperty::get_type_size(values->get_value_type()) == 0) {
        clear_sample(record);
        return false;
    }
    // Attempted for every supported type, but only vertex properties fail on its result, since
    // only they need the topology to compute their values.
    const bool indexed_ok = ensure_indices();
    if (kind == PolyMeshProperty::TYPE_POLYGON || kind == PolyMeshProperty::TYPE_CONSTANT) {
        clear_sample(record);
        record.m_values = values;
        return true;
    }
    clear_sample(record);
    // init_vertex can fail after it has already set the values, so the record is cleared again.
    if (!indexed_ok || !init_vertex(record, *values)) {
        clear_sample(record);
        return false;
    }
    return true;
}

// Works in three steps: check that there are enough items, settle the values (subdivided, trimmed
// or borrowed), then compute the Bezier corners unless interpolation is linear. The property's own
// index topology is used when there is one, otherwise that of the mesh.
bool SdsMeshProperty::init_vertex(SampleData& record, const ResourceProperty& values)
{
    const SdsMeshBase* base = m_mesh->get_base_mesh();
    const SdsMeshGeometry* geometry = m_mesh->m_geometry;
    if (!base || !geometry) return false;
    const IndexTopology* topology = index_topology();
    const bool subdivided = base->get_base_tessellation_level();

    // Items the topology in use reads.
    unsigned int needed = 0;
    // A subdivision step reads the vertices that existed before it, not those it creates: a cube
    // needs 8 items here, although 26 come out.
    if (topology) needed = subdivided ? topology->m_subdivision_topology.m_base_vertex_count
                                      : topology->m_vertex_infos.get_count();
    else needed = subdivided ? base->m_subdivision_topology->m_base_vertex_count : base->m_vertex_infos.get_count();
    if (values.get_item_count() < needed) return false;

    const bool linear = m_mesh->get_interpolation_mode() == 0;
    const ResourceProperty::Type type = get_value_type();
    // Turns the runtime value type into the compile-time type T that the templates need.
    sds_values::with_storage(type, [&](auto tag) {
        typedef typename decltype(tag)::type T;
        if (subdivided) {
            record.m_owned_values.reset(compute_property_subdivision_values<T>(values, linear, nullptr));
        } else if (!values.is_homogeneous()) {
            // Items of differing length are cut to the shortest, so that every item has the same
            // extent: lengths 4, 2 and 3 all become 2, and the trailing values are dropped. The
            // first item seeds the minimum.
            unsigned int m = 0;
            for (unsigned int i = 0; i < values.get_item_count(); ++i) {
                const unsigned int extent = values.get_item_value_count(i);
                if (i == 0 || extent < m) m = extent;
            }
            auto copy = std::make_unique<ResourceProperty>(values.get_name());
            copy->init(type, m, values.get_item_count());
            for (unsigned int i = 0; i < values.get_item_count(); ++i)
                copy->set_item_values(i, values.get_item_values(i), 1);
            record.m_owned_values = std::move(copy);
        }
    });
    // Set only once the owned values are final; without any, the caller's property is used
    // directly.
    record.m_values = record.m_owned_values ? record.m_owned_values.get() : &values;
    // Linear interpolation needs no limit corners, so the record is complete with its values
    // alone.
    if (linear) return true;

    SdsMeshBase::TopologyContext context;
    // The context only gathers pointers for the call below and is not stored. An indexed property
    // must use its own indices and topology, because its vertices are numbered differently from
    // the mesh's.
    if (topology) {
        context = SdsMeshBase::TopologyContext{&m_index_space.m_indices,
                                               &topology->m_vertex_infos,
                                               topology->m_vertex_local_topologies.get_data(),
                                               topology->m_bezier_patches.get_data(),
                                               &topology->m_edges_topology,
                                               nullptr};
    } else {
        // The geometry's records must cover the base mesh (a failed build has none).
        const unsigned int corners = base->get_quad_indices().get_count();
        if (geometry->m_vertex_local_topologies.get_count() != corners ||
            geometry->m_bezier_patches.get_count() != corners / 4)
            return false;
        context = SdsMeshBase::TopologyContext{&base->get_quad_indices(),
                                               &geometry->m_vertex_infos,
                                               geometry->m_vertex_local_topologies.get_data(),
                                               geometry->m_bezier_patches.get_data(),
                                               &base->m_edges_topology,
                                               nullptr};
    }
    // Unlike the earlier check on the source items, this one covers the values after subdivision:
    // for the cube, 26 items against 26 vertex infos. Without it the corner computation could read
    // past the values.
    if (record.m_values->get_item_count() < context.m_vertex_infos->get_count()) return false;
    sds_values::with_storage(type, [&](auto tag) {
        typedef typename decltype(tag)::type T;
        // The record owns the result, and get_bezier_corners hands out a plain pointer to it that
        // is valid until the sample is cleared or initialised again.
        record.m_bezier_corners.reset(compute_property_bezier_corners<T>(context, *record.m_values));
    });
    return true;
}
