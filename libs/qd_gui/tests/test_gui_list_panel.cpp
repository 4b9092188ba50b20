// The list panel: where sections go, the bars it needs, header clicks and
// hovering, titles, reordering and the top toolbar's room.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <string>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/item_views/gui_list_panel.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_gui/toolbars/gui_toolbar.h"

// Reads the panel's non-public members, which only a friend can do. It therefore stays at global
// scope: inside the unnamed namespace it would be a different class from the one the panel
// befriends.
class GuiListPanelTestAccess {
public:
    static std::vector<int> to_redraw(const GuiListPanel& p) { return {p.m_items_to_redraw.begin(), p.m_items_to_redraw.end()}; }
    static void clear_redraw(GuiListPanel& p) { p.m_items_to_redraw.remove_all(); }
    static int hovered(const GuiListPanel& p) { return p.m_hovered_item; }
    static GuiScrollbar& hscroll(const GuiListPanel& p) { return *p.m_horizontal_bar; }
    static GuiWidget* widget(const GuiListPanel& p, unsigned i) { return p.m_items[i]->widget(); }
};

namespace {

namespace E = GuiEvents;
typedef GuiListPanelTestAccess A;

// Logs the panel's hooks with the section index, so a test can check both which hooks ran and in
// what order, and makes reorder_items callable from the tests.
class ProbePanel : public GuiListPanel {
public:
    using GuiListPanel::GuiListPanel;
    using GuiListPanel::reorder_items;
    // Passes y and header as output arguments and returns only the section's top edge. It is
    // counted from the window, so the first section of the panel starts at 10 and not at 0.
    int item_y(unsigned i) const
    {
        int y = 0, header = 0;
        get_item_height(i, y, header);
        return y;
    }
    void on_item_right_click(const unsigned& i) override { calls.push_back("right " + std::to_string(i)); }
    void on_open_item(const unsigned& i) override { calls.push_back("open " + std::to_string(i)); }
    void on_close_item(const unsigned& i) override { calls.push_back("close " + std::to_string(i)); }
    std::vector<std::string> calls;
};

// Records the texts drawn in boxes.
class TextDc : public GuiWidgetDc {
public:
    explicit TextDc(GuiWidget& widget) : GuiWidgetDc(widget) {}
    void draw_text(const CoreString& text, const int&, const int&, const int&, const int&, const unsigned char&,
                   const unsigned char&, const unsigned char&, const GuiWidget::Justify&) override
    {
        texts.push_back(text.get_data());
    }
    // Fills and lines are swallowed here and below, which leaves the texts as the only trace of a
    // draw call.
    void draw_rectf(const int&, const int&, const int&, const int&, const unsigned char&, const unsigned char&,
                    const unsigned char&) override
    {
    }
    void draw_line(const int&, const int&, const int&, const int&, const unsigned char&, const unsigned char&,
                   const unsigned char&, LineStyle) override
    {
    }
    std::vector<std::string> texts;
};

class GuiListPanelTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 40, 40, 600, 400);
        window->show();
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
        // The 10, 10 origin and the 200 height are behind most of the numbers below: sections
        // begin at y 10, and the vertical bar is needed once the content is taller than 200.
        panel = new ProbePanel(*window, 10, 10, 300, 200);
        panel->show();
    }
    void TearDown() override
    {
        // Only the window is destroyed here, because a test may already have destroyed the panel
        // itself.
        window->destroy();
        GuiAppTest::TearDown();
    }
    // The widget starts as a child of the window at 0, 0; the panel's layout moves it under its
    // header when the section is open.
    GuiWidget& content(int h) { return *new GuiWidget(*window, 0, 0, 120, h); }
    // The pointer over the panel at (x, y) of the window, then the event.
    int mouse(const char* event, int x, int y, int button = 1)
    {
        EXPECT_TRUE(gui_test_warp_pointer(window->fl_window()->x() + x, window->fl_window()->y() + y));
        // FLTK derives the event's button from this key symbol, so FL_Button + 3 makes the panel
        // see the right button.
        Fl::e_keysym = FL_Button + button;
        return panel->process_event(event);
    }
    TestWindow* window = nullptr;
    ProbePanel* panel = nullptr;
};

TEST_F(GuiListPanelTest, SectionsStackAndTheBarsFollowTheContent)
{
    // Layout is worked out by widget_update, so the checks of positions and bars follow such a
    // call after each change to the sections.
    panel->widget_update();
    // Starting from -1 makes a size that was never written stand out from a real 0.
    int w = -1, h = -1;
    panel->get_virtual_size(w, h);
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(panel->get_vscroll().is_shown());
    EXPECT_FALSE(A::hscroll(*panel).is_shown());

    GuiWidget& first = content(100);
    EXPECT_EQ(panel->add_item("first", &first, nullptr, true, true), 0u);
    EXPECT_EQ(panel->add_item("second", nullptr, nullptr, true, true), 1u);
    panel->open_item(0, true);
    panel->widget_update();
    EXPECT_EQ(panel->item_y(0), 10);
    // An open section takes its 22 pixel header plus its content, so the second one starts at 132.
    EXPECT_EQ(panel->item_y(1) - panel->item_y(0), 22 + 100);
    EXPECT_EQ(first.get_y(), 10 + 22);
    EXPECT_EQ(first.get_x(), 10);
    panel->get_virtual_size(w, h);
    // The second section has no widget and counts as a bare header. The sum of 144 fits in 200, so
    // no bar shows.
    EXPECT_EQ(h, 22 + 100 + 22);
    EXPECT_FALSE(panel->get_vscroll().is_shown());

    // Taller than the panel: the vertical bar, with the content's height.
    GuiWidget& tall = content(300);
    // Added without a header, so it contributes just its 300 pixels: 144 + 300 is the range of 444
    // below.
    panel->add_item("tall", &tall, nullptr, false, true);
    panel->open_item(2, true);
    panel->widget_update();
    EXPECT_TRUE(panel->get_vscroll().is_shown());
    EXPECT_EQ(panel->get_vscroll().get_range(), 444u);
    EXPECT_EQ(tall.get_y(), 10 + 144);  // no header

    panel->remove_all_items(false);
    panel->widget_update();
    panel->get_virtual_size(w, h);
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(panel->get_vscroll().is_shown());
}

// A section's widget destroyed elsewhere is forgotten: layouts, drawing and
// the panel's own end never reach it.
TEST_F(GuiListPanelTest, AWidgetDestroyedElsewhereLeavesItsSection)
{
    // These two are children of the panel itself, unlike those made by content, yet their
    // positions are still counted from the window.
    GuiWidget& gone = *new GuiWidget(*panel, 0, 0, 100, 40);
    GuiWidget& stays = *new GuiWidget(*panel, 0, 0, 100, 30);
    panel->add_item("gone", &gone, nullptr, true, true);
    panel->add_item("stays", &stays, nullptr, true, true);
    panel->open_item(0, true);
    panel->open_item(1, true);
    panel->widget_update();
    EXPECT_EQ(stays.get_y(), 10 + 22 + 40 + 22);
    gone.destroy();
    // The widget goes away only when pending deletions run; the section is checked after that.
    ASSERT_TRUE(pump_deletions());
    // The section itself remains, with no widget, so the one after it keeps index 1.
    EXPECT_EQ(A::widget(*panel, 0), nullptr);
    EXPECT_EQ(panel->find_item(stays), 1);
    panel->refresh_layout(false);
    panel->widget_update();
    // The first section has shrunk to its header: 94 before, 54 now, the difference being the 40
    // pixels of the lost widget.
    EXPECT_EQ(stays.get_y(), 10 + 22 + 22);
    TextDc dc(*panel);
    // Drawing must cope with an open section whose widget is null.
    panel->draw(dc);
    panel->destroy();
    EXPECT_TRUE(pump_deletions());
}

TEST_F(GuiListPanelTest, HeaderClicksHoverAndRightClicks)
{
    panel->add_item("Opens", &content(50), nullptr, true, true);
    panel->add_item("Fixed", &content(50), nullptr, true, false);
    panel->widget_update();
    // Over the first header, then a left press: it opens.
    EXPECT_EQ(mouse(E::s_mouse_move, 60, 15), 1);
    // The first header covers y 10 to 32, so a pointer at 15 is on it.
    EXPECT_EQ(A::hovered(*panel), 0);
    EXPECT_EQ(A::to_redraw(*panel), (std::vector<int>{0}));
    // A move on the same header and label changes and damages nothing.
    A::clear_redraw(*panel);
    mouse(E::s_mouse_move, 61, 16);
    EXPECT_TRUE(A::to_redraw(*panel).empty());
    EXPECT_EQ(mouse(E::s_mouse_down, 61, 16), 1);
    EXPECT_TRUE(panel->is_item_opened(0));
    panel->widget_update();
    // The header stays where it was when its section opened, so the same spot closes it again.
    mouse(E::s_mouse_down, 61, 16);
    EXPECT_FALSE(panel->is_item_opened(0));
    panel->widget_update();

    // The second header (closed first: right below the first's) cannot open.
    mouse(E::s_mouse_move, 60, 10 + 22 + 5);
    // With the first section closed the second header covers y 32 to 54, which puts 37 inside it.
    EXPECT_EQ(A::hovered(*panel), 1);
    // The press counts as handled although the section was added as one that cannot open.
    EXPECT_EQ(mouse(E::s_mouse_down, 60, 37), 1);
    EXPECT_FALSE(panel->is_item_opened(1));
    // Right button: press does nothing, release calls the hook.
    mouse(E::s_mouse_down, 60, 37, 3);
    mouse(E::s_mouse_up, 60, 37, 3);
    // A left release and a middle press do nothing.
    mouse(E::s_mouse_up, 60, 37, 1);
    mouse(E::s_mouse_down, 60, 37, 2);
    // No "open 1" appears: the refused press did not reach the open hook, and the right button's
    // hook ran once, on release.
    EXPECT_EQ(panel->calls, (std::vector<std::string>{"open 0", "close 0", "right 1"}));

    // Leaving forgets the hovered header and redraws it.
    A::clear_redraw(*panel);
    // Sent without moving the pointer, since leaving has to clear the hover wherever the pointer
    // happens to be.
    EXPECT_EQ(panel->process_event(E::s_mouse_leave), 1);
    EXPECT_EQ(A::hovered(*panel), -1);
    // Only the header that lost the hover is queued for redraw, not the whole panel.
    EXPECT_EQ(A::to_redraw(*panel), (std::vector<int>{1}));
    // A disabled section is not hovered.
    panel->set_item_enabled(0, false);
    mouse(E::s_mouse_move, 60, 15);
    EXPECT_EQ(A::hovered(*panel), -1);
}

TEST_F(GuiListPanelTest, TitlesAreDrawnInUpperCaseAndMeasuredAsStored)
{
    panel->add_item("Alpha beta", nullptr, nullptr, true, true);
    panel->add_item("hidden header", nullptr, nullptr, false, true);
    panel->widget_update();
    TextDc dc(*panel);
    panel->draw(dc);
    // The section added without a header draws no title, so a single text is recorded.
    EXPECT_EQ(dc.texts, (std::vector<std::string>{"ALPHA BETA"}));
    // Upper case exists only in the drawing. The stored name keeps its case, and lookup goes by
    // that name, so it finds a section with a hidden header too.
    EXPECT_EQ(panel->get_item_name(0), CoreString("Alpha beta"));
    EXPECT_EQ(panel->find_item(CoreString("hidden header")), 1);
    EXPECT_EQ(panel->find_item(CoreString("nothing")), -1);
}

TEST_F(GuiListPanelTest, ReorderingTakesEverySectionExactlyOnce)
{
    // Entry i of an order names the old index of the section that goes to place i, so {2, 0, 1}
    // turns a, b, c into c, a, b. An order that is not a full permutation is refused and leaves
    // the sections as they were.
    const struct Case {
        std::vector<unsigned> order;
        bool accepted;
        std::vector<std::string> names;
    } cases[] = {
        {{2, 0, 1}, true, {"c", "a", "b"}},
        {{0, 1, 2}, true, {"a", "b", "c"}},
        {{0, 1}, false, {"a", "b", "c"}},        // short
        {{0, 1, 2, 0}, false, {"a", "b", "c"}},  // long
        {{0, 0, 1}, false, {"a", "b", "c"}},     // repeated: one kept twice, one lost
        {{0, 1, 3}, false, {"a", "b", "c"}},     // past the sections
        {{0, 1, 0xFFFFFFFFu}, false, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        panel->remove_all_items(true);
        GuiWidget* widgets[3];
        for (const char* name : {"a", "b", "c"}) {
            GuiWidget& w = content(10);
            // The count before add_item is the index the new section will get.
            widgets[panel->get_count()] = &w;
            panel->add_item(name, &w, nullptr, true, true);
        }
        CoreArray<unsigned> order(unsigned(c.order.size()));
        for (unsigned i = 0; i < c.order.size(); ++i) order[i] = c.order[i];
        EXPECT_EQ(panel->reorder_items(order), c.accepted);
        std::vector<std::string> names;
        for (unsigned i = 0; i < panel->get_count(); ++i) {
            names.push_back(panel->get_item_name(i).get_data());
            // Each section keeps its own widget.
            EXPECT_EQ(A::widget(*panel, i), widgets[names.back()[0] - 'a']);
        }
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(GuiListPanelTest, TheTopToolbarTakesItsRoomFromTheVerticalBar)
{
    panel->add_item("tall", &content(500), nullptr, true, true);
    panel->open_item(0, true);
    panel->widget_update();
    GuiScrollbar& bar = panel->get_vscroll();
    ASSERT_TRUE(bar.is_shown());
    EXPECT_EQ(bar.get_y(), 10);
    EXPECT_EQ(bar.get_height(), 200);
    panel->show_top_toolbar(true);
    EXPECT_EQ(panel->get_top_toolbar().get_height(), 22);
    // The bar gives up the toolbar's 22 pixels at once, without a widget_update; the sections are
    // checked only after one.
    EXPECT_EQ(bar.get_y(), 10 + 22);
    EXPECT_EQ(bar.get_height(), 200 - 22);
    panel->widget_update();
    EXPECT_EQ(panel->item_y(0), 10 + 22);  // the stack starts below it
    panel->show_top_toolbar(false);
    EXPECT_EQ(bar.get_y(), 10);
    EXPECT_EQ(bar.get_height(), 200);
    // Shown by its owner directly: the same room.
    panel->get_top_toolbar().show();
    // Showing the toolbar directly bypasses show_top_toolbar, so the panel has to notice the
    // change by itself for the bar to move.
    EXPECT_EQ(bar.get_y(), 10 + 22);
    EXPECT_EQ(bar.get_height(), 200 - 22);
}

} // namespace
