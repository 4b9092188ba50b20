/*
 * Checks the ray tracing context and its storage, and the instance frames that give each ray its
 * matrices. A Batch from the test header supplies rays, a map, pools and one frame; tests push
 * hits through the context and look at what comes out in flag words, far distances, path records
 * and pool counts. Logging filters show the order in which the filter stacks run, also when a
 * filter starts the rest itself or copies the storage in mid-pass. A shared note of the last
 * filter call lets tests follow a refused record back to its pool.
 */
#include "qd_geom/geometry_raytrace.h"
#include "test_ray_batch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

typedef RUzuzMatrix4x4<double> M4;
typedef RUzuzVec3<double> V3;
typedef GeometryRaytraceCtx Ctx;


// An affine matrix with rotation, scale and shear, different per seed.
M4 affine(double seed)
{
    const double c = std::cos(seed), s = std::sin(seed);
    // The last column moves by (seed, -2 * seed, 0.5 + seed) and the last row is 0 0 0 1. Seed 0
    // puts 1.5, 0.5 and 1.25 on the diagonal.
    return M4(1.5 * c, -s, 0.25, seed, s, 0.5 * c, 0.1, -2.0 * seed, 0.2, 0.3, 1.25, 0.5 + seed, 0, 0, 0, 1);
}

::testing::AssertionResult near(const M4& a, const M4& b, double tolerance)
{
    // The difference is tested with a negated <=, so a NaN element fails as well. A tolerance of 0
    // asks for equal elements.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= tolerance))
                return ::testing::AssertionFailure() << "element [" << r << "][" << c << "]: " << a.m[r][c] << " vs "
                                                     << b.m[r][c];
    return ::testing::AssertionSuccess();
}

// A filter record that logs its calls and, when asked, runs the newer
// filters of its stack from inside.
struct LogFilter {
    // Must stay the first member: the context passes back only this part, and of() casts it to the
    // whole record.
    Ctx::FilterData base;
    std::vector<std::string>* log;
    const char* name;
    bool verdict;
    bool reenter;
    // What the newer filters answered in the last nested run; it says nothing unless reenter is
    // set.
    bool inner_verdict;

    // Valid only for a FilterData that sits at the start of a LogFilter; pushing a bare one with
    // these callbacks would read past its end.
    static LogFilter& of(Ctx::FilterData& data) { return reinterpret_cast<LogFilter&>(data); }
    // Shared by the three callbacks below, each of which passes its own stack's apply. The nested
    // answer is only recorded; the filter still returns its own verdict.
    bool call(const std::function<bool()>& apply)
    {
        log->push_back(name);
        if (reenter) {
            inner_verdict = apply();
            log->push_back(std::string(name) + " back");
        }
        return verdict;
    }
    static bool object(const CtxEval& eval, const Ctx& ctx, Ctx::FilterData& data)
    {
        return of(data).call([&] { return ctx.apply_object_filters(eval); });
    }
    static bool primitive(const CtxEval& eval, const Ctx& ctx, const unsigned int& primitive, Ctx::FilterData& data)
    {
        of(data).log->push_back("primitive " + std::to_string(primitive));
        return of(data).call([&] { return ctx.apply_primitive_filters(eval, primitive); });
    }
    static bool intersection(const CtxEval& eval, const Ctx& ctx, const unsigned int& ray, GeometryIntersection& record,
                             Ctx::FilterData& data)
    {
        of(data).log->push_back("ray " + std::to_string(ray) + " at " + std::to_string(static_cast<int>(record.m_t)));
        return of(data).call([&] { return ctx.apply_intersection_filters(eval, ray, record); });
    }
};
static_assert(std::is_standard_layout<LogFilter>::value, "the record starts with its FilterData");

// Copies the storage while it runs and applies the copy's stack.
struct CopyingFilter {
    Ctx::FilterData base;
    std::vector<std::string>* log;
    int armed;  // 1: by assignment, 2: by copy construction

    static bool object(const CtxEval& eval, const Ctx& ctx, Ctx::FilterData& data)
    {
        CopyingFilter& self = reinterpret_cast<CopyingFilter&>(data);
        self.log->push_back("copier");
        const int how = self.armed;
        // Disarmed before the copy is made: the copy runs the same filter record, and would
        // otherwise come in here again and copy without end.
        self.armed = 0;
        if (how == 1) {
            GeometryRaytraceData copy;
            copy = *ctx.get_data();
            self.log->push_back(copy.get_ctx().apply_object_filters(eval) ? "copy true" : "copy false");
        } else if (how == 2) {
            GeometryRaytraceData copy(*ctx.get_data());
            self.log->push_back(copy.get_ctx().apply_object_filters(eval) ? "copy true" : "copy false");
        }
        return true;
    }
};

// What the last intersection filter call saw.
struct Seen {
    // The address only. After a refusal the record is back in the pool, so tests compare this
    // pointer and don't read through it.
    GeometryIntersection* record = nullptr;
    // Copied by value, since the record may be reused once the filter returns.
    M4 world;
    M4* world_dt = nullptr;
    GeometryCustomData* custom = nullptr;
};
// Overwritten by each remember call, so read it before the next push that runs such a filter.
Seen s_seen;

bool remember(const GeometryIntersection& record)
{
    s_seen.record = const_cast<GeometryIntersection*>(&record);
    s_seen.world = record.get_world_matrix();
    s_seen.world_dt = record.get_world_matrix_dt();
    s_seen.custom = record.get_custom_data();
    return true;
}
bool accept_all(const CtxEval&, const Ctx&, const unsigned int&, GeometryIntersection& record, Ctx::FilterData&)
{
    return remember(record);
}
bool reject_all(const CtxEval&, const Ctx&, const unsigned int&, GeometryIntersection& record, Ctx::FilterData&)
{
    remember(record);
    return false;
}

} // namespace

TEST(GeometryRaytraceData, DefaultsAndFlagBits)
{
    GeometryRaytraceData data;
    EXPECT_EQ(data.m_opacity_mode, 2u);
    EXPECT_FALSE(data.m_matte_mode);
    EXPECT_TRUE(data.m_aux_flag);
    EXPECT_EQ(data.get_ctx().get_dimension(), 0u);
    EXPECT_EQ(data.get_ctx().get_data(), &data);
    EXPECT_EQ(data.get_ctx().m_instance, nullptr);
    EXPECT_EQ(data.get_ctx().m_accel_pointer, nullptr);
    EXPECT_EQ(data.get_ctx().m_object_shading, nullptr);
    EXPECT_EQ(data.get_ctx().m_start_node, 0u);
    EXPECT_EQ(data.get_reserved_flags(), 0u);

    // Hands out the lowest free bit above bit 0, here 2 and then 4.
    EXPECT_EQ(data.get_available_flag(), 2u);
    EXPECT_EQ(data.get_available_flag(), 4u);
    EXPECT_EQ(data.reserve_flags(0xC), 0x8u);  // 4 was taken already
    EXPECT_EQ(data.get_available_flag(), 16u);
    data.release_flags(0x5);  // bit 0 stays the hit bit's
    // 0x1E was taken (2, 4, 8 and 16); without 4 that leaves 0x1A.
    EXPECT_EQ(data.get_reserved_flags(), 0x1Au);
    EXPECT_EQ(data.get_available_flag(), 4u);
    data.release_flags(1);
    EXPECT_EQ(data.get_reserved_flags(), 0x1Eu);
    // Asking for all bits grants just the ones still free: 0x1E was taken and bit 0 is kept back,
    // so the low five are missing. After that nothing is left and the next request gives 0.
    EXPECT_EQ(data.reserve_flags(~uint64_t(0)), ~uint64_t(0x1F));
    EXPECT_EQ(data.get_available_flag(), 0u);
    EXPECT_EQ(data.get_reserved_flags(), ~uint64_t(1));
    data.release_all_flags();
    EXPECT_EQ(data.get_reserved_flags(), 0u);
    EXPECT_EQ(data.get_available_flag(), 2u);
}

TEST(GeometryRaytraceCtx, DistanceWindow)
{
    Batch b(2, true, 4);
    Ctx& ctx = b.ctx();
    struct Case {
        double t;
        bool clipped;
    };
    // The window of ray 0 is [1, 10).
    for (const Case& c : {Case{1.0, false}, Case{0.999, true}, Case{9.999, false}, Case{10.0, true},
                          Case{std::nan(""), true}, Case{-1e308, true}}) {
        // The near end belongs to the window and the far end doesn't, and NaN counts as clipped.
        // Asking and pushing have to agree on each distance.
        EXPECT_EQ(ctx.is_distance_clipped(0, c.t), c.clipped) << c.t;
        EXPECT_EQ(b.push(0, c.t), !c.clipped) << c.t;
    }
    EXPECT_EQ(b.flags[0], 1u);
    EXPECT_EQ(b.flags[1], 0u);
    // The near bound raises every ray's near distance, never lowers it.
    ctx.m_tnear_bound = 2.0;
    EXPECT_EQ(ctx.get_tnear(0), 2.0);
    EXPECT_FALSE(b.push(1, 1.5));
    ctx.m_tnear_bound = -5.0;
    EXPECT_EQ(ctx.get_tnear(0), 1.0);
    // With a map the live far distance is the path's.
    ctx.m_shading_opacity = 1.0f;
    // A fully opaque hit closes the path at its distance, so the live far distance drops from 10
    // to 4 while the caller's array keeps 10.
    EXPECT_TRUE(b.push(1, 4.0));
    EXPECT_EQ(ctx.get_tfar(1), 4.0);
    EXPECT_EQ(b.tfar[1], 10.0);
    EXPECT_TRUE(ctx.is_distance_clipped(1, 4.0));
    EXPECT_FALSE(b.push(1, 5.0));
    EXPECT_EQ(ctx.get_intersection_path(1).m_count, 1u);
}

TEST(GeometryRaytraceCtx, WithoutAMapHitsOnlyMarkTheRay)
{
    Batch b(2, false);
    Ctx& ctx = b.ctx();
    EXPECT_TRUE(b.push(0, 5.0));
    // A farther hit is taken after a nearer one, since without a map nothing draws the far
    // distance in; only the ray's own 10 still refuses.
    EXPECT_TRUE(b.push(0, 6.0));
    EXPECT_FALSE(b.push(0, 11.0));
    EXPECT_EQ(b.flags[0], 1u);
    EXPECT_EQ(b.flags[1], 0u);
    EXPECT_EQ(ctx.get_tfar(0), 10.0);
    EXPECT_EQ(b.pools.records_out(), 0u);

    // Intersection filters see a world-space record of the hit.
    std::vector<std::string> log;
    LogFilter filter{{}, &log, "f", false, false, false};
    b.frame.set_matrix(1, translation(0, 0, 3));
    ctx.push_intersection_filter(LogFilter::intersection, filter.base);
    EXPECT_FALSE(b.push(1, 5.0));
    EXPECT_EQ(b.flags[1], 0u);
    filter.verdict = true;
    EXPECT_TRUE(b.push(1, 7.0));
    EXPECT_EQ(b.flags[1], 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"ray 1 at 5", "f", "ray 1 at 7", "f"}));
    // The record they see carries the ray's world matrix and no dt matrix.
    Ctx::FilterData accept;
    // Motion is on for the frame, yet the record seen below has no dt matrix and none is left out
    // of the pool.
    b.frame.prepare(2, true, nullptr);
    ctx.push_intersection_filter(accept_all, accept);
    EXPECT_TRUE(b.push(1, 8.0));
    EXPECT_EQ(s_seen.world, translation(0, 0, 3));
    EXPECT_EQ(s_seen.world_dt, nullptr);
    EXPECT_EQ(b.pools.matrices_out(), 0u);
    ctx.clamp_path(0, 1.0, true);  // no map: only the hit bit
    EXPECT_EQ(b.tfar[0], 10.0);
}

TEST(GeometryRaytraceCtx, PushFillsTheRecordFromTheContext)
{
    Batch b(2, true, 4);
    Ctx& ctx = b.ctx();
    // The context values differ from one another so that a field filled from the wrong one shows
    // up.
    ctx.m_smoothing_factor = 0.5;
    ctx.m_shading_opacity = 0.25f;
    ctx.m_shading_material = reinterpret_cast<ModuleMaterial*>(0x10);
    ctx.m_shading_variables = reinterpret_cast<const ShadingVariableAccessor*>(0x20);
    ctx.m_instance_level = 2;
    GeometryMediumDescriptor medium;
    medium.opacity = 0.5f;
    medium.thickness = 0.0f;
    GeometryCustomData* custom = b.map.new_custom_data(16);
    ASSERT_TRUE(ctx.push_intersection(EVAL, 1, 7, 0.1, 0.2, 0.3, 11, 0.4, 0.5, 0.6, 3.0, 0.05, medium, custom));
    const GeometryIntersection* r = ctx.get_intersection_path(1).m_first;
    ASSERT_NE(r, nullptr);
    // All bits set means no vertex: the hit names a primitive instead.
    EXPECT_EQ(r->get_vertex_id(), 0xFFFFFFFFu);
    EXPECT_EQ(r->get_primitive_id(), 7u);
    EXPECT_EQ(r->get_sub_primitive_id(), 11u);
    EXPECT_EQ(r->get_uvw(), V3(0.1, 0.2, 0.3));
    EXPECT_EQ(r->get_sub_uvw(), V3(0.4, 0.5, 0.6));
    EXPECT_EQ(r->m_t, 3.0);
    EXPECT_EQ(r->m_hit_radius, 0.05);
    EXPECT_EQ(r->m_smoothing_factor, 0.5);
    EXPECT_EQ(r->get_shading_opacity(), 0.25f);
    EXPECT_EQ(r->get_shading_material(), ctx.m_shading_material);
    EXPECT_EQ(r->get_shading_variables(), ctx.m_shading_variables);
    EXPECT_EQ(r->get_custom_data(), custom);
    EXPECT_EQ(r->get_ray(), &b.rays[1]);
    EXPECT_EQ(r->get_local_eye_dir(), V3(0, 0, 2));
    EXPECT_EQ(r->get_medium_opacity(), 0.5f);
    EXPECT_EQ(r->get_geometry_index(), 9u);
    EXPECT_EQ(r->get_first_scene_object_index(), 5u);
    // With a world matrix in place the flags would be 31, as in the setup test further down.
    EXPECT_EQ(r->get_flags(), 15u);  // no world matrix: the map composes it later
    EXPECT_EQ(r->get_world_matrix_dt(), nullptr);
    // The hit remembers the instance level it was found on, from which transform_path brings it to
    // world space.
    EXPECT_EQ(r->m_transform_level, 2u);
    // What passes through is one minus shading opacity times medium opacity: 1 - 0.25 * 0.5 =
    // 0.875.
    EXPECT_EQ(r->m_transmission, 1.0f - 0.25f * 0.5f);

    // The short form has no sub-primitive.
    ASSERT_TRUE(ctx.push_intersection(EVAL, 0, 7, 0.1, 0.2, 0.3, 2.0, 0.0, medium, nullptr));
    r = ctx.get_intersection_path(0).m_first;
    EXPECT_EQ(r->get_sub_primitive_id(), 0xFFFFFFFFu);
    EXPECT_EQ(r->get_sub_uvw(), V3(0, 0, 0));

    // The time of a hit follows the motion mode.
    struct Case {
        uint32_t mode;
        double time, delta;
    };
    // Mode 0 gives neither value, mode 1 only the time, and 2 and 5 give both.
    for (const Case& c : {Case{0, 0.0, 0.0}, Case{1, 0.25, 0.0}, Case{2, 0.25, 0.5}, Case{5, 0.25, 0.5}}) {
        // Reopens both paths to 10 so that m_first below is this round's hit and not one from an
        // earlier round.
        b.map.clear_paths(0, 2, 10.0);
        ctx.m_motion_mode = c.mode;
        ASSERT_TRUE(b.push(0, 2.0));
        EXPECT_EQ(ctx.get_intersection_path(0).m_first->get_time(), c.time) << c.mode;
        EXPECT_EQ(ctx.get_intersection_path(0).m_first->get_time_delta(), c.delta) << c.mode;
        double time, delta;
        // Asked directly, the context must give the same pair that the push wrote into the record.
        ctx.compute_time(0, time, delta);
        EXPECT_EQ(time, c.time);
        EXPECT_EQ(delta, c.delta);
    }
}

// A record refused after a filter changed it goes back to the pool; the
// next hit handed that record carries nothing of it.
bool scribble_and_refuse(const CtxEval&, const Ctx&, const unsigned int&, GeometryIntersection& record,
                         Ctx::FilterData&)
{
    remember(record);
    record.set_scene_object_count(3);
    record.set_material_index(4);
    record.set_flags(31);
    GeometryMediumDescriptor thick;
    thick.opacity = 0.125f;
    thick.thickness = 2.0f;
    record.set_medium_desc(thick);
    record.m_t = 99.0;
    return false;
}

TEST(GeometryRaytraceCtx, APooledRecordCarriesNothingOfItsLastUse)
{
    Batch b(1, true, 2);
    Ctx& ctx = b.ctx();
    // A matrix other than identity, so that one left behind in the record would show after the
    // reuse.
    b.frame.set_matrix(0, affine(0.5));
    ctx.m_shading_opacity = 1.0f;
    Ctx::FilterData refuse;
    ctx.push_intersection_filter(scribble_and_refuse, refuse);
    // Ids, coordinates, distance and radius all differ from those of the second push, so a stale
    // field can't pass by chance.
    EXPECT_FALSE(ctx.push_intersection(EVAL, 0, 2, 0.5, 0.25, 0.0, 6, 0.1, 0.2, 0.3, 4.0, 0.5, {}, nullptr));
    ASSERT_TRUE(near(s_seen.world, affine(0.5), 0.0));
    GeometryIntersection* const reused = s_seen.record;
    // With no intersection filter left, the next push stores no world matrix, which is why
    // identity is expected below.
    ctx.pop_intersection_filter();

    ctx.m_shading_opacity = 0.5f;
    ASSERT_TRUE(ctx.push_intersection(EVAL, 0, 7, 0.1, 0.2, 0.3, 3.0, 0.0, {}, nullptr));
    const GeometryIntersection* r = ctx.get_intersection_path(0).m_first;
    // The rest proves something only if the pool handed out the very same record again.
    ASSERT_EQ(r, reused);
    // What a fresh record filled by init from the same descriptors holds.
    GeometrySampleDescriptor sample;
    sample.primitive_id = 7;
    sample.u = 0.1;
    sample.v = 0.2;
    sample.w = 0.3;
    sample.local_eye_dir = V3(0, 0, 2);
    GeometryIntersection fresh;
    fresh.init(b.desc, sample, GeometryMediumDescriptor());
    EXPECT_EQ(r->get_flags(), fresh.get_flags());
    EXPECT_TRUE(r->get_world_matrix().is_identity());
    EXPECT_EQ(r->get_world_matrix_dt(), nullptr);
    EXPECT_EQ(r->get_scene_object_count(), 1u);
    EXPECT_EQ(r->get_first_scene_object_index(), 5u);
    EXPECT_EQ(r->get_material_index(), fresh.get_material_index());
    EXPECT_EQ(r->get_geometry_index(), 9u);
    EXPECT_EQ(r->get_base_geometry(), &b.sphere);
    EXPECT_EQ(r->get_vertex_id(), 0xFFFFFFFFu);
    EXPECT_EQ(r->get_primitive_id(), 7u);
    EXPECT_EQ(r->get_sub_primitive_id(), 0xFFFFFFFFu);
    EXPECT_EQ(r->get_uvw(), V3(0.1, 0.2, 0.3));
    EXPECT_EQ(r->get_sub_uvw(), V3(0, 0, 0));
    EXPECT_EQ(r->get_time(), 0.0);
    EXPECT_EQ(r->get_time_delta(), 0.0);
    EXPECT_EQ(r->get_local_eye_dir(), V3(0, 0, 2));
    EXPECT_EQ(r->get_medium_opacity(), fresh.get_medium_opacity());
    EXPECT_EQ(r->get_medium_thickness(), fresh.get_medium_thickness());
    EXPECT_EQ(r->get_medium_density(), fresh.get_medium_density());
    EXPECT_EQ(r->get_ray(), &b.rays[0]);
    EXPECT_EQ(r->get_custom_data(), nullptr);
    EXPECT_EQ(r->get_shading_opacity(), 0.5f);
    EXPECT_EQ(r->m_t, 3.0);
    EXPECT_EQ(r->m_hit_radius, 0.0);
}

TEST(GeometryRaytraceCtx, RefusedPushesGiveEverythingBack)
{
    Batch b(2, true, 1);
    Ctx& ctx = b.ctx();
    // With motion on, a hit in world space needs a second matrix from the pool, which gives the
    // refusals one more thing to return.
    b.frame.prepare(2, true, nullptr);
    ctx.m_shading_opacity = 1.0f;
    ASSERT_TRUE(b.push(0, 5.0));  // path 0 is closed at 5
    // Puts one block on the free list, so the counts below run from a known 1: 0 while it's out, 1
    // when it's back.
    b.map.free_custom_data(b.map.new_custom_data(16));

    // Outside the window: only the custom data existed, and it goes back.
    GeometryCustomData* custom = b.map.new_custom_data(16);
    EXPECT_EQ(b.pools.custom_data.get_free_count(), 0u);
    // 6 is past the 5 where path 0 closed, so the push ends at the window test.
    EXPECT_FALSE(b.push(0, 6.0, custom));
    EXPECT_EQ(b.pools.custom_data.get_free_count(), 1u);

    // Refused by a filter: the record, its end-of-interval matrix and the
    // custom data each go back to their free list.
    Ctx::FilterData refuse;
    ctx.push_intersection_filter(reject_all, refuse);
    custom = b.map.new_custom_data(16);
    const unsigned int records_free = b.pools.records.get_free_count();
    const unsigned int matrices_out = b.pools.matrices_out();
    EXPECT_FALSE(b.push(1, 4.0, custom));
    // A record taken from the free list and put back would leave the count as it was. One more
    // means this one was newly made and then returned.
    EXPECT_EQ(b.pools.records.get_free_count(), records_free + 1);
    EXPECT_EQ(b.pools.matrices_out(), matrices_out);
    EXPECT_EQ(b.pools.custom_data.get_free_count(), 1u);
    EXPECT_EQ(b.flags[1], 0u);
    ASSERT_NE(s_seen.world_dt, nullptr);
    EXPECT_EQ(s_seen.custom, custom);
    // They are the next ones handed out.
    EXPECT_EQ(b.map.new_intersection(), s_seen.record);
    EXPECT_EQ(b.map.new_matrix(), s_seen.world_dt);
    EXPECT_EQ(b.map.new_custom_data(16), custom);
    b.map.free_intersection(s_seen.record);
    b.map.free_matrix(s_seen.world_dt);
    b.map.free_custom_data(custom);

    // Accepted by the filter but refused by the full path: a thick first
    // hit leaves the window open past it.
    ctx.pop_intersection_filter();
    Ctx::FilterData accept;
    ctx.push_intersection_filter(accept_all, accept);
    GeometryMediumDescriptor thick;
    thick.thickness = 1.0f;
    // Thickness 1 moves the far distance from the hit at 4 to 5 instead of closing at 4.
    ASSERT_TRUE(b.push(1, 4.0, nullptr, thick));
    EXPECT_EQ(ctx.get_tfar(1), 5.0);
    EXPECT_EQ(b.pools.matrices_out(), matrices_out + 1);
    custom = b.map.new_custom_data(16);
    // 4.5 lies inside the window that now ends at 5 and passes the filter, so only the path itself
    // is left to refuse it.
    EXPECT_FALSE(b.push(1, 4.5, custom));
    EXPECT_EQ(s_seen.custom, custom);
    EXPECT_EQ(b.pools.matrices_out(), matrices_out + 1);
    EXPECT_EQ(b.pools.custom_data.get_free_count(), 1u);
    EXPECT_EQ(b.pools.records_out(), 2u);
}

TEST(GeometryRaytraceCtx, FlagWordsAndClamping)
{
    Batch b(6, true, 4);
    Ctx& ctx = b.ctx();
    // Both ends belong to the range, so rays 1, 2 and 3 are touched and 0, 4 and 5 are not.
    b.data.m_first_index = 1;
    b.data.m_last_index = 3;
    ctx.enable_flags(0x6);
    EXPECT_EQ(b.flags, (std::vector<uint64_t>{0, 6, 6, 6, 0, 0}));
    ctx.disable_flags(0x2);
    // With an index the call ignores the range: ray 5 lies outside 1 to 3 and is still marked.
    ctx.enable_flags(0x10, 5);
    ctx.disable_flags(0x4, 2);
    EXPECT_EQ(b.flags, (std::vector<uint64_t>{0, 4, 0, 4, 0, 0x10}));
    // First after last is an empty range; both calls must leave the words as they are.
    b.data.m_first_index = 3;
    b.data.m_last_index = 2;
    ctx.enable_flags(0x100);
    ctx.disable_flags(~uint64_t(0));
    EXPECT_EQ(b.flags, (std::vector<uint64_t>{0, 4, 0, 4, 0, 0x10}));

    b.push(0, 2.0);
    b.push(0, 3.0);
    // Of the hits at 2 and 3 only the first lies in front of 2.5 and stays.
    ctx.clamp_path(0, 2.5, true);
    EXPECT_EQ(ctx.get_tfar(0), 2.5);
    EXPECT_EQ(ctx.get_intersection_path(0).m_count, 1u);
    ctx.clamp_path(4, 7.0, false);
    EXPECT_EQ(b.flags[4], 1u);
    EXPECT_EQ(ctx.get_tfar(4), 7.0);
}

TEST(GeometryRaytraceCtx, FiltersRunOldestFirstUntilOneRefuses)
{
    Batch b(1);
    Ctx& ctx = b.ctx();
    std::vector<std::string> log;
    LogFilter a{{}, &log, "a", true, false, false};
    LogFilter m{{}, &log, "b", true, false, false};
    LogFilter c{{}, &log, "c", true, false, false};
    EXPECT_FALSE(ctx.has_object_filters());
    EXPECT_TRUE(ctx.apply_object_filters(EVAL));
    ctx.push_object_filter(LogFilter::object, a.base);
    ctx.push_object_filter(LogFilter::object, m.base);
    ctx.push_object_filter(LogFilter::object, c.base);
    EXPECT_TRUE(ctx.has_object_filters());
    EXPECT_TRUE(ctx.has_object_filter(LogFilter::object));
    EXPECT_FALSE(ctx.has_primitive_filters());
    // The stack is a chain through the callers' own records, newest to next older. The records
    // must therefore stay alive, and at the same address, while they are pushed.
    EXPECT_EQ(c.base.m_next, &m.base);

    EXPECT_TRUE(ctx.apply_object_filters(EVAL));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    log.clear();
    m.verdict = false;
    EXPECT_FALSE(ctx.apply_object_filters(EVAL));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    m.verdict = true;

    // A filter that runs the rest itself: the newer filters run once, and
    // its own verdict is the pass's.
    log.clear();
    m.reenter = true;
    m.verdict = false;
    // b starts the rest from inside: c runs and answers true, then b's own false decides. The
    // outer pass must not run c again.
    EXPECT_FALSE(ctx.apply_object_filters(EVAL));
    EXPECT_TRUE(m.inner_verdict);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "b back"}));
    log.clear();
    m.verdict = true;
    c.verdict = false;
    // The other way round: c refuses inside the nested run, but b answers true and so does the
    // pass.
    EXPECT_TRUE(ctx.apply_object_filters(EVAL));
    EXPECT_FALSE(m.inner_verdict);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "b back"}));
    // The newest filter calling apply gets true at once.
    log.clear();
    m.reenter = false;
    c.reenter = true;
    c.verdict = true;
    // c is the newest, so its nested run has no filter left to ask.
    EXPECT_TRUE(ctx.apply_object_filters(EVAL));
    EXPECT_TRUE(c.inner_verdict);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "c back"}));
    // Nothing is left running after a pass.
    log.clear();
    c.reenter = false;
    // A position left behind by the nested runs would make this pass start late or skip a filter.
    EXPECT_TRUE(ctx.apply_object_filters(EVAL));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));

    ctx.pop_object_filter();
    EXPECT_EQ(log.size(), 3u);
    log.clear();
    ctx.apply_object_filters(EVAL);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    ctx.clear_object_filters();
    EXPECT_FALSE(ctx.has_object_filters());
    EXPECT_FALSE(ctx.has_object_filter(LogFilter::object));
}

TEST(GeometryRaytraceCtx, PrimitiveAndIntersectionStacks)
{
    Batch b(2, true, 4);
    Ctx& ctx = b.ctx();
    std::vector<std::string> log;
    LogFilter p1{{}, &log, "p1", true, false, false};
    LogFilter p2{{}, &log, "p2", false, false, false};
    ctx.push_primitive_filter(LogFilter::primitive, p1.base);
    ctx.push_primitive_filter(LogFilter::primitive, p2.base);
    EXPECT_FALSE(ctx.apply_primitive_filters(EVAL, 42));
    EXPECT_EQ(log, (std::vector<std::string>{"primitive 42", "p1", "primitive 42", "p2"}));
    EXPECT_FALSE(ctx.has_intersection_filter(accept_all));
    EXPECT_FALSE(ctx.has_object_filters());

    log.clear();
    LogFilter h{{}, &log, "h", true, true, false};
    Ctx::FilterData accept;
    ctx.push_intersection_filter(accept_all, accept);
    ctx.push_intersection_filter(LogFilter::intersection, h.base);
    EXPECT_TRUE(ctx.has_intersection_filter(accept_all));
    // accept_all is older and runs first without a log entry. h then runs the rest from inside,
    // which is nobody, and gets true.
    EXPECT_TRUE(b.push(1, 6.0));
    EXPECT_EQ(log, (std::vector<std::string>{"ray 1 at 6", "h", "h back"}));
    EXPECT_TRUE(h.inner_verdict);
    ctx.clear_filters();
    EXPECT_FALSE(ctx.has_primitive_filters());
    EXPECT_FALSE(ctx.has_intersection_filters());
}

TEST(GeometryRaytraceCtx, CopiedStacksAndAssignedContexts)
{
    Batch b(1);
    Ctx& ctx = b.ctx();
    std::vector<std::string> log;
    LogFilter f[3] = {{{}, &log, "a", true, false, false}, {{}, &log, "b", true, false, false},
                      {{}, &log, "c", true, false, false}};
    // By reference, since the stack links to the records themselves and not to a loop copy.
    for (LogFilter& x : f) ctx.push_object_filter(LogFilter::object, x.base);
    LogFilter primitive{{}, &log, "p", true, false, false};
    ctx.push_primitive_filter(LogFilter::primitive, primitive.base);

    GeometryRaytraceData other;
    Ctx& copy = other.get_ctx();
    struct Case {
        unsigned int skip;
        std::vector<std::string> runs;
    };
    // skip leaves out the newest filters: of a, b, c, 1 drops c and 2 drops c and b. Skipping 3 or
    // more leaves an empty stack, which accepts.
    for (const Case& c : {Case{0, {"a", "b", "c"}}, Case{1, {"a", "b"}}, Case{2, {"a"}}, Case{3, {}}, Case{9, {}}}) {
        copy.copy_object_filters(ctx, c.skip);
        log.clear();
        EXPECT_TRUE(copy.apply_object_filters(EVAL));
        EXPECT_EQ(log, c.runs) << c.skip;
        EXPECT_EQ(copy.has_object_filters(), !c.runs.empty());
    }
    copy.copy_filters(ctx);
    EXPECT_TRUE(copy.has_primitive_filters());
    EXPECT_FALSE(copy.has_intersection_filters());
    // Popping a copy leaves the source's stack alone.
    copy.pop_object_filter();
    log.clear();
    ctx.apply_object_filters(EVAL);
    EXPECT_EQ(log.size(), 3u);

    // Storage assignment: every member, the context over its own storage
    // with shared stacks, nothing running.
    b.data.m_dimension = 6;
    // The opacity mode was 2 by default and the start node 0, so a member the copy missed shows.
    b.data.m_opacity_mode = 1;
    b.data.reserve_flags(0x40);
    ctx.m_start_node = 17;
    ctx.m_owner_value = 1;
    ctx.m_motion_mode = 2;
    ctx.m_material_offset = -3;
    ctx.m_geometry_index = 12;
    ctx.m_accel_pointer = reinterpret_cast<GeometryOverride*>(0x30);
    ctx.m_accel_value = 0x123456789ull;
    ctx.m_instance_tag = 8;
    ctx.m_local_ray_stride = 64;
    // The filter records are shared, so the storages made from this one run the same changed b.
    f[1].reenter = true;
    GeometryRaytraceData assigned;
    assigned = b.data;
    GeometryRaytraceData constructed(b.data);
    for (GeometryRaytraceData* d : {&assigned, &constructed}) {
        Ctx& x = d->get_ctx();
        // A copied pointer would still lead to the source's storage; each context has to refer to
        // the one that contains it.
        EXPECT_EQ(x.get_data(), d);
        EXPECT_EQ(x.get_dimension(), 6u);
        EXPECT_EQ(x.get_ray_count(), 1u);
        EXPECT_EQ(d->m_opacity_mode, 1u);
        EXPECT_EQ(d->m_intersection_map, &b.map);
        EXPECT_EQ(d->get_reserved_flags(), 0x40u);
        EXPECT_EQ(x.m_start_node, 17u);
        EXPECT_EQ(x.m_owner_value, 1u);
        EXPECT_EQ(x.m_motion_mode, 2u);
        EXPECT_EQ(x.m_material_offset, -3);
        EXPECT_EQ(x.m_geometry_index, 12u);
        EXPECT_EQ(x.m_accel_pointer, ctx.m_accel_pointer);
        EXPECT_EQ(x.m_accel_value, 0x123456789ull);
        EXPECT_EQ(x.m_instance_tag, 8u);
        EXPECT_EQ(x.m_local_ray_stride, 64u);
        EXPECT_EQ(x.m_instance, &b.frame);
        EXPECT_EQ(x.m_object_desc, &b.desc);
        EXPECT_TRUE(x.has_object_filter(LogFilter::object));
        log.clear();
        EXPECT_TRUE(x.apply_object_filters(EVAL));
        EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "b back"}));
    }
}

TEST(GasInstanceFrame, PreparingKeepsOrRenewsTheArrays)
{
    GasInstanceFrame parent, frame;
    frame.prepare(4, false, nullptr);
    EXPECT_EQ(frame.get_capacity(), 4u);
    EXPECT_FALSE(frame.has_motion());
    frame.set_matrix(2, translation(1, 2, 3));
    frame.get_local_ray(2) = RUzuzBasicRay(V3(1, 1, 1), V3(0, 1, 0));
    const RUzuzBasicRay* rays = frame.get_local_rays();

    // Room enough: entries kept; motion asked for: dt entries made.
    frame.prepare(3, true, &parent);
    EXPECT_EQ(frame.get_local_rays(), rays);
    EXPECT_EQ(frame.get_matrix_entry(2).m_matrix, translation(1, 2, 3));
    EXPECT_TRUE(frame.has_motion());
    EXPECT_EQ(frame.get_parent(), &parent);
    // Entry 3 lies past the three rays asked for but within the capacity of 4, so the dt entries
    // cover the capacity.
    EXPECT_FALSE(frame.get_matrix_entry_dt(3).m_computed);
    frame.set_matrix_dt(3, translation(0, 0, 1));

    // More rays: everything anew, fresh entries.
    frame.prepare(8, false, nullptr);
    EXPECT_EQ(frame.get_capacity(), 8u);
    EXPECT_EQ(frame.get_parent(), nullptr);
    EXPECT_FALSE(frame.has_motion());
    EXPECT_TRUE(frame.get_matrix_entry(2).m_matrix.is_identity());
    EXPECT_FALSE(frame.get_matrix_entry(2).m_computed);
    EXPECT_EQ(frame.get_local_ray(2).get_direction(), V3(0, 0, 0));
    // Same capacity, motion turned on: dt entries are made up to the last index, 7.
    frame.prepare(8, true, nullptr);
    EXPECT_TRUE(frame.get_matrix_entry_dt(7).m_matrix.is_identity());
}

TEST(GasInstanceFrame, WorldMatricesAreComputedOnceAndComposeTheLevels)
{
    GasInstanceFrame top, middle, leaf;
    // Only ray 1 gets matrices; ray 0 stays at identity on each level as a control.
    top.prepare(2, false, nullptr);
    middle.prepare(2, true, &top);
    leaf.prepare(2, true, &middle);
    const M4 a = affine(0.3), b = affine(1.1), b_dt = affine(1.2), c = affine(2.0), c_dt = affine(2.2);
    top.set_matrix(1, a);
    middle.set_matrix(1, b);
    middle.set_matrix_dt(1, b_dt);
    leaf.set_matrix(1, c);
    leaf.set_matrix_dt(1, c_dt);
    EXPECT_EQ(top.get_world_matrix(1), a);
    // Parents stand on the left. The comparison is exact, so the products have to be grouped as
    // they are here.
    EXPECT_EQ(leaf.get_world_matrix(1), (a * b) * c);
    // Asking the leaf also computed the level between and left it marked as done.
    EXPECT_TRUE(middle.get_matrix_entry(1).m_computed);
    EXPECT_EQ(leaf.get_world_matrix(0), M4());

    // The parent has motion: its dt world matrix; without: its world matrix.
    EXPECT_EQ(leaf.get_world_matrix_dt(1), (a * b_dt) * c_dt);
    GasInstanceFrame still_middle;
    still_middle.prepare(2, false, &top);
    still_middle.set_matrix(1, b);
    GasInstanceFrame moving_leaf;
    moving_leaf.prepare(2, true, &still_middle);
    moving_leaf.set_matrix_dt(1, c_dt);
    // The plain parent enters with its world matrix a * b, while the leaf still uses its own dt
    // matrix.
    EXPECT_EQ(moving_leaf.get_world_matrix_dt(1), (a * b) * c_dt);
    GasInstanceFrame alone;
    alone.prepare(1, true, nullptr);
    alone.set_matrix_dt(0, c_dt);
    EXPECT_EQ(alone.get_world_matrix_dt(0), c_dt);

    // Cached: a matrix written behind the entry's back is not seen; set_matrix
    // clears the computed flag and the next request sees it.
    leaf.get_matrix_entry(1).m_matrix = M4();
    EXPECT_EQ(leaf.get_world_matrix(1), (a * b) * c);
    leaf.set_matrix(1, M4());
    EXPECT_EQ(leaf.get_world_matrix(1), a * b);

    // The context reads the frame: the dt matrix only when it has motion.
    Batch batch(2, true);
    batch.ctx().m_instance = &leaf;
    EXPECT_EQ(batch.ctx().get_matrix(1), a * b);
    // set_matrix replaced only the plain matrix, so the dt product keeps c_dt.
    EXPECT_EQ(batch.ctx().get_matrix_dt(1), (a * b_dt) * c_dt);
    batch.ctx().m_instance = &top;
    EXPECT_EQ(batch.ctx().get_matrix_dt(1), a);
    batch.ctx().m_instance = nullptr;
    EXPECT_TRUE(batch.ctx().get_matrix(1).is_identity());
    EXPECT_TRUE(batch.ctx().get_matrix_dt(1).is_identity());
}

TEST(GeometryRaytraceCtx, HitsThreeInstanceLevelsDownComposeToTheWorldMatrix)
{
    // Levels 1 to 3 below a world-space top frame; the end-of-interval
    // matrices differ from the plain ones at every level.
    GasInstanceFrame frames[4];
    frames[0].prepare(2, true, nullptr);
    for (int level = 1; level <= 3; ++level) {
        frames[level].prepare(2, true, &frames[level - 1]);
        for (unsigned int ray = 0; ray < 2; ++ray) {
            frames[level].set_matrix(ray, affine(0.7 * level + ray));
            frames[level].set_matrix_dt(ray, affine(0.7 * level + ray + 0.05));
        }
    }
    for (const bool motion : {false, true}) {
        // Lazily: the map composes the levels on the way out.
        Batch lazy(2, true, 4);
        lazy.ctx().m_instance = &frames[3];
        // Marks the hit as lying three levels down; each transform_path below then lowers the
        // level by one until it is 0.
        lazy.ctx().m_instance_level = 3;
        // Eagerly: an intersection filter asks for world-space records.
        Batch eager(2, true, 4);
        eager.ctx().m_instance = &frames[3];
        eager.ctx().m_instance_level = 3;
        Ctx::FilterData accept;
        eager.ctx().push_intersection_filter(accept_all, accept);
        for (unsigned int ray = 0; ray < 2; ++ray) {
            for (Batch* b : {&lazy, &eager}) {
                ASSERT_TRUE(b->ctx().push_intersection(EVAL, ray, 0, 0.2 + 0.3 * ray, 0.6, 0.0, 2.0, 0.0, {}, nullptr));
            }
        }
        for (unsigned int ray = 0; ray < 2; ++ray) {
            // Innermost level first, each step naming the level it arrives at: 2, 1, then 0. The
            // loop ends once the unsigned counter reaches 0, so it can't wrap.
            for (unsigned int level = 3; level >= 1; --level) {
                const GasInstanceFrame& f = frames[level];
                if (motion) {
                    lazy.map.transform_path(ray, f.get_matrix_entry(ray).m_matrix, f.get_matrix_entry_dt(ray).m_matrix,
                                            level - 1);
                } else {
                    // The form without a dt matrix is what keeps the lazy record free of one,
                    // though the frames themselves have motion.
                    lazy.map.transform_path(ray, f.get_matrix_entry(ray).m_matrix, level - 1);
                }
            }
            const GeometryIntersection& l = *lazy.ctx().get_intersection_path(ray).m_first;
            const GeometryIntersection& e = *eager.ctx().get_intersection_path(ray).m_first;
            EXPECT_EQ(l.m_transform_level, 0u);
            EXPECT_EQ(e.m_transform_level, 0u);
            EXPECT_TRUE(l.has_world_matrix());
            // The lazy side multiplies from the innermost level outwards, the eager side from the
            // top down, so rounding may differ a little.
            EXPECT_TRUE(near(l.get_world_matrix(), e.get_world_matrix(), 1e-12)) << motion;
            // The frame has motion, so the eager record gets its dt matrix whatever the lazy path
            // is given.
            ASSERT_NE(e.get_world_matrix_dt(), nullptr);
            if (motion) {
                ASSERT_NE(l.get_world_matrix_dt(), nullptr);
                EXPECT_TRUE(near(*l.get_world_matrix_dt(), *e.get_world_matrix_dt(), 1e-12));
            } else {
                EXPECT_EQ(l.get_world_matrix_dt(), nullptr);
            }
            const V3 lp = l.get_world_sample(EVAL).get_geometric_position();
            const V3 ep = e.get_world_sample(EVAL).get_geometric_position();
            EXPECT_NEAR((lp - ep).length(), 0.0, 1e-12);
            EXPECT_GT(lp.length(), 1.0);  // really moved
        }
        // Three-level transforms took one matrix per record with motion.
        EXPECT_EQ(lazy.pools.matrices_out(), motion ? 2u : 0u);
        EXPECT_EQ(eager.pools.matrices_out(), 2u);
    }
}

TEST(GeometryRaytraceCtx, SetupIntersectionFillsAWorldSpaceRecord)
{
    Batch b(2, true);
    Ctx& ctx = b.ctx();
    b.frame.prepare(2, true, nullptr);
    b.frame.set_matrix(1, translation(0, 5, 0));
    b.frame.set_matrix_dt(1, translation(0, 6, 0));
    ctx.m_motion_mode = 2;
    ctx.m_smoothing_factor = 0.125;
    ctx.m_shading_opacity = 0.75f;
    GeometryIntersection record;
    GeometryIntersection neighbour;
    // Distance, hit radius and next pointer must come through the setup unchanged; the other
    // fields set here are to be overwritten.
    record.m_t = 4.0;
    record.m_hit_radius = 0.5;
    record.m_next = &neighbour;
    record.set_custom_data(reinterpret_cast<GeometryCustomData*>(0x50));
    record.set_primitive_id(3);
    record.set_medium_opacity(0.25f);
    ctx.setup_intersection(record, 1);
    // The setup puts no hit into the record: ids, coordinates and medium go back to their empty
    // values.
    EXPECT_EQ(record.get_primitive_id(), 0xFFFFFFFFu);
    EXPECT_EQ(record.get_vertex_id(), 0xFFFFFFFFu);
    EXPECT_EQ(record.get_sub_primitive_id(), 0xFFFFFFFFu);
    EXPECT_EQ(record.get_uvw(), V3(0, 0, 0));
    EXPECT_EQ(record.get_time(), 0.25);
    EXPECT_EQ(record.get_time_delta(), 0.5);
    EXPECT_EQ(record.get_local_eye_dir(), V3(0, 0, 2));
    EXPECT_EQ(record.get_medium_opacity(), 1.0f);
    EXPECT_EQ(record.get_medium_density(), 3.40282347e38f);
    EXPECT_EQ(record.get_ray(), &b.rays[1]);
    EXPECT_EQ(record.m_smoothing_factor, 0.125);
    EXPECT_EQ(record.get_shading_opacity(), 0.75f);
    EXPECT_EQ(record.get_world_matrix(), translation(0, 5, 0));
    // 31 is the 15 of a plain hit plus 16 for the world matrix.
    EXPECT_EQ(record.get_flags(), 31u);
    ASSERT_NE(record.get_world_matrix_dt(), nullptr);
    EXPECT_EQ(*record.get_world_matrix_dt(), translation(0, 6, 0));
    EXPECT_EQ(b.pools.matrices_out(), 1u);
    EXPECT_EQ(record.get_custom_data(), nullptr);
    EXPECT_EQ(record.m_t, 4.0);
    EXPECT_EQ(record.m_hit_radius, 0.5);
    EXPECT_EQ(record.get_next(), &neighbour);
    EXPECT_EQ(record.m_transform_level, 0u);
    // The record is a local and not the pool's, so its matrix has to be given back by hand.
    b.map.free_matrix(record.get_world_matrix_dt());
}

TEST(GeometryRaytraceCtx, CopiesMadeWhileAFilterRunsRunTheirWholeStack)
{
    Batch b(1);
    Ctx& ctx = b.ctx();
    std::vector<std::string> log;
    LogFilter a{{}, &log, "a", true, false, false};
    // Sits in the middle of the stack, so a copy that took over the running position would start
    // at c and miss a.
    CopyingFilter copier{{}, &log, 1};
    LogFilter c{{}, &log, "c", true, false, false};
    ctx.push_object_filter(LogFilter::object, a.base);
    ctx.push_object_filter(CopyingFilter::object, copier.base);
    ctx.push_object_filter(LogFilter::object, c.base);
    for (int how : {1, 2}) {
        copier.armed = how;
        log.clear();
        EXPECT_TRUE(ctx.apply_object_filters(EVAL));
        // The copy's pass starts at the oldest filter; the outer pass goes on.
        EXPECT_EQ(log, (std::vector<std::string>{"a", "copier", "a", "copier", "c", "copy true", "c"})) << how;
    }
}
