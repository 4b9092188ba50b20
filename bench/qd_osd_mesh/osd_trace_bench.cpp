// Nearest hits on a refined cage against Embree 3 in one run. The cage is a
// torus of 100 x 100 quads (10^4 faces, closed, every vertex of valence
// four) refined to level 2 (1.6 x 10^5 quads).
// - Ours: a GasTree over the refined quads' boxes (fast binned SAH, a quad
//   per leaf) whose leaf callback is OsdMesh::intersect_primitive, in
//   intersection mode 1 (edge functions)
//   and 0 (Moller-Trumbore), one ray per nearest query with the query's
//   intersection map, as rtcIntersect1 takes its rays.
// - Embree on the same refined quads (RTC_GEOMETRY_TYPE_QUAD, corners
//   turned by one so that both split along corners 0 - 2), and on the cage
//   itself as RTC_GEOMETRY_TYPE_SUBDIVISION tessellated at 4 segments per
//   edge (the surface the level-2 quads approximate).
// Rays: 1024 x 1024 camera rays, and as many random directions from where
// camera rays meet the torus; loaded in batches of 1024 inside the timed
// loop on both sides. A first untimed pass gives the share of rays whose
// nearest hit agrees: the same refined quad (or both none) against Embree's
// quads, the same cage face (or both none) against its subdivision surface.
//
//     ratio osd_trace/<mode>/<rays>/quads        ours / Embree's quads
//     ratio osd_trace/<mode>/<rays>/subdivision  ours / Embree's subdivision
//     agree osd_trace/<mode>/<rays>/<peer> <share>
// Embree is a benchmark peer only.

#include <embree3/rtcore.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_rays.h"
#include "bench_report/bench_report.h"
#include "bench_report/bench_torus.h"
#include "qd_accel_base/gas_object.h"
#include "qd_accel_base/gas_tree.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_modules/ctx_eval.h"
#include "qd_osd_mesh/osd_mesh.h"
#include "osd_bench_cage.h"

namespace {

using bench_rays::BATCH;
using bench_rays::Ray;
constexpr unsigned IMAGE = 1024;
const CtxEval EVAL;

typedef RUzuzVec3<float> F3;

using bench_rays::device;

// The torus cage, refined, and the tree over its quads.
struct Torus : OsdBenchCage {
    Torus()
    {
        bench_torus::torus_cage(positions, indices);
        set_records(1);
        mesh.set_subdivide(2, &topology, &geometry, &maps, nullptr, nullptr);

        std::vector<RUzuzBbox3<double>> boxes(mesh.get_primitive_count());
        for (unsigned p = 0; p < boxes.size(); ++p) mesh.compute_primitive_bbox(EVAL, p, boxes[p]);
        tree.create(bench_array(boxes), nullptr);
        tree.set_leaf_raytrace_callbacks(&Torus::leaf, &Torus::leaf, this);
    }

    static void leaf(void* user, const unsigned& primitive, const CtxEval& eval, CtxShader&, GeometryRaytraceCtx& ctx)
    {
        static_cast<const Torus*>(user)->mesh.intersect_primitive(eval, primitive, ctx);
    }

    OsdMesh mesh;
    GasTree tree;
};
const Torus& torus()
{
    static const Torus t;
    return t;
}

// Embree's scenes: the refined quads, or the cage as a subdivision surface.
struct EmbreeScene {
    explicit EmbreeScene(const bool& subdivision)
    {
        const Torus& t = torus();
        scene = bench_torus::embree_scene(
            device(), subdivision ? RTC_GEOMETRY_TYPE_SUBDIVISION : RTC_GEOMETRY_TYPE_QUAD, [&](RTCGeometry g) {
                if (subdivision) {
                    bench_torus::set_subdivision(g, t.positions, t.counts, t.indices, 4.0f, vertices);
                    return;
                }
                const GeometryPointCloud& cloud = *t.mesh.get_point_cloud();
                for (unsigned i = 0; i < cloud.get_point_count(); ++i) {
                    const F3 p = cloud.get_position(i);
                    vertices.insert(vertices.end(), {p.x, p.y, p.z});
                }
                vertices.push_back(0.0f);
                CoreArray<unsigned int> corners;
                t.mesh.get_primitive_indices(corners);
                // Embree splits along corners 1 - 3, ours along 0 - 2.
                for (unsigned q = 0; q < corners.get_count() / 4; ++q)
                    quads.insert(quads.end(),
                                 {corners[4 * q + 1], corners[4 * q + 2], corners[4 * q + 3], corners[4 * q]});
                rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertices.data(), 0,
                                           3 * sizeof(float), cloud.get_point_count());
                rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, quads.data(), 0,
                                           4 * sizeof(uint32_t), quads.size() / 4);
            });
    }
    ~EmbreeScene() { rtcReleaseScene(scene); }
    EmbreeScene(const EmbreeScene&) = delete;
    EmbreeScene& operator=(const EmbreeScene&) = delete;

    std::vector<float> vertices;
    std::vector<uint32_t> quads;
    RTCScene scene = nullptr;
};
const EmbreeScene& embree(const int& subdivision)
{
    static const EmbreeScene quads(false);
    static const EmbreeScene cage(true);
    return subdivision ? cage : quads;
}

// The nearest primitive (a refined quad, or a cage face for the
// subdivision surface), or -1, and the distance.
int embree_nearest(const int& subdivision, const Ray& ray, float& t)
{
    return bench_rays::embree_nearest(embree(subdivision).scene, ray, t);
}

const std::vector<Ray>& rays(const int& which)
{
    static const float eye[3] = {0.3f, 0.4f, 4.0f};
    static const std::vector<Ray> camera = bench_rays::camera_rays(IMAGE, eye, 0.4f, 0.25f);
    // Random directions from where the camera rays meet the refined quads.
    static const std::vector<Ray> random =
        bench_rays::rays_from_hits(camera, 72, [](const Ray& r, float& t) { return embree_nearest(0, r, t) >= 0; });
    return which == 0 ? camera : random;
}

// A batch with the tree's shading scratch; each ray on its own, as
// rtcIntersect1 takes it.
struct OurBatch : bench_rays::RayBatch {
    OurBatch()
    {
        data.get_ctx().m_shading_opacity = 1.0f;
        GasObject::create_ctx(shader);
    }
    ~OurBatch() { GasObject::destroy_ctx(shader); }
    void nearest(const unsigned& count)
    {
        for (unsigned i = 0; i < count; ++i) torus().tree.ray_hit_nearest(EVAL, shader, ray(i), false);
    }

    CtxShader shader{0, 0};
};
OurBatch& batch()
{
    static OurBatch b;
    return b;
}

const char* const RAY_NAMES[2] = {"camera", "random"};
const char* const PEER_NAMES[2] = {"quads", "subdivision"};

void ours_nearest(benchmark::State& state)
{
    const unsigned mode = unsigned(state.range(0));
    const int which = int(state.range(1));
    const std::vector<Ray>& set = rays(which);
    OurBatch& b = batch();
    const std::string name = "mode" + std::to_string(mode) + "/" + RAY_NAMES[which];
    if (!bench_rays::agreement().count(name + "/quads")) {
        size_t same[2] = {0, 0};
        for (size_t first = 0; first < set.size(); first += BATCH) {
            const unsigned count = unsigned(std::min<size_t>(BATCH, set.size() - first));
            b.load(set, first, count, mode);
            b.nearest(count);
            for (unsigned i = 0; i < count; ++i) {
                float t = 0.0f;
                const int ours = b.primitive(i);
                same[0] += ours == embree_nearest(0, set[first + i], t);
                const int face = ours < 0 ? -1 : int(torus().mesh.get_primitive_base_face(unsigned(ours)));
                same[1] += face == embree_nearest(1, set[first + i], t);
            }
        }
        for (unsigned p = 0; p < 2; ++p)
            bench_rays::agreement()[name + "/" + PEER_NAMES[p]] = double(same[p]) / double(set.size());
    }
    for (auto _ : state) {
        for (size_t first = 0; first < set.size(); first += BATCH) {
            const unsigned count = unsigned(std::min<size_t>(BATCH, set.size() - first));
            b.load(set, first, count, mode);
            b.nearest(count);
            benchmark::DoNotOptimize(b.primitive(0));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

void embree_nearest_run(benchmark::State& state)
{
    bench_rays::run_embree_nearest(state, embree(int(state.range(0))).scene, rays(int(state.range(1))));
}

// Intersection mode, rays (0 camera, 1 random).
BENCHMARK(ours_nearest)->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3);
// Peer (0 quads, 1 subdivision), rays.
BENCHMARK(embree_nearest_run)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("osd_trace");
    for (const int mode : {1, 0})
        for (int r = 0; r < 2; ++r)
            for (int p = 0; p < 2; ++p)
                reporter.add_pair("mode" + std::to_string(mode) + "/" + RAY_NAMES[r] + "/" + PEER_NAMES[p],
                                  "ours_nearest/" + std::to_string(mode) + "/" + std::to_string(r),
                                  "embree_nearest_run/" + std::to_string(p) + "/" + std::to_string(r));
    const int result = reporter.run(argc, argv);
    bench_rays::print_agreement("osd_trace/");
    rtcReleaseDevice(device());
    return result;
}
