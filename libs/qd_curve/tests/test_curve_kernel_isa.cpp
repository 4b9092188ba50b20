// The tubes' ray kernels built for SSE2 and for AVX2 give the same hits,
// bit for bit, on the same rays.
#include "nakamaru_fixture.h"
#include "qd_curve/tube_mesh_3d.h"
#include "qd_curve/tube_mesh_fixed.h"
#include "qd_math/ruzuz_kernel_isa.h"
#include "tube_ray_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace nakamaru_fixture;
using tube_rays::Hit;
using tube_rays::Rays;

namespace {

// Comparing bytes is stricter than ==: 0.0 and -0.0 count as different, and two NaNs with the same
// bits count as equal, where == would answer the other way in both cases.
bool same(const Hit& a, const Hit& b)
{
    return a.ray == b.ray && a.primitive == b.primitive && a.has_custom == b.has_custom &&
           std::memcmp(&a.u, &b.u, sizeof(double)) == 0 && std::memcmp(&a.v, &b.v, sizeof(double)) == 0 &&
           std::memcmp(&a.w, &b.w, sizeof(double)) == 0 && std::memcmp(&a.t, &b.t, sizeof(double)) == 0 &&
           std::memcmp(&a.radius, &b.radius, sizeof(double)) == 0 &&
           std::memcmp(a.custom, b.custom, sizeof(a.custom)) == 0;
}

// Random curves, each traced by the three tube kinds with 40 rays aimed
// near it: every hit in order.
std::vector<Hit> trace_scene(const Thread& thread)
{
    // The fixed seed is what makes two calls comparable: curves and rays come from this one
    // generator in the same order, so nothing drawn here may depend on what a trace returned.
    std::mt19937 random(5501);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Hit> all;
    for (unsigned int n = 0; n < 30; ++n) {
        RandomCurve source(random, 4 + n % 3);
        CurveMesh mesh;
        EXPECT_TRUE(source.init(mesh));
        const float r = 0.05f + 0.01f * float(n % 5);
        Rays rays;
        for (unsigned int k = 0; k < 40; ++k) {
            // Rays start on a sphere of radius 10, well outside the curves' [-1, 1] cube, and aim
            // within 0.3 per axis of a vertex, taking the vertices in turn.
            const D3 from = D3(unit(random), unit(random), unit(random)).normalized() * 10.0;
            const D3 at =
                D3(source.points[k % source.points.size()]) + D3(unit(random), unit(random), unit(random)) * 0.3;
            rays.add(from, at - from);
        }
        TubeMeshFixed fixed;
        fixed.set_radius_info(true, r, r * 0.5f, 1.0f);
        fixed.set(mesh, 1.0, 8);
        TubeMesh3d solid;
        solid.set_radius_info(true, r, r * 0.5f, 1.0f);
        solid.set(mesh, 1.0, 8);
        for (const TubeMeshFixed* tube :
             {static_cast<const TubeMeshFixed*>(&fixed), static_cast<const TubeMeshFixed*>(&solid)}) {
            // The tubes share one recorder, so the hits of the tube before must go first;
            // trace_all does this itself for the Nakamaru tube.
            rays.recorder.hits.clear();
            GeometryRaytraceCtx& c = rays.ctx();
            for (unsigned int p = 0; p < tube->get_primitive_count(); ++p)
                tube->intersect_primitive(thread.ctx(), p, c);
            all.insert(all.end(), rays.recorder.hits.begin(), rays.recorder.hits.end());
        }
        TubeMeshNakamaru nakamaru;
        nakamaru.set_radius_info(true, r, r, 1.0f);
        nakamaru.set_subdiv_count(1 + n % 2);
        nakamaru.set(mesh, CoreVector<unsigned int>{0}, 1.0, 0.99);
        const std::vector<Hit> hits = trace_all(nakamaru, thread.ctx(), rays);
        all.insert(all.end(), hits.begin(), hits.end());
    }
    return all;
}

}  // namespace

TEST(CurveKernelIsa, BothInstructionSetsGiveTheSameHits)
{
    Thread thread;
    std::vector<Hit> hits[2];
    {
        // The braces end this scope before the AVX2 one is opened, so the two settings do not
        // overlap.
        RUzuzKernelIsaScope sse2(RUzuzKernelIsa::SSE2);
        ASSERT_TRUE(sse2.is_set());
        hits[0] = trace_scene(thread);
    }
    // Guards against an empty comparison: with no hits, both sets would agree without testing the
    // kernels.
    ASSERT_GT(hits[0].size(), 500u);
    RUzuzKernelIsaScope avx2(RUzuzKernelIsa::AVX2);
    if (!avx2.is_set()) GTEST_SKIP() << "no AVX2 on this processor: only the SSE2 kernels ran";
    hits[1] = trace_scene(thread);
    // The loop below indexes both lists by the length of the first, so a difference in size has to
    // stop the test here.
    ASSERT_EQ(hits[0].size(), hits[1].size());
    unsigned int differ = 0;
    for (size_t i = 0; i < hits[0].size(); ++i) differ += same(hits[0][i], hits[1][i]) ? 0 : 1;
    EXPECT_EQ(differ, 0u);
}
