// The physical material module over the object framework: its callbacks
// table by position, configure through the class's member with the nesting
// guard, the subsurface groups, the hint, the flags and the AOV names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "qd_base/testing/core_log_capture.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_pbr_core/ctx_pbr.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_modules/module_physical_material.h"

namespace {

typedef ModulePhysicalMaterialCallbacks Callbacks;

// The byte at which a member of the table sits.
template <class Member>
long offset_in(const Callbacks& table, const Member& member)
{
    // The table has virtual functions, so it is not a standard-layout type and offsetof is only
    // conditionally supported for it. The distance between two addresses in a live table gives the
    // same number.
    return reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&table);
}

// The callbacks are plain function pointers and cannot carry state, so what they see goes into
// globals. The fixture's constructor sets the count back to 0 before each of its tests.
int g_configure_calls = 0;
const PbrRecursionData* g_seen_recursion = nullptr;

// Halves the weight so that a run also shows in the configuration: 1.0 becomes 0.5.
void counting_configure(OfObject&, const CtxEval&, CtxShader&, const PbrRecursionData& recursion, PbrMaterialConfig& config)
{
    ++g_configure_calls;
    g_seen_recursion = &recursion;
    config.m_weight *= 0.5f;
}

// A material whose configure configures itself again.
void self_configure(OfObject& object, const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                    PbrMaterialConfig& config)
{
    // Counted before going deeper, so the total is the number of levels the guard let through.
    ++g_configure_calls;
    static_cast<const ModulePhysicalMaterial*>(object.get_module())->configure(eval, shader, recursion, config);
}

// These stand in for members whose addresses are compared. The pre and post integrate members have
// the same signature, so swapping the two would still compile; separate functions make such a swap
// show.
void other_configure(OfObject&, const CtxEval&, CtxShader&, const PbrRecursionData&, PbrMaterialConfig&) {}
void some_post_integrate(OfObject&, const CtxEval&, CtxShader&, PbrIntegratorOutput&) {}
void some_depths(OfObject&, CtxPbrDepthConstants& depths) { depths.m_diffuse_depth = 3; }
void some_pre_integrate(OfObject&, const CtxEval&, CtxShader&, PbrIntegratorOutput&) {}

class ModulePhysicalMaterialTest : public ::testing::Test {
protected:
    ModulePhysicalMaterialTest() : shader(0, 0) { g_configure_calls = 0; }
    // Objects go while the classes and the tables are still alive, because the function that
    // destroys an object's module is a member of those tables.
    ~ModulePhysicalMaterialTest() override { app.get_factory().remove_all_objects(); }
    OfClassFactory& classes() { return app.get_factory().get_classes(); }

    // A class whose table makes physical material modules.
    OfClass* add_class(const char* name, const char* base, Callbacks& table)
    {
        OfClass* cls = classes().add(name, base, 0);
        // The order matters: the table goes on the class first, then takes the parent's members,
        // and only then gets its own. Members set on a child's table before this call are
        // overwritten by the parent's; a class without a parent keeps them.
        cls->set_callbacks(table);
        table.init_parent_callbacks(*cls);
        // Only a class without a parent needs the module functions set here; a child receives them
        // with its parent's members.
        if (!*base) {
            table.create_module = &ModuleObjectCallbacks::create_module_of<ModulePhysicalMaterial>;
            table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        }
        return cls;
    }
    // Gives null when the object cannot be made or its module is of another kind, so callers check
    // the result before using it.
    const ModulePhysicalMaterial* module_of(const char* name, const char* cls)
    {
        OfObject* object = app.get_factory().add_object(name, cls);
        return object ? dynamic_cast<const ModulePhysicalMaterial*>(object->get_module()) : nullptr;
    }

    // Declared before app and therefore destroyed after it: the classes use these very tables, not
    // copies, as a member set after add_class takes effect.
    Callbacks base_table, child_table;
    OfTestApp app;
    CtxEval eval;
    CtxShader shader;
    PbrRecursionData recursion;
};

TEST(ModulePhysicalMaterialCallbacks, OwnMembersSitAtTheirPositions)
{
    // Six members at positions 41 to 46 end at 47 * 8 = 376 bytes.
    static_assert(sizeof(Callbacks) == 376);
    const Callbacks table;
    struct Case {
        long offset;
        unsigned int position;
    };
    // A position counts slots of 8 bytes, with the virtual table pointer in slot 0: position 41 is
    // byte 328 and position 46 is byte 368.
    for (const Case& c : {Case{offset_in(table, table.pre_integrate), ModuleMaterialPositions::PRE_INTEGRATE},
                          Case{offset_in(table, table.configure), ModuleMaterialPositions::CONFIGURE},
                          Case{offset_in(table, table.post_integrate), ModuleMaterialPositions::POST_INTEGRATE},
                          Case{offset_in(table, table.get_sampling_max_depth), ModuleMaterialPositions::GET_SAMPLING_MAX_DEPTH},
                          Case{offset_in(table, table.pre_deferred_shading_group),
                               ModuleMaterialPositions::PRE_DEFERRED_SHADING_GROUP},
                          Case{offset_in(table, table.get_deferred_shading_data),
                               ModuleMaterialPositions::GET_DEFERRED_SHADING_DATA}})
        EXPECT_EQ(c.offset, 8l * c.position) << c.position;
    // A null member is what configure and the deferred-shading methods take as not set, so a new
    // table has to start that way.
    EXPECT_EQ(table.configure, nullptr);
    EXPECT_EQ(table.get_deferred_shading_data, nullptr);
}

TEST_F(ModulePhysicalMaterialTest, AChildTakesItsParentsMembersThenSetsItsOwn)
{
    // Set before the child class is added, because the child copies its parent's members at that
    // moment and does not follow later changes.
    base_table.configure = &counting_configure;
    base_table.post_integrate = &some_post_integrate;
    base_table.get_sampling_max_depth = &some_depths;
    add_class("PhysicalMaterial", "", base_table);
    add_class("ShadowCatcher", "PhysicalMaterial", child_table);
    EXPECT_EQ(child_table.configure, &counting_configure);
    EXPECT_EQ(child_table.post_integrate, &some_post_integrate);
    EXPECT_EQ(child_table.get_sampling_max_depth, &some_depths);
    // Null on the parent, so null is what the child gets.
    EXPECT_EQ(child_table.pre_integrate, nullptr);
    EXPECT_EQ(child_table.create_module, base_table.create_module);
    child_table.configure = &other_configure;
    child_table.pre_integrate = &some_pre_integrate;
    EXPECT_EQ(base_table.configure, &counting_configure);  // the parent keeps its own
    EXPECT_EQ(base_table.pre_integrate, nullptr);
}

TEST_F(ModulePhysicalMaterialTest, ConfigureRunsTheClassMember)
{
    add_class("PhysicalMaterial", "", base_table);
    const ModulePhysicalMaterial* module = module_of("mat", "PhysicalMaterial");
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(module->is_kindof(ModulePhysicalMaterial::class_info()));
    EXPECT_TRUE(module->is_kindof(ModuleMaterial::class_info()));
    EXPECT_TRUE(module->is_physical_material());

    PbrMaterial material;
    PbrMaterialConfig config;
    config.m_material = &material;
    module->configure(eval, shader, recursion, config);  // no member: nothing
    EXPECT_EQ(g_configure_calls, 0);
    EXPECT_EQ(config.m_weight, 1.0f);

    // The module was made before this member was set. It looks the table up at each call, so the
    // change counts from the next one.
    base_table.configure = &counting_configure;
    module->configure(eval, shader, recursion, config);
    EXPECT_EQ(g_configure_calls, 1);
    EXPECT_EQ(g_seen_recursion, &recursion);
    EXPECT_EQ(config.m_weight, 0.5f);

    // A module without an object configures nothing.
    ModulePhysicalMaterial loose;
    loose.configure(eval, shader, recursion, config);
    EXPECT_EQ(g_configure_calls, 1);
}

TEST_F(ModulePhysicalMaterialTest, AMaterialConfiguringItselfStopsAtTheLimitWithOneMessage)
{
    base_table.configure = &self_configure;
    add_class("PhysicalMaterial", "", base_table);
    OfObject* object = app.get_factory().add_object("loop", "PhysicalMaterial");
    ASSERT_NE(object, nullptr);
    const ModulePhysicalMaterial* module = dynamic_cast<const ModulePhysicalMaterial*>(object->get_module());
    ASSERT_NE(module, nullptr);
    // Starts after the object exists, so that the one entry expected below comes from configure.
    CoreLogCapture log(3);
    PbrMaterialConfig config;
    module->configure(eval, shader, recursion, config);
    // The calls at depths 0 to 31 each run the callback; the one made at depth 32 returns without
    // running it, which leaves 32 counted.
    EXPECT_EQ(g_configure_calls, static_cast<int>(ModulePhysicalMaterial::s_max_nesting));
    ASSERT_EQ(log.get_count(), 1u);
    EXPECT_EQ(log.get_entries()[0].level, 1);
    EXPECT_EQ(log.get_texts()[0], "ModulePhysicalMaterial.configure: the material '" +
                                      object->get_full_name() +
                                      "' nests more than 32 materials deep (does it refer to itself?); the deeper "
                                      "ones add nothing.\n");
    // The next sample stops the same way, silently; the depth was given back.
    module->configure(eval, shader, recursion, config);
    // 32 more make 64. Had the first run left its depth behind, the second would have stopped at
    // once and the count would still be 32.
    EXPECT_EQ(g_configure_calls, 2 * static_cast<int>(ModulePhysicalMaterial::s_max_nesting));
    EXPECT_EQ(log.get_count(), 1u);
}

TEST(ModulePhysicalMaterial, MembersTheMaterialsWriteAndRead)
{
    ModulePhysicalMaterial module;
    EXPECT_EQ(module.get_transparency_hint(), ModulePhysicalMaterial::TRANSPARENCY_NONE);
    EXPECT_EQ(module.get_transparency_amount(), 0.0f);
    EXPECT_EQ(module.get_energy_normalisation_strength(), 0.0);
    EXPECT_TRUE(module.is_energy_conserving());
    // The same bits as the -1 the base class keeps for no group, seen as unsigned.
    EXPECT_EQ(module.get_sss_group_id(), ~0u);
    module.set_transparency_hint(ModulePhysicalMaterial::TRANSPARENCY_SHADOW_CATCHER);
    module.set_transparency_amount(1.0f);
    // No object is bound to this module, so no attribute is read over the value set here.
    module.set_energy_normalisation_strength(0.75);
    module.set_energy_conserving(false);
    module.set_sss_group_id(4);
    EXPECT_EQ(module.get_transparency_hint(), 17);
    EXPECT_EQ(module.get_transparency_amount(), 1.0f);
    EXPECT_EQ(module.get_energy_normalisation_strength(), 0.75);
    EXPECT_FALSE(module.is_energy_conserving());
    EXPECT_EQ(module.get_sss_group_id(), 4u);
    EXPECT_EQ(module.get_subsurface_group_id(), 4);  // what the subsurface lobes compare

    // Compared with plain numbers so that renumbering the enum fails here.
    EXPECT_EQ(ModulePhysicalMaterial::TRANSPARENCY_UNKNOWN, -1);
    EXPECT_EQ(ModulePhysicalMaterial::TRANSPARENCY_TRANSMISSION, 2);
    const uint64_t deferred = ModulePhysicalMaterial::s_deferred_flag;
    const uint64_t black_hole = ModulePhysicalMaterial::s_black_hole_flag;
    EXPECT_NE(deferred, 0u);
    EXPECT_NE(black_hole, 0u);
    EXPECT_EQ(deferred & black_hole, 0u);
    // x & (x - 1) clears the lowest set bit and leaves 0 only for a single one: 8 & 7 is 0, but 12
    // & 11 is 8.
    EXPECT_EQ(deferred & (deferred - 1), 0u);  // one bit each
    module.add_flags(black_hole);
    module.add_flags(deferred);
    // Equality also shows that the second add_flags kept the first flag and that a new module
    // starts with none.
    EXPECT_EQ(module.get_flags(), deferred | black_hole);
}

TEST(ModulePhysicalMaterial, FortyFiveDistinctAovLayers)
{
    // A set drops duplicates, so it reaches 45 entries only if no two names are alike.
    std::set<std::string> names;
    for (unsigned int i = 0; i < ModulePhysicalMaterial::s_aov_count; ++i) {
        // Stops the test at a null entry, since building a std::string from a null pointer below
        // is undefined behaviour.
        ASSERT_NE(ModulePhysicalMaterial::s_aov_names[i], nullptr) << i;
        ASSERT_NE(ModulePhysicalMaterial::s_aov_descs[i], nullptr) << i;
        EXPECT_NE(std::string(ModulePhysicalMaterial::s_aov_descs[i]), "") << i;
        names.insert(ModulePhysicalMaterial::s_aov_names[i]);
    }
    EXPECT_EQ(names.size(), 45u);
    EXPECT_EQ(names.count(""), 0u);
}

TEST(ModulePhysicalMaterial, SssGroupIdsAreStableAndListedInFirstRegisteredOrder)
{
    // Other tests of the program may have registered names before.
    CoreVector<CoreString> before;
    // The registry lasts as long as the process and cannot be emptied, so the checks use
    // differences from this state and not fixed ids.
    ModulePhysicalMaterial::get_global_sss_group_names(before);
    const uint32_t skin = ModulePhysicalMaterial::register_sss_group("order_skin");
    const uint32_t wax = ModulePhysicalMaterial::register_sss_group("order_wax");
    // If order_skin gets 5, order_wax gets 6 and order_marble 7; the repeated registrations in
    // between use up no id.
    EXPECT_EQ(wax, skin + 1);
    EXPECT_EQ(ModulePhysicalMaterial::register_sss_group("order_skin"), skin);
    const uint32_t marble = ModulePhysicalMaterial::register_sss_group("order_marble");
    EXPECT_EQ(marble, wax + 1);
    EXPECT_EQ(ModulePhysicalMaterial::register_sss_group("order_wax"), wax);

    CoreVector<CoreString> names;
    // Must be gone after the call; if it stayed, the count would be one too high and each name
    // would sit one place past its id.
    names.add("left over");
    ModulePhysicalMaterial::get_global_sss_group_names(names);
    // Five registrations but three new names. An assertion, because the lines after it index the
    // vector by id.
    ASSERT_EQ(names.get_count(), before.get_count() + 3);
    EXPECT_EQ(names[skin], "order_skin");
    EXPECT_EQ(names[wax], "order_wax");
    EXPECT_EQ(names[marble], "order_marble");
}

} // namespace
