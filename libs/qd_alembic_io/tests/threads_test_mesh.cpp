// Meshes, creases, deformations and normals read by many threads at once
// from one cached archive, each through its own handle or in one call.
#include <atomic>
#include <thread>
#include <vector>

#include "abc_mesh_test_support.h"
#include "qd_alembic_io/abc_headers.h"

namespace {

using namespace abc_mesh_test;

// Writes an archive of two moving meshes and a creased subdivision surface, takes four reference
// readings on one thread, then has sixteen threads repeat them and count the differences. read_all
// flattens what the loaders return into one Reading, so that a whole round compares with a single
// ==. The threads share the file list and the references, which stay unchanged while they run, and
// an atomic count.
class MeshThreadsTest : public AbcIoTest {};

// Everything one round reads, flattened to compare.
struct Reading {
    std::vector<unsigned int> indices, counts, groups, uv_indices, normal_indices;
    std::vector<std::string> names, properties;
    Points positions, velocities, uvs, normals, blended, derived, blended_normals;
    std::vector<int> creases;
    bool ok = true;
    // Floats compare by exact value: a thread must get the same numbers, not merely close ones.
    bool operator==(const Reading&) const = default;
};

Reading read_all(const AbcFileList& files, const char* mesh, double t)
{
    Reading r;
    Loaded loaded;
    loaded.load(files, mesh, t);
    r.ok = loaded.result;
    r.positions = to_vector(loaded.positions);
    r.velocities = to_vector(loaded.velocities);
    r.indices = to_vector(loaded.indices);
    r.counts = to_vector(loaded.counts);
    r.groups = to_vector(loaded.groups);
    r.names = to_vector(loaded.group_names);
    r.properties = to_vector(loaded.property_names);
    if (!loaded.uv_maps.is_empty()) {
        r.uvs = to_vector(loaded.uv_maps[0].m_values);
        r.uv_indices = to_vector(loaded.uv_maps[0].m_indices);
    }
    if (!loaded.normal_maps.is_empty()) {
        r.normals = to_vector(loaded.normal_maps[0].m_values);
        r.normal_indices = to_vector(loaded.normal_maps[0].m_indices);
    }
    CoreVector<CoreString> names;
    CoreArray<int> creases;
    CoreArray<float> sharpnesses;
    AbcInput::load_mesh_subdiv(files, "subdiv", t, names, creases, sharpnesses);
    r.creases = to_vector(creases);
    // A kept handle and the one-call form.
    std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
    AbcDeformationHeader header;
    // The evaluate calls below take no mesh name, so this call comes first: it gives the handle
    // its mesh. After a failure the && skips the later calls and ok stays false.
    r.ok = r.ok && AbcInput::get_mesh_deformation_header(*handle, mesh, header);
    CoreArray<RUzuzVec3<float>> p, v;
    r.ok = r.ok && AbcInput::evaluate_mesh_deformation(*handle, t, p, v, false);
    r.blended = to_vector(p);
    CoreArray<GeometryNormalMap> normals;
    r.ok = r.ok && AbcInput::evaluate_mesh_normals(*handle, t, normals);
    if (!normals.is_empty()) r.blended_normals = to_vector(normals[0].m_values);
    AbcInput::release_archive(handle.get());
    // Reads by file list, the handle being released already. v is reused, so derived holds this
    // call's velocities only if ok was still true here.
    r.ok = r.ok && AbcInput::load_mesh_deformation(files, mesh, t, p, v, true);
    r.derived = to_vector(v);
    return r;
}

TEST_F(MeshThreadsTest, SixteenThreadsReadWhatOneThreadReads)
{
    constexpr int kThreads = 16, kRounds = 40;
    const std::string path = temp_path("shared.abc");
    write_timed_archive(path, {0.0, 1.0, 2.0}, [](Abc::OObject& top, uint32_t sampling) {
        for (int m = 0; m < 2; ++m) {
            G::OPolyMesh mesh(top, "mesh" + std::to_string(m), sampling);
            for (int k = 0; k < 3; ++k) {
                std::vector<G::V3f> points;
                std::vector<int32_t> indices, counts;
                for (int q = 0; q < 50; ++q) {
                    for (int c = 0; c < 4; ++c) {
                        // Taken before the point is added, so it is that point's own index: quad 1
                        // gets 4 to 7. Quads share no points, 50 of them giving 200 points and 200
                        // indices.
                        indices.push_back(int32_t(points.size()));
                        points.push_back({float(q + m), float(c * k), float(k)});
                    }
                    counts.push_back(4);
                }
                G::OV2fGeomParam::Sample uvs;
                for (size_t i = 0; i < indices.size(); ++i) uvs.vals.push_back({float(i), float(k)});
                uvs.scope = G::kFacevaryingScope;
                G::ON3fGeomParam::Sample normals;
                for (size_t i = 0; i < indices.size(); ++i) normals.vals.push_back({0, float(k), 1});
                normals.scope = G::kFacevaryingScope;
                mesh.getSchema().set(G::OPolyMeshSchema::Sample(points, indices, counts, uvs, normals));
                // Made once, with the first sample: Alembic refuses a second child of the same
                // name.
                if (k == 0) {
                    const std::vector<int32_t> faces = {0, 3, 7};
                    mesh.getSchema().createFaceSet("set").getSchema().set(G::OFaceSetSchema::Sample(faces));
                }
            }
        }
        G::OSubD subdiv(top, "subdiv", sampling);
        const std::vector<G::V3f> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        const std::vector<int32_t> indices = {0, 1, 2, 3}, counts = {4};
        G::OSubDSchema::Sample s(points, indices, counts);
        const std::vector<int32_t> crease = {0, 1, 2}, lengths = {3};
        const std::vector<float> sharpness = {2.0f};
        s.setCreases(crease, lengths, sharpness);
        subdiv.getSchema().set(s);
    });
    const AbcFileList files = files_of({path});
    std::vector<Reading> expected;
    // k picks mesh and time: 0 is mesh0 at 0.3, 1 is mesh1 at 0.7, 2 is mesh0 at 1.1, 3 is mesh1
    // at 1.5. These lie between the samples at 0, 1 and 2.
    for (int k = 0; k < 4; ++k) expected.push_back(read_all(files, k % 2 ? "mesh1" : "mesh0", 0.3 + 0.4 * k));
    // Two failed readings could compare equal, so the references must have succeeded.
    for (const Reading& r : expected) ASSERT_TRUE(r.ok);

    std::atomic<int> differences{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                // Neighbouring threads start on different readings: thread 5 begins with 5 % 4 =
                // 1, then 2, 3, 0. The time below repeats the references' expression, so it is the
                // same double.
                const int k = (t + r) % 4;
                if (!(read_all(files, k % 2 ? "mesh1" : "mesh0", 0.3 + 0.4 * k) == expected[size_t(k)]))
                    differences.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(differences.load(), 0);
}

}  // namespace
