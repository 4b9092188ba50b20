// The widget tree's geometry: constraints, positions, clipping, visibility,
// showing and hiding, and the enumerations' names.
#include <gtest/gtest.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

#include <string>

#include "gui_test_widgets.h"
#include "qd_gui/application/gui_floating_window.h"
#include "qd_gui/core/gui_box_router.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

// Drives real widget trees through geometry, visibility and parenting changes and compares the
// results with worked numbers. The tests that build widgets allocate them with new, hang them
// under a root widget or window, act on one node and read the effect on its relatives. They end
// with destroy() on the root, which takes the children along. Rect and rect_of turn geometry into
// one comparable, printable value. The order of steps matters in the constraint tests, because
// offsets are measured when constraints are set and applied when the parent changes.
typedef GuiWidget W;

// Kept an aggregate so that the case tables can fill it from plain braces. The equality operator
// is what EXPECT_EQ needs to compare two of them.
struct Rect {
    int x, y, w, h;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Rect. Without it a failed comparison would print raw bytes instead of coordinates.
std::ostream& operator<<(std::ostream& os, const Rect& r)
{
    return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

// Positions are in the coordinates of the whole tree, not relative to the parent: a child made at
// 110, 60 under a parent at 100, 50 reads back as 110, 60.
Rect rect_of(const GuiWidget& w) { return Rect{w.get_x(), w.get_y(), w.get_width(), w.get_height()}; }

// A widget that brings its router later, as subclasses with router kinds of
// their own do.
class DelayedWidget : public GuiWidget {
public:
    // The empty factory goes to the base constructor, so the widget exists with a parent and a
    // geometry but without a router until attach_router() is called.
    DelayedWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
        : GuiWidget(&no_factory, parent, x, y, w, h)
    {
    }
    void attach_router()
    {
        // The router is set before the delayed parenting, which then puts the widget's group into
        // the parent's tree.
        set_router_widget(new GuiBoxRouter(*this));  // the group takes it
        create_delayed_parenting(get_group());
    }

private:
    // Does nothing on purpose: it fills the factory argument while leaving the router unmade.
    static void no_factory(void*) {}
};

class GuiWidgetLayoutTest : public GuiAppTest {};

} // namespace

// Each row sets the constraints against the old parent geometry and then resizes the parent. The
// parent starts with its right edge at 300 and its bottom at 150, the child with 160 and 80, so
// the child's right edge is 140 from the parent's and its bottom 70.
TEST_F(GuiWidgetLayoutTest, ConstraintsFollowTheParentsNewGeometry)
{
    struct Case {
        const char* name;
        // Same order as the arguments of set_constraints: left, top, right, bottom.
        W::Constraint left, top, right, bottom;
        Rect parent;    // the parent's new geometry (it starts at 100, 50, 200 x 100)
        Rect expected;  // the child's (it starts at 110, 60, 50 x 20)
    };
    const W::Constraint L = W::CONSTRAINT_LEFT, R = W::CONSTRAINT_RIGHT, T = W::CONSTRAINT_TOP,
                        B = W::CONSTRAINT_BOTTOM;
    // Right-top row: the parent's right edge moves to 400, so the child spans 400 - 190 = 210 to
    // 400 - 140 = 260 and keeps its width of 50. Shrunk row: the right edge would be 200 - 140 =
    // 60, left of 110, so the width stops at 0 instead of going negative. Last row: a left side
    // not set to LEFT is held to the parent's right (210), while a right side not set to RIGHT is
    // held to its left (100 + 60 = 160), which again gives width 0.
    const Case cases[] = {
        {"default keeps place and size", L, T, L, T, {100, 50, 300, 200}, {110, 60, 50, 20}},
        {"default follows a move", L, T, L, T, {120, 70, 200, 100}, {130, 80, 50, 20}},
        {"four edges keep the margins", L, T, R, B, {100, 50, 300, 200}, {110, 60, 150, 120}},
        {"right-top anchored", R, T, R, T, {100, 50, 300, 200}, {210, 60, 50, 20}},
        {"bottom anchored", L, B, L, B, {100, 50, 300, 200}, {110, 160, 50, 20}},
        {"shrunk below the margins", L, T, R, B, {100, 50, 100, 50}, {110, 60, 0, 0}},
        {"any other value counts as the far edge", W::CONSTRAINT_BOTTOM, T, W::CONSTRAINT_TOP, T,
         {100, 50, 300, 200}, {210, 60, 0, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each row, so no offset or size carries over from the row before.
        GuiWidget* root = new GuiWidget(app(), 100, 50, 200, 100);
        GuiWidget* child = new GuiWidget(*root, 110, 60, 50, 20);
        // Has to come before set_size: this call records the distances that the resize then keeps.
        child->set_constraints(c.left, c.top, c.right, c.bottom);
        root->set_size(c.parent.x, c.parent.y, c.parent.w, c.parent.h);
        EXPECT_EQ(rect_of(*child), c.expected);
        root->destroy();
    }
}

// Offsets to the right and bottom edges count inwards as positive numbers: left is 300 - 110 =
// 190, right 300 - 160 = 140, top 150 - 60 = 90 and bottom 150 - 80 = 70.
TEST_F(GuiWidgetLayoutTest, OffsetsAndTheirStoredConstraints)
{
    GuiWidget* root = new GuiWidget(app(), 100, 50, 200, 100);
    GuiWidget* child = new GuiWidget(*root, 110, 60, 50, 20);
    child->set_constraints(W::CONSTRAINT_RIGHT, W::CONSTRAINT_BOTTOM, W::CONSTRAINT_RIGHT, W::CONSTRAINT_BOTTOM);
    EXPECT_EQ(child->get_left_offset(), 190);
    EXPECT_EQ(child->get_right_offset(), 140);
    EXPECT_EQ(child->get_top_offset(), 90);
    EXPECT_EQ(child->get_bottom_offset(), 70);
    EXPECT_EQ(child->get_left_constraint(), W::CONSTRAINT_RIGHT);
    EXPECT_EQ(child->get_bottom_constraint(), W::CONSTRAINT_BOTTOM);
    // Without parent only the offsets are zeroed.
    root->set_constraints(W::CONSTRAINT_RIGHT, W::CONSTRAINT_TOP, W::CONSTRAINT_RIGHT, W::CONSTRAINT_TOP);
    EXPECT_EQ(root->get_left_offset(), 0);
    EXPECT_EQ(root->get_right_offset(), 0);
    EXPECT_EQ(root->get_left_constraint(), W::CONSTRAINT_RIGHT);
    // Inactive constraints leave the child where it is.
    child->set_active_constraints(false);
    root->set_size(100, 50, 400, 300);
    EXPECT_EQ(rect_of(*child), (Rect{110, 60, 50, 20}));
    root->destroy();
}

// A widget without a router measures its offsets against the parent geometry it was constructed
// under, even if the parent has been resized since. Attaching the router or setting the widget's
// own size switches to the parent's current geometry and measures again.
TEST_F(GuiWidgetLayoutTest, OffsetsAreMeasuredAgainstTheConstructionGeometryUntilTheRouterIsAttached)
{
    GuiWidget* root = new GuiWidget(app(), 100, 50, 200, 100);
    root->set_recursive_constraints(false);  // the parent changes without telling its children
    DelayedWidget* child = new DelayedWidget(*root, 110, 60, 50, 20);
    // The parent's right edge is now 400 and its bottom 250, but the child still counts from 300
    // and 150 until its router arrives. Afterwards the offsets are 400 - 160 = 240 and 250 - 80 =
    // 170.
    root->set_size(100, 50, 300, 200);
    child->set_constraints(W::CONSTRAINT_LEFT, W::CONSTRAINT_TOP, W::CONSTRAINT_RIGHT, W::CONSTRAINT_BOTTOM);
    EXPECT_EQ(child->get_right_offset(), 140);  // against 200 x 100
    EXPECT_EQ(child->get_bottom_offset(), 70);
    child->attach_router();
    EXPECT_EQ(child->get_right_offset(), 240);  // against 300 x 200
    EXPECT_EQ(child->get_bottom_offset(), 170);

    // set_size ends the construction geometry too.
    DelayedWidget* other = new DelayedWidget(*root, 110, 60, 50, 20);
    root->set_size(100, 50, 200, 100);
    other->set_constraints(W::CONSTRAINT_LEFT, W::CONSTRAINT_TOP, W::CONSTRAINT_RIGHT, W::CONSTRAINT_TOP);
    EXPECT_EQ(other->get_right_offset(), 240);  // against 300 x 200, its construction's
    // The child's right edge moves to 170 and the parent's is back at 300, hence 130. Measured
    // against the construction geometry it would have been 400 - 170 = 230.
    other->set_width(60);
    EXPECT_EQ(other->get_right_offset(), 130);  // against 200 x 100
    other->attach_router();
    root->destroy();
}

TEST_F(GuiWidgetLayoutTest, PositionsByCornerOrCentreAndUnchangedResizesDoNothing)
{
    GuiWidget* root = new GuiWidget(app(), 0, 0, 100, 100);
    GuiWidget* w = new GuiWidget(*root, 0, 0, 5, 4);
    // With false the point is the centre, and half the size is taken off in integer arithmetic: 7
    // - 5/2 = 5 and 10 - 4/2 = 8. With true, below, the point is the top left corner.
    w->set_position(7, 10, false);
    EXPECT_EQ(rect_of(*w), (Rect{5, 8, 5, 4}));
    w->set_position(-7, -10, false);  // division truncates towards zero
    EXPECT_EQ(rect_of(*w), (Rect{-9, -12, 5, 4}));
    w->set_position(3, 4, true);
    EXPECT_EQ(rect_of(*w), (Rect{3, 4, 5, 4}));
    EXPECT_EQ(w->get_left_offset(), 3);  // the new geometry is the one the constraints keep

    RecordingWidget* parent = new RecordingWidget(*root, 10, 10, 50, 50);
    RecordingWidget* child = new RecordingWidget(*parent, 20, 20, 10, 10);
    parent->show();
    // Showing may run clipping passes of its own, so the checks below compare with this count
    // rather than with zero.
    const int clipping = parent->clipping_passes;
    // The same four values again: neither the children's constraints nor the clipping are worked
    // out anew. The resize after it changes the width alone and costs exactly one pass of each.
    parent->resize(10, 10, 50, 50);
    EXPECT_EQ(child->constraint_passes, 0);
    EXPECT_EQ(parent->clipping_passes, clipping);
    parent->resize(10, 10, 60, 50);
    EXPECT_EQ(child->constraint_passes, 1);
    EXPECT_EQ(parent->clipping_passes, clipping + 1);
    root->destroy();
}

// The intersection is written to the output arguments even when the answer is false. To count as
// visible it must be at least two pixels in both width and height.
TEST_F(GuiWidgetLayoutTest, IntersectedBoxesThatOnlyTouchOrOverlapByOnePixelAreEmpty)
{
    struct Case {
        Rect b;
        Rect expected;
        bool visible;
    };
    // For boxes apart the result collapses onto the far corner of the first box: 20, 20 is pulled
    // back to 10, 10 with size 0 x 0.
    const Case cases[] = {
        {{10, 0, 5, 5}, {10, 0, 0, 5}, false},       // touches the right edge
        {{9, 0, 5, 5}, {9, 0, 1, 5}, false},         // one pixel
        {{8, 8, 5, 5}, {8, 8, 2, 2}, true},          // two pixels each way
        {{2, 3, 4, 5}, {2, 3, 4, 5}, true},          // inside
        {{-5, -5, 20, 20}, {0, 0, 10, 10}, true},    // around
        {{0, -5, 10, 5}, {0, 0, 10, 0}, false},      // touches the top edge
        {{20, 20, 5, 5}, {10, 10, 0, 0}, false},     // apart
    };
    for (const Case& c : cases) {
        Rect o{};
        GuiWidget::intersect_box(0, 0, 10, 10, c.b.x, c.b.y, c.b.w, c.b.h, o.x, o.y, o.w, o.h);
        EXPECT_EQ(o, c.expected) << c.b;
        Rect t{};
        // Called with the extra last argument, only the answer is compared here; the box goes into
        // a separate Rect so that it can't disturb the one checked above.
        EXPECT_EQ(GuiWidget::intersect_box(0, 0, 10, 10, c.b.x, c.b.y, c.b.w, c.b.h, t.x, t.y, t.w, t.h, true),
                  c.visible)
            << c.b;
    }

    // The same rule for widgets against their parent's clip.
    TestWindow* window = new TestWindow(app(), 40, 40, 200, 200);
    GuiWidget* parent = new GuiWidget(*window, 0, 0, 100, 100);
    GuiWidget* touching = new GuiWidget(*parent, 100, 0, 10, 10);
    GuiWidget* one = new GuiWidget(*parent, 99, 0, 10, 10);
    // Two columns, 98 and 99, lie inside the parent's width of 100, which is just enough to be
    // visible and gives the clip 98, 0, 2 x 10.
    RecordingWidget* two = new RecordingWidget(*parent, 98, 0, 10, 10);
    window->show();
    EXPECT_TRUE(parent->is_visible());
    EXPECT_FALSE(touching->is_visible());
    EXPECT_FALSE(one->is_visible());
    EXPECT_TRUE(two->is_visible());
    int x, y, w, h;
    two->get_clip_region(x, y, w, h);
    EXPECT_EQ((Rect{x, y, w, h}), (Rect{98, 0, 2, 10}));
    // A clip region of its own cuts further.
    two->set_clip_region(0, 5, 200, 200);
    two->enable_clipping();
    two->get_clip_region(x, y, w, h);
    EXPECT_EQ((Rect{x, y, w, h}), (Rect{98, 5, 2, 5}));
    // FLTK keeps the full rectangle.
    EXPECT_EQ((Rect{two->router()->x(), two->router()->y(), two->router()->w(), two->router()->h()}),
              (Rect{98, 0, 10, 10}));
    EXPECT_EQ(two->group()->w(), 10);
    window->destroy();
}

// The minimum starts from the parent's own position, while the parent's size plays no part in the
// maximum. Without children the maximum stays at its large negative start value, so the result is
// an inverted box that a caller has to expect.
TEST_F(GuiWidgetLayoutTest, ChildrenBoundingBox)
{
    GuiWidget* root = new GuiWidget(app(), 3, 4, 100, 100);
    RUzuzVec2<int> min, max;
    root->compute_children_bbox(min, max);
    EXPECT_EQ(min.x, 3);
    EXPECT_EQ(min.y, 4);
    EXPECT_EQ(max.x, -200000000);
    EXPECT_EQ(max.y, -200000000);
    new GuiWidget(*root, 10, 20, 5, 6);
    new GuiWidget(*root, 1, 30, 40, 2);
    // The x minimum comes from the second child (1), the y minimum from the parent (4, below 20
    // and 30). The maximum is 1 + 40 = 41 and 30 + 2 = 32; the parent's own right edge, 103, is
    // not counted.
    root->compute_children_bbox(min, max);
    EXPECT_EQ(min.x, 1);
    EXPECT_EQ(min.y, 4);
    EXPECT_EQ(max.x, 41);
    EXPECT_EQ(max.y, 32);
    root->destroy();
}

// A child's own hidden state is kept apart from being hidden through its parent. That is what lets
// the parent bring back the right children, and the grandchild with them, when it is shown again.
TEST_F(GuiWidgetLayoutTest, AParentShownAgainShowsOnlyTheChildrenThatWereVisible)
{
    TestWindow* window = new TestWindow(app(), 40, 40, 200, 200);
    GuiWidget* parent = new GuiWidget(*window, 0, 0, 100, 100);
    GuiWidget* shown = new GuiWidget(*parent, 0, 0, 10, 10);
    GuiWidget* hidden = new GuiWidget(*parent, 20, 0, 10, 10);
    GuiWidget* grandchild = new GuiWidget(*shown, 0, 0, 5, 5);
    // Hidden before the window is first shown, so that first show must already respect it.
    hidden->hide();
    window->show();
    EXPECT_TRUE(shown->is_shown());
    EXPECT_TRUE(grandchild->is_shown());
    EXPECT_FALSE(hidden->is_shown());

    parent->hide();
    EXPECT_FALSE(shown->is_shown());
    EXPECT_FALSE(grandchild->is_shown());
    EXPECT_TRUE(parent->is_widget_visible(*shown));  // hidden only through its parent
    EXPECT_FALSE(parent->is_widget_visible(*hidden));
    parent->show();
    EXPECT_TRUE(shown->is_shown());
    EXPECT_TRUE(grandchild->is_shown());
    EXPECT_FALSE(hidden->is_shown());

    // Without show-children the children stay as they are.
    parent->hide();
    parent->set_show_children(false);
    parent->show();
    EXPECT_FALSE(shown->is_shown());
    window->destroy();
}

// Covers window lookup, sibling order, re-parenting and how destruction spreads down the tree.
TEST_F(GuiWidgetLayoutTest, TreeOperations)
{
    TestWindow* window = new TestWindow(app(), 40, 40, 200, 200);
    GuiWidget* a = new GuiWidget(*window, 0, 0, 10, 10);
    GuiWidget* b = new GuiWidget(*window, 0, 0, 10, 10);
    GuiWidget* inner = new GuiWidget(*a, 0, 0, 5, 5);
    EXPECT_EQ(inner->get_window(), window);
    EXPECT_EQ(inner->get_root_window(), window);
    EXPECT_EQ(window->get_window(), window);
    EXPECT_EQ(&inner->get_application(), &app());
    // bring_to_front moves the widget to the end of its parent's children.
    a->bring_to_front();
    // An ASSERT because the next lines index the list and would read past its end if a child were
    // missing.
    ASSERT_EQ(window->get_children().get_count(), 2u);
    EXPECT_EQ(window->get_children()[0], b);
    EXPECT_EQ(window->get_children()[1], a);
    EXPECT_EQ(a->get_index_in_parent(), 1);
    EXPECT_EQ(b->get_index_in_parent(), 0);
    // Re-parenting moves the FLTK group along.
    inner->set_parent(b);
    EXPECT_EQ(inner->get_parent(), b);
    EXPECT_EQ(a->get_children().get_count(), 0u);
    EXPECT_TRUE(inner->is_recursive_destroyed() == false);
    // Marks inner as well, although destroy() was not called on it: the mark follows the current
    // parent b, not the former parent a.
    b->destroy();
    EXPECT_TRUE(b->is_destroyed());
    EXPECT_TRUE(inner->is_recursive_destroyed());
    window->destroy();
}

// The three plain enumerations answer with their COUNT name for the value one past the last.
// Roundness has an UNKNOWN name for that instead.
TEST_F(GuiWidgetLayoutTest, EnumerationNames)
{
    EXPECT_STREQ(W::get_constraint_name(W::CONSTRAINT_TOP), "CONSTRAINT_TOP");
    EXPECT_STREQ(W::get_constraint_name(static_cast<W::Constraint>(4)), "CONSTRAINT_COUNT");
    EXPECT_STREQ(W::get_justify_name(W::JUSTIFY_CENTER), "JUSTIFY_CENTER");
    EXPECT_STREQ(W::get_justify_name(static_cast<W::Justify>(3)), "JUSTIFY_COUNT");
    EXPECT_STREQ(W::get_icon_position_name(W::ICON_POSITION_RIGHT), "ICON_POSITION_RIGHT");
    EXPECT_STREQ(W::get_icon_position_name(static_cast<W::IconPosition>(2)), "ICON_POSITION_COUNT");
    const struct {
        int value;
        const char* name;
    } roundness[] = {{0, "ROUNDNESS_NONE"}, {1, "ROUNDNESS_TOP_LEFT"}, {2, "ROUNDNESS_TOP_RIGHT"},
                     {3, "ROUNDNESS_TOP"}, {4, "ROUNDNESS_BOTTOM_LEFT"}, {5, "ROUNDNESS_LEFT"},
                     {6, "ROUNDNESS_UNKNOWN"}, {7, "ROUNDNESS_UNKNOWN"}, {8, "ROUNDNESS_BOTTOM_RIGHT"},
                     {9, "ROUNDNESS_UNKNOWN"}, {10, "ROUNDNESS_RIGHT"}, {11, "ROUNDNESS_UNKNOWN"},
                     {12, "ROUNDNESS_BOTTOM"}, {13, "ROUNDNESS_UNKNOWN"}, {14, "ROUNDNESS_UNKNOWN"},
                     {15, "ROUNDNESS_ALL"}, {16, "ROUNDNESS_UNKNOWN"}};
    for (const auto& r : roundness)
        EXPECT_STREQ(W::get_roundness_name(static_cast<W::Roundness>(r.value)), r.name) << r.value;
}

// The same rule as for a parent widget, with the window as the parent: hiding it makes its
// children not shown, and showing it again leaves the one hidden by its own call hidden.
TEST_F(GuiWidgetLayoutTest, AWindowHiddenAndShownAgainTakesItsWidgetsAlong)
{
    TestWindow* window = new TestWindow(app(), 40, 40, 200, 200);
    GuiWidget* shown = new GuiWidget(*window, 0, 0, 10, 10);
    GuiWidget* hidden = new GuiWidget(*window, 20, 0, 10, 10);
    hidden->hide();
    window->show();
    EXPECT_TRUE(window->is_shown());
    EXPECT_TRUE(shown->is_shown());
    window->hide();
    EXPECT_FALSE(window->is_shown());
    EXPECT_FALSE(shown->is_shown());
    window->show();
    EXPECT_TRUE(shown->is_shown());
    EXPECT_FALSE(hidden->is_shown());
    window->destroy();
}

// Showing a widget with neither parent nor window makes a plain FLTK window to hold it. The router
// keeps its coordinates inside that window, so the window has to reach to 30 + 50 = 80 and 40 + 60
// = 100 to contain it.
TEST_F(GuiWidgetLayoutTest, AWidgetWithoutParentShowsOnAWindowOfItsOwn)
{
    RecordingWidget* lone = new RecordingWidget(app(), 30, 40, 50, 60);
    RecordingWidget* child = new RecordingWidget(*lone, 35, 45, 10, 10);
    lone->show();
    EXPECT_TRUE(lone->is_shown());
    EXPECT_FALSE(child->is_shown());  // not shown by this path
    // Kept for the end of the test, where a second show must find this same window rather than
    // make another.
    Fl_Window* own = lone->router()->window();
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->shown());
    EXPECT_EQ((Rect{own->x(), own->y(), own->w(), own->h()}), (Rect{30, 40, 80, 100}));
    EXPECT_EQ((Rect{lone->router()->x(), lone->router()->y(), lone->router()->w(), lone->router()->h()}),
              (Rect{30, 40, 50, 60}));
    lone->hide();
    EXPECT_FALSE(own->shown());
    lone->show();
    EXPECT_TRUE(own->shown());
    EXPECT_EQ(lone->router()->window(), own);  // made once
    lone->destroy();
}

namespace {

// The using declarations take over the base constructors and make clear_all_children callable from
// the test.
class Container : public RecordingWidget {
public:
    using RecordingWidget::RecordingWidget;
    using GuiWidget::clear_all_children;
};

} // namespace

// Clearing detaches the whole subtree at once but deletes it later. Between the two the widgets
// can still be read, which the checks rely on; after pump_deletions() the pointers first, second
// and grandchild must not be used.
TEST_F(GuiWidgetLayoutTest, ClearingAllChildrenQueuesThemAndKeepsTheRouter)
{
    TestWindow* window = new TestWindow(app(), 40, 40, 200, 200);
    Container* box = new Container(*window, 0, 0, 100, 100);
    RecordingWidget* first = new RecordingWidget(*box, 0, 0, 10, 10);
    RecordingWidget* second = new RecordingWidget(*box, 20, 0, 10, 10);
    RecordingWidget* grandchild = new RecordingWidget(*second, 20, 0, 5, 5);
    window->show();
    // Taken while the children are still attached, as the reference for the smaller size after
    // clearing.
    const unsigned long long full = box->get_memory_size();
    EXPECT_GT(full, first->get_memory_size() + second->get_memory_size());  // counts its children
    // Set so that the later check can show that clearing also resets the dirty flag.
    first->set_is_dirty(true);
    // The handle reads null as soon as the children are cleared, before the grandchild is really
    // deleted.
    const GuiWidgetHandle handle(*grandchild);
    box->clear_all_children();
    EXPECT_EQ(box->get_children().get_count(), 0u);
    // The grandchild is in the list because clearing goes all the way down: it too loses its
    // parent and its index, and does not stay attached to second.
    for (RecordingWidget* w : {first, second, grandchild}) {
        EXPECT_TRUE(w->is_destroyed());
        EXPECT_EQ(w->get_parent(), nullptr);
        EXPECT_EQ(w->get_index_in_parent(), -1);
    }
    EXPECT_FALSE(first->get_is_dirty());
    EXPECT_EQ(handle.get(), nullptr);
    // The router is a child of the same FLTK group as the child widgets' groups, so emptying that
    // group completely would have removed it too.
    ASSERT_EQ(box->group()->children(), 1);  // the router alone
    EXPECT_EQ(box->group()->child(0), box->router());
    EXPECT_LT(box->get_memory_size(), full);
    ASSERT_TRUE(pump_deletions());
    // The box still works.
    RecordingWidget* again = new RecordingWidget(*box, 0, 0, 10, 10);
    again->show();
    EXPECT_TRUE(again->is_shown());
    // The router and the new child's group.
    EXPECT_EQ(box->group()->children(), 2);
    window->destroy();
}

// Both lookups walk up through the plain panel to the floating window. Without a window above them
// they answer null, so callers need to check for it.
TEST_F(GuiWidgetLayoutTest, TheRootWindowIsTheNearestFloatingWindow)
{
    GuiFloatingWindow* floating = new GuiFloatingWindow(app(), 40, 40, 200, 200, "floating");
    GuiWidget* panel = new GuiWidget(*floating, 0, 0, 100, 100);
    GuiWidget* inner = new GuiWidget(*panel, 0, 0, 10, 10);
    EXPECT_EQ(inner->get_root_window(), floating);
    EXPECT_EQ(inner->get_window(), floating);
    EXPECT_STREQ(GuiFloatingWindow::class_info().get_name().get_data(), "GuiFloatingWindow");
    // The run-time class information follows inheritance: a floating window also counts as a
    // GuiWindow.
    EXPECT_TRUE(floating->is_kindof(GuiWindow::class_info()));
    // A tree outside any window has none.
    GuiWidget* lone = new GuiWidget(app(), 0, 0, 10, 10);
    GuiWidget* child = new GuiWidget(*lone, 0, 0, 5, 5);
    EXPECT_EQ(child->get_root_window(), nullptr);
    EXPECT_EQ(child->get_window(), nullptr);
    // This tree has no link to the floating window, so it needs a destroy() of its own.
    lone->destroy();
    floating->destroy();
}
