// The resource dispatch: the ids it leaves to the module system give null,
// each stage fetches its inputs in its order (through the module, or in
// override mode through the override's copy), and the structure of an
// undisplaced object fetches no displacement stage.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "geometry_pack_test_support.h"
#include "qd_modules/module_displacement.h"
#include "qd_modules/module_geometry_override.h"
#include "recording_stage_source.h"

namespace {

typedef ModuleGeometryPack M;
typedef _ModuleGeometryPackCallbacks_ C;

// The module system's own stages, answered by the source.
const std::set<int> s_system = {M::RESOURCE_ID_LITE_MANAGER, M::RESOURCE_ID_GEOMETRY, M::RESOURCE_ID_GEOMETRY_ANIMATED,
                                M::RESOURCE_ID_GEOMETRY_DEFORMED, M::RESOURCE_ID_GEOMETRY_PROPERTIES};

struct Fetches {
    int id;
    std::vector<int> inputs;
};

// Each stage's inputs in the order it fetches them.
const std::vector<Fetches>& fetch_table()
{
    static const std::vector<Fetches> s_table = {
        {M::RESOURCE_ID_FUR, {M::RESOURCE_ID_GEOMETRY}},
        {M::RESOURCE_ID_FUR_DEFORMED, {M::RESOURCE_ID_GEOMETRY_DEFORMED}},
        {M::RESOURCE_ID_SURFACE_TOPOLOGY, {M::RESOURCE_ID_FUR, M::RESOURCE_ID_GEOMETRY}},
        {M::RESOURCE_ID_SURFACE_MAPS, {M::RESOURCE_ID_FUR, M::RESOURCE_ID_SURFACE_TOPOLOGY, M::RESOURCE_ID_GEOMETRY}},
        {M::RESOURCE_ID_SURFACE_GEOMETRY, {M::RESOURCE_ID_FUR, M::RESOURCE_ID_SURFACE_TOPOLOGY, M::RESOURCE_ID_GEOMETRY}},
        {M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED,
         {M::RESOURCE_ID_FUR_DEFORMED, M::RESOURCE_ID_SURFACE_TOPOLOGY, M::RESOURCE_ID_SURFACE_GEOMETRY,
          M::RESOURCE_ID_GEOMETRY, M::RESOURCE_ID_GEOMETRY_DEFORMED}},
        {M::RESOURCE_ID_SURFACE,
         {M::RESOURCE_ID_SURFACE_GEOMETRY, M::RESOURCE_ID_SURFACE_MAPS, M::RESOURCE_ID_SURFACE_TOPOLOGY, M::RESOURCE_ID_FUR,
          M::RESOURCE_ID_GEOMETRY}},
        {M::RESOURCE_ID_SURFACE_DEFORMED,
         {M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED, M::RESOURCE_ID_SURFACE_MAPS, M::RESOURCE_ID_SURFACE_TOPOLOGY,
          M::RESOURCE_ID_SURFACE, M::RESOURCE_ID_FUR_DEFORMED, M::RESOURCE_ID_GEOMETRY, M::RESOURCE_ID_GEOMETRY_DEFORMED}},
        {M::RESOURCE_ID_TESSELLATION_TOPOLOGY, {M::RESOURCE_ID_SURFACE_TOPOLOGY, M::RESOURCE_ID_GEOMETRY_ANIMATED}},
        {M::RESOURCE_ID_TESSELLATION_MAPS, {M::RESOURCE_ID_TESSELLATION_TOPOLOGY, M::RESOURCE_ID_SURFACE_MAPS}},
        {M::RESOURCE_ID_TESSELLATION_GEOMETRY, {M::RESOURCE_ID_TESSELLATION_TOPOLOGY, M::RESOURCE_ID_SURFACE_GEOMETRY}},
        {M::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED,
         {M::RESOURCE_ID_TESSELLATION_TOPOLOGY, M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED,
          M::RESOURCE_ID_TESSELLATION_GEOMETRY, M::RESOURCE_ID_GEOMETRY, M::RESOURCE_ID_GEOMETRY_DEFORMED}},
        {M::RESOURCE_ID_TESSELLATION,
         {M::RESOURCE_ID_TESSELLATION_GEOMETRY, M::RESOURCE_ID_TESSELLATION_MAPS, M::RESOURCE_ID_FUR}},
        {M::RESOURCE_ID_TESSELLATION_DEFORMED,
         {M::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED, M::RESOURCE_ID_TESSELLATION_MAPS, M::RESOURCE_ID_FUR_DEFORMED,
          M::RESOURCE_ID_TESSELLATION, M::RESOURCE_ID_GEOMETRY, M::RESOURCE_ID_GEOMETRY_DEFORMED}},
        {M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY, {M::RESOURCE_ID_TESSELLATION_DEFORMED}},
        {M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT,
         {M::RESOURCE_ID_TESSELLATION, M::RESOURCE_ID_TESSELLATION_DEFORMED, M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY,
          M::RESOURCE_ID_GEOMETRY, M::RESOURCE_ID_GEOMETRY_DEFORMED}},
        {M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK,
         {M::RESOURCE_ID_TESSELLATION, M::RESOURCE_ID_TESSELLATION_DEFORMED, M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY,
          M::RESOURCE_ID_GEOMETRY, M::RESOURCE_ID_GEOMETRY_DEFORMED}},
        {M::RESOURCE_ID_SURFACE_PROPERTIES,
         {M::RESOURCE_ID_GEOMETRY_PROPERTIES, M::RESOURCE_ID_GEOMETRY, M::RESOURCE_ID_GEOMETRY_DEFORMED,
          M::RESOURCE_ID_SURFACE}},
        {M::RESOURCE_ID_TESSELLATION_PROPERTIES,
         {M::RESOURCE_ID_SURFACE_PROPERTIES, M::RESOURCE_ID_GEOMETRY, M::RESOURCE_ID_GEOMETRY_DEFORMED,
          M::RESOURCE_ID_TESSELLATION}},
    };
    return s_table;
}

// The requests but the lite manager's, which the builders fetch themselves
// from the module.
std::vector<int> inputs_of(RecordingStageSource& source)
{
    std::vector<int> out;
    for (const int id : source.take_requests())
        if (id != M::RESOURCE_ID_LITE_MANAGER) out.push_back(id);
    return out;
}

class GeometryPackDispatchTest : public GeometryPackAppTest {
protected:
    // A pack whose stages are each built on their own: the source then sees
    // every fetch (a shared id would be asked as the id serving it).
    OfObject& make_unshared(const char* name)
    {
        OfObject& object = make(name);
        for (const int id : {M::RESOURCE_ID_GEOMETRY_ANIMATED, M::RESOURCE_ID_GEOMETRY_DEFORMED,
                             M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT, M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK})
            module(object).set_resource_deps(id, CoreArray<int>());
        return object;
    }
};

TEST_F(GeometryPackDispatchTest, TheModuleSystemsOwnStagesAndUnknownIdsGiveNull)
{
    RecordingStageSource source(s_system);
    OfObject& object = make("pack");
    for (const int id : {static_cast<int>(M::RESOURCE_ID_LITE_MANAGER), static_cast<int>(M::RESOURCE_ID_GEOMETRY),
                         static_cast<int>(M::RESOURCE_ID_GEOMETRY_ANIMATED),
                         static_cast<int>(M::RESOURCE_ID_GEOMETRY_DEFORMED),
                         static_cast<int>(M::RESOURCE_ID_GEOMETRY_PROPERTIES), 0, 26, -1, 65536 + M::RESOURCE_ID_FUR}) {
        EXPECT_EQ(C::create_resource(object, id, nullptr), nullptr) << id;
        EXPECT_TRUE(source.take_requests().empty()) << id;  // nothing fetched
    }
}

TEST_F(GeometryPackDispatchTest, EachStageFetchesItsInputsInItsOrder)
{
    for (const Fetches& f : fetch_table()) {
        SCOPED_TRACE("stage " + std::to_string(f.id));
        // Each input is answered, so that the fetches stop at the stage's own.
        RecordingStageSource source([] {
            std::set<int> all;
            for (int id = 1; id <= static_cast<int>(M::RESOURCE_ID_COUNT); ++id) all.insert(id);
            return all;
        }());
        OfObject& object = make_unshared("pack");
        // The source's inputs are no stages the builders take: nothing is built.
        EXPECT_EQ(C::create_resource(object, f.id, nullptr), nullptr);
        EXPECT_EQ(inputs_of(source), f.inputs);
        app.get_factory().remove_object(object);
    }
}

TEST_F(GeometryPackDispatchTest, TheStructureFetchesTheDisplacedShellsOnlyForADisplacedObject)
{
    std::set<int> all;
    for (int id = 1; id <= static_cast<int>(M::RESOURCE_ID_COUNT); ++id) all.insert(id);
    RecordingStageSource source(all);
    OfObject& object = make_unshared("pack");
    const std::vector<int> plain = {M::RESOURCE_ID_TESSELLATION, M::RESOURCE_ID_TESSELLATION_DEFORMED,
                                    M::RESOURCE_ID_GEOMETRY, M::RESOURCE_ID_GEOMETRY_DEFORMED};
    C::create_resource(object, M::RESOURCE_ID_GAS, nullptr);
    EXPECT_EQ(source.take_requests(), plain);

    ModuleDisplacement displacement;
    module(object).set_displacements(CoreArray<ModuleDisplacement*>{&displacement});
    C::create_resource(object, M::RESOURCE_ID_GAS, nullptr);
    // The inputs built before are kept: only the shells are new.
    EXPECT_EQ(source.take_requests(), (std::vector<int>{M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT,
                                                        M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK}));

    // A displacement switched off, or a displacement mode of 0, is no displacement.
    for (const int id : {M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT, M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK})
        module(object).clear_resource(id);
    displacement.set_off(true);
    C::create_resource(object, M::RESOURCE_ID_GAS, nullptr);
    EXPECT_TRUE(source.take_requests().empty());
    displacement.set_off(false);
    attr(object, "displacement_mode").set_long(0);
    C::create_resource(object, M::RESOURCE_ID_GAS, nullptr);
    EXPECT_TRUE(source.take_requests().empty());
    // No longer displaced, the pack's shells are the deformed tessellation
    // again, as the class declares them: none of their own is built.
    for (const int id : {M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT, M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK}) {
        CoreArray<OfAttrNameDirtiness> attrs;
        CoreArray<int> deps;
        int shared = -1;
        ASSERT_TRUE(module(object).get_resource_record(id, attrs, deps, shared));
        EXPECT_EQ(shared, M::RESOURCE_ID_TESSELLATION_DEFORMED) << id;
    }
}

// The override slot of the class's table, recording the ids asked of it.
std::vector<int>* s_override_requests = nullptr;
int s_override_top = 0;
ResourceData* recording_override(OfObject& object, const int& id, GeometryResourceOverride& geometry_override,
                                 void* data)
{
    s_override_requests->push_back(id);
    return id == s_override_top ? C::create_resource_override(object, id, geometry_override, data) : nullptr;
}

TEST_F(GeometryPackDispatchTest, InOverrideModeEveryInputComesThroughTheOverride)
{
    auto& table = dynamic_cast<ModuleSceneObjectCallbacks&>(cls->get_callbacks());
    const ModuleSceneObjectCallbacks::CreateResourceOverride kept = table.create_resource_override;
    table.create_resource_override = &recording_override;
    std::vector<int> requests;
    s_override_requests = &requests;
    RecordingStageSource source(s_system);
    OfObject& object = make("pack");
    GeometryResourceOverride geometry_override(object);
    for (const Fetches& f : fetch_table()) {
        SCOPED_TRACE("stage " + std::to_string(f.id));
        requests.clear();
        s_override_top = f.id;
        EXPECT_EQ(module(object).get_resource_override(f.id, geometry_override, nullptr), nullptr);
        std::vector<int> expected = {f.id};
        expected.insert(expected.end(), f.inputs.begin(), f.inputs.end());
        EXPECT_EQ(requests, expected);
        EXPECT_TRUE(inputs_of(source).empty());  // nothing through the module
    }
    // The override's structure fetches its own inputs.
    requests.clear();
    s_override_top = M::RESOURCE_ID_GAS;
    module(object).get_resource_override(M::RESOURCE_ID_GAS, geometry_override, nullptr);
    EXPECT_EQ(requests, std::vector<int>{M::RESOURCE_ID_GAS});
    table.create_resource_override = kept;
    s_override_requests = nullptr;
}

} // namespace
