/*
 * Traces a fixed set of random patches and rays serially on context 0, then on four threads with a
 * context each, and demands identical results. trace_all flattens a whole run into one vector of
 * doubles, so one comparison covers hit order, hit values and frustum counts. The contexts are
 * created before the first trace and destroyed after the joins.
 */
#include <thread>

#include "sds_patch_support.h"

using namespace sds_patch_test;

namespace {

// Every traversal of one ray batch over shared patches, on one thread's
// context: the pushes in order, then the frustum counts.
std::vector<double> trace_all(const CtxEval& eval, const std::vector<Controls>& patches, const std::vector<Ray>& rays)
{
    std::vector<double> out;
    for (const bool with_map : {false, true}) {
        PatchBatch batch(rays, with_map);
        for (unsigned int p = 0; p < patches.size(); ++p) {
            ray_bezier_intersection_estimate(eval, p, patches[p].data(), batch.ctx(), 2);
            ray_bezier_intersection_adaptive(eval, p, patches[p].data(), batch.ctx());
        }
        // Four numbers per hit, in the order the hits were recorded: the same hits in another
        // order make a different vector.
        for (const Hit& h : batch.hits) {
            out.push_back(h.ray);
            out.push_back(h.t);
            out.push_back(h.u);
            out.push_back(h.v);
        }
    }
    RUzuzFrustumBox frustum;
    frustum.m_plane_count = 1;
    frustum.m_normals[0] = D3(-1, 0, 0);
    frustum.m_offsets[0] = 0.2;
    frustum.set_near_plane(D3(0, 0, 1), 5.0);
    frustum.set_far_plane(D3(0, 0, -1), 5.0);
    for (const int32_t mode : {0, 1}) {
        GeometryFrustumData data;
        data.m_gather_mode = static_cast<GeometryFrustumData::GatherMode>(mode);
        data.get_ctx().m_local_frustum = &frustum;
        for (const Controls& c : patches) frustum_bezier_intersection(eval, 0, c.data(), data.get_ctx(), 3);
        out.push_back(data.get_ctx().m_hit_count);
        out.push_back(data.get_ctx().m_missed);
    }
    return out;
}

}  // namespace

// Render threads trace the same patches at once, each on its own shading
// context's pools, and find what one thread alone finds.
TEST(SdsPatchThreads, ConcurrentTraversalsEqualSerial)
{
    constexpr unsigned int threads = 4;
    CtxEvalShaders eval(threads);
    for (unsigned int k = 0; k < threads; ++k) GasObject::create_ctx(eval.get_shader(k));
    std::mt19937 rng(31);
    std::vector<Controls> patches;
    for (unsigned int p = 0; p < 6; ++p) patches.push_back(p % 2 ? random_patch(rng) : height_patch(rng, 0.5f));
    std::vector<Ray> rays;
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (unsigned int r = 0; r < 22; ++r)
        rays.push_back(Ray{D3(unit(rng), unit(rng), 3.0), D3(0.1 * unit(rng), 0.1 * unit(rng), -1.0)});

    const std::vector<double> serial = trace_all(eval.get_ctx(0), patches, rays);
    // Each hit adds four numbers and the frustum part four in all (two per mode), so more than 40
    // means at least ten hits: runs that find nothing cannot pass as equal.
    ASSERT_GT(serial.size(), 40u);
    // Sized before the workers start: each thread assigns only its own element, and the outer
    // vector does not reallocate under them.
    std::vector<std::vector<double>> results(threads);
    std::vector<std::thread> workers;
    for (unsigned int k = 0; k < threads; ++k)
        workers.emplace_back([&, k] {
            // Later rounds run on a context that has already traced; only the last round's vector
            // is left for the comparison.
            for (unsigned int round = 0; round < 3; ++round) results[k] = trace_all(eval.get_ctx(k), patches, rays);
        });
    for (std::thread& w : workers) w.join();
    for (unsigned int k = 0; k < threads; ++k) EXPECT_EQ(results[k], serial) << k;
    for (unsigned int k = 0; k < threads; ++k) GasObject::destroy_ctx(eval.get_shader(k));
}
