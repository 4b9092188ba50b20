// The list view: its scroll bar, keyboard steps over disabled and title
// lines, the mouse, the events and the lines' positions, and lines given
// by a source.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "gui_controls_test_support.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/item_views/gui_list_view.h"

namespace {

class GuiListViewTest : public GuiControlsTest {
protected:
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        list = new GuiListView(*window, 20, 20, 200, 100);
        log.listen(*list, {GuiEvents::s_list_view_select, GuiEvents::s_list_view_validate});
    }
    void fill(const int& count)
    {
        static int data[32];
        for (int i = 0; i < count; ++i) {
            const std::string name = "line " + std::to_string(i);
            list->add_item(name.c_str(), nullptr, true, &data[i]);
        }
    }
    int key(const int& k) { return send(*list, GuiEvents::s_key_down, 0, k); }
    GuiListView* list = nullptr;
    EventLog log;
};

// Lines "line <index>", each made once, when first asked for.
class LineSource : public GuiListViewSource {
public:
    const CoreString& get_line_name(const unsigned& index) const override
    {
        auto at = made.find(index);
        if (at == made.end()) at = made.emplace(index, CoreString(("line " + std::to_string(index)).c_str())).first;
        return at->second;
    }
    CoreArray<const GuiImage*> get_line_icons(const unsigned&) const override { return {}; }
    mutable std::map<unsigned, CoreString> made;
};

}  // namespace

TEST_F(GuiListViewTest, TheBarShowsOnlyWhileTheLinesDoNotFit)
{
    show();
    fill(10);
    EXPECT_TRUE(list->get_scrollbar().is_shown());
    EXPECT_EQ(list->get_scrollbar().get_range(), 180u);
    EXPECT_EQ(list->get_scrollbar_width(), 14u);
    for (int i = 0; i < 5; ++i) list->remove_item(0);
    EXPECT_EQ(list->get_scrollbar().get_range(), 90u);
    EXPECT_FALSE(list->get_scrollbar().is_shown());
    EXPECT_EQ(list->get_scrollbar_width(), 0u);
    EXPECT_EQ(list->get_item_name(0), CoreString("line 5"));
    EXPECT_EQ(list->find_item_by_name("line 9"), 4);
    EXPECT_EQ(list->find_item_by_name("line 0"), -1);
    list->remove_all_items();
    EXPECT_EQ(list->get_item_count(), 0u);
    EXPECT_EQ(list->get_selected_index(), -1);
    // Past the lines: an empty name, no data.
    EXPECT_TRUE(list->get_item_name(3).is_empty());
    EXPECT_EQ(list->get_item_data(3), nullptr);
}

TEST_F(GuiListViewTest, ArrowsAndPagesSkipDisabledAndTitleLines)
{
    show();
    fill(12);
    list->set_item_enabled(0, false);
    list->make_item_title("line 2");
    EXPECT_TRUE(list->is_item_disabled(2u));
    EXPECT_TRUE(list->is_item_disabled(CoreString("line 2")));
    EXPECT_FALSE(list->is_item_disabled(CoreString("no such line")));
    struct Step {
        int key;
        int selected;
        int selects;
    } steps[] = {
        {FL_Down, 1, 1},      // no selection: the first enabled line
        {FL_Down, 3, 1},      // over the title
        {FL_Up, 1, 1},
        {FL_Up, 11, 1},       // wraps over the disabled first line
        {FL_Down, 1, 1},      // wraps forward
        {FL_Page_Down, 6, 1}, // five whole lines in 98 pixels
        {FL_Page_Down, 11, 1},
        {FL_Page_Down, 11, 0},
        {FL_Page_Up, 6, 1},
        {FL_Page_Up, 1, 1},
        {FL_Page_Up, 1, 0},   // line 0 is disabled: the nearest enabled below, not the old one
    };
    for (const Step& s : steps) {
        log.clear();
        EXPECT_EQ(key(s.key), 1);
        EXPECT_EQ(list->get_selected_index(), s.selected) << s.key;
        EXPECT_EQ(log.count(GuiEvents::s_list_view_select), s.selects) << s.key;
    }
    // The selection is scrolled into view.
    key(FL_Page_Down);
    key(FL_Page_Down);
    EXPECT_EQ(list->get_top_index(), 11 - 5 + 1);
    int y = 0;
    EXPECT_TRUE(list->get_item_y_position(list->get_top_index(), y));
    EXPECT_EQ(y, -2);
    EXPECT_FALSE(list->get_item_y_position(0, y));
    EXPECT_EQ(y, 0);
    // Enter validates the selection.
    log.clear();
    EXPECT_EQ(key(FL_Enter), 1);
    EXPECT_EQ(log.names, std::vector<std::string>{GuiEvents::s_list_view_validate});
    list->set_selected_index(-1);
    EXPECT_EQ(list->get_selected_index(), -1);
    EXPECT_EQ(key(FL_KP_Enter), 0);  // nothing to validate: the base class's
    list->set_selected_index(2);      // a title is never selected
    EXPECT_EQ(list->get_selected_index(), -1);
    EXPECT_EQ(log.names.size(), 1u);
}

TEST_F(GuiListViewTest, DownOnTheOnlyEnabledLineKeepsItSilently)
{
    show();
    fill(4);
    for (unsigned i = 0; i < 3; ++i) list->set_item_enabled(i, false);
    list->set_selected_index(3);
    log.clear();
    key(FL_Down);
    key(FL_Up);
    EXPECT_EQ(list->get_selected_index(), 3);
    EXPECT_TRUE(log.names.empty());
}

TEST_F(GuiListViewTest, TheMouseSelectsEnabledLinesAndAReleaseValidates)
{
    show();
    fill(5);
    list->set_item_enabled(2, false);
    static int marker;
    list->add_item("data", nullptr, true, &marker);
    // Line i spans window rows 22 + 18 i .. 39 + 18 i.
    point(60, 22 + 18 + 5);
    send(*list, GuiEvents::s_mouse_move);
    EXPECT_EQ(list->get_selected_index(), 1);
    point(60, 22 + 36 + 5);  // disabled
    send(*list, GuiEvents::s_mouse_move);
    EXPECT_EQ(list->get_selected_index(), 1);
    list->set_mouse_over_selection(false);
    point(60, 22 + 54 + 5);
    send(*list, GuiEvents::s_mouse_move);
    EXPECT_EQ(list->get_selected_index(), 1);
    log.clear();
    point(60, 22 + 90 + 5);
    send(*list, GuiEvents::s_mouse_up);
    EXPECT_EQ(list->get_selected_index(), 5);
    EXPECT_EQ(list->get_item_data(5), &marker);
    EXPECT_EQ(log.names, (std::vector<std::string>{GuiEvents::s_list_view_select, GuiEvents::s_list_view_validate}));
    log.clear();
    point(60, 22 + 36 + 5);
    send(*list, GuiEvents::s_mouse_up);  // disabled: nothing
    EXPECT_TRUE(log.names.empty());
}

TEST_F(GuiListViewTest, DrawsTheSelectedLineAndTheFrame)
{
    fill(3);
    list->set_selected_index(1);
    point(390, 290);
    show();
    GuiTestCapture shot = capture("list_view");
    EXPECT_EQ(shot.at(200, 22 + 18 + 3), rgb(list->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTION)));
    EXPECT_EQ(shot.at(200, 22 + 3), rgb(list->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BASE)));
    EXPECT_EQ(shot.at(20, 60), rgb(list->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BORDER)));
    keep_shot_on_failure();
}

TEST_F(GuiListViewTest, IndicesPastTheLinesDoNothingAndAnswerEmpty)
{
    show();
    fill(3);
    static int marker;
    list->set_selected_index(1);
    log.clear();
    for (const unsigned index : {3u, 7u, 0xFFFFFFFFu}) {
        list->set_item_name(index, "x");
        list->set_item_enabled(index, false);
        list->set_item_data(index, &marker);
        list->remove_item(index);
        if (index != 0xFFFFFFFFu) list->set_selected_index(static_cast<int>(index));  // -1 clears
        EXPECT_TRUE(list->get_item_name(index).is_empty()) << index;
        EXPECT_EQ(list->get_item_data(index), nullptr) << index;
        EXPECT_EQ(list->get_item_icon(index), nullptr) << index;
        EXPECT_EQ(list->get_item_icons(index).get_count(), 0u) << index;
        EXPECT_FALSE(list->is_item_enabled(index)) << index;
        int y = 5;
        EXPECT_FALSE(list->get_item_y_position(index, y)) << index;
        EXPECT_EQ(y, 0) << index;
    }
    EXPECT_EQ(list->get_item_count(), 3u);
    EXPECT_EQ(list->get_selected_index(), 1);
    EXPECT_TRUE(log.names.empty());
    // By name: an unknown name changes nothing.
    list->set_item_enabled(CoreString("nothing"), false);
    list->set_item_readonly(CoreString("nothing"), true);
    EXPECT_FALSE(list->is_item_readonly(CoreString("nothing")));
    list->set_item_enabled(CoreString("line 2"), false);
    EXPECT_TRUE(list->is_item_disabled(2u));
    list->set_item_readonly(CoreString("line 1"), true);
    EXPECT_TRUE(list->is_item_readonly(CoreString("line 1"), false));
    // The single-icon form keeps one entry, also for no image.
    EXPECT_EQ(list->get_item_icons(0).get_count(), 1u);
}

TEST_F(GuiListViewTest, TitlesAreBoldInTheNormalColourAndReadOnlyLinesDimmed)
{
    for (const char* name : {"WWWWWW", "WWWWWW", "WWWWWW"}) list->add_item(name, nullptr, true, nullptr);
    list->make_item_title("WWWWWW");  // the first line of that name
    list->set_item_readonly(CoreString("WWWWWW"), false);
    point(390, 290);
    show();
    // Line 2 read-only by index: its name is shared, so flag it through a rename.
    list->set_item_name(2, "HHHHHH");
    list->set_item_readonly(CoreString("HHHHHH"), true);
    GuiTestCapture shot = capture("list_view_title");
    auto ink = [&](const int& line, const uint32_t& colour) {
        int n = 0;
        for (int y = 22 + 18 * line; y < 22 + 18 * line + 17; ++y)
            for (int x = 24; x < 120; ++x) n += shot.at(x, y) == colour;
        return n;
    };
    const uint32_t normal = rgb(list->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_FIELD_TEXT));
    const uint32_t dimmed = rgb(list->get_color(GuiColorScheme::GROUP_DISABLED, GuiColorScheme::ROLE_FIELD_TEXT));
    ASSERT_NE(normal, dimmed);
    // Bold strokes cover more pixels in the full colour than the plain line's.
    EXPECT_GT(ink(0, normal), ink(1, normal));
    EXPECT_GT(ink(1, normal), 0);
    EXPECT_EQ(ink(0, dimmed), 0);
    // The dimmed line's brightest ink is the dimmed colour (glyph edges blend).
    auto sum = [](const uint32_t& c) { return int(c >> 16) + int((c >> 8) & 0xFF) + int(c & 0xFF); };
    int brightest = 0;
    for (int y = 22 + 36; y < 22 + 36 + 17; ++y)
        for (int x = 24; x < 120; ++x) brightest = std::max(brightest, sum(shot.at(x, y)));
    EXPECT_EQ(ink(2, normal), 0);
    EXPECT_NEAR(brightest, sum(dimmed), 12);
    // A title is never selected, by key or mouse.
    list->set_selected_index(0);
    EXPECT_EQ(list->get_selected_index(), -1);
    key(FL_Down);
    EXPECT_EQ(list->get_selected_index(), 1);
    keep_shot_on_failure();
}

TEST_F(GuiListViewTest, ASourcesLinesAreMadeAsTheyAreDrawnAndHeldOnceOneChanges)
{
    show();
    LineSource source;
    list->set_lines(source, 100000);
    EXPECT_EQ(list->get_item_count(), 100000u);
    EXPECT_TRUE(list->get_scrollbar().is_shown());
    EXPECT_EQ(list->get_scrollbar().get_range(), 1800000u);
    ASSERT_TRUE(pump_ticks(2));
    // Drawn: the six rows in view (100 pixels at 18 a row), no other.
    ASSERT_EQ(source.made.size(), 6u);
    EXPECT_EQ(source.made.rbegin()->first, 5u);
    key(FL_Down);
    EXPECT_EQ(list->get_selected_index(), 0);
    EXPECT_EQ(log.names, std::vector<std::string>{GuiEvents::s_list_view_select});
    log.clear();
    EXPECT_EQ(list->get_item_name(99999), CoreString("line 99999"));
    EXPECT_EQ(list->find_item_by_name("line 8"), 8);
    EXPECT_TRUE(list->is_item_enabled(7u));
    EXPECT_FALSE(list->is_item_readonly(CoreString("line 7")));
    EXPECT_EQ(list->get_item_data(7), nullptr);
    // One line changed: the list makes all of them and holds them.
    list->set_item_enabled(7u, false);
    EXPECT_EQ(list->get_source(), nullptr);
    EXPECT_EQ(source.made.size(), 100000u);
    EXPECT_EQ(list->get_item_count(), 100000u);
    EXPECT_EQ(list->get_item_name(6), CoreString("line 6"));
    EXPECT_TRUE(list->is_item_disabled(7u));
    EXPECT_EQ(list->get_selected_index(), 0);
    // A source of no lines leaves the list empty, as removing all would.
    list->set_lines(source, 0);
    EXPECT_EQ(list->get_item_count(), 0u);
    EXPECT_EQ(list->get_selected_index(), -1);
    EXPECT_FALSE(list->get_scrollbar().is_shown());
    EXPECT_TRUE(log.names.empty());
}
