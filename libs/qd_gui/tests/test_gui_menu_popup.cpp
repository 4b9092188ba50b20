// Menu popups under the X server: placement at the work area's edges, the
// hover delay, keys and mouse, choosing entries, closing the chain, the
// events and their order, and actions or windows that take the menu's
// ground away while the popup runs.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/keysym.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui_menu_test_support.h"
#include "gui_test_widgets.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/menu/gui_of_item_menu.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

// Records the menu events of the menus it listens to, with their menu.
struct EventLog {
    // One string for each event, in the order heard, as "label:EVENT", for example "m:SHOW".
    std::vector<std::string> entries;
    // Connects this object by address, so the log must stay where it is for as long as its menus
    // can raise events.
    void listen(GuiMenu& menu, const std::string& label)
    {
        labels.push_back({&menu, label});
        for (const char* name : {GuiMenuEvents::s_menu_show, GuiMenuEvents::s_menu_hide,
                                 GuiMenuEvents::s_menu_focus_out, GuiMenuEvents::s_menu_click})
            EventObject::connect(menu, name, &EventLog::on_event, this);
    }
    static void on_event(EventObject& sender, const CoreString& name, void* self)
    {
        EventLog& log = *static_cast<EventLog*>(self);
        // Stays "?" when the sender is not among the registered menus, which makes an unexpected
        // sender show up in the comparison.
        std::string label = "?";
        for (const auto& l : log.labels)
            if (l.first == &sender) label = l.second;
        // Drops the first 12 characters of the event's name, a prefix the four names share, so
        // that SHOW, HIDE, FOCUS_OUT or CLICK is left. A name shorter than 12 characters would
        // make substr throw.
        log.entries.push_back(label + ":" + std::string(name.get_data()).substr(12));
    }
    // The pointers are only compared with the sender, never followed.
    std::vector<std::pair<EventObject*, std::string>> labels;
};

// Action data that counts runs and can do something more on each. It is handed over by address as
// the action's data pointer, so it must live as long as the action can run.
struct ActionCalls {
    int calls = 0;
    // Optional. Tests use it to pull the ground away from the menu from inside the action.
    std::function<void()> then;
    static void run(GuiWidget&, const GuiAction&, void* self)
    {
        ActionCalls& a = *static_cast<ActionCalls*>(self);
        // Counted before the extra step, so the run is on record whatever that step destroys.
        ++a.calls;
        if (a.then) a.then();
    }
};

// Gives each test a shown window at (50, 50) on the screen, 400 by 300, with an owner widget
// inside. Menus are driven with real X pointer and key events, so the window must be up before a
// test body starts.
class GuiMenuPopupTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        // After the base class's setup, because starting the application sets the delay from the
        // preference. The hover test's times are worked out for 400.
        GuiMenu::set_sub_menu_show_delay(400);
        window = new TestWindow(app(), 50, 50, 400, 300);
        owner = new RecordingWidget(*window, 20, 20, 120, 30);
        window->show();
        owner->show();
        // shown() alone is not enough: the X id must exist as well before pointer and key events
        // can be aimed at the window.
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
        // The work area of the screen that contains the point (800, 600).
        Fl::screen_work_area(ax, ay, aw, ah, 800, 600);
        // Parks the pointer near the far corner, so that a menu opened in the middle of the screen
        // does not start with an entry below it.
        ASSERT_TRUE(gui_test_warp_pointer(aw - 5, ah - 5));
    }
    void TearDown() override
    {
        for (GuiWindow* w : app().get_top_windows()) w->destroy();
        GuiAppTest::TearDown();
    }
    // The screen point at the middle of entry i.
    static void entry_point(GuiMenu& menu, const int& i, int& x, int& y)
    {
        x = menu.get_x() + menu.get_width() / 2;
        y = menu.get_y() + 10 + GuiMenuTestAccess::scroll_shift(menu) + menu.get_y_from_index(i) - 8 +
            menu.get_line_heights()[i] / 2;
    }
    // A press and its release. If the press cannot be sent the release is skipped, and the false
    // result becomes the result of the script step.
    static bool key(const unsigned int& keysym)
    {
        return gui_test_xtest_key(keysym, true) && gui_test_xtest_key(keysym, false);
    }
    // Clicks wherever the pointer happens to be, so a step that moves it has to come first.
    static bool click() { return gui_test_xtest_button(1, true) && gui_test_xtest_button(1, false); }
    // Builds a step and does not move anything yet. The point is worked out when the step runs,
    // because the menu has no final place before its popup. The menu is held by reference and the
    // index by value.
    static std::function<bool()> hover(GuiMenu& menu, const int& i)
    {
        return [&menu, i] {
            int x, y;
            entry_point(menu, i, x, y);
            return gui_test_warp_pointer(x, y);
        };
    }
    static std::function<bool()> send_key(const unsigned int& keysym)
    {
        // The keysym is captured by value: the parameter is a reference that would be dangling by
        // the time the script runs the step.
        return [keysym] { return key(keysym); };
    }
    void write_shot(GuiMenu& menu, const char* name)
    {
        // Pictures are written only when this variable names a folder, so a normal run leaves no
        // files behind.
        const char* folder = std::getenv("QD_GUI_TEST_SHOTS");
        if (!folder) return;
        // redraw() only marks the menu as needing a paint; the flush paints it at once, so the
        // capture shows the present state.
        menu.redraw();
        Fl::flush();
        gui_test_capture(*GuiMenuTestAccess::window(menu)).write_png(std::string(folder) + "/" + name + ".png");
    }
    TestWindow* window = nullptr;
    RecordingWidget* owner = nullptr;
    // The work area's corner and size in screen pixels. Its right edge is ax + aw and its bottom
    // ay + ah.
    int ax = 0, ay = 0, aw = 0, ah = 0;
};

TEST_F(GuiMenuPopupTest, EmptyMenuReturnsAtOnce)
{
    GuiMenu* menu = new GuiMenu(owner);
    EventLog log;
    log.listen(*menu, "m");
    // No script is needed: with no entries popup() returns by itself, having raised the show event
    // and no hide event.
    menu->popup(200, 200);
    EXPECT_EQ(log.entries, std::vector<std::string>{"m:SHOW"});
    EXPECT_FALSE(menu->is_shown());
    EXPECT_FALSE(GuiMenuTestAccess::window(*menu)->shown());
    menu->destroy();
}

TEST_F(GuiMenuPopupTest, PlacedInsideTheWorkAreaWithSubMenusOpeningLeft)
{
    GuiMenu* menu = new GuiMenu(owner);
    menu->add_item("First entry");
    GuiMenu* sub = menu->add_sub_menu("Sub", nullptr);
    sub->add_item("Inner");
    int menu_right = 0, menu_bottom = 0, sub_right = 0, sub_x = 0;
    // popup() does not return until the menu closes, so everything done to the open menu is queued
    // here as steps that run meanwhile. The last step has to close the menu, or popup() would go
    // on waiting.
    MenuScript script(app(), *menu);
    script.then([&] { return menu->is_shown(); })
        .then([&] {
            // Measured while the menu is open, and compared after popup() has returned.
            menu_right = menu->get_x() + menu->get_width();
            menu_bottom = menu->get_y() + menu->get_height();
            return true;
        })
        .then(send_key(XK_Down))
        .then(send_key(XK_Down))
        .then([&] { return menu->get_highlighted_index() == 1; })
        .then(send_key(XK_Right))
        .then([&] { return sub->is_shown() && sub->get_highlighted_index() == 0; })
        .then([&] {
            sub_right = sub->get_x() + sub->get_width();
            sub_x = sub->get_x();
            write_shot(*menu, "menu_at_edges");
            return true;
        })
        .then(send_key(XK_Escape));
    // Must come before popup(), which blocks.
    script.start();
    // A point beyond the work area's lower right corner, so the menu has to be pushed back on both
    // axes until its right and bottom edges meet the area's.
    menu->popup(aw + 200, ah + 100);
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(script.failed()) << script.failed_step();
    EXPECT_EQ(menu_right, ax + aw);
    EXPECT_EQ(menu_bottom, ay + ah);
    // 0 is the direction for opening to the left. The menu touches the right edge, so there is no
    // room on its right side, and the sub-menu inherits the direction.
    EXPECT_EQ(menu->get_sub_menu_direction(), 0);
    // The sub-menu's right edge meets the menu's left edge: the menu's right edge less its width.
    // The next check states the same from the sub-menu's left side.
    EXPECT_EQ(sub_right, menu_right - menu->get_width());
    EXPECT_EQ(sub_x, menu->get_x() - sub->get_width());
    EXPECT_EQ(sub->get_sub_menu_direction(), 0);
    EXPECT_FALSE(menu->is_shown());
    EXPECT_FALSE(sub->is_shown());
    menu->destroy();
}

TEST_F(GuiMenuPopupTest, AnItemMenuStaysInsideItsWindowBelowAboveLeftOfThePointerOrShifted)
{
    // The window spans 50..450 by 50..350 on the screen.
    const int left = 50, top = 50, right = 450, bottom = 350;
    const struct {
        const char* name;
        // The pointer's screen position and the number of entries. At (440, 70) just 10 pixels are
        // left to the window's right edge, and at (60, 330) just 20 to its bottom.
        int x, y, entries;
    } cases[] = {
        {"below", 60, 70, 3},
        {"above", 60, 330, 3},
        {"left", 440, 70, 3},
        {"shifted", 60, 200, 14},  // fits neither below nor above the pointer
    };
    for (const auto& c : cases) {
        auto* menu = new GuiOfItemMenu(*owner);
        for (int i = 0; i < c.entries; ++i) menu->add_item(CoreString("Entry ") + i);
        int mx = 0, my = 0, mw = 0, mh = 0;
        MenuScript script(app(), *menu);
        script.then([&] { return menu->is_shown(); })
            .then([&] { return mx = menu->get_x(), my = menu->get_y(), mw = menu->get_width(), mh = menu->get_height(), true; })
            .then(send_key(XK_Escape));
        script.start();
        // popup() without arguments places this kind of menu at the pointer, so the pointer has to
        // be in position first.
        ASSERT_TRUE(gui_test_warp_pointer(c.x, c.y));
        // Waits until the toolkit itself reports the new position; otherwise popup() could still
        // work from the old one.
        ASSERT_TRUE(pump_until([&] {
            int x = 0, y = 0;
            Gui::get_mouse_screen_position(x, y);
            return x == c.x && y == c.y;
        }));
        menu->popup();
        EXPECT_FALSE(script.failed()) << c.name << " " << script.failed_step();
        EXPECT_GE(mx, left) << c.name;
        EXPECT_LE(mx + mw, right) << c.name;
        EXPECT_GE(my, top) << c.name;
        EXPECT_LE(my + mh, bottom) << c.name;
        const std::string name = c.name;
        // When the menu does not fit to the right, its right edge goes to the pointer, which puts
        // x at the pointer less the menu's width.
        EXPECT_EQ(mx, name == "left" ? c.x - mw : c.x) << c.name;
        if (name == "shifted") {
            ASSERT_GT(c.y + mh, bottom);
            ASSERT_LT(c.y - mh, top);
            EXPECT_EQ(my + mh, bottom);
        } else {
            // Either the top sits at the pointer or, if there is no room below, the bottom does.
            EXPECT_EQ(my, name == "above" ? c.y - mh : c.y) << c.name;
        }
        menu->destroy();
    }
    // A menu of another kind keeps to the work area alone.
    GuiMenu* menu = new GuiMenu(owner);
    for (int i = 0; i < 3; ++i) menu->add_item(CoreString("Entry ") + i);
    int my = 0;
    MenuScript script(app(), *menu);
    script.then([&] { return menu->is_shown(); }).then([&] { return my = menu->get_y(), true; }).then(send_key(XK_Escape));
    script.start();
    menu->popup(60, 330);
    // The menu may run over the window's bottom at 350 here, so it keeps the y it was given.
    EXPECT_EQ(my, 330);
    menu->destroy();
}

TEST_F(GuiMenuPopupTest, AnItemMenuTallerThanItsWindowScrollsAndItsLastEntryIsReachedWithKeysWheelOrArrow)
{
    // A window 400 pixels tall (100..500 on the screen); the menu is some
    // 1000 pixels tall and ran past the window's bottom edge.
    const int top = 100, bottom = 500;
    auto* tall = new TestWindow(app(), 500, top, 400, bottom - top);
    auto* holder = new RecordingWidget(*tall, 20, 20, 120, 30);
    tall->show();
    holder->show();
    ASSERT_TRUE(pump_until([&] { return tall->fl_window()->shown() && fl_xid(tall->fl_window()); }));
    // Two counters, so that running a wrong entry is noticed as well as not running the right one.
    ActionCalls last_calls, other_calls;
    GuiAction* last = holder->register_action("Last", &ActionCalls::run, "", "", &last_calls, nullptr);
    GuiAction* other = holder->register_action("Other", &ActionCalls::run, "", "", &other_calls, nullptr);
    auto* menu = new GuiOfItemMenu(*holder);
    // High enough for all 57 entries to stay in one list; otherwise part of them would move into a
    // "more ..." menu and nothing would need scrolling.
    menu->set_max_line_count(200);
    for (int i = 0; i < 56; ++i) menu->add_item(*other, CoreString("Entry ") + i);
    GuiMenuItem* last_entry = menu->add_item(*last, "Last Entry");
    // The colour of the highlight bar, packed as red, green, blue from the high byte down, so it
    // can be compared with a pixel of the capture.
    const int background = [&] {
        const RUzuzVec3<unsigned char>& c = menu->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::Role(18));
        return int((uint32_t(c.x) << 16) | (uint32_t(c.y) << 8) | c.z);
    }();
    // The last entry's rows on the screen.
    auto last_span = [&](int& from, int& to) {
        // The index is looked up each time and the scroll shift is read afresh, so the span
        // follows the entry as the menu scrolls.
        const int i = int(menu->get_items().find(last_entry));
        from = menu->get_y() + 10 + GuiMenuTestAccess::scroll_shift(*menu) + menu->get_y_from_index(i) - 8;
        to = from + menu->get_line_heights()[i];
    };
    auto last_in_view = [&] {
        int from = 0, to = 0;
        last_span(from, to);
        // Clear of the arrow strips.
        return from >= menu->get_y() + 14 && to <= menu->get_y() + menu->get_height() - 14;
    };
    enum How { KEYS, WHEEL, ARROW };
    const struct {
        const char* name;
        How how;
    } cases[] = {{"keys", KEYS}, {"wheel", WHEEL}, {"arrow", ARROW}};
    // The same menu is opened three times. Each round expects the last entry out of view at first,
    // so reopening must start at the top again and not where the previous round left the scroll
    // position.
    for (const auto& c : cases) {
        last_calls.calls = other_calls.calls = 0;
        int my = 0, mh = 0, mx = 0, mw = 0;
        bool hidden_at_first = false;
        uint32_t highlight = 0;
        MenuScript script(app(), *menu);
        script.then([&] { return menu->is_shown(); }).then([&] {
            mx = menu->get_x(), my = menu->get_y(), mw = menu->get_width(), mh = menu->get_height();
            // Taken before a key, the wheel or the arrow has scrolled the menu.
            hidden_at_first = !last_in_view();
            write_shot(*menu, (std::string("tall_menu_open_") + c.name).c_str());
            return true;
        });
        if (c.how == KEYS) {
            // Off the menu, so only the keys move the highlight.
            script.then([&] { return gui_test_warp_pointer(aw - 5, ah - 5); });
            // The first Down highlights index 0, so it takes 57 presses to reach the last entry at
            // index 56.
            for (int i = 0; i < 57; ++i) script.then(send_key(XK_Down));
            script.then([&] { return menu->get_highlighted_item() == last_entry; });
        } else {
            script.then([&] {
                // The wheel needs the pointer over the menu, here at its middle. For the arrow it
                // rests 5 pixels above the bottom edge, inside the 14-pixel strip, and the menu
                // scrolls while it stays there.
                return gui_test_warp_pointer(mx + mw / 2, c.how == WHEEL ? my + mh / 2 : my + mh - 5);
            });
            // Button 5 is the wheel turned down in X; twenty notches are queued.
            if (c.how == WHEEL)
                for (int i = 0; i < 20; ++i)
                    script.then([] { return gui_test_xtest_button(5, true) && gui_test_xtest_button(5, false); });
            script.then(last_in_view);
            // Aims at the entry where it is now, after the scrolling; a point worked out
            // beforehand would hit a different entry.
            script.then([&] {
                int from = 0, to = 0;
                last_span(from, to);
                return gui_test_warp_pointer(mx + mw / 2, (from + to) / 2);
            });
            script.then([&] { return menu->get_highlighted_item() == last_entry; });
        }
        script.then([&] {
            menu->redraw();
            Fl::flush();
            int from = 0, to = 0;
            last_span(from, to);
            // Reads a pixel 5 from the left edge in the middle of the entry's row. Subtracting the
            // menu's top turns the screen position into one inside the capture.
            highlight = gui_test_capture(*GuiMenuTestAccess::window(*menu)).at(5, (from + to) / 2 - my);
            write_shot(*menu, (std::string("tall_menu_last_") + c.name).c_str());
            return true;
        });
        // The keyboard round chooses with Enter because its pointer is off the menu. In the other
        // two the pointer is already on the entry.
        script.then(c.how == KEYS ? send_key(XK_Return) : std::function<bool()>(click));
        script.start();
        // A point inside the tall window, at 500 to 900 by 100 to 500. Waiting for it to be
        // reported comes next, since popup() opens at the pointer.
        ASSERT_TRUE(gui_test_warp_pointer(520, 300));
        ASSERT_TRUE(pump_until([&] {
            int x = 0, y = 0;
            Gui::get_mouse_screen_position(x, y);
            return x == 520 && y == 300;
        }));
        menu->popup();
        EXPECT_TRUE(script.finished()) << c.name;
        EXPECT_FALSE(script.failed()) << c.name << " step " << script.failed_step();
        // Inside the window, as tall as it, the last entry out of view at
        // first, then shown highlighted and run.
        EXPECT_EQ(my, top) << c.name;
        EXPECT_EQ(mh, bottom - top) << c.name;
        EXPECT_EQ(mx, 520) << c.name;
        EXPECT_TRUE(hidden_at_first) << c.name;
        EXPECT_EQ(int(highlight), background) << c.name;
        EXPECT_EQ(last_calls.calls, 1) << c.name;
        EXPECT_EQ(other_calls.calls, 0) << c.name;
        EXPECT_FALSE(menu->is_shown()) << c.name;
    }
    menu->destroy();
}

TEST_F(GuiMenuPopupTest, APlainMenuTallerThanTheScreenIsCutAtItsEdgesAndScrollsToItsLastEntry)
{
    // It ran past the screen's bottom edge: its last entries could not be
    // seen or reached.
    GuiMenu* menu = new GuiMenu(owner);
    // Keeps all 91 entries in one list, so the height, and not the overflow menu, is what gets
    // tested. At 17 pixels a line that is 20 + 91 * 17 = 1567.
    menu->set_max_line_count(200);
    for (int i = 0; i < 90; ++i) menu->add_item(CoreString("Entry ") + i);
    GuiMenuItem* last = menu->add_item("Last Entry");
    // Start values no real menu would give, so a script that never got to measure cannot pass the
    // checks below.
    int top = -1, height = -1;
    bool last_hidden_at_first = false, last_shown_at_end = false;
    // Fully visible means clear of the 14 pixels at the top and at the bottom, where the scroll
    // arrows are.
    const auto last_in_view = [&] {
        const int i = int(menu->get_items().find(last));
        const int from = menu->get_y() + 10 + GuiMenuTestAccess::scroll_shift(*menu) + menu->get_y_from_index(i) - 8;
        const int to = from + menu->get_line_heights()[i];
        return from >= menu->get_y() + 14 && to <= menu->get_y() + menu->get_height() - 14;
    };
    MenuScript script(app(), *menu);
    script.then([&] { return menu->is_shown(); })
        .then([&] {
            top = menu->get_y(), height = menu->get_height();
            last_hidden_at_first = !last_in_view();
            return true;
        });
    // From no highlight, 91 presses lead to index 90, the last entry.
    for (int i = 0; i < 91; ++i) script.then(send_key(XK_Down));
    script.then([&] { return menu->get_highlighted_item() == last; })
        .then([&] { return (last_shown_at_end = last_in_view()), true; })
        .then(send_key(XK_Escape));
    script.start();
    menu->popup(300, 500);
    EXPECT_FALSE(script.failed()) << script.failed_step();
    // Although it was asked for at y = 500, the menu starts at the top of the work area and is
    // exactly as tall.
    EXPECT_EQ(top, ay);
    EXPECT_EQ(height, ah);
    EXPECT_TRUE(last_hidden_at_first);
    EXPECT_TRUE(last_shown_at_end);
    menu->destroy();
}

TEST_F(GuiMenuPopupTest, HoverDelayAndRightKey)
{
    // Stands in for the time the hover delay is measured with, so the test moves time on itself
    // instead of sleeping. It has to live until the popup is over.
    HoverClock clock;
    GuiMenu* menu = new GuiMenu(owner);
    menu->add_item("Plain");
    GuiMenu* sub = menu->add_sub_menu("Sub", nullptr);
    sub->add_separator("Inside");
    sub->add_item("Inner");
    bool open_at_400 = true, open_at_420 = false;
    MenuScript script(app(), *menu);
    script.then([&] { return menu->is_shown(); })
        .then(hover(*menu, 1))
        .then([&] { return menu->get_highlighted_index() == 1 && GuiMenuTestAccess::candidate(*menu) == 1; })
        .then([&] {
            // Resting for exactly the delay of 400 is not enough; the sub-menu opens once more
            // than that has passed, here at 400 + 20 = 420. The timer is called by hand so that
            // the check does not depend on when a real tick comes.
            clock.advance(400);
            GuiMenuTestAccess::submenu_timer(*menu);
            open_at_400 = sub->is_shown();
            clock.advance(20);
            GuiMenuTestAccess::submenu_timer(*menu);
            open_at_420 = sub->is_shown();
            return true;
        })
        // Resting as long on the plain entry closes the sub-menu again.
        .then(hover(*menu, 0))
        .then([&] { return menu->get_highlighted_index() == 0; })
        .then([&] {
            // One more than the delay, for the same strict comparison.
            clock.advance(401);
            GuiMenuTestAccess::submenu_timer(*menu);
            return !sub->is_shown() && menu->get_open_sub_menu() == nullptr;
        })
        // The Right key opens it at once and highlights its first entry.
        .then(send_key(XK_Down))
        .then([&] { return menu->get_highlighted_index() == 1; })
        .then(send_key(XK_Right))
        .then([&] { return sub->is_shown() && sub->get_highlighted_index() == 1; })
        .then(send_key(XK_Escape));
    script.start();
    menu->popup(300, 300);
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(script.failed()) << script.failed_step();
    EXPECT_FALSE(open_at_400);
    EXPECT_TRUE(open_at_420);
    menu->destroy();
}

TEST_F(GuiMenuPopupTest, UpAndDownSkipSeparatorsAndDisabledEntries)
{
    GuiMenu* menu = new GuiMenu(owner);
    menu->add_separator("Title");
    menu->add_item("A");
    menu->add_item("B")->disable();
    menu->add_separator("");
    menu->add_item("C");
    std::vector<int> seen;
    std::vector<std::function<bool()>> steps;
    // Queues two steps for each key: send it, then wait for the expected index and note it. The
    // index is captured by value because the parameter is a reference that ends with the call.
    auto step = [&](const unsigned int& keysym, const int& expected) {
        steps.push_back(send_key(keysym));
        steps.push_back([&, expected] {
            if (menu->get_highlighted_index() != expected) return false;
            seen.push_back(expected);
            return true;
        });
    };
    // The list is 0 title, 1 A, 2 B (disabled), 3 line, 4 C, so the keys can stop at 1 and 4
    // alone.
    step(XK_Down, 1);
    step(XK_Down, 4);
    // Down on the last entry stays there instead of wrapping round, and so does Up on the first
    // one below.
    step(XK_Down, 4);
    step(XK_Up, 1);
    step(XK_Up, 1);
    MenuScript script(app(), *menu);
    script.then([&] { return menu->is_shown(); });
    for (auto& s : steps) script.then(s);
    script.then(send_key(XK_Escape));
    script.start();
    menu->popup(300, 300);
    EXPECT_FALSE(script.failed()) << script.failed_step();
    EXPECT_EQ(seen, (std::vector<int>{1, 4, 4, 1, 1}));
    menu->destroy();
}

TEST_F(GuiMenuPopupTest, EnterRunsWithoutRecordingAMouseChoiceRecords)
{
    ActionCalls calls;
    GuiAction* action = owner->register_action("Go", &ActionCalls::run, "", "", &calls, nullptr);
    GuiMenu* menu = new GuiMenu(owner);
    menu->add_item(*action, "");
    menu->add_item("Other");
    {
        // One script for each popup, in a block of its own, so the first is gone before the second
        // is started.
        MenuScript script(app(), *menu);
        script.then([&] { return menu->is_shown(); })
            .then(send_key(XK_Down))
            .then([&] { return menu->get_highlighted_index() == 0; })
            .then(send_key(XK_Return));
        script.start();
        menu->popup(300, 300);
        EXPECT_FALSE(script.failed()) << script.failed_step();
    }
    EXPECT_EQ(calls.calls, 1);
    // Enter ran the action and set the last selected entry, but the action was not stored for
    // repeating. The repeat therefore has nothing to run and the count stays at 1.
    EXPECT_EQ(menu->get_last_triggered_action(), nullptr);
    EXPECT_FALSE(menu->repeat_last_action());
    EXPECT_EQ(menu->get_last_selected_item(), menu->get_items()[0]);
    {
        MenuScript script(app(), *menu);
        script.then([&] { return menu->is_shown(); })
            .then(hover(*menu, 0))
            .then([&] { return menu->get_highlighted_index() == 0; })
            .then(click);
        script.start();
        menu->popup(300, 300);
        EXPECT_FALSE(script.failed()) << script.failed_step();
    }
    EXPECT_EQ(calls.calls, 2);
    EXPECT_EQ(menu->get_last_triggered_action(), action);
    // The mouse choice did store the action, so this runs it a third time.
    EXPECT_TRUE(menu->repeat_last_action());
    EXPECT_EQ(calls.calls, 3);
    menu->destroy();
}

TEST_F(GuiMenuPopupTest, KeysTypedRightAfterTheClosingEscapeReachTheFocusedWidgetBelow)
{
    ActionCalls calls;
    owner->register_action("Quit", &ActionCalls::run, "ctrl+q", "", &calls, nullptr);
    // The widget must accept the focus before it is given it, or the shortcut would have nowhere
    // to arrive.
    owner->set_focus_receiver(true);
    owner->set_focus();
    ASSERT_TRUE(owner->has_focus());
    GuiMenu* menu = new GuiMenu(owner);
    menu->add_item("Entry");
    MenuScript script(app(), *menu);
    // One step: the server has queued the whole chord on the menu's window
    // before the popup reads the Escape.
    script.then([&] { return menu->is_shown(); }).then([] {
        // The keys go out as Escape, Control down, q, Control up. The popup ends at the first one,
        // so the other three must be passed on and not thrown away with the menu.
        return key(XK_Escape) && gui_test_xtest_key(XK_Control_L, true) && key(XK_q) &&
               gui_test_xtest_key(XK_Control_L, false);
    });
    script.start();
    menu->popup(200, 200);
    EXPECT_FALSE(script.failed()) << script.failed_step();
    EXPECT_FALSE(menu->is_shown());
    // The shortcut runs from the normal event loop after popup() has returned, so the loop is
    // pumped until it does.
    EXPECT_TRUE(pump_until([&] { return calls.calls > 0; }));
    // Exactly one run: the chord must not be delivered twice, once passed on by the menu and once
    // by the usual route.
    EXPECT_EQ(calls.calls, 1);
    menu->destroy();
}

TEST_F(GuiMenuPopupTest, ClicksOnSeparatorsDisabledEntriesAndOutside)
{
    GuiMenu* menu = new GuiMenu(owner);
    menu->add_item("A");
    menu->add_separator("Section");
    menu->add_item("Disabled")->disable();
    GuiMenu* sub = menu->add_sub_menu("Sub", nullptr);
    sub->add_item("Inner");
    EventLog log;
    log.listen(*menu, "m");
    log.listen(*sub, "s");
    MenuScript script(app(), *menu);
    script.then([&] { return menu->is_shown(); })
        .then(hover(*menu, 1))
        .then([&] { return menu->get_highlighted_index() == -1; })  // a separator is never highlighted
        .then(click)
        .then(hover(*menu, 2))
        .then([&] { return menu->get_highlighted_index() == 2; })
        .then(click)
        .then([&] { return menu->is_shown(); })
        .then(send_key(XK_Down))
        .then([&] { return menu->get_highlighted_index() == 3; })
        .then(send_key(XK_Right))
        .then([&] { return sub->is_shown(); })
        .then([&] { return gui_test_warp_pointer(5, 5); })
        .then(click);
    script.start();
    menu->popup(300, 300);
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(script.failed()) << script.failed_step();
    EXPECT_FALSE(menu->is_shown());
    EXPECT_FALSE(sub->is_shown());
    // None of the three clicks was a choice, so nothing is remembered and no CLICK appears in the
    // log. The sub-menu ends up hidden too, yet without a focus-out or hide event of its own.
    EXPECT_EQ(menu->get_last_selected_item(), nullptr);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"m:SHOW", "s:SHOW", "m:FOCUS_OUT", "m:HIDE"}));
    menu->destroy();
}

TEST_F(GuiMenuPopupTest, ClickEventsOfSubMenusAndOverflow)
{
    GuiMenu* menu = new GuiMenu(owner);
    // The limit of 2 keeps A, Sub and B, puts "more ..." at index 3 and sends C to the overflow
    // menu.
    menu->set_max_line_count(2);
    menu->add_item("A");
    GuiMenu* sub = menu->add_sub_menu("Sub", nullptr);
    sub->add_item("Inner");
    menu->add_item("B");
    menu->add_item("C");  // into the overflow menu
    ASSERT_EQ(menu->get_items().get_count(), 4u);
    GuiMenu* more = menu->get_items()[3]->get_menu();
    ASSERT_NE(more, nullptr);
    EventLog log;
    log.listen(*menu, "m");
    log.listen(*sub, "s");
    log.listen(*more, "o");
    // A choice in the sub-menu: its chain closes, then it raises the click.
    {
        MenuScript script(app(), *menu);
        script.then([&] { return menu->is_shown(); })
            .then(send_key(XK_Down))
            .then(send_key(XK_Down))
            .then([&] { return menu->get_highlighted_index() == 1; })
            .then(send_key(XK_Right))
            .then([&] { return sub->is_shown(); })
            .then(hover(*sub, 0))
            .then([&] { return sub->get_highlighted_index() == 0; })
            .then(click);
        script.start();
        menu->popup(300, 300);
        EXPECT_FALSE(script.failed()) << script.failed_step();
    }
    // The parent closes from inside the sub-menu's focus-out (its handler
    // was connected first), so a listener connected later hears it first.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"m:SHOW", "s:SHOW", "m:FOCUS_OUT", "m:HIDE", "s:FOCUS_OUT",
                                                     "s:HIDE", "s:CLICK"}));
    // The choice is remembered by the menu it was made in, and the parent stays without one.
    EXPECT_EQ(sub->get_last_selected_item(), sub->get_items()[0]);
    EXPECT_EQ(menu->get_last_selected_item(), nullptr);
    // A choice in the overflow menu is raised again by its parent.
    log.entries.clear();
    {
        MenuScript script(app(), *menu);
        script.then([&] { return menu->is_shown(); })
            .then(send_key(XK_Up))
            .then([&] { return menu->get_highlighted_index() == 3; })
            .then(send_key(XK_Right))
            .then([&] { return more->is_shown(); })
            .then(hover(*more, 0))
            .then([&] { return more->get_highlighted_index() == 0; })
            .then(click);
        script.start();
        menu->popup(300, 300);
        EXPECT_FALSE(script.failed()) << script.failed_step();
    }
    // Unlike the sub-menu above, the overflow menu has its parent raise a click as well, so a
    // listener on the menu hears of C although it moved elsewhere. The parent's click is heard
    // before the overflow menu's own.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"m:SHOW", "o:SHOW", "m:FOCUS_OUT", "m:HIDE", "o:FOCUS_OUT",
                                                     "o:HIDE", "m:CLICK", "o:CLICK"}));
    // The chosen entry is stored on the parent too, even though it stands in the overflow menu's
    // list.
    EXPECT_EQ(menu->get_last_selected_item(), more->get_items()[0]);
    menu->destroy();
}

TEST_F(GuiMenuPopupTest, ActionsThatDestroyTheOwnerOrEmptyTheMenu)
{
    // The action destroys the menu's owner (and so the menu) during the popup.
    RecordingWidget* doomed = new RecordingWidget(*window, 200, 20, 50, 30);
    ActionCalls destroy_owner;
    destroy_owner.then = [&] { doomed->destroy(); };
    // Registered on the window and not on the doomed widget, so the action does not belong to the
    // widget that it destroys while running.
    GuiAction* first = window->register_action("Destroy", &ActionCalls::run, "", "", &destroy_owner, nullptr);
    GuiMenu* menu = new GuiMenu(doomed);
    menu->add_item(*first, "");
    menu->add_item("Other");
    // Handles turn null once their widgets are deleted, which makes it possible to ask about them
    // after the raw pointers have gone stale.
    GuiWidgetHandle menu_handle(*menu), owner_handle(*doomed);
    {
        MenuScript script(app(), *menu);
        script.then([&] { return menu->is_shown(); })
            .then(hover(*menu, 0))
            .then([&] { return menu->get_highlighted_index() == 0; })
            .then(click);
        script.start();
        menu->popup(300, 300);
        EXPECT_FALSE(script.failed()) << script.failed_step();
    }
    EXPECT_EQ(destroy_owner.calls, 1);
    // The menu pointer can still be used here because the deletion is pending until
    // pump_deletions() below. By now the popup must have closed its window and given up the grab.
    EXPECT_FALSE(GuiMenuTestAccess::window(*menu)->shown());
    EXPECT_EQ(Fl::grab(), nullptr);
    // From here on the raw pointers to the menu and its owner must not be used; the handles
    // confirm that both are gone.
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(owner_handle.get(), nullptr);
    EXPECT_EQ(menu_handle.get(), nullptr);

    // The action empties its own menu.
    GuiMenu* second = new GuiMenu(owner);
    ActionCalls empty;
    // Empties the top menu from an action chosen in its sub-menu, so the sub-menu and the chosen
    // entry go while their click is still being handled.
    empty.then = [&] { second->remove_all_items(); };
    GuiAction* action = owner->register_action("Empty", &ActionCalls::run, "", "", &empty, nullptr);
    GuiMenu* sub = second->add_sub_menu("Sub", nullptr);
    sub->add_item(*action, "");
    {
        MenuScript script(app(), *second);
        script.then([&] { return second->is_shown(); })
            .then(send_key(XK_Down))
            .then(send_key(XK_Right))
            .then([&] { return sub->is_shown(); })
            .then(hover(*sub, 0))
            .then([&] { return sub->get_highlighted_index() == 0; })
            .then(click);
        script.start();
        second->popup(300, 300);
        EXPECT_FALSE(script.failed()) << script.failed_step();
    }
    EXPECT_EQ(empty.calls, 1);
    EXPECT_EQ(second->get_items().get_count(), 0u);
    // A mouse choice normally stores its action for repeating, but the entry went with the list,
    // so nothing may be left to repeat.
    EXPECT_FALSE(second->repeat_last_action());
    // Lets the removed sub-menu be deleted before its former parent is destroyed.
    ASSERT_TRUE(pump_deletions());
    second->destroy();
}

TEST_F(GuiMenuPopupTest, SubMenuDestroyedWhileItsParentIsActive)
{
    GuiMenu* menu = new GuiMenu(owner);
    menu->add_item("A");
    // Created separately and then attached, so the test holds a pointer of its own and can destroy
    // it while it is open.
    GuiMenu* sub = new GuiMenu(owner);
    sub->add_item("Inner");
    menu->add_sub_menu(sub, "Attached", nullptr);
    GuiMenuItem* entry = menu->get_items()[1];
    MenuScript script(app(), *menu);
    script.then([&] { return menu->is_shown(); })
        .then(send_key(XK_Down))
        .then(send_key(XK_Down))
        .then(send_key(XK_Right))
        .then([&] { return sub->is_shown() && menu->get_open_sub_menu() == sub; })
        .then([&] {
            // Done from a script step, so the parent's popup is still running. Both its open
            // sub-menu and the entry's pointer must be cleared at once, before the deletion takes
            // place.
            sub->destroy();
            return menu->get_open_sub_menu() == nullptr && entry->get_menu() == nullptr;
        })
        .then([&] {
            // Hover ticks and keys go on without the sub-menu.
            GuiMenuTestAccess::submenu_timer(*menu);
            // The parent has to stay open, and the static active menu must no longer name the one
            // just destroyed.
            return menu->is_shown() && GuiMenu::get_current_actived_menu() != sub;
        })
        .then(send_key(XK_Up))
        .then(send_key(XK_Right))
        .then([&] { return menu->get_highlighted_index() == 0; })
        .then(send_key(XK_Escape));
    script.start();
    menu->popup(300, 300);
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(script.failed()) << script.failed_step();
    ASSERT_TRUE(pump_deletions());
    menu->destroy();
}

TEST_F(GuiMenuPopupTest, GrabGivenBackOnlyToALiveWindow)
{
    // A second window that can hold the grab and then be closed without taking the menu's owner
    // with it.
    TestWindow* other = new TestWindow(app(), 500, 50, 200, 200);
    other->show();
    ASSERT_TRUE(pump_until([&] { return other->fl_window()->shown() && fl_xid(other->fl_window()); }));
    GuiMenu* menu = new GuiMenu(owner);
    menu->add_item("A");
    // Kept when it lives.
    Fl::grab(window->fl_window());
    {
        MenuScript script(app(), *menu);
        script.then([&] { return menu->is_shown(); }).then(send_key(XK_Escape));
        script.start();
        menu->popup(300, 300);
    }
    // The popup takes the grab for itself while it is open and hands it back to the window that
    // held it before.
    EXPECT_EQ(Fl::grab(), window->fl_window());
    // Not given back to a window closed meanwhile.
    Fl::grab(other->fl_window());
    {
        MenuScript script(app(), *menu);
        script.then([&] { return menu->is_shown(); }).then([&] {
            // The X grab went with the window: the menu is closed here.
            other->hide();
            other->destroy();
            // With the X grab lost, an Escape might not reach the menu, so it is hidden directly
            // to let popup() return.
            menu->hide();
            return true;
        });
        script.start();
        menu->popup(300, 300);
        EXPECT_FALSE(script.failed()) << script.failed_step();
    }
    // The window that held the grab before is destroyed, so the popup has to leave the grab empty
    // instead of restoring a pointer to it.
    EXPECT_EQ(Fl::grab(), nullptr);
    Fl::grab(nullptr);
    menu->destroy();
}

TEST_F(GuiMenuPopupTest, DrawsItsParts)
{
    // Has no callback, since the entry is drawn and hovered here but not chosen. Its text "Saves"
    // is what the tip check below looks for.
    GuiAction* action = owner->register_action("Save Scene", nullptr, "ctrl+s", "Saves", nullptr,
                                               GuiResource::save_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16));
    GuiMenu* menu = new GuiMenu(owner);
    menu->add_item(*action, "");
    GuiMenuItem* check = menu->add_item("Show Grid");
    check->set_checkable(true);
    check->check(true);
    menu->add_separator("");
    GuiMenuRadioGroup* group = menu->create_radio_group();
    for (const char* n : {"Perspective", "Orthographic"}) menu->add_item(n)->set_radio_group(group);
    // Index 3 is "Perspective", after the action, the checked entry and the line.
    menu->get_items()[3]->check(true);
    menu->add_separator("Lights");
    menu->add_item("PointLight")->set_italic(true);
    menu->add_item("Disabled")->disable();
    menu->add_item("Faded")->set_faded(true);
    menu->add_sub_menu("More", nullptr)->add_item("Inner");
    // A container's clipping (a panel clips its children) does not cut it.
    menu->set_clip_region(0, 0, 5, 5);
    menu->enable_clipping();
    GuiTestCapture shot;
    MenuScript script(app(), *menu);
    script.then([&] { return menu->is_shown(); })
        .then(hover(*menu, 0))
        .then([&] { return GuiMenu::get_last_item_tip() == CoreString("Saves"); })  // the entry's doc
        .then(hover(*menu, 1))
        .then([&] { return menu->get_highlighted_index() == 1; })
        .then([&] {
            menu->redraw();
            return true;
        })
        .then([&] {
            Fl::flush();
            // Taken a step after the redraw request and right after the flush, so the picture has
            // the highlight on the second entry. A width of 0 would mean that no capture was made.
            shot = gui_test_capture(*GuiMenuTestAccess::window(*menu));
            return shot.width > 0;
        })
        .then(send_key(XK_Escape));
    script.start();
    menu->popup(300, 300);
    EXPECT_FALSE(script.failed()) << script.failed_step();
    if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) shot.write_png(std::string(folder) + "/menu_parts.png");
    EXPECT_TRUE(GuiMenu::get_last_item_tip().is_empty());  // cleared when the menu hid
    ASSERT_EQ(shot.width, menu->get_width());
    ASSERT_EQ(shot.height, menu->get_height());
    // Packs a scheme colour the way the capture gives its pixels, so the two can be compared as
    // plain numbers.
    auto rgb = [&](const int& g, const int& r) {
        const RUzuzVec3<unsigned char>& c = menu->get_color(GuiColorScheme::Group(g), GuiColorScheme::Role(r));
        return (uint32_t(c.x) << 16) | (uint32_t(c.y) << 8) | c.z;
    };
    const CoreVector<int>& lines = menu->get_line_heights();
    // The text baseline of a line: 20 for the first, plus the heights of the lines above. With
    // 17-pixel lines the second one is at 37.
    auto baseline = [&](const int& i) {
        int y = 20;
        for (int k = 0; k < i; ++k) y += lines[k];
        return y;
    };
    const int w = shot.width, h = shot.height;
    EXPECT_EQ(shot.at(w / 2, h - 1), rgb(0, 3));  // the frame's bottom
    EXPECT_EQ(shot.at(1, h / 2), rgb(0, 4));      // its light left edge
    EXPECT_EQ(shot.at(w - 6, 5), rgb(0, 1));      // the ground
    // The highlight bar behind the second entry, left of its mark.
    EXPECT_EQ(shot.at(4, baseline(1) - 12 + lines[1] / 2), rgb(0, 18));
    // The pointer was on the first entry earlier, so its bar must have been painted over when the
    // highlight moved on.
    EXPECT_NE(shot.at(4, baseline(0) - 12 + lines[0] / 2), rgb(0, 18));
    // The untitled separator's line.
    EXPECT_EQ(shot.at(6, baseline(2) - 8), rgb(1, 8));
    menu->destroy();
}

TEST_F(GuiMenuPopupTest, FilterWordsMarkedWhileTyping)
{
    GuiMenu* menu = new GuiMenu(owner);
    for (const char* n : {"PointLight", "Highlight", "point_light", "Camera"}) menu->add_item(n);
    GuiTestCapture shot;
    std::vector<std::string> shown;
    CoreVector<int> lines;
    MenuScript script(app(), *menu);
    script.then([&] { return menu->is_shown(); });
    // Letters typed into the open menu build up the filter; the next step waits until all five
    // have arrived.
    for (const unsigned int k : {XK_l, XK_i, XK_g, XK_h, XK_t}) script.then(send_key(k));
    script.then([&] { return menu->get_filter_text() == CoreString("light"); })
        .then([&] {
            menu->redraw();
            return true;
        })
        .then([&] {
            Fl::flush();
            shot = gui_test_capture(*GuiMenuTestAccess::window(*menu));
            // Copied while the filter is on, because the list then holds the two filter lines and
            // the matches in place of the menu's own four entries.
            for (const GuiMenuItem* item : menu->get_items()) shown.push_back(item->get_name().get_data());
            lines = menu->get_line_heights();
            return shot.width > 0;
        })
        .then(send_key(XK_Escape));
    script.start();
    menu->popup(300, 300);
    EXPECT_FALSE(script.failed()) << script.failed_step();
    if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) shot.write_png(std::string(folder) + "/menu_filter.png");
    // "Highlight" contains the word but not at the start of a part, and "Camera" lacks it. The
    // matches therefore stand at indices 2 and 3, which the pixel counts below use.
    ASSERT_EQ(shown, (std::vector<std::string>{"Filter:  light", "Results: ", "PointLight", "point_light"}));
    // Computes the mark's colour as 70 percent of a role's colour and 30 percent of the selection
    // colour. Each channel is cut to a whole number, not rounded: 255 and 0 give 178.5, so 178.
    // The pixels are compared for equality, so the cut matters.
    auto mix = [&](const int& role, const int& group18) {
        const RUzuzVec3<unsigned char>& a = menu->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::Role(role));
        const RUzuzVec3<unsigned char>& b =
            menu->get_color(GuiColorScheme::Group(group18), GuiColorScheme::ROLE_SELECTION);
        auto c = [](const unsigned char& x, const unsigned char& y) { return uint32_t(0.7 * x + 0.3 * y) & 0xff; };
        return (c(a.x, b.x) << 16) | (c(a.y, b.y) << 8) | c(a.z, b.z);
    };
    // Labels start after the check and icon columns and a gap of 15.
    const int label_x = menu->get_check_column_width() + menu->get_icon_column_width() + 15;
    GuiFont font = menu->get_font();
    int point_w = 0, light_w = 0, th = 0;
    font.get_text_size("Point", point_w, th);
    font.get_text_size("Light", light_w, th);
    // Pixels of the mark colour in a label's row, left of the mark and on it.
    auto count = [&](const int& entry, const uint32_t& colour, const int& x0, const int& x1) {
        int y = 20;
        for (int k = 0; k < entry; ++k) y += lines[k];
        int n = 0;
        for (int j = y - 14; j <= y + 2; ++j)
            for (int i = x0; i < x1; ++i) n += shot.at(i, j) == colour ? 1 : 0;
        return n;
    };
    // The highlighted PointLight marks Light in role 18, point_light in role 1.
    const uint32_t on_bar = mix(18, 1), plain = mix(1, 0);
    // The ranges stop one pixel before the mark's edge and start one pixel after it, so the edge
    // itself cannot decide the result. No marked pixel may lie over "Point", and some must lie
    // over "Light".
    EXPECT_EQ(count(2, on_bar, label_x, label_x + point_w - 1), 0);
    EXPECT_GT(count(2, on_bar, label_x + point_w + 1, label_x + point_w + light_w), 0);
    int under_w = 0;
    // The second label's unmarked part includes the underscore, so its mark starts further right
    // than the width of "point" alone would put it.
    font.get_text_size("point_", under_w, th);
    EXPECT_EQ(count(3, plain, label_x, label_x + under_w - 1), 0);
    EXPECT_GT(count(3, plain, label_x + under_w + 1, label_x + under_w + light_w), 0);
    menu->destroy();
}

}  // namespace
