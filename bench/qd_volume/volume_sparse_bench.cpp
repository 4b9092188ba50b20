// The sparse density volume against an OpenVDB FloatGrid of the same finest
// voxels, filled from the same callback (a fog ball: density 1 inside
// radius 0.4, falling linearly to 0 at 0.45), cells of edge 0.5:
//
//   fill/depth2   fill_region over [-0.5, 0.5]^3 (8 cells, 98^3 finest
//                 voxels) against accessor writes of every tile the callback
//                 fills (non-zero samples) followed by tools::prune
//   fill/depth3   the same at depth 3 over the cell [0, 0.5]^3 (343^3)
//   march/depth2  512^2 rays through the depth-2 ball: VolumeSparse's
//                 intersect_primitive on every cell with a filter that sums
//                 density x thickness, against VolumeRayIntersector (leaf
//                 level) with BoxSampler at the same step, summing the same
//   memory/depth2, memory/depth3  get_meomory_size against memUsage() (the
//                 same stored samples on both sides, so also the ratio of
//                 bytes per stored sample)
//
// Both sides run on one thread. The ratios are ours over the peer's.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "qd_volume/private/volume_openvdb_grids.h"
#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/Prune.h>
#include <openvdb/tools/RayIntersector.h>

#include "bench_report/bench_report.h"
#include "qd_volume/volume_sparse/volume_sparse.h"
#include "qd_volume/volume_sparse/volume_sparse_data.h"
#include "volume_ray_batch.h"

namespace {

constexpr float kCell = 0.5f;
constexpr int kRays = 512;

float fog_ball(const float& x, const float& y, const float& z)
{
    const float r = std::sqrt(x * x + y * y + z * z);
    return r <= 0.4f ? 1.0f : r >= 0.45f ? 0.0f : (0.45f - r) / 0.05f;
}

void fill_fog_ball(const unsigned&, VolumeSparseTile& tile, const RUzuzBbox3<float>& box, void*)
{
    const RUzuzVec3<float> step = (box.max - box.min) * (1.0f / 7.0f);
    for (unsigned z = 0; z < 8; ++z)
        for (unsigned y = 0; y < 8; ++y)
            for (unsigned x = 0; x < 8; ++x)
                tile.set_value(x, y, z,
                               VolumeSparseConst::quantize_density(fog_ball(box.min.x + float(x) * step.x,
                                                                            box.min.y + float(y) * step.y,
                                                                            box.min.z + float(z) * step.z)));
}

struct Case {
    RUzuzBbox3<float> region;
    unsigned depth;
};
const Case kCases[2] = {{RUzuzBbox3<float>(RUzuzVec3<float>(-0.5f), RUzuzVec3<float>(0.5f)), 2},
                        {RUzuzBbox3<float>(RUzuzVec3<float>(0.0f), RUzuzVec3<float>(0.5f)), 3}};

float finest_voxel(const unsigned& depth) { return kCell / std::pow(7.0f, float(depth)); }

// The peer: every finest tile of every cell filled by the callback, its
// non-zero samples written through an accessor at their index points, then
// pruned.
openvdb::FloatGrid::Ptr peer_fill(const Case& c)
{
    const float voxel = finest_voxel(c.depth);
    const int tiles = int(std::lround(std::pow(7.0, double(c.depth) - 1.0)));  // per cell and axis
    openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(0.0f);
    grid->setTransform(openvdb::math::Transform::createLinearTransform(voxel));
    openvdb::FloatGrid::Accessor accessor = grid->getAccessor();
    VolumeSparseTile tile;
    const int lo[3] = {int(std::floor(c.region.min.x / kCell)), int(std::floor(c.region.min.y / kCell)),
                       int(std::floor(c.region.min.z / kCell))};
    const int hi[3] = {int(std::ceil(c.region.max.x / kCell)), int(std::ceil(c.region.max.y / kCell)),
                       int(std::ceil(c.region.max.z / kCell))};
    const int per_cell = tiles * 7;
    for (int cz = lo[2]; cz < hi[2]; ++cz)
        for (int cy = lo[1]; cy < hi[1]; ++cy)
            for (int cx = lo[0]; cx < hi[0]; ++cx)
                for (int tz = 0; tz < tiles; ++tz)
                    for (int ty = 0; ty < tiles; ++ty)
                        for (int tx = 0; tx < tiles; ++tx) {
                            const openvdb::Coord base(cx * per_cell + tx * 7, cy * per_cell + ty * 7,
                                                      cz * per_cell + tz * 7);
                            const RUzuzVec3<float> min(float(base.x()) * voxel, float(base.y()) * voxel,
                                                       float(base.z()) * voxel);
                            tile = VolumeSparseTile();
                            fill_fog_ball(0, tile, RUzuzBbox3<float>(min, min + RUzuzVec3<float>(7.0f * voxel)),
                                          nullptr);
                            for (int z = 0; z < 8; ++z)
                                for (int y = 0; y < 8; ++y)
                                    for (int x = 0; x < 8; ++x) {
                                        const uint16_t v = tile.get_value(x, y, z);
                                        if (v)
                                            accessor.setValue(base.offsetBy(x, y, z),
                                                              VolumeSparseConst::dequantize_density(v));
                                    }
                        }
    openvdb::tools::prune(grid->tree());
    return grid;
}

void ours_fill(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    for (auto _ : state) {
        VolumeSparseData data(kCell);
        data.fill_region(c.region, c.depth, &fill_fog_ball, nullptr);
        benchmark::DoNotOptimize(data.get_primitive_count());
    }
}

void peer_fill_bench(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    for (auto _ : state) {
        openvdb::FloatGrid::Ptr grid = peer_fill(c);
        benchmark::DoNotOptimize(grid->activeVoxelCount());
    }
}

// The rays: 512^2 parallel rays from z = -1 over [-0.5, 0.5]^2, slightly
// tilted, in world space (the volume's own).
struct Rays {
    std::vector<RUzuzVec3<double>> origins;
    RUzuzVec3<double> direction;
    Rays()
    {
        const double d[3] = {0.05, 0.03, 1.0};
        const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        direction = RUzuzVec3<double>(d[0] / n, d[1] / n, d[2] / n);
        for (int y = 0; y < kRays; ++y)
            for (int x = 0; x < kRays; ++x)
                origins.emplace_back(-0.55 + (x + 0.5) / kRays, -0.53 + (y + 0.5) / kRays, -1.0);
    }
};

struct Scene {
    Rays rays;
    std::unique_ptr<VolumeSparseData> data;
    openvdb::FloatGrid::Ptr grid;
    double ours_sum = 0.0, peer_sum = 0.0;
};
Scene* g_scene = nullptr;

// Keeps a double alive without letting the asm barrier write it back (the
// read-write form garbles a double in a register with this compiler).
void keep(const double& value) { benchmark::DoNotOptimize(value); }

struct Sum : GeometryRaytraceCtx::FilterData {
    double value = 0.0;
};

bool add_sample(const CtxEval&, const GeometryRaytraceCtx&, const unsigned int&, GeometryIntersection& hit,
                GeometryRaytraceCtx::FilterData& data)
{
    static_cast<Sum&>(data).value += double(hit.get_medium_density()) * double(hit.get_medium_thickness());
    return true;
}

void ours_march(benchmark::State& state)
{
    VolumeSparse volume(g_scene->data.get());
    VolumeRayBatch batch;
    for (const RUzuzVec3<double>& o : g_scene->rays.origins) {
        VolumeTestRay r;
        r.origin = o;
        r.direction = g_scene->rays.direction;
        r.id = unsigned(batch.get_count());
        batch.add(r);
    }
    GeometryRaytraceCtx& ctx = batch.ctx(false);
    ctx.clear_intersection_filters();
    Sum sum;
    ctx.push_intersection_filter(&add_sample, sum);
    for (auto _ : state) {
        sum.value = 0.0;
        for (unsigned p = 0; p < volume.get_primitive_count(); ++p) volume.intersect_primitive(batch.eval(), p, ctx);
        keep(sum.value);
    }
    g_scene->ours_sum = sum.value;
    state.SetItemsProcessed(state.iterations() * int64_t(g_scene->rays.origins.size()));
}

void peer_march(benchmark::State& state)
{
    typedef openvdb::math::Ray<double> Ray;
    const openvdb::FloatGrid& grid = *g_scene->grid;
    const double voxel = grid.voxelSize().x();
    // The equal step of a depth-2 cell, 0.5 P / 64, in index units.
    const double step = 0.5 * double(kCell) / 64.0 / voxel;
    openvdb::tools::VolumeRayIntersector<openvdb::FloatGrid, 0> intersector(grid);
    openvdb::FloatGrid::ConstAccessor accessor = grid.getConstAccessor();
    const RUzuzVec3<double>& d = g_scene->rays.direction;
    double sum = 0.0;
    for (auto _ : state) {
        sum = 0.0;
        for (const RUzuzVec3<double>& o : g_scene->rays.origins) {
            const Ray ray(openvdb::Vec3d(o.x / voxel, o.y / voxel, o.z / voxel), openvdb::Vec3d(d.x, d.y, d.z));
            if (!intersector.setIndexRay(ray)) continue;
            double t0, t1;
            while (intersector.march(t0, t1)) {
                for (double t = std::ceil(t0 / step) * step; t < t1; t += step)
                    sum += double(openvdb::tools::BoxSampler::sample(accessor, ray(t))) * step;
            }
        }
        keep(sum);
    }
    // Index length to world length.
    g_scene->peer_sum = sum * voxel;
    state.SetItemsProcessed(state.iterations() * int64_t(g_scene->rays.origins.size()));
}

} // namespace

int main(int argc, char** argv)
{
    openvdb::initialize();
    Scene scene;
    scene.data = std::make_unique<VolumeSparseData>(kCell);
    scene.data->fill_region(kCases[0].region, kCases[0].depth, &fill_fog_ball, nullptr);
    scene.grid = peer_fill(kCases[0]);
    g_scene = &scene;

    benchmark::RegisterBenchmark("ours_fill", ours_fill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("peer_fill", peer_fill_bench)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours_march", ours_march)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("peer_march", peer_march)->Unit(benchmark::kMillisecond);

    bench_report::RatioReporter reporter("sparse");
    reporter.add_pair("fill/depth2", "ours_fill/0", "peer_fill/0");
    reporter.add_pair("fill/depth3", "ours_fill/1", "peer_fill/1");
    reporter.add_pair("march/depth2", "ours_march", "peer_march");
    const int code = reporter.run(argc, argv);

    if (scene.ours_sum > 0.0 || scene.peer_sum > 0.0)
        std::printf("march sums (density x length over all rays): ours %.6g, peer %.6g\n", scene.ours_sum,
                    scene.peer_sum);
    for (unsigned i = 0; i < 2; ++i) {
        VolumeSparseData data(kCell);
        data.fill_region(kCases[i].region, kCases[i].depth, &fill_fog_ball, nullptr);
        const openvdb::FloatGrid::Ptr grid = i == 0 ? scene.grid : peer_fill(kCases[i]);
        const double ours = double(data.get_meomory_size()), peer = double(grid->memUsage());
        const double samples = double(grid->activeVoxelCount());
        std::printf("depth %u: ours %.0f bytes, peer %.0f bytes, %.0f stored samples: %.3f vs %.3f bytes each\n",
                    kCases[i].depth, ours, peer, samples, ours / samples, peer / samples);
        std::printf("ratio sparse/memory/depth%u %.3f\n", kCases[i].depth, ours / peer);
    }
    return code;
}
