/*
 * Shows a tree of items as rows with columns, giving widgets a place on screen only for the rows
 * in view. Each GuiTreeItem caches in m_total how many rows it and its open descendants take, and
 * changes to it travel up through propagate(). GuiTree::gather_visibles() uses these totals to
 * jump over subtrees above m_offset, collects the rows that fit and places them with
 * make_visible(). Expanding, collapsing and scrolling all end in that layout, so totals must be
 * right before it runs. The root is an item without a row of its own; its children are the top
 * level.
 */
#include "qd_gui/item_views/gui_tree.h"

#include <FL/Enumerations.H>
#include <FL/Fl_Group.H>

#include <algorithm>
#include <cmath>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_box_router.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/item_views/gui_shade.h"
#include "qd_math/ruzuz_color.h"

CORE_IMPLEMENT_CLASS(GuiTreeItem, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiTreeDragBar, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiTree, GuiWidget)

namespace {
// The comma expression calls class_info() of the three classes while statics are initialised; its
// last operand supplies the bool.
const bool s_classes_made = (GuiTreeItem::class_info(), GuiTreeDragBar::class_info(), GuiTree::class_info(), true);

using S = GuiColorScheme;

// Wraps instead of clamping: 300 becomes 44 and -1 becomes 255.
unsigned char low_byte(const int& v) { return static_cast<unsigned char>(v & 0xFF); }

// The widget parent an item is made under: its tree (it leaves at once).
GuiWidget& tree_of(GuiTreeItem* parent) { return *parent->get_tree(); }

// Takes a widget out of view: hidden, without widget parent.
void take_out_of_view(GuiWidget* widget)
{
    if (!widget->is_shown() && !widget->get_parent()) return;
    if (widget->is_shown()) widget->hide();
    widget->set_parent(nullptr);
}
}  // namespace

// ---- GuiTreeItem -------------------------------------------------------------------------------------------------

GuiTreeItem::GuiTreeItem(GuiTree& tree) : GuiWidget(tree, 0, 0, 1, 1), m_tree(&tree)
{
    // The item is built as a child of the tree but leaves it at once. It gets its widget parent
    // back in make_visible(), when its row comes into view.
    if (is_shown()) GuiWidget::hide();
    set_parent(nullptr);
    init_colors();
}

GuiTreeItem::GuiTreeItem(GuiTreeItem* parent)
    : GuiWidget(&GuiTreeItem::no_router, tree_of(parent), 0, 0, 1, 1), m_parent_item(parent)
{
    m_tree = parent->m_tree;
    if (is_shown()) GuiWidget::hide();
    set_parent(nullptr);
    parent->m_children_items.add(this);
    // Adds the new rows to the totals above it. This works through m_parent_item, so it comes
    // after the link is made.
    propagate(m_total);
    init_colors();
}

GuiTreeItem::~GuiTreeItem()
{
    // Child items out of view have no widget parent: they are ours.
    const CoreVector<GuiTreeItem*> children = m_children_items;
    // The list is emptied and the children are cut loose before they are deleted, so no child can
    // reach back into a half-destroyed parent. Totals of the ancestors are not lowered here;
    // remove_child() does that before an item goes.
    m_children_items.remove_all();
    for (GuiTreeItem* child : children) {
        if (child->is_destroyed()) continue;
        child->m_parent_item = nullptr;
        delete child;
    }
}

void GuiTreeItem::make_router()
{
    // The router is made on first use, so items that never come into view cost none. show(),
    // enable(), disable() and make_visible() call this first, and later calls return here.
    if (get_widget()) return;
    Fl_Group* saved = Fl_Group::current();
    // FLTK adds a new widget to the current group. Clearing it keeps the router out of whatever
    // group happens to be open, and the saved one is put back at the end.
    Fl_Group::current(nullptr);
    GuiBoxRouter* router = new GuiBoxRouter(*this);  // owned by the group from here
    set_router_widget(router);
    // A column widget made earlier made the group: the router goes first in it.
    Fl_Group* group = get_group();
    // Fl_Group::find() returns children() for a widget that is not in the group. At index 0 the
    // router is drawn before the column widgets and so lies beneath them.
    if (group->find(router) == group->children()) group->insert(*router, 0);
    Fl_Group::current(saved);
}

void GuiTreeItem::show()
{
    make_router();
    GuiWidget::show();
}

void GuiTreeItem::enable()
{
    make_router();
    GuiWidget::enable();
}

void GuiTreeItem::disable()
{
    make_router();
    GuiWidget::disable();
}

void GuiTreeItem::apply_clipping()
{
    if (get_widget()) GuiWidget::apply_clipping();
}

void GuiTreeItem::init_colors()
{
    const GuiColorScheme& scheme = get_color_scheme();
    // Goes through the setter because that also derives the greyed colour for a tree without
    // focus.
    set_background_selected_color(scheme.get_color(S::GROUP_NORMAL, S::ROLE_SELECTION));
    m_text_selected = scheme.get_color(S::GROUP_NORMAL, S::ROLE_SELECTED_TEXT);
    m_bg_highlight = scheme.get_color(S::GROUP_NORMAL, S::ROLE_TEXT);
    m_text = scheme.get_color(S::GROUP_NORMAL, S::ROLE_FIELD_TEXT);
}

bool GuiTreeItem::text_starts_with(const char&) { return false; }

unsigned GuiTreeItem::get_rank() const
{
    // Counts the ancestors below the root: a top-level item has rank 0, its child rank 1. The
    // indent in make_visible() is built on this.
    unsigned rank = 0;
    for (const GuiTreeItem* p = m_parent_item; p && p->m_parent_item; p = p->m_parent_item) ++rank;
    return rank;
}

unsigned GuiTreeItem::get_global_index() const
{
    // The root gives -1, which the cast below turns back into a signed value so that its first
    // child gets row 0. If A is open with two children (total 3) and B follows it, B is at -1 + 1
    // + 3 = 3. The number is a row on screen only when the ancestors are expanded.
    if (!m_parent_item) return static_cast<unsigned>(-1);
    long long index = static_cast<int>(m_parent_item->get_global_index()) + 1;
    for (const GuiTreeItem* sibling : m_parent_item->m_children_items) {
        if (sibling == this) break;
        index += sibling->m_total;
    }
    return static_cast<unsigned>(index);
}

unsigned GuiTreeItem::get_list_index() const
{
    if (!m_parent_item) return static_cast<unsigned>(-1);
    return m_parent_item->m_children_items.find(const_cast<GuiTreeItem*>(this));
}

int GuiTreeItem::compute_total() const
{
    // Looks one level down and trusts the children's own totals. An open item with children of
    // totals 1 and 3 takes 1 + 1 + 3 = 5 rows; a collapsed one takes 1 and a hidden one 0.
    if (!m_displayed) return 0;
    int total = 1;
    if (m_expanded) {
        for (const GuiTreeItem* child : m_children_items) total += child->m_total;
    }
    return total;
}

void GuiTreeItem::propagate(const int& delta)
{
    if (delta == 0) return;
    // Starts at the parent, so the caller has already changed its own m_total. Stopping at a
    // closed ancestor loses nothing: when it opens, compute_total() picks up the children's
    // current totals.
    for (GuiTreeItem* p = m_parent_item; p; p = p->m_parent_item) {
        // A collapsed or hidden ancestor keeps its own total.
        if (!p->m_expanded || !p->m_displayed) return;
        p->m_total += delta;
    }
}

void GuiTreeItem::set_total(const int& total)
{
    const int delta = total - m_total;
    m_total = total;
    propagate(delta);
}

void GuiTreeItem::display(const bool& displayed)
{
    if (displayed == m_displayed) return;
    m_displayed = displayed;
    // Updates the totals but not the layout, so the rows on screen follow at the next
    // gather_visibles().
    set_total(compute_total());
}

void GuiTreeItem::set_selectable(const bool& selectable)
{
    m_selectable = selectable;
    if (!selectable && m_selected) deselect();
}

void GuiTreeItem::expand()
{
    if (!m_expandable || m_expanded) return;
    m_expanded = true;
    // The total comes first because expand_step() lays the rows out again and reads it.
    set_total(compute_total());
    m_tree->expand_step(this);
}

void GuiTreeItem::collapse()
{
    if (!m_expanded) return;
    m_expanded = false;
    set_total(m_displayed ? 1 : 0);
    m_tree->collapse_step(this);
}

void GuiTreeItem::activate(const bool& show)
{
    if (show) m_tree->show_item(this);
    m_tree->activate_step(this);
}

bool GuiTreeItem::is_descendant_of(const GuiTreeItem* item) const
{
    // An item counts as its own descendant. set_parent_item() relies on this to refuse a move
    // under the item itself.
    for (const GuiTreeItem* p = this; p; p = p->m_parent_item) {
        if (p == item) return true;
    }
    return false;
}

void GuiTreeItem::gather_visibles(CoreVector<GuiTreeItem*>& rows, const int& max, int& count, int& skip)
{
    if (!m_displayed) return;
    // The root passes through without using up a skip or adding a row. `count` and `skip` are
    // shared by the whole walk, so one pass finds the first row and stops after `max`.
    if (m_parent_item) {
        if (skip > 0) {
            --skip;
        } else {
            rows.add(this);
            ++count;
        }
    }
    if (!m_expanded) return;
    for (GuiTreeItem* child : m_children_items) {
        if (count >= max) return;
        // With skip 4 and children of totals 3 and 5, the first is jumped over and leaves skip 1;
        // the second is entered and uses that 1 for its own row. A hidden child has total 0 and
        // always takes the other branch, so it adds no row.
        if (skip < child->m_total) {
            child->gather_visibles(rows, max, count, skip);
        } else {
            skip -= child->m_total;  // the whole subtree lies above the view
        }
    }
}

void GuiTreeItem::make_visible(const unsigned& row, const int& x, const int& y, const int& w, const int& h)
{
    make_router();
    prepare_row();
    if (get_parent() != m_tree) set_parent(m_tree);
    m_row_index = row;
    // Counts from the top of the tree, not of the view, so an item keeps its shade while the tree
    // scrolls.
    m_shaded = m_tree->m_shaded_entries && ((m_tree->m_offset + static_cast<int>(row)) % 2 == 0);
    GuiWidget::set_size(x, y, w, h);
    const int rank = static_cast<int>(get_rank());
    // Each level moves content by 16 pixels, with another 16 left for the triangle. At rank 2 the
    // triangle sits 32 pixels into the connector column and the column's widget starts at 48.
    m_indent = 16 * rank + 16;
    int before = 0;
    const unsigned connector = m_tree->m_connector_column;
    for (unsigned i = 0; i < connector && i < m_tree->m_columns.size(); ++i) {
        const int width = m_tree->m_columns[i].width;
        // A width of -1 stands for the default column width.
        before += width == -1 ? m_tree->m_default_column_width : width;
    }
    m_expander_x = x + 16 * rank + before;
    transform(x, y, h);
    if (!is_shown()) show();
}

void GuiTreeItem::transform(const int& x, const int& y, const int& h)
{
    int left = x;
    const unsigned count = m_widgets.get_count();
    for (unsigned i = 0; i < count; ++i) {
        // Widgets beyond the defined columns share the row evenly: without columns, three widgets
        // in a row of 300 get 100 each. A null widget keeps its column empty, since `left` moves
        // on all the same.
        const int width = i < m_tree->m_columns.size() ? m_tree->m_columns[i].width
                                                       : (count ? get_width() / static_cast<int>(count) : 0);
        GuiWidget* widget = m_widgets[i];
        if (widget) {
            if (i == m_tree->m_connector_column) {
                widget->resize(left + m_indent, y, width - m_indent, h);
            } else {
                widget->resize(left, y, width, h);
            }
        }
        left += width;
    }
}

void GuiTreeItem::register_widget(GuiWidget* widget)
{
    // Null is accepted, as add_widget() and its siblings may store it for an empty column. Drags
    // and releases on a column widget are passed on to process_event(), as if they had happened on
    // the row.
    if (!widget) return;
    connect(*widget, GuiEvents::s_widget_focus_in, &GuiTreeItem::on_widget_focus_in, nullptr);
    connect(*widget, GuiEvents::s_widget_focus_out, &GuiTreeItem::on_widget_focus_out, nullptr);
    connect(*widget, GuiEvents::s_widget_focus_loose, &GuiTreeItem::on_widget_focus_loose, nullptr);
    connect(*widget, GuiEvents::s_mouse_drag, &GuiTreeItem::on_widget_mouse, nullptr);
    connect(*widget, GuiEvents::s_mouse_up, &GuiTreeItem::on_widget_mouse, nullptr);
}

void GuiTreeItem::on_widget_focus_in(GuiWidget&, const CoreString&, void*)
{
    // Set before the tree takes the focus, so is_active() stays true while the focus moves between
    // the tree and a widget inside a row.
    m_tree->m_child_focus = true;
    if (!m_tree->has_focus()) m_tree->set_focus();
}

void GuiTreeItem::on_widget_focus_out(GuiWidget&, const CoreString&, void*)
{
    m_tree->m_child_focus = false;
    m_tree->redraw();
}

void GuiTreeItem::on_widget_mouse(GuiWidget&, const CoreString& event, void*) { process_event(event); }

GuiWidget* GuiTreeItem::add_widget(GuiWidget* widget)
{
    m_widgets.add(widget);
    register_widget(widget);
    return widget;
}

GuiWidget* GuiTreeItem::insert_widget(GuiWidget* widget, const unsigned& position)
{
    if (position >= m_widgets.get_count()) return add_widget(widget);
    m_widgets.insert(widget, position);
    register_widget(widget);
    return widget;
}

GuiWidget* GuiTreeItem::set_widget(GuiWidget* widget, const unsigned& position)
{
    if (position >= m_widgets.get_count()) return add_widget(widget);
    m_widgets[position] = widget;
    register_widget(widget);
    return widget;
}

void GuiTreeItem::remove_widget(const unsigned& position)
{
    if (position < m_widgets.get_count()) m_widgets.remove(position);
}

void GuiTreeItem::set_background_selected_color(const int& r, const int& g, const int& b)
{
    set_background_selected_color(RUzuzVec3<unsigned char>(low_byte(r), low_byte(g), low_byte(b)));
}

void GuiTreeItem::set_background_selected_color(const RUzuzVec3<unsigned char>& c)
{
    m_bg_selected = c;
    // Items take the scheme's colour one after the other: the last one's
    // greyed form is kept (GUI thread only).
    static RUzuzVec3<unsigned char> s_last_in, s_last_out;
    static bool s_has_last = false;
    // s_has_last guards the first call, when the cached pair holds no result yet and a colour
    // could match it by chance.
    if (s_has_last && c == s_last_in) {
        m_bg_selected_no_focus = s_last_out;
        return;
    }
    const float rgb[3] = {c.x / 255.0f, c.y / 255.0f, c.z / 255.0f};
    float h = 0, s = 0, l = 0;
    ruzuz_rgb_to_hsl(rgb, h, s, l);
    // Saturation 0 keeps the lightness and drops the hue. Pure red (255, 0, 0) has lightness 0.5,
    // so it becomes grey at 127 after the cast cuts off 127.5.
    const float hsl[3] = {h, 0.0f, l};
    float r = 0, g = 0, b = 0;
    ruzuz_hsl_to_rgb(hsl, r, g, b);
    auto to_byte = [](const float& v) {
        const int i = static_cast<int>(v * 255.0f);
        return static_cast<unsigned char>(i < 0 ? 0 : (i > 255 ? 255 : i));
    };
    m_bg_selected_no_focus = RUzuzVec3<unsigned char>(to_byte(r), to_byte(g), to_byte(b));
    s_last_in = c;
    s_last_out = m_bg_selected_no_focus;
    s_has_last = true;
}

void GuiTreeItem::set_text_selected_color(const int& r, const int& g, const int& b)
{
    m_text_selected = RUzuzVec3<unsigned char>(low_byte(r), low_byte(g), low_byte(b));
}

void GuiTreeItem::set_background_highlight_color(const int& r, const int& g, const int& b)
{
    m_bg_highlight = RUzuzVec3<unsigned char>(low_byte(r), low_byte(g), low_byte(b));
}

void GuiTreeItem::set_text_color(const int& r, const int& g, const int& b)
{
    m_text = RUzuzVec3<unsigned char>(low_byte(r), low_byte(g), low_byte(b));
}

void GuiTreeItem::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    RUzuzVec3<unsigned char> fill = get_color(S::GROUP_NORMAL, S::ROLE_BASE);
    if (m_shaded) fill = gui_shade_color(fill);
    dc.draw_rectf(get_x(), get_y(), get_width(), get_height(), fill.x, fill.y, fill.z);
    if (m_expandable) {
        const GuiIcon& icon =
            m_expanded ? GuiResource::down_triangle_text_iconrc() : GuiResource::right_triangle_text_iconrc();
        if (const GuiImage* image = icon.get_image(ImageIcon::IMAGE_ICON_SIZE_16)) image->draw(m_expander_x, get_y());
    }
}

int GuiTreeItem::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_mouse_down) {
        const int lh = m_tree->m_line_height;
        // Tested before the double click, so two quick clicks on the triangle toggle it twice and
        // do not activate the item. The hit area is a square of one line height at the x that
        // make_visible() worked out.
        if (m_expandable && Gui::is_mouse_over_region(this, m_expander_x, get_y(), lh, lh)) {
            if (m_expanded) {
                collapse();
            } else {
                expand();
            }
            return 1;
        }
        if (Gui::is_double_click()) {
            m_tree->activate_step(this);
            return 1;
        }
    }
    return GuiWidget::process_event(event);
}

// ---- Selection of an item ------------------------------------------------------------------------------------------

void GuiTreeItem::select(const bool& show)
{
    GuiTree& tree = *m_tree;
    const bool ctrl = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL);
    const bool shift = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT);
    if (tree.m_multi_selection_enabled) {
        // Ctrl alone toggles this item and leaves the others. The flag is cleared before
        // deselect_item() is told, the same order as in deselect().
        if (ctrl && !shift) {
            if (!m_selected) {
                add_to_selection();
                tree.redraw();
            } else {
                m_selected = false;
                tree.deselect_item(this);
                if (m_preselected) tree.clear_preselection();
            }
            return;
        }
        // The range runs from the item selected last to this one. With nothing selected there is
        // no start, so Shift falls through to a plain select.
        if (shift && tree.m_selection.get_count() > 0) {
            GuiTreeItem* last = tree.m_selection[tree.m_selection.get_count() - 1];
            tree.add_range_to_selection(last, this);
            if (ctrl) tree.redraw();
            return;
        }
        if (show) tree.show_item(this);
        tree.select_item(this);
        return;
    }
    if (show) tree.show_item(this);
    if (m_selected) return;
    tree.select_item(this);
}

void GuiTreeItem::add_to_selection()
{
    // Refusing an item that is already selected keeps it in the tree's selection once.
    if (m_selected || !m_selectable) return;
    m_selected = true;
    m_preselected = false;
    m_tree->add_item_to_selection(this);
}

void GuiTreeItem::add_to_preselection()
{
    if (!m_selectable) return;
    m_preselected = true;
    m_tree->add_item_to_preselection(this);
}

void GuiTreeItem::preselect() { m_tree->preselect_item(this); }

void GuiTreeItem::deselect()
{
    if (m_selected) {
        m_selected = false;
        m_tree->deselect_item(this);
    }
    if (m_preselected) m_tree->clear_preselection();
}

void GuiTreeItem::select_children(const bool& keep)
{
    if (!keep) m_tree->deselect_all(false);
    // One level is selected completely before the next is entered, so A with child a1, followed by
    // B, gives the order A, B, a1. The recursion passes true, since clearing again would drop the
    // levels already picked.
    for (GuiTreeItem* child : m_children_items) {
        if (child->m_selectable && !child->m_selected) {
            child->m_selected = true;
            child->m_preselected = false;
            m_tree->add_item_to_selection(child);
        }
    }
    for (GuiTreeItem* child : m_children_items) {
        if (child->m_expanded) child->select_children(true);
    }
}

// ---- Structure -------------------------------------------------------------------------------------------------------

bool GuiTreeItem::set_parent_item(GuiTreeItem* parent)
{
    if (parent == m_parent_item) return true;
    // Refuses a parent inside this item's own subtree, which would close a loop that the walks up
    // and down the tree never leave.
    if (parent && parent->is_descendant_of(this)) return false;
    if (m_parent_item) {
        // Takes the rows off the old ancestors while m_parent_item still points at them.
        propagate(-m_total);
        m_parent_item->m_children_items.remove_item(this);
    }
    m_parent_item = parent;
    if (!parent) {
        m_total = 0;  // detached: no rows
        return true;
    }
    m_tree = parent->m_tree;
    parent->m_children_items.add(this);
    // Worked out afresh because a detached item carries 0, whatever it holds.
    m_total = compute_total();
    propagate(m_total);
    return true;
}

void GuiTreeItem::move_after(GuiTreeItem& target)
{
    if (&target == this || target.m_parent_item == this) return;
    // Moving after the root means becoming its first child, as the root has no siblings.
    GuiTreeItem* parent = target.m_parent_item ? target.m_parent_item : &target;  // the root has no parent
    if (!set_parent_item(parent)) return;
    CoreVector<GuiTreeItem*>& siblings = parent->m_children_items;
    siblings.remove_item(this);
    if (&target == parent) {
        siblings.insert(this, 0);
    } else {
        // Looked up after this item has left the list, since removal shifts the places behind it.
        // Moving A after C in A, B, C leaves B, C, finds C at 1 and inserts at 2, giving B, C, A.
        const unsigned at = siblings.find(&target);
        siblings.insert(this, at == CoreVector<GuiTreeItem*>::npos ? siblings.get_count() : at + 1);
    }
    m_tree->gather_visibles();
    m_tree->redraw();
}

void GuiTreeItem::destroy_child(GuiTreeItem* child)
{
    // Expects the child to be out of m_children_items and out of the totals already. The tree
    // drops its pointers into the subtree first; the child's own flags survive that, so its
    // deselection can still be reported below.
    m_tree->forget_subtree(child);
    if (child->m_selected) {
        child->m_selected = false;
        m_tree->deselect_item(child);
    }
    if (child->m_preselected) m_tree->clear_preselection();
    child->m_parent_item = nullptr;
    child->destroy();
}

void GuiTreeItem::collapse_if_childless()
{
    // The root is left open, since collapsing it would hide the top level from gather_visibles().
    // For other items the total falls back to the single row they take themselves.
    if (m_expanded && m_children_items.get_count() == 0 && m_parent_item) {
        m_expanded = false;
        set_total(m_displayed ? 1 : 0);
        m_tree->collapse_step(this);
    }
}

void GuiTreeItem::remove_child(const unsigned& index)
{
    if (index >= m_children_items.get_count()) return;
    GuiTreeItem* child = m_children_items[index];
    m_children_items.remove(index);
    // A closed or hidden item does not count its children, so its total stays as it is.
    if (m_expanded && m_displayed) set_total(compute_total());
    destroy_child(child);
    collapse_if_childless();
}

void GuiTreeItem::remove_child(GuiTreeItem* child)
{
    const unsigned index = m_children_items.find(child);
    if (index == CoreVector<GuiTreeItem*>::npos) return;
    remove_child(index);
}

void GuiTreeItem::destroy_children(const std::vector<bool>& removed)
{
    // Takes the whole view apart first; m_visible_rows then stays empty until the rows are
    // gathered again.
    for (GuiTreeItem* row : m_tree->m_visible_rows) take_out_of_view(row);
    m_tree->m_visible_rows.remove_all();
    CoreVector<GuiTreeItem*> kept;
    CoreVector<GuiTreeItem*> gone;
    for (unsigned i = 0; i < m_children_items.get_count(); ++i) {
        (i < removed.size() && removed[i] ? gone : kept).add(m_children_items[i]);
    }
    // The shortened list and the new total are in place before the first child is destroyed, so
    // code called on deselection finds no leaving child in the list.
    m_children_items = kept;
    if (m_expanded && m_displayed) set_total(compute_total());
    for (GuiTreeItem* child : gone) destroy_child(child);
}

void GuiTreeItem::remove_children(const CoreArray<unsigned>& indices)
{
    // Marking by original position makes the order of the indices irrelevant: 2, 0, 2 on four
    // children marks the first and third and keeps the other two. Indices past the end are
    // ignored.
    std::vector<bool> removed(m_children_items.get_count(), false);
    bool any = false;
    for (const unsigned& index : indices) {
        if (index < removed.size()) removed[index] = any = true;  // a repeated index removes once
    }
    if (!any) return;
    destroy_children(removed);
    collapse_if_childless();
}

void GuiTreeItem::remove_children(const CoreArray<GuiTreeItem*>& children)
{
    CoreVector<unsigned> found;
    for (GuiTreeItem* const& child : children) {
        // Items that are not children of this one are passed over.
        const unsigned index = m_children_items.find(child);
        if (index != CoreVector<GuiTreeItem*>::npos) found.add(index);
    }
    CoreArray<unsigned> indices;
    indices.copy_from(found.get_data(), found.get_count());
    remove_children(indices);
}

void GuiTreeItem::remove_children(const bool& recursive)
{
    if (m_children_items.get_count() == 0) return;
    if (recursive) {
        // Going down first sends selected items on deeper levels through deselect_item() as well.
        // Without it forget_subtree() clears their flags silently.
        for (GuiTreeItem* child : m_children_items) child->remove_children(true);
    }
    destroy_children(std::vector<bool>(m_children_items.get_count(), true));
    collapse_if_childless();
}

void GuiTreeItem::reorder_children(const CoreArray<GuiTreeItem*>& children)
{
    // Takes the new list as it is, without touching totals or parent links. It must hold exactly
    // the present children, or the counts and the rows no longer agree.
    m_children_items.remove_all();
    for (GuiTreeItem* const& child : children) m_children_items.add(child);
}

void GuiTreeItem::reorder_children(const CoreList<GuiTreeItem*>& children)
{
    m_children_items.remove_all();
    for (GuiTreeItem* const& child : children) m_children_items.add(child);
}

void GuiTreeItem::reorder_children(const CoreVector<GuiTreeItem*>& children) { m_children_items = children; }

// ---- GuiTreeDragBar ------------------------------------------------------------------------------------------------

void GuiTreeDragBar::draw(GuiDc& dc)
{
    const RUzuzVec3<unsigned char>& c = get_color(S::GROUP_NORMAL, S::ROLE_SELECTION);
    dc.draw_rectf(get_x(), get_y(), get_width(), get_height(), c.x, c.y, c.z);
}

// ---- GuiTree: life ---------------------------------------------------------------------------------------------------

GuiTree::GuiTree(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h)
{
    const RUzuzVec3<unsigned char>& base = get_color(S::GROUP_NORMAL, S::ROLE_BASE);
    m_background = RUzuzVec3<int>(base.x, base.y, base.z);
    m_inner[0] = x + 1;
    m_inner[1] = y + 1;
    m_inner[2] = w - 2;
    m_inner[3] = h - 2;
    // Reads m_inner, so the inner rectangle is set first. It starts one pixel inside the widget to
    // leave room for the border.
    build_parts();
    set_focus_receiver(true);
    set_show_children(false);
}

void GuiTree::build_parts()
{
    m_scrollbar = new GuiScrollbar(*this, m_inner[0] + m_inner[2] - 14, m_inner[1], 14, m_inner[3]);
    m_scrollbar->set_orientation(GuiScrollbar::ORIENTATION_VERTICAL);
    m_scrollbar->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_scrollbar->set_range(1);
    m_scrollbar->hide();
    connect(*m_scrollbar, GuiEvents::s_scrollbar_value_changed, &GuiTree::on_vscroll, nullptr);
    m_dragging = false;
    m_drag_source = nullptr;
    m_drag_source_row = -1;
    m_drag_over_item = nullptr;
    m_last_event_item = nullptr;
    m_drag_bar = new GuiTreeDragBar(*this, m_inner[0], m_inner[1], get_width() / 2, 2);
    m_drag_bar->hide();
    // Made here and not in the constructor alone, because remove_all() destroys the old root and
    // needs a fresh set of parts.
    m_root = new GuiTreeItem(*this);
    m_root->set_expandable(true);
}

GuiTree::~GuiTree()
{
    // A refresh may still be waiting, and its timer holds a bare pointer to this tree.
    get_application().remove_timer(&GuiTree::timed_refresh, this);
    // Rows in view are widget children of the tree. Without that parent they are freed through the
    // root alone.
    for (GuiTreeItem* row : m_visible_rows) take_out_of_view(row);
    m_visible_rows.remove_all();
    m_selection.remove_all();
    m_preselection.remove_all();
    m_highlighted.remove_all();
    if (m_root && !m_root->is_destroyed()) delete m_root;
    m_root = nullptr;
}

void GuiTree::remove_all()
{
    // Rows leave the widget tree before clear_all_children() so that they go with the root, and
    // the lists are emptied before the items they point to are destroyed.
    for (GuiTreeItem* row : m_visible_rows) take_out_of_view(row);
    m_visible_rows.remove_all();
    m_selection.remove_all();
    m_preselection.remove_all();
    m_highlighted.remove_all();
    clear_all_children();
    m_columns.clear();
    m_root->destroy();
    m_offset = 0;
    build_parts();
}

void GuiTree::forget_subtree(GuiTreeItem* item)
{
    // The lambda receives itself as `self` to recurse. The selection holds an item once, but
    // add_to_preselection() adds without asking, so those entries are removed until none is left.
    auto forget = [this](GuiTreeItem* it, auto& self) -> void {
        m_selection.remove_item(it);
        while (m_preselection.remove_item(it)) {
        }
        while (m_highlighted.remove_item(it)) {
        }
        const unsigned row = m_visible_rows.find(it);
        if (row != CoreVector<GuiTreeItem*>::npos) m_visible_rows.remove(row);
        take_out_of_view(it);
        if (m_last_event_item == it) m_last_event_item = nullptr;
        if (m_drag_over_item == it) m_drag_over_item = nullptr;
        if (m_drag_source == it) {
            m_drag_source = nullptr;
            m_drag_source_row = -1;
        }
        for (GuiTreeItem* child : it->m_children_items) self(child, self);
    };
    // The subtree's own flags stay: the caller deselects the top item
    // through the deselect step; the others leave silently.
    auto clear_flags = [](GuiTreeItem* it, auto& self) -> void {
        for (GuiTreeItem* child : it->m_children_items) {
            child->m_selected = child->m_preselected = child->m_highlighted = false;
            self(child, self);
        }
    };
    forget(item, forget);
    clear_flags(item, clear_flags);
}

// ---- GuiTree: layout -------------------------------------------------------------------------------------------------

void GuiTree::show()
{
    // A closed root has a total of 1, which leaves no rows to lay out, so it is opened before the
    // rows are gathered.
    m_root->m_expandable = true;
    if (!m_root->m_expanded) {
        m_root->m_expanded = true;
        m_root->set_total(m_root->compute_total());
    }
    gather_visibles();
    GuiWidget::show();
}

void GuiTree::resize(const int& x, const int& y, const int& w, const int& h)
{
    // Compared before the base class takes the new values, when the old ones can still be read.
    const bool changed = x != get_x() || y != get_y() || w != get_width() || h != get_height();
    m_inner[0] = x + 1;
    m_inner[1] = y + 1;
    m_inner[2] = w - 2;
    m_inner[3] = h - 2;
    GuiWidget::resize(x, y, w, h);
    if (changed) gather_visibles();
}

void GuiTree::set_size(const int& x, const int& y, const int& w, const int& h)
{
    m_inner[0] = x + 1;
    m_inner[1] = y + 1;
    m_inner[2] = w - 2;
    m_inner[3] = h - 2;
    GuiWidget::set_size(x, y, w, h);
}

void GuiTree::get_inner_rect(int& x, int& y, int& w, int& h) const
{
    x = m_inner[0];
    y = m_inner[1];
    w = m_inner[2];
    h = m_inner[3];
}

// Depends on whether the bar is shown, so gather_visibles() asks for it after settling that.
int GuiTree::row_width() const { return m_inner[2] - (m_scrollbar->is_shown() ? m_scrollbar->get_width() : 0); }

void GuiTree::gather_visibles()
{
    ++m_rebuild_count;
    // Rows that stay in view are laid out again in place; only those that
    // leave are taken out (showing and hiding widgets asks the X server
    // where the pointer is).
    const CoreVector<GuiTreeItem*> previous = m_visible_rows;
    m_visible_rows.remove_all();
    auto take_out_leaving = [&] {
        for (GuiTreeItem* row : previous) {
            if (!row->m_in_view) take_out_of_view(row);
        }
    };
    // Clears the mark on the old rows; those in the new set get it back below, and those still
    // without it are taken out.
    for (GuiTreeItem* row : previous) row->m_in_view = false;
    if (m_inner[3] < 0) {
        take_out_leaving();
        return;
    }
    const int lh = m_line_height;
    // Whole rows that fit. One more is gathered for the strip at the bottom: with height 100 and
    // lines of 16, six fit and up to seven are placed.
    const int fit = m_inner[3] / lh;
    // The root counts itself in its total but takes no row.
    const int rows = m_root->m_total - 1;
    if (static_cast<long long>(m_inner[3]) < static_cast<long long>(rows) * lh) {
        if (!m_scrollbar->is_shown()) m_scrollbar->show();
        // Muted so that the change does not come back through on_vscroll() and start another
        // layout.
        m_scrollbar->set_mute(true);
        m_scrollbar->set_range(static_cast<unsigned>(static_cast<long long>(m_root->m_total) * lh));
        m_scrollbar->set_mute(false);
    } else {
        // When everything fits there is nothing to scroll, so both the row offset and the bar
        // return to the top.
        m_offset = 0;
        m_scrollbar->set_mute(true);
        m_scrollbar->set_offset(0);
        m_scrollbar->set_mute(false);
        if (m_scrollbar->is_shown()) m_scrollbar->hide();
    }
    int count = 0;
    int skip = m_offset;
    m_root->gather_visibles(m_visible_rows, fit + 1, count, skip);
    for (GuiTreeItem* row : m_visible_rows) row->m_in_view = true;
    take_out_leaving();
    // The width is read after the bar has been shown or hidden, so rows do not run beneath it.
    const int w = row_width();
    for (unsigned e = 0; e < m_visible_rows.get_count(); ++e) {
        m_visible_rows[e]->make_visible(e, m_inner[0], m_inner[1] + static_cast<int>(e) * lh, w, lh);
    }
}

void GuiTree::refresh()
{
    // The first call only arms the timer, so single calls are put off. A further call while it is
    // waiting lays the tree out at once, and the timer still fires later.
    if (m_refresh_pending) {
        gather_visibles();
        redraw();
        return;
    }
    m_refresh_pending = true;
    get_application().add_timer(10, &GuiTree::timed_refresh, this, true);
}

void GuiTree::timed_refresh(void* data)
{
    GuiTree* tree = static_cast<GuiTree*>(data);
    tree->m_refresh_pending = false;
    if (tree->is_destroyed()) return;
    tree->gather_visibles();
    tree->redraw();
}

void GuiTree::on_vscroll(GuiWidget&, const CoreString&, void*)
{
    // Rounds to the nearest row: 40 pixels at a line height of 16 is 2.5 and gives row 3.
    m_offset = static_cast<int>(m_scrollbar->get_offset() / double(m_line_height) + 0.5);
    gather_visibles();
    redraw();
}

void GuiTree::scroll_to_pixels(const long long& pixels)
{
    // The bar's track is often shorter than its range, so its value cannot
    // hold every row: the tree keeps the row asked for and moves the bar
    // silently.
    const long long range = static_cast<long long>(m_root->m_total) * m_line_height;
    // The furthest scroll leaves one bar height of the range in view. With a total of 21, lines of
    // 16 and a bar of 100, that is 336 - 100 = 236; a request for row 18, at 288, is cut to 236
    // and becomes row 15.
    const long long most = std::max<long long>(0, range - m_scrollbar->get_height());
    const long long px = std::clamp<long long>(pixels, 0, most);
    m_scrollbar->set_mute(true);
    m_scrollbar->set_offset(static_cast<int>(px));
    m_scrollbar->set_mute(false);
    if (!m_scrollbar->is_shown()) return;  // everything fits: nothing scrolls
    m_offset = static_cast<int>((px + m_line_height / 2) / m_line_height);
    gather_visibles();
    redraw();
}

void GuiTree::set_offset(const int& row) { scroll_to_pixels(static_cast<long long>(row) * m_line_height); }

void GuiTree::show_item(GuiTreeItem* item)
{
    if (!item || item == m_root || item->m_tree != this) return;
    for (GuiTreeItem* p = item->m_parent_item; p; p = p->m_parent_item) {
        if (p == m_root) {
            if (!p->m_expanded) {
                // The root opens as show() opens it, without showing the tree.
                p->m_expanded = true;
                p->set_total(p->compute_total());
                gather_visibles();
            }
        } else if (!p->m_expanded) {
            // expand() refuses an item that is not expandable, so an ancestor with children is
            // made so first.
            p->m_expandable = p->m_expandable || p->m_children_items.get_count() > 0;
            p->expand();
        }
    }
    // Asked for after the ancestors are open, since their expansion changes the row numbers.
    const unsigned row = item->get_global_index();
    if (row < static_cast<unsigned>(m_offset)) scroll_to_pixels(static_cast<long long>(row) * m_line_height);
    // The last gathered row may be cut off, so the one before it is the last taken as fully seen.
    // With offset 0 and seven rows placed that is 5, and row 6 with six lines fitting scrolls to 6
    // - 6 + 2 = 2. If all rows fit, scroll_to_pixels() leaves the offset alone.
    const unsigned last = static_cast<unsigned>(m_offset + static_cast<int>(m_visible_rows.get_count()) - 2);
    if (row > last) {
        scroll_to_pixels(static_cast<long long>(m_line_height) *
                         (static_cast<long long>(row) - m_inner[3] / m_line_height + 2));
    }
}

void GuiTree::set_line_height(const int& height)
{
    // gather_visibles() divides by this height, so zero and negative values are refused.
    if (height > 0) m_line_height = height;
}

void GuiTree::set_icon_size(ImageIcon::ImageIconSize size)
{
    const int pixels = ImageIcon::get_image_icon_int_size(size);
    if (pixels <= 0) return;  // an unknown class would make rows of no height
    m_icon_size = size;
    m_line_height = pixels;
}

void GuiTree::set_border_style(const BorderStyle& style)
{
    if (style == m_border_style) return;
    m_border_style = style;
    if (style < 0 || style > BORDER_STYLE_NONE) return;
    const int inset = style == BORDER_STYLE_NONE ? 0 : 1;
    m_inner[0] = get_x() + inset;
    m_inner[1] = get_y() + inset;
    m_inner[2] = get_width() - 2 * inset;
    m_inner[3] = get_height() - 2 * inset;
    refresh();
}

void GuiTree::set_shaded_entries(const bool& shaded)
{
    if (shaded == m_shaded_entries) return;
    m_shaded_entries = shaded;
    gather_visibles();
    redraw();
}

bool GuiTree::is_active() const { return has_focus() || m_child_focus; }

GuiTreeItem* GuiTree::get_first_item() const
{
    return m_root->m_children_items.get_count() ? m_root->m_children_items[0] : nullptr;
}

GuiTreeItem* GuiTree::get_last_item(const bool& visible) const
{
    if (m_root->m_children_items.get_count() == 0) return nullptr;
    GuiTreeItem* item = m_root->m_children_items[m_root->m_children_items.get_count() - 1];
    // Follows the last child down. With `visible` set it stops at a collapsed item, whose children
    // have no rows.
    while (item->m_children_items.get_count() > 0 && (!visible || item->m_expanded)) {
        item = item->m_children_items[item->m_children_items.get_count() - 1];
    }
    return item;
}

// ---- Columns ---------------------------------------------------------------------------------------------------------

unsigned GuiTree::add_column(const CoreString& name, const int& width)
{
    m_columns.push_back(Column{name, width});
    return static_cast<unsigned>(m_columns.size() - 1);
}

unsigned GuiTree::insert_column(const CoreString& name, const int& width, const unsigned& index)
{
    // A position past the end appends, and the index returned is then the one really used.
    if (index >= m_columns.size()) return add_column(name, width);
    m_columns.insert(m_columns.begin() + index, Column{name, width});
    return index;
}

void GuiTree::remove_column(const unsigned& index)
{
    if (index < m_columns.size()) m_columns.erase(m_columns.begin() + index);
}

int GuiTree::get_column_width(const unsigned& index) const
{
    return index < m_columns.size() ? m_columns[index].width : -1;
}

void GuiTree::set_connector_column(const unsigned& index)
{
    // Clamped to the columns that exist now, so they are added before this is called; with no
    // columns the result is 0.
    m_connector_column = m_columns.empty() ? 0 : std::min<unsigned>(index, static_cast<unsigned>(m_columns.size() - 1));
}

// ---- Steps of the item operations --------------------------------------------------------------------------------

void GuiTree::expand_step(GuiTreeItem* item)
{
    // Stored before the event is raised, so a listener can tell which item it concerns. The
    // virtual-style order is event, then hook, then layout, so rows changed by either are already
    // counted.
    m_last_event_item = item;
    raise_event(GuiEvents::s_tree_item_expand);
    on_item_expand(item);
    gather_visibles();
    redraw();
}

void GuiTree::collapse_step(GuiTreeItem* item)
{
    m_last_event_item = item;
    raise_event(GuiEvents::s_tree_item_collapse);
    on_item_collapse(item);
    gather_visibles();
    // Clamps the bar to the shorter range; a shown bar reports its value again.
    m_scrollbar->set_value(m_scrollbar->get_value());
    redraw();
}

void GuiTree::activate_step(GuiTreeItem* item)
{
    m_last_event_item = item;
    raise_event(GuiEvents::s_tree_item_activate);
    on_item_activate(item);
    redraw();
}

void GuiTree::rename_item(GuiTreeItem* item)
{
    m_last_event_item = item;
    raise_event(GuiEvents::s_tree_item_rename);
    on_item_rename(item);
    redraw();
}

// ---- Drawing ---------------------------------------------------------------------------------------------------------

void GuiTree::draw(GuiDc& base_dc)
{
    GuiWidget::draw(base_dc);
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const RUzuzVec3<unsigned char>& base = get_color(S::GROUP_NORMAL, S::ROLE_BASE);
    base_dc.draw_rectf(x, y, w, h, base.x, base.y, base.z);
    const RUzuzVec3<unsigned char>& border = get_color(S::GROUP_NORMAL, S::ROLE_BORDER);
    if (m_border_style == BORDER_STYLE_FLAT) {
        base_dc.draw_rect(x, y, w, h, border.x, border.y, border.z);
    } else if (m_border_style == BORDER_STYLE_BEVEL) {
        // The bevel needs draw_line() of GuiWidgetDc. On another kind of device the background is
        // painted and the bevel is left out.
        GuiWidgetDc* dc = dynamic_cast<GuiWidgetDc*>(&base_dc);
        if (!dc) return;
        const RUzuzVec3<unsigned char>& light = get_color(S::GROUP_NORMAL, S::ROLE_LIGHT);
        const GuiWidgetDc::LineStyle solid = GuiWidgetDc::LINE_STYLE_SOLID;
        dc->draw_line(x, y, x + w - 1, y, light.x, light.y, light.z, solid);
        dc->draw_line(x, y, x, y + h - 1, light.x, light.y, light.z, solid);
        dc->draw_line(x, y + h - 1, x + w, y + h - 1, border.x, border.y, border.z, solid);
        dc->draw_line(x + w - 1, y, x + w - 1, y + h - 1, border.x, border.y, border.z, solid);
    }
}

// ---- Events -----------------------------------------------------------------------------------------------------------

int GuiTree::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_widget_focus_in || event == GuiEvents::s_widget_focus_out) {
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_drag) {
        drag();
        return 1;
    }
    if (event == GuiEvents::s_mouse_down) {
        if (!has_focus()) set_focus();
        return 1;
    }
    if (event == GuiEvents::s_mouse_up) {
        // The source is forgotten before the drop is announced, while m_drag_over_item is kept as
        // the argument for the hook. m_dragging is cleared first too, so a handler finds the drag
        // already over.
        m_drag_source = nullptr;
        m_drag_source_row = -1;
        if (m_dragging) {
            m_dragging = false;
            m_drag_bar->hide();
            raise_event(GuiEvents::s_tree_selection_drop);
            on_selection_drop(m_drag_over_item);
            redraw();
            return 1;
        }
        return GuiWidget::process_event(event);
    }
    const bool key_down = event == GuiEvents::s_key_down;
    // A shortcut event may arrive without focus, so it counts only with the mouse over the tree.
    if (key_down || (event == GuiEvents::s_key_shortcut && Gui::is_mouse_over_widget(this))) {
        const int key = Gui::get_last_key_pressed();
        struct Nav {
            int key;
            const char* event;
            int (GuiTree::*hook)();
        };
        static const Nav navs[] = {
            {FL_Left, GuiEvents::s_tree_navigate_left, &GuiTree::on_navigate_left},
            {FL_Up, GuiEvents::s_tree_navigate_up, &GuiTree::on_navigate_up},
            {FL_Right, GuiEvents::s_tree_navigate_right, &GuiTree::on_navigate_right},
            {FL_Down, GuiEvents::s_tree_navigate_down, &GuiTree::on_navigate_down},
        };
        for (const Nav& nav : navs) {
            if (key != nav.key) continue;
            // The event is raised whatever the hook answers; a hook result of 0 passes the key on
            // to the base class.
            raise_event(nav.event);
            if ((this->*nav.hook)() != 0) return 1;
            return GuiWidget::process_event(event);
        }
        if (key == FL_Delete) {
            // The hook runs while the selection still exists. Its result decides who else sees the
            // key, not whether the removal step runs.
            const int handled = on_delete();
            // Announces the removal also while deleting is off; only destroys when on.
            destroy_selected_items();
            if (handled != 0) return 1;
            return GuiWidget::process_event(event);
        }
        if (key >= 'a' && key <= 'z' && has_focus() && Gui::is_mouse_over_widget(this) &&
            !Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL) &&
            !Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT) &&
            !Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_ALT)) {
            type_ahead(static_cast<char>(key));
            return 1;
        }
    }
    return GuiWidget::process_event(event);
}

void GuiTree::scroll_while_drag(void* data)
{
    GuiTree* tree = static_cast<GuiTree*>(data);
    if (tree->is_destroyed()) return;
    const GuiWidget* window = tree->get_window();
    // The mouse's height relative to the top of the tree: negative above it, greater than its
    // height below.
    const int my = Gui::get_mouse_screen_position_y() - (window ? window->get_y() : 0) - tree->get_y();
    const int lh = tree->m_line_height;
    if (my < 0) {
        // The further out the mouse, the bigger the step. With lines of 16 and my = -40 the
        // division gives -2, so from offset 10 the tree goes to row 7; just outside the edge it
        // moves one row. scroll_to_pixels() clamps the result at both ends.
        tree->scroll_to_pixels(static_cast<long long>(lh) * (my / lh + tree->m_offset - 1));
    } else if (my > tree->get_height()) {
        tree->scroll_to_pixels(static_cast<long long>(lh) * ((my - tree->get_height()) / lh + tree->m_offset + 1));
    } else {
        // Back inside the tree the timer is not repeated, which ends the scrolling.
        return;
    }
    tree->get_application().repeat_timer(50, &GuiTree::scroll_while_drag, data);
}
