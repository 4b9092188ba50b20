/*
 * Intersects rays with cubic curve strands by moving the controls into a frame where the ray is
 * the z axis, then halving the curve until a leaf can be tested in the plane. Filling cuts
 * segments into equal spans and builds the tables that map primitives back to curves. Before
 * tracing, geometry_pre_hit marks the thread's kept ray frames stale; trace then projects,
 * recurses and passes hits to a push function. That function attaches a record of ten doubles,
 * which the sample reads back, or rebuilds from v when it is absent.
 */
#include "qd_curve/tube_mesh_nakamaru.h"

#include "qd_curve/private/tube_shared.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_custom_data.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_geom/geometry_sample.h"
#include "qd_math/ruzuz_float_rounding.h"
#include "qd_math/ruzuz_kernel_isa.h"

#include <cmath>
#include <cstring>
#include <vector>

CORE_IMPLEMENT_CLASS(TubeMeshNakamaru, TubeMesh)

using namespace tube_shared;

namespace {

// Starting depth before a hit; being finite, it lets the comparisons reject points at infinite
// depth.
const double FAR_DEPTH = 1e308;

// Splits the cubic at t into its two halves.
void split(const D3 (&b)[4], const double& t, D3 (&left)[4], D3 (&right)[4])
{
    // Repeated linear interpolation: the controls 0, 1, 2, 3 cut at 0.5 give 0, 0.5, 1, 1.5 and
    // 1.5, 2, 2.5, 3.
    const D3 b01 = b[0] + (b[1] - b[0]) * t, b12 = b[1] + (b[2] - b[1]) * t, b23 = b[2] + (b[3] - b[2]) * t;
    const D3 b012 = b01 + (b12 - b01) * t, b123 = b12 + (b23 - b12) * t;
    const D3 mid = b012 + (b123 - b012) * t;
    // left must not be the input array: b[3] is read after left[3] has been written.
    left[0] = b[0], left[1] = b01, left[2] = b012, left[3] = mid;
    right[0] = mid, right[1] = b123, right[2] = b23, right[3] = b[3];
}

D3 bezier_point(const D3 (&b)[4], const double& t)
{
    // The same interpolation as in split, keeping just the point on the curve.
    const D3 b01 = b[0] + (b[1] - b[0]) * t, b12 = b[1] + (b[2] - b[1]) * t, b23 = b[2] + (b[3] - b[2]) * t;
    const D3 b012 = b01 + (b12 - b01) * t, b123 = b12 + (b23 - b12) * t;
    return b012 + (b123 - b012) * t;
}

// Bounds of the four controls. A Bezier curve stays within the hull of its controls, so the box
// holds the whole curve piece without solving for its extremes.
struct Box {
    D3 lo, hi;
    explicit Box(const D3 (&b)[4]) : lo(b[0]), hi(b[0])
    {
        for (unsigned int i = 1; i < 4; ++i)
            for (unsigned int a = 0; a < 3; ++a) {
                if (b[i][a] < lo[a]) lo[a] = b[i][a];
                if (b[i][a] > hi[a]) hi[a] = b[i][a];
            }
    }
    // Tests against a square of half side r around the ray, which contains the circle of radius r:
    // it may let a miss through but drops no strand that reaches the ray.
    bool across(const double& r) const { return lo.x < r && hi.x > -r && lo.y < r && hi.y > -r; }
};

// Leaves out z, the depth along the ray, so lengths and angles are those seen across it.
double dot2(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y; }

// The stroke test at a leaf, then the halves of an inner node, in the ray's
// frame; z is the nearest depth so far, w the hit's local parameter.
bool recurse(const D3 (&b)[4], const unsigned int& depth, const double& w0, const double& w1, const double& ra,
             const double& rb, double& z, double& w)
{
    if (depth == 0) {
        // The end tangents are turned to agree with the chord, so that the two tests below have a
        // defined forward side.
        D3 a = b[1] - b[0], e = b[3] - b[2];
        const D3 c = b[3] - b[0];
        if (dot2(a, c) < 0.0) a = -a;
        // The ray is the origin here. With the start at (1, 0) and the tangent (1, 0) the product
        // is -1: the ray passes before the start and this piece leaves it alone. The end is
        // treated likewise with e.
        if (dot2(a, -b[0]) < 0.0) return false;
        if (dot2(c, e) < 0.0) e = -e;
        if (dot2(e, b[3]) < 0.0) return false;
        const double cc = c.x * c.x + c.y * c.y;
        // A chord pointing straight along the ray has no length in the plane and would divide by
        // zero.
        if (cc <= 0.0) return false;
        // Nearest place to the ray on the chord: from (-1, 0.2) to (3, 0.2) it is 4 / 16 = 0.25.
        // The point is then taken from the curve at that parameter, not from the chord.
        double s = -dot2(c, b[0]) / cc;
        s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
        const D3 q = bezier_point(b, s);
        const double r = s * rb + (1.0 - s) * ra;
        // Touching the rim exactly counts as a miss.
        if (q.x * q.x + q.y * q.y >= r * r) return false;
        // The depth is rounded to float before it is compared and stored, so z holds values of
        // that precision.
        const double qz = ruzuz_float_round_trip(q.z);
        if (qz > z) return false;
        z = qz;
        // Maps the leaf's own parameter back to the range it covers in the primitive: s = 0.25 in
        // a leaf from 0.5 to 0.75 gives 0.5625.
        w = s * w1 + (1.0 - s) * w0;
        return true;
    }
    const double wm = ruzuz_float_round_trip((w0 + w1) * 0.5);
    const double rm = (ra + rb) * 0.5;
    D3 first[4], second[4];
    split(b, 0.5, first, second);
    // A half is entered if it begins before the known depth, reaches in front of the ray's origin
    // and comes within the larger of its two end radii.
    const auto open = [&](const D3 (&half)[4], const double& bound) {
        const Box box(half);
        return box.lo.z < z && box.hi.z > 1e-8 && box.across(bound);
    };
    if (open(first, rm > ra ? rm : ra) && recurse(first, depth - 1, w0, wm, ra, rm, z, w)) return true;
    if (!open(second, rb > rm ? rb : rm)) return false;
    return recurse(second, depth - 1, wm, w1, rm, rb, z, w);
}

}  // namespace

// ---- Frames ----------------------------------------------------------------------------------

void NakamaruRayProjMat::compute_projection_matrix(const D3& d, const D3& o)
{
    // Builds an orthogonal frame with its origin at o: x uses m[0] and m[1], y uses m[2], m[10]
    // and m[3], z uses m[7] to m[9], and m[4] to m[6] are the offsets. For d = (0, 0, 2) the axes
    // are the local ones and just o is subtracted.
    const double h = std::sqrt(d.x * d.x + d.z * d.z);
    const double l = d.length();
    // The direction must not be zero. The axis is normalised, so projected depths are true
    // lengths; push_tube_hit later divides by the direction's length.
    m[7] = d.x / l, m[8] = d.y / l, m[9] = d.z / l;
    // The x axis is horizontal and needs a horizontal part of d to be built from.
    if (h > 1e-8) {
        m[10] = h / l;
        m[0] = d.z / h;
        m[1] = -d.x / h;
        m[2] = -(d.y / l) * d.x / h;
        m[3] = -(d.z / l) * d.y / h;
        m[4] = -(m[0] * o.x + m[1] * o.z);
        m[5] = -(m[2] * o.x + m[10] * o.y + m[3] * o.z);
    } else {
        // Along the y axis.
        const double s = d.y > 0.0 ? 1.0 : -1.0;
        // With no usable horizontal part, the local x axis serves as x and the local z axis,
        // signed like d.y, as y.
        m[0] = 1.0, m[1] = 0.0, m[2] = 0.0, m[3] = s;
        m[10] = h;
        m[4] = -o.x;
        m[5] = -(m[10] * o.y + s * o.z);
    }
    m[6] = -(m[7] * o.x + m[8] * o.y + m[9] * o.z);
}

// ---- Thread data -----------------------------------------------------------------------------

TubeMeshNakamaruThreadData::TubeMeshNakamaruThreadData() = default;

// The free contexts are owned singly and are not copied; the new object starts with none.
TubeMeshNakamaruThreadData::TubeMeshNakamaruThreadData(const TubeMeshNakamaruThreadData& other)
    : m_proj_matrices(other.m_proj_matrices),
      m_proj_matrices_avalability(other.m_proj_matrices_avalability),
      m_proj_rays(other.m_proj_rays)
{}

// The target keeps its own free contexts; just the frame arrays are taken over.
TubeMeshNakamaruThreadData& TubeMeshNakamaruThreadData::operator=(const TubeMeshNakamaruThreadData& other)
{
    if (this == &other) return *this;
    m_proj_matrices = other.m_proj_matrices;
    m_proj_matrices_avalability = other.m_proj_matrices_avalability;
    m_proj_rays = other.m_proj_rays;
    return *this;
}

TubeMeshNakamaruThreadData::~TubeMeshNakamaruThreadData() = default;

// Reuses a returned context if there is one. The caller holds a raw pointer and must give it back
// through free_raytrace_ctx. Its arrays still contain the previous use, so they have to be written
// before they are read.
NakamaruCtx* TubeMeshNakamaruThreadData::new_raytrace_ctx()
{
    if (m_free_ctxs.empty()) return std::make_unique<NakamaruCtx>().release();
    NakamaruCtx* ctx = m_free_ctxs.back().release();
    m_free_ctxs.pop_back();
    return ctx;
}

void TubeMeshNakamaruThreadData::free_raytrace_ctx(NakamaruCtx* ctx)
{
    if (!ctx) return;
    // Capacity is doubled beforehand, 1, 2, 4 and so on, so that taking over the raw pointer needs
    // no allocation of its own.
    if (m_free_ctxs.size() == m_free_ctxs.capacity()) m_free_ctxs.reserve(m_free_ctxs.empty() ? 1 : 2 * m_free_ctxs.size());
    m_free_ctxs.emplace_back(ctx);
}

// Index i means the same ray in the three arrays, so they are given one common count.
void TubeMeshNakamaruThreadData::grow(const unsigned int& count)
{
    m_proj_matrices.set_count(count);
    m_proj_matrices_avalability.set_count(count);
    m_proj_rays.set_count(count);
}

const NakamaruRayProjMat& TubeMeshNakamaruThreadData::get_ray_proj_matrix(const unsigned int& i, const D3& direction,
                                                                          const D3& origin)
{
    // The three arrays may have been resized apart through the accessors.
    if (i >= m_proj_matrices.get_count() || i >= m_proj_matrices_avalability.get_count() ||
        i >= m_proj_rays.get_count()) {
        // Takes the largest of the three counts so that none shrinks: with 8, 4 and 8 entries, i =
        // 5 gives 8, while i = 9 gives 10.
        unsigned int count = m_proj_matrices.get_count();
        if (m_proj_matrices_avalability.get_count() > count) count = m_proj_matrices_avalability.get_count();
        if (m_proj_rays.get_count() > count) count = m_proj_rays.get_count();
        grow(i < count ? count : i + 1);
    }
    Ray& ray = m_proj_rays[i];
    // The frame is kept per ray index but reused just for an identical direction and origin, so an
    // index that comes back with another ray gets a new frame. The returned reference lasts until
    // the arrays are next resized.
    if (!m_proj_matrices_avalability[i] || !(ray.direction == direction) || !(ray.origin == origin)) {
        m_proj_matrices[i].compute_projection_matrix(direction, origin);
        ray.direction = direction;
        ray.origin = origin;
        m_proj_matrices_avalability[i] = true;
    }
    return m_proj_matrices[i];
}

void TubeMeshNakamaruThreadData::reset(const unsigned int& count)
{
    // Larger arrays are kept from one batch to the next, and clearing the flags is enough to make
    // their frames stale.
    if (m_proj_matrices.get_count() < count) {
        m_proj_matrices = CoreArray<NakamaruRayProjMat>(count);
        m_proj_matrices_avalability = CoreArray<bool>(count);
        m_proj_rays = CoreArray<Ray>(count);
    }
    m_proj_matrices_avalability.fill(false);
}

// ---- The tube --------------------------------------------------------------------------------

TubeMeshNakamaru::TubeMeshNakamaru() = default;

TubeMeshNakamaru::TubeMeshNakamaru(const TubeMeshNakamaru& other)
    : TubeMesh(other),
      m_segment_curve_indices(other.m_segment_curve_indices),
      m_segment_first_primitives(other.m_segment_first_primitives),
      m_segment_indices(other.m_segment_indices),
      m_curve_first_segments(other.m_curve_first_segments),
      m_adaptive_quality(other.m_adaptive_quality),
      m_subdiv_count(other.m_subdiv_count),
      m_primitive_count(other.m_primitive_count)
{}

// The tables are copied along with the counts, so the copy can map primitives without being filled
// again.
TubeMeshNakamaru& TubeMeshNakamaru::operator=(const TubeMeshNakamaru& other)
{
    if (this == &other) return *this;
    TubeMesh::operator=(other);
    m_segment_curve_indices = other.m_segment_curve_indices;
    m_segment_first_primitives = other.m_segment_first_primitives;
    m_segment_indices = other.m_segment_indices;
    m_curve_first_segments = other.m_curve_first_segments;
    m_adaptive_quality = other.m_adaptive_quality;
    m_subdiv_count = other.m_subdiv_count;
    m_primitive_count = other.m_primitive_count;
    return *this;
}

TubeMeshNakamaru::~TubeMeshNakamaru() = default;

GeometryObject* TubeMeshNakamaru::get_copy() const { return new TubeMeshNakamaru(*this); }

// A count of 0 becomes 1 because primitive numbers are divided by it. Set it before filling the
// tube: the tables and the primitive count are built with the value in force then.
void TubeMeshNakamaru::set_subdiv_count(const unsigned int& count) { m_subdiv_count = count == 0 ? 1 : count; }

void TubeMeshNakamaru::set(const CurveMesh& curves, const CoreVector<unsigned int>& selection, const double& thickness,
                           const double& quality)
{
    // The curves have to be stored before update_bbox runs at the end, since it reads their
    // positions and topology.
    set_curves(&curves);
    TubeMeshData& d = data();
    const CurveMeshTopology& topology = curves.get_topology();
    const unsigned int curve_count = topology.get_curve_count();
    std::vector<unsigned int> kept;
    unsigned long long segments = 0;
    // Without positions no curve is kept, which leaves the tube empty.
    if (curves.get_point_cloud()->has_positions()) {
        for (unsigned int k = 0; k < selection.get_count(); ++k) {
            if (selection[k] >= curve_count) continue;
            kept.push_back(selection[k]);
            // Summed in 64 bits so that the check below sees the true number.
            segments += topology.get_curve_segment_count(selection[k]);
        }
    }
    // Numbers past 32 bits would wrap: such a tube stays empty.
    if (segments * m_subdiv_count > 0xFFFFFFFFull) {
        // 2^30 segments in 4 parts each would make 2^32 primitives, one more than fits.
        kept.clear();
        segments = 0;
    }
    d.m_curve_indices.copy_from(kept.data(), unsigned(kept.size()), curve_count == 0 ? 0 : curve_count - 1);
    d.m_thickness = float(thickness);
    m_adaptive_quality = quality;
    m_curve_first_segments.set_count(unsigned(kept.size()));
    m_segment_curve_indices.set_count(unsigned(segments));
    m_segment_first_primitives.set_count(unsigned(segments));
    m_segment_indices.set_count(unsigned(segments));
    unsigned int segment = 0, primitive = 0;
    for (unsigned int k = 0; k < kept.size(); ++k) {
        // Two curves of 2 and 3 segments in 4 parts give first segments 0 and 2, first primitives
        // 0, 4, 8, 12, 16, segment indices 0, 1, 0, 1, 2 and 20 primitives.
        m_curve_first_segments[k] = segment;
        const unsigned int m = topology.get_curve_segment_count(kept[k]);
        for (unsigned int s = 0; s < m; ++s, ++segment) {
            m_segment_curve_indices[segment] = kept[k];
            m_segment_first_primitives[segment] = primitive;
            m_segment_indices[segment] = s;
            primitive += m_subdiv_count;
        }
    }
    m_primitive_count = primitive;
    // Comes last because the boxes are found through the finished tables and the primitive count.
    update_bbox();
}

void TubeMeshNakamaru::update_bbox()
{
    TubeMeshData& d = data();
    d.m_bbox = RUzuzBbox3<double>(D3(0.0), D3(0.0));
    if (m_primitive_count == 0) return;
    const GeometryPositionArray rest = rest_positions(*get_curves()->get_point_cloud());
    // Written directly rather than merged, so the zero box used for an empty tube does not drag
    // the origin in.
    primitive_box(rest, 0, d.m_bbox);
    for (unsigned int p = 1; p < m_primitive_count; ++p) {
        RUzuzBbox3<double> box;
        primitive_box(rest, p, box);
        d.m_bbox.extend_by_box(box);
    }
}

// ---- Primitive mapping -----------------------------------------------------------------------

unsigned int TubeMeshNakamaru::get_primitive_count() const { return m_primitive_count; }

unsigned int TubeMeshNakamaru::get_curve_index(const unsigned int& primitive) const
{
    // Equal parts per segment make a plain division enough to find the segment; a number past the
    // table yields 0xFFFFFFFF.
    const unsigned int s = primitive / m_subdiv_count;
    return s < m_segment_curve_indices.get_count() ? m_segment_curve_indices[s] : 0xFFFFFFFFu;
}

unsigned int TubeMeshNakamaru::get_segment_index(const unsigned int& primitive) const
{
    const unsigned int s = primitive / m_subdiv_count;
    // Out of range also gives 0, the same as a curve's first segment; get_curve_index tells the
    // two apart.
    return s < m_segment_indices.get_count() ? m_segment_indices[s] : 0;
}

// Takes a curve number of the mesh, not a position in the selection, and gives 0 before curves are
// set.
unsigned int TubeMeshNakamaru::get_segment_count(const unsigned int& curve) const
{
    const CurveMesh* curves = get_curves();
    return curves && curve < curves->get_topology().get_curve_count() ? curves->get_curve_segment_count(curve) : 0;
}

unsigned int TubeMeshNakamaru::get_first_primitive(const unsigned int& selection) const
{
    // One past the last entry gives the total, so the difference of two neighbouring results is a
    // curve's primitive count: 0, 8 and 20 for curves of 2 and 3 segments in 4 parts.
    if (selection >= m_curve_first_segments.get_count()) return m_primitive_count;
    const unsigned int s = m_curve_first_segments[selection];
    return s < m_segment_first_primitives.get_count() ? m_segment_first_primitives[s] : m_primitive_count;
}

unsigned int TubeMeshNakamaru::get_primitive_segment_index(const unsigned int& primitive) const
{
    return primitive / m_subdiv_count;
}

unsigned int TubeMeshNakamaru::get_primitive_in_segment_index(const unsigned int& primitive) const
{
    const unsigned int s = primitive / m_subdiv_count;
    // With 4 parts per segment, primitive 10 lies in segment entry 2, which starts at 8, and so is
    // part 2.
    return s < m_segment_first_primitives.get_count() ? primitive - m_segment_first_primitives[s] : 0;
}

bool TubeMeshNakamaru::get_span(const unsigned int& primitive, Span& span) const
{
    const unsigned int s = primitive / m_subdiv_count;
    if (s >= m_segment_curve_indices.get_count()) return false;
    span.curve = m_segment_curve_indices[s];
    span.segment = m_segment_indices[s];
    span.segments = get_curves()->get_curve_segment_count(span.curve);
    const double n = m_subdiv_count, m = span.segments;
    // For a single curve of 3 segments in 4 parts, primitive 6 is segment 1, part 2: u0 = (1 +
    // 0.5) / 3 = 0.5 and u1 = (1 + 0.75) / 3, about 0.583. The radii are taken at these two
    // parameters.
    const double k = primitive - m_segment_first_primitives[s];
    span.u0 = (span.segment + k / n) / m;
    span.u1 = (span.segment + (k + 1.0) / n) / m;
    compute_radii(span.curve, span.u0, span.u1, span.r0, span.r1);
    return true;
}

// Narrows the controls of a whole segment, in place, to those of the primitive's part. With one
// part per segment they are left as they are.
void TubeMeshNakamaru::get_clamped_curve(const unsigned int& primitive, D3* points) const
{
    const unsigned int n = m_subdiv_count;
    if (n <= 1) return;
    const double k = get_primitive_in_segment_index(primitive);
    const double t0 = k / n;
    D3 b[4] = {points[0], points[1], points[2], points[3]}, before[4], after[4];
    // First drops what lies before the part, then what lies after it. The second cut is measured
    // on the remainder: for part 1 of 4, t0 = 0.25 and the end 0.5 becomes 0.25 / 0.75 = 1/3. As k
    // stays below n, 1 - t0 is not zero.
    split(b, t0, before, after);
    split(after, ((k + 1.0) / n - t0) / (1.0 - t0), b, before);
    for (unsigned int i = 0; i < 4; ++i) points[i] = b[i];
}

void TubeMeshNakamaru::get_controls(const GeometryPositionArray& positions, const unsigned int& primitive,
                                    const Span& span, D3 (&points)[4]) const
{
    // The segment's controls have to be fetched first, because the narrowing works on them in
    // place.
    get_curves()->get_topology().get_segment_controls(positions, span.curve, span.segment, points);
    get_clamped_curve(primitive, points);
}

// Chooses the number of halvings from how far the controls bend away from even spacing in x and y,
// measured against the strand's width. In a ray's frame, bending in depth therefore does not
// count.
unsigned int TubeMeshNakamaru::compute_depth(const D3 (&b)[4], const double& r0, const double& r1) const
{
    const double q = m_adaptive_quality;
    // Without a usable quality the curve is halved once, whatever its shape.
    if (q == 0.0 || std::isnan(q)) return 1;
    // The tolerated error shrinks as quality nears 1: quality 0.9 with a radius of 0.5 gives 0.1.
    // From 1 upwards the factor 1e-4 keeps it above zero for a radius above zero.
    const double eps = (1.0 - q > 0.0 ? 1.0 - q : 1e-4) * 2.0 * (r0 > r1 ? r0 : r1);
    double l = 0.0;
    for (unsigned int i = 0; i < 2; ++i) {
        const double x = std::fabs(b[i].x - 2.0 * b[i + 1].x + b[i + 2].x);
        const double y = std::fabs(b[i].y - 2.0 * b[i + 1].y + b[i + 2].y);
        if (x > l) l = x;
        if (y > l) l = y;
    }
    const double x = l * 16.970562748440003 / eps * 8.0;
    // A bend and a tolerance of 0.1 each give x of about 135.8 and a level of about 3.54, cut to
    // 3. Four times the bend adds one level. Arguments below 1 are raised to 1, so the level does
    // not go negative.
    const double level = std::log(x > 1.0 ? x : 1.0) * 0.7213475204444817;
    // Zero radii make the level infinite or NaN: limited before it becomes
    // an integer.
    if (!(level > 0.0)) return 0;
    // Nine halvings already mean up to 512 leaves per ray and primitive.
    if (level >= 9.0) return 9;
    return unsigned(level);
}

// ---- Boxes and area --------------------------------------------------------------------------

void TubeMeshNakamaru::primitive_box(const GeometryPositionArray& positions, const unsigned int& primitive,
                                     RUzuzBbox3<double>& box) const
{
    Span span;
    if (!get_span(primitive, span)) {
        box = RUzuzBbox3<double>(D3(0.0), D3(0.0));
        return;
    }
    D3 b[4];
    get_controls(positions, primitive, span, b);
    for (unsigned int axis = 0; axis < 3; ++axis) {
        // The end points start the range; extremes inside the curve are added below.
        double lo = b[0][axis] < b[3][axis] ? b[0][axis] : b[3][axis];
        double hi = b[0][axis] < b[3][axis] ? b[3][axis] : b[0][axis];
        // A third of the derivative is A t^2 + 2 B t + C. The controls 0, 1, 1, 0 give A = 0, B =
        // -1, C = 1 and a turning point at 0.5 with the value 0.75, tighter than the controls' own
        // maximum of 1.
        const double A = -b[0][axis] + 3.0 * b[1][axis] - 3.0 * b[2][axis] + b[3][axis];
        const double B = b[0][axis] - 2.0 * b[1][axis] + b[2][axis];
        const double C = b[1][axis] - b[0][axis];
        double ts[2];
        unsigned int count = 0;
        if (A != 0.0) {
            const double disc = B * B - A * C;
            // A zero discriminant is a double root, where the curve pauses without turning back,
            // so it adds no extreme.
            if (disc > 0.0) {
                const double s = std::sqrt(disc);
                ts[count++] = (-B - s) / A;
                ts[count++] = (-B + s) / A;
            }
        } else if (B != 0.0) {
            // A quadratic along this axis still has its turning point.
            ts[count++] = -C / (2.0 * B);
        }
        for (unsigned int i = 0; i < count; ++i) {
            // Roots outside the part are of no interest, and the negated form also drops NaN.
            if (!(ts[i] > 0.0 && ts[i] < 1.0)) continue;
            const double x = bezier_point(b, ts[i])[axis];
            if (x < lo) lo = x;
            if (x > hi) hi = x;
        }
        box.min[axis] = lo;
        box.max[axis] = hi;
    }
    const double radii[4] = {span.r0, (2.0 * span.r0 + span.r1) / 3.0, (span.r0 + 2.0 * span.r1) / 3.0, span.r1};
    double r = radii[0];
    for (const double& x : radii)
        if (x > r) r = x;
    // The centre line's box is widened by the largest radius on each side, enough for the strand
    // wherever along it that radius occurs.
    box.min = box.min - D3(r);
    box.max = box.max + D3(r);
}

void TubeMeshNakamaru::compute_primitive_bbox(const CtxEval&, const unsigned int& primitive,
                                              RUzuzBbox3<double>& box) const
{
    primitive_box(rest_positions(*get_curves()->get_point_cloud()), primitive, box);
}

void TubeMeshNakamaru::compute_primitive_bbox_at(const CtxEval& ctx, const unsigned int& primitive,
                                                 const double& time, RUzuzBbox3<double>& box) const
{
    primitive_box(positions_at(*get_curves()->get_point_cloud(), time, ctx), primitive, box);
}

double TubeMeshNakamaru::estimate_primitive_area(const CtxEval&, const unsigned int& primitive,
                                                 const RUzuzMatrix4x4<double>& matrix) const
{
    Span span;
    if (!get_span(primitive, span)) return 0.0;
    const GeometryPositionArray rest = rest_positions(*get_curves()->get_point_cloud());
    const CurveMeshTopology& topology = get_curves()->get_topology();
    D3 p0, p1, d;
    // Points on the curve are evaluated directly at the span's ends, with no need to cut the
    // controls. The result is the flat band's mean width times its transformed chord.
    topology.evaluate_curve(rest, span.curve, span.u0, p0, d);
    topology.evaluate_curve(rest, span.curve, span.u1, p1, d);
    return (span.r0 + span.r1) * matrix.transform_vector(p1 - p0).length();
}

void TubeMeshNakamaru::intersect_primitive(const CtxEval&, const unsigned int& primitive,
                                           GeometryFrustumCtx& frustum) const
{
    Span span;
    if (!get_span(primitive, span)) return;
    const GeometryPositionArray rest = rest_positions(*get_curves()->get_point_cloud());
    const CurveMeshTopology& topology = get_curves()->get_topology();
    D3 p0, p1, d;
    topology.evaluate_curve(rest, span.curve, span.u0, p0, d);
    topology.evaluate_curve(rest, span.curve, span.u1, p1, d);
    // The frustum sees just balls at the span's two ends, not the bend between them.
    frustum_two_balls(frustum, p0, span.r0, p1, span.r1);
}

// ---- Thread data entry points ------------------------------------------------------------------

TubeMeshNakamaruThreadData* TubeMeshNakamaru::create_thread_data()
{
    // The raw pointer carries ownership; destroy_thread_data is its counterpart.
    return std::make_unique<TubeMeshNakamaruThreadData>().release();
}

void TubeMeshNakamaru::destroy_thread_data(TubeMeshNakamaruThreadData* data)
{
    // The local owner deletes the data on leaving the scope; null does nothing.
    std::unique_ptr<TubeMeshNakamaruThreadData> owned(data);
}

TubeMeshNakamaruThreadData* TubeMeshNakamaru::get_thread_data(const CtxEval& ctx)
{
    // The cast is unchecked: the context's thread data has to be what create_thread_data returned,
    // or null.
    return static_cast<TubeMeshNakamaruThreadData*>(ctx.get_thread_data());
}

void TubeMeshNakamaru::geometry_pre_hit(const CtxEval& ctx, GeometryRaytraceCtx& raytrace, void*)
{
    TubeMeshNakamaruThreadData* data = get_thread_data(ctx);
    // Must run before the batch is traced. Without thread data there is nothing to clear, and
    // trace pushes no hits either.
    if (data) data->reset(raytrace.get_ray_count());
}

// ---- Ray -------------------------------------------------------------------------------------

void TubeMeshNakamaru::trace(const CtxEval& ctx, const unsigned int& primitive, GeometryRaytraceCtx& raytrace,
                             const bool& depth_per_ray, PushHit push) const
{
    ruzuz_kernel_call([&] {
        // Hits carry records from the shading context's pool, frames come from
        // the thread data: without either nothing can be pushed.
        TubeMeshNakamaruThreadData* data = get_thread_data(ctx);
        if (!ctx.get_shader_ctx() || !data) return;
        Span span;
        if (!get_span(primitive, span)) return;
        const GeometryPointCloud& cloud = *get_curves()->get_point_cloud();
        const bool moving = raytrace.m_motion_mode != 0 && cloud.is_animated();
        const double rmax = span.r0 > span.r1 ? span.r0 : span.r1;
        // Borrowed for the whole loop and given back after it. Rays that miss use continue rather
        // than return; a return added in between would keep the context from the free list.
        NakamaruCtx* scratch = data->new_raytrace_ctx();
        const GeometryPositionArray rest = rest_positions(cloud);
        unsigned int depth = 0;
        if (!moving) {
            get_controls(rest, primitive, span, scratch->m_curve);
            // At rest one depth can serve every ray of the primitive; otherwise it is worked out
            // for each ray from the projected curve.
            if (!depth_per_ray) depth = compute_depth(scratch->m_curve, span.r0, span.r1);
        }
        for (int32_t i = raytrace.get_first_index(); i <= raytrace.get_last_index(); ++i) {
            const unsigned int ray = unsigned(i);
            const GeometryPositionArray positions =
                moving ? positions_at(cloud, raytrace.get_world_ray(ray).get_time(), ctx) : rest;
            if (moving) get_controls(positions, primitive, span, scratch->m_curve);
            const RUzuzBasicRay& local = raytrace.get_local_ray(ray);
            Candidate hit;
            if (far_origin(local.get_origin())) [[unlikely]] {
                // Projected from near the piece: its own frame, not the ray's kept one.
                if (!move_near(local.get_origin(), local.get_direction(), scratch->m_curve[0], hit.origin, hit.shift))
                    continue;
                // Tells the push function to measure from the moved origin and add the shift.
                hit.far = true;
                NakamaruRayProjMat near;
                near.compute_projection_matrix(local.get_direction(), hit.origin);
                for (unsigned int k = 0; k < 4; ++k) scratch->m_projected[k] = near.project(scratch->m_curve[k]);
            } else {
                const NakamaruRayProjMat& frame =
                    data->get_ray_proj_matrix(ray, local.get_direction(), local.get_origin());
                for (unsigned int k = 0; k < 4; ++k) scratch->m_projected[k] = frame.project(scratch->m_curve[k]);
            }
            if (moving || depth_per_ray) depth = compute_depth(scratch->m_projected, span.r0, span.r1);
            const Box box(scratch->m_projected);
            // Tests the whole curve against the larger end radius before any halving. The negated
            // comparison also skips a nearest depth that is NaN.
            if (!(box.lo.z < FAR_DEPTH) || !box.across(rmax)) continue;
            hit.ray = ray;
            hit.z = FAR_DEPTH;
            // hit.z and hit.w are written by the leaf that accepts the ray; the push function may
            // still reject the hit afterwards.
            if (recurse(scratch->m_projected, depth, 0.0, 1.0, span.r0, span.r1, hit.z, hit.w))
                push(*this, ctx, raytrace, primitive, span, hit, positions);
        }
        data->free_raytrace_ctx(scratch);
    });
}

bool TubeMeshNakamaru::push_with_record(const CtxEval& ctx, GeometryRaytraceCtx& raytrace, const unsigned int& ray,
                                        const unsigned int& primitive, const double& u, const double& v,
                                        const double& t, const double (&record)[10])
{
    // The shading context must exist here; trace returns early without one.
    CtxRaytracePool& pool = ctx.get_shader_ctx()->get_raytrace_pool();
    // record is a reference to an array, so sizeof is the full ten doubles, not the size of a
    // pointer.
    GeometryCustomData* block = pool.new_custom_data(sizeof(record));
    if (!block) return false;
    std::memcpy(block->get_data(), record, sizeof(record));
    // The radius, the record's last entry, is also passed with the hit itself.
    const bool kept =
        raytrace.push_intersection(ctx, ray, primitive, u, v, 0.0, t, record[9], surface_medium(), block);
    // Without a map the block stays the caller's.
    if (!raytrace.get_data()->m_intersection_map) pool.free_custom_data(block);
    return kept;
}

bool TubeMeshNakamaru::push_tube_hit(const TubeMeshNakamaru& tube, const CtxEval& ctx, GeometryRaytraceCtx& raytrace,
                                     const unsigned int& primitive, const Span& span, const Candidate& hit,
                                     const GeometryPositionArray& positions)
{
    const RUzuzBasicRay& local = raytrace.get_local_ray(hit.ray);
    const D3& o = hit.far ? hit.origin : local.get_origin();
    const D3& dir = local.get_direction();
    // Projected depth is a length, while ray distances count in direction lengths: depth 6 along a
    // direction of length 2 is t = 3.
    const double t_near = hit.z / dir.length();
    const double t = hit.far ? hit.shift + t_near : t_near;
    if (raytrace.is_distance_clipped(hit.ray, t)) return false;
    const double rh = (1.0 - hit.w) * span.r0 + hit.w * span.r1;
    // A span covers 1 / (parts * segments) of the curve: from u0 = 0.5 with 4 parts, 3 segments
    // and w = 0.5, v = 0.5 + 0.5 / 12, about 0.542.
    const double v = span.u0 + hit.w / (double(tube.m_subdiv_count) * span.segments);
    D3 p, tangent;
    // Evaluated from the positions the trace used, so under motion blur the point belongs to the
    // ray's own time.
    tube.get_curves()->get_topology().evaluate_curve(positions, span.curve, v, p, tangent);
    const D3 n = dir.cross(tangent);
    const double nl = n.length();
    // A ray running along the tangent has no across direction to measure u in.
    if (nl <= 1e-8) return false;
    const D3 offset = o + dir * t_near - p;
    // The leaf compared distances across the ray alone, so the full distance to the curve point is
    // checked again here.
    if (offset.length() > rh) return false;
    const D3 across = n / nl;
    // Offsets from -rh to rh map onto 0 to 1: half a radius to the positive side gives 0.75. A
    // strand of zero radius gets the middle.
    const double u = rh > 0.0 ? (offset.dot(across) / rh + 1.0) * 0.5 : 0.5;
    // The order is shared with read_record and must be changed in both places together.
    const double record[10] = {p.x, p.y, p.z, across.x, across.y, across.z, tangent.x, tangent.y, tangent.z, rh};
    return push_with_record(ctx, raytrace, hit.ray, primitive, u, v, t, record);
}

void TubeMeshNakamaru::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                                           GeometryRaytraceCtx& raytrace) const
{
    // Passing false lets a resting primitive use one depth for the whole batch.
    trace(ctx, primitive, raytrace, false, &push_tube_hit);
}

bool TubeMeshNakamaru::read_record(const GeometryFragment& fragment, D3& centre, D3& across, D3& tangent,
                                   double& radius)
{
    const GeometryCustomData* custom = fragment.get_custom_data();
    // A larger block is accepted, as just its first ten doubles are read. On failure the outputs
    // stay untouched and the caller has to fill them.
    if (!custom || custom->get_size() < 10 * sizeof(double)) return false;
    double record[10];
    std::memcpy(record, custom->get_data(), sizeof(record));
    centre = D3(record[0], record[1], record[2]);
    across = D3(record[3], record[4], record[5]);
    tangent = D3(record[6], record[7], record[8]);
    radius = record[9];
    return true;
}

// ---- Sample ----------------------------------------------------------------------------------

void TubeMeshNakamaru::compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                               GeometrySample& sample) const
{
    Span span;
    if (!get_span(fragment.get_primitive_id(), span)) {
        sample.clear();
        return;
    }
    const GeometryPointCloud& cloud = *get_curves()->get_point_cloud();
    const CurveMeshTopology& topology = get_curves()->get_topology();
    const double& v = fragment.get_v();
    const double& time = fragment.get_time();
    const double& dt = fragment.get_time_delta();
    const D3& eye = fragment.get_local_eye_dir();
    D3 p, across, tangent;
    double rh;
    if (!read_record(fragment, p, across, tangent, rh)) {
        // Without a record the radius and frame come from v and the eye direction. With u0 = 0.5,
        // u1 = 0.583 and v = 0.542 the place within the span is 0.5.
        const double w = (v - span.u0) / (span.u1 - span.u0);
        rh = (1.0 - w) * span.r0 + w * span.r1;
        topology.evaluate_curve(positions_for(cloud, time, ctx), span.curve, v, p, tangent);
        across = unit_or_zero(eye.cross(tangent));
    }
    const double s = 2.0 * fragment.get_u() - 1.0;
    const D3 f = p + across * (s * rh);
    // The position uses s as it is, but the height needs the clamped value, or the root would turn
    // negative for u outside 0 to 1.
    const double e = clamp1(s);
    const double h = std::sqrt(1.0 - e * e);
    const D3 b = unit_or_zero(across.cross(tangent));
    const double rho = get_thickness();
    // Thickness 0 keeps the shading point on the flat band and 1 puts it on a half circle; the
    // normal leans outwards by the same factor.
    const D3 rounded = f + b * (h * rh * rho);
    const D3 normal = b * h + across * (rho * e);
    // v spans the whole curve, so the tangent of a single segment is scaled by the number of
    // segments.
    sample.init_surface(f, across * (2.0 * rh), tangent * (3.0 * span.segments), D3(0.0), D3(0.0));
    sample.set_smoothing(rounded, normal, D3(0.0), D3(0.0));
    if (counts(dt) && cloud.is_animated()) {
        D3 later, later_tangent;
        topology.evaluate_curve(positions_at(cloud, time + dt, ctx), span.curve, v, later, later_tangent);
        // The across direction is found anew from the later tangent, while the offset s * rh is
        // held, and the later position itself is handed over.
        sample.set_geometric_position_dt(later + unit_or_zero(eye.cross(later_tangent)) * (s * rh));
    }
}
