// Menu buttons: the release that opens the menu, the middle-button release
// that repeats the last chosen action, the menu's anchors, and a menu bar
// of three buttons switching menus under the pointer.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/keysym.h>

#include <memory>

#include "gui_menu_test_support.h"
#include "gui_test_widgets.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/menu/gui_menu_button.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

// Gives a test the FLTK widget behind the button, so that events can be sent to the same object
// FLTK would address.
class TestMenuButton : public GuiMenuButton {
public:
    using GuiMenuButton::GuiMenuButton;
    Fl_Widget* router() const { return get_widget(); }
};

// Counts the runs of an action. The address of a Calls object is registered as the action's data
// and comes back in run() as self, so the object must outlive the action's last run.
struct Calls {
    int count = 0;
    static void run(GuiWidget&, const GuiAction&, void* self) { ++static_cast<Calls*>(self)->count; }
};

// The window stands at (50, 50) on the screen and is 400 by 300. Menu positions and pointer moves
// are in screen coordinates, which is why the tests add 50 to places inside the window.
class GuiMenuButtonTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 50, 50, 400, 300);
        window->show();
        // An X window id must exist before real pointer and key events can reach the window, so
        // shown() alone is not enough to go on.
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
        // Parks the pointer outside the window, which ends at (450, 350), so that no button or
        // menu is under it by chance when a test begins.
        ASSERT_TRUE(gui_test_warp_pointer(1500, 1100));
    }
    void TearDown() override
    {
        for (GuiWindow* w : app().get_top_windows()) w->destroy();
        GuiAppTest::TearDown();
    }
    // A press and release of a mouse button on the button, as FLTK sends them.
    static void release(TestMenuButton& button, const int& mouse_button)
    {
        // Both events share one point, 5 pixels inside the button's corner, and one key: FL_Button
        // plus the number of the mouse button, so 2 stands for the middle one.
        GuiTestEvent e;
        e.x = button.get_x() + 5, e.y = button.get_y() + 5;
        e.key = FL_Button + mouse_button;
        e.event = FL_PUSH;
        gui_test_send(*button.router(), e);
        e.event = FL_RELEASE;
        // When this release opens a menu, the call comes back only after the menu has closed. A
        // caller must therefore start its script first, and can check the results right after.
        gui_test_send(*button.router(), e);
    }
    // Builds a script step that presses and releases Escape through the X server. The step
    // succeeds only if both halves were sent.
    static std::function<bool()> escape()
    {
        return [] { return gui_test_xtest_key(XK_Escape, true) && gui_test_xtest_key(XK_Escape, false); };
    }
    TestWindow* window = nullptr;
};

TEST_F(GuiMenuButtonTest, MiddleReleaseBeforeAndAfterAChosenAction)
{
    TestMenuButton* button = new TestMenuButton(*window, 20, 60, 80, 22, "File");
    button->show();
    Calls calls;
    GuiAction* action = window->register_action("Save", &Calls::run, "", "", &calls, nullptr);
    GuiMenu* menu = button->get_menu();
    // Asking again gives the same menu, so the entries added below are the ones the button will
    // open.
    EXPECT_EQ(button->get_menu(), menu);
    menu->add_item(*action, "");
    menu->add_item("Other");

    // No action chosen yet: the middle button opens the menu too.
    bool pressed_while_open = false;
    {
        MenuScript script(app(), *menu);
        script.then([&] { return menu->is_shown(); })
            .then([&] {
                // Read while the menu is open, because the button is up again by the time
                // release() returns.
                pressed_while_open = button->get_value();
                return true;
            })
            .then(escape());
        script.start();
        release(*button, 2);
        EXPECT_FALSE(script.failed()) << script.failed_step();
    }
    EXPECT_TRUE(pressed_while_open);
    EXPECT_FALSE(button->get_value());
    EXPECT_EQ(calls.count, 0);

    // The action chosen with the mouse.
    {
        MenuScript script(app(), *menu);
        script.then([&] { return menu->is_shown(); })
            .then([&] {
                // Aims at the middle of the first line: 10 pixels below the menu's top edge plus
                // half that line's height. The next step waits for the highlight to reach index 0
                // before clicking, as the pointer move arrives as an event of its own.
                const int x = menu->get_x() + 20, y = menu->get_y() + 10 + menu->get_line_heights()[0] / 2;
                return gui_test_warp_pointer(x, y);
            })
            .then([&] { return menu->get_highlighted_index() == 0; })
            .then([] { return gui_test_xtest_button(1, true) && gui_test_xtest_button(1, false); });
        script.start();
        release(*button, 1);
        EXPECT_FALSE(script.failed()) << script.failed_step();
    }
    EXPECT_EQ(calls.count, 1);
    EXPECT_FALSE(button->get_value());

    // Now the middle button runs it again without opening the menu.
    int shows = 0;
    // Connected only now, so the two earlier openings are not counted. The unary plus turns the
    // lambda into the plain function pointer that is passed as the handler.
    EventObject::connect(
        *menu, GuiMenuEvents::s_menu_show, +[](EventObject&, const CoreString&, void* n) { ++*static_cast<int*>(n); },
        &shows);
    // No script runs here: the action must run straight from the release, since nothing would
    // close a menu that opened.
    release(*button, 2);
    EXPECT_EQ(calls.count, 2);
    EXPECT_EQ(shows, 0);
    EXPECT_FALSE(menu->is_shown());
    EXPECT_FALSE(button->get_value());
}

TEST_F(GuiMenuButtonTest, Anchors)
{
    TestMenuButton* button = new TestMenuButton(*window, 20, 60, 80, 22, "View");
    button->show();
    button->get_menu()->add_item("Entry");
    // Screen positions, worked out as window origin plus button position plus button size. Below
    // the button that is (70, 132), its left edge and bottom; to the right it is (150, 110), its
    // right edge and top.
    const struct {
        GuiMenu::Anchor anchor;
        int x, y;
    } cases[] = {
        {GuiMenu::MENU_ANCHOR_BOTTOM, 50 + 20, 50 + 60 + 22},
        {GuiMenu::MENU_ANCHOR_RIGHT, 50 + 20 + 80, 50 + 60},
    };
    EXPECT_EQ(button->get_menu_anchor(), GuiMenu::MENU_ANCHOR_BOTTOM);
    for (const auto& c : cases) {
        button->set_menu_anchor(c.anchor);
        GuiMenu* menu = button->get_menu();
        // Stays at -1 if the script never gets to see the menu, which no expected position equals.
        int x = -1, y = -1;
        MenuScript script(app(), *menu);
        script.then([&] { return menu->is_shown(); })
            .then([&] {
                x = menu->get_x(), y = menu->get_y();
                return true;
            })
            .then(escape());
        script.start();
        release(*button, 1);
        EXPECT_FALSE(script.failed()) << script.failed_step();
        EXPECT_EQ(x, c.x) << c.anchor;
        EXPECT_EQ(y, c.y) << c.anchor;
    }
    // An attached menu is used instead, and forgotten on release.
    GuiMenu* attached = new GuiMenu(window);
    button->set_menu(attached);
    EXPECT_EQ(button->get_menu(), attached);
    GuiWidgetHandle own(*button->get_menu());
    button->release_menu();
    // After the release the button answers with another menu, while the attached one still exists
    // and is destroyed by the test itself.
    EXPECT_NE(button->get_menu(), attached);
    attached->destroy();
}

TEST_F(GuiMenuButtonTest, MenuBarSwitchesMenusUnderThePointer)
{
    RecordingWidget* bar = new RecordingWidget(*window, 0, 0, 400, 30);
    bar->show();
    // Held by pointer so that the test can end the group while the bar and the window live on.
    auto group = std::make_unique<GuiMenuButtonGroup>(*bar);
    const char* labels[] = {"File", "Edit", "View"};
    for (int i = 0; i < 3; ++i) {
        GuiMenuButton* b = group->add_button(labels[i]);
        // The buttons start at x 10, 70 and 130 and are 50 wide, leaving gaps of 10 pixels between
        // them.
        b->set_size(10 + 60 * i, 5, 50, 20);
        b->show();
        b->get_menu()->add_item(CoreString(labels[i]) + " entry");
        EXPECT_FALSE(b->is_focus_receiver());
    }
    EXPECT_EQ(group->get_button("Edit"), group->get_buttons()[1]);
    EXPECT_EQ(group->get_button("Help"), nullptr);
    GuiMenuButton* first = group->get_buttons()[0];
    GuiMenuButton* third = group->get_buttons()[2];
    GuiMenu* first_menu = first->get_menu();
    GuiMenu* third_menu = third->get_menu();
    // The menus of a bar are owned by the bar's parent.
    EXPECT_EQ(first_menu->get_parent(), bar);
    MenuScript script(app(), *first_menu);
    // The middle of the third button on the screen: 50 + 130 + 25 = 205 across and 50 + 5 + 10 =
    // 65 down. Only the pointer moves there; no button is pressed, and the menus must still change
    // over.
    script.then([&] { return first_menu->is_shown() && first->get_value(); })
        .then([&] { return gui_test_warp_pointer(50 + third->get_x() + 25, 50 + third->get_y() + 10); })
        .then([&] { return third_menu->is_shown() && !first_menu->is_shown(); })
        .then([&] { return third->get_value() && !first->get_value(); })
        .then(escape());
    script.start();
    // push() is called directly, without an FLTK event before it, so the event state is set by
    // hand to a left button.
    Fl::e_keysym = FL_Button + 1;
    first->push();
    // push() returns once the menus are closed, so by now the last step, the Escape, has been
    // carried out too.
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(script.failed()) << script.failed_step();
    EXPECT_FALSE(first_menu->is_shown());
    EXPECT_FALSE(third_menu->is_shown());
    EXPECT_FALSE(third->get_value());
    // The handles read null once their widgets are gone. The menus' parent is the bar, which stays
    // alive, so it is the end of the group that must take both the buttons and their menus away.
    GuiWidgetHandle handle(*third_menu), button(*third);
    group.reset();
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_EQ(button.get(), nullptr);
}

}  // namespace
