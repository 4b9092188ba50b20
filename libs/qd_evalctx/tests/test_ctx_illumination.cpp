/*
 * Tests the per-light sample caches that an illumination object owns. Samples are added in any
 * order, cook() sorts them by distance, and iterators then find their start by moving a cursor
 * which the cache remembers between lookups. Also covered are clearing, copying, moving and the
 * text dump.
 */
#include "qd_evalctx/ctx_illumination.h"

#include "qd_base/testing/core_log_capture.h"

#include <gtest/gtest.h>

namespace {

// The pdf is tied to the distance, so a sort that moved only the z values would be noticed.
void add(CtxIlluminationCache& cache, const double& z)
{
    LightSample s;
    s.z = z;
    s.pdf = 2.0 * z;
    cache.get_samples().add(s);
}

TEST(CtxIlluminationCache, CookSortsAndIteratorsWalkFromTheCursor)
{
    CtxIllumination illumination(2);
    EXPECT_EQ(illumination.get_light_count(), 2u);
    CtxIlluminationCache& cache = illumination.get_light_cache(1);
    EXPECT_TRUE(cache.is_dirty());
    cache.cook();  // empty: only the flag and the cursor
    EXPECT_FALSE(cache.is_dirty());
    // An empty cache gives the index -1, which differs from the sample count returned when every
    // sample lies nearer than the start.
    EXPECT_EQ(cache.get_iterator(0.0, 1.0).index, -1);

    for (double z : {3.0, 1.0, 2.0}) add(cache, z);
    cache.cook();
    EXPECT_EQ(cache.get_samples()[0].z, 1.0);
    // The sample at z = 3 brought its pdf of 2 x 3 = 6 along.
    EXPECT_EQ(cache.get_samples()[2].pdf, 6.0);
    // With samples at 1, 2 and 3, start is the first index whose z is not below z_begin. The steps
    // share one cursor, so their order matters: 2.0 is reached from cursor 0 and stays there,
    // while 3.0 is reached from cursor 2, whose sample is not beyond 3.0, and stays on 2.
    struct Case {
        double z_begin;
        int32_t start;
        unsigned int cursor;
    } steps[] = {
        {2.5, 2, 1},   // forwards: the cursor stays on the last sample below
        {0.0, 0, 0},   // backwards from there
        {2.0, 1, 0},   // at a sample's distance: the one below holds the cursor
        {9.0, 3, 2},   // beyond every sample: the count
        {3.0, 2, 2},
    };
    for (const Case& s : steps) {
        const CtxIlluminationCache::Iterator it = cache.get_iterator(s.z_begin, 10.0);
        EXPECT_EQ(it.index, s.start) << s.z_begin;
        EXPECT_EQ(it.cache, &cache);
        EXPECT_EQ(it.z_end, 10.0);
        EXPECT_EQ(cache.get_cursor(), s.cursor) << s.z_begin;
    }

    const unsigned long long size = illumination.get_memory_size();
    // A lower bound only, since an array may reserve room for more than three samples.
    EXPECT_GE(size, sizeof(CtxIllumination) + 3 * sizeof(LightSample));
    illumination.clear();
    EXPECT_TRUE(cache.is_dirty());
    EXPECT_EQ(cache.get_samples().get_count(), 0u);
    EXPECT_EQ(illumination.get_memory_size(), size);  // arrays kept
}

// Copying takes the samples and the cooked state. Moving replaces the target's contents and leaves
// the source empty, which is why reading b and a after std::move is meaningful here.
TEST(CtxIlluminationCache, CopiesAndMoves)
{
    CtxIllumination illumination(2);
    CtxIlluminationCache& a = illumination.get_light_cache(0);
    CtxIlluminationCache& b = illumination.get_light_cache(1);
    add(a, 4.0);
    a.cook();
    b = a;
    EXPECT_EQ(b.get_samples().get_count(), 1u);
    EXPECT_FALSE(b.is_dirty());
    add(b, 5.0);
    a = std::move(b);
    // Two samples, not three: the one that a held before is replaced, not kept beside the moved
    // ones.
    EXPECT_EQ(a.get_samples().get_count(), 2u);
    EXPECT_EQ(b.get_samples().get_count(), 0u);
    CtxIlluminationCache moved(std::move(a));
    EXPECT_EQ(moved.get_samples().get_count(), 2u);
    EXPECT_EQ(a.get_samples().get_count(), 0u);
}

TEST(CtxIlluminationCache, DumpAtInfoLevelOnly)
{
    CtxIllumination illumination(1);
    CtxIlluminationCache& cache = illumination.get_light_cache(0);
    LightSample s;
    s.z = 1.5;
    s.d = RUzuzVec3<double>(0, 1, 0);
    s.c = RUzuzVec3<float>(0.5f, 0.25f, 1.0f);
    s.pdf = 0.125;
    cache.get_samples().add(s);
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    cache.dump();
    EXPECT_EQ(log.get_count(), 0u);
    // The level belongs to the process-wide handler, which dump() consults when it is called.
    CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_INFO);
    cache.dump();
    // Asserted rather than expected, because the next check reads the first entry.
    ASSERT_EQ(log.get_count(), 1u);
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_INFO)[0],
              CoreString("0: z=1.5 d=(0, 1, 0) c=(0.5, 0.25, 1) o=(0, 0, 0) pdf=0.125\n"));
}

}  // namespace
