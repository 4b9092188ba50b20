/*
 * Checks how the base class for ray-traced objects prepares a query and which callback it then
 * runs. The callbacks installed here don't trace anything: they log their slot number, the ray
 * range and the first ray's flags, and then mark the rays they were given. The tests read that
 * shared log to see how ranges are split, when flags are cleared, how the intersection map is set
 * up and when the motion callbacks take over. Since the log is global, it has to be cleared before
 * each stretch whose calls are counted.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gas_oracle.h"
#include "qd_accel_base/gas_object.h"
#include "qd_appcore/testing/app_test_app.h"

namespace {

struct Call {
    int which;
    int32_t first, last;
    uint64_t flags_of_first;
};
std::vector<Call> calls;

// The number is a template parameter so that each slot gets a function of its own, which shows in
// the log which slot was called.
template <int WHICH>
void record(const GasObject*, const CtxEval&, CtxShader&, GeometryRaytraceCtx& ctx)
{
    const int32_t first = ctx.get_first_index();
    // In an empty range first lies beyond last, so the flags are not read and 0 is logged.
    calls.push_back({WHICH, first, ctx.get_last_index(), first <= ctx.get_last_index() ? ctx.get_flags(first) : 0});
    // Mark every ray so that a later clear is visible.
    for (int32_t i = first; i <= ctx.get_last_index(); ++i) ctx.get_flags(i) |= 4;
}

// Overrides only the box without a time; a later check relies on get_bbox_at falling back to it.
class Box : public GasObject {
public:
    RUzuzBbox3<double> get_bbox() const override
    {
        return RUzuzBbox3<double>(RUzuzVec3<double>(1, 2, 3), RUzuzVec3<double>(4, 5, 6));
    }
};

std::vector<OracleRay> six_rays()
{
    std::vector<OracleRay> rays(6);
    for (unsigned i = 0; i < 6; ++i) {
        rays[i].direction = RUzuzVec3<double>(0, 0, 1);
        // Far distances run from 10 for ray 0 to 15 for ray 5, so a value found in the map shows
        // which ray it came from.
        rays[i].tfar = 10.0 + i;
    }
    return rays;
}

}  // namespace

TEST(GasObject, RangesFlagsAndMotionChoice)
{
    Box gas;
    // The order of the slots is all hits, all hits with motion, nearest, nearest with motion.
    gas.set_raytrace_callbacks(&record<0>, &record<1>, &record<2>, &record<3>);
    OracleBatch batch(six_rays());
    OracleShader s;
    // A value that record never sets, so a remaining 8 means the flags were not cleared.
    std::fill(batch.flags.begin(), batch.flags.end(), 8);

    // Ray by ray over 3..5; each ray's flags cleared just before its call.
    calls.clear();
    batch.set_range(3, 5);
    // The last argument chooses between one call per ray (false) and a single call for the whole
    // range (true).
    gas.ray_hit(ORACLE_EVAL, s.shader, batch.data, false);
    ASSERT_EQ(calls.size(), 3u);
    for (unsigned k = 0; k < 3; ++k) {
        EXPECT_EQ(calls[k].which, 0);
        EXPECT_EQ(calls[k].first, int32_t(3 + k));
        EXPECT_EQ(calls[k].last, int32_t(3 + k));
        EXPECT_EQ(calls[k].flags_of_first, 0u);
    }
    // Going ray by ray narrows the range for each call, so the caller's 3 to 5 has to be put back
    // at the end.
    EXPECT_EQ(batch.data.m_first_index, 3);
    EXPECT_EQ(batch.data.m_last_index, 5);
    EXPECT_EQ(batch.flags[2], 8u) << "outside the range";
    EXPECT_EQ(batch.data.m_intersection_map, &batch.map) << "the map comes back after an all-hits query";

    // A whole range: one call, every flag cleared first.
    calls.clear();
    gas.ray_hit(ORACLE_EVAL, s.shader, batch.data, true);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 3);
    EXPECT_EQ(calls[0].last, 5);
    EXPECT_EQ(batch.flags[5], 4u);

    // An empty range: no call ray by ray, one call (and no clearing) whole.
    calls.clear();
    batch.set_range(4, 3);
    // Ray 4 is the first index of the empty range 4 to 3; its 8 would be lost if clearing touched
    // that first ray regardless.
    batch.flags[4] = 8;
    gas.ray_hit(ORACLE_EVAL, s.shader, batch.data, false);
    EXPECT_TRUE(calls.empty());
    gas.ray_hit(ORACLE_EVAL, s.shader, batch.data, true);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(batch.flags[4], 8u);

    // Motion blur on: the motion callbacks. One sample counts as off.
    batch.set_range(0, 0);
    AppTestApp app;
    // One sample must give slots 0 and 2, two samples slots 1 and 3.
    for (const unsigned samples : {1u, 2u}) {
        const unsigned key = CtxMotionBlur::make_key(samples, CtxMotionBlur::DIRECTION_CENTERED, 0.5);
        CtxMotionBlur::insert_key(app, key);
        CtxShader shader(0, 0);
        shader.m_motion_blur.init(samples, CtxMotionBlur::DIRECTION_CENTERED, 0.5, 0.0, 24.0);
        CtxMotionBlur::remove_key(key);
        calls.clear();
        gas.ray_hit(ORACLE_EVAL, shader, batch.data, true);
        gas.ray_hit_nearest(ORACLE_EVAL, shader, batch.data, true);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].which, samples > 1 ? 1 : 0) << samples;
        EXPECT_EQ(calls[1].which, samples > 1 ? 3 : 2) << samples;
    }
}

TEST(GasObject, NearestSetsMapLimitsAndPaths)
{
    Box gas;
    // The short form takes one callback for all hits and one for nearest.
    gas.set_raytrace_callbacks(&record<0>, &record<2>);
    OracleBatch batch(six_rays());
    OracleShader s;
    s.shader.m_max_path_length = 7;
    // Lower than the 7 above; the map is expected to end up with 5.
    s.shader.m_path_length_limit = 5;
    s.shader.m_transparency_threshold = 0.25;

    // Paths outside the range keep their hits; those inside are emptied to
    // the rays' far distances.
    batch.ctx().push_intersection(ORACLE_EVAL, 0, 0, 0, 0, 0, 2.0, 0.0, GeometryMediumDescriptor(), nullptr);
    batch.ctx().push_intersection(ORACLE_EVAL, 4, 0, 0, 0, 0, 2.0, 0.0, GeometryMediumDescriptor(), nullptr);
    batch.set_range(3, 5);
    calls.clear();
    gas.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.data, false);
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(batch.map.get_max_path_length(), 5u);
    EXPECT_EQ(batch.map.get_transparency_threshold(), 0.25f);
    EXPECT_EQ(batch.map.get_path(0).m_count, 1u);
    EXPECT_EQ(batch.map.get_path(4).m_count, 0u);
    // Ray 4's own far distance, 10 + 4, and no longer the 2 of the pushed hit.
    EXPECT_EQ(batch.map.get_path(4).m_tfar, 14.0);

    // A map of another size is made again for every ray of the data.
    batch.map.init(2, 1.0);
    gas.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.data, false);
    EXPECT_EQ(batch.map.get_path_count(), 6u);
    EXPECT_EQ(batch.map.get_path(0).m_tfar, 10.0);

    // Without a map the nearest query does nothing, also after ray_hit.
    calls.clear();
    gas.ray_hit(ORACLE_EVAL, s.shader, batch.data, true);
    EXPECT_EQ(batch.data.m_intersection_map, &batch.map);
    batch.data.m_intersection_map = nullptr;
    gas.ray_hit_nearest(ORACLE_EVAL, s.shader, batch.data, true);
    // The one call is from ray_hit; the nearest query without a map adds none.
    EXPECT_EQ(calls.size(), 1u);
}

TEST(GasObject, CallbacksCopiesAndTheEmptyHandle)
{
    calls.clear();
    Box gas;
    // The single all-hits callback serves both the static and the motion slot, while null leaves
    // the nearest slots as they were.
    gas.set_raytrace_callbacks(&record<5>, nullptr);
    OracleBatch batch(six_rays());
    OracleShader s;
    batch.set_range(0, 0);
    gas.ray_hit_static(ORACLE_EVAL, s.shader, batch.ctx());
    gas.ray_hit_motion(ORACLE_EVAL, s.shader, batch.ctx());
    gas.ray_hit_nearest_static(ORACLE_EVAL, s.shader, batch.ctx());
    ASSERT_EQ(calls.size(), 2u) << "the nearest slots keep the no-op";
    // Copying and assigning both have to carry the callbacks along: the two calls below raise the
    // count from 2 to 4.
    Box copy(gas);
    Box assigned;
    assigned = gas;
    copy.ray_hit_motion(ORACLE_EVAL, s.shader, batch.ctx());
    assigned.ray_hit_static(ORACLE_EVAL, s.shader, batch.ctx());
    EXPECT_EQ(calls.size(), 4u);

    // Frustum data: the result lists are emptied before the callback.
    static int frustum_calls = 0;
    gas.set_frustum_callback(
        [](const GasObject*, const CtxEval&, CtxShader&, GeometryFrustumCtx&) { ++frustum_calls; });
    gas.set_ray_frustum_callback(
        [](const GasObject*, const CtxEval&, CtxShader&, GeometryRayFrustumCtx&) { ++frustum_calls; });
    CoreVector<unsigned> objects;
    // Something has to be in the list beforehand, or finding it empty afterwards would prove
    // nothing.
    objects.add(3);
    GeometryFrustumData frustum;
    frustum.m_objects = &objects;
    gas.frustum_hit(ORACLE_EVAL, s.shader, frustum);
    EXPECT_EQ(objects.get_count(), 0u);
    GeometryRayFrustumData ray_frustum;
    gas.ray_frustum_hit(ORACLE_EVAL, s.shader, ray_frustum);
    EXPECT_EQ(frustum_calls, 2);

    const GasObjectEmpty& empty = GasObjectEmpty::get_gas();
    // Each request returns the same object, so its address can be compared.
    EXPECT_EQ(&empty, &GasObjectEmpty::get_gas());
    const RUzuzBbox3<double> zero(RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(0, 0, 0));
    EXPECT_EQ(empty.get_bbox(), zero);
    EXPECT_EQ(empty.get_bbox_at(ORACLE_EVAL, 3.0), zero);
    EXPECT_EQ(gas.get_bbox_at(ORACLE_EVAL, 2.0), gas.get_bbox());
    calls.clear();
    empty.ray_hit(ORACLE_EVAL, s.shader, batch.data, true);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(GasObject::class_info().get_name(), CoreString("GasObject"));
}

TEST(GasObject, ScratchChainsAreKeptAndFreed)
{
    CtxShader shader(0, 0);
    // Destroying must cope with a shader that has no scratch data yet, and the size is then 0.
    GasObject::destroy_ctx(shader);  // nothing there: nothing happens
    EXPECT_EQ(GasObject::get_ctx_size(shader), 0u);
    GasObject::create_ctx(shader);
    GasRaytraceData* records = shader.m_internal.raytrace_data;
    GasTreeCtx* contexts = shader.m_internal.gas_tree_ctx;
    ASSERT_NE(records, nullptr);
    ASSERT_NE(contexts, nullptr);
    EXPECT_EQ(GasObject::get_ctx_size(shader), sizeof(GasRaytraceData) + sizeof(GasTreeCtx));
    // Adds a second context to the chain; the size must follow the links, hence the 2 *
    // sizeof(GasTreeCtx) below.
    contexts->next = std::make_unique<GasTreeCtx>();
    contexts->reserve_stack(10);
    records->reserve_packed_rays(9);
    // Beyond the objects themselves, the reserved memory counts too: 3 * (128 + 16) = 432 bytes
    // and another 240.
    EXPECT_EQ(GasObject::get_ctx_size(shader), sizeof(GasRaytraceData) + 3 * (128 + 16) + 2 * sizeof(GasTreeCtx) + 240);
    // A second create keeps what is there.
    GasObject::create_ctx(shader);
    // Replacing the records here would drop the chain and the memory reserved above, so the
    // pointers must be unchanged.
    EXPECT_EQ(shader.m_internal.raytrace_data, records);
    EXPECT_EQ(shader.m_internal.gas_tree_ctx, contexts);
    // Frees both chains and resets the shader's pointers; records and contexts must not be used
    // after this.
    GasObject::destroy_ctx(shader);
    EXPECT_EQ(shader.m_internal.raytrace_data, nullptr);
    EXPECT_EQ(shader.m_internal.gas_tree_ctx, nullptr);
}
