// The wrapper's time mappings (animation and deformation): hold and loop,
// the 0.001 edges, empty ranges, frame offsets, limited ranges and the
// moving flag, against a table and against the steps computed in long
// double at random times.

#include <cmath>
#include <random>

#include "abc_tools_wrapper_test_support.h"
#include "qd_of/of_time.h"

using namespace abc_tools_test;

namespace {

// The mapping's steps, in long double.
long double oracle(long double time, long double start, long double end, bool loop, long double spf, int offset,
                   bool& moving)
{
    // An empty range has to be handled first: it returns before the fmod calls, whose divisor
    // would be almost zero, and before any write to moving, so the caller's flag stays as it was.
    // The range 1.0 to 1.0005 is 0.0005 long and answers 1.0 at every time.
    if (std::fabs(start - end) <= 0.001L) return start;
    // A positive offset moves the lookup back in time: offset 10 at 24 frames per second turns 5.0
    // into 5.0 - 0.41667 = 4.58333.
    const long double t = time - offset * spf;
    if (start - t > 0.001L) {
        if (loop) {
            moving = true;
            // fmod keeps the sign of its first argument, so a time before the start gives a
            // negative remainder that needs one more length added. With the range 1 to 2 and t =
            // 0.25, r is -0.75 and the result is -0.75 + 1 + 1 = 1.25.
            const long double r = std::fmod(t - start, end - start);
            return r < -0.001L ? r + start + (end - start) : r + start;
        }
        // A held start counts as moving only if the next frame reaches the range. Two frames
        // before 1.0, t + spf is 0.9583, below 0.999, so the flag is false.
        moving = t + spf > start - 0.001L;
        return start;
    }
    // Times within 0.001 below the end already count as the end, so 1.9995 holds at 2.0. The start
    // has no such snapping: 0.9995 passes through unchanged.
    if (t - end > 0.001L || std::fabs(t - end) <= 0.001L) {
        moving = true;
        if (loop) return std::fmod(t - start, end - start) + start;
        // The mirror of the start's test: the previous frame must still have been in the range. At
        // 2.01 it was at 1.9683, below 2.001, so true; two frames after the end it was at 2.0417,
        // so false.
        moving = end + 0.001L > t - spf;
        return end;
    }
    moving = true;
    return t;
}

class WrapperTimeTest : public WrapperTest {
protected:
    void SetUp() override
    {
        WrapperTest::SetUp();
        app.get_factory().get_time().set_fps(24.0);
        object = &add("mesh", "GeometryAbcMesh");
        wrapper = &wrapper_of(*object);
    }
    // Sets one mapping's range (file or limited, in frames) and behaviour.
    void configure(const bool& deformation, const bool& loop, const double& start, const double& end,
                   const bool& limited, const int32_t& offset)
    {
        attr(*object, deformation ? "deformation_behavior" : "animation_behavior").set_long(loop ? 1 : 0);
        wrapper->set_frame_offset(offset);
        if (deformation) {
            wrapper->set_file_deformation_start_time(start);
            wrapper->set_file_deformation_end_time(end);
            // Both ranges describe the same span, the file's in seconds and the limited one in
            // frames (1.0 to 2.0 becomes 24 to 48), so one expected value serves with the limit on
            // or off. The factor 24 must match the rate set in SetUp.
            wrapper->set_deformation_limited(limited);
            wrapper->set_deformation_range(RUzuzVec2<double>(start * 24.0, end * 24.0));
        } else {
            wrapper->set_file_animation_start_time(start);
            wrapper->set_file_animation_end_time(end);
            wrapper->set_animation_limited(limited);
            wrapper->set_animation_range(RUzuzVec2<double>(start * 24.0, end * 24.0));
        }
    }
    double map(const bool& deformation, const double& time, bool& moving) const
    {
        return deformation ? wrapper->get_time_in_deformation(time, moving) : wrapper->get_time_in_animation(time, moving);
    }

    OfObject* object = nullptr;
    TestWrapper* wrapper = nullptr;
};

TEST_F(WrapperTimeTest, MappingsFollowHoldLoopEdgesAndOffsets)
{
    const double spf = 1.0 / 24.0;
    struct Case {
        const char* name;
        bool loop;
        double start, end;
        int32_t offset;
        double time;
        double expected;
        int moving;  // -1: left as it was
    };
    const Case cases[] = {
        {"inside", false, 1.0, 2.0, 0, 1.5, 1.5, 1},
        {"hold, the frame before the start reaches it", false, 1.0, 2.0, 0, 1.0 - spf + 0.0005, 1.0, 1},
        {"hold, two frames before", false, 1.0, 2.0, 0, 1.0 - 2 * spf, 1.0, 0},
        {"hold, within 0.001 before the start is inside", false, 1.0, 2.0, 0, 0.9995, 0.9995, 1},
        {"hold, within 0.001 of the end is the end", false, 1.0, 2.0, 0, 1.9995, 2.0, 1},
        {"hold, just after the end", false, 1.0, 2.0, 0, 2.01, 2.0, 1},
        {"hold, two frames after the end", false, 1.0, 2.0, 0, 2.0 + 2 * spf, 2.0, 0},
        {"loop, before", true, 1.0, 2.0, 0, 0.25, 1.25, 1},
        {"loop, after", true, 1.0, 2.0, 0, 3.5, 1.5, 1},
        {"loop, at the end", true, 1.0, 2.0, 0, 2.0, 1.0, 1},
        {"empty range", false, 1.0, 1.0005, 0, 7.0, 1.0, -1},
        {"empty range, loop", true, 1.0, 1.0005, 0, -3.0, 1.0, -1},
        {"frame offset 10", false, 0.0, 10.0, 10, 5.0, 5.0 - 10.0 / 24.0, 1},
    };
    for (const bool deformation : {false, true}) {
        for (const bool limited : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (deformation ? ", deformation" : ", animation") +
                             (limited ? ", limited" : ""));
                configure(deformation, c.loop, c.start, c.end, limited, c.offset);
                // Starting from both flag values shows that the mapping really writes the flag,
                // and that an empty range (-1) leaves either value alone.
                for (const bool before : {false, true}) {
                    bool moving = before;
                    EXPECT_NEAR(map(deformation, c.time, moving), c.expected, 1e-12);
                    EXPECT_EQ(moving, c.moving < 0 ? before : c.moving == 1);
                }
            }
        }
    }
}

TEST_F(WrapperTimeTest, MappingsAgreeWithTheStepsAtRandomTimes)
{
    // The fixed seed repeats the same sequence, so the round number printed on failure is enough
    // to find the case again.
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> time(-5.0, 8.0), frames(-30.0, 80.0);
    const long double spf = 1.0L / 24.0L;
    for (int k = 0; k < 10000; ++k) {
        // The three low bits of k pick the mode, so eight consecutive rounds cover all
        // combinations of mapping, behaviour and limit.
        const bool deformation = k % 2 == 1, loop = (k / 2) % 2 == 1, limited = (k / 4) % 2 == 1;
        // Every seventh round gets a length of 0.0004, under the 0.001 limit, to reach the empty
        // range; fabs keeps the end from falling before the start in the others.
        const double a = frames(random) / 24.0, b = a + (k % 7 == 0 ? 0.0004 : std::fabs(frames(random)) / 24.0);
        const int32_t offset = static_cast<int32_t>(k % 21) - 10;
        configure(deformation, loop, a, b, limited, offset);
        const double t = time(random);
        bool moving = false, expected_moving = false;
        const double mapped = map(deformation, t, moving);
        // The limited range goes through frames and back; the oracle starts
        // from the ends the wrapper computes.
        const long double start = limited ? (long double)(a * 24.0 / 24.0) : a;
        const long double end = limited ? (long double)(b * 24.0 / 24.0) : b;
        const long double expected = oracle(t, start, end, loop, spf, offset, expected_moving);
        ASSERT_NEAR(mapped, (double)expected, 1e-9) << k;
        ASSERT_EQ(moving, expected_moving) << k;
    }
}

}  // namespace
