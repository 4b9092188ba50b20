// The acceleration structure and the queries: what the structure is built
// from (plain or displaced, the displacement list, the per-item flags),
// the displacement keys, the motion choice and the stamped values of the
// ray tests, the frustum test's current module, the geometry-override rule
// and the override's keys of its own, whose stages go with it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#define SURFACE_FIXTURE_CLASS_DEFINED_ELSEWHERE
#include "surface_fixture.h"
#include "qd_accel/gas_geometry_pack.h"
#include "qd_displace/displacement_mesh.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_displacement.h"
#include "qd_modules/module_geometry_override.h"
#include "qd_modules/module_stage_source.h"
#include "qd_modules/scene_object_shading.h"
#include "qd_resources/resource_manager.h"

namespace {

// Runs pack queries against a recording structure and checks which traversal they choose and what
// they stamp into the context, then builds displacement stages and the acceleration structure from
// small cube scenes. The query tests swap in a stage source, so no real structure is built or
// traversed and the results are read back from the recorder's statics. The stage tests call the
// builders directly with hand-made bundles, where an empty slot or a null pointer stands for an
// input that is absent. The source must be installed before a query asks for the structure, and
// the bundles and displacements must outlive what is built over them.
typedef ModuleGeometryPack M;
typedef _ModuleGeometryPackCallbacks_ C;

// A structure that records which traversal a query took and what the
// context carried.
class RecordingGas : public GasObject {
public:
    // Each traversal slot gets its own instantiation of one recording function, so the callback
    // that runs identifies the slot the query picked. Two slots swapped in the query code would
    // show up as the wrong enum value.
    RecordingGas()
    {
        set_raytrace_callbacks(&record<STATIC>, &record<MOTION>, &record<NEAREST_STATIC>, &record<NEAREST_MOTION>);
        set_frustum_callback(&frustum);
    }
    RUzuzBbox3<double> get_bbox() const override { return RUzuzBbox3<double>(); }

    enum Call { NONE, STATIC, MOTION, NEAREST_STATIC, NEAREST_MOTION };
    // The callbacks are plain static functions with no user pointer, so results travel through
    // statics. They are per thread: a test has to read them on the thread that ran the query, and
    // a value stays until the next query overwrites it.
    static inline thread_local Call s_last = NONE;
    static inline thread_local uint32_t s_value32 = 0;
    static inline thread_local uint64_t s_value64 = 0;
    static inline thread_local uint64_t s_current = 0;

private:
    // Copies the two stamped values out during the traversal, because the test needs what the
    // context held at that moment. It writes no hit, so the context comes back with only the
    // changes the query itself made.
    template <Call call>
    static void record(const GasObject*, const CtxEval&, CtxShader&, GeometryRaytraceCtx& ctx)
    {
        s_last = call;
        s_value32 = ctx.m_instance_value;
        s_value64 = ctx.m_accel_value;
    }
    // Captures the item value while the frustum query is running. After the call the query has put
    // the old value back, so this is the one place where the temporary value can be seen.
    static void frustum(const GasObject*, const CtxEval&, CtxShader&, GeometryFrustumCtx& ctx)
    {
        s_current = ctx.m_item_value;
    }
};

// Supplies the structure stage with a recording one.
class GasSource : public ModuleStageSource {
public:
    // Installing in the constructor and restoring the default source in the destructor ties the
    // replacement to the test's scope. A failed ASSERT returns early and still restores it, so
    // later tests get the ordinary stages.
    GasSource() { install(this); }
    ~GasSource() override { install(&ModuleStagesSource::install_default()); }
    bool supply(ModuleObject& module, const int& id, void* user, ResourceData*& data, bool& owned) override
    {
        // Other stages are passed on unchanged to the default source, so the object behaves
        // normally apart from its structure.
        if (id != M::RESOURCE_ID_GAS) return ModuleStagesSource::install_default().supply(module, id, user, data, owned);
        data = new RecordingGas();
        // Ownership of the new structure passes to the caller here; this class keeps no pointer to
        // it, and a second request would get a second structure.
        owned = true;
        return true;
    }
};

class GeometryPackQueriesTest : public GeometryPackSurfaceTest {
protected:
    // The evaluation context is built from the application's factory, which the base fixture
    // already holds by the time this initialiser runs.
    GeometryPackQueriesTest() : eval(app.get_factory(), 1), shader(0, 0) {}
    CtxEval eval;
    CtxShader shader;
};

TEST_F(GeometryPackQueriesTest, MotionTraversalOnlyWithBothModuleBitsAndTheContextsFlag)
{
    GasSource source;
    OfObject& object = make("pack");
    // The second value needs 41 bits, so a stamp that passed through a 32-bit field would arrive
    // as 0 and fail the comparison below.
    module(object).set_raytrace_values(7u, 1ull << 40);
    struct Case {
        uint32_t flags;
        uint32_t motion;
        RecordingGas::Call all, nearest;
        uint32_t motion_after;
    };
    // Motion traversal needs bits 2 and 4 in the flags and bit 2 in the context's mode. Flags 6
    // with mode 2 has all three and keeps the mode; flags 2 with mode 2 lacks a module bit, so the
    // static traversal runs and the mode is cleared to 0. Flags 4 with mode 1 shows that a nonzero
    // mode without the right bit is cleared as well.
    const Case cases[] = {
        {6u, 2u, RecordingGas::MOTION, RecordingGas::NEAREST_MOTION, 2u},
        {2u, 2u, RecordingGas::STATIC, RecordingGas::NEAREST_STATIC, 0u},
        {4u, 1u, RecordingGas::STATIC, RecordingGas::NEAREST_STATIC, 0u},
        {6u, 0u, RecordingGas::STATIC, RecordingGas::NEAREST_STATIC, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags) + " motion " + std::to_string(c.motion));
        module(object).set_flags(c.flags);
        GeometryRaytraceData data;
        GeometryRaytraceCtx& ctx = data.get_ctx();
        ctx.m_motion_mode = c.motion;
        C::ray_hit(object, eval, shader, ctx);
        // The recorder is not reset between queries, but successive expected values differ
        // throughout the table. A query that never reached a traversal would leave the previous
        // value behind and fail.
        EXPECT_EQ(RecordingGas::s_last, c.all);
        EXPECT_EQ(ctx.m_motion_mode, c.motion_after);
        EXPECT_EQ(RecordingGas::s_value32, 7u);
        EXPECT_EQ(RecordingGas::s_value64, 1ull << 40);
        // The first query may have cleared the mode. Without setting it again, the row with flags
        // 2 and mode 2 would start the nearest query from 0 and prove nothing about the module
        // bits.
        ctx.m_motion_mode = c.motion;
        C::ray_hit_nearest(object, eval, shader, ctx);
        EXPECT_EQ(RecordingGas::s_last, c.nearest);
    }
}

TEST_F(GeometryPackQueriesTest, TheFrustumTestLeavesTheCurrentModuleAsFound)
{
    GasSource source;
    OfObject& object = make("pack");
    GeometryFrustumData data;
    GeometryFrustumCtx& ctx = data.get_ctx();
    // An arbitrary value that is not the module's address, so that the value during the query and
    // the value after it can be told apart.
    ctx.m_item_value = 0x1234u;
    C::frustum_hit(object, eval, shader, ctx);
    EXPECT_EQ(RecordingGas::s_current, reinterpret_cast<uintptr_t>(object.get_module()));
    EXPECT_EQ(ctx.m_item_value, 0x1234u);
}

TEST_F(GeometryPackQueriesTest, AGeometryOverrideOnlyWhereTheInstanceDiffers)
{
    OfObject& object = make("pack");
    ModuleDisplacement own, foreign;
    // Group 0 has a displacement and group 1 has none, which lets the cases below differ from the
    // object in either direction: adding one or taking one away.
    std::vector<ModuleDisplacement*> list = {&own, nullptr};
    module(object).set_displacements(CoreBasicArray<ModuleDisplacement*>(list.data(), 2));
    const auto links = [](std::initializer_list<ModuleDisplacement*> displacements) {
        CoreArray<ShadingGroupLinks> out(static_cast<unsigned int>(displacements.size()));
        unsigned int i = 0;
        for (ModuleDisplacement* d : displacements) out[i++].displacement = d;
        return out;
    };
    // The two markers mean different things: the invalid one leaves the object's own choice for
    // that group in force, while the empty one states that the group has no displacement.
    ModuleDisplacement* const invalid = ShadingGroupLinks::displacement_invalid;
    ModuleDisplacement* const empty = ShadingGroupLinks::displacement_empty;
    struct Case {
        const char* name;
        CoreArray<ShadingGroupLinks> links;
        double scalar;
        bool expected;
    };
    // Links are compared group by group with the list {own, none}. {own, empty} matches both
    // entries, so no override is made; {empty, invalid} takes away group 0's displacement and
    // {invalid, foreign} adds one to group 1, so each needs an override. The scalar is compared as
    // a number, which makes -0.0 equal to 0.
    const Case cases[] = {
        {"no links, 0", links({}), 0.0, false},
        {"no links, -0.0", links({}), -0.0, false},
        {"no links, 0.5", links({}), 0.5, true},
        {"all invalid", links({invalid, invalid}), 0.0, false},
        {"the object's own", links({&own, empty}), 0.0, false},
        {"one foreign", links({invalid, &foreign}), 0.0, true},
        {"the own one removed", links({empty, invalid}), 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeometryOverrideConfig config;
        config.links = c.links;
        config.scalar = c.scalar;
        // The caller owns the returned override, and null is the ordinary answer for an instance
        // that does not differ.
        std::unique_ptr<GeometryOverride> made(C::get_geometry_override(object, config));
        EXPECT_EQ(made != nullptr, c.expected);
        // For a null result the cast gives null too, so the contents are checked only where an
        // override exists.
        if (auto* resource = dynamic_cast<GeometryResourceOverride*>(made.get())) {
            EXPECT_EQ(&resource->get_object(), &object);
            EXPECT_EQ(resource->get_scalar(), c.scalar);
        }
    }
}

TEST_F(GeometryPackQueriesTest, DisplacementKeys)
{
    OfObject& object = make("pack");
    // Reads the topology key and the front shell key afresh on each call, so a comparison before
    // and after an attribute change covers both stages.
    const auto keys = [&] {
        return std::vector<CoreString>{B::displacement_topology_key(object).get_suffix(),
                                       B::displacement_shell_key(object, 0).get_suffix()};
    };
    // The two counts differ, so the number in the key tells which attribute it was read from.
    attr(object, "displacement_adaptive_span_count").set_long(5);
    attr(object, "displacement_uniform_span_count").set_long(9);
    // Off: span count 0 whatever the span attributes hold.
    attr(object, "displacement_mode").set_long(0);
    // The tessellation mode is read from the object, which keeps the expectation independent of
    // that attribute's default.
    EXPECT_EQ(keys()[0], ";displacement_mode=0;displacement_tessellation_mode=" +
                             CoreString(std::to_string(attr(object, "displacement_tessellation_mode").get_long()).c_str()) +
                             ";displacement_span_count=0");
    attr(object, "displacement_mode").set_long(1);
    struct Case {
        int32_t tessellation_mode;
        const char* unused;
        const char* span;
    };
    // The first case sets the uniform count the second one reads.
    for (const Case& c : {Case{1, "displacement_uniform_span_count", "5"}, Case{2, "displacement_adaptive_span_count", "77"}}) {
        SCOPED_TRACE(c.unused);
        // Mode 1 reads the adaptive count, 5, and changing the uniform one to 77 leaves the keys
        // alone. Mode 2 then reads that 77, and changing the adaptive count from 5 to 77 leaves
        // them alone again. An unused attribute in the key would split pieces that are really
        // equal.
        attr(object, "displacement_tessellation_mode").set_long(c.tessellation_mode);
        const std::vector<CoreString> before = keys();
        EXPECT_TRUE(before[0].ends_with(CoreString(";displacement_span_count=") + c.span)) << before[0].get_data();
        attr(object, c.unused).set_long(77);
        EXPECT_EQ(keys(), before);
    }
    // Three different values make a swapped pair of attributes visible in the text. Mode 1,
    // tessellation mode 2 and span count 77 are still in place from the loop above.
    attr(object, "displacement_storage_mode").set_long(1);
    attr(object, "displacement_triangulation_mode").set_long(3);
    attr(object, "displacement_stitching_mode").set_long(2);
    const GeometryPackKey front = B::displacement_shell_key(object, 0);
    const GeometryPackKey back = B::displacement_shell_key(object, 1);
    EXPECT_EQ(front.get_suffix(), ";displacement_mode=1;displacement_storage_mode=1;displacement_tessellation_mode=2;"
                                  "displacement_span_count=77;displacement_triangulation_mode=3;displacement_stitching_mode=2");
    // Both shells are shaped by the same attributes, so their suffixes agree. The stage id in the
    // prefix is what keeps a front piece from being taken for a back piece over the same source.
    EXPECT_EQ(front.get_suffix(), back.get_suffix());
    EXPECT_EQ(front.get_prefix(), "23:");
    EXPECT_EQ(back.get_prefix(), "24:");
}

// Two items of one cube, and a third item of another cube.
std::unique_ptr<GeometrySceneInfo> two_items(ResourceBundleManager& manager, const char* prefix)
{
    // Three items over two geometries make per-item and per-geometry results differ in length, so
    // a mix-up of the two indices shows. The prefix goes into the item keys and has to differ
    // between scenes that share a manager.
    auto info = std::make_unique<GeometrySceneInfo>(&manager);
    info->init(2, 3, 0, 0);
    for (unsigned int g = 0; g < 2; ++g) {
        auto mesh = std::make_unique<PolyMesh>();
        make_cube(*mesh);
        // The mesh is released into the manager's item, so from here on the item owns it and not
        // this function.
        info->set_geometry(manager.add_item(CoreString(prefix) + ":" + CoreString(std::to_string(g).c_str()), mesh.release()),
                           "g", 0, false, g);
    }
    info->set_item(0, 0, GeometrySceneInfo::Matrix(), "a", "/a", true);
    info->set_item(1, 0, GeometrySceneInfo::Matrix(), "b", "/b", true);
    info->set_item(2, 1, GeometrySceneInfo::Matrix(), "c", "/c", true);
    // Grouping comes last because it works from the items set just above.
    info->build_shading_groups();
    return info;
}

TEST_F(GeometryPackQueriesTest, DisplacementFlagsPerItemAndAnEmptyListWithoutTessellation)
{
    const std::unique_ptr<GeometrySceneInfo> info = two_items(manager(), "flags");
    // The second geometry has no deformed tessellation.
    GeometryObjectBundle tessellation(&manager());
    tessellation.init_arrays(2);
    tessellation.set_geometry(manager().get_item("flags:0"), 0);
    tessellation.set_geometry(manager().add_item("flags:none", nullptr), 1);
    // Shells that are not displacement meshes displace nothing.
    const CoreArray<CoreVector<unsigned int>> flags =
        B::geometry_pack_displacement_group_flags(*info, tessellation, *info, *info);
    // One list per item, not per geometry: items 0 and 1 both follow geometry 0, and item 2
    // follows geometry 1, whose item holds no data and so gives an empty list.
    ASSERT_EQ(flags.get_count(), 3u);
    EXPECT_EQ(flags[0].get_count(), 1u);
    EXPECT_EQ(flags[0][0], 0u);
    EXPECT_EQ(flags[1].get_count(), 1u);
    EXPECT_EQ(flags[2].get_count(), 0u);
}

TEST_F(GeometryPackQueriesTest, AnEmptyDeformedTessellationEntryGivesEmptyDisplacementEntries)
{
    const std::unique_ptr<GeometrySceneInfo> info = two_items(manager(), "holes");
    OfObject& object = make("pack");
    attr(object, "displacement_mode").set_long(1);
    // The second geometry's slot holds no item.
    GeometryObjectBundle tessellation(&manager());
    // Only slot 0 is filled below. Unlike an item without data, slot 1 has no item at all, and the
    // builders must test for that before they look at its data.
    tessellation.init_arrays(2);
    tessellation.set_geometry(manager().get_item("holes:0"), 0);
    std::unique_ptr<ResourceData> topology(B::create_displacement_topology(object, &tessellation));
    const auto* topologies = dynamic_cast<const GeometryObjectBundle*>(topology.get());
    ASSERT_NE(topologies, nullptr);
    // The topology has one entry per geometry, while the shells further down have one per item: 2
    // here and 3 there.
    ASSERT_EQ(topologies->get_geometry_count(), 2u);
    EXPECT_NE(dynamic_cast<const DisplacementMeshTopology*>(geometry_pack_entry_data(topologies, 0)), nullptr);
    EXPECT_EQ(topologies->get_geometry_item(1), nullptr);

    ModuleDisplacement displacement;
    displacement.set_bound(RUzuzVec3<double>(0.1, 0.0, 0.0));
    // The list is indexed by shading group, and this scene has one group per item, so three
    // entries give each item a displacement. Item 2 therefore ends up empty because of its missing
    // tessellation and not for lack of a displacement.
    CoreArray<ModuleDisplacement*> list(CoreVector<ModuleDisplacement*>{&displacement, &displacement, &displacement});
    std::unique_ptr<ResourceData> front(B::create_displacement_front(object, info.get(), info.get(), &tessellation,
                                                                     &tessellation, topologies, list));
    const auto* shells = dynamic_cast<const GeometryObjectBundle*>(front.get());
    ASSERT_NE(shells, nullptr);
    ASSERT_EQ(shells->get_geometry_count(), 3u);
    for (const unsigned int k : {0u, 1u})
        EXPECT_NE(dynamic_cast<const DisplacementMesh*>(geometry_pack_entry_data(shells, k)), nullptr) << k;
    EXPECT_EQ(shells->get_geometry_item(2), nullptr);  // the item of the empty geometry
}

// Overrides made and removed one after another: each one's stages go with
// it, from the resource manager and from the lite manager.
TEST_F(GeometryPackQueriesTest, AnOverridesOwnStagesGoWithTheOverride)
{
    OfObject& object = make("pack");
    ResourceManager resources(app);
    app.get_factory().set_resource_manager(&resources);
    // Declared after the resource manager and so destroyed before it: the factory drops its
    // pointer while the manager still exists, also when an ASSERT leaves the test early.
    struct Unset {
        OfObjectFactory& factory;
        ~Unset() { factory.set_resource_manager(nullptr); }
    } unset{app.get_factory()};
    const std::unique_ptr<GeometrySceneInfo> info = scene("released");
    const unsigned int before = resources.get_resource_count();
    for (unsigned int round = 0; round < 3; ++round) {
        SCOPED_TRACE("override " + std::to_string(round));
        CoreString piece;
        {
            // The inner scope ends the override's life before the counts are read again. The
            // topology pointer is borrowed and must not be used past that point.
            GeometryResourceOverride geometry_override(object);
            geometry_override.configure(CoreArray<ShadingGroupLinks>(), 1.0);
            const GeometryObjectBundle* topology = C::create_displacement_topology(geometry_override, info.get());
            ASSERT_NE(topology, nullptr);
            ASSERT_GT(topology->get_geometry_count(), 0u);
            // The key is kept outside the scope, since the bundle it is read from goes together
            // with the override.
            piece = topology->get_geometry_hash_key(0);
            EXPECT_EQ(resources.get_resource_count(), before + 1);
        }
        EXPECT_EQ(resources.get_resource_count(), before);
        ResourceBundleItem* left = manager().get_item(piece);
        EXPECT_EQ(left, nullptr) << piece.get_data();
        // A successful look-up takes a hold of its own. Giving it back keeps a failure in one
        // round from keeping the piece alive into the next.
        if (left) manager().release_item(piece);
    }
}

TEST_F(GeometryPackQueriesTest, GasIsDisplacedOnlyWithBothShellsAndADisplacementInUse)
{
    const std::unique_ptr<GeometrySceneInfo> info = two_items(manager(), "gas");
    OfObject& object = make("pack");
    ModuleDisplacement displacement;
    displacement.set_bound(RUzuzVec3<double>(0.1, 0.1, 0.1));
    // One shading group per item.
    std::vector<ModuleDisplacement*> list = {&displacement, &displacement, &displacement};
    module(object).set_displacements(CoreBasicArray<ModuleDisplacement*>(list.data(), 3));
    for (unsigned int g = 0; g < 3; ++g) module(object).set_shading_group(g, "cube", nullptr);
    struct Case {
        const char* name;
        bool front, back;
        int32_t mode;
        bool with_override;
        bool displaced;
    };
    // Each row but the fourth lacks one condition: a shell, the displacement mode, or a
    // displacement left in force. The last two rows differ only in the override, so the change
    // from displaced to plain comes from its links alone.
    const Case cases[] = {
        {"front only", true, false, 1, false, false},
        {"back only", false, true, 1, false, false},
        {"both, mode 0: null displacements", true, true, 0, false, false},
        {"both, mode 1: the module's", true, true, 1, false, true},
        {"both, mode 1, an override without displacement", true, true, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attr(object, "displacement_mode").set_long(c.mode);
        GeometryResourceOverride geometry_override(object);
        CoreArray<ShadingGroupLinks> links(3);
        // With the empty marker in each group, the override replaces the module's displacements by
        // none. The invalid marker would leave the module's own in force and the last row would
        // stay displaced.
        for (unsigned int g = 0; g < 3; ++g) links[g].displacement = ShadingGroupLinks::displacement_empty;
        geometry_override.configure(links, 0.0);
        std::unique_ptr<ResourceData> gas(B::create_gas(object, info.get(), info.get(), info.get(), info.get(),
                                                        c.front ? info.get() : nullptr, c.back ? info.get() : nullptr,
                                                        c.with_override ? &geometry_override : nullptr));
        const auto* pack = dynamic_cast<const GasGeometryPack*>(gas.get());
        ASSERT_NE(pack, nullptr);
        ASSERT_EQ(pack->get_item_count(), 3u);
        EXPECT_EQ(pack->is_displaced(0), c.displaced);
        EXPECT_EQ(pack->is_displaced(1), c.displaced);
        EXPECT_EQ(pack->is_displaced(2), c.displaced);
    }
    // Leaving out either of these two inputs gives no structure at all, unlike a missing shell,
    // which still gives a plain one.
    EXPECT_EQ(B::create_gas(object, info.get(), nullptr, info.get(), info.get(), nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(B::create_gas(object, info.get(), info.get(), nullptr, info.get(), nullptr, nullptr, nullptr), nullptr);
}

} // namespace
