// The tessellation stages over the surface stages of hand-made cubes: own
// subdivision meshes tessellated under their keys, OpenSubdiv entries and
// other kinds passed through, levels in the topology key, deformed entries
// that are not animated taking their rest pieces, plain polygon meshes
// smoothed, and missing inputs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#define SURFACE_FIXTURE_CLASS_DEFINED_ELSEWHERE
#include "surface_fixture.h"
#include "qd_geom/geometry_point_property.h"
#include "qd_geom/geometry_property_collection.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_polymesh/poly_mesh_property.h"
#include "qd_resources/resource_property.h"
#include "qd_tessellate/tess_mesh_property.h"
#include "qd_osd_mesh/osd_mesh_records.h"
#include "qd_polymesh/poly_mesh_smoothed.h"
#include "qd_subdiv/sds_mesh_base.h"
#include "qd_tessellate/tess_mesh.h"
#include "qd_tessellate/tess_mesh_base.h"
#include "qd_tessellate/tess_mesh_geometry.h"
#include "qd_tessellate/tess_mesh_maps.h"

namespace {

typedef ModuleGeometryPack M;

// Gives null for an empty pointer as well as for data that is not an object bundle. A stage that
// failed therefore reaches the next stage as a missing input, which answers with null in turn. The
// result is borrowed from data.
const GeometryObjectBundle* bundle(const std::unique_ptr<ResourceData>& data)
{
    return dynamic_cast<const GeometryObjectBundle*>(data.get());
}

class GeometryPackTessellationTest : public GeometryPackSurfaceTest {
protected:
    // The surface stages are kept beside the tessellation stages because the tests compare keys
    // across both, and because the deformed and property stages need them as inputs.
    struct Tess {
        Stages surface;
        std::unique_ptr<ResourceData> topology, maps, geometry, tessellation;
    };
    // The order matters. The tessellation topology comes first because maps and geometry both take
    // it, each with the matching surface stage. The last call joins geometry and maps and also
    // gets the scene, from which undivided meshes are smoothed. Nothing is checked on the way, so
    // a test has to assert the stage it relies on.
    Tess tessellate(OfObject& object, const GeometrySceneInfo& info)
    {
        Tess t;
        t.surface = build(object, info);
        t.topology.reset(B::create_tessellation_topology(object, &info, bundle(t.surface.topology)));
        t.maps.reset(B::create_tessellation_maps(object, bundle(t.topology), bundle(t.surface.maps)));
        t.geometry.reset(B::create_tessellation_geometry(object, bundle(t.topology), bundle(t.surface.geometry)));
        t.tessellation.reset(B::create_tessellation(object, bundle(t.geometry), bundle(t.maps), &info));
        return t;
    }
};

TEST_F(GeometryPackTessellationTest, OwnSubdivisionMeshesAreTessellatedUnderTheirKeys)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("tess");
    OfObject& object = make("pack");
    attr(object, "subdivision_mode").set_long(2);
    attr(object, "raytrace_tessellation_level").set_long(2);
    attr(object, "smoothing_angle").set_double(30.0);
    const Tess t = tessellate(object, *info);
    ASSERT_TRUE(t.tessellation);
    EXPECT_NE(entry<TessellationMeshBase>(t.topology.get(), 0), nullptr);
    EXPECT_NE(entry<TessellationMeshMaps>(t.maps.get(), 0), nullptr);
    EXPECT_NE(entry<TessellationMeshGeometry>(t.geometry.get(), 0), nullptr);
    const TessellationMesh* mesh = entry<TessellationMesh>(t.tessellation.get(), 0);
    ASSERT_NE(mesh, nullptr);
    // The surface mesh keeps the six patches of the cube, so any count above six proves that the
    // patches were really divided.
    EXPECT_GT(mesh->get_primitive_count(), 6u);

    // Topology: raytrace mode, the level settings text, then the level.
    EXPECT_EQ(key(t.topology.get(), 0),
              "15:" + key(t.surface.topology.get(), 0) + ";raytrace_tessellation_info=0false42949672952000false0002");
    // Maps by the tessellation topology's key, geometry by the surface geometry's.
    EXPECT_EQ(key(t.maps.get(), 0), "16:" + key(t.topology.get(), 0));
    // The geometry piece also names its topology: two levels of one surface
    // geometry are two pieces.
    EXPECT_EQ(key(t.geometry.get(), 0),
              "17:" + key(t.surface.geometry.get(), 0) + ";tessellation_topology=" + key(t.topology.get(), 0));
    // Only the geometry key is named, but it brings the level along, because it contains the
    // topology key. Written out, the key runs "19:17:10:", the source and its interpolation, then
    // the tessellation topology beginning "15:8:" and ending in the level 2.
    EXPECT_EQ(key(t.tessellation.get(), 0), "19:" + key(t.geometry.get(), 0));

    // The undivided cube is smoothed with the smoothing suffix; the tube-like kind shared.
    EXPECT_NE(entry<PolyMeshSmoothed>(t.tessellation.get(), 1), nullptr);
    // Built from the scene's key under stage 19, so this is a different piece from the mesh
    // smoothed at surface stage 11.
    EXPECT_EQ(key(t.tessellation.get(), 1), "19:" + info->get_geometry_hash_key(1) + ";smoothing_mode=0;smoothing_angle=30");
    EXPECT_EQ(key(t.tessellation.get(), 2), info->get_geometry_hash_key(2));
    for (const auto* stage : {&t.topology, &t.maps, &t.geometry}) EXPECT_EQ(key(stage->get(), 2), info->get_geometry_hash_key(2));
}

// These meshes are already divided when they leave the surface stages, so the tessellation stages
// add no piece and no stage number for them.
TEST_F(GeometryPackTessellationTest, OpenSubdivEntriesPassThroughUnchanged)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("osd");
    OfObject& object = make("pack");
    attr(object, "subdivision_mode").set_long(3);
    attr(object, "raytrace_mode").set_long(1);
    const Tess t = tessellate(object, *info);
    ASSERT_TRUE(t.tessellation);
    ASSERT_NE(entry<OsdMeshTopology>(t.topology.get(), 0), nullptr);
    EXPECT_EQ(key(t.topology.get(), 0), key(t.surface.topology.get(), 0));
    // The maps stage hands on its first input, the topology, and not the surface maps. Entry 0 of
    // the maps bundle therefore has a key that starts with "8:", where one might expect "9:".
    EXPECT_EQ(key(t.maps.get(), 0), key(t.topology.get(), 0));
    // The geometry stage, by contrast, hands on its second input, the surface geometry.
    EXPECT_EQ(key(t.geometry.get(), 0), key(t.surface.geometry.get(), 0));
}

TEST_F(GeometryPackTessellationTest, LevelTextOfTheTopologyKey)
{
    // One row is a ray tracing mode, a level and the expected end of the topology key. That text
    // starts with the mode, has the level directly after 4294967295, and closes with the level
    // again when one is computed. Mode 0 at level 3 ends in 0003, while mode 2 at the same level
    // ends in 000.
    struct Case {
        int raytrace_mode;
        int level;
        const char* info;
    };
    // Mode 2 ray traced directly computes no level: no level text after the settings.
    for (const Case& c : {Case{2, 3, "2false42949672953000false000"}, Case{0, 3, "0false42949672953000false0003"},
                          Case{0, 1, "0false42949672951000false0001"}}) {
        SCOPED_TRACE(c.info);
        const std::unique_ptr<GeometrySceneInfo> info = scene(("level" + std::to_string(c.level)).c_str());
        // The name joins mode and level, giving pack23, pack03 and pack01, so each case works on
        // an object of its own.
        OfObject& object = make(("pack" + std::to_string(c.raytrace_mode) + std::to_string(c.level)).c_str());
        attr(object, "subdivision_mode").set_long(2);
        attr(object, "raytrace_mode").set_long(c.raytrace_mode);
        attr(object, "raytrace_tessellation_level").set_long(c.level);
        const Tess t = tessellate(object, *info);
        ASSERT_TRUE(t.topology);
        EXPECT_EQ(key(t.topology.get(), 0),
                  "15:" + key(t.surface.topology.get(), 0) + ";raytrace_tessellation_info=" + c.info);
    }
}

// The surface topology knows nothing of the level, so both objects share it. The level enters with
// the tessellation topology and from there has to separate every later piece; if one key missed
// it, the second object would get the mesh of the first.
TEST_F(GeometryPackTessellationTest, TwoLevelsOfOneSurfaceTopologyGiveTwoPieces)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("shared");
    OfObject& low = make("low");
    OfObject& high = make("high");
    for (OfObject* object : {&low, &high}) attr(*object, "subdivision_mode").set_long(2);
    attr(low, "raytrace_tessellation_level").set_long(1);
    attr(high, "raytrace_tessellation_level").set_long(2);
    const Tess a = tessellate(low, *info);
    const Tess b = tessellate(high, *info);
    ASSERT_TRUE(a.tessellation && b.tessellation);
    EXPECT_EQ(key(a.surface.topology.get(), 0), key(b.surface.topology.get(), 0));
    EXPECT_NE(key(a.topology.get(), 0), key(b.topology.get(), 0));
    // Keys could differ while the data was still shared, so the pieces themselves are compared by
    // address at each stage.
    EXPECT_NE(entry<TessellationMeshBase>(a.topology.get(), 0), entry<TessellationMeshBase>(b.topology.get(), 0));
    EXPECT_NE(entry<TessellationMeshGeometry>(a.geometry.get(), 0), entry<TessellationMeshGeometry>(b.geometry.get(), 0));
    EXPECT_NE(entry<TessellationMesh>(a.tessellation.get(), 0), entry<TessellationMesh>(b.tessellation.get(), 0));
    // The same level shares the pieces between objects.
    OfObject& again = make("again");
    attr(again, "subdivision_mode").set_long(2);
    attr(again, "raytrace_tessellation_level").set_long(1);
    // The stages in a are still alive, so the piece made for the first object is there to be found
    // under the same key.
    const Tess c = tessellate(again, *info);
    EXPECT_EQ(entry<TessellationMesh>(a.tessellation.get(), 0), entry<TessellationMesh>(c.tessellation.get(), 0));
}

// Mirrors the rest and deformed chain of the surface stages one level further. The smoothing angle
// is left unset, which is why the key of entry 1 ends in 60.
TEST_F(GeometryPackTessellationTest, DeformedEntriesNotAnimatedTakeTheirRestPieces)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("rest");
    OfObject& object = make("pack");
    attr(object, "subdivision_mode").set_long(2);
    const Tess t = tessellate(object, *info);
    ASSERT_TRUE(t.tessellation);
    for (const int anim : {0, 1}) {
        SCOPED_TRACE("animation type " + std::to_string(anim));
        const std::unique_ptr<GeometrySceneInfo> deformed = scene(anim ? "moving" : "still", anim);
        // Has to come first, since the deformed tessellation geometry is made from it.
        std::unique_ptr<ResourceData> surface_deformed(B::create_surface_geometry_deformed(
            object, deformed.get(), bundle(t.surface.topology), bundle(t.surface.geometry), info.get(), deformed.get()));
        // Uses the rest tessellation topology again. Only geometry and the final mesh have
        // deformed versions; topology and maps serve both.
        std::unique_ptr<ResourceData> geometry(B::create_tessellation_geometry_deformed(
            object, bundle(t.topology), bundle(surface_deformed), bundle(t.geometry), info.get(), deformed.get()));
        ASSERT_TRUE(geometry);
        std::unique_ptr<ResourceData> tessellation(B::create_tessellation_deformed(
            object, bundle(geometry), bundle(t.maps), deformed.get(), bundle(t.tessellation), info.get(), deformed.get()));
        ASSERT_TRUE(tessellation);
        if (anim == 0) {
            // With animation type 0 both stages must fall back to the rest pieces, although the
            // deformed scene was passed in.
            EXPECT_EQ(key(geometry.get(), 0), key(t.geometry.get(), 0));
            EXPECT_EQ(key(tessellation.get(), 0), key(t.tessellation.get(), 0));
        } else {
            // The deformed surface key goes in whole, so the text begins "18:12:" and the deformed
            // scene's key, and then names the rest topology. Both the shape and the level are thus
            // part of the key.
            EXPECT_EQ(key(geometry.get(), 0),
                      "18:" + key(surface_deformed.get(), 0) + ";tessellation_topology=" + key(t.topology.get(), 0));
            EXPECT_EQ(key(tessellation.get(), 0), "20:" + key(geometry.get(), 0));
            EXPECT_NE(entry<TessellationMesh>(tessellation.get(), 0), entry<TessellationMesh>(t.tessellation.get(), 0));
        }
        // The smoothed entry follows the deformed fur, whatever its animation type.
        EXPECT_EQ(key(tessellation.get(), 1), "20:" + deformed->get_geometry_hash_key(1) + ";smoothing_mode=0;smoothing_angle=60");
    }
}

// Properties go through two conversions: from the polygon mesh to the subdivision mesh, then to
// the tessellated mesh. The point property becomes null in the first, and the second has to carry
// that null along without reading it.
TEST_F(GeometryPackTessellationTest, SubdivisionPropertiesAreCarriedOverKeepingNullEntriesInPlace)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("props");
    const PolyMesh& cube = *dynamic_cast<const PolyMesh*>(info->get_geometries()[0]);
    auto properties = std::make_unique<GeometryPropertyBundle>(&manager());
    properties->init_arrays(3);
    const auto collection = [&](const char* key) {
        auto c = std::make_unique<GeometryPropertyCollection>();
        CoreArray<GeometryProperty*> list = {
            new PolyMeshProperty(cube, PolyMeshProperty::TYPE_POLYGON, ResourceProperty::FLOAT_32, 1, 1, 0,
                                 CoreString("first"), RUzuzTimeSampling(0.0), true),
            new GeometryPointProperty(CoreString("points"), RUzuzTimeSampling(0.0), ResourceProperty::FLOAT_32, 1, 1, 0),
            new PolyMeshProperty(cube, PolyMeshProperty::TYPE_POLYGON, ResourceProperty::FLOAT_32, 1, 1, 0,
                                 CoreString("last"), RUzuzTimeSampling(0.0), true)};
        c->set(list);
        return manager().add_item(key, c.release());
    };
    properties->set_property(collection("tess_collections:0"), 0);
    properties->set_property(collection("tess_collections:1"), 1);
    OfObject& object = make("pack");
    attr(object, "subdivision_mode").set_long(2);
    // The meshes are needed before the properties, because each conversion takes the mesh bundle
    // its properties will belong to.
    const Tess t = tessellate(object, *info);
    std::unique_ptr<ResourceData> surface(
        B::create_surface_properties(object, properties.get(), info.get(), info.get(), bundle(t.surface.surface)));
    const auto* surface_properties = dynamic_cast<const GeometryPropertyBundle*>(surface.get());
    ASSERT_NE(surface_properties, nullptr);
    std::unique_ptr<ResourceData> out(
        B::create_tessellation_properties(object, surface_properties, info.get(), info.get(), bundle(t.tessellation)));
    const auto* tessellated = dynamic_cast<const GeometryPropertyBundle*>(out.get());
    ASSERT_NE(tessellated, nullptr);
    ASSERT_EQ(tessellated->get_property_count(), 3u);
    // The keys nest here too: "21:14:tess_collections:0;subdivision_mode=2".
    EXPECT_EQ(tessellated->get_property_hash_key(0), "21:" + surface_properties->get_property_hash_key(0));
    const GeometryPropertyCollection* converted = tessellated->get_properties()[0];
    ASSERT_NE(converted, nullptr);
    // Three entries with null in the middle, so an index into the original list still finds the
    // same property after both conversions.
    ASSERT_EQ(converted->get_property_count(), 3u);
    EXPECT_NE(dynamic_cast<const TessellationMeshProperty*>(converted->get_property(0)), nullptr);
    EXPECT_EQ(converted->get_property(1), nullptr);
    EXPECT_NE(dynamic_cast<const TessellationMeshProperty*>(converted->get_property(2)), nullptr);
    // The smoothed entry shares its surface properties; an empty one stays empty.
    EXPECT_EQ(tessellated->get_properties()[1], surface_properties->get_properties()[1]);
    // The key has no "21:" in front, so the smoothed entry's collection was passed on and not
    // converted.
    EXPECT_EQ(tessellated->get_property_hash_key(1), surface_properties->get_property_hash_key(1));
    EXPECT_EQ(tessellated->get_properties()[2], nullptr);
}

// As in the surface stages, each call omits a single input and the scene fills the other places.
// The result has to be null, not a bundle with empty entries, so that a later stage can see the
// failure.
TEST_F(GeometryPackTessellationTest, AMissingRequiredInputGivesNull)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("missing");
    OfObject& object = make("pack");
    EXPECT_EQ(B::create_tessellation_topology(object, info.get(), nullptr), nullptr);
    EXPECT_EQ(B::create_tessellation_maps(object, info.get(), nullptr), nullptr);
    EXPECT_EQ(B::create_tessellation_maps(object, nullptr, info.get()), nullptr);
    EXPECT_EQ(B::create_tessellation_geometry(object, nullptr, info.get()), nullptr);
    EXPECT_EQ(B::create_tessellation_geometry_deformed(object, info.get(), nullptr, info.get(), info.get(), info.get()),
              nullptr);
    EXPECT_EQ(B::create_tessellation(object, info.get(), nullptr, info.get()), nullptr);
    EXPECT_EQ(B::create_tessellation_deformed(object, info.get(), info.get(), nullptr, info.get(), info.get(), info.get()),
              nullptr);
    EXPECT_EQ(B::create_tessellation_properties(object, nullptr, info.get(), info.get(), info.get()), nullptr);
}

} // namespace
