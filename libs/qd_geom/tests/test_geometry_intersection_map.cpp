/*
 * Checks how hits along a ray are kept as a linked path sorted by distance, and how their records,
 * matrices and custom data go back to shared pools. A record is taken from the map, filled and
 * offered to a path, which links it or refuses it; a refused record stays with the caller. Each
 * linked record carries the product of the transmissions up to and including itself, and opacity
 * and the length limit decide which records stay and how far the path still reaches. Hand-worked
 * cases come first, then random runs compared step by step with a plain sorted vector.
 */
#include "qd_geom/geometry_intersection_map.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

namespace {

typedef RUzuzMatrix4x4<double> M4;
typedef RUzuzVec3<double> V3;

// A record lets through 1 - shading_opacity * medium_opacity by itself, but a positive or NaN
// thickness makes that 1 whatever the opacities are.
struct Medium {
    float shading_opacity;
    float medium_opacity;
    float thickness;
};
const Medium HALF{0.5f, 1.0f, 0.0f};    // local transmission 0.5
const Medium OPAQUE{1.0f, 1.0f, 0.0f};  // 0
const Medium THICK{1.0f, 1.0f, 0.25f};  // 1: a medium with thickness

GeometryIntersection* make(GeometryIntersectionMap& map, double t, const Medium& m = HALF)
{
    GeometryIntersection* r = map.new_intersection();
    // Records are recycled, so the hit values of an earlier use have to be reset before the new
    // ones are set.
    r->clear(t);
    r->set_shading_opacity(m.shading_opacity);
    r->set_medium_opacity(m.medium_opacity);
    r->set_medium_thickness(m.thickness);
    return r;
}

// Inserts and gives a refused record back, as the ray-trace context does.
bool insert(GeometryIntersectionMap& map, unsigned int i, double t, const Medium& m = HALF)
{
    // The record belongs to the caller until the map links it. Giving back the bare record is
    // enough here, because make attaches neither a matrix nor custom data.
    GeometryIntersection* r = make(map, t, m);
    if (map.insert_intersection(i, r)) return true;
    map.free_intersection(r);
    return false;
}

M4 translation(double x, double y, double z)
{
    M4 m;
    m.set_translation(V3(x, y, z));
    return m;
}

} // namespace

TEST(GeometryIntersection, ClearAndCopiesKeepOrCarryThePathMembers)
{
    GeometryIntersection linked;
    GeometryIntersection other;
    linked.m_prev = &other;
    linked.m_next = &other;
    linked.m_depth = 7;
    linked.m_transmission = 0.25f;
    linked.m_transform_level = 3;
    linked.m_t = 9.0;
    linked.m_hit_radius = 0.5;
    linked.m_smoothing_factor = 0.75;
    linked.set_shading_opacity(0.5f);
    // These addresses are only compared, never followed, so arbitrary non-null values will do.
    linked.set_shading_material(reinterpret_cast<ModuleMaterial*>(0x40));
    linked.set_shading_variables(reinterpret_cast<const ShadingVariableAccessor*>(0x80));
    linked.set_primitive_id(4);

    // The copy constructor takes everything, links included. The copy points at the neighbours,
    // but they do not point back at it.
    GeometryIntersection copied(linked);
    EXPECT_EQ(copied.get_prev(), &other);
    EXPECT_EQ(copied.get_next(), &other);
    EXPECT_EQ(copied.get_depth(), 7u);
    EXPECT_EQ(copied.m_transmission, 0.25f);
    EXPECT_EQ(copied.m_transform_level, 3u);

    GeometryIntersection target;
    target.m_depth = 2;
    target.m_transmission = 0.5f;
    // Carries the hit alone. The target keeps its own place in a path, so its links, depth and
    // transmission must come through unchanged.
    target.copy_params(linked);
    EXPECT_EQ(target.get_prev(), nullptr);
    EXPECT_EQ(target.get_next(), nullptr);
    EXPECT_EQ(target.get_depth(), 2u);
    EXPECT_EQ(target.m_transmission, 0.5f);
    EXPECT_EQ(target.m_t, 9.0);
    EXPECT_EQ(target.m_hit_radius, 0.5);
    EXPECT_EQ(target.m_smoothing_factor, 0.75);
    EXPECT_EQ(target.get_shading_opacity(), 0.5f);
    EXPECT_EQ(target.get_shading_material(), reinterpret_cast<ModuleMaterial*>(0x40));
    EXPECT_EQ(target.get_primitive_id(), 4u);

    // A recycled record: clear resets the hit, not the path members.
    linked.set_flags(0);
    linked.clear(2.5);
    EXPECT_EQ(linked.m_t, 2.5);
    EXPECT_EQ(linked.m_hit_radius, 0.0);
    EXPECT_EQ(linked.m_smoothing_factor, 0.0);
    EXPECT_EQ(linked.get_shading_opacity(), 0.0f);
    EXPECT_EQ(linked.get_shading_material(), nullptr);
    EXPECT_EQ(linked.get_shading_variables(), nullptr);
    EXPECT_EQ(linked.get_flags(), 15u);
    EXPECT_EQ(linked.get_primitive_id(), 0xFFFFFFFFu);
    EXPECT_EQ(linked.get_prev(), &other);
    EXPECT_EQ(linked.get_next(), &other);
    EXPECT_EQ(linked.get_depth(), 7u);
}

TEST(GeometryIntersectionPool, HandsOutInBlockOrderAndReusesLastInFirstOut)
{
    // Two records per block: a and b fill the first and c opens the second, so memory is counted
    // for four records although three are in use.
    GeometryIntersectionPool pool(2);
    GeometryIntersection* a = pool.new_intersection();
    GeometryIntersection* b = pool.new_intersection();
    GeometryIntersection* c = pool.new_intersection();
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(pool.get_block_count(), 2u);
    EXPECT_EQ(pool.get_used_item_count(), 3u);
    EXPECT_EQ(pool.get_memory_size(), sizeof(GeometryIntersectionPool) + 4 * sizeof(GeometryIntersection));

    pool.free_intersection(a);
    pool.free_intersection(c);
    EXPECT_EQ(pool.get_free_count(), 2u);
    // The free list is a stack: c went in last and comes out first, then a.
    EXPECT_EQ(pool.new_intersection(), c);
    EXPECT_EQ(pool.new_intersection(), a);
    // The free list is empty again: the last block's next slot.
    GeometryIntersection* d = pool.new_intersection();
    EXPECT_EQ(d, c + 1);
    EXPECT_EQ(pool.get_used_item_count(), 4u);

    GeometryIntersectionPool defaults;
    EXPECT_EQ(defaults.get_block_size(), 128u);
    // The block array grows 16 entries at a time; records made before stay put.
    GeometryIntersectionPool small(1);
    GeometryIntersection* first = small.new_intersection();
    first->m_t = 42.0;
    // Makes 41 blocks of one record, which outgrows the block array more than once. Only the array
    // of block pointers may move, or pointers held by paths would dangle.
    for (int i = 0; i < 40; ++i) small.new_intersection();
    EXPECT_EQ(small.get_block_count(), 41u);
    EXPECT_EQ(first->m_t, 42.0);
}

TEST(GeometryCustomDataPool, SizesRoundUpAndOnlyTheTopBlockIsReused)
{
    GeometryCustomDataPool pool;
    EXPECT_EQ(pool.get_memory_size(), sizeof(GeometryCustomDataPool));
    GeometryCustomData* a = pool.new_data(20);
    ASSERT_NE(a, nullptr);
    // Sizes go up to the next multiple of 16, so 20 becomes 32.
    EXPECT_EQ(a->get_size(), 32u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a->get_data()) % 16, 0u);
    // The size header takes the 4 bytes before the data. With the data on a multiple of 16, the
    // block itself therefore starts 12 bytes past one.
    EXPECT_EQ(static_cast<unsigned char*>(a->get_data()) - reinterpret_cast<unsigned char*>(a), 4);
    // Writes the whole rounded size, not just the 20 bytes asked for, so a block made too short
    // shows up under a memory checker.
    std::memset(a->get_data(), 0xAB, 32);
    pool.free_data(a);
    EXPECT_EQ(pool.get_memory_size(), sizeof(GeometryCustomDataPool) + 12 + 8 + 32);

    // Too small: freed to the heap, a new block of 48 made.
    GeometryCustomData* b = pool.new_data(40);
    ASSERT_NE(b, nullptr);
    // The pool looks at the top free block only. The block of 32 cannot hold 40, so it leaves the
    // list, which is empty afterwards.
    EXPECT_EQ(b->get_size(), 48u);
    EXPECT_EQ(pool.get_free_count(), 0u);

    GeometryCustomData* c = pool.new_data(16);
    EXPECT_EQ(c->get_size(), 16u);
    pool.free_data(c);
    pool.free_data(b);  // b on top
    // A reused block keeps its size of 48, which means a later request for 48 could still be met
    // by it.
    EXPECT_EQ(pool.new_data(33), b);  // large enough: reused as it is
    EXPECT_EQ(pool.new_data(8), c);
    GeometryCustomData* header_only = pool.new_data(0);
    ASSERT_NE(header_only, nullptr);
    EXPECT_EQ(header_only->get_size(), 0u);
    EXPECT_EQ(pool.new_data(GeometryCustomData::MAX_SIZE + 1), nullptr);
    // Rounding the largest value up to a multiple of 16 would wrap to 0, so the size limit has to
    // hold for the request as given.
    EXPECT_EQ(pool.new_data(std::numeric_limits<unsigned long long>::max()), nullptr);
    pool.free_data(b);
    pool.free_data(c);
    pool.free_data(header_only);
    // Freeing null is accepted and adds nothing: the count below stays at the three real blocks.
    pool.free_data(nullptr);
    EXPECT_EQ(pool.get_free_count(), 3u);
}

TEST(GeometryCustomDataPool, CopiesNeverShareBlocks)
{
    // Copied and assigned pools hold no block of their source; each pool,
    // destroyed in any order, frees only its own (ASan checks the frees).
    auto* source = new GeometryCustomDataPool;
    source->free_data(source->new_data(64));
    // Asking for 16 finds the block of 64 on top and reuses it, which is why the source ends up
    // with one free block and not two.
    source->free_data(source->new_data(16));
    GeometryCustomDataPool copy(*source);
    EXPECT_EQ(copy.get_free_count(), 0u);
    GeometryCustomDataPool assigned;
    // The target starts with a free block of its own, so the assignment also has to dispose of
    // what was there before.
    assigned.free_data(assigned.new_data(32));
    assigned = *source;
    EXPECT_EQ(assigned.get_free_count(), 0u);
    EXPECT_EQ(source->get_free_count(), 1u);
    // The source goes first while both others still live; a shared block would be freed again when
    // they are destroyed.
    delete source;
    copy.free_data(copy.new_data(8));
    EXPECT_EQ(copy.get_free_count(), 1u);
}

TEST(GeometryIntersectionMap, FreshMapKeepsOneHitAndEveryLaterHitMustBeNearer)
{
    TestPools pools;
    GeometryIntersectionMap map(pools.records, pools.matrices, pools.custom_data);
    uint32_t bits;
    // Compares the bit pattern, so the default is pinned to one exact float and a merely close
    // value fails.
    std::memcpy(&bits, &map.get_transparency_threshold(), 4);
    EXPECT_EQ(bits, 0x322BCC77u);
    EXPECT_EQ(map.get_max_path_length(), 1u);
    EXPECT_EQ(map.get_depth_offset(), 0u);

    map.init(2, 100.0);
    // Default limits hold one record, so this hit fills the path and the far distance drops from
    // 100 to its own 5.
    EXPECT_TRUE(insert(map, 0, 5.0));
    EXPECT_EQ(map.get_path(0).m_tfar, 5.0);  // full at one record
    EXPECT_FALSE(insert(map, 0, 6.0));
    EXPECT_EQ(map.get_path(0).m_tfar, 5.0);

    // A nearer, partly transparent hit replaces the farther one; the far
    // distance stays at the released record's until a later hit lowers it.
    EXPECT_TRUE(insert(map, 0, 3.0));
    // Entries read as distance, depth and accumulated transmission.
    EXPECT_EQ(read_path(map.get_path(0)), (std::vector<PathEntry>{{3.0, 0, 0.5f}}));
    EXPECT_EQ(map.get_path(0).m_tfar, 5.0);
    EXPECT_EQ(map.get_path(0).m_count, 1u);
    // The replaced record went back to the pool during the insertion, so the path's single record
    // is all that is out.
    EXPECT_EQ(pools.records_out(), 1u);

    // A nearer opaque hit replaces it and closes the path at its own distance.
    EXPECT_TRUE(insert(map, 0, 2.0, OPAQUE));
    EXPECT_EQ(read_path(map.get_path(0)), (std::vector<PathEntry>{{2.0, 0, 0.0f}}));
    EXPECT_EQ(map.get_path(0).m_tfar, 2.0);
    EXPECT_EQ(pools.records_out(), 1u);
    // Paths are independent: the other one still has the far distance given to init.
    EXPECT_EQ(map.get_path(1).m_count, 0u);
    EXPECT_EQ(map.get_path(1).m_tfar, 100.0);
}

TEST(GeometryIntersectionMap, LengthLimitKeepsRunsAtOneDistanceTogether)
{
    TestPools pools;
    GeometryIntersectionMap map(pools.records, pools.matrices, pools.custom_data);
    // Two records at most, and a path counts as opaque once its transmission is at or below the
    // threshold.
    map.set_limits(2, 1e-8f);
    map.init(1, 1e308);
    EXPECT_TRUE(insert(map, 0, 1.0));
    EXPECT_TRUE(insert(map, 0, 2.0));
    EXPECT_EQ(map.get_path(0).m_tfar, 2.0);
    // The path is full and 3.0 lies behind its end. Only a hit at exactly the end distance may
    // still join, as the next line shows.
    EXPECT_FALSE(insert(map, 0, 3.0));
    EXPECT_TRUE(insert(map, 0, 2.0));  // joins the run at the far end
    EXPECT_EQ(read_path(map.get_path(0)),
              (std::vector<PathEntry>{{1.0, 0, 0.5f}, {2.0, 1, 0.25f}, {2.0, 2, 0.125f}}));

    // L = 3 and 1, 2, 3, 3: a record at 1.5 pushes both records at 3 out.
    GeometryIntersectionMap three(pools.records, pools.matrices, pools.custom_data);
    three.set_max_path_length(3);
    three.init(1, 1e308);
    // The path holds four records under a limit of 3, because the two at 3.0 form one run that is
    // kept or dropped whole.
    for (double t : {1.0, 2.0, 3.0, 3.0}) EXPECT_TRUE(insert(three, 0, t));
    EXPECT_EQ(three.get_path(0).m_count, 4u);
    EXPECT_TRUE(insert(three, 0, 1.5));
    EXPECT_EQ(read_path(three.get_path(0)),
              (std::vector<PathEntry>{{1.0, 0, 0.5f}, {1.5, 1, 0.25f}, {2.0, 2, 0.125f}}));
    EXPECT_EQ(three.get_path(0).m_count, 3u);
    // The far distance is that of the dropped run, not of the new last record at 2.0.
    EXPECT_EQ(three.get_path(0).m_tfar, 3.0);
    // Both maps draw on the same pools: three records in the first path and three in this one.
    EXPECT_EQ(pools.records_out(), 6u);
}

TEST(GeometryIntersectionMap, OpaqueAndThickRecords)
{
    TestPools pools;
    GeometryIntersectionMap map(pools.records, pools.matrices, pools.custom_data);
    map.set_limits(8, 1e-8f);
    map.set_depth_offset(4);
    map.init(3, 1e308);

    // An opaque record before the last hides every record behind it.
    for (double t : {1.0, 2.0, 3.0, 4.0, 4.0}) insert(map, 0, t);
    EXPECT_TRUE(insert(map, 0, 1.5, OPAQUE));
    // Depths count from the offset: 4 + 0 and 4 + 1.
    EXPECT_EQ(read_path(map.get_path(0)), (std::vector<PathEntry>{{1.0, 4, 0.5f}, {1.5, 5, 0.0f}}));
    EXPECT_EQ(map.get_path(0).m_count, 2u);
    EXPECT_EQ(map.get_path(0).m_tfar, 1.5);
    EXPECT_EQ(pools.records_out(), 2u);
    // Opaque at the far end: nothing more behind it.
    EXPECT_FALSE(insert(map, 0, 1.5));
    EXPECT_FALSE(insert(map, 0, 2.0));

    // A medium with thickness lets everything through; closing a full path
    // it moves the far distance on by its thickness.
    map.set_max_path_length(2);
    EXPECT_TRUE(insert(map, 1, 1.0, THICK));
    // One thick record of two leaves the path open, so the far distance does not move yet. The
    // second fills it and gives 2.0 + 0.25 = 2.25.
    EXPECT_EQ(map.get_path(1).m_tfar, 1e308);
    EXPECT_TRUE(insert(map, 1, 2.0, THICK));
    EXPECT_EQ(read_path(map.get_path(1)), (std::vector<PathEntry>{{1.0, 4, 1.0f}, {2.0, 5, 1.0f}}));
    EXPECT_EQ(map.get_path(1).m_tfar, 2.25);

    // A NaN thickness counts as thick; a negative one as thin.
    EXPECT_TRUE(insert(map, 2, 1.0, Medium{1.0f, 1.0f, std::nanf("")}));
    EXPECT_EQ(map.get_path(2).m_first->m_transmission, 1.0f);
    map.clear_path(2, 1e308);
    EXPECT_TRUE(insert(map, 2, 1.0, Medium{1.0f, 0.5f, -1.0f}));
    // Treated as thin, the record lets through 1 - 1.0 * 0.5 = 0.5.
    EXPECT_EQ(map.get_path(2).m_first->m_transmission, 0.5f);
}

TEST(GeometryIntersectionMap, ClampAndRemove)
{
    TestPools pools;
    GeometryIntersectionMap map(pools.records, pools.matrices, pools.custom_data);
    map.set_limits(8, 1e-8f);
    map.init(1, 1e308);
    for (double t : {1.0, 2.0, 3.0}) insert(map, 0, t);
    // Without removal only the far distance moves; records now lying beyond it stay linked.
    map.clamp_path(0, 0.5, false);
    EXPECT_EQ(map.get_path(0).m_tfar, 0.5);
    EXPECT_EQ(map.get_path(0).m_count, 3u);
    // Removal goes by the path's own far distance, still 0.5, and not by the 7.0 passed in, so all
    // three records go.
    map.clamp_path(0, 7.0, true);  // the far distance is only ever lowered
    EXPECT_EQ(map.get_path(0).m_tfar, 0.5);
    EXPECT_EQ(map.get_path(0).m_first, nullptr);
    EXPECT_EQ(map.get_path(0).m_last, nullptr);
    EXPECT_EQ(map.get_path(0).m_count, 0u);
    EXPECT_EQ(pools.records_out(), 0u);

    map.clear_path(0, 1e308);
    for (double t : {1.0, 2.0, 2.0, 3.0}) insert(map, 0, t);
    map.clamp_path(0, 2.0, true);  // records at the far distance go too
    EXPECT_EQ(read_distances(map.get_path(0)), (std::vector<double>{1.0}));
    // The new last record must lose its forward link, or a walk along the path would enter records
    // already given back.
    EXPECT_EQ(map.get_path(0).m_last->get_next(), nullptr);
    // A NaN compares as not lower, so the far distance stays and no record is removed.
    map.clamp_path(0, std::nan(""), true);
    EXPECT_EQ(map.get_path(0).m_tfar, 2.0);
}

TEST(GeometryIntersectionMap, RemoveKeepsTheCountAndMovesTheRestUp)
{
    TestPools pools;
    GeometryIntersectionMap map(pools.records, pools.matrices, pools.custom_data);
    map.set_limits(8, 1e-8f);
    map.init(1, 1e308);
    for (double t : {1.0, 2.0, 3.0}) insert(map, 0, t);
    GeometryIntersection* middle = map.get_path(0).m_first->get_next();
    // Unlinking hands the record to the caller instead of the pool. Depths behind it are
    // renumbered, but transmissions are not divided out: the record at 3.0 keeps 0.125, which
    // still includes the removed one.
    map.remove_intersection(0, middle);
    EXPECT_EQ(read_path(map.get_path(0)), (std::vector<PathEntry>{{1.0, 0, 0.5f}, {3.0, 1, 0.125f}}));
    // The count does not follow removals, so after remove_intersection it must not be used as the
    // number of linked records.
    EXPECT_EQ(map.get_path(0).m_count, 3u);
    EXPECT_EQ(pools.records_out(), 3u);  // the caller holds it now
    map.remove_intersection(0, map.get_path(0).m_first);
    map.remove_intersection(0, map.get_path(0).m_last);
    EXPECT_EQ(map.get_path(0).m_first, nullptr);
    EXPECT_EQ(map.get_path(0).m_last, nullptr);
    // An unlinked path takes a new first record with a true count.
    GeometryIntersection* again = make(map, 4.0);
    EXPECT_TRUE(map.insert_intersection(0, again));
    // The count restarts at 1 for an empty path instead of going on from the stale 3.
    EXPECT_EQ(map.get_path(0).m_count, 1u);
}

TEST(GeometryIntersectionMap, ReleasedRecordsGiveTheirMatrixAndCustomDataBack)
{
    TestPools pools;
    {
        // The inner scope ends the map before its pools, which outlive it and can then be asked
        // what came back.
        GeometryIntersectionMap map(pools.records, pools.matrices, pools.custom_data);
        map.set_limits(2, 1e-8f);
        map.init(2, 1e308);
        for (unsigned int i = 0; i < 2; ++i) {
            for (double t : {3.0, 4.0}) {
                GeometryIntersection* r = make(map, t);
                // Each of the four records carries a matrix and a custom data block, so the pool
                // counts reveal a release that forgets either one.
                r->set_world_matrix_dt(map.new_matrix());
                r->set_custom_data(map.new_custom_data(16));
                ASSERT_TRUE(map.insert_intersection(i, r));
            }
        }
        EXPECT_EQ(pools.matrices_out(), 4u);
        // The nearer hit pushes the record at 4 out of path 0.
        insert(map, 0, 1.0);
        EXPECT_EQ(pools.matrices_out(), 3u);
        EXPECT_EQ(pools.custom_data.get_free_count(), 1u);
        EXPECT_EQ(pools.records_out(), 4u);
        map.clear_paths(0, 1, 50.0);
        EXPECT_EQ(map.get_path(0).m_tfar, 50.0);
        EXPECT_EQ(pools.matrices_out(), 2u);
        EXPECT_EQ(pools.custom_data.get_free_count(), 2u);
        const double far_values[2] = {7.0, 8.0};
        // The array form gives each path its own far distance; path 0 also gives back its
        // remaining plain record at 1.0.
        map.clear_paths(0, 2, far_values);
        EXPECT_EQ(map.get_path(0).m_tfar, 7.0);
        EXPECT_EQ(map.get_path(1).m_tfar, 8.0);
        EXPECT_EQ(pools.matrices_out(), 0u);
        EXPECT_EQ(pools.custom_data.get_free_count(), 4u);
        EXPECT_EQ(pools.records_out(), 0u);
        // These two are left in the path on purpose, so that the destructor has something to give
        // back.
        insert(map, 1, 1.0);
        insert(map, 1, 2.0);
    }
    // The map's destructor gave its records back.
    EXPECT_EQ(pools.records_out(), 0u);
}

TEST(GeometryIntersectionMap, InitAndClear)
{
    TestPools pools;
    GeometryIntersectionMap map(pools.records, pools.matrices, pools.custom_data);
    EXPECT_EQ(map.get_memory_size(), sizeof(GeometryIntersectionMap));
    const double far_values[3] = {1.0, 2.0, 3.0};
    map.init(3, far_values);
    EXPECT_EQ(map.get_path_count(), 3u);
    EXPECT_EQ(map.get_path(2).m_tfar, 3.0);
    // Fills paths 0 and 2. Shrinking to two paths must give back the record of path 2 too,
    // although that path falls outside the new count.
    insert(map, 0, 0.5);
    insert(map, 2, 0.5);
    EXPECT_EQ(map.get_memory_size(), sizeof(GeometryIntersectionMap) + 12 + 3 * sizeof(GeometryIntersectionPath));
    map.init(2, 9.0);  // keeps the larger array
    EXPECT_EQ(pools.records_out(), 0u);
    EXPECT_EQ(map.get_path(1).m_tfar, 9.0);
    EXPECT_EQ(map.get_memory_size(), sizeof(GeometryIntersectionMap) + 12 + 3 * sizeof(GeometryIntersectionPath));
    insert(map, 1, 0.5);
    map.clear();
    EXPECT_EQ(map.get_path_count(), 0u);
    EXPECT_EQ(pools.records_out(), 0u);
    // Clearing again, or a path past the count, gives nothing back twice.
    map.clear();
    map.clear_path(1, 1.0);
    // Three insertions needed only two records, since the third reused one freed by the second
    // init. A double release would show as more than two.
    EXPECT_EQ(pools.records.get_free_count(), 2u);
}

TEST(GeometryIntersectionMap, CopiesStartEmptyOverTheSamePools)
{
    TestPools pools;
    auto* source = new GeometryIntersectionMap(pools.records, pools.matrices, pools.custom_data);
    source->set_limits(4, 0.25f);
    source->set_depth_offset(2);
    const double far_values[2] = {10.0, 20.0};
    source->init(2, far_values);
    GeometryIntersection* r = make(*source, 1.0);
    // A matrix and custom data on the source's record show below that destroying the source gives
    // them back, and that the copy never claimed them.
    r->set_world_matrix_dt(source->new_matrix());
    r->set_custom_data(source->new_custom_data(32));
    source->insert_intersection(0, r);
    insert(*source, 1, 2.0);

    auto* copy = new GeometryIntersectionMap(*source);
    EXPECT_EQ(copy->get_path_count(), 2u);
    // Limits, offset and far distances come across, but records do not: two maps linking one
    // record would both give it back.
    EXPECT_EQ(copy->get_path(0).m_first, nullptr);
    EXPECT_EQ(copy->get_path(0).m_count, 0u);
    EXPECT_EQ(copy->get_path(1).m_tfar, source->get_path(1).m_tfar);
    EXPECT_EQ(copy->get_max_path_length(), 4u);
    EXPECT_EQ(copy->get_transparency_threshold(), 0.25f);
    EXPECT_EQ(copy->get_depth_offset(), 2u);
    EXPECT_EQ(&copy->get_intersection_pool(), &pools.records);
    insert(*copy, 0, 3.0);
    EXPECT_EQ(copy->get_path(0).m_first->get_depth(), 2u);

    // Either order of destruction gives each record back exactly once.
    delete source;
    EXPECT_EQ(pools.records_out(), 1u);
    EXPECT_EQ(pools.matrices_out(), 0u);
    delete copy;
    EXPECT_EQ(pools.records_out(), 0u);
    // Two records from the source and one from the copy, each on the free list once.
    EXPECT_EQ(pools.records.get_free_count(), 3u);

    // A map that was never given paths must also be copyable.
    GeometryIntersectionMap empty(pools.records, pools.matrices, pools.custom_data);
    GeometryIntersectionMap empty_copy(empty);
    EXPECT_EQ(empty_copy.get_path_count(), 0u);
}

TEST(GeometryIntersectionMap, TransformPathCarriesRecordsOutOneLevel)
{
    TestPools pools;
    GeometryIntersectionMap map(pools.records, pools.matrices, pools.custom_data);
    map.set_limits(8, 1e-8f);
    map.init(1, 1e308);
    // a and b are ordinary placements, and b_dt is the counterpart of b at the end of the
    // interval; all three move by different amounts, so a mix-up gives another matrix.
    const M4 a = translation(1, 0, 0), b = translation(0, 2, 0), b_dt = translation(0, 3, 0);
    GeometryIntersection* plain = make(map, 1.0);  // level 2, no world matrix yet
    plain->m_transform_level = 2;
    GeometryIntersection* placed = make(map, 2.0);  // level 2, world matrix a, dt matrix a
    placed->m_transform_level = 2;
    placed->set_world_matrix(a);
    placed->set_world_matrix_dt(map.new_matrix());
    *placed->get_world_matrix_dt() = a;
    GeometryIntersection* outer = make(map, 3.0);  // already at level 1
    outer->m_transform_level = 1;
    for (GeometryIntersection* r : {plain, placed, outer}) ASSERT_TRUE(map.insert_intersection(0, r));

    map.transform_path(0, b, 2);  // at or above every level: nothing
    // Clears every flag except 16, so the bits found after the next call are those it set. Flag 16
    // goes along with having a world matrix.
    for (GeometryIntersection* r : {plain, placed, outer}) r->set_flags(r->get_flags() & 16u);
    // Only records deeper than level 1 are carried out. The new matrix goes on the left of the one
    // already there, b * a, or stands alone where there was none.
    map.transform_path(0, b, 1);
    EXPECT_TRUE(plain->has_world_matrix());
    EXPECT_EQ(plain->get_world_matrix(), b);
    EXPECT_EQ(plain->get_flags(), 16u | 8u | 2u);
    EXPECT_EQ(plain->get_world_matrix_dt(), nullptr);
    EXPECT_EQ(placed->get_world_matrix(), b * a);
    EXPECT_EQ(*placed->get_world_matrix_dt(), b * a);
    EXPECT_EQ(placed->get_flags(), 16u | 8u | 2u);
    // This record was already at level 1, so neither its flags nor its matrix may be touched.
    EXPECT_EQ(outer->get_flags(), 0u);
    EXPECT_FALSE(outer->has_world_matrix());
    for (GeometryIntersection* r : {plain, placed, outer}) EXPECT_EQ(r->m_transform_level, 1u);

    // With an end-of-interval matrix: records without one get m_dt x world.
    const unsigned int before = pools.matrices_out();
    map.transform_path(0, a, b_dt, 0);
    // Two matrices are taken, for plain and outer; placed already has one and it is updated in
    // place.
    EXPECT_EQ(pools.matrices_out(), before + 2);
    EXPECT_EQ(plain->get_world_matrix(), a * b);
    ASSERT_NE(plain->get_world_matrix_dt(), nullptr);
    // Uses the world matrix from before this call, b, and not the new a * b. The end-of-interval
    // matrix therefore has to be worked out before the world matrix is overwritten.
    EXPECT_EQ(*plain->get_world_matrix_dt(), b_dt * b);
    EXPECT_EQ(*placed->get_world_matrix_dt(), b_dt * (b * a));
    EXPECT_EQ(outer->get_world_matrix(), a);
    EXPECT_EQ(*outer->get_world_matrix_dt(), b_dt);  // no world matrix: m_dt alone
    EXPECT_EQ(outer->get_flags(), 16u | 8u | 2u);
    // The matrices made during the transform belong to the records, so they go back together with
    // them.
    map.clear();
    EXPECT_EQ(pools.matrices_out(), 0u);
}

// ---------------------------------------------------------------------------
// Model test: random insertions and clamps against a plain sorted list that
// applies the same rules with indices.

namespace {

// local is what the record lets through by itself; transmission is the product from the front of
// the path up to and including it.
struct RefRecord {
    int id;
    double t;
    float local;
    float thickness;
    float transmission;
};

struct RefPath {
    std::vector<RefRecord> records;
    double tfar = 0.0;
};

struct RefLimits {
    unsigned int length;
    float threshold;
    unsigned int offset;
};

// How often each rule decided an insertion.
struct RefRules {
    // full and opaque count refusals, appended counts hits joining the end, and hidden counts
    // records dropped behind an opaque one. nearer_opaque, cut and kept tell how an insertion
    // before the last record ended.
    int full = 0, opaque = 0, appended = 0, hidden = 0, nearer_opaque = 0, cut = 0, kept = 0;
};
RefRules s_rules;

void ref_close(RefPath& p, const RefLimits& lim)
{
    // Needs at least one record. Opacity is asked first, because an opaque end closes the path at
    // its own distance even if it is also full.
    const RefRecord& last = p.records.back();
    // The argument order matters for NaN: std::min keeps its first argument unless the second is
    // smaller, so a last record of NaN thickness leaves the far distance alone.
    if (lim.threshold >= last.transmission) p.tfar = std::min(p.tfar, last.t);
    else if (p.records.size() >= lim.length) p.tfar = std::min(p.tfar, last.t + static_cast<double>(last.thickness));
}

bool ref_insert(RefPath& p, RefRecord r, const RefLimits& lim)
{
    std::vector<RefRecord>& v = p.records;
    // Right as it stands for a first record; the other branches multiply in what lies in front.
    r.transmission = r.local;
    if (v.empty()) {
        v.push_back(r);
        ref_close(p, lim);
        return true;
    }
    if (r.t >= v.back().t) {
        // A full path still takes a hit at exactly the last distance, but an opaque end takes
        // nothing. With a limit of 2 and hits at 1 and 2, another 2 joins and 3 is refused.
        if ((v.size() >= lim.length && r.t != v.back().t) || v.back().transmission <= lim.threshold) {
            ++(v.back().transmission <= lim.threshold ? s_rules.opaque : s_rules.full);
            // Even a refused hit can pull the far distance in. With one record at 3.0 and a far
            // distance of 5.0, a hit at 4.0 is refused and leaves 4.0.
            p.tfar = std::min(p.tfar, r.t);
            return false;
        }
        ++s_rules.appended;
        r.transmission = r.local * v.back().transmission;
        v.push_back(r);
        ref_close(p, lim);
        return true;
    }
    // After every record at or before r's distance.
    const size_t pos = std::upper_bound(v.begin(), v.end(), r.t, [](double t, const RefRecord& x) { return t < x.t; }) -
                       v.begin();
    // Multiplies the stored values in place rather than rebuilding the products from the front.
    // Float rounding depends on that order, and the comparison with the map is exact.
    for (size_t k = pos; k < v.size(); ++k) v[k].transmission *= r.local;
    if (pos) r.transmission = v[pos - 1].transmission * r.local;
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(pos), r);
    // A record behind r that became opaque hides the last one, repeatedly.
    while (v.size() >= pos + 3 && v[v.size() - 2].transmission <= lim.threshold) {
        // Dropping from the back is enough: the record before the last is already opaque, so
        // nothing behind it can be seen. The new record and one behind it always remain for the
        // tests below.
        v.pop_back();
        ++s_rules.hidden;
    }
    if (pos + 1 == v.size()) {
        p.tfar = std::min(p.tfar, r.t);
        return true;
    }
    // The new record is itself opaque and has one record behind it. At 2.0 in front of 3.0, it
    // drops the 3.0 and closes the path at 2.0.
    if (pos + 2 == v.size() && lim.threshold >= v[pos].transmission) {
        ++s_rules.nearer_opaque;
        v.pop_back();
        p.tfar = std::min(p.tfar, r.t);
        return true;
    }
    // The run at the last distance is kept or dropped whole.
    size_t cut = v.size() - 1;
    while (cut > pos + 1 && v[cut - 1].t == v.back().t) --cut;
    // cut is the index where the last run starts, so it counts the records in front of that run.
    // With a limit of 3, distances 1, 1.5, 3, 3 give cut = 2 and all four stay; 1, 1.5, 2, 3, 3
    // give cut = 3 and the run goes.
    if (cut < lim.length) {
        ++s_rules.kept;
        ref_close(p, lim);
        return true;
    }
    ++s_rules.cut;
    // Read before the resize, which destroys the record at cut.
    p.tfar = std::min(p.tfar, v[cut].t);
    v.resize(cut);
    return true;
}

void ref_clamp(RefPath& p, double t, bool remove)
{
    // Lowered first, because the removal below compares with the resulting far distance and not
    // with t. A NaN t changes nothing.
    p.tfar = std::min(p.tfar, t);
    if (!remove) return;
    while (!p.records.empty() && p.records.back().t >= p.tfar) p.records.pop_back();
}

::testing::AssertionResult same_path(const GeometryIntersectionPath& path, const RefPath& ref, const RefLimits& lim)
{
    // NaN never equals itself, so two NaN far distances have to be accepted separately.
    if (path.m_tfar != ref.tfar && !(std::isnan(path.m_tfar) && std::isnan(ref.tfar)))
        return ::testing::AssertionFailure() << "far " << path.m_tfar << " expected " << ref.tfar;
    if (path.m_count != ref.records.size())
        return ::testing::AssertionFailure() << "count " << path.m_count << " expected " << ref.records.size();
    const GeometryIntersection* r = path.m_first;
    const GeometryIntersection* prev = nullptr;
    // prev takes the current record before r moves on, so after the loop it is the last one, or
    // null for an empty path, which is what m_last must equal.
    for (size_t k = 0; k < ref.records.size(); ++k, prev = r, r = r->get_next()) {
        if (!r) return ::testing::AssertionFailure() << "path ends at " << k;
        if (r->get_prev() != prev) return ::testing::AssertionFailure() << "back link at " << k;
        const RefRecord& e = ref.records[k];
        if (static_cast<int>(r->get_primitive_id()) != e.id || r->m_t != e.t)
            return ::testing::AssertionFailure() << "record " << k << " is " << r->get_primitive_id() << " at " << r->m_t
                                                 << ", expected " << e.id << " at " << e.t;
        // Depths must run without gaps from the offset, so an insertion or removal that forgets to
        // renumber is caught.
        if (r->get_depth() != lim.offset + k)
            return ::testing::AssertionFailure() << "depth " << r->get_depth() << " at " << k;
        // Exact equality is meant: model and map have to multiply the same floats in the same
        // order.
        if (r->m_transmission != e.transmission)
            return ::testing::AssertionFailure() << "transmission " << r->m_transmission << " at " << k << ", expected "
                                                 << e.transmission;
    }
    // A record left over means that the list goes on past its count.
    if (r) return ::testing::AssertionFailure() << "path longer than " << ref.records.size();
    if (path.m_last != prev) return ::testing::AssertionFailure() << "last record";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(GeometryIntersectionMap, RandomSequencesFollowThePlainModel)
{
    // A fixed seed, so the sequence and step printed by a failure can be reached again on the same
    // build.
    std::mt19937 rng(20261219);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto pick = [&](auto const& values) { return values[rng() % values.size()]; };
    const std::vector<unsigned int> lengths = {1, 2, 3, 4, 8};
    const std::vector<float> thresholds = {0.0f, 1e-8f, 0.1f, 0.25f, 0.5f, 1.0f};
    const std::vector<float> opacities = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    // Few distinct distances, so equal ones turn up often and exercise the rules for runs.
    const std::vector<double> ties = {0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 4.0};

    // Shared by all sequences, so records arrive recycled and stale links or depths from an
    // earlier path would show.
    TestPools pools(16);
    const int sequences = 2000, steps = 50;
    int inserted = 0, refused = 0, clamps = 0;
    for (int s = 0; s < sequences; ++s) {
        GeometryIntersectionMap map(pools.records, pools.matrices, pools.custom_data);
        // Braces evaluate their members from left to right, which gives the random draws a fixed
        // order.
        const RefLimits lim{pick(lengths), pick(thresholds), rng() % 3 == 0 ? 3u : 0u};
        map.set_limits(lim.length, lim.threshold);
        map.set_depth_offset(lim.offset);
        // 3.5 lies within the range of the hits, so some sequences meet the far distance from the
        // start; 1e308 leaves the path open.
        const double start = rng() % 2 ? 1e308 : 3.5;
        map.init(2, start);
        RefPath ref[2];
        ref[0].tfar = ref[1].tfar = start;
        // Half the sequences offer only hits inside the window, as the
        // ray-trace context does; the others anything.
        const bool windowed = rng() % 2;
        for (int k = 0; k < steps; ++k) {
            const unsigned int i = rng() % 2;
            if (rng() % 6 == 0) {
                const double t = rng() % 2 ? pick(ties) : uniform(0.0, 4.0);
                const bool remove = rng() % 2;
                // Map and model receive the same call, and the paths are compared after it, so a
                // difference is reported at the step where it arises.
                map.clamp_path(i, t, remove);
                ref_clamp(ref[i], t, remove);
                ++clamps;
            } else {
                const double t = rng() % 3 ? pick(ties) : uniform(0.0, 4.5);
                // Written as a negated less-than so that a far distance of NaN would also skip the
                // hit.
                if (windowed && !(t < map.get_path(i).m_tfar)) continue;
                const float shading = rng() % 3 ? pick(opacities) : static_cast<float>(uniform(0.0, 1.0));
                const float medium = rng() % 2 ? 1.0f : static_cast<float>(uniform(0.0, 1.0));
                // Of 20 kinds, 14 are thin, 4 have a thickness between 0 and 1, one is NaN and one
                // negative.
                const unsigned int kind = rng() % 20;
                const float thickness = kind < 14 ? 0.0f : kind < 18 ? static_cast<float>(uniform(0.0, 1.0))
                                                  : kind == 18       ? std::nanf("")
                                                                     : -0.5f;
                GeometryIntersection* r = make(map, t, Medium{shading, medium, thickness});
                // Has to follow make, which resets the id. The sum of both counters is unique for
                // each hit and does not change until the outcome is known, so the model's record
                // gets the same number.
                r->set_primitive_id(static_cast<unsigned int>(inserted + refused));
                // Attached to some records only, so that the totals at the end depend on which
                // records were released and not just on how many.
                if (rng() % 4 == 0) r->set_world_matrix_dt(map.new_matrix());
                if (rng() % 4 == 0) r->set_custom_data(map.new_custom_data(16));
                // Repeats the map's rule in float arithmetic; working in double could round
                // differently and break the exact comparison.
                const float local = (thickness > 0.0f || std::isnan(thickness)) ? 1.0f : 1.0f - shading * medium;
                const RefRecord e{static_cast<int>(inserted + refused), t, local, thickness, 0.0f};
                const bool expected = ref_insert(ref[i], e, lim);
                const bool linked = map.insert_intersection(i, r);
                ASSERT_EQ(linked, expected) << "sequence " << s << " step " << k;
                if (linked) {
                    ++inserted;
                } else {
                    ++refused;
                    // Gives back the matrix and custom data together with the record, which giving
                    // back the bare record would not ensure here.
                    map.free_record(r);
                }
            }
            ASSERT_TRUE(same_path(map.get_path(i), ref[i], lim)) << "sequence " << s << " step " << k;
        }
        // What the paths hold is exactly what is out of the pools.
        unsigned int records = 0, matrices = 0;
        for (unsigned int i = 0; i < 2; ++i) {
            // Checks both paths again, since the step check covers just the one that was used and
            // could miss damage to its neighbour.
            ASSERT_TRUE(same_path(map.get_path(i), ref[i], lim)) << "sequence " << s;
            for (const GeometryIntersection* r = map.get_path(i).m_first; r; r = r->get_next()) {
                ++records;
                matrices += r->get_world_matrix_dt() != nullptr;
            }
        }
        // More records out than linked would be a leak; fewer would mean that a linked record had
        // been given back.
        ASSERT_EQ(pools.records_out(), records) << "sequence " << s;
        ASSERT_EQ(pools.matrices_out(), matrices) << "sequence " << s;
    }
    // Each map died at the end of its sequence, so whatever its paths still held has to be back in
    // the pools.
    EXPECT_EQ(pools.records_out(), 0u);
    EXPECT_EQ(pools.matrices_out(), 0u);
    // The sequences reach every rule often.
    std::printf("model: %d linked, %d refused, %d clamps; full %d, opaque %d, appended %d, hidden %d, "
                "nearer opaque %d, cut %d, kept %d\n",
                inserted, refused, clamps, s_rules.full, s_rules.opaque, s_rules.appended, s_rules.hidden,
                s_rules.nearer_opaque, s_rules.cut, s_rules.kept);
    // Guards the test itself: if a change to the random ranges made a rule rare, the comparison
    // would still pass while proving little.
    for (int count : {refused, clamps, s_rules.full, s_rules.opaque, s_rules.appended, s_rules.hidden,
                      s_rules.nearer_opaque, s_rules.cut, s_rules.kept})
        EXPECT_GT(count, 500);
}
