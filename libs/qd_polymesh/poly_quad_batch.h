#pragma once
// A batch of rays against one quad of a mesh on a point cloud, through the
// shared quad kernels: what the quad meshes built on a point cloud share
// about pushing their hits.

#include <cstdint>

#include "qd_geom/geometry_point_cloud.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_math/ruzuz_kernel_isa.h"
#include "qd_math/ruzuz_time_sampling.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/ctx_eval.h"
#include "qd_polymesh/poly_point_motion.h"
#include "qd_polymesh/poly_quad_kernels.h"

namespace poly_quad_kernels {

// Hits on these quads are opaque.
inline const GeometryMediumDescriptor& opaque_medium()
{
    static const GeometryMediumDescriptor s_medium{1.0f, 0.0f, 3.40282347e38f, F3(0.0f, 0.0f, 0.0f)};
    return s_medium;
}

// The corners once at rest, or per ray at its time when both the query and
// the cloud move.
template <bool EdgeFunction, class PositionsAt>
void run_batch(const GeometryPointCloud& cloud, const unsigned int (&q)[4], const CtxEval& eval,
               const unsigned int& primitive, const bool& clamp, GeometryRaytraceCtx& ctx,
               const PositionsAt& positions_at)
{
    Quad quad;
    const bool moving = ctx.m_motion_mode != 0 && cloud.is_animated();
    if (!moving) {
        for (unsigned int c = 0; c < 4; ++c) quad.p[c] = cloud.get_position(q[c]);
        if (!EdgeFunction) quad.set_edges();
    }
    const RUzuzTimeSampling& shutter = poly_mesh_shutter_of(eval);
    for (int32_t i = ctx.get_first_index(); i <= ctx.get_last_index(); ++i) {
        const unsigned int ray = unsigned(i);
        if (moving) {
            const GeometryPositionArray positions = positions_at(ctx.get_world_ray(ray).get_time(), shutter);
            for (unsigned int c = 0; c < 4; ++c) quad.p[c] = positions[q[c]];
            if (!EdgeFunction) quad.set_edges();
        }
        test_float_ray(ctx.get_local_ray(ray), quad.p[0], [&](const F3& o, const F3& d, const auto& distance) {
            intersect_quad<EdgeFunction>(quad, o, d, clamp, [&](const float& u, const float& v, const float& t) {
                ctx.push_intersection(eval, ray, primitive, double(u), double(v), 0.0, distance(t), 0.0,
                                      opaque_medium(), nullptr);
            });
        });
    }
}

// The batch of ctx against the quad on the cloud's points q, with the
// edge-function kernel when the query's owner value is 1, else the
// Moller-Trumbore one. positions_at(time, shutter) gives the cloud's
// positions at a ray's time (a GeometryPositionArray); clamp keeps the
// pushed parameters in the unit square.
template <class PositionsAt>
void intersect_quad_batch_kernel(const GeometryPointCloud& cloud, const unsigned int (&q)[4], const CtxEval& eval,
                                 const unsigned int& primitive, const bool& clamp, GeometryRaytraceCtx& ctx,
                                 const PositionsAt& positions_at)
{
    if (ctx.m_owner_value == 1) run_batch<true>(cloud, q, eval, primitive, clamp, ctx, positions_at);
    else run_batch<false>(cloud, q, eval, primitive, clamp, ctx, positions_at);
}

// The same built for AVX2 (see ruzuz_kernel_isa.h).
template <class PositionsAt>
RUZUZ_AVX2_KERNEL void intersect_quad_batch_avx2(const GeometryPointCloud& cloud, const unsigned int (&q)[4],
                                                 const CtxEval& eval, const unsigned int& primitive,
                                                 const bool& clamp, GeometryRaytraceCtx& ctx,
                                                 const PositionsAt& positions_at)
{
    intersect_quad_batch_kernel(cloud, q, eval, primitive, clamp, ctx, positions_at);
}

// The quad kernel as the meshes call it: the AVX2 build where the
// processor has it.
template <class PositionsAt>
inline void intersect_quad_batch(const GeometryPointCloud& cloud, const unsigned int (&q)[4], const CtxEval& eval,
                                 const unsigned int& primitive, const bool& clamp, GeometryRaytraceCtx& ctx,
                                 const PositionsAt& positions_at)
{
    if (ruzuz_kernel_avx2()) intersect_quad_batch_avx2(cloud, q, eval, primitive, clamp, ctx, positions_at);
    else intersect_quad_batch_kernel(cloud, q, eval, primitive, clamp, ctx, positions_at);
}

}  // namespace poly_quad_kernels
