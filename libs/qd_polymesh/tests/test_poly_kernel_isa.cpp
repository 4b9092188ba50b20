// The polygon kernels built for SSE2 and for AVX2 give the same hits, bit
// for bit, on the same rays: triangles and quads, both triangle tests.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "poly_mesh_fixture.h"
#include "poly_ray_fixture.h"
#include "qd_math/ruzuz_kernel_isa.h"

namespace {

using namespace poly_fixture;

// Has no shading context, so the queries run with a shutter of one sample.
const CtxEval NO_SHADER;

// Compares the bytes of the doubles, since == would let 0.0 pass for -0.0 and would reject equal
// NaNs. The medium is not compared.
bool same(const RecordedHit& a, const RecordedHit& b)
{
    return a.ray == b.ray && a.primitive == b.primitive && std::memcmp(&a.u, &b.u, sizeof(double)) == 0 &&
           std::memcmp(&a.v, &b.v, sizeof(double)) == 0 && std::memcmp(&a.w, &b.w, sizeof(double)) == 0 &&
           std::memcmp(&a.t, &b.t, sizeof(double)) == 0;
}

// 300 triangles and 300 quads (some bent), 20 rays aimed near each, with
// both triangle tests: every hit in order.
std::vector<RecordedHit> trace_mesh()
{
    // Seeded anew in each call, so both instruction sets get the same mesh and the same rays.
    std::mt19937 random(907);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    auto point = [&](const double& s) { return D3(unit(random) * s, unit(random) * s, unit(random) * s); };
    Input input;
    input.names = {"default"};
    input.quad_test = false;
    for (unsigned int k = 0; k < 600; ++k) {
        const unsigned int first = unsigned(input.positions.size());
        const D3 centre = point(10.0);
        const unsigned int n = k < 300 ? 3 : 4;
        for (unsigned int c = 0; c < n; ++c) {
            const D3 p = centre + point(1.0);
            input.positions.push_back(F3(float(p.x), float(p.y), float(p.z)));
            // No polygon shares points with another, and the four corners of a quad are drawn
            // independently, which is what bends it.
            input.indices.push_back(first + c);
        }
        input.counts.push_back(n);
    }
    PolyMesh mesh;
    set(mesh, input);
    std::vector<RecordedHit> all;
    for (const unsigned int kernel : {1u, 0u}) {
        RayBatch batch(kernel);
        for (unsigned int p = 0; p < mesh.get_primitive_count(); ++p) {
            unsigned int slots[4];
            const unsigned int n = mesh.get_primitive_slots(p, slots);
            D3 centre(0.0, 0.0, 0.0);
            // A slot is a place in the index array, not a point, so it takes two lookups to reach
            // the position.
            for (unsigned int c = 0; c < n; ++c) centre = centre + wide(input.positions[input.indices[slots[c]]]);
            centre = centre * (1.0 / double(n));
            // Drops the recorded hits along with the rays; otherwise the insert below would add
            // earlier primitives' hits again.
            batch.clear_rays();
            for (unsigned int r = 0; r < 20; ++r) {
                const D3 o = centre + point(3.0);
                // The direction is not normalised: t = 1 is the target near the centre. The
                // batch's window starts at minus infinity, so hits behind the origin are recorded
                // as well.
                batch.add(o, centre + point(1.0) - o);
            }
            mesh.intersect_primitive(NO_SHADER, p, batch.ctx());
            all.insert(all.end(), batch.recorder.hits.begin(), batch.recorder.hits.end());
        }
    }
    return all;
}

}  // namespace

TEST(PolyKernelIsa, BothInstructionSetsGiveTheSameHits)
{
    std::vector<RecordedHit> hits[2];
    {
        // The block ends this scope before the AVX2 one is created.
        RUzuzKernelIsaScope sse2(RUzuzKernelIsa::SSE2);
        ASSERT_TRUE(sse2.is_set());
        hits[0] = trace_mesh();
    }
    // Keeps the test from passing on two almost empty lists.
    ASSERT_GT(hits[0].size(), 2000u);
    RUzuzKernelIsaScope avx2(RUzuzKernelIsa::AVX2);
    if (!avx2.is_set()) GTEST_SKIP() << "no AVX2 on this processor: only the SSE2 kernels ran";
    hits[1] = trace_mesh();
    // Must hold before the loop, which indexes both lists by the same i.
    ASSERT_EQ(hits[0].size(), hits[1].size());
    unsigned int differ = 0;
    for (size_t i = 0; i < hits[0].size(); ++i) differ += same(hits[0][i], hits[1][i]) ? 0 : 1;
    EXPECT_EQ(differ, 0u);
}
