/*
 * Implements the base widget as a tree laid over FLTK. A widget has an Fl_Group that holds its
 * children's groups and a router widget that links it to FLTK; set_parent changes both trees
 * together. Geometry flows down: resize moves the widget, places the children by their constraint
 * offsets, then starts a clip pass or leaves it for later. Removal has two stages: destroy cuts
 * the widget off from the tree, the events and the statics, and the destructor frees the FLTK
 * objects. Focus, drag and drop and drag state are static, shared by all widgets.
 */
#include "qd_gui/core/gui_widget.h"

#include <FL/Fl.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "qd_appcore/app_base.h"
#include "qd_components/component_factory.h"
#include "qd_application/app_object.h"
#include "qd_gui/core/gui_app_services.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_box_router.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_popup.h"
#include "qd_gui/core/gui_widget_tree.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/core/private/gui_class_names.h"
#include "qd_gui/core/private/gui_dnd.h"
#include "qd_gui/core/private/gui_drag_watch.h"
#include "qd_system/sys_timer.h"

CORE_IMPLEMENT_CLASS(GuiWidget, EventObject)
CORE_IMPLEMENT_CLASS(GuiCustomUIWidget, GuiWidget)

GuiWidget* GuiWidget::m_last_focused_widget = nullptr;
GuiWidget* GuiWidget::m_last_event_widget = nullptr;
// The focused widget and its ancestors, filled by children_has_focus when asked. Empty means not
// known, so emptying it is the way to mark it as out of date.
CoreSet<void*> GuiWidget::m_children_focus;
// True while set_focus moves the focus, which covers the focus events raised on both widgets.
bool GuiWidget::s_focus_changing = false;
GuiWidget* GuiWidget::s_dnd_accepting_widget = nullptr;
GuiWidget* GuiWidget::s_dnd_widget = nullptr;
bool GuiWidget::s_dnd_running = false;
GuiWidget* GuiWidget::s_drag_widget = nullptr;

namespace {

// Every descriptor exists before the first object.
const bool s_classes_made = (GuiWidget::class_info(), GuiCustomUIWidget::class_info(), true);

// The widget an FLTK widget routes for, or null for a foreign one.
GuiWidget* widget_of(Fl_Widget* fl)
{
    GuiRouter* router = fl ? dynamic_cast<GuiRouter*>(fl) : nullptr;
    return router ? &router->get_widget_served() : nullptr;
}

bool is_window(const GuiWidget* widget) { return widget && widget->is_kindof(GuiWindow::class_info()); }

// Makes FLTK objects outside any open group, so that FLTK adds them nowhere.
class NoCurrentGroup {
public:
    NoCurrentGroup() : m_saved(Fl_Group::current()) { Fl_Group::current(nullptr); }
    // The old current group comes back at the end of the scope, so a begin() and end() block the
    // caller has open goes on as before.
    ~NoCurrentGroup() { Fl_Group::current(m_saved); }

private:
    Fl_Group* m_saved;
};

// The group of an ordinary widget: plain FLTK behaviour, on the rectangles
// a deferred clip pass gives.
class GuiWidgetGroup : public Fl_Group {
public:
    // An Fl_Group makes itself the current group when constructed; end() closes it at once so that
    // it does not collect the widgets made next.
    GuiWidgetGroup(int x, int y, int w, int h) : Fl_Group(x, y, w, h) { end(); }
    int handle(int event) override
    {
        // Waiting clip passes run first, so that FLTK looks for the child under the pointer in
        // current rectangles.
        GuiWidget::apply_deferred_clipping();
        return Fl_Group::handle(event);
    }
    void draw() override
    {
        GuiWidget::apply_deferred_clipping();
        Fl_Group::draw();
    }
};

// The widgets whose clip pass a DeferredClipping held back, and how many
// such scopes are open.
std::vector<GuiWidget*> s_pending_clips;
// A count and not a flag, so that scopes can nest: passes run at once again only when the
// outermost scope has closed.
int s_clip_deferrals = 0;

} // namespace

// ---- Handles ------------------------------------------------------------------------------

GuiWidgetHandle::GuiWidgetHandle(GuiWidget& widget)
{
    // All handles of a widget share one cell with its address, made by the first handle.
    // clear_static_pointers writes null into it, so each handle sees the widget go. A first handle
    // taken from a destroyed widget starts at null.
    if (!widget.m_link) widget.m_link = std::make_shared<GuiWidget*>(widget.is_destroyed() ? nullptr : &widget);
    m_link = widget.m_link;
}

// ---- Names ---------------------------------------------------------------------------------

const char* GuiWidget::get_constraint_name(const Constraint& value)
{
    // A value outside the four leaves the switch and gives CONSTRAINT_COUNT, so the result is
    // never null. The name functions below work the same way.
    switch (value) {
    case CONSTRAINT_LEFT: return "CONSTRAINT_LEFT";
    case CONSTRAINT_RIGHT: return "CONSTRAINT_RIGHT";
    case CONSTRAINT_TOP: return "CONSTRAINT_TOP";
    case CONSTRAINT_BOTTOM: return "CONSTRAINT_BOTTOM";
    }
    return "CONSTRAINT_COUNT";
}

const char* GuiWidget::get_justify_name(const Justify& value)
{
    switch (value) {
    case JUSTIFY_LEFT: return "JUSTIFY_LEFT";
    case JUSTIFY_RIGHT: return "JUSTIFY_RIGHT";
    case JUSTIFY_CENTER: return "JUSTIFY_CENTER";
    }
    return "JUSTIFY_COUNT";
}

const char* GuiWidget::get_icon_position_name(const IconPosition& value)
{
    switch (value) {
    case ICON_POSITION_LEFT: return "ICON_POSITION_LEFT";
    case ICON_POSITION_RIGHT: return "ICON_POSITION_RIGHT";
    }
    return "ICON_POSITION_COUNT";
}

const char* GuiWidget::get_roundness_name(const Roundness& value)
{
    switch (static_cast<int>(value)) {
    case ROUNDNESS_NONE: return "ROUNDNESS_NONE";
    case ROUNDNESS_TOP_LEFT: return "ROUNDNESS_TOP_LEFT";
    case ROUNDNESS_TOP_RIGHT: return "ROUNDNESS_TOP_RIGHT";
    case ROUNDNESS_TOP: return "ROUNDNESS_TOP";
    case ROUNDNESS_BOTTOM_LEFT: return "ROUNDNESS_BOTTOM_LEFT";
    case ROUNDNESS_LEFT: return "ROUNDNESS_LEFT";
    case ROUNDNESS_BOTTOM_RIGHT: return "ROUNDNESS_BOTTOM_RIGHT";
    case ROUNDNESS_RIGHT: return "ROUNDNESS_RIGHT";
    case ROUNDNESS_BOTTOM: return "ROUNDNESS_BOTTOM";
    case ROUNDNESS_ALL: return "ROUNDNESS_ALL";
    }
    return "ROUNDNESS_UNKNOWN";
}

// ---- Construction -----------------------------------------------------------------------------

void GuiWidget::init_fields(GuiApp* app, GuiWidget* parent, const int& x, const int& y, const int& w, const int& h)
{
    m_application = parent ? parent->m_application : app;
    m_size = RUzuzVec2<int>(w, h);
    m_position = RUzuzVec2<int>(x, y);
    m_effective_clip_region[0] = x;
    m_effective_clip_region[1] = y;
    m_effective_clip_region[2] = w;
    m_effective_clip_region[3] = h;
    if (!parent) return;
    // The parent's geometry is kept for set_constraints, which measures offsets against it while
    // m_offsets_pending is set, because the parent may be resized before the child is attached. A
    // window's position is left out, as its children count from its own corner.
    m_parent_size_at_construction = parent->get_size();
    if (!is_window(parent)) m_parent_position_at_construction = parent->get_position();
    m_index_in_parent = static_cast<int>(parent->m_children.get_count());
    parent->m_children.add(this);
    m_parent = parent;
    gui_widget_tree_changed();
    // This runs inside the constructor: the new widget has no group or router yet, and virtual
    // calls on it reach only GuiWidget. The hook must not count on more.
    parent->on_add_child(this);
}

GuiWidget::GuiWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
{
    init_fields(nullptr, &parent, x, y, w, h);
    create_router(this);
}

GuiWidget::GuiWidget(GuiApp& app, const int& x, const int& y, const int& w, const int& h)
{
    init_fields(&app, nullptr, x, y, w, h);
    create_router(this);
}

// The function pointer is not read; it only picks the overload that makes no router and attaches
// nothing. Both are left to the caller, with create_delayed_parenting for the second.
GuiWidget::GuiWidget(void (*)(void*), GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
{
    init_fields(nullptr, &parent, x, y, w, h);
}

GuiWidget::GuiWidget(void (*)(void*), GuiApp& app, const int& x, const int& y, const int& w, const int& h)
{
    init_fields(&app, nullptr, x, y, w, h);
}

void GuiWidget::create_router(void* p)
{
    GuiWidget& widget = *static_cast<GuiWidget*>(p);
    {
        NoCurrentGroup outside;
        // Both views of the router without set_router_widget's cross-cast.
        GuiBoxRouter* router = new GuiBoxRouter(widget);  // owned by the group from here
        // The router has to be set before get_group runs, because the group takes it in only at
        // the moment it is created.
        widget.m_router_widget = router;
        widget.m_router = router;
        widget.get_group();
    }
    if (widget.m_parent) widget.attach_to_parent();
}

void GuiWidget::create_delayed_parenting(Fl_Group* group) const
{
    if (!m_parent) return;
    GuiWidget& self = const_cast<GuiWidget&>(*this);
    m_parent->get_group()->add(group);
    self.m_offsets_pending = false;
    self.recompute_constraints();
}

void GuiWidget::attach_to_parent()
{
    m_parent->get_group()->add(m_group);
    // From here on the parent's present geometry counts, no longer the one at construction. The
    // offsets are measured again, so the place the widget has now becomes its anchor.
    m_offsets_pending = false;
    recompute_constraints();
}

Fl_Group* GuiWidget::get_group() const
{
    if (!m_group) {
        NoCurrentGroup outside;
        GuiWidgetGroup* group = new GuiWidgetGroup(m_position.x, m_position.y, m_size.x, m_size.y);
        // The group starts hidden, so nothing appears before show() runs. Without a resizable
        // child FLTK leaves the layout to the constraints.
        group->clear_visible();
        group->clear_visible_focus();
        group->box(FL_NO_BOX);
        group->resizable(nullptr);
        if (m_router_widget) group->add(m_router_widget);
        m_group = group;
    }
    return m_group;
}

GuiRouter* GuiWidget::get_router() const { return m_router; }

void GuiWidget::set_router_widget(Fl_Widget* widget)
{
    m_router_widget = widget;
    // An FLTK widget that is no GuiRouter leaves m_router null while m_router_widget is set, so
    // each of the two needs its own test.
    m_router = widget ? dynamic_cast<GuiRouter*>(widget) : nullptr;
}

void GuiWidget::delete_widget(GuiWidget* widget) { delete widget; }

// ---- Destruction ------------------------------------------------------------------------------

void GuiWidget::clear_static_pointers()
{
    // Runs in destroy() and again in the destructor, so each step has to bear being repeated.
    if (m_last_focused_widget == this) m_last_focused_widget = nullptr;
    if (m_last_event_widget == this) m_last_event_widget = nullptr;
    if (s_dnd_accepting_widget == this) s_dnd_accepting_widget = nullptr;
    if (s_dnd_widget == this) {
        s_dnd_widget = nullptr;
        s_dnd_running = false;
    }
    gui_dnd_forget_object(this);
    if (s_drag_widget == this) stop_drag_timer(), s_drag_widget = nullptr;
    // One member going spoils the whole chain, so the set is emptied and children_has_focus builds
    // it again from FLTK's focus.
    if (m_children_focus.contains(this)) m_children_focus.remove_all();
    if (m_link) *m_link = nullptr;
}

void GuiWidget::destroy()
{
    if (m_destroyed_flag) return;
    gui_app_services(*m_application).forget_widget(this, true);
    gui_app_services(*m_application).destroy(this);
    // The qualified call skips overrides in derived classes. It comes before set_parent, so the
    // widget is hidden while it still has its place in the tree.
    if (m_shown.load(std::memory_order_relaxed)) GuiWidget::hide();
    set_parent(nullptr);
    remove_all_connection();
    clear_static_pointers();
    // A handler's data may go before the descendants do (a window's destructor
    // destroys its children, which outlive it by one idle pass).
    silence_descendants();
}

void GuiWidget::silence_descendants()
{
    for (GuiWidget* child : m_children) {
        if (child->m_dying || child->m_destroyed_flag) continue;
        gui_app_services(*m_application).forget_widget(child, false, true);
        child->remove_all_connection();
        child->silence_descendants();
    }
}

GuiWidget::~GuiWidget()
{
    // The list holds raw pointers, so a widget that dies with its clip pass still waiting has to
    // leave it.
    if (m_clip_pending) {
        m_clip_pending = false;
        s_pending_clips.erase(std::find(s_pending_clips.begin(), s_pending_clips.end(), this));
    }
    gui_widget_tree_changed();
    gui_app_services(*m_application).get_app_object().get_component_factory().notify_dirtiness(GuiWidget::class_info(), "hierarchy");
    // Cleared early so that apply_clipping, at the end of set_parent below, returns at once for a
    // widget that is going.
    set_shown(false);
    clear_static_pointers();
    gui_app_services(*m_application).forget_widget(this, false);
    // A copy, because each child deleted below takes itself out of m_children through set_parent.
    const CoreVector<GuiWidget*> children = m_children;
    if (m_parent) GuiWidget::set_parent(nullptr);
    remove_all_actions();
    // Children go before the FLTK group: each takes its own group out of this one, which would
    // otherwise be deleted under it. A child already destroyed is left to the services that
    // destroy() handed it to, so it is not deleted twice.
    for (GuiWidget* child : children) {
        if (!child->is_destroyed()) delete_widget(child);
    }
    if (m_own_top_window) {
        delete m_own_top_window;  // FLTK deletes the groups inside it
    } else if (m_group) {
        // clear() deletes the router too, since the group has owned it from the moment it was
        // added.
        m_group->clear();
        delete m_group;
    }
    m_own_top_window = nullptr;
    m_group = nullptr;
    set_router_widget(nullptr);
}

void GuiWidget::clear_all_children()
{
    for (GuiWidget* child : m_children) {
        if (child->is_destroyed()) continue;
        child->clear_all_children();
        gui_app_services(*m_application).forget_widget(child, true);
        gui_app_services(*m_application).destroy(child);
        if (is_shown()) child->GuiWidget::hide();
        // The child lets go of its FLTK objects without deleting them. group->clear() below does
        // that for the branch, and the child's destructor must not find them any more.
        child->set_router_widget(nullptr);
        child->m_group = nullptr;
        child->m_parent = nullptr;
        gui_widget_tree_changed();
        child->m_index_in_parent = -1;
        child->remove_all_connection();
        child->clear_static_pointers();
    }
    if (Fl_Group* group = m_group) {
        // The widget's own router sits in the same group as the children, so it is taken out for
        // the clear. It goes back at index 0, where FLTK draws it first and so behind children
        // added later.
        if (m_router_widget) group->remove(m_router_widget);
        group->clear();
        if (m_router_widget) group->insert(*m_router_widget, 0);
    }
    m_children.remove_all();
}

unsigned long long GuiWidget::get_memory_size() const
{
    unsigned long long size = EventObject::get_memory_size() + sizeof(GuiWidget) - sizeof(EventObject);
    size += m_children.get_capacity() * sizeof(GuiWidget*) + m_actions.get_capacity() * sizeof(GuiAction*);
    size += m_tooltip.get_capacity();
    for (const GuiWidget* child : m_children) size += child->get_memory_size();
    for (const GuiAction* action : m_actions) size += action->get_memory_size();
    return size;
}

// ---- Tree ---------------------------------------------------------------------------------------

void GuiWidget::set_parent(GuiWidget* parent)
{
    m_offsets_pending = false;
    // Does nothing unless the widget really stands at its index, so a stale index cannot remove a
    // sibling. The last sibling fills the gap, which saves renumbering but changes the order:
    // removing A from A, B, C leaves C, B, with C at index 0.
    auto leave_parent = [this] {
        if (!m_parent) return;
        CoreVector<GuiWidget*>& siblings = m_parent->m_children;
        if (m_index_in_parent < 0 || m_index_in_parent >= static_cast<int>(siblings.get_count()) ||
            siblings[m_index_in_parent] != this)
            return;
        m_parent->on_remove_child(this);
        const unsigned int last = siblings.get_count() - 1;
        if (static_cast<unsigned int>(m_index_in_parent) != last) {
            siblings[m_index_in_parent] = siblings[last];
            siblings[m_index_in_parent]->m_index_in_parent = m_index_in_parent;
        }
        siblings.remove(last);
    };
    if (!parent) {
        if (m_parent && m_group && m_group->parent()) m_group->parent()->remove(m_group);
        leave_parent();
        m_index_in_parent = -1;
    } else {
        leave_parent();
        m_index_in_parent = static_cast<int>(parent->m_children.get_count());
        parent->m_children.add(this);
        // Fl_Group::add takes the group out of its former FLTK parent by itself, so only the null
        // case above removes it by hand.
        parent->get_group()->add(get_group());
        parent->on_add_child(this);
    }
    // Set only now, because leave_parent and the FLTK removal above still read the old parent.
    m_parent = parent;
    gui_widget_tree_changed();
    apply_clipping();
}

void GuiWidget::bring_to_front()
{
    // The parent is kept first because set_parent(nullptr) clears it. Adding the widget again puts
    // it last among the children, and FLTK draws the last child on top.
    GuiWidget* parent = get_parent();
    set_parent(nullptr);
    set_parent(parent);
}

GuiWindow* GuiWidget::get_window() const
{
    for (const GuiWidget* w = this; w; w = w->get_parent()) {
        if (is_window(w)) return static_cast<GuiWindow*>(const_cast<GuiWidget*>(w));
    }
    return nullptr;
}

const GuiWindow* GuiWidget::get_root_window() const
{
    // The nearest floating window wins. Without one the result is the topmost widget if that is a
    // window, else null.
    const GuiWidget* top = this;
    for (const GuiWidget* w = this; w; w = w->get_parent()) {
        if (gui_is_kind_named(*w, "GuiFloatingWindow")) return static_cast<const GuiWindow*>(w);
        top = w;
    }
    return top->get_window();
}

void GuiWidget::compute_children_bbox(RUzuzVec2<int>& min, RUzuzVec2<int>& max) const
{
    // min starts at the widget's own corner, max far below usual coordinates, so max takes in only
    // children. A widget at 10, 10 with one child at 30, 40 of size 20 by 5 gives 10, 10 to 50,
    // 45. Without children max stays at -200000000.
    min = get_position();
    max = RUzuzVec2<int>(-200000000, -200000000);
    for (const GuiWidget* child : m_children) {
        const int x = child->get_x(), y = child->get_y();
        const int r = x + child->get_width(), b = y + child->get_height();
        min.x = std::min(min.x, std::min(x, r));
        min.y = std::min(min.y, std::min(y, b));
        max.x = std::max(max.x, std::max(x, r));
        max.y = std::max(max.y, std::max(y, b));
    }
}

bool GuiWidget::is_recursive_destroyed() const
{
    for (const GuiWidget* w = this; w; w = w->get_parent()) {
        if (w->is_destroyed()) return true;
    }
    return false;
}

// ---- Constraints and geometry ----------------------------------------------------------------------

void GuiWidget::set_constraints(const Constraint& left, const Constraint& top, const Constraint& right,
                                const Constraint& bottom)
{
    // A side takes one of the two edges of its own axis, and any value but its natural edge means
    // the opposite one: a left side given CONSTRAINT_TOP is tied to the right.
    m_left_constraint = left == CONSTRAINT_LEFT ? CONSTRAINT_LEFT : CONSTRAINT_RIGHT;
    m_right_constraint = right == CONSTRAINT_RIGHT ? CONSTRAINT_RIGHT : CONSTRAINT_LEFT;
    m_top_constraint = top == CONSTRAINT_TOP ? CONSTRAINT_TOP : CONSTRAINT_BOTTOM;
    m_bottom_constraint = bottom == CONSTRAINT_BOTTOM ? CONSTRAINT_BOTTOM : CONSTRAINT_TOP;
    GuiWidget* parent = get_parent();
    if (!parent) {
        m_left_offset = m_right_offset = m_top_offset = m_bottom_offset = 0;
        return;
    }
    int px, py, pw, ph;
    if (m_offsets_pending) {
        px = m_parent_position_at_construction.x;
        py = m_parent_position_at_construction.y;
        pw = m_parent_size_at_construction.x;
        ph = m_parent_size_at_construction.y;
    } else {
        const bool window = is_window(parent);
        px = window ? 0 : parent->get_x();
        py = window ? 0 : parent->get_y();
        pw = parent->get_width();
        ph = parent->get_height();
    }
    const bool self_window = is_window(this);
    const int x = self_window ? 0 : get_x(), y = self_window ? 0 : get_y();
    const int w = get_width(), h = get_height();
    // An offset is the distance from the edge a side is tied to, positive towards the inside. With
    // the parent at x 100 and 200 wide, and the child at 120 and 50 wide, the left offset is 20.
    // The right one is 300 - 170 = 130 when tied right, or 170 - 100 = 70 when tied left.
    m_left_offset = m_left_constraint == CONSTRAINT_LEFT ? x - px : (px + pw) - x;
    m_right_offset = m_right_constraint == CONSTRAINT_RIGHT ? (px + pw) - (x + w) : (x + w) - px;
    m_top_offset = m_top_constraint == CONSTRAINT_TOP ? y - py : (py + ph) - y;
    m_bottom_offset = m_bottom_constraint == CONSTRAINT_BOTTOM ? (py + ph) - (y + h) : (y + h) - py;
}

void GuiWidget::recompute_constraints()
{
    // The arguments are references to the very fields the call writes. That works because each
    // field is set from its own argument alone, and a value already reduced to one of the two
    // edges stays the same.
    set_constraints(m_left_constraint, m_top_constraint, m_right_constraint, m_bottom_constraint);
}

void GuiWidget::apply_constraints(const int& px, const int& py, const int& pw, const int& ph)
{
    if (!m_active_constraints) return;
    // The reverse of set_constraints. With the numbers given there and the parent grown to 300
    // wide, the left edge stays at 120. The right edge goes to 400 - 130 = 270 when tied right,
    // making the child 150 wide; tied left it stays at 170.
    const int x = m_left_constraint == CONSTRAINT_LEFT ? px + m_left_offset : px + pw - m_left_offset;
    const int y = m_top_constraint == CONSTRAINT_TOP ? py + m_top_offset : py + ph - m_top_offset;
    const int r = m_right_constraint == CONSTRAINT_LEFT ? px + m_right_offset : px + pw - m_right_offset;
    const int b = m_bottom_constraint == CONSTRAINT_TOP ? py + m_bottom_offset : py + ph - m_bottom_offset;
    // In a parent too small for both margins the right edge falls left of the left one, so the
    // size stops at 0. The offsets are not touched, and the child gets its size back when the
    // parent grows.
    resize(x, y, std::max(0, r - x), std::max(0, b - y));
}

void GuiWidget::apply_constraints(GuiWidget& widget, const int& px, const int& py, const int& pw,
                                  const int& ph) const
{
    widget.apply_constraints(px, py, pw, ph);
}

void GuiWidget::apply_children_constraints(const int& px, const int& py, const int& pw, const int& ph) const
{
    for (GuiWidget* child : m_children) child->apply_constraints(px, py, pw, ph);
}

// Leaves the widget's own offsets alone, which is what a layout driven by the parent needs.
// set_size and set_position measure them again after calling this, so that an explicit placement
// lasts through the next layout.
void GuiWidget::resize(const int& x, const int& y, const int& w, const int& h)
{
    if (x == m_position.x && y == m_position.y && w == m_size.x && h == m_size.y) return;
    m_position = RUzuzVec2<int>(x, y);
    m_size = RUzuzVec2<int>(w, h);
    // The children are placed before the clip pass, because the pass goes down the subtree with
    // the positions it finds.
    if (m_recursive_constraints && !m_children.is_empty()) apply_children_constraints(x, y, w, h);
    clip_now_or_later();
}

void GuiWidget::set_size(int x, int y, int w, int h)
{
    if (x == get_x() && y == get_y() && w == get_width() && h == get_height()) return;
    m_offsets_pending = false;
    resize(x, y, w, h);
    recompute_constraints();
}

void GuiWidget::set_width(int w) { set_size(get_x(), get_y(), w, get_height()); }

void GuiWidget::set_height(int h) { set_size(get_x(), get_y(), get_width(), h); }

void GuiWidget::set_position(const int& x, const int& y, bool top_left)
{
    if (top_left) {
        if (x == get_x() && y == get_y()) return;
        resize(x, y, get_width(), get_height());
    } else {
        // x and y are the centre here: 100, 100 for a widget of 50 by 20 puts its corner at 75,
        // 90. Halving drops the remainder.
        resize(x - get_width() / 2, y - get_height() / 2, get_width(), get_height());
    }
    recompute_constraints();
}

// ---- Clipping ----------------------------------------------------------------------------------------

void GuiWidget::intersect_box(const int& ax, const int& ay, const int& aw, const int& ah, const int& bx,
                              const int& by, const int& bw, const int& bh, int& ox, int& oy, int& ow, int& oh)
{
    // The edges of b are taken relative to a and clamped to a's size. a = 10, 10, 100, 50 and b =
    // 60, 0, 100, 30 give left 50, top 0, right 100, bottom 20, so the result is 60, 10, 50, 20.
    // Boxes apart from each other give an empty size.
    const int left = std::clamp(bx - ax, 0, std::max(aw, 0));
    const int top = std::clamp(by - ay, 0, std::max(ah, 0));
    const int right = std::clamp(bx - ax + bw, 0, std::max(aw, 0));
    const int bottom = std::clamp(by - ay + bh, 0, std::max(ah, 0));
    ox = ax + left;
    oy = ay + top;
    ow = right - left;
    oh = bottom - top;
}

bool GuiWidget::intersect_box(const int& ax, const int& ay, const int& aw, const int& ah, const int& bx,
                              const int& by, const int& bw, const int& bh, int& ox, int& oy, int& ow, int& oh,
                              const bool&)
{
    intersect_box(ax, ay, aw, ah, bx, by, bw, bh, ox, oy, ow, oh);
    // A strip one pixel wide or high counts as no overlap. The last parameter is not read; it only
    // selects this overload.
    return ow > 1 && oh > 1;
}

bool GuiWidget::is_parent_owned_subwindow() const
{
    GuiWidget* parent = get_parent();
    // The test is about the parent: it must be a window that has a parent itself. The clip code
    // then treats the widget as if nothing outside limited it.
    return is_window(parent) && parent->get_parent() != nullptr;
}

GuiWidget::DeferredClipping::DeferredClipping() { ++s_clip_deferrals; }

// Closing the scope runs no pass. The waiting ones are done by the next apply_deferred_clipping,
// which drawing, event handling and get_clip_region call.
GuiWidget::DeferredClipping::~DeferredClipping() { --s_clip_deferrals; }

void GuiWidget::clip_now_or_later()
{
    if (s_clip_deferrals == 0) {
        apply_clipping();
        return;
    }
    // The flag keeps a widget in the list only once, however often it is resized, and tells the
    // destructor that there is an entry to remove.
    if (m_clip_pending) return;
    m_clip_pending = true;
    s_pending_clips.push_back(this);
}

void GuiWidget::apply_deferred_clipping()
{
    if (s_pending_clips.empty()) return;
    std::vector<GuiWidget*> pending;
    // Swapped out first, because apply_clipping asks the parent for get_clip_region, which comes
    // back here. It then finds an empty list and returns.
    pending.swap(s_pending_clips);
    // A widget below another listed one is clipped with it: only the
    // topmost listed ones run the pass, which goes down their subtrees.
    std::vector<GuiWidget*> tops;
    for (GuiWidget* widget : pending) {
        bool below = false;
        // The walk finds a listed ancestor at any height. With A above B above C, and A and C
        // listed, C finds A past the unlisted B, so only A runs.
        for (const GuiWidget* up = widget->m_parent; up && !below; up = up->m_parent) below = up->m_clip_pending;
        if (!below) tops.push_back(widget);
    }
    // Cleared only after the tops are chosen, since the walk above reads these flags.
    for (GuiWidget* widget : pending) widget->m_clip_pending = false;
    for (GuiWidget* widget : tops) {
        if (!widget->m_destroyed_flag && !widget->m_dying) widget->apply_clipping();
    }
}

void GuiWidget::get_clip_region(int& x, int& y, int& w, int& h) const
{
    apply_deferred_clipping();
    x = m_effective_clip_region[0];
    y = m_effective_clip_region[1];
    w = m_effective_clip_region[2];
    h = m_effective_clip_region[3];
}

void GuiWidget::get_parent_effective_clip_region(int& x, int& y, int& w, int& h) const
{
    GuiWidget* parent = get_parent();
    if (!parent || is_parent_owned_subwindow()) {
        x = get_x(), y = get_y(), w = get_width(), h = get_height();
        return;
    }
    parent->get_clip_region(x, y, w, h);
}

void GuiWidget::set_clip_region(const int& x, const int& y, const int& w, const int& h)
{
    m_clip_region[0] = x;
    m_clip_region[1] = y;
    m_clip_region[2] = w;
    m_clip_region[3] = h;
    clip_now_or_later();
}

void GuiWidget::enable_clipping()
{
    m_clipping_enabled = true;
    apply_clipping();
}

void GuiWidget::disable_clipping()
{
    m_clipping_enabled = false;
    apply_clipping();
}

void GuiWidget::apply_clipping()
{
    // A hidden widget keeps its old region; show() calls this again once the widget counts as
    // shown.
    if (!is_shown()) return;
    int* e = m_effective_clip_region;
    // The region narrows in steps: the own rectangle, cut by the parent's effective region, then
    // by m_clip_region if clipping is enabled.
    e[0] = get_x(), e[1] = get_y(), e[2] = get_width(), e[3] = get_height();
    if (get_parent() && !is_parent_owned_subwindow()) {
        int px, py, pw, ph;
        get_parent()->get_clip_region(px, py, pw, ph);
        intersect_box(px, py, pw, ph, get_x(), get_y(), get_width(), get_height(), e[0], e[1], e[2], e[3]);
    }
    if (m_clipping_enabled) {
        const int* c = m_clip_region;
        const int ex = e[0], ey = e[1], ew = e[2], eh = e[3];
        intersect_box(c[0], c[1], c[2], c[3], ex, ey, ew, eh, e[0], e[1], e[2], e[3]);
    }
    // The full rectangle goes to FLTK, and FLTK's stored child sizes are
    // reset, so that FLTK never rescales children on its own.
    if (Fl_Group* group = get_group()) {
        // The qualified call reaches Fl_Widget::resize and skips the one of Fl_Group, which
        // handles the children as well.
        group->Fl_Widget::resize(get_x(), get_y(), get_width(), get_height());
        group->init_sizes();
    }
    if (Fl_Widget* router = get_widget(); router && router != get_group())
        router->resize(get_x(), get_y(), get_width(), get_height());
    // Children come last, since they read the region just stored here.
    apply_children_clipping();
}

void GuiWidget::apply_children_clipping()
{
    for (GuiWidget* child : m_children) child->apply_clipping();
}

void GuiWidget::push_clip(const int& x, const int& y, const int& w, const int& h) { fl_push_clip(x, y, w, h); }

void GuiWidget::pop_clip() { fl_pop_clip(); }

// ---- Visibility -----------------------------------------------------------------------------------------

bool GuiWidget::is_visible() const
{
    if (!is_shown()) return false;
    GuiWidget* parent = get_parent();
    if (!parent) return true;
    int cx, cy, cw, ch;
    if (is_parent_owned_subwindow()) cx = get_x(), cy = get_y(), cw = get_width(), ch = get_height();
    else parent->get_clip_region(cx, cy, cw, ch);
    int ox, oy, ow, oh;
    // Being shown is not enough: more than one pixel each way must lie inside the parent's region,
    // so a widget scrolled out of its parent is not visible. The widget's own clip region is not
    // looked at.
    return intersect_box(cx, cy, cw, ch, get_x(), get_y(), get_width(), get_height(), ox, oy, ow, oh, true);
}

void GuiWidget::show()
{
    // The wish is recorded even if nothing else happens here, as for a window or a widget already
    // shown. A parent reads it when it decides which children to show.
    m_wants_visible = true;
    if (!is_window(this) && !m_shown.load(std::memory_order_relaxed)) {
        if (m_parent) {
            get_group()->show();
            if (m_router_widget) m_router_widget->show();
            m_entered = false;
            // Must come before apply_clipping, which does nothing for a widget that is not shown.
            // The children follow after that, so they are clipped by a finished region.
            set_shown(true);
            apply_clipping();
            if (m_show_children) {
                for (GuiWidget* child : m_children) {
                    if (child->m_wants_visible) child->show();
                }
            }
        } else {
            Fl_Group* group = get_group();
            if (m_own_top_window) {
                m_own_top_window->show();
                group->show();
            } else {
                NoCurrentGroup outside;
                Fl_Widget* router = m_router_widget;
                // A widget without a parent gets a top window of its own, made once and shown
                // again later. The group keeps its coordinates inside it, so the window covers
                // position plus size: a router at 10, 20 of 200 by 100 needs 210 by 120.
                Fl_Gl_Window* window =
                    new Fl_Gl_Window(router->x() + router->w(), router->y() + router->h(), router->label());
                window->end();
                window->labelsize(11);
                window->color(0x50505000);
                Fl_Group* inner = new Fl_Group(0, 0, router->x() + window->w(), router->y() + window->h());
                inner->end();
                inner->resizable(nullptr);
                inner->add(group);
                window->add(inner);
                window->resizable(inner);
                window->position(router->x(), router->y());
                router->position(m_position.x, m_position.y);
                group->show();
                router->show();
                m_own_top_window = window;
                window->show();
            }
            set_shown(true);
            m_entered = false;
            apply_clipping();
        }
    }
    // m_entered may just have been cleared above; a widget that appears under a resting pointer
    // counts as entered right away.
    if (Gui::is_mouse_over_widget(this)) m_entered = true;
}

void GuiWidget::hide()
{
    if (m_shown.load(std::memory_order_relaxed)) {
        if (!m_wants_visible) return;
        if (!is_window(this)) {
            if (!m_parent && m_own_top_window) m_own_top_window->hide();
            if (m_group) m_group->hide();
            m_entered = false;
            set_shown(false);
        }
        for (GuiWidget* child : m_children) {
            // hide() clears the child's wish, but the child goes only because its parent does, so
            // the old value is put back. With A wanted and B not, showing the parent again with
            // m_show_children set brings back only A.
            const bool wants = child->m_wants_visible;
            child->hide();
            child->m_wants_visible = wants;
        }
    }
    m_wants_visible = false;
}

bool GuiWidget::is_enabled() const
{
    // A disabled ancestor disables everything below it, while each widget keeps its own state for
    // when the ancestor is enabled again.
    if (m_router_widget && !m_router_widget->active()) return false;
    const GuiWidget* parent = get_parent();
    return parent ? parent->is_enabled() : true;
}

void GuiWidget::enable()
{
    if (m_router_widget) m_router_widget->activate();
}

void GuiWidget::disable()
{
    if (m_router_widget) m_router_widget->deactivate();
}

void GuiWidget::set_enable(const bool& enabled)
{
    if (enabled) enable();
    else disable();
}

void GuiWidget::set_tooltip(const CoreString& tooltip)
{
    m_tooltip = tooltip;
    // copy_tooltip makes FLTK keep its own copy of the text, so a later change of m_tooltip cannot
    // leave it with a dead pointer.
    get_group()->copy_tooltip(m_tooltip.get_data());
}

void GuiWidget::force_tooltip()
{
    if (!m_router_widget) return;
    // FLTK ignores an enter for the widget it already tracks, so the exit has to come first.
    Fl_Tooltip::exit(m_router_widget);
    Fl_Tooltip::enter(m_router_widget);
}

void GuiWidget::set_mouse_cursor(const Gui::MouseCursorId& cursor)
{
    m_mouse_cursor = cursor;
    if (!Gui::is_mouse_over_widget(this)) return;
    if (GuiWindow* window = get_window()) window->_set_mouse_cursor(cursor);
}

// ---- Colours and fonts ------------------------------------------------------------------------------------

namespace {
// Grows when a widget is added, moved or removed and when one gets its own colour scheme. Code
// that keeps something looked up through the tree can compare numbers to see that it is out of
// date.
uint64_t s_tree_generation = 1;
}  // namespace

uint64_t gui_widget_tree_generation() { return s_tree_generation; }

void gui_widget_tree_changed() { ++s_tree_generation; }

GuiColorScheme& GuiWidget::get_color_scheme() const
{
    if (m_color_scheme) return *m_color_scheme;
    if (GuiWidget* parent = get_parent()) return parent->get_color_scheme();
    return gui_app_services(*m_application).get_color_scheme();
}

const RUzuzVec3<unsigned char>& GuiWidget::get_color(const GuiColorScheme::Group& group,
                                                     const GuiColorScheme::Role& role) const
{
    return get_color_scheme().get_color(group, role);
}

void GuiWidget::get_color(const GuiColorScheme::Group& group, const GuiColorScheme::Role& role, unsigned char& r,
                          unsigned char& g, unsigned char& b) const
{
    const RUzuzVec3<unsigned char>& c = get_color(group, role);
    r = c.x, g = c.y, b = c.z;
}

void GuiWidget::set_color(const GuiColorScheme::Group& group, const GuiColorScheme::Role& role,
                          const unsigned char& r, const unsigned char& g, const unsigned char& b)
{
    // The first colour set on a widget gives it a scheme of its own, which from then on also
    // answers for descendants without one. The generation moves because their lookup now ends here
    // and no longer further up.
    if (!m_color_scheme) {
        m_color_scheme = std::make_unique<GuiColorScheme>(*this);
        gui_widget_tree_changed();
    }
    m_color_scheme->set_color(group, role, r, g, b);
}

void GuiWidget::set_color(const GuiColorScheme::Group& group, const GuiColorScheme::Role& role,
                          const RUzuzVec3<unsigned char>& color)
{
    set_color(group, role, color.x, color.y, color.z);
}

void GuiWidget::update_color_scheme(const GuiColorScheme& scheme)
{
    const GuiColorScheme* passed = &scheme;
    if (m_color_scheme) {
        m_color_scheme->update(scheme);
        // The children get the scheme that get_color_scheme would find for them, which is this
        // widget's own where it has one.
        passed = m_color_scheme.get();
    }
    redraw();
    for (GuiWidget* child : m_children) {
        if (!child->is_destroyed()) child->update_color_scheme(*passed);
    }
}

GuiFont& GuiWidget::get_font() const
{
    // Made on first use, even from the const text measuring. Unlike the colour scheme, the font is
    // not looked up in the parent.
    if (!m_font) m_font = std::make_unique<GuiFont>();
    return *m_font;
}

void GuiWidget::set_font(const GuiFont& font) { get_font() = font; }

void GuiWidget::get_text_size(const CoreString& text, int& w, int& h) const { get_font().get_text_size(text.get_data(), w, h); }

void GuiWidget::get_text_size(const char* text, int& w, int& h) const { get_font().get_text_size(text, w, h); }

// ---- Drawing and updates ------------------------------------------------------------------------------------

void GuiWidget::redraw()
{
    // Only the field: other threads may call this.
    if (m_shown.load(std::memory_order_relaxed)) gui_app_services(*m_application).add_pending_redraw(this);
}

void GuiWidget::widget_redraw()
{
    // FLTK marks the damage at the group's rectangle.
    apply_deferred_clipping();
    if (is_shown()) get_group()->redraw();
}

void GuiWidget::set_is_dirty(const bool& dirty)
{
    if (dirty) gui_app_services(*m_application).add_pending_update(this);
    else gui_app_services(*m_application).remove_pending_update(this);
}

bool GuiWidget::get_is_dirty() { return gui_app_services(*m_application).is_pending_update(this); }

void GuiWidget::draw(GuiDc&)
{
    if (GuiRouter* router = get_router()) router->draw_base();
}

GuiDc& GuiWidget::get_dc()
{
    if (!m_dc) m_dc = std::make_unique<GuiWidgetDc>(*this);
    return *m_dc;
}

void GuiWidget::damage(const unsigned char& bits)
{
    if (m_router_widget) m_router_widget->damage(bits);
}

bool GuiWidget::is_damaged(const unsigned char& bits) const
{
    // Full damage counts as a match whatever bits are asked for, while get_damage leaves that bit
    // out.
    return m_router_widget && (m_router_widget->damage() & (bits | FL_DAMAGE_ALL)) != 0;
}

unsigned char GuiWidget::get_damage() const
{
    return m_router_widget ? static_cast<unsigned char>(m_router_widget->damage() & ~FL_DAMAGE_ALL) : 0;
}

void GuiWidget::paste(const CoreString& text) { gui_app_services(*m_application).on_paste(*this, text); }

// ---- Focus --------------------------------------------------------------------------------------------------

void GuiWidget::set_focus_receiver(const bool& receiver)
{
    if (!m_router_widget) return;
    if (receiver) m_router_widget->set_visible_focus();
    else m_router_widget->clear_visible_focus();
}

bool GuiWidget::is_focus_receiver() const
{
    return m_router_widget && m_router_widget->visible_focus() && is_enabled();
}

bool GuiWidget::has_focus() const { return m_router_widget && Fl::focus() == m_router_widget; }

GuiWidget* GuiWidget::get_focused_widget() { return widget_of(Fl::focus()); }

void GuiWidget::set_focus()
{
    if (is_window(this) || !is_focus_receiver() || has_focus()) return;
    s_focus_changing = true;
    // The old widget is told while it still has the focus, because its lose_focus does nothing
    // without it.
    if (GuiWidget* other = widget_of(Fl::focus()); other && other != this && other->m_router_widget == Fl::focus()) {
        other->raise_event(GuiEvents::s_widget_focus_out);
        other->lose_focus();
    }
    GuiWindow* window = get_window();
    GuiRouter* router = get_router();
    if (window && window->is_kindof(GuiPopup::class_info())) {
        // FLTK ignores Fl::focus() while a grab is on, so a popup's grab is lifted for the change
        // and put back after it.
        Fl_Window* grab = Fl::grab();
        Fl::grab(nullptr);
        Fl::focus(m_router_widget);
        Fl::grab(grab);
        if (router) router->handle_base(FL_FOCUS);
    } else {
        Fl::focus(m_router_widget);
    }
    // With forwarding off, GuiWidget::process_event does not pass focus-in on to the router's FLTK
    // base, while overrides of process_event still hear it.
    if (router) router->set_forwarding(false);
    process_event(GuiEvents::s_widget_focus_in);
    if (router) router->set_forwarding(true);
    raise_event(GuiEvents::s_widget_focus_in);
    s_focus_changing = false;
    m_last_focused_widget = this;
    redraw();
    if (window) window->widget_focus_changed();
    // The chain belonged to the old focus; the next children_has_focus builds it for this widget.
    m_children_focus.remove_all();
}

void GuiWidget::lose_focus()
{
    if (!has_focus()) return;
    if (GuiWindow* window = get_window()) window->_lose_focus();
}

bool GuiWidget::children_has_focus(GuiWidget* widget) const
{
    // The answer concerns the argument, not the object the method is called on: it is true if the
    // argument is the focused widget or one of its ancestors. With no focused widget the set stays
    // empty and is tried again at each call.
    if (m_children_focus.is_empty()) {
        for (GuiWidget* w = widget_of(Fl::focus()); w; w = w->get_parent()) m_children_focus.add(w);
    }
    return m_children_focus.contains(widget);
}

namespace {

bool can_take_tab_focus(const GuiWidget* candidate, const GuiWidget* self)
{
    return candidate != self && candidate->is_focus_receiver() && candidate->is_shown();
}

} // namespace

GuiWidget* GuiWidget::get_next_focus_widget() const
{
    GuiWidget* parent = get_parent();
    if (m_index_in_parent != -1 && m_tab_navigation && parent) {
        const CoreVector<GuiWidget*>& siblings = parent->get_children();
        const int n = static_cast<int>(siblings.get_count());
        // Searches the siblings after this one, then wraps to the start: from index 2 of 5 the
        // order is 3, 4, 0, 1. If none can take the focus, the parent looks among its own
        // siblings, and a root returns itself.
        for (int i = m_index_in_parent + 1; i < n; ++i)
            if (can_take_tab_focus(siblings[i], this)) return siblings[i];
        for (int i = 0; i < std::min(m_index_in_parent, n); ++i)
            if (can_take_tab_focus(siblings[i], this)) return siblings[i];
    }
    return parent ? parent->get_next_focus_widget() : const_cast<GuiWidget*>(this);
}

GuiWidget* GuiWidget::get_previous_focus_widget() const
{
    GuiWidget* parent = get_parent();
    if (m_index_in_parent != -1 && m_tab_navigation && parent) {
        const CoreVector<GuiWidget*>& siblings = parent->get_children();
        const int n = static_cast<int>(siblings.get_count());
        // The mirror of get_next_focus_widget: from index 2 of 5 the order is 1, 0, 4, 3.
        for (int i = std::min(m_index_in_parent, n) - 1; i >= 0; --i)
            if (can_take_tab_focus(siblings[i], this)) return siblings[i];
        for (int i = n - 1; i > m_index_in_parent; --i)
            if (can_take_tab_focus(siblings[i], this)) return siblings[i];
    }
    return parent ? parent->get_previous_focus_widget() : const_cast<GuiWidget*>(this);
}

void GuiWidget::give_focus_to_next_widget()
{
    GuiWidget* next = get_next_focus_widget();
    // A search that ends at the root, often a window, found no candidate, so the focus is given
    // up.
    if (next == this || is_window(next)) lose_focus();
    else next->set_focus();
}

void GuiWidget::give_focus_to_previous_widget()
{
    GuiWidget* previous = get_previous_focus_widget();
    if (previous == this) lose_focus();
    else previous->set_focus();
}

void GuiWidget::capture_events(const bool& capture)
{
    if (capture) {
        if (m_capturing) return;
        GuiWindow* window = get_window();
        Fl_Widget* fl = window ? window->get_widget() : nullptr;
        if (fl && fl->as_window()) Fl::grab(fl->as_window());
        m_capturing = true;
    } else if (m_capturing) {
        m_capturing = false;
        Fl::grab(nullptr);
    }
}

// ---- Actions -------------------------------------------------------------------------------------------------

GuiAction* GuiWidget::register_action(const CoreString& name, void (*callback)(GuiWidget&, const GuiAction&, void*),
                                      const CoreString& shortcut, const CoreString& tooltip, void* data,
                                      const GuiImage* icon)
{
    // m_action_storage owns the action, while m_actions keeps the order in which actions are
    // searched. The returned pointer stays the widget's until remove_action is called with destroy
    // false.
    m_action_storage.push_back(std::make_unique<GuiAction>(*this, name, callback, shortcut, tooltip, data, icon));
    GuiAction* action = m_action_storage.back().get();
    m_actions.add(action);
    return action;
}

void GuiWidget::remove_action(GuiAction* action, bool destroy)
{
    const unsigned int index = m_actions.find(action);
    if (index != CoreVector<GuiAction*>::npos) m_actions.remove(index);
    auto owned = std::find_if(m_action_storage.begin(), m_action_storage.end(),
                              [action](const std::unique_ptr<GuiAction>& a) { return a.get() == action; });
    if (owned != m_action_storage.end()) {
        // release() leaves a null in the storage, which erase then drops without deleting the
        // action.
        if (!destroy) owned->release();  // the caller takes it over
        m_action_storage.erase(owned);
    } else if (destroy) {
        // An action the storage does not hold is deleted here, so with destroy set the caller
        // gives up its ownership.
        std::unique_ptr<GuiAction> handed(action);
    }
}

void GuiWidget::remove_all_actions()
{
    m_actions.remove_all();
    m_action_storage.clear();
}

GuiAction* GuiWidget::get_action(const CoreString& name) const
{
    // Searched from the end: of two actions with the same name the one registered later is found.
    for (unsigned int i = m_actions.get_count(); i > 0; --i) {
        if (m_actions[i - 1]->get_name() == name) return m_actions[i - 1];
    }
    return nullptr;
}

bool GuiWidget::process_actions()
{
    if (m_actions.get_count() == 0 || !is_enabled()) return false;
    for (GuiAction* action : m_actions) {
        // The first action in the list whose shortcut is pressed ends the search. A disabled one
        // still uses up the key without being called. Returning right after the call also means
        // the loop never goes on over a list the callback may have changed.
        if (!action->is_shortcut_pressed()) continue;
        if (action->is_enabled()) action->call(*this);
        return true;
    }
    return false;
}

// ---- Events ---------------------------------------------------------------------------------------------------

int GuiWidget::process_event(const CoreString& event)
{
    m_last_event_widget = this;
    GuiRouter* router = get_router();
    const int number = GuiRouter::to_fltk_event_number(event);
    if (number == FL_SHOW || number == FL_HIDE) {
        m_entered = false;
    } else if (number == FL_KEYDOWN) {
        // Tab moves the focus only from a focused widget with tab navigation, and text edits keep
        // the key for themselves. A widget under the pointer that asks for Tab gets it before
        // that.
        if (has_focus() && !gui_is_kind_named(*this, "GuiTextEdit") && Gui::get_last_key_pressed() == Gui::KEY_ID_TAB &&
            m_tab_navigation) {
            if (GuiWidget* below = Gui::get_below_mouse_widget();
                below && below != this && below->takes_tab_under_pointer())
                return below->process_event(event);
            if (Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT)) give_focus_to_previous_widget();
            else give_focus_to_next_widget();
            return 1;
        }
        if (router && router->is_forwarding() && router->handle_base(event) != 0) return 1;
        if (has_focus()) {
            // A key not used by the widget is offered to its actions and then to those of each
            // ancestor, so the shortcut nearest to the focus wins.
            for (GuiWidget* w = this; w; w = w->get_parent()) {
                if (w->process_actions()) return 1;
            }
        }
    }
    if (router && router->is_forwarding()) return router->handle_base(event);
    return 0;
}

// ---- Drag watch -------------------------------------------------------------------------------------------------

void GuiWidget::start_drag_timer(GuiWidget* widget)
{
    // One widget is watched at a time, and a new start replaces the former one.
    // clear_static_pointers stops the watch when that widget goes.
    s_drag_widget = widget;
    gui_drag_watch().start();
}

void GuiWidget::stop_drag_timer() { gui_drag_watch().stop(); }

void GuiWidget::reset_drag_timer() { gui_drag_watch().reset(); }

unsigned int GuiWidget::get_drag_elapsed_time() { return gui_drag_watch().get_elapsed_time(); }
