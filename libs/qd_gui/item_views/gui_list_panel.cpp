/*
 * Draws a panel of stacked sections, each an optional header bar with an optional content widget
 * below it that opens and closes when the header is clicked. Changes to the sections are not laid
 * out at once: they set m_layout_state and m_scrollbars_dirty, and widget_update later turns these
 * into calls to compute_layout and compute_scrollbars. Layout gives the sections absolute
 * positions with the scroll offset already taken off, and hit testing and drawing both read those
 * positions. The scrollbar pass works from the content size that layout measured, and layout in
 * turn depends on which bars are shown, so the two run one after the other. Mouse moves keep a
 * hovered section index, which clicks act on and which partial redraws use.
 */
#include "qd_gui/item_views/gui_list_panel.h"

#include <algorithm>

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_img/image_icon.h"

CORE_IMPLEMENT_CLASS(GuiListPanel, GuiWidget)

namespace {

// The comma expression calls class_info() and yields true, so the call happens during static
// initialization instead of waiting for a first use elsewhere.
const bool s_classes_made = (GuiListPanel::class_info(), true);

namespace E = GuiEvents;
typedef GuiColorScheme C;

// Thickness given to both bars at construction. Later code asks the bars for their width or height
// instead of using this constant.
constexpr int s_bar = 14;

} // namespace

// ---- Sections ----------------------------------------------------------------------------------

GuiListPanelItem::GuiListPanelItem(GuiWidget& owner, const CoreString& title, GuiWidget* content, bool header,
                                   bool openable)
    : panel(&owner), handle(content ? GuiWidgetHandle(*content) : GuiWidgetHandle()), can_open(openable), header_shown(header), name(title)
{
}

// A section without its own font borrows the panel's, so a reference obtained here may be shared
// by several sections.
GuiFont& GuiListPanelItem::get_font() const { return font ? *font : panel->get_font(); }

// Stores the width of the name in label_width, which the hover test in process_event reads. The
// constructor does not call this, so it has to run after construction and again whenever the name
// or the section's font changes.
void GuiListPanelItem::measure_label()
{
    int h = 0;
    get_font().get_text_size(name, label_width, h);
}

// ---- Construction --------------------------------------------------------------------------------

GuiListPanel::GuiListPanel(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h)
{
    // The bar sits inside the bottom edge: with y = 100 and h = 200 it starts at 286. The
    // constraints tie it to left, right and bottom. It starts hidden, and compute_scrollbars
    // decides when it appears.
    m_horizontal_bar = new GuiScrollbar(*this, x, y + h - s_bar, w, s_bar);
    m_horizontal_bar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_horizontal_bar->set_orientation(GuiScrollbar::ORIENTATION_HORIZONTAL);
    m_horizontal_bar->hide();
    // The panel travels as the user data pointer, which the static forwarder casts back before
    // calling the member handler.
    EventObject::connect(*m_horizontal_bar, E::s_scrollbar_value_changed, &GuiListPanel::hscroll_forward, this);
    m_vertical_bar = new GuiScrollbar(*this, x + w - s_bar, y, s_bar, h);
    m_vertical_bar->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_vertical_bar->set_orientation(GuiScrollbar::ORIENTATION_VERTICAL);
    m_vertical_bar->hide();
    EventObject::connect(*m_vertical_bar, E::s_scrollbar_value_changed, &GuiListPanel::vscroll_forward, this);
}

// The panel takes its content widgets down with it. A caller that wants to keep one must first
// detach it, for example with remove_item and destroy_widget false.
GuiListPanel::~GuiListPanel()
{
    for (const std::unique_ptr<GuiListPanelItem>& item : m_items) {
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->destroy();
        }
    }
    m_items.clear();
}

void GuiListPanel::hscroll_forward(GuiScrollbar& bar, const CoreString& event, void* panel)
{
    static_cast<GuiListPanel*>(panel)->on_hscroll(bar, event, nullptr);
}

void GuiListPanel::vscroll_forward(GuiScrollbar& bar, const CoreString& event, void* panel)
{
    static_cast<GuiListPanel*>(panel)->on_vscroll(bar, event, nullptr);
}

// ---- Marking work -----------------------------------------------------------------------------------

void GuiListPanel::mark_moved()
{
    m_layout_state = 1;
    set_is_dirty(true);
    m_scrollbars_dirty = true;
    set_is_dirty(true);
    redraw();
}

void GuiListPanel::refresh_layout(const bool& force)
{
    // State 0 means no layout is pending, 1 asks for one that is skipped while the panel is
    // hidden, and 2 asks for one that runs even then.
    m_layout_state = force ? 2 : 1;
    set_is_dirty(true);
}

void GuiListPanel::update_layout(const bool& force)
{
    refresh_layout(force);
    m_scrollbars_dirty = true;
}

void GuiListPanel::refresh_scrollbars()
{
    m_scrollbars_dirty = true;
    set_is_dirty(true);
}

void GuiListPanel::show()
{
    GuiWidget::show();
    // Layout requests of state 1 are dropped while the panel is hidden, so positions and bars may
    // be out of date by now and both are computed again.
    m_layout_state = 2;
    m_scrollbars_dirty = true;
    set_is_dirty(true);
}

void GuiListPanel::on_hscroll(GuiScrollbar&, const CoreString&, void*)
{
    // Scrolling shifts the sections but leaves the content size alone, so the bars are not marked
    // for recomputing.
    m_layout_state = 1;
    set_is_dirty(true);
    redraw();
}

void GuiListPanel::on_vscroll(GuiScrollbar&, const CoreString&, void*)
{
    m_layout_state = 1;
    set_is_dirty(true);
    redraw();
}

void GuiListPanel::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    // Done at once instead of through the flags. Layout goes first because compute_scrollbars
    // compares the content size it measures with the new panel size.
    compute_layout(false);
    compute_scrollbars();
}

void GuiListPanel::widget_update()
{
    if (m_layout_state != 0) {
        const bool force = m_layout_state == 2;
        // Cleared before the layout runs, so that a request raised while widgets are being moved
        // stays pending for the next update.
        m_layout_state = 0;
        compute_layout(force);
    }
    if (m_scrollbars_dirty) {
        // Showing or hiding a bar changes the room and the offsets, hence the second layout
        // straight after. compute_scrollbars also leaves m_layout_state at 1, so the next update
        // lays out once more; clearing m_scrollbars_dirty here keeps that from repeating
        // endlessly.
        compute_scrollbars();
        compute_layout(false);
        m_scrollbars_dirty = false;
        redraw();
    }
}

// ---- Layout -------------------------------------------------------------------------------------------

void GuiListPanel::get_virtual_size(int& w, int& h) const
{
    w = m_content_width;
    h = m_content_height;
}

// The y returned is the absolute position from the last layout, scroll included, not a distance
// from the panel's top. An index out of range gives zero for both values, and a section without a
// header gives a header height of zero.
void GuiListPanel::get_item_height(const unsigned& index, int& y, int& header_height) const
{
    y = 0;
    header_height = 0;
    if (index >= m_items.size()) return;
    y = m_items[index]->y;
    header_height = m_items[index]->header_shown ? m_header_height : 0;
}

// Walks the sections from top to bottom, since each position is built from the one before. A
// hidden panel is skipped unless force is set, which leaves the old content size in place.
void GuiListPanel::compute_layout(const bool& force)
{
    const bool hidden = !is_shown();
    if (hidden && !force) return;
    m_content_width = 0;
    // A hidden bar counts as offset zero, so content that fits again returns to its unscrolled
    // position whatever value the bar still holds.
    const int hoffset = m_horizontal_bar->is_shown() ? m_horizontal_bar->get_offset() : 0;
    const int voffset = m_vertical_bar->is_shown() ? m_vertical_bar->get_offset() : 0;
    const int vbar_w = m_vertical_bar->is_shown() ? m_vertical_bar->get_width() : 0;
    // A widget counts while it is shown; while the panel is hidden, always.
    auto widget_height = [hidden](const GuiListPanelItem& item) {
        return item.opened && item.widget() && (hidden || item.widget()->is_shown()) ? item.widget()->get_height() : 0;
    };
    for (size_t i = 0; i < m_items.size(); ++i) {
        GuiListPanelItem& item = *m_items[i];
        if (i == 0) {
            item.y = get_y() + get_group_offset(0) - voffset + shown_height(m_top_toolbar);
        } else {
            const GuiListPanelItem& previous = *m_items[i - 1];
            // The previous widget was already sized and shown, or hidden, in its own turn of the
            // loop, so its height is current here. Placing widgets in a separate later loop would
            // miss those just opened.
            item.y = previous.y + (previous.header_shown ? m_header_height : 0) + widget_height(previous);
        }
        // A section without a widget takes up its header alone and adds nothing to the content
        // width.
        if (!item.widget()) continue;
        // Closed sections are left out of the content width too, so closing the widest one can
        // make the horizontal bar disappear.
        if (!item.opened) {
            item.widget()->hide();
            continue;
        }
        const int wx = get_x() - hoffset;
        const int wy = item.y + (item.header_shown ? m_header_height : 0);
        // A constrained widget fills the width beside the vertical bar but does not go below its
        // minimum. In a panel 300 wide with a 14 wide bar the room is 286: a minimum of 200 gives
        // 286, while a minimum of 400 gives 400 and calls for horizontal scrolling.
        if (item.constrained) {
            const int room = get_width() - vbar_w;
            const int width = item.minimum_width < room ? room : item.minimum_width;
            item.widget()->set_size(wx, wy, width, item.widget()->get_height());
        } else {
            item.widget()->resize(wx, wy, item.widget()->get_width(), item.widget()->get_height());
        }
        m_content_width = std::max(m_content_width, item.widget()->get_width());
        item.widget()->show();
    }
    if (m_items.empty()) {
        m_content_height = 0;
        return;
    }
    const GuiListPanelItem& last = *m_items.back();
    // Subtracting the first section's y cancels both the panel position and the scroll offset.
    // With headers of 20, open widgets of 100 and 50, a group offset of 4 and the first section at
    // 104, the second lies at 224 and the height is 224 + 20 + 50 + 4 - 104 = 194.
    m_content_height = last.y + (last.header_shown ? m_header_height : 0) + widget_height(last) +
                       get_group_offset(0) - m_items.front()->y;
}

// The toolbars are created on demand, so the pointer may be null; null and hidden both count as no
// height.
int GuiListPanel::shown_height(const GuiToolbar* toolbar) const
{
    return toolbar && toolbar->is_shown() ? toolbar->get_height() : 0;
}

// Decides which bars are needed, sets their ranges and confines the content widgets to the area
// that is left. It relies on the content size from the latest compute_layout.
void GuiListPanel::compute_scrollbars()
{
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    // The horizontal bar counts here as it was left by the previous pass. With a height of 300, a
    // top toolbar of 30 and a shown bar of 14, the room is 256, so content 260 high needs the
    // vertical bar.
    const int room = h - shown_height(m_top_toolbar) - shown_height(m_bottom_toolbar) -
                     (m_horizontal_bar->is_shown() ? m_horizontal_bar->get_height() : 0);
    const bool wide = w < m_content_width;
    const bool tall = m_content_height > room;
    // With both bars needed, the horizontal one stops short of the vertical one so that they don't
    // overlap in the corner: 300 - 14 = 286.
    if (wide) {
        m_horizontal_bar->resize(m_horizontal_bar->get_x(), m_horizontal_bar->get_y(),
                                 tall ? w - m_vertical_bar->get_width() : w, m_horizontal_bar->get_height());
    }
    // The clip area starts one pixel inside the left, top and right edges, which keeps content off
    // the frame lines there. Each shown bar and toolbar then takes its share.
    int cx = x + 1, cy = y + 1, cw = w - 2, ch = h - 1;
    if (wide) {
        m_horizontal_bar->set_range(unsigned(m_content_width));
        ch -= m_horizontal_bar->get_height();
        m_horizontal_bar->show();
    } else {
        m_horizontal_bar->hide();
    }
    if (tall) {
        // The horizontal bar covers the bottom of the content, so its height is added to the range
        // to let the last rows scroll clear of it: 500 becomes 514.
        m_vertical_bar->set_range(unsigned(m_content_height + (wide ? m_horizontal_bar->get_height() : 0)));
        cw -= m_vertical_bar->get_width();
        m_vertical_bar->show();
    } else {
        m_vertical_bar->hide();
    }
    // Content scrolled upwards would otherwise run across the toolbar, so the clip area begins at
    // the toolbar's lower edge and the toolbar is raised above the widgets.
    if (m_top_toolbar && m_top_toolbar->is_shown()) {
        const int bottom = m_top_toolbar->get_y() + m_top_toolbar->get_height();
        ch -= m_top_toolbar->get_height();
        cy = bottom;
        m_top_toolbar->bring_to_front();
    }
    if (m_bottom_toolbar && m_bottom_toolbar->is_shown()) {
        ch -= m_bottom_toolbar->get_height();
        m_bottom_toolbar->bring_to_front();
    }
    // Closed sections are clipped as well, so a widget already has its limits when its section
    // opens.
    for (const std::unique_ptr<GuiListPanelItem>& item : m_items) {
        if (!item->widget()) continue;
        item->widget()->enable_clipping();
        item->widget()->set_clip_region(cx, cy, cw, ch);
    }
    // Raised after the toolbars, so the bars end up in front of them and of the content.
    m_horizontal_bar->bring_to_front();
    m_vertical_bar->bring_to_front();
    // The bars may have just appeared or gone, which changes the width for constrained widgets and
    // the offsets, so another layout is requested.
    m_layout_state = 1;
    set_is_dirty(true);
}

// ---- Sections --------------------------------------------------------------------------------------

unsigned GuiListPanel::add_item(const CoreString& name, GuiWidget* widget, const GuiImage* icon,
                                const bool& header_shown, const bool& can_open)
{
    auto item = std::make_unique<GuiListPanelItem>(*this, name, widget, header_shown, can_open);
    // The pointer is stored, not the image itself, so the image has to outlive the section that
    // draws it.
    if (icon) item->icons = CoreArray<const GuiImage*>(1, icon);
    item->measure_label();
    m_items.push_back(std::move(item));
    mark_moved();
    // The index is a position in the list, not a lasting identifier: removing or reordering
    // sections can make it refer to another one.
    return unsigned(m_items.size() - 1);
}

// With destroy_widget false the content widget is neither hidden nor destroyed here, and the
// caller becomes responsible for it.
void GuiListPanel::remove_item(const unsigned& index, const bool& destroy_widget)
{
    if (index >= m_items.size()) return;
    if (destroy_widget && m_items[index]->widget()) m_items[index]->widget()->destroy();
    m_items.erase(m_items.begin() + index);
    // Both the hover and the redraw queue hold indexes. After section 1 of three is removed, the
    // old section 2 answers to 1, so kept values would point at the wrong section or past the end.
    m_hovered_item = m_hovered_label = -1;
    m_items_to_redraw.remove_all();
    mark_moved();
}

void GuiListPanel::remove_all_items(const bool& destroy_widgets)
{
    std::vector<std::unique_ptr<GuiListPanelItem>> items;
    // The list is emptied before any widget is touched, so code that hide or destroy sets off and
    // that calls back into the panel finds no sections instead of half removed ones.
    items.swap(m_items);
    m_hovered_item = m_hovered_label = -1;
    m_items_to_redraw.remove_all();
    for (const std::unique_ptr<GuiListPanelItem>& item : items) {
        if (destroy_widgets && item->widget()) {
            item->widget()->hide();
            item->widget()->destroy();
        }
    }
    items.clear();
    mark_moved();
}

// Puts the section from old position order[i] at position i: {2, 0, 1} turns A, B, C into C, A, B.
// The whole order is checked before anything is moved, so a false result leaves the panel
// unchanged.
bool GuiListPanel::reorder_items(const CoreArray<unsigned>& order)
{
    const size_t count = m_items.size();
    if (order.get_count() != count) return false;
    // Each section exactly once: a repeated entry would keep one section
    // twice and lose another.
    std::vector<bool> taken(count, false);
    for (unsigned i = 0; i < order.get_count(); ++i) {
        const unsigned from = order[i];
        if (from >= count || taken[from]) return false;
        taken[from] = true;
    }
    std::vector<std::unique_ptr<GuiListPanelItem>> items(count);
    for (unsigned i = 0; i < order.get_count(); ++i) items[i] = std::move(m_items[order[i]]);
    m_items.swap(items);
    m_hovered_item = m_hovered_label = -1;
    m_items_to_redraw.remove_all();
    mark_moved();
    return true;
}

void GuiListPanel::open_item(const unsigned& index, const bool& open)
{
    if (index >= m_items.size() || m_items[index]->opened == open) return;
    // The hook runs before the state changes, so inside it is_item_opened still reports the old
    // value. A call that would not change the state returns earlier and does not reach the hook.
    if (open) on_open_item(index);
    else on_close_item(index);
    // The hook may have removed sections.
    if (index >= m_items.size()) return;
    m_items[index]->opened = open;
    mark_moved();
}

void GuiListPanel::show_item_header(const unsigned& index, const bool& show)
{
    if (index >= m_items.size()) return;
    m_items[index]->header_shown = show;
    m_layout_state = 1;
    set_is_dirty(true);
}

// Stores the values without asking for a layout. They take effect the next time compute_layout
// runs, which refresh_layout can request.
void GuiListPanel::constrain_item(const unsigned& index, const bool& constrain, const int& minimum_width)
{
    if (index >= m_items.size()) return;
    m_items[index]->constrained = constrain;
    m_items[index]->minimum_width = minimum_width;
}

void GuiListPanel::set_item_enabled(const unsigned& index, const bool& enabled)
{
    if (index >= m_items.size()) return;
    m_items[index]->enabled = enabled;
    redraw();
}

// The section keeps its position, name and open state. The new widget is placed, and shown or
// hidden to match that state, by the layout requested at the end; null leaves a section with no
// content.
void GuiListPanel::set_item_widget(const unsigned& index, GuiWidget* widget, const bool& destroy_old)
{
    if (index >= m_items.size() || m_items[index]->widget() == widget) return;
    if (destroy_old && m_items[index]->widget()) m_items[index]->widget()->destroy();
    m_items[index]->handle = widget ? GuiWidgetHandle(*widget) : GuiWidgetHandle();
    mark_moved();
}

void GuiListPanel::set_item_name(const unsigned& index, const CoreString& name)
{
    if (index >= m_items.size()) return;
    m_items[index]->name = name;
    m_items[index]->measure_label();
    redraw();
}

void GuiListPanel::set_item_font(const unsigned& index, const GuiFont& font)
{
    if (index >= m_items.size()) return;
    GuiListPanelItem& item = *m_items[index];
    // An existing font object is overwritten in place, so a pointer handed out earlier for the
    // section's own font stays valid.
    if (item.font) *item.font = font;
    else item.font = std::make_unique<GuiFont>(font);
    item.measure_label();
}

void GuiListPanel::set_item_icon(const unsigned& index, GuiImage* icon)
{
    if (index >= m_items.size()) return;
    CoreArray<const GuiImage*>& icons = m_items[index]->icons;
    icons.clear();
    if (icon) icons = CoreArray<const GuiImage*>(1, icon);
    redraw();
}

void GuiListPanel::set_item_icons(const unsigned& index, CoreArray<const GuiImage*> icons)
{
    if (index >= m_items.size()) return;
    m_items[index]->icons = icons;
    redraw();
}

// From here on this color replaces the scheme's normal and highlighted text colors for the title.
// A disabled section still uses the scheme's disabled color.
void GuiListPanel::set_item_label_color(const unsigned& index, const unsigned char& r, const unsigned char& g,
                                        const unsigned char& b)
{
    if (index >= m_items.size()) return;
    GuiListPanelItem& item = *m_items[index];
    item.label_color[0] = r, item.label_color[1] = g, item.label_color[2] = b;
    item.has_label_color = true;
}

void GuiListPanel::set_item_height(const int& height)
{
    m_header_height = height;
    redraw();
}

void GuiListPanel::set_draw_frame(const bool& draw)
{
    if (draw == m_draw_frame) return;
    m_draw_frame = draw;
    redraw();
}

// ---- Queries ---------------------------------------------------------------------------------------

bool GuiListPanel::is_item_enabled(const unsigned& index) const
{
    // A disabled panel makes all its sections report disabled, while their own flags are kept for
    // when it is enabled again.
    return index < m_items.size() && is_enabled() && m_items[index]->enabled;
}

bool GuiListPanel::is_item_opened(const unsigned& index) const
{
    return index < m_items.size() && m_items[index]->opened;
}

bool GuiListPanel::is_item_constrained(const unsigned& index) const
{
    return index < m_items.size() && m_items[index]->constrained;
}

bool GuiListPanel::is_item_header_shown(const unsigned& index) const
{
    return index < m_items.size() && m_items[index]->header_shown;
}

const GuiImage* GuiListPanel::get_item_icon(const unsigned& index) const
{
    if (index >= m_items.size() || m_items[index]->icons.get_count() == 0) return nullptr;
    return m_items[index]->icons[0];
}

CoreArray<const GuiImage*> GuiListPanel::get_item_icons(const unsigned& index) const
{
    return index < m_items.size() ? m_items[index]->icons : CoreArray<const GuiImage*>();
}

void GuiListPanel::get_item_label_color(const unsigned& index, unsigned char& r, unsigned char& g,
                                        unsigned char& b) const
{
    if (index < m_items.size() && m_items[index]->has_label_color) {
        r = m_items[index]->label_color[0], g = m_items[index]->label_color[1], b = m_items[index]->label_color[2];
        return;
    }
    // Reached for an index out of range as well as for a section with no color of its own. It is
    // the scheme color draw_item uses for a plain enabled title.
    get_color(C::GROUP_NORMAL, GuiColorScheme::Role(8), r, g, b);
}

CoreString GuiListPanel::get_item_name(const unsigned& index) const
{
    return index < m_items.size() ? m_items[index]->name : CoreString();
}

// When the section has no font of its own, the pointer leads to the panel's font, so writing
// through it also affects other sections that borrow it. Use set_item_font to change a single
// section.
GuiFont* GuiListPanel::get_item_font(const unsigned& index) const
{
    return index < m_items.size() ? &m_items[index]->get_font() : nullptr;
}

int GuiListPanel::find_item(const GuiWidget& widget) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->widget() == &widget) return int(i);
    return -1;
}

// Names need not be unique: with duplicates the lowest index is returned, and -1 means that none
// matches.
int GuiListPanel::find_item(const CoreString& name) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->name == name) return int(i);
    return -1;
}

// ---- Toolbars --------------------------------------------------------------------------------------

GuiToolbar& GuiListPanel::get_top_toolbar()
{
    if (!m_top_toolbar) {
        m_top_toolbar = new GuiToolbar(*this, get_x(), get_y(), get_width(), "GuiToolbar");
        m_top_toolbar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
        m_top_toolbar->set_style(GuiToolbar::STYLE_UP);
        // Hidden before the handlers are connected, so this first hide does not run
        // on_top_toolbar_hide.
        m_top_toolbar->hide();
        connect(*m_top_toolbar, E::s_widget_show, &GuiListPanel::on_top_toolbar_show, nullptr);
        connect(*m_top_toolbar, E::s_widget_hide, &GuiListPanel::on_top_toolbar_hide, nullptr);
        connect(*m_top_toolbar, E::s_toolbar_maximize, &GuiListPanel::on_top_toolbar_maximize, nullptr);
        connect(*m_top_toolbar, E::s_toolbar_minimize, &GuiListPanel::on_top_toolbar_minimize, nullptr);
    }
    return *m_top_toolbar;
}

GuiToolbar& GuiListPanel::get_bottom_toolbar()
{
    if (!m_bottom_toolbar) {
        m_bottom_toolbar = new GuiToolbar(*this, get_x(), get_y(), get_width(), "GuiToolbar");
        // The height is known once the toolbar exists, so it is built at the top and then moved to
        // the bottom edge: a panel at y = 100 with height 200 puts a toolbar 30 high at 270.
        m_bottom_toolbar->set_size(get_x(), get_y() + get_height() - m_bottom_toolbar->get_height(), get_width(),
                                   m_bottom_toolbar->get_height());
        m_bottom_toolbar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
        m_bottom_toolbar->set_style(GuiToolbar::STYLE_DOWN);
        // This must come before the connections below: on_bottom_toolbar_hide gives the toolbar's
        // height back to the bars, and here none has been taken from them yet.
        m_bottom_toolbar->hide();
        connect(*m_bottom_toolbar, E::s_widget_show, &GuiListPanel::on_bottom_toolbar_show, nullptr);
        connect(*m_bottom_toolbar, E::s_widget_hide, &GuiListPanel::on_bottom_toolbar_hide, nullptr);
        connect(*m_bottom_toolbar, E::s_toolbar_maximize, &GuiListPanel::on_bottom_toolbar_maximize, nullptr);
        connect(*m_bottom_toolbar, E::s_toolbar_minimize, &GuiListPanel::on_bottom_toolbar_minimize, nullptr);
    }
    return *m_bottom_toolbar;
}

void GuiListPanel::show_top_toolbar(const bool& show)
{
    GuiToolbar& toolbar = get_top_toolbar();
    if (toolbar.is_shown() == show) return;
    // The toolbar's own show and hide events call the handler; muted here,
    // it runs once.
    toolbar.set_mute(true);
    if (show) toolbar.show();
    else toolbar.hide();
    toolbar.set_mute(false);
    if (show) on_top_toolbar_show(toolbar, E::s_widget_show, nullptr);
    else on_top_toolbar_hide(toolbar, E::s_widget_hide, nullptr);
}

void GuiListPanel::show_bottom_toolbar(const bool& show)
{
    GuiToolbar& toolbar = get_bottom_toolbar();
    // The bottom handlers move the bars relative to where they are, so running one twice for the
    // same state would shift them twice. This early return prevents that.
    if (toolbar.is_shown() == show) return;
    toolbar.set_mute(true);
    if (show) toolbar.show();
    else toolbar.hide();
    toolbar.set_mute(false);
    if (show) on_bottom_toolbar_show(toolbar, E::s_widget_show, nullptr);
    else on_bottom_toolbar_hide(toolbar, E::s_widget_hide, nullptr);
}

void GuiListPanel::toolbar_changed()
{
    m_layout_state = 1;
    m_scrollbars_dirty = true;
    set_is_dirty(true);
    redraw();
}

// Moves the vertical bar to a new top and height, keeping its x and width, and then schedules
// layout and scrollbars.
void GuiListPanel::place_vertical_bar(int y, int h)
{
    m_vertical_bar->resize(m_vertical_bar->get_x(), y, m_vertical_bar->get_width(), h);
    // A negative height cast to unsigned would wrap around to a huge range, so it is held at zero
    // first.
    m_vertical_bar->set_range(unsigned(std::max(m_content_height, 0)));
    toolbar_changed();
}

void GuiListPanel::on_top_toolbar_show(GuiToolbar& toolbar, const CoreString&, void*)
{
    // The bar gives up the toolbar's height at its top end: a bar 300 high with a toolbar of 30
    // becomes 270 and starts below it.
    place_vertical_bar(toolbar.get_y() + toolbar.get_height(), m_vertical_bar->get_height() - toolbar.get_height());
}

void GuiListPanel::on_top_toolbar_hide(GuiToolbar&, const CoreString&, void*)
{
    place_vertical_bar(get_y(), get_height());
}

// Works the bar height out from the panel height instead of adjusting the old value, so the
// toolbar's former height need not be known.
void GuiListPanel::on_top_toolbar_maximize(GuiToolbar& toolbar, const CoreString&, void*)
{
    place_vertical_bar(toolbar.get_y() + toolbar.get_height(),
                       get_height() - shown_height(m_top_toolbar) - shown_height(m_bottom_toolbar));
}

void GuiListPanel::on_top_toolbar_minimize(GuiToolbar& toolbar, const CoreString& event, void* data)
{
    // The calculation depends on the toolbar's current height alone, so growing and shrinking
    // share it.
    on_top_toolbar_maximize(toolbar, event, data);
}

// Lifts the horizontal bar above the toolbar and shortens the vertical one by the same height.
// on_bottom_toolbar_hide is the exact reverse, so the two have to run in turn.
void GuiListPanel::on_bottom_toolbar_show(GuiToolbar& toolbar, const CoreString&, void*)
{
    m_horizontal_bar->resize(m_horizontal_bar->get_x(), m_horizontal_bar->get_y() - toolbar.get_height(),
                             m_horizontal_bar->get_width(), m_horizontal_bar->get_height());
    place_vertical_bar(m_vertical_bar->get_y(), m_vertical_bar->get_height() - toolbar.get_height());
}

void GuiListPanel::on_bottom_toolbar_hide(GuiToolbar& toolbar, const CoreString&, void*)
{
    m_horizontal_bar->resize(m_horizontal_bar->get_x(), m_horizontal_bar->get_y() + toolbar.get_height(),
                             m_horizontal_bar->get_width(), m_horizontal_bar->get_height());
    place_vertical_bar(m_vertical_bar->get_y(), m_vertical_bar->get_height() + toolbar.get_height());
}

void GuiListPanel::on_bottom_toolbar_maximize(GuiToolbar& toolbar, const CoreString&, void*)
{
    // Keeps the toolbar's lower edge on the panel's bottom while its height changes. For a panel
    // at y = 100 with height 200, a toolbar now 50 high moves to 250, and a horizontal bar of 14
    // goes to 236.
    const int ty = get_y() + get_height() - toolbar.get_height();
    toolbar.set_size(toolbar.get_x(), ty, toolbar.get_width(), toolbar.get_height());
    m_horizontal_bar->resize(m_horizontal_bar->get_x(), ty - m_horizontal_bar->get_height(),
                             m_horizontal_bar->get_width(), m_horizontal_bar->get_height());
    const int top = m_top_toolbar ? m_top_toolbar->get_y() + m_top_toolbar->get_height() : get_y();
    place_vertical_bar(top, get_height() - shown_height(m_top_toolbar) - shown_height(m_bottom_toolbar));
}

void GuiListPanel::on_bottom_toolbar_minimize(GuiToolbar& toolbar, const CoreString& event, void* data)
{
    on_bottom_toolbar_maximize(toolbar, event, data);
}

// ---- Mouse ---------------------------------------------------------------------------------------------

int GuiListPanel::header_index_at(int y) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        const GuiListPanelItem& item = *m_items[i];
        if (item.header_shown && y >= item.y && y < item.y + m_header_height) return int(i);
    }
    return -1;
}

int GuiListPanel::process_event(const CoreString& event)
{
    const bool enter = event == E::s_mouse_enter, leave = event == E::s_mouse_leave, move = event == E::s_mouse_move;
    if (enter || leave || move) {
        int mx = 0, my = 0;
        Gui::get_absolute_mouse_coords(this, mx, my);
        // Cleared first so that the text of the previous header does not linger; a header then
        // borrows the tooltip of its content widget.
        set_tooltip(CoreString());
        const int under = header_index_at(my);
        if (under >= 0 && m_items[unsigned(under)]->widget()) set_tooltip(m_items[unsigned(under)]->widget()->get_tooltip());
        // Entering sets the tooltip but no hover; the highlight starts with the first move event.
        if (enter) return 1;
        if (leave) {
            if (m_hovered_item >= 0) {
                m_items_to_redraw.add(m_hovered_item);
                m_hovered_item = m_hovered_label = -1;
                damage(1);
            }
            return 1;
        }
        int item = -1, label = -1;
        // A move over a disabled section, or in a disabled panel, gives no hover. Clicks go by
        // m_hovered_item, so this also keeps them from acting there.
        if (under >= 0 && is_enabled() && m_items[unsigned(under)]->enabled) {
            item = under;
            const int lx = get_x() + 18;
            if (mx >= lx && mx <= lx + m_items[unsigned(under)]->label_width) label = under;
        }
        if (item != m_hovered_item || label != m_hovered_label) {
            // Both the section losing the highlight and the one gaining it need repainting: going
            // from 2 to 3 queues both. damage(1) then asks draw for these headers instead of the
            // whole panel.
            if (m_hovered_item >= 0) m_items_to_redraw.add(m_hovered_item);
            if (item >= 0) m_items_to_redraw.add(item);
            m_hovered_item = item;
            m_hovered_label = label;
            damage(1);
        }
        return 1;
    }
    if (event == E::s_mouse_down) {
        // The click acts on the section hovered last, not on a fresh hit test. After a removal or
        // reorder the hover is -1, so a click does nothing until the mouse moves again.
        if (Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_LEFT && m_hovered_item >= 0 &&
            unsigned(m_hovered_item) < m_items.size() && m_items[unsigned(m_hovered_item)]->can_open) {
            const unsigned index = unsigned(m_hovered_item);
            const bool opened = m_items[index]->opened;
            if (opened) on_close_item(index);
            else on_open_item(index);
            // As in open_item, the hook ran first and may have removed sections, so the index is
            // tested again before it is used.
            if (index < m_items.size()) {
                m_items[index]->opened = !opened;
                mark_moved();
            }
            redraw();
        }
        return 1;
    }
    if (event == E::s_mouse_up) {
        if (Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_RIGHT && m_hovered_item >= 0 &&
            unsigned(m_hovered_item) < m_items.size())
            on_item_right_click(unsigned(m_hovered_item));
        return 1;
    }
    return GuiWidget::process_event(event);
}

// ---- Drawing ---------------------------------------------------------------------------------------------

void GuiListPanel::draw(GuiDc& base_dc)
{
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    const int x = get_x(), y = get_y(), h = get_height();
    int w = get_width();
    // The frame's right line shares the first column of the bar: with a width of 300 and a bar of
    // 14, w becomes 287 and the line is drawn at x + 286, where the bar begins.
    if (m_vertical_bar->is_shown()) w -= m_vertical_bar->get_width() - 1;
    // Holds when the damage is exactly 1, the value process_event sets for hover changes. Any
    // other value, including 1 combined with more, leads to a full repaint.
    const bool partial = get_damage() == 1;
    if (!partial) {
        const RUzuzVec3<unsigned char>& fill = get_color(C::GROUP_NORMAL, C::ROLE_BACKGROUND);
        dc.draw_rectf(x, y, w, h, fill.x, fill.y, fill.z);
    }
    if (partial) {
        // The background is not cleared on this path, as draw_item fills the header bar itself
        // before drawing on it.
        for (const int index : m_items_to_redraw)
            if (index >= 0 && unsigned(index) < m_items.size()) draw_item(dc, unsigned(index), x, w);
    } else {
        if (m_draw_frame) {
            const RUzuzVec3<unsigned char>& light = get_color(C::GROUP_NORMAL, C::ROLE_LIGHT);
            const RUzuzVec3<unsigned char>& border = get_color(C::GROUP_NORMAL, C::ROLE_BORDER);
            const GuiWidgetDc::LineStyle solid = GuiWidgetDc::LINE_STYLE_SOLID;
            dc.draw_line(x, y, x + w - 1, y, light.x, light.y, light.z, solid);
            dc.draw_line(x, y, x, y + h - 1, light.x, light.y, light.z, solid);
            dc.draw_line(x + w - 1, y, x + w - 1, y + h - 1, border.x, border.y, border.z, solid);
            dc.draw_line(x, y + h - 1, x + w - 1, y + h - 1, border.x, border.y, border.z, solid);
        }
        for (unsigned i = 0; i < m_items.size(); ++i) draw_item(dc, i, x, w);
    }
    // Emptied after a full repaint too, since that has just covered the queued headers.
    m_items_to_redraw.remove_all();
}

void GuiListPanel::draw_item(GuiDc& base_dc, unsigned index, int X, int W)
{
    const GuiListPanelItem& item = *m_items[index];
    // Such a section shows its content widget alone, and layout reserved no height for a header.
    if (!item.header_shown) return;
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    const bool enabled = is_enabled() && item.enabled;
    const bool hovered = int(index) == m_hovered_item;
    const GuiColorScheme::Role bar_role = GuiColorScheme::Role(44);
    const RUzuzVec3<unsigned char>& bar =
        get_color(hovered && enabled ? C::GROUP_HIGHLIGHTED : C::GROUP_NORMAL, bar_role);
    dc.draw_rectf(X + 2, item.y + 2, W - 4, m_header_height - 4, bar.x, bar.y, bar.z);
    if (item.can_open) {
        const GuiIcon& triangle =
            item.opened ? GuiResource::down_triangle_label_iconrc() : GuiResource::right_triangle_label_iconrc();
        if (const GuiImage* image = triangle.get_image(ImageIcon::IMAGE_ICON_SIZE_16)) image->draw(X + 3, item.y + 2);
    }
    // The icons share one position, so later ones are drawn over earlier ones. The title moves
    // right by the same amount for one icon or several.
    for (const GuiImage* icon : item.icons)
        if (icon) icon->draw(X + 16, item.y);
    const int title_x = item.icons.get_count() ? X + 36 : X + 18;
    const GuiColorScheme::Role text_role = GuiColorScheme::Role(8);
    unsigned char rgb[3];
    // The disabled color wins over the section's own color, which in turn wins over the scheme's
    // highlighted and normal colors.
    if (!enabled) {
        get_color(C::GROUP_DISABLED, text_role, rgb[0], rgb[1], rgb[2]);
    } else if (item.has_label_color) {
        rgb[0] = item.label_color[0], rgb[1] = item.label_color[1], rgb[2] = item.label_color[2];
    } else {
        get_color(hovered ? C::GROUP_HIGHLIGHTED : C::GROUP_NORMAL, text_role, rgb[0], rgb[1], rgb[2]);
    }
    if (enabled && int(index) == m_hovered_label) {
        // Brightens by a tenth and stops at the top of the byte range: 200 becomes 220, while 240
        // would give 264 and is held at 255. Converting a larger value to unsigned char would not
        // be defined.
        for (unsigned char& c : rgb) c = (unsigned char)std::min(255.0, c * 1.1);
    }
    // The title font is set on the panel for the drawing call and has to be put back afterwards.
    // Sections without their own font read the panel's, so leaving it in place would shrink each
    // following title by two more: 14 gives 12, then 10.
    const GuiFont saved = get_font();
    GuiFont font = item.get_font();
    font.set_size(font.get_size() - 2);
    font.set_weight(GuiFont::WEIGHT_BOLD);
    set_font(font);
    // The upper case form is made for display; the stored name keeps its spelling, which find_item
    // compares against.
    dc.draw_text(item.name.get_upper_case(), title_x, item.y + 1, W, m_header_height, rgb[0], rgb[1], rgb[2],
                 GuiWidget::JUSTIFY_LEFT);
    set_font(saved);
}
