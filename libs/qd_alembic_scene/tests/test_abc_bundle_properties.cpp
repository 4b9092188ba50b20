// The deferred mesh properties of a bundle's items: their shared keys, the
// samplings of a wrapped interval, and the values read on first demand for
// indexed parameters of every scope and for plain properties.
#include <functional>
#include <string>
#include <vector>

#include "abc_bundle_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_geom/geometry_property_collection.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/poly_mesh_property.h"

namespace {

using namespace abc_scene_test;

// A quad and a triangle over five points (corners 0 1 2 3 and 1 4 2).
const std::vector<G::V3f> kPoints = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
const std::vector<int32_t> kCorners = {0, 1, 2, 3, 1, 4, 2}, kCounts = {4, 3};

// Indexed parameters of each scope, their values and indices as written.
const std::vector<float> kFaceValues = {100, 101, 102, 103, 104, 105, 106};
// The indices run against the values, so file corner c holds 106 - c: corner 0 takes index 6 and
// reads 106, corner 6 takes index 0 and reads 100. Dropping the indices or shifting them would
// therefore give a different number at nearly every corner.
const std::vector<uint32_t> kFaceIndices = {6, 5, 4, 3, 2, 1, 0};
const std::vector<float> kVertexValues = {1, 2, 3};
// One index per point, with values used more than once: points 0 to 4 read 3, 2, 1, 2, 3.
const std::vector<uint32_t> kVertexIndices = {2, 1, 0, 1, 2};
const std::vector<float> kUniformValues = {7, 8};
// Swapped, so polygon 0 (the quad) reads 8 and polygon 1 (the triangle) reads 7.
const std::vector<uint32_t> kUniformIndices = {1, 0};

void write_indexed(Abc::OCompoundProperty& arb, const char* name, G::GeometryScope scope,
                   const std::vector<float>& values, const std::vector<uint32_t>& indices)
{
    // The parameter object is a temporary: it writes a single sample and goes, while the property
    // stays in the archive. The scope is given twice, once for the parameter and once for its
    // sample, and the two have to agree.
    G::OFloatGeomParam(arb, name, true, scope).set({values, indices, scope});
}

class BundlePropertiesTest : public AbcBundleTest {
protected:
    // Runs before each test, so each one gets a newly written file and a newly loaded bundle. The
    // order of creation below matters: the tests address "m", "q" and "moving" as items 0, 1 and
    // 2.
    BundlePropertiesTest()
    {
        write_archive(path("props.abc"), [](Abc::OObject& top) {
            const uint32_t tens = uniform(top, 10.0, 0.0);
            G::OPolyMesh mesh(top, "m");
            mesh.getSchema().set(G::OPolyMeshSchema::Sample(kPoints, kCorners, kCounts));
            Abc::OCompoundProperty arb = mesh.getSchema().getArbGeomParams();
            write_indexed(arb, "fv", G::kFacevaryingScope, kFaceValues, kFaceIndices);
            write_indexed(arb, "vtx", G::kVertexScope, kVertexValues, kVertexIndices);
            write_indexed(arb, "uni", G::kUniformScope, kUniformValues, kUniformIndices);
            // Twice as many indices as points: fits no layout of the mesh.
            write_indexed(arb, "bad", G::kVertexScope, kVertexValues, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0});
            // One value, sampled every 10 s from 0 to 100: the value is the time.
            G::OFloatGeomParam clock(arb, "clock", false, G::kConstantScope, 1, tens);
            // Sample k lies at time 10 * k and holds that same number, so a value read back tells
            // which file sample it came from.
            for (int k = 0; k <= 10; ++k) clock.set({{float(10 * k)}, {}, G::kConstantScope});
            // Three values per point of a quad, stored as twelve.
            G::OPolyMesh quad(top, "q");
            const std::vector<int32_t> corners = {0, 1, 2, 3}, counts = {4};
            quad.getSchema().set(G::OPolyMeshSchema::Sample(square(0), corners, counts));
            Abc::OCompoundProperty quad_arb = quad.getSchema().getArbGeomParams();
            std::vector<float> twelve;
            // Value v of point p is stored at 3 * p + v, and since each number equals its
            // position, a wrong regrouping shows at once.
            for (int i = 0; i < 12; ++i) twelve.push_back(float(i));
            G::OFloatGeomParam(quad_arb, "wide", false, G::kVertexScope).set({twelve, {}, G::kVertexScope});
            // A deforming quad: its collection is keyed with the time.
            write_quad(top, "moving", {square(2), square(3)}, tens);
        });
        bundle = std::make_unique<GeometryAlembicBundle>(&manager, files("props.abc"));
        load(*bundle);
    }

    // Start and end are the interval to gather samples for, and 0 to 100 is the range it may wrap
    // around in. A start greater than the end, such as 90 to 10, asks for the wrapped case.
    void load_properties(GeometryPropertyBundle& properties, double time, double start, double end)
    {
        AbcSceneBundleIO::load_geometry_pack_properties(manager, object, &properties, bundle.get(), files("props.abc"),
                                                        time, start, end, 0.0, 100.0, nullptr);
    }
    const PolyMeshProperty* find(const GeometryPropertyBundle& properties, unsigned int item, const char* name)
    {
        // An item may have no collection, which gives null here. The cast below is unchecked, so
        // the name has to be that of a mesh property.
        const GeometryPropertyCollection* collection = properties.get_properties()[item];
        if (!collection) return nullptr;
        return static_cast<const PolyMeshProperty*>(collection->get_property(collection->get_property_index(name)));
    }

    // Holds a pointer to the base class's manager. As a member of the derived class it is
    // destroyed before that manager is.
    std::unique_ptr<GeometryAlembicBundle> bundle;
};

TEST_F(BundlePropertiesTest, CollectionsAreKeyedByFileObjectAndTimeWhenTheGeometryMoves)
{
    ASSERT_EQ(bundle->get_items_count(), 3u);
    ASSERT_EQ(bundle->get_geometry_count(), 3u);
    EXPECT_EQ(bundle->get_geometry_anim_type(2), 1);
    GeometryPropertyBundle properties(&manager);
    load_properties(properties, 20.0, 0.0, 100.0);
    // The two still meshes have keys without a time, so a load at another time would ask for the
    // same key. The moving quad adds the time, here 20, and gets a key of its own for it.
    const std::string prefix = "ABC:Prop:" + path("props.abc") + ":";
    EXPECT_STREQ(properties.get_property_hash_key(0).get_data(), (prefix + "/m").c_str());
    EXPECT_STREQ(properties.get_property_hash_key(1).get_data(), (prefix + "/q").c_str());
    EXPECT_STREQ(properties.get_property_hash_key(2).get_data(), (prefix + "/moving:20").c_str());
    // A second bundle of properties shares the collections.
    GeometryPropertyBundle again(&manager);
    load_properties(again, 20.0, 0.0, 100.0);
    // Compares pointers, not contents: equal keys must lead to the very same collection.
    EXPECT_EQ(again.get_properties()[0], properties.get_properties()[0]);
}

TEST_F(BundlePropertiesTest, IndexedValuesReadOnDemandMatchTheWrittenOnesInEveryScope)
{
    GeometryPropertyBundle properties(&manager);
    load_properties(properties, 0.0, 0.0, 100.0);
    // An item reaches its mesh through the geometry index, not by its own number.
    const PolyMesh& mesh = *static_cast<const PolyMesh*>(bundle->get_geometries()[bundle->get_geometry_indices()[0]]);
    CoreArray<unsigned int> mesh_corners;
    mesh.get_polygon_vertex_indices(mesh_corners);
    ASSERT_EQ(mesh_corners.get_count(), 7u);
    // The mesh runs each polygon backwards: mesh corner c is file corner reversed[c].
    static const unsigned int reversed[7] = {3, 2, 1, 0, 6, 5, 4};
    // Fixes the corner order the expected values below depend on: mesh corner 0 is file corner 3
    // (point 3), and mesh corner 4 is file corner 6 (point 2). The table is static so that the
    // lambdas with an empty capture can read it.
    for (unsigned int c = 0; c < 7; ++c) ASSERT_EQ(mesh_corners[c], unsigned(kCorners[reversed[c]])) << c;

    struct Case {
        const char* name;
        unsigned int count;  // indices the property holds
        std::function<float(unsigned int)> expected;
    };
    // Traced for the first index: "fv" goes from mesh corner 0 to file corner 3, index 3, value
    // 103; "vtx" from point 3 to index 1, value 2; "uni" from polygon 0 to index 1, value 8.
    // Per-vertex indices are spread over the seven corners, while the polygons keep their file
    // order, so "uni" needs no reversal.
    const Case cases[] = {
        {"fv", 7, [](unsigned int c) { return kFaceValues[kFaceIndices[reversed[c]]]; }},
        {"vtx", 7, [&](unsigned int c) { return kVertexValues[kVertexIndices[mesh_corners[c]]]; }},
        {"uni", 2, [](unsigned int p) { return kUniformValues[kUniformIndices[p]]; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PolyMeshProperty* property = find(properties, 0, c.name);
        ASSERT_TRUE(property);
        // Has to come before get_values_property, which is the call that demands the values.
        EXPECT_FALSE(property->get_sample_values(0));
        const ResourceProperty* values = property->get_values_property(0);
        ASSERT_TRUE(values);
        const CoreBasicArray<unsigned int>& indices = property->get_indices();
        ASSERT_EQ(indices.get_count(), c.count);
        for (unsigned int i = 0; i < c.count; ++i) {
            // Stops the test before an index out of range is used to read. Comparing through the
            // index leaves the property free to order its values as it likes.
            ASSERT_LT(indices[i], values->get_item_count()) << i;
            EXPECT_EQ(values->get_float_value(indices[i], 0), c.expected(i)) << i;
        }
    }
}

TEST_F(BundlePropertiesTest, IndicesThatFitNoLayoutAreRefusedWithAWarning)
{
    GeometryPropertyBundle properties(&manager);
    load_properties(properties, 0.0, 0.0, 100.0);
    // Ten indices match neither the five points, the seven corners nor the two polygons.
    const PolyMeshProperty* property = find(properties, 0, "bad");
    ASSERT_TRUE(property);
    // Capturing starts after the load, so the warning must come from the first demand for the
    // values.
    CoreLogCapture log(2);
    EXPECT_FALSE(property->get_values_property(0));
    EXPECT_FALSE(property->has_indices());
    EXPECT_TRUE(log.contains("GeometryPackAlembic: indexed mesh property 'bad' has 10 indices, which do not fit "
                             "its mesh, at time = 0.\n",
                             2))
        << log.get_all_text().get_data();
}

TEST_F(BundlePropertiesTest, PerVertexValuesStoredFlatAreRemappedWithAWarning)
{
    GeometryPropertyBundle properties(&manager);
    load_properties(properties, 0.0, 0.0, 100.0);
    const PolyMeshProperty* property = find(properties, 1, "wide");
    ASSERT_TRUE(property);
    CoreLogCapture log(2);
    const ResourceProperty* values = property->get_values_property(0);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->get_item_count(), 4u);
    EXPECT_EQ(values->get_values_per_item(), 3u);
    // Item 3, value 2 is position 3 * 3 + 2 = 11 of the flat array, its last number.
    EXPECT_EQ(values->get_float_value(3, 2), 11.0f);
    EXPECT_TRUE(log.contains("GeometryPackAlembic: property \"wide\" was remapped from [12][1] to [4][3] to match "
                             "vertex count (in object \"/q\" from file \"" +
                                 CoreString(path("props.abc").c_str()) + "\").\n",
                             2))
        << log.get_all_text().get_data();
}

TEST_F(BundlePropertiesTest, AWrappedIntervalGathersBothEndsOfTheRange)
{
    GeometryPropertyBundle properties(&manager);
    // From 90 round to 10 within [0, 100], at 95.
    load_properties(properties, 95.0, 90.0, 10.0);
    const PolyMeshProperty* property = find(properties, 0, "clock");
    ASSERT_TRUE(property);
    const RUzuzTimeSampling& sampling = property->get_time_sampling();
    // Times relative to 95, with the part after the wrap moved up by the range's length of 100: 90
    // gives -5, 100 gives 5, 0 counts as 100 and gives 5, 10 counts as 110 and gives 15. Both
    // samples at 5 must be kept, since the two ends of the range hold different values.
    const std::vector<double> relative = {-5.0, 5.0, 5.0, 15.0};
    ASSERT_EQ(sampling.get_sample_count(), relative.size());
    const float file_times[] = {90, 100, 0, 10};
    for (unsigned int k = 0; k < relative.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(sampling.get_sample_time(k), relative[k]);
        const ResourceProperty* values = property->get_values_property(k);
        ASSERT_TRUE(values);
        // The second and third samples share a relative time, and only their values, 100 and 0,
        // show that they come from opposite ends of the file's range.
        EXPECT_EQ(values->get_float_value(0, 0), file_times[k]);
    }
}

} // namespace
