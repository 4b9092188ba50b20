// Popups: placement inside the work area, chains of popups closed by
// Escape and by clicks elsewhere, content deletion on request, and an owner
// window that goes while its chain is open.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/x.H>

#include <cstdlib>
#include <string>

#include "gui_test_widgets.h"
#include "qd_gui/core/gui_popup.h"
#include "qd_gui/core/gui_window_router.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

// Tests run popups in real windows on the screen, except for one that checks the placement
// arithmetic alone. The fixture makes an owner window with an ordinary widget; its open() helper
// warps the pointer, lets a window take over a content widget and reads the new popup back from
// GuiWindowRouter, whose root and current popup are static state shared by the whole process.
// Events then go straight to a popup's FLTK window. Closing marks a popup destroyed at once but
// deletes it later, so is_destroyed() is checked before pump_deletions() and the handles after it.
Fl_Window* fl_of(GuiWindow* window) { return window->get_hidden_focus_widget()->window(); }

class GuiPopupTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        owner = new TestWindow(app(), 100, 100, 500, 400);
        // Covers 300 to 400 by 300 to 350 in the owner and stays outside the popups, so its router
        // can stand for a click into an ordinary window.
        plain = new RecordingWidget(*owner, 300, 300, 100, 50);
        owner->show();
        // Waits for the native window id as well as FLTK's shown state. If the wait fails, the
        // ASSERT ends the setup and gtest skips the test body, though TearDown still runs.
        ASSERT_TRUE(pump_until([&] { return owner->fl_window()->shown() && fl_xid(owner->fl_window()); }));
    }
    void TearDown() override
    {
        // Goes through the application's own list and not the owner member, so that windows a test
        // made itself are covered too.
        for (GuiWindow* w : app().get_top_windows()) w->destroy();
        GuiAppTest::TearDown();
    }
    // Content that the popup takes over; made in the owner window.
    RecordingWidget* content(const int& w, const int& h) { return new RecordingWidget(*owner, 0, 0, w, h); }
    // Opens a popup of `from` at the pointer; returns the new current popup.
    GuiPopup* open(GuiWindow& from, RecordingWidget& c, const bool& delete_content, const int& mx, const int& my)
    {
        // popup() is given no coordinates and takes its place from the pointer, so the warp has to
        // come first.
        EXPECT_TRUE(gui_test_warp_pointer(mx, my));
        from.popup(c, delete_content);
        return GuiWindowRouter::get_current_popup();
    }
    // Targets the window itself and not a widget's box router, because Escape and the loss of
    // focus are handled here at window level. The key stays 0 for events that carry none, such as
    // FL_UNFOCUS.
    static int send(GuiWindow& window, const int& event, const int& key = 0)
    {
        GuiTestEvent e;
        e.event = event;
        e.key = key;
        return gui_test_send(*fl_of(&window), e);
    }
    TestWindow* owner = nullptr;
    RecordingWidget* plain = nullptr;
};

TEST(GuiPopupPlacement, InsideTheWorkArea)
{
    // The left-top corner goes 4 pixels right of and below the pointer, then is moved back into
    // the area. For the second row 1590 + 4 + 120 = 1714 passes 1600, so x becomes 1600 - 120 =
    // 1480. In the last row 1476 + 4 + 120 is exactly 1600, so nothing moves.
    const struct {
        int mx, my, w, h;
        int x, y;
    } cases[] = {
        {500, 400, 120, 80, 504, 404},    // next to the pointer
        {1590, 400, 120, 80, 1480, 404},  // right edge: ends exactly at it
        {500, 1195, 120, 80, 504, 1120},  // bottom edge
        {1599, 1199, 120, 80, 1480, 1120},
        {30, 400, 120, 80, 100, 404},     // left of the area (which starts at 100, 50)
        {500, 20, 120, 80, 504, 50},      // above it
        {1476, 1116, 120, 80, 1480, 1120},  // just fits
    };
    for (const auto& c : cases) {
        int x = 0, y = 0;
        // The rows with mx 30 or my 20 use an area that starts at 100, 50 and measures 1500 by
        // 1150, so it still ends at 1600, 1200. There 30 + 4 = 34 lies left of 100 and x becomes
        // 100.
        GuiPopup::place(c.mx, c.my, c.w, c.h, c.mx == 30 || c.my == 20 ? 100 : 0, c.mx == 30 || c.my == 20 ? 50 : 0,
                        c.mx == 30 || c.my == 20 ? 1500 : 1600, c.mx == 30 || c.my == 20 ? 1150 : 1200, x, y);
        EXPECT_EQ(x, c.x) << c.mx << "," << c.my;
        EXPECT_EQ(y, c.y) << c.mx << "," << c.my;
    }
}

TEST_F(GuiPopupTest, ShownAtThePointerEndingAtTheScreenEdges)
{
    int ax, ay, aw, ah;
    // Asks FLTK for the area of the screen that holds this point, so the expected edges follow a
    // panel or dock, if there is one.
    Fl::screen_work_area(ax, ay, aw, ah, 1590, 1190);
    RecordingWidget* c = content(120, 80);
    // Ten pixels before the edge leave no room for 120 by 80, which forces the move back on both
    // axes.
    GuiPopup* p = open(*owner, *c, true, aw - 10, ah - 10);
    ASSERT_NE(p, nullptr);
    // A popup opened from an ordinary window starts a chain of one: it is root and current at the
    // same time.
    EXPECT_EQ(GuiWindowRouter::get_root_popup(), p);
    EXPECT_EQ(p->get_owner(), owner);
    EXPECT_EQ(c->get_parent(), p);
    EXPECT_TRUE(p->is_shown());
    EXPECT_FALSE(p->is_border_drawn());
    Fl_Window* fl = fl_of(p);
    EXPECT_EQ(fl->x() + fl->w(), ax + aw);
    EXPECT_EQ(fl->y() + fl->h(), ay + ah);
    // The popup's window takes exactly the size of its content, with nothing added for a frame.
    EXPECT_EQ(fl->w(), 120);
    EXPECT_EQ(fl->h(), 80);
    GuiWindowRouter::close_all_popups();
    EXPECT_EQ(GuiWindowRouter::get_root_popup(), nullptr);

    // A popup opened from the left-top corner stays inside too.
    RecordingWidget* d = content(60, 40);
    p = open(*owner, *d, true, 0, 0);
    // The pointer at 0 plus the offset gives 4, which needs no moving back where the work area
    // begins at 0.
    EXPECT_EQ(fl_of(p)->x(), ax + 4);
    EXPECT_EQ(fl_of(p)->y(), ay + 4);
}

TEST_F(GuiPopupTest, ChainOfThreeClosedByEscape)
{
    RecordingWidget* c1 = content(150, 100);
    RecordingWidget* c2 = content(150, 100);
    RecordingWidget* c3 = content(150, 100);
    // The handles tell whether an object still exists: get() turns null once it is deleted, when
    // the raw pointer may no longer be read.
    GuiWidgetHandle h1(*c1), h2(*c2), h3(*c3);
    // Opening from the previous popup, and not from the owner, is what builds the chain. The third
    // content is passed with false, so it has to outlive its popup.
    GuiPopup* p1 = open(*owner, *c1, true, 300, 300);
    GuiPopup* p2 = open(*p1, *c2, true, 350, 350);
    GuiPopup* p3 = open(*p2, *c3, false, 400, 400);
    GuiWidgetHandle hp1(*p1), hp2(*p2), hp3(*p3);
    EXPECT_EQ(GuiWindowRouter::get_root_popup(), p1);
    EXPECT_EQ(GuiWindowRouter::get_current_popup(), p3);
    ASSERT_EQ(p1->get_child_popups().get_count(), 1u);
    EXPECT_EQ(p1->get_child_popups()[0], p2);
    ASSERT_EQ(p2->get_child_popups().get_count(), 1u);
    EXPECT_EQ(p2->get_child_popups()[0], p3);
    // The picture is extra output, made when the variable names a folder; the checks on the chain
    // do not depend on it.
    if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) {
        // Colours that tell the windows apart in the picture.
        owner->set_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND, 0x40, 0x40, 0x48);
        owner->set_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_LIGHT, 0xd0, 0xd0, 0xd0);
        owner->set_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BORDER, 0x10, 0x10, 0x10);
        owner->add_default_background()->show();
        p1->set_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_WINDOW, 0xc0, 0x30, 0x30);
        p2->set_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_WINDOW, 0x30, 0xc0, 0x30);
        p3->set_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_WINDOW, 0x30, 0x30, 0xc0);
        for (GuiWindow* w : {static_cast<GuiWindow*>(owner), static_cast<GuiWindow*>(p1), static_cast<GuiWindow*>(p2),
                             static_cast<GuiWindow*>(p3)})
            w->redraw();
        ASSERT_TRUE(pump_ticks(3));
        // Waits until the X server has carried out the drawing requests sent so far; without it
        // the image could be read before the redraws arrive.
        XSync(fl_display, False);
        // Reads the root window and not a single popup, so the overlaps appear as on the screen.
        // The region from 50, 50 to 750, 650 takes in the owner at 100, 100 with its 500 by 400
        // pixels.
        XImage* image = XGetImage(fl_display, RootWindow(fl_display, fl_screen), 50, 50, 700, 600, AllPlanes, ZPixmap);
        GuiTestCapture shot;
        shot.width = 700, shot.height = 600;
        shot.rgb.resize(size_t(700) * 600 * 3);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 700; ++x) {
                const unsigned long px = XGetPixel(image, x, y);
                // Three bytes a pixel, row after row: x = 2, y = 1 starts at byte (700 + 2) * 3 =
                // 2106.
                char* o = &shot.rgb[(size_t(y) * 700 + x) * 3];
                // Expects pixels laid out as 0xRRGGBB. The casts keep the low eight bits, so
                // 0xC03030 gives C0, 30, 30.
                o[0] = char(px >> 16), o[1] = char(px >> 8), o[2] = char(px);
            }
        XDestroyImage(image);
        shot.write_png(std::string(folder) + "/popup_chain.png");
    }

    // Escape on the window the user works in closes the whole chain.
    send(*p3, FL_KEYDOWN, FL_Escape);
    EXPECT_EQ(GuiWindowRouter::get_root_popup(), nullptr);
    EXPECT_EQ(GuiWindowRouter::get_current_popup(), nullptr);
    // Reading the raw pointers is still allowed here, because deletion waits for pump_deletions();
    // after that the handles alone may be asked.
    for (GuiPopup* p : {p1, p2, p3}) EXPECT_TRUE(p->is_destroyed());
    EXPECT_FALSE(fl_of(p1)->shown());
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(hp1.get(), nullptr);
    EXPECT_EQ(hp2.get(), nullptr);
    EXPECT_EQ(hp3.get(), nullptr);
    // The content went with its popup only where asked.
    EXPECT_EQ(h1.get(), nullptr);
    EXPECT_EQ(h2.get(), nullptr);
    ASSERT_NE(h3.get(), nullptr);
    EXPECT_EQ(c3->get_parent(), nullptr);
    EXPECT_FALSE(c3->is_shown());
    // It has no parent left to delete it, so the test has to end it.
    c3->destroy();
}

TEST_F(GuiPopupTest, ClickIntoTheRootHidesItsChildren)
{
    RecordingWidget* c1 = content(150, 100);
    GuiPopup* p1 = open(*owner, *c1, true, 300, 300);
    GuiPopup* p2 = open(*p1, *content(150, 100), true, 350, 350);
    GuiPopup* p3 = open(*p2, *content(150, 100), true, 400, 400);
    // The focus goes from the last popup to the root's content.
    Fl::belowmouse(c1->router());
    send(*p3, FL_UNFOCUS);
    EXPECT_EQ(GuiWindowRouter::get_current_popup(), p1);
    EXPECT_EQ(GuiWindowRouter::get_root_popup(), p1);
    EXPECT_TRUE(p2->is_destroyed());
    EXPECT_TRUE(p3->is_destroyed());
    EXPECT_FALSE(p1->is_destroyed());
    EXPECT_TRUE(p1->is_shown());
    EXPECT_EQ(p1->get_child_popups().get_count(), 0u);

    // Then into an ordinary window: the root was current, all close.
    Fl::belowmouse(plain->router());
    send(*p1, FL_UNFOCUS);
    EXPECT_EQ(GuiWindowRouter::get_root_popup(), nullptr);
    EXPECT_TRUE(p1->is_destroyed());
    // This pointer is state of FLTK as a whole, so it is cleared before the fixture's widgets go.
    Fl::belowmouse(nullptr);
}

TEST_F(GuiPopupTest, ClickIntoAnOrdinaryWindowClosesTheChain)
{
    GuiPopup* p1 = open(*owner, *content(150, 100), true, 300, 300);
    GuiPopup* p2 = open(*p1, *content(150, 100), true, 350, 350);
    Fl::belowmouse(plain->router());
    // The focus leaves the child directly for a widget outside the chain, so the root closes along
    // with it, unlike after a click into the root.
    send(*p2, FL_UNFOCUS);
    EXPECT_EQ(GuiWindowRouter::get_root_popup(), nullptr);
    EXPECT_EQ(GuiWindowRouter::get_current_popup(), nullptr);
    EXPECT_TRUE(p1->is_destroyed());
    EXPECT_TRUE(p2->is_destroyed());
    // Nothing under the mouse closes it as well.
    GuiPopup* p3 = open(*owner, *content(150, 100), true, 300, 300);
    GuiPopup* p4 = open(*p3, *content(150, 100), true, 350, 350);
    Fl::belowmouse(nullptr);
    send(*p4, FL_UNFOCUS);
    EXPECT_EQ(GuiWindowRouter::get_root_popup(), nullptr);
    EXPECT_TRUE(p3->is_destroyed() && p4->is_destroyed());
}

TEST_F(GuiPopupTest, HidingTwiceDoesNothing)
{
    RecordingWidget* c = content(80, 60);
    GuiWidgetHandle kept(*c);
    GuiPopup* p = open(*owner, *c, false, 300, 300);
    GuiWidgetHandle hp(*p);
    GuiWindowRouter::close_all_popups();
    EXPECT_TRUE(p->is_destroyed());
    // The popup is already destroyed but not yet deleted, so these calls still reach a live
    // object. They must not disturb the content, which was let go at the first closing and is
    // checked after the pump.
    p->hide();
    p->hide();
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(hp.get(), nullptr);
    ASSERT_NE(kept.get(), nullptr);
    EXPECT_EQ(c->get_parent(), nullptr);
    c->destroy();
}

TEST_F(GuiPopupTest, OwnerDestroyedWithItsChainOpen)
{
    // A second window is used so that the fixture's owner survives and can receive the key at the
    // end.
    TestWindow* other = new TestWindow(app(), 700, 100, 300, 300);
    other->show();
    RecordingWidget* c1 = new RecordingWidget(*other, 0, 0, 100, 80);
    // Made in the window that is about to go; it lives on because the popup took it over and lets
    // it go without deleting it.
    RecordingWidget* c2 = new RecordingWidget(*other, 0, 0, 100, 80);
    GuiWidgetHandle h1(*c1), h2(*c2);
    GuiPopup* p1 = open(*other, *c1, true, 750, 150);
    GuiPopup* p2 = open(*p1, *c2, false, 800, 200);
    GuiWidgetHandle hp1(*p1), hp2(*p2);
    other->destroy();
    ASSERT_TRUE(pump_deletions());
    // The second pass collects what was queued for deletion while the first one ran, as can happen
    // to popups when their owner goes.
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(GuiWindowRouter::get_root_popup(), nullptr);
    EXPECT_EQ(GuiWindowRouter::get_current_popup(), nullptr);
    EXPECT_EQ(hp1.get(), nullptr);
    EXPECT_EQ(hp2.get(), nullptr);
    EXPECT_EQ(h1.get(), nullptr);
    // Content not to be deleted is let go, not deleted.
    ASSERT_NE(h2.get(), nullptr);
    EXPECT_EQ(c2->get_parent(), nullptr);
    c2->destroy();
    // Events of the windows left do not reach the popups.
    send(*owner, FL_KEYDOWN, FL_Escape);
}

} // namespace
