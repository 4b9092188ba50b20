/*
 * Exercises GeometryDeferredShading, its groups and sample lists, and the pools they come from. A
 * Batch supplies a ray-tracing context; init copies the hit from it into the record and takes
 * shading groups from the pool, and alloc_data gives a group a list of depth samples with
 * payloads. prepare_intersection goes the other way and writes a stored hit into a
 * GeometryIntersection. Groups, lists, custom data and motion matrices return to their pools on
 * the next init, so the tests count free or outstanding pool items to find ones that were not
 * returned.
 */
#include "qd_geom/geometry_deferred_shading.h"
#include "qd_geom/geometry_intersection.h"
#include "test_ray_batch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

typedef RUzuzMatrix4x4<double> M4;
typedef RUzuzVec3<double> V3;

// Made-up addresses that are compared but must never be dereferenced. Each kind has its own base
// and a step of 16, so a mixed-up kind or index shows as a wrong pointer.
ModuleSceneObject* object(int i) { return reinterpret_cast<ModuleSceneObject*>(static_cast<intptr_t>(0x1000 + 16 * i)); }
const OfClass* shading_class(int i) { return reinterpret_cast<const OfClass*>(static_cast<intptr_t>(0x2000 + 16 * i)); }
ModuleMaterial* material(int i) { return reinterpret_cast<ModuleMaterial*>(static_cast<intptr_t>(0x3000 + 16 * i)); }

// A record over a batch's pools and a deferred-shading pool.
struct Deferred {
    explicit Deferred(Batch& batch) : record(pool, batch.pools.custom_data, batch.pools.matrices) {}
    // Declared before the record so that it is destroyed after it: the record's destructor gives
    // its groups and lists back to this pool. The batch, whose pools the record also uses, must
    // outlive both.
    GeometryDeferredShadingPool pool;
    GeometryDeferredShading record;
};

std::vector<unsigned int> order_of(const GeometryDeferredShadingData& data)
{
    const CoreBasicArray<unsigned int>& order = data.get_depth_order();
    return std::vector<unsigned int>(order.begin(), order.end());
}

} // namespace

TEST(GeometryDeferredShadingData, DepthsPayloadsAndTheirOrder)
{
    Batch batch(1);
    Deferred d(batch);
    d.record.init(batch.ctx(), 0, 1);
    GeometryDeferredShadingData* data = d.record[0].alloc_data(8);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d.record[0].get_data(), data);
    EXPECT_EQ(data->get_count(), 0u);
    EXPECT_EQ(data->get_data_size(), 8u);
    EXPECT_EQ(data->get_min_depth(), 1e308);
    EXPECT_EQ(data->get_max_depth(), -1e308);
    EXPECT_EQ(data->get_memory_size(), sizeof(GeometryDeferredShadingData));

    // The first sample grows the buffers to 16 samples.
    const double payload[3] = {30.0, 10.0, 20.0};
    // add copies a payload when it is given one; without one the caller fills the returned slot,
    // as the second sample does with 10.0.
    void* slot = data->add(3.0, &payload[0]);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(data->get_memory_size(), sizeof(GeometryDeferredShadingData) + 128 + 8 * 16);
    *static_cast<double*>(data->add(1.0)) = payload[1];
    data->add(2.0, &payload[2]);
    EXPECT_EQ(data->get_count(), 3u);
    EXPECT_EQ(data->get_min_depth(), 1.0);
    EXPECT_EQ(data->get_max_depth(), 3.0);
    // Depths 3, 1, 2 give the index order 1, 2, 0. Sorting orders indices and leaves the samples
    // in place, so get_depth and get_data still take insertion indices.
    EXPECT_EQ(order_of(*data), (std::vector<unsigned int>{1, 2, 0}));
    for (unsigned int i = 0; i < 3; ++i) {
        double value;
        std::memcpy(&value, data->get_data(i), 8);
        EXPECT_EQ(value, 10.0 * data->get_depth(i));
    }
    const CoreBasicArray<double> depths = data->get_depths();
    EXPECT_EQ(depths.get_count(), 3u);
    EXPECT_EQ(depths[2], 2.0);

    // A later sample makes the next read sort again; NaN depths go last.
    data->add(std::nan(""));
    data->add(0.5);
    // Depths are now 3, 1, 2, NaN, 0.5. A plain less-than is false both ways for NaN, which would
    // break the ordering a sort needs, so NaN has to be placed by a rule of its own.
    EXPECT_EQ(order_of(*data), (std::vector<unsigned int>{4, 1, 2, 0, 3}));
    EXPECT_EQ(data->get_min_depth(), 0.5);

    // Past 16 samples both buffers double; the samples stay.
    for (int i = 0; i < 12; ++i) data->add(10.0 + i);
    EXPECT_EQ(data->get_memory_size(), sizeof(GeometryDeferredShadingData) + 256 + 8 * 32);
    EXPECT_EQ(data->get_depth(0), 3.0);
    double first;
    std::memcpy(&first, data->get_data(0), 8);
    EXPECT_EQ(first, 30.0);

    // Emptied lists keep their buffers.
    data->clear();
    EXPECT_EQ(data->get_count(), 0u);
    EXPECT_EQ(data->get_data_size(), 0u);
    EXPECT_EQ(data->get_min_depth(), 1e308);
    EXPECT_EQ(data->get_max_depth(), -1e308);
    EXPECT_TRUE(order_of(*data).empty());
    EXPECT_EQ(data->get_memory_size(), sizeof(GeometryDeferredShadingData) + 256 + 8 * 32);
    // clear also reset the payload size to 0, so the size is set again before adding. The group
    // still owns this list, so alloc_data reuses it and the pointer data stays valid.
    d.record[0].alloc_data(4);
    data->add(7.0);
    data->add(6.0);
    EXPECT_EQ(order_of(*data), (std::vector<unsigned int>{1, 0}));
}

TEST(GeometryDeferredShadingData, PayloadGrowthIsComputedIn64Bits)
{
    struct Case {
        unsigned long long capacity, size;
        uint32_t count;
        bool grows;
        unsigned long long grown;
    };
    const unsigned long long max = static_cast<unsigned long long>(PTRDIFF_MAX);
    // The columns are current bytes, bytes per sample, samples held, whether growth succeeds, and
    // the new bytes. With 128 bytes and 8 per sample, 15 held leaves room for one more; with 16
    // held, 136 are needed and doubling gives 256. In the row starting at 2^62, doubling gives
    // 2^63, one past max, so the exact need of 0xFFFFFFFF samples is taken instead.
    const Case cases[] = {
        {0, 8, 0, true, 128},
        {128, 8, 15, true, 128},  // room for the 16th sample
        {128, 8, 16, true, 256},
        {0, 1ull << 28, 0, true, 1ull << 32},          // 16 x size wraps to 0 in 32 bits
        {1ull << 31, 16, 1u << 27, true, 1ull << 32},  // 2 x capacity wraps to 0 in 32 bits
        {1ull << 62, 1ull << 31, 0xFFFFFFFEu, true, (1ull << 31) * 0xFFFFFFFFull},  // doubling would pass the end
        {0, 0, 100, true, 0},
        {0, 1ull << 61, 7, false, 0},  // 8 samples do not fit
        {0, max, 1, false, 0},
    };
    for (const Case& c : cases) {
        unsigned long long grown = 0;
        EXPECT_EQ(GeometryDeferredShadingData::grow_payload_capacity(c.capacity, c.size, c.count, grown), c.grows)
            << c.capacity << " " << c.size << " " << c.count;
        if (c.grows) {
            EXPECT_EQ(grown, c.grown) << c.capacity << " " << c.size << " " << c.count;
        }
    }

    // A list whose samples cannot fit returns null and stays as it was,
    // asking the heap for nothing.
    Batch batch(1);
    Deferred d(batch);
    d.record.init(batch.ctx(), 0, 1);
    // 2^63 bytes per sample is past the limit even for one sample. The count and minimum must stay
    // untouched, so the size check has to come before the depth is recorded.
    GeometryDeferredShadingData* data = d.record[0].alloc_data(1ull << 63);
    EXPECT_EQ(data->add(1.0), nullptr);
    EXPECT_EQ(data->get_count(), 0u);
    EXPECT_EQ(data->get_min_depth(), 1e308);
    EXPECT_EQ(data->get_memory_size(), sizeof(GeometryDeferredShadingData));
}

TEST(GeometryDeferredShading, InitTakesTheHitFromTheContext)
{
    Batch batch(2);
    GeometryRaytraceCtx& ctx = batch.ctx();
    batch.desc.scene_objects.set_count(3);
    for (unsigned int i = 0; i < 3; ++i) batch.desc.scene_objects[i] = {10 + i, object(i), nullptr};
    batch.desc.material_index = 5;
    batch.desc.local_geometry_index = 4;
    batch.desc.first_visibility_entry = 0xFFFFFFFFu;
    batch.frame.set_matrix(1, translation(1, 2, 3));
    // The motion mode in the context does not bring a second matrix by itself; the frame must have
    // motion, which it lacks until prepare is called with true below.
    ctx.m_motion_mode = 2;
    Deferred d(batch);
    EXPECT_EQ(d.record.get_memory_size(), sizeof(GeometryDeferredShading));
    d.record.init(ctx, 1, 3);
    EXPECT_EQ(d.record.get_shading_group_count(), 3u);
    EXPECT_EQ(d.record.get_memory_size(), sizeof(GeometryDeferredShading) + 12 + 8 * 3);
    EXPECT_EQ(d.record.get_scene_object_count(), 3u);
    EXPECT_EQ(d.record.get_first_scene_object(), object(0));
    EXPECT_EQ(d.record.get_last_scene_object_index(), 12u);
    EXPECT_EQ(d.record.get_first_visibility_object_index(), 10u);  // none: entry 0
    EXPECT_EQ(d.record.get_geometry_index(), 9u);
    EXPECT_EQ(d.record.get_local_geometry_index(), 4u);
    EXPECT_EQ(d.record.get_material_offset(), 5u);
    EXPECT_EQ(d.record.get_world_matrix(), translation(1, 2, 3));
    EXPECT_EQ(d.record.get_world_matrix_dt(), nullptr);  // the frame has no motion
    EXPECT_EQ(batch.pools.matrices_out(), 0u);
    EXPECT_EQ(d.record.get_ray(), &batch.rays[1]);
    EXPECT_EQ(d.record.get_time(), 0.25);
    EXPECT_EQ(d.record.get_time_delta(), 0.5);
    EXPECT_EQ(d.record.get_local_eye_dir(), V3(0, 0, 2));

    GeometryDeferredShadingGroup& group = d.record.get_shading_group(2);
    EXPECT_EQ(&group, &d.record[2]);
    EXPECT_EQ(group.get_owner(), &d.record);
    EXPECT_EQ(group.get_shading_group_index(), 2u);
    EXPECT_EQ(group.get_material_index(), 7u);
    EXPECT_EQ(group.m_next, nullptr);
    EXPECT_EQ(group.get_data(), nullptr);
    EXPECT_EQ(group.get_last_scene_object(), object(2));
    EXPECT_EQ(group.get_first_visibility_object(), object(0));
    EXPECT_EQ(group.get_ray(), &batch.rays[1]);
    EXPECT_EQ(group.get_time_delta(), 0.5);
    d.record.configure_shading_group(2, shading_class(1), material(1), nullptr, 0.5f);
    EXPECT_EQ(group.get_shading_class(), shading_class(1));
    EXPECT_EQ(group.get_shading_material(), material(1));
    EXPECT_EQ(group.get_shading_opacity(), 0.5f);

    // With motion the end-of-interval world matrix comes from the matrix pool.
    batch.frame.prepare(2, true, nullptr);
    batch.frame.set_matrix_dt(1, translation(0, 0, 9));
    batch.desc.first_visibility_entry = 1;
    d.record.init(ctx, 1, 1);
    ASSERT_NE(d.record.get_world_matrix_dt(), nullptr);
    EXPECT_EQ(*d.record.get_world_matrix_dt(), translation(0, 0, 9));
    EXPECT_EQ(batch.pools.matrices_out(), 1u);
    EXPECT_EQ(d.record.get_first_visibility_object_index(), 11u);
    // The next init gives it back before it takes another.
    d.record.init(ctx, 1, 1);
    // Still 1: had init taken a matrix without returning the old one, 2 would be out. With motion
    // off again, init returns it and takes none, leaving 0.
    EXPECT_EQ(batch.pools.matrices_out(), 1u);
    batch.frame.prepare(2, false, nullptr);
    d.record.init(ctx, 1, 1);
    EXPECT_EQ(batch.pools.matrices_out(), 0u);
}

TEST(GeometryDeferredShading, PrepareIntersectionRebuildsTheHit)
{
    Batch batch(2);
    batch.desc.scene_objects.set_count(2);
    batch.desc.scene_objects[1] = {21, object(1), nullptr};
    batch.desc.material_index = 5;
    batch.frame.set_matrix(0, translation(4, 0, 0));
    Deferred d(batch);
    d.record.init(batch.ctx(), 0, 3);
    d.record[2].configure(shading_class(0), material(2), reinterpret_cast<const ShadingVariableAccessor*>(0x70), 0.25f);

    GeometryIntersection record;
    GeometryIntersection neighbour;
    // These values belong to the hit and not to the deferred record, so prepare_intersection must
    // leave them alone, together with the link and the custom data. The geometry and flags set
    // after them are there to be overwritten.
    record.m_t = 6.0;
    record.m_hit_radius = 0.5;
    record.m_smoothing_factor = 0.75;
    record.m_transmission = 0.125f;
    record.m_next = &neighbour;
    record.set_custom_data(reinterpret_cast<GeometryCustomData*>(0x90));
    record.set_geometry(&batch.sphere, nullptr);
    record.set_flags(0);
    d.record[2].prepare_intersection(record);
    EXPECT_EQ(record.get_scene_object_count(), 2u);
    EXPECT_EQ(record.get_last_scene_object_index(), 21u);
    EXPECT_EQ(record.get_geometry_index(), 9u);
    EXPECT_EQ(record.get_material_index(), 7u);
    EXPECT_EQ(record.get_base_geometry(), nullptr);
    EXPECT_EQ(record.get_deformed_geometry(), nullptr);
    EXPECT_EQ(record.get_world_matrix(), translation(4, 0, 0));
    EXPECT_EQ(record.get_flags(), 31u);
    EXPECT_EQ(record.get_world_matrix_dt(), nullptr);  // no motion: none
    EXPECT_EQ(record.get_ray(), &batch.rays[0]);
    EXPECT_EQ(record.get_local_eye_dir(), V3(0, 0, 2));
    EXPECT_EQ(record.get_shading_material(), material(2));
    EXPECT_EQ(record.get_shading_opacity(), 0.25f);
    EXPECT_EQ(record.get_shading_variables(), reinterpret_cast<const ShadingVariableAccessor*>(0x70));
    EXPECT_EQ(record.m_t, 6.0);
    EXPECT_EQ(record.m_hit_radius, 0.5);
    EXPECT_EQ(record.m_smoothing_factor, 0.75);
    EXPECT_EQ(record.m_transmission, 0.125f);
    EXPECT_EQ(record.get_next(), &neighbour);
    EXPECT_EQ(record.get_custom_data(), reinterpret_cast<GeometryCustomData*>(0x90));

    // With motion the record refers to the deferred record's matrix.
    batch.frame.prepare(2, true, nullptr);
    d.record.init(batch.ctx(), 0, 1);
    d.record[0].prepare_intersection(record);
    // The pointers are equal, so the intersection borrows the matrix. It may be used until the
    // deferred record's next init gives the matrix back to the pool.
    EXPECT_EQ(record.get_world_matrix_dt(), d.record.get_world_matrix_dt());
    EXPECT_EQ(record.get_material_index(), 5u);
}

TEST(GeometryDeferredShading, GroupsListsAndCustomDataGoBackToTheirPools)
{
    Batch batch(1);
    Deferred d(batch);
    d.record.init(batch.ctx(), 0, 4);
    GeometryDeferredShadingGroup* groups[4];
    for (unsigned int i = 0; i < 4; ++i) groups[i] = &d.record[i];
    GeometryDeferredShadingData* list = d.record[1].alloc_data(16);
    list->add(1.0);
    EXPECT_EQ(d.record[1].alloc_data(8), list);  // the group's own list, emptied
    EXPECT_EQ(list->get_count(), 0u);
    d.record[3].alloc_shading_data(4);
    d.record[3].free_shading_data();
    EXPECT_EQ(d.record[3].get_shading_data(), nullptr);
    EXPECT_EQ(d.pool.get_free_data_count(), 1u);
    d.record[0].set_custom_data(batch.pools.custom_data.new_data(32));
    d.record[1].m_next = &d.record[0];

    // Fewer groups: the array stays, the old groups come back first (last
    // in, first out) with their lists and custom data given back.
    d.record.init(batch.ctx(), 0, 2);
    EXPECT_EQ(d.record.get_shading_group_count(), 2u);
    EXPECT_EQ(d.record.get_memory_size(), sizeof(GeometryDeferredShading) + 12 + 8 * 4);
    // Groups 0 to 3 go back in that order, so the free stack hands out 3 and then 2, leaving 0 and
    // 1 free. A reused group must be reset: the one now at index 1 used to have index 2.
    EXPECT_EQ(&d.record[0], groups[3]);
    EXPECT_EQ(&d.record[1], groups[2]);
    EXPECT_EQ(d.pool.get_free_group_count(), 2u);
    // One list came back through free_shading_data on group 3, the other from group 1 during init;
    // the latter is on top, which is why alloc_data returns it next.
    EXPECT_EQ(d.pool.get_free_data_count(), 2u);
    EXPECT_EQ(batch.pools.custom_data.get_free_count(), 1u);
    EXPECT_EQ(d.record[1].m_next, nullptr);
    EXPECT_EQ(d.record[1].get_shading_group_index(), 1u);
    EXPECT_EQ(d.record[0].alloc_data(8), list);  // the list last given back
    EXPECT_EQ(d.pool.get_memory_size(), sizeof(GeometryDeferredShadingPool) + 2 * 12 + 8 * 2 + 8 * 4 +
                                            d.pool.get_free_data_count() * sizeof(GeometryDeferredShadingData) +
                                            2 * sizeof(GeometryDeferredShadingGroup));
}

TEST(GeometryDeferredShading, CopiesNeverShareBuffersOrItems)
{
    Batch batch(1);
    // On the heap so that it can be deleted before the pools copied from it, which shows that they
    // do not depend on it.
    auto* pool = new GeometryDeferredShadingPool;
    {
        GeometryDeferredShading record(*pool, batch.pools.custom_data, batch.pools.matrices);
        record.init(batch.ctx(), 0, 2);
        GeometryDeferredShadingData* a = record[0].alloc_data(8);
        GeometryDeferredShadingData* b = record[1].alloc_data(16);
        const double values[2] = {1.5, 2.5};
        a->add(3.0, &values[0]);
        a->add(1.0, &values[1]);
        b->add(9.0);
        *b = *a;  // a deep copy
        // Assignment replaced b's own sample and its 16-byte payload size with a's two samples of
        // 8 bytes. b needs buffers of its own, since a is changed below and b must not follow.
        EXPECT_EQ(b->get_count(), 2u);
        EXPECT_EQ(b->get_data_size(), 8u);
        EXPECT_NE(b->get_data(0), a->get_data(0));
        EXPECT_EQ(order_of(*b), (std::vector<unsigned int>{1, 0}));
        a->add(0.5);
        *static_cast<double*>(a->get_data(1)) = 7.0;
        EXPECT_EQ(b->get_count(), 2u);
        EXPECT_EQ(*static_cast<double*>(b->get_data(1)), 2.5);
        EXPECT_EQ(b->get_max_depth(), 3.0);
        *a = *a;
        EXPECT_EQ(a->get_count(), 3u);
    }
    // The block's record has given two groups and two lists back to pool, yet the copy starts
    // empty: with shared pointers both pools would free the same items.
    GeometryDeferredShadingPool copy(*pool);
    EXPECT_EQ(copy.get_free_data_count(), 0u);
    EXPECT_EQ(copy.get_free_group_count(), 0u);
    GeometryDeferredShadingPool assigned;
    {
        GeometryDeferredShading other(assigned, batch.pools.custom_data, batch.pools.matrices);
        other.init(batch.ctx(), 0, 1);
        other[0].alloc_data(4)->add(1.0);
    }
    EXPECT_EQ(assigned.get_free_group_count(), 1u);
    // assigned drops its own free items and takes none from pool, so both its counts fall to 0
    // while pool keeps its two groups.
    assigned = *pool;
    EXPECT_EQ(assigned.get_free_group_count(), 0u);
    EXPECT_EQ(assigned.get_free_data_count(), 0u);
    EXPECT_EQ(pool->get_free_group_count(), 2u);
    // Each pool frees only its own (ASan checks), in any order.
    delete pool;
    // copy must still work as a pool of its own after its source is gone, making new groups and
    // lists since it has none free.
    GeometryDeferredShading late(copy, batch.pools.custom_data, batch.pools.matrices);
    late.init(batch.ctx(), 0, 1);
    late[0].alloc_data(8)->add(2.0);
}
