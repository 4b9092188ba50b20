/*
 * Tests the motion blur settings and the process-wide slot table in which configurations are
 * registered. A configuration is packed into a key, the key is inserted into a reference-counted
 * slot, and init() then enables blur only if it finds that slot and the shutter time is usable.
 * Once enabled, the object converts between absolute, relative and shutter-local time and assigns
 * motion samples to rays. Tests that touch the table run in a fixture that separates them from
 * slots left by others.
 */
#include "qd_evalctx/ctx_motion_blur.h"

#include "qd_appcore/testing/app_test_app.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_geom/geometry_raytrace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

typedef CtxMotionBlur MB;

// The slot table is process-wide and never shrinks below one trailing free
// slot, so earlier tests leave slots behind. Each test first fills every free
// slot with a key no configuration makes (low bits 3) and works above them:
// from m_base up the table then behaves as a fresh one. The test's users and
// the fillers are dropped again afterwards.
class MotionBlurSlots : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A separate application, so that the evaluation stops caused by the fillers do not count
        // in m_app.
        AppTestApp filler_app;
        // Steps of 4 leave the two low bits at 3 and give every filler its own key. A repeated key
        // would only add a reference and leave the free slot free, and the loop would not end.
        for (unsigned int filler = 0x80000003u; has_free_slot(); filler += 4u)
            m_fillers.push_back(MB::insert_key(filler_app, filler));
        m_base = MB::get_slot_count();
    }
    void TearDown() override
    {
        // A key may have been inserted several times, so each slot is released until its count is
        // 0. Removing does not shorten the table, which keeps the indices valid during the loop.
        for (unsigned int i = m_base; i < MB::get_slot_count(); ++i)
            while (MB::get_slot(i).ref_count != 0) MB::remove_slot_key(i);
        for (const unsigned int index : m_fillers) MB::remove_slot_key(index);
    }
    // A slot is free when its reference count is 0. The key is not enough to tell, since 0 is also
    // what a cleared slot holds.
    static bool has_free_slot()
    {
        for (unsigned int i = 0; i < MB::get_slot_count(); ++i)
            if (MB::get_slot(i).ref_count == 0) return true;
        return false;
    }
    // Slot i of a fresh table.
    unsigned int at(const unsigned int& i) const { return m_base + i; }

    AppTestApp m_app;
    unsigned int m_base = 0;
    std::vector<unsigned int> m_fillers;
};

// The key holds the length in the upper 16 bits, the sample count in 14 bits and the direction
// plus 1 in the lowest two. A length of 0.5 gives 0.5 x 65535 = 32767.5, cut to 32767. Lengths are
// clamped to 0..1 and directions to -1..1, NaN becomes length 0, and a count of 16385 wraps to 1
// because only 14 bits are kept.
TEST(MotionBlurKey, PacksDirectionCountAndClampedLength)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        unsigned int count;
        int direction;
        double length;
        unsigned int key;
    } cases[] = {
        {4, 0, 0.5, (32767u << 16) | (4u << 2) | 1u},
        {4, 0, 2.0, (65535u << 16) | (4u << 2) | 1u},
        {4, 0, 1.0, (65535u << 16) | (4u << 2) | 1u},
        {4, 0, -1.0, (4u << 2) | 1u},
        {16385, 1, 0.0, (1u << 2) | 2u},
        {2, -1, 0.0, 2u << 2},
        {2, -7, 0.0, 2u << 2},
        {2, 9, 0.0, (2u << 2) | 2u},
        {2, 0, 1e300, (65535u << 16) | (2u << 2) | 1u},
        {2, 0, inf, (65535u << 16) | (2u << 2) | 1u},
        {2, 0, nan, (2u << 2) | 1u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MB::make_key(c.count, static_cast<MB::DirectionMode>(c.direction), c.length), c.key)
            << c.count << " " << c.direction << " " << c.length;
}

// Inserting a registered key only adds a reference, and the slot is cleared when the last one is
// removed. An unknown key gives s_no_slot and an index past the table gives key 0, both without
// changing anything.
TEST_F(MotionBlurSlots, InsertTwiceAndRemoveClearsTheSlot)
{
    EXPECT_EQ(MB::insert_key(m_app, 77), at(0));
    EXPECT_EQ(MB::insert_key(m_app, 77), at(0));
    EXPECT_EQ(MB::get_slot(at(0)).ref_count, 2u);
    EXPECT_EQ(MB::remove_key(77), at(0));
    EXPECT_EQ(MB::get_slot(at(0)).key, 77u);
    EXPECT_EQ(MB::get_slot(at(0)).ref_count, 1u);
    EXPECT_EQ(MB::remove_key(77), at(0));
    EXPECT_EQ(MB::get_slot(at(0)).key, 0u);
    EXPECT_EQ(MB::get_slot(at(0)).ref_count, 0u);
    EXPECT_EQ(MB::remove_key(12345), MB::s_no_slot);
    EXPECT_EQ(MB::remove_slot_key(at(5)), 0u);
    EXPECT_EQ(MB::get_slot_count(), at(1));
    EXPECT_EQ(m_app.get_stop_evaluation_count(), 1u);  // only the append
}

// Reusing a free slot neither grows the table nor stops the evaluation: the count of 3 comes from
// the three appends alone.
TEST_F(MotionBlurSlots, FreedSlotIsReusedWithoutTrim)
{
    EXPECT_EQ(MB::insert_key(m_app, 1), at(0));
    EXPECT_EQ(MB::insert_key(m_app, 2), at(1));
    EXPECT_EQ(MB::insert_key(m_app, 3), at(2));
    EXPECT_EQ(m_app.get_stop_evaluation_count(), 3u);
    EXPECT_EQ(MB::remove_slot_key(at(1)), 2u);
    MB::remove_key(3);
    // The highest free slot before any match.
    EXPECT_EQ(MB::insert_key(m_app, 4), at(2));
    EXPECT_EQ(MB::get_slot_count(), at(3));
    // Key 1 is still registered, so its own slot gains a reference although the slot at 1 is free.
    EXPECT_EQ(MB::insert_key(m_app, 1), at(0));
    EXPECT_EQ(MB::get_slot(at(0)).ref_count, 2u);
    EXPECT_EQ(m_app.get_stop_evaluation_count(), 3u);
}

// Removing keys leaves the table's length alone; it is the later insert of an existing key that
// trims. Slots 1 to 3 are free at that point, one of them is kept, and the count falls from 4 to 2
// above the base.
TEST_F(MotionBlurSlots, TrailingFreeSlotsAreTrimmedToOne)
{
    for (unsigned int key = 1; key <= 4; ++key) MB::insert_key(m_app, key);
    MB::remove_key(2);
    MB::remove_key(3);
    MB::remove_key(4);
    const unsigned int stops = m_app.get_stop_evaluation_count();
    EXPECT_EQ(MB::insert_key(m_app, 1), at(0));
    EXPECT_EQ(MB::get_slot(at(0)).ref_count, 2u);
    // Shortening the table stops the evaluation once, just as appending does.
    EXPECT_EQ(m_app.get_stop_evaluation_count(), stops + 1);
    EXPECT_EQ(MB::get_slot_count(), at(2));
    EXPECT_EQ(MB::get_slot_index(2), MB::s_no_slot);
    EXPECT_EQ(MB::get_slot(at(1)).ref_count, 0u);
}

// init() only looks a configuration up and never registers it, so the key must have been inserted
// beforehand. Without a slot the object stays disabled and reports the missing configuration.
TEST_F(MotionBlurSlots, UnregisteredConfigurationWarnsAndStaysDisabled)
{
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    MB mb;
    mb.init(8, MB::DIRECTION_CENTERED, 0.5, 0.0, 24.0);
    EXPECT_TRUE(mb.is_disabled());
    EXPECT_EQ(mb.get_key(), 0u);
    EXPECT_EQ(mb.get_slot_index(), MB::s_no_slot);
    ASSERT_EQ(log.get_count(), 1u);
    EXPECT_EQ(log.get_entries()[0].level, CoreLogHandler::LEVEL_WARNING);
    EXPECT_EQ(log.get_texts()[0],
              CoreString("CtxMotionBlur: no slot has been found for the following configuration: samples=8, "
                         "direction=0, length=0.5\n"));

    // One sample: silent with a slot, the warning without.
    log.clear();
    // A single sample has no interval to blur over. Even with a slot the object stays disabled and
    // its key 0, but the slot index is still recorded.
    MB::insert_key(m_app, MB::make_key(1, MB::DIRECTION_FORWARD, 0.5));
    mb.init(1, MB::DIRECTION_FORWARD, 0.5, 0.0, 24.0);
    EXPECT_EQ(log.get_count(), 0u);
    EXPECT_EQ(mb.get_slot_index(), at(0));
    EXPECT_EQ(mb.get_key(), 0u);
    mb.init(1, MB::DIRECTION_BACKWARD, 0.5, 0.0, 24.0);
    EXPECT_EQ(log.get_count(), 1u);

    // Below warning level nothing is written.
    log.clear();
    CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
    mb.init(8, MB::DIRECTION_CENTERED, 0.5, 0.0, 24.0);
    EXPECT_EQ(log.get_count(), 0u);
}

// Every configuration is registered here, so it is the shutter duration, length / fps, that keeps
// blur off. The last case has finite inputs, but 1e300 / 1e-300 overflows to infinity.
TEST_F(MotionBlurSlots, UnusableRateOrLengthStaysDisabledWithTheWarning)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double length;
        double fps;
    } cases[] = {{0.5, 0.0}, {0.5, -25.0}, {0.5, nan}, {0.5, inf}, {inf, 25.0}, {nan, 25.0}, {1e300, 1e-300}};
    for (const Case& c : cases) {
        // The first four cases share one key and therefore one slot with four references, which
        // TearDown() releases one by one.
        MB::insert_key(m_app, MB::make_key(3, MB::DIRECTION_FORWARD, c.length));
        // Created after the insert, so that only messages from init() are counted.
        CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
        MB mb;
        mb.init(3, MB::DIRECTION_FORWARD, c.length, 1.0, c.fps);
        EXPECT_TRUE(mb.is_disabled()) << c.length << " " << c.fps;
        EXPECT_EQ(log.get_count(), 1u) << c.length << " " << c.fps;
        EXPECT_EQ(mb.get_frame_duration(), 0.0);
    }
}

// Half a frame at 25 frames per second keeps the shutter open for 0.5 / 25 = 0.02. Three samples
// divide that into two spans of 0.01. Sample times are relative to the evaluation time of 10,
// whereas the frame begin and end are absolute.
TEST_F(MotionBlurSlots, ForwardShutterTimesAndConversions)
{
    const unsigned int key = MB::make_key(3, MB::DIRECTION_FORWARD, 0.5);
    EXPECT_EQ(MB::insert_key(m_app, key), at(0));
    MB mb;
    mb.init(3, MB::DIRECTION_FORWARD, 0.5, 10.0, 25.0);
    ASSERT_TRUE(mb.is_enabled());
    EXPECT_EQ(mb.get_key(), key);
    EXPECT_EQ(mb.get_slot_index(), at(0));
    EXPECT_EQ(mb.get_sample_count(), 3u);
    EXPECT_DOUBLE_EQ(mb.get_time_sampling().get_sample_time(0), 0.0);
    EXPECT_DOUBLE_EQ(mb.get_time_sampling().get_sample_time(1), 0.01);
    EXPECT_DOUBLE_EQ(mb.get_time_sampling().get_sample_time(2), 0.02);
    EXPECT_DOUBLE_EQ(mb.get_frame_duration(), 0.02);
    EXPECT_DOUBLE_EQ(mb.local_to_delta_time(0.5), 0.01);
    EXPECT_DOUBLE_EQ(mb.get_frame_begin(), 10.0);
    EXPECT_DOUBLE_EQ(mb.get_frame_end(), 10.02);
    EXPECT_DOUBLE_EQ(mb.get_span_duration(), 0.01);

    // Each conversion is checked against its inverse, including both ends of the shutter.
    for (double local : {0.0, 0.25, 0.5, 1.0}) {
        EXPECT_NEAR(mb.abs_to_local_time(mb.local_to_abs_time(local)), local, 1e-12);
        EXPECT_NEAR(mb.delta_to_local_time(mb.local_to_delta_time(local)), local, 1e-12);
        EXPECT_NEAR(mb.time_to_weight(mb.weight_to_time(local)), local, 1e-12);
        const double abs = mb.local_to_abs_time(local);
        EXPECT_DOUBLE_EQ(mb.delta_to_abs_time(mb.abs_to_delta_time(abs)), abs);
    }
    // Start values that no valid result has, so an output left unwritten would fail the checks.
    unsigned int span = 9;
    double fraction = -1.0;
    // Takes an absolute time: 10.015 is 0.015 into the shutter, halfway through the second span.
    mb.get_time_span(10.015, span, fraction);
    EXPECT_EQ(span, 1u);
    EXPECT_NEAR(fraction, 0.5, 1e-9);
    // Takes a shutter-local time: 0.25 of 0.02 is 0.005, the middle of the first span.
    mb.get_local_time_span(0.25, span, fraction);
    EXPECT_EQ(span, 0u);
    EXPECT_NEAR(fraction, 0.5, 1e-9);

    // The copy has its own state, so disabling the original afterwards does not affect it.
    MB copy(mb);
    mb.disable();
    EXPECT_TRUE(mb.is_disabled());
    EXPECT_EQ(mb.get_key(), 0u);
    EXPECT_EQ(mb.get_slot_index(), at(0));  // kept by disable
    EXPECT_TRUE(copy.is_enabled());
    EXPECT_EQ(copy.get_key(), key);
}

// A full frame at 20 frames per second lasts 0.05. Backward, it ends at the evaluation time, from
// 1.95 to 2; centered, it reaches 0.025 to either side.
TEST_F(MotionBlurSlots, CenteredAndBackwardIntervalsAndTheApplicationForm)
{
    m_app.set_motion_blur_sample_count(5);
    m_app.set_motion_blur_direction(-1);
    m_app.set_motion_blur_length(1.0);
    m_app.set_evaluation_time(2.0);
    MB::insert_key(m_app, MB::make_key(5, MB::DIRECTION_BACKWARD, 1.0));
    MB::insert_key(m_app, MB::make_key(5, MB::DIRECTION_CENTERED, 1.0));
    MB mb;
    // This form reads sample count, direction, length and evaluation time from the application;
    // only the frame rate is passed in.
    mb.init(m_app, 20.0);
    ASSERT_TRUE(mb.is_enabled());
    EXPECT_DOUBLE_EQ(mb.get_frame_begin(), 1.95);
    EXPECT_DOUBLE_EQ(mb.get_frame_end(), 2.0);
    mb.init(5, MB::DIRECTION_CENTERED, 1.0, 0.0, 20.0);
    EXPECT_DOUBLE_EQ(mb.get_time_sampling().get_start_time(), -0.025);
    EXPECT_DOUBLE_EQ(mb.get_time_sampling().get_end_time(), 0.025);
}

TEST_F(MotionBlurSlots, RaySampleIndexIsTheEndOfTheSpanInItsFirstHalf)
{
    MB::insert_key(m_app, MB::make_key(3, MB::DIRECTION_FORWARD, 0.5));
    MB mb;
    mb.init(3, MB::DIRECTION_FORWARD, 0.5, 0.0, 25.0);
    // The context refers to these arrays and gets one result per ray, so the sample array needs at
    // least as many entries as there are rays.
    RUzuzRay rays[3];
    GeometryMotionBlurSample samples[3];
    rays[0].set_time(0.0125);  // span 1 at 0.25
    rays[1].set_time(0.0175);  // span 1 at 0.75
    rays[2].set_time(0.005);   // span 0 at 0.5
    GeometryRaytraceData data;
    data.m_world_rays = rays;
    data.m_ray_count = 3;
    data.get_ctx().m_motion_samples = samples;
    mb.init_raytrace_ctx(data.get_ctx());
    // The span comes from the ray's time over the span length: 0.0125 / 0.01 = 1.25, which is span
    // 1 with the fraction 0.25.
    EXPECT_EQ(samples[0].m_span_index, 1u);
    EXPECT_NEAR(samples[0].m_fraction, 0.25, 1e-9);
    EXPECT_EQ(samples[0].m_sample_index, 2u);
    EXPECT_DOUBLE_EQ(samples[0].m_time, 0.02);
    EXPECT_EQ(samples[1].m_sample_index, 1u);
    EXPECT_DOUBLE_EQ(samples[1].m_time, 0.01);
    EXPECT_EQ(samples[2].m_sample_index, 1u);

    // A closed shutter leaves every ray at time 0 of sample 0.
    mb.disable();
    // The entries still hold the results from above, so the zeros show that a disabled object
    // writes the samples rather than skipping them.
    mb.init_raytrace_ctx(data.get_ctx());
    EXPECT_EQ(samples[0].m_sample_index, 0u);
    EXPECT_EQ(samples[0].m_time, 0.0);
}

}  // namespace
