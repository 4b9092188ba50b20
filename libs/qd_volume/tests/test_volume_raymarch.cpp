// The step settings, footprint stepping and the runaway-march report shared
// by the ray-marched volumes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_modules/module_object.h"
#include "qd_modules/module_scene_object.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_volume/volume_geometry/volume_raymarch.h"
#include "volume_ray_batch.h"

namespace {

// Checks the numbers that a march through a volume rests on, from the quality settings to the
// report on a march that does not end. The quality and step setters refresh a cached step per ray
// type, and the batch step divides the cached step of the first ray by the fragment factor. In the
// stepper, init fixes the step rule, first puts a sample at the start of an interval, advance
// moves on from it, and place jumps straight to a sample. Those results are compared with a list
// of grid points made by plain stepping.
typedef RUzuzVec3<double> D3;

VolumeRaymarchSettings settings_with(const double& reference, const double& min_step)
{
    // Writes the fields directly and so leaves the cached steps uncomputed. A test that reads
    // m_step or a batch step has to call a setter first.
    VolumeRaymarchSettings s;
    s.m_reference_length = reference;
    s.m_min_raytrace_step = min_step;
    return s;
}

TEST(VolumeRaymarchSettings, StepRuleCapsTheDivisorAndFallsBackOnTheReferenceLength)
{
    const VolumeRaymarchSettings s = settings_with(10.0, 1.0);
    // The step is the minimum step divided by the quality, with the quality capped at 50: 100
    // gives 1 / 50 = 0.02. It never exceeds the reference length 10: quality 0.05 would give 20
    // and is cut to 10. Zero and negative qualities give 10 as well.
    const struct {
        double quality;
        double step;
    } rows[] = {{1.0, 1.0}, {4.0, 0.25}, {100.0, 0.02}, {50.0, 0.02}, {0.05, 10.0}, {0.1, 10.0}, {0.0, 10.0}, {-2.0, 10.0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.quality);
        EXPECT_DOUBLE_EQ(s.compute_step(row.quality), row.step);
    }
}

TEST(VolumeRaymarchSettings, SettersKeepTheCachedStepsOfEveryType)
{
    VolumeRaymarchSettings s = settings_with(10.0, 0.0);
    s.set_raytrace_quality(2.0);
    s.set_min_raytrace_step(0.0);  // never below R x 0.0001
    EXPECT_DOUBLE_EQ(s.m_min_raytrace_step, 0.001);
    // The raised minimum 0.001 divided by quality 2 gives 0.0005 for each type.
    for (double step : s.m_step) EXPECT_DOUBLE_EQ(step, 0.0005);

    // A sample count sets the minimum step to the reference length divided by the count: 10 / 4 =
    // 2.5. Count 0 is treated as 1, which avoids a division by zero.
    const struct {
        unsigned count;
        double min_step;
    } counts[] = {{0, 10.0}, {1, 10.0}, {2, 5.0}, {4, 2.5}};
    for (const auto& row : counts) {
        SCOPED_TRACE(row.count);
        s.set_raytrace_sample_count(row.count);
        EXPECT_DOUBLE_EQ(s.m_min_raytrace_step, row.min_step);
        // The quality of 2 set earlier stays in force, so count 4 leaves a cached step of 2.5 / 2
        // = 1.25.
        for (double step : s.m_step) EXPECT_DOUBLE_EQ(step, s.compute_step(2.0));
    }

    s.set_min_raytrace_step(1.0);
    // The setter without a type writes each entry, so the setting for a single type has to come
    // after it. Shadow is entry 1 and gets 1 / 4 = 0.25, while the others keep 1 / 2 = 0.5.
    s.set_raytrace_quality(RUzuzRay::TYPE_SHADOW, 4.0);
    for (unsigned i = 0; i < VOLUME_RAY_TYPE_COUNT; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(s.m_raytrace_quality[i], i == 1 ? 4.0 : 2.0);
        EXPECT_DOUBLE_EQ(s.m_step[i], i == 1 ? 0.25 : 0.5);
    }

    s.set_ray_diff_multiplier(3.0);
    s.set_ray_diff_multiplier(RUzuzRay::TYPE_BAKING, 0.5);
    for (unsigned i = 0; i < VOLUME_RAY_TYPE_COUNT; ++i) EXPECT_EQ(s.m_ray_diff_multiplier[i], i == 7 ? 0.5 : 3.0);
    EXPECT_EQ(s.m_step[1], 0.25);  // multipliers leave the steps alone

    // A later reference length leaves the cached steps until the next setter.
    s.m_reference_length = 100.0;
    EXPECT_DOUBLE_EQ(s.m_step[0], 0.5);
    // This call does recompute, yet entry 0 stays at 1 / 2: the reference length is only an upper
    // limit here, and the stored minimum step does not follow it. Entry 1 changes from 0.25 to 0.5
    // because the shadow quality is overwritten.
    s.set_raytrace_quality(2.0);
    EXPECT_DOUBLE_EQ(s.m_step[0], 0.5);
    EXPECT_DOUBLE_EQ(s.m_step[1], 0.5);
}

TEST(VolumeRaymarchSettings, TypesOutsideTheArraysChangeNothingAndReadEntryZero)
{
    VolumeRaymarchSettings s = settings_with(10.0, 1.0);
    s.set_raytrace_quality(1.0);
    // The camera type is entry 0. Its own quality gives it a step of 0.25 against 1 for the
    // others, so a fallback to entry 0 can be told from one to another entry.
    s.set_raytrace_quality(RUzuzRay::TYPE_CAMERA, 4.0);
    s.set_ray_diff_multiplier(RUzuzRay::TYPE_CAMERA, 2.0);
    const VolumeRaymarchSettings before = s;
    // 8 is the first value past the last entry, and the largest unsigned would be read as -1 if it
    // were turned into a signed int.
    for (const unsigned value : {8u, 9u, 0xFFFFFFFFu}) {
        const RUzuzRay::Type type = static_cast<RUzuzRay::Type>(value);
        s.set_raytrace_quality(type, 100.0);
        s.set_ray_diff_multiplier(type, 100.0);
        for (unsigned i = 0; i < VOLUME_RAY_TYPE_COUNT; ++i) {
            EXPECT_EQ(s.m_raytrace_quality[i], before.m_raytrace_quality[i]);
            EXPECT_EQ(s.m_step[i], before.m_step[i]);
            EXPECT_EQ(s.m_ray_diff_multiplier[i], before.m_ray_diff_multiplier[i]);
        }
        // Setters ignore such a type, while readers turn it into index 0 and so return the
        // camera's step and multiplier.
        EXPECT_EQ(volume_ray_type_index(type), 0u);
        EXPECT_EQ(s.get_batch_step(type, 1.0), 0.25);
        EXPECT_EQ(s.get_batch_multiplier(type), 2.0);
    }
}

TEST(VolumeRaymarchSettings, BatchStepComesFromTheFirstRayAndTheFragmentFactor)
{
    VolumeRaymarchSettings s = settings_with(10.0, 1.0);
    s.set_raytrace_quality(1.0);
    s.set_raytrace_quality(RUzuzRay::TYPE_GI, 4.0);  // P = 0.25
    // The step is P / k as long as P is below R x k: 0.25 / 0.5 = 0.5. At k = 0.01 the quotient
    // would be 25, and the reference length 10 is used instead. Type 12 has no entry and reads the
    // camera's P = 1, giving 1 / 2 = 0.5.
    const struct {
        RUzuzRay::Type type;
        double k;
        double step;
    } rows[] = {
        {RUzuzRay::TYPE_GI, 1.0, 0.25},
        {RUzuzRay::TYPE_GI, 0.5, 0.5},
        {RUzuzRay::TYPE_GI, 0.025, 10.0},  // P >= R x k: the reference length
        {RUzuzRay::TYPE_GI, 0.01, 10.0},
        {RUzuzRay::TYPE_CAMERA, 2.0, 0.5},
        {static_cast<RUzuzRay::Type>(12), 2.0, 0.5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.k);
        VolumeRayBatch batch(row.k);
        VolumeTestRay first;
        first.direction = D3(0, 0, 1);
        first.type = row.type;
        VolumeTestRay second = first;
        // The second ray's type has a cached step of 1. In the first row, taking it from this ray
        // would give 1 and not 0.25.
        second.type = RUzuzRay::TYPE_SHADOW;
        batch.add(first);
        batch.add(second);
        EXPECT_DOUBLE_EQ(volume_batch_step(s, batch.ctx(), batch.shader()), row.step);
    }
}

TEST(VolumeRaymarchCeil, RoundsUpThroughSixtyFourBitsAndLeavesTheRestAlone)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 4503599627370495.5 lies just below 2^52, the last range in which doubles still have halves.
    // 9.3e18 no longer fits a signed 64-bit integer, whose limit is about 9.22e18, so it must
    // bypass the conversion; it is a whole number already.
    const struct {
        double v;
        double expected;
    } rows[] = {{0.0, 0.0},   {1.0, 1.0},     {1.25, 2.0},   {-1.25, -1.0},  {-0.5, -0.0},     {4503599627370495.5, 4503599627370496.0},
                {1e300, 1e300}, {-1e300, -1e300}, {9.3e18, 9.3e18}, {-9.3e18, -9.3e18}, {inf, inf}, {-inf, -inf}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.v);
        EXPECT_EQ(volume_raymarch_ceil(row.v), row.expected);
    }
    // NaN is unequal even to itself, so it can't be a row in the table above.
    EXPECT_TRUE(std::isnan(volume_raymarch_ceil(nan)));
}

// The grid points by stepping from 0: p' = min(p + S(p), 1e308).
std::vector<double> grid_points(const VolumeFootprintStepper& stepper, const double& until)
{
    // The size test comes before the index points.size() - 4, which would wrap on a shorter list.
    // The cap of 200000 ends the loop when the steps are zero or too small to reach the limit.
    std::vector<double> points{0.0};
    // Three points past the limit, for the samples and lengths that reach beyond it.
    while ((points.size() < 4 || points[points.size() - 4] <= until) && points.size() < 200000)
        points.push_back(std::min(points.back() + stepper.step_at(points.back()), 1e308));
    return points;
}

// The error is absolute while b is below 1 in size and relative above that, so values near 0 don't
// blow it up.
double rel(const double& a, const double& b) { return std::fabs(a - b) / std::max(1.0, std::fabs(b)); }

TEST(VolumeFootprintStepper, SamplesFollowTheFootprintAndPlacementMatchesSteppingThrough)
{
    // The fixed seed gives the same engine output in each run, so a failing trial number can be
    // reproduced with the same standard library.
    std::mt19937_64 rng(76);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int growth_cases = 0, equal_cases = 0;
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        const double base = 0.05 + unit(rng);             // B
        const double multiplier = 0.5 + unit(rng) * 1.5;  // m
        const double spot = unit(rng) < 0.3 ? 0.0 : unit(rng) * 0.5;
        // About a third of the trials get a growth of at most 1e-9. Times a multiplier of at most
        // 2 this stays below the 1e-8 limit, so they march with equal steps.
        const double growth = unit(rng) < 0.3 ? unit(rng) * 1e-9 : unit(rng) * 0.05;
        // The factor 0.999 keeps the jitter below 1, so a sample stays short of the upper one of
        // its two grid points.
        const double jitter = unit(rng) * 0.999;
        const double length = 0.25 + unit(rng) * 3.0;     // |d|
        // Dividing by the direction's length turns a base step in distance into one in the ray
        // parameter t.
        const double a = base / length, o = multiplier * spot, g = multiplier * growth;

        VolumeFootprintStepper stepper;
        stepper.init(a, o, g, jitter);
        // The base step is the larger of the plain step and the footprint at the origin. If the
        // footprint wins, h equals o and growth starts at once, with f = 0.
        const double h = std::max(a, o);
        ASSERT_DOUBLE_EQ(stepper.get_h(), h);
        const bool grows = g > 1e-8;
        (grows ? growth_cases : equal_cases) += 1;
        if (grows) {
            // f counts the equal steps before the footprint o + g x t has reached h, rounded up to
            // a whole step, and e is where they end. With h = 1, o = 0.5 and g = 0.06 the quotient
            // is 8.33, so f = 9 and e = 9.
            EXPECT_EQ(stepper.get_f(), std::ceil((h - o) / (h * g)));
            EXPECT_EQ(stepper.get_e(), stepper.get_f() * h);
        } else {
            // With the start of growth at 1e308, positions of ordinary size stay before it and
            // keep the step h.
            EXPECT_EQ(stepper.get_g(), 1e308);
            EXPECT_EQ(stepper.get_e(), 1e308);
        }

        // Stepping from the origin: every sample at the jitter fraction
        // between two grid points, its length reaching the next one.
        const double e = stepper.get_e();
        // The range goes 40 base steps beyond e, so both the equal and the growing part are
        // covered.
        const double reach = grows ? e + 40.0 * h : 60.0 * h;
        const std::vector<double> points = grid_points(stepper, reach);
        double t, dt;
        stepper.first(0.0, t, dt);
        EXPECT_EQ(t, 0.0);
        std::vector<double> ts{t}, dts{dt};
        while (ts.back() < reach) {
            stepper.advance(t, dt);
            ts.push_back(t);
            dts.push_back(dt);
        }
        for (size_t k = 0; k + 1 < ts.size(); ++k) ASSERT_LT(rel(ts[k] + dts[k], ts[k + 1]), 1e-9) << k;
        // Decides which grid interval the second sample belongs to. With h = 1 and jitter 0.25 the
        // first jittered sample is 0.25, so ts[1] pairs with interval 0. If that sample lies
        // within 1e-8 of 0, the starting sample already stands for it and ts[1] pairs with
        // interval 1.
        const size_t first_jittered = ts[0] >= (1.0 - jitter) * points[0] + jitter * points[1] - 1e-8 ? 1 : 0;
        for (size_t k = 1; k < ts.size() && k + 1 < points.size(); ++k) {
            const size_t m = k - 1 + first_jittered;
            const double X = (1.0 - jitter) * points[m] + jitter * points[m + 1];
            ASSERT_LT(rel(ts[k], X), 1e-9) << k;
            const double step = points[m + 1] - points[m];
            // Up to e the grid is uniform: point m lies at m x h and its sample at (m + jitter) x
            // h. The tolerance absorbs the rounding of summed steps.
            if (points[m + 1] <= e + 1e-9 * e || !grows) {
                ASSERT_LT(rel(step, h), 1e-9);
                ASSERT_LT(std::fabs(points[m] - m * h), 1e-9 * std::max(1.0, m * h));
                ASSERT_LT(std::fabs(X - (m + jitter) * h), 1e-9 * std::max(1.0, X));
            } else if (points[m] > e + 1e-9 * e) {
                // Beyond e the step length is linear in the position with slope g, so each step is
                // 1 + g times the one before. Only points strictly past e qualify, because the
                // previous step must not be one of the equal steps before e.
                const double previous = points[m] - points[m - 1];
                ASSERT_LT(rel(step, previous * (1.0 + g)), 1e-9) << m;
            }
        }

        // Closed-form placement equals stepping through.
        for (int probe = 0; probe < 8; ++probe) {
            // The factor 0.9 keeps the probe inside the list, since the search below reads up to
            // two points ahead.
            const double x = unit(rng) * reach * 0.9;
            double X, Y;
            stepper.place(x, X, Y);
            EXPECT_GE(X, x - 1e-9 * std::max(1.0, x));
            size_t m = 0;
            while (m + 2 < points.size() && (1.0 - jitter) * points[m + 1] + jitter * points[m + 2] <= X + 1e-9 * X) ++m;
            const double stepped = (1.0 - jitter) * points[m] + jitter * points[m + 1];
            // The distance to the next jittered sample is a blend of two neighbouring steps. With
            // jitter 0.25 it is three quarters of this step plus one quarter of the next.
            const double stepped_length = (1.0 - jitter) * (points[m + 1] - points[m]) +
                                          jitter * (points[m + 2] - points[m + 1]);
            EXPECT_LT(rel(X, stepped), 1e-9) << x;
            EXPECT_LT(rel(Y, stepped_length), 1e-9) << x;
            // Up to e the placed sample is the first one not before x, so the sample before it has
            // to lie below x. Beyond e only X >= x is checked.
            if (x <= e) {
                EXPECT_TRUE(m == 0 || (1.0 - jitter) * points[m - 1] + jitter * points[m] < x) << x;
            }
            // The state is the grid point after the placed sample.
            EXPECT_LT(rel(stepper.get_p(), points[m + 1]), 1e-9);
        }
    }
    // Guards the test itself: if a change to the ranges left one kind of trial nearly unused, the
    // checks above would pass without covering it.
    EXPECT_GT(growth_cases, 100);
    EXPECT_GT(equal_cases, 50);
}

TEST(VolumeFootprintStepper, FirstSampleOfAnIntervalLiesAtItsStart)
{
    VolumeFootprintStepper stepper;
    stepper.init(1.0, 0.0, 0.0, 0.25);  // samples at k + 0.25
    double t, dt;
    stepper.first(3.0, t, dt);  // the next sample is 3.25
    EXPECT_EQ(t, 3.0);
    // The first length is cut to 0.25 so that the march joins the regular samples at 3.25; from
    // there the steps are full.
    EXPECT_DOUBLE_EQ(dt, 0.25);
    stepper.advance(t, dt);
    EXPECT_DOUBLE_EQ(t, 3.25);
    EXPECT_DOUBLE_EQ(dt, 1.0);

    stepper.first(3.25 - 5e-9, t, dt);  // within 1e-8 of the sample: one full step further
    EXPECT_EQ(t, 3.25 - 5e-9);
    // A first length of 5e-9 would be next to nothing, so the sample at 3.25 is passed over and
    // the length reaches 4.25.
    EXPECT_NEAR(dt, 1.0 + 5e-9, 1e-15);
    stepper.advance(t, dt);
    EXPECT_DOUBLE_EQ(t, 4.25);
}

TEST(VolumeFootprintStepper, NonFiniteTermsMakeOneHugeStepThatLeavesTheInterval)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        // Each term gets a non-finite value in turn. The NaN rows matter most, since comparisons
        // with NaN are false and a plain maximum can let it through or drop it, depending on the
        // argument order.
        double a, o, g;
    } rows[] = {{inf, 0.0, 0.0}, {1.0, inf, 0.0}, {1.0, 0.0, nan}, {nan, 0.1, 0.1}};
    for (const auto& row : rows) {
        for (const double jitter : {0.0, 0.5}) {
            SCOPED_TRACE(jitter);
            VolumeFootprintStepper stepper;
            stepper.init(row.a, row.o, row.g, jitter);
            EXPECT_EQ(stepper.get_h(), 1e308);
            EXPECT_EQ(stepper.get_g(), 1e308);
            EXPECT_EQ(stepper.get_e(), 0.0);
            EXPECT_EQ(stepper.get_f(), 0.0);
            double t, dt;
            stepper.first(2.0, t, dt);
            EXPECT_EQ(t, 2.0);
            // With jitter 0.5 the next sample lies halfway to 1e308, so the check asks for more
            // than 1e300 and not for the full step.
            EXPECT_GT(dt, 1e300);
            stepper.advance(t, dt);
            EXPECT_GT(t, 1e300);
        }
    }
}

TEST(VolumeFootprintStepper, AZeroStepDoesNotAdvance)
{
    VolumeFootprintStepper stepper;
    // With all terms zero, h is 0 and t stays where it is. A caller that loops until t passes the
    // end of the interval needs another way to stop.
    stepper.init(0.0, 0.0, 0.0, 0.5);
    double t, dt;
    stepper.first(1.5, t, dt);
    EXPECT_EQ(t, 1.5);
    EXPECT_EQ(dt, 0.0);
    for (int i = 0; i < 3; ++i) {
        stepper.advance(t, dt);
        EXPECT_EQ(t, 1.5);
        EXPECT_EQ(dt, 0.0);
    }
}

class VolumeRaytraceGuard : public ::testing::Test {
protected:
    VolumeRaytraceGuard()
    {
        VolumeTestRay ray;
        ray.origin = D3(1, 2, 3);
        ray.direction = D3(0, 0, -1);
        batch.add(ray);
        ray.origin = D3(0.5, -2, 0);
        ray.direction = D3(0.25, 0, 1);
        // This ray gets a local ray of its own. The first one was added without, and its report
        // shows the world ray in both lines.
        batch.add(ray, RUzuzBasicRay(D3(-1, 0, 0.125), D3(0, 2, 0)));
        batch.shader().m_pixel_x = 640;
        batch.shader().m_pixel_y = -3;
    }

    // Returns a copy, so a result stays valid when the text is replaced later.
    std::string text() { return std::string(batch.shader().m_diagnostic_text.get_data()); }

    VolumeRayBatch batch;
};

// Expected text for ray 1 with t = 1.5, dt = 0.25 and tmax = 1e300. The tests append the object
// stack to it where there is one.
const char* const HEAD =
    "Potential infinite loop detected during volume raytracing:"
    "\n  pixel=(640,-3)"
    "\n  world_ray=[(0.5,-2,0)-(0.25,0,1)>"
    "\n  local_ray=[(-1,0,0.125)-(0,2,0)>"
    "\n  t=1.5 dt=0.25 tmax=1e+300";

TEST_F(VolumeRaytraceGuard, ReportsOnceWithoutAnObjectStack)
{
    GeometryRaytraceCtx& ctx = batch.ctx();
    log_volume_raytrace_infinite_loop(batch.shader(), ctx, 1, 1.5, 0.25, 1e300);
    // With an empty object stack the text ends after the t line, without a heading for the stack.
    EXPECT_EQ(text(), HEAD);
    // A second report while the first is there adds nothing.
    log_volume_raytrace_infinite_loop(batch.shader(), ctx, 0, 7.0, 7.0, 7.0);
    EXPECT_EQ(text(), HEAD);
    // Once the owner empties the text the next runaway ray is reported.
    batch.shader().m_diagnostic_text = CoreString();
    log_volume_raytrace_infinite_loop(batch.shader(), ctx, 0, 7.0, 0.5, 8.0);
    EXPECT_EQ(text(),
              "Potential infinite loop detected during volume raytracing:"
              "\n  pixel=(640,-3)"
              "\n  world_ray=[(1,2,3)-(0,0,-1)>"
              "\n  local_ray=[(1,2,3)-(0,0,-1)>"
              "\n  t=7 dt=0.5 tmax=8");
}

TEST_F(VolumeRaytraceGuard, ListsTheObjectStackFromTheFirstEntry)
{
    OfObjectFactory& factory = batch.evaluation().get_factory();
    ModuleSceneObjectCallbacks table;
    // add_object has to yield a module of this class for the casts below to succeed, so the
    // callbacks are set on the class before objects are added.
    table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleSceneObject>;
    table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    factory.get_classes().add("GuardShape", "", 0)->set_callbacks(table);
    ModuleSceneObject* outer = dynamic_cast<ModuleSceneObject*>(factory.add_object("outer", "GuardShape")->get_module());
    ModuleSceneObject* inner = dynamic_cast<ModuleSceneObject*>(factory.add_object("inner", "GuardShape")->get_module());
    ASSERT_TRUE(outer && inner);
    GeometrySourceHierarchy& stack = batch.object_desc().scene_objects;
    stack.set_count(5);  // past the entries held in place
    // Entries 0, 2 and 4 are the outer object, 1 and 3 the inner one. The repeats show that the
    // list is printed entry by entry, without merging equal objects.
    for (unsigned i = 0; i < 5; ++i) stack[i].object = i % 2 ? inner : outer;

    log_volume_raytrace_infinite_loop(batch.shader(), batch.ctx(), 1, 1.5, 0.25, 1e300);
    const std::string o = outer->get_object_name().get_data(), n = inner->get_object_name().get_data();
    // With an empty name the expected lines would hold nothing but the indent, and the comparison
    // would prove little.
    ASSERT_FALSE(o.empty());
    EXPECT_EQ(text(), std::string(HEAD) + "\nObject stack:" + "\n  " + o + "\n  " + n + "\n  " + o + "\n  " + n +
                          "\n  " + o);
    // The stack still points at the modules of these objects, so the report has to be made before
    // they are removed.
    factory.remove_all_objects();
}

}  // namespace
