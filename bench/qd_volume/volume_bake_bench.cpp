// Baking a sphere of 100000 triangles (radius 1) into a fog volume with a
// band of 3 voxels, at voxel sizes 0.01 and 0.005:
//
//   bake_geometry/voxel_<size>  VolumeOpenvdb::bake_geometry against
//                               tools::meshToVolume + tools::sdfToFogVolume
//                               on the same points and triangles (the peer
//                               takes its points to index space first, as
//                               meshToVolume wants them).
//
// The ratio is ours over the peer's.

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qd_volume/private/volume_openvdb_grids.h"
#include <openvdb/tools/LevelSetUtil.h>
#include <openvdb/tools/MeshToVolume.h>

#include "bench_report/bench_report.h"
#include "qd_volume/volume_grids/volume_openvdb.h"
#include "volume_test_mesh.h"

namespace {

// With 250 slices and 201 stacks this gives 2 * 250 * 200 = 100000 triangles over 200 * 250 + 2 =
// 50002 points.
const unsigned SLICES = 250;
const unsigned STACKS = 201;  // 2 * SLICES * (STACKS - 1) triangles
// Counted in voxels, so the band's world width shrinks with the voxel: 0.03 at size 0.01, 0.015 at
// 0.005.
const float BAND = 3.0f;

// A UV sphere: a point at each pole, STACKS - 1 rings between them.
struct Sphere {
    // The order is fixed, since the triangles index into it: north pole at 0, the rings from north
    // to south, south pole last.
    std::vector<VolumeTestMesh::F3> points;
    std::vector<unsigned> triangles;  // three indices each
};

// Built on the first call and shared from then on. Both benchmarks call it ahead of their timed
// loops, so building the mesh is not measured.
const Sphere& sphere()
{
    static const Sphere s = [] {
        Sphere m;
        const double pi = std::acos(-1.0);
        m.points.push_back(VolumeTestMesh::F3(0, 0, 1));
        for (unsigned r = 1; r < STACKS; ++r) {
            // r runs from 1 to 200 of 201, so theta reaches neither 0 nor pi and no ring collapses
            // onto a pole.
            const double theta = pi * r / STACKS;
            for (unsigned k = 0; k < SLICES; ++k) {
                const double phi = 2 * pi * k / SLICES;
                m.points.push_back(VolumeTestMesh::F3(static_cast<float>(std::sin(theta) * std::cos(phi)),
                                                      static_cast<float>(std::sin(theta) * std::sin(phi)),
                                                      static_cast<float>(std::cos(theta))));
            }
        }
        // Taken before the push, so it is the index the south pole is about to get: 1 + 200 * 250
        // = 50001.
        const unsigned south = static_cast<unsigned>(m.points.size());
        m.points.push_back(VolumeTestMesh::F3(0, 0, -1));
        // Index of point k on ring r, with r counted from 1 because index 0 is the pole. The
        // modulo closes the seam: ring(1, 250) is 1 again, the same as ring(1, 0), and ring(2, 0)
        // is 251.
        const auto ring = [](const unsigned& r, const unsigned& k) { return 1 + (r - 1) * SLICES + k % SLICES; };
        for (unsigned k = 0; k < SLICES; ++k) m.triangles.insert(m.triangles.end(), {0, ring(1, k), ring(1, k + 1)});
        // Two triangles for each quad between neighbouring rings: 199 * 250 * 2 = 99500, and the
        // two caps add 250 each. All are wound to face outwards.
        for (unsigned r = 1; r + 1 < STACKS; ++r)
            for (unsigned k = 0; k < SLICES; ++k)
                m.triangles.insert(m.triangles.end(), {ring(r, k), ring(r + 1, k), ring(r + 1, k + 1), ring(r, k),
                                                       ring(r + 1, k + 1), ring(r, k + 1)});
        // k + 1 comes before k here, the reverse of the north cap, so that these triangles face
        // outwards too.
        for (unsigned k = 0; k < SLICES; ++k)
            m.triangles.insert(m.triangles.end(), {south, ring(STACKS - 1, k + 1), ring(STACKS - 1, k)});
        return m;
    }();
    return s;
}

// Benchmark arguments are integers, so the size is passed in thousandths: 10 means 0.01.
double voxel_of(const benchmark::State& state) { return static_cast<double>(state.range(0)) / 1000.0; }

void ours_bake(benchmark::State& state)
{
    VolumeTestMesh mesh;
    mesh.set_points(sphere().points);
    mesh.indices = sphere().triangles;
    mesh.sizes.assign(sphere().triangles.size() / 3, 3);
    const double voxel = voxel_of(state);
    for (auto _ : state) {
        // A new container for each iteration, so every bake starts without a grid named "sphere".
        // Its construction is timed, its destruction is not.
        auto vdb = std::make_unique<VolumeOpenvdb>(false, false, 0);
        const bool baked = vdb->bake_geometry("sphere", mesh, voxel, BAND, nullptr, nullptr);
        benchmark::DoNotOptimize(baked);
        state.PauseTiming();
        if (!baked) state.SkipWithError("the bake failed");
        vdb.reset();
        state.ResumeTiming();
    }
    state.counters["triangles"] = static_cast<double>(mesh.sizes.size());
}

void peer_bake(benchmark::State& state)
{
    std::vector<openvdb::Vec3s> world;
    for (const VolumeTestMesh::F3& p : sphere().points) world.emplace_back(p.x, p.y, p.z);
    std::vector<openvdb::Vec3I> triangles;
    const std::vector<unsigned>& t = sphere().triangles;
    for (size_t i = 0; i + 2 < t.size(); i += 3) triangles.emplace_back(t[i], t[i + 1], t[i + 2]);
    const openvdb::math::Transform::Ptr transform = openvdb::math::Transform::createLinearTransform(voxel_of(state));
    for (auto _ : state) {
        // The move to index space stays inside the timed loop because our side is handed world
        // points as well. At voxel size 0.01 the pole (0, 0, 1) becomes (0, 0, 100).
        std::vector<openvdb::Vec3s> points(world.size());
        for (size_t i = 0; i < world.size(); ++i) points[i] = openvdb::Vec3s(transform->worldToIndex(world[i]));
        // The adapter only refers to the two arrays, so both have to outlive the meshToVolume
        // call.
        const openvdb::tools::QuadAndTriangleDataAdapter<openvdb::Vec3s, openvdb::Vec3I> mesh(points, triangles);
        openvdb::FloatGrid::Ptr grid = openvdb::tools::meshToVolume<openvdb::FloatGrid>(mesh, *transform, BAND, BAND);
        // The cutoff is clamped to the band's width, so the largest float means the density ramps
        // up over the whole interior band.
        openvdb::tools::sdfToFogVolume(*grid, std::numeric_limits<float>::max());
        benchmark::DoNotOptimize(grid.get());
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
    state.counters["triangles"] = static_cast<double>(triangles.size());
}

// Wall time is used because meshToVolume spreads its work over TBB threads, which the main
// thread's CPU time would miss.
BENCHMARK(ours_bake)->Arg(10)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(peer_bake)->Arg(10)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    openvdb::initialize();
    bench_report::RatioReporter reporter("bake_geometry");
    reporter.add_pair("voxel_0.01", "ours_bake/10", "peer_bake/10");
    reporter.add_pair("voxel_0.005", "ours_bake/5", "peer_bake/5");
    return reporter.run(argc, argv);
}
