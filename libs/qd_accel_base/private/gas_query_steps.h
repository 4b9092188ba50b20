#pragma once
// Entry steps shared by the tree queries: the scratch-chain check, the
// ray-by-ray loop over a query's range, and the ray-frustum walk.

#include <cmath>
#include <cstdint>
#include <limits>

#include "qd_accel_base/gas_tree_ctx.h"
#include "qd_accel_base/gas_tree_traversal.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_raytrace.h"

namespace gas_query {

// The heads read in place: every query checks them, and the accessors are
// calls into this library.
inline bool has_chains(CtxShader& shader)
{
    return shader.m_internal.raytrace_data && shader.m_internal.gas_tree_ctx;
}

// The traversal chain's head, read in place (the borrow's own look-up is a
// call into the library).
inline GasTreeCtx*& tree_ctx_head(CtxShader& shader) { return shader.m_internal.gas_tree_ctx; }

// Each ray of the query alone, on a copy whose range holds just that ray.
template <class Kernel>
void per_ray(CtxShader& shader, GeometryRaytraceCtx& ctx, const Kernel& kernel)
{
    GasRaytraceDataBorrow record(shader, *ctx.get_data());
    GeometryRaytraceData& copy = record.get().raytrace_data;
    const int32_t first = copy.m_first_index;
    const int32_t last = copy.m_last_index;
    for (int32_t i = first; i <= last; ++i) {
        copy.m_first_index = i;
        copy.m_last_index = i;
        kernel(copy.get_ctx(), static_cast<unsigned>(i));
    }
}

// The single-ray kernel for a query of one ray, else for each ray alone.
template <class Kernel>
void each_ray(CtxShader& shader, GeometryRaytraceCtx& ctx, const Kernel& kernel)
{
    const GeometryRaytraceData& data = *ctx.get_data();
    if (data.m_first_index == data.m_last_index)
        kernel(ctx, static_cast<unsigned>(data.m_first_index));
    else
        per_ray(shader, ctx, kernel);
}

// The side planes of a ray frustum and, as two planes across the ray, the
// slab from the ray's near distance to the nearest hit so far.
class RayFrustumPlanes {
public:
    explicit RayFrustumPlanes(const GeometryRayFrustumCtx& ctx)
        : m_origin(ctx.get_local_ray().get_origin()),
          m_direction(ctx.get_local_ray().get_direction()),
          m_tnear(ctx.get_tnear())
    {
        RUzuzVec3<float> u(static_cast<float>(m_direction.x), static_cast<float>(m_direction.y),
                           static_cast<float>(m_direction.z));
        const float length = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
        if (length > std::numeric_limits<float>::epsilon())
            m_u = RUzuzVec3<float>(u.x / length, u.y / length, u.z / length);
        m_ud = RUzuzVec3<double>(m_u.x, m_u.y, m_u.z);
        gas_traversal::add_side_planes(m_planes, ctx.get_local_frustum());
        m_near_plane = m_planes.count;
        m_planes.count += 2;
        set_far(ctx.get_tfar());
    }

    void set_far(const double& tfar)
    {
        const RUzuzVec3<double> p_near = m_origin + m_direction * m_tnear;
        const RUzuzVec3<double> p_far = m_origin + m_direction * tfar;
        m_planes.set(m_near_plane, m_u, static_cast<float>(-m_ud.dot(p_near)));
        m_planes.set(m_near_plane + 1, RUzuzVec3<float>(-m_u.x, -m_u.y, -m_u.z), static_cast<float>(m_ud.dot(p_far)));
    }
    bool culls(const SimdF& min, const SimdF& max) const { return m_planes.culls(min, max); }
    bool slab_culls(const SimdF& min, const SimdF& max) const
    {
        return m_planes.culls(m_near_plane, min, max) || m_planes.culls(m_near_plane + 1, min, max);
    }

private:
    RUzuzVec3<double> m_origin;
    RUzuzVec3<double> m_direction;
    double m_tnear;
    RUzuzVec3<float> m_u{0.0f, 0.0f, 0.0f};
    RUzuzVec3<double> m_ud;
    gas_traversal::FloatPlanes m_planes;
    unsigned m_near_plane = 0;
};

// Which of the two children from `a` on the planes keep.
template <class View, class Planes>
void kept_children(const View& view, const Planes& planes, const unsigned& a, bool& first, bool& second)
{
    SimdF min, max;
    view.box(a, min, max);
    first = !planes.culls(min, max);
    view.box(a + 1, min, max);
    second = !planes.culls(min, max);
}

// Near child first through the nodes the planes keep; a leaf may move the
// far plane (through `planes.set_far`), and stacked nodes now beyond it are
// dropped.
template <class View, class Leaf>
void ray_frustum_walk(const View& view, GasTreeCtx& tc, const RayFrustumPlanes& planes, const bool* sign,
                      const Leaf& leaf)
{
    unsigned node = 0;
    for (;;) {
        if (view.is_leaf(node)) {
            leaf(view.leaf_number(node));
        } else {
            const unsigned a = view.first_child(node);
            bool first, second;
            kept_children(view, planes, a, first, second);
            if (first && second) {
                const unsigned order = view.order(node, sign);
                tc.stack[tc.stack_size++].node = order ? a : a + 1;
                node = order ? a + 1 : a;
                continue;
            }
            if (first || second) {
                node = first ? a : a + 1;
                continue;
            }
        }
        bool found = false;
        while (tc.stack_size > 0) {
            node = tc.stack[--tc.stack_size].node;
            SimdF min, max;
            view.box(node, min, max);
            if (!planes.slab_culls(min, max)) {
                found = true;
                break;
            }
        }
        if (!found) return;
    }
}

}  // namespace gas_query
