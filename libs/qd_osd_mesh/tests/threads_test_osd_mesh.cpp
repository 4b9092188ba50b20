// The stencil evaluation on the workers gives the serial result.
#include <barrier>
#include <cmath>
#include <thread>
#include <vector>

#include "osd_fixture.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"

using namespace osd_fixture;

// Checks that multi-threaded use of the subdivision mesh and its property gives exactly what one
// thread gives. Each test builds a cage and a refinement, does the work on pool workers or plain
// threads, and compares with equality, without a tolerance. The first spreads one refinement over
// a task pool, the second refines separate meshes from the same const records, and the third races
// evaluations against deferred loading. Results are read only after the workers are waited for or
// joined, because the tests take no lock on them.
TEST(OsdMeshThreads, ParallelEqualsSerial)
{
    Cage cage = grid(24, 20);
    for (size_t i = 0; i < cage.positions.size(); ++i) {
        // Height and velocity vary with the index, so a point that a worker writes to the wrong
        // place shows up in the comparison.
        cage.positions[i].z = std::sin(0.37f * float(i));
        cage.velocities.push_back(F3(0.0f, std::cos(0.11f * float(i)), 1.0f));
    }
    Records records(cage);
    OsdMesh serial;
    records.refine(serial, 3);
    ASSERT_GT(serial.get_vertex_count(), 7000u);

    SysThreadManager manager(8);
    OsdMesh parallel;
    struct Refine : SysThreadTask {
        Records* records = nullptr;
        OsdMesh* mesh = nullptr;
        unsigned int threads = 0;
        void run(const unsigned int&) override
        {
            // Asked from inside the running task: a task manager built on null must still report
            // the pool's 8 threads, which the test expects below.
            threads = SysThreadTaskManager(nullptr).get_thread_count();
            records->refine(*mesh, 3);
        }
    };
    Refine refine;
    refine.records = &records;
    refine.mesh = &parallel;
    SysThreadTaskManager tasks(&manager);
    // The task is a local passed without a copy: it must outlive the wait, and its thread count is
    // read back from this same object.
    tasks.add_task(refine, false, true);
    tasks.wait_until_completed();
    EXPECT_EQ(refine.threads, 8u);
    // 32 tasks on 8 threads are four chunks per thread, so there was work to divide.
    EXPECT_EQ(osd_stencil_chunks(parallel.get_vertex_count(), 8).tasks, 32u);

    // Fatal on mismatch, since the loop below indexes both point clouds by the serial count.
    ASSERT_EQ(parallel.get_vertex_count(), serial.get_vertex_count());
    EXPECT_EQ(parallel.get_hash_key(), serial.get_hash_key());
    for (unsigned int i = 0; i < serial.get_vertex_count(); ++i) {
        ASSERT_EQ(parallel.get_point_cloud()->get_position(i), serial.get_point_cloud()->get_position(i)) << i;
        ASSERT_EQ(parallel.get_point_cloud()->get_velocity(i), serial.get_point_cloud()->get_velocity(i)) << i;
    }
    EXPECT_EQ(parallel.get_bbox(), serial.get_bbox());
}

// Meshes of one shared cage, its topology and maps only read, refined on
// two threads at once: each gets what a lone refinement gives (the records
// are shared as the resource bundles share them, as const records).
TEST(OsdMeshThreads, MeshesOfOneSharedCageRefineAtOnce)
{
    Cage cage = grid(16, 12);
    cage.creases = {0, 1, 1, 2};
    cage.sharpness = {2.0f, 1.5f};
    std::vector<F3> uvs;
    for (const F3& p : cage.positions) uvs.push_back(F3(p.x / 16.0f, p.y / 12.0f, 0.0f));
    cage.uv_maps = {uv_map("st", uvs, std::vector<unsigned int>(cage.indices.begin(), cage.indices.end()))};
    std::vector<RUzuzVec4<unsigned char>> colours;
    // The cast wraps at 256: vertex 36 gets 252, vertex 37 gets 259 - 256 = 3.
    for (size_t i = 0; i < cage.positions.size(); ++i)
        colours.push_back(RUzuzVec4<unsigned char>((unsigned char)(i * 7), 20, 30, 255));
    cage.color_maps = {color_map("tint", colours, {})};
    const Records records(cage);
    OsdMesh alone;
    records.refine(alone, 3);
    ASSERT_GT(alone.get_vertex_count(), 3000u);
    ASSERT_EQ(alone.get_uv_map_count(), 1u);
    ASSERT_EQ(alone.get_color_map_count(), 1u);

    constexpr int kRounds = 4;
    OsdMesh meshes[2][kRounds];
    // Both threads meet here before each round, so the two refinements start together and overlap.
    // The count must equal the number of threads, or a round would wait for ever.
    std::barrier start(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // The thread number is captured by value because the loop goes on changing it; each thread
        // then writes only its own row of meshes.
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                start.arrive_and_wait();
                const OsdMeshTopology* topology = &records.topology;
                const OsdMeshMaps* maps = &records.maps;
                meshes[t][r].set_subdivide(3, topology, &records.geometry, maps, nullptr, nullptr);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    CoreArray<RUzuzVec3<float>> alone_uvs, uvs_of;
    CoreArray<unsigned int> alone_indices, indices_of;
    ASSERT_TRUE(alone.get_uv_map_data(0, alone_uvs, alone_indices));
    for (int t = 0; t < 2; ++t) {
        for (int r = 0; r < kRounds; ++r) {
            SCOPED_TRACE(testing::Message() << "thread " << t << ", round " << r);
            const OsdMesh& mesh = meshes[t][r];
            ASSERT_EQ(mesh.get_vertex_count(), alone.get_vertex_count());
            EXPECT_EQ(mesh.get_hash_key(), alone.get_hash_key());
            EXPECT_EQ(mesh.get_bbox(), alone.get_bbox());
            ASSERT_TRUE(mesh.get_uv_map_data(0, uvs_of, indices_of));
            EXPECT_EQ(vec(uvs_of), vec(alone_uvs));
            EXPECT_EQ(vec(indices_of), vec(alone_indices));
            EXPECT_EQ(mesh.get_color_map_name(0), alone.get_color_map_name(0));
            // Compares addresses: the mesh refers to the shared topology instead of copying it, so
            // the records must outlive the meshes. They do, being declared first.
            EXPECT_EQ(mesh.get_input_topology(), &records.topology);
        }
    }
}

// ---- Properties -------------------------------------------------------------------------

#include <atomic>
#include <thread>
#include <vector>

#include "../../qd_polymesh/tests/poly_mesh_property_fixture.h"
#include "qd_modules/ctx_eval.h"
#include "qd_osd_mesh/osd_mesh_property.h"
#include "qd_polymesh/poly_mesh.h"

namespace {

// The loader of the tests: the source values of each sample, counting
// every load.
struct Loads : GeometryProperty::LoadDataInfo {
    OsdMeshProperty* property = nullptr;
    std::vector<std::unique_ptr<ResourceProperty>> samples;
    // Atomic because the load runs on whichever evaluating thread first needs the sample.
    std::atomic<unsigned int> count[2] = {0, 0};

    static void load(const unsigned int& sample, GeometryProperty::LoadDataInfo* info)
    {
        Loads& self = *static_cast<Loads*>(info);
        ++self.count[sample];
        self.property->init(sample, self.samples[sample].get());
    }
};

} // namespace

TEST(OsdMeshThreads, EightThreadsEvaluateWhileEachSampleLoadsOnce)
{
    Cage cage = grid(6, 5);
    Records records(cage);
    OsdMesh mesh;
    records.refine(mesh, 2);
    std::vector<unsigned int> groups(cage.counts.size(), 0);
    PolyMesh polygons;
    polygons.set(array(cage.positions), CoreArray<F3>(), array(cage.indices), array(cage.counts), array(groups),
                 CoreArray<CoreString>{CoreString("default")}, CoreArray<GeometryUvMap>(), CoreArray<GeometryNormalMap>(),
                 CoreArray<GeometryColorMap>(), false, nullptr);
    // Indexed values (one per corner): face-varying refinement in the loader.
    std::vector<unsigned int> indices(cage.indices.size());
    for (unsigned int i = 0; i < indices.size(); ++i) indices[i] = i;
    PolyMeshProperty source(polygons, PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_32, 1, 2,
                            unsigned(indices.size()), CoreString("p"), RUzuzTimeSampling(2, 0.0, 1.0), true);
    source.init_indices(array(indices));
    OsdMeshProperty property(mesh, source);
    auto loads = std::make_unique<Loads>();
    Loads& info = *loads;
    info.property = &property;
    for (unsigned int s = 0; s < 2; ++s) {
        std::vector<std::vector<double>> items(indices.size());
        // Corner 8 holds {1, 3} in sample 0 and {2, 2} in sample 1, so reading the wrong sample
        // changes the result.
        for (unsigned int i = 0; i < items.size(); ++i) items[i] = {double(i % 7) + s, double(i % 5) - s};
        info.samples.push_back(property_fixture::values(ResourceProperty::FLOAT_32, items));
    }
    // The test gives up ownership here but reads the counters through info later, so the loader
    // must live as long as the property.
    property.set_deferred_loading(&Loads::load, loads.release());

    const unsigned int primitives = mesh.get_primitive_count();
    auto run = [&](const unsigned int& seed, std::vector<double>& out) {
        const CtxEval ctx;
        for (unsigned int k = 0; k < 400; ++k) {
            // Unsigned arithmetic may wrap harmlessly; the remainder keeps the index in range.
            // Different seeds give the threads different sequences.
            const unsigned int p = (seed * 7919u + k * 104729u) % primitives;
            double value[2] = {0, 0};
            // Alternating samples makes each thread ask for both within its first two calls, so
            // the first loads are contested.
            const unsigned int n = property.evaluate(ctx, property_fixture::fragment(p, 0.25, 0.6), k % 2, value,
                                                     nullptr, nullptr, nullptr, 2);
            // The weight 3 makes swapped components visible: with n = 2, (1, 2) folds to 7 and (2,
            // 1) to 9.
            out.push_back(double(n) + value[0] * 3.0 + value[1]);
        }
    };
    // Sized before the threads start, so the references handed to them stay valid.
    std::vector<std::vector<double>> results(8);
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < 8; ++t) threads.emplace_back(run, t, std::ref(results[t]));
    for (std::thread& t : threads) t.join();
    // Read before the serial runs below, so the single load of each sample happened under
    // contention.
    EXPECT_EQ(info.count[0].load(), 1u);
    EXPECT_EQ(info.count[1].load(), 1u);
    for (unsigned int t = 0; t < 8; ++t) {
        std::vector<double> serial;
        run(t, serial);
        EXPECT_EQ(results[t], serial) << t;
    }
}
