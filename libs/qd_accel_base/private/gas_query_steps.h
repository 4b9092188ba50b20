#pragma once
// Entry steps shared by the tree queries: the scratch-chain check and the
// ray-by-ray loop over a query's range.

#include <cstdint>

#include "qd_accel_base/gas_tree_ctx.h"
#include "qd_geom/geometry_raytrace.h"

namespace gas_query {

inline bool has_chains(CtxShader& shader) { return gas_raytrace_data_head(shader) && gas_tree_ctx_head(shader); }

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

}  // namespace gas_query
