#pragma once
// A vertical stack of collapsible sections. Each section has an optional
// header bar (a triangle, icons and an upper-case title) and an optional
// widget of the caller shown below it while the section is open. The panel
// scrolls its content with its own bars and may carry a toolbar along its
// top and bottom edges, made on first request; the bars keep clear of the
// toolbars as these are shown, hidden, folded or unfolded.
//
// Layout and bars are computed at the next update (widget_update), except
// in resize. Subclasses hear sections opened, closed or right-clicked, and
// may shift the whole stack down (get_group_offset). GUI thread only.

#include <memory>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_gui/core/gui_widget.h"

class GuiFont;
class GuiImage;
class GuiScrollbar;
class GuiToolbar;

class GuiListPanelItem {
public:
    GuiListPanelItem(GuiWidget& panel, const CoreString& name, GuiWidget* widget, bool header_shown, bool can_open);
    GuiListPanelItem(const GuiListPanelItem&) = delete;
    GuiListPanelItem& operator=(const GuiListPanelItem&) = delete;

    // The own font, else the panel's.
    GuiFont& get_font() const;
    void measure_label();

    // The section's widget; null once it is destroyed or deleted elsewhere.
    GuiWidget* widget() const { return handle.get(); }

    GuiWidget* panel;
    GuiWidgetHandle handle;
    bool enabled = true;
    bool opened = false;
    bool can_open;
    bool constrained = false;
    bool header_shown;
    int minimum_width = 0;
    int y = 0;
    int label_width = 0;
    CoreArray<const GuiImage*> icons;
    unsigned char label_color[3] = {0, 0, 0};
    bool has_label_color = false;
    CoreString name;
    std::unique_ptr<GuiFont> font;
};

class GuiListPanel : public GuiWidget {
public:
    GuiListPanel(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiListPanel, GuiWidget)

    void show() override;
    void draw(GuiDc& dc) override;
    void widget_update() override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    // ---- Virtual operations of its own, in slot order -------------------------------------
    virtual void get_virtual_size(int& w, int& h) const;
    virtual void on_hscroll(GuiScrollbar& bar, const CoreString& event, void* data);
    virtual void on_vscroll(GuiScrollbar& bar, const CoreString& event, void* data);
    virtual void on_item_right_click(const unsigned&) {}
    virtual void on_open_item(const unsigned&) {}
    virtual void on_close_item(const unsigned&) {}
    virtual int get_group_offset(int) { return 0; }

    // ---- Sections (an index past the last is ignored) ----------------------------------------
    unsigned add_item(const CoreString& name, GuiWidget* widget, const GuiImage* icon, const bool& header_shown,
                      const bool& can_open);
    void remove_item(const unsigned& index, const bool& destroy_widget);
    void remove_all_items(const bool& destroy_widgets);
    void open_item(const unsigned& index, const bool& open);
    void show_item_header(const unsigned& index, const bool& show);
    void constrain_item(const unsigned& index, const bool& constrain, const int& minimum_width);
    void set_item_enabled(const unsigned& index, const bool& enabled);
    void set_item_widget(const unsigned& index, GuiWidget* widget, const bool& destroy_old);
    void set_item_name(const unsigned& index, const CoreString& name);
    void set_item_font(const unsigned& index, const GuiFont& font);
    void set_item_icon(const unsigned& index, GuiImage* icon);
    void set_item_icons(const unsigned& index, CoreArray<const GuiImage*> icons);
    void set_item_label_color(const unsigned& index, const unsigned char& r, const unsigned char& g,
                              const unsigned char& b);
    void set_item_height(const int& height);
    void set_draw_frame(const bool& draw);
    void show_protect(const bool& protect) { m_show_protect = protect; }
    const bool& is_protect_shown() const { return m_show_protect; }

    // ---- Queries -------------------------------------------------------------------------------
    unsigned get_count() const { return unsigned(m_items.size()); }
    int get_item_height() const { return m_header_height; }
    bool is_item_enabled(const unsigned& index) const;
    bool is_item_opened(const unsigned& index) const;
    bool is_item_constrained(const unsigned& index) const;
    bool is_item_header_shown(const unsigned& index) const;
    const GuiImage* get_item_icon(const unsigned& index) const;
    CoreArray<const GuiImage*> get_item_icons(const unsigned& index) const;
    void get_item_label_color(const unsigned& index, unsigned char& r, unsigned char& g, unsigned char& b) const;
    CoreString get_item_name(const unsigned& index) const;
    GuiFont* get_item_font(const unsigned& index) const;
    int find_item(const GuiWidget& widget) const;
    int find_item(const CoreString& name) const;
    bool is_over_item_label() const { return m_hovered_label >= 0; }
    const bool& is_frame_drawn() const { return m_draw_frame; }
    GuiScrollbar& get_vscroll() const { return *m_vertical_bar; }

    // ---- Toolbars ------------------------------------------------------------------------------
    GuiToolbar& get_top_toolbar();
    GuiToolbar& get_bottom_toolbar();
    void show_top_toolbar(const bool& show);
    void show_bottom_toolbar(const bool& show);
    void on_top_toolbar_show(GuiToolbar& toolbar, const CoreString& event, void* data);
    void on_top_toolbar_hide(GuiToolbar& toolbar, const CoreString& event, void* data);
    void on_top_toolbar_maximize(GuiToolbar& toolbar, const CoreString& event, void* data);
    void on_top_toolbar_minimize(GuiToolbar& toolbar, const CoreString& event, void* data);
    void on_bottom_toolbar_show(GuiToolbar& toolbar, const CoreString& event, void* data);
    void on_bottom_toolbar_hide(GuiToolbar& toolbar, const CoreString& event, void* data);
    void on_bottom_toolbar_maximize(GuiToolbar& toolbar, const CoreString& event, void* data);
    void on_bottom_toolbar_minimize(GuiToolbar& toolbar, const CoreString& event, void* data);

    void refresh_layout(const bool& force);

protected:
    ~GuiListPanel() override;
    // Refused (false) unless the order names every section exactly once.
    bool reorder_items(const CoreArray<unsigned>& order);
    void update_layout(const bool& force);
    void get_item_height(const unsigned& index, int& y, int& header_height) const;

private:
    friend class GuiListPanelTestAccess;
    static void hscroll_forward(GuiScrollbar& bar, const CoreString& event, void* panel);
    static void vscroll_forward(GuiScrollbar& bar, const CoreString& event, void* panel);
    void refresh_scrollbars();
    void compute_layout(const bool& force);
    void compute_scrollbars();
    void mark_moved();
    void toolbar_changed();
    void place_vertical_bar(int y, int h);
    int shown_height(const GuiToolbar* toolbar) const;
    int header_index_at(int y) const;
    void draw_item(GuiDc& dc, unsigned index, int x, int w);

    bool m_show_protect = true;
    std::vector<std::unique_ptr<GuiListPanelItem>> m_items;
    int m_header_height = 22;
    int m_hovered_item = -1;
    int m_hovered_label = -1;
    int m_content_width = 0;
    int m_content_height = 0;
    bool m_draw_frame = true;
    GuiScrollbar* m_horizontal_bar = nullptr;
    GuiScrollbar* m_vertical_bar = nullptr;
    GuiToolbar* m_top_toolbar = nullptr;
    GuiToolbar* m_bottom_toolbar = nullptr;
    CoreSet<int> m_items_to_redraw;
    int m_layout_state = 0;
    bool m_scrollbars_dirty = false;
};
