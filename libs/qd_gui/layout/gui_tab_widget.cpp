// The tab widgets' sources sit here, above the menu of tabs that do not fit
// and the list of the list-tab widget; their header stays among the basic
// controls of core/.

#include "qd_gui/layout/gui_tab_widget.h"

#include <FL/Fl.H>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "qd_application/app_object.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_app_services.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"

// Two tab containers that keep parallel data: a list of tabs or entries, each with an optional
// page widget, and an index m_selected naming the current one. In GuiTabWidget, changes to the
// tabs go through rebuild_layout, which measures titles and picks the run of tabs that fits the
// bar; drawing, hit testing and drop marks then read the positions it left, and the overflow menu
// lists the tabs outside that run. GuiListTabWidget shows its tabs as rows of a list view, whose
// row numbers must match its entry numbers. In both, show_page switches pages silently, and
// callers raise the change event themselves.
CORE_IMPLEMENT_CLASS(GuiTabWidget, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiListTabWidget, GuiWidget)

const int GuiTabWidget::default_tab_height = 22;

namespace {

namespace E = GuiEvents;
namespace T = GuiTabEvents;
typedef GuiColorScheme C;
// Stands for no tab. As the largest unsigned value it fails the comparisons with get_count(), so a
// hover or selection holding it is taken as empty without a separate flag.
constexpr unsigned int s_none = unsigned(-1);
// The least text width a tab cut to a narrow bar keeps (a letter or two and "...").
constexpr int s_min_cut_text = 24;

// One press position for every tab widget, read by the drag threshold.
int s_press_x = 0, s_press_y = 0;

// The add-tab picture: a plus, 12 pixels square.
const GuiImage& add_tab_image()
{
    // A function-local static, so the picture is built once, on the first call, and the reference
    // and the pointer handed to the add-tab item stay valid until the program ends.
    static const GuiImage image = [] {
        unsigned char pixels[12 * 12 * 4] = {};
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                // Two crossing strokes: columns 5 and 6 over rows 2 to 9, and rows 5 and 6 over
                // columns 2 to 9. That leaves a margin of two pixels on each side of the 12-pixel
                // square.
                const bool on = ((x == 5 || x == 6) && y >= 2 && y <= 9) || ((y == 5 || y == 6) && x >= 2 && x <= 9);
                unsigned char* p = pixels + (y * 12 + x) * 4;
                p[0] = p[1] = p[2] = 200;
                // Pixels off the plus keep the same grey and differ in alpha alone, so scaling or
                // blending the picture brings no dark fringe into its edges.
                p[3] = on ? 255 : 0;
            }
        return GuiImage(pixels, 12, 12, 4);
    }();
    return image;
}

const GuiImage& close_image() { return GuiResource::viewport_close(); }

void fill(GuiWidgetDc& dc, const int& x, const int& y, const int& w, const int& h, const RUzuzVec3<unsigned char>& c)
{
    dc.draw_rectf(x, y, w, h, c.x, c.y, c.z);
}

void line(GuiWidgetDc& dc, const int& x1, const int& y1, const int& x2, const int& y2, const unsigned char& r,
          const unsigned char& g, const unsigned char& b)
{
    dc.draw_line(x1, y1, x2, y2, r, g, b, GuiWidgetDc::LINE_STYLE_SOLID);
}

bool inside(const int& px, const int& py, const int& x, const int& y, const int& w, const int& h)
{
    // Strict on the four edges: with x = 10 and w = 20 it accepts 11 to 29. The search for the tab
    // under the pointer uses half-open ranges instead, so that neighbouring tabs leave no dead
    // pixel between them.
    return px > x && px < x + w && py > y && py < y + h;
}

} // namespace

// ---- GuiTabWidget ------------------------------------------------------------------------------------

GuiTabWidget::GuiTabWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h)
{
    // The position given here is provisional, as rebuild_layout moves the button to the right end
    // of the bar. Its width of 18 matters, though: the layout reads it back to work out how much
    // room the tabs have.
    m_more_button = new GuiPushButton(*this, x, y, 18, 18, CoreString());
    m_more_button->set_style(GuiPushButton::STYLE_FLAT);
    m_more_button->set_justification(JUSTIFY_CENTER);
    m_more_button->set_icon(&GuiResource::down_triangle_label_iconrc());
    m_more_button->set_focus_receiver(false);
    m_more_button->set_tooltip("More...");
    m_more_button->hide();
    connect(*m_more_button, E::s_push_button_click, &GuiTabWidget::on_menu_button, nullptr);
    m_menu = new GuiMenu(this);
    // Connected here and again at the end of build_menu, because emptying the menu drops the
    // connection.
    connect(*m_menu, GuiMenuEvents::s_menu_click, &GuiTabWidget::on_menu_click, nullptr);
}

GuiTabWidget::~GuiTabWidget() = default;

CoreString GuiTabWidget::get_label(const GuiTabItem& tab) const
{
    // Measuring and drawing both take the title from here. Upper case is wider in most fonts, so a
    // width taken from tab.name itself would not match the drawn text.
    return m_title_style ? tab.name.get_upper_case() : tab.name;
}

// The text room of a tab: its width less the padding, the close icon and the icon.
static int text_room(const GuiTabItem& tab)
{
    // The inverse of the width sum in rebuild_layout, and it must change together with it. A
    // 40-pixel title with a 16-pixel icon and no close icon makes a tab of 40 + 16 + 20 = 76, and
    // 76 - 0 - 16 - 20 gives the 40 back.
    return tab.width - tab.close_width - 16 - (tab.icon ? int(tab.icon->get_width()) + 4 : 0);
}

CoreString GuiTabWidget::get_shown_title(const unsigned int& index) const
{
    if (!is_valid(index)) return CoreString();
    const GuiTabItem& tab = m_tabs[index];
    const CoreString label = get_label(tab);
    const int room = text_room(tab);
    int tw = 0, th = 0;
    get_text_size(label, tw, th);
    if (tw <= room) return label;
    // Measured as drawn, "..." included: the drawing context's shortening
    // counts the ellipsis as three characters and its start in the normal
    // weight, so a title cut by it ran past the tab (or gave up room).
    const char* data = label.get_data();
    // The length is in bytes, not letters, which is why the loop below has to look for sequence
    // boundaries.
    const unsigned length = label.get_length();
    unsigned best = 0;
    // Tries longer and longer prefixes and keeps the last that fits with its dots. The search
    // stops at the first that is too wide, taking widths to grow with length. The full title was
    // ruled out above, so the loop ends one byte short of it. If no prefix fits, best stays 0 and
    // the result is "..." alone.
    for (unsigned end = 1; end < length; ++end) {
        // data[end] is the first byte left out, so a continuation byte there means the cut would
        // split a letter. In "Café" the é takes bytes 3 and 4: end = 3 gives "Caf", while end = 4
        // is skipped.
        if ((static_cast<unsigned char>(data[end]) & 0xC0) == 0x80) continue;  // inside a UTF-8 sequence
        const std::string candidate = std::string(data, end) + "...";
        get_text_size(candidate.c_str(), tw, th);
        if (tw > room) break;
        best = end;
    }
    return CoreString((std::string(data, best) + "...").c_str());
}

int GuiTabWidget::least_tab_width(const GuiTabItem& tab) const
{
    // The first letter of its title and "...".
    const CoreString label = get_label(tab);
    // Used as it stands just for an empty title; otherwise the measurement below overwrites it.
    int text = s_min_cut_text;
    if (!label.is_empty()) {
        // Steps over the continuation bytes of the first letter, so a two-byte letter gives end =
        // 2 and is measured whole.
        unsigned end = 1;
        while (end < label.get_length() && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80) ++end;
        int th = 0;
        get_text_size((std::string(label.get_data(), end) + "...").c_str(), text, th);
    }
    const int closing_w = m_tabs_closing ? int(close_image().get_width()) : 0;
    // The same parts as the tab width in rebuild_layout, with the shortest text in place of the
    // full title. rebuild_layout compares this with the room left to decide whether a cut tab can
    // be shown at all.
    return closing_w + 16 + (tab.icon ? int(tab.icon->get_width()) + 4 : 0) + text;
}

int GuiTabWidget::get_least_width() const
{
    if (m_tabs.empty()) return 0;
    const int more = m_tabs.size() > 1 ? m_more_button->get_width() + 2 : 0;
    // The 8 is the left margin at which the layout starts. The add-tab button is not counted,
    // since rebuild_layout drops it before giving up the current tab's title.
    return 8 + more + least_tab_width(m_tabs[is_valid(m_selected) ? m_selected : 0]);
}

// Appends a tab and returns its index. It becomes current when its index equals m_selected, as
// happens to the first tab added after remove_all_tabs, which resets the selection to 0. The
// page's parent is left alone here; set_tab_widget is the one that changes it.
unsigned int GuiTabWidget::add_tab(const CoreString& name, GuiWidget* page, const GuiImage* icon)
{
    GuiTabItem tab;
    tab.name = name;
    tab.page = page;
    tab.icon = icon;
    if (m_tabs.empty()) {
        tab.x = 8;
        tab.y = m_draw_decoration ? 1 : 0;
    } else {
        // A provisional x that rebuild_layout replaces for the tabs it shows. The y and height set
        // here are kept, since the layout computes neither.
        tab.x = m_tabs.back().x + m_tabs.back().width - 1;
        tab.y = m_tabs.back().y;
    }
    tab.height = m_tab_height;
    m_tabs.push_back(tab);
    const unsigned int index = get_count() - 1;
    // Hidden before the layout runs, so that a page added behind the current one does not cover
    // it.
    if (index != m_selected && page) page->hide();
    if (is_shown()) {
        rebuild_layout(0);
        if (page) {
            if (index == m_selected) {
                page->resize(get_client_x(), get_client_y(), get_client_width(), get_client_height());
                page->show();
            } else {
                page->hide();
            }
        }
        redraw();
    } else {
        rebuild_layout(index);
    }
    return index;
}

// Recomputes widths, the shown run of tabs and the state of the overflow button; the index
// argument is ignored and the whole bar is redone. It must run after a change to titles, icons,
// fonts, the closing or add buttons, or the widget's size, because drawing and hit testing use the
// numbers stored here.
void GuiTabWidget::rebuild_layout(const unsigned int&)
{
    if (m_tabs.empty()) {
        m_visible_count = 0;
        m_first_visible = 0;
        m_more_button->hide();
        return;
    }
    if (is_valid(m_selected) && m_tabs[m_selected].page)
        m_tabs[m_selected].page->resize(get_client_x(), get_client_y(), get_client_width(), get_client_height());
    const int reserve = (m_add_tab ? m_add_tab->width + 4 : 0) + m_more_button->get_width();
    const int closing_w = m_tabs_closing ? int(close_image().get_width()) : 0;
    const int closing_h = m_tabs_closing ? int(close_image().get_height()) : 0;
    for (GuiTabItem& tab : m_tabs) {
        int tw = 0, th = 0;
        get_text_size(get_label(tab), tw, th);
        // The minimum applies to the text part, not to the whole tab: padding, icon and close icon
        // are added on top of it.
        if (tw < int(m_minimum_tab_width)) tw = int(m_minimum_tab_width);
        tab.close_width = closing_w;
        tab.close_height = closing_h;
        tab.width = tw + closing_w + 16 + (tab.icon ? int(tab.icon->get_width()) + 4 : 0);
        // Relative to the tab's left edge, so it stays right when the tab moves along the bar.
        tab.close_x = tab.width - closing_w - 2;
        // Unlike close_x this already includes tab.y and is relative to the widget, so users add
        // get_y() and not the tab's own top.
        tab.close_y = (m_tab_height - closing_h) / 2 + tab.y + (m_draw_decoration ? 0 : 2);
    }
    // The tabs from first on that fit the bar.
    const int limit = get_width() - m_more_button->get_width() - reserve;
    // Counts the tabs that fit from a given start, beginning at the left margin of 8. With a limit
    // of 200 and tabs 60 wide the run grows to 68, 128 and 188; a fourth would reach 248, so the
    // count is 3. A tab that would touch the limit exactly does not fit.
    const auto fitting = [&](const unsigned int& first) {
        unsigned int count = 0;
        for (int running = 8; first + count < m_tabs.size(); ++count) {
            const int width = m_tabs[first + count].width;
            if (running + width >= limit) break;
            running += width;
        }
        return count;
    };
    unsigned int first = 0;
    unsigned int visible = fitting(0);
    // The current tab is always among them: the shown run ends with it,
    // reaching back as far as the bar has room.
    if (is_valid(m_selected) && m_selected >= visible && visible > 0) {
        // Walks back from the current tab while its predecessors fit. With a limit of 200, widths
        // of 60 and tab 4 selected, the run goes 68, 128, 188 and starts at tab 2, showing 2, 3
        // and 4.
        first = m_selected;
        for (int running = 8 + m_tabs[m_selected].width;
             first > 0 && running + m_tabs[first - 1].width < limit; --first)
            running += m_tabs[first - 1].width;
        // Counted afresh because the walk covered only tabs up to the current one: a narrow tab
        // after it may still fit. The count is 0 when the current tab alone is too wide, which
        // leads into the cut below.
        visible = fitting(first);
    }
    m_add_tab_left_out = false;
    if (visible == 0) {
        // One tab stays, cut to the room the bar has: a narrow bar (a side
        // viewport at start) showed no title at all.
        first = is_valid(m_selected) ? m_selected : 0;
        GuiTabItem& tab = m_tabs[first];
        const int more = m_tabs.size() > 1 ? m_more_button->get_width() + 2 : 0;
        const int add = reserve - m_more_button->get_width();
        // For a bar of 100, several tabs, an 18-pixel overflow button and an add button of 20 + 4,
        // the room is 100 - 24 - 20 - 8 = 48. With a single tab there is nothing to overflow and
        // the button's share stays in the room.
        int room = get_width() - add - more - 8;
        const int least = least_tab_width(tab);
        // Short of room the "+" goes first: the current tab's title stays.
        if (room < least && m_add_tab) {
            // Gives the add button's share back, 48 becoming 72 in the same example. The flag
            // keeps draw and the hit test from using a button that has lost its place.
            room += add;
            m_add_tab_left_out = true;
        }
        // If even this is too little, visible stays 0 and the bar shows no tab, just the overflow
        // button. Code that reads the last shown tab must therefore test m_visible_count first.
        if (room >= least) {
            tab.width = room;
            // Depends on the width, so it has to follow the cut or the close icon would lie
            // outside the shortened tab.
            tab.close_x = tab.width - closing_w - 2;
            visible = 1;
        }
    }
    int running = 8;
    // Only the shown run is placed. Tabs outside it keep whatever x they had, so their position
    // must not be used for drawing or hit testing.
    for (unsigned int i = first; i < first + visible; ++i) {
        m_tabs[i].x = running;
        running += m_tabs[i].width;
    }
    if (visible < get_count() && m_tabs_showing) {
        m_first_visible = first;
        m_visible_count = visible;
        m_more_button->resize(get_x() + get_width() - m_more_button->get_width(), get_y() + 2,
                              m_more_button->get_width(), m_more_button->get_height());
        m_more_button->show();
    } else {
        m_first_visible = 0;
        m_visible_count = get_count();
        // With the bar hidden the run counts as the full list, so the tabs the loop above passed
        // over get their positions here too.
        if (!m_tabs_showing) {
            running = 8;
            for (GuiTabItem& tab : m_tabs) tab.x = running, running += tab.width;
        }
        m_more_button->hide();
    }
}

void GuiTabWidget::show()
{
    if (is_shown()) return;
    rebuild_layout(0);
    GuiWidget::show();
    // show_page returns early when the tab is already current and its page is shown, which
    // base-class showing can bring about. Clearing m_selected first forces it through the full
    // path, with the page resized and the others hidden.
    if (!m_tabs.empty() && !is_valid(m_selected)) show_page(0);
    else if (is_valid(m_selected)) {
        const unsigned int selected = m_selected;
        m_selected = s_none;
        show_page(selected);
    }
    // Pages not selected stay hidden although the widget shows its children.
    for (unsigned int i = 0; i < m_tabs.size(); ++i)
        if (i != m_selected && m_tabs[i].page) m_tabs[i].page->hide();
    // Showing the base class may have shown the button along with the other children, so its state
    // is matched again to the layout computed before.
    if (!m_more_button->is_shown() && m_visible_count < get_count() && m_tabs_showing) m_more_button->show();
    if (m_visible_count >= get_count()) m_more_button->hide();
}

void GuiTabWidget::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    rebuild_layout(0);
}

// Makes a tab current without raising an event; callers that want one raise s_on_tab_change
// afterwards. While the widget is hidden the choice is just recorded, and show() brings up the
// page later. A disabled tab is accepted, since the enabled flag is tested by the pointer and menu
// code instead.
void GuiTabWidget::show_page(const unsigned int& index)
{
    if (!is_valid(index)) return;
    if (index == m_selected && m_tabs[index].page && m_tabs[index].page->is_shown()) return;
    m_selected = index;
    // The shown run of tabs keeps the current one.
    if (!is_shown_tab(index)) rebuild_layout(0), redraw();
    if (is_shown())
        for (GuiTabItem& tab : m_tabs)
            if (tab.page) tab.page->hide();
    refresh_page();
}

void GuiTabWidget::refresh_page()
{
    // Showing the page of a hidden widget is left to show(), which ends up here again once the
    // widget is visible.
    if (!is_valid(m_selected) || !is_shown()) return;
    GuiWidget* page = m_tabs[m_selected].page;
    if (!page) return;
    page->resize(get_x() + 1, get_client_y(), get_width() - 2, get_client_height());
    page->show();
    redraw();
}

void GuiTabWidget::set_selected_tab(const unsigned int& index)
{
    if (!is_valid(index)) return;
    GuiWidget* page = m_tabs[index].page;
    // The current tab is taken again when its page is not on show, so a page hidden by other code
    // can be brought back by selecting its tab.
    if (index != m_selected || (page && !page->is_shown())) {
        show_page(index);
        raise_event(T::s_on_tab_change);
    }
}

// Takes the tab out and destroys its page, so pointers to that page must not be used afterwards.
// GuiListTabWidget::remove_tab, by contrast, just hides the page.
void GuiTabWidget::remove_tab(const unsigned int& index, const bool&)
{
    if (!is_valid(index)) return;
    if (GuiWidget* page = m_tabs[index].page) {
        page->hide();
        page->destroy();
    }
    m_tabs.erase(m_tabs.begin() + index);
    if (m_hovered != s_none && m_hovered >= get_count()) m_hovered = s_none, m_over_tab = false;
    raise_event(T::s_close_tab);
    // Works out which index follows the current tab. With tab 3 selected, removing tab 1 gives 2
    // because the list moved up, removing tab 3 itself gives its left neighbour 2, and removing
    // tab 5 leaves 3. Removing the current tab 0 stays at 0, now its right neighbour.
    unsigned int s = m_selected;
    if (index == m_selected) s = m_selected > 0 ? m_selected - 1 : 0;
    else if (m_selected == 0) s = 0;
    else if (m_selected != s_none && index < m_selected) s = m_selected - 1;
    if (is_shown() && !m_tabs.empty()) {
        rebuild_layout(0);
        redraw();
        if (s >= get_count()) s = get_count() - 1;
        if (GuiWidget* page = m_tabs[s].page) {
            page->resize(get_x() + 1, get_client_y(), get_width() - 2, get_client_height());
            page->show();
        }
        m_selected = s;
        raise_event(T::s_on_tab_change);
    } else if (!is_shown()) {
        rebuild_layout(0);
    }
}

void GuiTabWidget::remove_all_tabs()
{
    // Back to 0 rather than s_none, so the next tab added becomes the current one. The pages are
    // hidden but not destroyed, unlike in remove_tab.
    m_selected = 0;
    for (GuiTabItem& tab : m_tabs)
        if (tab.page) tab.page->hide();
    m_tabs.clear();
    m_visible_count = 0;
    m_first_visible = 0;
    m_hovered = s_none;
    m_over_tab = false;
    m_more_button->hide();
    redraw();
}

// Moves a tab into a gap and returns its new index. The target is a gap number counted before the
// removal: to = 2 means in front of the tab that is now number 2, and the tab count means after
// the last. With refresh the moved tab becomes current; without it the caller has to update
// m_selected, as on_dnd_release does.
unsigned int GuiTabWidget::move_tab(const unsigned int& from, const unsigned int& to, bool refresh)
{
    if (!is_valid(from)) return from;
    if (refresh && is_valid(m_selected) && m_tabs[m_selected].page && is_shown()) m_tabs[m_selected].page->hide();
    unsigned int result = from;
    if (from != to) {
        // A copy and not a reference, since the erase below would leave a reference pointing at
        // another tab.
        const GuiTabItem copy = m_tabs[from];
        m_tabs.erase(m_tabs.begin() + from);
        if (to < from) {
            m_tabs.insert(m_tabs.begin() + to, copy);
            result = to;
        } else if (to > get_count()) {
            m_tabs.push_back(copy);
            result = get_count() - 1;
        } else {
            // Moving right, the removal shifted the later tabs down by one. With five tabs, moving
            // 1 to gap 4 inserts at 3, between the old tabs 3 and 4. Gap 5 exceeds the four tabs
            // left and is handled by the append above.
            m_tabs.insert(m_tabs.begin() + (to - 1), copy);
            result = to - 1;
        }
    }
    if (refresh && m_tabs[result].page && is_shown()) {
        m_selected = result;
        refresh_page();
        redraw();
    }
    return result;
}

CoreString GuiTabWidget::get_tab_name(const unsigned int& index) const
{
    return is_valid(index) ? m_tabs[index].name : CoreString();
}

void GuiTabWidget::set_tab_name(const unsigned int& index, const CoreString& name)
{
    if (!is_valid(index)) return;
    m_tabs[index].name = name;
    // A tab in the overflow run has nothing on the bar to refresh; build_menu reads its name
    // afresh when the menu opens.
    if (is_shown() && is_shown_tab(index)) rebuild_layout(index), redraw();
}

const GuiImage* GuiTabWidget::get_tab_icon(const unsigned int& index) const
{
    return is_valid(index) ? m_tabs[index].icon : nullptr;
}

void GuiTabWidget::set_tab_icon(const unsigned int& index, const GuiImage* icon)
{
    if (!is_valid(index)) return;
    m_tabs[index].icon = icon;
    if (is_shown() && is_shown_tab(index)) rebuild_layout(index), redraw();
}

GuiWidget* GuiTabWidget::get_tab_widget(const unsigned int& index) const
{
    return is_valid(index) ? m_tabs[index].page : nullptr;
}

void GuiTabWidget::set_tab_widget(const unsigned int& index, GuiWidget* page)
{
    if (!is_valid(index)) return;
    GuiWidget* old = m_tabs[index].page;
    if (old == page) return;
    // The old page is hidden but neither destroyed nor given another parent; it remains the
    // caller's to deal with.
    if (old) old->hide();
    m_tabs[index].page = page;
    if (!page) return;
    page->hide();
    page->set_parent(this);
    if (is_shown() && index == m_selected) refresh_page();
}

bool GuiTabWidget::is_tab_enabled(const unsigned int& index) const { return is_valid(index) && m_tabs[index].enabled; }

void GuiTabWidget::set_tab_enabled(const unsigned int& index, const bool& enabled)
{
    if (!is_valid(index)) return;
    m_tabs[index].enabled = enabled;
    // The page follows the flag, so its controls stop taking input with the tab. On the bar a
    // disabled tab ignores presses, and in the overflow menu its item is disabled.
    if (GuiWidget* page = m_tabs[index].page) enabled ? page->enable() : page->disable();
    if (is_shown_tab(index)) redraw();
}

void GuiTabWidget::enable_tabs_closing(const bool& enabled)
{
    m_tabs_closing = enabled;
    rebuild_layout(0);
    redraw();
}

void GuiTabWidget::enable_tabs_showing(const bool& enabled)
{
    m_tabs_showing = enabled;
    rebuild_layout(0);
    refresh_page();
    redraw();
}

void GuiTabWidget::enable_add_tab_button(const bool& enabled)
{
    // The button is a GuiTabItem kept outside m_tabs, so it has no index and is not counted. Its x
    // and y are filled in by draw, and hit testing then uses the place where it was last drawn.
    if (enabled && !m_add_tab) {
        m_add_tab = std::make_unique<GuiTabItem>();
        m_add_tab->closable = false;
        m_add_tab->icon = &add_tab_image();
        m_add_tab->width = int(add_tab_image().get_width()) + 8;
        m_add_tab->height = m_tab_height - 3;
    } else if (!enabled) {
        m_add_tab.reset();
    }
    rebuild_layout(0);
    redraw();
}

void GuiTabWidget::set_minimun_tab_witdh(const unsigned int& width)
{
    m_minimum_tab_width = width;
    rebuild_layout(0);
    redraw();
}

void GuiTabWidget::set_display_focus(const bool& display)
{
    // Keeps connect and disconnect in pairs: a repeated call would otherwise connect the same
    // handler again.
    if (display == m_display_focus) return;
    m_display_focus = display;
    if (display) connect(gui_app_services(get_application()).get_app_object(), "EVT_ID_APPLICATION_FOCUS_WIDGET_CHANGED", &GuiTabWidget::on_focus_changed, nullptr);
    else disconnect(gui_app_services(get_application()).get_app_object(), "EVT_ID_APPLICATION_FOCUS_WIDGET_CHANGED", &GuiTabWidget::on_focus_changed, nullptr);
}

void GuiTabWidget::on_focus_changed(EventObject&, const CoreString&, void*) { redraw(); }

void GuiTabWidget::set_display_title_style(const bool& style)
{
    // The font change below is relative, so calling twice with the same value must do nothing, or
    // the text would shrink by 2 more. Size 12 becomes 10 when the style goes on and 12 again when
    // it goes off.
    if (style == m_title_style) return;
    m_title_style = style;
    GuiFont font = get_font();
    font.set_weight(style ? GuiFont::WEIGHT_BOLD : GuiFont::WEIGHT_NORMAL);
    font.set_size(font.get_size() + (style ? -2 : 2));
    set_font(font);
    // The font and letter case have both changed, so the stored widths no longer match the titles.
    rebuild_layout(0);
    redraw();
}

// ---- Overflow menu ------------------------------------------------------------------------------------

void GuiTabWidget::build_menu()
{
    // Rebuilt on each press of the overflow button, since the shown run and the tab numbers may
    // have changed since the last time.
    m_menu->remove_all_items();
    for (unsigned int i = 0; i < m_tabs.size(); ++i) {
        if (is_shown_tab(i)) continue;
        GuiMenuItem* item = m_menu->add_item(m_tabs[i].name);
        if (!item) continue;
        if (m_tabs[i].icon) item->set_icon(m_tabs[i].icon);
        item->set_checkable(true);
        item->check(i == m_selected);
        // The tab index travels in the item's data pointer and is not an address; on_menu_click
        // casts it back. The menu skips the shown tabs, so an item's position in it would not do.
        item->set_data(reinterpret_cast<void*>(uintptr_t(i)));
        if (!m_tabs[i].enabled) item->disable();
    }
    // Emptying a menu drops its connections.
    connect(*m_menu, GuiMenuEvents::s_menu_click, &GuiTabWidget::on_menu_click, nullptr);
    raise_event(T::s_on_tab_change);
}

void GuiTabWidget::on_menu_button(GuiPushButton&, const CoreString&, void*)
{
    build_menu();
    m_menu->popup(*m_more_button, GuiMenu::MENU_ANCHOR_BOTTOM, 0, 0);
}

void GuiTabWidget::on_menu_click(GuiMenu& menu, const CoreString&, void*)
{
    GuiMenuItem* item = menu.get_last_selected_item();
    if (!item) return;
    const unsigned int index = unsigned(reinterpret_cast<uintptr_t>(item->get_data()));
    // The index was stored when the menu was built, so it is checked against the present tabs. The
    // chosen tab lies outside the shown run, and show_page lays the bar out again to bring it in.
    if (is_valid(index) && index != m_selected) {
        show_page(index);
        raise_event(T::s_on_tab_change);
    }
}

// ---- Pointer ---------------------------------------------------------------------------------------------

int GuiTabWidget::process_event(const CoreString& event)
{
    // The pointer coming in from another widget sends an enter, not a move,
    // and a press may come with no move before it: the hover is taken from
    // the pointer then, or the first click on a tab or "+" found nothing
    // under it and was ignored.
    if (event == E::s_mouse_enter) {
        process_event(E::s_mouse_move);
        return 1;
    }
    if (event == E::s_mouse_down) process_event(E::s_mouse_move);
    int px = 0, py = 0;
    Gui::get_absolute_mouse_coords(this, px, py);
    const int band_h = get_tab_height();
    if (event == E::s_mouse_down || (event == E::s_mouse_up && px >= get_x() && px < get_x() + get_width() &&
                                     py >= get_y() && py < get_y() + band_h)) {
        // Starting point for the drag threshold: s_mouse_drag measures the distance from here.
        s_press_x = px, s_press_y = py;
        if (m_tabs_showing && m_over_tab && m_hovered < get_count() && m_tabs[m_hovered].enabled) {
            const bool middle = Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_MIDDLE);
            if (!m_over_close && !middle) {
                // Selection happens on the press, not the release. It also matters for dragging,
                // which moves the selected tab: pressing a tab makes it the one to be dragged.
                if (m_hovered != m_selected && Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_LEFT)) {
                    show_page(m_hovered);
                    raise_event(T::s_on_tab_change);
                    return 1;
                }
                if (event == E::s_mouse_up && Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_LEFT)) {
                    m_clicked = m_hovered;
                    raise_event(T::s_on_tab_click);
                }
                return 1;
            }
            m_clicked = m_hovered;
            // Clears the hover before the event, so the release of the same click, which does not
            // refresh it, finds no tab and does not ask for the close twice. The tab itself is not
            // removed here; m_clicked tells the handler which one was meant.
            m_over_tab = false;
            raise_event(T::s_on_close_tab_button);
            m_hovered = s_none;
            return 1;
        }
        if (event == E::s_mouse_down && m_over_add_tab) {
            m_over_add_tab = false;
            raise_event(T::s_on_new_tab_button);
            return 1;
        }
        return GuiWidget::process_event(event);
    }
    if (event == E::s_mouse_leave) {
        if (m_over_tab) {
            m_over_tab = false;
            m_hovered = s_none;
            raise_event(T::s_leave_over_tab);
            redraw();
        }
        if (m_over_add_tab) m_over_add_tab = false, redraw();
        return 1;
    }
    if (event == E::s_mouse_move) {
        // A plain move means no drag is under way, so marks left from one are dropped.
        m_drop_indicator = false;
        m_drag_over_highlight = false;
        if (m_tabs_showing) {
            m_over_add_tab = m_add_tab && !m_add_tab_left_out && inside(px, py, get_x() + m_add_tab->x, get_y() + m_add_tab->y,
                                                 m_add_tab->width, m_add_tab->height);
            redraw();
        }
        if (m_visible_count > 0 && py > get_y() && py < get_y() + band_h &&
            px < get_x() + m_tabs[end_shown() - 1].x + m_tabs[end_shown() - 1].width) {
            for (unsigned int i = m_first_visible; i < end_shown(); ++i) {
                const GuiTabItem& tab = m_tabs[i];
                if (px < get_x() + tab.x || px >= get_x() + tab.x + tab.width) continue;
                const bool changed = i != m_hovered;
                m_over_tab = true;
                m_over_close = false;
                m_hovered = i;
                // The hot area is the icon less 2 pixels on each side, and inside() leaves out the
                // edges as well. A tab marked as not closable neither draws the icon nor reacts
                // here.
                m_over_close = m_tabs_closing && tab.closable &&
                               inside(px, py, get_x() + tab.x + tab.close_x + 2, get_y() + tab.close_y + 2,
                                      tab.close_width - 4, tab.close_height - 4);
                redraw();
                // Raised on entering a tab, not on moves within it, and after m_hovered is set, so
                // a handler sees the new tab.
                if (changed) raise_event(T::s_start_over_tab);
                break;
            }
            return GuiWidget::process_event(event);
        }
        if (m_hovered != s_none) {
            m_over_tab = false;
            m_over_close = false;
            raise_event(T::s_leave_over_tab);
            m_hovered = s_none;
            redraw();
            return 1;
        }
        return GuiWidget::process_event(event);
    }
    if (event == E::s_mouse_drag) {
        // A drag starts once the pointer is 8 pixels away on either axis: 5 across and 9 down is
        // enough, 7 and 7 is not. This keeps a slightly shaky click from turning into a drag.
        if (std::abs(px - s_press_x) < 8 && std::abs(py - s_press_y) < 8) return 0;
        return do_initiate_dnd_event() ? 1 : 0;
    }
    if (event == E::s_dnd_enter) return on_dnd_enter();
    if (event == E::s_dnd_drag) return on_dnd_drag();
    if (event == E::s_dnd_release) return on_dnd_release();
    if (event == E::s_dnd_leave) return on_dnd_leave();
    return GuiWidget::process_event(event);
}

// ---- Dragging tabs -------------------------------------------------------------------------------------

bool GuiTabWidget::do_initiate_dnd_event()
{
    m_drop_indicator = false;
    m_drag_over_highlight = false;
    if (!m_tabs_dragndrop || !m_tabs_showing) return false;
    // The drag carries the widget, not a tab or its number. A receiver finds the source through
    // get_dragged_tab_widget, and the tab meant is the source's selected one.
    return initiate_dnd_event(static_cast<CoreBaseObject*>(this));
}

GuiTabWidget* GuiTabWidget::get_dragged_tab_widget() const
{
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    // Drags may carry other kinds of object, or nothing. The class test must come before the cast,
    // and null tells the caller that this is not a tab drag.
    if (data.is_empty() || !data[0] || !data[0]->is_kindof(GuiTabWidget::class_info())) return nullptr;
    return static_cast<GuiTabWidget*>(data[0]);
}

// Turns a pointer position into a gap: i means in front of tab i, i + 1 behind it. For a tab at x
// = 8 and 60 wide the middle is 38, so positions up to 37 give its left gap and from 38 its right
// one. skip_selected leaves out the tab being dragged.
unsigned int GuiTabWidget::find_gap(const int& px, const bool& skip_selected) const
{
    if (m_visible_count == 0) return get_count();
    const GuiTabItem& last = m_tabs[end_shown() - 1];
    if (px >= get_x() + last.x + last.width) return end_shown() == get_count() ? get_count() : end_shown();
    for (unsigned int i = m_first_visible; i < end_shown(); ++i) {
        if (skip_selected && i == m_selected) continue;
        const GuiTabItem& tab = m_tabs[i];
        // The first shown tab also takes the margin before it, so a drop at the very left edge of
        // the bar still finds a gap.
        const int left = i == m_first_visible ? get_x() : get_x() + tab.x;
        const int middle = get_x() + tab.x + tab.width / 2;
        if (px >= left && px < middle) return i;
        // The range runs a full width past the middle, beyond the tab's own end. It covers the
        // start of a skipped neighbour, which would otherwise match nothing.
        if (px >= middle && px < middle + tab.width) return i + 1;
    }
    return s_none;
}

int GuiTabWidget::on_dnd_drag()
{
    // Reset on each move. If the pointer is over no tab afterwards, no index equals s_none and
    // draw highlights nothing.
    m_drag_over_tab = s_none;
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    if (!is_valid_dnd_data() || data.is_empty()) return 0;
    int px = 0, py = 0;
    Gui::get_absolute_mouse_coords(this, px, py);
    if (!(py > get_y() && py < get_y() + get_tab_height())) {
        m_drop_indicator = false;
        m_drag_over_highlight = false;
        redraw();
        return 0;
    }
    GuiTabWidget* source = get_dragged_tab_widget();
    if (source == this) {
        const unsigned int gap = find_gap(px, true);
        if (gap != s_none) {
            m_drop_index = gap;
            // The gaps on both sides of the dragged tab would leave it where it is. With tab 2
            // selected, gaps 2 and 3 show no mark, and on_dnd_release then does nothing.
            m_drop_indicator = gap != m_selected && gap != m_selected + 1;
        }
        redraw();
        return 1;
    }
    if (source && is_valid_dnd_data_from_external_tab()) {
        // A tab from another widget has no place here yet, so no tab is skipped and each gap found
        // is a real target.
        const unsigned int gap = find_gap(px, false);
        if (gap != s_none) m_drop_index = gap, m_drop_indicator = true;
        redraw();
        return 1;
    }
    // For data that is not a tab the target is a tab itself, so it is highlighted instead of
    // marking a gap.
    if (!source && is_valid_dnd_data_over_tab()) {
        for (unsigned int i = m_first_visible; i < end_shown(); ++i) {
            const GuiTabItem& tab = m_tabs[i];
            if (px >= get_x() + tab.x && px < get_x() + tab.x + tab.width) {
                m_drag_over_tab = i;
                m_drag_over_highlight = true;
                break;
            }
        }
        redraw();
        return 1;
    }
    return 0;
}

int GuiTabWidget::on_dnd_leave()
{
    m_drop_indicator = false;
    m_drag_over_highlight = false;
    redraw();
    return 1;
}

int GuiTabWidget::on_dnd_release()
{
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    if (data.is_empty()) return 0;
    GuiTabWidget* source = get_dragged_tab_widget();
    if (source == this) {
        if (!m_drop_indicator) return 0;
        // No refresh, because the order changes but the page on show does not. The returned index
        // must be stored, or m_selected would name the tab that slid into the old place.
        m_selected = move_tab(m_selected, m_drop_index, false);
        m_drop_indicator = false;
        rebuild_layout(0);
    } else if (source) {
        // The mark is cleared after the handler, so m_drop_index and m_drop_indicator still
        // describe the drop while it runs.
        const int r = on_dnd_release_from_external_tab(*source);
        m_drop_indicator = false;
        redraw();
        return r;
    } else {
        m_drop_indicator = false;
        m_drag_over_highlight = false;
    }
    redraw();
    return 1;
}

// ---- Drawing ---------------------------------------------------------------------------------------------

void GuiTabWidget::draw(GuiDc& base_dc)
{
    GuiWidget::draw(base_dc);
    // An unchecked cast: the drawing context passed in has to be a GuiWidgetDc. The other drawing
    // methods here rely on the same.
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    if (m_draw_decoration) fill(dc, get_x(), get_y(), get_width(), get_height(), get_color(C::GROUP_NORMAL, C::ROLE_BACKGROUND));
    if (!m_tabs_showing) return;
    for (unsigned int i = m_first_visible; i < end_shown() && i < m_tabs.size(); ++i) {
        const bool hovered = m_over_tab && i == m_hovered && m_tabs[i].enabled && is_enabled();
        draw_tab(dc, m_tabs[i], i, hovered, i == m_selected, m_drag_over_highlight && i == m_drag_over_tab);
    }
    if (m_add_tab && !m_add_tab_left_out) {
        if (m_visible_count > 0) {
            const GuiTabItem& last = m_tabs[end_shown() - 1];
            // Placed on each draw, right after the last shown tab, so it follows the bar when tabs
            // are added, cut or removed. The stored position is what the next mouse move tests
            // against.
            m_add_tab->x = last.x + last.width + 2;
            m_add_tab->y = last.y + 2;
        } else {
            m_add_tab->x = 8, m_add_tab->y = 3;
        }
        m_add_tab->height = m_tab_height - 2 + (m_draw_decoration ? 0 : 1);
        draw_add_tab_button(dc);
    }
    if (m_drop_indicator) {
        int lx = get_x() + 8, top = get_y() + 1, bottom = get_y() + m_tab_height - 2;
        // A gap in front of a shown tab is marked at that tab's left edge. A gap after the last
        // shown tab has no such tab, so the mark goes to the right edge of the last one; an empty
        // bar uses the left margin.
        if (is_shown_tab(m_drop_index)) {
            lx = get_x() + m_tabs[m_drop_index].x;
            top = get_y() + m_tabs[m_drop_index].y;
            bottom = top + m_tabs[m_drop_index].height;
        } else if (!m_tabs.empty()) {
            const GuiTabItem& last = m_tabs[m_visible_count > 0 ? end_shown() - 1 : 0];
            lx = get_x() + last.x + last.width;
            top = get_y() + last.y;
            bottom = top + last.height;
        }
        const RUzuzVec3<unsigned char>& c = get_color(C::GROUP_NORMAL, C::ROLE_SELECTION);
        line(dc, lx, bottom - 2, lx, top + 1, c.x, c.y, c.z);
        const GuiImage& mark = GuiResource::small_down_triangle();
        mark.draw(true, lx - int(mark.get_width()) / 2, top - int(mark.get_height()) / 2 + 2, false);
    }
}

void GuiTabWidget::draw_tab(GuiDc& base_dc, const GuiTabItem& tab, const unsigned int& index, const bool& hovered,
                            const bool& selected, const bool& drag_over)
{
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    const CoreString label = get_label(tab);
    int tw = 0, th = 0;
    get_text_size(label, tw, th);
    if (tw < int(m_minimum_tab_width)) tw = int(m_minimum_tab_width);
    // A tab cut to a narrow bar ends its title with "...".
    const int room = text_room(tab);
    // The layout gave the tab just the room its text or the minimum width needs, so room falls
    // short only for a tab cut to a narrow bar. The title is then aligned left, as the start of
    // the name is what remains of it.
    const bool cut = room < tw;
    if (cut) tw = room;
    const int x = get_x() + tab.x, y = get_y() + tab.y;
    if (selected) fill(dc, x + 1, y + 2, tab.width - 2, tab.height - 2, get_color(C::GROUP_NORMAL, C::ROLE_BASE));
    else
        fill(dc, x + 1, y + 2, tab.width - 2, tab.height - 2,
                      get_color(hovered ? C::GROUP_HIGHLIGHTED : C::GROUP_NORMAL, C::ROLE_BACKGROUND));
    // Marks the current tab when the keyboard focus lies within its page or within the widget the
    // tab controls. set_display_focus connects the redraw that keeps this up to date.
    if (selected && m_display_focus &&
        (children_has_focus(tab.page) || children_has_focus(get_tab_controled_widget(index)))) {
        const RUzuzVec3<unsigned char>& c = get_color(C::GROUP_NORMAL, C::ROLE_SELECTION);
        line(dc, x + 1, y + tab.height - 1, x + tab.width - 2, y + tab.height - 1, c.x, c.y, c.z);
        // A second line above the first at three quarters of its colour, 200 becoming 150, for a
        // softer edge.
        line(dc, x + 1, y + tab.height - 2, x + tab.width - 2, y + tab.height - 2, (unsigned char)(c.x * 0.75),
                     (unsigned char)(c.y * 0.75), (unsigned char)(c.z * 0.75));
    }
    const bool enabled = tab.enabled && is_enabled();
    int text_x = x + 8;
    if (tab.icon) {
        tab.icon->draw(enabled, x + 10, y + (m_tab_height - int(tab.icon->get_height())) / 2 + 1, false);
        text_x += int(tab.icon->get_width()) + 4;
    }
    if (!label.is_empty()) {
        RUzuzVec3<unsigned char> c;
        if (!enabled) c = get_color(C::GROUP_DISABLED, C::ROLE_TEXT);
        else c = get_color(hovered ? C::GROUP_HIGHLIGHTED : C::GROUP_NORMAL,
                           selected ? C::ROLE_TAB_TEXT_CURRENT : C::ROLE_TAB_TEXT);
        if (cut) dc.draw_text(get_shown_title(index), text_x, y + 2, tw, m_tab_height, c.x, c.y, c.z, JUSTIFY_LEFT);
        else dc.draw_text(label, text_x, y + 2, tw, m_tab_height, c.x, c.y, c.z, JUSTIFY_CENTER);
    }
    // close_x is counted from the tab and close_y from the widget, hence the different bases. The
    // same sums are used for the hit test.
    if (m_tabs_closing && tab.closable)
        close_image().draw(true, x + tab.close_x, get_y() + tab.close_y, hovered && m_over_close);
    if (drag_over) {
        const RUzuzVec3<unsigned char>& c = get_color(C::GROUP_NORMAL, C::ROLE_SELECTION);
        const int ly = y + tab.height - 2 + (m_draw_decoration ? 0 : 1);
        line(dc, x + 1, ly, x + tab.width - 2, ly, c.x, c.y, c.z);
    }
}

void GuiTabWidget::draw_add_tab_button(GuiDc& base_dc)
{
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    const GuiTabItem& add = *m_add_tab;
    const int x = get_x() + add.x, y = get_y() + add.y;
    fill(dc, x + 1, y + 1, add.width - 2, add.height - 3 + (m_draw_decoration ? 0 : 1),
                  get_color(C::GROUP_NORMAL, C::ROLE_BACKGROUND));
    const GuiImage& image = *add.icon;
    image.draw(add.enabled && is_enabled(), x + (add.width - int(image.get_width())) / 2,
               get_y() + (m_tab_height - int(image.get_height())) / 2, m_over_add_tab);
}

// ---- GuiListTabWidget ------------------------------------------------------------------------------------

GuiListTabWidget::GuiListTabWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h)
{
    // The list keeps a margin of 4 around it and a width of 200. The constraints tie its top and
    // bottom to the widget, so it grows in height but not in width.
    m_list = new GuiListView(*this, x + 4, y + 4, 200, h - 8);
    m_list->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_BOTTOM);
    m_list->set_mouse_over_selection(false);
    m_list->set_focus_receiver(true);
    connect(*m_list, E::s_list_view_select, &GuiListTabWidget::on_list_select, nullptr);
}

int GuiListTabWidget::get_client_x() const { return m_list->get_x() + m_list->get_width() + 4; }
// The 12 is three gaps of 4: left of the list, between list and page area, and at the right edge.
// A widget 600 wide with a 200 list leaves 388.
int GuiListTabWidget::get_client_width() const { return get_width() - m_list->get_width() - 12; }

unsigned int GuiListTabWidget::add_tab(const CoreString& name, GuiWidget* page, const GuiImage* icon)
{
    if (page) page->hide();
    Entry entry;
    entry.name = name;
    entry.page = page;
    entry.icon = icon;
    m_entries.push_back(entry);
    const unsigned int index = get_count() - 1;
    // The row is added in the same order as the entry, which keeps row and entry numbers equal;
    // on_list_select and remove_tab depend on that.
    m_list->add_item(name, icon, true, nullptr);
    // An entry without a page serves as a heading for the rows around it.
    if (!page) m_list->make_item_title(name);
    if (is_shown()) {
        if (index == m_selected && page) page->show();
        redraw();
    }
    return index;
}

void GuiListTabWidget::on_list_select(GuiListView& list, const CoreString&, void*)
{
    const int index = list.get_selected_index();
    // A negative index means that no row is selected, and the page on show then stays.
    if (index >= 0) show_page(unsigned(index));
}

void GuiListTabWidget::show_page(const unsigned int& index)
{
    if (index == m_selected || !is_valid(index)) return;
    // Pages are switched only while the widget is shown; otherwise the new index is recorded and
    // show() brings up its page.
    if (is_valid(m_selected) && m_entries[m_selected].page && is_shown()) m_entries[m_selected].page->hide();
    m_selected = index;
    if (m_entries[index].page && is_shown()) m_entries[index].page->show();
    redraw();
}

void GuiListTabWidget::set_selected_tab(const unsigned int& index)
{
    if (!is_valid(index)) return;
    m_list->set_selected_index(int(index));
    m_list->set_focus();
    if (index != m_selected) {
        show_page(index);
        raise_event(GuiTabEvents::s_list_on_tab_change);
    }
}

void GuiListTabWidget::remove_tab(const unsigned int& index, const bool&)
{
    if (!is_valid(index)) return;
    if (GuiWidget* page = m_entries[index].page) page->hide();
    m_entries.erase(m_entries.begin() + index);
    // Must go with the erase above, or later rows would select the wrong entries. The page is
    // hidden and not destroyed, so it can still be used by its owner.
    m_list->remove_item(index);
    if (!is_shown()) return;
    unsigned int s = m_selected;
    // The same rule as in GuiTabWidget::remove_tab: the left neighbour replaces a removed current
    // entry, and an entry further along moves down by one. With entry 3 current, removing 1 or 3
    // gives 2.
    if (index == m_selected) s = m_selected > 0 ? m_selected - 1 : 0;
    else if (m_selected == 0) s = 0;
    else if (index < m_selected) s = m_selected - 1;
    m_selected = s;
    // Fails when the last entry has just gone; the event below is still raised, so a handler must
    // cope with an empty widget.
    if (is_valid(s)) {
        m_list->set_selected_index(int(s));
        if (GuiWidget* page = m_entries[s].page) page->show();
    }
    raise_event(GuiTabEvents::s_list_on_tab_change);
}

void GuiListTabWidget::remove_all_tabs()
{
    m_selected = 0;
    for (Entry& entry : m_entries)
        if (entry.page) entry.page->hide();
    m_entries.clear();
    m_list->remove_all_items();
    redraw();
}

void GuiListTabWidget::show()
{
    GuiWidget::show();
    m_list->set_focus();
    // Showing the base class shows the children too, so the pages that are not current have to be
    // hidden again after it.
    for (unsigned int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].page && i != m_selected) m_entries[i].page->hide();
    if (is_valid(m_selected) && m_entries[m_selected].page) m_entries[m_selected].page->show();
}

void GuiListTabWidget::draw(GuiDc& base_dc)
{
    GuiWidget::draw(base_dc);
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    const RUzuzVec3<unsigned char>& c =
        get_color(is_enabled() ? C::GROUP_NORMAL : C::GROUP_DISABLED, C::ROLE_BORDER);
    // Frames the page area, with the same margin of 4 above and below as the list beside it.
    dc.draw_rect(get_client_x(), get_y() + 4, get_client_width(), get_height() - 8, c.x, c.y, c.z);
}

CoreString GuiListTabWidget::get_tab_name(const unsigned int& index) const
{
    return is_valid(index) ? m_entries[index].name : CoreString();
}

void GuiListTabWidget::set_tab_name(const unsigned int& index, const CoreString& name)
{
    if (is_valid(index)) m_entries[index].name = name;
}

const GuiImage* GuiListTabWidget::get_tab_icon(const unsigned int& index) const
{
    return is_valid(index) ? m_entries[index].icon : nullptr;
}

void GuiListTabWidget::set_tab_icon(const unsigned int& index, const GuiImage* icon)
{
    if (is_valid(index)) m_entries[index].icon = icon;
}

GuiWidget* GuiListTabWidget::get_tab_widget(const unsigned int& index) const
{
    return is_valid(index) ? m_entries[index].page : nullptr;
}

void GuiListTabWidget::set_tab_widget(const unsigned int& index, GuiWidget* page)
{
    if (!is_valid(index)) return;
    GuiWidget* old = m_entries[index].page;
    if (old == page) return;
    // As in GuiTabWidget, the replaced page is hidden and left to the caller, and the new one is
    // hidden before it gets its parent, so it does not appear unless its entry is the current one.
    if (old) old->hide();
    m_entries[index].page = page;
    if (!page) return;
    page->hide();
    page->set_parent(this);
    if (is_shown() && index == m_selected) page->show();
}

bool GuiListTabWidget::is_tab_enabled(const unsigned int& index) const
{
    return is_valid(index) && m_entries[index].enabled;
}

void GuiListTabWidget::set_tab_enabled(const unsigned int& index, const bool& enabled)
{
    if (!is_valid(index)) return;
    m_entries[index].enabled = enabled;
    if (GuiWidget* page = m_entries[index].page) enabled ? page->enable() : page->disable();
}
