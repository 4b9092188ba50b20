// What the attribute editor asks of modules: a module's own editor widget
// for a row of attributes, and a scene item's kinematic path.
#include <gtest/gtest.h>

#include "qd_base/core_vector.h"
#include "qd_modules/module_object.h"
#include "qd_modules/module_scene_item.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// The widget type is the GUI library's; these tests only pass its address on.
GuiWidget& fake_widget(const int& which)
{
    alignas(64) static unsigned char storage[2][64];
    return *reinterpret_cast<GuiWidget*>(storage[which]);
}

// A module with a scripted widget that records what it was asked for.
class CustomUiModule : public ModuleObject {
public:
    GuiWidget* declare_custom_ui(const CoreVector<OfAttr*>& attrs, GuiWidget& parent, void* data) override
    {
        asked_attrs = attrs.get_count();
        asked_parent = &parent;
        asked_data = data;
        return widget;
    }
    GuiWidget* widget = nullptr;
    unsigned int asked_attrs = 0;
    GuiWidget* asked_parent = nullptr;
    void* asked_data = nullptr;
};

} // namespace

TEST(ModuleEditorHooks, TheBaseOffersNoWidgetAndAModuleItsOwn)
{
    ModuleObject plain;
    CoreVector<OfAttr*> attrs;
    EXPECT_EQ(plain.declare_custom_ui(attrs, fake_widget(0), nullptr), nullptr);

    CustomUiModule custom;
    custom.widget = &fake_widget(1);
    attrs.add(nullptr);
    attrs.add(nullptr);
    int data = 0;
    ModuleObject& module = custom;
    EXPECT_EQ(module.declare_custom_ui(attrs, fake_widget(0), &data), &fake_widget(1));
    EXPECT_EQ(custom.asked_attrs, 2u);
    EXPECT_EQ(custom.asked_parent, &fake_widget(0));
    EXPECT_EQ(custom.asked_data, &data);
}

TEST(ModuleEditorHooks, KinematicFullNamesFollowTheParentsFromTheTop)
{
    OfTestApp app;
    register_module_test_classes(app.get_factory().get_classes());
    auto item = [&](const char* name) {
        OfObject* object = app.get_factory().add_object(name, "SceneItem");
        return object ? dynamic_cast<ModuleSceneItem*>(object->get_module()) : nullptr;
    };
    ModuleSceneItem* arm = item("arm");
    ModuleSceneItem* hand = item("hand");
    ModuleSceneItem* finger = item("finger");
    ASSERT_TRUE(arm && hand && finger);
    EXPECT_EQ(arm->get_kinematic_full_name(), CoreString("/arm"));
    hand->set_parent(arm);
    finger->set_parent(hand);
    EXPECT_EQ(finger->get_kinematic_full_name(), CoreString("/arm/hand/finger"));
    EXPECT_EQ(hand->get_kinematic_full_name(), CoreString("/arm/hand"));
    // A chain that loops stops before the item met twice instead of running on.
    arm->set_parent(finger);
    EXPECT_EQ(finger->get_kinematic_full_name(), CoreString("/arm/hand/finger"));
    EXPECT_EQ(arm->get_kinematic_full_name(), CoreString("/hand/finger/arm"));
    // An item without an object has an empty name of its own.
    ModuleSceneItem loose;
    loose.set_parent(hand);
    arm->set_parent(nullptr);
    EXPECT_EQ(loose.get_kinematic_full_name(), CoreString("/arm/hand/"));
}
