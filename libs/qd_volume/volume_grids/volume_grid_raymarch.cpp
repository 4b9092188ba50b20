// The grid ray marchers, per value type and transform kind.

#include "qd_volume/volume_grids/volume_grid_raymarch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection_map.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_samplers/halton_sampler_nd.h"
#include "qd_volume/private/volume_grid_types.h"
#include "qd_volume/volume_geometry/volume_geometry_march_ctx.h"
#include "qd_volume/volume_geometry/volume_raymarch.h"

// Marches rays through the leaves of a node tree and pushes a medium sample wherever the grid
// value is positive. For each ray, prepare_ray queries the leaves, sorts them here by entry
// distance and derives the density factor; the marcher of the transform kind then walks them front
// to back, and take_sample reads the grid and pushes. RayState carries the position, step and
// counters from leaf to leaf, so one step sequence runs through touching leaves. The leaf list
// sits in the march context and is refilled for each ray, so one context serves one ray at a time.
// Macros at the end generate the entry points.
void volume_sort_leaf_hits(GasLeafHit* hits, const unsigned& count)
{
    struct Range {
        unsigned begin, end;
    };
    // The smaller part is sorted first, so the stack stays logarithmic.
    Range stack[256];
    unsigned top = 0;
    stack[top++] = Range{0, count};
    while (top > 0) {
        const Range r = stack[--top];
        if (r.end - r.begin < 2) continue;
        // Partition around the first entry. Entries 5, 2, 8, 1: the smaller 2 and 1 are gathered
        // behind the pivot (5, 2, 1, 8), then the pivot swaps with the last of them (1, 2, 5, 8),
        // leaving the ranges [0,2) and [3,4).
        const float pivot = hits[r.begin].t_enter;
        unsigned store = r.begin;
        for (unsigned j = r.begin + 1; j < r.end; ++j)
            if (hits[j].t_enter < pivot) std::swap(hits[++store], hits[j]);
        std::swap(hits[r.begin], hits[store]);
        const Range left{r.begin, store}, right{store + 1, r.end};
        const bool left_larger = left.end - left.begin > right.end - right.begin;
        if (top + 2 > 256) continue;  // unreachable: the depth is at most 33
        // The larger part goes in first and so comes out last; the smaller one on top is popped
        // next.
        stack[top++] = left_larger ? left : right;
        stack[top++] = left_larger ? right : left;
    }
}

namespace volume_grid {

namespace {

// Tolerance in ray distance. A leaf entered no more than this beyond the current position counts
// as touching the previous one, so the march goes on without being placed anew. The frustum kind
// also uses it as the smallest jitter fraction it applies.
constexpr double GAP = 1e-8;

// What every marcher keeps per ray.
struct RayState {
    // One ray's progress. prepare_ray sets the range, M, k and the counters; t, dt and Q are left
    // to the marcher.
    unsigned index = 0;
    double tnear = 0.0, tfar = 0.0;
    double M = 0.0;       // the farthest leaf exit
    double k = 0.0;       // density factor
    double t = 0.0, dt = 0.0;
    double Q = 0.0;       // exit of the current leaf
    // Runs over all leaves of the ray, counting samples and re-placements alike, and is what
    // VOLUME_RAYMARCH_MAX_ITERATIONS limits.
    uint32_t c = 1;       // iterations
    uint32_t n = 0;       // steps that pushed nothing, and re-placements
};

// Queries, sorts and measures the leaves of ray i; false when it meets none.
bool prepare_ray(CtxShader& shader, const VolumeOpenvdbGridAccessor& grid, VolumeGeometryMarchCtx& march,
                 GeometryRaytraceCtx& ctx, const unsigned& i, RayState& state)
{
    const RUzuzBasicRay& ray = ctx.get_local_ray(i);
    state.index = i;
    state.tnear = ctx.get_tnear(i);
    state.tfar = ctx.get_tfar(i);
    // The list is shared by the rays of the batch, so the previous ray's leaves must go first.
    march.leaf_hits.clear();
    march.node_tree->ray_query(shader, ray, state.tnear, state.tfar, march.leaf_hits);
    const unsigned count = march.leaf_hits.get_count();
    if (count == 0) return false;
    volume_sort_leaf_hits(march.leaf_hits.get_data(), count);
    // The order is by entry, so the last leaf need not reach farthest: with leaves [1,9] and [2,4]
    // the farthest exit is 9, from the first one.
    double far = march.leaf_hits[0].t_exit;
    for (unsigned j = 1; j < count; ++j) far = std::max(far, static_cast<double>(march.leaf_hits[j].t_exit));
    state.M = far;
    double length = 1.0;
    if (march.density_scale_compensation) {
        const RUzuzVec3<double>& d = ray.get_direction();
        // A record without a placement counts as unscaled.
        const RUzuzVec3<double> s = grid.grid && grid.grid->xform ? grid.grid->xform->scale : RUzuzVec3<double>(1, 1, 1);
        const double x = s.x * d.x, y = s.y * d.y, z = s.z * d.z;
        length = std::sqrt(x * x + y * y + z * z);
    }
    // The length scales the multiplier only; the offset is added to the factor, not to the
    // density. With scale (2,2,2), direction (0,0,1), multiplier 0.5 and offset 0.1, the length is
    // 2 and k is 1.1.
    state.k = static_cast<double>(march.density_multiplier) * length + static_cast<double>(march.density_offset);
    state.c = 1;
    state.n = 0;
    return true;
}

// Takes the sample at index position p (the position also pushed); a
// positive value is pushed, standing for the ray up to the next sample, the
// farthest leaf exit or the ray's far distance, whichever comes first, and
// the leaf is shortened to the ray's far distance.
template <class GridT>
inline void take_sample(const CtxEval& eval, const VolumeOpenvdbGridAccessor& grid, const VolumeGeometryMarchCtx& march,
                        GeometryRaytraceCtx& ctx, const RUzuzVec3<double>& p, RayState& state)
{
    float value;
    RUzuzVec3<float> gradient;
    sample_scalar<GridT>(grid, p, value, gradient);
    // Zero, negative and NaN values all fail this test and only raise n.
    if (value > 0.0f) {
        GeometryMediumDescriptor medium;
        medium.opacity = 1.0f;
        // The leaves' exits are float distances rounded up past the ray's
        // far distance: the ray itself ends the last sample.
        medium.thickness = static_cast<float>(std::min(state.dt, std::min(state.M, state.tfar) - state.t));
        medium.density = static_cast<float>(value * state.k);
        // The gradient takes the same factor as the density, so the two stay consistent.
        medium.density_diff = RUzuzVec3<float>(static_cast<float>(gradient.x * state.k),
                                               static_cast<float>(gradient.y * state.k),
                                               static_cast<float>(gradient.z * state.k));
        const RUzuzVec3<double>& lo = march.bbox.min;
        // The pushed coordinates are the position relative to the march box, 0 at its min corner
        // and scaled by the inverse extent.
        ctx.push_intersection(eval, state.index, march.prim_index, (p.x - lo.x) * march.inv_extent.x,
                              (p.y - lo.y) * march.inv_extent.y, (p.z - lo.z) * march.inv_extent.z, state.n, 0.0,
                              0.0, 0.0, state.t, 0.0, medium, nullptr);
        // Read again because the push can change the ray's far distance. Pulling Q in to it ends
        // the caller's inner loop as soon as t gets there.
        state.tfar = ctx.get_tfar(state.index);
        if (state.tfar <= state.Q) state.Q = state.tfar;
    } else {
        ++state.n;
    }
}

// Marches with the shared footprint stepper. Local ray positions go to the sampler unchanged as
// index positions, so no transform is applied here. Without a shading context or a node tree
// nothing is pushed.
template <class GridT>
void ray_march_linear(CtxEval& eval, const VolumeOpenvdbGridAccessor& grid, VolumeGeometryMarchCtx& march,
                      GeometryRaytraceCtx& ctx)
{
    CtxShader* shader = eval.get_shader_ctx();
    if (!shader || !march.node_tree) return;
    // The last index is included. The comparison is signed, so a last index below the first means
    // no rays.
    for (int32_t index = ctx.get_first_index(); index <= ctx.get_last_index(); ++index) {
        const unsigned i = static_cast<unsigned>(index);
        RayState state;
        if (!prepare_ray(*shader, grid, march, ctx, i, state)) continue;
        const RUzuzBasicRay& ray = ctx.get_local_ray(i);
        VolumeFootprintStepper stepper;
        stepper.init(ctx, i, march.step, march.ray_diff_multiplier);
        stepper.first(state.tnear, state.t, state.dt);
        const unsigned count = march.leaf_hits.get_count();
        // t is not reset between leaves. A leaf that ends before the current position, such as one
        // nested in an earlier leaf, fails the inner loop's test at once and gives no sample, so
        // overlapping leaves are not sampled twice.
        for (unsigned j = 0; j < count && state.c < VOLUME_RAYMARCH_MAX_ITERATIONS; ++j) {
            const double R = march.leaf_hits[j].t_enter;
            state.Q = march.leaf_hits[j].t_exit;
            // Empty space lies before this leaf: the stepper jumps to it instead of stepping
            // through the gap. The new position can already lie beyond the leaf's exit, in which
            // case the leaf gets no sample.
            if (R > state.t + GAP) {
                double X, Y;
                stepper.place(R, X, Y);
                state.t = X;
                state.dt = Y;
                ++state.c;
                ++state.n;
            }
            // t only grows and later leaves start no earlier, so nothing further along can matter.
            if (state.t >= state.tfar) break;
            while (state.c < VOLUME_RAYMARCH_MAX_ITERATIONS && state.t < state.Q) {
                take_sample<GridT>(eval, grid, march, ctx, ray.compute_position(state.t), state);
                stepper.advance(state.t, state.dt);
                ++state.c;
            }
        }
        // The limit cuts the march short; samples pushed up to here stay.
        if (state.c >= VOLUME_RAYMARCH_MAX_ITERATIONS)
            log_volume_raytrace_infinite_loop(*shader, ctx, i, state.t, state.dt, state.Q);
    }
}

// The frustum kind's step at a distance: the ray-parameter length of `step`
// voxels along the index axis that changes fastest, never below the
// footprint; `a` receives the index position there.
struct FrustumStepper {
    // Works on the local ray: origin and direction are its own, while o and g give the footprint o
    // + g * x at distance x.
    const openvdb::math::Transform* transform;
    openvdb::Vec3d origin, direction;
    double step, o, g;

    double at(const double& x, RUzuzVec3<double>& a) const
    {
        const openvdb::Vec3d p = origin + x * direction;
        const openvdb::Vec3d ia = transform->worldToIndex(p);
        // The map need not be linear, so the rate of index change is measured by a short finite
        // difference along the ray.
        const openvdb::Vec3d ib = transform->worldToIndex(p + 0.01 * direction);
        a = RUzuzVec3<double>(ia.x(), ia.y(), ia.z());
        // The smallest reciprocal belongs to the fastest axis. If the index moves by (0.05, 0.02,
        // 0) over the 0.01, the reciprocals are 20, 50 and infinity, delta is 20, and a step of 1
        // voxel is 0.2 long. An axis that stands still gives infinity and drops out of the
        // minimum.
        const double delta = std::min(std::fabs(1.0 / (ib.x() - ia.x())),
                                      std::min(std::fabs(1.0 / (ib.y() - ia.y())), std::fabs(1.0 / (ib.z() - ia.z()))));
        const double voxel = step * 0.01 * delta;
        const double footprint = o + g * x;
        return voxel > footprint ? voxel : footprint;
    }
};

// Marches like the linear kind, but asks the stepper anew at each position, since the voxel length
// varies along the ray. It also needs the grid itself, whose transform the stepper reads.
template <class GridT>
void ray_march_frustum(CtxEval& eval, const VolumeOpenvdbGridAccessor& grid, VolumeGeometryMarchCtx& march,
                       GeometryRaytraceCtx& ctx)
{
    CtxShader* shader = eval.get_shader_ctx();
    if (!shader || !march.node_tree || !grid.grid || !grid.grid->grid) return;
    const openvdb::math::Transform& transform = grid.grid->grid->transform();
    // The first step keeps its full length when the map starts its paths
    // deeper than 0.
    const GeometryIntersectionMap* map = ctx.get_data()->m_intersection_map;
    const bool jitter_first = transform.isLinear() || !map || map->get_depth_offset() == 0;
    for (int32_t index = ctx.get_first_index(); index <= ctx.get_last_index(); ++index) {
        const unsigned i = static_cast<unsigned>(index);
        RayState state;
        if (!prepare_ray(*shader, grid, march, ctx, i, state)) continue;
        const RUzuzBasicRay& ray = ctx.get_local_ray(i);
        const RUzuzRay& world = ctx.get_world_ray(i);
        FrustumStepper stepper;
        stepper.transform = &transform;
        stepper.origin = openvdb::Vec3d(ray.get_origin().x, ray.get_origin().y, ray.get_origin().z);
        stepper.direction = openvdb::Vec3d(ray.get_direction().x, ray.get_direction().y, ray.get_direction().z);
        stepper.step = march.step;
        stepper.o = march.ray_diff_multiplier * world.get_spot_size();
        stepper.g = march.ray_diff_multiplier * world.get_spot_size_diff();
        // One number per ray, used again at every re-placement. The first step uses e instead, so
        // switching off its jitter leaves the re-placements jittered.
        const double N = HaltonSamplerNd::s_instance->sample(ctx.get_dimension(), ctx.get_seed(i) + ctx.get_id(i));
        const double e = jitter_first ? N : 0.0;

        RUzuzVec3<double> a;
        state.t = state.tnear;
        state.dt = stepper.at(state.t, a);
        // The first sample sits at tnear itself; the jitter shortens its step and so shifts the
        // samples after it. A step of 0.4 with e = 0.25 puts the second sample at tnear + 0.1. A
        // fraction near zero is not applied, as the step would all but vanish.
        if (e > GAP) state.dt *= e;
        const unsigned count = march.leaf_hits.get_count();
        for (unsigned j = 0; j < count && state.c < VOLUME_RAYMARCH_MAX_ITERATIONS; ++j) {
            const double R = march.leaf_hits[j].t_enter;
            state.Q = march.leaf_hits[j].t_exit;
            if (R > state.t + GAP) {
                RUzuzVec3<double> unused;
                // With R = 3, a step of 0.5 there and N = 0.4, the march resumes at 3.2. The
                // second call then measures the step at the new position and sets a to match it;
                // the index position at R itself is discarded.
                state.t = R + N * stepper.at(R, unused);
                state.dt = stepper.at(state.t, a);
                ++state.c;
                ++state.n;
            }
            if (state.t >= state.tfar) break;
            while (state.c < VOLUME_RAYMARCH_MAX_ITERATIONS && state.t < state.Q) {
                take_sample<GridT>(eval, grid, march, ctx, a, state);
                // t has to move before at() is called, because a must be the index position of t
                // when the next sample is taken.
                state.t += state.dt;
                state.dt = stepper.at(state.t, a);
                ++state.c;
            }
        }
        if (state.c >= VOLUME_RAYMARCH_MAX_ITERATIONS)
            log_volume_raytrace_infinite_loop(*shader, ctx, i, state.t, state.dt, state.Q);
    }
}

}  // namespace

}  // namespace volume_grid

// Entry points outside the namespace, with the plain signature a ray_march slot takes. The kind is
// pasted into both the function's name and the template's, so it must be linear or frustum.
#define QD_VOLUME_DEFINE_RAY_MARCH(kind, type, GridT)                                                          \
    void ray_march_##kind##_##type(CtxEval& eval, const VolumeOpenvdbGridAccessor& grid,                      \
                                   VolumeGeometryMarchCtx& march, GeometryRaytraceCtx& ctx)                   \
    {                                                                                                         \
        volume_grid::ray_march_##kind<GridT>(eval, grid, march, ctx);                                        \
    }
// The type names must match those of the header's declarations, or a declared marcher stays
// undefined at link time.
#define QD_VOLUME_DEFINE_RAY_MARCHES(kind)                                                                    \
    QD_VOLUME_DEFINE_RAY_MARCH(kind, bool, openvdb::BoolGrid)                                                 \
    QD_VOLUME_DEFINE_RAY_MARCH(kind, float, openvdb::FloatGrid)                                               \
    QD_VOLUME_DEFINE_RAY_MARCH(kind, double, openvdb::DoubleGrid)                                             \
    QD_VOLUME_DEFINE_RAY_MARCH(kind, int32, openvdb::Int32Grid)                                               \
    QD_VOLUME_DEFINE_RAY_MARCH(kind, int64, openvdb::Int64Grid)                                               \
    QD_VOLUME_DEFINE_RAY_MARCH(kind, vec3i, openvdb::Vec3IGrid)                                               \
    QD_VOLUME_DEFINE_RAY_MARCH(kind, vec3s, openvdb::Vec3SGrid)                                               \
    QD_VOLUME_DEFINE_RAY_MARCH(kind, vec3d, openvdb::Vec3DGrid)
// Eight value types times two kinds: sixteen functions.
QD_VOLUME_DEFINE_RAY_MARCHES(linear)
QD_VOLUME_DEFINE_RAY_MARCHES(frustum)
