#pragma once
// What the handles whose leaves stand for other objects share: boxes and
// frusta carried between spaces, blended per-sample matrices, and the
// scratch record a leaf borrows from the shading context's chain.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gas_float_box.h"
#include "qd_accel_base/gas_tree_ctx.h"
#include "qd_accel_base/gas_tree_motion.h"
#include "qd_base/core_array.h"
#include "qd_base/core_vector.h"
#include "qd_geom/gas_instance_frame.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_frustum.h"
#include "qd_math/ruzuz_math.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_time_sampling.h"
#include "qd_system/sys_thread_task.h"

class CtxShader;

namespace gas_instancing {

typedef RUzuzMatrix4x4<double> Mat;

// A matrix an object can be placed by: determinant neither 0 nor infinite
// nor NaN.
inline bool is_placeable(const Mat& m)
{
    const double d = m.determinant();
    return d != 0.0 && ruzuz_isfinited(d);
}

// False, inverse untouched, for a matrix that is not placeable (a blend
// through a singular matrix must not make rays of NaN).
inline bool invert(const Mat& m, Mat& inverse)
{
    bool ok = false;
    const Mat r = m.inverse(&ok);
    if (!ok) return false;
    for (unsigned i = 0; i < 16; ++i)
        if (!ruzuz_isfinited(r.data()[i])) return false;
    inverse = r;
    return true;
}

// (1 - w) a + w b, element by element.
inline Mat blend(const Mat& a, const Mat& b, const double& w)
{
    Mat r;
    for (unsigned i = 0; i < 16; ++i) r.data()[i] = (1.0 - w) * a.data()[i] + w * b.data()[i];
    return r;
}

// The float box of the eight corners of box carried by m, each bound
// rounded outward so that it holds the carried box.
inline RUzuzBbox3<float> transform_box(const RUzuzBbox3<float>& box, const Mat& m)
{
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (unsigned c = 0; c < 8; ++c) {
        const RUzuzVec3<double> p((c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y,
                                  (c & 4) ? box.max.z : box.min.z);
        const RUzuzVec3<double> q = m.transform_point(p);
        for (unsigned a = 0; a < 3; ++a) {
            if (q[a] < lo[a]) lo[a] = q[a];
            if (q[a] > hi[a]) hi[a] = q[a];
        }
    }
    RUzuzBbox3<float> out;
    for (unsigned a = 0; a < 3; ++a) {
        out.min[a] = lo[a] == HUGE_VAL ? INFINITY : gas_float_box::below(lo[a]);
        out.max[a] = hi[a] == -HUGE_VAL ? -INFINITY : gas_float_box::above(hi[a]);
    }
    return out;
}

// A world frustum in the space that m places: points by the inverse,
// normals by the transpose of m, offsets from the carried planes.
inline void transform_frustum(const RUzuzFrustum& world, const Mat& m, const Mat& inverse, RUzuzFrustum& out)
{
    out.transform(world, inverse, m);
}

// How a moving leaf fills each ray's matrix for the time derivative.
enum class MotionDt {
    NONE,    // the frame keeps none
    SAMPLE,  // motion vectors: the sample the ray's time stands on
    BLEND,   // the ray's blended matrix, for a frame that carries motion
};

// Where a leaf stands: its still matrix and inverse, or (moving) its
// sample_count motion samples from samples.
struct LeafPlacement {
    bool moving = false;
    const Mat* matrix = nullptr;
    const Mat* inverse = nullptr;
    const Mat* samples = nullptr;
    unsigned sample_count = 0;
    MotionDt dt = MotionDt::NONE;
};

// Moves rays [first, last] into the leaf's frame: source_ray(r) is ray r in
// the space above (the world's rays or the parent's local ones); a still
// leaf carries source_frustum too (into local's frustum, or none). A still
// ray for which copies(source) holds is taken as it is (an identity
// placement). A moving leaf blends each ray's matrix at its time; a ray
// whose blend has no inverse is marked in skipped (sized ray_count on the
// first) and misses the leaf. False when a moving leaf has no samples:
// nothing to query.
template <class SourceRay, class Copies>
bool localize_rays(const LeafPlacement& leaf, const GeometryRaytraceData& data, const int32_t& first,
                   const int32_t& last, const RUzuzFrustum* source_frustum, const SourceRay& source_ray,
                   const Copies& copies, GasInstanceFrame& frame, GeometryRaytraceCtx& local,
                   std::vector<char>& skipped)
{
    if (!leaf.moving) {
        const Mat& m = *leaf.matrix;
        const Mat& inverse = *leaf.inverse;
        if (source_frustum) {
            transform_frustum(*source_frustum, m, inverse, frame.m_local_frustum);
            local.m_local_frustum = &frame.m_local_frustum;
        } else {
            local.m_local_frustum = nullptr;
        }
        for (int32_t r = first; r <= last; ++r) {
            frame.set_matrix(unsigned(r), m);
            const RUzuzBasicRay& source = source_ray(unsigned(r));
            RUzuzBasicRay& ray = frame.get_local_ray(unsigned(r));
            if (copies(source)) {
                // What the product would give, without it: adding zero turns
                // a -0 of the origin into the +0 the product gives.
                ray = source;
                ray.set_origin(source.get_origin() + RUzuzVec3<double>(0.0, 0.0, 0.0));
            } else {
                ray.transform(source, inverse);
            }
        }
        return true;
    }
    local.m_local_frustum = nullptr;
    const unsigned samples = leaf.sample_count;
    const Mat* a = leaf.samples;
    if (!a || samples == 0) return false;
    for (int32_t r = first; r <= last; ++r) {
        const GeometryMotionBlurSample& sample = data.get_ray_motion_blur(unsigned(r));
        const unsigned k = std::min(sample.m_span_index, samples - 1);
        // With one sample the sample itself serves as the next one.
        const unsigned next = k + 1 < samples ? k + 1 : k;
        const Mat m = blend(a[k], a[next], sample.m_fraction);
        Mat inverse;
        if (!invert(m, inverse)) {
            if (skipped.empty()) skipped.assign(data.m_ray_count, 0);
            skipped[unsigned(r)] = 1;
            continue;
        }
        frame.set_matrix(unsigned(r), m);
        frame.get_local_ray(unsigned(r)).transform(source_ray(unsigned(r)), inverse);
        if (leaf.dt == MotionDt::SAMPLE)
            frame.set_matrix_dt(unsigned(r), a[sample.m_sample_index != k ? next : k]);
        else if (leaf.dt == MotionDt::BLEND)
            frame.set_matrix_dt(unsigned(r), m);
    }
    return true;
}

// The same with the end planes, which carry no point: n.q + d >= 0 in
// world space is (m^T n).q' + (n.t + d) >= 0 for q = m q'.
inline void transform_frustum_box(const RUzuzFrustumBox& world, const Mat& m, const Mat& inverse,
                                  RUzuzFrustumBox& out)
{
    transform_frustum(world, m, inverse, out);
    const RUzuzVec3<double> t(m.m[0][3], m.m[1][3], m.m[2][3]);
    out.set_near_plane(RUzuzFrustum::transform_normal(world.m_near_normal, m),
                       world.m_near_offset + world.m_near_normal.dot(t));
    out.set_far_plane(RUzuzFrustum::transform_normal(world.m_far_normal, m),
                      world.m_far_offset + world.m_far_normal.dot(t));
}

inline RUzuzBbox3<double> widen(const RUzuzBbox3<float>& box)
{
    return RUzuzBbox3<double>(RUzuzVec3<double>(box.min.x, box.min.y, box.min.z),
                              RUzuzVec3<double>(box.max.x, box.max.y, box.max.z));
}

// The box at a time of a motion tree built with samples (at least one):
// between the boxes of the two samples around the time, linearly in float;
// one sample serves as its own next.
inline RUzuzBbox3<double> box_at(const GasTreeMotion& tree, const unsigned& samples,
                                 const RUzuzTimeSampling& sampling, const double& time)
{
    unsigned k = 0;
    double fraction = 0.0;
    sampling.get_span(time, k, fraction);
    k = std::min(k, samples - 1);
    const unsigned next = k + 1 < samples ? k + 1 : k;
    const float w = float(fraction);
    const RUzuzBbox3<float> a = tree.get_bbox(k);
    const RUzuzBbox3<float> b = tree.get_bbox(next);
    RUzuzBbox3<double> out;
    for (unsigned c = 0; c < 3; ++c) {
        out.min[c] = double((1.0f - w) * a.min[c] + w * b.min[c]);
        out.max[c] = double((1.0f - w) * a.max[c] + w * b.max[c]);
    }
    return out;
}

// Hands the tasks to the manager (kept by the caller, pre-emptible) and
// waits for them.
template <class Task>
void run_tasks(SysThreadTaskManager& manager, std::vector<Task>& tasks)
{
    for (Task& task : tasks) manager.add_task(task, false, true);
    manager.wait_until_completed();
}

// The leaf tables of one node list per object, the objects with nodes in
// order: per such object its index, its leaf count and its first leaf; per
// leaf its node and the position of its object.
inline void make_leaf_tables(const std::vector<CoreVector<unsigned int>>& lists, CoreArray<unsigned int>& objects,
                             CoreArray<unsigned int>& counts, CoreArray<unsigned int>& firsts,
                             CoreArray<unsigned int>& nodes, CoreArray<unsigned int>& owners)
{
    unsigned used = 0, leaves = 0;
    for (const CoreVector<unsigned int>& list : lists)
        if (list.get_count()) {
            ++used;
            leaves += list.get_count();
        }
    for (CoreArray<unsigned int>* a : {&objects, &counts, &firsts, &nodes, &owners}) a->clear();
    objects.set_count(used);
    counts.set_count(used);
    firsts.set_count(used);
    nodes.set_count(leaves);
    owners.set_count(leaves);
    unsigned u = 0, f = 0;
    for (unsigned i = 0; i < unsigned(lists.size()); ++i) {
        const unsigned c = lists[i].get_count();
        if (!c) continue;
        objects[u] = i;
        counts[u] = c;
        firsts[u] = f;
        for (unsigned j = 0; j < c; ++j) {
            nodes[f + j] = lists[i][j];
            owners[f + j] = u;
        }
        ++u;
        f += c;
    }
}

// query(begin, end) for every run of consecutive rays of [first, last]
// that skipped does not mark (an empty skipped marks none).
template <class Query>
void for_each_run(const int32_t& first, const int32_t& last, const std::vector<char>& skipped, const Query& query)
{
    for (int32_t begin = first; begin <= last;) {
        if (!skipped.empty() && skipped[unsigned(begin)]) {
            ++begin;
            continue;
        }
        int32_t end = begin;
        while (end < last && !(!skipped.empty() && skipped[unsigned(end + 1)])) ++end;
        query(begin, end);
        begin = end + 1;
    }
}

// Takes the shading context's current scratch record and moves the current
// pointer to the next one (made when the chain ends) for nested levels;
// puts it back when it goes.
class ScratchRecord {
public:
    explicit ScratchRecord(CtxShader& shader) : m_head(gas_raytrace_data_head(shader)), m_record(m_head)
    {
        if (!m_record->next) m_record->next = std::make_unique<GasRaytraceData>();
        m_head = m_record->next.get();
    }
    ScratchRecord(const ScratchRecord&) = delete;
    ScratchRecord& operator=(const ScratchRecord&) = delete;
    ~ScratchRecord() { m_head = m_record; }

    GasRaytraceData& get() const { return *m_record; }

private:
    GasRaytraceData*& m_head;
    GasRaytraceData* m_record;
};

}  // namespace gas_instancing
