// The lookup path plug-in: its class, slots 21, 1 and 2, a lookup-path
// module bound to its object, and the cache of "paths".
#include <gtest/gtest.h>

#include <memory>

#include "lookup_path/lookup_path_module.h"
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

typedef _ModuleLookupPathCallbacks_ C;

class LookupPathTest : public PluginRegistrationTest {};

TEST_F(LookupPathTest, ARefusedClassTextAppendsNothingAndIsLogged) { expect_a_refused_text_registers_nothing("LookupPath"); }

TEST_F(LookupPathTest, TheClassIsAppendedAfterWhatTheVectorHeldWithItsIcon)
{
    expect_appended_with_icon("LookupPath", get_lookup_path_icon());
}

TEST_F(LookupPathTest, TheSlotsAreItsOwnAndAnObjectGetsABoundLookupPathModule)
{
    OfClass* cls = registered();
    ASSERT_NE(cls, nullptr);
    // The cast to a reference throws, and so fails the test, if the class carries a table of
    // another type.
    const C& table = dynamic_cast<const C&>(cls->get_callbacks());
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_ODA), slot_of(&oda_lookup_path_new));
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_MODULE), slot_of(&C::declare_module));
    EXPECT_EQ(get_module_callbacks_slot(table, P::DESTROY_MODULE), slot_of(&C::destroy_module));
    // Positions the plug-in leaves alone; a stray assignment to any of them would show as a
    // non-null slot.
    for (unsigned int position : {3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 26u, 27u})
        EXPECT_EQ(get_module_callbacks_slot(table, position), nullptr) << position;

    OfObject* object = app.get_factory().add_object("paths", "LookupPath");
    ASSERT_NE(object, nullptr);
    // The dynamic_cast checks the module's type as well as its presence.
    ModuleLookupPath* module = dynamic_cast<ModuleLookupPath*>(object->get_module());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->get_object(), object);
    // Destroying a null module still reports success; the object's real module is not passed and
    // so stays untouched.
    EXPECT_TRUE(C::destroy_module(*object, app.get_factory(), nullptr));
}

TEST_F(LookupPathTest, TheCacheStartsEmptyAndReadsThePaths)
{
    ASSERT_NE(registered(), nullptr);
    // Made directly by the factory function, so the test owns it and sees it before any refresh.
    std::unique_ptr<ModuleOda> made(oda_lookup_path_new());
    OdaLookupPath* oda = dynamic_cast<OdaLookupPath*>(made.get());
    ASSERT_NE(oda, nullptr);
    // No refresh has run yet, so there is neither text nor object.
    EXPECT_EQ(oda->get_paths(), "");
    EXPECT_EQ(oda->get_object(), nullptr);
    OfObject* object = app.get_factory().add_object("paths", "LookupPath");
    ASSERT_NE(object, nullptr);
    OfAttr* attr = object->get_attribute(CoreString("paths"));
    ASSERT_NE(attr, nullptr);
    attr->set_string("/textures;/work/maps");
    // The cache copies at refresh only, so each change to the attribute is followed by one.
    oda->refresh(*object);
    EXPECT_EQ(oda->get_object(), object);
    EXPECT_EQ(oda->get_paths(), "/textures;/work/maps");
    // An attribute set back to empty must replace the cached text, not leave it.
    attr->set_string("");
    oda->refresh(*object);
    EXPECT_EQ(oda->get_paths(), "");
}

}  // namespace
