// Render threads trace and sample one moving mesh and its smoothed form at
// once, each with its own ray batch, while the stored time samples load on
// first use: every thread sees what one thread alone sees.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "poly_mesh_fixture.h"
#include "poly_ray_fixture.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_sample.h"
#include "qd_polymesh/poly_mesh_smoothed.h"

namespace {

using namespace poly_fixture;

// Sample k lies at height 0.5 k plus a ripple of 0, 0.1 or 0.2 chosen by i % 3. As 11 is not a
// multiple of 3, the ripple shifts from row to row and the surface is not flat.
class WavySamples : public GeometryPointCloud::SampleLoader {
public:
    void get_positions(const RUzuzTimeSampling&, const unsigned& sample, RUzuzVec3<float>* positions) override
    {
        for (unsigned int i = 0; i < 121; ++i)
            positions[i] = F3(float(i % 11), float(i / 11), float(sample) * 0.5f + float(i % 3) * 0.1f);
    }
};

// One t per recorded hit and three z entries per hit: the mesh position, its time derivative and
// the smoothed position.
struct Seen {
    std::vector<double> t;
    std::vector<double> z;
};

// The batch, its context and the samples are local to each call, so concurrent calls share just
// the two meshes.
Seen run(const PolyMesh& mesh, const PolyMeshSmoothed& smoothed)
{
    const CtxEval eval;
    Seen seen;
    RayBatch batch(1);
    // The origins run diagonally from (0.3, 0.2) to (9.61, 8.53) at r = 49, pointing straight
    // down, and the last argument rises from 0 to 0.98.
    for (unsigned int r = 0; r < 50; ++r)
        batch.add(D3(0.3 + 0.19 * r, 0.2 + 0.17 * r, 5), D3(0, 0, -1), 0.02 * r);
    GeometryRaytraceCtx& ctx = batch.ctx(1);
    // Every primitive is tested against the whole batch, so hits are recorded primitive by
    // primitive and need hit.ray to find their ray again.
    for (unsigned int p = 0; p < mesh.get_primitive_count(); ++p) smoothed.intersect_primitive(eval, p, ctx);
    for (const RecordedHit& hit : batch.recorder.hits) {
        seen.t.push_back(hit.t);
        GeometrySampleDescriptor s;
        s.primitive_id = hit.primitive;
        s.u = hit.u;
        s.v = hit.v;
        // Sampling at the time of the ray that made the hit keeps the sample on the surface as it
        // was when struck.
        s.time = batch.world[hit.ray].get_time();
        s.time_delta = 0.25;
        GeometryFragment fragment;
        fragment.init(GeometryObjectDescriptor(), s, GeometryMediumDescriptor());
        GeometrySample a, b;
        mesh.compute_fragment_sample(eval, fragment, a);
        smoothed.compute_fragment_sample(eval, fragment, b);
        seen.z.insert(seen.z.end(), {a.get_geometric_position().z, a.get_geometric_position_dt().z,
                                     b.get_smoothed_position().z});
    }
    return seen;
}

TEST(PolyMeshThreads, RenderThreadsTraceAndSampleOneMovingMesh)
{
    constexpr unsigned int THREADS = 8;
    auto build = [](PolyMesh& mesh) {
        set(mesh, grid(10, 10));
        GeometryPointCloud cloud(*mesh.get_point_cloud());
        cloud.init_sampling(RUzuzTimeSampling(3, 0.0, 1.0), GeometryPointCloud::LoaderPointer(new WavySamples()));
        mesh.set_point_cloud(cloud, nullptr);
    };
    // Two meshes built alike: the single-threaded run uses the reference, so it does not load
    // samples of the mesh the threads share.
    PolyMesh reference_mesh, mesh;
    build(reference_mesh);
    build(mesh);
    PolyMeshSmoothed reference_smoothed, smoothed;
    reference_smoothed.set(reference_mesh, 40.0, 0, nullptr);
    smoothed.set(mesh, 40.0, 0, nullptr);
    const Seen expected = run(reference_mesh, reference_smoothed);
    // Without enough hits the comparisons below could pass on empty lists.
    ASSERT_GT(expected.t.size(), 40u);

    // Sized up front, so each thread writes its own element and the vector never reallocates
    // meanwhile.
    std::vector<Seen> seen(THREADS);
    std::latch start(THREADS);
    std::vector<std::thread> threads;
    for (unsigned int k = 0; k < THREADS; ++k)
        threads.emplace_back([&, k] {
            start.arrive_and_wait();
            seen[k] = run(mesh, smoothed);
        });
    for (std::thread& thread : threads) thread.join();
    for (unsigned int k = 0; k < THREADS; ++k) {
        // Vector equality is exact, so the number of hits, their order and every bit of rounding
        // that changes a value count.
        EXPECT_EQ(seen[k].t, expected.t) << k;
        EXPECT_EQ(seen[k].z, expected.z) << k;
    }
}

} // namespace
