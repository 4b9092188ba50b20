#pragma once
// A single-column list of text lines with optional icons: a selection that
// follows the mouse (when asked), keyboard navigation that skips disabled
// lines, title lines (bold, never selectable), marked words, and a vertical
// scroll bar shown only while the lines do not fit. It raises
// "EVT_ID_LIST_VIEW_SELECT" when the user moves the selection and
// "EVT_ID_LIST_VIEW_VALIDATE" for a confirmed line (Enter, or a click);
// set_selected_index raises nothing. GUI thread only.

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"

class GuiImage;
class GuiScrollbar;

// One line of a list view, held by value.
struct GuiListViewItem {
    void* data = nullptr;
    bool enabled = true;
    bool read_only = false;
    bool title = false;
    CoreString name;
    CoreArray<const GuiImage*> icons;
};

// Lines made as they are asked for: a list of many lines holds only their
// count, and asks the source for the few it draws or is asked about. Each
// such line is enabled, not read-only, no title, with no data.
class GuiListViewSource {
public:
    virtual ~GuiListViewSource() = default;
    virtual const CoreString& get_line_name(const unsigned& index) const = 0;
    // Drawn one over the other at the line's start.
    virtual CoreArray<const GuiImage*> get_line_icons(const unsigned& index) const = 0;
};

class GuiListView : public GuiWidget {
public:
    GuiListView(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiListView, GuiWidget)

    void show() override;
    void hide() override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    void add_item(const CoreString& name, const GuiImage* icon, const bool& enabled, void* data);
    void add_item(const CoreString& name, const CoreArray<const GuiImage*>& icons, const bool& enabled, void* data);
    // Appends the lines in their order; the bar is worked out once for all.
    void add_items(CoreVector<GuiListViewItem>&& items);
    // The lines become count lines of the source, as remove_all_items then
    // adding them would leave them; the source must outlive its lines here.
    // A line added, removed or changed one by one first makes and holds them all.
    void set_lines(const GuiListViewSource& source, const unsigned& count);
    const GuiListViewSource* get_source() const { return m_source; }
    // Makes the source's lines and holds them, as if added one by one.
    void hold_lines();
    void remove_item(const unsigned& index);
    void remove_all_items();
    unsigned int get_item_count() const { return m_source ? m_source_count : m_items.get_count(); }
    // The first line of that name, -1 for none.
    int find_item_by_name(const CoreString& name) const;

    // Per index; an index past the lines reads an empty line and changes nothing.
    const CoreString& get_item_name(const unsigned& index) const;
    void set_item_name(const unsigned& index, const CoreString& name);
    void* get_item_data(const unsigned& index) const;
    void set_item_data(const unsigned& index, void* data);
    const GuiImage* get_item_icon(const unsigned& index) const;
    // All icons of the line; empty past the lines.
    CoreArray<const GuiImage*> get_item_icons(const unsigned& index) const;
    bool is_item_enabled(const unsigned& index) const;
    bool is_item_disabled(const unsigned& index) const { return !is_item_enabled(index); }
    void set_item_enabled(const unsigned& index, const bool& enabled);
    // Per name; an unknown name does nothing or answers false.
    bool is_item_enabled(const CoreString& name) const;
    bool is_item_disabled(const CoreString& name) const;
    void set_item_enabled(const CoreString& name, const bool& enabled);
    // The flag argument is not read.
    bool is_item_readonly(const CoreString& name, const bool& = false) const;
    // A read-only line is drawn dimmed.
    void set_item_readonly(const CoreString& name, const bool& read_only);
    // A title: disabled, drawn bold and not dimmed, never selected.
    void make_item_title(const CoreString& name);

    const int& get_selected_index() const { return m_selected_index; }
    // Nothing for a disabled line or the current selection; no event.
    void set_selected_index(const int& index);
    void set_mouse_over_selection(const bool& follow);
    const bool& get_mouse_over_selection() const { return m_mouse_over_selection; }
    void set_cell_height(const int& height);
    const int& get_cell_height() const { return m_row_height; }
    void set_icons_width(const int& width);
    void set_highlight_case_sensitive(const bool& sensitive);
    void set_highlight_words(const CoreVector<CoreString>& words);

    // Brings the selection into view.
    void scroll();
    // The line's y below the widget's top; false (y 0) above the first line
    // shown or past the lines.
    bool get_item_y_position(const unsigned& index, int& y);
    // The bar's width when it is shown, else 0.
    unsigned get_scrollbar_width() const;
    const int& get_top_index() const { return m_top_index; }
    GuiScrollbar& get_scrollbar() const { return *m_scrollbar; }

protected:
    ~GuiListView() override;

private:
    void on_scroll(GuiWidget& sender, const CoreString& event, void* data);
    void compute_scrollbar();
    void select_and_announce(const int& index);
    // The line under the pointer, or -1.
    int line_under_mouse() const;
    int last_drawn_line() const;
    // Arrow keys: the next enabled line in that direction, wrapping; -1 when none.
    int step_enabled(const int& direction) const;
    int page_target(const int& direction) const;
    void mark_words(GuiDc& dc, const CoreString& text, const int& x, const int& y);

    bool is_line_enabled(const unsigned& index) const { return m_source ? true : m_items[index].enabled; }

    int m_top_index = 0;
    int m_selected_index = -1;
    CoreVector<GuiListViewItem> m_items;  // empty while a source gives the lines
    const GuiListViewSource* m_source = nullptr;
    unsigned m_source_count = 0;
    GuiScrollbar* m_scrollbar = nullptr;  // a child: deleted with the widget
    int m_scroll_offset = 0;
    bool m_scrollbar_computed = false;
    bool m_mouse_over_selection = true;
    int m_row_height = 18;
    int m_icons_width = 16;
    bool m_highlight_case_sensitive = false;
    CoreVector<CoreString> m_highlight_words;
};
