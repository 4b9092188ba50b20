// TessellationMeshProperty: binding, per-sample entries, the lazy index data
// and the checks that keep the tessellation inside the values it reads.

#include "qd_tessellate/tess_mesh_property.h"

#include "private/tess_mesh_property_access.h"
#include "qd_subdiv/sds_mesh.h"
#include "qd_subdiv/sds_mesh_property.h"
#include "qd_tessellate/tess_mesh.h"

CORE_IMPLEMENT_CLASS(TessellationMeshProperty, GeometryProperty)

namespace {

typedef TessellationMeshBase::PatchesTopology Topology;

// The least value count of an item (0 without items).
unsigned int least_values_per_item(const ResourceProperty& p)
{
    // A homogeneous property answers at once; otherwise the items are scanned, the first one
    // seeding the minimum. Counts of 3, 2 and 4 give 2, the number of values that can be read from
    // any item.
    if (p.is_homogeneous()) return p.get_values_per_item();
    unsigned int least = 0;
    for (unsigned int i = 0; i < p.get_item_count(); ++i) {
        const unsigned int count = p.get_item_value_count(i);
        if (i == 0 || count < least) least = count;
    }
    return least;
}

}  // namespace

// The source's counts, asked in this order: the index count first lets the
// source build its index data before the value count is read.
struct TessellationMeshProperty::SourceCounts {
    // Members are initialised in the order of this declaration, whatever the initialiser list
    // says, so moving a name here changes the order in which the source is asked.
    unsigned int index_count, value_extent, value_count;
    ResourceProperty::Type value_type;

    explicit SourceCounts(const SdsMeshProperty& source)
        : index_count(source.get_index_count()),
          value_extent(source.get_value_extent()),
          value_count(source.get_value_count()),
          value_type(source.get_value_type())
    {}
};

// Delegating gathers the counts before the GeometryProperty base is constructed. Written directly
// as arguments of that base, the calls would run in an unspecified order.
TessellationMeshProperty::TessellationMeshProperty(const TessellationMesh& mesh, const SdsMeshProperty& property)
    : TessellationMeshProperty(mesh, property, SourceCounts(property))
{}

// Keeps plain pointers to the mesh, the source mesh and the source property, so these must outlive
// the object. There is one sample entry per time sample, filled later by init.
TessellationMeshProperty::TessellationMeshProperty(const TessellationMesh& mesh, const SdsMeshProperty& property,
                                                   const SourceCounts& counts)
    : GeometryProperty(property.get_name(), property.get_time_sampling(), counts.value_type, counts.value_count,
                       counts.value_extent, counts.index_count),
      m_mesh(&mesh),
      m_sds_mesh(&property.get_mesh()),
      m_sds_property(&property),
      m_samples(property.get_time_sampling().get_sample_count())
{
    // The evaluators are picked once, from the interpolation type and the value type, so the value
    // type has to stay fixed afterwards; init refuses samples of another type.
    const PropertyCallbacks callbacks =
        TessellationMeshPropertyAccess::callbacks(property.get_type(), get_value_type());
    set_evaluate_callbacks(callbacks.integer, callbacks.real);
}

TessellationMeshProperty::TessellationMeshProperty(const TessellationMeshProperty& other)
    : GeometryProperty(other),
      m_mesh(other.m_mesh),
      m_sds_mesh(other.m_sds_mesh),
      m_sds_property(other.m_sds_property),
      m_samples(other.m_samples.size()),
      m_index_space(other.m_index_space)
{
    for (size_t s = 0; s < m_samples.size(); ++s) {
        const SampleEntry& from = other.m_samples[s];
        SampleEntry& to = m_samples[s];
        // An entry either owns its values or borrows them. Owned values are duplicated and the
        // entry is pointed at the duplicate, since the original goes away with the other object. A
        // borrowed pointer is shared as it is.
        if (from.owned_values) to.owned_values.reset(from.owned_values->get_copy());
        to.values = from.owned_values ? to.owned_values.get() : from.values;
    }
}

TessellationMeshProperty::~TessellationMeshProperty() = default;

unsigned long long TessellationMeshProperty::get_memory_size() const
{
    // Borrowed sample values belong to someone else and don't count.
    unsigned long long size = sizeof(TessellationMeshProperty);
    for (const SampleEntry& entry : m_samples)
        if (entry.owned_values) size += entry.owned_values->get_memory_size();
    return size;
}

const PolyMeshProperty::Type& TessellationMeshProperty::get_type() const { return m_sds_property->get_type(); }

bool TessellationMeshProperty::has_indices() const { return m_sds_property->has_indices(); }

bool TessellationMeshProperty::need_indices_init() const { return has_indices() && m_index_space.is_pending(); }

// Const because the getters start the build on first use. An unindexed property has nothing to
// build and counts as ready.
bool TessellationMeshProperty::ensure_indices() const
{
    if (!has_indices()) return true;
    return m_index_space.ensure([this] { return init_indices(); });
}

const unsigned int& TessellationMeshProperty::get_value_count() const
{
    if (need_indices_init()) ensure_indices();
    return m_value_count;
}

const unsigned int& TessellationMeshProperty::get_index_count() const
{
    if (need_indices_init()) ensure_indices();
    return m_index_count;
}

const CoreBasicArray<unsigned int>& TessellationMeshProperty::get_indices() const
{
    if (need_indices_init()) ensure_indices();
    return m_index_space.get_indices();
}

// Constant properties take over the source's indices. Vertex properties get a topology over the
// index list, stored only once every check has passed. Any other type reports failure, which init
// ignores unless the property is per vertex.
bool TessellationMeshProperty::init_indices() const
{
    switch (get_type()) {
        case PolyMeshProperty::TYPE_CONSTANT:
            m_index_space.m_indices.copy_from(m_sds_property->get_indices());
            return true;
        case PolyMeshProperty::TYPE_VERTEX:
            break;
        default:
            return false;
    }
    const TessellationMeshBase* base = m_mesh->get_base_mesh();
    if (!base) return false;
    const CoreBasicArray<unsigned int>& indices = m_sds_property->get_indices();
    const unsigned int value_count = m_sds_property->get_value_count();
    // One patch per patch of the base: the fragments number the base's.
    if (indices.get_count() != 4ull * base->get_patch_count()) return false;
    const unsigned int s = base->get_sample_count();
    // Inner samples per edge, 64 bits wide so that the products below are too.
    const unsigned long long m = s >= 2 ? s - 2 : 0;
    auto topology = std::make_unique<Topology>();
    // Numbered first without inner samples, then checked in 64 bits.
    TessellationMeshBase::build_topology(indices, value_count, 0, 0.0f, *topology, nullptr);
    // Corners, then m per edge, then m * m per tessellated patch. A cube with 8 values, 12 edges,
    // 6 patches and m = 3 needs 8 + 36 + 54 = 98.
    const unsigned long long vertices = value_count + m * topology->edge_count + m * m * topology->valid_patch_count;
    // Vertex numbers are 32-bit, so a larger tessellation is refused before an offset is narrowed.
    if (vertices >= 0xFFFFFFFFull) return false;
    // The topology was built with no inner samples, so its patch offset leaves out the edge runs
    // and is set here; in the cube example it becomes 44. The cast can't lose bits, because the
    // larger total has just been checked.
    topology->patch_vertices_offset = static_cast<unsigned int>(value_count + m * topology->edge_count);
    m_index_space.m_topology = std::move(topology);
    return true;
}

const Topology* TessellationMeshProperty::vertex_topology() const
{
    // Indexed properties are numbered by their own index list, unindexed ones by the mesh vertices
    // and so by the base's topology. In the indexed case ensure_indices must have run first, as
    // init does.
    if (has_indices()) return topology();
    const TessellationMeshBase* base = m_mesh->get_base_mesh();
    return base ? &TessellationMeshPropertyAccess::base_topology(*base) : nullptr;
}

void TessellationMeshProperty::clear_sample(SampleEntry& entry)
{
    // The pointer is dropped before the storage, because it may point into it.
    entry.values = nullptr;
    entry.owned_values.reset();
}

// Fills one time sample. A sample out of range or an unsupported type leaves the entry as it was;
// failures after that leave it empty, so values from an earlier call aren't mistaken for new ones.
bool TessellationMeshProperty::init(const unsigned int& sample, const ResourceProperty* values,
                                    const ResourceProperty* corners)
{
    if (sample >= m_samples.size()) return false;
    SampleEntry& entry = m_samples[sample];
    const PolyMeshProperty::Type kind = get_type();
    if (kind != PolyMeshProperty::TYPE_VERTEX && kind != PolyMeshProperty::TYPE_POLYGON &&
        kind != PolyMeshProperty::TYPE_CONSTANT)
        return false;
    // The type must match exactly: the callbacks were chosen for it in the constructor.
    if (!values || values->get_value_type() != get_value_type()) {
        clear_sample(entry);
        return false;
    }
    // The outcome matters only to vertex properties, which can't be tessellated without a
    // topology. Constant and polygon samples are accepted either way.
    const bool indexed_ok = ensure_indices();
    clear_sample(entry);
    if (kind != PolyMeshProperty::TYPE_VERTEX) {
        // Values that don't vary over the patch vertices are used as they are. They are borrowed,
        // so the caller has to keep them alive as long as this entry.
        entry.values = values;
        return true;
    }
    if (!indexed_ok || !init_vertex(entry, *values, corners)) {
        clear_sample(entry);
        return false;
    }
    return true;
}

// When corners is given, it stands in for values as the source at the corner vertices. The entry
// is written only on success, and then either borrows the source or owns a new property.
bool TessellationMeshProperty::init_vertex(SampleEntry& entry, const ResourceProperty& values,
                                           const ResourceProperty* corners)
{
    const TessellationMeshBase* base = m_mesh->get_base_mesh();
    const Topology* topology = vertex_topology();
    if (!base || !topology) return false;
    const ResourceProperty& source = corners ? *corners : values;
    if (source.get_value_type() != values.get_value_type()) return false;
    // Every corner item the topology numbers is read from both.
    const unsigned int corner_count = topology->edge_vertices_offset;
    // Checked against both inputs, because topology corner indices run up to this count and are
    // used to address items.
    if (values.get_item_count() < corner_count || source.get_item_count() < corner_count) return false;
    const unsigned int k = least_values_per_item(values);
    const unsigned int source_k = least_values_per_item(source);
    // Corners with fewer values than the other input can't fill an item: 3 against 2 is refused, 3
    // against 4 is accepted.
    if (source_k < k) return false;

    // With at most one primitive per patch there are no edge or interior vertices to compute.
    if (base->get_patch_primitive_count() <= 1) {
        // The tessellated vertices are the corners: their items as they are.
        if (source.is_homogeneous()) {
            // Borrowed from whichever input was chosen, so the corners property must then stay
            // alive as well.
            entry.values = &source;
            return true;
        }
        // Items of different lengths are rebuilt with source_k values each, the number that even
        // the shortest can supply, so the stored property is homogeneous.
        auto copy = std::make_unique<ResourceProperty>(source.get_name());
        copy->init(source.get_value_type(), source_k, source.get_item_count());
        for (unsigned int i = 0; i < source.get_item_count(); ++i)
            copy->set_item_values(i, source.get_item_values(i), 1);
        entry.owned_values = std::move(copy);
        entry.values = entry.owned_values.get();
        return true;
    }

    ResourceProperty* tessellated = nullptr;
    // Turns the run-time value type into the template's element type, one case per supported
    // number format.
    switch (static_cast<uint32_t>(values.get_value_type())) {
        case ResourceProperty::INT_8:
            tessellated = tessellate_sample_values<int8_t>(values, corners, *topology, nullptr);
            break;
        case ResourceProperty::UINT_8:
            tessellated = tessellate_sample_values<uint8_t>(values, corners, *topology, nullptr);
            break;
        case ResourceProperty::INT_16:
            tessellated = tessellate_sample_values<int16_t>(values, corners, *topology, nullptr);
            break;
        case ResourceProperty::UINT_16:
            tessellated = tessellate_sample_values<uint16_t>(values, corners, *topology, nullptr);
            break;
        case ResourceProperty::INT_32:
            tessellated = tessellate_sample_values<int32_t>(values, corners, *topology, nullptr);
            break;
        case ResourceProperty::UINT_32:
            tessellated = tessellate_sample_values<uint32_t>(values, corners, *topology, nullptr);
            break;
        case ResourceProperty::INT_64:
            tessellated = tessellate_sample_values<int64_t>(values, corners, *topology, nullptr);
            break;
        case ResourceProperty::UINT_64:
            tessellated = tessellate_sample_values<uint64_t>(values, corners, *topology, nullptr);
            break;
        case ResourceProperty::FLOAT_16:
            tessellated = tessellate_sample_values<PropertyElement::Half>(values, corners, *topology, nullptr);
            break;
        case ResourceProperty::FLOAT_32:
            tessellated = tessellate_sample_values<float>(values, corners, *topology, nullptr);
            break;
        case ResourceProperty::FLOAT_64:
            tessellated = tessellate_sample_values<double>(values, corners, *topology, nullptr);
            break;
        // Text is not tessellated: the sample keeps no values.
        case ResourceProperty::CHAR:
        case ResourceProperty::WCHAR:
            // Success with a null values pointer, so readers of a text sample must allow for an
            // entry without values.
            return true;
        default:
            return false;
    }
    // The result is a raw pointer that this function has to own; null means the tessellation
    // failed.
    if (!tessellated) return false;
    entry.owned_values.reset(tessellated);
    entry.values = tessellated;
    return true;
}
