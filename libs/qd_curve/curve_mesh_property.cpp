/*
 * Stores time-sampled values for curve and tube properties and evaluates them at a fragment. Each
 * constructor asks Families for the integer and real evaluators of its kind and value type and
 * hands them to the base class. When called, an evaluator casts the base reference back to the
 * concrete property, reads the sample slot without loading it, and then copies one item or
 * interpolates along the fragment's curve. Both init methods pass the same check, accepts, before
 * a slot changes; the curve property then stores the values, while the tube property only refers
 * to them.
 */
#include "qd_curve/curve_mesh_property.h"

#include "qd_curve/curve_mesh.h"
#include "qd_curve/curve_mesh_interpolate.h"
#include "qd_curve/tube_mesh.h"
#include "qd_geom/geometry_fragment.h"

CORE_IMPLEMENT_CLASS(CurveMeshProperty, GeometryProperty)
CORE_IMPLEMENT_CLASS(TubeMeshProperty, GeometryProperty)

namespace {

// The curve of a fragment, or none: a curve property's primitive is its
// curve, a tube property's primitive a piece of one.
constexpr unsigned int NO_CURVE = 0xFFFFFFFFu;

// Overloaded on the property type, so that one evaluator body serves both classes. The id is
// returned unchecked here: VertexValues compares it with the curve count before using it.
inline unsigned int curve_of(const CurveMeshProperty&, const GeometryFragment& fragment)
{
    return fragment.get_primitive_id();
}

inline unsigned int curve_of(const TubeMeshProperty& property, const GeometryFragment& fragment)
{
    const TubeMesh& tube = property.get_mesh();
    // The tube reads its selection unchecked: only its own primitives map.
    if (fragment.get_primitive_id() >= tube.get_primitive_count()) return NO_CURVE;
    return tube.get_curve_index(fragment.get_primitive_id());
}

// Gives a pointer in both cases because a tube may have no curve mesh; VertexValues tests for null
// before it asks for the topology.
inline const CurveMesh* mesh_of(const CurveMeshProperty& property) { return &property.get_mesh(); }
inline const CurveMesh* mesh_of(const TubeMeshProperty& property) { return property.get_mesh().get_curves(); }

// The item of the fragment's curve.
struct CurveItem {
    // T is the stored type and R the result type, long long or double. The cast to Property holds
    // only because each class installs evaluators built for itself; installing one class's pair on
    // the other would read the wrong object layout.
    template <class Property, class T, class R>
    static unsigned int evaluate(const GeometryProperty& property, const GeometryFragment& fragment,
                                 const unsigned int& sample, R* values, R* du, R* dv, R* dw,
                                 const unsigned int& max_count)
    {
        const Property& self = static_cast<const Property&>(property);
        const ResourceProperty* s = self.get_sample_values(sample);
        // An empty sample yields 0 values and leaves the output buffers untouched, so a caller
        // must go by the returned count and not by the buffer contents.
        if (!s) return 0;
        const unsigned int curve = curve_of(self, fragment);
        if (curve == NO_CURVE) return 0;
        return property_copy_item<T>(*s, curve, values, du, dv, dw, max_count);
    }
};

// The fragment's vertex item, or the values interpolated along its curve.
struct VertexValues {
    template <class Property, class T, class R>
    static unsigned int evaluate(const GeometryProperty& property, const GeometryFragment& fragment,
                                 const unsigned int& sample, R* values, R* du, R* dv, R* dw,
                                 const unsigned int& max_count)
    {
        // Tries the cheap exact item first and interpolates only when there is none; the order
        // matters because a fragment on a vertex should get the stored value, not a blend.
        const Property& self = static_cast<const Property&>(property);
        const ResourceProperty* s = self.get_sample_values(sample);
        if (!s) return 0;
        // A curve property's fragment on a vertex reads that vertex's item.
        if constexpr (std::is_same_v<Property, CurveMeshProperty>)
            if (fragment.get_vertex_id() < s->get_item_count())
                return property_copy_item<T>(*s, fragment.get_vertex_id(), values, du, dv, dw, max_count);
        // Reached by every tube fragment, and by a curve fragment whose vertex id is not below the
        // item count.
        const CurveMesh* mesh = mesh_of(self);
        if (!mesh) return 0;
        const CurveMeshTopology& topology = mesh->get_topology();
        const unsigned int curve = curve_of(self, fragment);
        // Keeps the topology from being asked about a curve it lacks. It also catches NO_CURVE,
        // since no unsigned count is greater than 0xFFFFFFFF.
        if (curve >= topology.get_curve_count()) return 0;
        // Only v runs along the curve, so the derivative goes to dv, while du and dw are zeroed
        // for the m values actually produced. The parameter is narrowed to float here.
        const unsigned int m =
            topology.interpolate_values<T, R>(*s, curve, float(fragment.get_v()), values, dv, max_count);
        property_zeros(du, m);
        property_zeros(dw, m);
        return m;
    }
};

// The integer and real evaluators of a family for storage type T.
template <class Property, class Family>
struct Bound {
    // Adapts a family to the base's callback signature: the evaluation context is dropped and the
    // result type is fixed to long long. The function constant lets property_callbacks pick an
    // instance by storage type.
    template <class T>
    struct Integer {
        static unsigned int evaluate(const GeometryProperty& p, const CtxEval&, const GeometryFragment& f,
                                     const unsigned int& sample, long long* values, long long* du, long long* dv,
                                     long long* dw, const unsigned int& max_count)
        {
            return Family::template evaluate<Property, T, long long>(p, f, sample, values, du, dv, dw, max_count);
        }
        static constexpr GeometryProperty::EvaluateLongFunction function = &evaluate;
    };
    template <class T>
    struct Real {
        static unsigned int evaluate(const GeometryProperty& p, const CtxEval&, const GeometryFragment& f,
                                     const unsigned int& sample, double* values, double* du, double* dv, double* dw,
                                     const unsigned int& max_count)
        {
            return Family::template evaluate<Property, T, double>(p, f, sample, values, du, dv, dw, max_count);
        }
        static constexpr GeometryProperty::EvaluateDoubleFunction function = &evaluate;
    };
};

template <class Property>
struct Families {
    typedef Bound<Property, VertexValues> Vertex;
    typedef Bound<Property, CurveItem> Curve;

    // The pair of a kind and value type; none for others. The two 64-bit
    // types share the integer evaluators.
    static PropertyCallbacks of(const int32_t& kind, const ResourceProperty::Type& value_type)
    {
        // The kind comes in as a plain integer so that the enums of both property classes can be
        // passed; the tube's enumerators are defined from the curve's, which keeps these cases
        // valid for both.
        switch (kind) {
            case CurveMeshProperty::TYPE_VERTEX:
                return property_callbacks<Vertex::template Integer, Vertex::template Real, true>(value_type);
            case CurveMeshProperty::TYPE_CURVE:
                return property_callbacks<Curve::template Integer, Curve::template Real, true>(value_type);
            case CurveMeshProperty::TYPE_CONSTANT:
                return constant_property_callbacks<Property>(value_type);
            default:
                return PropertyCallbacks();
        }
    }
};

// Whether values of this item count fit a kind on the curves; false for an
// unknown kind.
bool fits(const int32_t& kind, const ResourceProperty& values, const CurveMesh* mesh)
{
    // For a mesh of 3 curves and 12 vertices, TYPE_VERTEX needs exactly 12 items and TYPE_CURVE
    // exactly 3. Without a mesh both are refused, but a constant is accepted whatever its item
    // count.
    switch (kind) {
        case CurveMeshProperty::TYPE_VERTEX:
            return mesh && values.get_item_count() == mesh->get_vertex_count();
        case CurveMeshProperty::TYPE_CURVE:
            return mesh && values.get_item_count() == mesh->get_primitive_count();
        case CurveMeshProperty::TYPE_CONSTANT:
            return true;
        default:
            return false;
    }
}

// What both inits check: missing or wrongly typed values empty the sample;
// a count that does not fit the kind, an unknown kind or a sample beyond the
// slots leave it as it is. True when the values may be stored.
bool accepts(PropertySampleSlots& slots, const unsigned int& sample, const ResourceProperty* values,
             const ResourceProperty::Type& value_type, const int32_t& kind, const CurveMesh* mesh)
{
    // The order of the checks matters: the slot index is verified before clear uses it, and null
    // values are turned away before fits dereferences them.
    if (sample >= slots.get_count()) return false;
    if (!values || values->get_value_type() != value_type) {
        slots.clear(sample);
        return false;
    }
    return fits(kind, *values, mesh);
}

}  // namespace

// ---- CurveMeshProperty -----------------------------------------------------------------------

CurveMeshProperty::CurveMeshProperty(const CurveMesh& mesh, const Type& type, const ResourceProperty::Type& value_type,
                                     const unsigned int& value_count, const unsigned int& value_extent,
                                     const unsigned int& index_count, const CoreString& name,
                                     const RUzuzTimeSampling& time_sampling, const bool& owns_values)
    : GeometryProperty(name, time_sampling, value_type, value_count, value_extent, index_count),
      m_mesh(&mesh),
      m_values(time_sampling.get_sample_count(), owns_values),
      m_type(type)
{
    // Has to run in the body, once m_type is set, because the choice of evaluators reads it.
    install_evaluators();
}

// The base is initialised before the members, so samples it loads into the source are already in
// other.m_values when that is copied.
CurveMeshProperty::CurveMeshProperty(const CurveMeshProperty& other)
    : GeometryProperty(other),  // loads the source's missing samples
      m_mesh(other.m_mesh),
      m_values(other.m_values),
      m_type(other.m_type)
{
    install_evaluators();
}

CurveMeshProperty::~CurveMeshProperty() = default;

void CurveMeshProperty::install_evaluators()
{
    const PropertyCallbacks callbacks = Families<CurveMeshProperty>::of(m_type, m_value_type);
    set_evaluate_callbacks(callbacks.integer, callbacks.real);
}

unsigned long long CurveMeshProperty::get_memory_size() const
{
    return sizeof(*this) + m_values.get_owned_memory_size();
}

// Refused values never reach the slots, so on false their ownership has not moved. A false result
// can still have emptied the sample, when the values were null or of another type.
bool CurveMeshProperty::init(const unsigned int& time_sample, ResourceProperty* values)
{
    if (!accepts(m_values, time_sample, values, m_value_type, m_type, m_mesh)) return false;
    m_values.store(time_sample, values);
    return true;
}

const ResourceProperty* CurveMeshProperty::get_values_property(const unsigned int& time_sample) const
{
    // Loading comes first because a deferred loader fills the slot through init; reading the slot
    // before it would return null on first use.
    load_data(time_sample);
    return m_values.get(time_sample);
}

// ---- TubeMeshProperty ------------------------------------------------------------------------

TubeMeshProperty::TubeMeshProperty(const TubeMesh& mesh, const CurveMeshProperty& property)
    : GeometryProperty(property.get_name(), property.get_time_sampling(), property.get_value_type(),
                       property.get_value_count(), property.get_value_extent(), property.get_index_count()),
      m_mesh(&mesh),
      m_values(get_time_sampling().get_sample_count(), false),
      m_type(static_cast<Type>(property.get_type()))
{
    // The slots are created as non-owning, one for each time sample, and start without values even
    // if the curve property already has some.
    install_evaluators();
}

// The copied slots refer to the same values as the source, so their supplier has to keep them
// alive for both properties.
TubeMeshProperty::TubeMeshProperty(const TubeMeshProperty& other)
    : GeometryProperty(other), m_mesh(other.m_mesh), m_values(other.m_values), m_type(other.m_type)
{
    install_evaluators();
}

TubeMeshProperty::~TubeMeshProperty() = default;

void TubeMeshProperty::install_evaluators()
{
    const PropertyCallbacks callbacks = Families<TubeMeshProperty>::of(m_type, m_value_type);
    set_evaluate_callbacks(callbacks.integer, callbacks.real);
}

unsigned long long TubeMeshProperty::get_memory_size() const
{
    // Referred values are left out. With 3 slots the sum adds 12 + 8 * 3 = 36 bytes to the object;
    // with none it adds nothing.
    const unsigned long long slots = m_values.get_count();
    return sizeof(*this) + (slots ? 12 : 0) + 8 * slots;
}

bool TubeMeshProperty::init(const unsigned int& time_sample, const ResourceProperty* values)
{
    // The counts are checked against the curve mesh, not the tube's own primitives, because the
    // items belong to curves and their vertices. If the tube has no curve mesh, only a constant
    // gets through.
    if (!accepts(m_values, time_sample, values, m_value_type, m_type, m_mesh->get_curves())) return false;
    m_values.refer(time_sample, values);
    return true;
}

const ResourceProperty* TubeMeshProperty::get_values_property(const unsigned int& time_sample) const
{
    load_data(time_sample);
    return m_values.get(time_sample);
}
