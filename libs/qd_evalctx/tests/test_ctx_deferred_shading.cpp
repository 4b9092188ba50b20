/*
 * Checks how the collector files the shading groups of the records added to it: by class, as
 * chains, and by minimum depth, as a sorted list built on demand. A fixture takes records from one
 * pool, fills their groups with chosen classes and depths and adds them. The tests then compare
 * group addresses, and follow the records back into the pool on clear.
 */
#include "qd_evalctx/ctx_deferred_shading.h"
#include "qd_evalctx/ctx_raytrace_pool.h"

#include "qd_geom/geometry_deferred_shading.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

namespace {

static_assert(!std::is_copy_constructible_v<CtxDeferredShading> && !std::is_copy_assignable_v<CtxDeferredShading>);

// Made-up addresses, 16 apart so that each index gives its own: class 1 is 0x2010. No OfClass
// lives there, so the result serves as a key only and must not be dereferenced.
const OfClass* shading_class(int i) { return reinterpret_cast<const OfClass*>(static_cast<intptr_t>(0x2000 + 16 * i)); }

// A one-ray query to take records for, and the collector over its pool.
struct Collector {
    Collector() : deferred(pool)
    {
        query = pool.new_raytrace_ctx();
        query->init(1, 0, 0, 0);
        query->get_ctx().m_object_desc = &desc;
        query->get_ctx().m_local_rays = &local_ray;
    }
    // The records were set up on the query's context, so they go back before the query does. The
    // pool is declared first and is therefore destroyed last.
    ~Collector()
    {
        deferred.clear();
        pool.free_raytrace_ctx(query);
    }
    // A record whose groups have the given classes and minimum depths (a
    // negative depth: no samples; -2: not even a sample list).
    GeometryDeferredShading* record(const std::vector<int>& classes, const std::vector<double>& depths)
    {
        GeometryDeferredShading* g = deferred.new_geometry();
        g->init(query->get_ctx(), 0, static_cast<unsigned int>(classes.size()));
        for (unsigned int i = 0; i < classes.size(); ++i) {
            g->configure_shading_group(i, shading_class(classes[i]), nullptr, nullptr, 1.0f);
            if (depths[i] == -2.0) continue;
            GeometryDeferredShadingData* data = g->get_shading_group(i).alloc_data(8);
            if (depths[i] >= 0.0) {
                // The deeper sample goes in first, so the minimum can't simply be the first one
                // added: depth 5 adds 6, then 5.
                data->add(depths[i] + 1.0);
                data->add(depths[i]);
            }
        }
        deferred.add_geometry(g);
        return g;
    }
    CtxRaytracePool pool;
    CtxDeferredShading deferred;
    CtxRaytrace* query;
    GeometryObjectDescriptor desc;
    RUzuzBasicRay local_ray;
};

TEST(CtxDeferredShading, GroupsOfOneClassAreChainedInTheOrderAdded)
{
    Collector c;
    EXPECT_FALSE(c.deferred.has_geometries());
    GeometryDeferredShading* a = c.record({1, 2}, {1.0, 2.0});
    GeometryDeferredShading* b = c.record({1}, {3.0});
    EXPECT_TRUE(c.deferred.has_geometries());
    EXPECT_EQ(c.deferred.get_geometries().get_count(), 2u);
    EXPECT_EQ(c.deferred.get_classes().get_count(), 2u);
    const GeometryDeferredShadingClass* one = c.deferred.get_classes().find(shading_class(1));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->first, &a->get_shading_group(0));
    EXPECT_EQ(one->first->m_next, &b->get_shading_group(0));
    EXPECT_EQ(one->last, &b->get_shading_group(0));
    EXPECT_EQ(one->last->m_next, nullptr);
    EXPECT_EQ(c.deferred.get_classes().find(shading_class(2))->first, &a->get_shading_group(1));
}

TEST(CtxDeferredShading, DepthOrderHoldsGroupsWithSamplesOnly)
{
    Collector c;
    GeometryDeferredShading* a = c.record({1, 2, 3}, {5.0, -1.0, 1.0});
    GeometryDeferredShading* b = c.record({1, 4}, {3.0, -2.0});
    const CoreVector<GeometryDeferredShadingGroup*>& order = c.deferred.get_geometries_by_depth();
    ASSERT_EQ(order.get_count(), 3u);
    // The minimum depths are 5, none and 1 in a, 3 and none in b, which gives 1, 3, 5.
    EXPECT_EQ(order[0], &a->get_shading_group(2));
    EXPECT_EQ(order[1], &b->get_shading_group(0));
    EXPECT_EQ(order[2], &a->get_shading_group(0));
    // Present in the class table all the same.
    EXPECT_EQ(c.deferred.get_classes().get_count(), 4u);

    // Built once: a record added later is not in it until clear.
    c.record({5}, {0.5});
    EXPECT_EQ(&c.deferred.get_geometries_by_depth(), &order);
    EXPECT_EQ(c.deferred.get_geometries_by_depth().get_count(), 3u);
}

TEST(CtxDeferredShading, ManyGroupsComeOutSorted)
{
    Collector c;
    std::vector<int> classes;
    std::vector<double> depths;
    for (int i = 0; i < 300; ++i) {
        classes.push_back(i);  // past the table's list form
        // 97 and 300 share no factor, so the remainders take each value from 0 to 299 once, out of
        // order: 0, 97.5, 194.5, 291, 88.5 and so on.
        depths.push_back(static_cast<double>((i * 97) % 300) + (i % 3 == 0 ? 0.0 : 0.5));
    }
    c.record(classes, depths);
    const CoreVector<GeometryDeferredShadingGroup*>& order = c.deferred.get_geometries_by_depth();
    ASSERT_EQ(order.get_count(), 300u);
    for (unsigned int i = 1; i < order.get_count(); ++i)
        EXPECT_LE(order[i - 1]->get_shading_data()->get_min_depth(), order[i]->get_shading_data()->get_min_depth());
    EXPECT_EQ(c.deferred.get_classes().get_count(), 300u);
}

TEST(CtxDeferredShading, ClearGivesTheRecordsBackToThePool)
{
    Collector c;
    c.record({1}, {1.0});
    GeometryDeferredShading* last = c.record({2}, {2.0});
    c.deferred.get_geometries_by_depth();
    c.deferred.clear();
    EXPECT_FALSE(c.deferred.has_geometries());
    EXPECT_EQ(c.deferred.get_classes().get_count(), 0u);
    // The record added last is the first to be handed out again. It isn't added to the collector
    // here, so the test frees it by hand.
    EXPECT_EQ(c.deferred.new_geometry(), last);
    c.deferred.free_geometry(last);
    // The order is built again from what is added next.
    c.record({3}, {4.0});
    // One entry, not two or three: clear dropped the order built earlier along with its records.
    EXPECT_EQ(c.deferred.get_geometries_by_depth().get_count(), 1u);
}

}  // namespace
