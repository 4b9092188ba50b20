// Every GUI plug-in file loaded by the class factory: one class named after
// its library, with its six-size icon, its callbacks table with exactly the
// members of its plug-in set and the others as the base put them, its
// selection groups and cache; a second load refused before registration;
// a refused class text logged with nothing registered; and the class
// descriptors of the widgets with their bases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_img/image_icon.h"
#include "qd_modules/module_callback_positions.h"
#include "qd_modules/module_oda.h"
#include "qd_modules/module_tool.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_group.h"

namespace P = ModuleCallbackPosition;

namespace {

// One row of expectations for a plug-in library. The tests loop over these rows, so a new plug-in
// is covered by adding a row rather than a test.
struct Plugin {
    const char* library;
    const char* class_name;
    bool tool;                          // a tool table, else a widget table
    // Must be exact in both directions: a listed position has to differ from the base table, and
    // an unlisted one has to equal it.
    std::vector<unsigned int> members;  // the positions the plug-in sets
    std::vector<const char*> groups;    // declared by its module constructor
    // For the tool row both texts are empty and go unread, because the widget test moves on to the
    // next row before it looks them up.
    const char* widget_class;           // the descriptor of what create_widget makes ("" none)
    const char* widget_base;
};

const std::vector<Plugin>& plugins()
{
    // A plug-in that starts to set another callback needs that position added to its row. The
    // log_panel row, for example, lists two positions, so a settings callback written by that
    // plug-in would fail the comparison with the base.
    static const std::vector<Plugin> s_plugins = {
        {"log_panel", "LogPanel", false, {P::CREATE_ODA, P::WIDGET_CREATE_WIDGET}, {}, "Log", "GuiTextEdit"},
        {"browser_panel",
         "BrowserPanel",
         false,
         {P::CREATE_ODA, P::MODULE_CONSTRUCTOR, P::WIDGET_CREATE_WIDGET, P::WIDGET_ON_SELECTION_CHANGE,
          P::WIDGET_ON_APPLICATION_CONTEXT_CHANGE, P::WIDGET_LOAD_SETTINGS, P::WIDGET_SAVE_SETTINGS},
         {"global"},
         "GuiBrowser",
         "GuiWidget"},
        {"shelf_board",
         "ShelfBoard",
         false,
         {P::CREATE_ODA, P::WIDGET_CREATE_WIDGET, P::WIDGET_LOAD_SETTINGS, P::WIDGET_SAVE_SETTINGS},
         {},
         "GuiWidget",
         "EventObject"},
        {"resource_view_panel",
         "ResourceViewPanel",
         false,
         {P::CREATE_ODA, P::MODULE_CONSTRUCTOR, P::WIDGET_CREATE_WIDGET, P::WIDGET_ON_SELECTION_CHANGE},
         {"global"},
         "ResourceView",
         "GuiWidget"},
        {"builtin_panels",
         "BuiltinPanels",
         false,
         {P::CREATE_ODA, P::MODULE_CONSTRUCTOR, P::WIDGET_CREATE_WIDGET, P::WIDGET_ON_SELECTION_CHANGE,
          P::WIDGET_LOAD_SETTINGS, P::WIDGET_SAVE_SETTINGS},
         {"global", "tools"},
         "LayoutToolbarWidget",
         "GuiListPanel"},
        {"quick_view_panel",
         "QuickViewPanel",
         false,
         {P::CREATE_ODA, P::MODULE_CONSTRUCTOR, P::WIDGET_CREATE_WIDGET, P::WIDGET_ON_SELECTION_CHANGE,
          P::WIDGET_LOAD_SETTINGS, P::WIDGET_SAVE_SETTINGS, P::WIDGET_ON_AUTO_EVALUATION,
          P::WIDGET_ON_REFRESH_EVALUATION},
         {"global"},
         "GuiWidget",
         "EventObject"},
        {"tools_panel",
         "ToolsPanel",
         false,
         {P::CREATE_ODA, P::MODULE_CONSTRUCTOR, P::WIDGET_CREATE_WIDGET, P::WIDGET_ON_SELECTION_CHANGE},
         {"tools"},
         "GuiWidget",
         "EventObject"},
        {"tool_options_panel",
         "ToolOptionsPanel",
         false,
         {P::CREATE_ODA, P::MODULE_CONSTRUCTOR, P::WIDGET_CREATE_WIDGET, P::WIDGET_ON_SELECTION_CHANGE},
         {"tools"},
         "ToolOptions",
         "GuiWidget"},
        {"tool",
         "Tool",
         true,
         {P::CREATE_ODA, P::CREATE_MODULE, P::DESTROY_MODULE, P::CREATE_MODULE_DATA, P::DESTROY_MODULE_DATA,
          P::TOOL_GET_OPTIONS},
         {},
         "",
         ""},
    };
    return s_plugins;
}

CoreString file_of(const Plugin& plugin)
{
    // The library name serves as both folder and file, so "log_panel" gives
    // "<folder>/log_panel/log_panel.so". The second-load test expects this same spelling inside
    // the warning text.
    return CoreString(QD_PLUGINS_FOLDER) + "/" + plugin.library + "/" + plugin.library + ".so";
}

// Reads a callbacks table as an array of pointers, which works only while the members are
// pointer-sized and lie without gaps. Position 0 is the virtual table pointer, since the type is
// polymorphic, so callback positions begin at 1.
const void* member_at(const OfClassCallbacks& table, const unsigned int& position)
{
    return reinterpret_cast<const void* const*>(&table)[position];
}

class GuiPluginsLoadTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        // The panels' kind, as the host has it before it loads them.
        if (!classes().exists("Widget")) classes().add("Widget", "", OfClass::FLAG_ABSTRACT);
    }
    OfClassFactory& classes() { return app().get_factory().get_classes(); }
    // Loads the plug-in's file and returns the class found under its expected name, or null.
    // Callers assert on the result before they use it.
    OfClass* load(const Plugin& plugin)
    {
        // The key has to be in place before add_module, because the plug-in hands over its
        // enciphered class text while it is being loaded.
        app().set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a pointer cannot do.
        EXPECT_TRUE(classes().add_module(file_of(plugin))) << plugin.library;
        return classes().exists(plugin.class_name);
    }
};

TEST_F(GuiPluginsLoadTest, EachPluginRegistersOneClassNamedAfterItsLibraryWithItsIcon)
{
    for (const Plugin& plugin : plugins()) {
        // Taken again for each row, since the classes of the rows before stay registered in the
        // same factory.
        const unsigned int before = classes().get_count();
        OfClass* cls = load(plugin);
        ASSERT_NE(cls, nullptr) << plugin.library;
        // Exactly one more holds because SetUp has already made "Widget". Without that, the kit's
        // panel registration would add the kind as well and the first panel would raise the count
        // by two.
        EXPECT_EQ(classes().get_count(), before + 1) << plugin.library;
        // The file name is worked out from the class name alone: "LogPanel" has to give
        // "log_panel.so". A class whose name does not follow its library's would fail here.
        EXPECT_EQ(OfClassFactory::get_module_file_name(plugin.class_name), CoreString(plugin.library) + ".so");
        EXPECT_TRUE(classes().get_dso_exists(CoreString(plugin.library) + ".so")) << plugin.library;
        const GuiIcon* icon = cls->get_icon();
        ASSERT_NE(icon, nullptr) << plugin.library;
        // Walks the six icon sizes by casting the index to the enum. Each image must be square,
        // with the side that ImageIcon reports for that size.
        for (int size = 0; size < 6; ++size) {
            const GuiImage* image = icon->get_image(ImageIcon::ImageIconSize(size));
            ASSERT_NE(image, nullptr);
            const int side = ImageIcon::get_image_icon_int_size(ImageIcon::ImageIconSize(size));
            EXPECT_EQ(int(image->get_width()), side) << plugin.library << " " << size;
            EXPECT_EQ(int(image->get_height()), side) << plugin.library << " " << size;
        }
    }
}

TEST_F(GuiPluginsLoadTest, TheTableHoldsThePluginsMembersAndTheBasesElsewhere)
{
    for (const Plugin& plugin : plugins()) {
        OfClass* cls = load(plugin);
        ASSERT_NE(cls, nullptr) << plugin.library;
        const OfClassCallbacks* table = cls->get_callbacks_or_null();
        ASSERT_NE(table, nullptr) << plugin.library;
        // What a table of the same base holds before a plug-in writes its members.
        const ModuleWidgetCallbacks widget_base;
        const ModuleToolCallbacks tool_base;
        // The cast names the common base type, so the conditional yields a reference to one of the
        // two local tables and copies neither.
        const OfClassCallbacks& base = plugin.tool ? static_cast<const OfClassCallbacks&>(tool_base) : widget_base;
        if (plugin.tool) {
            EXPECT_NE(dynamic_cast<const ModuleToolCallbacks*>(table), nullptr) << plugin.library;
        } else {
            EXPECT_NE(dynamic_cast<const ModuleWidgetCallbacks*>(table), nullptr) << plugin.library;
        }
        const unsigned int count = plugin.tool ? P::TOOL_SLOT_COUNT : P::WIDGET_SLOT_COUNT;
        // The slot count is itself a valid position, hence the inclusive bound. For log_panel,
        // CREATE_ODA and WIDGET_CREATE_WIDGET take the first branch and the other widget positions
        // take the second.
        for (unsigned int position = 1; position <= count; ++position) {
            const bool set = std::find(plugin.members.begin(), plugin.members.end(), position) != plugin.members.end();
            if (set) {
                EXPECT_NE(member_at(*table, position), nullptr) << plugin.library << " position " << position;
                // Being non-null is not enough, as the base may put a default of its own at this
                // position. The difference shows that the plug-in wrote its member after the
                // parent's members were taken over.
                EXPECT_NE(member_at(*table, position), member_at(base, position))
                    << plugin.library << " position " << position;
            } else {
                // Compares raw addresses across the library boundary, so it also needs the plug-in
                // and this test to resolve the base's functions to the same ones.
                EXPECT_EQ(member_at(*table, position), member_at(base, position))
                    << plugin.library << " position " << position;
            }
        }
    }
}

TEST_F(GuiPluginsLoadTest, ObjectsGetTheirGroupsCacheAndWidget)
{
    // One window is the parent of the widgets from all rows. It therefore has to outlive the loop,
    // and the deletions are pumped only after it has been destroyed.
    GuiWindow* window = new GuiWindow(app(), 0, 0, 320, 240, "host");  // destroyed below
    for (const Plugin& plugin : plugins()) {
        OfClass* cls = load(plugin);
        ASSERT_NE(cls, nullptr) << plugin.library;
        const ModuleObjectCallbacks* table = dynamic_cast<const ModuleObjectCallbacks*>(cls->get_callbacks_or_null());
        ASSERT_NE(table, nullptr);
        ASSERT_NE(table->create_oda, nullptr);
        // Called straight through the table, without an object. The caller owns what it returns,
        // so it is deleted at once.
        ModuleOda* oda = table->create_oda();
        ASSERT_NE(oda, nullptr) << plugin.library;
        delete oda;
        if (plugin.tool) continue;  // an abstract class: tools derive from it
        OfObject* object = app().get_factory().add_object(CoreString("p_") + plugin.library, plugin.class_name);
        ASSERT_NE(object, nullptr) << plugin.library;
        ModuleWidget* module = dynamic_cast<ModuleWidget*>(object->get_module());
        ASSERT_NE(module, nullptr) << plugin.library;
        std::vector<std::string> groups;
        // Copied into std::string so that the vectors compare by content and not by pointer. Order
        // counts too: builtin_panels must give "global" before "tools".
        for (const CoreString& group : module->get_selection_groups()) groups.push_back(group.get_data());
        EXPECT_EQ(groups, std::vector<std::string>(plugin.groups.begin(), plugin.groups.end())) << plugin.library;
        GuiWidget* widget = module->create_widget(*window);
        ASSERT_NE(widget, nullptr) << plugin.library;
        EXPECT_EQ(widget->get_class_info().get_name(), plugin.widget_class) << plugin.library;
        // Looks the descriptor up by name, separately from the widget just made, so the class has
        // to be registered under that name with its base linked.
        const CoreClassInfo* info = CoreClassInfo::get_class(plugin.widget_class);
        ASSERT_NE(info, nullptr) << plugin.widget_class;
        ASSERT_NE(info->get_base(), nullptr);
        EXPECT_EQ(info->get_base()->get_name(), plugin.widget_base) << plugin.widget_class;
    }
    window->destroy();
    EXPECT_TRUE(pump_deletions());
}

TEST_F(GuiPluginsLoadTest, TheQuickViewRefusesAutomaticEvaluationAndTheSettingsWithoutContentStoreNothing)
{
    GuiWindow* window = new GuiWindow(app(), 0, 0, 320, 240, "host");  // destroyed below
    for (const Plugin& plugin : plugins()) {
        // Only these two rows are wanted here. The library names are plain char pointers, so they
        // are wrapped in std::string to compare their characters.
        if (std::string(plugin.library) != "quick_view_panel" && std::string(plugin.library) != "builtin_panels")
            continue;
        ASSERT_NE(load(plugin), nullptr);
        OfObject* object = app().get_factory().add_object(CoreString("p_") + plugin.library, plugin.class_name);
        ModuleWidget* module = dynamic_cast<ModuleWidget*>(object->get_module());
        ASSERT_NE(module, nullptr);
        ASSERT_NE(module->create_widget(*window), nullptr);
        ParserGroup group{CoreString("settings")};
        // Saving comes first and loading then reads the same group, so the count below covers both
        // calls. The widgets exist but have been given no content, and neither call may leave an
        // entry behind.
        module->save_settings(group);
        module->load_settings(group);
        EXPECT_EQ(group.get_entry_count(), 0u) << plugin.library;
        if (std::string(plugin.library) == "quick_view_panel") {
            EXPECT_FALSE(module->auto_evaluation(true));
            EXPECT_FALSE(module->auto_evaluation(false));
            // Returns nothing to check; the call has only to come back with a widget that shows no
            // content.
            module->refresh_evaluation();
        }
    }
    window->destroy();
    EXPECT_TRUE(pump_deletions());
}

TEST_F(GuiPluginsLoadTest, ASecondLoadIsRefusedBeforeRegistration)
{
    for (const Plugin& plugin : plugins()) {
        ASSERT_NE(load(plugin), nullptr) << plugin.library;
        const unsigned int before = classes().get_count();
        // Starts after the first load, so that messages from the successful load do not count
        // towards the single warning expected below.
        CoreLogCapture logs;
        EXPECT_FALSE(classes().add_module(file_of(plugin))) << plugin.library;
        EXPECT_EQ(classes().get_count(), before) << plugin.library;
        // Level 2 selects the warnings, as level 1 selects the errors in the refused-text test.
        const std::vector<CoreString> warnings = logs.get_texts(2);
        ASSERT_EQ(warnings.size(), 1u) << plugin.library;
        EXPECT_EQ(warnings[0],
                  "AddModule: module file '" + file_of(plugin) + "' has already been loaded. Skipping...\n");
    }
}

TEST_F(GuiPluginsLoadTest, ARefusedClassTextRegistersNothingAndIsLogged)
{
    for (const Plugin& plugin : plugins()) {
        // Set directly and not through load(), which would put the right key back. With the wrong
        // key the factory's add() returns null, and the kit's registration gives up before it
        // appends a class.
        app().set_class_definition_key("not the build's key");
        const unsigned int before = classes().get_count();
        CoreLogCapture logs;
        // The file itself still loads, so add_module reports success. Only the class inside it is
        // refused, which the lookup and the count show.
        EXPECT_TRUE(classes().add_module(file_of(plugin))) << plugin.library;
        EXPECT_EQ(classes().exists(plugin.class_name), nullptr) << plugin.library;
        EXPECT_EQ(classes().get_count(), before) << plugin.library;
        const std::vector<CoreString> errors = logs.get_texts(1);
        ASSERT_FALSE(errors.empty()) << plugin.library;
        // The last error is compared because the factory may log its own first. The plug-in's line
        // follows once add() has returned, and begins with the name the plug-in passed, which
        // equals its class name.
        EXPECT_EQ(errors.back(), CoreString(plugin.class_name) +
                                     ": the class factory refused the class definition: nothing registered.\n");
    }
}

}  // namespace
