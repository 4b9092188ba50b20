// Tracing takes nothing from the heap once the pools have grown. The
// address sanitizer's allocation hooks see every allocation (malloc and
// new alike); other builds count every form of operator new.
#include "qd_geom/geometry_deferred_shading.h"
#include "qd_base/testing/allocation/core_allocation_counter.h"
#include "test_ray_batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {
std::atomic<bool> s_counting{false};
std::atomic<long> s_allocations{0};
void on_malloc(const volatile void*, size_t)
{
    if (s_counting.load(std::memory_order_relaxed)) s_allocations.fetch_add(1, std::memory_order_relaxed);
}
void on_free(const volatile void*) {}

bool start_counting()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    s_allocations = 0;
    s_counting = true;
    return installed;
}
// The allocations since start_counting.
long stop_counting()
{
    s_counting = false;
    return s_allocations.load();
}
} // namespace
#else
namespace {
long s_allocations_before = 0;
bool start_counting()
{
    s_allocations_before = allocations_on_this_thread();
    return true;
}
long stop_counting() { return allocations_on_this_thread() - s_allocations_before; }
} // namespace
#endif

namespace {

bool accept(const CtxEval&, const GeometryRaytraceCtx&, const unsigned int&, GeometryIntersection& record,
            GeometryRaytraceCtx::FilterData&)
{
    return record.get_primitive_id() % 5 != 0;
}

// One traversal's worth of work: every ray's path reset, hits pushed with
// and without intersection filters (with end-of-interval matrices and custom
// data), hits refused by the window, the filters and full paths, paths
// composed out of an instance and clamped, and a deferred-shading record
// filled and read.
void trace(Batch& b, GeometryDeferredShading& deferred)
{
    GeometryRaytraceCtx& ctx = b.ctx();
    const unsigned int n = b.data.m_ray_count;
    b.map.clear_paths(0, n, b.tfar.data());
    GeometryRaytraceCtx::FilterData filter;
    for (unsigned int pass = 0; pass < 2; ++pass) {
        if (pass == 1) ctx.push_intersection_filter(accept, filter);
        for (unsigned int ray = 0; ray < n; ++ray) {
            for (unsigned int k = 0; k < 12; ++k) {
                const double t = 1.0 + ((ray * 7 + k * 13 + pass * 3) % 17) * 0.5;
                GeometryMediumDescriptor medium;
                medium.opacity = (k % 4) * 0.25f;
                GeometryCustomData* custom = k % 3 == 0 ? b.map.new_custom_data(16) : nullptr;
                ctx.push_intersection(EVAL, ray, k, 0.5, 0.25, 0.0, t, 0.0, medium, custom);
            }
        }
        if (pass == 1) ctx.pop_intersection_filter();
    }
    for (unsigned int ray = 0; ray < n; ++ray) {
        b.map.transform_path(ray, translation(1, 0, 0), translation(2, 0, 0), 0);
        if (ray % 3 == 0) ctx.clamp_path(ray, 4.0, true);
    }
    deferred.init(ctx, 1, 3);
    for (unsigned int g = 0; g < 3; ++g) {
        GeometryDeferredShadingData* data = deferred[g].alloc_data(24);
        for (int s = 0; s < 40; ++s) data->add((s * 11) % 7, &b.tfar[0]);
        (void)data->get_depth_order();
    }
    deferred[0].set_custom_data(b.map.new_custom_data(16));
    GeometryIntersection& record = *b.map.new_intersection();
    deferred[2].prepare_intersection(record);
    ctx.setup_intersection(record, 2);
    b.map.free_matrix(record.get_world_matrix_dt());
    b.map.free_intersection(&record);
}

} // namespace

TEST(GeometryRaytraceCtx, TracingAllocatesNothingOnceThePoolsHaveGrown)
{
    Batch b(48, true, 3);
    b.frame.prepare(48, true, nullptr);
    // Deep instancing: the scene-object lists of the records live on the heap.
    b.desc.scene_objects.set_count(6);
    ASSERT_TRUE(b.desc.scene_objects.is_on_heap());
    b.ctx().m_motion_mode = 2;
    GeometryDeferredShadingPool deferred_pool;
    GeometryDeferredShading deferred(deferred_pool, b.pools.custom_data, b.pools.matrices);

    // The pools grow, and their free lists once everything has come back.
    trace(b, deferred);
    trace(b, deferred);
    const unsigned int records = b.pools.records.get_used_item_count();
    const unsigned int blocks = b.pools.matrices.get_block_count();
    ASSERT_GT(records, 48u);

    const bool counted = start_counting();
    for (int round = 0; round < 3; ++round) trace(b, deferred);
    const long allocations = stop_counting();
    ASSERT_TRUE(counted) << "the address sanitizer's allocation hooks could not be installed";
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(b.pools.records.get_used_item_count(), records);
    EXPECT_EQ(b.pools.matrices.get_block_count(), blocks);
}
