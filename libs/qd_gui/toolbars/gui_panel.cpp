// The panel's sources sit here, beside the two toolbars it frames its
// content with; its header stays among the basic controls of core/.

#include "qd_gui/toolbars/gui_panel.h"

#include <algorithm>

#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/toolbars/gui_toolbar.h"

// Implements a scrolling panel and a plain bevelled frame. In the panel, a change of size, virtual
// size or toolbar runs compute_scrollbars, which decides which bars show and copies their offsets,
// and then refresh_layout, which places the children and ends in update_clipping. That order
// matters, since the layout reads the bars' visibility and the scroll offsets. Scrolling enters
// through the bars' value event and needs only the layout step. Handlers can re-enter the panel,
// so muted bars and the m_own_change and m_fronting flags cut those loops. The frame has no layout
// of its own and redraws when its look or size changes.
CORE_IMPLEMENT_CLASS(GuiPanel, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiFrame, GuiWidget)

namespace {

// Calls class_info of both classes during static initialisation instead of at first use; the comma
// operator drops the results and leaves true.
const bool s_classes_made = (GuiPanel::class_info(), GuiFrame::class_info(), true);

namespace E = GuiEvents;
typedef GuiColorScheme C;
constexpr GuiWidgetDc::LineStyle s_solid = GuiWidgetDc::LINE_STYLE_SOLID;

// Keeps the low 8 bits, so out-of-range values wrap instead of clamping: 300 gives 44 and -1 gives
// 255.
unsigned char low_byte(const int& v) { return static_cast<unsigned char>(v & 0xff); }

void line(GuiWidgetDc& dc, const int& x1, const int& y1, const int& x2, const int& y2,
          const RUzuzVec3<unsigned char>& c)
{
    dc.draw_line(x1, y1, x2, y2, c.x, c.y, c.z, s_solid);
}

} // namespace

// ---- GuiPanel -----------------------------------------------------------------------------------------------------

GuiPanel::GuiPanel(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h), m_virtual_width(w - 16), m_virtual_height(h - 16)
{
    const RUzuzVec3<unsigned char>& bg = get_color(C::GROUP_NORMAL, C::ROLE_BACKGROUND);
    m_background = RUzuzVec3<int>(bg.x, bg.y, bg.z);

    m_horizontal_bar = new GuiScrollbar(*this, x, y + h - 14, w, 14);
    m_horizontal_bar->set_orientation(GuiScrollbar::ORIENTATION_HORIZONTAL);
    // Both vertical edges are tied to the panel's bottom, so the bar keeps its height and follows
    // that edge while it stretches sideways.
    m_horizontal_bar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_vertical_bar = new GuiScrollbar(*this, x + w - 14, y, 14, h);
    m_vertical_bar->set_orientation(GuiScrollbar::ORIENTATION_VERTICAL);
    m_vertical_bar->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_top_toolbar = new GuiToolbar(*this, x, y, w, "Top GuiToolbar");
    m_top_toolbar->set_style(GuiToolbar::STYLE_UP);
    m_top_toolbar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    m_bottom_toolbar = new GuiToolbar(*this, x, y + h - 22, w, "Bottom GuiToolbar");
    m_bottom_toolbar->set_style(GuiToolbar::STYLE_DOWN);
    m_bottom_toolbar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    for (GuiWidget* own : {static_cast<GuiWidget*>(m_horizontal_bar), static_cast<GuiWidget*>(m_vertical_bar),
                           static_cast<GuiWidget*>(m_top_toolbar), static_cast<GuiWidget*>(m_bottom_toolbar)}) {
        // Hidden before the handlers below are connected, so these calls cannot start a layout of
        // a half-built panel. Bars appear when compute_scrollbars needs them, toolbars when they
        // are wanted.
        own->hide();
        own->disable_clipping();
    }
    // The panel places its children itself in refresh_layout, because content follows the scrolled
    // rectangle and the bars and toolbars follow the panel's own.
    set_recursive_constraints(false);
    for (GuiScrollbar* bar : {m_horizontal_bar, m_vertical_bar})
        connect(*bar, E::s_scrollbar_value_changed, &GuiPanel::on_scroll, nullptr);
    for (GuiToolbar* toolbar : {m_top_toolbar, m_bottom_toolbar}) {
        connect(*toolbar, E::s_toolbar_maximize, &GuiPanel::on_toolbar_maximize, nullptr);
        connect(*toolbar, E::s_toolbar_minimize, &GuiPanel::on_toolbar_minimize, nullptr);
        connect(*toolbar, E::s_widget_show, &GuiPanel::on_toolbar_show, nullptr);
        connect(*toolbar, E::s_widget_hide, &GuiPanel::on_toolbar_hide, nullptr);
    }
}

// Compares addresses, not classes: a scrollbar or toolbar that a user of the panel adds still
// counts as content.
bool GuiPanel::is_own_child(const GuiWidget* child) const
{
    return child == m_horizontal_bar || child == m_vertical_bar || child == m_top_toolbar ||
           child == m_bottom_toolbar;
}

// Reads what is shown now, not the wanted flag, and gives 0 for a hidden toolbar so that the
// geometry below needs no special case.
int GuiPanel::top_height() const { return m_top_toolbar->is_shown() ? m_top_toolbar->get_height() : 0; }

int GuiPanel::bottom_height() const { return m_bottom_toolbar->is_shown() ? m_bottom_toolbar->get_height() : 0; }

bool GuiPanel::is_horizontal_bar_visible() const { return m_horizontal_bar->is_shown(); }

bool GuiPanel::is_vertical_bar_visible() const { return m_vertical_bar->is_shown(); }

int GuiPanel::get_view_y() const { return get_y() + top_height(); }

int GuiPanel::get_view_width() const
{
    return get_width() - (m_vertical_bar->is_shown() ? m_vertical_bar->get_width() : 0);
}

// With a height of 300, a shown top toolbar of 22 and a shown horizontal bar of 14, the view is
// 300 - 22 - 14 = 264 high. The result is not clamped, so a very small panel can give a negative
// height.
int GuiPanel::get_view_height() const
{
    return get_height() - top_height() - bottom_height() -
           (m_horizontal_bar->is_shown() ? m_horizontal_bar->get_height() : 0);
}

void GuiPanel::set_virtual_size(const int& w, const int& h)
{
    m_virtual_width = w;
    m_virtual_height = h;
    // A hidden panel just stores the size; the next show computes the bars and layout from it.
    if (!is_shown()) return;
    compute_scrollbars();
    refresh_layout();
}

void GuiPanel::set_scroll_enabled(const bool& enabled)
{
    if (enabled == m_scroll_enabled) return;
    m_scroll_enabled = enabled;
    for (GuiScrollbar* bar : {m_horizontal_bar, m_vertical_bar}) {
        if (enabled) {
            bar->show();
        } else {
            bar->set_value(0);
            bar->hide();
        }
    }
    // A hidden bar raises no change: the content goes back all the same.
    if (!enabled) m_scroll_x = m_scroll_y = 0;
    // Resizing to the same place runs the whole pass. After enabling, it hides again the bars that
    // the content does not need; after disabling, compute_scrollbars returns at once and the bars
    // stay hidden.
    resize(get_x(), get_y(), get_width(), get_height());
}

void GuiPanel::set_top_toolbar_visible(const bool& visible)
{
    if (visible == m_top_toolbar_visible) return;
    m_top_toolbar_visible = visible;
    if (!is_shown()) return;
    // No layout call is needed here: the toolbar's show or hide event reaches on_toolbar_show or
    // on_toolbar_hide, which runs it.
    if (visible) m_top_toolbar->show();
    else m_top_toolbar->hide();
}

void GuiPanel::set_bottom_toolbar_visible(const bool& visible)
{
    if (visible == m_bottom_toolbar_visible) return;
    m_bottom_toolbar_visible = visible;
    if (!is_shown()) return;
    if (visible) m_bottom_toolbar->show();
    else m_bottom_toolbar->hide();
}

void GuiPanel::set_background_color(const unsigned char& r, const unsigned char& g, const unsigned char& b)
{
    const RUzuzVec3<int> color(r, g, b);
    // Compared after the components are reduced to bytes, so setting the same colour again costs
    // no redraw.
    if (color.x == m_background.x && color.y == m_background.y && color.z == m_background.z) return;
    m_background = color;
    redraw();
}

void GuiPanel::set_background_color(const RUzuzVec3<int>& color)
{
    set_background_color(low_byte(color.x), low_byte(color.y), low_byte(color.z));
}

int GuiPanel::get_vertical_bar_offset() const { return m_vertical_bar->get_offset(); }

void GuiPanel::set_vertical_bar_offset(const int& offset) { m_vertical_bar->set_offset(offset); }

void GuiPanel::reinit_scrollbars()
{
    // Three separate passes, because only a shown bar raises the change that lets on_scroll reset
    // the stored scroll and move the content.
    for (GuiScrollbar* bar : {m_horizontal_bar, m_vertical_bar}) bar->show();
    for (GuiScrollbar* bar : {m_horizontal_bar, m_vertical_bar}) bar->set_offset(0);
    for (GuiScrollbar* bar : {m_horizontal_bar, m_vertical_bar}) bar->hide();
}

void GuiPanel::reinit_scrollbars_offset()
{
    for (GuiScrollbar* bar : {m_horizontal_bar, m_vertical_bar}) bar->set_offset(0);
}

// Resets the stored scroll by hand, as the bar is already hidden when its offset changes. It moves
// no child itself: the caller has to run refresh_layout afterwards.
void GuiPanel::hide_bar(GuiScrollbar& bar)
{
    bar.hide();
    bar.set_offset(0);
    if (&bar == m_horizontal_bar) m_scroll_x = 0;
    else m_scroll_y = 0;
}

void GuiPanel::place_bar(GuiScrollbar& bar, const int& x, const int& y, const int& w, const int& h)
{
    // Muted: a bar keeps its offset across a resize and says so, and the
    // layout that event runs would put the bar back by its old constraints
    // before they are recorded anew.
    bar.set_mute(true);
    bar.set_size(x, y, w, h);
    // Unmutes whatever the state was before, so a caller that muted the bar itself must mute it
    // again after this call.
    bar.set_mute(false);
}

void GuiPanel::place_horizontal_bar(const int& w)
{
    const int hh = m_horizontal_bar->get_height();
    place_bar(*m_horizontal_bar, get_x(), get_y() + get_height() - hh - bottom_height(), w, hh);
    // A negative virtual width would turn into a huge unsigned range, hence the floor at 0.
    m_horizontal_bar->set_range(static_cast<unsigned>(std::max(0, m_virtual_width)));
    m_horizontal_bar->show();
}

// Each bar takes room from the other, so showing one can make the other necessary. Take a 200 by
// 100 panel with no toolbars, 14 pixel bars, both hidden, and content of 190 by 150. The width
// fits at first (200 >= 190), the height does not, so the vertical bar shows; that leaves 186
// columns, fewer than 190, and the horizontal bar is placed as well, 200 - 14 + 1 = 187 wide.
void GuiPanel::compute_scrollbars()
{
    // With scrolling disabled the bars stay as set_scroll_enabled left them: hidden, with the
    // scroll at 0.
    if (!m_scroll_enabled) return;
    const int x = get_x(), y = get_y(), W = get_width(), H = get_height();
    const int tb = top_height(), bb = bottom_height();
    const int vw = m_vertical_bar->get_width(), hh = m_horizontal_bar->get_height();
    const int VW = m_virtual_width, VH = m_virtual_height;
    GuiScrollbar& hbar = *m_horizontal_bar;
    GuiScrollbar& vbar = *m_vertical_bar;
    // Starts from the vertical bar's state after the last pass; the branches below correct the
    // widths if that state changes.
    const int available = W - (vbar.is_shown() ? vw : 0);
    if (available < VW) place_horizontal_bar(vbar.is_shown() ? W - vw + 1 : W);
    else hide_bar(hbar);
    if (!hbar.is_shown()) {
        if (VH <= H - bb - tb) {
            hide_bar(vbar);
        } else {
            vbar.set_range(static_cast<unsigned>(VH));
            vbar.show();
            if (get_view_width() < VW) place_horizontal_bar(W - vw + 1);
        }
    } else if (hh + VH <= H - bb - tb) {
        // The content fits even above the horizontal bar, so the vertical bar goes and the
        // horizontal one gets the full width back.
        hide_bar(vbar);
        place_bar(hbar, hbar.get_x(), hbar.get_y(), W, hh);
    } else {
        // The vertical bar also spans the strip beside the horizontal bar, so that strip is added
        // to its range and the last rows can scroll clear of it: content 300 high with a 14 pixel
        // bar gives 314.
        vbar.set_range(static_cast<unsigned>(VH + hh));
        vbar.show();
        // Placed full width while the vertical bar was hidden, the bar would
        // run under the vertical one and hide the content's last columns
        // until the next pass.
        if (hbar.get_width() == W) place_bar(hbar, hbar.get_x(), hbar.get_y(), W - vw + 1, hh);
    }
    if (vbar.is_shown()) {
        vbar.hide();
        // Starts one pixel below the top toolbar, which leaves free the row where draw puts the
        // light top edge, and ends at the bottom toolbar.
        place_bar(vbar, x + W - vw, y + 1 + tb, vw, H - tb - bb - 1);
        vbar.show();
    }
    // A hidden bar raises no change when its new size or range clamps its
    // offset: the content follows the bars' offsets all the same.
    if (hbar.is_shown()) m_scroll_x = hbar.get_offset();
    if (vbar.is_shown()) m_scroll_y = vbar.get_offset();
}

// Places the toolbars and bars by the panel's rectangle first, then the content by the scrolled
// one. It does not decide which bars show, so compute_scrollbars has to run before it when sizes
// have changed.
void GuiPanel::refresh_layout()
{
    const int x = get_x(), y = get_y(), W = get_width(), H = get_height();
    apply_constraints(*m_top_toolbar, x, y, W, H);
    apply_constraints(*m_bottom_toolbar, x, y, W, H);
    // Applying constraints can change a bar's offset, and its event would call on_scroll, which
    // runs this method again.
    m_horizontal_bar->set_mute(true);
    m_vertical_bar->set_mute(true);
    apply_constraints(*m_horizontal_bar, x, y, W, H);
    apply_constraints(*m_vertical_bar, x, y, W, H);
    GuiWidget* const front[] = {m_top_toolbar, m_bottom_toolbar, m_horizontal_bar, m_vertical_bar};
    // Already in front in this order (as after the last pass): nothing moves.
    const CoreVector<GuiWidget*>& children = get_children();
    const unsigned n = children.get_count();
    bool in_front = n >= 4;
    // Compares the last four slots with the wanted order: with 7 children, slots 3 to 6.
    for (unsigned i = 0; in_front && i < 4; ++i) in_front = children[n - 4 + i] == front[i];
    if (!in_front) {
        // Taken out, then added back in order: a child leaving puts the last
        // one in its place, so bringing each to the front in turn would
        // leave them in another order, and the next pass would move them
        // again.
        m_fronting = true;
        // on_remove_child keeps the connections of these four, and on_add_child returns early for
        // them while m_fronting is set, so the round trip loses no handler and does not recurse.
        for (GuiWidget* own : front) own->set_parent(nullptr);
        for (GuiWidget* own : front) own->set_parent(this);
        m_fronting = false;
    }
    m_horizontal_bar->set_mute(false);
    m_vertical_bar->set_mute(false);
    const int tb = top_height(), bb = bottom_height();
    int cw = W - (m_vertical_bar->is_shown() ? m_vertical_bar->get_width() : 0);
    // Content gets the larger of the view and the virtual size, so right and bottom constraints
    // follow the far edge of the virtual area: a 186 wide view with a virtual width of 500 lays
    // out in 500.
    cw = std::max(cw, m_virtual_width);
    int ch = H - tb - bb - (m_horizontal_bar->is_shown() ? m_horizontal_bar->get_height() : 0);
    ch = std::max(ch, m_virtual_height);
    // The content origin moves against the scroll: a panel at x 10 scrolled by 30 places its
    // content from -20.
    const int cx = x - m_scroll_x, cy = y + tb - m_scroll_y;
    for (GuiWidget* child : get_children()) {
        if (!is_own_child(child)) apply_constraints(*child, cx, cy, cw, ch);
    }
    update_clipping();
}

void GuiPanel::update_clipping()
{
    // One pixel less on each side keeps the children off the bevel lines: a view 200 wide clips to
    // 198.
    const int x = get_x() + 1, y = get_view_y() + 1, w = get_view_width() - 2, h = get_view_height() - 2;
    // Scrolling leaves the view where it is: the children hold this region
    // already (their moves clip them again), so only a new region or a new
    // child needs the pass.
    if (m_clip_valid && x == m_clip[0] && y == m_clip[1] && w == m_clip[2] && h == m_clip[3]) return;
    m_clip_valid = true;
    m_clip[0] = x, m_clip[1] = y, m_clip[2] = w, m_clip[3] = h;
    for (GuiWidget* child : get_children()) {
        // Bars and toolbars have clipping turned off, and a nested panel is not handed this region
        // here.
        if (is_own_child(child) || child->is_kindof(GuiPanel::class_info())) continue;
        child->set_clip_region(x, y, w, h);
    }
}

void GuiPanel::resize(const int& x, const int& y, const int& w, const int& h)
{
    // The base call comes first because the steps after it read the new position and size through
    // the getters.
    GuiWidget::resize(x, y, w, h);
    compute_scrollbars();
    refresh_layout();
    redraw();
}

void GuiPanel::set_clip_region(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::set_clip_region(x, y, w, h);
    // Forces the pass even when the view has not moved, so the children get their region again
    // after the panel's own has changed.
    m_clip_valid = false;
    update_clipping();
}

void GuiPanel::show()
{
    // While this is set the toolbar handlers return at once, so showing the toolbars neither
    // alters the wanted flags nor starts a layout for each of them.
    m_own_change = true;
    // The wanted visibility, also when it changed while the panel was hidden.
    if (m_top_toolbar_visible) m_top_toolbar->show();
    else m_top_toolbar->hide();
    if (m_bottom_toolbar_visible) m_bottom_toolbar->show();
    else m_bottom_toolbar->hide();
    // Runs once per showing, after the toolbars, because their heights enter the layout. A second
    // show without a hide in between skips it.
    if (!m_laid_out) {
        m_laid_out = true;
        compute_scrollbars();
        refresh_layout();
    }
    GuiWidget::show();
    m_own_change = false;
}

void GuiPanel::hide()
{
    // Makes the next show lay out again, since sizes and toolbar wishes changed while hidden are
    // only recorded.
    m_laid_out = false;
    m_own_change = true;
    GuiWidget::hide();
    m_own_change = false;
}

void GuiPanel::on_add_child(GuiWidget* child)
{
    // The first four children arrive while the constructor is still storing their pointers, so
    // is_own_child could not recognise them yet.
    if (get_children().get_count() <= 4) return;
    if (is_own_child(child)) {
        // Bringing a child to the front can add it again and re-enter this method; the flag ends
        // that recursion.
        if (m_fronting) return;
        m_fronting = true;
        child->bring_to_front();
        m_fronting = false;
        return;
    }
    // The new child first gets the whole view as its region; dropping the cached one makes the
    // next layout pass give it the region inside the border.
    m_clip_valid = false;
    child->enable_clipping();
    child->set_clip_region(get_x(), get_view_y(), get_view_width(), get_view_height());
}

void GuiPanel::on_remove_child(GuiWidget* child)
{
    // The panel's own bars and toolbars keep their connections, because refresh_layout takes them
    // out and adds them back.
    if (!is_own_child(child)) disconnect_all(*child);
}

int GuiPanel::process_event(const CoreString& event)
{
    if (event == E::s_mouse_wheel) {
        // The vertical bar has priority; the wheel moves the content sideways only when the
        // horizontal bar alone is shown. With neither shown, the base class gets the event.
        if (m_vertical_bar->is_shown()) return m_vertical_bar->process_event(event);
        if (m_horizontal_bar->is_shown()) return m_horizontal_bar->process_event(event);
    }
    return GuiWidget::process_event(event);
}

void GuiPanel::on_scroll(GuiWidget& sender, const CoreString&, void*)
{
    GuiScrollbar& bar = static_cast<GuiScrollbar&>(sender);
    if (bar.get_orientation() == GuiScrollbar::ORIENTATION_HORIZONTAL) m_scroll_x = bar.get_offset();
    else m_scroll_y = bar.get_offset();
    {
        // Each step moves every content child; they are clipped once, when
        // the next event, draw or read needs it.
        DeferredClipping deferred;
        refresh_layout();
    }
    redraw();
}

void GuiPanel::after_toolbar_change(GuiToolbar& toolbar)
{
    const int x = get_x(), y = get_y(), H = get_height();
    // A toolbar that changed its height is set back against the panel's bottom edge: with y 0,
    // height 300 and a toolbar of 22, it starts at 278.
    if (&toolbar == m_bottom_toolbar && m_bottom_toolbar->is_shown())
        toolbar.set_size(x, y + H - toolbar.get_height(), toolbar.get_width(), toolbar.get_height());
    const int hh = m_horizontal_bar->get_height();
    // Moves the horizontal bar to its new place above the bottom toolbar before refresh_layout
    // applies its constraints; otherwise they would put it back at the old distance from the
    // bottom.
    place_bar(*m_horizontal_bar, m_horizontal_bar->get_x(), y + H - hh - bottom_height(),
              m_horizontal_bar->get_width(), hh);
    compute_scrollbars();
    refresh_layout();
    redraw();
}

void GuiPanel::on_toolbar_minimize(GuiToolbar& sender, const CoreString&, void*) { after_toolbar_change(sender); }

void GuiPanel::on_toolbar_maximize(GuiToolbar& sender, const CoreString&, void*) { after_toolbar_change(sender); }

void GuiPanel::on_toolbar_show(GuiToolbar& sender, const CoreString&, void*)
{
    // The panel's own showing and hiding (and its destruction) change no
    // wanted visibility.
    if (m_own_change || is_destroyed()) return;
    // A show that did not come from the panel's own show counts as a wish, so the toolbar returns
    // when the panel is hidden and shown again.
    if (&sender == m_top_toolbar) m_top_toolbar_visible = true;
    else m_bottom_toolbar_visible = true;
    after_toolbar_change(sender);
}

void GuiPanel::on_toolbar_hide(GuiToolbar& sender, const CoreString&, void*)
{
    // The panel's own showing and hiding (and its destruction) change no
    // wanted visibility.
    if (m_own_change || is_destroyed()) return;
    if (&sender == m_top_toolbar) m_top_toolbar_visible = false;
    else m_bottom_toolbar_visible = false;
    after_toolbar_change(sender);
}

void GuiPanel::on_child_focus(GuiWidget& child, const CoreString&, void*)
{
    if (!m_scroll_enabled || !is_enabled()) return;
    const int x = get_x(), y = get_y(), W = get_width(), H = get_height();
    const int tb = top_height(), bb = bottom_height();
    const int hh = m_horizontal_bar->is_shown() ? m_horizontal_bar->get_height() : 0;
    const int vw = m_vertical_bar->is_shown() ? m_vertical_bar->get_width() : 0;
    // Copied before any scrolling: setting an offset moves the child through on_scroll, and the
    // tests below must all use the same starting place.
    const int cx = child.get_x(), cy = child.get_y(), cw = child.get_width(), ch = child.get_height();
    GuiScrollbar& vbar = *m_vertical_bar;
    GuiScrollbar& hbar = *m_horizontal_bar;
    // Scrolls by the amount the child sticks out plus a margin of 2. In a panel at y 0, 300 high,
    // without bars or toolbars, a child ending at 310 adds 310 - 300 + 2 = 12 and then ends at
    // 298.
    if (cy + ch > y + H - bb - hh - 2) vbar.set_offset(vbar.get_offset() + (cy + ch) - (y + H) + bb + hh + 2);
    if (cy <= y + 2 + tb) vbar.set_offset(vbar.get_offset() - ((y + 2 + tb) - cy));
    // Brings the right edge level with the vertical bar: in a panel at x 0, 200 wide with a 14
    // pixel bar, a child ending at 230 adds 44 and then ends at 186.
    if (cx + cw >= x + W - vw) hbar.set_offset(hbar.get_offset() + (cx + cw) - (x + W) + vw);
    if (cx <= x + 2) hbar.set_offset(hbar.get_offset() - ((x + 2) - cx));
}

void GuiPanel::draw(GuiDc& base_dc)
{
    GuiWidget::draw(base_dc);
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    const int x = get_x(), y = get_y(), W = get_width(), H = get_height();
    const int tb = top_height(), bb = bottom_height();
    dc.draw_rectf(x, y + tb, W, H - bb, low_byte(m_background.x), low_byte(m_background.y), low_byte(m_background.z));
    const RUzuzVec3<unsigned char>& light = get_color(C::GROUP_NORMAL, C::ROLE_LIGHT);
    const RUzuzVec3<unsigned char>& border = get_color(C::GROUP_NORMAL, C::ROLE_BORDER);
    // Light along the top and left, the border colour along the bottom and right, give the raised
    // look. The lines come after the fill, which would cover them.
    line(dc, x, y + tb, x + W - 1, y + tb, light);
    line(dc, x, y, x, y + H - bb - 1, light);
    line(dc, x, y + H - bb - 1, x + W - 1, y + H - bb - 1, border);
    line(dc, x + W - 1, y, x + W - 1, y + H - bb - 1, border);
}

// ---- GuiFrame -----------------------------------------------------------------------------------------------------

const char* GuiFrame::get_style_name(const Style& style)
{
    switch (style) {
    case STYLE_NORMAL: return "STYLE_NORMAL";
    case STYLE_FRAMELESS: return "STYLE_FRAMELESS";
    }
    // Reached when an integer outside the enumerators was cast to Style.
    return "STYLE_UNKNOWN";
}

GuiFrame::GuiFrame(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, const CoreString& label)
    : GuiWidget(parent, x, y, w, h), m_label(label)
{
    set_focus_receiver(false);
}

void GuiFrame::set_label(const CoreString& label)
{
    m_label = label;
    redraw();
}

void GuiFrame::set_style(const Style& style)
{
    if (style == m_style) return;
    m_style = style;
    redraw();
}

void GuiFrame::set_roundness(const GuiWidget::Roundness& roundness)
{
    if (roundness == m_roundness) return;
    m_roundness = roundness;
    redraw();
}

void GuiFrame::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    redraw();
}

void GuiFrame::draw(GuiDc& base_dc)
{
    GuiWidget::draw(base_dc);
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const RUzuzVec3<unsigned char>& bg = get_color(C::GROUP_NORMAL, C::ROLE_BACKGROUND);
    // Fill and outline share the background colour, so a frameless frame is complete after this
    // call.
    dc.draw_round_framef(m_roundness, x, y, w, h, bg.x, bg.y, bg.z, bg.x, bg.y, bg.z);
    if (m_style == STYLE_FRAMELESS) return;
    const RUzuzVec3<unsigned char>& light = get_color(C::GROUP_NORMAL, C::ROLE_LIGHT);
    const RUzuzVec3<unsigned char>& border = get_color(C::GROUP_NORMAL, C::ROLE_BORDER);
    // The roundness value is a set of bits, one per corner, so corners can be rounded
    // independently.
    const int bits = int(m_roundness);
    const bool tl = bits & ROUNDNESS_TOP_LEFT, tr = bits & ROUNDNESS_TOP_RIGHT;
    const bool bl = bits & ROUNDNESS_BOTTOM_LEFT, br = bits & ROUNDNESS_BOTTOM_RIGHT;
    // One pixel set in diagonally joins the two shortened sides at a rounded corner. With w 100
    // and both top corners rounded, the top side runs from x + 2 to x + 97 and these pixels sit at
    // x + 1 and x + 98, one row lower.
    if (tl) dc.draw_pixel(x + 1, y + 1, light.x, light.y, light.z);
    if (tr) dc.draw_pixel(x + w - 2, y + 1, border.x, border.y, border.z);
    if (bl) dc.draw_pixel(x + 1, y + h - 2, border.x, border.y, border.z);
    if (br) dc.draw_pixel(x + w - 2, y + h - 2, border.x, border.y, border.z);
    // Sides that meet a rounded corner stop 2 pixels short of it.
    line(dc, x + (tl ? 2 : 0), y, x + w - 1 - (tr ? 2 : 0), y, light);
    line(dc, x, y + (tl ? 2 : 0), x, y + h - 1 - (bl ? 2 : 0), light);
    line(dc, x + (bl ? 2 : 0), y + h - 1, x + w - 1 - (br ? 2 : 0), y + h - 1, border);
    line(dc, x + w - 1, y + (tr ? 2 : 0), x + w - 1, y + h - 1 - (br ? 2 : 0), border);
}
