#include "qd_gui/fields/gui_horizontal_color_field.h"

#include <cstdint>
#include <set>
#include <vector>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_pen_tablet.h"
#include "qd_gui/fields/gui_color_field.h"
#include "qd_gui/fields/gui_number_edit.h"

CORE_IMPLEMENT_CLASS(GuiHorizontalColorField, GuiWidget)

namespace {

constexpr int k_swatch = 18;
constexpr double k_drag_step = 0.002;

// The live fields, for the one application mouse listener that closes
// their edits on a press elsewhere (no listener outlives a field).
std::set<GuiHorizontalColorField*>& live_fields()
{
    static std::set<GuiHorizontalColorField*> s_fields;
    return s_fields;
}

bool mouse_is_device() { return GuiPenTablet::get_state().device == Gui::DEVICE_MOUSE; }

}  // namespace

GuiHorizontalColorField::GuiHorizontalColorField(GuiWidget& parent, int x, int y, Gui::ColorDepth depth)
    : GuiWidget(parent, x, y, 0, 0)
{
    set_color_depth(depth);
    resize(x, y, get_width(), 18);
    set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_TOP);
    set_focus_receiver(false);
    connect(get_application(), GuiColorField::s_event_display_color_space_changed, &GuiHorizontalColorField::on_redraw,
            nullptr);
    connect(get_application(), GuiColorField::s_event_color_space_changed, &GuiHorizontalColorField::on_redraw,
            nullptr);
    connect(get_application(), GuiEvents::s_application_unit_system_change, &GuiHorizontalColorField::on_redraw,
            nullptr);
    static bool s_listening = false;
    if (!s_listening) {
        get_application().add_mouse_listener(&GuiHorizontalColorField::on_application_mouse, nullptr);
        s_listening = true;
    }
    live_fields().insert(this);
}

GuiHorizontalColorField::~GuiHorizontalColorField() { live_fields().erase(this); }

void GuiHorizontalColorField::on_application_mouse(GuiWidget&, const CoreString& event, void*)
{
    if (event != GuiEvents::s_mouse_down) return;
    std::vector<GuiHorizontalColorField*> closing;
    for (GuiHorizontalColorField* field : live_fields()) {
        if (!field->is_editing(0xffffffffu)) continue;
        int mx = 0, my = 0;
        Gui::get_absolute_mouse_coords(field, mx, my);
        bool inside = false;
        for (unsigned int i = 0; i < field->m_channel_count && !inside; ++i) {
            const int* r = field->m_rect[i];
            inside = mx >= r[0] && mx <= r[0] + r[2] && my >= r[1] && my <= r[1] + r[3];
        }
        if (!inside) closing.push_back(field);
    }
    for (GuiHorizontalColorField* field : closing)
        if (live_fields().count(field)) field->toggle_edition(false, false);
}

void GuiHorizontalColorField::on_redraw(GuiApp&, const CoreString&, void*) { redraw(); }

void GuiHorizontalColorField::set_color_depth(const Gui::ColorDepth& depth)
{
    if (depth == m_depth) return;
    using R = GuiColorScheme::Role;
    struct Table {
        unsigned int count;
        unsigned int component[4];
        R role[4];
    };
    static const Table k_tables[] = {
        {3, {0, 1, 2, 0}, {R::ROLE_CHANNEL_RED, R::ROLE_CHANNEL_GREEN, R::ROLE_CHANNEL_BLUE, R::ROLE_TEXT}},
        {4, {0, 1, 2, 3}, {R::ROLE_CHANNEL_RED, R::ROLE_CHANNEL_GREEN, R::ROLE_CHANNEL_BLUE, R::ROLE_CHANNEL_ALPHA}},
        {1, {0, 0, 0, 0}, {R::ROLE_CHANNEL_LUMINANCE, R::ROLE_TEXT, R::ROLE_TEXT, R::ROLE_TEXT}},
        {2, {0, 3, 0, 0}, {R::ROLE_CHANNEL_LUMINANCE, R::ROLE_CHANNEL_ALPHA, R::ROLE_TEXT, R::ROLE_TEXT}},
        {1, {3, 0, 0, 0}, {R::ROLE_CHANNEL_ALPHA, R::ROLE_TEXT, R::ROLE_TEXT, R::ROLE_TEXT}},
    };
    const int index = static_cast<int>(depth);
    if (index < 0 || index >= static_cast<int>(sizeof(k_tables) / sizeof(k_tables[0]))) return;
    m_depth = depth;
    const Table& t = k_tables[index];
    m_channel_count = t.count;
    for (unsigned int i = 0; i < 4; ++i) {
        m_component[i] = t.component[i];
        m_role[i] = t.role[i];
        m_flags[i] = 0;
        for (int& v : m_rect[i]) v = 0;
    }
    replace_edits();
}

void GuiHorizontalColorField::replace_edits()
{
    for (GuiNumberEdit*& edit : m_edits) {
        if (edit) edit->destroy();
        edit = nullptr;
    }
    static const char* const k_events[] = {GuiEvents::s_line_edit_changed, GuiEvents::s_line_edit_validate,
                                           GuiEvents::s_widget_focus_in, GuiEvents::s_widget_focus_out,
                                           GuiEvents::s_line_edit_escape_pressed};
    for (unsigned int i = 0; i < m_channel_count; ++i) {
        GuiNumberEdit* edit = new GuiNumberEdit(*this, m_rect[i][0], m_rect[i][1], m_rect[i][2], m_rect[i][3], "");
        edit->set_float_precision(3);
        edit->set_active_constraints(false);
        edit->disable();
        edit->hide();
        // The channel travels as the connection's data.
        for (const char* name : k_events)
            connect(*edit, name, &GuiHorizontalColorField::on_edit_event, reinterpret_cast<void*>(uintptr_t(i)));
        m_edits[i] = edit;
    }
}

bool GuiHorizontalColorField::is_editing(unsigned int channel) const
{
    if (channel == 0xffffffffu) {
        for (unsigned int i = 0; i < m_channel_count; ++i)
            if (m_edits[i] && m_edits[i]->is_shown()) return true;
        return false;
    }
    return channel < m_channel_count && m_edits[channel] && m_edits[channel]->is_shown();
}

void GuiHorizontalColorField::toggle_edition(bool edit, bool with_menu)
{
    if (edit == is_editing(0xffffffffu)) return;
    if (!edit) {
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
        e->set_value(m_color[m_component[i]], true);
        e->set_read_only(channel_read_only(i), true);
        if (has_flag(i, FLAG_CHANNEL_SELECTED) && !focused) focused = e;
    }
    if (focused) {
        focused->set_focus();
        focused->select_all();
        if (with_menu) focused->popup_menu();
    }
    redraw();
}

void GuiHorizontalColorField::on_edit_event(GuiNumberEdit& edit, const CoreString& event, void* data)
{
    const unsigned int channel = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(data));
    if (channel >= m_channel_count || m_edits[channel] != &edit) return;
    if (event == GuiEvents::s_line_edit_changed || event == GuiEvents::s_line_edit_validate) {
        m_color[m_component[channel]] = edit.get_value();
        if (event == GuiEvents::s_line_edit_validate) toggle_edition(false, false);
        redraw();
        on_color_changed();
        raise_event(s_event_value_changing);
        raise_event(s_event_value_changed);
    } else if (event == GuiEvents::s_widget_focus_in) {
        set_flag(channel, FLAG_CHANNEL_SELECTED, true);
    } else if (event == GuiEvents::s_widget_focus_out) {
        set_flag(channel, FLAG_CHANNEL_SELECTED, false);
    } else if (event == GuiEvents::s_line_edit_escape_pressed) {
        toggle_edition(false, false);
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
        resize(get_x(), get_y(), get_width(), static_cast<int>(m_channel_count) * 17 + 1);
    }
}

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
        const int cw = (w - k_swatch) / n, rem = (w - k_swatch) % n;
        r[0] = x + k_swatch + i * cw, r[1] = y, r[2] = i == n - 1 ? cw + rem : cw + 1, r[3] = 18;
    }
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
    return has_flag(channel, FLAG_CHANNEL_READ_ONLY);
}

bool GuiHorizontalColorField::has_flag(Flag flag) const
{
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
    m_flags[channel] = static_cast<unsigned short>(on ? (m_flags[channel] | flag) : (m_flags[channel] & ~flag));
}

void GuiHorizontalColorField::toggle_flag(unsigned int channel, Flag flag)
{
    if (channel < m_channel_count) set_flag(channel, flag, !has_flag(channel, flag));
}

void GuiHorizontalColorField::set_read_only(const CoreBasicArray<bool>& channels)
{
    if (channels.get_count() >= m_channel_count)
        for (unsigned int i = 0; i < m_channel_count; ++i) set_flag(i, FLAG_CHANNEL_READ_ONLY, channels[i]);
    redraw();
}

void GuiHorizontalColorField::set_channel_enabled(int channel, bool enable)
{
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
    m_read_only = read_only;
    redraw();
}

void GuiHorizontalColorField::set_color(double r, double g, double b, double a, bool respect_read_only)
{
    if (respect_read_only && m_read_only) return;
    const double values[4] = {r, g, b, a};
    for (unsigned int i = 0; i < m_channel_count; ++i) {
        if (respect_read_only && channel_read_only(i)) continue;
        m_color[m_component[i]] = values[m_component[i]];
    }
    redraw();
}

void GuiHorizontalColorField::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (wdc) {
        const bool dimmed = !is_enabled() || m_read_only;
        // While editing, the edits show the values.
        const unsigned int shown_texts = is_editing(0xffffffffu) ? 0 : m_channel_count;
        for (unsigned int i = 0; i < shown_texts; ++i) {
            const int* r = m_rect[i];
            if (r[2] <= 0) continue;
            unsigned char cr = 0, cg = 0, cb = 0;
            if (has_flag(i, FLAG_CHANNEL_SELECTED))
                get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTION, cr, cg, cb);
            else
                get_color(dimmed || channel_read_only(i) ? GuiColorScheme::GROUP_DISABLED : GuiColorScheme::GROUP_NORMAL,
                          m_role[i], cr, cg, cb);
            wdc->draw_text(GuiColorField::format_component(m_color[m_component[i]]), r[0] + 4, r[1] + 1, r[2] - 4,
                           r[3], cr, cg, cb, m_justify);
        }
        // The application's linear-to-display conversion is the identity here.
        wdc->draw_rectf(get_x() + 1, get_y() + 1 + (get_height() - 18) / 2, 16, 16,
                        GuiColorField::to_swatch_byte(m_color[0]), GuiColorField::to_swatch_byte(m_color[1]),
                        GuiColorField::to_swatch_byte(m_color[2]));
    }
    EventInfo info(s_event_redrawn, this);
    raise_event(info);
}

int GuiHorizontalColorField::process_event(const CoreString& event)
{
    if (!is_enabled() || m_read_only || is_editing(0xffffffffu)) return GuiWidget::process_event(event);
    if (event == GuiEvents::s_widget_focus_in || event == GuiEvents::s_widget_focus_out) {
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_down) {
        if (!has_focus()) set_focus();
        Gui::get_mouse_screen_position(m_press_x, m_press_y);
        set_flag(FLAG_CHANNEL_SELECTED, false);
        for (unsigned int i = 0; i < m_channel_count; ++i) {
            if (channel_read_only(i) || m_rect[i][2] <= 0 || !Gui::is_mouse_over_region(this, m_rect[i])) continue;
            set_flag(i, FLAG_CHANNEL_SELECTED, true);
            if (Gui::is_double_click())
                toggle_edition(true, false);
            else if (mouse_is_device() && get_mouse_cursor() != Gui::MOUSE_CURSOR_NONE)
                set_mouse_cursor(Gui::MOUSE_CURSOR_NONE);
            redraw();
            break;
        }
        return 1;
    }
    if (event == GuiEvents::s_mouse_drag) {
        if (!any_selected()) return GuiWidget::process_event(event);
        int sx = 0, sy = 0;
        Gui::get_mouse_screen_position(sx, sy);
        const int d = (sx - m_press_x) + (sy - m_press_y);
        if (d == 0) return 1;
        if (mouse_is_device())
            Gui::set_mouse_screen_position(m_press_x, m_press_y);
        else
            m_press_x = sx, m_press_y = sy;
        const double f = d * k_drag_step;
        const bool all = Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_MIDDLE;
        for (unsigned int i = 0; i < m_channel_count; ++i) {
            if (all) {
                if (m_component[i] > 2 || channel_read_only(i)) continue;
                set_flag(i, FLAG_CHANNEL_SELECTED, true);
            } else if (!has_flag(i, FLAG_CHANNEL_SELECTED)) {
                continue;
            }
            double& c = m_color[m_component[i]];
            c += f;
            if (c < 0.0) c = 0.0;
        }
        redraw();
        on_color_changing();
        raise_event(s_event_value_changing);
        return 1;
    }
    if (event == GuiEvents::s_mouse_up) {
        if (!any_selected()) return GuiWidget::process_event(event);
        if (mouse_is_device() && get_mouse_cursor() != Gui::MOUSE_CURSOR_DEFAULT)
            set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
        set_flag(FLAG_CHANNEL_SELECTED, false);
        redraw();
        on_color_changed();
        raise_event(s_event_value_changing);
        raise_event(s_event_value_changed);
        return 1;
    }
    return GuiWidget::process_event(event);
}
