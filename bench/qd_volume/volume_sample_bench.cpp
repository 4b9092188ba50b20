// Grid samplers against OpenVDB's own on a 256^3 fog sphere made by vdb_tool,
// 10^6 positions a run, each case on one accessor of the grid:
//
//   <type>/<positions>/box        sample_scalar (value and gradient) against
//                                 tools::BoxSampler (trilinear value only)
//   fetch/<positions>             get_scalar_value against getValue
//
// Ours samples trilinearly: OpenVDB's quadratic sampler does other work and
// is no peer for it.
//
// <type> is float or vec3s (the sphere's density in all three components),
// <positions> rays (steps of half a voxel along rays through the sphere) or
// random (uniform in the sphere's box). The ratios are our time over the
// peer's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "qd_volume/private/volume_openvdb_grids.h"
#include <openvdb/tools/Interpolation.h>

#include "bench_report/bench_report.h"
#include "volume_bench_sphere.h"
#include "qd_volume/private/volume_grid_types.h"

namespace {

// Length of each of the four position lists in Scene, so one pass over any list does the same
// number of lookups whichever pattern is chosen.
constexpr size_t kPositions = 1000000;

// Built once by make_scene and only read by the benchmarks. Positions are in index space, and each
// voxel list holds the floored positions of its partner in the same order, so the fetch cases walk
// the same path as the sampling cases.
struct Scene {
    openvdb::FloatGrid::Ptr density;
    openvdb::Vec3SGrid::Ptr vector;
    VolumeOpenvdbGrid density_record, vector_record;
    std::vector<RUzuzVec3<double>> rays, random;
    std::vector<openvdb::Coord> ray_voxels, random_voxels;
};
// Points at the Scene on main's stack. It must be set before the reporter runs, since every
// benchmark reads it without a null check.
Scene* g_scene = nullptr;

// Returns false, with the rest of the scene left empty, when no sphere could be made.
bool make_scene(Scene& scene)
{
    scene.density = make_bench_fog_sphere();
    if (!scene.density) return false;
    scene.vector = openvdb::Vec3SGrid::create(openvdb::Vec3s(0.0f));
    scene.vector->setTransform(scene.density->transform().copy());
    for (auto it = scene.density->cbeginValueOn(); it; ++it) {
        const float v = *it;
        // A tile's getCoord is only its origin, and setValue would write a single voxel there, so
        // tiles are passed over and just leaf voxels are copied. The components differ on purpose
        // of telling them apart: density 0.5 becomes (0.5, 1, 1.5).
        if (it.isVoxelValue()) scene.vector->tree().setValue(it.getCoord(), openvdb::Vec3s(v, 2 * v, 3 * v));
    }
    volume_grid::install_read_functions(scene.density_record, scene.density);
    volume_grid::install_read_functions(scene.vector_record, scene.vector);

    const openvdb::CoordBBox box = scene.density->evalActiveVoxelBoundingBox();
    const openvdb::Vec3d lo = box.min().asVec3d(), hi = box.max().asVec3d();
    const openvdb::Vec3d centre = (lo + hi) * 0.5;
    // The fixed seed gives the same positions on every run of one build, which keeps timings
    // comparable.
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    while (scene.rays.size() < kPositions) {
        // A ray from a random point of the box's surface towards a point near the centre.
        openvdb::Vec3d from(lo.x() + unit(rng) * (hi.x() - lo.x()), lo.y() + unit(rng) * (hi.y() - lo.y()), lo.z());
        // Shifts the target by up to 30 voxels from the centre on each axis, so the rays cross the
        // dense middle without all meeting in one point.
        openvdb::Vec3d to = centre + openvdb::Vec3d(unit(rng) - 0.5, unit(rng) - 0.5, unit(rng) - 0.5) * 60.0;
        openvdb::Vec3d dir = to - from;
        dir.normalize();
        // Steps of half a voxel make neighbouring positions often share a voxel or leaf, which
        // suits an accessor's cache; the random list gives it little to reuse. A straight ray
        // through a depth of 255 voxels yields 511 positions. The size test cuts the last ray
        // short so the list ends at exactly kPositions.
        for (double t = 0; t < 2 * (hi.z() - lo.z()) && scene.rays.size() < kPositions; t += 0.5) {
            const openvdb::Vec3d p = from + dir * t;
            if (p.z() > hi.z()) break;
            scene.rays.emplace_back(p.x(), p.y(), p.z());
        }
    }
    for (size_t i = 0; i < kPositions; ++i)
        scene.random.emplace_back(lo.x() + unit(rng) * (hi.x() - lo.x()), lo.y() + unit(rng) * (hi.y() - lo.y()),
                                  lo.z() + unit(rng) * (hi.z() - lo.z()));
    // floor, not a bare cast, because index coordinates can be negative: -0.3 belongs to voxel -1,
    // while a cast would give 0.
    for (const RUzuzVec3<double>& p : scene.rays)
        scene.ray_voxels.emplace_back(int(std::floor(p.x)), int(std::floor(p.y)), int(std::floor(p.z)));
    for (const RUzuzVec3<double>& p : scene.random)
        scene.random_voxels.emplace_back(int(std::floor(p.x)), int(std::floor(p.y)), int(std::floor(p.z)));
    return true;
}

// The benchmark argument selects the list: 0 is rays, anything else random. The order of patterns
// in main must agree.
const std::vector<RUzuzVec3<double>>& positions(const int& which) { return which ? g_scene->random : g_scene->rays; }
const std::vector<openvdb::Coord>& voxels(const int& which)
{
    return which ? g_scene->random_voxels : g_scene->ray_voxels;
}

// Maps a grid type to its record at compile time. Any type but FloatGrid gets the vector record,
// so a further grid type needs its own branch here.
template <class GridT>
const VolumeOpenvdbGrid& record_of()
{
    if constexpr (std::is_same_v<GridT, openvdb::FloatGrid>) return g_scene->density_record;
    else return g_scene->vector_record;
}

template <class GridT>
void ours_sample(benchmark::State& state)
{
    const VolumeOpenvdbGrid& record = record_of<GridT>();
    // Created once outside the timed loop, so its cost is not measured and it stays in use from
    // pass to pass. It must be handed back to destroy_accessor of the same record.
    VolumeOpenvdbGridAccessor access{&record, record.create_accessor(record)};
    const std::vector<RUzuzVec3<double>>& points = positions(int(state.range(0)));
    for (auto _ : state) {
        float sum = 0;
        for (const RUzuzVec3<double>& p : points) {
            float value;
            RUzuzVec3<float> gradient;
            record.sample_scalar(access, p, value, gradient);
            // Only the value feeds the sum that DoNotOptimize keeps alive; the gradient is
            // computed by the call but not read.
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    record.destroy_accessor(record, access.accessor);
    // The PER_ITEM pairs in main need this count: passes times positions.
    state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}

template <class GridT, class Sampler>
void peer_sample(benchmark::State& state)
{
    // The downcast holds because record_of returns the record whose grid was installed with this
    // very type.
    const GridT& grid = static_cast<const GridT&>(*record_of<GridT>().grid);
    typename volume_grid::TypedAccessor<GridT>::Accessor accessor(grid.tree());
    const std::vector<RUzuzVec3<double>>& points = positions(int(state.range(0)));
    for (auto _ : state) {
        // Starts from an explicit zero since a default-built Vec3s is uninitialised. For Vec3SGrid
        // the peer interpolates and sums all three components, while ours returns one float and a
        // gradient.
        typename GridT::ValueType sum = openvdb::zeroVal<typename GridT::ValueType>();
        for (const RUzuzVec3<double>& p : points) {
            typename GridT::ValueType value;
            Sampler::sample(accessor, openvdb::Vec3R(p.x, p.y, p.z), value);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}

// The voxels were floored in make_scene, so the loop times the lookup alone, without any rounding.
void ours_fetch(benchmark::State& state)
{
    const VolumeOpenvdbGrid& record = g_scene->density_record;
    VolumeOpenvdbGridAccessor access{&record, record.create_accessor(record)};
    const std::vector<openvdb::Coord>& points = voxels(int(state.range(0)));
    for (auto _ : state) {
        float sum = 0;
        for (const openvdb::Coord& c : points) {
            float value;
            record.get_scalar_value(access, c, value);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    record.destroy_accessor(record, access.accessor);
    state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}

void peer_fetch(benchmark::State& state)
{
    // Built straight on the tree and kept for all passes, matching the single accessor of
    // ours_fetch.
    volume_grid::TypedAccessor<openvdb::FloatGrid>::Accessor accessor(g_scene->density->tree());
    const std::vector<openvdb::Coord>& points = voxels(int(state.range(0)));
    for (auto _ : state) {
        float sum = 0;
        for (const openvdb::Coord& c : points) sum += accessor.getValue(c);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to come before any grid is made or read, as it registers OpenVDB's grid types.
    openvdb::initialize();
    Scene scene;
    if (!make_scene(scene)) {
        std::fprintf(stderr, "volume_sample_bench: vdb_tool could not make the fog sphere\n");
        return 1;
    }
    g_scene = &scene;
    using openvdb::tools::BoxSampler;
    // Each Arg is appended to the name, so this registers ours_sample_float/0 and
    // ours_sample_float/1.
    benchmark::RegisterBenchmark("ours_sample_float", ours_sample<openvdb::FloatGrid>)->Arg(0)->Arg(1);
    benchmark::RegisterBenchmark("box_sample_float", peer_sample<openvdb::FloatGrid, BoxSampler>)->Arg(0)->Arg(1);
    benchmark::RegisterBenchmark("ours_sample_vec3s", ours_sample<openvdb::Vec3SGrid>)->Arg(0)->Arg(1);
    benchmark::RegisterBenchmark("box_sample_vec3s", peer_sample<openvdb::Vec3SGrid, BoxSampler>)->Arg(0)->Arg(1);
    benchmark::RegisterBenchmark("ours_fetch", ours_fetch)->Arg(0)->Arg(1);
    benchmark::RegisterBenchmark("peer_fetch", peer_fetch)->Arg(0)->Arg(1);

    bench_report::RatioReporter reporter("sample");
    const char* patterns[] = {"rays", "random"};
    // The pair names must match the registered ones exactly. With p = 1 and vec3s, the label
    // vec3s/random/box compares ours_sample_vec3s/1 with box_sample_vec3s/1.
    for (int p = 0; p < 2; ++p) {
        const std::string arg = "/" + std::to_string(p);
        for (const char* type : {"float", "vec3s"}) {
            reporter.add_pair(std::string(type) + "/" + patterns[p] + "/box", std::string("ours_sample_") + type + arg,
                              std::string("box_sample_") + type + arg, bench_report::Measure::PER_ITEM);
        }
        reporter.add_pair(std::string("fetch/") + patterns[p], "ours_fetch" + arg, "peer_fetch" + arg,
                          bench_report::Measure::PER_ITEM);
    }
    return reporter.run(argc, argv);
}
