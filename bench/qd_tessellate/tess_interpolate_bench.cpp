// The interpolated evaluation of a tessellated vertex property against
// Embree 3's interpolation on the same quads, in one run:
// - ours: GeometryProperty::evaluate (double outputs: value, du and dv) of
//   the three-float property tessellated at level 3 on the 100 x 100 quad
//   torus cage, at 10^6 random hits on its 640,000 quads;
// - peer: rtcInterpolate1 (value, dP/du and dP/dv) of the same tessellated
//   values as a vertex attribute of an Embree quad geometry over the same
//   quads, at the same hits.
//
//     ratio evaluate_interpolated/hits1e6   ours / rtcInterpolate1
// Embree is a benchmark peer only.

#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <cstring>
#include <random>

#include "bench_report/bench_report.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_modules/ctx_eval.h"
#include "tess_property_subject.h"

namespace {

using namespace tess_property_bench;
constexpr unsigned int HITS = 1000000;

struct Hit {
    unsigned int primitive;
    float u, v;
};

const std::vector<Hit>& hits()
{
    static const std::vector<Hit> h = [] {
        std::mt19937 rng(11);
        std::uniform_int_distribution<unsigned int> primitive(0, subject().base.get_primitive_count() - 1);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<Hit> out(HITS);
        for (Hit& hit : out) hit = Hit{primitive(rng), unit(rng), unit(rng)};
        return out;
    }();
    return h;
}

void ours_evaluate_interpolated(benchmark::State& state)
{
    const Subject& s = subject();
    const std::vector<Hit>& h = hits();
    const CtxEval ctx;
    GeometryFragment fragment;
    double values[COMPONENTS], du[COMPONENTS], dv[COMPONENTS];
    for (auto _ : state) {
        double sum = 0.0;
        for (const Hit& hit : h) {
            fragment.set_primitive_id(hit.primitive);
            fragment.set_uv(hit.u, hit.v);
            s.property->evaluate(ctx, fragment, 0, values, du, dv, nullptr, COMPONENTS);
            sum += values[0] + du[COMPONENTS - 1] + dv[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * HITS);
}

void embree_interpolate(benchmark::State& state)
{
    const Subject& s = subject();
    const std::vector<Hit>& h = hits();
    CoreArray<unsigned int> quads;
    s.base.get_primitive_indices(quads);
    const ResourceProperty& values = s.tessellated();
    const F3* positions = s.geometry.get_point_cloud()->get_geometry().m_positions.get();
    const unsigned int vertices = values.get_item_count();

    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_QUAD);
    // Rows of 16 bytes: Embree reads four floats at each vertex.
    auto* p = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                          4 * sizeof(float), vertices));
    rtcSetGeometryVertexAttributeCount(geometry, 1);
    auto* a = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX_ATTRIBUTE, 0,
                                                          RTC_FORMAT_FLOAT3, 4 * sizeof(float), vertices));
    for (unsigned int i = 0; i < vertices; ++i) {
        const float* item = static_cast<const float*>(values.get_item_values(i));
        const float row[4] = {positions[i].x, positions[i].y, positions[i].z, 0.0f};
        std::memcpy(p + 4 * i, row, sizeof(row));
        const float attribute[4] = {item[0], item[1], item[2], 0.0f};
        std::memcpy(a + 4 * i, attribute, sizeof(attribute));
    }
    auto* index = static_cast<unsigned int*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, 4 * sizeof(unsigned int), quads.get_count() / 4));
    std::memcpy(index, quads.get_data(), sizeof(unsigned int) * quads.get_count());
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    if (rtcGetDeviceError(device) != RTC_ERROR_NONE) state.SkipWithError("Embree refused the quads");

    float value[COMPONENTS], du[COMPONENTS], dv[COMPONENTS];
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Hit& hit : h) {
            rtcInterpolate1(geometry, hit.primitive, hit.u, hit.v, RTC_BUFFER_TYPE_VERTEX_ATTRIBUTE, 0, value, du, dv,
                            COMPONENTS);
            sum += value[0] + du[COMPONENTS - 1] + dv[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    if (rtcGetDeviceError(device) != RTC_ERROR_NONE) state.SkipWithError("Embree failed to interpolate");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * HITS);
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}

BENCHMARK(ours_evaluate_interpolated)->Unit(benchmark::kMillisecond);
BENCHMARK(embree_interpolate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("evaluate_interpolated");
    reporter.add_pair("hits1e6", "ours_evaluate_interpolated", "embree_interpolate");
    return reporter.run(argc, argv);
}
