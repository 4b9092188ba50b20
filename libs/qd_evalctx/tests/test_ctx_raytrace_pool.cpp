/*
 * Tests the pool that hands out raytrace, frustum and ray frustum contexts, shading data, matrices
 * and intersections. Objects given back are kept and handed out again, so arrays that have grown
 * survive from one user to the next. A user takes a context, calls init() for each query, which
 * binds the context's pointers to its storage, and gives it back at the end. The tests check what
 * is reset at which of these steps and what is kept.
 */
#include "qd_evalctx/ctx_raytrace_pool.h"

#include <gtest/gtest.h>

#include "qd_modules/module_scene_object.h"

#include <type_traits>

namespace {

static_assert(!std::is_copy_constructible_v<CtxRaytracePool> && !std::is_copy_assignable_v<CtxRaytracePool>);
// The contexts hold pointers to their own members, such as m_world_frustum, and a plain copy would
// leave those pointing into the source.
static_assert(!std::is_copy_constructible_v<CtxRaytrace> && !std::is_copy_constructible_v<CtxFrustum> &&
              !std::is_copy_constructible_v<CtxRayFrustum>);

// The object given back last is handed out first. The counts cover the objects created, whether in
// use or not, so they stay the same when one is reused.
TEST(CtxRaytracePool, ContextsAreReusedLastInFirstOut)
{
    CtxRaytracePool pool;
    CtxRaytrace* a = pool.new_raytrace_ctx();
    CtxRaytrace* b = pool.new_raytrace_ctx();
    EXPECT_EQ(pool.get_raytrace_ctx_count(), 2u);
    pool.free_raytrace_ctx(a);
    pool.free_raytrace_ctx(b);
    EXPECT_EQ(pool.new_raytrace_ctx(), b);
    EXPECT_EQ(pool.new_raytrace_ctx(), a);
    EXPECT_EQ(pool.get_raytrace_ctx_count(), 2u);

    // The header comes back reset.
    a->m_dimension = 5;
    a->m_matte_mode = true;
    a->reserve_flags(6);
    pool.free_raytrace_ctx(a);
    CtxRaytrace* again = pool.new_raytrace_ctx();
    EXPECT_EQ(again, a);
    EXPECT_EQ(again->m_dimension, 0u);
    EXPECT_EQ(again->m_opacity_mode, 2u);
    EXPECT_FALSE(again->m_matte_mode);
    EXPECT_TRUE(again->m_aux_flag);
    EXPECT_EQ(again->get_reserved_flags(), 0u);

    CtxFrustum* f = pool.new_frustum_ctx();
    CtxRayFrustum* r = pool.new_ray_frustum_ctx();
    GeometryDeferredShading* d = pool.new_shading_data();
    pool.free_frustum_ctx(f);
    pool.free_ray_frustum_ctx(r);
    pool.free_shading_data(d);
    EXPECT_EQ(pool.new_frustum_ctx(), f);
    EXPECT_EQ(pool.new_ray_frustum_ctx(), r);
    EXPECT_EQ(pool.new_shading_data(), d);
    EXPECT_EQ(pool.get_frustum_ctx_count(), 1u);
    EXPECT_EQ(pool.get_ray_frustum_ctx_count(), 1u);
    pool.free_frustum_ctx(f);
    pool.free_ray_frustum_ctx(r);
    pool.free_shading_data(d);
    pool.free_raytrace_ctx(a);
    pool.free_raytrace_ctx(b);

    RUzuzMatrix4x4<double>* m = pool.new_matrix();
    pool.free_matrix(m);
    EXPECT_EQ(pool.new_matrix(), m);
    pool.free_matrix(m);
    GeometryIntersection* i = pool.new_intersection();
    pool.free_intersection(i);
    EXPECT_EQ(pool.new_intersection(), i);
    pool.free_intersection(i);
}

// A query with one ray uses storage inside the context, while larger ones use the grown arrays.
// Those arrays stay allocated during the single-ray query and are bound again afterwards. The
// array pointers can thus change with every init() and must be read again after it.
TEST(CtxRaytracePool, SingleRayStorageBesideGrownArrays)
{
    CtxRaytracePool pool;
    CtxRaytrace* ctx = pool.new_raytrace_ctx();
    ctx->init(64, 1, 0, 0);
    RUzuzRay* grown = ctx->m_world_rays;
    EXPECT_EQ(ctx->get_capacity(), 64u);
    const unsigned long long size = ctx->get_memory_size();
    // The inline storage is part of sizeof, so only the grown arrays are added, at 64 rays' worth
    // of bytes.
    EXPECT_EQ(size, sizeof(CtxRaytrace) + 64 * CtxRaytrace::s_bytes_per_ray);

    ctx->init(1, 4, 8, 0);
    EXPECT_NE(ctx->m_world_rays, grown);
    EXPECT_EQ(ctx->get_capacity(), 64u);
    EXPECT_EQ(ctx->m_seeds[0], 4u);
    EXPECT_EQ(ctx->m_ids[0], 8u);
    ctx->m_flags[0] = 3;  // the inline storage is usable
    ctx->get_ray_motion_blur(0).m_sample_index = 1;

    ctx->init(32, 1, 0, 0);
    EXPECT_EQ(ctx->m_world_rays, grown);
    EXPECT_EQ(ctx->get_memory_size(), size);
    pool.free_raytrace_ctx(ctx);
}

// All rays share one seed and get consecutive ids: the first case gives seed 7 with ids 100, 101
// and 102.
TEST(CtxRaytracePool, InitSetsRangeSeedsIdsAndQueryState)
{
    struct Case {
        unsigned int count, seed, first_id, dimension;
    } cases[] = {{3, 7, 100, 2}, {0, 1, 5, 9}, {1, 2, 3, 4}};
    CtxRaytracePool pool;
    for (const Case& c : cases) {
        CtxRaytrace* ctx = pool.new_raytrace_ctx();
        ctx->init(c.count, c.seed, c.first_id, c.dimension);
        EXPECT_EQ(ctx->m_ray_count, c.count);
        EXPECT_EQ(ctx->m_first_index, 0);
        // The index range includes its last element, so a query without rays has the range 0 to -1
        // and a loop over it does nothing.
        EXPECT_EQ(ctx->m_last_index, static_cast<int32_t>(c.count) - 1);
        EXPECT_EQ(ctx->m_dimension, c.dimension);
        for (unsigned int i = 0; i < c.count; ++i) {
            EXPECT_EQ(ctx->m_seeds[i], c.seed);
            EXPECT_EQ(ctx->m_ids[i], c.first_id + i);
        }
        EXPECT_EQ(ctx->m_intersection_map, &ctx->get_map());
        EXPECT_EQ(ctx->m_world_frustum, &ctx->get_frustum());
        EXPECT_EQ(ctx->get_ctx().m_owner_value, 1u);
        EXPECT_EQ(ctx->get_ctx().m_motion_mode, 0u);  // left alone
        pool.free_raytrace_ctx(ctx);
    }
}

// The list is linked through the callers' own nodes and the newest entry comes first. A node must
// therefore stay alive while it is listed, and entries are popped in reverse order.
TEST(CtxRaytracePool, TheVisibilityListStacksAndEveryNewQueryStartsWithoutOne)
{
    CtxRaytracePool pool;
    ModuleSceneObject outer, inner, stranger;
    CtxRaytrace* ctx = pool.new_raytrace_ctx();
    EXPECT_EQ(ctx->get_visibility_list(), nullptr);
    // Null is never reported as listed, whether the list is empty or, as checked below, filled.
    EXPECT_FALSE(ctx->is_listed_visibility(nullptr));
    CtxVisibilityNode a, b;
    a.m_object = &outer;
    b.m_object = &inner;
    ctx->push_visibility(a);
    ctx->push_visibility(b);  // nested: the inner entry over the outer one
    EXPECT_EQ(ctx->get_visibility_list(), &b);
    EXPECT_EQ(b.m_next, &a);
    EXPECT_EQ(a.m_next, nullptr);
    EXPECT_TRUE(ctx->is_listed_visibility(&outer));
    EXPECT_TRUE(ctx->is_listed_visibility(&inner));
    EXPECT_FALSE(ctx->is_listed_visibility(&stranger));
    EXPECT_FALSE(ctx->is_listed_visibility(nullptr));
    ctx->pop_visibility();
    EXPECT_EQ(ctx->get_visibility_list(), &a);
    EXPECT_FALSE(ctx->is_listed_visibility(&inner));
    ctx->pop_visibility();
    EXPECT_EQ(ctx->get_visibility_list(), nullptr);

    // A list left behind belongs to neither the next init nor the next user.
    ctx->push_visibility(a);
    ctx->init(1, 0, 0, 0);
    EXPECT_EQ(ctx->get_visibility_list(), nullptr);
    ctx->push_visibility(a);
    pool.free_raytrace_ctx(ctx);
    CtxRaytrace* again = pool.new_raytrace_ctx();
    ASSERT_EQ(again, ctx);
    EXPECT_EQ(again->get_visibility_list(), nullptr);
    pool.free_raytrace_ctx(again);
}

// init() binds the list that the gather mode fills and sets the other pointer to null, so a user
// can tell the mode from the pointers.
TEST(CtxRaytracePool, FrustumBindsTheListOfItsGatherMode)
{
    CtxRaytracePool pool;
    CtxFrustum* ctx = pool.new_frustum_ctx();
    ctx->init(RUzuzRay::TYPE_SHADOW, GeometryFrustumData::GATHER_MODE_OVERLAP);
    EXPECT_EQ(ctx->m_objects, &ctx->get_object_list());
    EXPECT_EQ(ctx->m_points, nullptr);
    EXPECT_EQ(ctx->m_world_frustum, &ctx->get_frustum_box());
    EXPECT_EQ(ctx->m_ray_type, RUzuzRay::TYPE_SHADOW);
    // Both lists and the box are given contents, so the next init() has something to clear.
    ctx->get_object_list().add(11);
    ctx->get_vertex_list().add(GeometryVertex());
    ctx->get_frustum_box().m_plane_count = 4;

    // Given back and taken again: the lists keep their contents until init.
    pool.free_frustum_ctx(ctx);
    ASSERT_EQ(pool.new_frustum_ctx(), ctx);
    EXPECT_EQ(ctx->get_object_list().get_count(), 1u);

    ctx->init(RUzuzRay::TYPE_CAMERA, GeometryFrustumData::GATHER_MODE_POINTS);
    EXPECT_EQ(ctx->m_points, &ctx->get_vertex_list());
    EXPECT_EQ(ctx->m_objects, nullptr);
    EXPECT_EQ(ctx->get_vertex_list().get_count(), 0u);
    EXPECT_EQ(ctx->get_frustum_box().m_plane_count, 0u);

    // An unknown mode keeps the binding.
    ctx->init(RUzuzRay::TYPE_CAMERA, static_cast<GeometryFrustumData::GatherMode>(7));
    EXPECT_EQ(ctx->m_points, &ctx->get_vertex_list());
    EXPECT_EQ(ctx->get_memory_size(), 512 + ctx->get_object_list().get_memory_size() +
                                          ctx->get_position_list().get_memory_size());
    pool.free_frustum_ctx(ctx);
}

// init() enlarges the arrays only when more rays are asked for than fit. Going from 16 rays to 8
// keeps the same arrays and the capacity of 16.
TEST(CtxRaytracePool, RayFrustumArraysGrowOnly)
{
    CtxRaytracePool pool;
    CtxRayFrustum* ctx = pool.new_ray_frustum_ctx();
    ctx->init(16, 640);
    const RUzuzRay* rays = ctx->m_world_rays;
    EXPECT_EQ(ctx->m_nb_rays, 16u);
    EXPECT_EQ(ctx->m_nb_display_pixels, 640.0);
    EXPECT_EQ(ctx->m_intersections, ctx->get_hits());
    // The last of the 16 hits starts without an intersection, which shows that the end of the
    // array is set up too.
    EXPECT_FALSE(ctx->get_hits()[15].intersect_something());
    ctx->init(8, 1);
    EXPECT_EQ(ctx->m_world_rays, rays);
    EXPECT_EQ(ctx->get_capacity(), 16u);
    EXPECT_EQ(ctx->get_memory_size(), sizeof(CtxRayFrustum) + 16 * CtxRayFrustum::s_bytes_per_ray);

    // The pool's size covers contexts that have been given back and not those in use, so it rises
    // by at least this context's size. Reading ctx afterwards works because the pool keeps the
    // object allocated.
    const unsigned long long before = pool.get_memory_size();
    pool.free_ray_frustum_ctx(ctx);
    EXPECT_GE(pool.get_memory_size(), before + ctx->get_memory_size());
}

}  // namespace
