// The subsample filter plug-in: its class, slots 21, 1 and 2, and a
// subsample-filter module per object.
#include <gtest/gtest.h>

#include <memory>

#include "qd_modules/module_callback_positions.h"
#include "qd_modules/module_registration_kinds.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "testing/plugin_registration_test.h"
#include "subsample_filter/subsample_filter_module.h"

namespace P = ModuleCallbackPosition;

namespace {

typedef _ModuleSubsampleFilterCallbacks_ C;

class SubsampleFilterTest : public PluginRegistrationTest {};

TEST_F(SubsampleFilterTest, ARefusedClassTextAppendsNothingAndIsLogged) { expect_a_refused_text_registers_nothing("SubsampleFilter"); }

TEST_F(SubsampleFilterTest, TheClassIsAppendedAfterWhatTheVectorHeldWithItsIcon)
{
    expect_appended_with_icon("SubsampleFilter", get_subsample_filter_icon());
}

// First compares the table's slots with the plug-in's functions by address, then makes a real
// object to see that the factory goes through them.
TEST_F(SubsampleFilterTest, TheSlotsAreItsOwnAndAnObjectGetsASubsampleFilterModule)
{
    OfClass* cls = registered();
    ASSERT_NE(cls, nullptr);
    // A cast to a reference throws on a table of another type, so no null check follows.
    const C& table = dynamic_cast<const C&>(cls->get_callbacks());
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_ODA), slot_of(&oda_subsample_filter_new));
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_MODULE), slot_of(&C::declare_module));
    EXPECT_EQ(get_module_callbacks_slot(table, P::DESTROY_MODULE), slot_of(&C::destroy_module));
    // Slots that the plug-in does not fill must be null. Positions absent from this list, such as
    // 17, are not checked here.
    for (unsigned int position : {3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 26u, 27u})
        EXPECT_EQ(get_module_callbacks_slot(table, position), nullptr) << position;

    OfObject* object = app.get_factory().add_object("subsample", "SubsampleFilter");
    ASSERT_NE(object, nullptr);
    ModuleSubsampleFilter* module = dynamic_cast<ModuleSubsampleFilter*>(object->get_module());
    ASSERT_NE(module, nullptr);
    // declare_module() binds the module to its object before handing it over.
    EXPECT_EQ(module->get_object(), object);
    // Called with null, this deletes nothing, and the object keeps its own module.
    EXPECT_TRUE(C::destroy_module(*object, app.get_factory(), nullptr));
    // create_oda releases its result to the caller, so the test has to free it.
    std::unique_ptr<ModuleOda> oda(table.create_oda());
    ASSERT_NE(oda, nullptr);
    EXPECT_TRUE(oda->is_kindof(OdaSubsampleFilter::class_info()));
}

}  // namespace
