// The FUR stages: the tube kind table (class, cross-section ratio, fixed or
// adaptive segments), the decimation of the curves (stable, and the rule
// replayed with the standard generator), the piece key, curve meshes
// replaced by tubes while everything else keeps the input's items, and the
// deformed stage's own key; radii that are no number and counts past the
// bound.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "geometry_pack/geometry_pack_builders.h"
#include "geometry_pack/geometry_pack_pieces.h"
#include "geometry_pack/geometry_pack_tube.h"
#include "geometry_pack_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_test_rerun.h"
#include "qd_curve/curve_mesh.h"
#include "qd_curve/ribbon_mesh.h"
#include "qd_curve/tube_mesh_3d.h"
#include "qd_curve/tube_mesh_fixed.h"
#include "qd_curve/tube_mesh_nakamaru.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_resources/resource_bundle.h"

namespace {

// Checks how curve meshes are turned into tube meshes at two levels. The GeometryPackTubes tests
// fill a GeometryTubeSettings by hand and pass it with bare curves to geometry_pack_build_tube, so
// they need no application. The GeometryPackFurTest tests go through a pack object: its attributes
// become the settings, and the stage builders return a bundle whose tubes are filed under keys
// made from those settings. Tubes and bundles point back at the curves they were built from, so
// the tests declare the curves or the scene first and let them be destroyed last.
typedef ModuleGeometryPack M;
typedef RUzuzVec3<float> F3;

// count straight curves of two vertices, side by side along x.
std::unique_ptr<CurveMesh> make_curves(const unsigned int& count, const bool& with_normal_map)
{
    // Curve i runs from (i,0,0) to (i,0,1), a single segment, so the primitive counts expected by
    // the tests are simply curves times pieces per segment. The checks in here are EXPECT and not
    // ASSERT because a fatal gtest assertion can only be used in a function returning void.
    auto mesh = std::make_unique<CurveMesh>();
    std::vector<unsigned int> counts(count, 2u);
    std::vector<F3> points;
    for (unsigned int i = 0; i < count; ++i) {
        points.push_back(F3(float(i), 0.0f, 0.0f));
        points.push_back(F3(float(i), 0.0f, 1.0f));
    }
    EXPECT_TRUE(mesh->init(CoreBasicArray<unsigned int>(counts.data(), count), points.data(), nullptr, false));
    if (with_normal_map) {
        std::vector<GeometryNormalMap> maps(1);
        maps[0].m_values.set_count(2 * count);  // one per vertex
        maps[0].m_values.fill(F3(1.0f, 0.0f, 0.0f));
        maps[0].m_name = "n";
        EXPECT_TRUE(mesh->set_normal_maps(CoreBasicArray<GeometryNormalMap>(maps.data(), 1)));
        EXPECT_EQ(mesh->get_normal_map_count(), 1u);
    }
    return mesh;
}

// The rule replayed with the standard library's Mersenne Twister at the
// reference seed.
std::vector<unsigned int> replay(const unsigned int& count, const double& d)
{
    // 5489 is also the default seed of std::mt19937. The generator is local, so each call starts
    // the sequence again and the same arguments give the same curves.
    std::mt19937 random(5489u);
    std::vector<unsigned int> kept;
    // One number is drawn per curve whether it is kept or not, so the fate of curve i depends only
    // on i and d. Dividing by 2^32 - 1 puts the quotient in 0 to 1, both ends included. The first
    // two draws, 3499211612 and 581869302, give about 0.815 and 0.135: at d = 0.5 curve 0 is kept
    // and curve 1 dropped. Raising d can only remove curves, never bring one back.
    for (unsigned int i = 0; i < count; ++i)
        if (double(random()) / 4294967295.0 >= d) kept.push_back(i);
    return kept;
}

std::vector<unsigned int> as_vector(const CoreVector<unsigned int>& v)
{
    return std::vector<unsigned int>(v.get_data(), v.get_data() + v.get_count());
}

TEST(GeometryPackTubes, DecimationKeepsTheCurvesTheRuleSelects)
{
    const std::vector<unsigned int> first = as_vector(geometry_pack_decimate_curves(1000, 0.5));
    // A second call must start its generator over: a state carried on from the first call would
    // select other curves here.
    EXPECT_EQ(first, as_vector(geometry_pack_decimate_curves(1000, 0.5)));
    EXPECT_EQ(first, replay(1000, 0.5));
    // About half, neither none nor all.
    EXPECT_GT(first.size(), 400u);
    EXPECT_LT(first.size(), 600u);
    EXPECT_EQ(as_vector(geometry_pack_decimate_curves(1000, 0.9)), replay(1000, 0.9));

    // From 1.0 up nothing is kept; from 0.0 down everything is, because no quotient is below zero.
    // Values outside 0 to 1 are accepted and behave like the nearer end.
    EXPECT_TRUE(geometry_pack_decimate_curves(1000, 1.0).get_count() == 0);
    EXPECT_TRUE(geometry_pack_decimate_curves(1000, 2.0).get_count() == 0);
    std::vector<unsigned int> all(1000);
    for (unsigned int i = 0; i < 1000; ++i) all[i] = i;
    EXPECT_EQ(as_vector(geometry_pack_decimate_curves(1000, -1.0)), all);
    EXPECT_EQ(as_vector(geometry_pack_decimate_curves(1000, 0.0)), all);
    EXPECT_TRUE(geometry_pack_decimate_curves(0, 0.5).get_count() == 0);
}

TEST(GeometryPackTubes, TheKindTableGivesClassRatioAndSegments)
{
    // Two meshes with the same curves, differing only in the normal map, so that a difference
    // between two rows comes from the settings or from the map.
    const std::unique_ptr<CurveMesh> plain = make_curves(3, false);
    const std::unique_ptr<CurveMesh> mapped = make_curves(3, true);
    // A shape other than 0 gives the 3d tube whatever the mode and the maps say. For shape 0, a
    // mode other than 0 selects the adaptive classes, and a ribbon needs both the setting and a
    // map on the mesh. The ratio is 1 - flatness, here 1 - 0.25 = 0.75, but 0 as soon as normal
    // maps are asked for, and 1 for the 3d tube.
    const struct {
        int32_t shape, tessellation_mode;
        bool use_normal_map, mesh_has_map;
        const CoreClassInfo* kind;
        float ratio;
        bool adaptive;
    } cases[] = {
        {1, 0, false, false, &TubeMesh3d::class_info(), 1.0f, false},
        {2, 1, true, true, &TubeMesh3d::class_info(), 1.0f, false},
        {-1, 2, true, false, &TubeMesh3d::class_info(), 1.0f, false},
        {0, 0, true, true, &RibbonMesh::class_info(), 0.0f, false},
        {0, 0, false, true, &TubeMeshFixed::class_info(), 0.75f, false},
        {0, 0, false, false, &TubeMeshFixed::class_info(), 0.75f, false},
        // Normal maps asked for on curves without one: a tube, flat.
        {0, 0, true, false, &TubeMeshFixed::class_info(), 0.0f, false},
        {0, 1, true, true, &RibbonMeshNakamaru::class_info(), 0.0f, true},
        {0, 2, true, true, &RibbonMeshNakamaru::class_info(), 0.0f, true},
        {0, 1, false, true, &TubeMeshNakamaru::class_info(), 0.75f, true},
        {0, 1, true, false, &TubeMeshNakamaru::class_info(), 0.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("shape " + std::to_string(c.shape) + " mode " + std::to_string(c.tessellation_mode) +
                     (c.use_normal_map ? " normal map" : "") + (c.mesh_has_map ? " mesh map" : ""));
        GeometryTubeSettings s;
        s.shape = c.shape;
        s.tessellation_mode = c.tessellation_mode;
        s.use_normal_map = c.use_normal_map;
        s.flatness = 0.25;
        s.radius_values = 1;
        // The two counts differ, 5 against 3, so a tube that took its pieces from the wrong
        // setting shows up in the primitive count.
        s.segment_count = 5;
        s.adaptive_subdivision_mode = 3;
        s.adaptive_subdivision_quality = 0.5;
        s.base_radius = 0.1;
        s.tip_radius = 0.05;
        s.radius_multiplier = 2.0;
        const std::unique_ptr<TubeMesh> tube = geometry_pack_build_tube(c.mesh_has_map ? *mapped : *plain, s);
        ASSERT_TRUE(tube);
        // The class is compared by its identity because the casts further down also accept derived
        // classes: a ribbon passes there as the tube kind it derives from.
        EXPECT_EQ(&tube->get_class_info(), c.kind);
        // Exact comparison is fine here: 0, 0.75 and 1 have exact float representations.
        EXPECT_EQ(tube->get_thickness(), c.ratio);
        // The tube refers to the input mesh itself, not to a copy, so the curves have to outlive
        // it.
        EXPECT_EQ(tube->get_curves(), c.mesh_has_map ? mapped.get() : plain.get());
        EXPECT_TRUE(tube->is_overriding_radius());  // "radius_values" 1: the base and tip radii
        // The settings hold doubles and the tube floats, hence the expected values are the float
        // literals.
        EXPECT_EQ(tube->get_base_radius(), 0.1f);
        EXPECT_EQ(tube->get_tip_radius(), 0.05f);
        EXPECT_EQ(tube->get_radius_factor(), 2.0f);
        if (c.adaptive) {
            const auto* adaptive = dynamic_cast<const TubeMeshNakamaru*>(tube.get());
            ASSERT_NE(adaptive, nullptr);
            EXPECT_EQ(adaptive->get_subdiv_count(), 3u);
            EXPECT_EQ(adaptive->get_adaptive_quality(), 0.5);
            EXPECT_EQ(adaptive->get_primitive_count(), 3u * 3u);  // one segment per curve, cut in three
        } else {
            const auto* fixed = dynamic_cast<const TubeMeshFixed*>(tube.get());
            ASSERT_NE(fixed, nullptr);
            EXPECT_EQ(fixed->get_segment_count(), 5u);
            // Three curves of one segment, each cut in five: 15 primitives.
            EXPECT_EQ(fixed->get_primitive_count(), 3u * 5u);
        }
    }
}

TEST(GeometryPackTubes, RadiusValuesDecimationAndNegativeCounts)
{
    const std::unique_ptr<CurveMesh> curves = make_curves(8, false);
    GeometryTubeSettings s;
    s.segment_count = 4;
    // 0 keeps the curves' own radii; any other value overrides them.
    for (const int32_t values : {0, 7, -1}) {
        // Only 0 means "use the curves' own radii"; the setting is not treated as a flag limited
        // to 0 and 1, and a negative value overrides as well.
        s.radius_values = values;
        EXPECT_EQ(geometry_pack_build_tube(*curves, s)->is_overriding_radius(), values != 0) << values;
    }
    s.radius_values = 0;
    s.decimate = 1.0;
    // Dropping every curve still returns a tube, just an empty one, so callers get an object to
    // ask for its counts and not a null pointer.
    std::unique_ptr<TubeMesh> tube = geometry_pack_build_tube(*curves, s);
    EXPECT_EQ(tube->get_primitive_count(), 0u);
    EXPECT_EQ(tube->get_data().m_curve_indices.get_count(), 0u);

    // A negative count is no count, never billions of pieces.
    s.decimate = 0.0;
    // The decimation is put back to 0 first, otherwise the zero count below would come from the
    // missing curves and not from the negative segment count.
    s.segment_count = -1;
    EXPECT_EQ(geometry_pack_build_tube(*curves, s)->get_primitive_count(), 0u);
    s.tessellation_mode = 1;
    s.adaptive_subdivision_mode = -1;
    // Eight curves, one segment each, one piece per segment: 8. The segment count is still -1 at
    // this point, which shows that the adaptive kind does not read it.
    EXPECT_EQ(geometry_pack_build_tube(*curves, s)->get_primitive_count(), 8u);  // 0 is taken as 1
}

// The settings of the kind: shape, tessellation mode; radii overridden.
GeometryTubeSettings tube_settings(const int32_t& shape, const int32_t& tessellation_mode)
{
    // Values that are finite and within the bounds, so that a test can spoil one of them and
    // attribute the outcome to it. Fields not set here keep the defaults of the struct.
    GeometryTubeSettings s;
    s.shape = shape;
    s.tessellation_mode = tessellation_mode;
    s.segment_count = 4;
    s.adaptive_subdivision_mode = 2;
    s.adaptive_subdivision_quality = 1.0;
    s.radius_values = 1;
    s.base_radius = 0.1;
    s.tip_radius = 0.1;
    s.radius_multiplier = 1.0;
    return s;
}

bool finite_box(const RUzuzBbox3<double>& box)
{
    // isfinite is false for NaN as well as for both infinities, so one test per coordinate covers
    // them all.
    for (const double v : {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z})
        if (!std::isfinite(v)) return false;
    return true;
}

TEST(GeometryPackTubes, ARadiusThatIsNoNumberCountsZeroAndTheBoxStaysFinite)
{
    // Two curves: (0,0,0)-(0,0,1) and (1,0,0)-(1,0,1).
    const std::unique_ptr<CurveMesh> curves = make_curves(2, false);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each bad value becomes 0 on its own and leaves its neighbours as they were. 1e300 is a
    // finite double, but the largest float is about 3.4e38, so it has to be judged after narrowing
    // and counts as 0 too.
    const struct {
        const char* name;
        double base, tip, multiplier;
        float base_kept, tip_kept, multiplier_kept;
    } radii[] = {
        {"base NaN", nan, 0.1, 1.0, 0.0f, 0.1f, 1.0f},
        {"tip NaN", 0.1, nan, 1.0, 0.1f, 0.0f, 1.0f},
        {"multiplier NaN", 0.1, 0.1, nan, 0.1f, 0.1f, 0.0f},
        {"both radii infinite", inf, inf, 1.0, 0.0f, 0.0f, 1.0f},
        {"base past a float", 1e300, 0.1, 1.0, 0.0f, 0.1f, 1.0f},
        {"multiplier -infinite", 0.1, 0.1, -inf, 0.1f, 0.1f, 0.0f},
    };
    // Shape and tessellation mode: the fixed tube, the adaptive tube, and the 3d tube under both
    // modes, so the cleaning of radii is not tied to one class.
    const int32_t kinds[][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const auto& r : radii) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(r.name) + ", shape " + std::to_string(kind[0]) + " mode " +
                         std::to_string(kind[1]));
            GeometryTubeSettings s = tube_settings(kind[0], kind[1]);
            s.base_radius = r.base;
            s.tip_radius = r.tip;
            s.radius_multiplier = r.multiplier;
            const std::unique_ptr<TubeMesh> tube = geometry_pack_build_tube(*curves, s);
            EXPECT_EQ(tube->get_base_radius(), r.base_kept);
            EXPECT_EQ(tube->get_tip_radius(), r.tip_kept);
            EXPECT_EQ(tube->get_radius_factor(), r.multiplier_kept);
            const RUzuzBbox3<double> box = tube->get_bbox();
            // Finiteness has to come before the containment checks: a box from minus to plus
            // infinity would pass all four of those.
            ASSERT_TRUE(finite_box(box)) << box.min.x << " .. " << box.max.x;
            // The curves themselves are still inside.
            EXPECT_LE(box.min.x, 0.0);
            EXPECT_GE(box.max.x, 1.0);
            EXPECT_LE(box.min.z, 0.0);
            EXPECT_GE(box.max.z, 1.0);
            // Radii are asked for through the curve of each primitive, since a curve is cut into
            // several pieces and the primitive index is not a curve index.
            for (unsigned int p = 0; p < tube->get_primitive_count(); ++p) {
                double r0 = -1.0, r1 = -1.0;
                tube->compute_radii(tube->get_curve_index(p), 0.0, 1.0, r0, r1);
                EXPECT_TRUE(std::isfinite(r0) && std::isfinite(r1)) << p;
            }
        }
    }
}

TEST(GeometryPackTubes, CurvesOwnRadiiThatAreNoNumberCountZero)
{
    const std::unique_ptr<CurveMesh> curves = make_curves(2, false);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One pair per curve, the radius at its root and at its tip: curve 0 gets NaN, curve 1
    // infinity.
    RUzuzVec2<float> root_tip[] = {RUzuzVec2<float>(nan, nan), RUzuzVec2<float>(inf, inf)};
    ASSERT_TRUE(curves->set_radius(CoreBasicArray<RUzuzVec2<float>>(root_tip, 2)));
    for (const int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "fixed" : "adaptive");
        GeometryTubeSettings s = tube_settings(0, mode);
        // tube_settings turns the override on, which would replace the curves' own radii and leave
        // nothing of the bad values to test.
        s.radius_values = 0;
        const std::unique_ptr<TubeMesh> tube = geometry_pack_build_tube(*curves, s);
        // An empty tube would say nothing about the radii, so the pieces must exist before the box
        // and the radii are looked at.
        ASSERT_GT(tube->get_primitive_count(), 0u);
        EXPECT_TRUE(finite_box(tube->get_bbox()));
        // Neither result starts at the expected 0, so a zero read for curve 0 was written by the
        // call.
        double r0 = -1.0, r1 = -1.0;
        for (const unsigned int curve : {0u, 1u}) {
            tube->compute_radii(curve, 0.0, 1.0, r0, r1);
            EXPECT_EQ(r0, 0.0) << curve;
            EXPECT_EQ(r1, 0.0) << curve;
        }
    }
}

// A count past the bound is lowered to it with a warning naming the
// attribute; within it, nothing is said. The child bounds a build that
// would otherwise cut one segment into 2^31 - 1 pieces one by one.
TEST(GeometryPackTubes, CountsPastTheBoundAreLoweredWithAWarning)
{
    // This has to stay ahead of the builds, because only what follows it runs under the bounds.
    CORE_RUN_REST_OF_TEST_BOUNDED("GEOMETRY_PACK_TUBE_COUNT_CHILD", 120, 2048);
    const std::unique_ptr<CurveMesh> curves = make_curves(1, false);
    // With one curve of one segment the primitive count equals the piece count actually used. The
    // rows at 64 and 65 pin the edge: 64 itself is allowed and silent, 65 is the first value
    // lowered.
    const struct {
        int32_t tessellation_mode, count;
        uint32_t used;
        const char* warning;
    } cases[] = {
        {1, 2147483647, 64,
         "The tube's \"adaptive_subdivision_mode\" of 2147483647 is above 64: 64 is used.\n"},
        {1, 65, 64, "The tube's \"adaptive_subdivision_mode\" of 65 is above 64: 64 is used.\n"},
        {1, 64, 64, nullptr},
        {1, 7, 7, nullptr},
        {0, 2147483647, 64, "The tube's \"segment_count\" of 2147483647 is above 64: 64 is used.\n"},
        {0, 100000, 64, "The tube's \"segment_count\" of 100000 is above 64: 64 is used.\n"},
        {0, 64, 64, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.tessellation_mode) + " count " + std::to_string(c.count));
        GeometryTubeSettings s = tube_settings(0, c.tessellation_mode);
        if (c.tessellation_mode == 0) s.segment_count = c.count;
        else s.adaptive_subdivision_mode = c.count;
        // The capture is opened before the build and anew for each row, so a warning from an
        // earlier row is not counted again.
        CoreLogCapture log;
        const std::unique_ptr<TubeMesh> tube = geometry_pack_build_tube(*curves, s);
        EXPECT_EQ(tube->get_primitive_count(), c.used);  // one segment
        const std::vector<CoreString> warnings = log.get_texts(2);
        if (c.warning) {
            // Fatal, because the next line indexes the first warning.
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0], c.warning);
        } else {
            EXPECT_TRUE(warnings.empty());
        }
        EXPECT_TRUE(finite_box(tube->get_bbox()));
    }
}

// The suffix of the class's defaults.
const char* const TUBE_SUFFIX = ";segment_count=4;adaptive_subdivision_quality=1;flatness=0;radius_values=1;"
                                "base_radius=0.01;tip_radius=0.01;radius_multiplier=1;decimate=0;"
                                "use_normal_map=false;tessellation_mode=0;shape=0;adaptive_subdivision_mode=0";

// Adds the installed stage source and hand-made scenes to the application fixture. The source is
// held by reference, and its manager is the one in which scenes and tube pieces are filed, so a
// test can look up a piece by its key.
class GeometryPackFurTest : public GeometryPackAppTest {
protected:
    GeometryPackFurTest() : source(ModuleStagesSource::install_default()) {}

    ResourceBundleManager& manager() { return source.get_lite_manager(app.get_factory()); }

    // Entries: a curve mesh, a polygon mesh, a curve mesh; one item each.
    std::unique_ptr<GeometrySceneInfo> scene(const char* prefix, const bool& with_curves = true)
    {
        auto info = std::make_unique<GeometrySceneInfo>(&manager());
        info->init(3, 3, 0, 0);
        for (unsigned int i = 0; i < 3; ++i) {
            GeometryObject* geometry = nullptr;
            // The curve counts differ by entry, 4 for entry 0 and 6 for entry 2, so tubes mixed up
            // between entries give wrong counts. release() gives up the pointer, which then goes
            // to the manager under its key.
            if (with_curves && i != 1) geometry = make_curves(4 + i, false).release();
            else geometry = new PolyMesh();
            // The prefix keeps the keys of different scenes apart, as in "fur:0" and "stage:0";
            // two scenes with the same prefix would ask the manager for the same keys.
            const CoreString key = CoreString(prefix) + ":" + CoreString(std::to_string(i).c_str());
            info->set_geometry(manager().add_item(key, geometry), "g", 0, false, i);
            info->set_item(i, i, GeometrySceneInfo::Matrix(), "item", "/item", true);
        }
        return info;
    }

    ModuleStagesSource& source;
};

TEST_F(GeometryPackFurTest, CurveMeshesBecomeTubesUnderTheirKeysAndTheRestKeepsItsItems)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("fur");
    OfObject& object = make("pack");
    // The builder is called directly, outside the object's own stage table, so the result belongs
    // to the caller and goes into a unique_ptr.
    std::unique_ptr<ResourceData> fur(GeometryPackBuilders::create_geometry_with_tube(object, info.get()));
    const auto* bundle = dynamic_cast<const GeometryObjectBundle*>(fur.get());
    ASSERT_NE(bundle, nullptr);
    ASSERT_EQ(bundle->get_geometry_count(), 3u);
    const std::string suffix = TUBE_SUFFIX;
    for (const unsigned int i : {0u, 2u}) {
        // The key is the stage id, the input's key and the settings that shape the tube. A setting
        // that changes the tube but is absent from the key would let a stale piece be taken for
        // the new one.
        EXPECT_EQ(std::string(bundle->get_geometry_hash_key(i).get_data()),
                  "6:" + std::string(info->get_geometry_hash_key(i).get_data()) + suffix);
        const auto* tube = dynamic_cast<const TubeMeshFixed*>(bundle->get_geometries()[i]);
        ASSERT_NE(tube, nullptr) << i;
        EXPECT_EQ(&tube->get_class_info(), &TubeMeshFixed::class_info());
        EXPECT_EQ(tube->get_curves(), info->get_geometries()[i]);
        // 4 curves times 4 segments is 16 for entry 0, and 6 times 4 is 24 for entry 2.
        EXPECT_EQ(tube->get_primitive_count(), (4u + i) * 4u);
        EXPECT_EQ(tube->get_base_radius(), 0.01f);
    }
    // The polygon mesh is passed through under its own key, with no stage id or suffix, and it is
    // the very same object.
    EXPECT_EQ(bundle->get_geometry_hash_key(1), info->get_geometry_hash_key(1));
    EXPECT_EQ(bundle->get_geometries()[1], info->get_geometries()[1]);

    // The deformed stage has its own id in front.
    std::unique_ptr<ResourceData> deformed(GeometryPackBuilders::create_geometry_with_tube_deformed(object, info.get()));
    const auto* deformed_bundle = dynamic_cast<const GeometryObjectBundle*>(deformed.get());
    ASSERT_NE(deformed_bundle, nullptr);
    EXPECT_EQ(std::string(deformed_bundle->get_geometry_hash_key(0).get_data()),
              "7:" + std::string(info->get_geometry_hash_key(0).get_data()) + suffix);
    // Without an input scene there is no bundle at all, not an empty one.
    EXPECT_EQ(GeometryPackBuilders::create_geometry_with_tube(object, nullptr), nullptr);
}

TEST_F(GeometryPackFurTest, OnlyTheAdaptiveQualityChangedGivesANewKey)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("quality");
    OfObject& object = make("pack");
    // All three bundles stay alive until the end of the test, so the pointer comparisons below are
    // between live pieces and cannot be confused by a reused address.
    std::unique_ptr<ResourceData> before(GeometryPackBuilders::create_geometry_with_tube(object, info.get()));
    // The smoothing angle is not part of the key, so changing it must find the piece already made.
    attr(object, "smoothing_angle").set_double(12.0);  // shapes no tube
    std::unique_ptr<ResourceData> same(GeometryPackBuilders::create_geometry_with_tube(object, info.get()));
    attr(object, "adaptive_subdivision_quality").set_double(0.25);
    std::unique_ptr<ResourceData> after(GeometryPackBuilders::create_geometry_with_tube(object, info.get()));
    const auto* a = dynamic_cast<const GeometryObjectBundle*>(before.get());
    const auto* b = dynamic_cast<const GeometryObjectBundle*>(same.get());
    const auto* c = dynamic_cast<const GeometryObjectBundle*>(after.get());
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->get_geometry_hash_key(0), b->get_geometry_hash_key(0));
    EXPECT_EQ(a->get_geometries()[0], b->get_geometries()[0]);  // the shared piece
    EXPECT_NE(a->get_geometry_hash_key(0), c->get_geometry_hash_key(0));
    // The semicolons on both sides make the search match the whole value, not the beginning of a
    // longer number.
    EXPECT_NE(std::string(c->get_geometry_hash_key(0).get_data()).find(";adaptive_subdivision_quality=0.25;"),
              std::string::npos);
    EXPECT_NE(a->get_geometries()[0], c->get_geometries()[0]);
}

TEST_F(GeometryPackFurTest, ABundleWithoutCurvesRefersToTheInputsItemsAndBuildsNothing)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("plain", false);
    OfObject& object = make("pack");
    std::unique_ptr<ResourceData> fur(GeometryPackBuilders::create_geometry_with_tube(object, info.get()));
    const auto* bundle = dynamic_cast<const GeometryObjectBundle*>(fur.get());
    ASSERT_NE(bundle, nullptr);
    ASSERT_EQ(bundle->get_geometry_count(), 3u);
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_EQ(bundle->get_geometry_hash_key(i), info->get_geometry_hash_key(i));
        EXPECT_EQ(bundle->get_geometries()[i], info->get_geometries()[i]);
    }
    // No piece was made: a task would have added the item of its key.
    for (unsigned int i = 0; i < 3; ++i) {
        // This spells out the key a piece would have had, exactly as the curve test expects it, so
        // a lookup that finds nothing means that no tube was filed for the mesh.
        const CoreString piece = CoreString("6:") + info->get_geometry_hash_key(i) + TUBE_SUFFIX;
        EXPECT_EQ(manager().get_item(piece), nullptr) << piece.get_data();
    }
}

TEST_F(GeometryPackFurTest, TheClassBoundsTheAdaptiveModeAsItBoundsTheSegmentCount)
{
    OfObject& object = make("pack");
    const struct {
        const char* name;
        int32_t set, read;
    } cases[] = {
        {"adaptive_subdivision_mode", 2147483647, 64}, {"adaptive_subdivision_mode", -5, 0},
        {"adaptive_subdivision_mode", 9, 9},           {"segment_count", 2147483647, 64},
    };
    // The attribute itself does the bounding: what is read back is already in range, 2147483647 as
    // 64 and -5 as 0, while 9 comes back unchanged.
    for (const auto& c : cases) {
        attr(object, c.name).set_long(c.set);
        EXPECT_EQ(attr(object, c.name).get_long(), c.read) << c.name << " " << c.set;
    }
    // The adaptive count matters only in a tessellation mode other than 0, so the mode is switched
    // before the build.
    attr(object, "tessellation_mode").set_long(1);
    attr(object, "adaptive_subdivision_mode").set_long(2147483647);
    const std::unique_ptr<CurveMesh> curves = make_curves(2, false);
    CoreLogCapture log;
    // The settings are read from the object, so the builder sees 64 and not the number that was
    // set. Two curves of one segment then give 128 pieces.
    const std::unique_ptr<TubeMesh> tube = geometry_pack_build_tube(*curves, GeometryTubeSettings::read(object));
    EXPECT_EQ(tube->get_primitive_count(), 2u * 64u);
    EXPECT_TRUE(log.get_texts(2).empty());  // the class's bound needs no warning
}

TEST_F(GeometryPackFurTest, TheObjectsFurStageKeepsTheSameCurvesWhenRebuilt)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("stage");
    OfObject& object = make("pack");
    source.set_scene_info(object, info.get());
    attr(object, "decimate").set_double(0.5);
    // Fetches the stage through the object and copies the indices out, so the lists can still be
    // compared after a later change has replaced the tube. Entry 2 is the mesh with 6 curves,
    // which is why the replays below use 6.
    const auto kept = [&]() {
        const auto* bundle = dynamic_cast<const GeometryObjectBundle*>(module(object).get_resource(M::RESOURCE_ID_FUR));
        EXPECT_NE(bundle, nullptr);
        const auto* tube = bundle ? dynamic_cast<const TubeMesh*>(bundle->get_geometries()[2]) : nullptr;
        EXPECT_NE(tube, nullptr);
        const CoreIndexArray& indices = tube->get_data().m_curve_indices;
        std::vector<unsigned int> out;
        for (unsigned int i = 0; i < indices.get_count(); ++i) out.push_back(indices[i]);
        return out;
    };
    const std::vector<unsigned int> first = kept();
    EXPECT_EQ(first, replay(6, 0.5));
    // Going to another value and back makes the last comparison follow a change of the attribute,
    // not just a second read of an untouched stage.
    attr(object, "decimate").set_double(0.25);
    EXPECT_EQ(kept(), replay(6, 0.25));
    attr(object, "decimate").set_double(0.5);
    EXPECT_EQ(kept(), first);
    // The scene is detached while it still exists: info dies at the end of this test, and the
    // source was given only its plain pointer.
    source.set_scene_info(object, nullptr);
}

} // namespace
