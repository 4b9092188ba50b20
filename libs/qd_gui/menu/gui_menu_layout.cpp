// The menu's layout and drawing: four columns (marks, icons, labels,
// shortcuts) and one line height per entry, measured only when the entries
// changed; the frame, separators and titles, the highlight bar, marks,
// icons, labels with their marked filter words, shortcuts and sub-menu
// arrows, drawn into one off-screen buffer copied onto the window.
#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>

#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_router.h"

namespace {

bool is_lower(const char& c) { return c >= 'a' && c <= 'z'; }
bool is_upper(const char& c) { return c >= 'A' && c <= 'Z'; }
bool is_word_char(const char& c) { return is_lower(c) || is_upper(c) || (c >= '0' && c <= '9'); }

// Halfway between two colours, per channel, truncated.
RUzuzVec3<unsigned char> mix(const RUzuzVec3<unsigned char>& a, const RUzuzVec3<unsigned char>& b)
{
    return RUzuzVec3<unsigned char>(static_cast<unsigned char>((a.x + b.x) / 2),
                                    static_cast<unsigned char>((a.y + b.y) / 2),
                                    static_cast<unsigned char>((a.z + b.z) / 2));
}

}  // namespace

// ---- Measuring ------------------------------------------------------------------------------------

const RUzuzVec2<int>& GuiMenu::get_size() const
{
    if (m_size_dirty) const_cast<GuiMenu*>(this)->compute_size();
    return GuiWidget::get_size();
}

void GuiMenu::compute_item_size(GuiMenuItem* item)
{
    int mark_height = 0;
    if (m_check_width == 0 && item->get_checkable()) {
        m_check_width = int(std::max(m_checker_selected_icon->get_width(), m_checker_icon->get_width()));
        mark_height = int(std::max(m_checker_selected_icon->get_height(), m_checker_icon->get_height()));
    }
    GuiFont& font = get_font();
    int w = 0, h = 0;
    if (item->is_checked()) {
        const GuiFont::Weight weight = font.get_weight();
        font.set_weight(GuiFont::WEIGHT_BOLD);
        get_text_size(item->get_name(), w, h);
        font.set_weight(weight);
    } else {
        get_text_size(item->get_name(), w, h);
    }
    m_label_width = std::max(m_label_width, w);
    int sw = 0, sh = 0;
    get_text_size(item->get_shortcut(), sw, sh);
    if (item->is_sub_menu()) sw = std::max(sw, 10);
    m_shortcut_width = std::max(m_shortcut_width, sw);
    int icon_height = 17;
    if (const GuiImage* icon = item->get_icon()) {
        m_icon_width = std::max(m_icon_width, int(icon->get_width()));
        icon_height = std::max(17, int(icon->get_height()));
    }
    int line = std::max(mark_height, icon_height);
    if (item->is_separator()) line += item->get_name().is_empty() ? -7 : 8;
    m_line_heights.add(line);
}

void GuiMenu::compute_size()
{
    m_size_dirty = false;
    const int old_width = GuiWidget::get_size().x;
    const int old_check = m_check_width, old_label = m_label_width, old_shortcut = m_shortcut_width;
    m_line_heights.remove_all();
    m_check_width = m_icon_width = m_label_width = m_shortcut_width = 0;
    // From 10 by 10, each entry adding its line height.
    int height = 10;
    for (GuiMenuItem* item : *m_current_list) compute_item_size(item);
    for (const int& line : m_line_heights) height += line;
    m_shortcut_width += 12;
    int width = m_check_width + m_shortcut_width + m_label_width + m_icon_width + 25;
    height += 10;
    if (m_filtering) {
        if (width < old_width) {
            m_check_width = old_check;
            m_label_width = old_label;
            m_shortcut_width = old_shortcut;
            width = m_icon_width + m_check_width + m_label_width + m_shortcut_width + 25;
        }
        height = std::max(height, m_popup_y - get_y());
    }
    // Taller than it may be: cut to the limit, the entries scroll.
    m_content_height = height;
    m_scrollable = m_view_limit > 0 && height > m_view_limit;
    if (m_scrollable) height = m_view_limit;
    m_scroll = m_scrollable ? std::clamp(m_scroll, 0, m_content_height - height + 2 * s_scroll_strip) : 0;
    resize(get_x(), get_y(), width, height);
    if (m_filtering) {
        int top = scroll_shift();
        for (unsigned int i = 0; i < m_current_list->get_count(); ++i) {
            GuiMenuItem* item = (*m_current_list)[i];
            GuiMenu* sub_menu = item->get_menu();
            if (sub_menu && !sub_menu->is_destroyed()) {
                sub_menu->m_popup_x = sub_menu->m_popup_y = 0;
                sub_menu->compute_size();
                const RUzuzVec2<int>& size = sub_menu->GuiWidget::get_size();
                sub_menu->resize(get_x() + width, get_y() + top, size.x, size.y);
            }
            if (i < m_line_heights.get_count()) top += m_line_heights[i];
        }
    }
    m_size_dirty = false;
}

void GuiMenu::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    if (m_menu_router) m_menu_router->resize(x, y, w, h);
    if (m_menu_group) m_menu_group->resize(0, 0, w, h);
}

// ---- Drawing ----------------------------------------------------------------------------------------

void GuiMenu::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    if (m_size_dirty) compute_size();
    const int w = GuiWidget::get_size().x, h = GuiWidget::get_size().y;
    if (w <= 0 || h <= 0 || !fl_display) return;
    GuiWidgetDc& wdc = static_cast<GuiWidgetDc&>(dc);
    Fl_Offscreen buffer = fl_create_offscreen(w, h);
    fl_begin_offscreen(buffer);
    draw_menu(wdc);
    fl_end_offscreen();
    fl_copy_offscreen(0, 0, w, h, buffer, 0, 0);
    fl_delete_offscreen(buffer);
}

void GuiMenu::draw_menu(GuiWidgetDc& dc)
{
    if (m_size_dirty) compute_size();
    typedef GuiColorScheme C;
    auto color = [this](const int& group, const int& role) -> const RUzuzVec3<unsigned char>& {
        return GuiWidget::get_color(C::Group(group), C::Role(role));
    };
    auto line = [&dc](const int& x1, const int& y1, const int& x2, const int& y2, const RUzuzVec3<unsigned char>& c) {
        dc.draw_line(x1, y1, x2, y2, c.x, c.y, c.z, GuiWidgetDc::LINE_STYLE_SOLID);
    };
    const int w = GuiWidget::get_size().x, h = GuiWidget::get_size().y;
    const RUzuzVec3<unsigned char> background = color(0, 1);
    dc.draw_rectf(0, 0, w, h, background.x, background.y, background.z);
    auto frame = [&] {
        line(1, 1, w - 2, 1, color(0, 4));
        line(1, 1, 1, h - 2, color(0, 4));
        line(w - 1, 0, w - 1, h - 1, color(0, 3));
        line(0, h - 1, w - 1, h - 1, color(0, 3));
        line(w - 2, 1, w - 2, h - 2, color(0, 0));
        line(2, h - 2, w - 2, h - 2, color(0, 0));
    };
    frame();

    const int icon_x = m_check_width + 10;
    const int label_x = m_check_width + m_icon_width + 15;
    const int shortcut_x = m_check_width + m_icon_width + m_label_width + 20;
    const int right = m_check_width + m_icon_width + m_label_width + m_shortcut_width;
    GuiFont& font = get_font();
    int y = 20 + scroll_shift();
    const CoreVector<GuiMenuItem*>& list = *m_current_list;
    for (unsigned int i = 0; i < list.get_count(); ++i) {
        GuiMenuItem* item = list[i];
        const int H = i < m_line_heights.get_count() ? m_line_heights[i] : 17;
        // Scrolled out of view: under an arrow strip or past it.
        if (m_scrollable && (y - 12 + H <= s_scroll_strip || y - 12 >= h - s_scroll_strip)) {
            y += H;
            continue;
        }
        if (item->is_separator()) {
            const RUzuzVec3<unsigned char>& c = color(1, 8);
            if (item->get_name().is_empty()) {
                line(5, y - 8, right + 15, y - 8, c);
            } else {
                const int size = font.get_size();
                const GuiFont::Weight weight = font.get_weight();
                font.set_size(size - 2);
                font.set_weight(GuiFont::WEIGHT_BOLD);
                const CoreString title = item->get_name().get_upper_case();
                draw_highlighted_word_line(dc, title, m_highlight_words, m_highlight_case_sensitive, font, 7, y + 3,
                                           C::Role(7), -1, -1);
                dc.draw_text(title, 7, y + 3, c.x, c.y, c.z);
                int tw = 0, th = 0;
                font.get_text_size(title, tw, th);
                font.set_size(size);
                font.set_weight(weight);
                line(tw + 12, y - 13 + H / 2, w - 4, y - 13 + H / 2, c);
            }
            y += H;
            continue;
        }
        const bool highlighted = int(i) == m_highlighted && !item->is_disabled();
        if (highlighted) {
            const RUzuzVec3<unsigned char>& c = color(0, 18);
            dc.draw_rectf(4, y - 12, right + 18, H, c.x, c.y, c.z);
        }
        auto place_y = [&](const GuiImage* image) { return y + 6 - H + (H - int(image->get_height())) / 2; };
        auto draw_image = [&](const GuiImage* image, const int& x, const int& iy) {
            if (item->is_disabled())
                image->draw_disabled(x, iy);
            else
                image->draw(x, iy);
        };
        const GuiImage* mark = nullptr;
        const GuiImage* mark_size = nullptr;
        if (item->get_radio_group()) {
            mark = item->is_checked() ? (highlighted ? m_radio_on_selected_icon : m_radio_on_icon)
                                      : (highlighted ? m_radio_off_selected_icon : m_radio_off_icon);
            mark_size = m_checker_selected_icon;
        } else if (item->is_checked() && item->get_checkable()) {
            mark = highlighted ? m_checker_selected_icon : m_checker_icon;
            mark_size = mark;
        }
        if (mark) {
            const int mx = 5 + (m_check_width - int(mark_size->get_width())) / 2;
            draw_image(mark, mx, place_y(mark_size));
        }
        for (const GuiImage* icon : item->get_icons()) {
            if (!icon) continue;
            draw_image(icon, icon_x + (m_icon_width - int(icon->get_width())) / 2, place_y(icon));
        }
        RUzuzVec3<unsigned char> text;
        if (highlighted)
            text = color(0, 19);
        else if (item->is_disabled())
            text = color(1, 8);
        else if (item->get_radio_group() && item->is_checked())
            text = color(0, 11);
        else
            text = color(0, 8);
        if (item->is_faded()) text = mix(text, color(0, 1));
        if (item->is_italic()) font.set_style(GuiFont::STYLE_ITALIC);
        font.set_weight(item->is_checked() || item->is_bold() ? GuiFont::WEIGHT_BOLD : GuiFont::WEIGHT_NORMAL);
        if (item != m_filter_item && item != m_no_results_item.get())
            draw_highlighted_word_line(dc, item->get_name(), m_highlight_words, m_highlight_case_sensitive, font,
                                       label_x, y, C::Role(highlighted ? 18 : 1), -1, -1);
        dc.draw_text(item->get_name(), label_x, y, text.x, text.y, text.z);
        font.set_weight(GuiFont::WEIGHT_NORMAL);
        if (item->is_italic()) font.set_style(GuiFont::STYLE_NORMAL);
        dc.draw_text(item->get_shortcut(), shortcut_x, y, text.x, text.y, text.z);
        if (item->is_sub_menu()) {
            const GuiImage* arrow =
                highlighted ? &GuiResource::right_triangle_label_selected() : &GuiResource::right_triangle_label();
            if (item->is_disabled())
                arrow->draw_disabled(right + 7, y - 11);
            else
                arrow->draw(right + 7, y - 11);
        }
        y += H;
    }
    if (!m_scrollable) return;
    // The arrow strips cover what is scrolled under them; an arrow shows
    // where more entries lie.
    const int strip = s_scroll_strip;
    dc.draw_rectf(2, 2, w - 4, strip - 2, background.x, background.y, background.z);
    dc.draw_rectf(2, h - strip, w - 4, strip - 2, background.x, background.y, background.z);
    const GuiImage& up = GuiResource::up_triangle_label();
    const GuiImage& down = GuiResource::down_triangle_label();
    if (m_scroll > 0)
        up.draw((w - int(up.get_width())) / 2, (strip + 2 - int(up.get_height())) / 2);
    if (m_scroll < max_scroll())
        down.draw((w - int(down.get_width())) / 2, h - strip + (strip - 2 - int(down.get_height())) / 2);
    frame();
}

void GuiMenu::draw_highlighted_word_line(GuiWidgetDc& dc, const CoreString& text, const CoreVector<CoreString>& words,
                                         const bool& case_sensitive, const GuiFont& font, const int& x, const int& y,
                                         GuiColorScheme::Role role, const int& start, const int& length)
{
    const int text_length = int(text.get_length());
    if (start != -1 && (start < 0 || start >= text_length)) return;
    const int from = start == -1 ? 0 : start;
    const int count = length == -1 || from + length > text_length ? text_length - from : std::max(0, length);
    if (count <= 0 || words.get_count() == 0) return;
    // Word starts are read on the text as written, with every character
    // that is no letter or digit read as a blank.
    CoreString written = text.sub_string(unsigned(from), unsigned(count));
    char* data = written.get_data_ptr();
    for (int i = 0; i < count; ++i) {
        if (!is_word_char(data[i])) data[i] = ' ';
    }
    const CoreString examined = case_sensitive ? written : written.get_lower_case();
    typedef GuiColorScheme C;
    const RUzuzVec3<unsigned char>& base = GuiWidget::get_color(C::GROUP_NORMAL, role);
    const RUzuzVec3<unsigned char>& tint =
        GuiWidget::get_color(role == C::ROLE_SELECTION ? C::GROUP_DISABLED : C::GROUP_NORMAL, C::ROLE_SELECTION);
    const unsigned char r = static_cast<unsigned char>(0.7 * base.x + 0.3 * tint.x);
    const unsigned char g = static_cast<unsigned char>(0.7 * base.y + 0.3 * tint.y);
    const unsigned char b = static_cast<unsigned char>(0.7 * base.z + 0.3 * tint.z);
    int zero_w = 0, zero_h = 0;
    font.get_text_size("0", zero_w, zero_h);
    const int top = y + font.get_descent() - zero_h;
    for (const CoreString& raw : words) {
        if (raw.is_empty() || raw.get_length() > unsigned(count)) continue;
        const CoreString word = case_sensitive ? raw : raw.get_lower_case();
        int word_w = -1;
        for (unsigned int at = examined.find(word); at != CoreString::npos;
             at = examined.find(word, at + word.get_length())) {
            const bool counts =
                at == 0 || written[at - 1] == ' ' || (is_lower(written[at - 1]) && is_upper(written[at]));
            if (!counts) continue;
            if (word_w < 0) {
                int wh = 0;
                font.get_text_size(text.sub_string(unsigned(from) + at, word.get_length()), word_w, wh);
            }
            int prefix_w = 0, prefix_h = 0;
            if (at > 0) font.get_text_size(text.sub_string(unsigned(from), at), prefix_w, prefix_h);
            dc.draw_rectf(x + prefix_w, top, word_w, zero_h, r, g, b);
        }
    }
}
