/*
 * Evaluates a mesh property at a hit and checks the values stored for it. Construction picks an
 * integer and a real callback from the property's kind and value type; each callback passes
 * through a kind struct to a template that finds the item or the three corner items, then copies
 * or interpolates them. The evaluators read a sample's slot as it stands and return 0 when it is
 * empty, so a deferred sample has to be loaded beforehand, as get_values_property does. Indices
 * have to be set before values are offered, because the count check in init depends on them.
 */
#include "qd_polymesh/poly_mesh_property.h"

#include "qd_geom/geometry_fragment.h"
#include "qd_polymesh/poly_mesh.h"

CORE_IMPLEMENT_CLASS(PolyMeshProperty, GeometryProperty)

namespace {

template <class T, class R>
unsigned int evaluate_polygon(const GeometryProperty& property, const GeometryFragment& fragment,
                              const unsigned int& sample, R* values, R* du, R* dv, R* dw,
                              const unsigned int& max_count)
{
    // The cast holds because install_evaluators sets these callbacks on PolyMeshProperty objects
    // only.
    const PolyMeshProperty& self = static_cast<const PolyMeshProperty&>(property);
    const ResourceProperty* s = self.get_sample_values(sample);
    if (!s) return 0;
    const PolyMeshTopology& t = self.get_mesh().get_topology();
    const unsigned int& p = fragment.get_primitive_id();
    if (p >= t.primitive_infos.get_count()) return 0;
    unsigned int item = t.primitive_polygon_indices.get(p);
    // Indexed: the polygon's index names its item.
    const CoreBasicArray<unsigned int>& indices = self.get_indices();
    if (!indices.is_empty()) {
        // Guards the index lookup only; property_copy_item checks the resulting item against the
        // sample's item count and returns 0 if it lies beyond.
        if (item >= indices.get_count()) return 0;
        item = indices[item];
    }
    return property_copy_item<T>(*s, item, values, du, dv, dw, max_count);
}

template <class T, class R>
unsigned int evaluate_vertex(const GeometryProperty& property, const GeometryFragment& fragment,
                             const unsigned int& sample, R* values, R* du, R* dv, R* dw,
                             const unsigned int& max_count)
{
    const PolyMeshProperty& self = static_cast<const PolyMeshProperty&>(property);
    const ResourceProperty* s = self.get_sample_values(sample);
    if (!s) return 0;
    const unsigned int items = s->get_item_count();
    // A vertex id below the item count names the item directly, and the copy gives zero
    // derivatives. A larger id falls through to interpolation inside the primitive.
    if (fragment.get_vertex_id() < items)
        return property_copy_item<T>(*s, fragment.get_vertex_id(), values, du, dv, dw, max_count);

    const PolyMesh& mesh = self.get_mesh();
    const PolyMeshTopology& t = mesh.get_topology();
    const unsigned int& p = fragment.get_primitive_id();
    if (p >= t.primitive_infos.get_count()) return 0;

    // Corners A, B, C and their weights; a quad is two triangles split along
    // its diagonal from corner 0 to corner 2, the row v >= u holding the
    // diagonal.
    unsigned int slots[4];
    const unsigned int corners = mesh.get_primitive_slots(p, slots);
    const double& u = fragment.get_u();
    const double& v = fragment.get_v();
    unsigned int a, b, c;
    float wb, wc;
    // du and dv as differences (second, first) of the corners A, B, C.
    int du_second, du_first, dv_second, dv_first;
    // The weight of A is the remainder 1 - wb - wc, formed in property_interpolate. Here du is B -
    // A and dv is C - A.
    if (corners == 3) {
        a = slots[0], b = slots[1], c = slots[2];
        wb = float(u), wc = float(v);
        du_second = 1, du_first = 0, dv_second = 2, dv_first = 0;
    } else if (v >= u) {
        // With u = 0.25 and v = 0.75 the weights are 0.25 for corner 0, 0.25 for corner 2 and 0.5
        // for corner 3. Along u the value changes by corner 2 - corner 3, along v by corner 3 -
        // corner 0.
        a = slots[0], b = slots[2], c = slots[3];
        wb = float(u), wc = float(v - u);
        du_second = 1, du_first = 2, dv_second = 2, dv_first = 0;
    } else {
        // With u = 0.75 and v = 0.25 the weights are 0.25 for corner 0, 0.5 for corner 1 and 0.25
        // for corner 2. Here du is corner 1 - corner 0 and dv is corner 2 - corner 1.
        a = slots[0], b = slots[1], c = slots[2];
        wb = float(u - v), wc = float(v);
        du_second = 1, du_first = 0, dv_second = 2, dv_first = 1;
    }
    // The item of each corner: the index at its slot, or its vertex.
    unsigned int item[3];
    const unsigned int chosen[3] = {a, b, c};
    const CoreBasicArray<unsigned int>& indices = self.get_indices();
    for (unsigned int k = 0; k < 3; ++k) {
        if (!indices.is_empty()) {
            // Checked at each evaluation because init_indices can replace the array after values
            // were accepted.
            if (chosen[k] >= indices.get_count()) return 0;
            item[k] = indices[chosen[k]];
        } else {
            item[k] = t.polygon_vertex_indices.get(chosen[k]);
        }
        if (item[k] >= items) return 0;
    }
    const unsigned int du_pair[2] = {unsigned(du_second), unsigned(du_first)};
    const unsigned int dv_pair[2] = {unsigned(dv_second), unsigned(dv_first)};
    return property_interpolate<T>(*s, item, wb, wc, du_pair, dv_pair, values, du, dv, dw, max_count);
}

// The kinds whose evaluators the constructor installs.
struct VertexKind {
    // A struct wraps the function template because PropertyEvaluators takes its kind as a type and
    // picks T and R later.
    template <class T, class R>
    static unsigned int evaluate(const GeometryProperty& property, const GeometryFragment& fragment,
                                 const unsigned int& sample, R* values, R* du, R* dv, R* dw,
                                 const unsigned int& max_count)
    {
        return evaluate_vertex<T, R>(property, fragment, sample, values, du, dv, dw, max_count);
    }
};
struct PolygonKind {
    template <class T, class R>
    static unsigned int evaluate(const GeometryProperty& property, const GeometryFragment& fragment,
                                 const unsigned int& sample, R* values, R* du, R* dv, R* dw,
                                 const unsigned int& max_count)
    {
        return evaluate_polygon<T, R>(property, fragment, sample, values, du, dv, dw, max_count);
    }
};

} // namespace

PolyMeshProperty::PolyMeshProperty(const PolyMesh& mesh, const Type& type, const ResourceProperty::Type& value_type,
                                   const unsigned int& value_count, const unsigned int& value_extent,
                                   const unsigned int& index_count, const CoreString& name,
                                   const RUzuzTimeSampling& time_sampling, const bool& owns_values)
    : GeometryProperty(name, time_sampling, value_type, value_count, value_extent, index_count),
      m_mesh(&mesh),
      m_values(time_sampling.get_sample_count(), owns_values),
      m_type(type)
{
    install_evaluators();
}

// The base is constructed before m_values, so samples it loads into the source are already in the
// slots when these are copied. The mesh pointer is shared, so the mesh must outlive both
// properties.
PolyMeshProperty::PolyMeshProperty(const PolyMeshProperty& other)
    : GeometryProperty(other),  // loads the source's missing samples
      m_mesh(other.m_mesh),
      m_values(other.m_values),
      m_indices(other.m_indices),
      m_type(other.m_type)
{
    install_evaluators();
}

PolyMeshProperty::~PolyMeshProperty() = default;

// Reads m_type and m_value_type, so it runs once both are set. An unknown kind or value type
// leaves both callbacks null.
void PolyMeshProperty::install_evaluators()
{
    typedef PropertyEvaluators<VertexKind> Vertex;
    typedef PropertyEvaluators<PolygonKind> Polygon;
    PropertyCallbacks callbacks;
    switch (m_type) {
    // The false keeps a separate integer evaluator for UINT_64: interpolation does arithmetic on
    // the values, and a set top bit would turn negative if read as INT_64. Polygon and constant
    // values are copied bit for bit, so there the two types can share one.
    case TYPE_VERTEX: callbacks = property_callbacks<Vertex::Integer, Vertex::Real, false>(m_value_type); break;
    case TYPE_POLYGON: callbacks = property_callbacks<Polygon::Integer, Polygon::Real, true>(m_value_type); break;
    case TYPE_CONSTANT: callbacks = constant_property_callbacks<PolyMeshProperty>(m_value_type); break;
    default: break;
    }
    set_evaluate_callbacks(callbacks.integer, callbacks.real);
}

unsigned long long PolyMeshProperty::get_memory_size() const
{
    return sizeof(*this) + m_values.get_owned_memory_size();
}

bool PolyMeshProperty::init(const unsigned int& time_sample, ResourceProperty* values)
{
    if (time_sample >= m_values.get_count()) return false;
    if (!values || values->get_value_type() != m_value_type) {
        m_values.clear(time_sample);
        return false;
    }
    // With indices it is their number that must fit, not the number of items. A cube of six quads
    // takes 8 items without indices, or 24 indices into any number of items. Whether each index
    // names an existing item is tested during evaluation.
    const unsigned int count = has_indices() ? m_indices.get_count() : values->get_item_count();
    bool fits = false;
    switch (m_type) {
    case TYPE_VERTEX:
        fits = count == (has_indices() ? m_mesh->get_polygon_index_count() : m_mesh->get_vertex_count());
        break;
    case TYPE_POLYGON: fits = count == m_mesh->get_polygon_count(); break;
    case TYPE_CONSTANT: fits = true; break;
    default: break;
    }
    if (!fits) return false;
    // From here an owning property deletes the values, so a caller that gets true must not release
    // them.
    m_values.store(time_sample, values);
    return true;
}

void PolyMeshProperty::init_indices(const CoreBasicArray<unsigned int>& indices)
{
    // Handing back the array from get_indices would otherwise copy it onto itself.
    if (indices.get_data() == m_indices.get_data() && indices.get_count() == m_indices.get_count()) return;
    m_indices.copy_from(indices);
}

const ResourceProperty* PolyMeshProperty::get_values_property(const unsigned int& time_sample) const
{
    if (time_sample >= m_values.get_count()) return nullptr;
    // Must come before the slot is read, since loading may fill it; a load that stores nothing
    // shows up as the null returned below.
    load_data(time_sample);
    return m_values.get(time_sample);
}
