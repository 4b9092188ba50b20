// The geometry handles: meshes, subdivision meshes, curves and point clouds
// loaded from their own archive handle, their positions, samplings, keys,
// normals and variables.

#include <vector>

#include "abc_tools_test_support.h"
#include "qd_alembic_tools/abc_tools_geometry_handle.h"

using namespace abc_tools_test;

namespace {

using Type = AbcInputArchiveHandle;

// A unit square whose first two points differ by 1 in x, which is why the checks expect the second
// point one further along than the first.
const std::vector<G::V3f> kQuad = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const std::vector<int32_t> kIndices = {0, 1, 2, 3}, kCounts = {4};

std::vector<G::V3f> moved(float dx)
{
    std::vector<G::V3f> points = kQuad;
    for (G::V3f& p : points) p[0] += dx;
    return points;
}

// Writes a single int32 straight into the object's properties; the variables test reads it back as
// a double.
void add_int(Abc::OObject& object, const char* name, int32_t value)
{
    Abc::OScalarProperty(object.getProperties(), name, Abc::DataType(Util::kInt32POD)).set(&value);
}

// /xform (one sample, variables "on_xform" and "on_both"), below it a mesh
// that moves by 1 between times 1 and 2 with stored velocities (2, 0, 0)
// and the variables "on_geometry" and "on_both", a subdivision mesh and
// curves moving like the mesh; /cloud, points at the top, moving by 3 with
// stored velocities (6, 0, 0).
void write_geometry_archive(const std::string& path)
{
    write_archive(path, [](Abc::OObject& top) {
        const uint32_t ts = uniform(top, 1.0, 1.0);
        G::OXform xform(top, "xform");
        xform.getSchema().set(translate_sample(5.0));
        add_int(xform, "on_xform", 1);
        add_int(xform, "on_both", 2);
        G::OPolyMesh mesh(xform, "mesh", ts);
        // The stored speed of 2 differs from the real movement of 1 per time unit, so a test can
        // tell stored velocities from ones worked out from the positions.
        const std::vector<G::V3f> velocities(4, G::V3f{2, 0, 0});
        for (int k = 0; k < 2; ++k) {
            // The sample refers to the vector's memory without copying it, so the points need a
            // named vector that lives until set has written them.
            const std::vector<G::V3f> points = moved(float(k));
            G::OPolyMeshSchema::Sample sample(points, kIndices, kCounts);
            sample.setVelocities(velocities);
            mesh.getSchema().set(sample);
        }
        add_int(mesh, "on_geometry", 3);
        add_int(mesh, "on_both", 4);
        G::OSubD subd(xform, "subd");
        // Written without the time sampling and set once, so unlike the mesh and the curves this
        // surface does not move.
        subd.getSchema().set(G::OSubDSchema::Sample(kQuad, kIndices, kCounts));
        G::OCurves curves(xform, "curves", ts);
        const std::vector<int32_t> vertices = {4};
        for (int k = 0; k < 2; ++k) {
            const std::vector<G::V3f> points = moved(float(k));
            G::OCurvesSchema::Sample sample(points, vertices, G::kLinear);
            sample.setVelocities(velocities);
            curves.getSchema().set(sample);
        }
        G::OPoints cloud(top, "cloud", ts);
        for (int k = 0; k < 2; ++k) {
            G::OPointsSchema::Sample sample;
            sample.positions = {{3.0f * k, 0, 0}, {3.0f * k, 1, 0}};
            sample.ids = {0, 1};
            sample.velocities = {{6, 0, 0}, {6, 0, 0}};
            cloud.getSchema().set(sample);
        }
    });
}

// Writes the geometry archive anew for each test, since some tests replace the file while a handle
// is in use.
class GeometryHandleTest : public AbcToolsTest {
protected:
    void SetUp() override
    {
        AbcToolsTest::SetUp();
        m_path = temp_path("geometry.abc");
        write_geometry_archive(m_path);
        m_files = files_of(m_path);
    }
    std::string m_path;
    AbcFileList m_files;
};

TEST_F(GeometryHandleTest, PositionsVelocitiesAndSamplingsAreTheWrittenOnes)
{
    AbcToolsMeshHandle mesh(nullptr, Type::OBJECT_TYPE_POLYMESH);
    AbcToolsMeshHandle curves(nullptr, Type::OBJECT_TYPE_CURVES);
    AbcToolsPointsHandle cloud(nullptr);
    mesh.set_files(m_files, "/xform/mesh");
    curves.set_files(m_files, "/xform/curves");
    cloud.set_files(m_files, "/cloud");
    struct Case {
        AbcToolsGeometryHandle* handle;
        float step;
        float velocity;
    };
    for (const Case& c : {Case{&mesh, 1.0f, 2.0f}, Case{&curves, 1.0f, 2.0f}, Case{&cloud, 3.0f, 6.0f}}) {
        SCOPED_TRACE(c.handle->get_object_name().get_data());
        CoreArray<RUzuzVec3<float>> positions, velocities;
        // Time 2 is the second sample, where the first point has moved by the step; false asks for
        // the stored velocities. The mesh's second point then lies at 1 + 1 = 2, while both cloud
        // points share x = 3.
        ASSERT_TRUE(c.handle->get_positions(positions, velocities, 2.0, false));
        const unsigned int count = c.handle == &cloud ? 2u : 4u;
        ASSERT_EQ(positions.get_count(), count);
        EXPECT_FLOAT_EQ(positions[0].x, c.step);
        EXPECT_FLOAT_EQ(positions[1].x, c.handle == &cloud ? c.step : c.step + 1.0f);
        ASSERT_EQ(velocities.get_count(), count);
        EXPECT_FLOAT_EQ(velocities[count - 1].x, c.velocity);
        EXPECT_FLOAT_EQ(velocities[count - 1].y, 0.0f);
        RUzuzTimeSampling sampling;
        ASSERT_TRUE(c.handle->get_positions_sampling(1.0, 2.0, sampling));
        ASSERT_EQ(sampling.get_sample_count(), 2u);
        EXPECT_DOUBLE_EQ(sampling.get_sample_time(0), 1.0);
        EXPECT_DOUBLE_EQ(sampling.get_sample_time(1), 2.0);
        EXPECT_TRUE(c.handle->is_valid());
    }
    // The stored velocities, unless ignored; the caching form keeps them.
    const CoreArray<RUzuzVec3<float>>* positions = mesh.get_positions(1.0, false);
    ASSERT_NE(positions, nullptr);
    EXPECT_FLOAT_EQ((*positions)[0].x, 0.0f);
    // get_velocities gives what the latest caching get_positions call left behind. With true the
    // stored velocities are ignored: four values still come back, but their x is no longer 2.
    ASSERT_EQ(mesh.get_velocities()->get_count(), 4u);
    EXPECT_FLOAT_EQ((*mesh.get_velocities())[3].x, 2.0f);
    ASSERT_NE(mesh.get_positions(1.0, true), nullptr);
    ASSERT_EQ(mesh.get_velocities()->get_count(), 4u);
    EXPECT_NE((*mesh.get_velocities())[3].x, 2.0f);
}

// The cloud sits at the top: no transform, still a valid geometry; a mesh
// handle on a subdivision surface becomes one and gives no normals.
TEST_F(GeometryHandleTest, TypesAndValidityFollowTheFile)
{
    AbcToolsPointsHandle cloud(nullptr);
    cloud.set_files(m_files, "/cloud");
    CoreLogCapture log;
    // This first query loads the files, which is when the warning is logged, so the capture has to
    // exist before it.
    EXPECT_TRUE(cloud.is_visible_at(1.0));
    EXPECT_TRUE(cloud.is_valid());
    EXPECT_TRUE(log.contains("The Xform object '/cloud' was not found in the Alembic file.\n", 2));
    RUzuzMatrix4x4<double> matrix;
    // A marker value: if the call wrote a matrix, even an identity, the 42 would be gone.
    matrix.m[0][3] = 42.0;
    cloud.get_pivot_matrix(1.0, matrix, true);
    EXPECT_DOUBLE_EQ(translation_x(matrix), 42.0);
    EXPECT_EQ(cloud.get_object_type(), Type::OBJECT_TYPE_NONE);

    AbcToolsMeshHandle subd(nullptr, Type::OBJECT_TYPE_POLYMESH);
    subd.set_files(m_files, "/xform/subd");
    CoreArray<GeometryNormalMap> normals;
    // The query loads the file and corrects the handle's type from polygon mesh to subdivision
    // surface, for which it answers false. The corrected type survives clear; the next handle
    // shows the correction in the other direction.
    EXPECT_FALSE(subd.get_normals(normals, 1.0));
    EXPECT_EQ(subd.get_object_type(), Type::OBJECT_TYPE_SUBDIV_MESH);
    EXPECT_TRUE(subd.is_valid());
    subd.clear();
    EXPECT_EQ(subd.get_object_type(), Type::OBJECT_TYPE_SUBDIV_MESH);

    AbcToolsMeshHandle mesh(nullptr, Type::OBJECT_TYPE_SUBDIV_MESH);
    mesh.set_files(m_files, "/xform/mesh");
    EXPECT_TRUE(mesh.get_normals(normals, 1.0));
    EXPECT_EQ(mesh.get_object_type(), Type::OBJECT_TYPE_POLYMESH);
    EXPECT_TRUE(mesh.get_pivot_matrix(1.0, matrix, true));
    EXPECT_DOUBLE_EQ(translation_x(matrix), 5.0);
}

TEST_F(GeometryHandleTest, MissingGeometriesAreInvalidAndAnswerNothing)
{
    struct Case {
        std::unique_ptr<AbcToolsGeometryHandle> handle;
        const char* name;
        const char* warning;  // null: no warning
    };
    // Polygon and subdivision handles switch into each other, but a curves or untyped handle does
    // not turn into a mesh, and a point cloud handle does not accept one; these cases warn. The
    // polygon mesh handle with a missing name stays silent.
    Case cases[] = {
        {std::make_unique<AbcToolsMeshHandle>(nullptr, Type::OBJECT_TYPE_POLYMESH), "/xform/none", nullptr},
        {std::make_unique<AbcToolsMeshHandle>(nullptr, Type::OBJECT_TYPE_CURVES), "/xform/mesh",
         "The geometry object '/xform/mesh' was not found in the Alembic file.\n"},
        {std::make_unique<AbcToolsMeshHandle>(nullptr, Type::OBJECT_TYPE_NONE), "/xform/mesh",
         "The geometry object '/xform/mesh' was not found in the Alembic file.\n"},
        {std::make_unique<AbcToolsPointsHandle>(nullptr), "/xform/mesh",
         "The point cloud object '/xform/mesh' was not found in the Alembic file.\n"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.handle->set_files(m_files, c.name);
        CoreLogCapture log(2);
        // Loading explicitly puts the warnings inside the capture. A load that finds no geometry
        // still counts as loaded: is_loaded says that the attempt was made, is_valid whether it
        // found something.
        c.handle->load_files(true);
        EXPECT_TRUE(c.handle->is_loaded());
        EXPECT_FALSE(c.handle->is_valid());
        if (c.warning) EXPECT_TRUE(log.contains(c.warning, 2));
        else EXPECT_FALSE(log.contains("geometry object", 2));
        CoreArray<RUzuzVec3<float>> positions, velocities;
        EXPECT_FALSE(c.handle->get_positions(positions, velocities, 1.0, false));
        RUzuzTimeSampling sampling;
        EXPECT_FALSE(c.handle->get_positions_sampling(1.0, 2.0, sampling));
        EXPECT_TRUE(c.handle->get_hash_key(1.0).is_empty());
        EXPECT_TRUE(c.handle->get_properties_hash_key(1.0).is_empty());
        // A missing geometry still answers true for visibility, while the queries above give false
        // or an empty key.
        EXPECT_TRUE(c.handle->is_visible_at(1.0));
    }
}

TEST_F(GeometryHandleTest, KeysCarryTheTimeAndChangeOnlyWithTheData)
{
    AbcToolsMeshHandle mesh(nullptr, Type::OBJECT_TYPE_POLYMESH);
    AbcToolsPointsHandle cloud(nullptr);
    mesh.set_files(m_files, "/xform/mesh");
    cloud.set_files(m_files, "/cloud");
    for (AbcToolsGeometryHandle* handle : {static_cast<AbcToolsGeometryHandle*>(&mesh),
                                           static_cast<AbcToolsGeometryHandle*>(&cloud)}) {
        SCOPED_TRACE(handle->get_object_name().get_data());
        const CoreString key = handle->get_hash_key(2.5);
        CoreString time_text;
        // The time is turned into text by the string class itself, so the comparison does not
        // depend on a number format spelled out here. The greater key length shows that the key
        // holds more than the time.
        time_text += 2.5;
        ASSERT_GT(key.get_length(), time_text.get_length());
        EXPECT_TRUE(key.ends_with(time_text)) << key.get_data();
        EXPECT_NE(handle->get_hash_key(2.0), key);
        EXPECT_FALSE(handle->get_properties_hash_key(2.5).is_empty());
        EXPECT_NE(handle->get_properties_hash_key(2.5), key);
    }
    // Same time within 1e-4: nothing computed, the key kept.
    CoreString key("stale");
    EXPECT_FALSE(mesh.is_deform_dirty(1.00005, 1.0, key));
    EXPECT_EQ(key, CoreString("stale"));
    // From 1 to 2 the time differs by more than the tolerance, so the key is computed and replaces
    // the stale one. The next call gets the same two times, but the computed key equals the one
    // passed in, so nothing is dirty.
    EXPECT_TRUE(mesh.is_deform_dirty(2.0, 1.0, key));
    EXPECT_EQ(key, mesh.get_hash_key(2.0));
    EXPECT_FALSE(mesh.is_deform_dirty(2.0, 1.0, key));
}

// A variable counts as found on either object; the geometry's value wins.
TEST_F(GeometryHandleTest, VariablesComeFromTheGeometryThenTheTransform)
{
    AbcToolsMeshHandle mesh(nullptr, Type::OBJECT_TYPE_POLYMESH);
    mesh.set_files(m_files, "/xform/mesh");
    CoreVector<AbcInput::AbcVariable> variables;
    for (const char* name : {"on_geometry", "on_xform", "on_both", "nowhere"}) {
        AbcInput::AbcVariable variable;
        variable.name = name;
        variables.add(variable);
    }
    // The call succeeds although one name is missing; is_found tells the result for each variable.
    // The expected arrays follow the order of the names above, and on_both must give the mesh's 4,
    // not the transform's 2.
    ASSERT_TRUE(mesh.load_scalar_properties(variables, 1.0));
    const bool found[] = {true, true, true, false};
    const double values[] = {3, 1, 4, 0};
    for (unsigned int i = 0; i < 4; ++i) {
        SCOPED_TRACE(variables[i].name.get_data());
        EXPECT_EQ(variables[i].is_found, found[i]);
        if (!found[i]) continue;
        ASSERT_EQ(variables[i].values.get_count(), 1u);
        EXPECT_EQ(variables[i].values[0].to_double(), values[i]);
    }
}

TEST_F(GeometryHandleTest, MemoryCountsTheGeometryHandle)
{
    AbcToolsMeshHandle mesh(nullptr, Type::OBJECT_TYPE_POLYMESH);
    mesh.set_files(m_files, "/xform/mesh");
    const unsigned long long unloaded = mesh.get_memory_size();
    mesh.load_files(true);
    ASSERT_TRUE(mesh.is_valid());
    // The geometry handle has an archive handle of its own under the same method name; the
    // qualified call reaches the transform's one in the base class.
    AbcToolsObjectHandle& base = mesh;
    const unsigned long long transform = base.AbcToolsObjectHandle::get_archive_handle().get_memory_size();
    EXPECT_EQ(mesh.get_memory_size(), unloaded + transform + mesh.get_archive_handle().get_memory_size());
}

}  // namespace

namespace {

// Both archive handles go stale together; the next query loads both again.
TEST_F(GeometryHandleTest, AStaleArchiveReloadsBothSidesAtTheNextQuery)
{
    AbcToolsMeshHandle mesh(nullptr, Type::OBJECT_TYPE_POLYMESH);
    mesh.set_files(m_files, "/xform/mesh");
    CoreArray<RUzuzVec3<float>> positions, velocities;
    ASSERT_TRUE(mesh.get_positions(positions, velocities, 1.0, true));
    EXPECT_FLOAT_EQ(positions[0].x, 0.0f);

    // The new file has the transform at 8 and a single mesh sample shifted by 7. Neither number
    // occurs in the old file, so each side shows which file it read.
    write_archive(m_path, [](Abc::OObject& top) {
        G::OXform xform(top, "xform");
        xform.getSchema().set(translate_sample(8.0));
        G::OPolyMesh moved_mesh(xform, "mesh");
        const std::vector<G::V3f> points = moved(7.0f);
        moved_mesh.getSchema().set(G::OPolyMeshSchema::Sample(points, kIndices, kCounts));
    });
    // Setting the file time explicitly keeps the change detectable even when both writes fall
    // within the file system's clock resolution.
    set_file_time(m_path, 1000000000);
    // Asking for the same files again makes the change noticed and the mesh handle stale. The
    // returned handle belongs to the test, which releases it first and then deletes it.
    AbcInputArchiveHandle* other = AbcInput::get_archive(m_files);
    EXPECT_FALSE(mesh.is_loaded());

    ASSERT_TRUE(mesh.get_positions(positions, velocities, 1.0, true));
    EXPECT_FLOAT_EQ(positions[0].x, 7.0f);
    RUzuzMatrix4x4<double> matrix;
    ASSERT_TRUE(mesh.get_pivot_matrix(1.0, matrix, true));
    EXPECT_DOUBLE_EQ(translation_x(matrix), 8.0);
    AbcInput::release_archive(other);
    delete other;
}

// A reopening right after the cache handed out the archive handle of the
// transform side (first opening) or of the geometry's own side (second):
// either load is overtaken, and both sides answer the new file.
TEST_F(GeometryHandleTest, AReopeningUnderEitherSideOfTheLoadIsOvertakenNotFailed)
{
    for (const int reopened_at : {1, 2}) {
        SCOPED_TRACE(reopened_at);
        // The first pass leaves the replaced file behind, so each pass writes the old one again,
        // with a file time one below the one the hook sets.
        write_geometry_archive(m_path);
        set_file_time(m_path, 1000000000);
        AbcToolsMeshHandle mesh(nullptr, Type::OBJECT_TYPE_POLYMESH);
        mesh.set_files(m_files, "/xform/mesh");
        int opens = 0;
        AbcToolsObjectHandle::set_open_hook([&] {
            // Replaces the file at the chosen opening alone. Later openings pass through, so the
            // repeated load can finish instead of being overtaken again.
            if (++opens != reopened_at) return;
            write_archive(m_path, [](Abc::OObject& top) {
                G::OXform xform(top, "xform");
                xform.getSchema().set(translate_sample(8.0));
                G::OPolyMesh moved_mesh(xform, "mesh");
                const std::vector<G::V3f> points = moved(7.0f);
                moved_mesh.getSchema().set(G::OPolyMeshSchema::Sample(points, kIndices, kCounts));
            });
            set_file_time(m_path, 1000000001);
            reopen(m_files);
        });
        CoreLogCapture log;
        CoreArray<RUzuzVec3<float>> positions, velocities;
        const bool answered = mesh.get_positions(positions, velocities, 1.0, true);
        // The hook refers to local variables, so it is removed before the assertions, which may
        // leave the test early.
        AbcToolsObjectHandle::set_open_hook(nullptr);
        ASSERT_TRUE(answered);
        ASSERT_EQ(positions.get_count(), 4u);
        EXPECT_FLOAT_EQ(positions[0].x, 7.0f);
        RUzuzMatrix4x4<double> matrix;
        ASSERT_TRUE(mesh.get_pivot_matrix(1.0, matrix, true));
        EXPECT_DOUBLE_EQ(translation_x(matrix), 8.0);
        EXPECT_TRUE(mesh.is_valid());
        // An overtaken load is repeated, not reported: a warning here would mean that it was
        // treated as a failure.
        EXPECT_TRUE(log.get_texts(2).empty());
    }
}

}  // namespace
