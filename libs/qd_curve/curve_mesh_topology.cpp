/*
 * Turns the vertices of a curve into cubic Bezier segments and evaluates position and derivative
 * on them, widening float positions to double. Both evaluate_curve overloads feed one template,
 * evaluate, which picks the segment, has controls build its four Bezier points and then either
 * runs the cubic or follows a straight line past the end. Vertex offsets, segment counts and the
 * padded flag together decide which vertices a segment reads. The remaining code copies and
 * measures the topology and geometry along with their maps.
 */
#include "qd_curve/curve_mesh_topology.h"

#include "qd_curve/private/curve_memory.h"

typedef RUzuzVec3<float> F3;
typedef RUzuzVec3<double> D3;

// Both constants are rounded to float and only then widened in controls, so declaring them as
// double would slightly move the inner control points.
const float CurveMeshTopology::s_one_sixth = 1.0f / 6.0f;
const float CurveMeshTopology::s_one_third = 1.0f / 3.0f;

namespace {

inline D3 wide(const F3& v) { return D3(v.x, v.y, v.z); }

// The rest positions of a point cloud, read like a position array.
struct RestPositions {
    const F3* positions;
    F3 operator[](const unsigned int& i) const { return positions[i]; }
};

}  // namespace

// Blends two quadratics, q0 over b0 to b2 and q1 over b1 to b3. The derivative is q1 - q0 without
// the cubic's factor of 3: for controls 0, 1, 2, 3 and u = 0.5, q0 = 1 and q1 = 2, giving position
// 1.5 and derivative 1.
void curve_evaluate_bezier(const D3& b0, const D3& b1, const D3& b2, const D3& b3, const double& u, D3& position,
                           D3& derivative)
{
    const double s = 1.0 - u;
    const double w0 = s * s, w1 = 2.0 * u * s, w2 = u * u;
    const D3 q0 = b0 * w0 + b1 * w1 + b2 * w2;
    const D3 q1 = b1 * w0 + b2 * w1 + b3 * w2;
    position = q0 * s + q1 * u;
    derivative = q1 - q0;
}

CurveMeshTopology::CurveMeshTopology() : m_shading_group_names{CoreString("default")}, m_roots(0) {}

// Members are listed by hand here and in operator=, so a new member must be added to both or
// copies will lack it.
CurveMeshTopology::CurveMeshTopology(const CurveMeshTopology& other)
    : m_vertex_counts(other.m_vertex_counts),
      m_vertex_offsets(other.m_vertex_offsets),
      m_shading_group_names(other.m_shading_group_names),
      m_uv_maps(other.m_uv_maps),
      m_color_maps(other.m_color_maps),
      m_radius(other.m_radius),
      m_roots(0),
      m_root_indices(other.m_root_indices),
      m_vertex_count(other.m_vertex_count),
      m_padded(other.m_padded)
{
    m_roots = other.m_roots;
}

CurveMeshTopology& CurveMeshTopology::operator=(const CurveMeshTopology& other)
{
    if (this == &other) return *this;
    m_vertex_counts = other.m_vertex_counts;
    m_vertex_offsets = other.m_vertex_offsets;
    m_shading_group_names = other.m_shading_group_names;
    m_uv_maps = other.m_uv_maps;
    m_color_maps = other.m_color_maps;
    m_radius = other.m_radius;
    m_roots = other.m_roots;
    m_root_indices = other.m_root_indices;
    m_vertex_count = other.m_vertex_count;
    m_padded = other.m_padded;
    return *this;
}

CurveMeshTopology::~CurveMeshTopology() = default;

unsigned long long CurveMeshTopology::get_memory_size() const
{
    // Uv and colour maps count at the size of their records alone.
    return m_vertex_counts.get_memory_size() + m_vertex_offsets.get_memory_size() +
           curve_memory::of(m_shading_group_names) + curve_memory::of_items(m_uv_maps, sizeof(CurveMeshUvMap)) +
           curve_memory::of_items(m_color_maps, sizeof(CurveMeshColorMap)) + m_radius.get_memory_size() +
           m_roots.get_memory_size() + m_root_indices.get_memory_size() + sizeof(m_vertex_count) + sizeof(m_padded);
}

template <class Positions>
void CurveMeshTopology::controls(const Positions& points, const unsigned int& curve, const unsigned int& d,
                                 D3 (&b)[4]) const
{
    // A padded curve has an extra vertex at each side, which shifts its segments by one. At offset
    // 10, segment 0 runs from vertex 10 to 11 unpadded, but from 11 to 12 when padded, with 10 and
    // 13 as neighbours. The segment index is not checked here.
    const unsigned int o = m_vertex_offsets.get(curve);
    const unsigned int segments = get_curve_segment_count(curve);
    const unsigned int a = m_padded ? o + d + 1 : o + d;
    const D3 A = wide(points[a]);
    const D3 B = wide(points[a + 1]);
    const double sixth = s_one_sixth, third = s_one_third;
    b[0] = A;
    // The inner point follows the chord between the neighbours of A. The first segment of an
    // unpadded curve has no vertex before it, and a - 1 would fall outside the curve, so a third
    // of its own chord is used.
    b[1] = (m_padded || d > 0) ? A + (B - wide(points[a - 1])) * sixth : A + (B - A) * third;
    // Mirrors the rule at B: a + 2 is read only if padding or a further segment provides it. An
    // unpadded curve of one segment thus comes out straight.
    b[2] = (m_padded || d + 1 < segments) ? B + (A - wide(points[a + 2])) * sixth : B + (A - B) * third;
    b[3] = B;
}

void CurveMeshTopology::get_segment_controls(const GeometryPositionArray& positions, const unsigned int& curve,
                                             const unsigned int& segment, D3 (&b)[4]) const
{
    controls(positions, curve, segment, b);
}

template <class Positions>
void CurveMeshTopology::evaluate(const Positions& points, const unsigned int& curve, const double& t, D3& position,
                                 D3& derivative) const
{
    const unsigned int segments = get_curve_segment_count(curve);
    // The parameter t covers the whole curve, each segment taking an equal share whatever its
    // length; x minus the segment index is the local parameter.
    const double x = double(segments) * t;
    const unsigned int d = curve_segment_of(x, segments);
    D3 b[4];
    controls(points, curve, d, b);
    const D3& A = b[0];
    const D3& b1 = b[1];
    const D3& b2 = b[2];
    const D3& B = b[3];
    // The comparison is strict, so t = 1 takes the straight branch, where e = 0 gives exactly B.
    if (x < double(segments)) {
        curve_evaluate_bezier(A, b1, b2, B, x - double(d), position, derivative);
        return;
    }
    // At or past the end: a straight line along the end direction.
    const D3 X = b2 + (B - b2) * 3.0;
    const double e = x - double(segments);
    position = B * (1.0 - e) + X * e;
    derivative = X - B;
}

void CurveMeshTopology::evaluate_curve(const GeometryPointCloud::Geometry& geometry, const unsigned int& curve,
                                       const double& t, D3& position, D3& derivative) const
{
    // Wraps the raw pointer so the template can index it like a position array; no bounds are
    // checked on the way.
    evaluate(RestPositions{geometry.m_positions.get()}, curve, t, position, derivative);
}

void CurveMeshTopology::evaluate_curve(const GeometryPositionArray& positions, const unsigned int& curve,
                                       const double& t, D3& position, D3& derivative) const
{
    evaluate(positions, curve, t, position, derivative);
}

// ---- geometry -------------------------------------------------------------------------------

CurveMeshGeometry::CurveMeshGeometry(const CurveMeshGeometry& other)
    : m_point_cloud(other.m_point_cloud, false), m_normal_maps(other.m_normal_maps)
{}

CurveMeshGeometry& CurveMeshGeometry::operator=(const CurveMeshGeometry& other)
{
    if (this == &other) return *this;
    m_point_cloud = other.m_point_cloud;
    m_normal_maps = other.m_normal_maps;
    return *this;
}

// The body runs before any member is destroyed, so the normal maps are released while the point
// cloud still exists.
CurveMeshGeometry::~CurveMeshGeometry() { m_normal_maps.clear(); }

unsigned long long CurveMeshGeometry::get_memory_size() const
{
    return m_point_cloud.get_memory_size() + curve_memory::of_items(m_normal_maps, sizeof(CurveMeshNormalMap));
}
