/*
 * Intersects rays with one bicubic patch by walking a binary tree of sub-patches that is built on
 * the fly from a limited pool of nodes. Either entry point builds the root from the controls; a
 * walk then splits nodes, culls them by their boxes and ends in leaves, which give box-centre
 * estimates or triangle hits. Nodes go back to the pool once they are split, dropped or tested,
 * because later splits draw from it. Scratch is borrowed from the shading context, and hits leave
 * through push_intersection.
 */
#include <cmath>
#include <limits>

#include "private/sds_patch_traversal.h"
#include "qd_accel_base/gas_tree_ctx.h"
#include "qd_accel_base/gas_tree_traversal.h"
#include "qd_base/core_log.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_math/ruzuz_kernel_isa.h"
#include "qd_math/ruzuz_math.h"
#include "qd_modules/ctx_eval.h"
#include "qd_polymesh/poly_quad_kernels.h"
#include "qd_subdiv/sds_patch_intersection.h"

using namespace sds_patch;
using gas_traversal::FloatRay;
using gas_traversal::round_up;

namespace {

using Vec3f = RUzuzVec3<float>;
using Vec3d = RUzuzVec3<double>;

const char* const ADAPTIVE_NAME = "ray_bezier_intersection_adaptive";
constexpr unsigned int STACK_DEPTH = SDS_PATCH_STACK_DEPTH;
// Each level takes two splits, one per direction, so 15 levels allow a tree 30 splits deep.
constexpr unsigned int MAX_ESTIMATE_LEVELS = 15;

// Narrowing that saturates to infinity instead of leaving the float range.
inline float to_float(const double& v)
{
    // Converting a double beyond the float range is undefined in C++, hence the comparisons first.
    // A NaN fails both of them and stays a NaN.
    constexpr double largest = std::numeric_limits<float>::max();
    if (v > largest) return std::numeric_limits<float>::infinity();
    if (v < -largest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

inline Vec3f cross(const Vec3f& a, const Vec3f& b)
{
    return Vec3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float dot(const Vec3f& a, const Vec3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline float clamp01(const float& x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// u and v are on the whole patch and t is in the ray's own distances, so callers that worked on a
// moved ray must convert t first. The tolerance is zero except for quadrant hits.
bool push_hit(const CtxEval& eval, GeometryRaytraceCtx& ctx, const unsigned int& ray, const unsigned int& primitive,
              const double& u, const double& v, const double& t, const double& tolerance)
{
    return ctx.push_intersection(eval, ray, primitive, u, v, 0.0, 0xFFFFFFFFu, 0.0, 0.0, 0.0, t, tolerance,
                                 GeometryMediumDescriptor(), nullptr);
}

// The box cache of the adaptive traversal: one box per node index.
GasBbox* box_cache(GasTreeCtx& tc)
{
    // The table stays with the borrowed context and is allocated again only when too small. It can
    // hold boxes of earlier walks, so an entry must be written before it is read.
    if (tc.box_count < SDS_PATCH_NODE_COUNT) {
        tc.box_table.reset();
        tc.box_table = std::make_unique<GasBbox[]>(SDS_PATCH_NODE_COUNT);
        tc.box_count = SDS_PATCH_NODE_COUNT;
    }
    return tc.box_table.get();
}

inline void store_box(GasBbox& box, const SimdF& box_min, const SimdF& box_max)
{
    box_min.store(box.min);
    box_max.store(box.max);
}

// The root's box, size and size epsilon; false when the box is not finite
// (such a patch is never hit and would not converge).
bool init_adaptive_traversal(SdsPatchTraversal& t, GasBbox* boxes)
{
    SdsPatchNode& root = t.nodes[0];
    SimdF lo, hi;
    node_box(root, lo, hi);
    store_box(boxes[0], lo, hi);
    root.box_cached = 1;
    root.size = box_size(lo, hi);
    // The root has no parent to compare with; the huge value makes its shrinkage look large, so it
    // is not taken for a converged leaf straight away.
    root.parent_size = SDS_PATCH_LARGEST;
    const SimdF c = (lo + hi) * SimdF(0.5f);
    // The epsilon grows with the distance of the box from the origin, as float rounding does. A
    // centre of (10, -20, 5) gives 35 times s_epsilon, while a centre near the origin gives 3
    // times.
    t.size_epsilon = std::max(3.0f, std::fabs(c.x()) + std::fabs(c.y()) + std::fabs(c.z())) * RUzuz<float>::s_epsilon;
    // Estimates of the previous ray must not survive into this one, because the slots keep the
    // smallest distance they have seen.
    t.empty_quadrants();
    t.overflow_count = 0;
    return (lo.is_finite() & hi.is_finite()).movemask() == 15;
}

// A leaf when a split no longer shrinks the box by more than the epsilon;
// otherwise the split across the longer of the edges from the first corner.
bool subdivide_adaptive(SdsPatchTraversal& t, const unsigned int& node)
{
    SdsPatchNode& n = t.nodes[node];
    // The size test comes first, so a converged node takes no pair from the pool. When take_pair
    // fails, the node is treated as a leaf at its present size.
    if (t.size_epsilon >= n.parent_size - n.size || !take_pair(t, n)) return false;
    const Vec3f q0 = n.control(0, 0);
    const Vec3f du = n.control(0, 3) - q0, dv = n.control(3, 0) - q0;
    SdsPatchNode& a = t.nodes[n.first_child];
    SdsPatchNode& b = t.nodes[n.second_child];
    if (dot(du, du) > dot(dv, dv))
        split_lanes(n, a, b);
    else
        split_rows(n, a, b);
    // The children measure their own shrinkage against this size. Their cache flags are cleared
    // because the node slots are reused and the box table still holds what an earlier node left
    // there.
    a.parent_size = b.parent_size = n.size;
    a.box_cached = b.box_cached = 0;
    return true;
}

// The centre of the leaf's box projected on the ray.
void centre_hit(const CtxEval& eval, GeometryRaytraceCtx& ctx, const SdsPatchTraversal& t, const unsigned int& node,
                const GasBbox& box, const unsigned int& ray)
{
    const SdsPatchNode& n = t.nodes[node];
    const Vec3d p((box.min[0] + box.max[0]) * 0.5f, (box.min[1] + box.max[1]) * 0.5f, (box.min[2] + box.max[2]) * 0.5f);
    const RUzuzBasicRay& r = ctx.get_local_ray(ray);
    const Vec3d& o = r.get_origin();
    const Vec3d& d = r.get_direction();
    // Dividing by d.dot(d) gives the ray parameter for a direction of any length. From the origin
    // along (0, 0, 2), a centre at (1, 0, 6) gives 12 / 4 = 3.
    const double t_hit = (p - o).dot(d) / d.dot(d);
    // The window includes tnear and excludes tfar. Written as a negation, the test also rejects a
    // NaN distance.
    if (!(ctx.get_tnear(ray) <= t_hit && t_hit < ctx.get_tfar(ray))) return;
    float u, v;
    // range holds the lane start, row start, lane end and row end, so these are the midpoints in
    // the node's own axes; to_uv turns them into the patch's u and v.
    n.to_uv((n.range[0] + n.range[2]) * 0.5f, (n.range[1] + n.range[3]) * 0.5f, u, v);
    push_hit(eval, ctx, ray, t.primitive, u, v, t_hit, 0.0);
}

// Keeps the leaf's centre as the nearest hit of its quadrant and facing.
void quadrant_estimate(SdsPatchTraversal& t, const unsigned int& node)
{
    const SdsPatchNode& n = t.nodes[node];
    const Vec3f p = node_centre(n);
    const Vec3f o(t.origin[0], t.origin[1], t.origin[2]);
    const Vec3f D(t.direction[0], t.direction[1], t.direction[2]);
    // D is the direction already divided by its squared length, so one dot product gives the
    // distance without a division.
    const float t_hit = dot(p - o, D);
    if (!(t.tnear <= t_hit && t_hit < t.tfar)) return;
    const Vec3f normal = cross(node_lane_tangent(n), node_row_tangent(n));
    unsigned int facing = dot(normal, D) <= 0.0f ? 1u : 0u;
    // On a transposed node lanes and rows have changed places, which reverses the cross product,
    // so the facing is flipped back. Without this, one surface side would fill both kinds of slot.
    if (n.transposed) facing ^= 1u;
    float u, v;
    n.to_uv((n.range[0] + n.range[2]) * 0.5f, (n.range[1] + n.range[3]) * 0.5f, u, v);
    // Two slots per quadrant, side by side: quadrant 3 with facing 1 is slot 7. On equal distances
    // the earlier estimate stays.
    SdsQuadrantHit& slot = t.quadrants[2 * quadrant_of(u, v) + facing];
    if (t_hit < slot.t) slot = SdsQuadrantHit{1, t_hit, u, v};
}

void push_quadrant_hits(const CtxEval& eval, GeometryRaytraceCtx& ctx, const SdsPatchTraversal& t,
                        const unsigned int& q, const unsigned int& ray)
{
    const SdsQuadrantHit* pushes[2];
    // The separation compares distances as they were walked, so it is t.separation here. The
    // tolerance pushed below goes with a distance already carried back to the ray, so it is the
    // unscaled t.hit_separation.
    const unsigned int count = quadrant_pushes(t.quadrants + 2 * q, t.separation, pushes);
    for (unsigned int k = 0; k < count; ++k)
        push_hit(eval, ctx, ray, t.primitive, pushes[k]->u, pushes[k]->v, t.distance(pushes[k]->t),
                 static_cast<double>(t.hit_separation));
}

// One triangle (A, A + E, A + F) against the ray: the tolerant test or,
// in mode 1, the edge-function test. On a hit, alpha and beta weigh A + E
// and A + F.
bool intersect_triangle(const bool& edge_test, const Vec3f& o, const Vec3f& d, const Vec3f& A, const Vec3f& E,
                        const Vec3f& F, float& alpha, float& beta, float& t)
{
    // The determinant may have either sign, so both sides of the triangle are hit. With A at the
    // origin, E = (1, 0, 0), F = (0, 1, 0) and a ray from (0.25, 0.5, -2) along (0, 0, 1), det is
    // -1, alpha 0.25, beta 0.5 and t 2. The epsilon widens the edges a little, so a ray close to a
    // shared edge can hit both triangles.
    if (!edge_test) {
        const float eps = RUzuz<float>::s_epsilon;
        const Vec3f p = cross(d, F);
        const float det = dot(E, p);
        if (det == 0.0f) return false;
        const Vec3f s = o - A;
        alpha = dot(s, p) / det;
        if (alpha < -eps || alpha > 1.0f + eps) return false;
        const Vec3f q = cross(s, E);
        beta = dot(d, q) / det;
        if (beta < -eps || alpha + beta > 1.0f + eps) return false;
        t = dot(F, q) / det;
        return true;
    }
    // The corners are taken relative to the ray's origin, and each weight comes from the edge
    // opposite its corner. A weight of exactly zero passes, so a ray on an edge still hits.
    const Vec3f X = A - o, Y = A + E - o, Z = A + F - o;
    const Vec3f g0 = Z - X, g1 = X - Y, g2 = Y - Z;
    // Each edge product below equals twice the cross product of two corners. The factor 2 matches
    // that, so alpha, beta and gamma add up to 1.
    const Vec3f N = cross(g1, g0) * 2.0f;
    const float den = dot(N, d);
    if (den == 0.0f) return false;
    alpha = dot(cross(Z + X, g0), d) / den;
    beta = dot(cross(Y + X, g1), d) / den;
    const float gamma = dot(cross(Y + Z, g2), d) / den;
    if (alpha < 0.0f || beta < 0.0f || gamma < 0.0f) return false;
    // t is not compared with the ray's window here and may be negative.
    t = dot(N, X) / den;
    return true;
}

// The two triangles of the leaf's corners against every ray of the range.
void leaf_triangles(const CtxEval& eval, GeometryRaytraceCtx& ctx, const SdsPatchTraversal& t, const unsigned int& node)
{
    const SdsPatchNode& n = t.nodes[node];
    Vec3f q[4];
    node_corners(n, q);
    // The triangles are q0, q1, q2 and q0, q2, q3, which share the diagonal from q0 to q2.
    const Vec3f e1 = q[1] - q[0], e2 = q[2] - q[0], e3 = q[3] - q[0];
    const bool edge_test = ctx.m_owner_value == 1;
    const float ls = n.range[0], rs = n.range[1], le = n.range[2], re = n.range[3];
    const GeometryRaytraceData& data = *ctx.get_data();
    // The range is inclusive at both ends. Rays in it that miss the leaf's box are tested too.
    for (int32_t i = data.m_first_index; i <= data.m_last_index; ++i) {
        const unsigned int ray = static_cast<unsigned int>(i);
        const RUzuzBasicRay& r = ctx.get_local_ray(ray);
        // Origin, direction and the distance conversion are parameters so that test_far can run
        // the same code on a moved ray and still have the hit pushed in the original ray's
        // distances.
        const auto test = [&](const Vec3f& o, const Vec3f& d, const auto& distance) {
            float alpha = 0.0f, beta = 0.0f, t_hit = 0.0f, u = 0.0f, v = 0.0f;
            if (intersect_triangle(edge_test, o, d, q[0], e1, e2, alpha, beta, t_hit)) {
                const float s = alpha + beta;
                // q1 and q2 lie at the lane end, so alpha + beta moves along the lanes, while q2
                // alone lies at the row end. With lanes 0.5 to 0.75, rows 0 to 0.25, alpha 0.25
                // and beta 0.5, the hit is at lane 0.6875 and row 0.125. The clamp takes back what
                // the tolerant test lets stray outside.
                n.to_uv(clamp01((1.0f - s) * ls + s * le), clamp01((1.0f - beta) * rs + beta * re), u, v);
                push_hit(eval, ctx, ray, t.primitive, u, v, distance(t_hit), 0.0);
            }
            if (intersect_triangle(edge_test, o, d, q[0], e2, e3, alpha, beta, t_hit)) {
                const float s = alpha + beta;
                // Here alpha weighs q2 and beta q3: q2 alone lies at the lane end, and both lie at
                // the row end, so the two sums change roles.
                n.to_uv(clamp01((1.0f - alpha) * ls + alpha * le), clamp01((1.0f - s) * rs + s * re), u, v);
                push_hit(eval, ctx, ray, t.primitive, u, v, distance(t_hit), 0.0);
            }
        };
        const Vec3f o(to_float(r.get_origin().x), to_float(r.get_origin().y), to_float(r.get_origin().z));
        if (poly_quad_kernels::far_origin(o)) [[unlikely]] {
            // Tested from near the leaf (see poly_quad_kernels::FarRay).
            poly_quad_kernels::test_far(r, q[0], test);
            continue;
        }
        const Vec3f d(to_float(r.get_direction().x), to_float(r.get_direction().y), to_float(r.get_direction().z));
        test(o, d, [](const float& x) { return double(x); });
    }
}

// A far origin's sub-patches are walked, and its quadrant estimates made,
// along the ray moved near the patch (see poly_quad_kernels::FarRay), in
// the moved ray's distances: the window and the hit separation in them,
// the pushes carried back. (The converged sub-patches stand for the hits,
// so their walk needs every slab: the far axis cannot be left open.)
// False when the ray cannot be moved: it meets nothing.
[[gnu::cold, gnu::noinline]] bool move_estimates_near(SdsPatchTraversal& t, const RUzuzBasicRay& r, const Vec3f& corner,
                                                      const double& tnear, const double& tfar)
{
    poly_quad_kernels::FarRay moved;
    // On failure t still holds the unmoved ray, so the caller must skip the ray rather than walk
    // on with it.
    if (!poly_quad_kernels::move_near(r.get_origin(), r.get_direction(), corner, moved)) return false;
    const Vec3d unit(moved.direction.x, moved.direction.y, moved.direction.z);
    t.moved = RUzuzBasicRay(Vec3d(moved.origin.x, moved.origin.y, moved.origin.z), unit);
    // Scaled as in the caller, so that a dot product with t.direction gives a distance along the
    // moved ray.
    const Vec3d D = unit * (1.0 / unit.dot(unit));
    for (unsigned int a = 0; a < 3; ++a) {
        t.origin[a] = moved.origin[a];
        t.direction[a] = to_float(D[a]);
    }
    // A distance x on the moved ray is shift + scale * x on the original one. With shift 1000 and
    // scale 2, a tnear of 1004 becomes 2.
    t.tnear = to_float((tnear - moved.shift) / moved.scale);
    t.tfar = to_float((tfar - moved.shift) / moved.scale);
    // The separation is a difference of two distances, so the shift cancels and only the scale
    // applies.
    t.separation = to_float(double(t.hit_separation) / moved.scale);
    t.shift = moved.shift;
    t.scale = moved.scale;
    return true;
}

// The ray's far distance as the sub-patch walk compares it: in the moved
// ray's distances for a far origin.
template <bool ADAPTIVE>
inline float walk_far(const SdsPatchTraversal& t, const GeometryRaytraceCtx& ctx, const unsigned int& ray)
{
    // ADAPTIVE is tested first, so the uniform walk does not look at t.far, which its entry point
    // does not set.
    if (ADAPTIVE && t.far) [[unlikely]]
        return round_up((ctx.get_tfar(ray) - t.shift) / t.scale);
    return round_up(ctx.get_tfar(ray));
}

// One ray depth first and front to back through the sub-patches: the
// adaptive or the uniform split decision, with or without a map.
template <bool ADAPTIVE, bool MAP>
void ray_patch_traverse(const CtxEval& eval, CtxShader& shader, SdsPatchTraversal& t, GeometryRaytraceCtx& ctx,
                        const unsigned int& ray)
{
    GasTreeCtxBorrow borrow(shader, STACK_DEPTH);
    GasTreeCtx& tc = borrow.get();
    GasBbox* boxes = nullptr;
    if constexpr (ADAPTIVE) {
        boxes = box_cache(tc);
        // Returning here leaves the quadrant slots empty, so the caller has nothing to push for
        // this ray.
        if (!init_adaptive_traversal(t, boxes)) return;
    } else {
        t.overflow_count = 0;
    }
    FloatRay fr;
    if (ADAPTIVE && t.far) [[unlikely]]
        fr.init(t.moved, (ctx.get_tnear(ray) - t.shift) / t.scale);
    else
        fr.init(ctx.get_local_ray(ray), ctx.get_tnear(ray));
    const SimdF no_spot(0.0f);
    unsigned int node = 0;
    // The root's own box is not tested; the walk begins with a split and the first box test is on
    // its children.
    float entry = fr.tnear;
    for (;;) {
        bool pop = false;
        if constexpr (MAP) {
            // The far distance is read again for each node, since hits pushed after a node was
            // stacked may have brought it closer than the node's entry. Without a map the walk
            // stops at its first hit instead.
            if (walk_far<ADAPTIVE>(t, ctx, ray) <= entry) {
                give_back(t, node);
                pop = true;
            }
        }
        if (!pop) {
            const bool split = ADAPTIVE ? subdivide_adaptive(t, node) : subdivide_uniform_for_rays(t, node);
            if (split) {
                // The children now hold their own controls, so the parent can go back. Its child
                // indices are read before another pair can be taken, while the slot is still
                // intact.
                give_back(t, node);
                const unsigned int children[2] = {t.nodes[node].first_child, t.nodes[node].second_child};
                const float tfar = walk_far<ADAPTIVE>(t, ctx, ray);
                float entries[2] = {0.0f, 0.0f};
                // Both boxes in the pair test's layout (min, max), tested at once.
                alignas(16) float pair[2][8];
                for (unsigned int k = 0; k < 2; ++k) {
                    SdsPatchNode& child = t.nodes[children[k]];
                    SimdF lo, hi;
                    node_box(child, lo, hi);
                    if constexpr (ADAPTIVE) {
                        store_box(boxes[children[k]], lo, hi);
                        child.size = box_size(lo, hi);
                        child.box_cached = 1;
                    }
                    lo.store(pair[k]);
                    hi.store(pair[k] + 4);
                }
                // Bit 0 of the mask stands for the first child, bit 1 for the second. The entries
                // are used only for children whose bit is set.
                const int mask = fr.test_pair<false>(pair[0], pair[1], tfar, no_spot, entries[0], entries[1]);
                const bool hit[2] = {(mask & 1) != 0, (mask & 2) != 0};
                if (hit[0] && hit[1]) {
                    // The nearer first; on equal entries the second.
                    const unsigned int go = entries[0] < entries[1] ? 0u : 1u;
                    // At most one child is stacked per split, so the stack grows no deeper than
                    // the tree. The entry is stored along with the node for the distance check
                    // after the pop.
                    GasTreeStackEntry& e = tc.stack[tc.stack_size++];
                    e.node = children[1 - go];
                    e.entry = entries[1 - go];
                    node = children[go];
                    entry = entries[go];
                    continue;
                }
                if (hit[0] || hit[1]) {
                    const unsigned int go = hit[0] ? 0u : 1u;
                    give_back(t, children[1 - go]);
                    node = children[go];
                    entry = entries[go];
                    continue;
                }
                give_back(t, children[0]);
                give_back(t, children[1]);
            } else {
                if constexpr (ADAPTIVE) {
                    if (MAP)
                        quadrant_estimate(t, node);
                    else
                        centre_hit(eval, ctx, t, node, boxes[node], ray);
                } else {
                    leaf_triangles(eval, ctx, t, node);
                }
                give_back(t, node);
                // Without a map one hit settles the ray. Nodes still on the stack are not given
                // back here, so the root has to be rebuilt before the next walk.
                if (!MAP && (ctx.get_flags(ray) & GeometryRaytraceData::FLAG_HIT)) break;
            }
        }
        if (tc.stack_size == 0) break;
        const GasTreeStackEntry& e = tc.stack[--tc.stack_size];
        node = e.node;
        entry = e.entry;
    }
    report_overflow(ADAPTIVE ? ADAPTIVE_NAME : ESTIMATE_NAME, t.overflow_count);
}

void refresh_far(GasSimdRays* blocks, const GeometryRaytraceCtx& ctx, const int32_t& first, const int32_t& last)
{
    // Ray i sits in block i / 4, lane i % 4: ray 6 is lane 2 of block 1. The lanes are stored,
    // changed one at a time and loaded again, so neighbours outside the range keep their values.
    for (int32_t i = first; i <= last; ++i) {
        alignas(16) float lanes[4];
        blocks[i >> 2].tfar.store(lanes);
        lanes[i & 3] = round_up(ctx.get_tfar(static_cast<unsigned int>(i)));
        blocks[i >> 2].tfar = SimdF::load(lanes);
    }
}

// A ray range with a map through one uniform traversal, four rays per box
// test, with the window of rays that still meet the node.
void ray_patch_estimate_gather_packet(const CtxEval& eval, CtxShader& shader, SdsPatchTraversal& t,
                                      GeometryRaytraceCtx& ctx)
{
    GasRaytraceDataBorrow record_borrow(shader, *ctx.get_data());
    GasRaytraceData& record = record_borrow.get();
    GasTreeCtxBorrow borrow(shader, STACK_DEPTH);
    GasTreeCtx& tc = borrow.get();
    t.overflow_count = 0;

    GeometryRaytraceData& data = record.raytrace_data;
    GeometryRaytraceCtx& nested = data.get_ctx();
    // Kept apart from the record, whose indices are narrowed at each leaf.
    const int32_t query_first = data.m_first_index, query_last = data.m_last_index;
    GasSimdRays* blocks = record.reserve_packed_rays(data.m_ray_count);
    SimdF* slack = record.packed_slack.get();
    for (int32_t i = query_first; i <= query_last; ++i) {
        const RUzuzBasicRay& ray = nested.get_local_ray(static_cast<unsigned int>(i));
        GasSimdRays& b = blocks[i >> 2];
        // Rows 0 to 2 hold the origin, 3 to 5 the inverse direction, 6 the start distance and 7
        // the slack. The whole block is read back first because up to three other rays share it.
        alignas(16) float lanes[8][4];
        for (unsigned int a = 0; a < 3; ++a) {
            b.origin[a].store(lanes[a]);
            b.inverse_direction[a].store(lanes[3 + a]);
        }
        b.tnear.store(lanes[6]);
        slack[i >> 2].store(lanes[7]);
        float origin[3], inverse[3];
        gas_traversal::float_ray(ray, origin, inverse, lanes[7][i & 3]);
        for (unsigned int a = 0; a < 3; ++a) {
            lanes[a][i & 3] = origin[a];
            lanes[3 + a][i & 3] = inverse[a];
        }
        lanes[6][i & 3] = gas_traversal::start_distance(nested.get_tnear(static_cast<unsigned int>(i)));
        for (unsigned int a = 0; a < 3; ++a) {
            b.origin[a] = SimdF::load(lanes[a]);
            b.inverse_direction[a] = SimdF::load(lanes[3 + a]);
        }
        b.tnear = SimdF::load(lanes[6]);
        slack[i >> 2] = SimdF::load(lanes[7]);
    }
    // The loop above leaves the far distances unset, so this must come before the first box test.
    refresh_far(blocks, nested, query_first, query_last);
    const RUzuzFrustum* frustum = nested.get_local_frustum();

    unsigned int node = 0;
    int32_t first = query_first, last = query_last;
    for (;;) {
        SimdF lo, hi, tn, tf;
        node_box(t.nodes[node], lo, hi);
        GasTreeSimdNode box;
        box.init(lo, hi);
        // This tests only the block that holds the first ray. If none of its rays meets the box,
        // the frustum may discard the node for the whole range at once; otherwise the search goes
        // on through the later blocks.
        const int mask = box.intersect_rays(blocks, slack, static_cast<unsigned int>(first), tn, tf);
        GasTreeSimdNode::update_first_index(first, mask);
        bool drop = false;
        if (!mask) {
            if (frustum && gas_traversal::frustum_culls(*frustum, lo, hi))
                drop = true;
            else
                box.update_first_ray(blocks, slack, first, last, tn, tf);
        }
        if (!drop && first <= last) box.update_last_ray(blocks, slack, first, last, tn, tf);
        // The range has been trimmed from both ends; first > last means that no ray is left for
        // this node.
        if (drop || first > last) {
            give_back(t, node);
        } else if (subdivide_uniform_for_rays(t, node)) {
            give_back(t, node);
            // The range is stacked with the second child because the walk below the first child
            // narrows first and last further. The order of the children is fixed, as one order
            // cannot be front to back for all rays of a packet.
            GasTreeStackEntry& e = tc.stack[tc.stack_size++];
            e.node = t.nodes[node].second_child;
            e.first_ray = first;
            e.last_ray = last;
            node = t.nodes[node].first_child;
            continue;
        } else {
            // leaf_triangles takes its rays from the record, so the window is written there first.
            data.m_first_index = first;
            data.m_last_index = last;
            leaf_triangles(eval, nested, t, node);
            // Hits at this leaf may have shortened the rays, and later box tests cull with the
            // packed copy. Only rays of this window were tested, so only they are refreshed.
            refresh_far(blocks, nested, first, last);
            give_back(t, node);
        }
        if (tc.stack_size == 0) break;
        const GasTreeStackEntry& e = tc.stack[--tc.stack_size];
        node = e.node;
        first = e.first_ray;
        last = e.last_ray;
    }
    report_overflow(ESTIMATE_NAME, t.overflow_count);
}

}  // namespace

const char* const sds_patch::ESTIMATE_NAME = "ray_bezier_intersection_estimate";

CtxShader* sds_patch::traversal_shader(const CtxEval& eval)
{
    CtxShader* shader = eval.get_shader_ctx();
    // The walks borrow a tree context and the packet path a raytrace record as well, so both pools
    // must have an entry before any walk starts.
    if (!shader || !gas_raytrace_data_head(*shader) || !gas_tree_ctx_head(*shader)) return nullptr;
    return shader;
}

void sds_patch::report_overflow(const char* function, const unsigned int& count)
{
    CoreLogHandler& log = CoreLogHandler::s_main_log_handler;
    // Returns before any text is built, so a walk without overflows costs two cheap tests at most.
    // A count of 3 in the uniform walk reads "sds.ray_bezier_intersection_estimate: 3
    // intersections skipped because of stack overflows".
    if (count == 0 || !log.admits(CoreLogHandler::LEVEL_WARNING)) return;
    CoreString text("sds.");
    text += function;
    text += ": ";
    text += static_cast<unsigned long long>(count);
    text += " intersections skipped because of stack overflows\n";
    log.log(CoreLogHandler::LEVEL_WARNING, text);
}

void ray_bezier_intersection_adaptive(const CtxEval& eval, const unsigned& primitive, const RUzuzVec3<float>* controls,
                                      GeometryRaytraceCtx& ctx)
{
    ruzuz_kernel_call([&] {
        CtxShader* shader = traversal_shader(eval);
        if (!shader) return;
        SdsPatchTraversal t;
        t.primitive = primitive;
        t.empty_quadrants();
        // Single-ray ranges are set on this copy, so the caller's record keeps its own first and
        // last index.
        GeometryRaytraceData copy(*ctx.get_data());
        GeometryRaytraceCtx& single = copy.get_ctx();
        const bool map = copy.m_intersection_map != nullptr;
        const int32_t first = ctx.get_first_index(), last = ctx.get_last_index();
        for (int32_t i = first; i <= last; ++i) {
            const unsigned int ray = static_cast<unsigned int>(i);
            copy.m_first_index = copy.m_last_index = i;
            build_root(t, controls);
            const RUzuzBasicRay& r = single.get_local_ray(ray);
            const Vec3d& d = r.get_direction();
            // With the direction divided by its squared length, dot(p - o, D) is the ray parameter
            // itself: d = (0, 0, 2) becomes (0, 0, 0.5), and a point 6 ahead gets distance 3.
            const Vec3d D = d * (1.0 / d.dot(d));
            for (unsigned int a = 0; a < 3; ++a) {
                t.origin[a] = to_float(r.get_origin()[a]);
                t.direction[a] = to_float(D[a]);
            }
            t.tnear = to_float(single.get_tnear(ray));
            t.tfar = to_float(single.get_tfar(ray));
            // The value for an unmoved ray; move_estimates_near replaces it, so this line must
            // come before that call.
            t.separation = t.hit_separation;
            t.far = poly_quad_kernels::far_origin(Vec3f(t.origin[0], t.origin[1], t.origin[2]));
            if (t.far && !move_estimates_near(t, r, controls[0], single.get_tnear(ray), single.get_tfar(ray)))
                [[unlikely]] continue;
            t.ray = ray;
            if (map)
                ray_patch_traverse<true, true>(eval, *shader, t, single, ray);
            else
                ray_patch_traverse<true, false>(eval, *shader, t, single, ray);
            // Pushed after the walk, when each slot holds its nearest estimate. Without a map
            // centre_hit has pushed directly and the slots are still empty.
            for (unsigned int q = 0; q < 4; ++q) push_quadrant_hits(eval, single, t, q, ray);
        }
    });
}

void ray_bezier_intersection_estimate(const CtxEval& eval, const unsigned& primitive, const RUzuzVec3<float>* controls,
                                      GeometryRaytraceCtx& ctx, const unsigned& levels)
{
    ruzuz_kernel_call([&] {
        CtxShader* shader = traversal_shader(eval);
        if (!shader) return;
        const int32_t first = ctx.get_first_index(), last = ctx.get_last_index();
        if (first > last) return;
        SdsPatchTraversal t;
        t.primitive = primitive;
        // Capped as the frustum test caps its levels.
        t.max_level = 2 * (levels < MAX_ESTIMATE_LEVELS ? levels : MAX_ESTIMATE_LEVELS);
        build_root(t, controls);
        const unsigned int ray = static_cast<unsigned int>(first);
        if (ctx.get_data()->m_intersection_map) {
            // One ray gets the ordered walk, which can drop nodes behind a hit; several rays share
            // one tree in the packet walk.
            if (first == last)
                ray_patch_traverse<false, true>(eval, *shader, t, ctx, ray);
            else
                ray_patch_estimate_gather_packet(eval, *shader, t, ctx);
            return;
        }
        if (first == last) {
            ray_patch_traverse<false, false>(eval, *shader, t, ctx, ray);
            return;
        }
        // Each ray alone, on a record of the pool.
        GasRaytraceDataBorrow borrow(*shader, *ctx.get_data());
        GeometryRaytraceData& data = borrow.get().raytrace_data;
        for (int32_t i = first; i <= last; ++i) {
            data.m_first_index = data.m_last_index = i;
            // The previous ray may have stopped at its first hit with nodes still taken, so the
            // tree starts over from the root.
            build_root(t, controls);
            ray_patch_traverse<false, false>(eval, *shader, t, data.get_ctx(), static_cast<unsigned int>(i));
        }
    });
}
