// The override group plug-in: its class on the lookup path class (loaded
// from its plug-in file), slot 21 its own and the module slots inherited,
// and the cache of "overrides".
#include <gtest/gtest.h>

#include <memory>

#include "override_group/override_group_module.h"
#include "qd_modules/module_callback_positions.h"
#include "qd_modules/module_registration_kinds.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "testing/plugin_registration_test.h"

namespace P = ModuleCallbackPosition;

namespace {

// Names the folder the fixture is given for plug-ins, so that the base class can be found when
// this class is registered.
CoreVector<CoreString> base_folder()
{
    CoreVector<CoreString> folders;
    folders.add(QD_BASE_PLUGIN_FOLDER);
    return folders;
}

class OverrideGroupTest : public PluginRegistrationTest {
protected:
    OverrideGroupTest() : PluginRegistrationTest(base_folder()) {}
};

TEST_F(OverrideGroupTest, ARefusedClassTextAppendsNothingAndIsLogged) { expect_a_refused_text_registers_nothing("OverrideGroup"); }

TEST_F(OverrideGroupTest, TheClassIsAppendedAfterWhatTheVectorHeldWithItsIcon)
{
    expect_appended_with_icon("OverrideGroup", get_override_group_icon());
}

TEST_F(OverrideGroupTest, ObjectsGetTheirModulesFromTheInheritedSlots)
{
    OfClass* cls = registered();
    ASSERT_NE(cls, nullptr);
    ASSERT_NE(cls->get_base_class(), nullptr);
    EXPECT_EQ(cls->get_base_class()->get_name(), "LookupPath");
    // The reference form of dynamic_cast throws std::bad_cast on a wrong type, so a table of
    // another kind fails the test here.
    const ModuleObjectCallbacks& table = dynamic_cast<const ModuleObjectCallbacks&>(cls->get_callbacks());
    const ModuleObjectCallbacks& base =
        dynamic_cast<const ModuleObjectCallbacks&>(cls->get_base_class()->get_callbacks());
    // Shows that the class carries a table of the plug-in's own type, not the base class's.
    EXPECT_NE(dynamic_cast<const _ModuleOverrideGroupCallbacks_*>(&table), nullptr);
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_ODA), slot_of(&oda_override_group_new));
    // The base's slot is checked for null first, as two empty slots would compare equal and prove
    // no inheritance.
    for (unsigned int position : {1u, 2u}) {
        EXPECT_NE(get_module_callbacks_slot(base, position), nullptr) << position;
        EXPECT_EQ(get_module_callbacks_slot(table, position), get_module_callbacks_slot(base, position)) << position;
    }

    OfObject* object = app.get_factory().add_object("group", "OverrideGroup");
    ASSERT_NE(object, nullptr);
    ModuleObject* module = object->get_module();
    ASSERT_NE(module, nullptr);
    // The group has no module type of its own: the slots taken from the base class make a lookup
    // path module.
    EXPECT_TRUE(module->is_kindof(ModuleLookupPath::class_info()));
    EXPECT_EQ(module->get_object(), object);
}

TEST_F(OverrideGroupTest, TheCacheStartsEmptyAndReadsTheOverrides)
{
    ASSERT_NE(registered(), nullptr);
    // The function hands out a raw pointer; outside the module system the test must own and free
    // it.
    std::unique_ptr<ModuleOda> made(oda_override_group_new());
    OdaOverrideGroup* oda = dynamic_cast<OdaOverrideGroup*>(made.get());
    ASSERT_NE(oda, nullptr);
    EXPECT_EQ(oda->get_overrides(), "");
    OfObject* object = app.get_factory().add_object("group", "OverrideGroup");
    ASSERT_NE(object, nullptr);
    OfAttr* attr = object->get_attribute(CoreString("overrides"));
    ASSERT_NE(attr, nullptr);
    // The value holds a space and must come back as one string.
    attr->set_string("//ref/a.visible 0");
    // Called directly, without going through the module. The object is checked too, since it is
    // the base class's refresh that records it.
    oda->refresh(*object);
    EXPECT_EQ(oda->get_object(), object);
    EXPECT_EQ(oda->get_overrides(), "//ref/a.visible 0");
}

}  // namespace
