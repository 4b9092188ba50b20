// The surface stages over hand-made fur and scene stages: own subdivision
// (mode 2) and OpenSubdiv (mode 3) pieces and their keys, smoothed polygon
// meshes, entries shared unchanged (a polygon mesh subclass, an undivided
// entry), deformed entries that are not animated sharing their rest piece,
// missing inputs, and both surfaces of a cube at level 2 against each other.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "surface_fixture.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_geom/geometry_point_property.h"
#include "qd_geom/geometry_property_collection.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_osd_mesh/osd_mesh_property.h"
#include "qd_polymesh/poly_mesh_property.h"
#include "qd_subdiv/sds_mesh_property.h"
#include "qd_modules/module_geometry.h"
#include "qd_modules/module_stage_source.h"
#include "qd_resources/resource_property.h"
#include "qd_osd_mesh/osd_mesh.h"
#include "qd_osd_mesh/osd_mesh_records.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/poly_mesh_smoothed.h"
#include "qd_resources/resource_bundle.h"
#include "qd_subdiv/sds_mesh.h"
#include "qd_subdiv/sds_mesh_base.h"
#include "qd_subdiv/sds_mesh_geometry.h"
#include "qd_subdiv/sds_mesh_maps.h"

namespace {

typedef ModuleGeometryPack M;

// Both objects are built from one scene, so their keys start from the same source key and differ
// only in stage number and settings. The two kinds of piece need separate keys because pieces are
// shared by key: with equal keys, one object would be handed the other's mesh type.
TEST_F(GeometryPackSurfaceTest, OwnSubdivisionAndOpenSubdivGiveTheirPiecesUnderTheirOwnKeys)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("cubes");
    OfObject& own = make("own");
    OfObject& osd = make("osd");
    attr(own, "subdivision_mode").set_long(2);
    attr(osd, "subdivision_mode").set_long(3);
    attr(osd, "raytrace_mode").set_long(1);
    for (OfObject* object : {&own, &osd}) attr(*object, "raytrace_tessellation_level").set_long(2);
    const Stages a = build(own, *info);
    const Stages b = build(osd, *info);
    ASSERT_TRUE(a.surface && b.surface);
    EXPECT_NE(entry<SdsMeshBase>(a.topology.get(), 0), nullptr);
    EXPECT_NE(entry<SdsMeshMaps>(a.maps.get(), 0), nullptr);
    EXPECT_NE(entry<SdsMeshGeometry>(a.geometry.get(), 0), nullptr);
    EXPECT_NE(entry<OsdMeshTopology>(b.topology.get(), 0), nullptr);
    EXPECT_NE(entry<OsdMeshMaps>(b.maps.get(), 0), nullptr);
    EXPECT_NE(entry<OsdMeshGeometry>(b.geometry.get(), 0), nullptr);
    const SdsMesh* sds = entry<SdsMesh>(a.surface.get(), 0);
    const OsdMesh* osd_mesh = entry<OsdMesh>(b.surface.get(), 0);
    ASSERT_NE(sds, nullptr);
    ASSERT_NE(osd_mesh, nullptr);

    // Keys nest. The scene's key for the cube goes into the topology, maps and geometry keys, and
    // the geometry key goes whole into the surface key. A mode 2 surface key thus begins "11:10:"
    // followed by the source key, so a change to the source or to a geometry setting reaches the
    // surface key as well.
    const CoreString source = info->get_geometry_hash_key(0);
    // Mode 2 topology: no suffix; mode 3: boundary and crease, without "=".
    EXPECT_EQ(key(a.topology.get(), 0), "8:" + source);
    EXPECT_EQ(key(b.topology.get(), 0), "8:" + source + ";boundary_interpolation1;crease_mode0");
    EXPECT_EQ(key(a.maps.get(), 0), "9:" + source + ";uv_interpolation=1");
    EXPECT_EQ(key(b.maps.get(), 0), "9:" + source + ";property_interpolation1");
    // Both geometry keys begin with "10:" and the same source. Only the suffix, present in mode 2
    // and absent in mode 3, keeps the two pieces apart.
    EXPECT_EQ(key(a.geometry.get(), 0), "10:" + source + ";geometry_interpolation=1");
    EXPECT_EQ(key(b.geometry.get(), 0), "10:" + source);
    // The last two digits are the ray tracing mode and the level: 02 for the own mesh, 12 for
    // OpenSubdiv, where the mode was set to 1. The level also stands directly after 4294967295.
    EXPECT_EQ(key(a.surface.get(), 0),
              "11:" + key(a.geometry.get(), 0) + ";raytrace_tessellation_info=false42949672952000false00002");
    EXPECT_EQ(key(b.surface.get(), 0),
              "11:" + key(b.geometry.get(), 0) + ";raytrace_tessellation_info=false42949672952000false00012");
    // OpenSubdiv refines the cube's six faces twice; the own mesh keeps its
    // six patches, refined when rays meet them.
    EXPECT_EQ(osd_mesh->get_primitive_count(), 96u);
    EXPECT_EQ(sds->get_primitive_count(), 6u);
}

// The object asks for subdivision mode 2, yet only entry 0 is subdivided: the mode applies to
// entries that the scene marks for it. Entry 1 becomes a smoothed mesh at the surface stage, and
// entry 2 comes out exactly as it went in.
TEST_F(GeometryPackSurfaceTest, UndividedMeshesAreSmoothedAndOtherKindsShared)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("kinds");
    OfObject& object = make("pack");
    attr(object, "subdivision_mode").set_long(2);
    // The angle has a fraction so that the key check also proves the fraction is kept in the text.
    // Two objects with different angles must not share one smoothed mesh.
    attr(object, "smoothing_angle").set_double(30.25);
    const Stages s = build(object, *info);
    ASSERT_TRUE(s.surface);
    // Undivided and tube-like entries pass the subdivided stages unchanged.
    for (const ResourceData* stage : {s.topology.get(), s.maps.get(), s.geometry.get()}) {
        // A key without a stage number in front means that the stage made no piece of its own for
        // this entry and handed on the scene's.
        EXPECT_EQ(key(stage, 1), info->get_geometry_hash_key(1));
        EXPECT_EQ(key(stage, 2), info->get_geometry_hash_key(2));
    }
    const PolyMeshSmoothed* smoothed = entry<PolyMeshSmoothed>(s.surface.get(), 1);
    ASSERT_NE(smoothed, nullptr);
    // The smoothed mesh refers to the scene's own mesh, compared here by address, rather than to a
    // second polygon mesh.
    EXPECT_EQ(smoothed->get_poly_mesh(), info->get_geometries()[1]);
    // The key goes from the scene's key straight to stage 11, because the stages between added
    // nothing to it for this entry.
    EXPECT_EQ(key(s.surface.get(), 1), "11:" + info->get_geometry_hash_key(1) + ";smoothing_mode=0;smoothing_angle=30.25");
    // The tube-like mesh is shared, not smoothed.
    EXPECT_EQ(entry<PolyMesh>(s.surface.get(), 2), info->get_geometries()[2]);
    EXPECT_EQ(key(s.surface.get(), 2), info->get_geometry_hash_key(2));
}

TEST_F(GeometryPackSurfaceTest, ModeTwoRayTracedDirectlyCarriesNoLevelSettings)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("direct");
    OfObject& object = make("pack");
    attr(object, "subdivision_mode").set_long(2);
    attr(object, "raytrace_mode").set_long(2);
    // Level 3 is set so that a leak would show. With ray tracing mode 2 the key must come out the
    // same for any level, which lets objects that differ only in level share one surface piece.
    attr(object, "raytrace_tessellation_level").set_long(3);
    const Stages s = build(object, *info);
    ASSERT_TRUE(s.surface);
    EXPECT_EQ(key(s.surface.get(), 0), "11:" + key(s.geometry.get(), 0) + ";raytrace_tessellation_info=020");
}

// The first half shows that equal settings give equal keys and therefore the same pieces,
// whichever object asks. The second half feeds the pieces of the first object, as rest pieces, to
// the deformed stages and changes only the animation type of the scene.
TEST_F(GeometryPackSurfaceTest, ObjectsShareSurfacePiecesAndADeformedEntryNotAnimatedTakesItsRestPiece)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("shared");
    OfObject& a = make("a");
    OfObject& b = make("b");
    for (OfObject* object : {&a, &b}) attr(*object, "subdivision_mode").set_long(2);
    const Stages first = build(a, *info);
    const Stages second = build(b, *info);
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_EQ(geometry_pack_entry_data(dynamic_cast<const GeometryObjectBundle*>(first.surface.get()), i),
                  geometry_pack_entry_data(dynamic_cast<const GeometryObjectBundle*>(second.surface.get()), i));

    // The stages return plain ResourceData, while the deformed stages take object bundles. These
    // pointers only borrow from first, which has to stay alive through the loop.
    const auto* topology = dynamic_cast<const GeometryObjectBundle*>(first.topology.get());
    const auto* geometry = dynamic_cast<const GeometryObjectBundle*>(first.geometry.get());
    const auto* maps = dynamic_cast<const GeometryObjectBundle*>(first.maps.get());
    const auto* surface = dynamic_cast<const GeometryObjectBundle*>(first.surface.get());
    // The deformed scene: entry 0 not animated, then animated.
    for (const int anim : {0, 1}) {
        SCOPED_TRACE("animation type " + std::to_string(anim));
        const std::unique_ptr<GeometrySceneInfo> deformed = scene(anim ? "moving" : "still", anim);
        // The deformed geometry is made from the deformed scene together with the rest topology
        // and rest geometry. Topology is not built again, and the rest scene is passed along as
        // well.
        std::unique_ptr<ResourceData> geometry_deformed(
            B::create_surface_geometry_deformed(a, deformed.get(), topology, geometry, info.get(), deformed.get()));
        ASSERT_TRUE(geometry_deformed);
        // This call has to come second, since it takes the deformed geometry as its input. Maps,
        // topology and surface are still those of the rest scene.
        std::unique_ptr<ResourceData> surface_deformed(B::create_surface_deformed(
            a, dynamic_cast<const GeometryObjectBundle*>(geometry_deformed.get()), maps, topology, surface,
            deformed.get(), info.get(), deformed.get()));
        ASSERT_TRUE(surface_deformed);
        if (anim == 0) {
            // Without animation the entry carries the rest key, not one made from the deformed
            // scene's key, so nothing new is stored for it.
            EXPECT_EQ(key(geometry_deformed.get(), 0), geometry->get_geometry_hash_key(0));
            EXPECT_EQ(key(surface_deformed.get(), 0), surface->get_geometry_hash_key(0));
        } else {
            // The deformed geometry has its own stage number, 12 instead of 10, and starts from
            // the deformed scene's key. It can therefore never take the place of the rest piece.
            EXPECT_EQ(key(geometry_deformed.get(), 0), "12:" + deformed->get_geometry_hash_key(0) + ";geometry_interpolation=1");
            // The null check is needed beside the comparison below, because a missing mesh would
            // also differ from the rest mesh.
            EXPECT_NE(entry<SdsMesh>(surface_deformed.get(), 0), nullptr);
            EXPECT_NE(entry<SdsMesh>(surface_deformed.get(), 0), entry<SdsMesh>(surface, 0));
        }
    }
}

// Each call leaves out exactly one input and passes the scene for the others, so the null result
// can only come from the input left out.
TEST_F(GeometryPackSurfaceTest, AMissingInputGivesNull)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("missing");
    OfObject& object = make("pack");
    EXPECT_EQ(B::create_surface_topology(object, nullptr, info.get()), nullptr);
    EXPECT_EQ(B::create_surface_topology(object, info.get(), nullptr), nullptr);
    EXPECT_EQ(B::create_surface_maps(object, info.get(), nullptr, info.get()), nullptr);
    EXPECT_EQ(B::create_surface_geometry(object, info.get(), info.get(), nullptr), nullptr);
    EXPECT_EQ(B::create_surface(object, info.get(), info.get(), nullptr, info.get(), info.get()), nullptr);
    EXPECT_EQ(B::create_surface_deformed(object, info.get(), info.get(), info.get(), nullptr, info.get(), info.get(),
                                         info.get()),
              nullptr);
}

// The same list of three properties is attached to entries 0 and 1. On the subdivided entry it has
// to be converted to the new mesh type; on the smoothed entry the original collection is used as
// it is.
TEST_F(GeometryPackSurfaceTest, PropertiesOfSubdividedMeshesAreCarriedOverAndOthersShared)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("props");
    const PolyMesh& cube = *dynamic_cast<const PolyMesh*>(info->get_geometries()[0]);
    auto properties = std::make_unique<GeometryPropertyBundle>(&manager());
    // One slot for each scene entry. Slot 2 is left unset on purpose, to cover an entry without
    // properties.
    properties->init_arrays(3);
    const auto collection = [&](const char* key) {
        auto c = std::make_unique<GeometryPropertyCollection>();
        // The point property cannot be converted and sits between two that can. In that position
        // the result shows whether a mode leaves a gap or closes it.
        CoreArray<GeometryProperty*> list = {
            new PolyMeshProperty(cube, PolyMeshProperty::TYPE_POLYGON, ResourceProperty::FLOAT_32, 1, 1, 0,
                                 CoreString("first"), RUzuzTimeSampling(0.0), true),
            new GeometryPointProperty(CoreString("points"), RUzuzTimeSampling(0.0), ResourceProperty::FLOAT_32, 1, 1, 0),
            new PolyMeshProperty(cube, PolyMeshProperty::TYPE_POLYGON, ResourceProperty::FLOAT_32, 1, 1, 0,
                                 CoreString("last"), RUzuzTimeSampling(0.0), true)};
        // The release below hands the collection to the manager's item, and the key given here
        // reappears inside the converted key.
        c->set(list);
        return manager().add_item(key, c.release());
    };
    properties->set_property(collection("collections:0"), 0);
    properties->set_property(collection("collections:1"), 1);
    // Both modes convert the same source collections. The mode is part of the converted key, as in
    // "14:collections:0;subdivision_mode=2", because the two results hold different property types
    // and must not be shared.
    for (const int mode : {2, 3}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        OfObject& object = make(mode == 2 ? "own" : "osd");
        attr(object, "subdivision_mode").set_long(mode);
        attr(object, "raytrace_mode").set_long(1);
        const Stages s = build(object, *info);
        std::unique_ptr<ResourceData> out(B::create_surface_properties(
            object, properties.get(), info.get(), info.get(), dynamic_cast<const GeometryObjectBundle*>(s.surface.get())));
        const auto* bundle = dynamic_cast<const GeometryPropertyBundle*>(out.get());
        ASSERT_NE(bundle, nullptr);
        ASSERT_EQ(bundle->get_property_count(), 3u);
        const GeometryPropertyCollection* converted = bundle->get_properties()[0];
        ASSERT_NE(converted, nullptr);
        EXPECT_EQ(bundle->get_property_hash_key(0), "14:collections:0;subdivision_mode=" + CoreString(std::to_string(mode).c_str()));
        if (mode == 2) {
            // Mode 2 keeps the positions of the source list: three entries, with null where the
            // point property was. Code that walks such a collection has to expect null.
            ASSERT_EQ(converted->get_property_count(), 3u);
            EXPECT_NE(dynamic_cast<const SdsMeshProperty*>(converted->get_property(0)), nullptr);
            EXPECT_EQ(converted->get_property(1), nullptr);
            EXPECT_NE(dynamic_cast<const SdsMeshProperty*>(converted->get_property(2)), nullptr);
        } else {
            // Mode 3 closes the gap, so "last" moves from index 2 to index 1. The name is checked
            // because the count alone would not tell which property was dropped.
            ASSERT_EQ(converted->get_property_count(), 2u);
            EXPECT_NE(dynamic_cast<const OsdMeshProperty*>(converted->get_property(0)), nullptr);
            EXPECT_EQ(converted->get_property(1)->get_name(), "last");
        }
        // The smoothed mesh's entry shares its geometry properties; an empty one stays empty.
        EXPECT_EQ(bundle->get_properties()[1], properties->get_properties()[1]);
        EXPECT_EQ(bundle->get_property_hash_key(1), "collections:1");
        EXPECT_EQ(bundle->get_properties()[2], nullptr);
        out.reset();
        app.get_factory().remove_object(object);
    }
    EXPECT_EQ(B::create_surface_properties(make("none"), nullptr, info.get(), info.get(), info.get()), nullptr);
}

// The cube's positions at a time sample: lifted by the sample's index.
class LiftedSamples : public GeometryPointCloud::SampleLoader {
public:
    // The rest positions are taken when the loader is made, before the cloud is given its
    // sampling.
    explicit LiftedSamples(const GeometryPointCloud& cloud) : m_rest(cloud.get_positions()) {}
    // The buffer must have room for as many positions as the rest mesh has points. Only the sample
    // index counts, not the time sampling: sample 0 gives the rest shape and sample 2 raises every
    // point by 2 in z.
    void get_positions(const RUzuzTimeSampling&, const unsigned& sample, RUzuzVec3<float>* positions) override
    {
        for (unsigned int i = 0; i < m_rest.get_count(); ++i)
            positions[i] = RUzuzVec3<float>(m_rest[i].x, m_rest[i].y, m_rest[i].z + float(sample));
    }

private:
    CoreArray<RUzuzVec3<float>> m_rest;
};

TEST_F(GeometryPackSurfaceTest, AMeshWithTimeSamplesGivesAGeometryLoadingEachSample)
{
    const std::unique_ptr<GeometrySceneInfo> plain = scene("plain_samples");
    auto sampled_mesh = std::make_unique<PolyMesh>();
    make_cube(*sampled_mesh);
    // The sampling is set on a separate cloud object and put back with set_point_cloud. This must
    // happen before the mesh is released to the manager further down, after which sampled_mesh is
    // empty.
    GeometryPointCloud cloud(*sampled_mesh->get_point_cloud());
    // The first argument, 3, is the sample count that the geometry piece has to report at the end.
    cloud.init_sampling(RUzuzTimeSampling(3, 0.0, 1.0),
                        GeometryPointCloud::LoaderPointer(std::make_unique<LiftedSamples>(cloud).release()));
    ASSERT_TRUE(sampled_mesh->set_point_cloud(cloud, nullptr));
    GeometrySceneInfo sampled(&manager());
    sampled.init(1, 1, 0, 0);
    sampled.set_geometry(manager().add_item("sampled:0", sampled_mesh.release()), "g", 0, true, 0);
    sampled.set_item(0, 0, GeometrySceneInfo::Matrix(), "item", "/item", true);

    OfObject& object = make("pack");
    attr(object, "subdivision_mode").set_long(2);
    // One object builds both scenes, so the settings are equal and any difference between the
    // pieces comes from the time samples.
    const Stages with = build(object, sampled);
    const Stages without = build(object, *plain);
    const SdsMeshGeometry* moving = entry<SdsMeshGeometry>(with.geometry.get(), 0);
    const SdsMeshGeometry* still = entry<SdsMeshGeometry>(without.geometry.get(), 0);
    ASSERT_TRUE(moving && still);
    EXPECT_TRUE(moving->has_positions_sampling());
    EXPECT_EQ(moving->get_positions_sampling().get_sample_count(), 3u);
    EXPECT_FALSE(still->has_positions_sampling());
}

// Serves a scene as GEOMETRY and a property bundle as GEOMETRY_PROPERTIES.
class SceneStages : public ModuleStageSource {
public:
    SceneStages(ResourceData& scene, ResourceData& properties, ResourceBundleManager& manager)
        : m_scene(scene), m_properties(properties), m_manager(manager)
    {
        // From here on this object answers requests for stages, so it has to be created before
        // anything is built. It keeps references only: the scene, the properties and the manager
        // must outlive it.
        install(this);
    }
    ~SceneStages() override { install(&ModuleStagesSource::install_default()); }
    bool supply(ModuleObject&, const int& id, void*, ResourceData*& data, bool& owned) override
    {
        // The data belongs to the test, so the caller is told not to take ownership. For an id
        // that is not served the function returns false and leaves data untouched.
        owned = false;
        if (id == M::RESOURCE_ID_GEOMETRY) data = &m_scene;
        else if (id == M::RESOURCE_ID_GEOMETRY_PROPERTIES) data = &m_properties;
        else if (id == M::RESOURCE_ID_LITE_MANAGER) data = &m_manager;
        else return false;
        return true;
    }

private:
    ResourceData& m_scene;
    ResourceData& m_properties;
    ResourceBundleManager& m_manager;
};

// The level is read from a property for each sub-object instead of from one attribute. The two
// entries share everything up to the geometry stage and part at the surface stage, where the level
// enters the key.
TEST_F(GeometryPackSurfaceTest, OneMeshOfTwoSubObjectsAtTwoLevelsGivesTwoSurfacePieces)
{
    // One cube placed by two scene items, each with its own level property.
    ModuleGeometry::add_global_property_name("level");
    auto cube = std::make_unique<PolyMesh>();
    make_cube(*cube);
    // The reference stays usable after the release below, because the manager's item then holds
    // the mesh.
    const PolyMesh& mesh = *cube;
    ResourceBundleItem* item = manager().add_item("instanced:0", cube.release());
    GeometrySceneInfo info(&manager());
    info.init(2, 2, 0, 0);
    info.set_geometry(item, "g", 0, true, 0);
    // The second slot fetches the item by its key, so both slots name one mesh under one source
    // key.
    info.set_geometry(manager().get_item("instanced:0"), "g", 0, true, 1);
    GeometryPropertyBundle properties(&manager());
    properties.init_arrays(2);
    for (unsigned int i = 0; i < 2; ++i) {
        info.set_item(i, i, GeometrySceneInfo::Matrix(), "item", "/item", true);
        auto p = std::make_unique<PolyMeshProperty>(mesh, PolyMeshProperty::TYPE_CONSTANT, ResourceProperty::INT_32, 1, 1,
                                                    0, CoreString("level"), RUzuzTimeSampling(0.0), true);
        auto values = std::make_unique<ResourceProperty>(CoreString("level"));
        values->init(ResourceProperty::INT_32, 1, 1);
        // The levels 1 and 3 both lie below the maximum of 10 set further down, so they arrive in
        // the keys unchanged.
        const int32_t level = i == 0 ? 1 : 3;
        values->set_values(&level);
        ASSERT_TRUE(p->init(0, values.get()));
        // Let go only after init has succeeded; if the assertion fails and the test returns early,
        // the unique_ptr still frees the values.
        values.release();
        auto collection = std::make_unique<GeometryPropertyCollection>();
        collection->set(CoreArray<GeometryProperty*>{p.release()});
        properties.set_property(manager().add_item(CoreString(("levels:" + std::to_string(i)).c_str()), collection.release()), i);
    }
    // Declared after the scene and the properties, so it is destroyed before them and never refers
    // to objects that are gone.
    SceneStages stages(info, properties, manager());
    OfObject& object = make("pack");
    attr(object, "subdivision_mode").set_long(2);
    attr(object, "subdivision_level_mode").set_long(1);
    attr(object, "subdivision_level_property").set_string("level");
    attr(object, "property_driven_max_subdivision").set_long(10);
    const Stages s = build(object, info);
    ASSERT_TRUE(s.surface);
    EXPECT_EQ(key(s.geometry.get(), 0), key(s.geometry.get(), 1));  // one source piece
    const CoreString first = key(s.surface.get(), 0), second = key(s.surface.get(), 1);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.ends_with("01")) << first.get_data();   // raytrace mode 0, level 1
    EXPECT_TRUE(second.ends_with("03")) << second.get_data();
    EXPECT_NE(entry<SdsMesh>(s.surface.get(), 0), entry<SdsMesh>(s.surface.get(), 1));
}

} // namespace
