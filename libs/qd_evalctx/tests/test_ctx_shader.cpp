/*
 * Checks a shader object that keeps a chain of levels, each with its own fragment state, sample
 * lists, AOV list and scratchpad, and that moves along the chain with push and pop. The tests pin
 * what a new level inherits, what a reused level still holds, and what init, copying and
 * assignment reset or carry over. Others follow the sample counters: prepare_for_sampling derives
 * them from the current level and writes them to the fragment, where push(true) and new raytrace
 * contexts pick them up. The last test covers the debug record on its own.
 */
#include "qd_evalctx/ctx_shader.h"

#include "qd_appcore/testing/app_test_app.h"
#include "qd_random/g_random_mt.h"
#include "qd_samplers/halton_sampler_nd.h"
#include "qd_samplers/hierarchical_sampler_2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

namespace {

// The address names no real object. The tests only store and compare such pointers, so nothing
// reached from here may dereference them.
const GasObject* fake_gas(uintptr_t v) { return reinterpret_cast<const GasObject*>(v); }
const SceneObjectShading* fake_shading(uintptr_t v) { return reinterpret_cast<const SceneObjectShading*>(v); }

// Counts the steps of the path state and hands out its neighbours.
struct PathState : CtxPathState {
    PathState* next = nullptr;
    PathState* previous = nullptr;
    int nexts = 0;
    int previouses = 0;
    // Counts the call even when next is null, so the counters show how often the shader stepped,
    // whatever it got back.
    CtxPathState* next_level() override
    {
        ++nexts;
        return next;
    }
    CtxPathState* previous_level() override
    {
        ++previouses;
        return previous;
    }
};

// Counts its destructions, to see the scratchpad reset.
struct Tracked {
    // Holds a reference to the caller's counter, so the counter has to outlive the object.
    explicit Tracked(int& count) : destroyed(count) {}
    ~Tracked() { ++destroyed; }
    int& destroyed;
};

TEST(CtxShader, FreshShaderHasOneLevelThatPopKeeps)
{
    // The first argument sizes the AOV list and the second the light count, as the checks for 3
    // and 2 below show.
    CtxShader shader(3, 2);
    EXPECT_EQ(shader.get_recursion_depth(), 0u);
    EXPECT_EQ(shader.m_level->m_sample_count, 1u);
    // m_fragment and m_scratchpad are shortcuts into the current level. Whatever changes m_level
    // has to move both along, or callers would write into a level that is no longer current.
    EXPECT_EQ(shader.m_fragment, &shader.m_level->m_fragment);
    EXPECT_EQ(shader.m_scratchpad, &shader.m_level->m_scratchpad);
    EXPECT_EQ(shader.get_aov_list().get_count(), 3u);
    EXPECT_EQ(shader.get_illumination_ctx().get_light_count(), 2u);
    EXPECT_TRUE(shader.m_motion_blur.is_disabled());
    EXPECT_EQ(shader.m_filter_block.m_pixel_sample_count, 1u);
    EXPECT_EQ(shader.m_internal.raytrace_data, nullptr);
    EXPECT_EQ(shader.m_internal.gas_tree_ctx, nullptr);

    CtxRecursionData* first = shader.m_level;
    // With no previous level to return to, pop leaves the level and its shortcuts in place instead
    // of setting them to null.
    shader.pop();
    EXPECT_EQ(shader.m_level, first);
    EXPECT_EQ(shader.m_fragment, &first->m_fragment);
    EXPECT_EQ(shader.get_stats().m_level_count, 1u);
}

TEST(CtxShader, PushEntersALevelWithThePreviousStateAndPopReturns)
{
    CtxShader shader(0, 0);
    shader.set_gas_ctx(RUzuzRay::TYPE_SHADOW, fake_gas(0x10), fake_shading(0x20));
    // These values go into the fragment, not into the level's own counters. The two sets are
    // separate, which is why the next level still reports a sample count of 1 after push(false)
    // although the fragment says 9.
    shader.m_fragment->m_seed = 77;
    shader.m_fragment->m_sample_count = 9;
    shader.m_fragment->m_sample_id = 5;
    shader.m_fragment->m_dimension = 6;
    shader.get_uv_samples().add(RUzuzVec2<double>(0.5, 0.25));
    CtxRecursionData* first = shader.m_level;

    // Entering a level copies the fragment state and the gas contexts from the previous level, but
    // not the sample lists: the uv sample added above stays behind with the first level.
    shader.push(false);
    CtxRecursionData* second = shader.m_level;
    ASSERT_NE(second, first);
    EXPECT_EQ(second->m_prev, first);
    EXPECT_EQ(first->m_next, second);
    EXPECT_EQ(shader.m_fragment, &second->m_fragment);
    EXPECT_EQ(shader.m_scratchpad, &second->m_scratchpad);
    EXPECT_EQ(shader.get_recursion_depth(), 0u);
    // Without going deeper the level keeps the parent's counters.
    EXPECT_EQ(second->m_sample_count, 1u);
    EXPECT_EQ(shader.m_fragment->m_seed, 77u);
    EXPECT_EQ(shader.m_fragment->m_dimension, 6u);
    EXPECT_EQ(shader.get_gas(RUzuzRay::TYPE_SHADOW), fake_gas(0x10));
    EXPECT_EQ(shader.get_gas_ctx(RUzuzRay::TYPE_SHADOW).get_shading(), fake_shading(0x20));
    EXPECT_EQ(shader.get_uv_samples().get_count(), 0u);

    // Going deeper raises the depth from 0 to 1 and turns the fragment's counters into the new
    // level's own: seed 77, count 9 and id 5, which the second level had inherited from the first.
    shader.push(true);
    CtxRecursionData* third = shader.m_level;
    EXPECT_EQ(shader.get_recursion_depth(), 1u);
    EXPECT_EQ(third->m_seed, 77u);
    EXPECT_EQ(third->m_sample_count, 9u);
    EXPECT_EQ(third->m_sample_id, 5u);

    shader.pop();
    shader.pop();
    EXPECT_EQ(shader.m_level, first);
    EXPECT_EQ(shader.m_fragment, &first->m_fragment);
    EXPECT_EQ(shader.get_recursion_depth(), 0u);
    // The first level's list was untouched while the deeper levels were current, so its one sample
    // is still there after the two pops.
    ASSERT_EQ(shader.get_uv_samples().get_count(), 1u);
    EXPECT_EQ(shader.get_uv_samples()[0].y, 0.25);
}

TEST(CtxShader, LaterPushesReuseLevelsWithWhatTheyHeld)
{
    CtxShader shader(2, 1);
    shader.push(true);
    CtxRecursionData* second = shader.m_level;
    shader.get_color_samples().add(RUzuzVec3<float>(1.0f, 2.0f, 3.0f));
    int destroyed = 0;
    // The object lives in the scratchpad's block memory, apart from the flat buffer reserved on
    // the next line. The counter is declared after the shader and goes out of scope first, so the
    // object has to be destroyed by the second push, before the test ends.
    shader.m_scratchpad->new_object<Tracked>(destroyed);
    shader.init_working_data(64);
    void* flat = shader.m_scratchpad->alloc(16);
    ASSERT_NE(flat, nullptr);
    shader.pop();
    // Leaving a level runs no destructors. Objects in its block memory stay alive until the level
    // is entered again.
    EXPECT_EQ(destroyed, 0);

    shader.push(true);
    EXPECT_EQ(shader.m_level, second);
    EXPECT_EQ(shader.get_recursion_depth(), 1u);
    // A reused level keeps its sample lists, so code that enters a level cannot assume that they
    // are empty.
    ASSERT_EQ(shader.get_color_samples().get_count(), 1u);
    EXPECT_EQ(shader.get_color_samples()[0].z, 3.0f);
    // The block memory was reset on entry; the flat buffer's cursor was not.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(shader.m_scratchpad->get_size(), 64u);
    // The cursor still stands at 16 from before the pop, so 48 more bytes fill the 64 exactly and
    // the next single byte is refused.
    EXPECT_EQ(shader.m_scratchpad->alloc(48), static_cast<unsigned char*>(flat) + 16);
    EXPECT_EQ(shader.m_scratchpad->alloc(1), nullptr);
    shader.pop();
    // Two pushes made only one new level, because the second push found the one linked behind the
    // first.
    EXPECT_EQ(shader.get_stats().m_level_count, 2u);
}

TEST(CtxShader, PushAndPopStepThePathState)
{
    CtxShader shader(0, 0);
    // The states form the chain parent, root, child, with the shader starting in the middle, so
    // that it can step once forward and twice back.
    PathState root, child, parent;
    root.next = &child;
    child.previous = &root;
    root.previous = &parent;
    shader.m_path_state = &root;

    shader.push(false);
    EXPECT_EQ(shader.m_path_state, &child);
    shader.pop();
    EXPECT_EQ(shader.m_path_state, &root);
    // At the first level pop still steps the state back.
    shader.pop();
    EXPECT_EQ(shader.m_path_state, &parent);
    // One push and two pops give one forward step on root and one backward step each on child and
    // root: the call goes to the state that is current before the step.
    EXPECT_EQ(root.nexts, 1);
    EXPECT_EQ(child.previouses, 1);
    EXPECT_EQ(root.previouses, 1);
}

// Every value set before init differs from the one expected afterwards, except for the members
// that init is meant to leave alone. A new member that init resets should be given a different
// value here first, or its check proves nothing.
TEST(CtxShader, InitResetsTheRenderButKeepsConstructionState)
{
    CtxShader shader(1, 1);
    shader.m_renderer_codes.m_codes.add(42);
    shader.m_renderer_slot_g.m_word = 9;
    shader.m_max_path_length = 4;
    shader.m_path_length_limit = 2;
    shader.m_transparency_threshold = 0.5;
    shader.m_sampling_quality = 3.0;
    shader.m_max_color = 2.0f;
    shader.m_renderer_indices[2] = 0;
    shader.m_internal.traversal_flags[1] = 1;
    shader.m_internal.debug.m_enabled = 1;
    shader.m_filter_block.m_pixel_sample_count = 16;
    shader.m_filter_block.m_words_0[1] = 123;
    shader.m_filter_block.m_pair_3_scale = 4.0;
    shader.m_groups[RUzuzRay::TYPE_GI] = reinterpret_cast<ModuleGroup*>(0x8);
    shader.set_default_gas_ctx(RUzuzRay::TYPE_GI, CtxGas(fake_gas(1), fake_shading(2), nullptr));
    shader.set_gas_ctx(RUzuzRay::TYPE_BAKING, fake_gas(3), nullptr);
    AppTestApp app;
    // The key is built from the same three leading arguments that the init call below receives.
    // The assertion after it makes sure that motion blur is really on, so that its being off after
    // the reset means something.
    CtxMotionBlur::insert_key(app, CtxMotionBlur::make_key(3, CtxMotionBlur::DIRECTION_CENTERED, 0.5));
    shader.m_motion_blur.init(3, CtxMotionBlur::DIRECTION_CENTERED, 0.5, 0.0, 24.0);
    ASSERT_FALSE(shader.m_motion_blur.is_disabled());
    shader.m_fragment->m_sample_count = 8;
    shader.m_fragment->m_dimension = 4;
    shader.m_fragment->m_sample_count_factor = 0.5;
    // The fragment and its level hold separate sample counts. Both are changed, to 8 and 6, to
    // show that init brings each of them back to 1.
    shader.m_level->m_sample_count = 6;
    shader.m_level->m_depth = 3;
    shader.m_picking = true;
    shader.m_light_accel = reinterpret_cast<const ModuleLightAccel*>(0x10);

    shader.init();
    EXPECT_FALSE(shader.m_picking);
    EXPECT_EQ(shader.m_light_accel, nullptr);
    EXPECT_EQ(shader.m_max_path_length, 32u);
    // The largest unsigned value, so no path length can exceed it until a renderer sets a lower
    // limit.
    EXPECT_EQ(shader.m_path_length_limit, 0xFFFFFFFFu);
    EXPECT_EQ(shader.m_transparency_threshold, 1.0 / 255.0);
    EXPECT_EQ(shader.m_sampling_quality, 1.0);
    EXPECT_EQ(shader.m_max_color, std::numeric_limits<float>::max());
    EXPECT_EQ(shader.m_renderer_indices[2], 0xFFFFFFFFu);
    EXPECT_EQ(shader.m_internal.traversal_flags[1], 0u);
    EXPECT_EQ(shader.m_internal.debug.m_enabled, 0u);
    EXPECT_EQ(shader.m_filter_block.m_pixel_sample_count, 1u);
    EXPECT_EQ(shader.m_filter_block.m_pair_3_scale, 1.0);
    // The filter block is reset member by member: the sample count and the scale return to 1,
    // while this word keeps its 123. Clearing the whole block at once would break that.
    EXPECT_EQ(shader.m_filter_block.m_words_0[1], 123u);
    EXPECT_EQ(shader.get_group(RUzuzRay::TYPE_GI), nullptr);
    EXPECT_EQ(shader.get_default_gas(RUzuzRay::TYPE_GI), nullptr);
    EXPECT_EQ(shader.get_gas(RUzuzRay::TYPE_BAKING), nullptr);
    EXPECT_TRUE(shader.m_motion_blur.is_disabled());
    EXPECT_EQ(shader.m_fragment->m_sample_count, 1u);
    EXPECT_EQ(shader.m_fragment->m_dimension, 0u);
    EXPECT_EQ(shader.m_fragment->m_sample_count_factor, 1.0);
    EXPECT_EQ(shader.m_level->m_sample_count, 1u);
    EXPECT_EQ(shader.get_recursion_depth(), 0u);
    // Only construction sets these.
    ASSERT_EQ(shader.m_renderer_codes.m_codes.get_count(), 1u);
    EXPECT_EQ(shader.m_renderer_slot_g.m_word, 9u);
    EXPECT_EQ(shader.m_renderer_codes.m_flags[1], 1u);
    // The slot table is process-wide: leave it as found.
    CtxMotionBlur::remove_key(CtxMotionBlur::make_key(3, CtxMotionBlur::DIRECTION_CENTERED, 0.5));
}

TEST(CtxShader, CopiesTakeSettingsAndTheCurrentLevelButNotPoolsOrScratchChains)
{
    CtxShader source(2, 3);
    source.m_max_color = 5.0f;
    source.m_renderer_codes.m_codes.add(7);
    // Made-up addresses again. They only have to be non-null, so that the nulls found in the copy
    // show that the pointers were left out on purpose.
    source.m_internal.raytrace_data = reinterpret_cast<GasRaytraceData*>(0x40);
    source.m_internal.gas_tree_ctx = reinterpret_cast<GasTreeCtx*>(0x80);
    source.m_internal.traversal_flags[0] = 1;
    source.m_internal.debug.m_text = CoreString("note");
    source.set_default_gas_ctx(RUzuzRay::TYPE_CAMERA, fake_gas(0x100), nullptr);
    // The source is copied while on its second level, so the copy has to take the state of the
    // current level and not that of the first.
    source.push(true);
    source.set_gas_ctx(RUzuzRay::TYPE_CAMERA, fake_gas(0x200), nullptr);
    source.m_fragment->m_seed = 11;
    source.m_picking = true;
    source.m_light_accel = reinterpret_cast<const ModuleLightAccel*>(0x10);

    CtxShader copy(source);
    EXPECT_TRUE(copy.m_picking);
    EXPECT_EQ(copy.m_light_accel, source.m_light_accel);
    EXPECT_EQ(copy.m_max_color, 5.0f);
    ASSERT_EQ(copy.m_renderer_codes.m_codes.get_count(), 1u);
    EXPECT_EQ(copy.m_renderer_codes.m_codes[0], 7u);
    EXPECT_EQ(copy.get_light_count(), 3u);
    EXPECT_EQ(copy.get_default_gas(RUzuzRay::TYPE_CAMERA), fake_gas(0x100));
    EXPECT_EQ(copy.get_gas(RUzuzRay::TYPE_CAMERA), fake_gas(0x200));
    // The copy has a single level, yet it reports the source's depth of 1. Depth is a stored
    // counter and not the length of the level chain.
    EXPECT_EQ(copy.get_recursion_depth(), 1u);
    EXPECT_EQ(copy.m_fragment->m_seed, 11u);
    EXPECT_EQ(copy.m_internal.traversal_flags[0], 1u);
    EXPECT_EQ(copy.m_internal.debug.m_text, CoreString("note"));
    EXPECT_EQ(copy.m_internal.raytrace_data, nullptr);
    EXPECT_EQ(copy.m_internal.gas_tree_ctx, nullptr);
    // Pool and generator belong to one shader each. Sharing them would tie the two shaders'
    // allocations and random sequences together.
    EXPECT_NE(&copy.get_raytrace_pool(), &source.get_raytrace_pool());
    EXPECT_NE(&copy.get_rng(), &source.get_rng());
    EXPECT_EQ(copy.get_stats().m_level_count, 1u);

    // Assignment takes the AOV count; every level's list follows it.
    CtxShader target(1, 1);
    target.push(false);
    target.pop();
    target = source;
    EXPECT_EQ(target.get_aov_count(), 2u);
    EXPECT_EQ(target.get_aov_list().get_count(), 2u);
    target.push(false);
    EXPECT_EQ(target.get_aov_list().get_count(), 2u);
    target.push(false);
    EXPECT_EQ(target.get_aov_list().get_count(), 2u);
    // Assignment leaves the light count at the target's own 1, unlike copy construction, which
    // took the source's 3.
    EXPECT_EQ(target.get_light_count(), 1u);

    // The internal record itself copies all of its members.
    CtxInternal internal(source.m_internal);
    EXPECT_EQ(internal.raytrace_data, source.m_internal.raytrace_data);
    EXPECT_EQ(internal.gas_tree_ctx, source.m_internal.gas_tree_ctx);
    // The addresses name no objects, so they are cleared before source is destroyed and its
    // teardown cannot meet them.
    source.m_internal.raytrace_data = nullptr;
    source.m_internal.gas_tree_ctx = nullptr;
}

TEST(CtxShader, RandCoversBothEnds)
{
    EXPECT_EQ(CtxShader::unit_of(0u), 0.0);
    EXPECT_EQ(CtxShader::unit_of(0xFFFFFFFFu), 1.0);
    // This needs double precision. In float the quotient would round to 1.0 and the upper end
    // would be hit by more than one input.
    EXPECT_LT(CtxShader::unit_of(0xFFFFFFFEu), 1.0);

    CtxShader shader(0, 0);
    // A new shader's generator starts in the same state as a default one, and each rand call draws
    // exactly one 32-bit number. Drawing more would shift the sequences apart after the first
    // value.
    GRandomMt reference;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(shader.rand(), CtxShader::unit_of(reference.genrand_int32()));
}

// Requests are scaled by quality and, with several parents, divided among them, with 0.5 added
// before truncation. The fragment's count is share times parents and its id is share times parent
// id. For parents 4, id 1 and n 10, 10 / 4 + 0.5 gives a share of 3, so the count is 12 and the id
// 3.
TEST(CtxShader, PrepareForSamplingSharesRequestsOverParentSamples)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        unsigned int parents, parent_id, n;
        // quality multiplies the request. A split_weight of 0 ignores the pixel's samples and 1
        // multiplies by them in full: n 2 with 8 pixel samples becomes 16, or 4 for each of 4
        // parents.
        double quality, split_weight;
        unsigned int pixel_samples;
        // What is expected back: share is the return value, count and id are what the fragment
        // holds afterwards.
        unsigned int share, count, id;
    };
    // In the row with four parents and infinite quality the request clamps to 4294967295, so the
    // share is 1073741824. Four shares would be 4294967296, one more than fits, so the count is
    // clamped separately. The id, 3 x 1073741824 = 3221225472, still fits.
    const Case cases[] = {
        {1, 0, 0, 1.0, 0.0, 1, 1, 1, 0},
        {1, 3, 7, 1.0, 0.0, 1, 7, 7, 0},
        {1, 0, 5, 0.1, 0.0, 1, 1, 1, 0},  // rounds down to none: one sample
        {4, 2, 16, 1.0, 0.0, 1, 4, 16, 8},
        {4, 2, 3, 1.0, 0.0, 1, 1, 4, 2},    // no rounding up below the parent count
        {4, 1, 10, 1.0, 0.0, 1, 3, 12, 3},  // 10 / 4 + 0.5
        {4, 1, 2, 1.0, 1.0, 8, 4, 16, 4},   // split weight 1: the pixel's samples count
        // Counts clamp to 1 ... 4,294,967,295; NaN and negative qualities give one.
        {1, 0, 5, nan, 0.0, 1, 1, 1, 0},
        {1, 0, 5, -2.0, 0.0, 1, 1, 1, 0},
        {1, 0, 4000000000u, 10.0, 0.0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
        {1, 0, 1, inf, 0.0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
        {4, 3, 1, inf, 0.0, 1, 1073741824u, 0xFFFFFFFFu, 3221225472u},
        {4, 2, 5, nan, 0.0, 1, 1, 4, 2},
        {4, 2, 16, 1.0, nan, 1, 1, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "parents " << c.parents << " n " << c.n << " quality " << c.quality);
        CtxShader shader(0, 0);
        // The parent's numbers are read from the level and the results go to the fragment, so
        // repeated calls on one level start from the same input.
        shader.m_level->m_sample_count = c.parents;
        shader.m_level->m_sample_id = c.parent_id;
        shader.m_level->m_seed = 3;
        shader.m_sampling_quality = c.quality;
        shader.m_sample_split_weight = c.split_weight;
        shader.m_filter_block.m_pixel_sample_count = c.pixel_samples;
        EXPECT_EQ(shader.prepare_for_sampling(c.n), c.share);
        EXPECT_EQ(shader.m_fragment->m_sample_count, c.count);
        // With one parent the id is 0 whatever the parent id was, as the row with parent id 3
        // shows.
        EXPECT_EQ(shader.m_fragment->m_sample_id, c.id);
        // The fragment gets a seed derived from the level's and not the same one: 3 becomes
        // 0x80000001, which equals 3 rotated right by one bit.
        EXPECT_EQ(shader.m_fragment->m_seed, 0x80000001u);
        // The factor grows with the count: 1 sample gives 0, 4 give 0.5 and 16 give 0.75. A count
        // of 0 would divide by zero, which the lower clamp to 1 rules out.
        EXPECT_DOUBLE_EQ(shader.m_fragment->m_sample_count_factor, 1.0 - 1.0 / std::sqrt(double(c.count)));
        EXPECT_GE(shader.m_fragment->m_sample_count_factor, 0.0);
    }
}

TEST(CtxShader, PrepareForSamplingDrivesTheSampler)
{
    // The sampler relies on shared tables, set up before its first use and torn down in reverse
    // order at the end of the test.
    HaltonSamplerNd::create_instance();
    HierarchicalSampler2d::init();
    CtxShader shader(0, 0);
    HierarchicalSampler2d sampler;

    shader.prepare_for_sampling(sampler, 6);
    EXPECT_EQ(sampler.get_mode(), HierarchicalSampler2d::MODE_HAMMERSLEY);
    EXPECT_EQ(sampler.get_sample_count(), 6u);
    // Each call uses up two dimensions, one pair for a 2D sampler. The first pair, at dimension 0,
    // gets the Hammersley set.
    EXPECT_EQ(shader.m_fragment->m_dimension, 2u);
    EXPECT_EQ(shader.m_fragment->m_sample_count, 6u);

    // Later dimensions are Halton; below a parent count of 4 each parent gets its share.
    shader.m_level->m_sample_count = 4;
    shader.m_level->m_sample_id = 1;
    shader.prepare_for_sampling(sampler, 16);
    EXPECT_EQ(sampler.get_mode(), HierarchicalSampler2d::MODE_HALTON);
    // The sampler is given this parent's share, 16 / 4 = 4, while the fragment counts all 16. Its
    // id starts at 1 x 4, behind the samples of parent 0.
    EXPECT_EQ(sampler.get_sample_count(), 4u);
    EXPECT_EQ(shader.m_fragment->m_dimension, 4u);
    EXPECT_EQ(shader.m_fragment->m_sample_count, 16u);
    EXPECT_EQ(shader.m_fragment->m_sample_id, 4u);
    HierarchicalSampler2d::destroy();
    HaltonSamplerNd::destroy_instance();
}

TEST(CtxShader, ClampColorLowersOnlyTheColourChannelsAboveTheLimit)
{
    CtxShader shader(0, 0);
    shader.m_max_color = 2.0f;
    // This form returns the clamped colour. A channel equal to the limit passes unchanged.
    const RUzuzVec3<float> c3 = shader.clamp_color(RUzuzVec3<float>(1.0f, 5.0f, 2.0f));
    EXPECT_EQ(c3.x, 1.0f);
    EXPECT_EQ(c3.y, 2.0f);
    EXPECT_EQ(c3.z, 2.0f);
    RUzuzVec4<float> c4(3.0f, -1.0f, 0.5f, 9.0f);
    // The four-channel form changes its argument in place. There is no lower limit, so -1 stays,
    // and the fourth channel keeps its 9 although that is above the limit.
    shader.clamp_color(c4);
    EXPECT_EQ(c4.x, 2.0f);
    EXPECT_EQ(c4.y, -1.0f);
    EXPECT_EQ(c4.z, 0.5f);
    EXPECT_EQ(c4.w, 9.0f);
}

TEST(CtxShader, StatsCountEveryLevelAndAddUp)
{
    CtxShader shader(5, 2);
    shader.init_working_data(100);
    shader.push(true);
    shader.init_working_data(30);
    shader.push(true);
    shader.push(true);
    shader.get_light_samples().add(LightSample());
    // Back at the first level, the three deeper ones still hold their memory, so the statistics
    // have to walk the whole chain and not stop at the current level.
    shader.pop();
    shader.pop();
    shader.pop();

    const CtxShaderStats stats = shader.get_stats();
    EXPECT_EQ(stats.m_level_count, 4u);
    // Counts the reserved sizes, 100 + 30, and not what was allocated from them. The two levels
    // without a reservation add nothing.
    EXPECT_EQ(stats.m_scratchpad_memory, 130u);
    EXPECT_EQ(stats.m_aov_memory, 4 * CoreArray<float>(5).get_memory_size());
    // Only a lower bound, because an array may hold more memory than its elements need.
    EXPECT_GE(stats.m_sampling_memory, sizeof(LightSample));
    EXPECT_GE(stats.m_shader_memory, sizeof(CtxShader) + 4 * sizeof(CtxRecursionData));
    EXPECT_EQ(stats.m_pool_memory, shader.get_raytrace_pool().get_memory_size());
    EXPECT_EQ(stats.m_total_memory, stats.m_sampling_memory + stats.m_illumination_memory + stats.m_volume_memory +
                                        stats.m_aov_memory + stats.m_scratchpad_memory + stats.m_pool_memory +
                                        stats.m_shader_memory);
}

TEST(CtxShader, NewRaytraceContextsContinueTheFragmentsSequence)
{
    CtxShader shader(0, 0);
    shader.m_fragment->m_seed = 21;
    shader.m_fragment->m_sample_id = 100;
    shader.m_fragment->m_dimension = 4;

    CtxRaytrace* rays = shader.new_raytrace_ctx(3);
    EXPECT_EQ(rays->m_ray_count, 3u);
    EXPECT_EQ(rays->m_dimension, 4u);
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_EQ(rays->m_seeds[i], 21u);
        // Ray i gets the fragment's id plus i, here 100, 101 and 102, under one seed, so the rays
        // are successive samples of one sequence.
        EXPECT_EQ(rays->m_ids[i], 100u + i);
    }

    RUzuzRay ray;
    ray.set_origin(RUzuzVec3<double>(1.0, 2.0, 3.0));
    ray.set_type(RUzuzRay::TYPE_SHADOW);
    CtxRaytrace* one = shader.new_raytrace_ctx(ray, 0.5, 9.0);
    // The first context is still in use, so the pool has to hand out a different one.
    EXPECT_NE(one, rays);
    EXPECT_EQ(one->m_world_frustum, nullptr);
    EXPECT_EQ(one->m_ray_count, 1u);
    EXPECT_EQ(one->m_world_rays[0].get_type(), RUzuzRay::TYPE_SHADOW);
    EXPECT_EQ(one->m_tnear[0], 0.5);
    EXPECT_EQ(one->m_tfar[0], 9.0);
    // Again 100: creating the three rays did not advance the fragment's id. A caller that wants
    // fresh samples has to move it on.
    EXPECT_EQ(one->m_ids[0], 100u);
    shader.free_raytrace_ctx(one);
    shader.free_raytrace_ctx(rays);
    // The context freed last is handed out first, so the order of the two frees above decides
    // which pointer is expected here.
    EXPECT_EQ(shader.new_raytrace_ctx(), rays);
    shader.free_raytrace_ctx(rays);

    CtxFrustum* frustum = shader.new_frustum_ctx(RUzuzRay::TYPE_CAMERA, GeometryFrustumData::GATHER_MODE_OVERLAP);
    EXPECT_EQ(frustum->m_gather_mode, GeometryFrustumData::GATHER_MODE_OVERLAP);
    shader.free_frustum_ctx(frustum);
    CtxRayFrustum* packet = shader.new_ray_frustum_ctx(4, 2);
    // The capacity may be larger than requested, so only the lower bound is checked.
    EXPECT_GE(packet->get_capacity(), 4u);
    shader.free_ray_frustum_ctx(packet);
}

// push_subset stores the current list lengths, which mark where the new subset begins. The second
// subset therefore starts at ray 1, segment 0 and marker 2.
TEST(CtxDebug, SubsetsRecordTheListLengthsAndMovesEmptyTheSource)
{
    CtxDebug debug;
    debug.push_subset();
    debug.m_rays.add(CtxDebug::Ray());
    debug.m_markers.add(CtxDebug::Marker());
    debug.m_markers.add(CtxDebug::Marker());
    debug.push_subset();
    debug.m_text = CoreString("path");
    ASSERT_EQ(debug.m_subsets.get_count(), 2u);
    EXPECT_EQ(debug.m_subsets[0].ray_count, 0u);
    EXPECT_EQ(debug.m_subsets[1].ray_count, 1u);
    EXPECT_EQ(debug.m_subsets[1].segment_count, 0u);
    EXPECT_EQ(debug.m_subsets[1].marker_count, 2u);

    CtxDebug copy(debug);
    EXPECT_EQ(copy.m_markers.get_count(), 2u);
    CtxDebug moved(std::move(debug));
    EXPECT_EQ(moved.m_subsets.get_count(), 2u);
    EXPECT_EQ(moved.m_text, CoreString("path"));
    // Reading the moved-from object is intended: the move promises to leave its lists and text
    // empty, so it can be used again.
    EXPECT_EQ(debug.m_subsets.get_count(), 0u);
    EXPECT_EQ(debug.m_markers.get_count(), 0u);
    EXPECT_TRUE(debug.m_text.is_empty());
}

}  // namespace
