// The viewport tree: splitting and collapsing, tabs and their records,
// moves through the 0 ms timer, maximising, and the viewport's keys.
#include <FL/Fl.H>

#include "gui_viewport_test_support.h"
#include "qd_application/app_object.h"
#include "qd_gui/application/gui_viewport.h"
#include "qd_gui/application/gui_viewport_toolbar.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/layout/gui_grid.h"

// Drives a tree of viewports through its public calls, toolbar buttons and events, then checks the
// tab names, grid cells, parents and record counts that result. Closing, destroying and moving
// finish later than the call that starts them, so the tests pump deletions after the first two and
// fire the pending timers after a move before they look at the outcome. The fixture's helpers turn
// a viewport's state into strings, which lets one comparison cover a whole layout. This accessor
// reads the internal counts and records that the public calls do not give. The maximise test at
// the end runs without the fixture, because it needs an application class of its own.
class GuiViewportTestAccess {
public:
    static size_t pending_moves(const GuiViewport& v) { return v.m_pending_moves.size(); }
    // Read on the source of a move, as pending_moves is read on its target. Both are expected to
    // be 0 once the move has run or one of the two viewports has gone.
    static size_t moves_out(const GuiViewport& v) { return v.m_moves_out.size(); }
    static size_t records(const GuiViewport& v) { return v.m_tabs.size(); }
    static GuiViewportData* record(const GuiViewport& v, int i) { return v.get_viewport_data(i); }
};

namespace {

typedef GuiViewportTestAccess A;
typedef GuiViewport V;

class GuiViewportTest : public GuiViewportTestBase {
protected:
    // Each call puts a new viewport at the window's origin, so a test that loops over cases
    // destroys the old one and pumps deletions before the next round.
    V* top(int w = 800, int h = 500) { return V::create_viewport(*window, 0, 0, w, h); }
    // Tabs of these classes, the last one current.
    static void add(V& v, std::initializer_list<const char*> classes)
    {
        for (const char* c : classes) v.create_and_add_widget(c, true, false);
    }
    // The count comes from the viewport and the names from its tab bar, so the two must agree when
    // this is called. After remove(i) the tests therefore call remove_tab(i) on the bar before
    // they read the labels.
    static std::vector<std::string> labels(const V& v)
    {
        std::vector<std::string> out;
        for (unsigned i = 0; i < v.get_widget_count(); ++i) out.push_back(v.get_tabs()->get_tab_name(i).get_data());
        return out;
    }
    // Writes the layout as "(column,row)=index" per cell, where the index is the position in the
    // sub-viewport list and -1 means that the cell holds no sub-viewport. Rows run fastest: a quad
    // gives "(0,0)=0 (0,1)=1 (1,0)=2 (1,1)=3 ". The trailing space is part of the result, so
    // expected strings need it too.
    static std::string cells(const V& v)
    {
        std::string out;
        const GuiGrid& g = *v.get_grid();
        for (unsigned c = 0; c < g.get_column_count(); ++c)
            for (unsigned r = 0; r < g.get_row_count(); ++r) {
                GuiWidget* w = g.get_widget(c, r);
                int at = -1;
                for (unsigned i = 0; i < v.get_sub_viewports().get_count(); ++i)
                    if (v.get_sub_viewports()[i] == w) at = int(i);
                out += "(" + std::to_string(c) + "," + std::to_string(r) + ")=" + std::to_string(at) + " ";
            }
        return out;
    }
    // Pumping the deletions here lets callers check the parent's collapse right after. The child
    // must not be used once this returns, so whatever is needed from it has to be read first.
    bool close(V& child)
    {
        child.close();
        return pump_deletions();
    }
};

// One body serves the three splits through pointers to member functions. What holds for each of
// them is that child 0 takes over the tabs and the remaining children start as empty leaves.
TEST_F(GuiViewportTest, SplittingALeafMovesItsTabsIntoTheFirstChild)
{
    const struct {
        void (V::*split)();
        V::Type type;
        const char* cells;  // sub-viewport index per cell, columns first
    } cases[] = {
        {&V::split_h, V::TYPE_HORIZONTAL, "(0,0)=0 (0,1)=1 "},
        {&V::split_v, V::TYPE_VERTICAL, "(0,0)=0 (1,0)=1 "},
        {&V::split_q, V::TYPE_QUAD, "(0,0)=0 (0,1)=1 (1,0)=2 (1,1)=3 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(V::get_type_name(c.type));
        V* v = top();
        add(*v, {"ViewA", "ViewB", "ViewC"});
        // The middle of three tabs is chosen on purpose: a split that reset the selection to the
        // first tab, or left it at the last one added, would fail the check for index 1.
        v->select(1);
        // Taken before the split, so the later comparison proves that the same host was moved into
        // the child and not built again.
        GuiBasicViewportWidget* current = v->get_current_viewport_widget();
        (v->*c.split)();
        EXPECT_EQ(v->get_type(), c.type);
        EXPECT_EQ(cells(*v), c.cells);
        EXPECT_FALSE(v->get_toolbar()->is_shown());
        EXPECT_TRUE(v->is_resizable());
        EXPECT_EQ(v->get_widget_count(), 0u);
        const CoreVector<V*>& subs = v->get_sub_viewports();
        EXPECT_EQ(labels(*subs[0]), (std::vector<std::string>{"ViewA", "ViewB", "ViewC"}));
        EXPECT_EQ(subs[0]->get_current_index(), 1);
        EXPECT_EQ(subs[0]->get_current_viewport_widget(), current);
        EXPECT_EQ(current->get_parent(), subs[0]->get_grid());
        // In a leaf's grid the toolbar sits in row 0 and the current tab's host, or the empty
        // host, in row 1.
        EXPECT_EQ(subs[0]->get_grid()->get_widget(0, 1), current);
        // Starts at 1 because child 0 holds the tabs: one pass for a pair, three for a quad.
        for (unsigned i = 1; i < subs.get_count(); ++i) {
            EXPECT_EQ(subs[i]->get_widget_count(), 0u);
            EXPECT_EQ(subs[i]->get_type(), V::TYPE_SINGLE);
            ASSERT_NE(subs[i]->get_empty_host(), nullptr);
            EXPECT_EQ(subs[i]->get_grid()->get_widget(0, 1), subs[i]->get_empty_host());
            EXPECT_TRUE(subs[i]->get_toolbar()->get_close_button()->is_enabled());
        }
        // A split viewport does not split again.
        for (void (V::*again)() : {&V::split_h, &V::split_v, &V::split_q}) (v->*again)();
        EXPECT_EQ(v->get_type(), c.type);
        EXPECT_EQ(cells(*v), c.cells);
        v->destroy();
        ASSERT_TRUE(pump_deletions());
    }
}

// The same viewport is used throughout. Each round of the loop below needs it to be a leaf with
// ViewA and ViewB, and the checks at the end of a round confirm that it is one again.
TEST_F(GuiViewportTest, APairCollapsesIntoItsSurvivor)
{
    // The bottom child closed under a leaf top: a leaf again.
    V* v = top();
    add(*v, {"ViewA", "ViewB"});
    v->split_h();
    V* bottom = v->get_sub_viewports()[1];
    ASSERT_TRUE(close(*bottom));
    EXPECT_EQ(v->get_type(), V::TYPE_SINGLE);
    EXPECT_TRUE(v->get_sub_viewports().get_count() == 0);
    EXPECT_EQ(labels(*v), (std::vector<std::string>{"ViewA", "ViewB"}));
    // ViewB was added last and so was current. The selection has now passed into the child at the
    // split and back at the collapse.
    EXPECT_EQ(v->get_current_index(), 1);
    GuiGrid& g = *v->get_grid();
    ASSERT_EQ(g.get_column_count(), 1u);
    ASSERT_EQ(g.get_row_count(), 2u);
    // A leaf again means the leaf's grid as well: a fixed toolbar row of height 20 above a row
    // that takes the remaining space.
    EXPECT_FALSE(g.get_row_sizable(0));
    EXPECT_TRUE(g.get_row_sizable(1));
    EXPECT_EQ(g.get_row_height(0, false), 20);
    EXPECT_FALSE(v->is_resizable());
    EXPECT_EQ(g.get_widget(0, 0), v->get_toolbar());
    EXPECT_EQ(g.get_widget(0, 1), v->get_current_viewport_widget());
    EXPECT_TRUE(v->get_toolbar()->is_shown());

    // A split survivor: its grid, cells and ratios are taken over (and no
    // empty host is put over its second cell).
    const struct {
        void (V::*split)();
        V::Type type;
        const char* cells;
    } survivors[] = {
        {&V::split_v, V::TYPE_VERTICAL, "(0,0)=0 (1,0)=1 "},
        {&V::split_h, V::TYPE_HORIZONTAL, "(0,0)=0 (0,1)=1 "},
    };
    for (const auto& s : survivors) {
        SCOPED_TRACE(V::get_type_name(s.type));
        v->split_h();
        V* upper = v->get_sub_viewports()[0];
        (upper->*s.split)();
        GuiGrid& inner = *upper->get_grid();
        // Both directions are set so that one loop serves split_v, which has two columns, and
        // split_h, which has two rows. The uneven values make a grid reset to equal shares show
        // up.
        for (unsigned i = 0; i < 2; ++i) {
            inner.set_column_ratio(i, i ? 0.7 : 0.3);
            inner.set_row_ratio(i, i ? 0.6 : 0.4);
        }
        // Read back from the grid, so the later check compares what the grid itself reports before
        // and after the takeover. It is copied by value because the inner grid is not to be used
        // after the close.
        const RUzuzVec2<double> first_ratios = inner.get_cell_ratios(0, 0);
        // The grandchildren are fetched before the close, since the viewport between them and the
        // top one drops out of the tree with it.
        V* first = upper->get_sub_viewports()[0];
        V* second = upper->get_sub_viewports()[1];
        ASSERT_TRUE(close(*v->get_sub_viewports()[1]));
        EXPECT_EQ(v->get_type(), s.type);
        ASSERT_EQ(v->get_sub_viewports().get_count(), 2u);
        EXPECT_EQ(v->get_sub_viewports()[0], first);
        EXPECT_EQ(v->get_sub_viewports()[1], second);
        EXPECT_EQ(cells(*v), s.cells);
        EXPECT_EQ(v->get_grid()->get_cell_ratios(0, 0), first_ratios);
        // Being listed as a sub-viewport is not enough: the child's parent widget must also be the
        // surviving viewport's grid.
        EXPECT_EQ(first->get_parent(), v->get_grid());
        EXPECT_EQ(labels(*first), (std::vector<std::string>{"ViewA", "ViewB"}));
        // The taken-over children collapse into this viewport.
        ASSERT_TRUE(close(*second));
        EXPECT_EQ(v->get_type(), V::TYPE_SINGLE);
        EXPECT_EQ(labels(*v), (std::vector<std::string>{"ViewA", "ViewB"}));
    }
}

// Closing one of four leaves three, which a pair can hold only if two of them share a new
// viewport. With child 0 (top-left) closed, child 1 stays alone as the left column, and children 2
// and 3 go into a new horizontal viewport on the right, 2 above 3.
TEST_F(GuiViewportTest, AQuadCollapsesIntoAVerticalPairWithANewHorizontalColumn)
{
    const struct {
        int closed;        // 0 top-left, 1 bottom-left, 2 top-right, 3 bottom-right
        int kept;          // the child left alone in its column
        int upper, lower;  // the pair of the other column
    } cases[] = {{0, 1, 2, 3}, {1, 0, 2, 3}, {2, 3, 0, 1}, {3, 2, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closed);
        V* v = top();
        v->split_q();
        GuiGrid& g = *v->get_grid();
        // Uneven rows and columns, so that ratios carried over can be told from defaults.
        g.set_row_ratio(0, 0.25);
        g.set_row_ratio(1, 0.75);
        g.set_column_ratio(0, 0.4);
        g.set_column_ratio(1, 0.6);
        const double row0 = g.get_row_ratio(0), row1 = g.get_row_ratio(1), column0 = g.get_column_ratio(0);
        // The collapse renumbers the children, so they are followed by pointer: after child 0 is
        // closed, the old child 1 is found at index 0.
        V* quad[4];
        for (int i = 0; i < 4; ++i) quad[i] = v->get_sub_viewports()[unsigned(i)];
        // A split child of the moved pair keeps following its own children.
        quad[c.upper]->split_h();
        ASSERT_TRUE(close(*quad[c.closed]));
        EXPECT_EQ(v->get_type(), V::TYPE_VERTICAL);
        ASSERT_EQ(v->get_sub_viewports().get_count(), 2u);
        EXPECT_EQ(cells(*v), "(0,0)=0 (1,0)=1 ");
        // Children 0 and 1 form the left column. If one of them closed, the child left alone is at
        // index 0 and the new column at index 1; otherwise the two are swapped, so the sides of
        // the screen are kept.
        const bool left_closed = c.closed < 2;
        V* alone = v->get_sub_viewports()[left_closed ? 0 : 1];
        V* column = v->get_sub_viewports()[left_closed ? 1 : 0];
        EXPECT_EQ(alone, quad[c.kept]);
        EXPECT_EQ(column->get_type(), V::TYPE_HORIZONTAL);
        ASSERT_EQ(column->get_sub_viewports().get_count(), 2u);
        EXPECT_EQ(column->get_sub_viewports()[0], quad[c.upper]);
        EXPECT_EQ(column->get_sub_viewports()[1], quad[c.lower]);
        EXPECT_EQ(cells(*column), "(0,0)=0 (0,1)=1 ");
        EXPECT_FALSE(column->get_toolbar()->is_shown());
        // The new column inherits the quad's row ratios, so the upper and lower child keep their
        // shares of the height.
        EXPECT_DOUBLE_EQ(column->get_grid()->get_row_ratio(0), row0);
        EXPECT_DOUBLE_EQ(column->get_grid()->get_row_ratio(1), row1);
        EXPECT_DOUBLE_EQ(v->get_grid()->get_column_ratio(1), column0);
        EXPECT_TRUE(v->is_resizable());
        EXPECT_TRUE(column->is_resizable());
        // The upper child was split before it was moved. Closing its second half must turn it into
        // a leaf and leave the pair around it alone, which shows that it still reacts to its own
        // children under the new parent.
        ASSERT_TRUE(close(*quad[c.upper]->get_sub_viewports()[1]));
        EXPECT_EQ(quad[c.upper]->get_type(), V::TYPE_SINGLE);
        // The pair's buttons still work, and it collapses into the new column.
        quad[c.upper]->get_toolbar()->get_split_vertical_button()->raise_event("EVT_ID_PUSH_BUTTON_CLICK");
        EXPECT_EQ(quad[c.upper]->get_type(), V::TYPE_VERTICAL);
        // The upper child is now split vertically by its button. With the lower one closed, the
        // new column takes over that survivor's layout, which is why its type changes from
        // horizontal to vertical.
        ASSERT_TRUE(close(*quad[c.lower]));
        EXPECT_EQ(column->get_type(), V::TYPE_VERTICAL);
        v->destroy();
        ASSERT_TRUE(pump_deletions());
    }
}

// Follows one viewport from no tabs to three and back to none. The object record, the tab bar and
// the widget in the content cell are checked separately, since removing a tab takes two calls.
TEST_F(GuiViewportTest, TabsRecordsAndTheEmptyHost)
{
    V* v = top();
    // An unknown class makes no tab.
    v->create_and_add_widget("NoSuchWidget", true, false);
    EXPECT_EQ(v->get_widget_count(), 0u);
    EXPECT_EQ(A::records(*v), 0u);
    // select(-1) without tabs: the empty host, no current tab.
    v->select(-1);
    EXPECT_EQ(v->get_current_index(), -1);
    ASSERT_NE(v->get_empty_host(), nullptr);
    EXPECT_EQ(v->get_grid()->get_widget(0, 1), v->get_empty_host());
    EXPECT_TRUE(v->get_empty_host()->is_shown());

    add(*v, {"ViewA", "ViewB", "ViewC"});
    EXPECT_EQ(v->get_current_index(), 2);
    EXPECT_FALSE(v->get_empty_host()->is_shown());
    // Hosts by the module: selection groups give a viewport widget.
    EXPECT_NE(get_parent_viewport_widget(v->get_viewport_widget(0)), nullptr);
    // ViewC is the test class whose module has no selection groups, so its host has no viewport
    // widget around it.
    EXPECT_EQ(get_parent_viewport_widget(v->get_viewport_widget(2)), nullptr);
    // Index 3 is one past the last of three tabs and gives null.
    EXPECT_EQ(v->get_viewport_widget(3), nullptr);
    // select(-1) with tabs: the first one, in the tab bar too.
    v->select(-1);
    EXPECT_EQ(v->get_current_index(), 0);
    EXPECT_EQ(v->get_tabs()->get_selected_tab(), 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v->get_viewport_widget(unsigned(i))->is_shown(), i == 0) << i;

    // Removing the current tab 0: no current tab until the next selection;
    // its object leaves the root context.
    OfContext& root = app().get_factory().get_root();
    OfObject* object = A::record(*v, 0)->m_object;
    ASSERT_NE(object, nullptr);
    // The name is copied before the removal, because the object must not be touched afterwards;
    // only a lookup by name can show that it has gone.
    const CoreString name = object->get_name();
    // Drops the record and its object but does not pick a new tab. The tab bar still has to be
    // told through remove_tab, and that second step selects: ViewB moves up to index 0 and becomes
    // current.
    v->remove(0);
    EXPECT_EQ(v->get_current_index(), -1);
    EXPECT_EQ(A::records(*v), 2u);
    EXPECT_EQ(root.get_object(name), nullptr);
    v->get_tabs()->remove_tab(0, false);
    EXPECT_EQ(v->get_current_index(), 0);
    EXPECT_EQ(labels(*v), (std::vector<std::string>{"ViewB", "ViewC"}));
    // Out of range: ignored.
    v->remove(5);
    v->remove(-1);
    EXPECT_EQ(A::records(*v), 2u);
    // The last one gone: the empty host.
    v->remove(1);
    v->get_tabs()->remove_tab(1, false);
    v->remove(0);
    v->get_tabs()->remove_tab(0, false);
    EXPECT_EQ(A::records(*v), 0u);
    EXPECT_EQ(v->get_grid()->get_widget(0, 1), v->get_empty_host());
    EXPECT_TRUE(v->get_empty_host()->is_shown());
}

// A tab's object removed by others (a script, a cleared project) is
// forgotten by its record: removing the tab or destroying the viewport
// afterwards touches no freed object, and removes no other object that took
// its name since.
TEST_F(GuiViewportTest, ATabWhoseObjectOthersRemovedGoesWithoutTouchingIt)
{
    OfContext& root = app().get_factory().get_root();
    V* v = top();
    add(*v, {"ViewA", "ViewB", "ViewC"});
    OfObject* a = A::record(*v, 0)->m_object;
    OfObject* b = A::record(*v, 1)->m_object;
    OfObject* c = A::record(*v, 2)->m_object;
    ASSERT_TRUE(a && b && c);
    // All three names are copied while the objects are alive; two of the objects are removed
    // directly below, and the third goes with the viewport.
    const CoreString a_name = a->get_name(), b_name = b->get_name(), c_name = c->get_name();

    root.remove_object(*b, true);
    EXPECT_EQ(root.get_object(b_name), nullptr);
    // The record must drop its pointer at once, not when the tab is removed, because the object is
    // already gone. The neighbouring record keeps its own.
    EXPECT_EQ(A::record(*v, 1)->m_object, nullptr);
    EXPECT_EQ(A::record(*v, 0)->m_object, a);
    // A new object takes the freed name. If removing the tab looked its object up by name, it
    // would now remove this one.
    OfObject* taker = root.add_object(b_name, "ViewB", 0, 0);
    ASSERT_NE(taker, nullptr);
    // Without exactly the same name the later lookups would prove nothing, hence an assertion that
    // ends the test.
    ASSERT_EQ(taker->get_name(), b_name);
    v->remove(1);
    v->get_tabs()->remove_tab(1, false);
    EXPECT_EQ(A::records(*v), 2u);
    EXPECT_EQ(root.get_object(b_name), taker);
    EXPECT_EQ(labels(*v), (std::vector<std::string>{"ViewA", "ViewC"}));

    // The viewport's destruction: the tab whose object is gone goes, the
    // other tab's object leaves the root context with it.
    root.remove_object(*c, true);
    // ViewC's record is at index 1 by now, since the removal of ViewB's tab moved it down from 2.
    EXPECT_EQ(A::record(*v, 1)->m_object, nullptr);
    v->destroy();
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(root.get_object(a_name), nullptr);
    EXPECT_EQ(root.get_object(b_name), taker);
    // This object was added by the test itself and belongs to no tab, so destroying the viewport
    // leaves it behind and the test has to remove it.
    root.remove_object(*taker, true);
}

// Selection and visibility are separate: a tab added while the window is hidden becomes current at
// once, but its host is shown only when the viewport is.
TEST_F(GuiViewportTest, SelectingWhileTheWindowIsHiddenShowsAtTheNextShow)
{
    window->hide();
    V* v = top();
    add(*v, {"ViewA", "ViewB"});
    GuiBasicViewportWidget* host = v->get_current_viewport_widget();
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(host->is_shown());
    window->show();
    v->show();
    EXPECT_TRUE(host->is_shown());
    ASSERT_NE(host->get_main_widget(), nullptr);
    EXPECT_TRUE(host->get_main_widget()->is_shown());
    // Showing the viewport must bring up the current tab alone, not every host it holds.
    EXPECT_FALSE(v->get_viewport_widget(0)->is_shown());
}

// The arguments of a move are the source viewport, the tab's index there and the position in the
// target. The call only queues the move; the tabs change hands when the timer fires.
TEST_F(GuiViewportTest, MovingTheOnlyTabThroughTheTimer)
{
    V* v = top();
    v->split_v();
    V* left = v->get_sub_viewports()[0];
    V* right = v->get_sub_viewports()[1];
    add(*left, {"ViewB"});
    GuiViewportToolbar& bar = *left->get_toolbar();
    ASSERT_TRUE(bar.get_lock_button()->is_enabled());
    ASSERT_TRUE(bar.get_sync_button()->is_enabled());
    // The lock is set before the move so that finding it released on the emptied source afterwards
    // means something.
    bar.set_lock_button_value(true, false);
    GuiBasicViewportWidget* host = left->get_current_viewport_widget();

    right->move_viewport_widget_from(*left, 0, 0);
    EXPECT_EQ(left->get_widget_count(), 1u);  // after the current event only
    EXPECT_EQ(A::pending_moves(*right), 1u);
    app().fire_pending_timers();
    EXPECT_EQ(A::pending_moves(*right), 0u);
    EXPECT_EQ(A::moves_out(*left), 0u);
    EXPECT_EQ(left->get_widget_count(), 0u);
    EXPECT_EQ(A::records(*left), 0u);
    // The source lost its only tab, so it must look like a viewport that never had one: the empty
    // host in the content cell, the lock released, and the lock and sync buttons disabled.
    EXPECT_EQ(left->get_grid()->get_widget(0, 1), left->get_empty_host());
    EXPECT_FALSE(bar.get_lock_button()->get_value());
    EXPECT_FALSE(bar.get_lock_button()->is_enabled());
    EXPECT_FALSE(bar.get_sync_button()->is_enabled());
    EXPECT_EQ(labels(*right), (std::vector<std::string>{"ViewB"}));
    // The host keeps its identity and changes only its parent, so the module's widget is carried
    // over and not created anew.
    EXPECT_EQ(right->get_current_viewport_widget(), host);
    EXPECT_EQ(host->get_parent(), right->get_grid());
    EXPECT_TRUE(right->get_toolbar()->get_sync_button()->is_enabled());

    // At run time the index is checked again against the source's tabs.
    right->move_viewport_widget_from(*left, 0, 0);
    app().fire_pending_timers();
    EXPECT_EQ(right->get_widget_count(), 1u);
    // Into a position among other tabs.
    add(*left, {"ViewA", "ViewC"});
    right->move_viewport_widget_from(*left, 1, 0);
    app().fire_pending_timers();
    // The source held ViewA and ViewC, so index 1 is ViewC. It goes in at position 0, ahead of
    // ViewB, and becomes current; the source falls back from index 1 to its remaining tab at 0.
    EXPECT_EQ(labels(*right), (std::vector<std::string>{"ViewC", "ViewB"}));
    EXPECT_EQ(right->get_current_index(), 0);
    EXPECT_EQ(labels(*left), (std::vector<std::string>{"ViewA"}));
    EXPECT_EQ(left->get_current_index(), 0);
}

// A queued move refers to two viewports, and either may go first. Both orders must cancel the
// timer and leave no trace of the move in the one that stays.
TEST_F(GuiViewportTest, AViewportDestroyedBeforeTheTimerCancelsTheMove)
{
    for (bool source_goes : {true, false}) {
        SCOPED_TRACE(source_goes ? "source destroyed" : "target destroyed");
        V* a = V::create_viewport(*window, 0, 0, 400, 500);
        V* b = V::create_viewport(*window, 400, 0, 400, 500);
        add(*a, {"ViewA"});
        // Counted first because other timers may already be pending; only the difference matters.
        const unsigned timers = app().get_pending_timer_count();
        b->move_viewport_widget_from(*a, 0, 0);
        // The same move is queued twice on purpose. Each request has its own timer, so the
        // destruction has to cancel both, not just one.
        b->move_viewport_widget_from(*a, 0, 0);
        EXPECT_EQ(app().get_pending_timer_count(), timers + 2);
        V* gone = source_goes ? a : b;
        V* stays = source_goes ? b : a;
        gone->destroy();
        ASSERT_TRUE(pump_deletions());
        EXPECT_EQ(app().get_pending_timer_count(), timers);
        app().fire_pending_timers();
        EXPECT_EQ(A::pending_moves(*stays), 0u);
        EXPECT_EQ(A::moves_out(*stays), 0u);
        // With the source gone, the target never received the tab and has 0. With the target gone,
        // the tab never left the source, which still has 1.
        EXPECT_EQ(stays->get_widget_count(), source_goes ? 0u : 1u);
        stays->destroy();
        ASSERT_TRUE(pump_deletions());
    }
}

TEST_F(GuiViewportTest, KeysOverTheViewport)
{
    V* v = top();
    add(*v, {"ViewC"});
    // Serves only as a receiver through which key events can be sent, so that the toolkit's
    // current key and modifiers are set.
    RecordingWidget* source = new RecordingWidget(*window, 0, 0, 1, 1);
    Fl_Window& fl = *window->fl_window();
    // The window must be on screen before the pointer is placed by its root coordinates.
    ASSERT_TRUE(pump_until([&] { return fl.shown(); }));
    // The middle of the 800 by 500 viewport. The keys count for the viewport under the pointer, so
    // this has to come before the first key press.
    ASSERT_TRUE(gui_test_warp_pointer(fl.x_root() + 400, fl.y_root() + 250));
    // Sets the current event's key and modifiers, then hands the viewport the shortcut.
    auto press = [&](int key, int state) {
        GuiTestEvent e;
        e.event = FL_KEYDOWN;
        e.key = key;
        e.state = state;
        gui_test_send(*source->router(), e);
        return v->process_event("EVT_ID_KEY_SHORTCUT");
    };
    // Ctrl+F5 on a tab whose module has no selection groups: nothing.
    EXPECT_EQ(press(Gui::KEY_ID_F5, FL_CTRL), 1);
    EXPECT_FALSE(v->get_selection_is_locked());
    EXPECT_FALSE(v->get_toolbar()->get_lock_button()->is_enabled());
    // On one that has them, it toggles the lock.
    add(*v, {"ViewA"});
    // The cast is unchecked and relies on ViewA being registered with a TestModuleWidget as its
    // module.
    TestModuleWidget& module =
        *static_cast<TestModuleWidget*>(v->get_current_viewport_widget()->get_module());
    EXPECT_EQ(press(Gui::KEY_ID_F5, FL_CTRL), 1);
    EXPECT_TRUE(v->get_selection_is_locked());
    EXPECT_TRUE(v->get_toolbar()->get_lock_button()->get_value());
    EXPECT_TRUE(get_parent_viewport_widget(v->get_current_viewport_widget())->get_context_selection_toolbar().is_shown());
    // Shift+F5 saves the module's settings and loads them back.
    module.take_calls();
    EXPECT_EQ(press(Gui::KEY_ID_F5, FL_SHIFT), 1);
    // The order matters: loading first would overwrite the current settings before they were
    // saved.
    EXPECT_EQ(module.take_calls(), (std::vector<std::string>{"save_settings", "load_settings 1"}));

    // Shift+Space maximises a shown viewport; hidden, the key goes to the base.
    EXPECT_EQ(press(' ', FL_SHIFT), 1);
    EXPECT_TRUE(v->is_maximize());
    EXPECT_FALSE(v->get_toolbar()->get_split_quad_button()->is_enabled());
    v->hide();
    // The result is left unchecked because the base class decides it. What counts is that the
    // hidden viewport stays maximised.
    press(' ', FL_SHIFT);
    EXPECT_TRUE(v->is_maximize());
    v->show();
    EXPECT_EQ(press(' ', FL_SHIFT), 1);
    EXPECT_FALSE(v->is_maximize());
    EXPECT_TRUE(v->get_toolbar()->get_split_quad_button()->is_enabled());
    // Pointer elsewhere: not the viewport's.
    ASSERT_TRUE(gui_test_warp_pointer(1500, 1100));
    press(' ', FL_SHIFT);
    EXPECT_FALSE(v->is_maximize());
}

TEST_F(GuiViewportTest, ClearResizableAndDrops)
{
    V* v = top();
    add(*v, {"ViewB"});
    TestModuleWidget& module = *static_cast<TestModuleWidget*>(v->get_current_viewport_widget()->get_module());
    // Drops: entering is refused, dragging accepted; a release the module
    // takes locks the tab's selection.
    EXPECT_EQ(v->process_event("EVT_ID_DND_ENTER"), 0);
    EXPECT_EQ(v->process_event("EVT_ID_DND_DRAG"), 1);
    module.take_calls();
    EXPECT_EQ(v->process_event("EVT_ID_DND_LEAVE"), 1);
    EXPECT_FALSE(v->get_selection_is_locked());
    EXPECT_EQ(v->process_event("EVT_ID_DND_RELEASE"), 1);
    // The list covers both events above: the leave reaches the module but does not lock, and the
    // release adds two entries. Only the release is followed by a lock.
    EXPECT_EQ(module.take_calls(), (std::vector<std::string>{"dnd_leave", "dnd_release", "slot local"}));
    EXPECT_TRUE(v->get_selection_is_locked());
    EXPECT_TRUE(v->get_toolbar()->get_lock_button()->get_value());

    // Resizable follows the children.
    v->split_v();
    // The split moved ViewB into this child, and splitting it again moves the tab one level
    // further down. Turning resizing off at the top therefore has a split child to reach.
    V* left = v->get_sub_viewports()[0];
    left->split_h();
    v->set_resizable(false);
    EXPECT_FALSE(v->is_resizable());
    EXPECT_FALSE(left->is_resizable());
    v->set_resizable(true);
    EXPECT_TRUE(left->is_resizable());

    // Clearing: a leaf again, without tabs or children; the widget objects go.
    OfContext& root = app().get_factory().get_root();
    // The tab sits two levels down by now. Its object's name is copied because the record and the
    // object both go when the tree is cleared.
    const CoreString name = A::record(*left->get_sub_viewports()[0], 0)->m_object->get_name();
    ASSERT_NE(root.get_object(name), nullptr);
    GuiEmptyViewportWidget* empty = v->get_empty_host();
    // Kept only to be compared with the new toolbar; it must not be dereferenced after the clear.
    GuiViewportToolbar* before = v->get_toolbar();
    v->clear();
    ASSERT_TRUE(pump_deletions());
    EXPECT_EQ(root.get_object(name), nullptr);
    EXPECT_EQ(v->get_type(), V::TYPE_SINGLE);
    EXPECT_EQ(v->get_sub_viewports().get_count(), 0u);
    EXPECT_EQ(v->get_widget_count(), 0u);
    EXPECT_NE(v->get_toolbar(), before);
    // Clearing builds a new toolbar but keeps the empty host, which is moved into the current
    // grid.
    EXPECT_EQ(v->get_empty_host(), empty);
    EXPECT_EQ(empty->get_parent(), v->get_grid());
    // The rebuilt toolbar must follow the same rule as the first one: a window's top viewport
    // cannot be closed from its button.
    EXPECT_FALSE(v->get_toolbar()->get_close_button()->is_enabled());
    EXPECT_TRUE(v->is_shown());
    // Adding a tab and splitting once more shows that the cleared viewport is fully usable and not
    // just empty.
    add(*v, {"ViewA"});
    EXPECT_EQ(v->get_widget_count(), 1u);
    v->split_q();
    EXPECT_EQ(v->get_type(), V::TYPE_QUAD);
}

// An application whose view calls are counted.
class CountingApp : public GuiApp {
public:
    CountingApp() : GuiApp(0, nullptr) {}
    void maximize_view(GuiViewport* viewport) override { calls.push_back(viewport ? "maximize" : "maximize null"); }
    void restore_view() override { calls.push_back("restore"); }
    std::vector<std::string> calls;
};

TEST(GuiViewportMaximize, TheApplicationIsToldOncePerChange)
{
    auto app = std::make_unique<CountingApp>();
    app->on_start();
    TestWindow* window = new TestWindow(*app, 40, 40, 600, 400);
    window->show();
    GuiViewport* v = GuiViewport::create_viewport(*window, 0, 0, 600, 400);
    // The top viewport of a window neither closes nor maximises from its buttons.
    EXPECT_FALSE(v->get_toolbar()->get_close_button()->is_enabled());
    EXPECT_FALSE(v->get_toolbar()->get_maximize_button()->is_enabled());
    v->set_maximize(true, true);
    // Repeats the state already set, so the application must not be told again: the list still
    // holds a single entry.
    v->set_maximize(true, true);
    EXPECT_EQ(app->calls, (std::vector<std::string>{"maximize"}));
    EXPECT_EQ(v->get_toolbar()->get_maximize_button()->get_tooltip(), "Restore (Shift+Space)");
    // With false as the second argument the viewport changes its state and tooltip, but the
    // application is not told. The list stays at one entry, and the next maximise counts as a
    // change again.
    v->set_maximize(false, false);
    EXPECT_EQ(app->calls.size(), 1u);
    EXPECT_EQ(v->get_toolbar()->get_maximize_button()->get_tooltip(), "Maximize (Shift+Space)");
    v->set_maximize(true, true);
    v->set_maximize(false, true);
    EXPECT_EQ(app->calls, (std::vector<std::string>{"maximize", "maximize", "restore"}));
    // The window was built on the application, so it is destroyed first, while the application
    // still exists. The final check lets FLTK handle what is still pending before the next test.
    window->destroy();
    app->on_quit();
    app.reset();
    Fl::check();
}

}  // namespace
