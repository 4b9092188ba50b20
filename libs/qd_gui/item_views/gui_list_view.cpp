/*
 * Draws a column of text lines and turns keys and mouse events into a selection. The lines live
 * either in m_items or in a source asked on demand, never in both, and a non-null m_source decides
 * which one the getters read. Calls that change a line run hold_lines first, which turns the
 * source's lines into stored ones. Changes of line count, row height or widget size go through
 * compute_scrollbar; the bar reports back to on_scroll, which sets m_top_index. Drawing, hit
 * testing and line positions all count from that index, so they must agree on the row height.
 */
#include "qd_gui/item_views/gui_list_view.h"

#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_scrollbar.h"

CORE_IMPLEMENT_CLASS(GuiListView, GuiWidget)

namespace {
// Calls class_info while the statics of this file are initialised, instead of waiting for the
// first list to be built.
const bool s_classes_made = (GuiListView::class_info(), true);

using S = GuiColorScheme;

// A static object, because get_item_name returns a reference and needs something that outlives the
// call when the index is past the lines.
const CoreString& empty_name()
{
    static const CoreString s_empty;
    return s_empty;
}

// Rounds up for a not below zero: 50 over 18 gives (50 + 17) / 18 = 3. A divisor of zero or less
// gives 0 instead of a division error.
int ceil_div(const int& a, const int& b) { return b > 0 ? (a + b - 1) / b : 0; }
}  // namespace

GuiListView::GuiListView(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h)
{
    set_focus_receiver(false);
    m_scrollbar = new GuiScrollbar(*this, x + w - 14, y, 14, h);
    m_scrollbar->set_orientation(GuiScrollbar::ORIENTATION_VERTICAL);
    // A negative height cast to unsigned would become a huge range, so it counts as 0.
    m_scrollbar->set_range(static_cast<unsigned>(h > 0 ? h : 0));
    m_scrollbar->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    connect(*m_scrollbar, GuiEvents::s_scrollbar_value_changed, &GuiListView::on_scroll, nullptr);
    m_scrollbar->disable_clipping();
    m_scrollbar->hide();
}

GuiListView::~GuiListView() = default;

// ---- Lines -------------------------------------------------------------------------------------------------------

void GuiListView::add_item(const CoreString& name, const GuiImage* icon, const bool& enabled, void* data)
{
    CoreArray<const GuiImage*> icons(1u, icon);
    add_item(name, icons, enabled, data);
}

void GuiListView::add_item(const CoreString& name, const CoreArray<const GuiImage*>& icons, const bool& enabled,
                           void* data)
{
    // Must come before the add: while m_source is set the getters ignore m_items, so a line stored
    // there would not be seen.
    hold_lines();
    GuiListViewItem item;
    item.data = data;
    item.enabled = enabled;
    item.name = name;
    item.icons = icons;
    m_items.add(std::move(item));
    compute_scrollbar();
    if (is_shown()) redraw();
}

void GuiListView::add_items(CoreVector<GuiListViewItem>&& items)
{
    // An empty batch leaves before hold_lines, so it does not force a source's lines to be made.
    if (items.is_empty()) return;
    hold_lines();
    if (m_items.is_empty()) {
        m_items = std::move(items);
    } else {
        m_items.reserve(m_items.get_count() + items.get_count());
        for (unsigned i = 0; i < items.get_count(); ++i) m_items.add(std::move(items[i]));
    }
    items.remove_all();
    compute_scrollbar();
    if (is_shown()) redraw();
}

void GuiListView::set_lines(const GuiListViewSource& source, const unsigned& count)
{
    // Clears the selection and the stored lines first, so a count of 0 simply leaves an empty list
    // without a source. Only the address of the source is kept.
    remove_all_items();
    if (count == 0) return;
    m_source = &source;
    m_source_count = count;
    compute_scrollbar();
    if (is_shown()) redraw();
}

void GuiListView::hold_lines()
{
    // Does nothing without a source, so callers may run it unconditionally. Indexes stay the same,
    // which keeps m_selected_index and the caller's index valid afterwards.
    if (!m_source) return;
    const GuiListViewSource& source = *m_source;
    CoreVector<GuiListViewItem> lines;
    lines.reserve(m_source_count);
    for (unsigned i = 0; i < m_source_count; ++i) {
        GuiListViewItem line;
        line.name = source.get_line_name(i);
        line.icons = source.get_line_icons(i);
        lines.add(std::move(line));
    }
    // The source is dropped only after every line has been copied; from here on the count and the
    // getters refer to m_items.
    m_source = nullptr;
    m_source_count = 0;
    m_items = std::move(lines);
}

void GuiListView::remove_item(const unsigned& index)
{
    if (index >= get_item_count()) return;
    // With a source m_items is empty, so the lines have to be held before one can be taken out.
    hold_lines();
    m_items.remove(index);
    if (m_selected_index == static_cast<int>(index)) m_selected_index = -1;
    compute_scrollbar();
    if (is_shown()) redraw();
}

void GuiListView::remove_all_items()
{
    m_selected_index = -1;
    // Both kinds of lines are cleared before compute_scrollbar, which reads the count. m_top_index
    // is not written here; only on_scroll and scroll assign it.
    m_items.set_count(0);
    m_source = nullptr;
    m_source_count = 0;
    compute_scrollbar();
    m_scrollbar->set_offset(0);
    if (is_shown()) {
        m_scrollbar->hide();
        redraw();
    }
}

int GuiListView::find_item_by_name(const CoreString& name) const
{
    // A linear search that asks a source for its names one at a time. Where names repeat, the
    // calls that take a name act on the first such line only.
    const unsigned n = get_item_count();
    for (unsigned i = 0; i < n; ++i)
        if (get_item_name(i) == name) return static_cast<int>(i);
    return -1;
}

const CoreString& GuiListView::get_item_name(const unsigned& index) const
{
    if (m_source) return index < m_source_count ? m_source->get_line_name(index) : empty_name();
    return index < m_items.get_count() ? m_items[index].name : empty_name();
}

void GuiListView::set_item_name(const unsigned& index, const CoreString& name)
{
    // The comparison comes before hold_lines, so setting the name a line already has does not make
    // a source's lines.
    if (index >= get_item_count() || get_item_name(index) == name) return;
    hold_lines();
    m_items[index].name = name;
    redraw();
}

void* GuiListView::get_item_data(const unsigned& index) const
{
    return !m_source && index < m_items.get_count() ? m_items[index].data : nullptr;
}

void GuiListView::set_item_data(const unsigned& index, void* data)
{
    // No redraw follows, since the data pointer is not drawn.
    if (index >= get_item_count()) return;
    hold_lines();
    m_items[index].data = data;
}

const GuiImage* GuiListView::get_item_icon(const unsigned& index) const
{
    if (index >= get_item_count()) return nullptr;
    // The first icon may itself be null: the single-icon add_item wraps its argument in an array
    // without testing it.
    if (!m_source) return m_items[index].icons.is_empty() ? nullptr : m_items[index].icons[0];
    const CoreArray<const GuiImage*> icons = m_source->get_line_icons(index);
    return icons.is_empty() ? nullptr : icons[0];
}

CoreArray<const GuiImage*> GuiListView::get_item_icons(const unsigned& index) const
{
    if (m_source) return index < m_source_count ? m_source->get_line_icons(index) : CoreArray<const GuiImage*>();
    return index < m_items.get_count() ? m_items[index].icons : CoreArray<const GuiImage*>();
}

bool GuiListView::is_item_enabled(const unsigned& index) const
{
    // The bounds test has to come first, as is_line_enabled indexes m_items unchecked and answers
    // true for any index while a source is set.
    return index < get_item_count() && is_line_enabled(index);
}

void GuiListView::set_item_enabled(const unsigned& index, const bool& enabled)
{
    if (index >= get_item_count() || is_line_enabled(index) == enabled) return;
    hold_lines();
    m_items[index].enabled = enabled;
    redraw();
}

bool GuiListView::is_item_enabled(const CoreString& name) const
{
    const int i = find_item_by_name(name);
    return i >= 0 && is_line_enabled(static_cast<unsigned>(i));
}

bool GuiListView::is_item_disabled(const CoreString& name) const
{
    const int i = find_item_by_name(name);
    return i >= 0 && !is_line_enabled(static_cast<unsigned>(i));
}

void GuiListView::set_item_enabled(const CoreString& name, const bool& enabled)
{
    const int i = find_item_by_name(name);
    if (i >= 0) set_item_enabled(static_cast<unsigned>(i), enabled);
}

bool GuiListView::is_item_readonly(const CoreString& name, const bool&) const
{
    const int i = find_item_by_name(name);
    return i >= 0 && !m_source && m_items[i].read_only;
}

void GuiListView::set_item_readonly(const CoreString& name, const bool& read_only)
{
    const int i = find_item_by_name(name);
    // A source's lines all count as not read-only, so for them only a request for true is a
    // change; asking for false leaves the source in place.
    if (i < 0 || (m_source ? !read_only : m_items[i].read_only == read_only)) return;
    hold_lines();
    m_items[i].read_only = read_only;
    redraw();
}

void GuiListView::make_item_title(const CoreString& name)
{
    const int i = find_item_by_name(name);
    if (i < 0) return;
    hold_lines();
    // Being disabled is what keeps the keys and the mouse off the line; the title flag is what
    // lets draw show it undimmed and bold.
    m_items[i].enabled = false;
    m_items[i].title = true;
    redraw();
}

// ---- Settings ------------------------------------------------------------------------------------------------------

void GuiListView::set_selected_index(const int& index)
{
    if (index == m_selected_index) return;
    // Only -1 clears the selection. Any other negative index turns into a very large unsigned one
    // and fails the bounds test in is_item_enabled.
    if (index != -1 && !is_item_enabled(static_cast<unsigned>(index))) return;
    m_selected_index = index;
    redraw();
}

void GuiListView::set_mouse_over_selection(const bool& follow)
{
    if (follow == m_mouse_over_selection) return;
    m_mouse_over_selection = follow;
    redraw();
}

void GuiListView::set_cell_height(const int& height)
{
    // At least 1, because scroll, page_target and line_under_mouse divide by the row height.
    m_row_height = height > 0 ? height : 1;
    compute_scrollbar();
    redraw();
}

void GuiListView::set_icons_width(const int& width)
{
    m_icons_width = width;
    redraw();
}

void GuiListView::set_highlight_case_sensitive(const bool& sensitive)
{
    m_highlight_case_sensitive = sensitive;
    redraw();
}

void GuiListView::set_highlight_words(const CoreVector<CoreString>& words)
{
    m_highlight_words = words;
    redraw();
}

// ---- Showing, sizing and scrolling ------------------------------------------------------------------------------------

void GuiListView::compute_scrollbar()
{
    // Computed in 64 bits and capped for the bar: 300,000,000 lines of 18 pixels make
    // 5,400,000,000, which does not fit in 32 bits. The tests below use the uncapped value.
    const long long range = static_cast<long long>(m_row_height) * get_item_count();
    const unsigned bounded = range > 0xffffffffll ? 0xffffffffu : static_cast<unsigned>(range);
    m_scrollbar->set_range(bounded);
    m_scrollbar->resize(m_scrollbar->get_x(), m_scrollbar->get_y(), m_scrollbar->get_width(), get_height());
    // When the lines fill the height exactly neither branch acts, so the bar stays as it was. It
    // is shown only while the list itself is shown; show() catches up on lines added before that.
    if (m_scrollbar->is_shown()) {
        if (range < get_height()) m_scrollbar->hide();
    } else if (range > get_height() && is_shown()) {
        m_scrollbar->show();
        m_scrollbar->set_range(bounded);
        redraw();
    }
}

void GuiListView::show()
{
    if (!m_scrollbar_computed) {
        m_scrollbar_computed = true;
        // The list must be shown before compute_scrollbar runs, since that refuses to show the bar
        // of a hidden list. The flag limits this to the first show after construction or after
        // hide().
        GuiWidget::show();
        compute_scrollbar();
    } else {
        GuiWidget::show();
    }
    m_scrollbar->resize(get_x() + get_width() - m_scrollbar->get_width(), get_y(), m_scrollbar->get_width(), get_height());
}

void GuiListView::hide()
{
    m_scrollbar_computed = false;
    GuiWidget::hide();
    m_scrollbar->hide();
}

void GuiListView::resize(const int& x, const int& y, const int& w, const int& h)
{
    // The new height must be in place first, as compute_scrollbar compares the lines against
    // get_height().
    GuiWidget::resize(x, y, w, h);
    compute_scrollbar();
}

unsigned GuiListView::get_scrollbar_width() const
{
    return m_scrollbar->is_shown() ? static_cast<unsigned>(m_scrollbar->get_width()) : 0u;
}

void GuiListView::on_scroll(GuiWidget&, const CoreString&, void*)
{
    m_scroll_offset = m_scrollbar->get_offset();
    m_top_index = ceil_div(m_scroll_offset, m_row_height);
    redraw();
}

void GuiListView::scroll()
{
    if (m_selected_index >= 0) {
        const int n = get_height() / m_row_height;
        if (m_selected_index >= m_top_index + n) m_top_index = m_selected_index - n + 1;
        else if (m_selected_index < m_top_index) m_top_index = m_selected_index;
        if (m_top_index < 0) m_top_index = 0;
        const int top = m_top_index;
        m_scrollbar->set_offset(m_row_height * top);
        m_top_index = top;  // the bar's rounding must not move the line asked for
    }
    redraw();
}

bool GuiListView::get_item_y_position(const unsigned& index, int& y)
{
    // Asking for a position can itself move the list, since the selection is brought into view
    // first. The answer is true for lines below the bottom edge too: only the top and the line
    // count are tested.
    scroll();
    if (static_cast<long long>(index) < m_top_index || index >= get_item_count()) {
        y = 0;
        return false;
    }
    y = (static_cast<int>(index) - m_top_index) * m_row_height - 2;
    return true;
}

int GuiListView::last_drawn_line() const
{
    const long long last = static_cast<long long>(m_top_index) + ceil_div(get_height() - 2, m_row_height);
    const unsigned count = get_item_count();
    return static_cast<int>(last < count ? last : count);
}

// ---- Input -------------------------------------------------------------------------------------------------------------

void GuiListView::select_and_announce(const int& index)
{
    // Set before the event is raised, so that a handler reads the new selection. Repainting is
    // left to the callers.
    m_selected_index = index;
    raise_event(GuiEvents::s_list_view_select);
}

int GuiListView::step_enabled(const int& direction) const
{
    const int count = static_cast<int>(get_item_count());
    const int start = m_selected_index;
    for (int k = 1; k <= count; ++k) {
        // Wraps at both ends: with 5 lines, down from 4 gives 5 % 5 = 0, and up from 0 gives -1,
        // which the next line turns into 4. Coming back to the start means no other line is
        // enabled.
        int i = (start + direction * k) % count;
        if (i < 0) i += count;
        if (i == start) return -1;
        if (is_line_enabled(static_cast<unsigned>(i))) return i;
    }
    return -1;
}

int GuiListView::page_target(const int& direction) const
{
    const int count = static_cast<int>(get_item_count());
    const int page = (get_height() - 2) / m_row_height;
    int candidate = m_selected_index + direction * page;
    if (candidate < 0) candidate = 0;
    if (candidate > count - 1) candidate = count - 1;
    for (int i = candidate; i >= 0 && i < count; i += direction)
        if (is_line_enabled(static_cast<unsigned>(i))) return i;
    for (int i = candidate - direction; i >= 0 && i < count && i != m_selected_index; i -= direction)
        if (is_line_enabled(static_cast<unsigned>(i))) return i;
    return m_selected_index;
}

int GuiListView::line_under_mouse() const
{
    int mx, my;
    Gui::get_absolute_mouse_coords(this, mx, my);
    // The strip under a shown scroll bar belongs to no line.
    if (mx >= get_x() + get_width() - static_cast<int>(get_scrollbar_width())) return -1;
    const long long offset = static_cast<long long>(m_row_height) * m_top_index + my - get_y() - 2;
    if (offset < 0) return -1;
    const long long line = offset / m_row_height;
    return line < get_item_count() ? static_cast<int>(line) : -1;
}

int GuiListView::process_event(const CoreString& event)
{
    const int count = static_cast<int>(get_item_count());
    if (event == GuiEvents::s_key_down || event == GuiEvents::s_key_shortcut) {
        const int key = Gui::get_last_key_pressed();
        // In a list with lines the arrow and page keys count as handled even when the selection
        // cannot move. An empty list passes them to the base class.
        if (count > 0 && (key == Gui::KEY_ID_UP || key == Gui::KEY_ID_DOWN)) {
            const int found = step_enabled(key == Gui::KEY_ID_UP ? -1 : 1);
            if (found >= 0 && found != m_selected_index) {
                select_and_announce(found);
                scroll();
            }
            return 1;
        }
        if (count > 0 && (key == Gui::KEY_ID_PAGE_UP || key == Gui::KEY_ID_PAGE_DOWN)) {
            const int found = page_target(key == Gui::KEY_ID_PAGE_UP ? -1 : 1);
            if (found != m_selected_index) {
                select_and_announce(found);
                scroll();
            }
            return 1;
        }
        if ((key == Gui::KEY_ID_ENTER || key == Gui::KEY_ID_KEYPAD_ENTER) && count > 0 && m_selected_index != -1) {
            raise_event(GuiEvents::s_list_view_validate);
            return 1;
        }
        return GuiWidget::process_event(event);
    }
    if (event == GuiEvents::s_mouse_move && m_mouse_over_selection) {
        const int line = line_under_mouse();
        // Events are raised only when the pointer reaches another enabled line, not for each
        // movement within one.
        if (line >= 0 && line != m_selected_index && is_line_enabled(static_cast<unsigned>(line))) {
            select_and_announce(line);
            redraw();
        }
    } else if (event == GuiEvents::s_mouse_up) {
        const int line = line_under_mouse();
        // A click on the line already selected still raises both events, selection first. Mouse
        // events then go on to the base class, unlike the keys handled above.
        if (line >= 0 && is_line_enabled(static_cast<unsigned>(line))) {
            m_selected_index = line;
            raise_event(GuiEvents::s_list_view_select);
            raise_event(GuiEvents::s_list_view_validate);
            redraw();
        }
    }
    return GuiWidget::process_event(event);
}

// ---- Drawing -------------------------------------------------------------------------------------------------------------

void GuiListView::mark_words(GuiDc& dc, const CoreString& text, const int& x, const int& y)
{
    // Matches are searched in this copy but cut and measured in the original text, so lower-casing
    // must keep every character at its position.
    const CoreString examined = m_highlight_case_sensitive ? text : text.get_lower_case();
    const RUzuzVec3<unsigned char>& base = get_color(S::GROUP_NORMAL, S::ROLE_BASE);
    const RUzuzVec3<unsigned char>& sel = get_color(S::GROUP_NORMAL, S::ROLE_SELECTION);
    // Seven parts background to three parts selection colour, cut to whole numbers: 255 and 0 give
    // 178.
    const RUzuzVec3<unsigned char> mark(static_cast<unsigned char>(0.7 * base.x + 0.3 * sel.x),
                                        static_cast<unsigned char>(0.7 * base.y + 0.3 * sel.y),
                                        static_cast<unsigned char>(0.7 * base.z + 0.3 * sel.z));
    int zero_w = 0, mark_h = 0;
    get_text_size("0", zero_w, mark_h);
    for (const CoreString& raw : m_highlight_words) {
        // The search steps on by the word's length, so an empty word would never advance.
        if (raw.is_empty()) continue;
        const CoreString word = m_highlight_case_sensitive ? raw : raw.get_lower_case();
        int word_w = -1, word_h = 0;
        for (unsigned at = examined.find(word); at != CoreString::npos; at = examined.find(word, at + word.get_length())) {
            // Measured at the word's first match and reused for its later ones. The start of each
            // mark is measured separately, from the text before it.
            if (word_w < 0) get_text_size(text.sub_string(at, word.get_length()), word_w, word_h);
            int before_w = 0, before_h = 0;
            get_text_size(text.sub_string(0, at), before_w, before_h);
            dc.draw_rectf(RUzuzVec4<int>(x + before_w, y, word_w, mark_h), mark);
        }
    }
}

void GuiListView::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const S::Group g = is_enabled() ? S::GROUP_NORMAL : S::GROUP_DISABLED;
    dc.draw_rectf(RUzuzVec4<int>(x, y, w, h), get_color(g, S::ROLE_BASE));
    const int usable = w - static_cast<int>(get_scrollbar_width()) - 4;
    const int last = last_drawn_line();
    GuiFont& font = get_font();
    int ly = y + 1;
    // Only its name and icons are replaced for each line; the flags keep their defaults, which are
    // those of a source's line.
    GuiListViewItem made;  // a source's line, made as it is drawn
    for (int i = m_top_index < 0 ? 0 : m_top_index; i < last; ++i, ly += m_row_height) {
        if (m_source) {
            made.name = m_source->get_line_name(static_cast<unsigned>(i));
            made.icons = m_source->get_line_icons(static_cast<unsigned>(i));
        }
        const GuiListViewItem& item = m_source ? made : m_items[i];
        // Read-only dims any line, a title included; being disabled dims only lines that are not
        // titles.
        const S::Group lg = item.read_only || (!item.enabled && !item.title) ? S::GROUP_DISABLED : S::GROUP_NORMAL;
        const bool selected = i == m_selected_index;
        if (selected) dc.draw_rectf(RUzuzVec4<int>(x + 2, ly + 1, usable, m_row_height - 1), get_color(lg, S::ROLE_SELECTION));
        // The font is shared by all lines, so the weight is set back after the text is drawn;
        // otherwise the following lines would be bold too.
        if (item.title) font.set_weight(GuiFont::WEIGHT_BOLD);
        int tx = x + 4, tw = usable - 8;
        // The first icon decides for the whole line: if it is null, later icons are not drawn and
        // the text is not indented. Null icons after the first are just skipped.
        if (!item.icons.is_empty() && item.icons[0]) {
            for (const GuiImage* icon : item.icons) {
                if (!icon) continue;
                // Centres the icon in its row: a 16 pixel icon in a row of 18 starts one pixel
                // further down.
                const int iy = ly + 1 + (m_row_height - static_cast<int>(icon->get_height())) / 2;
                if (item.enabled) icon->draw(x + 2, iy);
                else icon->draw_disabled(x + 2, iy);
            }
            tx = x + m_icons_width + 4;
            tw = usable - m_icons_width - 8;
        } else if (!selected && !m_highlight_words.is_empty()) {
            // Drawn before the text, so the marks lie behind it. Selected lines and lines with an
            // icon get no marks.
            mark_words(dc, item.name, x + 4, ly);
        }
        const RUzuzVec3<unsigned char>& c = get_color(lg, selected ? S::ROLE_SELECTED_TEXT : S::ROLE_FIELD_TEXT);
        wdc->draw_text(item.name, tx, ly, tw, m_row_height, c.x, c.y, c.z, JUSTIFY_LEFT);
        if (item.title) font.set_weight(GuiFont::WEIGHT_NORMAL);
    }
    // The frame comes last, so that rows and icons reaching the edge do not cover it.
    const RUzuzVec3<unsigned char>& frame = get_color(g, S::ROLE_BORDER);
    wdc->draw_rect(x, y, w, h, frame.x, frame.y, frame.z);
}
