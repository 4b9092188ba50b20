// The browser plug-in's callbacks on a browser panel object: the global
// selection group, the browser made over the parent's rectangle, the
// selection and the application's context handed to it whatever the group,
// its settings forwarded, and a browser the widget tree destroyed no
// longer reached.
#include <gtest/gtest.h>

#include "browser_panel/browser_panel_module.h"
#include "gui_controls_test_support.h"
#include "qd_application/app_selection.h"
#include "qd_gui/browsers/gui_browser.h"
#include "qd_gui/browsers/gui_browser_spreadsheet.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/fields/gui_search_field.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Registers the plug-in in a test application and prepares a scene with one object to select, a
// panel object, and a host widget for the browser to be made in.
class BrowserPanelTest : public GuiControlsTest {
protected:
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        OfClassFactory& classes = app().get_factory().get_classes();
        // The abstract base has to exist before "Sphere", which is defined on top of it in the
        // next statement.
        ASSERT_NE(classes.add("ProjectItem", "", OfClass::FLAG_ABSTRACT), nullptr);
        ASSERT_NE(classes.add_from_cid("class \"Sphere\" \"ProjectItem\" { }"), nullptr);
        CoreVector<OfClass*> registered;
        on_register_module(app(), registered);
        ASSERT_EQ(registered.get_count(), 1u);
        scene = app().get_factory().get_root().add_context("scene", nullptr);
        ball = scene->add_object("ball", "Sphere", 0, 0);
        panel = app().get_factory().add_object("browser", "BrowserPanel");
        ASSERT_NE(panel, nullptr);
        module = dynamic_cast<ModuleWidget*>(panel->get_module());
        ASSERT_NE(module, nullptr);
        host = new GuiWidget(*window, 12, 20, 360, 260);  // the window owns it
    }
    // Goes through the module, as the application would, so the browser is recorded against the
    // panel and the callbacks can find it. The widget tree owns the result; a test must not delete
    // it.
    GuiBrowser& make_browser()
    {
        GuiWidget* made = module->create_widget(*host);
        GuiBrowser* browser = dynamic_cast<GuiBrowser*>(made);
        EXPECT_NE(browser, nullptr);
        return *browser;
    }
    OfContext* scene = nullptr;
    OfObject* ball = nullptr;
    OfObject* panel = nullptr;
    ModuleWidget* module = nullptr;
    GuiWidget* host = nullptr;
};

TEST_F(BrowserPanelTest, FollowsTheGlobalSelectionGroupOverTheParentsRectangle)
{
    ASSERT_EQ(module->get_selection_groups().get_count(), 1u);
    EXPECT_EQ(module->get_selection_groups()[0], AppSelection::get_global_group_label());
    GuiBrowser& browser = make_browser();
    EXPECT_EQ(browser.get_parent(), host);
    // The same numbers the host was made with in SetUp: the browser takes its parent's position as
    // well as its size.
    EXPECT_EQ((std::vector<int>{browser.get_x(), browser.get_y(), browser.get_width(), browser.get_height()}),
              (std::vector<int>{12, 20, 360, 260}));
    EXPECT_EQ(get_object_browser(*panel), &browser);
}

TEST_F(BrowserPanelTest, TheContextAndTheSelectionReachTheBrowserWhateverTheGroup)
{
    GuiBrowser& browser = make_browser();
    module->on_application_context_change(scene);
    EXPECT_EQ(browser.get_current_context(), scene);
    // Handed on as an automatic change: a running search keeps its context.
    OfContext* other = app().get_factory().get_root().add_context("other", nullptr);
    // Text in the field followed by the select event starts a search. The next context change must
    // then leave the browser on scene, although the same call moved it there a moment ago.
    browser.get_search_field()->get_edit().set_text("ball", true);
    browser.get_search_field()->raise_event(GuiSearchField::s_event_select);
    module->on_application_context_change(other);
    EXPECT_EQ(browser.get_current_context(), scene);
    // An empty text with the same event ends the search, so the selection checks below run on the
    // ordinary contents.
    browser.get_search_field()->get_edit().set_text("", true);
    browser.get_search_field()->raise_event(GuiSearchField::s_event_select);

    ASSERT_NE(browser.get_spreadsheet(), nullptr);
    browser.get_spreadsheet()->widget_update();
    CoreVector<OfItem*> items;
    items.add(static_cast<OfItem*>(ball));
    for (const char* group : {"global", "tools", "anything"}) {
        // Cleared before each group, so that the one selected row found afterwards comes from this
        // pass and not from the one before.
        browser.set_selection(CoreVector<OfItem*>(), false);
        CoreVector<unsigned int> rows;
        browser.get_spreadsheet()->get_selected_rows(rows);
        ASSERT_EQ(rows.get_count(), 0u) << group;
        module->on_selection_change(group, items);
        browser.get_spreadsheet()->get_selected_rows(rows);
        EXPECT_EQ(rows.get_count(), 1u) << group;
    }
}

// Compares the number of entries, not their values: the module must write as many as the browser
// does when asked directly, and as many again after loading them back.
TEST_F(BrowserPanelTest, SettingsGoToTheBrowserAndComeBack)
{
    GuiBrowser& browser = make_browser();
    ParserGroup saved{CoreString("browser")};
    module->save_settings(saved);
    ParserGroup direct{CoreString("browser")};
    browser.save_settings(direct);
    // Without this, two empty groups would satisfy the comparison that follows.
    EXPECT_GT(saved.get_entry_count(), 0u);
    EXPECT_EQ(saved.get_entry_count(), direct.get_entry_count());
    module->load_settings(saved);
    ParserGroup again{CoreString("browser")};
    module->save_settings(again);
    EXPECT_EQ(again.get_entry_count(), saved.get_entry_count());
}

TEST_F(BrowserPanelTest, ABrowserTheTreeDestroyedIsNoLongerReached)
{
    GuiBrowser& browser = make_browser();
    browser.destroy();
    // destroy alone is not relied on to free the browser: the pending deletions are run first, and
    // the registry is asked after that.
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(get_object_browser(*panel), nullptr);
    // Each callback finds no browser and does nothing (AddressSanitizer).
    module->on_application_context_change(scene);
    module->on_selection_change("global", CoreVector<OfItem*>());
    ParserGroup group{CoreString("browser")};
    module->save_settings(group);
    module->load_settings(group);
    // save_settings wrote nothing, not even an empty entry, as there was no browser to ask.
    EXPECT_EQ(group.get_entry_count(), 0u);
}

}  // namespace

namespace {

TEST_F(BrowserPanelTest, DocksDrawsAndCloses)
{
    show();
    GuiBrowser& browser = make_browser();
    module->on_application_context_change(scene);
    browser.show();
    const GuiTestCapture shot = capture("browser_panel");
    // The browser covers its parent's rectangle: its pixels differ from the
    // window's own background outside it.
    const uint32_t outside = shot.at(4, 4);
    int differing = 0;
    // Samples every fourth pixel inside the host, which spans x 12 to 371 and y 20 to 279: 85
    // columns by 60 rows, or 5100 points. More than 100 must differ, a low bar that leaves room
    // for areas drawn in the background colour.
    for (int x = 20; x < 360; x += 4)
        for (int y = 30; y < 270; y += 4) differing += shot.at(x, y) != outside;
    EXPECT_GT(differing, 100);
    browser.destroy();
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(get_object_browser(*panel), nullptr);
}

}  // namespace
