// A cage property on the refined surface: its refinement (stencils or
// face-varying) per time sample, and its evaluators at hits.
#include "qd_osd_mesh/osd_mesh_property.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "qd_geom/geometry_fragment.h"
#include "qd_math/ruzuz_half_float.h"
#include "qd_osd_mesh/private/osd_refinement.h"
#include "qd_polymesh/poly_quad_uv.h"
#include "qd_system/sys_thread_task.h"

// Carries a cage property to the refined surface and supplies its values at hits. For per-vertex
// sources init refines each sample, either by stencils spread over worker tasks or, with
// per-corner indices, level by level through a refiner of the property's own; per-polygon and
// constant samples are only referred to. Sums are kept in double and converted to the element type
// at the end. The samples land in m_samples, from which the interpolating and per-face evaluators
// read without loading. The refiner and m_indices come from the first indexed sample and are
// shared by the later ones.
CORE_IMPLEMENT_CLASS(OsdMeshProperty, GeometryProperty)

namespace {

using PropertyElement::Half;
using PropertyElement::load;

// A refined value stored as its element: integers truncated toward zero and
// saturated at the type's range (NaN gives 0), half floats rounded through
// single precision.
template <class T>
T store(const double& d)
{
    if constexpr (std::is_same_v<T, Half>) {
        return Half{RUzuzHalfFloatConverter::convert_float_to_half(float(d))};
    } else if constexpr (std::is_floating_point_v<T>) {
        return T(d);
    } else {
        // NaN is the only value unequal to itself. It has to leave here, because it would fail
        // both range checks below and reach a cast that is undefined for it.
        if (!(d == d)) return T(0);
        constexpr double low = double(std::numeric_limits<T>::min());
        constexpr double high = double(std::numeric_limits<T>::max());
        // Checking the range first keeps the cast defined: for int8_t, 127.9 gives 127 and -3.7
        // gives -3. For 64-bit types high rounds up to a power of two just past the range, so the
        // upper test must be >= and not >.
        if (d <= low) return std::numeric_limits<T>::min();
        if (d >= high) return std::numeric_limits<T>::max();
        return T(d);
    }
}

// The raw values of a source sample, item by item from each item's offset.
struct SourceItems {
    // Both pointers are borrowed from the property, which must stay alive and unchanged while the
    // items are read.
    const void* values;
    const unsigned int* offsets;  // null: values_per_item apart
    unsigned int values_per_item;

    explicit SourceItems(const ResourceProperty& p)
        : values(p.get_values()), offsets(p.get_offsets()), values_per_item(p.get_values_per_item())
    {
    }
    // With 3 values per item and no offset table, item 5 starts at value 15.
    unsigned int offset(const unsigned int& item) const { return offsets ? offsets[item] : item * values_per_item; }
};

// The smallest value count of an item (0 without items).
unsigned int smallest_extent(const ResourceProperty& p)
{
    // Refined items all get this one extent. Taking the smallest keeps every read of extent values
    // inside its source item: counts of 3, 4 and 2 give 2.
    if (p.get_item_count() == 0) return 0;
    if (p.is_homogeneous()) return p.get_values_per_item();
    unsigned int e = p.get_item_value_count(0);
    for (unsigned int i = 1; i < p.get_item_count(); ++i) e = std::min(e, p.get_item_value_count(i));
    return e;
}

// The scratch record of one worker: the chunk's sums and its stored values.
template <class T>
struct ComputeOsdPropertyBuffer {
    std::vector<double> sums = std::vector<double>(1000);
    std::vector<T> out = std::vector<T>(1000);
};

// One chunk of stencils applied to the source items into the destination.
template <class T>
class ComputeOsdPropertyTask : public SysThreadTask {
public:
    void run(const unsigned int& thread_index) override
    {
        ComputeOsdPropertyBuffer<T> local;
        // Workers whose index lies past the shared buffers use the local record, so they never
        // index beyond the array.
        ComputeOsdPropertyBuffer<T>& buffer = thread_index < m_buffer_count ? m_buffers[thread_index] : local;
        const size_t need = size_t(m_end - m_begin) * m_extent;
        // Testing one vector is enough, as both start at 1000 and grow together. A chunk of 200
        // items with extent 3 needs 600 and reuses what is there.
        if (buffer.out.size() < need) {
            buffer.sums.assign(need, 0.0);
            buffer.out.resize(need);
        }
        double* sums = buffer.sums.data();
        // A reused buffer still holds the sums of the worker's previous chunk.
        std::fill(sums, sums + need, 0.0);
        const int* sizes = m_stencils->GetSizes().data();
        const OpenSubdiv::Far::Index* offsets = m_stencils->GetOffsets().data();
        const OpenSubdiv::Far::Index* controls = m_stencils->GetControlIndices().data();
        const float* weights = m_stencils->GetWeights().data();
        // Refined item s is the weighted sum of the source items its stencil names, component by
        // component. Four controls of weight 0.25 with the values 0, 4, 8 and 12 give 6.
        for (uint32_t s = m_begin; s < m_end; ++s) {
            double* sum = sums + size_t(s - m_begin) * m_extent;
            const int size = sizes[s];
            const OpenSubdiv::Far::Index* control = controls + offsets[s];
            const float* weight = weights + offsets[s];
            for (int j = 0; j < size; ++j) {
                const unsigned int first = m_source->offset(unsigned(control[j]));
                const double w = double(weight[j]);
                for (uint32_t k = 0; k < m_extent; ++k)
                    sum[k] += PropertyElement::to_real(load<T>(m_source->values, first + k)) * w;
            }
        }
        T* out = buffer.out.data();
        // Conversion waits until the sums are complete, so integer types lose their fraction once
        // and not at each term.
        for (size_t k = 0; k < need; ++k) out[k] = store<T>(sums[k]);
        // Each task hands over only its own items, m_begin up to but not including m_end, so the
        // chunks do not overlap in the destination.
        m_destination->set_item_values(m_begin, out, m_end - m_begin);
    }

    // The pointers in a task are borrowed from compute_property, which waits for the tasks before
    // its locals go away.
    const SourceItems* m_source = nullptr;
    ResourceProperty* m_destination = nullptr;
    uint32_t m_begin = 0;
    uint32_t m_end = 0;
    uint32_t m_extent = 0;
    const Far::StencilTableReal<float>* m_stencils = nullptr;
    ComputeOsdPropertyBuffer<T>* m_buffers = nullptr;
    uint32_t m_buffer_count = 0;
};

// One face-varying value during refinement: its components in double,
// pointing into the buffer of its level.
struct FVarValue {
    // Copying an FVarValue copies this pointer and not the components, so the copy shares the same
    // numbers.
    double* components;
    uint32_t extent;

    void Clear()
    {
        for (uint32_t k = 0; k < extent; ++k) components[k] = 0.0;
    }
    void AddWithWeight(const FVarValue& source, const float& weight)
    {
        const double w = double(weight);
        for (uint32_t k = 0; k < extent; ++k) components[k] += source.components[k] * w;
    }
};

// The values of one refinement level: count records of extent components.
struct FVarLevel {
    // Sized once in the constructor and not to be resized afterwards, since values points into it.
    // A copied level would still point into the original's components.
    std::vector<double> components;
    std::vector<FVarValue> values;

    FVarLevel(const uint32_t& count, const uint32_t& extent) : components(size_t(count) * extent), values(count)
    {
        // With extent 3, value 4 starts at component 12.
        for (uint32_t i = 0; i < count; ++i) values[i] = FVarValue{components.data() + size_t(i) * extent, extent};
    }
};

// ---- Evaluators ----------------------------------------------------------------------

const OsdMeshProperty& self_of(const GeometryProperty& property)
{
    // The cast is unchecked and relies on these evaluators being installed on an OsdMeshProperty.
    return static_cast<const OsdMeshProperty&>(property);
}

// Polygon values are not refined, so the hit's refined quad is first mapped back to its cage
// polygon, whose item is then copied. A sample that is not loaded gives 0 values.
template <class T, class R>
unsigned int evaluate_per_face(const GeometryProperty& property, const GeometryFragment& fragment,
                               const unsigned int& sample, R* values, R* du, R* dv, R* dw,
                               const unsigned int& max_count)
{
    const OsdMeshProperty& self = self_of(property);
    const ResourceProperty* s = self.get_sample_values(sample);
    if (!s) return 0;
    const unsigned int face = self.get_mesh().get_primitive_base_face(fragment.get_primitive_id());
    return property_copy_item<T>(*s, face, values, du, dv, dw, max_count);
}

// A hit with a vertex reads one item directly where it can; any other hit is interpolated over one
// triangle of its refined quad. Indexed values are looked up by corner slot, unindexed ones by
// refined vertex.
template <class T, class R>
unsigned int evaluate_interpolated(const GeometryProperty& property, const GeometryFragment& fragment,
                                   const unsigned int& sample, R* values, R* du, R* dv, R* dw,
                                   const unsigned int& max_count)
{
    const OsdMeshProperty& self = self_of(property);
    const ResourceProperty* s = self.get_sample_values(sample);
    if (!s) return 0;
    const OsdMesh& mesh = self.get_mesh();
    const bool indexed = self.has_indices();
    const unsigned int& vertex = fragment.get_vertex_id();
    // Unindexed refined values have one item per refined vertex, so the vertex id is the item
    // number. An id past the items falls through to interpolation.
    if (!indexed && vertex < s->get_item_count())
        return property_copy_item<T>(*s, vertex, values, du, dv, dw, max_count);

    // The primitive id is checked before it is used to read the quad's first corner slot.
    const unsigned int& p = fragment.get_primitive_id();
    if (p >= mesh.get_primitive_count()) return 0;
    const OsdRefinedTopology& t = mesh.get_refined_topology();
    const unsigned int first = t.primitive_index_offsets.get(p);
    const CoreArray<unsigned int>& indices = self.get_indices();
    // The item of a corner slot: its refined index, or its vertex.
    auto item_of = [&](const unsigned int& slot) {
        if (!indexed) return t.polygon_vertex_indices.get(slot);
        return slot < indices.get_count() ? indices[slot] : OsdMesh::NO_INDEX;
    };
    // The vertex alone does not name an item here, because quads that meet at a vertex can hold
    // different items for it. If no corner of this quad matches, the hit is interpolated instead.
    if (indexed && vertex != OsdMesh::NO_INDEX) {
        // A hit on a refined vertex reads the item of the corner that holds it.
        for (unsigned int k = 0; k < 4; ++k)
            if (t.polygon_vertex_indices.get(first + k) == vertex)
                return property_copy_item<T>(*s, item_of(first + k), values, du, dv, dw, max_count);
    }

    const double& u = fragment.get_u();
    const double& v = fragment.get_v();
    const unsigned int half = PolyQuadUv::half_of(u, v);
    float wb, wc;
    PolyQuadUv::weights(half, u, v, wb, wc);
    unsigned int item[3];
    for (unsigned int k = 0; k < 3; ++k) item[k] = item_of(first + PolyQuadUv::HALF_CORNERS[half][k]);
    // Upper half (c0, c2, c3): du = c2 - c3, dv = c3 - c0; lower (c0, c1,
    // c2): du = c1 - c0, dv = c2 - c1.
    static constexpr unsigned int DU[2][2] = {{1, 0}, {1, 2}};
    // Row 0 is the lower half and row 1 the upper. The entries are positions in item, the one
    // subtracted coming second: DV[1] is {2, 0}, which is c3 - c0.
    static constexpr unsigned int DV[2][2] = {{2, 1}, {2, 0}};
    return property_interpolate<T>(*s, item, wb, wc, DU[half], DV[half], values, du, dv, dw, max_count);
}

// Wraps the function template in a type, so that it can be handed to PropertyEvaluators as a
// template argument.
struct Interpolated {
    template <class T, class R>
    static unsigned int evaluate(const GeometryProperty& property, const GeometryFragment& fragment,
                                 const unsigned int& sample, R* values, R* du, R* dv, R* dw,
                                 const unsigned int& max_count)
    {
        return evaluate_interpolated<T, R>(property, fragment, sample, values, du, dv, dw, max_count);
    }
};
// The same wrapper for per-polygon values.
struct PerFace {
    template <class T, class R>
    static unsigned int evaluate(const GeometryProperty& property, const GeometryFragment& fragment,
                                 const unsigned int& sample, R* values, R* du, R* dv, R* dw,
                                 const unsigned int& max_count)
    {
        return evaluate_per_face<T, R>(property, fragment, sample, values, du, dv, dw, max_count);
    }
};

// Calls f with a value of the element type of a refined value type (0 to
// 10); false for the others.
template <class F>
bool with_element(const ResourceProperty::Type& type, const F& f)
{
    // The value passed to f is only a tag for its type; callers take decltype of it. With an f
    // that does nothing, the call just tells whether the type can be refined.
    switch (type) {
    case ResourceProperty::INT_8: f(int8_t()); return true;
    case ResourceProperty::UINT_8: f(uint8_t()); return true;
    case ResourceProperty::INT_16: f(int16_t()); return true;
    case ResourceProperty::UINT_16: f(uint16_t()); return true;
    case ResourceProperty::INT_32: f(int32_t()); return true;
    case ResourceProperty::UINT_32: f(uint32_t()); return true;
    case ResourceProperty::INT_64: f(int64_t()); return true;
    case ResourceProperty::UINT_64: f(uint64_t()); return true;
    case ResourceProperty::FLOAT_16: f(Half()); return true;
    case ResourceProperty::FLOAT_32: f(float()); return true;
    case ResourceProperty::FLOAT_64: f(double()); return true;
    default: return false;
    }
}

} // namespace

// ---- OsdMesh: stencils on properties ------------------------------------------------------

template <class T>
void OsdMesh::compute_property(const ResourceProperty& values, const uint32_t& extent,
                               ResourceProperty& destination) const
{
    // Without stencils the destination is left as it was, so the caller has to check for them
    // beforehand.
    const StencilTable* stencils = get_stencil_table();
    if (!stencils) return;
    SysThreadTaskManager manager(nullptr);
    const uint32_t n = uint32_t(stencils->GetNumStencils());
    const OsdStencilChunks split = osd_stencil_chunks(n, manager.get_thread_count());
    if (split.tasks == 0) return;
    // Tasks on the same worker share a buffer by thread index; run falls back to a local one for
    // an index beyond these slots.
    const uint32_t slots = std::max(4 * manager.get_thread_count(), manager.get_max_thread_count());
    std::vector<ComputeOsdPropertyBuffer<T>> buffers(slots);
    const SourceItems source(values);
    std::vector<std::unique_ptr<ComputeOsdPropertyTask<T>>> tasks(split.tasks);
    for (uint32_t h = 0; h < split.tasks; ++h) {
        tasks[h] = std::make_unique<ComputeOsdPropertyTask<T>>();
        ComputeOsdPropertyTask<T>& task = *tasks[h];
        task.m_source = &source;
        task.m_destination = &destination;
        task.m_begin = h * split.chunk;
        // The last chunk is cut off at n: with 10 stencils and a chunk of 4, task 2 covers 8 and
        // 9.
        task.m_end = std::min(h * split.chunk + split.chunk, n);
        // No item of the source may be shorter than this extent, because run reads that many
        // values from each control item.
        task.m_extent = extent;
        task.m_stencils = stencils;
        task.m_buffers = buffers.data();
        task.m_buffer_count = slots;
        manager.add_task(task, false, true);
    }
    // The source view, the buffers and the tasks are locals that the workers still use, so
    // returning before this wait would leave them dangling.
    manager.wait_until_completed();
}

// The template's body is in this source file, so callers in other files link against these
// instantiations. They match the element types of with_element; a type added there needs one here
// too.
#define QD_OSD_COMPUTE_PROPERTY(T)                                                                               \
    template void OsdMesh::compute_property<T>(const ResourceProperty&, const uint32_t&, ResourceProperty&) const;
QD_OSD_COMPUTE_PROPERTY(int8_t)
QD_OSD_COMPUTE_PROPERTY(uint8_t)
QD_OSD_COMPUTE_PROPERTY(int16_t)
QD_OSD_COMPUTE_PROPERTY(uint16_t)
QD_OSD_COMPUTE_PROPERTY(int32_t)
QD_OSD_COMPUTE_PROPERTY(uint32_t)
QD_OSD_COMPUTE_PROPERTY(int64_t)
QD_OSD_COMPUTE_PROPERTY(uint64_t)
QD_OSD_COMPUTE_PROPERTY(Half)
QD_OSD_COMPUTE_PROPERTY(float)
QD_OSD_COMPUTE_PROPERTY(double)
#undef QD_OSD_COMPUTE_PROPERTY

// ---- OsdMeshProperty --------------------------------------------------------------------

OsdMeshProperty::OsdMeshProperty(const OsdMesh& mesh, const PolyMeshProperty& property)
    : GeometryProperty(property.get_name(), property.get_time_sampling(), property.get_value_type(),
                       property.get_value_count(), property.get_value_extent(), property.get_index_count()),
      m_poly_property(&property),
      m_mesh(&mesh),
      m_samples(property.get_time_sampling().get_sample_count(), property.get_type() == PolyMeshProperty::TYPE_VERTEX)
{
    // Has to run after the members are initialised, as get_type reads through m_poly_property.
    install_evaluators();
}

OsdMeshProperty::OsdMeshProperty(const OsdMeshProperty& other)
    : GeometryProperty(other),  // loads the source's missing samples
      m_poly_property(other.m_poly_property),
      m_mesh(other.m_mesh),
      m_samples(other.m_samples),  // copies of the owned values
      m_indices(other.m_indices)
{
    // The refiner is held by unique_ptr and cannot be copied, so it is built again for the same
    // item count. The refined indices were copied above and need no rebuilding.
    if (other.m_refiner) build_refiner(other.m_refiner_values);
    install_evaluators();
}

OsdMeshProperty::~OsdMeshProperty() = default;

// Per-vertex values are interpolated, per-polygon values read by cage face, and constants use the
// shared constant callbacks. Any other kind keeps default-made callbacks.
void OsdMeshProperty::install_evaluators()
{
    typedef PropertyEvaluators<Interpolated> Vertex;
    typedef PropertyEvaluators<PerFace> Polygon;
    PropertyCallbacks callbacks;
    switch (get_type()) {
    case PolyMeshProperty::TYPE_VERTEX:
        callbacks = property_callbacks<Vertex::Integer, Vertex::Real, false>(m_value_type);
        break;
    case PolyMeshProperty::TYPE_POLYGON:
        callbacks = property_callbacks<Polygon::Integer, Polygon::Real, true>(m_value_type);
        break;
    case PolyMeshProperty::TYPE_CONSTANT: callbacks = constant_property_callbacks<OsdMeshProperty>(m_value_type); break;
    default: break;
    }
    set_evaluate_callbacks(callbacks.integer, callbacks.real);
}

unsigned long long OsdMeshProperty::get_memory_size() const
{
    return sizeof(*this) + m_samples.get_owned_memory_size();
}

const ResourceProperty* OsdMeshProperty::get_values_property(const unsigned int& sample) const
{
    if (sample >= m_samples.get_count()) return nullptr;
    // Loading can lead to init for this sample, which fills the slot read on the next line, so the
    // two must stay in this order.
    load_data(sample);
    return m_samples.get(sample);
}

bool OsdMeshProperty::init(const unsigned int& sample, const ResourceProperty* values)
{
    if (sample >= m_samples.get_count()) return false;
    // A refused sample is emptied, so values from an earlier call cannot be taken for the new
    // ones.
    if (!values || values->get_value_type() != get_value_type()) {
        m_samples.clear(sample);
        return false;
    }
    switch (get_type()) {
    case PolyMeshProperty::TYPE_VERTEX: {
        // Clearing first means that each failing return below leaves the sample empty.
        m_samples.clear(sample);
        if (!with_element(get_value_type(), [](auto) {})) return true;  // text: no values
        // Must come before the refinement, which needs the refiner that this call builds or
        // confirms.
        if (has_indices() && !init_indices(*values)) return false;
        ResourceProperty* refined = nullptr;
        with_element(get_value_type(), [&](auto element) { refined = refine_values<decltype(element)>(*values); });
        if (!refined) return false;
        // The refined values arrive as a raw pointer whose ownership passes to the sample slots
        // here.
        m_samples.store(sample, refined);
        return true;
    }
    case PolyMeshProperty::TYPE_POLYGON:
    case PolyMeshProperty::TYPE_CONSTANT:
        // Constant values are not refined, so the source's indices are taken over unchanged, once
        // for all samples.
        if (get_type() == PolyMeshProperty::TYPE_CONSTANT && need_indices_init())
            m_indices.copy_from(m_poly_property->get_indices());
        // Nothing is copied: the slot points at the source's values, which must outlive this
        // property.
        m_samples.refer(sample, values);
        return true;
    default: return false;
    }
}

bool OsdMeshProperty::init_indices(const ResourceProperty& values)
{
    // The refiner and the refined indices serve every later sample: those
    // must hold as many items as the first.
    if (m_refiner) return m_refiner_values == values.get_item_count();
    const OsdMeshTopology* topology = m_mesh->get_input_topology();
    const CoreBasicArray<unsigned int>& indices = m_poly_property->get_indices();
    if (!topology || !m_mesh->get_stencil_table()) return false;
    // Face-varying data needs one index for each corner of the cage polygons.
    if (indices.get_count() != topology->get_polygon_vertex_indices().get_count()) return false;
    // Every index must name an existing item, as the refiner is built for exactly this item count.
    for (unsigned int i = 0; i < indices.get_count(); ++i)
        if (indices[i] >= values.get_item_count()) return false;
    return build_refiner(values.get_item_count());
}

bool OsdMeshProperty::build_refiner(const uint32_t& value_count)
{
    // Resetting first means that a failed build leaves no refiner and a count of 0, so a later
    // init tries again.
    m_refiner.reset();
    m_refiner_values = 0;
    const OsdMeshTopology* topology = m_mesh->get_input_topology();
    if (!topology) return false;
    const CoreBasicArray<unsigned int>& indices = m_poly_property->get_indices();
    // The property is the refiner's single channel, which is why refine_face_varying asks for
    // channel 0 throughout.
    std::vector<OsdChannel> channels(1);
    channels[0].indices.assign(indices.get_data(), indices.get_data() + indices.get_count());
    channels[0].value_count = value_count;
    const Sdc::Options options = osd_refiner_options(*topology, m_mesh->get_input_maps());
    m_refiner = osd_make_refiner(*topology, m_mesh->get_base_vertex_count(), channels, options, true,
                                 m_mesh->get_subdivision_level(), true);
    if (!m_refiner) return false;
    m_refiner_values = value_count;
    return true;
}

template <class T>
ResourceProperty* OsdMeshProperty::refine_values(const ResourceProperty& values)
{
    const uint32_t extent = smallest_extent(values);
    if (has_indices()) return refine_face_varying<T>(values, extent);
    const OsdMesh::StencilTable* stencils = m_mesh->get_stencil_table();
    // The stencils refer to cage vertices by number, so fewer items than vertices would make the
    // tasks read past the values. Extra items are allowed.
    if (!stencils || values.get_item_count() < m_mesh->get_base_vertex_count()) return nullptr;
    auto refined = std::make_unique<ResourceProperty>(values.get_name());
    // The destination gets one item per stencil before the tasks start, because they write into it
    // in parallel.
    refined->init(values.get_value_type(), extent, uint32_t(stencils->GetNumStencils()));
    m_mesh->compute_property<T>(values, extent, *refined);
    return refined.release();
}

template <class T>
ResourceProperty* OsdMeshProperty::refine_face_varying(const ResourceProperty& values, const uint32_t& extent)
{
    if (!m_refiner) return nullptr;
    const int level = int(m_refiner->GetMaxLevel());
    const SourceItems source(values);
    // Level 0 has one value per source item. init_indices has made sure that this equals the count
    // the refiner was built for.
    auto current = std::make_unique<FVarLevel>(values.get_item_count(), extent);
    for (uint32_t i = 0; i < values.get_item_count(); ++i)
        for (uint32_t k = 0; k < extent; ++k)
            current->values[i].components[k] = PropertyElement::to_real(load<T>(source.values, source.offset(i) + k));
    const Far::PrimvarRefinerReal<float> primvars(*m_refiner);
    for (int l = 1; l <= level; ++l) {
        // Only two levels are held at a time; the move below frees the coarser one once the finer
        // one is complete.
        auto next = std::make_unique<FVarLevel>(uint32_t(m_refiner->GetLevel(l).GetNumFVarValues(0)), extent);
        primvars.InterpolateFaceVarying(l, current->values, next->values, 0);
        current = std::move(next);
    }
    const uint32_t count = uint32_t(current->values.size());
    auto refined = std::make_unique<ResourceProperty>(values.get_name());
    refined->init(values.get_value_type(), extent, count);
    std::vector<T> item(extent);
    for (uint32_t i = 0; i < count; ++i) {
        // Intermediate levels stay in double and only the finest is converted, so rounding does
        // not build up from level to level.
        for (uint32_t k = 0; k < extent; ++k) item[k] = store<T>(current->values[i].components[k]);
        refined->set_item_values(i, item.data(), 1);
    }
    // The refined indices depend on the refiner's topology and not on the values, so the first
    // sample fills them and later ones leave them alone.
    if (m_indices.is_empty()) {
        const Far::TopologyLevel& last = m_refiner->GetLevel(level);
        const int faces = last.GetNumFaces();
        m_indices.set_count(4u * unsigned(faces));
        for (int f = 0; f < faces; ++f) {
            const Far::ConstIndexArray corners = last.GetFaceFVarValues(f, 0);
            for (int k = 0; k < 4; ++k) {
                // Corner k of quad f goes to entry 4f + k, the slot the evaluators look up: quad 3
                // fills 12 to 15. A corner the face does not have is marked with NO_INDEX.
                const unsigned int entry = k < corners.size() ? unsigned(corners[k]) : OsdMesh::NO_INDEX;
                m_indices[4 * unsigned(f) + unsigned(k)] = entry;
            }
        }
    }
    return refined.release();
}
