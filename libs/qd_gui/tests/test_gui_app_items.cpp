// Items opened in widgets: a window of the class that follows the global
// selection is reused, a new one opens by the mouse, the default widget
// comes from the open-with associations, and what opens nothing.
#include <FL/Fl.H>

#include "gui_viewport_test_support.h"
#include "qd_application/app_associations.h"
#include "qd_gui/application/gui_floating_window.h"

namespace {

typedef GuiFloatingWindow F;

class GuiAppItemsTest : public GuiViewportTestBase {
protected:
    TestModuleWidget& module_of(F& f) { return *static_cast<TestModuleWidget*>(f.get_module_widget(0)); }
    GuiViewportWidget& host_of(F& f) { return *static_cast<GuiViewportWidget*>(f.get_viewport_widget(0)); }
    bool has_call(F& f, const std::string& call)
    {
        const std::vector<std::string>& calls = module_of(f).get_calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
};

TEST_F(GuiAppItemsTest, ANewWindowOpensByTheMouseAndAWindowOnTheGlobalSlotIsReused)
{
    ASSERT_TRUE(gui_test_warp_pointer(300, 200));
    F* f = app().open_items_in_widget(" ViewB ", list({meshes[0]}), false, true, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->is_shown());
    EXPECT_EQ(f->get_x(), 320);
    EXPECT_EQ(f->get_y(), 200);
    EXPECT_EQ(f->get_width(), 500);
    EXPECT_EQ(f->get_height(), 500);
    ASSERT_EQ(f->get_widget_count(), 1u);
    EXPECT_TRUE(has_call(*f, "display m1"));
    EXPECT_EQ(names(selection().get_items(group(), global())), " m1");

    // Reused, shown again when hidden, the items selected there.
    f->hide();
    module_of(*f).take_calls();
    EXPECT_EQ(app().open_items_in_widget("ViewB", list({meshes[1], meshes[2]}), false, true, nullptr), f);
    EXPECT_TRUE(f->is_shown());
    EXPECT_TRUE(has_call(*f, "display m2 m3"));
    EXPECT_EQ(names(selection().get_items(group(), global())), " m2 m3");

    // A new window asked for.
    F* g = app().open_items_in_widget("ViewB", list({meshes[0]}), true, false, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(g, f);
    EXPECT_EQ(g->get_x(), 320);
    EXPECT_EQ(g->get_width(), 500);

    // A window on its own slot is passed over.
    host_of(*f).set_active_selection_slot(local());
    host_of(*g).set_active_selection_slot(local());
    F* h = app().open_items_in_widget("ViewB", list({meshes[0]}), false, false, nullptr);
    EXPECT_NE(h, nullptr);
    EXPECT_NE(h, f);
    EXPECT_NE(h, g);

    // Every opening is recorded as asked.
    ASSERT_GE(app().get_open_items_calls().size(), 4u);
    EXPECT_TRUE(app().get_open_items_calls()[2].alt);
}

TEST_F(GuiAppItemsTest, TheDefaultWidgetComesFromTheAssociations)
{
    app().get_associations().add("Mesh", "ViewC", false, true);
    app().get_associations().add("Mesh", "ViewB", true, true);
    F* f = app().open_default_widget(meshes[0], false, true, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->get_module_widget(0)->get_object()->get_class().get_name(), CoreString("ViewB"));
    EXPECT_TRUE(has_call(*f, "display m1"));
    EXPECT_EQ(app().get_open_items_calls().back().class_name, CoreString("ViewB"));
}

TEST_F(GuiAppItemsTest, NothingOpensWithoutAnItemOrAWidgetClass)
{
    const unsigned windows = app().get_top_windows().get_count();
    for (const char* name : {"", "   ", "Nowhere", "Mesh"})
        EXPECT_EQ(app().open_items_in_widget(name, list({meshes[0]}), true, true, nullptr), nullptr) << name;
    EXPECT_EQ(app().open_default_widget(nullptr, true, true, nullptr), nullptr);
    // An item without a default widget class.
    EXPECT_EQ(app().open_default_widget(lights[0], true, true, nullptr), nullptr);
    EXPECT_EQ(app().get_top_windows().get_count(), windows);
}

}  // namespace
