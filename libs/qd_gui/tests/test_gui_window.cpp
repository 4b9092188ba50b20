// Windows: modal showing and the blocking loop (also a window destroyed from
// inside its own loop), the resizable flag against the size hints the
// window manager reads, moves made from outside, the black background read
// back from the screen, the router's first move, and shortcut dispatch of
// real key presses through the hidden focus widget.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_popup.h"
#include "qd_gui/core/gui_window_router.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

namespace E = GuiEvents;

// Answers its blocking loop from a script: after `answer_after` calls it
// answers `answer`; `on_call` may hide or destroy it meanwhile.
class LoopWindow : public TestWindow {
public:
    LoopWindow(GuiApp& app, const int& x, const int& y) : TestWindow(app, x, y, 200, 150) {}
    ~LoopWindow() override
    {
        if (deleted) *deleted = true;
    }
    using GuiWindow::modal_blocking_loop;
    int on_modal_loop() override
    {
        ++calls;
        if (on_call) on_call(*this);
        return calls >= answer_after ? answer : -1;
    }
    int calls = 0;
    int answer_after = 1 << 30;
    int answer = -1;
    std::function<void(LoopWindow&)> on_call;
    bool* deleted = nullptr;
};

class GuiWindowTest : public GuiAppTest {
protected:
    void TearDown() override
    {
        for (GuiWindow* w : app().get_top_windows()) w->destroy();
        GuiAppTest::TearDown();
    }
    template <typename W> bool shown(W& w)
    {
        return pump_until([&] { return w.fl_window()->shown() && fl_xid(w.fl_window()); });
    }
};

TEST_F(GuiWindowTest, WindowUnderAModalParentIsModal)
{
    TestWindow* parent = new TestWindow(app(), 50, 50, 300, 200);
    parent->show_modal();
    EXPECT_TRUE(parent->is_modal());
    EXPECT_TRUE(parent->fl_window()->modal());
    GuiWindow* child = new GuiWindow(*parent, 80, 80, 100, 100, "child");
    EXPECT_EQ(child->get_parent(), parent);
    ASSERT_EQ(parent->get_subwindows().get_count(), 1u);
    child->show();
    EXPECT_TRUE(child->is_modal());
    EXPECT_TRUE(child->is_shown());

    // Hiding the parent hides its subwindow first.
    parent->hide();
    EXPECT_FALSE(child->is_shown());
    EXPECT_FALSE(parent->is_shown());

    // A plain parent: the child is shown normally.
    TestWindow* plain = new TestWindow(app(), 400, 50, 300, 200);
    plain->show();
    GuiWindow* other = new GuiWindow(*plain, 420, 80, 100, 100, "other");
    other->show();
    EXPECT_FALSE(other->is_modal());
    EXPECT_TRUE(Fl::first_window() && Fl::first_window()->non_modal());
}

TEST_F(GuiWindowTest, AModalWindowKeepsRealClicksAndKeysFromTheOtherWindows)
{
    // The toolkit took the window as modal only when it was marked so before
    // it was made, and showing it made it first: a click on another window
    // reached it (and took the keys there) while the modal one was up.
    RecordingWindow* plain = new RecordingWindow(app(), 50, 50, 300, 200);
    plain->show();
    RecordingWindow* modal = new RecordingWindow(app(), 500, 50, 200, 150);
    modal->show_modal();
    ASSERT_TRUE(pump_until([&] {
        return plain->fl_window()->shown() && fl_xid(plain->fl_window()) && modal->fl_window()->shown() &&
               fl_xid(modal->fl_window());
    }));
    EXPECT_EQ(Fl::modal(), modal->fl_window());
    auto click = [](const int& x, const int& y) {
        ASSERT_TRUE(gui_test_warp_pointer(x, y));
        ASSERT_TRUE(gui_test_xtest_button(1, true));
        ASSERT_TRUE(gui_test_xtest_button(1, false));
    };
    auto count = [](const std::vector<std::string>& names, const char* name) {
        return std::count(names.begin(), names.end(), std::string(name));
    };
    // The click on the plain window comes first; the one on the modal window
    // tells when both have been handled.
    click(150, 150);
    gui_test_xtest_key('a', true);
    gui_test_xtest_key('a', false);
    click(600, 120);
    ASSERT_TRUE(pump_until([&] { return count(modal->processed, E::s_mouse_down) == 1; }, 10.0));
    EXPECT_EQ(count(plain->processed, E::s_mouse_down), 0);
    EXPECT_EQ(count(plain->processed, E::s_key_down), 0);

    // Once it hides, the plain window has its clicks again.
    modal->hide();
    EXPECT_EQ(Fl::modal(), nullptr);
    click(150, 150);
    EXPECT_TRUE(pump_until([&] { return count(plain->processed, E::s_mouse_down) == 1; }, 10.0));
}

TEST_F(GuiWindowTest, BlockingLoopAnswers)
{
    LoopWindow* w = new LoopWindow(app(), 50, 50);
    w->show();
    w->answer_after = 3;
    w->answer = 7;
    EXPECT_EQ(w->modal_blocking_loop(), 7);
    EXPECT_EQ(w->calls, 3);
    EXPECT_FALSE(w->is_modal());

    // Hidden before it answers: -1.
    w->calls = 0;
    w->answer_after = 1 << 30;
    w->on_call = [](LoopWindow& self) {
        if (self.calls == 2) self.hide();
    };
    EXPECT_EQ(w->modal_blocking_loop(), -1);
    EXPECT_EQ(w->calls, 2);
    EXPECT_FALSE(w->is_modal());
}

TEST_F(GuiWindowTest, WindowDestroyedInsideItsLoopIsDeletedAfterIt)
{
    bool deleted = false;
    LoopWindow* w = new LoopWindow(app(), 50, 50);
    w->deleted = &deleted;
    w->show();
    // A handler destroys the window and runs a nested loop long enough for
    // the idle pass to delete what was destroyed.
    w->on_call = [this, &deleted](LoopWindow& self) {
        self.destroy();
        pump_deletions();
        EXPECT_FALSE(deleted);  // not under the running loop
    };
    EXPECT_EQ(w->modal_blocking_loop(), -1);
    EXPECT_FALSE(deleted);
    EXPECT_FALSE(w->is_modal());
    EXPECT_EQ(w->calls, 1);
    ASSERT_TRUE(pump_until([&] { return deleted; }));
}

TEST_F(GuiWindowTest, ResizableOnlyBeforeTheFirstShow)
{
    TestWindow* w = new TestWindow(app(), 60, 60, 200, 150);
    EXPECT_TRUE(w->is_resizable());
    w->set_resizable(false);
    EXPECT_FALSE(w->is_resizable());
    w->show();
    ASSERT_TRUE(shown(*w));
    w->resize(60, 60, 320, 240);
    EXPECT_EQ(w->get_width(), 320);
    EXPECT_EQ(w->get_height(), 240);
    // The size hints the window manager reads: minimum = maximum = the size.
    XSync(fl_display, False);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(fl_display, fl_xid(w->fl_window()), &hints, &supplied));
    EXPECT_EQ(hints.min_width, 320);
    EXPECT_EQ(hints.max_width, 320);
    EXPECT_EQ(hints.min_height, 240);
    EXPECT_EQ(hints.max_height, 240);

    CoreLogCapture log(2);
    w->set_resizable(true);
    EXPECT_FALSE(w->is_resizable());
    EXPECT_TRUE(log.contains("GuiWindow.set_resizable: can't set the flag after the window has been shown\n", 2));

    // set_parent with a widget that is not a window changes nothing.
    RecordingWidget* child = new RecordingWidget(*w, 0, 0, 10, 10);
    w->set_parent(child);
    EXPECT_EQ(w->get_parent(), nullptr);
    EXPECT_TRUE(log.contains("GuiWindow.set_parent: trying to parent a GuiWindow to a RecordingWidget", 2) ||
                log.contains("GuiWindow.set_parent: trying to parent a GuiWindow to a ", 2));
}

TEST_F(GuiWindowTest, PositionFollowsAMoveFromOutside)
{
    TestWindow* w = new TestWindow(app(), 60, 60, 200, 150);
    w->show();
    ASSERT_TRUE(shown(*w));
    XMoveWindow(fl_display, fl_xid(w->fl_window()), 333, 222);
    XSync(fl_display, False);
    ASSERT_TRUE(pump_until([&] { return w->fl_window()->x() == 333; }));
    EXPECT_EQ(w->get_position(), RUzuzVec2<int>(333, 222));
    EXPECT_EQ(w->get_x(), 333);
    EXPECT_EQ(w->get_y(), 222);
}

// The window's pixels as the screen shows them (the root window read back).
uint32_t root_pixel(const int& x, const int& y)
{
    XSync(fl_display, False);
    XImage* image = XGetImage(fl_display, RootWindow(fl_display, fl_screen), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xffffffffu;
    const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

TEST_F(GuiWindowTest, BlackBackgroundStaysBlack)
{
    TestWindow* black = new TestWindow(app(), 100, 100, 120, 90);
    TestWindow* grey = new TestWindow(app(), 300, 100, 120, 90);
    black->set_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_WINDOW, 0, 0, 0);
    grey->set_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_WINDOW, 0x30, 0x60, 0x90);
    black->show();
    grey->show();
    ASSERT_TRUE(shown(*black) && shown(*grey));
    ASSERT_TRUE(pump_until([&] { return root_pixel(160, 145) == 0x000000 && root_pixel(360, 145) == 0x306090; }, 10.0))
        << std::hex << root_pixel(160, 145) << " " << root_pixel(360, 145);
    if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) {
        gui_test_capture(*black->fl_window()).write_png(std::string(folder) + "/window_black.png");
        gui_test_capture(*grey->fl_window()).write_png(std::string(folder) + "/window_grey.png");
    }
    // A disabled application draws with the disabled group.
    grey->set_color(GuiColorScheme::GROUP_DISABLED, GuiColorScheme::ROLE_WINDOW, 0x10, 0x20, 0x30);
    app().disable();
    EXPECT_FALSE(grey->is_enabled());
    ASSERT_TRUE(pump_until([&] { return root_pixel(360, 145) == 0x102030; }, 10.0));
    app().enable();
}

TEST_F(GuiWindowTest, DefaultBackgroundFillsAndEdges)
{
    TestWindow* w = new TestWindow(app(), 100, 100, 120, 90);
    w->set_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND, 0x40, 0x40, 0x48);
    w->set_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_LIGHT, 0xd0, 0xd0, 0xd0);
    w->set_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BORDER, 0x10, 0x10, 0x20);
    GuiWidget* background = w->add_default_background();
    EXPECT_EQ(background->get_right_constraint(), GuiWidget::CONSTRAINT_RIGHT);
    EXPECT_EQ(background->get_bottom_constraint(), GuiWidget::CONSTRAINT_BOTTOM);
    w->show();
    ASSERT_TRUE(shown(*w));
    // Grown with the window through its constraints.
    w->resize(100, 100, 160, 120);
    ASSERT_TRUE(pump_until([&] {
        return root_pixel(150, 150) == 0x404048 && root_pixel(100, 150) == 0xd0d0d0 && root_pixel(150, 100) == 0xd0d0d0 &&
               root_pixel(259, 150) == 0x101020 && root_pixel(150, 219) == 0x101020;
    }, 10.0)) << std::hex << root_pixel(150, 150) << " " << root_pixel(100, 150) << " " << root_pixel(259, 150);
    EXPECT_EQ(background->get_width(), 160);
}

TEST_F(GuiWindowTest, FirstMoveIsAnEnterWithoutRaise)
{
    RecordingWindow* w = new RecordingWindow(app(), 60, 60, 200, 150);
    w->listen({E::s_mouse_enter, E::s_mouse_move});
    w->show();
    ASSERT_TRUE(shown(*w));
    w->set_entered(false);
    w->processed.clear();
    w->raised.clear();
    GuiTestEvent move;
    move.event = FL_MOVE;
    move.x = 10, move.y = 10;
    EXPECT_EQ(gui_test_send(*w->fl_window(), move), 1);
    EXPECT_EQ(w->processed, std::vector<std::string>({E::s_mouse_enter}));
    EXPECT_TRUE(w->raised.empty());
    // The next move is raised whatever process_event answered.
    w->results[E::s_mouse_move] = 0;
    EXPECT_EQ(gui_test_send(*w->fl_window(), move), 0);
    EXPECT_EQ(w->raised, std::vector<std::string>({E::s_mouse_move}));
}

struct ActionLog {
    std::vector<std::string> calls;
    static void run(GuiWidget&, const GuiAction& action, void* log)
    {
        static_cast<ActionLog*>(log)->calls.push_back(action.get_name().get_data());
    }
};

TEST_F(GuiWindowTest, ShortcutDispatchOfRealKeyPresses)
{
    RecordingWindow* parent = new RecordingWindow(app(), 700, 100, 300, 200);
    RecordingWindow* w = new RecordingWindow(*parent, 100, 100, 300, 200);
    RecordingWidget* outer = new RecordingWidget(*w, 10, 10, 200, 150);
    RecordingWidget* inner = new RecordingWidget(*outer, 20, 20, 100, 100);
    inner->listen({E::s_key_shortcut});
    outer->listen({E::s_key_shortcut});
    w->listen({E::s_key_shortcut});
    ActionLog log;
    w->register_action("window-f5", &ActionLog::run, "f5", "", &log, nullptr);
    parent->register_action("parent-f6", &ActionLog::run, "f6", "", &log, nullptr);
    parent->show();
    w->show();
    ASSERT_TRUE(pump_until([&] { return w->fl_window()->shown() && fl_xid(w->fl_window()); }));
    ASSERT_TRUE(gui_test_warp_pointer(150, 150));  // over inner
    ASSERT_TRUE(pump_until([&] { return Fl::belowmouse() != nullptr; }, 10.0));
    ASSERT_EQ(GuiWidget::get_focused_widget(), nullptr);
    XSetInputFocus(fl_display, fl_xid(w->fl_window()), RevertToParent, CurrentTime);

    auto press = [&](const unsigned int& keysym) {
        const size_t before = inner->processed.size();
        gui_test_xtest_key(keysym, true);
        gui_test_xtest_key(keysym, false);
        return pump_until([&] {
            for (size_t i = before; i < inner->processed.size(); ++i)
                if (inner->processed[i] == E::s_key_shortcut) return true;
            return false;
        }, 10.0);
    };
    auto shortcut_count = [](const std::vector<std::string>& names) {
        return std::count(names.begin(), names.end(), std::string(E::s_key_shortcut));
    };

    // Nobody takes the shortcut: everyone up the chain sees it, then the
    // window's action runs.
    ASSERT_TRUE(press(FL_F + 5));
    EXPECT_EQ(shortcut_count(inner->raised), 1);
    EXPECT_EQ(shortcut_count(outer->raised), 1);
    EXPECT_EQ(shortcut_count(w->raised), 1);
    EXPECT_EQ(log.calls, std::vector<std::string>({"window-f5"}));

    // A key only the parent window has an action for.
    ASSERT_TRUE(press(FL_F + 6));
    EXPECT_EQ(log.calls, std::vector<std::string>({"window-f5", "parent-f6"}));

    // The outer widget takes it: nothing above it, no action.
    outer->results[E::s_key_shortcut] = 1;
    ASSERT_TRUE(press(FL_F + 5));
    EXPECT_EQ(shortcut_count(outer->raised), 2);
    EXPECT_EQ(shortcut_count(w->raised), 2);
    EXPECT_EQ(log.calls.size(), 2u);
}

TEST_F(GuiWindowTest, TitlesAndParentWindows)
{
    TestWindow* first = new TestWindow(app(), 50, 50, 200, 150);
    TestWindow* second = new TestWindow(app(), 300, 50, 200, 150);
    first->set_title("Renamed");
    EXPECT_EQ(first->get_title(), CoreString("Renamed"));
    EXPECT_STREQ(first->fl_window()->label(), "Renamed");

    GuiWindow* s1 = new GuiWindow(*first, 60, 60, 50, 50, "s1");
    GuiWindow* s2 = new GuiWindow(*first, 60, 60, 50, 50, "s2");
    GuiWindow* s3 = new GuiWindow(*first, 60, 60, 50, 50, "s3");
    ASSERT_EQ(first->get_subwindows().get_count(), 3u);
    // Moved to another parent window; the last subwindow takes its place.
    s1->set_parent(second);
    EXPECT_EQ(s1->get_parent(), second);
    ASSERT_EQ(first->get_subwindows().get_count(), 2u);
    EXPECT_EQ(first->get_subwindows()[0], s3);
    EXPECT_EQ(first->get_subwindows()[1], s2);
    ASSERT_EQ(second->get_subwindows().get_count(), 1u);
    s1->set_parent(nullptr);
    EXPECT_EQ(s1->get_parent(), nullptr);
    EXPECT_EQ(second->get_subwindows().get_count(), 0u);

    // A shown subwindow moved while shown is shown again.
    second->show();
    s2->show();
    s2->set_parent(second);
    EXPECT_TRUE(s2->is_shown());
    EXPECT_EQ(second->get_subwindows().get_count(), 1u);

    // Deleting a window destroys its subwindows.
    GuiWidgetHandle h3(*s3);
    first->destroy();
    ASSERT_TRUE(pump_deletions());
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(h3.get(), nullptr);
    s1->destroy();
}

TEST_F(GuiWindowTest, AParentThatWouldMakeALoopIsRefused)
{
    // Itself, its subwindow and that one's subwindow: each walk up the
    // parents went round for ever.
    TestWindow* top = new TestWindow(app(), 50, 50, 200, 150);
    GuiWindow* middle = new GuiWindow(*top, 60, 60, 50, 50, "middle");
    GuiWindow* bottom = new GuiWindow(*middle, 60, 60, 30, 30, "bottom");
    for (GuiWindow* parent : {static_cast<GuiWindow*>(top), middle, bottom}) {
        top->set_parent(parent);
        EXPECT_EQ(top->get_parent(), nullptr) << parent->get_title().get_data();
    }
    middle->set_parent(bottom);
    EXPECT_EQ(middle->get_parent(), top);
    EXPECT_EQ(bottom->get_root_window(), top);
    EXPECT_EQ(top->get_subwindows().get_count(), 1u);
    EXPECT_EQ(middle->get_subwindows().get_count(), 1u);
    EXPECT_EQ(bottom->get_subwindows().get_count(), 0u);
    top->destroy();
}

TEST_F(GuiWindowTest, BorderAndTheMaximisedHints)
{
    TestWindow* w = new TestWindow(app(), 50, 50, 200, 150);
    EXPECT_TRUE(w->is_border_drawn());
    w->show();
    ASSERT_TRUE(shown(*w));
    w->set_border_drawn(false);
    EXPECT_FALSE(w->is_border_drawn());
    EXPECT_TRUE(w->is_shown());
    ASSERT_TRUE(shown(*w));

    EXPECT_FALSE(w->is_maximized());
    w->maximize();  // no window manager answers under a bare server
    XSync(fl_display, False);
    EXPECT_FALSE(w->is_maximized());
    // The state a window manager would write.
    const Atom state = XInternAtom(fl_display, "_NET_WM_STATE", False);
    Atom atoms[2] = {XInternAtom(fl_display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                     XInternAtom(fl_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    XChangeProperty(fl_display, fl_xid(w->fl_window()), state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms), 1);
    EXPECT_FALSE(w->is_maximized());  // one direction only
    XChangeProperty(fl_display, fl_xid(w->fl_window()), state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms), 2);
    EXPECT_TRUE(w->is_maximized());
    EXPECT_FALSE(w->is_minimized());
}

TEST_F(GuiWindowTest, EventsReachingTheFltkWindowAfterTheWindowIsDeletedGoNowhere)
{
    // The FLTK window is deleted an idle pass after its window: whatever
    // reaches it meanwhile must not touch the deleted window.
    RecordingWindow* w = new RecordingWindow(app(), 50, 50, 200, 150);
    w->show();
    ASSERT_TRUE(shown(*w));
    Fl_Window* fl = w->fl_window();
    Fl_Widget* focus = w->get_hidden_focus_widget();
    delete w;
    EXPECT_EQ(fl->user_data(), nullptr);
    for (const int event : {FL_FOCUS, FL_UNFOCUS, FL_ENTER, FL_MOVE, FL_PUSH, FL_RELEASE, FL_KEYDOWN, FL_SHORTCUT}) {
        GuiTestEvent e;
        e.event = event;
        e.x = 10, e.y = 10;
        EXPECT_EQ(gui_test_send(*fl, e), 0) << event;
        gui_test_send(*focus, e);
    }
    GuiTestEvent paste;
    paste.event = FL_PASTE;
    paste.text = "late";
    gui_test_send(*focus, paste);
    fl->resize(60, 60, 220, 160);
    fl->show();
    fl->hide();
    ASSERT_TRUE(pump_ticks(2));
}

TEST_F(GuiWindowTest, PasteReachesTheWindowOnlyWhileItLives)
{
    RecordingWindow* w = new RecordingWindow(app(), 50, 50, 200, 150);
    w->show();
    ASSERT_TRUE(shown(*w));
    GuiTestEvent paste;
    paste.event = FL_PASTE;
    paste.text = "from outside";
    EXPECT_EQ(gui_test_send(*w->get_hidden_focus_widget(), paste), 1);
    EXPECT_TRUE(w->pasted.empty());  // later, not at once
    ASSERT_TRUE(pump_until([&] { return !w->pasted.empty(); }));
    EXPECT_EQ(w->pasted, std::vector<std::string>({"from outside"}));

    // The window goes before the paste runs.
    gui_test_send(*w->get_hidden_focus_widget(), paste);
    w->destroy();
    ASSERT_TRUE(pump_deletions());
    ASSERT_TRUE(pump_ticks(2));
}

TEST_F(GuiWindowTest, KeysReachActionsOfTheWidgetUnderTheMouseAndOfThePopupOwner)
{
    RecordingWindow* w = new RecordingWindow(app(), 50, 50, 300, 200);
    RecordingWidget* under = new RecordingWidget(*w, 10, 10, 100, 100);
    ActionLog log;
    under->register_action("under-f8", &ActionLog::run, "f8", "", &log, nullptr);
    w->register_action("window-f7", &ActionLog::run, "f7", "", &log, nullptr);
    w->show();
    ASSERT_TRUE(shown(*w));
    ASSERT_EQ(GuiWidget::get_focused_widget(), nullptr);
    w->results[E::s_key_down] = 0;
    Fl::belowmouse(under->router());
    GuiTestEvent key;
    key.event = FL_KEYDOWN;
    key.key = FL_F + 8;
    EXPECT_EQ(gui_test_send(*w->fl_window(), key), 1);
    EXPECT_EQ(log.calls, std::vector<std::string>({"under-f8"}));

    // With a popup open, another key goes to the owner's actions first.
    ASSERT_TRUE(gui_test_warp_pointer(200, 200));
    RecordingWidget* content = new RecordingWidget(*w, 0, 0, 60, 40);
    w->popup(*content, true);
    GuiPopup* popup = GuiWindowRouter::get_current_popup();
    ASSERT_NE(popup, nullptr);
    key.key = FL_F + 7;
    EXPECT_EQ(gui_test_send(*popup->get_hidden_focus_widget()->window(), key), 1);
    EXPECT_EQ(log.calls, std::vector<std::string>({"under-f8", "window-f7"}));
    EXPECT_EQ(GuiWindowRouter::get_root_popup(), popup);  // still open
    Fl::belowmouse(nullptr);
}

} // namespace
