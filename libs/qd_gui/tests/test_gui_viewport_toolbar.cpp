// The viewport toolbar: evaluation buttons and the application's
// evaluation events, the widget-class menu, and the drops on the tab bar
// and the toolbar.
#include <FL/Fl.H>

#include <algorithm>

#include "gui_viewport_test_support.h"
#include "qd_application/app_associations.h"
#include "qd_application/app_object.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/application/gui_viewport.h"
#include "qd_gui/application/gui_viewport_toolbar.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/private/gui_dnd.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"

class GuiViewportTestAccess {
public:
    static void build_menu(GuiViewportToolbar& bar, GuiMenu& menu, bool add_mode) { bar.build_widget_menu(menu, add_mode); }
    static void choose(GuiViewportToolbar& bar, GuiMenuItem* item, bool add_mode) { bar.apply_widget_menu_choice(item, add_mode); }
    static GuiViewportData* record(const GuiViewport& v, int i) { return v.get_viewport_data(i); }
    static void listen(GuiViewport& v, const char* event)
    {
        v.connect(v.get_application(), event, &GuiViewport::on_auto_eval_changed, nullptr);
    }
    static size_t records(const GuiViewport& v) { return v.m_tabs.size(); }
};

namespace {

typedef GuiViewportTestAccess A;
typedef GuiViewport V;

class GuiViewportToolbarTest : public GuiViewportTestBase {
protected:
    V* top(int x = 0, int w = 800) { return V::create_viewport(*window, x, 0, w, 500); }
    static TestModuleWidget& module_of(V& v, unsigned i)
    {
        return *static_cast<TestModuleWidget*>(v.get_viewport_widget(i)->get_module());
    }
    static void click(GuiCheckButton* button)
    {
        button->set_value(!button->get_value());
        button->raise_event("EVT_ID_CHECK_BUTTON_CLICK");
    }
    struct Buttons {
        bool pause, play, refresh, refresh_enabled;
        bool operator==(const Buttons& o) const
        {
            return pause == o.pause && play == o.play && refresh == o.refresh && refresh_enabled == o.refresh_enabled;
        }
    };
    static Buttons buttons(const V& v)
    {
        const GuiViewportToolbar& bar = *v.get_toolbar();
        return {bar.get_pause_button()->get_value(), bar.get_play_button()->get_value(),
                bar.get_refresh_button()->get_value(), bar.get_refresh_button()->is_enabled()};
    }
    // The menu's entries as text: "-" a separator (with its title), "[x]"
    // a checked entry.
    static std::vector<std::string> entries(GuiMenu& menu)
    {
        std::vector<std::string> out;
        for (GuiMenuItem* item : menu.get_items()) {
            std::string text = item->is_separator() ? "-" + std::string(item->get_name().get_data())
                                                    : std::string(item->get_name().get_data());
            if (item->is_checked()) text += " [x]";
            out.push_back(text);
        }
        return out;
    }
    static GuiMenuItem* entry(GuiMenu& menu, const char* name)
    {
        for (GuiMenuItem* item : menu.get_items())
            if (item->get_name() == name) return item;
        return nullptr;
    }
};

TEST_F(GuiViewportToolbarTest, EvaluationButtonsFollowTheCurrentTab)
{
    V* v = top();
    // ViewB evaluates automatically; new views start running ("1" mode).
    v->create_and_add_widget("ViewC", true, false);
    GuiViewportToolbar& bar = *v->get_toolbar();
    EXPECT_FALSE(bar.get_pause_button()->is_enabled());
    EXPECT_FALSE(bar.get_play_button()->is_enabled());
    v->create_and_add_widget("ViewB", true, false);
    TestModuleWidget& b = module_of(*v, 1);
    EXPECT_TRUE(bar.get_pause_button()->is_enabled());
    EXPECT_TRUE(bar.get_play_button()->is_enabled());
    EXPECT_EQ(buttons(*v), (Buttons{false, true, false, false}));
    b.take_calls();

    // Pause: its value stays false, enable shows false, refresh is offered.
    click(bar.get_pause_button());
    EXPECT_EQ(buttons(*v), (Buttons{false, false, false, true}));
    EXPECT_TRUE(A::record(*v, 1)->m_evaluation_paused);
    EXPECT_EQ(b.take_calls(), (std::vector<std::string>{"auto_evaluation 0"}));
    click(bar.get_refresh_button());
    EXPECT_EQ(b.take_calls(), (std::vector<std::string>{"refresh_evaluation"}));
    EXPECT_EQ(buttons(*v), (Buttons{false, false, false, true}));
    click(bar.get_play_button());
    EXPECT_EQ(buttons(*v), (Buttons{false, true, false, false}));
    EXPECT_EQ(b.take_calls(), (std::vector<std::string>{"auto_evaluation 1"}));

    // Back to a tab without automatic evaluation: reset; and back again.
    v->select(0);
    EXPECT_FALSE(bar.get_pause_button()->is_enabled());
    EXPECT_EQ(buttons(*v), (Buttons{false, false, false, false}));
    click(bar.get_pause_button());
    v->select(1);
    EXPECT_EQ(buttons(*v), (Buttons{false, true, false, false}));
    // A widget pausing itself.
    b.take_calls();
    v->set_current_viewport_widget_auto_evaluation_pause_enabled(true);
    EXPECT_EQ(buttons(*v), (Buttons{false, false, false, true}));
    EXPECT_EQ(b.take_calls(), (std::vector<std::string>{"auto_evaluation 0"}));
}

TEST_F(GuiViewportToolbarTest, TheApplicationsEvaluationEventsReachEveryRecord)
{
    V* v = top();
    v->split_v();
    V* left = v->get_sub_viewports()[0];
    V* right = v->get_sub_viewports()[1];
    for (V* leaf : {left, right})
        for (const char* c : {"ViewB", "ViewC", "ViewB"}) leaf->create_and_add_widget(c, true, false);
    std::vector<TestModuleWidget*> modules;
    for (V* leaf : {left, right})
        for (unsigned i = 0; i < 3; ++i) modules.push_back(&module_of(*leaf, i)), modules.back()->take_calls();

    const struct {
        const char* event;
        bool paused;
        std::vector<std::string> b_calls;  // a ViewB module, hosted with slots
    } cases[] = {
        {"EVT_ID_APPLICATION_AUTO_EVAL_PAUSE", true, {"auto_evaluation 0"}},
        {"EVT_ID_APPLICATION_AUTO_EVAL_REFRESH", true, {"refresh_evaluation"}},
        {"EVT_ID_APPLICATION_AUTO_EVAL_PLAY", false, {"auto_evaluation 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        app().raise_event(c.event);
        for (V* leaf : {left, right}) {
            for (int i = 0; i < 3; ++i) EXPECT_EQ(A::record(*leaf, i)->m_evaluation_paused, c.paused) << i;
            EXPECT_EQ(buttons(*leaf), (Buttons{false, !c.paused, false, c.paused}));
        }
        for (size_t m = 0; m < modules.size(); ++m) {
            const bool is_b = m % 3 != 1;
            // ViewC has no selection groups: no viewport widget, and only
            // the refresh reaches its module.
            const std::vector<std::string> expected =
                is_b ? c.b_calls
                     : (std::string(c.event).find("REFRESH") != std::string::npos ? c.b_calls
                                                                                    : std::vector<std::string>{});
            EXPECT_EQ(modules[m]->take_calls(), expected) << m;
        }
    }
    // An event the viewport does not know: one warning per record.
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    A::listen(*v, "EVT_ID_TEST_AUTO_EVAL");
    A::listen(*left, "EVT_ID_TEST_AUTO_EVAL");
    app().raise_event("EVT_ID_TEST_AUTO_EVAL");
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_WARNING),
              (std::vector<CoreString>(3, "GuiViewport::on_auto_eval_changed unrecognized event\n")));
}

TEST_F(GuiViewportToolbarTest, TheWidgetClassMenu)
{
    // Categories, a class not creatable from the interface, two classes
    // with the same UI name ("Foo": "PanelFoo" and "ToolFoo").
    OfClassFactory& classes = app().get_factory().get_classes();
    classes.get("Widget")->set_ui_creatable(false);
    for (const char* name : {"ToolFoo", "PanelFoo", "PanelBar", "Hidden"}) {
        OfClass* cls = classes.add(name, "Widget", 0);
        ASSERT_NE(cls, nullptr);
        cls->set_callbacks(test_widget_callbacks());
    }
    classes.get("ToolFoo")->set_category("Tool");
    classes.get("PanelFoo")->set_category("Panel");
    classes.get("PanelBar")->set_category("Panel");
    classes.get("Hidden")->set_ui_creatable(false);
    ASSERT_EQ(classes.get("ToolFoo")->get_ui_name(), "Foo");
    ASSERT_EQ(classes.get("PanelFoo")->get_ui_name(), "Foo");

    V* v = top();
    v->split_h();
    V* leaf = v->get_sub_viewports()[0];
    leaf->create_and_add_widget("ViewB", true, false);
    leaf->create_and_add_widget("ViewA", true, false);
    GuiViewportToolbar& bar = *leaf->get_toolbar();
    {
        GuiMenu* menu = new GuiMenu(&bar);
        A::build_menu(bar, *menu, true);
        // "Foo" once, as the first class by name (PanelFoo, in "Panel").
        EXPECT_EQ(entries(*menu),
                  (std::vector<std::string>{"-Panel", "Bar", "Foo", "-", "ViewA", "ViewB", "ViewC"}));
        GuiMenuItem* foo = entry(*menu, "Foo");
        CoreString value;
        ASSERT_TRUE(foo->get_custom_data(CoreCustomData::get_custom_data_key("viewport_menu_class"), value));
        EXPECT_EQ(value, "PanelFoo");
        // A new tab of the chosen class, selected.
        A::choose(bar, foo, true);
        EXPECT_EQ(leaf->get_widget_count(), 3u);
        EXPECT_EQ(leaf->get_current_index(), 2);
        EXPECT_EQ(A::record(*leaf, 2)->m_object->get_class().get_name(), "PanelFoo");
        menu->destroy();
    }
    leaf->select(1);
    {
        // The tab's menu: Close, Undock, and the classes checked by the
        // selected tab's title.
        GuiMenu* menu = new GuiMenu(&bar);
        A::build_menu(bar, *menu, false);
        EXPECT_EQ(entries(*menu), (std::vector<std::string>{"Close", "-", "Undock", "-Panel", "Bar", "Foo",
                                                            "-", "ViewA [x]", "ViewB", "ViewC"}));
        // Replacing the current tab by a class keeps its place.
        A::choose(bar, entry(*menu, "ViewC"), false);
        ASSERT_EQ(leaf->get_widget_count(), 3u);
        EXPECT_EQ(leaf->get_tabs()->get_tab_name(1), "ViewC");
        EXPECT_EQ(leaf->get_current_index(), 1);
        // A class gone since the menu was built selects no particular tab.
        GuiMenuItem* bar_item = entry(*menu, "Bar");
        classes.remove("PanelBar");
        A::choose(bar, bar_item, false);
        EXPECT_EQ(leaf->get_current_index(), 0);
        EXPECT_EQ(leaf->get_widget_count(), 3u);
        // Close removes the current tab.
        A::choose(bar, entry(*menu, "Close"), false);
        EXPECT_EQ(leaf->get_widget_count(), 2u);
        EXPECT_EQ(A::records(*leaf), 2u);
        menu->destroy();
    }
    // A top-level viewport has "Close Tabs" and maximise disabled, a child both enabled.
    EXPECT_FALSE(v->get_toolbar()->get_close_button()->is_enabled());
    EXPECT_FALSE(v->get_toolbar()->get_maximize_button()->is_enabled());
    EXPECT_TRUE(bar.get_close_button()->is_enabled());
    EXPECT_TRUE(bar.get_maximize_button()->is_enabled());
}

// Drags fed through the drag seam: each step sends one FLTK event to a router.
class GuiViewportDropTest : public GuiViewportToolbarTest {
protected:
    void TearDown() override
    {
        gui_dnd_set_loop(nullptr);
        GuiViewportToolbarTest::TearDown();
    }
    // x and y in the window's coordinates, as widgets' are.
    void point_at(GuiWidget&, int x, int y)
    {
        ASSERT_TRUE(gui_test_warp_pointer(window->get_x() + x, window->get_y() + y));
    }
    static void send(GuiWidget& w, int event)
    {
        const char* name = event == FL_DND_ENTER ? "EVT_ID_DND_ENTER"
                           : event == FL_DND_DRAG ? "EVT_ID_DND_DRAG"
                           : event == FL_DND_RELEASE ? "EVT_ID_DND_RELEASE"
                                                     : "EVT_ID_DND_LEAVE";
        gui_route_dnd_event(w, event, name);
    }
    // An x inside the bar's first tab (tabs start 8 pixels in, 50 wide at least).
    static int tab_x(GuiViewportTabWidget& tabs) { return tabs.get_x() + 18; }
};

TEST_F(GuiViewportDropTest, HoveringItemsOverATabOpensItAfterHalfASecond)
{
    V* v = top();
    for (const char* c : {"ViewA", "ViewC"}) v->create_and_add_widget(c, true, false);
    GuiViewportTabWidget& tabs = *v->get_tabs();
    ASSERT_TRUE(pump_ticks(2));
    ASSERT_EQ(v->get_current_index(), 1);
    const int y = tabs.get_y() + tabs.get_tab_height() / 2;
    for (bool leave : {true, false}) {
        SCOPED_TRACE(leave ? "left first" : "hovered");
        gui_dnd_set_loop([&]() {
            point_at(tabs, tab_x(tabs), y);
            send(tabs, FL_DND_ENTER);
            send(tabs, FL_DND_DRAG);
            EXPECT_EQ(tabs.get_drag_over_tab(), 0);
            if (leave) send(tabs, FL_DND_LEAVE);
            app().fire_pending_timers();
            return 0;
        });
        CoreVector<CoreBaseObject*> items;
        items.add(meshes[0]);
        window->initiate_dnd_event(items);
        EXPECT_EQ(v->get_current_index(), leave ? 1 : 0);
    }
}

TEST_F(GuiViewportDropTest, ItemsDroppedOnTheBarOpenInANewLockedTab)
{
    app().get_associations().add("Mesh", "ViewB", true);
    V* v = top();
    v->create_and_add_widget("ViewC", true, false);
    GuiViewportTabWidget& tabs = *v->get_tabs();
    ASSERT_TRUE(pump_ticks(2));
    const int y = tabs.get_y() + tabs.get_tab_height() / 2;
    gui_dnd_set_loop([&]() {
        point_at(tabs, tab_x(tabs), y);
        send(tabs, FL_DND_ENTER);
        send(tabs, FL_DND_DRAG);
        send(tabs, FL_DND_RELEASE);
        return 1;
    });
    CoreVector<CoreBaseObject*> items;
    items.add(meshes[0]);
    items.add(meshes[1]);
    window->initiate_dnd_event(items);
    // The drag's end ran the drop's timer.
    EXPECT_EQ(tabs.get_pending_drop_count(), 0u);
    ASSERT_EQ(v->get_widget_count(), 2u);
    EXPECT_EQ(v->get_current_index(), 1);
    GuiViewportData* made = A::record(*v, 1);
    EXPECT_TRUE(made->m_selection_locked);
    EXPECT_TRUE(v->get_toolbar()->get_lock_button()->get_value());
    const std::vector<std::string> calls = module_of(*v, 1).get_calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "display m1 m2"), calls.end());
    GuiViewportWidget* host = get_parent_viewport_widget(v->get_viewport_widget(1));
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(names(host->get_active_selection()), " m1 m2");
}

TEST_F(GuiViewportDropTest, AnItemRemovedBeforeTheDropsTimerLeavesTheDrop)
{
    app().get_associations().add("Mesh", "ViewB", true);
    V* v = top();
    v->create_and_add_widget("ViewC", true, false);
    GuiViewportTabWidget& tabs = *v->get_tabs();
    ASSERT_TRUE(pump_ticks(2));
    const int y = tabs.get_y() + tabs.get_tab_height() / 2;
    gui_dnd_set_loop([&]() {
        point_at(tabs, tab_x(tabs), y);
        send(tabs, FL_DND_ENTER);
        send(tabs, FL_DND_DRAG);
        send(tabs, FL_DND_RELEASE);
        // Gone before the drop's timer runs.
        work->remove_object(*meshes[0], true);
        return 1;
    });
    CoreVector<CoreBaseObject*> items;
    items.add(meshes[0]);
    items.add(meshes[1]);
    window->initiate_dnd_event(items);
    ASSERT_EQ(v->get_widget_count(), 2u);
    const std::vector<std::string> calls = module_of(*v, 1).get_calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "display m2"), calls.end());
}

TEST_F(GuiViewportDropTest, ABarDestroyedBeforeItsTimersFiresNothing)
{
    app().get_associations().add("Mesh", "ViewB", true);
    OfContext& root = app().get_factory().get_root();
    for (bool released : {false, true}) {
        SCOPED_TRACE(released ? "destroyed after the release" : "destroyed during the hover");
        V* v = top();
        v->create_and_add_widget("ViewC", true, false);
        v->create_and_add_widget("ViewA", true, false);
        GuiViewportTabWidget& tabs = *v->get_tabs();
        ASSERT_TRUE(pump_ticks(2));
        const int y = tabs.get_y() + tabs.get_tab_height() / 2;
        const unsigned timers = app().get_pending_timer_count();
        gui_dnd_set_loop([&]() {
            point_at(tabs, tab_x(tabs), y);
            send(tabs, FL_DND_ENTER);
            send(tabs, FL_DND_DRAG);
            EXPECT_EQ(app().get_pending_timer_count(), timers + 1);
            if (!released) return 0;
            send(tabs, FL_DND_RELEASE);
            // The release ends the hover; the drop waits.
            EXPECT_EQ(tabs.get_pending_drop_count(), 1u);
            EXPECT_EQ(app().get_pending_timer_count(), timers + 1);
            v->destroy();
            return 1;
        });
        CoreVector<CoreBaseObject*> items;
        items.add(meshes[0]);
        window->initiate_dnd_event(items);
        if (!released) {
            EXPECT_EQ(app().get_pending_timer_count(), timers + 1);
            v->destroy();
        }
        ASSERT_TRUE(pump_deletions());
        EXPECT_EQ(app().get_pending_timer_count(), timers);
        app().fire_pending_timers();
        // No tab was made for the drop.
        EXPECT_EQ(root.get_object("view_b"), nullptr);
    }
}

TEST_F(GuiViewportDropTest, ATabDroppedOnAnotherViewportsBarMovesThere)
{
    V* v = top();
    v->split_v();
    V* left = v->get_sub_viewports()[0];
    V* right = v->get_sub_viewports()[1];
    left->create_and_add_widget("ViewA", true, false);
    left->create_and_add_widget("ViewC", true, false);
    right->create_and_add_widget("ViewB", true, false);
    ASSERT_TRUE(pump_ticks(2));
    GuiViewportTabWidget& from = *left->get_tabs();
    GuiViewportTabWidget& to = *right->get_tabs();
    const int y = to.get_y() + to.get_tab_height() / 2;
    gui_dnd_set_loop([&]() {
        point_at(to, to.get_x() + 2, y);
        send(to, FL_DND_ENTER);
        send(to, FL_DND_DRAG);
        send(to, FL_DND_RELEASE);
        return 1;
    });
    // The move waits for a 0 ms timer, which the drag's end runs.
    from.do_initiate_dnd_event();
    ASSERT_EQ(right->get_widget_count(), 2u);
    EXPECT_EQ(right->get_tabs()->get_tab_name(0), "ViewC");
    EXPECT_EQ(right->get_current_index(), 0);
    EXPECT_EQ(left->get_widget_count(), 1u);
}

TEST_F(GuiViewportDropTest, ObjectsDroppedOnTheToolbar)
{
    V* v = top();
    v->split_v();
    V* left = v->get_sub_viewports()[0];
    V* right = v->get_sub_viewports()[1];
    left->create_and_add_widget("ViewA", true, false);
    right->create_and_add_widget("ViewA", true, false);
    ASSERT_TRUE(pump_ticks(2));
    GuiViewportToolbar& bar = *left->get_toolbar();
    const int y = bar.get_y() + 5;
    const int inside = (bar.get_lock_button()->get_x() + bar.get_split_quad_button()->get_x()) / 2;
    const struct {
        const char* name;
        GuiWidget* source;
        int x;
        int accepted;
    } cases[] = {
        {"from the other viewport", right->get_viewport_widget(0), inside, 1},
        {"from the same viewport", left->get_viewport_widget(0), inside, 0},
        {"left of the lock button", right->get_viewport_widget(0), bar.get_lock_button()->get_x() - 1, 0},
        {"right of Split Quads", right->get_viewport_widget(0), bar.get_split_quad_button()->get_x() + 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int answer = -1;
        gui_dnd_set_loop([&]() {
            point_at(bar, c.x, y);
            answer = bar.process_event("EVT_ID_DND_ENTER");
            return 0;
        });
        CoreVector<CoreBaseObject*> items;
        items.add(meshes[2]);
        c.source->initiate_dnd_event(items);
        EXPECT_EQ(answer, c.accepted);
    }
    // A release takes the objects into the current widget and locks it.
    gui_dnd_set_loop([&]() {
        point_at(bar, inside, y);
        EXPECT_EQ(bar.process_event("EVT_ID_DND_RELEASE"), 1);
        return 1;
    });
    CoreVector<CoreBaseObject*> items;
    items.add(meshes[2]);
    right->get_viewport_widget(0)->initiate_dnd_event(items);
    EXPECT_TRUE(left->get_selection_is_locked());
    EXPECT_EQ(names(get_parent_viewport_widget(left->get_viewport_widget(0))->get_active_selection()), " m3");
}

}  // namespace
