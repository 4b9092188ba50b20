// The override group plug-in: its class on the lookup path class (loaded
// from its plug-in file), slot 21 its own and the module slots inherited,
// and the cache of "overrides".
#include <gtest/gtest.h>

#include <memory>

#include "override_group/override_group_module.h"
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

CoreVector<CoreString> base_folder()
{
    CoreVector<CoreString> folders;
    folders.add(QD_BASE_PLUGIN_FOLDER);
    return folders;
}

class OverrideGroupTest : public ::testing::Test {
protected:
    OverrideGroupTest() { app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT); }
    ~OverrideGroupTest() override { app.get_factory().remove_all_objects(); }
    OfClass* registered()
    {
        on_register_module(app, classes);
        return classes.get_count() == 1 ? classes[0] : nullptr;
    }

    OfTestApp app{base_folder()};
    CoreVector<OfClass*> classes;
};

TEST_F(OverrideGroupTest, ARefusedClassTextAppendsNothingAndIsLogged)
{
    app.set_class_definition_key("not the build's key");
    CoreLogCapture logs;
    on_register_module(app, classes);
    EXPECT_EQ(classes.get_count(), 0u);
    EXPECT_EQ(app.get_factory().get_classes().exists("OverrideGroup"), nullptr);
    const std::vector<CoreString> errors = logs.get_texts(1);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "OverrideGroup: the class factory refused the class definition: nothing registered.\n");
}

TEST_F(OverrideGroupTest, TheClassIsAppendedAfterWhatTheVectorHeldWithItsIcon)
{
    OfClass* earlier = app.get_factory().get_classes().add("Earlier", "", 0);
    classes.add(earlier);
    on_register_module(app, classes);
    ASSERT_EQ(classes.get_count(), 2u);
    EXPECT_EQ(classes[0], earlier);
    ASSERT_NE(classes[1], nullptr);
    EXPECT_EQ(classes[1]->get_name(), "OverrideGroup");
    EXPECT_EQ(app.get_factory().get_classes().exists("OverrideGroup"), classes[1]);
    EXPECT_EQ(classes[1]->get_icon(), &get_override_group_icon());
}

TEST_F(OverrideGroupTest, ObjectsGetTheirModulesFromTheInheritedSlots)
{
    OfClass* cls = registered();
    ASSERT_NE(cls, nullptr);
    ASSERT_NE(cls->get_base_class(), nullptr);
    EXPECT_EQ(cls->get_base_class()->get_name(), "LookupPath");
    const ModuleObjectCallbacks& table = dynamic_cast<const ModuleObjectCallbacks&>(cls->get_callbacks());
    const ModuleObjectCallbacks& base =
        dynamic_cast<const ModuleObjectCallbacks&>(cls->get_base_class()->get_callbacks());
    EXPECT_NE(dynamic_cast<const _ModuleOverrideGroupCallbacks_*>(&table), nullptr);
    EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_ODA), slot_of(&oda_override_group_new));
    for (unsigned int position : {1u, 2u}) {
        EXPECT_NE(get_module_callbacks_slot(base, position), nullptr) << position;
        EXPECT_EQ(get_module_callbacks_slot(table, position), get_module_callbacks_slot(base, position)) << position;
    }

    OfObject* object = app.get_factory().add_object("group", "OverrideGroup");
    ASSERT_NE(object, nullptr);
    ModuleObject* module = object->get_module();
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(module->is_kindof(ModuleLookupPath::class_info()));
    EXPECT_EQ(module->get_object(), object);
}

TEST_F(OverrideGroupTest, TheCacheStartsEmptyAndReadsTheOverrides)
{
    ASSERT_NE(registered(), nullptr);
    std::unique_ptr<ModuleOda> made(oda_override_group_new());
    OdaOverrideGroup* oda = dynamic_cast<OdaOverrideGroup*>(made.get());
    ASSERT_NE(oda, nullptr);
    EXPECT_EQ(oda->get_overrides(), "");
    OfObject* object = app.get_factory().add_object("group", "OverrideGroup");
    ASSERT_NE(object, nullptr);
    OfAttr* attr = object->get_attribute(CoreString("overrides"));
    ASSERT_NE(attr, nullptr);
    attr->set_string("//ref/a.visible 0");
    oda->refresh(*object);
    EXPECT_EQ(oda->get_object(), object);
    EXPECT_EQ(oda->get_overrides(), "//ref/a.visible 0");
}

}  // namespace
