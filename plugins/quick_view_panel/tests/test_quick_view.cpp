// The quick view: the associated widget of the last object or context,
// made once per widget class in the root context and reused; the own class
// and no association show the empty frame with its label, an unknown class
// leaves the shown widget; the label is hit-tested where it was drawn and
// opens the open-with window; a project reset or the removal of a cached
// object drops its entry, and the next selection makes a fresh widget; the
// destructor takes its objects out of the root context.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <string>
#include <vector>

#include "gui_controls_test_support.h"
#include "gui_modal_script_test_support.h"
#include "qd_application/app_associations.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_open_with_window.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_group.h"
#include "quick_view_panel/quick_view_panel_module.h"
#include "quick_view_panel/quick_view_widget.h"

namespace {

typedef GuiColorScheme C;
namespace E = GuiEvents;

// What the embedded widgets' modules were told, in order.
struct Heard {
    // One line per callback, starting with "create" or with the object's name, so a single
    // comparison checks both content and order.
    std::vector<std::string> calls;
    // Counts widgets created since the last reset; reuse shows as a number that does not grow.
    int made = 0;
};
// The callbacks below capture nothing, so they need a place they can reach without the fixture.
// The record outlives each test and is reset in SetUp.
Heard& heard()
{
    static Heard s_heard;
    return s_heard;
}

// Joins the names with commas in selection order, as in "one,project:/". The items must not be
// null.
std::string names_of(const CoreVector<OfItem*>& items)
{
    std::string out;
    for (const OfItem* item : items) out += std::string(out.empty() ? "" : ",") + item->get_name().get_data();
    return out;
}

// An embedded widget: a plain fill of the selection colour.
class ViewerWidget : public GuiWidget {
public:
    using GuiWidget::GuiWidget;
    void draw(GuiDc& dc) override
    {
        if (GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc)) {
            unsigned char r, g, b;
            get_color(C::GROUP_NORMAL, C::ROLE_SELECTION, r, g, b);
            wdc->draw_rectf(get_x(), get_y(), get_width(), get_height(), r, g, b);
        }
        GuiWidget::draw(dc);
    }
};

// The callbacks of a fake widget module, which write what they are told into heard(). Both
// embedded classes use such a table, and the object's name in each line tells them apart.
class ViewerTable : public ModuleWidgetCallbacks {
public:
    ViewerTable()
    {
        module_constructor = [](OfObject&, ModuleObject* module) {
            ModuleWidget& widget = *dynamic_cast<ModuleWidget*>(module);
            // Two groups, so that one shown selection yields two "selection" lines and a module
            // told of only its first group would be noticed.
            widget.add_selection_group("global");
            widget.add_selection_group("extra");
        };
        create_widget = [](OfObject& object, GuiWidget& parent) -> GuiWidget* {
            ++heard().made;
            heard().calls.push_back(std::string("create ") + object.get_name().get_data());
            // The size differs from the view's on purpose of the checks: the 300 by 200 expected
            // later can only come from the view's resize.
            return new ViewerWidget(parent, 0, 0, 10, 10);  // the parent owns it
        };
        on_selection_change = [](OfObject& object, const CoreString& group, const CoreVector<OfItem*>& items) {
            heard().calls.push_back(std::string(object.get_name().get_data()) + " " + group.get_data() + " " +
                                    names_of(items));
        };
        display_items = [](OfObject& object, const CoreVector<OfItem*>& items) {
            heard().calls.push_back(std::string(object.get_name().get_data()) + " display " + names_of(items));
        };
        load_settings = [](OfObject& object, const ParserGroup& group) {
            heard().calls.push_back(std::string(object.get_name().get_data()) + " settings " +
                                    group.get_name().get_data());
        };
    }
};

class QuickViewTest : public GuiControlsTest {
protected:
    // Sets up two item classes, Thing and Other, and two viewer classes. Thing leads to Viewer;
    // Other and contexts lead to ContextView. Tests thus switch widget class by going from one or
    // two to other.
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        // Needed because the record is static and would still hold the calls of the test before.
        heard() = Heard();
        OfClassFactory& classes = app().get_factory().get_classes();
        for (const char* cid :
             {"class \"Thing\" { }", "class \"Other\" { }", "class \"Viewer\" { }", "class \"ContextView\" { }"})
            ASSERT_NE(classes.add_from_cid(cid), nullptr) << cid;
        classes.get("Viewer")->set_callbacks(m_viewer);
        classes.get("ContextView")->set_callbacks(m_context_view);
        AssociationsData& associations = app().get_associations();
        associations.add("Thing", "Viewer", true);
        associations.add("Other", "ContextView", true);
        associations.add("Context", "ContextView", true);
        one = app().get_factory().add_object("one", "Thing");
        two = app().get_factory().add_object("two", "Thing");
        other = app().get_factory().add_object("other", "Other");
        // The view finds its selection through a viewport among its ancestors, so it is placed
        // inside one rather than directly in the window.
        viewport = new GuiViewportWidget(*window, 0, 0, 400, 300);  // the window owns it
        // The offset 10, 20 differs from zero so that mixing up view and window coordinates would
        // show in the geometry checks.
        view = new QuickViewWidget(*viewport, 10, 20, 300, 200);    // the viewport owns it
    }
    // Keeps the order given, which matters because the last item decides the widget class. Null
    // entries are allowed.
    static CoreVector<OfItem*> items(std::initializer_list<OfItem*> list)
    {
        CoreVector<OfItem*> out;
        for (OfItem* item : list) out.add(item);
        return out;
    }
    // Looks an object up by its full name directly under the project root; null when there is
    // none, which the removal tests rely on.
    OfObject* root_object(const char* name)
    {
        return app().get_factory().object_exists(CoreString("project://") + name);
    }

    ViewerTable m_viewer, m_context_view;
    OfObject* one = nullptr;
    OfObject* two = nullptr;
    OfObject* other = nullptr;
    GuiViewportWidget* viewport = nullptr;
    QuickViewWidget* view = nullptr;
};

TEST_F(QuickViewTest, AContextShowsItsAssociatedWidgetMadeInTheRootContext)
{
    OfItem* root = &app().get_factory().get_root();
    // The object comes first and the context last: ContextView is expected, whereas an object of
    // class Thing would have led to Viewer.
    view->show_item_widget(items({one, root}));
    const QuickViewWidget::OpenedWidget& current = view->get_current();
    ASSERT_NE(current.widget, nullptr);
    ASSERT_NE(current.object, nullptr);
    EXPECT_EQ(current.object->get_class().get_name(), "ContextView");
    EXPECT_EQ(current.object->get_name(), "quick_view_widget_context_view");
    // The lookup by path shows that the object sits in the root context and not merely in the
    // view's hands.
    EXPECT_EQ(root_object("quick_view_widget_context_view"), current.object);
    EXPECT_EQ(current.object->get_state(), 0);
    EXPECT_EQ(current.widget->get_parent(), view);
    EXPECT_TRUE(current.widget->is_shown());
    // The fake widget was made as 0, 0, 10, 10, so these numbers are the view's own box.
    EXPECT_EQ((std::vector<int>{current.widget->get_x(), current.widget->get_y(), current.widget->get_width(),
                                current.widget->get_height()}),
              (std::vector<int>{10, 20, 300, 200}));
    EXPECT_TRUE(view->has_item());
    // Fixes the order a module can count on: widget made, settings loaded, each selection group,
    // then the display call. The full selection is passed, not only the item that chose the class.
    EXPECT_EQ(heard().calls, (std::vector<std::string>{"create quick_view_widget_context_view",
                                                       "quick_view_widget_context_view settings empty",
                                                       "quick_view_widget_context_view global one,project:/",
                                                       "quick_view_widget_context_view extra one,project:/",
                                                       "quick_view_widget_context_view display one,project:/"}));
}

// Runs four selections over two widget classes: one, two, other, one. Only the first and the third
// may create a widget.
TEST_F(QuickViewTest, ItemsOfOneWidgetClassReuseOneWidgetThatOnlyReceivesTheSelection)
{
    view->show_item_widget(items({one}));
    GuiWidget* first = view->get_current().widget;
    // Drops the lines from the first selection, so that a "create" or "settings" line for the
    // second would stand out.
    heard().calls.clear();
    view->show_item_widget(items({two}));
    EXPECT_EQ(view->get_current().widget, first);
    EXPECT_EQ(heard().calls,
              (std::vector<std::string>{"quick_view_widget_viewer global two", "quick_view_widget_viewer extra two",
                                        "quick_view_widget_viewer display two"}));
    // Another class hides the first; back again, the first is shown unchanged.
    view->show_item_widget(items({other}));
    GuiWidget* second = view->get_current().widget;
    EXPECT_NE(second, first);
    EXPECT_FALSE(first->is_shown());
    view->show_item_widget(items({one}));
    EXPECT_EQ(view->get_current().widget, first);
    EXPECT_TRUE(first->is_shown());
    EXPECT_FALSE(second->is_shown());
    // The hidden widget still counts: switching away keeps its entry.
    EXPECT_EQ(view->get_cache_count(), 2u);
    EXPECT_EQ(heard().made, 2);
}

// Goes through the cases in which no widget is made. Each change of an association is expected to
// act at once, which is why events are not pumped here.
TEST_F(QuickViewTest, TheOwnClassNoAssociationAndUnknownClassesAsTheyShould)
{
    // A change of the associations updates the view from the viewport's selection.
    viewport->select_items(items({two}), "global", false);
    view->show_item_widget(items({one}));
    GuiWidget* shown = view->get_current().widget;
    ASSERT_NE(shown, nullptr);
    // An association to a class nobody knows: the shown widget stays.
    app().get_associations().add("Thing", "NoSuchView", true);
    // The class lookup fails before anything is hidden, so both the pointer and the visibility
    // stay.
    EXPECT_EQ(view->get_current().widget, shown);
    EXPECT_TRUE(shown->is_shown());
    // The quick view's own class: the empty frame, never itself inside.
    app().get_associations().add("Thing", "QuickViewPanel", true);
    // Here the current entry is emptied, while the count of 1 below shows that the hidden Viewer
    // stays in the cache.
    EXPECT_EQ(view->get_current().widget, nullptr);
    EXPECT_FALSE(shown->is_shown());
    EXPECT_TRUE(view->has_item());
    EXPECT_EQ(view->get_cache_count(), 1u);
    // A null last item changes nothing; no item at all clears the label.
    view->show_item_widget(items({one, nullptr}));
    EXPECT_TRUE(view->has_item());
    view->show_item_widget(CoreVector<OfItem*>());
    EXPECT_FALSE(view->has_item());
}

TEST_F(QuickViewTest, TheLabelIsDrawnCentredHitTestedWhereDrawnAndOpensTheOpenWithWindow)
{
    // An association to the view's own class is the way to get the label while an item is
    // selected.
    app().get_associations().add("Thing", "QuickViewPanel", true);
    viewport->select_items(items({one}), "global", false);
    show();
    view->show();
    // The box is filled in by draw and stays zero until then, so the test has to wait for a real
    // draw and not just for the selection.
    ASSERT_TRUE(pump_until([&] { return view->has_item() && view->get_label_box()[2] > 0; }));
    const int* box = view->get_label_box();
    int w = 0, h = 0;
    view->get_font().get_text_size(QuickViewWidget::get_label_text(), w, h);
    EXPECT_EQ(box[2], w);
    // With the view at x 10 and 300 wide, a text 120 wide would start at 100. The y below is 20 +
    // 100 = 120, the top of the text.
    EXPECT_EQ(box[0], 10 + (300 - w) / 2);
    EXPECT_EQ(box[1], 20 + 200 / 2);
    EXPECT_EQ(box[3], view->get_font().get_height());
    const GuiTestCapture shot = capture("quick_view_label");
    // The label's frame fill and the view's face around it.
    EXPECT_EQ(shot.at(box[0] + box[2] + 1, box[1] - 2), rgb(view->get_color(C::GROUP_NORMAL, C::ROLE_BACKGROUND)));
    // The left column of the round frame, drawn at x - 2; taken 2 pixels below the text's top to
    // stay off the rounded corner.
    EXPECT_EQ(shot.at(box[0] - 2, box[1] + 2), rgb(view->get_color(C::GROUP_NORMAL, C::ROLE_LIGHT)));
    EXPECT_EQ(shot.at(12, 22), rgb(view->get_color(C::GROUP_NORMAL, C::ROLE_BACKGROUND)));
    keep_shot_on_failure();

    // Hover follows the pointer over the box.
    point(box[0] + 2, box[1] + 2);
    send(*view, E::s_mouse_move);
    EXPECT_TRUE(view->is_hovered());
    // Past the right edge of both the text and its frame, so hover has to end.
    point(box[0] + box[2] + 10, box[1] + 2);
    send(*view, E::s_mouse_move);
    EXPECT_FALSE(view->is_hovered());
    // A press beside it opens nothing.
    send(*view, E::s_mouse_down, FL_BUTTON1);
    EXPECT_FALSE(view->is_pressed());

    // A press over it opens the window for the item; cancelled here.
    GuiOpenWithWindow* opened = nullptr;
    ModalScript script(app(), [&] {
        if (opened) opened->hide();
    });
    script
        .then([&] {
            // The window is made inside the view and not handed out, so it is looked for by type
            // among the top windows.
            for (GuiWindow* top : app().get_top_windows())
                if (GuiOpenWithWindow* found = dynamic_cast<GuiOpenWithWindow*>(top)) opened = found;
            return opened && opened->is_shown();
        })
        .then([&] {
            // The press lasts as long as the modal window does; the flag is taken back only after
            // it closes.
            EXPECT_TRUE(view->is_pressed());
            // Stands for the user's cancel and lets the modal loop end, without which the press
            // below would not return.
            opened->destroy();
            return true;
        });
    // Has to come before the press: sending it returns only once the window is closed, so nothing
    // after it could close the window.
    script.start();
    point(box[0] + 2, box[1] + 2);
    send(*view, E::s_mouse_down, FL_BUTTON1);
    EXPECT_TRUE(script.finished());
    EXPECT_NE(opened, nullptr);
    // The view outlived the modal loop, so it reset both flags, although the pointer still lies
    // over the label.
    EXPECT_FALSE(view->is_pressed());
    EXPECT_FALSE(view->is_hovered());
}

// A reset takes away the cached objects along with the items. Both the current entry and the
// hidden one have to go, and the view must be usable afterwards.
TEST_F(QuickViewTest, AProjectResetDropsTheCacheAndTheNextSelectionMakesAFreshWidget)
{
    view->show_item_widget(items({one}));
    view->show_item_widget(items({other}));
    // A handle rather than a pointer, since it can still be asked after the widget is deleted.
    GuiWidgetHandle first(*view->get_current().widget);
    ASSERT_EQ(view->get_cache_count(), 2u);
    app().get_factory().remove_all_objects();
    EXPECT_EQ(view->get_cache_count(), 0u);
    EXPECT_EQ(view->get_current().widget, nullptr);
    EXPECT_EQ(view->get_current().object, nullptr);
    // Destroying a widget only schedules its deletion; the handle is checked after the deletions
    // have run.
    EXPECT_TRUE(pump_deletions());
    EXPECT_EQ(first.get(), nullptr);
    // Nothing freed is touched: a fresh object and widget.
    OfObject* again = app().get_factory().add_object("again", "Thing");
    // Starts the count again, so the 1 below stands for the fresh widget alone.
    heard() = Heard();
    view->show_item_widget(items({again}));
    ASSERT_NE(view->get_current().widget, nullptr);
    EXPECT_EQ(heard().made, 1);
    EXPECT_EQ(root_object("quick_view_widget_viewer"), view->get_current().object);
    EXPECT_EQ(view->get_cache_count(), 1u);
}

// The same as the reset, but for one object: its removal event has to find the entry by the
// object's pointer.
TEST_F(QuickViewTest, ARemovedCachedObjectLeavesTheCacheAndIsMadeAgain)
{
    view->show_item_widget(items({one}));
    OfObject* made = view->get_current().object;
    GuiWidgetHandle widget(*view->get_current().widget);
    // The cache is expected to be empty straight after this call, so the event is handled within
    // it. The pointer made is dead from here on.
    app().get_factory().remove_object(*made);
    EXPECT_EQ(view->get_cache_count(), 0u);
    EXPECT_EQ(view->get_current().widget, nullptr);
    EXPECT_TRUE(pump_deletions());
    EXPECT_EQ(widget.get(), nullptr);
    view->show_item_widget(items({two}));
    ASSERT_NE(view->get_current().object, nullptr);
    // One widget before the removal and one after; two is a Thing as well, so a surviving entry
    // would have left this at 1.
    EXPECT_EQ(heard().made, 2);
}

// Two classes are shown, so one of the objects belongs to a hidden widget; the destructor has to
// go through the cache and not just the current entry.
TEST_F(QuickViewTest, TheDestructorTakesItsObjectsOutOfTheRootContext)
{
    view->show_item_widget(items({one}));
    view->show_item_widget(items({other}));
    ASSERT_NE(root_object("quick_view_widget_viewer"), nullptr);
    view->destroy();
    // The destructor runs with the deferred deletion, so the objects are looked for only after it.
    EXPECT_TRUE(pump_deletions());
    EXPECT_EQ(root_object("quick_view_widget_viewer"), nullptr);
    EXPECT_EQ(root_object("quick_view_widget_context_view"), nullptr);
    // An ordinary item of the project stays: only the objects the view made are removed.
    EXPECT_NE(root_object("one"), nullptr);
}

// Goes through the registered module instead of building the view directly, which covers the way
// from a selection message to the view's next update.
TEST_F(QuickViewTest, ThePluginDocksAndFollowsTheViewportWhileShown)
{
    CoreVector<OfClass*> registered;
    on_register_module(app(), registered);
    ASSERT_EQ(registered.get_count(), 1u);
    app().get_associations().add("Other", "QuickViewPanel", true);
    OfObject* object = app().get_factory().add_object("quick", "QuickViewPanel");
    ModuleWidget* module = dynamic_cast<ModuleWidget*>(object->get_module());
    ASSERT_NE(module, nullptr);
    // The fixture's view gives way to the docked one, so that only one quick view serves this
    // viewport. The member view must not be used after this.
    view->destroy();
    QuickViewWidget* docked = dynamic_cast<QuickViewWidget*>(module->create_widget(*viewport));
    ASSERT_NE(docked, nullptr);
    EXPECT_EQ(docked->get_parent(), viewport);
    // The module's message only says that something changed; the view reads the items from the
    // viewport, so both have to be given the same selection.
    viewport->select_items(items({one}), "global", false);
    show();
    module->on_selection_change("global", items({one}));
    // The message marks the view dirty and the widget appears with a later update, hence the wait.
    ASSERT_TRUE(pump_until([&] { return docked->get_current().widget != nullptr; }));
    EXPECT_EQ(docked->get_current().object->get_class().get_name(), "Viewer");
    // The view's own class for this item: the empty frame, not the panel in itself.
    viewport->select_items(items({other}), "global", false);
    module->on_selection_change("global", items({other}));
    ASSERT_TRUE(pump_until([&] { return docked->get_current().widget == nullptr; }));
    EXPECT_TRUE(docked->has_item());
    // The Viewer made for one is hidden but kept, and the view's own class adds no entry.
    EXPECT_EQ(docked->get_cache_count(), 1u);
}

}  // namespace
