// Tab widgets: selection and removal rules, moving and dragging tabs (the
// system drag loop replaced by one that moves the pointer and feeds the
// routers), the overflow menu, close requests, invalid indices and the
// list-tab widget.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui_menu_test_support.h"
#include "gui_test_widgets.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/private/gui_dnd.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_gui/layout/gui_tab_widget.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

namespace E = GuiEvents;
namespace T = GuiTabEvents;
typedef std::vector<std::string> Names;

// Records the names of raised events in order. The object's own address is registered as the
// callback's user pointer, so a Listener must stay where it is after listen().
struct Listener {
    void listen(EventObject& sender, const std::vector<const char*>& names)
    {
        for (const char* name : names) EventObject::connect(sender, name, &Listener::on_event, this);
    }
    static void on_event(EventObject&, const CoreString& name, void* self)
    {
        static_cast<Listener*>(self)->raised.push_back(name.get_data());
    }
    Names raised;
};

// Tests that listen to this whole list and compare the record exactly also prove that none of the
// other events here was raised.
const std::vector<const char*> s_tab_events = {T::s_on_tab_change,       T::s_on_tab_click, T::s_on_close_tab_button,
                                               T::s_on_new_tab_button,   T::s_close_tab,    T::s_start_over_tab,
                                               T::s_leave_over_tab};

// A tab widget whose router the tests reach.
class TabProbe : public GuiTabWidget {
public:
    using GuiTabWidget::GuiTabWidget;
    // Drag events are sent straight to this FLTK widget, as the system would deliver them.
    Fl_Widget* router() const { return get_widget(); }
};

// Takes tabs dropped from another tab widget: the source's selected tab
// with its page goes to the drop gap.
class AcceptingTabWidget : public TabProbe {
public:
    using TabProbe::TabProbe;
    bool is_valid_dnd_data_from_external_tab() override { return true; }
    int on_dnd_release_from_external_tab(GuiTabWidget& source) override
    {
        ++external_releases;
        // Index, page and name are all read before the removal; afterwards the same index would
        // stand for another tab or none.
        const unsigned int from = source.get_selected_tab();
        GuiWidget* page = source.get_tab_widget(from);
        const CoreString name = source.get_tab_name(from);
        // The page is taken off the tab first, because remove_tab destroys the page the tab still
        // holds.
        source.set_tab_widget(from, nullptr);
        source.remove_tab(from);
        // The tab is appended at the end, then moved to the gap, and move_tab's result is
        // selected, since the index changes on the way. With One, Two and gap 1 the new tab is
        // added at 2 and ends at 1.
        const unsigned int gap = get_drop_index();
        const unsigned int added = add_tab(name, nullptr, nullptr);
        set_tab_widget(added, page);
        set_selected_tab(move_tab(added, gap, true));
        return 1;
    }
    int external_releases = 0;
};

class GuiTabWidgetTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        window = new TestWindow(app(), 40, 40, 700, 400);
        window->show();
        // Pointer warps and captures work on the real X window, so the tests wait until it exists
        // and is shown.
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
    }
    void TearDown() override
    {
        // The loops set by the tests capture their local variables by reference, so none may stay
        // installed after the test body ends. The modifier state is global too and would carry
        // over into the next test.
        gui_dnd_set_loop(nullptr);
        Fl::e_state = 0;
        for (GuiWindow* w : app().get_top_windows()) w->destroy();
        GuiAppTest::TearDown();
    }
    template <class W = TabProbe>
    W* make(const std::vector<const char*>& names, const int& x = 0, const int& w = 600)
    {
        W* tabs = new W(*window, x, 0, w, 200);
        // Pages are children of the tab widget, and the widget is returned unshown, so a test can
        // set it up or look at its state before show() selects a tab.
        for (const char* name : names) tabs->add_tab(name, new RecordingWidget(*tabs, x, 0, 10, 10), nullptr);
        return tabs;
    }
    static Names names_of(const GuiTabWidget& tabs)
    {
        Names names;
        for (unsigned int i = 0; i < tabs.get_count(); ++i) names.push_back(tabs.get_tab_name(i).get_data());
        return names;
    }
    static int shown_page(const GuiTabWidget& tabs)
    {
        // The index of the one shown page, -1 for none and -2 for several: a second shown page
        // turns the index into -2, and further ones keep it there.
        int shown = -1;
        for (unsigned int i = 0; i < tabs.get_count(); ++i)
            if (tabs.get_tab_widget(i) && tabs.get_tab_widget(i)->is_shown()) shown = shown == -1 ? int(i) : -2;
        return shown;
    }
    // The pointer over the tab bar at x (widget coordinates).
    void point_at(const GuiWidget& widget, const int& x, const int& y = 10)
    {
        ASSERT_TRUE(gui_test_warp_pointer(window->get_x() + widget.get_x() + x, window->get_y() + widget.get_y() + y));
    }
    std::vector<std::pair<int, int>> layout(const GuiTabWidget& tabs)
    {
        // Tabs start at 8 and follow one another; widths are those of the
        // layout pass, read back through the add-tab button's place.
        std::vector<std::pair<int, int>> out;
        // Each width is the text's plus 16 of padding, and 16 more with close buttons. A first
        // text 30 wide gives (8, 46), so the next tab starts at 54. The names are read from index
        // 0, so the result holds only while the first tab is the first visible one.
        GuiTabWidget& t = const_cast<GuiTabWidget&>(tabs);
        int x = 8;
        for (unsigned int i = 0; i < t.get_visible_count(); ++i) {
            int w = 0, h = 0;
            GuiFont font = t.get_font();
            font.get_text_size(t.get_tab_name(i), w, h);
            w += 16 + (t.is_tabs_closing() ? 16 : 0);
            out.push_back({x, w});
            x += w;
        }
        return out;
    }
    TestWindow* window = nullptr;
};

TEST_F(GuiTabWidgetTest, ShowingSelectsTheFirstTabAndRemovalFollowsTheSelectionRules)
{
    TabProbe* first = make({"A", "B", "C"});
    // Before it is shown the widget has no selection, which reads as unsigned(-1); show() then
    // selects tab 0.
    EXPECT_EQ(first->get_selected_tab(), unsigned(-1));
    first->show();
    EXPECT_EQ(first->get_selected_tab(), 0u);
    EXPECT_EQ(shown_page(*first), 0);
    first->destroy();

    // selection is the index after the removal. With C selected at 2, removing A leaves C selected
    // at 1, and the new index counts as a change. While hidden, the index stays as it was and only
    // the closing is raised.
    const struct {
        const char* name;
        int count;
        unsigned int selected;
        unsigned int removed;
        bool shown;
        unsigned int selection;
        Names events;
    } cases[] = {
        {"the selected first", 3, 0, 0, true, 0, {T::s_close_tab, T::s_on_tab_change}},
        {"one before the selection", 3, 2, 0, true, 1, {T::s_close_tab, T::s_on_tab_change}},
        {"the selected last", 3, 2, 2, true, 1, {T::s_close_tab, T::s_on_tab_change}},
        {"while hidden", 3, 2, 0, false, 2, {T::s_close_tab}},
        {"the last tab", 1, 0, 0, true, 0, {T::s_close_tab}},
    };
    const char* all[] = {"A", "B", "C"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TabProbe* tabs = make(std::vector<const char*>(all, all + c.count));
        tabs->show();
        tabs->set_selected_tab(c.selected);
        // Hidden only after the selection is made, so that the case differs from the others in the
        // removal alone.
        if (!c.shown) tabs->hide();
        // Both pages are fetched before the removal shifts the indices. They can still be asked
        // is_destroyed() afterwards because destroy() only marks a widget and the deletion follows
        // later.
        GuiWidget* removed_page = tabs->get_tab_widget(c.removed);
        GuiWidget* kept_page = c.count > 1 ? tabs->get_tab_widget(c.removed == 0 ? 1 : 0) : nullptr;
        // Connected after show() and the selection, whose own events would otherwise stand in the
        // record.
        Listener listener;
        listener.listen(*tabs, s_tab_events);
        tabs->remove_tab(c.removed);
        EXPECT_EQ(listener.raised, c.events);
        EXPECT_EQ(tabs->get_selected_tab(), c.selection);
        EXPECT_TRUE(removed_page->is_destroyed());
        if (c.shown && tabs->get_count() > 0) {
            EXPECT_EQ(shown_page(*tabs), int(c.selection));
        }
        if (kept_page) {
            EXPECT_FALSE(kept_page->is_destroyed());
        }
        tabs->destroy();
    }
}

TEST_F(GuiTabWidgetTest, MovingToAGapLandsBeforeTheTabAtThatGapInTheListBeforeTheMove)
{
    // Gaps are counted with the moved tab still in place. Moving B from 1 to gap 4 puts it before
    // E; taking B out shifts the rest left by one, so it lands at 3. Moving left needs no such
    // step: 3 to 0 gives 0. Gaps past the end, such as 9, count as the end, and a tab's own gaps,
    // 2 and 3 for tab 2, change nothing.
    const struct {
        unsigned int from, to, result;
        Names order;
    } cases[] = {
        {1, 4, 3, {"A", "C", "D", "B", "E"}}, {1, 5, 4, {"A", "C", "D", "E", "B"}},
        {1, 9, 4, {"A", "C", "D", "E", "B"}}, {3, 0, 0, {"D", "A", "B", "C", "E"}},
        {2, 2, 2, {"A", "B", "C", "D", "E"}}, {2, 3, 2, {"A", "B", "C", "D", "E"}},
    };
    for (const auto& c : cases) {
        TabProbe* tabs = make({"A", "B", "C", "D", "E"});
        GuiWidget* page = tabs->get_tab_widget(c.from);
        EXPECT_EQ(tabs->move_tab(c.from, c.to, false), c.result) << c.from << " to " << c.to;
        EXPECT_EQ(names_of(*tabs), c.order) << c.from << " to " << c.to;
        // The page must travel with its tab, not stay at the old index.
        EXPECT_EQ(tabs->get_tab_widget(c.result), page);
        tabs->destroy();
    }
}

TEST_F(GuiTabWidgetTest, DraggingTheSelectedTabOntoItsOwnGapsMovesNothingAndShowsNoIndicator)
{
    TabProbe* tabs = make({"Alpha", "Beta", "Gamma"});
    tabs->enable_tabs_dragndrop(true);
    tabs->show();
    tabs->set_selected_tab(1);
    // Measured once for all cases, which is right because each case first restores the same order
    // and so the same places.
    const std::vector<std::pair<int, int>> places = layout(*tabs);
    // Quarter 1 is the middle of a tab's left half and quarter 3 the middle of its right half: a
    // tab at 50 and 40 wide gives 60 and 80.
    const auto at = [&](const unsigned int& i, const int& quarter) {
        return places[i].first + places[i].second * quarter / 4;
    };
    // The half under the pointer picks the gap. The right half of Alpha is gap 1 and the left half
    // of Gamma gap 2, both beside Beta itself, so nothing moves. The right half of Gamma is gap 3,
    // where Beta lands at index 2, and the left half of Alpha is gap 0.
    const struct {
        const char* name;
        int x;
        bool indicator;
        Names order;
        unsigned int selection;
    } cases[] = {
        {"right half of the tab before", at(0, 3), false, {"Alpha", "Beta", "Gamma"}, 1},
        {"left half of the tab after", at(2, 1), false, {"Alpha", "Beta", "Gamma"}, 1},
        {"right half of the tab after", at(2, 3), true, {"Alpha", "Gamma", "Beta"}, 2},
        {"left half of the first tab", at(0, 1), true, {"Beta", "Alpha", "Gamma"}, 0},
    };
    // A drop leaves the dragged tab selected, so the loop below can bring it back to index 1: from
    // 0 through gap 2, from 2 through gap 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        while (tabs->get_tab_name(1) != "Beta") tabs->move_tab(tabs->get_selected_tab(), tabs->get_selected_tab() < 1 ? 2 : 1, false);
        tabs->set_selected_tab(1);
        ASSERT_EQ(names_of(*tabs), (Names{"Alpha", "Beta", "Gamma"}));
        // Starts as the opposite of what is expected, so the case fails if the drag loop is not
        // run at all.
        bool indicator = !c.indicator;
        // Stands in for the system's drag loop: it moves the pointer, then sends enter, drag and
        // release to the router in that order. The indicator is read between drag and release,
        // since it must be gone after the drop.
        gui_dnd_set_loop([&]() {
            Fl_Widget& router = *tabs->router();
            point_at(*tabs, c.x);
            GuiTestEvent e;
            e.event = FL_DND_ENTER;
            gui_test_send(router, e);
            e.event = FL_DND_DRAG;
            gui_test_send(router, e);
            indicator = tabs->is_drop_indicator_shown();
            e.event = FL_DND_RELEASE;
            gui_test_send(router, e);
            return c.indicator ? 1 : 0;
        });
        // The loop runs inside this call, so the indicator, the order and the selection are all
        // final when it returns.
        tabs->do_initiate_dnd_event();
        EXPECT_EQ(indicator, c.indicator);
        EXPECT_FALSE(tabs->is_drop_indicator_shown());
        EXPECT_EQ(names_of(*tabs), c.order);
        EXPECT_EQ(tabs->get_selected_tab(), c.selection);
    }
}

TEST_F(GuiTabWidgetTest, ADragStartsEightPixelsFromThePressAndAMiddlePressAsksForClosing)
{
    TabProbe* tabs = make({"Alpha", "Beta", "Gamma"});
    tabs->enable_tabs_dragndrop(true);
    tabs->show();
    int drags = 0;
    // Counts the drags that begin and returns 0, as for a drag that nobody took, so the tabs stay
    // as they are.
    gui_dnd_set_loop([&]() { return ++drags, 0; });
    const int x = layout(*tabs)[0].first + 5;
    // Each distance is tried sideways, then downwards with x back at the press. Seven pixels start
    // no drag on either axis and eight start one on each, hence 2 in all.
    for (const int& distance : {7, 8}) {
        point_at(*tabs, x);
        tabs->process_event(E::s_mouse_down);
        point_at(*tabs, x + distance);
        tabs->process_event(E::s_mouse_drag);
        point_at(*tabs, x, 10 + distance);
        tabs->process_event(E::s_mouse_drag);
    }
    EXPECT_EQ(drags, 2);  // 8 on either axis

    // Connected after the drags, so that the record holds only the events of the move and the
    // middle press.
    Listener listener;
    listener.listen(*tabs, s_tab_events);
    ASSERT_FALSE(tabs->is_tabs_closing());
    point_at(*tabs, layout(*tabs)[2].first + 5);
    // The move makes Gamma the tab under the pointer, and its start-over event is the first one
    // expected below.
    tabs->process_event(E::s_mouse_move);
    EXPECT_EQ(tabs->get_over_tab_index(), 2u);
    // Stands for the held middle button. Close buttons are off here, so the press must be answered
    // without them.
    Fl::e_state = FL_BUTTON2;
    EXPECT_EQ(tabs->process_event(E::s_mouse_down), 1);
    Fl::e_state = 0;
    EXPECT_EQ(listener.raised, (Names{T::s_start_over_tab, T::s_on_close_tab_button}));
    EXPECT_EQ(tabs->get_clicked_tab_index(), 2u);
    // The press only raises the request: the tab is still there and the selection has not moved.
    // Closing is left to whoever listens.
    EXPECT_EQ(tabs->get_count(), 3u);
    EXPECT_EQ(tabs->get_selected_tab(), 0u);
}

TEST_F(GuiTabWidgetTest, TheMoreMenuListsExactlyTheTabsThatDoNotFitAndTheCurrentTabIsAlwaysShown)
{
    TabProbe* tabs = make({"First tab", "Second tab", "Third tab", "Fourth tab", "Fifth tab", "Sixth tab"}, 0, 260);
    tabs->show();
    // The number of tabs that fit depends on the font, so the test asks only for some but not all,
    // and works out the rest from the widget's answers.
    const unsigned int visible = tabs->get_visible_count();
    ASSERT_GT(visible, 0u);
    ASSERT_LT(visible, 6u);
    EXPECT_EQ(tabs->get_first_visible(), 0u);
    EXPECT_TRUE(tabs->get_more_button().is_shown());
    EXPECT_EQ(tabs->get_more_button().get_x(), tabs->get_x() + 260 - 18);
    // The last tab made current: the shown run ends with it (it was left
    // in the menu, the bar showing the others).
    tabs->set_selected_tab(5);
    EXPECT_TRUE(tabs->is_shown_tab(5));
    const unsigned int first = tabs->get_first_visible();
    ASSERT_GT(first, 0u);
    // The run was moved just far enough to end with the last tab, so the tabs left out all lie
    // before it.
    EXPECT_EQ(first + tabs->get_visible_count(), 6u);
    Names listed;
    std::vector<bool> checked;
    // The script must be started before the click, because its steps run while the click is
    // handled and the menu is open. When raise_event returns, both lists are filled and the choice
    // is made.
    MenuScript script(app(), tabs->get_overflow_menu());
    script.then([&] { return tabs->get_overflow_menu().is_shown(); }).then([&] {
        for (GuiMenuItem* item : tabs->get_overflow_menu().get_items()) {
            listed.push_back(item->get_name().get_data());
            checked.push_back(item->is_checked());
        }
        // Puts the menu's selection on its first entry; a real Return key, pressed and released
        // through the X server, then chooses it.
        GuiMenuTestAccess::set_sel_box(tabs->get_overflow_menu(), 0, true);
        return gui_test_xtest_key(XK_Return, true) && gui_test_xtest_key(XK_Return, false);
    });
    script.start();
    tabs->get_more_button().raise_event(E::s_push_button_click);
    EXPECT_FALSE(script.failed()) << script.failed_step();
    // The tabs before the first visible one, in tab order. None is checked because the current tab
    // is on the bar, not in the menu.
    Names expected;
    for (unsigned int i = 0; i < first; ++i) expected.push_back(tabs->get_tab_name(i).get_data());
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(checked, std::vector<bool>(expected.size(), false));
    // The first tab, chosen there, is current and shown in its turn.
    EXPECT_EQ(tabs->get_selected_tab(), 0u);
    EXPECT_TRUE(tabs->is_shown_tab(0));
    EXPECT_EQ(tabs->get_first_visible(), 0u);
    // Widened, every tab fits and the button goes.
    tabs->resize(0, 0, 690, 200);
    EXPECT_EQ(tabs->get_visible_count(), 6u);
    EXPECT_FALSE(tabs->get_more_button().is_shown());
}

TEST_F(GuiTabWidgetTest, ABarTooNarrowForItsFirstTabShowsThatTabCutToTheRoomLeft)
{
    struct Case {
        std::vector<const char*> names;
        int width;
        bool more;
    };
    // One tab in a side viewport's bar, and two where the rest go to "More...".
    for (const Case& c : {Case{{"Attribute Editor"}, 96, false}, Case{{"Attribute Editor", "Browser Panel"}, 130, true}}) {
        TabProbe* tabs = make(c.names, 0, c.width);
        // The titles are wider than these bars in this style, so the first tab can only be shown
        // cut.
        tabs->set_display_title_style(true);
        tabs->enable_add_tab_button(true);
        tabs->show();
        pump_ticks(3);
        // One tab counts as visible although it does not fit whole. With two names the second goes
        // to the menu, which is why "More..." is expected in that case alone.
        ASSERT_EQ(tabs->get_visible_count(), 1u) << c.width << " add " << tabs->get_add_tab_width() << " w " << tabs->get_width();
        EXPECT_EQ(tabs->get_more_button().is_shown(), c.more) << c.width;
        // The add-tab button follows the cut tab inside the bar, clear of "More...".
        const int end = c.width - (c.more ? tabs->get_more_button().get_width() : 0);
        EXPECT_LE(tabs->get_add_tab_x() + tabs->get_add_tab_width(), end) << c.width;
        // Pending drawing must reach the window before it is captured.
        Fl::flush();
        const GuiTestCapture shot = gui_test_capture(*window->fl_window());
        // Pictures are written only when this variable names a folder; the checks do not depend on
        // them.
        if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS"))
            shot.write_png(std::string(folder) + "/tab_widget_narrow_" + std::to_string(c.width) + ".png");
        // The title's text is drawn in the tab (it was left out whole).
        const RUzuzVec3<unsigned char> base = tabs->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BASE);
        // Packed as red, green, blue from the high byte down, to be compared with the capture's
        // pixels: (1, 2, 3) becomes 0x010203.
        const uint32_t fill = uint32_t(base.x) << 16 | uint32_t(base.y) << 8 | base.z;
        int text = 0;
        // The area keeps clear of the tab's edges and stops 4 pixels before the add-tab button, so
        // a pixel that differs from the fill belongs to the title. More than 10 of them means
        // letters, not a stray mark.
        for (int x = tabs->get_x() + 12; x < tabs->get_x() + tabs->get_add_tab_x() - 4; ++x)
            for (int y = tabs->get_y() + 5; y < tabs->get_y() + 18; ++y) text += shot.at(x, y) != fill;
        EXPECT_GT(text, 10) << c.width;
        // The next case puts its widget in the same place, so this one is destroyed and the window
        // given time to settle first.
        tabs->destroy();
        pump_ticks(2);
    }
}

TEST_F(GuiTabWidgetTest, ACutTitleIsTheLongestStartThatFitsWithItsEllipsisAndATitleWithRoomIsWhole)
{
    // Bars of a side viewport at start and wider: the drawing context's
    // shortening showed "ATTRIBUTE E." (its ellipsis ran past the tab) and
    // "BR..." where more fitted.
    struct Case {
        const char* name;
        int width;
    };
    const Case cases[] = {{"Attribute Editor", 124}, {"Attribute Editor", 110}, {"Browser Panel", 84},
                          {"Browser Panel", 100}, {"Attribute Editor", 300}, {"Browser Panel", 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.width));
        TabProbe* tabs = make({c.name}, 0, c.width);
        tabs->set_display_title_style(true);
        tabs->enable_add_tab_button(true);
        tabs->show();
        pump_ticks(2);
        ASSERT_EQ(tabs->get_visible_count(), 1u);
        // This style draws titles in capitals, so the expected text is turned to capitals before
        // any measuring; the widths of the name as given would be wrong.
        const std::string title = CoreString(c.name).get_upper_case().get_data();
        const std::string shown = tabs->get_shown_title(0).get_data();
        // The tab's text room: the tab ends 2 pixels before the add-tab button, 8 of padding each side.
        const int room = tabs->get_add_tab_x() - 2 - 8 - 16;
        // Measured with the widget's own font, so the expected cut follows from the font in use
        // and no shortened text is written down in the test.
        auto width = [&](const std::string& text) {
            int w = 0, h = 0;
            GuiFont font = tabs->get_font();
            font.get_text_size(text.c_str(), w, h);
            return w;
        };
        if (width(title) <= room) {
            EXPECT_EQ(shown, title);
        } else {
            // The last three characters are the ellipsis, so more than three means that at least
            // one letter of the title is left.
            ASSERT_GT(shown.size(), 3u);
            const std::string start = shown.substr(0, shown.size() - 3);
            EXPECT_EQ(shown.substr(shown.size() - 3), "...");
            EXPECT_EQ(title.compare(0, start.size(), start), 0) << shown;
            // This and the next check fix the cut from both sides: the shown text fits, and the
            // same text with one more letter does not. A cut that is too long fails the first, one
            // that is too short the second.
            EXPECT_LE(width(shown), room) << shown;
            // One more letter does not fit.
            EXPECT_GT(width(title.substr(0, start.size() + 1) + "..."), room) << shown;
        }
        // What is drawn is that text: nothing past its end (a longer text clipped at the room's edge).
        Fl::flush();
        const GuiTestCapture shot = gui_test_capture(*window->fl_window());
        const RUzuzVec3<unsigned char> base = tabs->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BASE);
        const uint32_t fill = uint32_t(base.x) << 16 | uint32_t(base.y) << 8 | base.z;
        // The tab starts 8 pixels into the bar and its text 8 further, the 16 that room also
        // leaves out.
        const int text_x = tabs->get_x() + 16;
        // Ends up as the rightmost column holding a pixel other than the fill; it stays -1 if
        // nothing was drawn, which the assertion below catches.
        int last = -1;
        for (int x = text_x; x < text_x + room; ++x)
            for (int y = tabs->get_y() + 5; y < tabs->get_y() + 18; ++y)
                if (shot.at(x, y) != fill) last = x;
        ASSERT_GE(last, text_x);
        // A whole title is centred in the room, a cut one starts at its left edge. With a room of
        // 100 and a title 60 wide, the text runs from 20 to 80, which is (100 + 60) / 2; one pixel
        // is added for rounding.
        const int end = shown == title ? text_x + (room + width(title)) / 2 + 1 : text_x + width(shown);
        EXPECT_LE(last, end) << shown;
        tabs->destroy();
        pump_ticks(2);
    }
}

TEST_F(GuiTabWidgetTest, TabsMovedBetweenTabWidgetsKeepTheirPagesAndADestroyedSourceMovesNothing)
{
    // The two widgets lie side by side, 0 to 300 and 320 to 620, so a pointer over one is clear of
    // the other.
    TabProbe* source = make({"Alpha", "Beta"}, 0, 300);
    AcceptingTabWidget* target = make<AcceptingTabWidget>({"One", "Two"}, 320, 300);
    for (GuiTabWidget* t : std::vector<GuiTabWidget*>{source, target}) t->enable_tabs_dragndrop(true), t->show();
    // Beta is made current because the target takes the source's selected tab.
    source->set_selected_tab(1);
    GuiWidget* page = source->get_tab_widget(1);
    const int gap_x = layout(*target)[1].first + 2;  // left half of "Two": gap 1
    // The second round builds on the first: Beta is already in the target, the source holds Alpha
    // alone, and the target must not change again.
    for (const bool& destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "source destroyed" : "moved");
        gui_dnd_set_loop([&]() {
            Fl_Widget& router = *target->router();
            point_at(*target, gap_x);
            GuiTestEvent e;
            e.event = FL_DND_ENTER;
            const int accepted = gui_test_send(router, e);
            e.event = FL_DND_DRAG;
            gui_test_send(router, e);
            // The source goes between drag and release, while its own do_initiate_dnd_event is
            // still running. The release must then find no source to take a tab from.
            if (destroy) source->destroy();
            e.event = FL_DND_RELEASE;
            gui_test_send(router, e);
            return accepted;
        });
        // The release count runs over both rounds, so each one compares with the count at its
        // start.
        const int before = target->external_releases;
        source->do_initiate_dnd_event();
        if (!destroy) {
            EXPECT_EQ(target->external_releases, before + 1);
            EXPECT_EQ(names_of(*target), (Names{"One", "Beta", "Two"}));
            EXPECT_EQ(target->get_tab_widget(1), page);
            // Moving the tab must also give the page its new parent, or the page would go when the
            // source is destroyed in the next round.
            EXPECT_EQ(page->get_parent(), target);
            EXPECT_FALSE(page->is_destroyed());
            EXPECT_TRUE(page->is_shown());
            EXPECT_EQ(names_of(*source), (Names{"Alpha"}));
            // Selects the tab that is left, so that the second drag has one to carry.
            source->set_selected_tab(0);
        } else {
            EXPECT_EQ(target->external_releases, before);
            EXPECT_EQ(names_of(*target), (Names{"One", "Beta", "Two"}));
            // The drag's shared data is static, so it must not go on pointing to the destroyed
            // source after the drag.
            EXPECT_TRUE(GuiWidget::get_dnd_event_data().is_empty());
            EXPECT_EQ(GuiWidget::get_dnd_widget(), nullptr);
        }
    }
    EXPECT_TRUE(pump_deletions());
}

TEST_F(GuiTabWidgetTest, TheFirstClickOnATabOrPlusComingFromAnotherWidgetIsTaken)
{
    TabProbe* tabs = make({"First", "Second", "Third"});
    tabs->enable_add_tab_button(true);
    // Placed below the tab widget, which is 200 high, so that the pointer can rest on it without
    // touching the bar.
    auto* other = new RecordingWidget(*window, 0, 250, 600, 100);
    tabs->show();
    other->show();
    ASSERT_TRUE(pump_ticks(3));
    Listener events;
    events.listen(*tabs, s_tab_events);
    const std::vector<std::pair<int, int>> places = layout(*tabs);
    ASSERT_EQ(places.size(), 3u);
    // selected is the index after the click. The "+" leaves it at 2, because the click only raises
    // the new-tab event and adds nothing by itself.
    const struct {
        const char* name;
        int x;
        unsigned int selected;
        const char* raised;
    } cases[] = {
        {"an inactive tab", places[1].first + places[1].second / 2, 1, T::s_on_tab_change},
        {"another one", places[2].first + places[2].second / 2, 2, T::s_on_tab_change},
        {"+", tabs->get_add_tab_x() + tabs->get_add_tab_width() / 2, 2, T::s_on_new_tab_button},
    };
    for (const auto& c : cases) {
        // Working in the other widget, then straight onto the tab bar: FLTK
        // gives the bar an enter for that motion, no move.
        point_at(*other, 300, 50);
        // Lets the motion be handled before the pointer jumps again; otherwise the two warps could
        // be seen as one and the change of widget would be lost.
        ASSERT_TRUE(pump_ticks(3));
        point_at(*tabs, c.x, 10);
        ASSERT_TRUE(pump_ticks(3));
        // Cleared once the pointer has arrived, so that the record starts with the click.
        events.raised.clear();
        ASSERT_TRUE(gui_test_xtest_button(1, true));
        // The button events come from the X server and arrive later. Waiting until FLTK sees the
        // button down, and then up, keeps press and release from being checked before they are
        // handled.
        ASSERT_TRUE(pump_until([] { return Fl::event_state(FL_BUTTON1) != 0; }));
        ASSERT_TRUE(gui_test_xtest_button(1, false));
        ASSERT_TRUE(pump_until([] { return Fl::event_state(FL_BUTTON1) == 0; }));
        ASSERT_TRUE(pump_ticks(2));
        EXPECT_EQ(tabs->get_selected_tab(), c.selected) << c.name;
        // Looked up rather than compared as a whole, since a click may raise other tab events
        // besides this one.
        EXPECT_NE(std::find(events.raised.begin(), events.raised.end(), std::string(c.raised)), events.raised.end())
            << c.name;
    }
}

TEST_F(GuiTabWidgetTest, IndicesOutsideTheTabsDoNothing)
{
    TabProbe* tabs = make({"A", "B"});
    tabs->show();
    Listener listener;
    listener.listen(*tabs, s_tab_events);
    // Just past the two tabs, far past them, and the value that stands for no selection, which is
    // also the largest index.
    for (const unsigned int& bad : {2u, 99u, unsigned(-1)}) {
        EXPECT_TRUE(tabs->get_tab_name(bad).is_empty());
        EXPECT_EQ(tabs->get_tab_icon(bad), nullptr);
        EXPECT_EQ(tabs->get_tab_widget(bad), nullptr);
        EXPECT_FALSE(tabs->is_tab_enabled(bad));
        tabs->set_tab_name(bad, "X");
        tabs->set_tab_icon(bad, nullptr);
        tabs->set_tab_enabled(bad, false);
        tabs->set_tab_widget(bad, nullptr);
        tabs->set_selected_tab(bad);
        tabs->remove_tab(bad);
        // A move that cannot be done gives back the index it was given, even with a valid gap.
        EXPECT_EQ(tabs->move_tab(bad, 0, true), bad);
    }
    // Checked after every call with every bad index, so a single event from any of them fails the
    // test.
    EXPECT_TRUE(listener.raised.empty());
    EXPECT_EQ(names_of(*tabs), (Names{"A", "B"}));
    EXPECT_EQ(tabs->get_selected_tab(), 0u);
    EXPECT_EQ(shown_page(*tabs), 0);

    // The list-tab widget has index checks of its own to pass; it has one tab, so 5 is outside.
    GuiListTabWidget* list = new GuiListTabWidget(*window, 0, 210, 400, 150);
    list->add_tab("A", new RecordingWidget(*list, 0, 210, 10, 10), nullptr);
    list->show();
    list->remove_tab(5);
    list->set_selected_tab(5);
    list->set_tab_widget(5, nullptr);
    EXPECT_EQ(list->get_tab_widget(5), nullptr);
    EXPECT_TRUE(list->get_tab_name(5).is_empty());
    EXPECT_FALSE(list->is_tab_enabled(5));
    EXPECT_EQ(list->get_count(), 1u);
}

TEST_F(GuiTabWidgetTest, TheListTabWidgetSelectsRemovesAndOutlinesItsClientArea)
{
    GuiListTabWidget* list = new GuiListTabWidget(*window, 10, 10, 500, 300);
    std::vector<RecordingWidget*> pages;
    for (const char* name : {"A", "B", "C", "D"}) {
        pages.push_back(new RecordingWidget(*list, list->get_client_x(), 14, 50, 50));
        list->add_tab(name, pages.back(), nullptr);
    }
    // The widget's x, a margin of 4, the list's 200 and a gap of 4 give 218. The width loses the
    // list and three strips of 4: 500 - 200 - 12 = 288.
    EXPECT_EQ(list->get_client_x(), 10 + 4 + 200 + 4);
    EXPECT_EQ(list->get_client_width(), 500 - 200 - 12);
    list->show();
    // Connected after show(), so that selecting the first tab does not count among the changes
    // below.
    Listener listener;
    listener.listen(*list, {T::s_list_on_tab_change});
    EXPECT_TRUE(pages[0]->is_shown());
    list->set_selected_tab(2);
    EXPECT_EQ(list->get_selected_tab(), 2u);
    // The selection is held in the list view too, and both must tell the same index.
    EXPECT_EQ(list->get_list().get_selected_index(), 2);
    EXPECT_TRUE(pages[2]->is_shown());
    EXPECT_FALSE(pages[0]->is_shown());
    list->set_selected_tab(2);  // unchanged: no event
    EXPECT_EQ(listener.raised.size(), 1u);
    list->remove_tab(0);  // before the selection
    // C moves from 2 to 1 and stays selected with its page shown; the new index alone raises the
    // second change event.
    EXPECT_EQ(list->get_selected_tab(), 1u);
    // Unlike the tab widget above, this one only hides the page of a removed tab. That is why
    // pages[0] may still be used further down.
    EXPECT_FALSE(pages[0]->is_destroyed());
    EXPECT_FALSE(pages[0]->is_shown());
    EXPECT_TRUE(pages[2]->is_shown());
    EXPECT_EQ(listener.raised.size(), 2u);
    list->remove_all_tabs();
    EXPECT_EQ(list->get_count(), 0u);
    // With no tabs left the selection reads 0, not unsigned(-1), so the count has to be asked
    // before the index is used.
    EXPECT_EQ(list->get_selected_tab(), 0u);
    for (RecordingWidget* page : pages) {
        EXPECT_FALSE(page->is_destroyed());
        EXPECT_FALSE(page->is_shown());
    }

    // The outline in the border colour, of the disabled group when disabled.
    for (const bool& enabled : {true, false}) {
        enabled ? list->enable() : list->disable();
        const RUzuzVec3<unsigned char> c =
            list->get_color(enabled ? GuiColorScheme::GROUP_NORMAL : GuiColorScheme::GROUP_DISABLED,
                            GuiColorScheme::ROLE_BORDER);
        const uint32_t expected = uint32_t(c.x) << 16 | uint32_t(c.y) << 8 | c.z;
        pump_ticks(3);
        Fl::flush();
        const GuiTestCapture shot = gui_test_capture(*window->fl_window());
        // The top left corner of the client area. The samples are taken 40 pixels along each edge,
        // so each one lies on a single side of the outline.
        const int x = list->get_client_x(), y = list->get_y() + 4;
        const uint32_t top = shot.at(x + 40, y), left = shot.at(x, y + 40);
        // The picture is written only when a side has the wrong colour, to show what was drawn.
        if (top != expected || left != expected) shot.write_png(std::string("list_tab_outline_") + (enabled ? "on" : "off") + ".png");
        EXPECT_EQ(top, expected) << enabled;
        EXPECT_EQ(left, expected) << enabled;
    }
}

TEST_F(GuiTabWidgetTest, TheSelectedTabIsDrawnInTheBaseColourOverTheBackground)
{
    TabProbe* tabs = make({"Alpha", "Beta", "Gamma"});
    // With close buttons on, layout() adds 16 to each tab's width, so this must be set before the
    // places are taken.
    tabs->enable_tabs_closing(true);
    tabs->enable_add_tab_button(true);
    tabs->show();
    tabs->set_selected_tab(1);
    pump_ticks(3);
    Fl::flush();
    const GuiTestCapture shot = gui_test_capture(*window->fl_window());
    if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) shot.write_png(std::string(folder) + "/tab_widget.png");
    const auto rgb = [&](const GuiColorScheme::Group& group, const GuiColorScheme::Role& role) {
        const RUzuzVec3<unsigned char> c = tabs->get_color(group, role);
        return uint32_t(c.x) << 16 | uint32_t(c.y) << 8 | c.z;
    };
    const std::vector<std::pair<int, int>> places = layout(*tabs);
    // Just inside the tabs' lower left corners, clear of text and icons.
    const int y = tabs->get_y() + 1 + 20;
    // Both samples lie at the same height, 2 pixels into their tabs, so they differ only in which
    // tab is selected: Beta shows the base colour, Alpha the background.
    EXPECT_EQ(shot.at(tabs->get_x() + places[1].first + 2, y), rgb(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BASE));
    EXPECT_EQ(shot.at(tabs->get_x() + places[0].first + 2, y),
              rgb(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND));
    // The pages begin 23 pixels below the widget's top, so the samples above, at 21, are still
    // inside the bar.
    EXPECT_EQ(tabs->get_client_y(), tabs->get_y() + 23);
}

} // namespace
