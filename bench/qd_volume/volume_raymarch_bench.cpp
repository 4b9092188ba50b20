// The linear float grid marcher against OpenVDB's volume ray intersector
// with its trilinear sampler, on a 256^3 fog sphere made by vdb_tool:
//
//   march/linear_float  ray_march_linear_float over 512^2 camera rays, the
//                       node tree of collect_boxes level 7, step 0.5 voxel;
//                       against tools::VolumeRayIntersector, sampling its
//                       spans with tools::BoxSampler from the same jitter.
//
// The intersector's spans hug the sphere closer than our 128-voxel leaves,
// so its step is shortened until both take the same number of samples (the
// counters: every sample, and the positive ones). Our pushes go to a context without map or filters, where a
// push only marks its ray, as the peer only sums. The ratio is our time over
// the peer's.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qd_volume/private/volume_openvdb_grids.h"
#include <openvdb/math/Ray.h>
#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/RayIntersector.h>

#include "bench_report/bench_report.h"
#include "volume_bench_sphere.h"
#include "qd_accel_base/gas_compressed_tree.h"
#include "qd_volume/private/volume_grid_types.h"
#include "qd_volume/volume_geometry/volume_geometry_march_ctx.h"
#include "qd_volume/volume_grids/volume_grid_raymarch.h"
#include "volume_ray_batch.h"

namespace {

constexpr unsigned kSide = 512;
constexpr double kStep = 0.5;

struct Scene {
    openvdb::FloatGrid::Ptr density;
    VolumeOpenvdbGrid record;
    GasCompressedTree tree;
    std::unique_ptr<VolumeRayBatch> batch;
    // The peer's step, so that it takes as many samples as we do: its spans
    // hug the sphere closer than our 128-voxel leaves.
    double peer_step = kStep;
    double ours_samples = 0.0;
};
Scene* g_scene = nullptr;

bool make_scene(Scene& scene)
{
    scene.density = make_bench_fog_sphere();
    if (!scene.density) return false;
    // Index space is the local space of the marcher.
    scene.density->setTransform(openvdb::math::Transform::createLinearTransform(1.0));
    volume_grid::install_read_functions(scene.record, scene.density);
    CoreVector<RUzuzBbox3<float>> boxes;
    scene.record.collect_boxes(scene.record, 7, boxes);
    scene.tree.create(boxes, nullptr);

    // A pinhole camera in front of the sphere that frames its box.
    const openvdb::CoordBBox box = scene.density->evalActiveVoxelBoundingBox();
    const openvdb::Vec3d lo = box.min().asVec3d() - 0.5, hi = box.max().asVec3d() + 0.5;
    const openvdb::Vec3d centre = (lo + hi) * 0.5, size = hi - lo;
    const openvdb::Vec3d eye = centre - openvdb::Vec3d(0.0, 0.0, 2.0 * size.z());
    scene.batch = std::make_unique<VolumeRayBatch>();
    for (unsigned y = 0; y < kSide; ++y) {
        for (unsigned x = 0; x < kSide; ++x) {
            const openvdb::Vec3d target(lo.x() + (x + 0.5) * size.x() / kSide, lo.y() + (y + 0.5) * size.y() / kSide,
                                        lo.z());
            openvdb::Vec3d d = target - eye;
            d.normalize();
            VolumeTestRay ray;
            ray.origin = RUzuzVec3<double>(eye.x(), eye.y(), eye.z());
            ray.direction = RUzuzVec3<double>(d.x(), d.y(), d.z());
            ray.id = y * kSide + x;
            ray.seed = 76;
            scene.batch->add(ray);
        }
    }

    // The lengths both march: our leaves merged along each ray, the peer's spans.
    double ours = 0.0, peer = 0.0;
    GeometryRaytraceCtx& ctx = scene.batch->ctx(false, false);
    openvdb::tools::VolumeRayIntersector<openvdb::FloatGrid, 1> intersector(*scene.density);
    CoreVector<GasLeafHit> hits;
    for (unsigned i = 0; i < scene.batch->get_count(); ++i) {
        const RUzuzBasicRay& r = ctx.get_local_ray(i);
        scene.tree.ray_query(scene.batch->shader(), r, 0.0, 1e308, hits);
        volume_sort_leaf_hits(hits.get_data(), hits.get_count());
        double reached = -1e300;
        for (unsigned j = 0; j < hits.get_count(); ++j) {
            const double from = std::max(reached, double(hits[j].t_enter));
            if (hits[j].t_exit > from) {
                ours += hits[j].t_exit - from;
                reached = hits[j].t_exit;
            }
        }
        const openvdb::math::Ray<double> ray(openvdb::Vec3d(r.get_origin().x, r.get_origin().y, r.get_origin().z),
                                             openvdb::Vec3d(r.get_direction().x, r.get_direction().y,
                                                            r.get_direction().z));
        if (!intersector.setIndexRay(ray)) continue;
        double t0, t1;
        while (intersector.march(t0, t1)) peer += t1 - t0;
    }
    if (!(ours > 0.0 && peer > 0.0)) return false;
    scene.peer_step = kStep * peer / ours;
    scene.ours_samples = ours / kStep;
    return true;
}

void fill_march(VolumeGeometryMarchCtx& march, const VolumeOpenvdbGridAccessor& access)
{
    const Scene& scene = *g_scene;
    march.prim_index = 0;
    const RUzuzBbox3<int32_t>& b = scene.record.bbox;
    march.bbox = RUzuzBbox3<double>(RUzuzVec3<double>(b.min.x - 0.5, b.min.y - 0.5, b.min.z - 0.5),
                                    RUzuzVec3<double>(b.max.x + 0.5, b.max.y + 0.5, b.max.z + 0.5));
    const RUzuzVec3<double> extent = march.bbox.max - march.bbox.min;
    march.inv_extent = RUzuzVec3<double>(1.0 / extent.x, 1.0 / extent.y, 1.0 / extent.z);
    march.step = kStep;
    march.ray_diff_multiplier = 1.0;
    march.density_multiplier = 1.0f;
    march.density_offset = 0.0f;
    march.density_scale_compensation = false;
    march.node_tree = &scene.tree;
    march.density = access;
}

// Counts the samples the marcher pushes.
struct Counter : GeometryRaytraceCtx::FilterData {
    uint64_t pushed = 0;
    static bool count(const CtxEval&, const GeometryRaytraceCtx&, const unsigned int&, GeometryIntersection&,
                      GeometryRaytraceCtx::FilterData& data)
    {
        ++static_cast<Counter&>(data).pushed;
        return true;
    }
};

void ours_linear_float(benchmark::State& state)
{
    Scene& scene = *g_scene;
    VolumeOpenvdbGridAccessor access{&scene.record, scene.record.create_accessor(scene.record)};
    VolumeGeometryMarchCtx march;
    fill_march(march, access);
    CtxEval eval = scene.batch->eval();
    for (auto _ : state) {
        // No map and no filter: a push only marks its ray as hit.
        GeometryRaytraceCtx& ctx = scene.batch->ctx(false, false);
        ray_march_linear_float(eval, access, march, ctx);
        benchmark::DoNotOptimize(ctx.get_flags(0));
    }
    // The samples, counted once outside the timing.
    GeometryRaytraceCtx& ctx = scene.batch->ctx(false, false);
    Counter counter;
    ctx.push_intersection_filter(&Counter::count, counter);
    ray_march_linear_float(eval, access, march, ctx);
    scene.record.destroy_accessor(scene.record, access.accessor);
    state.counters["pushed"] = double(counter.pushed);
    state.counters["samples"] = scene.ours_samples;
}

void peer_linear_float(benchmark::State& state)
{
    Scene& scene = *g_scene;
    typedef openvdb::tools::VolumeRayIntersector<openvdb::FloatGrid, 1> Intersector;
    Intersector intersector(*scene.density);
    openvdb::FloatGrid::ConstAccessor accessor = scene.density->getConstAccessor();
    VolumeRayBatch& batch = *scene.batch;
    GeometryRaytraceCtx& ctx = batch.ctx(false, false);
    uint64_t positive = 0, samples = 0;
    const double step = scene.peer_step;
    for (auto _ : state) {
        positive = 0;
        samples = 0;
        double sum = 0.0;
        for (unsigned i = 0; i < batch.get_count(); ++i) {
            const RUzuzBasicRay& r = ctx.get_local_ray(i);
            const openvdb::math::Ray<double> ray(openvdb::Vec3d(r.get_origin().x, r.get_origin().y, r.get_origin().z),
                                                 openvdb::Vec3d(r.get_direction().x, r.get_direction().y,
                                                                r.get_direction().z));
            if (!intersector.setIndexRay(ray)) continue;
            const double jitter = batch.jitter(i);
            double t0, t1;
            while (intersector.march(t0, t1)) {
                for (double t = t0 + jitter * step; t < t1; t += step) {
                    const float value = openvdb::tools::BoxSampler::sample(accessor, ray(t));
                    ++samples;
                    if (value > 0.0f) {
                        sum += value * step;
                        ++positive;
                    }
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["pushed"] = double(positive);
    state.counters["samples"] = double(samples);
}

}  // namespace

int main(int argc, char** argv)
{
    openvdb::initialize();
    Scene scene;
    if (!make_scene(scene)) {
        std::fprintf(stderr, "volume_raymarch_bench: vdb_tool could not make the fog sphere\n");
        return 1;
    }
    g_scene = &scene;
    benchmark::RegisterBenchmark("ours_linear_float", ours_linear_float)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("peer_linear_float", peer_linear_float)->Unit(benchmark::kMillisecond);
    bench_report::RatioReporter reporter("march");
    reporter.add_pair("linear_float", "ours_linear_float", "peer_linear_float");
    return reporter.run(argc, argv);
}
