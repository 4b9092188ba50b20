// The filter kernel plug-in: its class, slots 21, 1, 2, 5 and 6, a
// filter-kernel module per object and no module data.
#include <gtest/gtest.h>

#include <memory>

#include "filter_kernel/filter_kernel_module.h"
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

typedef _ModuleFilterKernelCallbacks_ C;

class FilterKernelTest : public PluginRegistrationTest {};

// The class name is passed along so that the fixture can name the class it expects to be missing.
TEST_F(FilterKernelTest, ARefusedClassTextAppendsNothingAndIsLogged) { expect_a_refused_text_registers_nothing("FilterKernel"); }

TEST_F(FilterKernelTest, TheClassIsAppendedAfterWhatTheVectorHeldWithItsIcon)
{
    expect_appended_with_icon("FilterKernel", get_filter_kernel_icon());
}

TEST_F(FilterKernelTest, TheSlotsAreItsOwnAndTheObjectsHaveNoModuleData)
{
    OfClass* cls = registered();
    ASSERT_NE(cls, nullptr);
    // A dynamic_cast to a reference throws std::bad_cast on a mismatch, so a table of another type
    // ends the test here, before any slot is compared.
    const C& table = dynamic_cast<const C&>(cls->get_callbacks());
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_ODA), slot_of(&oda_filter_kernel_new));
    // The create-module slot is expected to hold declare_module; the names of slot and static
    // differ for this one only.
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_MODULE), slot_of(&C::declare_module));
    EXPECT_EQ(get_module_callbacks_slot(table, P::DESTROY_MODULE), slot_of(&C::destroy_module));
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_MODULE_DATA), slot_of(&C::create_module_data));
    EXPECT_EQ(get_module_callbacks_slot(table, P::DESTROY_MODULE_DATA), slot_of(&C::destroy_module_data));

    OfObject* object = app.get_factory().add_object("kernel", "FilterKernel");
    ASSERT_NE(object, nullptr);
    ModuleFilterKernel* module = dynamic_cast<ModuleFilterKernel*>(object->get_module());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->get_object(), object);
    EXPECT_EQ(object->get_module_data(), nullptr);
    // C declares statics named create_module_data and destroy_module_data, which hide the
    // inherited slots, so these two calls reach the statics directly. The slots themselves were
    // compared above.
    EXPECT_EQ(table.create_module_data(*object), nullptr);
    EXPECT_TRUE(table.destroy_module_data(*object, nullptr));
    // Null is passed instead of the object's own module, which therefore stays with the object.
    EXPECT_TRUE(C::destroy_module(*object, app.get_factory(), nullptr));
    // C declares no create_oda of its own, so this call does go through the slot. The caller owns
    // the result, hence the unique_ptr.
    std::unique_ptr<ModuleOda> oda(table.create_oda());
    ASSERT_NE(oda, nullptr);
    EXPECT_TRUE(oda->is_kindof(OdaFilterKernel::class_info()));
}

}  // namespace
