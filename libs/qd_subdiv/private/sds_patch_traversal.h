#pragma once
// The sub-patches of one bicubic Bezier patch as the ray and frustum tests
// walk them: a pool of 128 nodes, each a 4 x 4 control grid stored by
// component (one four-float vector per grid row), split in half with de
// Casteljau along its rows or, transposed, along its lanes.
//
// Lanes of the root run along u (corner 0 to 1), rows along v (corner 0 to
// 3). A node's rectangle is (lane start, row start, lane end, row end); a
// transposed node has its lanes along v, so its lane range is a v range.

#include <algorithm>
#include <cstdint>

#include "qd_math/ruzuz_ray.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_vector_ops/simd_f.h"

constexpr unsigned int SDS_PATCH_NODE_COUNT = 128;
constexpr float SDS_PATCH_LARGEST = 3.40282347e38f;
// The traversal stack holds twice this many entries, one per live node at most.
constexpr unsigned int SDS_PATCH_STACK_DEPTH = SDS_PATCH_NODE_COUNT / 2;

class CtxEval;
class CtxShader;

struct SdsPatchNode {
    SimdF grid[12];  // x of rows 0 to 3, then y, then z
    float range[4];  // lane start, row start, lane end, row end
    float size;
    float parent_size;
    uint32_t level;
    uint8_t transposed;
    uint8_t first_child;
    uint8_t second_child;
    uint8_t box_cached;

    float lane(const unsigned int& component, const unsigned int& row, const unsigned int& lane) const
    {
        return grid[4 * component + row].get(lane);
    }
    RUzuzVec3<float> control(const unsigned int& row, const unsigned int& lane) const
    {
        return RUzuzVec3<float>(grid[row].get(lane), grid[4 + row].get(lane), grid[8 + row].get(lane));
    }
    // The node's (u, v) from a point (lane, row) of its rectangle.
    void to_uv(const float& lane_value, const float& row_value, float& u, float& v) const
    {
        u = transposed ? row_value : lane_value;
        v = transposed ? lane_value : row_value;
    }
};

struct SdsQuadrantHit {
    uint8_t valid;
    float t;
    float u;
    float v;
};

struct SdsPatchTraversal {
    SdsPatchNode nodes[SDS_PATCH_NODE_COUNT];
    uint32_t used_count = 0;
    uint32_t free_count = 0;
    uint32_t free_list[SDS_PATCH_NODE_COUNT];
    uint32_t primitive = 0;
    uint32_t overflow_count = 0;
    // The adaptive traversal.
    float size_epsilon = 0.0f;
    SdsQuadrantHit quadrants[8];
    float origin[3] = {0.0f, 0.0f, 0.0f};
    float direction[3] = {0.0f, 0.0f, 0.0f};  // d / |d|^2
    float tnear = 0.0f;
    float tfar = 0.0f;
    float separation = 1e-4f;
    static constexpr float hit_separation = 1e-4f;
    // A far origin's estimates are in the distances of the ray moved near
    // the patch: t = shift + scale * t' (see poly_quad_kernels::FarRay).
    bool far = false;
    double shift = 0.0, scale = 1.0;
    RUzuzBasicRay moved;  // the moved ray, whose slabs the sub-patches are walked by
    unsigned int ray = 0;
    // The uniform traversals.
    uint32_t max_level = 0;
    RUzuzVec3<float> corners[4];

    double distance(const float& t_estimate) const
    {
        return far ? shift + scale * double(t_estimate) : double(t_estimate);
    }

    void empty_quadrants()
    {
        for (SdsQuadrantHit& q : quadrants) q = SdsQuadrantHit{0, SDS_PATCH_LARGEST, 0.0f, 0.0f};
    }
};

namespace sds_patch {

// Node 0 takes the controls (corner-major order) as a grid.
inline void build_root(SdsPatchTraversal& t, const RUzuzVec3<float>* controls)
{
    static const unsigned int order[4][4] = {{0, 1, 7, 4}, {3, 2, 6, 5}, {13, 14, 10, 11}, {12, 15, 9, 8}};
    t.used_count = 1;
    t.free_count = 0;
    SdsPatchNode& root = t.nodes[0];
    for (unsigned int c = 0; c < 3; ++c)
        for (unsigned int r = 0; r < 4; ++r) {
            const unsigned int* row = order[r];
            root.grid[4 * c + r] =
                SimdF(controls[row[0]][c], controls[row[1]][c], controls[row[2]][c], controls[row[3]][c]);
        }
    root.range[0] = 0.0f;
    root.range[1] = 0.0f;
    root.range[2] = 1.0f;
    root.range[3] = 1.0f;
    root.transposed = 0;
    root.level = 0;
    root.size = 0.0f;
    root.parent_size = SDS_PATCH_LARGEST;
    root.box_cached = 0;
}

// The last node given back first, then a fresh one; -1 when none is left.
inline int take_node(SdsPatchTraversal& t)
{
    if (t.free_count > 0) return static_cast<int>(t.free_list[--t.free_count]);
    if (t.used_count < SDS_PATCH_NODE_COUNT) return static_cast<int>(t.used_count++);
    return -1;
}

inline void give_back(SdsPatchTraversal& t, const unsigned int& node) { t.free_list[t.free_count++] = node; }

// Two nodes for a split, or none (counted as a refused split).
inline bool take_pair(SdsPatchTraversal& t, SdsPatchNode& node)
{
    const int a = take_node(t);
    if (a < 0) {
        ++t.overflow_count;
        return false;
    }
    const int b = take_node(t);
    if (b < 0) {
        give_back(t, static_cast<unsigned int>(a));
        ++t.overflow_count;
        return false;
    }
    node.first_child = static_cast<uint8_t>(a);
    node.second_child = static_cast<uint8_t>(b);
    return true;
}

inline float lane_min(const SimdF& v) { return std::min(std::min(v.x(), v.y()), std::min(v.z(), v.w())); }
inline float lane_max(const SimdF& v) { return std::max(std::max(v.x(), v.y()), std::max(v.z(), v.w())); }
inline float lane_sum(const SimdF& v) { return (v.x() + v.y()) + (v.z() + v.w()); }

// The columns of four rows.
inline void transpose(const SimdF& r0, const SimdF& r1, const SimdF& r2, const SimdF& r3, SimdF* out)
{
    const SimdF t0 = interleave_low(r0, r1), t1 = interleave_low(r2, r3);
    const SimdF t2 = interleave_high(r0, r1), t3 = interleave_high(r2, r3);
    out[0] = low_halves(t0, t1);
    out[1] = high_halves(t0, t1);
    out[2] = low_halves(t2, t3);
    out[3] = high_halves(t2, t3);
}

// The box of the 16 controls: lanes x, y, z and 0. The lanes of the three
// components are folded together, transposed, so that no lane is read
// alone.
inline void node_box(const SdsPatchNode& n, SimdF& box_min, SimdF& box_max)
{
    SimdF lo[3], hi[3], t[4];
    for (unsigned int c = 0; c < 3; ++c) {
        const SimdF* g = n.grid + 4 * c;
        lo[c] = min(min(g[0], g[1]), min(g[2], g[3]));
        hi[c] = max(max(g[0], g[1]), max(g[2], g[3]));
    }
    transpose(lo[0], lo[1], lo[2], lo[2], t);
    box_min = min(min(t[0], t[1]), min(t[2], t[3])) & SimdF::s_mask_xyz;
    transpose(hi[0], hi[1], hi[2], hi[2], t);
    box_max = max(max(t[0], t[1]), max(t[2], t[3])) & SimdF::s_mask_xyz;
}

inline float box_size(const SimdF& box_min, const SimdF& box_max)
{
    return (box_max.y() + box_max.x() + box_max.z()) - box_min.x() - box_min.y() - box_min.z();
}

// The Bernstein weights at 1/2.
inline SimdF half_weights() { return SimdF(0.125f, 0.375f, 0.375f, 0.125f); }

// The point at the middle of the node.
inline RUzuzVec3<float> node_centre(const SdsPatchNode& n)
{
    const SimdF b = half_weights();
    const SimdF w0 = b * SimdF(0.125f), w1 = b * SimdF(0.375f);
    float out[3];
    for (unsigned int c = 0; c < 3; ++c) {
        const SimdF* g = n.grid + 4 * c;
        out[c] = lane_sum(g[0] * w0 + g[1] * w1 + g[2] * w1 + g[3] * w0);
    }
    return RUzuzVec3<float>(out[0], out[1], out[2]);
}

// 4/3 of the derivatives along the lanes and along the rows at the middle.
inline RUzuzVec3<float> node_lane_tangent(const SdsPatchNode& n)
{
    float out[3];
    for (unsigned int c = 0; c < 3; ++c) {
        const SimdF* g = n.grid + 4 * c;
        const SimdF s = g[0] * SimdF(0.125f) + g[1] * SimdF(0.375f) + g[2] * SimdF(0.375f) + g[3] * SimdF(0.125f);
        out[c] = s.z() + s.w() - s.x() - s.y();
    }
    return RUzuzVec3<float>(out[0], out[1], out[2]);
}

inline RUzuzVec3<float> node_row_tangent(const SdsPatchNode& n)
{
    float out[3];
    for (unsigned int c = 0; c < 3; ++c) {
        const SimdF* g = n.grid + 4 * c;
        out[c] = lane_sum((g[2] + g[3] - g[0] - g[1]) * half_weights());
    }
    return RUzuzVec3<float>(out[0], out[1], out[2]);
}

// Q0 .. Q3 at (lane start, row start), (end, start), (end, end), (start, end).
inline void node_corners(const SdsPatchNode& n, RUzuzVec3<float>* q)
{
    q[0] = n.control(0, 0);
    q[1] = n.control(0, 3);
    q[2] = n.control(3, 3);
    q[3] = n.control(3, 0);
}

// De Casteljau at 1/2 over the rows r[0..3] (stride 1) into a and b.
inline void split_rows_of(const SimdF* r, SimdF* a, SimdF* b)
{
    const SimdF half(0.5f);
    const SimdF a1 = (r[0] + r[1]) * half, m12 = (r[1] + r[2]) * half, b2 = (r[2] + r[3]) * half;
    const SimdF a2 = (a1 + m12) * half, b1 = (m12 + b2) * half;
    const SimdF m = (a2 + b1) * half;
    a[0] = r[0];
    a[1] = a1;
    a[2] = a2;
    a[3] = m;
    b[0] = m;
    b[1] = b1;
    b[2] = b2;
    b[3] = r[3];
}

inline void transpose(const SimdF* r, SimdF* out) { transpose(r[0], r[1], r[2], r[3], out); }

// Halves the node along its rows: the children keep the lane range.
inline void split_rows(const SdsPatchNode& p, SdsPatchNode& a, SdsPatchNode& b)
{
    for (unsigned int c = 0; c < 3; ++c) split_rows_of(p.grid + 4 * c, a.grid + 4 * c, b.grid + 4 * c);
    const float mid = (p.range[1] + p.range[3]) * 0.5f;
    a.range[0] = b.range[0] = p.range[0];
    a.range[2] = b.range[2] = p.range[2];
    a.range[1] = p.range[1];
    a.range[3] = mid;
    b.range[1] = mid;
    b.range[3] = p.range[3];
    a.transposed = b.transposed = p.transposed;
    a.level = b.level = p.level + 1;
}

// Halves the node across its lanes: the children are transposed, so that
// the split direction lies in their rows.
inline void split_lanes(const SdsPatchNode& p, SdsPatchNode& a, SdsPatchNode& b)
{
    for (unsigned int c = 0; c < 3; ++c) {
        SimdF t[4];
        transpose(p.grid + 4 * c, t);
        split_rows_of(t, a.grid + 4 * c, b.grid + 4 * c);
    }
    const float mid = (p.range[0] + p.range[2]) * 0.5f;
    a.range[0] = b.range[0] = p.range[1];
    a.range[2] = b.range[2] = p.range[3];
    a.range[1] = p.range[0];
    a.range[3] = mid;
    b.range[1] = mid;
    b.range[3] = p.range[2];
    a.transposed = b.transposed = p.transposed ? 0 : 1;
    a.level = b.level = p.level + 1;
}

// Uniform subdivision: across the lanes until the max level, so the splits
// alternate between u and v. False for a leaf.
inline bool subdivide_uniform(SdsPatchTraversal& t, const unsigned int& node)
{
    SdsPatchNode& n = t.nodes[node];
    if (n.level >= t.max_level || !take_pair(t, n)) return false;
    split_lanes(n, t.nodes[n.first_child], t.nodes[n.second_child]);
    return true;
}

// All 16 controls one point: every split gives the same node again, and
// each sub-patch's triangles are as degenerate as the node's own.
inline bool is_collapsed(const SdsPatchNode& n)
{
    int same = 15;
    for (unsigned int c = 0; c < 3; ++c) {
        const SimdF first(n.grid[4 * c].x());
        for (unsigned int r = 0; r < 4; ++r) same &= (n.grid[4 * c + r] == first).movemask();
    }
    return same == 15;
}

// The ray estimate's uniform split: a collapsed node is a leaf at once, so
// that it costs one leaf instead of a whole subdivision of copies, with the
// same (empty) hits.
inline bool subdivide_uniform_for_rays(SdsPatchTraversal& t, const unsigned int& node)
{
    return !is_collapsed(t.nodes[node]) && subdivide_uniform(t, node);
}

// The quadrant of a patch point: u or v exactly 0.5 belongs to the lower.
inline unsigned int quadrant_of(const float& u, const float& v) { return (u > 0.5f ? 1u : 0u) + (v > 0.5f ? 2u : 0u); }

// Which of a quadrant's two slots (facing 0, facing 1) are pushed: the
// nearer (facing 1 on equal distances) when valid, the farther when valid
// and more than the separation behind it. Writes the slots, returns their
// count.
inline unsigned int quadrant_pushes(const SdsQuadrantHit* slots, const float& separation, const SdsQuadrantHit** out)
{
    const bool back_nearer = slots[1].t <= slots[0].t;
    const SdsQuadrantHit& nearer = slots[back_nearer ? 1 : 0];
    const SdsQuadrantHit& farther = slots[back_nearer ? 0 : 1];
    unsigned int count = 0;
    if (nearer.valid) out[count++] = &nearer;
    if (farther.valid && (!nearer.valid || farther.t - nearer.t > separation)) out[count++] = &farther;
    return count;
}

// The overflow warning of a traversal that refused splits.
void report_overflow(const char* function, const unsigned int& count);
extern const char* const ESTIMATE_NAME;

// The calling thread's shading context when it has both traversal pools.
CtxShader* traversal_shader(const CtxEval& eval);

}  // namespace sds_patch
