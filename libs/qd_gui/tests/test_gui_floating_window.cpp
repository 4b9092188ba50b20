// Floating windows: the viewport and module forms, hiding when emptied
// (and the timer's end with the window), maximising a sub-viewport in the
// window, the disable mark, and undocking a tab into a new window.
#include <FL/Fl.H>

#include "gui_viewport_test_support.h"
#include "qd_application/app_object.h"
#include "qd_gui/application/gui_floating_window.h"
#include "qd_gui/application/gui_viewport.h"
#include "qd_gui/application/gui_viewport_toolbar.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/layout/gui_grid.h"
#include "qd_gui/testing/gui_test_app.h"

// Drives floating windows through the GUI test fixtures and checks where widgets end up after tabs
// are closed, viewports maximised and tabs undocked. GuiFloatingWindowTest opens windows on the
// fixture's own window, while GuiFloatingUndockTest swaps in FloatingApp, which records the window
// an undock opens. Hiding an emptied window waits for a timer and destruction for the deletion
// queue, so the tests call fire_pending_timers or pump_deletions before they look at the result.
// The access class here reaches the viewport's move directly, so that a tab can arrive while a
// timer is still pending.
class GuiViewportTestAccess {
public:
    static void move_now(GuiViewport& target, GuiViewport& source, unsigned index)
    {
        target.do_move_viewport_widget_from(source, index, 0);
    }
};

namespace {

typedef GuiViewport V;
typedef GuiFloatingWindow F;

class GuiFloatingWindowTest : public GuiViewportTestBase {
protected:
    // A null class_name picks the shorter constructor, the one FloatingApp also uses, with no
    // data. A name picks the constructor that starts the viewport with a widget of that class, so
    // the count is 1 from the outset.
    F* viewport_window(const char* class_name)
    {
        F* f = class_name ? new F(*window, 100, 100, 400, 300, "floating", class_name, false, nullptr)
                          : new F(*window, 100, 100, 400, 300, "floating", nullptr);
        f->show();
        return f;
    }
    // The cross of the tab: the record and the tab go, then the bar says so.
    static void close_tab(V& v, unsigned i)
    {
        v.remove(int(i));
        v.get_tabs()->remove_tab(i, false);
        // Raised last, so that whoever handles the event finds both the record and the tab gone.
        // Both removals take the same index, which keeps the viewport's list and the tab bar in
        // step.
        v.get_tabs()->raise_event(GuiTabEvents::s_close_tab);
    }
};

// Closing the tab merely arms a timer. Whether the window hides is settled when the timer fires,
// by what the window holds at that moment, and the two halves check both outcomes.
TEST_F(GuiFloatingWindowTest, ClosingTheLastTabHidesTheWindowAtTheNextTimerPass)
{
    F* f = viewport_window("ViewA");
    V& v = *f->get_viewport();
    ASSERT_EQ(f->get_widget_count(), 1u);
    EXPECT_EQ(f->get_viewport_widget(0), v.get_viewport_widget(0));
    EXPECT_EQ(f->get_content_widget(0), v.get_viewport_widget(0)->get_main_widget());
    EXPECT_NE(f->get_module_widget(0), nullptr);
    close_tab(v, 0);
    EXPECT_TRUE(f->is_shown());  // at the next pass only
    app().fire_pending_timers();
    EXPECT_FALSE(f->is_shown());

    // A tab arriving before the timer keeps it shown.
    f->show();
    // This viewport sits in the fixture's window, outside the floating one, and supplies the tab
    // that arrives later.
    V* other = V::create_viewport(*window, 0, 0, 400, 400);
    other->create_and_add_widget("ViewC", true, false);
    v.create_and_add_widget("ViewB", true, false);
    close_tab(v, 0);
    // The viewport is empty here and the timer armed. The move brings ViewC in before the timer
    // fires, so it finds one widget and leaves the window shown.
    GuiViewportTestAccess::move_now(v, *other, 0);
    app().fire_pending_timers();
    EXPECT_TRUE(f->is_shown());
    EXPECT_EQ(f->get_widget_count(), 1u);
}

TEST_F(GuiFloatingWindowTest, AWindowDestroyedBeforeItsTimerFiresNothing)
{
    F* f = viewport_window("ViewA");
    // Taken after the window has opened, so that timers already pending by then do not blur the
    // figures: one more after the close, and back to this number once the window is deleted.
    const unsigned timers = app().get_pending_timer_count();
    close_tab(*f->get_viewport(), 0);
    EXPECT_EQ(app().get_pending_timer_count(), timers + 1);
    f->destroy();
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(app().get_pending_timer_count(), timers);
    // A timer that outlived the window would call into a deleted object here.
    app().fire_pending_timers();
}

TEST_F(GuiFloatingWindowTest, TheModuleForm)
{
    // The two module classes take different paths. ViewA comes with a host, so get_viewport_widget
    // finds it, while the widget count is 0 and there is no content widget. ViewC has no host and
    // is itself counted and returned as content.
    const struct {
        const char* class_name;
        unsigned count;
        bool with_host;
    } cases[] = {{"ViewA", 0, true}, {"ViewC", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.class_name);
        TestModuleWidget& module = make_module(c.class_name, c.class_name);
        F* f = new F(*window, 100, 100, 400, 300, "module", module, false, nullptr);
        f->show();
        EXPECT_EQ(f->get_viewport(), nullptr);
        EXPECT_EQ(f->get_widget_count(), c.count);
        EXPECT_EQ(f->get_module_widget(0), &module);
        EXPECT_EQ(f->get_viewport_widget(0) != nullptr, c.with_host);
        EXPECT_EQ(f->get_content_widget(0) != nullptr, !c.with_host);
        // Without viewport no layout is written.
        ParserGroup group;
        f->get_layout(group, true);
        EXPECT_EQ(group.get_entry_count(), 0u);
        // Destroyed within the round, so the next case starts without this window.
        f->destroy();
        ASSERT_TRUE(pump_deletions());
    }
}

// The steps share one window and build on one another: each expects the state the step before left
// behind, so they can't be reordered freely.
TEST_F(GuiFloatingWindowTest, MaximisingASubViewportInTheWindow)
{
    F* f = viewport_window(nullptr);
    V& v = *f->get_viewport();
    v.split_h();
    V* upper = v.get_sub_viewports()[0];
    V* lower = v.get_sub_viewports()[1];
    // The parent that both halves have after the split, and the one a restore has to give back.
    GuiGrid* grid = v.get_grid();

    // Nothing maximised: restoring does nothing.
    f->restore_view();
    EXPECT_TRUE(v.is_shown());
    EXPECT_EQ(upper->get_parent(), grid);

    // Through the viewport's own maximise: the window takes it.
    upper->set_maximize(true, true);
    EXPECT_EQ(f->get_maximized_viewport(), upper);
    EXPECT_EQ(upper->get_parent(), f);
    EXPECT_FALSE(v.is_shown());
    EXPECT_TRUE(upper->is_maximize());
    // Twice: re-parented again, its first parent still known.
    f->maximize_view(upper);
    EXPECT_EQ(upper->get_parent(), f);
    // Had the second maximise noted the window as the parent to return to, this restore would
    // leave upper in the window instead of the grid.
    f->restore_view();
    EXPECT_EQ(upper->get_parent(), grid);
    EXPECT_FALSE(upper->is_maximize());
    EXPECT_TRUE(v.is_shown());
    EXPECT_EQ(f->get_maximized_viewport(), nullptr);

    // Another one restores the first.
    f->maximize_view(upper);
    // No restore in between: the window has to put upper back by itself before it takes lower.
    f->maximize_view(lower);
    EXPECT_EQ(upper->get_parent(), grid);
    EXPECT_FALSE(upper->is_maximize());
    EXPECT_EQ(lower->get_parent(), f);
    EXPECT_EQ(f->get_maximized_viewport(), lower);

    // The maximised viewport closing: restored first, nothing kept of it.
    lower->close();
    EXPECT_EQ(f->get_maximized_viewport(), nullptr);
    EXPECT_TRUE(v.is_shown());
    // The split collapses to a single viewport once the deletions have run. The pointers upper,
    // lower and grid belong to the old split and are not used past this point.
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(v.get_type(), V::TYPE_SINGLE);
    // With nothing maximised, neither a restore nor a null viewport may hide the window's own
    // viewport.
    f->restore_view();
    f->maximize_view(nullptr);
    EXPECT_TRUE(v.is_shown());

    // Its tree cleared while maximised: forgotten, the window's own shown.
    v.split_v();
    // Fetched afresh, because the new split has its own sub-viewports.
    f->maximize_view(v.get_sub_viewports()[1]);
    v.clear();
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(f->get_maximized_viewport(), nullptr);
    EXPECT_TRUE(v.is_shown());
}

// Searches depth first and returns the first push button whose tooltip matches exactly, or null
// when there is none. A child is tested before its own children are searched, and null entries in
// the child list are skipped.
GuiPushButton* find_button(GuiWidget& widget, const char* tooltip)
{
    for (GuiWidget* child : widget.get_children()) {
        if (!child) continue;
        if (auto* button = dynamic_cast<GuiPushButton*>(child); button && button->get_tooltip() == tooltip) return button;
        if (GuiPushButton* found = find_button(*child, tooltip)) return found;
    }
    return nullptr;
}

// Goes through the real button rather than set_maximize, so the click handling is covered too. The
// second round shows that a restore leaves nothing behind that spoils the next maximise.
TEST_F(GuiFloatingWindowTest, ASubViewportMaximisedByItsButtonAndRestoredGoesBackIntoItsCell)
{
    F* f = viewport_window("ViewA");
    V& v = *f->get_viewport();
    v.split_h();
    ASSERT_TRUE(pump_ticks(3));
    V* upper = v.get_sub_viewports()[0];
    V* lower = v.get_sub_viewports()[1];
    GuiGrid* grid = v.get_grid();
    // The places recorded below are the reference for the restore, so both halves must be laid out
    // and shown before they are read.
    ASSERT_TRUE(pump_until([&] { return f->is_shown() && upper->is_shown() && lower->is_shown(); }));
    auto place = [](const V& w) { return RUzuzVec4<int>(w.get_x(), w.get_y(), w.get_width(), w.get_height()); };
    const RUzuzVec4<int> upper_place = place(*upper), lower_place = place(*lower);
    // The toolbar's button, clicked through the X server.
    auto click = [&](V& viewport) {
        GuiPushButton* button = find_button(*viewport.get_toolbar(), "Maximize (Shift+Space)");
        // The tooltip changes with the state, so the click that restores finds the button under
        // its other text.
        if (!button) button = find_button(*viewport.get_toolbar(), "Restore (Shift+Space)");
        ASSERT_NE(button, nullptr);
        // Aims at the button's centre in screen coordinates. The button's position counts from the
        // window, so no parent offsets are added: with the window at x 100 and a button 20 wide at
        // x 300, the pointer goes to 100 + 300 + 10 = 410.
        ASSERT_TRUE(gui_test_warp_pointer(f->get_x() + button->get_x() + button->get_width() / 2,
                                          f->get_y() + button->get_y() + button->get_height() / 2));
        ASSERT_TRUE(pump_ticks(2));
        ASSERT_TRUE(gui_test_xtest_button(1, true));
        // The release is sent after FLTK has seen the press, which keeps the two events apart.
        ASSERT_TRUE(pump_until([] { return Fl::event_state(FL_BUTTON1) != 0; }));
        ASSERT_TRUE(gui_test_xtest_button(1, false));
        ASSERT_TRUE(pump_until([] { return Fl::event_state(FL_BUTTON1) == 0; }));
        ASSERT_TRUE(pump_ticks(3));
    };
    for (int round = 0; round < 2; ++round) {
        click(*upper);
        ASSERT_EQ(f->get_maximized_viewport(), upper) << round;
        // Maximised, the half covers exactly the area of the viewport it came from.
        EXPECT_EQ(place(*upper), place(v)) << round;
        click(*upper);
        ASSERT_EQ(f->get_maximized_viewport(), nullptr) << round;
        // In its cell again, both laid out as before (the cell was lost).
        EXPECT_EQ(grid->get_widget(0, 0), upper) << round;
        EXPECT_EQ(grid->get_widget(0, 1), lower) << round;
        EXPECT_EQ(place(*upper), upper_place) << round;
        EXPECT_EQ(place(*lower), lower_place) << round;
        EXPECT_TRUE(upper->is_shown() && lower->is_shown()) << round;
    }
}

TEST_F(GuiFloatingWindowTest, TheDisableMarkKeepsTheWindowEnabled)
{
    F* plain = viewport_window(nullptr);
    F* marked = viewport_window(nullptr);
    // The mark is custom data on one window, under the key made from the static member. The
    // unmarked window beside it shows that disable() does take effect otherwise.
    marked->set_custom_data(F::get_key(&F::s_do_not_allow_disable), "1");
    for (F* f : {plain, marked}) f->disable();
    EXPECT_FALSE(plain->is_enabled());
    EXPECT_TRUE(marked->is_enabled());
}

// An application that opens floating windows for undocked tabs.
class FloatingApp : public GuiApp {
public:
    FloatingApp() : GuiApp(0, nullptr) {}
    GuiWindow* get_event_window() override { return event_window; }
    // Passes position and size through unchanged and keeps the result in opened. The class name
    // and the flag are ignored.
    GuiFloatingWindow* open_new_floating_widget_window(GuiWindow& parent, CoreString, CoreString title, const int& x,
                                                       const int& y, const int& w, const int& h, const bool&,
                                                       void* data) override
    {
        opened = new GuiFloatingWindow(parent, x, y, w, h, title, data);
        opened->show();
        return opened;
    }
    // Null until a test sets it, which is how the test makes undock_tab find no event window.
    GuiWindow* event_window = nullptr;
    GuiFloatingWindow* opened = nullptr;
};

class GuiFloatingUndockTest : public GuiViewportTestBase {
protected:
    // Makes the fixture run on a FloatingApp, which is what the static_cast below relies on.
    std::unique_ptr<GuiApp> make_app() override { return std::make_unique<FloatingApp>(); }
    FloatingApp& floating_app() { return static_cast<FloatingApp&>(app()); }
};

TEST_F(GuiFloatingUndockTest, UndockingMovesTheTabIntoANewWindow)
{
    V* v = V::create_viewport(*window, 0, 0, 800, 500);
    v->create_and_add_widget("ViewA", true, false);
    v->create_and_add_widget("ViewC", true, false);
    // No event window: nothing.
    v->undock_tab(0);
    EXPECT_EQ(floating_app().opened, nullptr);
    floating_app().event_window = window;
    v->undock_tab(0);
    ASSERT_NE(floating_app().opened, nullptr);
    // The size is undock_tab's own choice, not the 800 by 500 of the source viewport, since
    // FloatingApp hands it on as received.
    EXPECT_EQ(floating_app().opened->get_width(), 512);
    EXPECT_EQ(floating_app().opened->get_height(), 384);
    // The window opens at once, but the tab is looked for in its new place after the pending
    // timers have run.
    app().fire_pending_timers();
    EXPECT_EQ(v->get_widget_count(), 1u);
    V* moved_to = floating_app().opened->get_viewport();
    ASSERT_EQ(moved_to->get_widget_count(), 1u);
    EXPECT_EQ(moved_to->get_tabs()->get_tab_name(0), "ViewA");
}

}  // namespace
