// qd_subdiv property benchmarks, each against its peer on the same cage in
// the same run.
//
// - ratio sds_property/eval_<n>: a vertex property of n = 1, 3 or 16 floats
//   evaluated with both derivatives at 10^6 random hits on the Bezier
//   patches of a 500 x 500 quad cage with about 1% irregular vertices
//   (GeometryProperty::evaluate, double outputs), against Embree 3's
//   rtcInterpolate of the same vertex attribute on the cage as subdivision
//   geometry.
// - ratio sds_property/setup_mixed500: the per-sample set-up of a property of
//   three floats on a 500 x 500 cage of quads and triangle pairs (its values
//   over the subdivision step and its Bezier corners, SdsMeshProperty::init),
//   against OpenSubdiv's PrimvarRefiner::Interpolate at level 1 and Limit
//   on the same cage refined once.

#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "sds_bench_hits.h"
#include "sds_embree_cage.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_modules/ctx_eval.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/poly_mesh_property.h"
#include "qd_subdiv/sds_mesh.h"
#include "qd_subdiv/sds_mesh_property.h"
#include "qd_subdiv/testing/sds_cages.h"
#include "qd_subdiv/testing/sds_osd_peer.h"
#include "qd_subdiv/testing/sds_poly_cage.h"

namespace {

using sds_cages::Cage;
using sds_cages::view;
using F3 = RUzuzVec3<float>;
namespace Far = OpenSubdiv::Far;

constexpr unsigned int s_n = 500;
constexpr unsigned int s_hits = 1000000;
constexpr unsigned int s_max_components = 16;

// Component k of vertex v: a smooth field that differs per component.
float field(const F3& p, const unsigned int& k) { return p.z + 0.01f * float(k + 1) * p.x - 0.002f * p.y; }

// The polygon mesh, its subdivision mesh and a property of `components`
// floats per vertex over it.
struct Subject {
    const Cage& cage;
    PolyMesh poly;
    SdsMeshBase base;
    SdsMeshGeometry geometry;
    SdsMeshMaps maps;
    SdsMesh mesh;
    std::unique_ptr<PolyMeshProperty> source;
    std::unique_ptr<SdsMeshProperty> property;

    Subject(const Cage& c, const unsigned int& components) : cage(c)
    {
        std::vector<F3> positions = c.positions;
        std::vector<unsigned int> indices = c.indices, counts = c.counts, groups(c.counts.size(), 0);
        std::vector<CoreString> names{CoreString("default")};
        sds_cages::set_poly_mesh(poly, c);
        base.set(c.vertex_count, view(indices), view(counts), view(groups), view(names), nullptr);
        geometry.set(base, CoreArray<F3>(view(positions)), CoreArray<F3>(), SdsMeshGeometry::INTERPOLATION_SMOOTH,
                     nullptr);
        mesh.set(geometry, maps, 0, nullptr);
        source = std::make_unique<PolyMeshProperty>(poly, PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_32,
                                                    c.vertex_count, components, 0, CoreString("p"),
                                                    RUzuzTimeSampling(0.0), true);
        auto values = std::make_unique<ResourceProperty>(CoreString("p"));
        values->init(ResourceProperty::FLOAT_32, components, c.vertex_count);
        std::vector<float> item(components);
        for (unsigned int v = 0; v < c.vertex_count; ++v) {
            for (unsigned int k = 0; k < components; ++k) item[k] = field(c.positions[v], k);
            values->set_item_values(v, item.data(), 1);
        }
        if (source->init(0, values.get())) values.release();
        property = std::make_unique<SdsMeshProperty>(mesh, *source);
        property->init(0, source->get_values_property(0));
    }
};

const Cage& flipped()
{
    static const Cage c = sds_cages::flipped_grid(s_n, 20);
    return c;
}

const Cage& mixed()
{
    static const Cage c = sds_cages::regular_grid(s_n, true);
    return c;
}

typedef SdsBenchHit Hit;

const std::vector<Hit>& hits()
{
    static const std::vector<Hit> h = sds_random_hits(s_n * s_n, s_hits, 9);
    return h;
}

void sds_property_eval(benchmark::State& state)
{
    const unsigned int components = static_cast<unsigned int>(state.range(0));
    const Subject s(flipped(), components);
    const CtxEval ctx;
    GeometryFragment fragment;
    double values[s_max_components], du[s_max_components], dv[s_max_components];
    for (auto _ : state) {
        double sum = 0.0;
        for (const Hit& hit : hits()) {
            fragment.set_primitive_id(hit.patch);
            fragment.set_uv(hit.u, hit.v);
            s.property->evaluate(ctx, fragment, 0, values, du, dv, nullptr, components);
            sum += values[0] + du[components - 1] + dv[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * s_hits);
}

void embree_property_eval(benchmark::State& state)
{
    const unsigned int components = static_cast<unsigned int>(state.range(0));
    const Cage& c = flipped();
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geometry = sds_embree_cage(device, c);
    // The attribute over the vertex topology, padded to whole 16-byte rows.
    rtcSetGeometryVertexAttributeCount(geometry, 1);
    const unsigned int stride = 4 * ((components + 3) / 4);
    auto* attribute = static_cast<float*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_VERTEX_ATTRIBUTE, 0, static_cast<RTCFormat>(RTC_FORMAT_FLOAT + components - 1),
        stride * sizeof(float), c.vertex_count));
    for (unsigned int v = 0; v < c.vertex_count; ++v)
        for (unsigned int k = 0; k < stride; ++k) attribute[stride * v + k] = k < components ? field(c.positions[v], k) : 0.0f;
    rtcSetGeometryVertexAttributeTopology(geometry, 0, 0);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    if (rtcGetDeviceError(device) != RTC_ERROR_NONE) state.SkipWithError("Embree refused the subdivision geometry");

    float values[s_max_components], du[s_max_components], dv[s_max_components];
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Hit& hit : hits()) {
            rtcInterpolate1(geometry, hit.patch, hit.u, hit.v, RTC_BUFFER_TYPE_VERTEX_ATTRIBUTE, 0, values, du, dv,
                            components);
            sum += values[0] + du[components - 1] + dv[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    if (rtcGetDeviceError(device) != RTC_ERROR_NONE) state.SkipWithError("Embree failed to interpolate");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * s_hits);
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}

void sds_property_setup(benchmark::State& state)
{
    Subject s(mixed(), 3);
    const ResourceProperty* values = s.source->get_values_property(0);
    for (auto _ : state) {
        s.property->init(0, values);
        benchmark::DoNotOptimize(s.property->get_bezier_corners(0));
    }
}

void osd_property_setup(benchmark::State& state)
{
    const Cage& c = mixed();
    // Refined once with the full topology that Limit needs.
    const std::unique_ptr<Far::TopologyRefiner> refiner = sds_osd::create(c);
    Far::TopologyRefiner::UniformOptions uniform(1);
    uniform.fullTopologyInLastLevel = true;
    refiner->RefineUniform(uniform);
    const Far::PrimvarRefiner primvars(*refiner);
    std::vector<sds_osd::Vertex> source(c.vertex_count);
    for (unsigned int v = 0; v < c.vertex_count; ++v)
        source[v] = sds_osd::Vertex{field(c.positions[v], 0), field(c.positions[v], 1), field(c.positions[v], 2)};
    const size_t refined = static_cast<size_t>(refiner->GetLevel(1).GetNumVertices());
    for (auto _ : state) {
        std::vector<sds_osd::Vertex> level(refined), limit(refined);
        const sds_osd::Vertex* from = source.data();
        sds_osd::Vertex* to = level.data();
        sds_osd::Vertex* limits = limit.data();
        primvars.Interpolate(1, from, to);
        primvars.Limit(to, limits);
        benchmark::DoNotOptimize(limits);
    }
}

BENCHMARK(sds_property_eval)->Arg(1)->Arg(3)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(embree_property_eval)->Arg(1)->Arg(3)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(sds_property_setup)->Unit(benchmark::kMillisecond);
BENCHMARK(osd_property_setup)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("sds_property");
    for (const std::string n : {"1", "3", "16"})
        reporter.add_pair("eval_" + n, "sds_property_eval/" + n, "embree_property_eval/" + n);
    reporter.add_pair("setup_mixed500", "sds_property_setup", "osd_property_setup");
    return reporter.run(argc, argv);
}
