/*
 * Draws one shelf entry as a button and turns mouse, keyboard and menu input into events raised on
 * the button itself. process_event keeps the hovered and pressed flags, draw picks colours and
 * picture from them, and a click, an activation key or a menu choice ends in raise_event, so the
 * owner decides what happens. A mouse-down stores its position in variables shared by all buttons,
 * and the drag events that follow measure from it. Changes to entry, title or description end in
 * update_tooltip.
 */
#include "qd_gui/toolbars/gui_shelf_item.h"

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/menu/gui_menu.h"

CORE_IMPLEMENT_CLASS(GuiShelfItem, GuiWidget)

namespace E = GuiEvents;

namespace {

const bool s_classes_made = (GuiShelfItem::class_info(), true);

// Where the last press on any shelf button happened.
int s_press_x = 0;
int s_press_y = 0;

// The pointer travel, in pixels on either axis, that turns a press into a drag.
constexpr int s_drag_threshold = 8;

// These are X11 keysyms: 65293 is 0xFF0D (Return) and 65421 is 0xFF8D (keypad Enter).
bool is_activation_key(const int& key) { return key == 32 || key == 65293 || key == 65421; }

GuiColorScheme::Group group_of(const int& group) { return static_cast<GuiColorScheme::Group>(group); }
GuiColorScheme::Role role_of(const int& role) { return static_cast<GuiColorScheme::Role>(role); }

}  // namespace

GuiShelfItem::GuiShelfItem(GuiWidget& parent, const Style& style) : GuiWidget(parent, 0, 0, 10, 10), m_style(style)
{
    m_menu = new GuiMenu(this);
    // Both entry pointers are kept because open_menu renames this entry, so on_menu_click tells
    // the entries apart by pointer, not by label.
    m_settings_item = m_menu->add_item(CoreString("Edit Settings..."));
    m_menu->add_separator(CoreString());
    m_remove_item = m_menu->add_item(CoreString("Remove"));
    connect(*m_menu, GuiMenuEvents::s_menu_click, &GuiShelfItem::on_menu_click, nullptr);
    GuiFont font = get_font();
    font.set_size(font.get_size() - 2);
    set_font(font);
}

GuiShelfItem::~GuiShelfItem()
{
    if (m_menu) m_menu->destroy();
    m_menu = nullptr;
}

CoreString GuiShelfItem::get_icon_fullpath() const { return m_shelf_item.get_icon_fullpath(get_application()); }

CoreString GuiShelfItem::get_script_fullpath() const { return m_shelf_item.get_script_fullpath(get_application()); }

void GuiShelfItem::set_shelf_item(const AppShelfItem& item)
{
    m_shelf_item = item;
    update_tooltip();
}

void GuiShelfItem::set_title(const CoreString& title)
{
    m_shelf_item.set_title(title);
    update_tooltip();
}

void GuiShelfItem::set_description(const CoreString& description)
{
    m_shelf_item.set_description(description);
    update_tooltip();
}

void GuiShelfItem::update_tooltip()
{
    CoreString tip = m_shelf_item.get_title();
    // An empty description leaves the title alone, without a trailing newline.
    if (!m_shelf_item.get_description().is_empty()) {
        tip += "\n";
        tip += m_shelf_item.get_description();
    }
    set_tooltip(tip);
}

CoreString GuiShelfItem::get_style_name(const Style& style)
{
    switch (style) {
    case STYLE_ICONS: return CoreString("Icons");
    case STYLE_ICONS_WITH_TITLES: return CoreString("Icons With Titles");
    }
    return CoreString("Not define");
}

bool GuiShelfItem::do_initiate_dnd_event() { return initiate_dnd_event(this); }

void GuiShelfItem::on_menu_click(GuiMenu& sender, const CoreString&, void*)
{
    GuiMenuItem* chosen = sender.get_last_selected_item();
    if (!chosen) return;
    if (chosen == m_settings_item) raise_event(E::s_shelf_item_menu_edit_click);
    else if (chosen == m_remove_item) raise_event(E::s_shelf_item_menu_remove_click);
}

void GuiShelfItem::open_menu()
{
    int x, y;
    Gui::get_mouse_screen_position(x, y);
    // Enabled again for an entry that is no longer a separator.
    if (m_shelf_item.is_separator()) m_settings_item->disable();
    else m_settings_item->enable();
    // Access 1 allows editing and removal; with any other value the settings can just be viewed.
    // Both branches set label and state, since the entry may have changed since the last popup.
    if (m_shelf_item.get_access() == 1) {
        m_settings_item->set_name(CoreString("Edit Settings..."));
        m_remove_item->enable();
    } else {
        m_settings_item->set_name(CoreString("Show Settings..."));
        m_remove_item->disable();
    }
    // An action may destroy the button while the popup runs; the
    // application deletes nothing until it returns.
    m_menu->popup(x, y);
    // Reset by hand, so that the button is not left looking hovered or pressed if no leave or
    // release event reached it during the popup.
    m_hovered = false;
    m_pressed = false;
}

int GuiShelfItem::process_event(const CoreString& event)
{
    if (!is_enabled()) return GuiWidget::process_event(event);
    if (event == E::s_widget_focus_in) {
        raise_event(E::s_widget_focus_in);
    } else if (event == E::s_widget_focus_out) {
        m_hovered = false;
        raise_event(E::s_widget_focus_out);
    } else if (event == E::s_mouse_down) {
        m_pressed = true;
        Gui::get_absolute_mouse_coords(this, s_press_x, s_press_y);
    } else if (event == E::s_mouse_enter) {
        m_hovered = true;
    } else if (event == E::s_widget_hide || event == E::s_mouse_leave) {
        m_hovered = false;
    } else if (event == E::s_mouse_move) {
        const bool over = Gui::is_mouse_over_widget(this);
        // Redraws when the pointer crosses the edge, not on each move.
        if (over == m_hovered) return 1;
        m_hovered = over;
    } else if (event == E::s_mouse_up && Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_RIGHT) {
        // Tested before the general mouse-up branch, which would take a right release for a click.
        open_menu();
        return 1;
    } else if (event == E::s_mouse_up) {
        // A release without a press, or after a drag has cleared the flag, is no click.
        if (!m_pressed) return GuiWidget::process_event(event);
        if (Gui::is_mouse_over_widget(this) && !m_shelf_item.is_separator()) {
            set_focus();
            // Cleared before the event, so that a handler which redraws sees the button released.
            m_pressed = false;
            raise_event(E::s_shelf_item_button_click);
        } else {
            m_hovered = false;
            m_pressed = false;
        }
    } else if (event == E::s_mouse_drag) {
        int x, y;
        Gui::get_absolute_mouse_coords(this, x, y);
        // From a press at (100, 50), a pointer at (93, 57) is 7 away on both axes and starts
        // nothing; at (92, 57) dx is 8 and the drag begins.
        const int dx = x > s_press_x ? x - s_press_x : s_press_x - x;
        const int dy = y > s_press_y ? y - s_press_y : s_press_y - y;
        if (dx < s_drag_threshold && dy < s_drag_threshold) return 0;
        m_pressed = false;
        do_initiate_dnd_event();
        return GuiWidget::process_event(event);
    } else if (event == E::s_key_down && has_focus()) {
        if (!is_activation_key(Gui::get_last_key_pressed())) return GuiWidget::process_event(event);
        m_pressed = true;
    } else if (event == E::s_key_up && has_focus()) {
        // m_pressed must already be set, so a key pressed elsewhere and released after the focus
        // arrived here does not click.
        if (!m_pressed || !is_activation_key(Gui::get_last_key_pressed())) return GuiWidget::process_event(event);
        m_pressed = false;
        // Redrawn before the event here, so nothing below touches the button once the handler has
        // run.
        redraw();
        raise_event(E::s_shelf_item_button_click);
        return 1;
    } else {
        return GuiWidget::process_event(event);
    }
    redraw();
    return 1;
}

void GuiShelfItem::draw(GuiDc& dc)
{
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    unsigned char r, g, b;
    if (m_shelf_item.is_separator()) {
        dc.get_color(group_of(0), role_of(1), r, g, b);
        dc.draw_rectf(x, y, w, h, r, g, b);
        // Lines and text need a GuiWidgetDc; with another kind of dc a separator is just its
        // background.
        GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
        if (!wdc) return;
        dc.get_color(group_of(0), role_of(4), r, g, b);
        wdc->draw_line(x + w / 2, y + 2, x + w / 2, y + h - 5, r, g, b, GuiWidgetDc::LINE_STYLE_SOLID);
        dc.get_color(group_of(0), role_of(3), r, g, b);
        wdc->draw_line(x + w / 2 + 1, y + 2, x + w / 2 + 1, y + h - 5, r, g, b, GuiWidgetDc::LINE_STYLE_SOLID);
        return;
    }
    const CoreString& title = m_shelf_item.get_title();
    int tw = 0, th = 0;
    // Without titles th stays 0 and the picture is centred in the full height.
    if (m_style == STYLE_ICONS_WITH_TITLES) get_text_size(title, tw, th);
    dc.get_color(group_of(0), role_of(m_pressed ? 18 : 1), r, g, b);
    dc.draw_rectf(x, y, w, h, r, g, b);
    int title_top = 0;
    if (m_image && (m_style == STYLE_ICONS || m_style == STYLE_ICONS_WITH_TITLES)) {
        const int iw = static_cast<int>(m_image->get_width()), ih = static_cast<int>(m_image->get_height());
        // Centres the picture above the title: h 60, th 12 and ih 32 give dy 24 - 16 = 8,
        // title_top 40 and text from y + 41.
        const int dy = static_cast<int>((h - th) * 0.5 - ih * 0.5);
        const int px = static_cast<int>(w * 0.5 + x - iw * 0.5);
        if (m_hovered) m_image->draw_highlight(px, y + dy);
        else m_image->draw(is_enabled(), px, y + dy, false);
        title_top = dy + ih;
    }
    // The 3 taken off here returns as the inset in draw_text_clampable: w 80 and tw 40 give c 17
    // and text at x + 20. A title of w - 6 or wider starts at the inset.
    const int c = tw < w - 6 ? static_cast<int>(w * 0.5 - tw * 0.5 - 3.0) : 0;
    if (m_style != STYLE_ICONS_WITH_TITLES) return;
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    dc.get_color(group_of(m_hovered ? 2 : 0), role_of(m_pressed ? 19 : 12), r, g, b);
    wdc->draw_text_clampable(title, x + 3 + c, y + title_top + 1, w - 6, th, r, g, b, true, true, false);
}
