// Shelf buttons: the drag threshold between a click and a drag, the context
// menu's entries by separator and access value and what its choices raise,
// keyboard activation, the drawing's colours, tooltips and the style names.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/keysym.h>

#include <string>
#include <vector>

#include "gui_menu_test_support.h"
#include "gui_test_widgets.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/testing/gui_recording_dc.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_gui/toolbars/gui_shelf_item.h"

namespace E = GuiEvents;

namespace {

// Event names in the order they were raised, so that one comparison checks which came, how often
// and in what order.
typedef std::vector<std::string> Names;

// Counts the drags it is asked to start instead of running FLTK's loop.
class TestShelfItem : public GuiShelfItem {
public:
    using GuiShelfItem::GuiShelfItem;
    // The FLTK widget behind the button. send() hands its events to this widget, not to the button
    // itself.
    Fl_Widget* router() const { return get_widget(); }
    bool do_initiate_dnd_event() override
    {
        ++drags;
        return false;
    }
    // Never set back to 0. The drag test makes a new button for each case, so it can expect
    // exactly 0 or 1 here.
    int drags = 0;
};

// Collects the click, edit and remove events of the buttons it listens to. Each connection holds
// this object's address, so it must stay in place for as long as a connected button can raise. As
// a member of the fixture it outlives the buttons that the tests destroy.
struct Listener {
    Names raised;
    void listen(EventObject& sender)
    {
        for (const char* name :
             {E::s_shelf_item_button_click, E::s_shelf_item_menu_edit_click, E::s_shelf_item_menu_remove_click})
            EventObject::connect(sender, name, &Listener::on_raised, this);
    }
    static void on_raised(EventObject&, const CoreString& name, void* self)
    {
        // self is the listener that listen() passed to connect() as this; a static callback has no
        // other way to reach raised.
        static_cast<Listener*>(self)->raised.push_back(name.get_data());
    }
};

// Opens a real window for each test and keeps one listener, which make_button() connects to each
// button it builds. Tests that use several buttons clear the listener between cases, since names
// from earlier ones would otherwise stay in it.
class GuiShelfItemTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 40, 40, 400, 300);
        window->show();
        // Runs the event loop until FLTK reports the window as shown and it has an X window id.
        // The tests move the real pointer over this window, which means nothing before it is on
        // the display.
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
    }
    void TearDown() override
    {
        // The window was built on app(), so it goes before the base class tears down its part.
        window->destroy();
        GuiAppTest::TearDown();
    }
    TestShelfItem* make_button()
    {
        TestShelfItem* button = new TestShelfItem(*window, GuiShelfItem::STYLE_ICONS);
        // Covers 20 to 79 both ways, which puts the (50, 50) used by the tests at its middle and
        // (300, 250) well outside.
        button->resize(20, 20, 60, 60);
        button->show();
        listener.listen(*button);
        return button;
    }
    // The pointer at (x, y) of the window.
    bool point(const int& x, const int& y) { return gui_test_warp_pointer(window->get_x() + x, window->get_y() + y); }
    // Sends one event with its position fixed at the button's middle. Only point() moves the real
    // pointer, so two drags sent from here differ by the pointer's place alone. key carries a
    // mouse button as FL_Button + n, or the key code for keyboard events.
    static int send(TestShelfItem& button, const int& event, const int& key)
    {
        GuiTestEvent e;
        e.event = event;
        e.key = key;
        e.x = button.get_x() + 30, e.y = button.get_y() + 30;
        return gui_test_send(*button.router(), e);
    }
    static std::function<bool()> send_key(const unsigned int& keysym)
    {
        // Runs later, as a step of a menu script, so the keysym is captured by value. The release
        // is sent only if the press succeeded.
        return [keysym] { return gui_test_xtest_key(keysym, true) && gui_test_xtest_key(keysym, false); };
    }

    TestWindow* window = nullptr;
    Listener listener;
};

TEST_F(GuiShelfItemTest, APressTurnsIntoADragAtEightPixelsEitherWayAndOtherwiseClicks)
{
    // Each axis is measured by itself. (-7, -7) is about 9.9 pixels away in a straight line and
    // still clicks, while (-8, 3) drags because one axis reaches 8.
    const struct {
        int dx, dy;
        bool drags;
    } cases[] = {
        {7, 0, false}, {0, 7, false}, {-7, -7, false}, {8, 0, true}, {0, 8, true}, {-8, 3, true}, {2, -9, true},
    };
    // The router hands a drag on once its watch reads 15 ms.
    GuiTestDragClock clock;
    for (const auto& c : cases) {
        TestShelfItem* button = make_button();
        listener.raised.clear();
        ASSERT_TRUE(point(50, 50));
        send(*button, FL_PUSH, FL_Button + 1);
        // The first drag event starts the watch.
        send(*button, FL_DRAG, FL_Button + 1);
        // Takes the watch past 15 ms without waiting in real time. Without this step the second
        // drag event would not be handed on and the cases that expect a drag would fail.
        clock.advance(20);
        // The pointer moves only after the first drag event, so the second one is the first to see
        // the distance.
        ASSERT_TRUE(point(50 + c.dx, 50 + c.dy));
        send(*button, FL_DRAG, FL_Button + 1);
        EXPECT_EQ(button->drags, c.drags ? 1 : 0) << c.dx << " " << c.dy;
        // Released back over the button.
        ASSERT_TRUE(point(50, 50));
        send(*button, FL_RELEASE, FL_Button + 1);
        // A drag uses up the press: even with the pointer back over the button, the release then
        // raises no click.
        EXPECT_EQ(listener.raised, c.drags ? Names{} : Names{E::s_shelf_item_button_click}) << c.dx << " " << c.dy;
        button->destroy();
    }
    // A release away from the button, or on a separator, clicks nothing.
    TestShelfItem* button = make_button();
    listener.raised.clear();
    ASSERT_TRUE(point(50, 50));
    send(*button, FL_PUSH, FL_Button + 1);
    // Outside the button's 20 to 79, so the release does not complete the click that the press
    // began.
    ASSERT_TRUE(point(300, 250));
    send(*button, FL_RELEASE, FL_Button + 1);
    AppShelfItem separator;
    separator.set_separator(true);
    // The separator gets a full press and release at its middle, so only its kind can hold back
    // the click. The list is checked once for both parts.
    button->set_shelf_item(separator);
    ASSERT_TRUE(point(50, 50));
    send(*button, FL_PUSH, FL_Button + 1);
    send(*button, FL_RELEASE, FL_Button + 1);
    EXPECT_TRUE(listener.raised.empty());
    button->destroy();
}

TEST_F(GuiShelfItemTest, TheContextMenuFollowsTheSeparatorAndTheAccessValueAndItsChoicesRaise)
{
    // A separator turns off the settings entry but leaves removal on. Access 1 gives the "Edit"
    // label and allows removal; 0 and 2 give "Show" and forbid it. Choosing the entry labelled
    // "Show" still raises the edit event, as the last case checks.
    const struct {
        bool separator;
        int access;
        const char* settings_label;
        bool settings_enabled, remove_enabled;
        unsigned int down_presses;  // to the entry chosen (0: none)
        Names raised;
    } cases[] = {
        {false, 1, "Edit Settings...", true, true, 1, {E::s_shelf_item_menu_edit_click}},
        {true, 1, "Edit Settings...", false, true, 0, {}},
        // The same button once it is no separator: its settings entry is back.
        {false, 1, "Edit Settings...", true, true, 2, {E::s_shelf_item_menu_remove_click}},
        {false, 0, "Show Settings...", true, false, 0, {}},
        {false, 2, "Show Settings...", true, false, 1, {E::s_shelf_item_menu_edit_click}},
    };
    // One button serves all cases in order, so the state of its menu entries carries over from one
    // case to the next. The third case depends on that.
    TestShelfItem* button = make_button();
    for (const auto& c : cases) {
        AppShelfItem entry;
        entry.set_separator(c.separator);
        entry.set_access(c.access);
        button->set_shelf_item(entry);
        listener.raised.clear();
        GuiMenu* menu = button->get_menu();
        std::string label;
        // Declared outside the block below because the script's step writes them by reference and
        // the checks read them after the script has gone.
        bool settings_enabled = false, remove_enabled = false;
        {
            MenuScript script(app(), *menu);
            script.then([&] {
                // Reports false while the menu is not up, so the entries are read only from a
                // shown menu.
                if (!menu->is_shown()) return false;
                label = button->get_settings_entry()->get_name().get_data();
                settings_enabled = button->get_settings_entry()->is_enabled();
                remove_enabled = button->get_remove_entry()->is_enabled();
                return true;
            });
            // One Down reaches the settings entry and two reach the removal entry; Return then
            // chooses it. With no Down presses, Escape closes the menu and nothing may be raised.
            for (unsigned int i = 0; i < c.down_presses; ++i) script.then(send_key(XK_Down));
            script.then(send_key(c.down_presses ? XK_Return : XK_Escape));
            // Started before the right click, so that the steps are already waiting when the menu
            // opens.
            script.start();
            ASSERT_TRUE(point(50, 50));
            send(*button, FL_PUSH, FL_Button + 3);
            send(*button, FL_RELEASE, FL_Button + 3);
            EXPECT_FALSE(script.failed()) << script.failed_step();
        }
        EXPECT_EQ(label, c.settings_label) << c.access;
        EXPECT_EQ(settings_enabled, c.settings_enabled) << c.access;
        EXPECT_EQ(remove_enabled, c.remove_enabled) << c.access;
        EXPECT_EQ(listener.raised, c.raised) << c.access << " " << c.down_presses;
    }
    button->destroy();
}

TEST_F(GuiShelfItemTest, ActivationKeysClickOnTheirOwnReleaseOnly)
{
    // The click needs a press and a release of the same activation key. Press 32 and release 'a'
    // gives nothing, and neither does a full press and release of 'a', which is no activation key.
    const struct {
        int press, release;
        bool clicks;
    } cases[] = {
        {32, 32, true}, {65293, 65293, true}, {65421, 65421, true}, {32, 'a', false}, {'a', 'a', false},
    };
    // The pointer over the button, so that the router hands keys on.
    ASSERT_TRUE(point(50, 50));
    for (const auto& c : cases) {
        TestShelfItem* button = make_button();
        button->set_focus_receiver(true);
        button->set_focus();
        // Stops the test if the focus was not taken; the cases that expect no click would
        // otherwise pass for the wrong reason.
        ASSERT_TRUE(button->has_focus());
        listener.raised.clear();
        send(*button, FL_KEYDOWN, c.press);
        send(*button, FL_KEYUP, c.release);
        EXPECT_EQ(listener.raised, c.clicks ? Names{E::s_shelf_item_button_click} : Names{}) << c.press << " "
                                                                                            << c.release;
        button->destroy();
    }
}

// Records the clampable title with its box and colour too.
class TitleDc : public GuiRecordingDc {
public:
    using GuiRecordingDc::GuiRecordingDc;
    // Adds the title to ops as a TEXT entry, after whatever was drawn before it, so the position
    // in ops shows the drawing order.
    bool draw_text_clampable(const CoreString& text, const int& x, const int& y, const int& w, const int& h,
                             const unsigned char& r, const unsigned char& g, const unsigned char& b,
                             const bool& clamp, const bool& keep_end, const bool& right) override
    {
        Op op;
        op.kind = TEXT, op.text = text.get_data(), op.x = x, op.y = y, op.w = w, op.h = h, op.r = r, op.g = g,
        op.b = b;
        ops.push_back(op);
        // Holds the flags of the latest title only. It is true for a title that is clamped, keeps
        // its end and is not set to the right.
        clamped_keeping_end = clamp && keep_end && !right;
        return false;
    }
    bool clamped_keeping_end = false;
};

TEST_F(GuiShelfItemTest, DrawingFillsTheStateAndColoursTheTitleBySchemeRoles)
{
    typedef GuiRecordingDc::Op Op;
    const auto colour = [](GuiWidget& w, const int& group, const int& role) {
        return w.get_color(static_cast<GuiColorScheme::Group>(group), static_cast<GuiColorScheme::Role>(role));
    };
    const auto same = [](const Op& op, const RUzuzVec3<unsigned char>& c) {
        return op.r == c.x && op.g == c.y && op.b == c.z;
    };
    // The two states act on different things. Pressing changes the fill role from 1 to 18 and the
    // title role from 12 to 19; hovering changes only the title's group from 0 to 2. Together they
    // give 18, 2 and 19.
    const struct {
        const char* name;
        std::vector<const char*> events;
        int fill_role, title_group, title_role;
    } cases[] = {
        {"at rest", {}, 1, 0, 12},
        {"hovered", {E::s_mouse_enter}, 1, 2, 12},
        {"pressed", {E::s_mouse_down}, 18, 0, 19},
        {"hovered and pressed", {E::s_mouse_enter, E::s_mouse_down}, 18, 2, 19},
    };
    // Parks the real pointer off the button, so that hovering comes only from the events processed
    // below.
    ASSERT_TRUE(point(300, 250));
    for (const auto& c : cases) {
        TestShelfItem* button = new TestShelfItem(*window, GuiShelfItem::STYLE_ICONS_WITH_TITLES);
        button->resize(20, 20, 60, 40);
        button->set_title(CoreString("Render"));
        for (const char* event : c.events) button->process_event(CoreString(event));
        TitleDc dc(*button);
        button->draw(dc);
        // The fill comes first and the title second. The checks below index both, so a wrong count
        // must stop the test here.
        ASSERT_EQ(dc.ops.size(), 2u) << c.name;
        EXPECT_EQ(dc.ops[0].kind, GuiRecordingDc::RECTF) << c.name;
        EXPECT_EQ((std::vector<int>{dc.ops[0].x, dc.ops[0].y, dc.ops[0].w, dc.ops[0].h}),
                  (std::vector<int>{20, 20, 60, 40}))
            << c.name;
        // The fill is looked up in group 0 even when hovered; only the title changes its group.
        EXPECT_TRUE(same(dc.ops[0], colour(*button, 0, c.fill_role))) << c.name;
        EXPECT_EQ(dc.ops[1].text, "Render") << c.name;
        EXPECT_TRUE(same(dc.ops[1], colour(*button, c.title_group, c.title_role))) << c.name;
        // Without an image the title starts at the top, in a box 6 narrower.
        EXPECT_EQ(dc.ops[1].y, 21) << c.name;
        EXPECT_EQ(dc.ops[1].w, 54) << c.name;
        EXPECT_TRUE(dc.clamped_keeping_end) << c.name;
        button->destroy();
    }

    // A separator: the fill and two lines down the middle, one pixel apart.
    TestShelfItem* separator = new TestShelfItem(*window, GuiShelfItem::STYLE_ICONS);
    // 9 wide from x = 20, so the middle falls at 20 + 9 / 2 = 24 in whole numbers, with the second
    // line at 25.
    separator->resize(20, 20, 9, 40);
    AppShelfItem entry;
    entry.set_separator(true);
    separator->set_shelf_item(entry);
    GuiRecordingDc dc(*separator);
    separator->draw(dc);
    ASSERT_EQ(dc.ops.size(), 3u);
    EXPECT_TRUE(same(dc.ops[0], colour(*separator, 0, 1)));
    EXPECT_EQ(dc.ops[1].kind, GuiRecordingDc::LINE);
    // For a line, w and h hold the end point: this one runs from (24, 22) to (24, 55).
    EXPECT_EQ((std::vector<int>{dc.ops[1].x, dc.ops[1].y, dc.ops[1].w, dc.ops[1].h}),
              (std::vector<int>{24, 22, 24, 55}));
    EXPECT_TRUE(same(dc.ops[1], colour(*separator, 0, 4)));
    EXPECT_EQ((std::vector<int>{dc.ops[2].x, dc.ops[2].y, dc.ops[2].w, dc.ops[2].h}),
              (std::vector<int>{25, 22, 25, 55}));
    EXPECT_TRUE(same(dc.ops[2], colour(*separator, 0, 3)));
    separator->destroy();
}

TEST_F(GuiShelfItemTest, TooltipsAndStyleNames)
{
    TestShelfItem* button = make_button();
    button->set_title(CoreString("Render"));
    EXPECT_EQ(button->get_tooltip(), "Render");
    button->set_description(CoreString("Renders the shot"));
    EXPECT_EQ(button->get_tooltip(), "Render\nRenders the shot");
    button->set_category(CoreString("Tools"));
    button->set_script_filename(CoreString("render.py"));
    // Neither the category nor the script's file name shows up in the tooltip.
    EXPECT_EQ(button->get_tooltip(), "Render\nRenders the shot");
    // An empty description takes its line break away with it.
    button->set_description(CoreString());
    EXPECT_EQ(button->get_tooltip(), "Render");
    AppShelfItem entry;
    entry.set_title(CoreString("Light"));
    entry.set_description(CoreString("Adds a light"));
    // The item replaces all the texts set one by one above, including those it leaves empty: the
    // category "Tools" is gone afterwards.
    button->set_shelf_item(entry);
    EXPECT_EQ(button->get_tooltip(), "Light\nAdds a light");
    EXPECT_EQ(button->get_category(), "");
    button->destroy();

    const struct {
        // Kept as an int so that 7 and -1, which have no style name of their own, can be cast and
        // asked for. Both must give the fallback text.
        int style;
        const char* name;
    } styles[] = {{0, "Icons"}, {1, "Icons With Titles"}, {7, "Not define"}, {-1, "Not define"}};
    for (const auto& s : styles)
        EXPECT_EQ(GuiShelfItem::get_style_name(static_cast<GuiShelfItem::Style>(s.style)), s.name) << s.style;
}

}  // namespace
