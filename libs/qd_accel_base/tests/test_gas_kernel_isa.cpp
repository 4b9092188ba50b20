// The walks built for SSE2 and for AVX2 visit the same leaves in the same
// order and find the same nearest hits on the same rays: all hits, extent
// queries, single rays, packed and scalar packets, on both tree forms and
// on the compressed tree's motion forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <type_traits>
#include <vector>

#include "gas_oracle.h"
#include "qd_accel_base/gas_compressed_tree.h"
#include "qd_accel_base/gas_compressed_tree_motion.h"
#include "qd_accel_base/gas_tree.h"
#include "qd_math/ruzuz_kernel_isa.h"

namespace {

// A tree whose ray_hit_extent is reachable.
struct ExtentTree : GasTree {
    using GasTree::ray_hit_extent;
};

struct Outcome {
    std::vector<std::vector<unsigned>> visited;  // per query pass, every (ray, leaf) in order
    std::vector<double> nearest;
    std::vector<uint64_t> flags;
};

// Appends a query pass (each ray's leaves after a ~0u mark, its nearest hit
// and flags) to the outcome and readies the batch for the next pass;
// far_from_rays gives each ray back its own far distance first.
void keep_pass(Outcome& out, OracleBatch& batch, OracleItems& items, const bool& far_from_rays)
{
    std::vector<unsigned> all;
    for (unsigned i = 0; i < batch.count; ++i) {
        all.push_back(~0u);
        all.insert(all.end(), items.visited[i].begin(), items.visited[i].end());
    }
    out.visited.push_back(std::move(all));
    for (unsigned i = 0; i < batch.count; ++i) out.nearest.push_back(batch.nearest(i));
    out.flags.insert(out.flags.end(), batch.flags.begin(), batch.flags.end());
    items.clear();
    if (far_from_rays)
        for (unsigned i = 0; i < batch.count; ++i) batch.tfar[i] = batch.rays[i].tfar;
    batch.reset();
}

template <class Tree>
Outcome run_queries()
{
    const std::vector<RUzuzBbox3<float>> boxes = oracle_boxes(6000, 71);
    OracleBatch batch(oracle_rays(boxes, 1500, 72));
    for (unsigned i = 0; i < batch.count; i += 7) batch.world[i].set_spot_size(0.01 * double(i % 5), 0.0);
    OracleItems items(boxes, batch.count);
    Tree tree;
    tree.create(boxes.data(), unsigned(boxes.size()), nullptr);
    tree.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &items);
    OracleShader scratch;
    CtxShader& shader = scratch.shader;
    Outcome out;
    const auto keep = [&]() { keep_pass(out, batch, items, false); };
    const auto all_hits = [&]() {
        if constexpr (std::is_same_v<Tree, ExtentTree>)
            tree.ray_hit(ORACLE_EVAL, shader, batch.ctx(), true);
        else
            tree.ray_hit(ORACLE_EVAL, shader, batch.ctx());
    };
    const auto nearest = [&]() {
        if constexpr (std::is_same_v<Tree, ExtentTree>)
            tree.ray_hit_nearest(ORACLE_EVAL, shader, batch.ctx(), true);
        else
            tree.ray_hit_nearest(ORACLE_EVAL, shader, batch.ctx());
    };
    // All hits, ray by ray over the whole range, then with hits pushed.
    all_hits();
    keep();
    items.push_hits = true;
    all_hits();
    keep();
    if constexpr (std::is_same_v<Tree, ExtentTree>) {
        tree.ray_hit_extent(ORACLE_EVAL, shader, batch.ctx());
        keep();
    }
    // Nearest: single rays, packets of 16, the whole batch.
    for (unsigned i = 0; i < batch.count; ++i) {
        batch.set_range(int32_t(i), int32_t(i));
        nearest();
    }
    keep();
    for (unsigned first = 0; first < batch.count; first += 16) {
        batch.set_range(int32_t(first), int32_t(std::min(first + 15, batch.count - 1)));
        nearest();
    }
    keep();
    batch.set_range(0, int32_t(batch.count) - 1);
    nearest();
    keep();
    return out;
}

// The boxes moved along x by a step per item, grown a little: a sample.
std::vector<RUzuzBbox3<float>> shifted(const std::vector<RUzuzBbox3<float>>& boxes, const float& dx, const float& grow)
{
    std::vector<RUzuzBbox3<float>> out(boxes);
    for (unsigned k = 0; k < out.size(); ++k)
        for (unsigned a = 0; a < 3; ++a) {
            const float shift = a == 0 ? dx * float(k % 7) : 0.0f;
            out[k].min[a] += shift - grow;
            out[k].max[a] += shift + grow;
        }
    return out;
}

// The compressed motion walks decode each child pair from two code sources
// and blend them: between samples (each ray at its own span and weight)
// and in the velocity form (each ray at its own time).
Outcome run_motion_queries()
{
    const std::vector<RUzuzBbox3<float>> base = oracle_boxes(3000, 73);
    std::vector<RUzuzBbox3<float>> samples[3] = {shifted(base, -3.0f, 0.0f), shifted(base, 0.0f, 0.5f),
                                                 shifted(base, 4.0f, 0.25f)};
    OracleBatch batch(oracle_rays(base, 3000, 74));
    for (unsigned i = 0; i < batch.count; ++i) {
        batch.motion[i].m_span_index = i % 3;
        batch.motion[i].m_fraction = double(i % 5) / 4.0;
        batch.world[i].set_time(double(int(i % 9) - 4) / 16.0);
    }
    OracleItems items(samples[1], batch.count);
    items.push_hits = true;
    GasCompressedTree tree;
    tree.create(base.data(), unsigned(base.size()), nullptr);
    GasCompressedTreeMotion motion, velocity;
    motion.configure(&tree, 3);
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_TRUE(motion.set_sample(k, CoreBasicArray<RUzuzBbox3<float>>(samples[k].data(), unsigned(base.size())),
                                      CoreBasicArray<unsigned>()));
    velocity.configure(&tree, 2);
    for (unsigned k = 0; k < 2; ++k)
        EXPECT_TRUE(velocity.set_sample(
            k, CoreBasicArray<RUzuzBbox3<float>>(samples[2 * k].data(), unsigned(base.size())), CoreBasicArray<unsigned>()));
    velocity.set_velocity_time_scale(4.0f);
    motion.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &items);
    velocity.set_leaf_raytrace_callbacks(&OracleItems::callback, &OracleItems::callback, &items);
    OracleShader scratch;
    CtxShader& shader = scratch.shader;
    Outcome out;
    // Each pass starts from the rays' own far distances.
    const auto keep = [&]() { keep_pass(out, batch, items, true); };
    // Nearest hits, then every leaf reached (no hit pushed ends a walk).
    motion.ray_hit_nearest(ORACLE_EVAL, shader, batch.ctx());
    keep();
    velocity.ray_hit_nearest_velocity(ORACLE_EVAL, shader, batch.ctx());
    keep();
    items.push_hits = false;
    motion.ray_hit(ORACLE_EVAL, shader, batch.ctx());
    keep();
    velocity.ray_hit_velocity(ORACLE_EVAL, shader, batch.ctx());
    keep();
    return out;
}

template <class Run>
void expect_both_sets_agree(const char* what, const Run& run, const size_t& min_visits = 20000)
{
    Outcome sse2;
    {
        RUzuzKernelIsaScope scope(RUzuzKernelIsa::SSE2);
        ASSERT_TRUE(scope.is_set());
        sse2 = run();
    }
    size_t visits = 0;
    for (const auto& v : sse2.visited) visits += v.size();
    ASSERT_GT(visits, min_visits) << what;
    RUzuzKernelIsaScope scope(RUzuzKernelIsa::AVX2);
    if (!scope.is_set()) GTEST_SKIP() << "no AVX2 on this processor: only the SSE2 walks ran";
    const Outcome avx2 = run();
    ASSERT_EQ(sse2.visited.size(), avx2.visited.size()) << what;
    for (size_t p = 0; p < sse2.visited.size(); ++p)
        EXPECT_TRUE(sse2.visited[p] == avx2.visited[p]) << what << " pass " << p;
    EXPECT_TRUE(sse2.nearest == avx2.nearest) << what;
    EXPECT_TRUE(sse2.flags == avx2.flags) << what;
}

}  // namespace

TEST(GasKernelIsa, BothInstructionSetsWalkAlike)
{
    expect_both_sets_agree("tree", [] { return run_queries<ExtentTree>(); });
    expect_both_sets_agree("compressed tree", [] { return run_queries<GasCompressedTree>(); });
    expect_both_sets_agree("compressed motion tree", [] { return run_motion_queries(); }, 10000);
}
