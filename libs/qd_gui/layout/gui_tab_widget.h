#pragma once
// Containers that show one page out of several.
//
// GuiTabWidget: a bar of tabs across its top edge over the selected tab's
// page; tabs may carry icons and close icons, be reordered by dragging,
// come from another tab widget, and those that do not fit are offered by a
// "More..." button's menu; an optional add-tab button follows the last tab.
// Closing and adding are the listener's business (it answers the close and
// new-tab events). GuiListTabWidget: a list on the left names the pages.
//
// An index outside the tabs does nothing; getters then answer empty, null
// or false. Tabs dragged between tab widgets carry the source tab widget.

#include <memory>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_gui/core/gui_widget.h"

class GuiImage;
class GuiListView;
class GuiMenu;
class GuiPushButton;

class GuiTabItem {
public:
    bool enabled = true;
    CoreString name;
    CoreString second_text;
    GuiWidget* page = nullptr;
    const GuiImage* icon = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    int close_x = 0, close_y = 0, close_width = 0, close_height = 0;
    bool closable = true;
};

class GuiTabWidget : public GuiWidget {
public:
    static const int default_tab_height;  // 22

    GuiTabWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiTabWidget, GuiWidget)

    // ---- Virtual operations, in slot order --------------------------------------------
    virtual unsigned int move_tab(const unsigned int& from, const unsigned int& to, bool refresh);
    virtual void* get_dnd_data(unsigned int) { return nullptr; }
    virtual bool do_initiate_dnd_event();
    virtual bool is_valid_dnd_data() { return m_tabs_dragndrop && m_tabs_showing; }
    virtual bool is_valid_dnd_data_from_external_tab() { return false; }
    virtual bool is_valid_dnd_data_over_tab() { return false; }
    virtual int on_dnd_enter() { return is_valid_dnd_data() ? 1 : 0; }
    virtual int on_dnd_drag();
    virtual int on_dnd_leave();
    virtual int on_dnd_release();
    virtual int on_dnd_release_from_external_tab(GuiTabWidget&) { return 0; }
    virtual GuiWidget* get_tab_controled_widget(const unsigned int&) const { return nullptr; }

    void show() override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    unsigned int add_tab(const CoreString& name, GuiWidget* page, const GuiImage* icon);
    // The flag is accepted and not used.
    void remove_tab(const unsigned int& index, const bool& = false);
    // Pages are hidden, not destroyed.
    void remove_all_tabs();
    void set_selected_tab(const unsigned int& index);
    void refresh_page();

    CoreString get_tab_name(const unsigned int& index) const;
    // The title as its tab shows it: whole where the tab has room for it,
    // else the longest start that fits with "..." after it.
    CoreString get_shown_title(const unsigned int& index) const;
    // The least width that shows the current tab: the first letter of its
    // title and "...", the "More..." button beside it when there are others.
    int get_least_width() const;
    void set_tab_name(const unsigned int& index, const CoreString& name);
    const GuiImage* get_tab_icon(const unsigned int& index) const;
    void set_tab_icon(const unsigned int& index, const GuiImage* icon);
    GuiWidget* get_tab_widget(const unsigned int& index) const;
    void set_tab_widget(const unsigned int& index, GuiWidget* page);
    bool is_tab_enabled(const unsigned int& index) const;
    void set_tab_enabled(const unsigned int& index, const bool& enabled);

    void enable_tabs_closing(const bool& enabled);
    const bool& is_tabs_closing() const { return m_tabs_closing; }
    void enable_tabs_dragndrop(const bool& enabled) { m_tabs_dragndrop = enabled; }
    const bool& is_tabs_dragndrop() const { return m_tabs_dragndrop; }
    void enable_tabs_showing(const bool& enabled);
    const bool& is_tabs_showing() const { return m_tabs_showing; }
    void enable_add_tab_button(const bool& enabled);
    void set_minimun_tab_witdh(const unsigned int& width);
    const unsigned int& get_minimun_tab_witdh() const { return m_minimum_tab_width; }
    void set_tab_height(const int& height) { m_tab_height = height; }
    int get_tab_height() const { return m_tabs_showing ? m_tab_height : 0; }
    void set_draw_decoration(const bool& draw) { m_draw_decoration = draw; }
    void set_display_focus(const bool& display);
    void set_display_title_style(const bool& style);

    int get_client_x() const { return get_x() + 1; }
    int get_client_y() const { return m_tabs_showing ? get_y() + m_tab_height + 1 : get_y(); }
    int get_client_width() const { return get_width() - 2; }
    int get_client_height() const { return m_tabs_showing ? get_height() - m_tab_height - 2 : get_height(); }
    int get_add_tab_x() const { return m_add_tab ? m_add_tab->x : 0; }
    int get_add_tab_y() const { return m_add_tab ? m_add_tab->y : 0; }
    int get_add_tab_width() const { return m_add_tab ? m_add_tab->width : 0; }
    int get_add_tab_height() const { return m_add_tab ? m_add_tab->height : 0; }

    unsigned int get_count() const { return unsigned(m_tabs.size()); }
    const unsigned int& get_selected_tab() const { return m_selected; }
    const unsigned int& get_over_tab_index() const { return m_hovered; }
    const unsigned int& get_clicked_tab_index() const { return m_clicked; }
    const unsigned int& get_drag_over_tab_index() const { return m_drag_over_tab; }
    const bool& is_over_add_tab_button() const { return m_over_add_tab; }
    // The tabs the bar shows: a run of get_visible_count() from
    // get_first_visible(), always holding the current tab; "More..." lists
    // the others.
    const unsigned int& get_visible_count() const { return m_visible_count; }
    const unsigned int& get_first_visible() const { return m_first_visible; }
    bool is_shown_tab(const unsigned int& index) const
    {
        return index >= m_first_visible && index < m_first_visible + m_visible_count;
    }
    const unsigned int& get_drop_index() const { return m_drop_index; }
    const bool& is_drop_indicator_shown() const { return m_drop_indicator; }
    GuiPushButton& get_more_button() const { return *m_more_button; }
    GuiMenu& get_overflow_menu() const { return *m_menu; }

protected:
    ~GuiTabWidget() override;
    void rebuild_layout(const unsigned int& from);
    int least_tab_width(const GuiTabItem& tab) const;
    void show_page(const unsigned int& index);
    void draw_tab(GuiDc& dc, const GuiTabItem& tab, const unsigned int& index, const bool& hovered,
                  const bool& selected, const bool& drag_over);
    void draw_add_tab_button(GuiDc& dc);
    bool is_valid(const unsigned int& index) const { return index < m_tabs.size(); }
    unsigned int end_shown() const { return m_first_visible + m_visible_count; }

private:
    void on_menu_button(GuiPushButton&, const CoreString&, void*);
    void on_menu_click(GuiMenu&, const CoreString&, void*);
    void on_focus_changed(EventObject&, const CoreString&, void*);
    void build_menu();
    CoreString get_label(const GuiTabItem& tab) const;
    // The gap under the pointer over the tabs up to the visible count.
    unsigned int find_gap(const int& px, const bool& skip_selected) const;
    // The drag's source tab widget, or null.
    GuiTabWidget* get_dragged_tab_widget() const;

    unsigned int m_drop_index = 0;
    unsigned int m_drag_over_tab = unsigned(-1);
    bool m_drop_indicator = false;
    bool m_drag_over_highlight = false;
    bool m_tabs_closing = false;
    bool m_tabs_dragndrop = false;
    bool m_tabs_showing = true;
    std::vector<GuiTabItem> m_tabs;
    std::unique_ptr<GuiTabItem> m_add_tab;
    // The "+" gave its room to the one tab a narrow bar shows.
    bool m_add_tab_left_out = false;
    unsigned int m_selected = unsigned(-1);
    bool m_over_tab = false;
    bool m_over_close = false;
    bool m_over_add_tab = false;
    unsigned int m_hovered = unsigned(-1);
    unsigned int m_clicked = 0;
    unsigned int m_visible_count = 0;
    unsigned int m_first_visible = 0;
    unsigned int m_minimum_tab_width = 0;
    bool m_draw_decoration = true;
    int m_tab_height = 22;
    bool m_display_focus = false;
    bool m_title_style = false;
    GuiPushButton* m_more_button = nullptr;
    GuiMenu* m_menu = nullptr;
};

class GuiListTabWidget : public GuiWidget {
public:
    GuiListTabWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiListTabWidget, GuiWidget)

    void show() override;
    void draw(GuiDc& dc) override;

    unsigned int add_tab(const CoreString& name, GuiWidget* page, const GuiImage* icon);
    void remove_tab(const unsigned int& index, const bool& = false);
    void remove_all_tabs();
    void set_selected_tab(const unsigned int& index);
    unsigned int get_count() const { return unsigned(m_entries.size()); }
    const unsigned int& get_selected_tab() const { return m_selected; }

    CoreString get_tab_name(const unsigned int& index) const;
    void set_tab_name(const unsigned int& index, const CoreString& name);
    const GuiImage* get_tab_icon(const unsigned int& index) const;
    void set_tab_icon(const unsigned int& index, const GuiImage* icon);
    GuiWidget* get_tab_widget(const unsigned int& index) const;
    void set_tab_widget(const unsigned int& index, GuiWidget* page);
    bool is_tab_enabled(const unsigned int& index) const;
    void set_tab_enabled(const unsigned int& index, const bool& enabled);

    int get_client_x() const;
    int get_client_y() const { return get_y() + 4; }
    int get_client_width() const;
    int get_client_height() const { return get_height() - 8; }
    GuiListView& get_list() const { return *m_list; }

private:
    struct Entry {
        bool enabled = true;
        CoreString name;
        CoreString second_text;
        GuiWidget* page = nullptr;
        const GuiImage* icon = nullptr;
    };
    void on_list_select(GuiListView&, const CoreString&, void*);
    void show_page(const unsigned int& index);
    bool is_valid(const unsigned int& index) const { return index < m_entries.size(); }

    std::vector<Entry> m_entries;
    unsigned int m_selected = 0;
    GuiListView* m_list = nullptr;
};

namespace GuiTabEvents {
inline constexpr const char* s_on_tab_change = "EVT_ID_TAB_WIDGET_ON_TAB_CHANGE";
inline constexpr const char* s_on_tab_click = "EVT_ID_TAB_WIDGET_ON_TAB_CLICK";
inline constexpr const char* s_on_close_tab_button = "EVT_ID_TAB_WIDGET_ON_CLOSE_TAB_BUTTON";
inline constexpr const char* s_on_new_tab_button = "EVT_ID_TAB_WIDGET_ON_NEW_TAB_BUTTON";
inline constexpr const char* s_close_tab = "EVT_ID_TAB_WIDGET_CLOSE_TAB";
inline constexpr const char* s_start_over_tab = "EVT_ID_TAB_WIDGET_START_OVER_TAB";
inline constexpr const char* s_leave_over_tab = "EVT_ID_TAB_WIDGET_LEAVE_OVER_TAB";
inline constexpr const char* s_list_on_tab_change = "EVT_ID_LIST_TAB_WIDGET_ON_TAB_CHANGE";
} // namespace GuiTabEvents
