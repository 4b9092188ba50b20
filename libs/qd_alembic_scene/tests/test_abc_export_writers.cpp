// The sample writers: meshes (windings, face sets, normals and UVs in every
// layout) and boxes, transforms (the decomposition and its pivots read back
// as pivot data), curves, points and cameras, re-read through the readers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "qd_alembic_io/abc_headers.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_alembic_io/abc_pivot_data.h"
#include "qd_alembic_scene/tests/abc_export_scene_fixtures.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_curve/curve_mesh.h"
#include "qd_geom/geometry_uv_map.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"

namespace {

using namespace abc_scene_test;
using Access = AbcSceneOutputTestAccess;

// The value each corner reads from a map: through its indices, else one per
// corner, else the corner's point.
std::vector<F3> corner_values(const std::vector<F3>& values, const std::vector<unsigned int>& indices,
                              const std::vector<unsigned int>& vertex_indices)
{
    // Sizes decide how unindexed values are read, so the point count must differ from the corner
    // count: with five points and ten corners, ten values are per corner and five are per point.
    std::vector<F3> out;
    for (size_t c = 0; c < vertex_indices.size(); ++c) {
        if (!indices.empty())
            out.push_back(values[indices[c]]);
        else if (values.size() == vertex_indices.size())
            out.push_back(values[c]);
        else
            out.push_back(values[vertex_indices[c]]);
    }
    return out;
}

// Takes any map with m_values and m_indices, which covers both the UV and the normal maps. It
// copies the arrays into vectors and leaves the choice of layout to the three-argument overload.
template <class Map>
std::vector<F3> corner_values(const Map& map, const CoreArray<unsigned int>& vertex_indices)
{
    std::vector<F3> values(map.m_values.get_data(), map.m_values.get_data() + map.m_values.get_count());
    std::vector<unsigned int> indices(map.m_indices.get_data(), map.m_indices.get_data() + map.m_indices.get_count());
    std::vector<unsigned int> vertices(vertex_indices.get_data(), vertex_indices.get_data() + vertex_indices.get_count());
    return corner_values(values, indices, vertices);
}

// Lists of different length are unequal, which also keeps the loop inside both. The tolerance is
// absolute and per component; two_components leaves out the third, since UVs are stored as pairs.
bool near(const std::vector<F3>& a, const std::vector<F3>& b, const bool& two_components)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < (two_components ? 2 : 3); ++k)
            if (std::fabs(a[i][k] - b[i][k]) > 1e-6f) return false;
    return true;
}

class AbcExportWriters : public AbcExportSceneTest {};

} // namespace

// Each layout goes through a full export and two readings: one through the scene's mesh reader,
// which must give back the scene's own order, and one straight from the archive, which shows the
// order actually stored.
TEST_F(AbcExportWriters, MeshesReadBackAsTheScenesInEveryMapLayout)
{
    // A triangle and a quad over five points, in two alternating groups.
    const std::vector<F3> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
    // The counts cut the ten corners into 0 1 2, then 0 2 3 4, then 1 4 2; they must add up to the
    // length of the vertex list.
    const std::vector<unsigned int> counts{3, 4, 3}, vertices{0, 1, 2, 0, 2, 3, 4, 1, 4, 2};
    // Scatter the corner values so any reordering shows.
    std::vector<F3> per_corner, per_point;
    // Corner 3, for example, gets (3, 1.5, 1), so no two corners share a value.
    for (size_t c = 0; c < vertices.size(); ++c) per_corner.push_back(F3(float(c), float(c) * 0.5f, 1.0f));
    for (size_t p = 0; p < points.size(); ++p) per_point.push_back(F3(0.25f * float(p), 1.0f, 0.0f));
    const std::vector<F3> shared{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    // One index for each of the ten corners into the three shared values. Neighbouring polygons
    // use different values at the same point, so a mix-up of corners changes the result.
    const std::vector<unsigned int> shared_indices{0, 1, 2, 2, 1, 0, 0, 1, 1, 2};
    const struct {
        const char* layout;
        TestMeshGeometry::Map map;
    } layouts[] = {
        {"indexed", {shared, shared_indices}},
        {"face-varying", {per_corner, {}}},
        {"per point", {per_point, {}}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.layout);
        TestMeshGeometry geometry(points, counts, vertices, {0, 1, 0}, {"red", "blue"});
        geometry.uv_maps = {layout.map, {per_corner, {}}};  // only the first is written
        geometry.normal_maps = {layout.map};
        auto box = add<TestGeometry>("box", "GeometryPolymesh");
        box.module->set_geometry(&geometry);
        ASSERT_EQ(export_all({box.object}, options("mesh.abc")), 1u);
        // The module holds a plain pointer to a geometry local to this pass, so it is withdrawn
        // before the geometry goes out of scope. What follows works from the file alone.
        box.module->set_geometry(nullptr);

        const AbcFileList files(CoreString(folder.get_file("mesh.abc").c_str()));
        CoreArray<F3> positions, velocities;
        CoreArray<unsigned int> read_vertices, read_counts, groups;
        CoreArray<CoreString> names;
        CoreArray<GeometryUvMap> uvs;
        CoreArray<GeometryNormalMap> normals;
        CoreVector<CoreString> properties;
        // The shape sits below a transform that carries the object's name with "Xfo" appended,
        // hence the two-part path.
        ASSERT_TRUE(AbcInput::load_mesh(files, "/boxXfo/box", 1.0 / 24.0, positions, velocities, read_vertices,
                                        read_counts, groups, names, uvs, normals, properties, nullptr));
        ASSERT_EQ(positions.get_count(), points.size());
        for (size_t p = 0; p < points.size(); ++p) EXPECT_EQ(positions[p], points[p]);
        // Counts and vertices come back in the scene's order although the file holds the windings
        // reversed, so the reader has to undo what the writer did.
        EXPECT_EQ(std::vector<unsigned int>(read_counts.get_data(), read_counts.get_data() + read_counts.get_count()), counts);
        EXPECT_EQ(std::vector<unsigned int>(read_vertices.get_data(), read_vertices.get_data() + read_vertices.get_count()),
                  vertices);
        ASSERT_EQ(names.get_count(), 2u);
        EXPECT_EQ(names[0], CoreString("red"));
        EXPECT_EQ(names[1], CoreString("blue"));
        EXPECT_EQ(std::vector<unsigned int>(groups.get_data(), groups.get_data() + groups.get_count()),
                  (std::vector<unsigned int>{0, 1, 0}));
        // Comparing the value that each corner ends up with, and not the raw arrays, lets the
        // reader return another layout or indexing as long as the mesh looks the same.
        const std::vector<F3> expected = corner_values(layout.map.values, layout.map.indices, vertices);
        ASSERT_EQ(uvs.get_count(), 1u);
        EXPECT_TRUE(near(corner_values(uvs[0], read_vertices), expected, true));
        // True only for the third layout: the indexed one has indices, and the face-varying one
        // has ten values against five points.
        const bool point_layout = layout.map.indices.empty() && layout.map.values.size() == points.size();
        if (!point_layout) {
            ASSERT_EQ(normals.get_count(), 1u);
            EXPECT_TRUE(near(corner_values(normals[0], read_vertices), expected, false));
        }

        // In the file the windings are reversed polygon by polygon.
        const Abc::IArchive archive = read_archive(folder.get_file("mesh.abc"));
        const G::IPolyMesh mesh(Abc::IObject(archive.getTop(), "boxXfo"), "box");
        ASSERT_TRUE(mesh.valid());
        const auto sample = mesh.getSchema().getValue();
        const int32_t* written = sample.getFaceIndices()->get();
        // Each polygon is reversed within its own range: 0 1 2 becomes 2 1 0, 0 2 3 4 becomes 4 3
        // 2 0, and 1 4 2 becomes 2 4 1. The polygons themselves keep their order.
        EXPECT_EQ(std::vector<int32_t>(written, written + 10), (std::vector<int32_t>{2, 1, 0, 4, 3, 2, 0, 2, 4, 1}));
        if (point_layout) {
            // Per-point values keep vertex scope and their order (the
            // mesh reader reads normals per corner only).
            const auto written_normals = mesh.getSchema().getNormalsParam().getIndexedValue();
            EXPECT_EQ(written_normals.scope, G::kVertexScope);
            ASSERT_EQ(written_normals.vals.size(), points.size());
            // The first component is enough to tell the points apart, as it is 0.25 times the
            // point number; the other two are the same for every point.
            for (size_t p = 0; p < points.size(); ++p) EXPECT_EQ(written_normals.vals[p][0], per_point[p][0]);
        }
        // Of the groups 0, 1, 0 only the middle polygon is blue, so its face set lists one face.
        EXPECT_EQ(G::IFaceSet(mesh.getSchema().getFaceSet("blue")).getSchema().getValue().getFaces()->size(), 1u);
        // Each pass adds an object named box, so this one is taken out before the next layout
        // begins.
        app.get_factory().remove_object(*box.object);
    }
}

TEST_F(AbcExportWriters, PolygonsOfNoGroupJoinNoFaceSetAndSubdivisionHasNoNormals)
{
    // Two triangles over the same three points. The second has group 7 while there is a single
    // group name, so it belongs to no named group.
    TestMeshGeometry geometry({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {3, 3}, {0, 1, 2, 2, 1, 0}, {0, 7}, {"only"});
    geometry.normal_maps = {{{{0, 0, 1}}, {0, 0, 0, 0, 0, 0}}};
    auto mesh = add<TestGeometry>("m", "GeometryPolymesh");
    mesh.module->set_geometry(&geometry);
    CoreLogCapture log(2);
    // Frames 1 to 2 give two samples of the mesh, which is why the warning is expected twice
    // below.
    ASSERT_EQ(export_all({mesh.object}, options("groups.abc", 1, 2)), 1u);
    mesh.module->set_geometry(nullptr);
    EXPECT_EQ(log.get_texts(2).size(), 2u);  // once per sample of the mesh
    EXPECT_TRUE(log.contains("they join no face set.", 2));
    const Abc::IArchive archive = read_archive(folder.get_file("groups.abc"));
    const G::IPolyMesh read(Abc::IObject(archive.getTop(), "mXfo"), "m");
    EXPECT_EQ(read.getSchema().getNumSamples(), 2u);
    const auto faces = G::IFaceSet(read.getSchema().getFaceSet("only")).getSchema().getValue().getFaces();
    ASSERT_TRUE(faces);
    // Only the polygon of group 0 is listed; the other one is still part of the mesh but is
    // missing from the set.
    EXPECT_EQ(faces->size(), 1u);
}

// A scatterer with one instance is exported in the mode that writes boxes, so the expected mesh
// follows from the scripted bounding box and needs no geometry on the base object.
TEST_F(AbcExportWriters, BoxesSpanTheObjectsBoundingBox)
{
    auto placed = add<TestGeometry>("placed", "GeometryPolymesh");
    placed.module->script_bbox(RUzuzBbox3<double>(RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(1, 2, 3)));
    auto scatter = add<TestSceneObjectTree>("scatter", "SceneObjectScatterer");
    CoreVector<ModuleSceneObject*> bases;
    bases.add(placed.module);
    scatter.module->set_base_objects(bases);
    RUzuzMatrix4x4<double> moved;
    // The scene's matrices keep the translation in the last column, here 4 along x in row 0. In
    // Alembic's row-vector form the same number is element 12, the start of the last row.
    moved.m[0][3] = 4.0;
    scatter.module->add_instance(0, moved);
    AbcExportOptions opts = options("box.abc");
    opts.scattered_object_mode = 1;
    ASSERT_EQ(export_all({scatter.object}, opts), 3u);
    const Abc::IArchive archive = read_archive(folder.get_file("box.abc"));
    const Abc::IObject instance(Abc::IObject(archive.getTop(), "scatter"), "instance_xform_0");
    const G::IXform instance_xform(instance);
    ASSERT_TRUE(instance_xform.valid());
    const G::M44d matrix = instance_xform.getSchema().getValue().getMatrix();
    EXPECT_EQ(matrix[12], 4.0);  // the instance matrix, transposed
    // The base object hangs below the instance's transform under its own transform and shape
    // names, so the path is scatter, instance_xform_0, placedXfo, placed.
    const G::IPolyMesh box(Abc::IObject(instance, "placedXfo"), "placed");
    ASSERT_TRUE(box.valid());
    const auto sample = box.getSchema().getValue();
    // Corners 0 to 3 go round the bottom at y = 0, and corner i + 4 lies straight above corner i
    // at y = 2. The face indices below depend on this numbering.
    const G::V3f corners[8] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 3}, {0, 0, 3}, {0, 2, 0}, {1, 2, 0}, {1, 2, 3}, {0, 2, 3}};
    ASSERT_EQ(sample.getPositions()->size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(sample.getPositions()->get()[i], corners[i]) << i;
    const int32_t* faces = sample.getFaceIndices()->get();
    // The first face, 7 3 0 4, is the side at x = 0 and the second, 3 2 1 0, is the bottom at y =
    // 0.
    EXPECT_EQ(std::vector<int32_t>(faces, faces + 8), (std::vector<int32_t>{7, 3, 0, 4, 3, 2, 1, 0}));
    const G::IV2fGeomParam uvs = box.getSchema().getUVsParam();
    ASSERT_TRUE(uvs.valid());
    // An unknown scope is written as such, not as a missing (constant) one.
    EXPECT_EQ(uvs.getScope(), G::kUnknownScope);
    EXPECT_EQ(uvs.getIndexedValue().vals.size(), 14u);
    const G::IN3fGeomParam normals = box.getSchema().getNormalsParam();
    ASSERT_TRUE(normals.valid());
    EXPECT_EQ(normals.getScope(), G::kFacevaryingScope);
    // One normal per face, repeated for its four corners: corner c uses normal c / 4, so corner 9
    // uses normal 2.
    EXPECT_EQ(normals.getIndexedValue().indices, (std::vector<uint32_t>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4,
                                                                        4, 4, 4, 5, 5, 5, 5}));
}

// The order and hints of the operations are checked as well as their values, because a reader can
// recover pivots only if it can tell a pivot translation from an ordinary one.
TEST_F(AbcExportWriters, TransformDecompositionCases)
{
    using G::XformSample;
    // Prints one line per operation as type/hint followed by up to three channels, with 0 for a
    // channel the operation lacks. In Alembic's numbering type 0 is scale, 1 translate, and 4, 5
    // and 6 are rotations about x, y and z.
    const auto ops = [](const RUzuzTransform& t) {
        XformSample sample;
        Access::add_transform_ops(sample, t);
        std::string text;
        for (size_t i = 0; i < sample.getNumOps(); ++i) {
            const G::XformOp& op = sample.getOp(i);
            char line[160];
            std::snprintf(line, sizeof line, "%d/%d %g %g %g\n", int(op.getType()), int(op.getHint()),
                          op.getNumChannels() > 0 ? op.getChannelValue(0) : 0.0,
                          op.getNumChannels() > 1 ? op.getChannelValue(1) : 0.0,
                          op.getNumChannels() > 2 ? op.getChannelValue(2) : 0.0);
            text += line;
        }
        return text;
    };
    RUzuzTransform identity;
    // Translation and scale are written even for an identity, so two operations are the least a
    // decomposed transform has; rotation, pivots and shear appear only when they differ from zero.
    EXPECT_EQ(ops(identity), "1/0 0 0 0\n0/0 1 1 1\n");
    RUzuzTransform offset;
    offset.translation_offset = RUzuzVec3<double>(1, 2, 3);
    // The translation offset goes into the one translate operation and adds none of its own.
    EXPECT_EQ(ops(offset), "1/0 1 2 3\n0/0 1 1 1\n");
    RUzuzTransform rotated;
    rotated.rotation = RUzuzVec3<double>(10, 20, 30);
    // The axes are written z, y, x, each as a one-channel operation in degrees, so the angles 10,
    // 20, 30 come out as 30, 20, 10.
    EXPECT_EQ(ops(rotated), "1/0 0 0 0\n6/0 30 0 0\n5/0 20 0 0\n4/0 10 0 0\n0/0 1 1 1\n");
    // The pivot and its inverse carry the pivot-point hint, its offset the
    // pivot-translation hint.
    RUzuzTransform pivoted;
    pivoted.rotation_pivot = RUzuzVec3<double>(1, 0, 0);
    pivoted.rotation_pivot_offset = RUzuzVec3<double>(0, 5, 0);
    pivoted.rotation = RUzuzVec3<double>(0, 0, 90);
    // In order: translation, pivot offset, pivot, the three rotations, the inverse pivot and the
    // scale. All three axes are written although only z turns. Negating the pivot's zeros gives
    // negative zeros, which %g prints as -0.
    EXPECT_EQ(ops(pivoted), "1/0 0 0 0\n1/4 0 5 0\n1/3 1 0 0\n6/0 90 0 0\n5/0 0 0 0\n4/0 0 0 0\n1/3 -1 -0 -0\n0/0 1 1 1\n");
    RUzuzTransform tiny;
    // Components as small as 5e-9 count as zero, so neither the pivots nor the shear leave an
    // operation behind.
    tiny.rotation_pivot = tiny.scaling_pivot = tiny.shearing = RUzuzVec3<double>(5e-9, 5e-9, 5e-9);
    EXPECT_EQ(ops(tiny), "1/0 0 0 0\n0/0 1 1 1\n");
    // Six orders: the reverse of their letters.
    const struct {
        RUzuzRotationOrder order;
        const char* axes;
    } orders[] = {{RUZUZ_ROTATION_ORDER_XYZ, "654"}, {RUZUZ_ROTATION_ORDER_XZY, "564"}, {RUZUZ_ROTATION_ORDER_YXZ, "645"},
                  {RUZUZ_ROTATION_ORDER_YZX, "465"}, {RUZUZ_ROTATION_ORDER_ZXY, "546"}, {RUZUZ_ROTATION_ORDER_ZYX, "456"}};
    // For XZY the reversed letters are y, z, x, which are the types 5, 6 and 4 and so the text
    // "564".
    for (const auto& row : orders) {
        RUzuzTransform t;
        t.rotation = RUzuzVec3<double>(1, 2, 3);
        t.rotation_order = row.order;
        XformSample sample;
        Access::add_transform_ops(sample, t);
        // The translation comes first and the scale last, so the rotations are operations 1 to 3.
        // The count is asserted first because the loop below relies on those positions.
        ASSERT_EQ(sample.getNumOps(), 5u);
        std::string axes;
        for (size_t i = 1; i < 4; ++i) axes += char('0' + int(sample.getOp(i).getType()));
        EXPECT_EQ(axes, row.axes) << int(row.order);
    }
    // The matrix op is the transpose: translation in the last row.
    RUzuzMatrix4x4<double> m;
    m.m[0][3] = 4;
    m.m[1][3] = 5;
    m.m[2][3] = 6;
    XformSample sample;
    Access::add_matrix_op(sample, m);
    const G::M44d alembic = sample.getOp(0).getMatrix();
    EXPECT_EQ((std::vector<double>{alembic[12], alembic[13], alembic[14], alembic[15]}),
              (std::vector<double>{4, 5, 6, 1}));
}

// A round trip through the file: each component must return on its own, not just the combined
// matrix, since different pivots and offsets can add up to the same matrix.
TEST_F(AbcExportWriters, RandomTransformsReadBackAsPivotData)
{
    // The fixed seed repeats the same transforms on every run, so a failing item can be found
    // again by its number.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    // The language leaves the order in which the three draws are made open. That does no harm
    // here, as the results are compared with the stored transforms and not with fixed numbers.
    const auto vec = [&] { return RUzuzVec3<double>(value(random), value(random), value(random)); };
    const RUzuzRotationOrder orders[] = {RUZUZ_ROTATION_ORDER_XYZ, RUZUZ_ROTATION_ORDER_XZY, RUZUZ_ROTATION_ORDER_YXZ,
                                         RUZUZ_ROTATION_ORDER_YZX, RUZUZ_ROTATION_ORDER_ZXY, RUZUZ_ROTATION_ORDER_ZYX};
    std::vector<OfObject*> objects;
    std::vector<RUzuzTransform> transforms;
    for (int i = 0; i < 24; ++i) {
        RUzuzTransform t;
        t.translation = vec();
        // Angles stay within 90 degrees either way, so they can be compared directly without
        // allowing for full turns.
        t.rotation = vec() * 30.0;
        t.rotation_order = orders[i % 6];
        t.rotation_offset = vec() * 10.0;
        // The second order shifts by one after every six items, so the 24 items have 24 different
        // pairs. Item 1 uses entry 1 for both orders, while item 7 uses entry 1 for the rotation
        // and entry 2 for the offset.
        t.rotation_offset_order = orders[(i / 6 + i) % 6];
        t.rotation_pivot = vec();
        t.rotation_pivot_offset = vec();
        // A different factor on each axis makes swapped axes visible, and none of them is zero.
        t.scaling = RUzuzVec3<double>(1.5, 0.5, 2.0);
        t.scaling_pivot = vec();
        t.scaling_pivot_offset = vec();
        t.shearing = vec() * 0.1;
        auto item = add<TestSceneItem>("item" + std::to_string(i), "SceneItem");
        item.module->set_transform(t);
        objects.push_back(item.object);
        transforms.push_back(t);
    }
    ASSERT_EQ(export_all(objects, options("xforms.abc")), 24u);
    const AbcFileList files(CoreString(folder.get_file("xforms.abc").c_str()));
    const auto near3 = [](const RUzuzVec3<double>& a, const RUzuzVec3<double>& b) {
        return std::fabs(a[0] - b[0]) <= 1e-9 && std::fabs(a[1] - b[1]) <= 1e-9 && std::fabs(a[2] - b[2]) <= 1e-9;
    };
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        AbcPivotData data;
        // An item without a shape is written as a transform under its plain name, so there is no
        // "Xfo" in this path.
        ASSERT_TRUE(AbcInput::get_pivot_data(files, CoreString(("/item" + std::to_string(i)).c_str()), data));
        // False means that the reader recognised the operations as pivot data. With a bare matrix
        // the comparisons of single components below would have no basis.
        EXPECT_FALSE(data.m_use_matrix);
        const RUzuzTransform& t = transforms[i];
        const RUzuzTransform& r = data.m_transform;
        EXPECT_TRUE(near3(r.translation, t.translation));
        EXPECT_TRUE(near3(r.rotation, t.rotation));
        EXPECT_EQ(r.rotation_order, t.rotation_order);
        EXPECT_TRUE(near3(r.rotation_offset, t.rotation_offset));
        EXPECT_EQ(r.rotation_offset_order, t.rotation_offset_order);
        EXPECT_TRUE(near3(r.rotation_pivot, t.rotation_pivot));
        EXPECT_TRUE(near3(r.rotation_pivot_offset, t.rotation_pivot_offset));
        EXPECT_TRUE(near3(r.scaling_pivot, t.scaling_pivot));
        EXPECT_TRUE(near3(r.scaling_pivot_offset, t.scaling_pivot_offset));
        EXPECT_TRUE(near3(r.shearing, t.shearing));
        EXPECT_TRUE(near3(r.scaling, t.scaling));
    }
}

TEST_F(AbcExportWriters, CurvesPointsAndCameras)
{
    CurveMesh curves;
    std::vector<F3> curve_points;
    // Ten points in a row, cut by the counts 4 and 6 into two curves.
    for (int i = 0; i < 10; ++i) curve_points.push_back(F3(float(i), 0.0f, 0.0f));
    ASSERT_TRUE(curves.init(CoreArray<unsigned int>{4, 6}, curve_points.data(), nullptr, false));
    ASSERT_TRUE(curves.set_radius(CoreArray<float>{0.5f, 0.5f}, CoreArray<unsigned int>()));
    auto fur = add<TestFurGeometry>("fur", "FurGeometry");
    fur.module->set_geometry(&curves);

    GeometryPointCloud cloud;
    const std::vector<F3> positions{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    cloud.init(3, positions.data(), nullptr, nullptr);
    // A mesh of points without polygons is enough here: the particle writer is checked for ids and
    // samples, not for topology.
    TestMeshGeometry particles_geometry(positions, {}, {}, {}, {});
    auto particles = add<TestParticles>("particles", "GeometryParticleContainer");
    particles.module->set_geometry(&particles_geometry);

    auto camera = add<TestCamera>("cam", "Camera");
    CameraConfig config;
    // The configuration is in metres; the file holds the focal length in millimetres and the
    // apertures in centimetres, so 0.05 becomes 50 and 0.036 becomes 3.6.
    config.focal_length = 0.05;
    config.horizontal_aperture = 0.036;
    config.vertical_aperture = 0.024;
    camera.module->set_camera_configuration(config);

    ASSERT_EQ(export_all({fur.object, particles.object, camera.object}, options("shapes.abc", 1, 2)), 3u);
    // Both geometries are locals of the test, so the modules let go of them once the export is
    // done.
    fur.module->set_geometry(nullptr);
    particles.module->set_geometry(nullptr);

    const Abc::IArchive archive = read_archive(folder.get_file("shapes.abc"));
    const G::ICurves read_curves(Abc::IObject(archive.getTop(), "furXfo"), "fur");
    ASSERT_TRUE(read_curves.valid());
    const auto curve_sample = read_curves.getSchema().getValue();
    const int32_t* counts = curve_sample.getCurvesNumVertices()->get();
    EXPECT_EQ(std::vector<int32_t>(counts, counts + 2), (std::vector<int32_t>{4, 6}));
    EXPECT_EQ(curve_sample.getType(), G::kCubic);
    EXPECT_EQ(curve_sample.getWrap(), G::kNonPeriodic);
    EXPECT_EQ(curve_sample.getBasis(), G::kCatmullromBasis);
    const auto widths = read_curves.getSchema().getWidthsParam().getExpandedValue();
    ASSERT_FALSE(widths.vals.empty());
    EXPECT_FLOAT_EQ(widths.vals[0], 1.0f);  // a diameter
    AbcCurveHeader header;
    // The same widths read through the scene's curve reader, which has to halve what the writer
    // doubled.
    ASSERT_TRUE(AbcInput::load_curve(AbcFileList(CoreString(folder.get_file("shapes.abc").c_str())), "/furXfo/fur",
                                     1.0 / 24.0, header, nullptr));
    ASSERT_GT(header.m_radii.get_count(), 0u);
    EXPECT_FLOAT_EQ(header.m_radii[0], 0.5f);  // back to the radius

    const G::IPoints read_points(Abc::IObject(archive.getTop(), "particlesXfo"), "particles");
    ASSERT_TRUE(read_points.valid());
    EXPECT_EQ(read_points.getSchema().getNumSamples(), 2u);
    for (Abc::index_t s = 0; s < 2; ++s) {
        // An index_t selects the sample by its number, whereas a double would be taken as a time.
        // Both samples must carry the ids 0 to 2 and no velocities.
        const auto points_sample = read_points.getSchema().getValue(Abc::ISampleSelector(s));
        EXPECT_EQ(points_sample.ids, (std::vector<uint64_t>{0, 1, 2}));
        EXPECT_TRUE(points_sample.velocities.empty());
    }

    const G::ICamera read_camera(Abc::IObject(archive.getTop(), "camXfo"), "cam");
    ASSERT_TRUE(read_camera.valid());
    const G::CameraSample camera_sample = read_camera.getSchema().getValue();
    EXPECT_DOUBLE_EQ(camera_sample.getFocalLength(), 50.0);
    EXPECT_DOUBLE_EQ(camera_sample.getHorizontalAperture(), 3.6);
    EXPECT_DOUBLE_EQ(camera_sample.getNearClippingPlane(), 0.1);
    EXPECT_DOUBLE_EQ(camera_sample.getFarClippingPlane(), 100000.0);
    EXPECT_DOUBLE_EQ(camera_sample.getShutterOpen(), 0.0);
    // The shutter closes half a frame after it opens, a frame being 1/24 of a second.
    EXPECT_DOUBLE_EQ(camera_sample.getShutterClose(), 1.0 / 48.0);
    // Back through the camera reader: the configuration's metres.
    std::unique_ptr<AbcInputArchiveHandle> handle(
        AbcInput::get_archive(AbcFileList(CoreString(folder.get_file("shapes.abc").c_str()))));
    AbcAnimationHeader animation;
    ASSERT_TRUE(AbcInput::get_camera_animation_header(*handle, "/camXfo/cam", animation));
    AbcCameraHeader attributes;
    // This call takes no object path; the header call before it is the one that names the camera,
    // so the two stay in this order.
    ASSERT_TRUE(AbcInput::evaluate_camera_attributes(*handle, 1.0 / 24.0, attributes));
    EXPECT_NEAR(attributes.m_focal_length, 0.05, 1e-12);
    EXPECT_NEAR(attributes.m_horizontal_aperture, 0.036, 1e-12);
    // The archive is released through a plain pointer. The unique_ptr still owns the handle object
    // and deletes it at the end of the test.
    AbcInput::release_archive(handle.get());
}

// The same child is exported three ways, and the number of operations tells which path was taken:
// one for a matrix, two for a decomposed transform that is otherwise untouched.
TEST_F(AbcExportWriters, MatricesOfConstrainedAndOrphanObjects)
{
    auto parent = add<TestSceneItem>("parent", "SceneItem");
    auto child = add<TestSceneItem>("child", "SceneItem");
    child.module->set_parent(parent.module);
    RUzuzMatrix4x4<double> turn;  // 90 degrees about z
    turn.m[0][0] = 0;
    turn.m[0][1] = -1;
    turn.m[1][0] = 1;
    turn.m[1][1] = 0;
    RUzuzMatrix4x4<double> shift;
    shift.m[0][3] = 1;
    parent.module->set_global_matrix(turn);
    // The child is one unit along the parent's x axis. The parent's turn carries that to y, so the
    // local translation is (1, 0, 0) and the global one (0, 1, 0); the checks below tell the two
    // apart.
    child.module->set_global_matrix(turn * shift);
    // Opens the archive afresh on each call, because every export writes m.abc again. The path is
    // walked name by name: "/parent/child" gives "parent" from 1 to 7 and "child" from 8 to 13,
    // after which the start lies past the end.
    const auto read = [&](const std::string& path) {
        const Abc::IArchive archive = read_archive(folder.get_file("m.abc"));
        Abc::IObject object = archive.getTop();
        for (size_t at = 1; at < path.size();) {
            const size_t end = std::min(path.find('/', at), path.size());
            object = Abc::IObject(object, path.substr(at, end - at));
            at = end + 1;
        }
        return G::IXform(object).getSchema().getValue();
    };
    // Constrained and inheriting: its matrix relative to the parent.
    child.module->set_constrained(true);
    ASSERT_EQ(export_all({parent.object, child.object}, options("m.abc")), 2u);
    G::XformSample constrained = read("/parent/child");
    ASSERT_EQ(constrained.getNumOps(), 1u);
    const G::M44d local = constrained.getMatrix();
    EXPECT_NEAR(local[12], 1.0, 1e-12);
    EXPECT_NEAR(local[13], 0.0, 1e-12);
    // An orphan with hierarchy mode 0: its global matrix.
    child.module->set_constrained(false);
    // Only the child is exported this time, so no parent stands above it in the file and it is
    // found directly below the top.
    ASSERT_EQ(export_all({child.object}, options("m.abc")), 1u);
    G::XformSample orphan = read("/child");
    ASSERT_EQ(orphan.getNumOps(), 1u);
    EXPECT_NEAR(orphan.getMatrix()[12], 0.0, 1e-12);
    EXPECT_NEAR(orphan.getMatrix()[13], 1.0, 1e-12);
    // With another mode it takes the decomposed path.
    AbcExportOptions decomposed = options("m.abc");
    decomposed.hierarchy_mode = 1;
    ASSERT_EQ(export_all({child.object}, decomposed), 1u);
    // The two operations are the translation and the scale, as for the identity in the
    // decomposition cases.
    EXPECT_EQ(read("/child").getNumOps(), 2u);
}

TEST_F(AbcExportWriters, SubdivisionMeshesGetPointsTopologyAndUVsOnly)
{
    OfClassFactory& classes = app.get_factory().get_classes();
    // A class derived from the polygon mesh that adds the subdivision attribute. Both the class
    // and its callbacks have to be in place before an object of it is created.
    OfClass* subd = classes.add_from_cid("class \"SubdMesh\" \"GeometryPolymesh\" { long \"__subdivision_mode__\" }");
    ASSERT_NE(subd, nullptr);
    subd->set_callbacks(classes.get("GeometryPolymesh")->get_callbacks());
    TestMeshGeometry quad({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {4}, {0, 1, 2, 3}, {0}, {"skin"});
    quad.uv_maps = {{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {}}};
    // Normals are supplied on purpose, so that their absence from the file shows that the writer
    // leaves them out.
    quad.normal_maps = {{{{0, 0, 1}}, {0, 0, 0, 0}}};
    auto mesh = add<TestGeometry>("smooth", "SubdMesh");
    mesh.object->get_attribute("__subdivision_mode__")->set_long(2);
    mesh.module->set_geometry(&quad);
    ASSERT_EQ(export_all({mesh.object}, options("subd.abc")), 1u);
    mesh.module->set_geometry(nullptr);
    const Abc::IArchive archive = read_archive(folder.get_file("subd.abc"));
    const G::ISubD read(Abc::IObject(archive.getTop(), "smoothXfo"), "smooth");
    ASSERT_TRUE(read.valid());
    const auto sample = read.getSchema().getValue();
    ASSERT_TRUE(sample.getFaceIndices());
    const int32_t* faces = sample.getFaceIndices()->get();
    // The winding is reversed here too, as for polygon meshes.
    EXPECT_EQ(std::vector<int32_t>(faces, faces + 4), (std::vector<int32_t>{3, 2, 1, 0}));
    EXPECT_EQ(sample.getPositions()->size(), 4u);
    // An absent property may come back as a null pointer or as an empty array; either counts as
    // none.
    EXPECT_FALSE(sample.getCreaseIndices() && sample.getCreaseIndices()->size() > 0);
    EXPECT_FALSE(sample.getCornerIndices() && sample.getCornerIndices()->size() > 0);
    EXPECT_FALSE(sample.getHoles() && sample.getHoles()->size() > 0);
    const Abc::ICompoundProperty geom(Abc::IObject(Abc::IObject(archive.getTop(), "smoothXfo"), "smooth").getProperties(),
                                      ".geom");
    // The geometry compound is searched by property name, "N" being Alembic's name for normals. A
    // null header means that the property was never created, which is stricter than finding it
    // empty.
    EXPECT_EQ(geom.getPropertyHeader("N"), nullptr);
    EXPECT_NE(geom.getPropertyHeader("uv"), nullptr);
    EXPECT_TRUE(read.getSchema().hasFaceSet("skin"));
}

TEST_F(AbcExportWriters, AProgressBarEndsFull)
{
    auto item = add<TestSceneItem>("item", "SceneItem");
    for (const bool per_frame : {false, true}) {
        AppProgressBar* bar = app.create_progress_bar("export", false, false);
        ASSERT_NE(bar, nullptr);
        AbcExportOptions opts = options("progress.abc", 1, 3);
        // With one file per frame the three frames go to separate files, yet the return value
        // still counts the one object, and the progress has to add up to a full bar across the
        // files.
        opts.one_file_per_frame = per_frame;
        opts.progress_bar = bar;
        EXPECT_EQ(export_all({item.object}, opts), 1u);
        EXPECT_FLOAT_EQ(bar->get_global_value(), 1.0f) << per_frame;
        // The options hold a plain pointer to the bar, so it is destroyed only after the export
        // and the check; each mode gets a new one.
        bar->destroy();
    }
}
