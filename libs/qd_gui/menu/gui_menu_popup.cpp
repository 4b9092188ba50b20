// The menu's popup: placing it on the screen, its modal loop, showing and
// hiding, sub-menus opened after the hover delay, keyboard and mouse
// handling, choosing an entry and closing the chain of open menus.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <algorithm>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_button.h"
#include "qd_gui/menu/gui_menu_router.h"
#include "qd_gui/menu/private/gui_menu_closed_keys.h"
#include "qd_gui/menu/private/gui_menu_fit_area.h"
#include "qd_gui/menu/private/gui_menu_hover_watch.h"

namespace {

// While this is null the hover watch reads its own stopwatch; once set, elapsed time is the
// difference between two readings of this clock.
uint32_t (*s_hover_test_clock)() = nullptr;
// Holds the area for one popup only: take_next_popup_area() empties it as it reads it.
gui_menu_fit::Area s_next_popup_area;

// The pointer is only compared with the windows FLTK currently lists as shown and is not
// dereferenced, so it may belong to a window that was deleted while the popup ran.
bool is_live_window(Fl_Window* window)
{
    if (!window) return false;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (w == window) return true;
    }
    return false;
}

// Pass only one of the six event names held here: whatever matches none of the first five gets the
// mouse-leave string.
const CoreString& event_string(const char* name)
{
    // The names compared per event, made once.
    static const CoreString key_down(GuiEvents::s_key_down), mouse_move(GuiEvents::s_mouse_move),
        mouse_drag(GuiEvents::s_mouse_drag), mouse_up(GuiEvents::s_mouse_up), mouse_leave(GuiEvents::s_mouse_leave),
        mouse_wheel(GuiEvents::s_mouse_wheel);
    if (name == GuiEvents::s_mouse_wheel) return mouse_wheel;
    if (name == GuiEvents::s_key_down) return key_down;
    if (name == GuiEvents::s_mouse_move) return mouse_move;
    if (name == GuiEvents::s_mouse_drag) return mouse_drag;
    if (name == GuiEvents::s_mouse_up) return mouse_up;
    return mouse_leave;
}

}  // namespace

void gui_menu_fit::set_next_popup_area(const Area& area) { s_next_popup_area = area; }

gui_menu_fit::Area gui_menu_fit::take_next_popup_area()
{
    // Copied before the reset, so a later popup that was given no area does not inherit this one.
    const Area area = s_next_popup_area;
    s_next_popup_area = Area();
    return area;
}

// ---- Hover watch --------------------------------------------------------------------------------

void GuiMenu::HoverWatch::set_test_clock(uint32_t (*clock)()) { s_hover_test_clock = clock; }

// Also called on a running watch: set_sel_box() restarts it when the pointer reaches another
// entry, so the delay counts from the latest entry.
void GuiMenu::HoverWatch::start()
{
    watch.stop();
    watch.start();
    running = true;
    test_start = s_hover_test_clock ? s_hover_test_clock() : 0;
}

void GuiMenu::HoverWatch::stop()
{
    watch.stop();
    running = false;
}

uint32_t GuiMenu::HoverWatch::get_elapsed_time() const
{
    // A stopped watch reports 0, which cannot exceed the sub-menu delay.
    if (!running) return 0;
    // The unsigned subtraction stays right when the clock wraps: a start of 0xFFFFFFF0 and a
    // reading of 0x10 give 32.
    return s_hover_test_clock ? s_hover_test_clock() - test_start : watch.get_elapsed_time();
}

// ---- Popping up ----------------------------------------------------------------------------------

void GuiMenu::popup(GuiWidget& widget, const Anchor& anchor, const int& dx, const int& dy)
{
    // popup(x, y) works in screen coordinates, so the position of the window holding the widget is
    // added. A widget that is itself the window must not have its own position added twice.
    int wx = widget.get_x(), wy = widget.get_y();
    if (GuiWindow* window = widget.get_window(); window && window != &widget) {
        wx += window->get_x();
        wy += window->get_y();
    }
    // The size as last computed: a freshly filled menu has its previous size.
    const int w = GuiWidget::get_size().x, h = GuiWidget::get_size().y;
    // The widget's own corner is the fallback for an anchor outside the four cases. With a widget
    // at x 300, a menu 120 wide and dx 5, the left anchor gives 300 - 5 - 120 = 175.
    int x = wx, y = wy;
    switch (anchor) {
        case MENU_ANCHOR_LEFT:
            x = wx - dx - w, y = wy + dy;
            break;
        case MENU_ANCHOR_RIGHT:
            x = wx + dx + widget.get_width(), y = wy + dy;
            break;
        case MENU_ANCHOR_TOP:
            x = wx + dx, y = wy - h - dy;
            break;
        case MENU_ANCHOR_BOTTOM:
            x = wx + dx, y = wy + dy + widget.get_height();
            break;
    }
    popup(x, y);
}

// Runs modally: the call returns only after the menu has closed or could not be shown. x and y are
// the wished screen position; the final one is worked out after show(), when the size is known.
void GuiMenu::popup(const int& x, const int& y)
{
    // Taken before on_popup_menu(), so the area is used up even if the popup is given up below,
    // and does not go to a popup opened from there.
    const gui_menu_fit::Area fit = gui_menu_fit::take_next_popup_area();
    GuiApp& app = get_application();
    m_popup_x = x;
    m_popup_y = y;
    on_popup_menu();
    if (is_destroyed()) return;
    m_is_sub_menu = false;
    // The state is 0 for a menu opened here, 1 for one opened by popup_submenu() and 2 once
    // focus_out() has closed it, which ends the loop below.
    m_open_state = 0;
    // Remembered so that the grab can be handed back at the end, for instance to another menu that
    // was open when this one popped up.
    m_previous_grab = Fl::grab();

    int mx = 0, my = 0;
    Gui::get_mouse_screen_position(mx, my);
    int ax = 0, ay = 0, aw = 0, ah = 0;
    Fl::screen_work_area(ax, ay, aw, ah, mx, my);
    // A menu taller than its fit area (the screen's work area when it has
    // none) is cut to it and scrolls.
    int limit = 0;
    {
        int top = ay, bottom = ay + ah;
        if (fit.w > 0 && fit.h > 0) top = std::max(ay, fit.y), bottom = std::min(ay + ah, fit.y + fit.h);
        // An area too low for both arrow strips and 40 more sets no limit. A fit area from 100 to
        // 400 inside a work area from 0 to 1000 gives a limit of 300.
        if (bottom - top >= 2 * s_scroll_strip + 40) limit = bottom - top;
    }
    m_scroll = 0;
    m_strip_hover = 0;
    // The limit affects the layout, so the size is computed again only when it differs from that
    // of the previous popup.
    if (limit != m_view_limit) {
        m_view_limit = limit;
        m_size_dirty = true;
    }

    // Nothing the loop destroys is deleted before the popup returns.
    app.hold_deletions();
    gui_menu_closed_keys::opening();
    m_popup_running = true;
    // A provisional placing: show() can still change the entries, for example by adding the filter
    // line, so width and height are read again afterwards.
    resize(x, y, GuiWidget::get_size().x, GuiWidget::get_size().y);
    show();
    if (is_shown() && !is_destroyed()) {
        // Grabbed once shown: FLTK grabs through its first shown window.
        Fl::grab(m_menu_router.get());
        const int w = get_width(), h = get_height();
        int px = x, py = y;
        // Inside the fit area where the menu fits: below the point, else
        // above it, else shifted (it ran past the window's bottom edge).
        const int fx = std::max(ax, fit.x), fy = std::max(ay, fit.y);
        const int fr = std::min(ax + aw, fit.x + fit.w), fb = std::min(ay + ah, fit.y + fit.h);
        if (fit.w > 0 && fit.h > 0 && fr > fx && fb > fy) {
            // With y 700, h 200 and an area from 100 to 800, the menu would end at 900, so it goes
            // above the point, to 500. With y 250, h 300 and an area from 0 to 500, neither side
            // has room, and it is shifted to 200.
            if (py + h > fb) py = y - h >= fy ? y - h : std::max(fy, fb - h);
            if (px + w > fr) {
                px = x - w >= fx ? x - w : std::max(fx, fr - w);
                // 0 makes sub-menus open to the left and 1 to the right; popup_submenu() reads
                // this and passes it down the chain.
                m_sub_menu_direction = 0;
            }
        }
        // The work area has the last word, after the fit area. A menu pushed against the left edge
        // sends its sub-menus to the right, and the other way round.
        if (px < ax) {
            px = ax;
            m_sub_menu_direction = 1;
        } else if (px + w > ax + aw) {
            px = ax + aw - w;
            m_sub_menu_direction = 0;
        }
        if (py < ay)
            py = ay;
        else if (py + h > ay + ah) {
            py = ay + ah - h;
            // A menu higher than the space would start above the screen; it starts at 0 instead,
            // so that its first entries can be seen.
            if (py < 1) py = 0;
        }
        // From here events are handled until focus_out() sets the state to 2 or the menu is hidden
        // or destroyed. The handlers run inside this loop, so the code after it must expect either
        // outcome.
        resize(px, py, w, h);
        while (m_open_state != 2 && is_shown() && !is_recursive_destroyed()) app.check_for_events(true);
    }
    if (is_recursive_destroyed())
        hide_window();
    else if (is_shown())
        hide();
    // The window that held the grab may have closed meanwhile.
    if (Fl::grab() == m_menu_router.get() || !Fl::grab())
        Fl::grab(is_live_window(m_previous_grab) ? m_previous_grab : nullptr);
    m_previous_grab = nullptr;
    m_popup_running = false;
    // Must stay last: what was destroyed during the loop, possibly this menu too, may be deleted
    // from here on, so no member is used afterwards.
    app.release_deletions();
}

// ---- Showing and hiding --------------------------------------------------------------------------

void GuiMenu::show()
{
    if (is_shown() || is_destroyed()) return;
    m_results_header->m_name.clear();
    // Only a top-level menu starts with an empty filter and all its entries; a sub-menu arrives
    // here with state 1.
    if (m_open_state == 0) {
        m_filter_text.clear();
        CoreVector<filters_items_and_path> results;
        set_and_refresh_items_visibility(CoreString(), results, CoreString(), false);
    }
    raise_event(GuiMenuEvents::s_menu_show);
    // A handler of the show event may have destroyed the menu.
    if (is_destroyed()) return;
    if (m_filter_enabled) {
        add_filter_item();
        refresh_filter_label();
    }
    // With no entries the menu stays hidden; popup() then finds is_shown() false and skips both
    // the grab and the loop.
    if (m_current_list->get_count() == 0) return;
    if (m_open_sub_menu) m_open_sub_menu->hide();
    GuiApp& app = get_application();
    m_menu_router->resize(get_x(), get_y(), get_width(), get_height());
    m_menu_router->show();
    get_group()->show();
    set_shown(true);
    // This timer serves both the opening of hovered sub-menus and the scrolling over the arrow
    // strips; submenu_timer() adds it anew on each run.
    app.add_timer(20, &GuiMenu::submenu_timer, this, true);
    m_timer_added = true;
}

void GuiMenu::hide()
{
    if (!is_shown()) return;
    // hide_silent() does the actual closing; this method adds clearing the tip and the hide event,
    // which it raises only if the menu was shown.
    hide_silent();
    if (!s_last_item_tip.is_empty()) clear_tip();
    raise_event(GuiMenuEvents::s_menu_hide);
}

void GuiMenu::hide_silent()
{
    if (!is_shown()) return;
    get_application().remove_timer(&GuiMenu::submenu_timer, this);
    m_timer_added = false;
    if (GuiMenu* open = m_open_sub_menu) {
        // Cleared before the sub-menu closes, so this menu no longer refers to it while the
        // closing goes down the chain.
        m_open_sub_menu = nullptr;
        open->hide_silent();
    }
    m_highlighted = -1;
    m_strip_hover = 0;
    set_shown(false);
    hide_window();
    // Relies on the state still being 0, which is why focus_out() sets it to 2 only after calling
    // hide_silent(). In the other order the filter text and its entry would stay behind.
    if (m_open_state == 0) {
        m_filter_text.clear();
        m_highlight_words.remove_all();
        remove_filter_item();
        if (m_filter_enabled) {
            m_filtering = false;
            // Filtering may have left another list current; the next popup has to begin with the
            // full one.
            m_current_list = &m_all_entries;
            m_size_dirty = true;
        }
    }
}

// popup() calls this directly for a destroyed menu, where no events may be raised. It therefore
// repeats what hide_silent() has done already in the usual case, and the checks make the second
// pass harmless.
void GuiMenu::hide_window()
{
    set_shown(false);
    if (m_menu_group) m_menu_group->hide();
    if (m_menu_router && m_menu_router->shown()) {
        gui_menu_closed_keys::remember(*m_menu_router);
        m_menu_router->hide();
    }
    if (m_timer_added) {
        get_application().remove_timer(&GuiMenu::submenu_timer, this);
        m_timer_added = false;
    }
}

void GuiMenu::widget_redraw()
{
    if (is_shown() && m_menu_router) m_menu_router->redraw();
}

void GuiMenu::focus_out()
{
    hide_silent();
    // Only a top-level menu that holds the grab itself lets go of it. popup() then finds no grab
    // and restores the previous one.
    if (m_open_state == 0 && Fl::grab() == m_menu_router.get()) Fl::grab(nullptr);
    // Ends the loop in popup(), and tells focus_out_recursively() that this menu is done.
    m_open_state = 2;
    raise_event(GuiMenuEvents::s_menu_focus_out);
    raise_event(GuiMenuEvents::s_menu_hide);
}

void GuiMenu::focus_out_recursively()
{
    // The menu itself goes first, then its parents up to the top-level one.
    focus_out();
    // A menu above that closed through this one's focus-out event is left.
    for (GuiMenu* menu = get_parent_menu(); menu; menu = menu->get_parent_menu()) {
        if (menu->m_open_state != 2) menu->focus_out();
    }
}

// ---- Status bar --------------------------------------------------------------------------------------

void GuiMenu::show_tip(const GuiMenuItem& item)
{
    // The last tip is shared by all menus, so moving within an entry, or to one with the same
    // text, does not set the status bar again.
    if (item.get_doc() == s_last_item_tip) return;
    s_last_item_tip = item.get_doc();
    get_application().set_status_bar_message(s_last_item_tip + "\n");
}

void GuiMenu::clear_tip()
{
    s_last_item_tip.clear();
    get_application().set_status_bar_message(CoreString());
}

// ---- Highlight and sub-menus --------------------------------------------------------------------------

void GuiMenu::set_sel_box(const int& index, bool notify)
{
    // Only the menu that last had its selection set may open or close a sub-menu from its timer.
    s_current_actived_menu = this;
    const int count = int(m_current_list->get_count());
    const bool inside = index >= 0 && index < count;
    // Two indexes are kept: the candidate, whose sub-menu opens after the delay, and the
    // highlighted entry. A disabled or outside index clears the candidate and stops the watch,
    // while an enabled separator leaves both as they were.
    if (index != m_sub_menu_candidate) {
        if (!inside || (*m_current_list)[index]->is_disabled()) {
            m_hover_watch->stop();
            m_sub_menu_candidate = -1;
        } else if (!(*m_current_list)[index]->is_separator()) {
            m_hover_watch->start();
            m_sub_menu_candidate = index;
        }
    }
    // An entry that cannot be clicked leaves the highlight where it was; only an index outside the
    // list clears it.
    if (index != m_highlighted && (!inside || (*m_current_list)[index]->is_clickable()))
        m_highlighted = inside ? index : -1;
    if (notify) raise_event(GuiMenuEvents::s_menu_selection_changed);
}

GuiMenu* GuiMenu::get_candidate_sub_menu() const
{
    // The list may have shrunk since the candidate was set, so the index is checked again. Null
    // also stands for an entry without a sub-menu, which makes the timer close the one still open.
    if (m_sub_menu_candidate < 0 || m_sub_menu_candidate >= int(m_current_list->get_count())) return nullptr;
    GuiMenu* menu = (*m_current_list)[m_sub_menu_candidate]->get_menu();
    return menu && !menu->is_destroyed() ? menu : nullptr;
}

void GuiMenu::submenu_timer(void* p)
{
    GuiMenu& menu = *static_cast<GuiMenu*>(p);
    if (menu.is_destroyed() || !menu.is_shown()) {
        menu.m_timer_added = false;
        return;
    }
    GuiApp& app = menu.get_application();
    if (menu.m_strip_hover != 0) {
        // Resting on an arrow strip scrolls until its end is reached.
        const int strip = menu.is_mouse_inside() ? menu.scroll_strip_at(Gui::get_mouse_screen_position_y()) : 0;
        // The pointer has left the strip it was resting on, so scrolling stops.
        if (strip != menu.m_strip_hover)
            menu.m_strip_hover = 0;
        else
            menu.scroll_to(menu.m_scroll + strip * s_hover_scroll);
        // Scrolling hides an open sub-menu, and a handler of that may have closed or destroyed
        // this menu.
        if (menu.is_destroyed() || !menu.is_shown()) {
            menu.m_timer_added = false;
            return;
        }
    }
    GuiMenu* candidate = menu.get_candidate_sub_menu();
    // A difference means that a sub-menu has to be opened, replaced or closed. All three wait for
    // the same delay, so crossing other entries for a moment on the way to an open sub-menu does
    // not close it.
    if (s_current_actived_menu == &menu && candidate != menu.m_open_sub_menu) {
        if (menu.m_hover_watch->is_running() && menu.m_hover_watch->get_elapsed_time() > s_sub_menu_show_delay) {
            menu.m_hover_watch->stop();
            menu.popup_submenu_candidate();
        } else if (!menu.m_hover_watch->is_running()) {
            // The watch was stopped, for example by a disabled entry, while a sub-menu is still
            // open; the delay before closing it begins now.
            menu.m_hover_watch->start();
        }
    }
    app.remove_timer(&GuiMenu::submenu_timer, &menu);
    // Opening a sub-menu can run handlers that close this menu, and a closed menu must not get its
    // timer back.
    if (menu.is_destroyed() || !menu.is_shown()) {
        menu.m_timer_added = false;
        return;
    }
    app.add_timer(20, &GuiMenu::submenu_timer, &menu, true);
}

// Brings the open sub-menu in line with the candidate: the old one is hidden, and the new one, if
// there is one, is placed beside its entry. Nothing happens when they are the same.
void GuiMenu::popup_submenu_candidate()
{
    GuiMenu* candidate = get_candidate_sub_menu();
    if (candidate == m_open_sub_menu) return;
    if (GuiMenu* open = m_open_sub_menu) {
        open->hide();
        if (!candidate) m_open_sub_menu = nullptr;
    }
    if (!candidate) return;
    m_open_sub_menu = candidate;
    int top = get_y();
    if (candidate == m_overflow_menu) {
        const int sh = candidate->get_height();
        // The overflow menu lines up with the bottom of this one: with y 100, height 400 and a
        // sub-menu height of 150 it starts at 350. One at least as high as this menu starts at the
        // same top.
        top = sh >= get_height() ? get_y() : get_y() + get_height() - sh;
    } else {
        top += scroll_shift();
        // Adds the heights of the entries above: with heights 20, 20 and 6, candidate 3 lies 46
        // further down.
        for (int i = 0; i < m_sub_menu_candidate && i < int(m_line_heights.get_count()); ++i) top += m_line_heights[i];
    }
    popup_submenu(top);
}

void GuiMenu::popup_submenu(const int& y)
{
    GuiMenu* sub_menu = m_open_sub_menu;
    if (!sub_menu) return;
    sub_menu->set_enable_filter(false);
    sub_menu->on_popup_menu();
    // The handler may have destroyed the sub-menu, or another one may have become the open one.
    if (sub_menu->is_destroyed() || m_open_sub_menu != sub_menu) return;
    // Its limit was for a top-level popup in some window.
    if (sub_menu->m_view_limit != 0) {
        sub_menu->m_view_limit = 0;
        sub_menu->m_size_dirty = true;
    }
    const int sw = sub_menu->get_width(), sh = sub_menu->get_height();
    const int x = get_x(), w = get_width();
    int mx = 0, my = 0;
    Gui::get_mouse_screen_position(mx, my);
    int ax = 0, ay = 0, aw = 0, ah = 0;
    Fl::screen_work_area(ax, ay, aw, ah, mx, my);
    int sx;
    // Sub-menus keep to the side their parent opened on and change sides only where there is no
    // room. With x 1000, w 200, sw 250 and a right edge at 1400, the sub-menu would end at 1450,
    // so it goes to 750 and its own sub-menus start leftwards.
    if (m_sub_menu_direction == 1) {
        if (x + w + sw > ax + aw)
            sx = x - sw, sub_menu->m_sub_menu_direction = 0;
        else
            sx = x + w, sub_menu->m_sub_menu_direction = 1;
    } else {
        if (x - sw < 0)
            sx = x + w, sub_menu->m_sub_menu_direction = 1;
        else
            sx = x - sw, sub_menu->m_sub_menu_direction = 0;
    }
    int sy = y;
    if (sy + sh > ay + ah) {
        sy = ay + ah - sh;
        if (sy < 1) sy = 0;
    }
    // State 1 makes show() and hide_silent() leave the filter alone. m_is_sub_menu lets
    // process_event() pass events back to the parent when the pointer is elsewhere.
    sub_menu->m_open_state = 1;
    sub_menu->m_is_sub_menu = true;
    sub_menu->resize(sx, sy, sw, sh);
    // Switched off again, as on_popup_menu() may have changed it.
    sub_menu->set_enable_filter(false);
    // Connected again each time: a refill of the sub-menu drops connections.
    connect_sub_menu(*sub_menu);
    connect(*sub_menu, GuiMenuEvents::s_menu_selection_changed, &GuiMenu::on_submenu_selection_changed, this);
    sub_menu->show();
}

// ---- Scrolling --------------------------------------------------------------------------------------

int GuiMenu::scroll_shift() const { return m_scrollable ? s_scroll_strip - m_scroll : 0; }

int GuiMenu::max_scroll() const
{
    // The strips take room from the view, so their height is added to the range: content of 500 in
    // a menu 300 high with strips of 12 scrolls by up to 224.
    return m_scrollable ? m_content_height - GuiWidget::get_size().y + 2 * s_scroll_strip : 0;
}

int GuiMenu::scroll_strip_at(const int& screen_y) const
{
    // Gives -1 on the upper strip, 1 on the lower one and 0 between them or in a menu that does
    // not scroll. The sign is also the scroll direction used by the timer.
    if (!m_scrollable) return 0;
    const int y = screen_y - get_y();
    if (y < s_scroll_strip) return -1;
    return y >= GuiWidget::get_size().y - s_scroll_strip ? 1 : 0;
}

// Gives -1 over a strip and in the space above the first or below the last entry.
int GuiMenu::entry_at(const int& screen_y) const
{
    if (scroll_strip_at(screen_y) != 0) return -1;
    // Entries begin 10 below the top of the menu, moved by the scroll shift. With two heights of
    // 20, an offset of 25 is entry 1.
    const int offset = screen_y - get_y() - 10 - scroll_shift();
    const int count = int(m_current_list->get_count());
    for (int i = 0, top = 0; i < count && i < int(m_line_heights.get_count()); ++i) {
        if (offset >= top && offset < top + m_line_heights[i]) return i;
        top += m_line_heights[i];
    }
    return -1;
}

bool GuiMenu::scroll_to(const int& offset)
{
    // std::clamp needs an upper bound that is not below 0, so a scrollable menu's content must at
    // least fill the space between its strips. Other menus always end up at 0.
    const int clamped = std::clamp(offset, 0, max_scroll());
    // False tells the caller that nothing moved, as at either end, so there is no redraw and no
    // new highlight.
    if (clamped == m_scroll) return false;
    m_scroll = clamped;
    // A sub-menu beside an entry that moved would stand by another one.
    if (GuiMenu* open = m_open_sub_menu) open->hide();
    redraw();
    return true;
}

void GuiMenu::scroll_into_view(const int& index)
{
    const CoreVector<GuiMenuItem*>& list = *m_current_list;
    const int count = std::min(int(list.get_count()), int(m_line_heights.get_count()));
    if (!m_scrollable || index < 0 || index >= count) return;
    // The content starts at 10, so 8 leaves a margin of 2 above the entry; bottom is the entry's
    // exact end. An entry 20 high with 300 of entries above it has top 308 and bottom 330, and a
    // view of 200 scrolls to 130.
    int top = 8;
    for (int i = 0; i < index; ++i) top += m_line_heights[i];
    const int bottom = top + 2 + m_line_heights[index];
    const int view = GuiWidget::get_size().y - 2 * s_scroll_strip;
    auto selectable = [&](const int& i) { return list[i]->is_clickable() && list[i]->is_enabled(); };
    // The first and the last entry one can reach bring their end of the
    // menu along (titles and disabled entries before or after them).
    if (top < m_scroll) {
        bool first = true;
        for (int i = 0; i < index && first; ++i) first = !selectable(i);
        scroll_to(first ? 0 : top);
    } else if (bottom > m_scroll + view) {
        bool last = true;
        for (int i = index + 1; i < count && last; ++i) last = !selectable(i);
        scroll_to(last ? max_scroll() : bottom - view);
    }
}

void GuiMenu::highlight_under_pointer()
{
    // Cleared first, because set_sel_box() keeps the old highlight when the entry under the
    // pointer cannot be clicked.
    m_highlighted = -1;
    const int index = is_mouse_inside() ? entry_at(Gui::get_mouse_screen_position_y()) : -1;
    set_sel_box(index, true);
    if (is_destroyed()) return;
    // The index is checked against the list again, since the event just raised may have changed
    // the entries.
    if (index >= 0 && index < int(m_current_list->get_count())) show_tip(*(*m_current_list)[index]);
    // Nothing clickable lies under the pointer, so the sub-menu candidate is dropped as well.
    if (m_highlighted < 0) set_sel_box(-1, true);
    redraw();
}

void GuiMenu::on_submenu_show(GuiMenu& sender, const CoreString&, void*) { m_open_sub_menu = &sender; }

void GuiMenu::on_submenu_hide(GuiMenu& sender, const CoreString&, void*)
{
    // A late hide event from an earlier sub-menu must not clear the one opened since.
    if (m_open_sub_menu == &sender) m_open_sub_menu = nullptr;
}

// Closing passes up the chain this way too, which is why focus_out_recursively() skips menus whose
// state is already 2.
void GuiMenu::on_submenu_focus_out(GuiMenu&, const CoreString&, void*) { focus_out(); }

void GuiMenu::on_submenu_click(GuiMenu& sender, const CoreString&, void*)
{
    // Copied upwards so that a click handler on this menu finds the chosen entry here, even if it
    // was chosen in a sub-menu.
    m_last_selected = sender.m_last_selected;
    hide_silent();
    raise_event(GuiMenuEvents::s_menu_click);
}

// Keeps the entry that leads to the sub-menu highlighted while the pointer is inside that
// sub-menu. Nothing happens if that entry is no longer in the current list.
void GuiMenu::on_submenu_selection_changed(GuiMenu& sender, const CoreString&, void*)
{
    GuiMenuItem* entry = sender.m_parent_item;
    const unsigned int index = entry ? m_current_list->find(entry) : CoreVector<GuiMenuItem*>::npos;
    if (index == CoreVector<GuiMenuItem*>::npos) return;
    if (int(index) != m_highlighted) {
        m_highlighted = int(index);
        redraw();
    }
    raise_event(GuiMenuEvents::s_menu_selection_changed);
}

// ---- Choosing --------------------------------------------------------------------------------------------

void GuiMenu::choose(GuiMenuItem* item, const bool& record)
{
    // Toggled before the action or the click event, so both see the new check state.
    if (item->get_checkable()) item->check(!item->is_checked());
    m_last_selected = item;
    if (GuiAction* action = item->get_action()) {
        if (record) set_last_triggered_action(action);
        // The chain closes before the action runs, so the action does not work under an open menu.
        // On this path choose() raises no click event of its own.
        focus_out_recursively();
        // The action may empty or destroy the menu: nothing here touches the
        // entry afterwards.
        action->call(*this);
        return;
    }
    if (record) set_last_triggered_action(nullptr);
    // Hiding the top-level menu takes the open sub-menus with it; the click event comes last, once
    // everything is closed and the grab released.
    get_main_menu()->hide_silent();
    focus_out_recursively();
    Fl::grab(nullptr);
    raise_event(GuiMenuEvents::s_menu_click);
}

// ---- Events ------------------------------------------------------------------------------------------------

bool GuiMenu::is_mouse_inside() const
{
    int px = 0, py = 0;
    Gui::get_mouse_screen_position(px, py);
    const int x = get_x(), y = get_y();
    return px >= x && px <= x + GuiWidget::get_size().x && py >= y && py <= y + GuiWidget::get_size().y;
}

// Events go to the innermost open sub-menu first. A sub-menu answers -1 when the pointer is not
// over it, and its parent then handles the event; another result ends the handling here.
int GuiMenu::process_event(const CoreString& name)
{
    const bool key_down = name == event_string(GuiEvents::s_key_down);
    // The filter sees keys before an open sub-menu does.
    if (key_down && m_filter_enabled && on_key_pressed()) return 1;
    if (GuiMenu* open = m_open_sub_menu; open && !open->is_destroyed()) {
        if (open->process_event(name) != -1) return 1;
    }
    // The sub-menu's handling may have destroyed this menu even though it passed the event back.
    if (is_destroyed()) return 1;
    const bool inside = is_mouse_inside();
    if (m_is_sub_menu && !inside) return -1;
    CoreVector<GuiMenuItem*>& list = *m_current_list;
    const int count = int(list.get_count());

    if (key_down) {
        auto selectable = [&](const int& i) { return list[i]->is_clickable() && list[i]->is_enabled(); };
        if (Fl::event_key(FL_Escape)) {
            focus_out_recursively();
            return 1;
        }
        if (Fl::event_key(FL_Up)) {
            // With nothing highlighted, Up starts past the end and so finds the last selectable
            // entry, while Down starts at -1 and finds the first. Neither wraps round: at the end
            // the highlight stays.
            const int from = m_highlighted >= 0 && m_highlighted < count ? m_highlighted : count;
            for (int i = from - 1; i >= 0; --i) {
                if (!selectable(i)) continue;
                set_sel_box(i, true);
                break;
            }
            scroll_into_view(m_highlighted);
            redraw();
            return 1;
        }
        if (Fl::event_key(FL_Down)) {
            const int from = m_highlighted >= 0 && m_highlighted < count ? m_highlighted : -1;
            for (int i = from + 1; i < count; ++i) {
                if (!selectable(i)) continue;
                set_sel_box(i, true);
                break;
            }
            scroll_into_view(m_highlighted);
            redraw();
            return 1;
        }
        if (Fl::event_key(FL_Right)) {
            GuiMenuItem* item = get_highlighted_item();
            if (item && item->is_sub_menu() && item->is_enabled()) {
                // The key opens the sub-menu at once, without the hover delay.
                m_sub_menu_candidate = m_highlighted;
                popup_submenu_candidate();
                // The first entry that can be chosen is highlighted, which also makes the sub-menu
                // the active one for the timers.
                if (GuiMenu* open = m_open_sub_menu) {
                    const CoreVector<GuiMenuItem*>& sub = *open->m_current_list;
                    for (int i = 0; i < int(sub.get_count()); ++i) {
                        if (!sub[i]->is_clickable() || sub[i]->is_disabled()) continue;
                        open->set_sel_box(i, true);
                        open->redraw();
                        break;
                    }
                }
            }
            redraw();
            return 1;
        }
        if (Fl::event_key(FL_Enter) || Fl::event_key(FL_KP_Enter)) {
            GuiMenuItem* item = get_highlighted_item();
            // Enter on a plain sub-menu or a disabled entry is not used up here and goes on to the
            // base class.
            if (item && (item->is_item() || item->is_clickable_menu()) && item->is_enabled()) {
                choose(item, false);
                return 1;
            }
        }
    } else if (name == event_string(GuiEvents::s_mouse_move) || name == event_string(GuiEvents::s_mouse_drag)) {
        if (inside) {
            m_strip_hover = scroll_strip_at(Gui::get_mouse_screen_position_y());
            highlight_under_pointer();
            return 1;
        }
        m_strip_hover = 0;
        if (!s_last_item_tip.is_empty()) clear_tip();
        // Along a menu bar: the button under the pointer opens its menu.
        const CoreVector<GuiMenuButton*> buttons = m_menu_bar_buttons;
        for (GuiMenuButton* button : buttons) {
            // The button that owns this menu is skipped, or the menu would close and open again
            // under the pointer.
            if (!button || button->is_destroyed() || button->get_menu() == this || !Gui::is_mouse_over_widget(button))
                continue;
            // Hiding makes is_shown() false, so this menu's loop in popup() ends once push() has
            // returned.
            hide();
            button->push();
            return 1;
        }
        return 1;
    } else if (name == event_string(GuiEvents::s_mouse_wheel) && m_scrollable && inside) {
        // The entries have moved under a resting pointer, so the highlight is worked out again.
        if (scroll_to(m_scroll + Gui::get_mouse_dy() * s_wheel_scroll) && !is_destroyed()) highlight_under_pointer();
        return 1;
    } else if (name == event_string(GuiEvents::s_mouse_up)) {
        // Releasing the button outside closes the whole chain without choosing anything.
        if (!inside) {
            focus_out_recursively();
            return 1;
        }
        if (GuiMenuItem* item = get_highlighted_item()) {
            if (!(item->is_item() || item->is_clickable_menu()) || item->is_disabled()) {
                // An enabled entry that only leads to a sub-menu opens it at once; a disabled
                // entry does nothing and the menu stays open.
                if (item->is_sub_menu() && item->is_enabled()) {
                    m_sub_menu_candidate = m_highlighted;
                    popup_submenu_candidate();
                }
            } else {
                choose(item, true);
            }
        } else {
            set_sel_box(-1, true);
        }
        // 0 differs from -1, so a parent menu treats the release as handled.
        return 0;
    }

    if (name == event_string(GuiEvents::s_mouse_leave)) {
        if (!s_last_item_tip.is_empty()) clear_tip();
        // With a sub-menu open the pointer may just have moved into it, so the entry leading there
        // keeps its highlight.
        if (m_highlighted >= 0 && !m_open_sub_menu) {
            set_sel_box(-1, true);
            redraw();
        }
    }
    return GuiWidget::process_event(name);
}
