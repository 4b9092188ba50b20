/*
 * Manages the scratch memory that tree queries reuse, held in two linked chains whose heads live
 * in the shading context. A borrow makes sure the current element has a successor, then moves the
 * head to it, so a nested query finds its own element; the borrow's destructor moves the head
 * back. Borrows must therefore end in the reverse of the order they began. Arrays grow on demand
 * and are kept for later queries.
 */
#include "qd_accel_base/gas_tree_ctx.h"

#include <algorithm>
#include <cstring>

#include "qd_evalctx/ctx_shader.h"

void gas_leaf_raytrace_none(void*, const unsigned&, const CtxEval&, CtxShader&, GeometryRaytraceCtx&) {}
void gas_leaf_frustum_none(void*, const unsigned&, const CtxEval&, CtxShader&, GeometryFrustumCtx&) {}
void gas_leaf_ray_frustum_none(void*, const unsigned&, const CtxEval&, CtxShader&, GeometryRayFrustumCtx&) {}

GasTreeCtx::GasTreeCtx() = default;

// Unlinked one by one so that a long chain does not recurse.
GasTreeCtx::~GasTreeCtx()
{
    // Each move detaches the next element before the old one is deleted, so every destructor that
    // runs sees an empty next.
    std::unique_ptr<GasTreeCtx> rest = std::move(next);
    while (rest) rest = std::move(rest->next);
}

void GasTreeCtx::reserve_stack(const unsigned& count)
{
    if (stack_capacity >= count) return;
    stack.reset();
    stack = std::make_unique<GasTreeStackEntry[]>(count);
    stack_capacity = count;
}

void GasTreeCtx::clear_caches()
{
    // A null tree matches no real one, so each entry is ignored until a query stores a leaf again.
    for (unsigned i = 0; i < RAY_TYPE_COUNT; ++i) {
        hit_cache[i] = GasTreeCacheEntry();
        nearest_cache[i] = GasTreeCacheEntry();
        ray_frustum_cache[i] = GasTreeCacheEntry();
    }
}

uint64_t GasTreeCtx::get_size() const
{
    return sizeof(GasTreeCtx) + uint64_t(stack_capacity) * sizeof(GasTreeStackEntry) +
           uint64_t(box_count) * sizeof(GasBbox) + uint64_t(slot_count) * sizeof(uint64_t) +
           uint64_t(free_slot_count) * sizeof(uint32_t);
}

void GasSmallList::add(const unsigned& value)
{
    if (m_count == m_capacity) {
        const unsigned capacity = m_capacity * 2;
        std::unique_ptr<unsigned[]> grown = std::make_unique<unsigned[]>(capacity);
        // Must precede the assignment to m_heap, which switches data() to the new array. The fifth
        // add gets here first: capacity 4 becomes 8 and the in-place values move over.
        std::copy(data(), data() + m_count, grown.get());
        m_heap = std::move(grown);
        m_capacity = capacity;
    }
    data()[m_count++] = value;
}

GasRaytraceData::~GasRaytraceData()
{
    packed_rays.reset();
    packed_slack.reset();
    std::unique_ptr<GasRaytraceData> rest = std::move(next);
    while (rest) rest = std::move(rest->next);
}

GasSimdRays* GasRaytraceData::reserve_packed_rays(const unsigned& ray_count)
{
    // Rounds up to whole blocks: 5 rays take 2 blocks. When nothing grows, the blocks keep what an
    // earlier query left in them.
    const unsigned blocks = (ray_count + 3) / 4;
    if (blocks > packed_capacity) {
        packed_rays.reset();
        packed_slack.reset();
        packed_rays = std::make_unique<GasSimdRays[]>(blocks);
        packed_slack = std::make_unique<SimdF[]>(blocks);
        std::memset(static_cast<void*>(packed_rays.get()), 0, sizeof(GasSimdRays) * blocks);
        std::memset(static_cast<void*>(packed_slack.get()), 0, sizeof(SimdF) * blocks);
        packed_capacity = blocks;
    }
    return packed_rays.get();
}

uint64_t GasRaytraceData::get_size() const
{
    // With motion, each entry of the frame has two matrices instead of one.
    const uint64_t frame_entries = instance_frame.has_motion() ? 2 : 1;
    return sizeof(GasRaytraceData) + uint64_t(packed_capacity) * (sizeof(GasSimdRays) + sizeof(SimdF)) +
           uint64_t(instance_frame.get_capacity()) *
               (sizeof(RUzuzBasicRay) + frame_entries * sizeof(GasInstanceFrame::MatrixEntry)) +
           instance_path.scene_objects.get_heap_size();
}

GasRaytraceData*& gas_raytrace_data_head(CtxShader& shader) { return shader.m_internal.raytrace_data; }

GasTreeCtx*& gas_tree_ctx_head(CtxShader& shader) { return shader.m_internal.gas_tree_ctx; }

void GasTreeCtxBorrow::make_room(const unsigned& depth)
{
    // Done before the head moves on, so the head is never left null for a nested borrow.
    if (!m_ctx->next) m_ctx->next = std::make_unique<GasTreeCtx>();
    m_ctx->reserve_stack(2 * depth);
}

GasRaytraceDataBorrow::GasRaytraceDataBorrow(CtxShader& shader, const GeometryRaytraceData& source)
    : m_head(gas_raytrace_data_head(shader)), m_record(m_head)
{
    if (!m_record->next) m_record->next = std::make_unique<GasRaytraceData>();
    m_head = m_record->next.get();
    m_record->raytrace_data = source;
}
