// Panels and frames: which scroll bars a virtual size needs and where they
// go, scrolling by the bars, the wheel and focus, the toolbars' place, and
// the frames' looks read back from the X server.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui_draw_test_support.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/toolbars/gui_panel.h"
#include "qd_gui/toolbars/gui_toolbar.h"

namespace {

typedef GuiColorScheme C;

class PanelProbe : public GuiPanel {
public:
    using GuiPanel::GuiPanel;
    using GuiPanel::get_horizontal_bar;
    using GuiPanel::get_vertical_bar;
    Fl_Widget* router() const { return get_widget(); }
    void on_child_focus(GuiWidget& child, const CoreString& event, void* data) override
    {
        ++focus_calls;
        GuiPanel::on_child_focus(child, event, data);
    }
    int focus_calls = 0;
};

class GuiPanelTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 40, 40, 500, 400);
    }
    void TearDown() override
    {
        window->destroy();
        GuiAppTest::TearDown();
    }
    void show()
    {
        window->show();
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
    }
    GuiTestCapture capture(const char* name)
    {
        GuiTestCapture shot = gui_test_capture(*window->fl_window());
        if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) shot.write_png(std::string(folder) + "/" + name + ".png");
        return shot;
    }
    TestWindow* window = nullptr;
};

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
Rect rect_of(const GuiWidget& w) { return {w.get_x(), w.get_y(), w.get_width(), w.get_height()}; }
std::ostream& operator<<(std::ostream& os, const Rect& r)
{
    return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

} // namespace

TEST_F(GuiPanelTest, TheVirtualSizeDecidesWhichBarsShowAndWhere)
{
    // A 300 x 200 panel at (20, 10); the bars are 14 wide.
    const struct Case {
        int vw, vh;
        bool horizontal, vertical;
        int horizontal_width;     // when shown
        unsigned vertical_range;  // when shown
    } cases[] = {
        {300, 200, false, false, 0, 0},
        {301, 100, true, false, 300, 0},
        {286, 201, false, true, 0, 201},
        // The vertical bar's width makes the horizontal one needed.
        {287, 201, true, true, 287, 201},
        {300, 201, true, true, 287, 201},
        // Content higher than the view with a horizontal bar: its height is
        // added to the range, and the horizontal bar leaves the corner.
        {400, 300, true, true, 287, 314},
        {400, 186, true, false, 300, 0},
        {400, 187, true, true, 287, 201},
    };
    show();
    for (const Case& c : cases) {
        PanelProbe* panel = new PanelProbe(*window, 20, 10, 300, 200);
        panel->set_virtual_size(c.vw, c.vh);
        panel->show();
        const std::string what = std::to_string(c.vw) + " x " + std::to_string(c.vh);
        EXPECT_EQ(panel->is_horizontal_bar_visible(), c.horizontal) << what;
        EXPECT_EQ(panel->is_vertical_bar_visible(), c.vertical) << what;
        if (c.horizontal) {
            EXPECT_EQ(rect_of(panel->get_horizontal_bar()), (Rect{20, 10 + 200 - 14, c.horizontal_width, 14})) << what;
            EXPECT_EQ(panel->get_horizontal_bar().get_range(), unsigned(c.vw)) << what;
        }
        if (c.vertical) {
            EXPECT_EQ(rect_of(panel->get_vertical_bar()), (Rect{20 + 300 - 14, 10 + 1, 14, 200 - 1})) << what;
            EXPECT_EQ(panel->get_vertical_bar().get_range(), c.vertical_range) << what;
        }
        EXPECT_EQ(panel->get_view_width(), 300 - (c.vertical ? 14 : 0)) << what;
        EXPECT_EQ(panel->get_view_height(), 200 - (c.horizontal ? 14 : 0)) << what;
        panel->destroy();
    }
}

TEST_F(GuiPanelTest, BarsScrollTheContentAndDisablingScrollingPutsItBack)
{
    show();
    PanelProbe* panel = new PanelProbe(*window, 20, 10, 300, 200);
    GuiWidget* child = new GuiWidget(*panel, 20 + 50, 10 + 40, 60, 20);
    panel->set_virtual_size(600, 600);
    panel->show();
    ASSERT_TRUE(panel->is_horizontal_bar_visible() && panel->is_vertical_bar_visible());
    panel->get_horizontal_bar().set_offset(100);
    panel->get_vertical_bar().set_offset(150);
    const int sx = panel->get_scroll_x(), sy = panel->get_scroll_y();
    EXPECT_EQ(sx, panel->get_horizontal_bar().get_offset());
    EXPECT_EQ(sy, panel->get_vertical_bar().get_offset());
    EXPECT_GT(sx, 90);
    EXPECT_GT(sy, 140);
    EXPECT_EQ(rect_of(*child), (Rect{70 - sx, 50 - sy, 60, 20}));

    panel->set_scroll_enabled(false);
    EXPECT_FALSE(panel->is_horizontal_bar_visible());
    EXPECT_FALSE(panel->is_vertical_bar_visible());
    EXPECT_EQ(panel->get_horizontal_bar().get_value(), 0u);
    EXPECT_EQ(panel->get_vertical_bar().get_value(), 0u);
    EXPECT_EQ(panel->get_scroll_x(), 0);
    EXPECT_EQ(panel->get_scroll_y(), 0);
    EXPECT_EQ(rect_of(*child), (Rect{70, 50, 60, 20}));
    // Enabling again brings the bars back.
    panel->set_scroll_enabled(true);
    EXPECT_TRUE(panel->is_horizontal_bar_visible() && panel->is_vertical_bar_visible());
}

TEST_F(GuiPanelTest, TheWheelScrollsTheOnlyBarThereIs)
{
    show();
    // The wheel over the panel.
    ASSERT_TRUE(pump_until([&] { return window->fl_window()->x() == 40 && window->fl_window()->y() == 40; }));
    ASSERT_TRUE(gui_test_warp_pointer(40 + 120, 40 + 110));
    const struct Case {
        int vw, vh;
        bool horizontal;  // the bar that scrolls
    } cases[] = {{1000, 100, true}, {186, 1000, false}};
    for (const Case& c : cases) {
        PanelProbe* panel = new PanelProbe(*window, 20, 10, 200, 201);
        GuiWidget* child = new GuiWidget(*panel, 20 + 10, 10 + 10, 30, 20);
        panel->set_virtual_size(c.vw, c.vh);
        panel->show();
        ASSERT_EQ(panel->is_horizontal_bar_visible(), c.horizontal);
        ASSERT_EQ(panel->is_vertical_bar_visible(), !c.horizontal);
        Fl::e_dy = 1;
        GuiTestEvent e;
        e.event = FL_MOUSEWHEEL;
        EXPECT_EQ(gui_test_send(*panel->router(), e), 1);
        Fl::e_dy = 0;
        const GuiScrollbar& bar = c.horizontal ? panel->get_horizontal_bar() : panel->get_vertical_bar();
        EXPECT_GT(bar.get_offset(), 0);
        EXPECT_EQ(panel->get_scroll_x(), c.horizontal ? bar.get_offset() : 0);
        EXPECT_EQ(panel->get_scroll_y(), c.horizontal ? 0 : bar.get_offset());
        EXPECT_EQ(child->get_x(), 30 - panel->get_scroll_x());
        EXPECT_EQ(child->get_y(), 20 - panel->get_scroll_y());
        panel->destroy();
    }
}

TEST_F(GuiPanelTest, TheContentFollowsABarThatAResizeClamped)
{
    show();
    PanelProbe* panel = new PanelProbe(*window, 20, 10, 300, 200);
    GuiWidget* child = new GuiWidget(*panel, 20 + 10, 10 + 500, 60, 20);
    panel->set_virtual_size(200, 600);
    panel->show();
    panel->get_vertical_bar().set_offset(400);
    const int before = panel->get_scroll_y();
    ASSERT_GT(before, 390);
    // Taller, the panel needs less scrolling: the bar, placed while hidden,
    // clamps its offset without a word, and the content goes with it.
    panel->resize(20, 10, 300, 350);
    ASSERT_TRUE(panel->is_vertical_bar_visible());
    const int offset = panel->get_vertical_bar().get_offset();
    EXPECT_LT(offset, before);
    EXPECT_EQ(panel->get_scroll_y(), offset);
    EXPECT_EQ(child->get_y(), 10 + 500 - offset);
}

TEST_F(GuiPanelTest, HidingAndShowingRecomputesAndAppliesWhatChangedMeanwhile)
{
    show();
    PanelProbe* panel = new PanelProbe(*window, 20, 10, 300, 200);
    panel->show();
    EXPECT_FALSE(panel->is_horizontal_bar_visible());
    panel->hide();
    panel->set_virtual_size(600, 100);
    panel->set_top_toolbar_visible(true);
    EXPECT_FALSE(panel->get_top_toolbar().is_shown());
    panel->show();
    EXPECT_TRUE(panel->is_horizontal_bar_visible());
    EXPECT_FALSE(panel->is_vertical_bar_visible());
    EXPECT_TRUE(panel->get_top_toolbar().is_shown());
    EXPECT_EQ(panel->get_view_y(), 10 + 22);
    EXPECT_EQ(panel->get_view_height(), 200 - 22 - 14);

    // Hidden again: the toolbar goes, the bars follow a smaller content.
    panel->hide();
    panel->set_top_toolbar_visible(false);
    panel->set_virtual_size(100, 100);
    panel->show();
    EXPECT_FALSE(panel->get_top_toolbar().is_shown());
    EXPECT_FALSE(panel->is_horizontal_bar_visible());
    EXPECT_EQ(panel->get_view_y(), 10);
    // A wanted toolbar stays across a hide and show of the panel.
    panel->set_bottom_toolbar_visible(true);
    panel->hide();
    panel->show();
    EXPECT_TRUE(panel->get_bottom_toolbar().is_shown());
    EXPECT_TRUE(panel->is_bottom_toolbar_visible());
}

TEST_F(GuiPanelTest, ToolbarsTakeTheirPlaceAndTheBarsMoveOutOfTheirWay)
{
    show();
    PanelProbe* panel = new PanelProbe(*window, 20, 10, 300, 200);
    panel->set_virtual_size(600, 600);
    panel->show();
    panel->set_top_toolbar_visible(true);
    panel->set_bottom_toolbar_visible(true);
    GuiToolbar& top = panel->get_top_toolbar();
    GuiToolbar& bottom = panel->get_bottom_toolbar();
    EXPECT_EQ(rect_of(top), (Rect{20, 10, 300, 22}));
    EXPECT_EQ(rect_of(bottom), (Rect{20, 10 + 200 - 22, 300, 22}));
    EXPECT_EQ(rect_of(panel->get_horizontal_bar()), (Rect{20, 10 + 200 - 14 - 22, 287, 14}));
    EXPECT_EQ(rect_of(panel->get_vertical_bar()), (Rect{20 + 300 - 14, 10 + 1 + 22, 14, 200 - 44 - 1}));
    EXPECT_EQ(panel->get_view_height(), 200 - 44 - 14);

    // Folded, the bottom toolbar sits at the bottom edge, 6 high.
    bottom.minimize();
    EXPECT_EQ(rect_of(bottom), (Rect{20, 10 + 200 - 6, 300, 6}));
    EXPECT_EQ(panel->get_horizontal_bar().get_y(), 10 + 200 - 14 - 6);
    EXPECT_EQ(panel->get_view_height(), 200 - 22 - 6 - 14);
    bottom.maximize();
    EXPECT_EQ(rect_of(bottom), (Rect{20, 10 + 200 - 22, 300, 22}));
    EXPECT_EQ(panel->get_horizontal_bar().get_y(), 10 + 200 - 14 - 22);

    // Hidden by its owner's code, a toolbar tells the panel.
    top.hide();
    EXPECT_FALSE(panel->is_top_toolbar_visible());
    EXPECT_EQ(panel->get_view_y(), 10);
    EXPECT_EQ(panel->get_vertical_bar().get_y(), 10 + 1);
}

TEST_F(GuiPanelTest, FocusScrollsAChildIntoView)
{
    show();
    // The bars' offsets are exact in steps of 5 here (a 200-pixel track over
    // 1000 pixels of content).
    PanelProbe* below = new PanelProbe(*window, 20, 10, 200, 201);
    GuiWidget* low = new GuiWidget(*below, 20 + 10, 10 + 300, 40, 24);
    below->set_virtual_size(186, 1000);
    below->show();
    ASSERT_TRUE(below->is_vertical_bar_visible());
    ASSERT_FALSE(below->is_horizontal_bar_visible());
    below->on_child_focus(*low, "EVT_ID_WIDGET_FOCUS_IN", nullptr);
    EXPECT_EQ(below->get_scroll_y(), 125);
    EXPECT_EQ(low->get_y() + low->get_height(), 10 + 201 - 2);

    PanelProbe* left = new PanelProbe(*window, 240, 10, 200, 150);
    GuiWidget* edge = new GuiWidget(*left, 240 + 57, 10 + 20, 40, 24);
    left->set_virtual_size(1000, 100);
    left->show();
    ASSERT_TRUE(left->is_horizontal_bar_visible());
    ASSERT_FALSE(left->is_vertical_bar_visible());
    left->get_horizontal_bar().set_offset(100);
    ASSERT_EQ(edge->get_x(), 240 + 57 - 100);
    left->on_child_focus(*edge, "EVT_ID_WIDGET_FOCUS_IN", nullptr);
    EXPECT_EQ(left->get_scroll_x(), 55);
    EXPECT_EQ(edge->get_x(), 240 + 2);

    // Nothing while scrolling is off.
    left->get_horizontal_bar().set_offset(100);
    left->set_scroll_enabled(false);
    left->on_child_focus(*edge, "EVT_ID_WIDGET_FOCUS_IN", nullptr);
    EXPECT_EQ(left->get_scroll_x(), 0);
    EXPECT_EQ(edge->get_x(), 240 + 57);
}

TEST_F(GuiPanelTest, ContentIsClippedToTheViewAndRemovedChildrenAreDisconnected)
{
    show();
    PanelProbe* panel = new PanelProbe(*window, 20, 10, 300, 200);
    GuiWidget* child = new GuiWidget(*panel, 30, 20, 60, 20);
    panel->set_virtual_size(600, 600);
    panel->show();
    int x, y, w, h;
    child->get_clip_region(x, y, w, h);
    EXPECT_EQ((Rect{x, y, w, h}), (Rect{30, 20, 60, 20}));
    // Scrolled up out of view: clipped to nothing at the view's top.
    panel->get_vertical_bar().set_offset(100);
    child->get_clip_region(x, y, w, h);
    EXPECT_EQ(h, 0);
    // The panel's handler connected to a child goes when the child leaves.
    panel->connect(*child, "EVT_ID_WIDGET_FOCUS_IN", &GuiPanel::on_child_focus, nullptr);
    child->raise_event("EVT_ID_WIDGET_FOCUS_IN");
    EXPECT_EQ(panel->focus_calls, 1);
    child->set_parent(window);
    child->raise_event("EVT_ID_WIDGET_FOCUS_IN");
    EXPECT_EQ(panel->focus_calls, 1);
}

// A cell of a grid: filled with a colour of its own, counting presses.
class Tile : public GuiWidget {
public:
    Tile(GuiWidget& parent, const int& x, const int& y, const int& index)
        : GuiWidget(parent, x, y, 34, 20), colour{static_cast<unsigned char>(10 + 2 * index), 90, 160}
    {
    }
    void draw(GuiDc& dc) override
    {
        GuiWidget::draw(dc);
        dc.draw_rectf(get_x(), get_y(), get_width(), get_height(), colour.x, colour.y, colour.z);
    }
    int process_event(const CoreString& event) override
    {
        if (event != "EVT_ID_MOUSE_DOWN") return GuiWidget::process_event(event);
        ++presses;
        return 1;
    }
    uint32_t rgb() const { return uint32_t(colour.x) << 16 | uint32_t(colour.y) << 8 | colour.z; }
    RUzuzVec3<unsigned char> colour;
    int presses = 0;
};

TEST_F(GuiPanelTest, AScrolledGridDrawsAndTakesClicksWhereItsCellsAre)
{
    // 5 x 20 cells of 36 x 22 pixels: only the vertical bar shows.
    PanelProbe* panel = new PanelProbe(*window, 20, 10, 200, 201);
    std::vector<Tile*> tiles;
    for (int i = 0; i < 100; ++i) tiles.push_back(new Tile(*panel, 22 + i % 5 * 36, 12 + i / 5 * 22, i));
    panel->set_virtual_size(184, 444);
    show();
    ASSERT_TRUE(pump_until([&] { return window->fl_window()->x() == 40 && window->fl_window()->y() == 40; }));
    ASSERT_TRUE(panel->is_vertical_bar_visible() && !panel->is_horizontal_bar_visible());
    // The cell under the pointer at (x, y) of the window, from the cells' places.
    auto under = [&](const int& x, const int& y) -> Tile* {
        for (Tile* t : tiles)
            if (x >= t->get_x() && x < t->get_x() + 34 && y >= t->get_y() && y < t->get_y() + 20) return t;
        return nullptr;
    };
    const int px = 22 + 2 * 36 + 17, py = 10 + 100;
    ASSERT_TRUE(gui_test_warp_pointer(40 + px, 40 + py));
    for (int step = 0; step < 2; ++step) {
        const int before = panel->get_scroll_y();
        const Tile* was_there = under(px, py);
        // A wheel step down and a click right after, handled in one go: the
        // click goes where the step put the cells.
        ASSERT_TRUE(gui_test_xtest_button(5, true) && gui_test_xtest_button(5, false));
        ASSERT_TRUE(gui_test_xtest_button(1, true) && gui_test_xtest_button(1, false));
        int presses = 0;
        ASSERT_TRUE(pump_until([&] {
            presses = 0;
            for (const Tile* t : tiles) presses += t->presses;
            return presses == step + 1;
        }));
        ASSERT_GE(panel->get_scroll_y(), before + 22) << step;
        Tile* target = under(px, py);
        ASSERT_NE(target, nullptr);
        ASSERT_NE(target, was_there);
        EXPECT_EQ(target->presses, 1) << step;
    }
    ASSERT_TRUE(pump_ticks(3));
    const GuiTestCapture shot = capture("scrolled_grid");
    // The view's rows inside the panel's border: each pixel shows the cell
    // placed there (its own colour), or the background between cells.
    const int top = panel->get_view_y() + 1, bottom = panel->get_view_y() + panel->get_view_height() - 1;
    int cells_seen = 0;
    for (int y = top; y < bottom; ++y) {
        const Tile* t = under(px, y);
        if (!t) continue;
        ASSERT_EQ(shot.at(px, y), t->rgb()) << y;
        ++cells_seen;
    }
    EXPECT_GT(cells_seen, 150);
    // The cell cut by the view's top edge draws nothing above it.
    const Tile* cut = under(px, top);
    ASSERT_TRUE(cut && cut->get_y() < top);
    EXPECT_NE(shot.at(px, top - 1), cut->rgb());
}

TEST_F(GuiPanelTest, PanelAndFramesDrawTheirLooks)
{
    const struct {
        C::Role role;
        unsigned char r, g, b;
    } roles[] = {{C::ROLE_BACKGROUND, 20, 30, 40}, {C::ROLE_LIGHT, 240, 240, 120}, {C::ROLE_BORDER, 90, 160, 90}};
    for (const auto& r : roles) window->set_color(C::GROUP_NORMAL, r.role, r.r, r.g, r.b);
    const uint32_t bg = 0x141e28, light = 0xf0f078, border = 0x5aa05a;
    GuiFrame* normal = new GuiFrame(*window, 20, 20, 100, 60, "Label");
    GuiFrame* frameless = new GuiFrame(*window, 140, 20, 100, 60, "Label");
    frameless->set_style(GuiFrame::STYLE_FRAMELESS);
    GuiFrame* rounded = new GuiFrame(*window, 260, 20, 100, 60, "Label");
    rounded->set_style(GuiFrame::STYLE_NORMAL);
    rounded->set_roundness(GuiWidget::ROUNDNESS_TOP_LEFT);
    PanelProbe* panel = new PanelProbe(*window, 20, 100, 200, 120);
    panel->set_background_color(RUzuzVec3<int>(0x1c8, 0x201, 0x340));  // low bytes: c8 01 40
    show();
    ASSERT_TRUE(pump_ticks(3));
    const GuiTestCapture shot = capture("frames_and_panel");
    // The labels are never drawn: every inner pixel is the fill.
    for (GuiFrame* f : {normal, frameless, rounded}) {
        for (int j = 2; j < 58; ++j)
            for (int i = 2; i < 98; ++i) ASSERT_EQ(shot.at(f->get_x() + i, f->get_y() + j), bg) << i << ", " << j;
    }
    EXPECT_EQ(shot.at(20 + 50, 20), light);
    EXPECT_EQ(shot.at(20, 20 + 30), light);
    EXPECT_EQ(shot.at(20 + 50, 20 + 59), border);
    EXPECT_EQ(shot.at(20 + 99, 20 + 30), border);
    EXPECT_EQ(shot.at(20, 20), light);          // square corner
    EXPECT_EQ(shot.at(140 + 50, 20), bg);       // frameless: the fill's edge
    EXPECT_EQ(shot.at(140 + 50, 20 + 59), bg);
    EXPECT_EQ(shot.at(260 + 1, 20 + 1), light);  // the rounded corner's pixel
    EXPECT_EQ(shot.at(260 + 99, 20), border);    // a square corner keeps the border side
    EXPECT_EQ(shot.at(20 + 100, 100 + 60), 0xc80140u);
    EXPECT_EQ(shot.at(20 + 100, 100), light);
    EXPECT_EQ(shot.at(20 + 100, 100 + 119), border);
}

TEST_F(GuiPanelTest, ToolbarsFoldToSixPixelsAndUnfoldOnARelease)
{
    show();
    struct Log {
        std::vector<std::string> raised;
        static void on(EventObject&, const CoreString& name, void* self)
        {
            static_cast<Log*>(self)->raised.push_back(name.get_data());
        }
    } log;
    GuiToolbar* toolbar = new GuiToolbar(*window, 10, 10, 300, "Tools");
    toolbar->show();
    for (const char* name : {"EVT_ID_TOOLBAR_MINIMIZE", "EVT_ID_TOOLBAR_MAXIMIZE"})
        EventObject::connect(*toolbar, name, &Log::on, &log);
    EXPECT_EQ(toolbar->get_height(), 22);
    toolbar->maximize();  // unfolded already: nothing
    EXPECT_TRUE(log.raised.empty());
    toolbar->minimize();
    EXPECT_EQ(toolbar->get_height(), 6);
    // The folded strip draws its arrow (higher than the strip) just above it.
    window->set_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND, 20, 30, 40);
    ASSERT_TRUE(pump_ticks(3));
    EXPECT_EQ(capture("folded_toolbar").at(10 + 20, 10 + 3), 0x141e28u);
    toolbar->resize(10, 10, 300, 40);
    EXPECT_EQ(toolbar->get_height(), 6);
    EXPECT_EQ(toolbar->process_event("EVT_ID_MOUSE_DOWN"), 1);
    EXPECT_TRUE(toolbar->is_minimized());
    EXPECT_EQ(toolbar->process_event("EVT_ID_MOUSE_UP"), 1);
    EXPECT_FALSE(toolbar->is_minimized());
    EXPECT_EQ(toolbar->get_height(), 22);
    EXPECT_EQ(log.raised, (std::vector<std::string>{"EVT_ID_TOOLBAR_MINIMIZE", "EVT_ID_TOOLBAR_MAXIMIZE"}));
    // The toolbar height is read at the next unfolding.
    toolbar->set_toolbar_height(30);
    EXPECT_EQ(toolbar->get_height(), 22);
    toolbar->minimize();
    toolbar->maximize();
    EXPECT_EQ(toolbar->get_height(), 30);
    EXPECT_STREQ(GuiToolbar::get_style_name(GuiToolbar::STYLE_DOWN), "STYLE_DOWN");
    EXPECT_STREQ(GuiToolbar::get_style_name(GuiToolbar::Style(7)), "STYLE_UNKNOWN");
    EXPECT_STREQ(GuiToolbar::get_anchor_name(GuiToolbar::Anchor(7)), "ANCHOR_UNKNOWN");
}
