#include "qd_gui/fields/gui_search_field.h"

#include <array>
#include <memory>
#include <cmath>
#include <cstring>
#include <string>

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"

CORE_IMPLEMENT_CLASS(GuiLineEditSearch, GuiLineEdit)
CORE_IMPLEMENT_CLASS(GuiSearchField, GuiWidget)

namespace {

constexpr int k_height = 18;
constexpr int k_icon = 16;
using Pixels = std::array<unsigned char, k_icon * k_icon * 4>;

void put(Pixels& p, const int& x, const int& y, const unsigned char& shade)
{
    if (x < 0 || y < 0 || x >= k_icon || y >= k_icon) return;
    unsigned char* px = &p[static_cast<size_t>((y * k_icon + x) * 4)];
    px[0] = px[1] = px[2] = shade;
    px[3] = 255;
}

// Two diagonals, two pixels thick.
const Pixels& cross_pixels()
{
    static const Pixels pixels = [] {
        Pixels p{};
        for (int i = 4; i < 12; ++i) {
            put(p, i, i, 200), put(p, i + 1, i, 200);
            put(p, 15 - i, i, 200), put(p, 14 - i, i, 200);
        }
        return p;
    }();
    return pixels;
}

// Two circular arrows: a ring broken at two opposite places, a head at each break.
const Pixels& refresh_pixels()
{
    static const Pixels pixels = [] {
        Pixels p{};
        for (int a = 0; a < 360; a += 4) {
            if ((a > 70 && a < 110) || (a > 250 && a < 290)) continue;
            const double r = a * 3.14159265358979 / 180.0;
            put(p, static_cast<int>(std::lround(7.5 + 5.5 * std::cos(r))),
                static_cast<int>(std::lround(7.5 + 5.5 * std::sin(r))), 200);
        }
        for (int i = 0; i < 3; ++i) {
            put(p, 9 + i, 1 + i, 200), put(p, 9 + i, 5 - i, 200);
            put(p, 6 - i, 14 - i, 200), put(p, 6 - i, 10 + i, 200);
        }
        return p;
    }();
    return pixels;
}

// Built once from the 16-pixel block alone.
std::unique_ptr<GuiIcon> make_icon(const Pixels& pixels)
{
    const unsigned char* blocks[ImageIcon::IMAGE_ICON_SIZE_COUNT] = {};
    blocks[0] = pixels.data();
    return std::make_unique<GuiIcon>(blocks);
}

const GuiImage* cross_image()
{
    static const std::unique_ptr<GuiIcon> s_icon = make_icon(cross_pixels());
    return s_icon->get_image(ImageIcon::IMAGE_ICON_SIZE_16);
}

const GuiImage* refresh_image()
{
    static const std::unique_ptr<GuiIcon> s_icon = make_icon(refresh_pixels());
    return s_icon->get_image(ImageIcon::IMAGE_ICON_SIZE_16);
}

}  // namespace

// ---- The text field --------------------------------------------------------------------------------------------

GuiLineEditSearch::~GuiLineEditSearch() = default;

void GuiLineEditSearch::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiLineEdit::resize(x, y, m_outdated ? w - 18 : w, h);
}

void GuiLineEditSearch::draw(GuiDc& dc)
{
    GuiLineEdit::draw(dc);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    int width = 0;
    const CoreString shown = get_drawn_result_text(width);
    if (shown.is_empty() || !wdc) return;
    GuiFont& font = get_font();
    const GuiFont::Style style = font.get_style();
    font.set_style(GuiFont::STYLE_ITALIC);
    unsigned char r = 0, g = 0, b = 0;
    get_color_scheme().get_color(GuiColorScheme::GROUP_DISABLED, GuiColorScheme::ROLE_TEXT, r, g, b);
    if (m_outdated) r = 255;
    wdc->draw_text(shown, get_x() + get_width() - width - 2, get_y() + 2, width, get_height(), r, g, b,
                   GuiWidget::JUSTIFY_CENTER);
    font.set_style(style);
}

bool GuiLineEditSearch::is_result_count_drawn() const
{
    int width = 0;
    return !get_drawn_result_text(width).is_empty();
}

CoreString GuiLineEditSearch::get_drawn_result_text(int& width) const
{
    width = 0;
    if (!m_show_result_count || m_result_text.is_empty()) return CoreString();
    // The count gives way to a query that would run under it; in a narrow
    // field the number alone is shown ("100 results" did not fit where
    // "1 result" did, and a search of a hundred hits showed no count).
    int tw = 0, th = 0;
    get_text_size(get_text(), tw, th);
    if (tw + 11 <= get_width() - m_result_text_width) {
        width = m_result_text_width;
        return m_result_text;
    }
    const char* text = m_result_text.get_data();
    const char* space = std::strchr(text, ' ');
    if (!space || space == text) return CoreString();
    const CoreString number(text, int(space - text));
    int nw = 0, nh = 0;
    get_text_size(number, nw, nh);
    if (tw + 11 > get_width() - nw) return CoreString();
    width = nw;
    return number;
}

// ---- The search field ----------------------------------------------------------------------------------------

GuiSearchField::GuiSearchField(GuiWidget& parent, const int& x, const int& y, const int& w)
    : GuiWidget(parent, x, y, w, k_height)
{
    set_focus_receiver(true);
    m_edit = new GuiLineEditSearch(*this, x + 18, y, w - 36, 16, CoreString());
    m_edit->set_active_constraints(false);
    m_edit->set_draw_decoration(false);
    m_edit->set_style(GuiLineEdit::STYLE_FLAT);
    m_edit->set_text(CoreString(), false);
    m_edit->select_all();
    m_message = "Search for item";
    const int label = m_edit->get_label_width();
    resize(x - label, y, w + label, k_height);
    set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_TOP);
    connect(*m_edit, GuiEvents::s_line_edit_changed, &GuiSearchField::validate, nullptr);
    connect(*m_edit, GuiEvents::s_line_edit_validate, &GuiSearchField::validate, nullptr);
    connect(*m_edit, GuiEvents::s_key_down, &GuiSearchField::on_keypressed, nullptr);
    connect(*m_edit, GuiEvents::s_widget_focus_out, &GuiSearchField::on_edit_focus_out, nullptr);
    connect(*m_edit, GuiEvents::s_line_edit_escape_pressed, &GuiSearchField::on_escape_pressed, nullptr);
    m_edit->hide();
}

GuiSearchField::~GuiSearchField() = default;

void GuiSearchField::clear(const bool& notify)
{
    m_selection = CoreString();
    m_edit->set_text(CoreString(), false);
    m_edit->hide();
    m_edit->m_show_result_count = false;
    if (notify) {
        redraw();
        raise_event(s_event_select);
    }
}

void GuiSearchField::show()
{
    GuiWidget::show();
    if (!m_selection.is_empty()) m_edit->show();
}

void GuiSearchField::open_edit()
{
    m_edit->show();
    m_edit->set_focus();
}

void GuiSearchField::set_focus()
{
    set_mouse_cursor(Gui::MOUSE_CURSOR_INSERT);
    open_edit();
    raise_event(s_event_enter);
}

void GuiSearchField::redraw()
{
    GuiWidget::redraw();
    if (m_edit) m_edit->redraw();
}

void GuiSearchField::set_tooltip(const CoreString& tooltip) { m_edit->set_tooltip(tooltip); }

void GuiSearchField::measure_result_text()
{
    int w = 0, h = 0;
    get_text_size(m_edit->m_result_text, w, h);
    m_edit->m_result_text_width = w;
}

void GuiSearchField::validate(GuiLineEditSearch& edit, const CoreString&, void*)
{
    m_selection = edit.get_text();
    m_edit->m_result_text = "0 matches";
    measure_result_text();
    if (m_selection.is_empty())
        clear(false);
    else
        m_edit->m_show_result_count = true;
    redraw();
    raise_event(s_event_select);
}

void GuiSearchField::on_keypressed(GuiLineEditSearch& edit, const CoreString&, void*)
{
    if (edit.get_text() == m_selection) return;
    m_selection = edit.get_text();
    m_edit->m_show_result_count = false;
    raise_event(s_event_key_pressed);
    redraw();
}

void GuiSearchField::on_edit_focus_out(GuiLineEditSearch& edit, const CoreString& event, void*)
{
    // Hiding the edit in clear() takes its focus again: that nested focus-out ends nothing more.
    if (m_ending || event != GuiEvents::s_widget_focus_out || !edit.is_shown() || edit.is_entered() ||
        !m_selection.is_empty())
        return;
    m_ending = true;
    clear(true);
    m_ending = false;
    raise_event(s_event_leave);
}

void GuiSearchField::on_escape_pressed(GuiLineEditSearch&, const CoreString&, void*)
{
    clear(true);
    raise_event(s_event_leave);
}

void GuiSearchField::set_selection(const CoreString& selection)
{
    m_selection = selection;
    if (m_selection.is_empty()) {
        if (m_edit->has_focus()) m_edit->lose_focus();
        clear(true);
    } else {
        m_edit->m_show_result_count = true;
        if (!m_edit->is_shown()) m_edit->show();
    }
    m_edit->set_text(m_selection, false);
    m_edit->lose_focus();
    redraw();
}

void GuiSearchField::set_result_count(const int& count)
{
    if (count == 0)
        m_edit->m_result_text = CoreString("0 matches");
    else
        m_edit->m_result_text = CoreString((std::to_string(count) + (count == 1 ? " result" : " results")).c_str());
    measure_result_text();
}

void GuiSearchField::set_outdated(bool outdated)
{
    m_edit->set_outdated(outdated);
    m_edit->redraw();
    m_edit->resize(get_x() + 19, get_y(), get_width() - 23, get_height() - 1);
    redraw();
    if (!outdated) m_hovering_refresh = false;
}

void GuiSearchField::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    if (!m_edit) return;
    int cx = 0, cy = 0, cw = 0, ch = 0;
    get_clip_region(cx, cy, cw, ch);
    m_edit->set_clip_region(cx, cy, cw, ch);
    m_edit->resize(x + 19, y, w - 23, h - 1);
}

int GuiSearchField::process_event(const CoreString& event)
{
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    if (event == GuiEvents::s_widget_focus_out || event == GuiEvents::s_mouse_enter ||
        event == GuiEvents::s_widget_hide || event == GuiEvents::s_mouse_leave) {
        m_hovering_clear = m_hovering_refresh = false;
        m_mouse_inside = event == GuiEvents::s_mouse_enter;
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_move) {
        const bool clear = m_hovering_clear, refresh = m_hovering_refresh;
        if (Gui::is_mouse_over_region(this, x + 4, y + 2, k_icon, k_icon)) {
            m_hovering_clear = true, m_hovering_refresh = false;
        } else if (is_outdated() && Gui::is_mouse_over_region(this, x + w - 18, y + 2, k_icon, k_icon)) {
            m_hovering_refresh = true, m_hovering_clear = false;
        } else {
            m_hovering_clear = m_hovering_refresh = false;
        }
        if (clear != m_hovering_clear || refresh != m_hovering_refresh) redraw();
    }
    if (!m_edit->is_shown() && Gui::is_mouse_over_region(this, m_edit->get_x(), m_edit->get_y(),
                                                         m_edit->get_width(), m_edit->get_height())) {
        set_mouse_cursor(Gui::MOUSE_CURSOR_INSERT);
        if (event == GuiEvents::s_mouse_down) {
            open_edit();
            raise_event(s_event_enter);
            return 1;
        }
    } else {
        set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
    }
    if (event == GuiEvents::s_mouse_down) {
        if (is_outdated() && Gui::is_mouse_over_region(this, x + w - 18, y + 2, k_icon, k_icon)) {
            raise_event(s_event_select);
            return 1;
        }
        if (Gui::is_mouse_over_region(this, x + w - h, y, k_icon, k_icon)) return 1;
        if (Gui::is_mouse_over_region(this, x + 4, y + 2, k_icon, k_icon)) {
            clear(true);
            raise_event(s_event_leave);
            return 1;
        }
        return GuiWidget::process_event(event);
    }
    if (event == GuiEvents::s_mouse_up) return 1;
    return GuiWidget::process_event(event);
}

void GuiSearchField::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const GuiColorScheme& scheme = get_color_scheme();
    const GuiColorScheme::Group group = is_enabled() ? GuiColorScheme::GROUP_NORMAL : GuiColorScheme::GROUP_DISABLED;
    unsigned char r = 0, g = 0, b = 0;
    scheme.get_color(group, GuiColorScheme::ROLE_BASE, r, g, b);
    dc.draw_rectf(x + 1, y + 1, w - 2, h - 2, r, g, b);
    const bool result = is_result_shown();
    scheme.get_color(GuiColorScheme::GROUP_NORMAL,
                     m_highlighted_frame && result ? GuiColorScheme::ROLE_SELECTION : GuiColorScheme::ROLE_BORDER, r,
                     g, b);
    wdc->draw_round_frame(x, y, w, h, r, g, b);
    if (!result) {
        GuiResource::magnifier_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16)->draw(
            is_enabled(), x + 4, y + 1, m_mouse_inside && !m_hovering_clear);
    } else {
        if (m_hovering_clear) {
            scheme.get_color(GuiColorScheme::GROUP_HIGHLIGHTED, GuiColorScheme::ROLE_BUTTON, r, g, b);
            dc.draw_rectf(x + 6, y + 3, 12, 12, r, g, b);
            dc.draw_rect(x + 5, y + 2, 14, 14, r, g, b);
        }
        cross_image()->draw(is_enabled(), x + 4, y + 1, m_hovering_clear);
        if (is_outdated()) refresh_image()->draw(is_enabled(), x + w - 18, y + 1, m_hovering_refresh);
    }
    if (!m_edit->is_shown()) {
        scheme.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_LIGHT, r, g, b);
        wdc->draw_text(m_message, m_edit->get_x() + 4, m_edit->get_y() + 2, m_edit->get_width() - 8,
                     m_edit->get_height() - 2, r, g, b, GuiWidget::JUSTIFY_LEFT);
    } else {
        m_edit->draw(dc);
    }
}
