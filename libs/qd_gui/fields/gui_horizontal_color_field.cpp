/*
 * Draws a colour as a swatch with a row or column of value cells and lets the user change it by
 * drag, by typing or through the application's colour dialog. The value lives in four components,
 * m_color, and the chosen depth maps each channel to one of them, so code here goes from channel
 * to component before it reads or writes. Mouse, edit and dialog input all write that store,
 * redraw, call the matching hook and then raise events. The selected flag ties the steps together:
 * a press sets it, a drag changes the flagged channels, and opening the edits focuses the first
 * flagged one. Listeners may delete the field during an event, so several paths hold a handle to
 * it and stop once that is null.
 */
#include "qd_gui/fields/gui_horizontal_color_field.h"

#include <cstdint>
#include <set>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_color_dialog.h"
#include "qd_gui/core/private/gui_event_hash.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_color_field.h"
#include "qd_gui/fields/gui_number_edit.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"

CORE_IMPLEMENT_CLASS(GuiHorizontalColorField, GuiWidget)

namespace {

// Width of the column kept for the swatch: cells start at this offset and a press inside it opens
// the dialog. The drawn square is 16 wide with a margin of 1 on each side, so the two sizes belong
// together.
constexpr int k_swatch = 18;
constexpr double k_drag_step = 0.002;

// The live fields: each registers an application mouse listener that
// closes its edits on a press elsewhere, and the listener's removal is
// applied later than the field's deletion.
std::set<GuiHorizontalColorField*>& live_fields()
{
    // Built on first use. The set holds plain pointers and owns nothing; it is only asked whether
    // an address is still in it.
    static std::set<GuiHorizontalColorField*> s_fields;
    return s_fields;
}

// Hiding the cursor and putting it back at the press point are done for a real mouse only; other
// input devices report positions that are followed instead.
bool mouse_is_device(GuiWidget& widget)
{
    return widget.get_application().get_input_device_type() == Gui::DEVICE_MOUSE;
}

}  // namespace

// The depth comes first because resize lays out m_channel_count cells and moves the edits that
// set_color_depth creates; in the other order there would be no cells to place.
GuiHorizontalColorField::GuiHorizontalColorField(GuiWidget& parent, int x, int y, Gui::ColorDepth depth)
    : GuiWidget(parent, x, y, 0, 0)
{
    set_color_depth(depth);
    resize(x, y, get_width(), 18);
    set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_TOP);
    set_focus_receiver(false);
    // These three are raised by the application, not by this field. The stored components stay as
    // they are and only their display is renewed.
    connect(get_application(), GuiColorField::s_event_display_color_space_changed, &GuiHorizontalColorField::on_redraw,
            nullptr);
    connect(get_application(), GuiColorField::s_event_color_space_changed, &GuiHorizontalColorField::on_redraw,
            nullptr);
    connect(get_application(), GuiEvents::s_application_unit_system_change, &GuiHorizontalColorField::on_redraw,
            nullptr);
    get_application().add_mouse_listener(&GuiHorizontalColorField::on_application_mouse, this);
    live_fields().insert(this);
}

GuiHorizontalColorField::~GuiHorizontalColorField()
{
    // Leaving the set comes first, so a mouse event delivered before the listener is really
    // removed finds no live field.
    live_fields().erase(this);
    get_application().remove_mouse_listener(&GuiHorizontalColorField::on_application_mouse, this);
    GuiColorDialog* dialog = static_cast<GuiColorDialog*>(m_dialog.get());
    // The dialog is shared, and another field may have taken it over since this one opened it. It
    // is only detached while this field is still its listener.
    if (dialog && dialog->is_shown() && dialog->get_listener() == this) {
        dialog->set_listener(nullptr);
        dialog->set_dialog_title("");
    }
}

void GuiHorizontalColorField::on_application_mouse(GuiWidget&, const CoreString& event, void* data)
{
    if (event != GuiEvents::s_mouse_down) return;
    // A removal is applied at the application's next pass: a field deleted
    // meanwhile is no longer live.
    GuiHorizontalColorField* field = static_cast<GuiHorizontalColorField*>(data);
    // The lookup compares addresses only, so it must stay ahead of the first call through the
    // pointer.
    if (!live_fields().count(field) || !field->is_editing(0xffffffffu)) return;
    // Not while an edit's menu runs: its choice still goes to the edit.
    if (field->is_popup_menu_shown(0xffffffffu)) return;
    int mx = 0, my = 0;
    Gui::get_absolute_mouse_coords(field, mx, my);
    for (unsigned int i = 0; i < field->m_channel_count; ++i) {
        const int* r = field->m_rect[i];
        // A press inside a cell, borders included, belongs to the edits and leaves them open. The
        // rectangles and the mouse position must be in the same coordinates for this test.
        if (mx >= r[0] && mx <= r[0] + r[2] && my >= r[1] && my <= r[1] + r[3]) return;
    }
    field->toggle_edition(false, false);
}

void GuiHorizontalColorField::on_redraw(GuiApp&, const CoreString&, void*) { redraw(); }

void GuiHorizontalColorField::set_color_depth(const Gui::ColorDepth& depth)
{
    // m_depth starts at -1, which matches no row of the table, so the constructor's call always
    // gets past this test.
    if (depth == m_depth) return;
    using R = GuiColorScheme::Role;
    // One row per depth: how many channels it shows, which component of m_color each one edits,
    // and the colour role of its text. Entries past the count are fillers.
    struct Table {
        unsigned int count;
        unsigned int component[4];
        R role[4];
    };
    // Rows are picked by the numeric value of the depth, so their order must follow the enum. Row
    // 3, for example, has two channels: channel 0 edits component 0 and channel 1 edits component
    // 3. Alpha is component 3 in each row that has it, which is why get_a needs no look at the
    // depth.
    static const Table k_tables[] = {
        {3, {0, 1, 2, 0}, {R::ROLE_CHANNEL_RED, R::ROLE_CHANNEL_GREEN, R::ROLE_CHANNEL_BLUE, R::ROLE_TEXT}},
        {4, {0, 1, 2, 3}, {R::ROLE_CHANNEL_RED, R::ROLE_CHANNEL_GREEN, R::ROLE_CHANNEL_BLUE, R::ROLE_CHANNEL_ALPHA}},
        {1, {0, 0, 0, 0}, {R::ROLE_CHANNEL_LUMINANCE, R::ROLE_TEXT, R::ROLE_TEXT, R::ROLE_TEXT}},
        {2, {0, 3, 0, 0}, {R::ROLE_CHANNEL_LUMINANCE, R::ROLE_CHANNEL_ALPHA, R::ROLE_TEXT, R::ROLE_TEXT}},
        {1, {3, 0, 0, 0}, {R::ROLE_CHANNEL_ALPHA, R::ROLE_TEXT, R::ROLE_TEXT, R::ROLE_TEXT}},
    };
    const int index = static_cast<int>(depth);
    // A value without a row changes nothing: the old depth, flags and edits stay.
    if (index < 0 || index >= static_cast<int>(sizeof(k_tables) / sizeof(k_tables[0]))) return;
    m_depth = depth;
    const Table& t = k_tables[index];
    m_channel_count = t.count;
    for (unsigned int i = 0; i < 4; ++i) {
        m_component[i] = t.component[i];
        m_role[i] = t.role[i];
        // Flags belong to a channel's position, not to its component, so a new depth drops them.
        // Callers that had made channels read-only must set that again afterwards.
        m_flags[i] = 0;
        for (int& v : m_rect[i]) v = 0;
    }
    replace_edits();
}

void GuiHorizontalColorField::replace_edits()
{
    // Goes through all four slots, not just the current count, because the previous depth may have
    // had more channels than the new one.
    for (GuiNumberEdit*& edit : m_edits) {
        if (edit) edit->destroy();
        edit = nullptr;
    }
    // Each name here needs a case in on_edit_event; an event without one is dropped there.
    static const char* const k_events[] = {GuiEvents::s_line_edit_changed,     GuiEvents::s_line_edit_validate,
                                           GuiEvents::s_widget_focus_in,       GuiEvents::s_widget_focus_out,
                                           GuiEvents::s_line_edit_escape_pressed, GuiEvents::s_line_edit_menu_show,
                                           GuiEvents::s_line_edit_menu_item_selected,
                                           GuiEvents::s_line_edit_menu_hide};
    const bool dimmed = !is_enabled() || m_read_only;
    for (unsigned int i = 0; i < m_channel_count; ++i) {
        GuiNumberEdit* edit = new GuiNumberEdit(*this, m_rect[i][0], m_rect[i][1], m_rect[i][2], m_rect[i][3], "");
        edit->set_float_precision(3);
        edit->set_active_constraints(false);
        // Edits are made once per depth and stay disabled and hidden until toggle_edition opens
        // them. is_editing relies on this, as it takes a shown edit to mean that editing is on.
        edit->disable();
        edit->hide();
        edit->set_unit_type("color");
        edit->set_value(m_color[m_component[i]], true);
        edit->set_disable_characters_group(true);
        edit->enable_tab_navigation(true);
        unsigned char r = 0, g = 0, b = 0;
        get_color(dimmed || channel_read_only(i) ? GuiColorScheme::GROUP_DISABLED : GuiColorScheme::GROUP_NORMAL, m_role[i],
                  r, g, b);
        edit->set_use_custom_color_text(true);
        edit->set_custom_color_text(r, g, b);
        if (m_read_only || channel_read_only(i)) edit->set_read_only(true, true);
        // The channel travels as the connection's data.
        for (const char* name : k_events)
            connect(*edit, name, &GuiHorizontalColorField::on_edit_event, reinterpret_cast<void*>(uintptr_t(i)));
        m_edits[i] = edit;
    }
}

bool GuiHorizontalColorField::is_editing(unsigned int channel) const
{
    // There is no separate editing state: the answer is read from the edits themselves, so hiding
    // the last shown edit ends the editing.
    if (channel == 0xffffffffu) {
        for (unsigned int i = 0; i < m_channel_count; ++i)
            if (m_edits[i] && m_edits[i]->is_shown()) return true;
        return false;
    }
    return channel < m_channel_count && m_edits[channel] && m_edits[channel]->is_shown();
}

bool GuiHorizontalColorField::is_popup_menu_shown(unsigned int channel) const
{
    if (channel == 0xffffffffu) {
        for (unsigned int i = 0; i < m_channel_count; ++i)
            if (m_edits[i] && m_edits[i]->get_popup_menu()) return true;
        return false;
    }
    return channel < m_channel_count && m_edits[channel] && m_edits[channel]->get_popup_menu();
}

void GuiHorizontalColorField::get_components(CoreArray<double>& components) const
{
    components.set_count(m_channel_count);
    for (unsigned int i = 0; i < m_channel_count; ++i) components[i] = m_color[m_component[i]];
}

void GuiHorizontalColorField::toggle_edition(bool edit, bool with_menu)
{
    // Asking for the present state does nothing, so closing twice, for example on a validation and
    // then on a press elsewhere, has no further effect.
    if (edit == is_editing(0xffffffffu)) return;
    if (!edit) {
        // Closing also drops the selection; otherwise any_selected would stay true and a later
        // mouse release would count as the end of a drag.
        set_flag(FLAG_CHANNEL_SELECTED, false);
        for (unsigned int i = 0; i < m_channel_count; ++i) {
            m_edits[i]->disable();
            m_edits[i]->hide();
        }
        redraw();
        return;
    }
    GuiNumberEdit* focused = nullptr;
    for (unsigned int i = 0; i < m_channel_count; ++i) {
        GuiNumberEdit* e = m_edits[i];
        e->enable();
        e->show();
        // The edits may hold values from an earlier session, since drags and set_color write only
        // to m_color. They are refilled each time they open.
        e->set_value(m_color[m_component[i]], true);
        e->set_read_only(channel_read_only(i), true);
        // The first selected channel gets the focus. on_mouse_down sets that flag before it opens
        // the edits; with no channel selected they open without focus or menu.
        if (has_flag(i, FLAG_CHANNEL_SELECTED) && !focused) focused = e;
    }
    if (focused) {
        focused->set_focus();
        focused->select_all();
        if (with_menu) focused->popup_menu();
    }
    redraw();
}

void GuiHorizontalColorField::on_edit_event(GuiNumberEdit& edit, const EventInfo& info, void* data)
{
    const unsigned int channel = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(data));
    // An edit that replace_edits has dropped no longer matches its slot, so a late event from it
    // cannot write to a channel of the new depth.
    if (channel >= m_channel_count || m_edits[channel] != &edit) return;
    const CoreString& event = info.get_name();
    // Becomes null if a listener deletes the field during one of the events raised below.
    GuiWidgetHandle self(*this);
    switch (gui_event_hash(event)) {
    case gui_event_hash(GuiEvents::s_line_edit_changed):
    case gui_event_hash(GuiEvents::s_line_edit_validate): {
        const bool validate = event == GuiEvents::s_line_edit_validate;
        if (!validate && event != GuiEvents::s_line_edit_changed) return;
        // Only the component of this edit's channel is written; the other cells keep their stored
        // values.
        m_color[m_component[channel]] = edit.get_value();
        // A validation in one cell closes all of them, while a plain change keeps them open. Both
        // raise the changing event and then the changed one.
        if (validate) toggle_edition(false, false);
        redraw();
        on_color_changed();
        raise_event(s_event_value_changing);
        if (self.get()) raise_event(s_event_value_changed);
        return;
    }
    case gui_event_hash(GuiEvents::s_widget_focus_in):
        if (event == GuiEvents::s_widget_focus_in) set_flag(channel, FLAG_CHANNEL_SELECTED, true);
        return;
    case gui_event_hash(GuiEvents::s_widget_focus_out):
        if (event == GuiEvents::s_widget_focus_out) set_flag(channel, FLAG_CHANNEL_SELECTED, false);
        return;
    case gui_event_hash(GuiEvents::s_line_edit_escape_pressed):
        if (event == GuiEvents::s_line_edit_escape_pressed) toggle_edition(false, false);
        return;
    case gui_event_hash(GuiEvents::s_line_edit_menu_show):
        if (event == GuiEvents::s_line_edit_menu_show) raise_event(EventInfo(s_event_menu_show, info.get_data()));
        return;
    case gui_event_hash(GuiEvents::s_line_edit_menu_hide):
        if (event == GuiEvents::s_line_edit_menu_hide) raise_event(EventInfo(s_event_menu_hide, info.get_data()));
        return;
    case gui_event_hash(GuiEvents::s_line_edit_menu_item_selected): {
        if (event != GuiEvents::s_line_edit_menu_item_selected) return;
        const GuiMenu* menu = static_cast<const GuiMenu*>(info.get_data());
        const GuiMenuItem* chosen = menu ? menu->get_last_selected_item() : nullptr;
        // After a paste the values of all channels are read back, not only that of the edit whose
        // menu ran. The value events go out first and the menu event last, so its listeners
        // already find the new colour.
        if (chosen && chosen->get_name() == "Paste") {
            for (unsigned int i = 0; i < m_channel_count; ++i) m_color[m_component[i]] = m_edits[i]->get_value();
            redraw();
            on_color_changed();
            raise_event(s_event_value_changing);
            if (!self.get()) return;
            raise_event(s_event_value_changed);
            if (!self.get()) return;
        }
        raise_event(EventInfo(s_event_menu_item_selected, info.get_data()));
        return;
    }
    default:
        return;
    }
}

void GuiHorizontalColorField::set_layout(Layout layout)
{
    if (layout == m_layout) return;
    m_layout = layout;
    if (layout == LAYOUT_HORIZONTAL) {
        m_justify = JUSTIFY_CENTER;
        resize(get_x(), get_y(), get_width(), 18);
    } else {
        m_justify = JUSTIFY_LEFT;
        // Rows are 18 high but placed 17 apart, so neighbours share a border line. Three channels
        // need 3 * 17 + 1 = 52.
        resize(get_x(), get_y(), get_width(), static_cast<int>(m_channel_count) * 17 + 1);
    }
}

// Computes the cells in the same coordinates as x and y, then moves the existing edits onto them.
// With no channels the loop does not run, so the division by n is never reached.
void GuiHorizontalColorField::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    const int n = static_cast<int>(m_channel_count);
    for (int i = 0; i < n; ++i) {
        int* r = m_rect[i];
        if (m_layout == LAYOUT_VERTICAL) {
            r[0] = x + k_swatch, r[1] = y + 17 * i, r[2] = w > k_swatch ? w - k_swatch : 0, r[3] = 18;
            continue;
        }
        // Too narrow for cells: they stay empty rather than wrap to huge widths.
        if (w < k_swatch + 1) {
            r[0] = r[1] = r[2] = r[3] = 0;
            continue;
        }
        // Each cell but the last is one wider than its step, to share a border with the next, and
        // the last takes the remainder. For w = 200 and three channels, 182 / 3 gives 60 with 2
        // left over: the cells start at 18, 78 and 138 from x, are 61, 61 and 62 wide, and end
        // exactly at 200.
        const int cw = (w - k_swatch) / n, rem = (w - k_swatch) % n;
        r[0] = x + k_swatch + i * cw, r[1] = y, r[2] = i == n - 1 ? cw + rem : cw + 1, r[3] = 18;
    }
    // A slot is null until replace_edits has filled it.
    for (int i = 0; i < n; ++i)
        if (m_edits[i]) m_edits[i]->resize(m_rect[i][0], m_rect[i][1], m_rect[i][2], m_rect[i][3]);
}

RUzuzVec4<int> GuiHorizontalColorField::get_channel_rect(unsigned int channel) const
{
    if (channel >= m_channel_count) return RUzuzVec4<int>();
    const int* r = m_rect[channel];
    return RUzuzVec4<int>(r[0], r[1], r[2], r[3]);
}

bool GuiHorizontalColorField::channel_read_only(unsigned int channel) const
{
    // Looks at the channel's own flag only. The read-only state of the whole field is m_read_only,
    // which callers test separately.
    return has_flag(channel, FLAG_CHANNEL_READ_ONLY);
}

bool GuiHorizontalColorField::has_flag(Flag flag) const
{
    // True as soon as one channel has the flag; any_selected is built on this.
    for (unsigned int i = 0; i < m_channel_count; ++i)
        if (m_flags[i] & flag) return true;
    return false;
}

bool GuiHorizontalColorField::has_flag(unsigned int channel, Flag flag) const
{
    return channel < m_channel_count && (m_flags[channel] & flag) != 0;
}

void GuiHorizontalColorField::set_flag(Flag flag, bool on)
{
    for (unsigned int i = 0; i < m_channel_count; ++i) set_flag(i, flag, on);
}

void GuiHorizontalColorField::set_flag(unsigned int channel, Flag flag, bool on)
{
    if (channel >= m_channel_count) return;
    // Changes the given bit only. A channel that is read-only and selected has 3, and clearing the
    // selection leaves 1.
    m_flags[channel] = static_cast<unsigned short>(on ? (m_flags[channel] | flag) : (m_flags[channel] & ~flag));
}

void GuiHorizontalColorField::toggle_flag(unsigned int channel, Flag flag)
{
    if (channel < m_channel_count) set_flag(channel, flag, !has_flag(channel, flag));
}

void GuiHorizontalColorField::set_read_only(const CoreBasicArray<bool>& channels)
{
    // An array shorter than the channel count is ignored as a whole, so no channel is left half
    // updated; extra entries are not read. Open edits are not touched here: toggle_edition passes
    // the flag on when it next opens them.
    if (channels.get_count() >= m_channel_count)
        for (unsigned int i = 0; i < m_channel_count; ++i) set_flag(i, FLAG_CHANNEL_READ_ONLY, channels[i]);
    redraw();
}

void GuiHorizontalColorField::set_channel_enabled(int channel, bool enable)
{
    // Valid channels have an edit, because replace_edits fills the slots below the count. Enabling
    // does not show the edit; that is left to toggle_edition.
    if (channel < 0 || static_cast<unsigned int>(channel) >= m_channel_count) return;
    GuiNumberEdit* edit = m_edits[channel];
    edit->set_focus_receiver(enable);
    if (enable) {
        edit->enable();
    } else {
        edit->disable();
        edit->hide();
    }
}

void GuiHorizontalColorField::set_read_only(const bool& read_only)
{
    // Kept apart from the channel flags, so turning it off brings back the channels' own read-only
    // choices.
    m_read_only = read_only;
    redraw();
}

void GuiHorizontalColorField::set_color(double r, double g, double b, double a, bool respect_read_only)
{
    if (respect_read_only && m_read_only) return;
    const double values[4] = {r, g, b, a};
    for (unsigned int i = 0; i < m_channel_count; ++i) {
        if (respect_read_only && channel_read_only(i)) continue;
        // The arguments are indexed by component, not by channel. With luminance and alpha,
        // set_color(0.2, 0.5, 0.7, 0.9, false) stores 0.2 and 0.9 and leaves components 1 and 2
        // alone. No event is raised and no hook is called, so a listener may call this without
        // starting a loop.
        m_color[m_component[i]] = values[m_component[i]];
    }
    redraw();
}

void GuiHorizontalColorField::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    // Text and swatch need a widget context. With any other kind they are skipped, but the redrawn
    // event still goes out.
    if (wdc) {
        const bool dimmed = !is_enabled() || m_read_only;
        // While editing, the edits show the values.
        const unsigned int shown_texts = is_editing(0xffffffffu) ? 0 : m_channel_count;
        for (unsigned int i = 0; i < shown_texts; ++i) {
            const int* r = m_rect[i];
            if (r[2] <= 0) continue;
            unsigned char cr = 0, cg = 0, cb = 0;
            // The selection colour wins over the dimmed one, so the channels being dragged stand
            // out.
            if (has_flag(i, FLAG_CHANNEL_SELECTED))
                get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTION, cr, cg, cb);
            else
                get_color(dimmed || channel_read_only(i) ? GuiColorScheme::GROUP_DISABLED : GuiColorScheme::GROUP_NORMAL,
                          m_role[i], cr, cg, cb);
            wdc->draw_text(GuiColorField::format_component(m_color[m_component[i]]), r[0] + 4, r[1] + 1, r[2] - 4,
                           r[3], cr, cg, cb, m_justify);
        }
        const RUzuzVec4<float> shown =
            GuiColorField::shown_color(get_application(), m_color[0], m_color[1], m_color[2]);
        // Keeps the swatch in the middle of the field's height. At 18 high the offset is 1; at 52,
        // the vertical layout of three channels, it is 1 + 34 / 2 = 18.
        wdc->draw_rectf(get_x() + 1, get_y() + 1 + (get_height() - 18) / 2, 16, 16,
                        GuiColorField::to_swatch_byte(shown.x), GuiColorField::to_swatch_byte(shown.y),
                        GuiColorField::to_swatch_byte(shown.z));
    }
    // Raised after the drawing, so what a listener draws in answer lies on top.
    EventInfo info(s_event_redrawn, this);
    raise_event(info);
}

int GuiHorizontalColorField::process_event(const CoreString& event)
{
    // A disabled or read-only field, or one with open edits, leaves its events to the base class.
    // That also keeps a press on the swatch from opening the dialog in these states.
    if (!is_enabled() || m_read_only || is_editing(0xffffffffu)) return GuiWidget::process_event(event);
    // One hash an event; a case whose name differs is not this event.
    switch (gui_event_hash(event)) {
    case gui_event_hash(GuiEvents::s_widget_focus_in):
    case gui_event_hash(GuiEvents::s_widget_focus_out):
        if (event != GuiEvents::s_widget_focus_in && event != GuiEvents::s_widget_focus_out) break;
        redraw();
        return 1;
    case gui_event_hash(GuiEvents::s_mouse_down):
        if (event != GuiEvents::s_mouse_down) break;
        on_mouse_down();
        return 1;
    case gui_event_hash(GuiEvents::s_mouse_drag):
        // A drag that began outside the cells, or on a read-only one, has selected nothing and
        // goes on to the base class.
        if (event != GuiEvents::s_mouse_drag || !any_selected()) break;
        on_mouse_drag();
        return 1;
    case gui_event_hash(GuiEvents::s_mouse_up):
        // A press and release on a cell without any movement also ends here, so it reports a
        // change with the colour as it was.
        if (event != GuiEvents::s_mouse_up || !any_selected()) break;
        if (mouse_is_device(*this) && get_mouse_cursor() != Gui::MOUSE_CURSOR_DEFAULT)
            set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
        // Cleared before the redraw and the events, so listeners find the field at rest.
        set_flag(FLAG_CHANNEL_SELECTED, false);
        redraw();
        on_color_changed();
        raise_event(s_event_value_changing);
        raise_event(s_event_value_changed);
        return 1;
    default:
        break;
    }
    return GuiWidget::process_event(event);
}

void GuiHorizontalColorField::on_mouse_down()
{
    if (!has_focus()) set_focus();
    // Screen position that the first drag event is measured from.
    Gui::get_mouse_screen_position(m_press_x, m_press_y);
    set_flag(FLAG_CHANNEL_SELECTED, false);
    for (unsigned int i = 0; i < m_channel_count; ++i) {
        // Read-only and empty cells cannot be selected. Neighbouring cells share a border, and the
        // break below gives a press there to the first of them.
        if (channel_read_only(i) || m_rect[i][2] <= 0 || !Gui::is_mouse_over_region(this, m_rect[i])) continue;
        // Must be set before toggle_edition, which looks for this flag to choose the edit that
        // gets the focus and the menu.
        set_flag(i, FLAG_CHANNEL_SELECTED, true);
        if (Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_RIGHT) {
            // Listeners of the menu may delete the field while the menu runs, so it is touched
            // again only if the handle still finds it.
            GuiWidgetHandle self(*this);
            // Runs the edit's menu until it closes.
            toggle_edition(true, true);
            if (self.get()) redraw();
            return;
        }
        if (Gui::is_double_click())
            toggle_edition(true, false);
        else if (mouse_is_device(*this) && get_mouse_cursor() != Gui::MOUSE_CURSOR_NONE)
            set_mouse_cursor(Gui::MOUSE_CURSOR_NONE);
        redraw();
        break;
    }
    // Cells begin where this strip ends. A press here has cleared the selection above, so the
    // release that follows reports no change.
    if (Gui::is_mouse_over_region(this, get_x(), get_y(), k_swatch, get_height())) open_color_dialog();
}

void GuiHorizontalColorField::on_mouse_drag()
{
    int sx = 0, sy = 0;
    Gui::get_mouse_screen_position(sx, sy);
    // Both directions add up: 10 to the right and 5 down give 15, and 10 right with 10 up cancel
    // out.
    const int d = (sx - m_press_x) + (sy - m_press_y);
    // An event at the reference point has nothing to add, which also covers one caused by putting
    // the cursor back.
    if (d == 0) return;
    if (mouse_is_device(*this))
        Gui::set_mouse_screen_position(m_press_x, m_press_y);
    else
        m_press_x = sx, m_press_y = sy;
    const double f = d * k_drag_step;
    const bool all = Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_MIDDLE;
    for (unsigned int i = 0; i < m_channel_count; ++i) {
        if (all) {
            // Component 3 is alpha and is left out of the middle-button drag, even if its cell was
            // the one pressed.
            if (m_component[i] > 2 || channel_read_only(i)) continue;
            // Selects the channels that are dragged along, so draw marks them too.
            set_flag(i, FLAG_CHANNEL_SELECTED, true);
        } else if (!has_flag(i, FLAG_CHANNEL_SELECTED)) {
            continue;
        }
        double& c = m_color[m_component[i]];
        // The same amount is added to each channel: a d of 15 gives 0.03, so 0.5 becomes 0.53.
        // Only the lower end is held, so values may rise above 1.
        c += f;
        if (c < 0.0) c = 0.0;
    }
    redraw();
    on_color_changing();
    raise_event(s_event_value_changing);
}

// ---- The colour dialog ------------------------------------------------------------------------------------------

void GuiHorizontalColorField::set_color_dialog_title() { get_application().get_color_dialog().set_dialog_title(""); }

void GuiHorizontalColorField::open_color_dialog()
{
    GuiColorDialog& dialog = get_application().get_color_dialog();
    GuiWidgetHandle self(*this);
    if (dialog.is_shown()) {
        raise_event(GuiColorDialog::s_event_color_cancel);
        if (!self.get()) return;
        // Drops this field's own connections first. It then hears nothing of the hide, and the
        // connections made below do not double the old ones.
        disconnect_all(dialog);
        // The field it served lets go on the hide, so that one dialog
        // never edits two fields.
        dialog.hide();
        if (!self.get()) return;
    }
    set_color_dialog_title();
    // The colour is loaded before the events are connected, so a change that the loading reports
    // does not come back to the field as an edit.
    dialog.set_rgb_color(m_color[0], m_color[1], m_color[2]);
    dialog.set_a_color(m_color[3]);
    for (const char* name : {GuiColorDialog::s_event_color_changing, GuiColorDialog::s_event_color_ok,
                             GuiColorDialog::s_event_color_cancel, GuiEvents::s_widget_hide})
        connect(dialog, name, &GuiHorizontalColorField::on_dialog_event, nullptr);
    // Lets the destructor find the dialog without keeping a plain pointer to it.
    m_dialog = GuiWidgetHandle(dialog);
    dialog.set_listener(this);
    dialog.show(m_depth);
}

void GuiHorizontalColorField::take_dialog_color(const RUzuzVec4<double>& color)
{
    // Follows the same rules as set_color with respect_read_only, but leaves the redraw to the
    // caller.
    if (m_read_only) return;
    const double values[4] = {color.x, color.y, color.z, color.w};
    for (unsigned int i = 0; i < m_channel_count; ++i)
        if (!channel_read_only(i)) m_color[m_component[i]] = values[m_component[i]];
}

void GuiHorizontalColorField::on_dialog_event(GuiColorDialog& dialog, const CoreString& event, void*)
{
    switch (gui_event_hash(event)) {
    case gui_event_hash(GuiEvents::s_widget_hide):
        // Once the dialog hides, the field stops following it, so a later use by another field
        // does not change this one.
        if (event == GuiEvents::s_widget_hide) disconnect_all(dialog);
        return;
    case gui_event_hash(GuiColorDialog::s_event_color_ok):
        if (event != GuiColorDialog::s_event_color_ok) return;
        take_dialog_color(dialog.get_rgba_color());
        redraw();
        on_color_changed();
        raise_event(s_event_value_changed);
        return;
    case gui_event_hash(GuiColorDialog::s_event_color_changing):
        if (event != GuiColorDialog::s_event_color_changing) return;
        // While the user is choosing, the dialog's current colour is copied in; the OK and cancel
        // cases read get_rgba_color instead.
        take_dialog_color(dialog.get_current_rgba_color());
        redraw();
        on_color_changing();
        raise_event(s_event_value_changing);
        return;
    case gui_event_hash(GuiColorDialog::s_event_color_cancel):
        if (event != GuiColorDialog::s_event_color_cancel) return;
        // Replaces the colours taken during the changing events with the one get_rgba_color
        // returns, except in read-only channels. Listeners get the cancelled event and no changed
        // event.
        set_color(dialog.get_rgba_color(), true);
        on_color_cancelled();
        raise_event(s_event_value_cancelled);
        return;
    default:
        return;
    }
}
