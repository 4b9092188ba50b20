/*
 * Builds and evaluates radius, uvw, colour and normal maps along curves. An init call lets prepare
 * find the layout from the number of elements and collapse curves of equal elements, then stores
 * the values, the indices, the mode and a pointer to the member that reads that layout. A compute
 * call goes through this pointer to a macro-made member, then to a helper that supplies a slot
 * reader, and ends in evaluate_map, which interpolates. The topology is not stored, yet slots are
 * worked out from it, so a compute call needs the same vertex counts that init saw. A map that was
 * cleared, or whose init failed, has a null pointer and yields zeros.
 */
#include "qd_curve/curve_mesh_maps.h"

#include "qd_curve/curve_mesh_topology.h"
#include "qd_curve/private/curve_memory.h"
#include "qd_geom/geometry_uv_map.h"
#include "qd_math/ruzuz_half_float.h"

#include <utility>

typedef RUzuzVec3<float> F3;
typedef RUzuzVec4<float> F4;
typedef RUzuzVec3<double> D3;

const float CurveMeshColorMap::s_inv_255 = 1.0f / 255.0f;

namespace {

// The numbers matter: they are stored as m_mode and used as the column of the evaluator tables,
// where column 0 is the null entry. A new or reordered value needs the same change in each table.
enum Variant { UNIFORM = 1, LINEAR = 2, BEZIER = 3, BEZIER_EXT = 4 };

inline D3 wide(const F3& v) { return D3(v.x, v.y, v.z); }

// The first slot of a curve in the per-vertex layouts.
inline unsigned int bezier_first(const CurveMeshTopology& t, const unsigned int& c)
{
    // A padded curve has two vertices without a slot in this layout, so the c curves before this
    // one shift its start down by 2 * c. With padded curves of 5 and 4 vertices, curve 1 has
    // offset 5 and starts at slot 3, right after slots 0 to 2 of curve 0.
    const unsigned int o = t.m_vertex_offsets.get(c);
    return t.m_padded ? o - 2 * c : o;
}
inline unsigned int ext_first(const CurveMeshTopology& t, const unsigned int& c)
{
    // The reverse case: here a curve without padding has two slots more than vertices. With
    // unpadded curves of 3 and 4 vertices, curve 1 has offset 3 and starts at slot 5, after the
    // five slots of curve 0.
    const unsigned int o = t.m_vertex_offsets.get(c);
    return t.m_padded ? o : o + 2 * c;
}

// ---- layout ---------------------------------------------------------------------------------

// The run of elements a curve has in a layout.
void run_of(const CurveMeshTopology& t, const uint32_t& mode, const unsigned int& c, unsigned int& first,
            unsigned int& count)
{
    const unsigned int n = t.m_vertex_counts.get(c);
    // The counts must agree with the totals tested in choose_layout and the starts with the slots
    // read in evaluate_map. If one of the three changes alone, runs overlap or leave gaps. The
    // default branch serves UNIFORM.
    switch (mode) {
        case LINEAR:
            first = 2 * c, count = 2;
            break;
        case BEZIER:
            first = bezier_first(t, c), count = t.m_padded ? n - 2 : n;
            break;
        case BEZIER_EXT:
            first = ext_first(t, c), count = t.m_padded ? n : n + 2;
            break;
        default:
            first = c, count = 1;
            break;
    }
}

// The layout that b elements take; when every curve's run holds equal
// elements the layout reduces to one element per curve and `kept` lists the
// first element of each run. False when b fits no layout.
template <class Equal>
bool choose_layout(const CurveMeshTopology& t, const unsigned long long& b, const Equal& equal, uint32_t& mode,
                   bool& reduced, CoreArray<unsigned int>& kept)
{
    const unsigned long long C = t.get_curve_count();
    const unsigned long long V = t.get_vertex_count();
    reduced = false;
    // The order of the tests settles counts that fit more than one layout. Two padded curves of 5
    // vertices give C = 2 and V = 10, so 2, 4, 6 and 10 elements select the four layouts in turn.
    // Two unpadded curves of 2 vertices give 2 * C = V = 4, and LINEAR wins over BEZIER.
    if (b == C)
        mode = UNIFORM;
    else if (b == 2 * C)
        mode = LINEAR;
    else if (b == (t.m_padded ? V - 2 * C : V))
        mode = BEZIER;
    else if (b == (t.m_padded ? V : V + 2 * C))
        mode = BEZIER_EXT;
    else
        return false;
    // One element per curve cannot be reduced further. With reduced still false, the caller copies
    // the elements as they are. An empty source for a topology without curves also ends here and
    // is accepted.
    if (mode == UNIFORM) return true;
    for (unsigned int c = 0; c < C; ++c) {
        unsigned int first = 0, count = 0;
        run_of(t, mode, c, first, count);
        // Each element is compared with the first of its run. A single difference in one curve
        // keeps the full layout for all curves, because a map has one mode for the whole mesh.
        for (unsigned int k = 1; k < count; ++k)
            if (!equal(first, first + k)) return true;
    }
    reduced = true;
    kept.set_count(static_cast<unsigned int>(C));
    for (unsigned int c = 0; c < C; ++c) {
        unsigned int count = 0;
        // run_of writes the start of the run straight into kept[c]; the count is needed only as an
        // argument.
        run_of(t, mode, c, kept[c], count);
    }
    // The mode changes only after the loop above, since run_of still needs the old layout to find
    // where the runs start.
    mode = UNIFORM;
    return true;
}

// The values and indices a map keeps from its source: elements are the
// values of a direct source and the indices of an indexed one. False for a
// count that fits no layout or an index beyond the values.
template <class Value, class Equal>
bool prepare(const CurveMeshTopology& t, const CoreBasicArray<Value>& values,
             const CoreBasicArray<unsigned int>& indices, const Equal& value_equal, uint32_t& mode,
             CoreArray<Value>& kept_values, CoreArray<unsigned int>& kept_indices)
{
    // An empty index array marks a direct source. The callers use the same test to choose between
    // the direct and the indexed evaluators.
    const bool indexed = !indices.is_empty();
    // All indices are checked before anything is copied, because the evaluators later use them
    // without a range check.
    if (indexed)
        for (const unsigned int& index : indices)
            if (index >= values.get_count()) return false;
    const unsigned long long b = indexed ? indices.get_count() : values.get_count();
    auto equal = [&](const unsigned int& i, const unsigned int& j) {
        // For an indexed source the indices themselves are compared, so two different indices that
        // lead to equal values do not count as equal and prevent the reduction.
        return indexed ? indices[i] == indices[j] : value_equal(values[i], values[j]);
    };
    bool reduced = false;
    CoreArray<unsigned int> kept;
    if (!choose_layout(t, b, equal, mode, reduced, kept)) return false;
    const CoreBasicArray<Value>& elements_values = values;
    if (indexed) {
        // The values are kept whole even when the indices are reduced, since the remaining indices
        // still refer to positions in the full array. For two curves with indices 4, 4, 7, 7 the
        // layout is LINEAR, kept is 0, 2 and the stored indices become 4, 7.
        kept_values.copy_from(elements_values);
        if (reduced) {
            kept_indices.set_count(kept.get_count());
            for (unsigned int c = 0; c < kept.get_count(); ++c) kept_indices[c] = indices[kept[c]];
        } else {
            kept_indices.copy_from(indices);
        }
    } else {
        kept_indices.clear();
        if (reduced) {
            // A direct source keeps just the first value of each run, so curve c finds its value
            // in slot c afterwards.
            kept_values.set_count(kept.get_count());
            for (unsigned int c = 0; c < kept.get_count(); ++c) kept_values[c] = values[kept[c]];
        } else {
            kept_values.copy_from(values);
        }
    }
    return true;
}

// ---- evaluation -----------------------------------------------------------------------------

template <class V>
inline void cubic(const V& a, const V& b1, const V& b2, const V& b, const float& u, V& value, V& derivative)
{
    // The cubic is taken as two quadratics, over the first three and the last three control
    // points, which are then blended. For control values 0, 1, 2, 3 and u = 0.5 the weights are
    // 0.25, 0.5, 0.25, giving q0 = 1, q1 = 2, value 1.5 and derivative 1. At u = 0 the value is a,
    // at u = 1 it is b.
    const float s = 1.0f - u;
    const float w0 = s * s, w1 = 2.0f * u * s, w2 = u * u;
    const V q0 = a * w0 + b1 * w1 + b2 * w2;
    const V q1 = b1 * w0 + b2 * w1 + b * w2;
    value = q0 * s + q1 * u;
    derivative = q1 - q0;
}

// A map's value and parameter derivative at t along curve c; get(k) reads
// the value of slot k.
template <int variant, class V, class Get>
void evaluate_map(const CurveMeshTopology& t, const unsigned int& c, const float& tt, const Get& get, V& value,
                  V& derivative)
{
    if constexpr (variant == UNIFORM) {
        value = get(c);
        derivative = V();
    } else if constexpr (variant == LINEAR) {
        // The parameter spans the whole curve here, however many segments it has. Curve 3 reads
        // slots 6 and 7.
        const V root = get(2 * c), tip = get(2 * c + 1);
        value = root * (1.0f - tt) + tip * tt;
        derivative = tip - root;
    } else {
        const unsigned int segments = t.get_curve_segment_count(c);
        // The curve parameter is scaled to segments and split into a segment d and a local
        // parameter u. With 4 segments and tt = 0.625, x is 2.5, which in segment 2 gives u = 0.5.
        const float x = float(segments) * tt;
        const unsigned int d = curve_segment_of(x, segments);
        const float u = x - float(d);
        const float sixth = CurveMeshTopology::s_one_sixth, third = CurveMeshTopology::s_one_third;
        if constexpr (variant == BEZIER) {
            const unsigned int k = bezier_first(t, c) + d;
            const V a = get(k), b = get(k + 1);
            // An inner control point takes its tangent from the neighbour beyond the segment. The
            // first and last segments have no such slot and use a third of the chord instead. The
            // tests on d also keep k - 1 and k + 2 inside the curve's own run: with 3 slots and 2
            // segments, d = 0 reads slots 0 to 2 and so does d = 1. Without them, values of the
            // adjoining curve would leak in.
            const V b1 = d > 0 ? a + (b - get(k - 1)) * sixth : a + (b - a) * third;
            const V b2 = d + 1 < segments ? b + (a - get(k + 2)) * sixth : b + (a - b) * third;
            cubic(a, b1, b2, b, u, value, derivative);
        } else {
            // The added 1 skips the extra slot at the start of the run. As there is one at the end
            // too, both neighbours exist for every segment and no end case is needed: with 5 slots
            // and 2 segments, d = 0 reads slots 0 to 3 and d = 1 reads slots 1 to 4.
            const unsigned int k = ext_first(t, c) + 1 + d;
            const V a = get(k), b = get(k + 1);
            cubic(a, a + (b - get(k - 1)) * sixth, b + (a - get(k + 2)) * sixth, b, u, value, derivative);
        }
    }
}

// The slot readers of each kind, direct or through the indices.
template <bool indexed, class Map>
inline unsigned int value_index(const Map& map, const unsigned int& k)
{
    // The choice is made at compile time, so a direct evaluator does not touch m_indices, which is
    // empty for a direct source.
    if constexpr (indexed)
        return map.m_indices.get(k);
    else
        return k;
}

// Half floats are widened as each slot is read, so the interpolation itself runs in single
// precision.
template <int variant, bool indexed>
float radius_at(const CurveMeshRadiusMap& map, const CurveMeshTopology& t, const unsigned int& c, const float& tt)
{
    float value = 0.0f, derivative = 0.0f;
    evaluate_map<variant>(
        t, c, tt,
        [&](const unsigned int& k) {
            return RUzuzHalfFloatConverter::convert_half_to_float(map.m_values[value_index<indexed>(map, k)]);
        },
        value, derivative);
    return value;
}

// Interpolates in single precision; the widening to double comes last and adds no accuracy.
template <int variant, bool indexed>
void uvw_at(const CurveMeshUvMap& map, const CurveMeshTopology& t, const unsigned int& c, const float& tt, D3& uvw,
            D3& duvw)
{
    F3 value, derivative;
    evaluate_map<variant>(
        t, c, tt, [&](const unsigned int& k) { return map.m_values[value_index<indexed>(map, k)]; }, value, derivative);
    uvw = wide(value);
    duvw = wide(derivative);
}

// Channels are blended as floats in the range of the bytes and scaled once at the end. The cubic
// can overshoot and nothing clamps it: with 255 at both ends of a segment and 0 at both
// neighbours, the middle comes to 286.875, or 1.125 after scaling.
template <int variant, bool indexed>
void color_at(const CurveMeshColorMap& map, const CurveMeshTopology& t, const unsigned int& c, const float& tt,
              F4& color)
{
    F4 value, derivative;
    evaluate_map<variant>(
        t, c, tt,
        [&](const unsigned int& k) {
            const RUzuzVec4<unsigned char>& b = map.m_values[value_index<indexed>(map, k)];
            return F4(float(b.x), float(b.y), float(b.z), float(b.w));
        },
        value, derivative);
    color = value * CurveMeshColorMap::s_inv_255;
}

// The derivative is required by evaluate_map but dropped here. The blended vector is returned as
// it comes, without being normalised.
template <int variant, bool indexed>
void normal_at(const CurveMeshNormalMap& map, const CurveMeshTopology& t, const unsigned int& c, const float& tt,
               F3& normal)
{
    F3 derivative;
    evaluate_map<variant>(
        t, c, tt, [&](const unsigned int& k) { return map.m_values[value_index<indexed>(map, k)]; }, normal,
        derivative);
}

// The evaluator of a mode, direct or indexed; null in mode 0.
template <class Compute>
Compute pick(const Compute (&table)[2][5], const uint32_t& mode, const bool& indexed)
{
    // The row is the kind of source and the column is the mode. The bound keeps a mode above
    // BEZIER_EXT from reading past the five columns.
    return mode <= BEZIER_EXT ? table[indexed ? 1 : 0][mode] : nullptr;
}

template <class V>
bool same_vector(const V& a, const V& b)
{
    return a == b;
}

// The fourth channel counts as well, so a curve whose colours differ only there keeps its full
// layout.
inline bool same_color(const RUzuzVec4<unsigned char>& a, const RUzuzVec4<unsigned char>& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// ---- the named maps (uv, colour, normal) ----------------------------------------------------

inline void clear_values(GeometryCompressedVertices& values) { values.remove_all(); }
// These overload pairs let move_map, named_map_memory and init_map serve both kinds of value
// storage, compressed vertices and plain arrays, without knowing which one a map has.
template <class T>
inline void clear_values(CoreArray<T>& values)
{
    values.clear();
}

inline void store_values(GeometryCompressedVertices& values, const CoreArray<F3>& kept)
{
    values.copy_from(kept, true);
}
// Takes over the contents of kept, so the caller must not read that array afterwards. In init_map
// this is its last use.
template <class T>
inline void store_values(CoreArray<T>& values, CoreArray<T>& kept)
{
    values = std::move(kept);
}

// Compressed values are copied by a move too.
inline void move_values(GeometryCompressedVertices& values, GeometryCompressedVertices& other) { values = other; }
template <class T>
inline void move_values(CoreArray<T>& values, CoreArray<T>& other)
{
    values = std::move(other);
}

inline unsigned long long values_memory(const GeometryCompressedVertices& values) { return values.get_memory_size(); }
template <class T>
inline unsigned long long values_memory(const CoreArray<T>& values)
{
    return curve_memory::of(values);
}

// Takes over the other map's values and name; copies mode, indices and
// evaluator.
template <class Map>
void move_map(Map& map, Map& other)
{
    // The two maps must be different objects, which the assignment operators check first. On a
    // self-move, the reset of other.m_name below would erase the map's own name.
    map.m_mode = other.m_mode;
    move_values(map.m_values, other.m_values);
    map.m_indices = other.m_indices;
    map.m_name = std::move(other.m_name);
    other.m_name = CoreString();
    map.m_compute = other.m_compute;
}

template <class Map>
unsigned long long named_map_memory(const Map& map)
{
    // Adds up the members one by one, so a new member in a named map has to be added here to be
    // counted.
    return sizeof(map.m_mode) + values_memory(map.m_values) + map.m_indices.get_memory_size() +
           curve_memory::of(map.m_name) + sizeof(map.m_compute);
}

// The layout, evaluator, values, indices and name a source gives; false,
// the map emptied, when it fits no layout.
template <class Map, class Value, class Equal>
bool init_map(Map& map, const CurveMeshTopology& topology, const GeometrySurfaceMap<Value>& source, const Equal& equal,
              const typename Map::Compute (&table)[2][5])
{
    // The results are gathered in locals, and the map is not written until prepare has accepted or
    // refused the source.
    uint32_t mode = CurveMeshMap::MODE_NONE;
    CoreArray<Value> kept_values;
    CoreArray<unsigned int> kept_indices;
    if (!prepare(topology, source.m_values, source.m_indices, equal, mode, kept_values, kept_indices)) {
        map.m_mode = CurveMeshMap::MODE_NONE;
        clear_values(map.m_values);
        map.m_indices.remove_all();
        map.m_name = CoreString();
        // The null evaluator is what the compute calls test, so a failed init leaves a map that
        // returns zeros, not one that still shows its earlier values.
        map.m_compute = nullptr;
        return false;
    }
    map.m_mode = mode;
    // It is enough to ask whether the source had indices, because prepare keeps indices for an
    // indexed source even after a reduction. The row chosen here therefore matches what is stored
    // in m_indices.
    map.m_compute = pick(table, mode, !source.m_indices.is_empty());
    store_values(map.m_values, kept_values);
    map.m_indices.copy_from(kept_indices);
    map.m_name = source.m_name;
    return true;
}

}  // namespace

// ---- radius ---------------------------------------------------------------------------------

CurveMeshRadiusMap::CurveMeshRadiusMap(CurveMeshRadiusMap&& other) noexcept
    : CurveMeshMap(other), m_values(std::move(other.m_values)), m_indices(other.m_indices), m_compute(other.m_compute)
{}

CurveMeshRadiusMap& CurveMeshRadiusMap::operator=(CurveMeshRadiusMap&& other) noexcept
{
    if (this == &other) return *this;
    m_mode = other.m_mode;
    m_values = std::move(other.m_values);
    m_indices = other.m_indices;
    m_compute = other.m_compute;
    return *this;
}

unsigned long long CurveMeshRadiusMap::get_memory_size() const
{
    return sizeof(m_mode) + curve_memory::of(m_values) + m_indices.get_memory_size() + sizeof(m_compute);
}

// Follows the same steps as init_map, but without a name and with a conversion of the values to
// half floats at the end.
bool CurveMeshRadiusMap::init(const CurveMeshTopology& topology, const CoreBasicArray<float>& values,
                              const CoreBasicArray<unsigned int>& indices)
{
    uint32_t mode = MODE_NONE;
    CoreArray<float> kept_values;
    CoreArray<unsigned int> kept_indices;
    // Radii compare before their conversion to half floats.
    if (!prepare(
            topology, values, indices, [](const float& a, const float& b) { return a == b; }, mode, kept_values,
            kept_indices)) {
        clear();
        return false;
    }
    // Row 0 holds the direct evaluators and row 1 the indexed ones, with columns in the order of
    // Variant. A wrong order would still compile, as all the members share one signature, but
    // would read the wrong slots.
    static const Compute table[2][5] = {
        {nullptr, &CurveMeshRadiusMap::compute_radius_uniform, &CurveMeshRadiusMap::compute_radius_linear,
         &CurveMeshRadiusMap::compute_radius_bezier, &CurveMeshRadiusMap::compute_radius_bezier_ext},
        {nullptr, &CurveMeshRadiusMap::compute_radius_uniform_index, &CurveMeshRadiusMap::compute_radius_linear_index,
         &CurveMeshRadiusMap::compute_radius_bezier_index, &CurveMeshRadiusMap::compute_radius_bezier_ext_index}};
    m_mode = mode;
    m_compute = pick(table, mode, !indices.is_empty());
    // Conversion follows the reduction, so two radii that differ as floats but round to the same
    // half float still keep the full layout.
    m_values.set_count(kept_values.get_count());
    for (unsigned int i = 0; i < kept_values.get_count(); ++i)
        m_values[i] = RUzuzHalfFloatConverter::convert_float_to_half(kept_values[i]);
    m_indices.copy_from(kept_indices);
    return true;
}

// Takes one root and tip pair per curve and skips prepare. The map is therefore LINEAR even when
// root and tip are equal everywhere.
bool CurveMeshRadiusMap::init(const CurveMeshTopology& topology, const CoreBasicArray<RUzuzVec2<float>>& root_and_tip)
{
    if (root_and_tip.get_count() != topology.get_curve_count()) {
        clear();
        return false;
    }
    m_values.set_count(2 * root_and_tip.get_count());
    for (unsigned int c = 0; c < root_and_tip.get_count(); ++c) {
        // Root and tip are interleaved to match the LINEAR branch of evaluate_map, which reads
        // slots 2 * c and 2 * c + 1.
        m_values[2 * c] = RUzuzHalfFloatConverter::convert_float_to_half(root_and_tip[c].x);
        m_values[2 * c + 1] = RUzuzHalfFloatConverter::convert_float_to_half(root_and_tip[c].y);
    }
    // Indices left from an earlier init must go, as the evaluator set below is the direct one.
    m_indices.remove_all();
    m_mode = MODE_LINEAR;
    m_compute = &CurveMeshRadiusMap::compute_radius_linear;
    return true;
}

void CurveMeshRadiusMap::clear()
{
    m_values.clear();
    m_indices.remove_all();
    // Evaluator and mode are reset together: compute_radius tests the first, get_values the
    // second.
    m_compute = nullptr;
    m_mode = MODE_NONE;
}

// Returns what is stored, not what was passed to init. Values have been rounded to half floats,
// and a reduced map gives one element per curve: 12 equal radii on 3 curves of 4 slots come back
// as 3 values.
bool CurveMeshRadiusMap::get_values(CoreArray<float>& values, CoreArray<unsigned int>& indices) const
{
    if (m_mode == MODE_NONE) {
        values.clear();
        indices.clear();
        return false;
    }
    values.set_count(m_values.get_count());
    for (unsigned int i = 0; i < m_values.get_count(); ++i)
        values[i] = RUzuzHalfFloatConverter::convert_half_to_float(m_values[i]);
    m_indices.get_array(indices);
    return true;
}

float CurveMeshRadiusMap::compute_radius(const CurveMeshTopology& topology, const unsigned int& curve,
                                         const float& t) const
{
    // The curve is checked against the topology passed in, since the evaluators do no range check
    // of their own. The parameter t is passed on unclamped.
    if (!m_compute || curve >= topology.get_curve_count()) return 0.0f;
    return (this->*m_compute)(topology, curve, t);
}

// Each expansion fixes layout and indexing as template arguments, so that an evaluation does not
// branch on the mode. The result is an ordinary member whose address can go in the table in init.
#define CURVE_RADIUS_MEMBER(name, variant, indexed)                                                          \
    float CurveMeshRadiusMap::name(const CurveMeshTopology& t, const unsigned int& c, const float& tt) const \
    {                                                                                                        \
        return radius_at<variant, indexed>(*this, t, c, tt);                                                 \
    }
// The arguments must agree with the table position of the member: compute_radius_linear_index sits
// in row 1, column 2, and so takes LINEAR and true.
CURVE_RADIUS_MEMBER(compute_radius_uniform, UNIFORM, false)
CURVE_RADIUS_MEMBER(compute_radius_linear, LINEAR, false)
CURVE_RADIUS_MEMBER(compute_radius_bezier, BEZIER, false)
CURVE_RADIUS_MEMBER(compute_radius_bezier_ext, BEZIER_EXT, false)
CURVE_RADIUS_MEMBER(compute_radius_uniform_index, UNIFORM, true)
CURVE_RADIUS_MEMBER(compute_radius_linear_index, LINEAR, true)
CURVE_RADIUS_MEMBER(compute_radius_bezier_index, BEZIER, true)
CURVE_RADIUS_MEMBER(compute_radius_bezier_ext_index, BEZIER_EXT, true)
#undef CURVE_RADIUS_MEMBER

// ---- uvw ------------------------------------------------------------------------------------

CurveMeshUvMap::CurveMeshUvMap(CurveMeshUvMap&& other) noexcept : CurveMeshMap(other) { move_map(*this, other); }

CurveMeshUvMap& CurveMeshUvMap::operator=(CurveMeshUvMap&& other) noexcept
{
    if (this != &other) move_map(*this, other);
    return *this;
}

unsigned long long CurveMeshUvMap::get_memory_size() const { return named_map_memory(*this); }

bool CurveMeshUvMap::init(const CurveMeshTopology& topology, const GeometryUvMap& source)
{
    static const Compute table[2][5] = {
        {nullptr, &CurveMeshUvMap::compute_uvw_uniform, &CurveMeshUvMap::compute_uvw_linear,
         &CurveMeshUvMap::compute_uvw_bezier, &CurveMeshUvMap::compute_uvw_bezier_ext},
        {nullptr, &CurveMeshUvMap::compute_uvw_uniform_index, &CurveMeshUvMap::compute_uvw_linear_index,
         &CurveMeshUvMap::compute_uvw_bezier_index, &CurveMeshUvMap::compute_uvw_bezier_ext_index}};
    // Coordinates are compared as whole vectors, so a run is reduced only if its elements match
    // under the vector's own equality.
    return init_map(*this, topology, source, same_vector<F3>, table);
}

void CurveMeshUvMap::compute_uvw(const CurveMeshTopology& topology, const unsigned int& curve, const float& t, D3& uvw,
                                 D3& duvw) const
{
    // Both outputs are written on this path too, so the caller never reads stale values after
    // asking for a missing curve or an empty map.
    if (!m_compute || curve >= topology.get_curve_count()) {
        uvw = D3(0.0, 0.0, 0.0);
        duvw = D3(0.0, 0.0, 0.0);
        return;
    }
    (this->*m_compute)(topology, curve, t, uvw, duvw);
}

#define CURVE_UVW_MEMBER(name, variant, indexed)                                                                     \
    void CurveMeshUvMap::name(const CurveMeshTopology& t, const unsigned int& c, const float& tt, D3& uvw, D3& duvw) \
        const                                                                                                        \
    {                                                                                                                \
        uvw_at<variant, indexed>(*this, t, c, tt, uvw, duvw);                                                        \
    }
CURVE_UVW_MEMBER(compute_uvw_uniform, UNIFORM, false)
CURVE_UVW_MEMBER(compute_uvw_linear, LINEAR, false)
CURVE_UVW_MEMBER(compute_uvw_bezier, BEZIER, false)
CURVE_UVW_MEMBER(compute_uvw_bezier_ext, BEZIER_EXT, false)
CURVE_UVW_MEMBER(compute_uvw_uniform_index, UNIFORM, true)
CURVE_UVW_MEMBER(compute_uvw_linear_index, LINEAR, true)
CURVE_UVW_MEMBER(compute_uvw_bezier_index, BEZIER, true)
CURVE_UVW_MEMBER(compute_uvw_bezier_ext_index, BEZIER_EXT, true)
#undef CURVE_UVW_MEMBER

// ---- colour ---------------------------------------------------------------------------------

CurveMeshColorMap::CurveMeshColorMap(CurveMeshColorMap&& other) noexcept : CurveMeshMap(other)
{
    move_map(*this, other);
}

CurveMeshColorMap& CurveMeshColorMap::operator=(CurveMeshColorMap&& other) noexcept
{
    if (this != &other) move_map(*this, other);
    return *this;
}

unsigned long long CurveMeshColorMap::get_memory_size() const { return named_map_memory(*this); }

bool CurveMeshColorMap::init(const CurveMeshTopology& topology, const GeometryColorMap& source)
{
    static const Compute table[2][5] = {
        {nullptr, &CurveMeshColorMap::compute_color_uniform, &CurveMeshColorMap::compute_color_linear,
         &CurveMeshColorMap::compute_color_bezier, &CurveMeshColorMap::compute_color_bezier_ext},
        {nullptr, &CurveMeshColorMap::compute_color_uniform_index, &CurveMeshColorMap::compute_color_linear_index,
         &CurveMeshColorMap::compute_color_bezier_index, &CurveMeshColorMap::compute_color_bezier_ext_index}};
    return init_map(*this, topology, source, same_color, table);
}

void CurveMeshColorMap::compute_color(const CurveMeshTopology& topology, const unsigned int& curve, const float& t,
                                      F4& color) const
{
    // The fallback sets the fourth channel to zero along with the others.
    if (!m_compute || curve >= topology.get_curve_count()) {
        color = F4(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    (this->*m_compute)(topology, curve, t, color);
}

#define CURVE_COLOR_MEMBER(name, variant, indexed)                                                                    \
    void CurveMeshColorMap::name(const CurveMeshTopology& t, const unsigned int& c, const float& tt, F4& color) const \
    {                                                                                                                 \
        color_at<variant, indexed>(*this, t, c, tt, color);                                                           \
    }
CURVE_COLOR_MEMBER(compute_color_uniform, UNIFORM, false)
CURVE_COLOR_MEMBER(compute_color_linear, LINEAR, false)
CURVE_COLOR_MEMBER(compute_color_bezier, BEZIER, false)
CURVE_COLOR_MEMBER(compute_color_bezier_ext, BEZIER_EXT, false)
CURVE_COLOR_MEMBER(compute_color_uniform_index, UNIFORM, true)
CURVE_COLOR_MEMBER(compute_color_linear_index, LINEAR, true)
CURVE_COLOR_MEMBER(compute_color_bezier_index, BEZIER, true)
CURVE_COLOR_MEMBER(compute_color_bezier_ext_index, BEZIER_EXT, true)
#undef CURVE_COLOR_MEMBER

// ---- normal ---------------------------------------------------------------------------------

CurveMeshNormalMap::CurveMeshNormalMap(CurveMeshNormalMap&& other) noexcept : CurveMeshMap(other)
{
    move_map(*this, other);
}

CurveMeshNormalMap& CurveMeshNormalMap::operator=(CurveMeshNormalMap&& other) noexcept
{
    if (this != &other) move_map(*this, other);
    return *this;
}

unsigned long long CurveMeshNormalMap::get_memory_size() const { return named_map_memory(*this); }

bool CurveMeshNormalMap::init(const CurveMeshTopology& topology, const GeometryNormalMap& source)
{
    static const Compute table[2][5] = {
        {nullptr, &CurveMeshNormalMap::compute_normal_uniform, &CurveMeshNormalMap::compute_normal_linear,
         &CurveMeshNormalMap::compute_normal_bezier, &CurveMeshNormalMap::compute_normal_bezier_ext},
        {nullptr, &CurveMeshNormalMap::compute_normal_uniform_index, &CurveMeshNormalMap::compute_normal_linear_index,
         &CurveMeshNormalMap::compute_normal_bezier_index, &CurveMeshNormalMap::compute_normal_bezier_ext_index}};
    return init_map(*this, topology, source, same_vector<F3>, table);
}

void CurveMeshNormalMap::compute_normal(const CurveMeshTopology& topology, const unsigned int& curve, const float& t,
                                        F3& normal) const
{
    if (!m_compute || curve >= topology.get_curve_count()) {
        normal = F3(0.0f, 0.0f, 0.0f);
        return;
    }
    (this->*m_compute)(topology, curve, t, normal);
}

// Narrows the parameter and calls the single-precision overload, so segment and local parameter
// are found in single precision as well. A t of 1 - 1e-9 becomes exactly 1.0f.
void CurveMeshNormalMap::compute_normal(const CurveMeshTopology& topology, const unsigned int& curve, const double& t,
                                        D3& normal) const
{
    F3 n;
    compute_normal(topology, curve, float(t), n);
    normal = wide(n);
}

#define CURVE_NORMAL_MEMBER(name, variant, indexed)                                                               \
    void CurveMeshNormalMap::name(const CurveMeshTopology& t, const unsigned int& c, const float& tt, F3& normal) \
        const                                                                                                     \
    {                                                                                                             \
        normal_at<variant, indexed>(*this, t, c, tt, normal);                                                     \
    }
CURVE_NORMAL_MEMBER(compute_normal_uniform, UNIFORM, false)
CURVE_NORMAL_MEMBER(compute_normal_linear, LINEAR, false)
CURVE_NORMAL_MEMBER(compute_normal_bezier, BEZIER, false)
CURVE_NORMAL_MEMBER(compute_normal_bezier_ext, BEZIER_EXT, false)
CURVE_NORMAL_MEMBER(compute_normal_uniform_index, UNIFORM, true)
CURVE_NORMAL_MEMBER(compute_normal_linear_index, LINEAR, true)
CURVE_NORMAL_MEMBER(compute_normal_bezier_index, BEZIER, true)
CURVE_NORMAL_MEMBER(compute_normal_bezier_ext_index, BEZIER_EXT, true)
#undef CURVE_NORMAL_MEMBER
