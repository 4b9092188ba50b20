// The grid-backed volume on the 256^3 fog sphere that vdb_tool makes:
//
//   geometry/static   VolumeGeometry::intersect_primitive over 256^2 camera
//                     rays (no motion: the density record's marcher, step
//                     0.5 voxel) against tools::VolumeRayIntersector
//                     sampling its spans with tools::BoxSampler from the same
//                     jitter, its step shortened until both take as many
//                     samples.
//   geometry/motion   the same rays at time 0.5 with a uniform velocity of 2
//                     voxels per unit on motion cells of 4 voxels, against
//                     our static march in the same run.
//   geometry/property 10^6 evaluations of a property of the density at
//                     random hits of the volume against tools::BoxSampler at
//                     the same index positions.
//
// Pushes go to a context without map or filters, where a push only marks
// its ray, as the peers only sum. The ratio is our time over the peer's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "qd_volume/private/volume_openvdb_grids.h"
#include <openvdb/math/Ray.h>
#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/RayIntersector.h>

#include "bench_report/bench_report.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_property.h"
#include "qd_volume/volume_geometry/volume.h"
#include "qd_volume/volume_geometry/volume_geometry.h"
#include "qd_volume/volume_grids/volume_openvdb.h"
#include "qd_volume/volume_grids/volume_openvdb_helpers.h"
#include "volume_bench_sphere.h"
#include "volume_ray_batch.h"

namespace {

// Rays along each side of the image, 256 * 256 = 65536 in all.
constexpr unsigned kSide = 256;
constexpr double kStep = 0.5;
constexpr unsigned kProperties = 1000000;

// Members are destroyed in reverse order, so the batch and both geometries go before the data and
// the application they were set up with. Keep that order when adding members.
struct Scene {
    openvdb::FloatGrid::Ptr density;
    std::unique_ptr<AppTestApp> app;
    std::unique_ptr<VolumeGeometryData> data;
    std::unique_ptr<VolumeGeometry> still, moving;
    std::unique_ptr<VolumeRayBatch> batch;
    // A raw pointer made by data, which the struct does not release; main hands it back to data
    // after the run.
    void* thread_data = nullptr;
    // Starts at our step and is replaced at the end of make_scene, once both march lengths are
    // known.
    double peer_step = kStep;
    std::vector<openvdb::Vec3d> hits;  // normalised positions in the volume's box
};
// Benchmark functions receive only their state, so they reach the scene through this pointer. It
// refers to a local of main, set before the run starts.
Scene* g_scene = nullptr;

// Fills the scene in dependency order and returns false when there is no sphere, when the moving
// volume is not animated or when either march length is zero. main then exits before registering a
// benchmark.
bool make_scene(Scene& scene)
{
    scene.density = make_bench_fog_sphere();
    if (!scene.density) return false;
    // With a voxel size of 1 at the origin, index and world positions coincide, so the camera can
    // be placed from the voxel box and the same ray can go to setIndexRay unchanged.
    scene.density->setTransform(openvdb::math::Transform::createLinearTransform(1.0));
    openvdb::FloatGrid::Ptr velocity = openvdb::FloatGrid::create(2.0f);
    velocity->setName("velocity");
    const openvdb::CoordBBox box = scene.density->evalActiveVoxelBoundingBox();
    // The velocity reaches 8 voxels beyond the density on each side. denseFill allocates real
    // voxels, where a sparse fill could leave tiles.
    velocity->denseFill(openvdb::CoordBBox(box.min().offsetBy(-8), box.max().offsetBy(8)), 2.0f, true);
    // The container holds copies: the peer reads the grid as made.
    std::vector<std::shared_ptr<void>> grids = {scene.density->deepCopyGrid(), velocity};
    scene.app = std::make_unique<AppTestApp>();
    scene.data = std::make_unique<VolumeGeometryData>(false, false, 0);
    VolumeOpenVdbHelpers::init_volume_from_grids(grids.data(), 2, false, *scene.data->get_vdb());
    scene.still = std::make_unique<VolumeGeometry>(*scene.data);
    scene.still->create(*scene.app, 0, 0xFFFFFFFFu, 0, false, nullptr);
    scene.moving = std::make_unique<VolumeGeometry>(*scene.data);
    // The 1 is the velocity's place in grids; the still volume passes 0xFFFFFFFFu there and is
    // marched without motion.
    scene.moving->create(*scene.app, 0, 1, 2, false, nullptr);
    // Without this check the motion benchmark could end up timing a static march.
    if (!scene.moving->is_animated()) return false;
    // Both volumes get the same quality, 0.866 / 0.5 = 1.732, so the motion ratio compares marches
    // with the same base step.
    for (VolumeGeometry* v : {scene.still.get(), scene.moving.get()}) {
        // Quality q gives the base step of 0.866 voxels over q.
        v->set_raytrace_quality(0.8660254037844386 / kStep);
    }

    // A pinhole camera in front of the sphere that frames its box.
    const openvdb::Vec3d lo = box.min().asVec3d() - 0.5, hi = box.max().asVec3d() + 0.5;
    // Voxel centres lie on whole coordinates, so the half voxel added on each side takes in the
    // full cells: indices 0 to 255 give a size of 256.
    const openvdb::Vec3d centre = (lo + hi) * 0.5, size = hi - lo;
    const openvdb::Vec3d eye = centre - openvdb::Vec3d(0.0, 0.0, 2.0 * size.z());
    scene.batch = std::make_unique<VolumeRayBatch>();
    for (unsigned y = 0; y < kSide; ++y)
        for (unsigned x = 0; x < kSide; ++x) {
            // Rays aim at pixel centres on the near face: x = 0 lands 0.5 / 256 of the way across,
            // x = 255 lands at 255.5 / 256, so none runs exactly along the border.
            const openvdb::Vec3d target(lo.x() + (x + 0.5) * size.x() / kSide, lo.y() + (y + 0.5) * size.y() / kSide,
                                        lo.z());
            openvdb::Vec3d d = target - eye;
            d.normalize();
            VolumeTestRay ray;
            ray.origin = RUzuzVec3<double>(eye.x(), eye.y(), eye.z());
            ray.direction = RUzuzVec3<double>(d.x(), d.y(), d.z());
            // Row by row, so ids are unique. The seed is the same for all rays and the id is what
            // tells them apart.
            ray.id = y * kSide + x;
            ray.seed = 76;
            scene.batch->add(ray);
        }
    scene.thread_data = scene.data->create_thread_data();
    scene.batch->eval().set_thread_data(scene.thread_data);

    // The lengths both march: the spans of our node boxes along each ray and
    // the intersector's.
    double ours = 0.0, peer = 0.0;
    GeometryRaytraceCtx& ctx = scene.batch->ctx(false, false);
    // Node level 1 makes the spans follow leaf nodes and active tiles, not single voxels, so they
    // can differ in length from our node boxes.
    openvdb::tools::VolumeRayIntersector<openvdb::FloatGrid, 1> intersector(*scene.density);
    CoreVector<GasLeafHit> hits;
    for (unsigned i = 0; i < scene.batch->get_count(); ++i) {
        const RUzuzBasicRay& r = ctx.get_local_ray(i);
        scene.still->get_node_tree().ray_query(scene.batch->shader(), r, 0.0, 1e308, hits);
        double reached = -1e300;
        std::vector<GasLeafHit> sorted(hits.get_data(), hits.get_data() + hits.get_count());
        // The sweep below only compares with the furthest exit so far, which is right only if
        // boxes come in order of entry.
        std::sort(sorted.begin(), sorted.end(), [](const GasLeafHit& a, const GasLeafHit& b) {
            return a.t_enter < b.t_enter;
        });
        for (const GasLeafHit& h : sorted) {
            // Counts overlapping boxes once. For spans 1 to 5, 3 to 7 and 4 to 6 it adds 4, then 7
            // - 5 = 2, then nothing: 6 in total, where the plain sum would be 10.
            const double from = std::max(reached, double(h.t_enter));
            if (h.t_exit > from) {
                ours += h.t_exit - from;
                reached = h.t_exit;
            }
        }
        const openvdb::math::Ray<double> ray(openvdb::Vec3d(r.get_origin().x, r.get_origin().y, r.get_origin().z),
                                             openvdb::Vec3d(r.get_direction().x, r.get_direction().y,
                                                            r.get_direction().z));
        // A ray that misses the grid adds no length. For the others, march hands out one span
        // after another until it returns false.
        if (!intersector.setIndexRay(ray)) continue;
        double t0, t1;
        while (intersector.march(t0, t1)) peer += t1 - t0;
    }
    // Also keeps the division below away from zero, and the negated form rejects NaN as well.
    if (!(ours > 0.0 && peer > 0.0)) return false;
    // Samples are length over step, so equal counts need the steps in the ratio of the lengths. If
    // ours were 1000 and the peer's 800, the peer would step 0.4 and both would take 2000 samples.
    scene.peer_step = kStep * peer / ours;

    // Hits spread over the sphere's box.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (unsigned i = 0; i < kProperties; ++i) {
        // Three declarators, not three calls inside the constructor's argument list, because the
        // order of evaluating arguments is unspecified and the points could then differ between
        // compilers.
        const double a = u(rng), c = u(rng), e = u(rng);
        scene.hits.push_back(openvdb::Vec3d(a, c, e));
    }
    return true;
}

// Shared by the static and motion runs, so the two differ only in the volume and the motion mode.
void march(benchmark::State& state, const VolumeGeometry& volume, const bool& motion)
{
    Scene& scene = *g_scene;
    VolumeRayBatch& batch = *scene.batch;
    // Every ray gets time 0.5 in the static run too, before timing starts.
    for (unsigned i = 0; i < batch.get_count(); ++i) batch.data().m_world_rays[i].set_time(0.5);
    const CtxEval& eval = batch.eval();
    for (auto _ : state) {
        GeometryRaytraceCtx& ctx = batch.ctx(false, false);
        // Set on every pass because the context is fetched again each time, and the static and
        // motion runs share one batch.
        ctx.m_motion_mode = motion ? 1u : 0u;
        volume.intersect_primitive(eval, 0, ctx);
        benchmark::DoNotOptimize(ctx.get_flags(0));
    }
}

void ours_static(benchmark::State& state) { march(state, *g_scene->still, false); }
void ours_motion(benchmark::State& state) { march(state, *g_scene->moving, true); }

void peer_static(benchmark::State& state)
{
    Scene& scene = *g_scene;
    typedef openvdb::tools::VolumeRayIntersector<openvdb::FloatGrid, 1> Intersector;
    Intersector intersector(*scene.density);
    // The accessor caches the nodes it last visited, which makes neighbouring samples along a ray
    // cheap. It is kept across rays and iterations.
    openvdb::FloatGrid::ConstAccessor accessor = scene.density->getConstAccessor();
    VolumeRayBatch& batch = *scene.batch;
    GeometryRaytraceCtx& ctx = batch.ctx(false, false);
    const double step = scene.peer_step;
    for (auto _ : state) {
        double sum = 0.0;
        for (unsigned i = 0; i < batch.get_count(); ++i) {
            const RUzuzBasicRay& r = ctx.get_local_ray(i);
            const openvdb::math::Ray<double> ray(openvdb::Vec3d(r.get_origin().x, r.get_origin().y, r.get_origin().z),
                                                 openvdb::Vec3d(r.get_direction().x, r.get_direction().y,
                                                                r.get_direction().z));
            if (!intersector.setIndexRay(ray)) continue;
            // One jitter per ray, applied again at the start of each span. With jitter 0.3 and
            // step 0.5, a span from 10 to 12 is sampled at 10.15, 10.65, 11.15 and 11.65.
            const double jitter = batch.jitter(i);
            double t0, t1;
            while (intersector.march(t0, t1))
                for (double t = t0 + jitter * step; t < t1; t += step) {
                    // The direction has unit length, so t counts voxels and ray(t) is an index
                    // position. BoxSampler interpolates linearly between the 8 voxels around it.
                    const float value = openvdb::tools::BoxSampler::sample(accessor, ray(t));
                    if (value > 0.0f) sum += value * step;
                }
        }
        benchmark::DoNotOptimize(sum);
    }
}

void ours_property(benchmark::State& state)
{
    Scene& scene = *g_scene;
    // The unique_ptr takes over the raw pointer that create_property returns and frees it when the
    // benchmark function ends.
    std::unique_ptr<GeometryProperty> property(scene.data->create_property(0u, 0u));
    const CtxEval& eval = scene.batch->eval();
    GeometryFragment f;
    // The geometry is set once; inside the loop only the position changes from hit to hit.
    f.set_geometry(scene.still.get(), scene.still.get());
    for (auto _ : state) {
        double sum = 0.0, value = 0.0;
        for (const openvdb::Vec3d& h : scene.hits) {
            f.set_uvw(h.x(), h.y(), h.z());
            property->evaluate(eval, f, 0, &value, nullptr, nullptr, nullptr, 1);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kProperties);
}

void peer_property(benchmark::State& state)
{
    Scene& scene = *g_scene;
    openvdb::FloatGrid::ConstAccessor accessor = scene.density->getConstAccessor();
    // The same hits mapped into the grid's index box.
    const RUzuzBbox3<float>& b = scene.still->get_index_bbox();
    const openvdb::Vec3d lo(b.min.x, b.min.y, b.min.z);
    // The float bounds are widened to double before subtracting, so the size is not rounded to
    // float.
    const openvdb::Vec3d size(double(b.max.x) - b.min.x, double(b.max.y) - b.min.y, double(b.max.z) - b.min.z);
    for (auto _ : state) {
        double sum = 0.0;
        for (const openvdb::Vec3d& h : scene.hits) {
            // The inverse of normalising: with lo = -0.5 and size = 256, a hit at 0.25 lands on
            // index position 63.5.
            const openvdb::Vec3d p(lo.x() + h.x() * size.x(), lo.y() + h.y() * size.y(), lo.z() + h.z() * size.z());
            sum += openvdb::tools::BoxSampler::sample(accessor, p);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kProperties);
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes before make_scene, whose file read needs OpenVDB's types registered and does not
    // register them itself.
    Volume::init();
    Scene scene;
    if (!make_scene(scene)) {
        std::fprintf(stderr, "volume_geometry_bench: vdb_tool could not make the fog sphere\n");
        return 1;
    }
    g_scene = &scene;
    // The motion trees are built before timing.
    scene.moving->get_bbox_at(scene.batch->eval(), 0.0);
    // Registered by hand, not through the static macro, so that this happens only once the scene
    // exists.
    benchmark::RegisterBenchmark("ours_static", ours_static)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("peer_static", peer_static)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours_motion", ours_motion)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours_property", ours_property)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("peer_property", peer_property)->Unit(benchmark::kMillisecond);
    bench_report::RatioReporter reporter("geometry");
    reporter.add_pair("static", "ours_static", "peer_static");
    reporter.add_pair("motion", "ours_motion", "ours_static");
    reporter.add_pair("property", "ours_property", "peer_property");
    const int code = reporter.run(argc, argv);
    // The context lets go of the thread data before it is destroyed, so it is not left with a
    // dangling pointer. Both steps need scene.data and the batch still alive.
    scene.batch->eval().set_thread_data(nullptr);
    scene.data->destroy_thread_data(scene.thread_data);
    return code;
}
