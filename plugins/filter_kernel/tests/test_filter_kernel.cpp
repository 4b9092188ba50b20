// The filter kernel plug-in: its class, slots 21, 1, 2, 5 and 6, a
// filter-kernel module per object and no module data.
#include <gtest/gtest.h>

#include <memory>

#include "filter_kernel/filter_kernel_module.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_modules/module_callback_positions.h"
#include "qd_modules/module_registration_kinds.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace P = ModuleCallbackPosition;

namespace {

template <class F>
ModuleCallbackSlot slot_of(F f)
{
    return reinterpret_cast<ModuleCallbackSlot>(f);
}

typedef _ModuleFilterKernelCallbacks_ C;

class FilterKernelTest : public ::testing::Test {
protected:
    FilterKernelTest() { app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT); }
    ~FilterKernelTest() override { app.get_factory().remove_all_objects(); }
    OfClass* registered()
    {
        on_register_module(app, classes);
        return classes.get_count() == 1 ? classes[0] : nullptr;
    }

    OfTestApp app;
    CoreVector<OfClass*> classes;
};

TEST_F(FilterKernelTest, ARefusedClassTextAppendsNothingAndIsLogged)
{
    app.set_class_definition_key("not the build's key");
    CoreLogCapture logs;
    on_register_module(app, classes);
    EXPECT_EQ(classes.get_count(), 0u);
    EXPECT_EQ(app.get_factory().get_classes().exists("FilterKernel"), nullptr);
    const std::vector<CoreString> errors = logs.get_texts(1);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "FilterKernel: the class factory refused the class definition: nothing registered.\n");
}

TEST_F(FilterKernelTest, TheClassIsAppendedAfterWhatTheVectorHeldWithItsIcon)
{
    OfClass* earlier = app.get_factory().get_classes().add("Earlier", "", 0);
    classes.add(earlier);
    on_register_module(app, classes);
    ASSERT_EQ(classes.get_count(), 2u);
    EXPECT_EQ(classes[0], earlier);
    ASSERT_NE(classes[1], nullptr);
    EXPECT_EQ(classes[1]->get_name(), "FilterKernel");
    EXPECT_EQ(app.get_factory().get_classes().exists("FilterKernel"), classes[1]);
    EXPECT_EQ(classes[1]->get_icon(), &get_filter_kernel_icon());
}

TEST_F(FilterKernelTest, TheSlotsAreItsOwnAndTheObjectsHaveNoModuleData)
{
    OfClass* cls = registered();
    ASSERT_NE(cls, nullptr);
    const C& table = dynamic_cast<const C&>(cls->get_callbacks());
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_ODA), slot_of(&oda_filter_kernel_new));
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
    EXPECT_EQ(table.create_module_data(*object), nullptr);
    EXPECT_TRUE(table.destroy_module_data(*object, nullptr));
    EXPECT_TRUE(C::destroy_module(*object, app.get_factory(), nullptr));
    std::unique_ptr<ModuleOda> oda(table.create_oda());
    ASSERT_NE(oda, nullptr);
    EXPECT_TRUE(oda->is_kindof(OdaFilterKernel::class_info()));
}

}  // namespace
