// The plug-in file loaded by the class factory: the class it declares, its
// icon, its callbacks and module data, what its module constructor sets on
// a new image view object, and what registration does with a text that
// does not decipher and with an application that is not an AppObject.
#include <gtest/gtest.h>

#include <string>

#include "qd_application/app_preferences.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_modules/module_oda.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// These tests load the real plug-in through the class factory and look at what registration leaves
// behind. The key text has to be set on the application before the module is added, because the
// class declaration is deciphered during that call. The factory then yields the class, the class
// yields its callbacks, and an object made from it yields the module and its data. Loading can
// report success while no class appears, so the tests look the class up separately.
const CoreString s_module = CoreString(IMAGE_VIEW_PANEL_FOLDER) + "/image_view_panel.so";

class ImageViewLoadTest : public GuiAppTest {
protected:
    // Returned by reference, so modules added through it stay registered in the fixture's
    // application for the rest of the test.
    OfClassFactory& classes() { return app().get_factory().get_classes(); }
    // Sets the key, adds the module and looks the class up. The result is null when the class did
    // not register, so callers assert on it before going on.
    OfClass* load()
    {
        app().set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        // True here does not prove that the class exists: the test with a wrong key gets true as
        // well.
        EXPECT_TRUE(classes().add_module(s_module));
        return classes().exists("ImageViewPanel");
    }
};

TEST_F(ImageViewLoadTest, RegistersTheClassWithItsIconCallbacksAndPreferences)
{
    OfClass* cls = load();
    ASSERT_NE(cls, nullptr);
    ASSERT_NE(cls->get_icon(), nullptr);
    EXPECT_TRUE(classes().get_dso_exists("image_view_panel.so"));
    EXPECT_EQ(OfClassFactory::get_module_file_name("ImageViewPanel"), "image_view_panel.so");
    for (const char* attr : {"image", "limited_region", "background_color", "background_plate_filename",
                             "background_plate_opacity", "background_plate_fit_mode", "foreground_plate_filename",
                             "foreground_plate_opacity", "foreground_plate_fit_mode", "icon_size", "use_rich_icons"})
        EXPECT_NE(cls->get_attribute(attr), nullptr) << attr;

    // The cast gives null both for a missing table and for a table of another type, so one
    // assertion covers the two.
    const ModuleWidgetCallbacks* table = dynamic_cast<const ModuleWidgetCallbacks*>(cls->get_callbacks_or_null());
    ASSERT_NE(table, nullptr);
    // The callbacks have different signatures; casting them to plain pointers lets one loop check
    // them. A failure prints the index in this order, so "slot 5" means pick_color.
    const void* slots[] = {
        reinterpret_cast<const void*>(table->module_constructor), reinterpret_cast<const void*>(table->create_widget),
        reinterpret_cast<const void*>(table->on_selection_change), reinterpret_cast<const void*>(table->load_settings),
        reinterpret_cast<const void*>(table->save_settings), reinterpret_cast<const void*>(table->pick_color),
        reinterpret_cast<const void*>(table->pick_items), reinterpret_cast<const void*>(table->pick_vertices),
        reinterpret_cast<const void*>(table->raycast), reinterpret_cast<const void*>(table->screen_to_view),
        reinterpret_cast<const void*>(table->on_attribute_change),
        reinterpret_cast<const void*>(table->on_auto_evaluation),
        reinterpret_cast<const void*>(table->on_refresh_evaluation), reinterpret_cast<const void*>(table->can_evaluate),
        reinterpret_cast<const void*>(table->get_sticky_selection), reinterpret_cast<const void*>(table->display_items),
        reinterpret_cast<const void*>(table->create_module_data), reinterpret_cast<const void*>(table->create_module)};
    for (unsigned i = 0; i < sizeof(slots) / sizeof(slots[0]); ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;

    // The heads-up display's seven options under "image_view".
    AppPreferences& preferences = app().get_preferences();
    // Asserted first, so that the options are read only from a category that exists.
    ASSERT_TRUE(preferences.category_exists("image_view"));
    for (const char* option : {"tool_help", "color_information", "primitives_statistics", "zoom", "color_under_mouse",
                               "highlight_object_under_mouse", "current_image_information"})
        EXPECT_TRUE(preferences.get_bool_value("image_view", option)) << option;
}

TEST_F(ImageViewLoadTest, ANewObjectGetsItsGroupsFiltersPresetsValidatorAndModuleData)
{
    ASSERT_NE(load(), nullptr);
    OfObject* object = app().get_factory().add_object("view", "ImageViewPanel");
    ASSERT_NE(object, nullptr);
    ModuleWidget* module = dynamic_cast<ModuleWidget*>(object->get_module());
    ASSERT_NE(module, nullptr);
    const CoreVector<CoreString>& groups = module->get_selection_groups();
    // The count is asserted before indexing, and the entries are then compared by position, so a
    // changed order fails too.
    ASSERT_EQ(groups.get_count(), 2u);
    EXPECT_EQ(groups[0], "global");
    EXPECT_EQ(groups[1], "tools");
    const CoreVector<CoreString>& filters = module->get_item_filters();
    ASSERT_EQ(filters.get_count(), 3u);
    EXPECT_EQ(filters[0], "Image");
    EXPECT_EQ(filters[1], "Layer");
    EXPECT_EQ(filters[2], "SceneItem");
    for (const char* name : {"background_plate_fit_mode", "foreground_plate_fit_mode"}) {
        const OfAttr* attr = object->get_attribute(name);
        ASSERT_NE(attr, nullptr);
        EXPECT_EQ(attr->get_long(0), 0) << name;
        EXPECT_EQ(attr->get_preset_count(), 5u) << name;
    }
    // The class's validator keeps the region at or above zero.
    OfAttr* region = object->get_attribute("limited_region");
    // Index 2 is the third component. Writing -4.0 there must read back as 0.0.
    region->set_double(-4.0, 2);
    EXPECT_EQ(region->get_double(2), 0.0);

    const ModuleOda* data = static_cast<const ModuleOda*>(object->get_module_data());
    ASSERT_NE(data, nullptr);
    // The static_cast above checks no type; this name shows which data class the module created.
    EXPECT_STREQ(data->get_class_info().get_name().get_data(), "OdaImageViewPanel");
    app().get_factory().remove_object(*object);
}

TEST_F(ImageViewLoadTest, ATextThatDoesNotDecipherRegistersNothing)
{
    // Replaces the key that load() would set, which is why this test calls add_module itself.
    app().set_class_definition_key("not the build's key");
    CoreLogCapture log;
    EXPECT_TRUE(classes().add_module(s_module));
    EXPECT_EQ(classes().exists("ImageViewPanel"), nullptr);
    EXPECT_FALSE(app().get_preferences().category_exists("image_view"));
}

// A plain TEST, since the GuiAppTest fixture would supply an application that does have
// preferences.
TEST(ImageViewLoad, AnApplicationThatIsNoAppObjectGetsTheErrorAndNoPreferences)
{
    OfTestApp app;
    app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    CoreLogCapture log;
    ASSERT_TRUE(app.get_factory().get_classes().add_module(s_module));
    // The class is registered even though adding the preferences fails, so that error does not
    // undo the registration.
    EXPECT_NE(app.get_factory().get_classes().exists("ImageViewPanel"), nullptr);
    const std::vector<CoreString> errors = log.get_texts(1);
    // Exactly one error is expected; the assertion also guards the index below.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "ImageView register module failed to add preferences : app is not an AppObject\n");
}

} // namespace
