// Eight threads sampling one curve mesh at a time sample nobody has loaded,
// and evaluating a tube property whose values load on first use: each loads
// once and every thread sees the same results.
#include "curve_fixture.h"
#include "tube_fixture.h"

#include "qd_curve/curve_mesh_interpolate.h"
#include "qd_curve/curve_mesh_property.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_resources/testing/resource_property_values.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

using namespace curve_fixture;

namespace {

class CountingSamples : public GeometryPointCloud::SampleLoader {
public:
    CountingSamples(std::vector<F3> rest, std::atomic<int>& loads) : m_rest(std::move(rest)), m_loads(loads) {}
    void get_positions(const RUzuzTimeSampling&, const unsigned& sample, F3* positions) override
    {
        // Counted per call, not per point, and atomic because loads may come from several threads.
        ++m_loads;
        // Each sample is the rest shape raised in z by its number, so a result shows which sample
        // it was read from.
        for (size_t i = 0; i < m_rest.size(); ++i) positions[i] = m_rest[i] + F3(0, 0, float(sample));
    }

private:
    std::vector<F3> m_rest;
    std::atomic<int>& m_loads;
};

struct Loader : GeometryProperty::LoadDataInfo {
    TubeMeshProperty* tube = nullptr;
    const CurveMeshProperty* curves = nullptr;
    std::atomic<int>* loads = nullptr;
};

}  // namespace

TEST(CurveThreads, EightThreadsLoadOnceAndAgree)
{
    constexpr unsigned int THREADS = 8;
    std::atomic<int> position_loads{0}, value_loads{0};
    TwoCurves curves;
    CurveMesh mesh;
    ASSERT_TRUE(curves.init(mesh));
    GeometryPointCloud cloud(*mesh.get_point_cloud());
    cloud.init_sampling(RUzuzTimeSampling(3, 0.0, 1.0),
                        GeometryPointCloud::LoaderPointer(new CountingSamples(curves.points, position_loads)));
    ASSERT_TRUE(mesh.set_point_cloud(cloud, nullptr));
    // Setting up the mesh may already read samples, so the test counts loads from here on as a
    // difference.
    const int loads_before = position_loads.load();

    CurveMeshProperty per_vertex(mesh, CurveMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_64, 1, 1, 0,
                                 CoreString("p"), RUzuzTimeSampling(0.0), true);
    ASSERT_TRUE(
        per_vertex.init(0, resource_testing::values(ResourceProperty::FLOAT_64, {{0}, {1}, {4}, {9}, {16}}).release()));
    PiecesTube tube;
    // Two pieces for each of curves 0 and 1: primitives 0 and 1 lie on curve 0, primitives 2 and 3
    // on curve 1.
    tube.set(mesh, {0, 1}, 2);
    TubeMeshProperty tube_property(tube, per_vertex);
    auto info = std::make_unique<Loader>();
    info->tube = &tube_property;
    info->curves = &per_vertex;
    info->loads = &value_loads;
    // The callback gets back the Loader released below, so the downcast is valid. It fills the
    // tube property from the per-vertex values of the same sample.
    tube_property.set_deferred_loading(
        [](const unsigned int& sample, GeometryProperty::LoadDataInfo* i) {
            Loader& l = static_cast<Loader&>(*i);
            ++*l.loads;
            l.tube->init(sample, l.curves->get_values_property(sample));
        },
        info.release());

    CtxEvalShaders shaders(THREADS);
    D3 positions[THREADS];
    double values[THREADS] = {};
    // Holds the threads back until all eight run, so that their first uses overlap.
    std::latch start(THREADS);
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it. Each thread writes just its own slots,
    // so the result arrays need no lock.
    for (unsigned int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            GeometrySample sample;
            mesh.compute_fragment_sample(shaders.get_ctx(t), fragment(0, 0.75, 0xFFFFFFFFu, 1.0), sample);
            positions[t] = sample.get_geometric_position();
            // Primitive 1 is the second piece of curve 0, covering 0.5 to 1, where 0.75 falls, so
            // both queries read the same curve.
            tube_property.evaluate(shaders.get_ctx(t), fragment(1, 0.75), 0, &values[t], nullptr, nullptr, nullptr, 1);
        });
    for (std::thread& thread : threads) thread.join();

    // The counters are checked before the reference results are worked out, as those ask for
    // positions and values again.
    EXPECT_EQ(position_loads.load() - loads_before, 1);
    EXPECT_EQ(value_loads.load(), 1);
    D3 expected, unused;
    mesh.get_topology().evaluate_curve(mesh.get_point_cloud()->get_positions_at(1.0), 0, 0.75, expected, unused);
    double expected_value = 0;
    mesh.get_topology().interpolate_values<double, double>(*per_vertex.get_values_property(0), 0, 0.75f,
                                                           &expected_value, nullptr, 1);
    for (unsigned int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(positions[t], expected) << t;
        EXPECT_EQ(values[t], expected_value) << t;
    }
    EXPECT_EQ(expected.z, 2.0);
}
