#pragma once
// The tree view: a hierarchy of GuiTreeItem rows with expanders, optional
// columns, alternate row shading, a vertical scroll bar, keyboard
// navigation, an ordered selection with preselection and highlighting, and
// reordering by dragging the selection.
//
// Virtual scrolling: every item keeps its total, the rows its displayed
// subtree occupies (0 when not displayed; 1 plus, when expanded, the
// children's totals), updated incrementally up the chain of expanded
// ancestors. Gathering the rows for a scroll offset skips whole subtrees by
// their totals; only the rows that fit, plus one, are child widgets of the
// tree. An item out of view is hidden and has no widget parent: the tree
// owns the items through the item hierarchy (each item deletes its child
// items), not through the widget tree. An item gets its toolkit router and
// group when it first comes into view, so a row never seen costs its record.
//
// Destroying an item (removal, delete key) goes through GuiWidget::destroy;
// the whole removed subtree leaves the selection, preselection and
// highlighted lists, and the tree's last event item, drag source and
// drag-over item never point at a removed item. GUI thread only.

#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_list.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_img/image_icon.h"

class GuiScrollbar;
class GuiTree;

class GuiTreeItem : public GuiWidget {
public:
    // A child at the end of the parent's children, in the parent's tree.
    explicit GuiTreeItem(GuiTreeItem* parent);
    CORE_DECLARE_CLASS(GuiTreeItem, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    // These make the item's toolkit widgets first when it never was in view.
    void show() override;
    void enable() override;
    void disable() override;
    // Items with text answer whether it starts with the character (type-ahead).
    virtual bool text_starts_with(const char& c);

    GuiTreeItem* get_parent_item() const { return m_parent_item; }
    GuiTree* get_tree() const { return m_tree; }
    const CoreVector<GuiTreeItem*>& get_children_items() const { return m_children_items; }
    // Depth below the root's children (a child of the root has rank 0).
    unsigned get_rank() const;
    // Row among all rows as if nothing were scrolled; the root's is -1 as unsigned.
    unsigned get_global_index() const;
    // Position among the parent's children, -1 as unsigned when none.
    unsigned get_list_index() const;
    const int& get_total() const { return m_total; }
    const unsigned& get_visible_row() const { return m_row_index; }
    const bool& is_shaded() const { return m_shaded; }
    const int& get_expander_x() const { return m_expander_x; }
    const int& get_indent() const { return m_indent; }

    const bool& is_displayed() const { return m_displayed; }
    void display(const bool& displayed);
    const bool& is_selectable() const { return m_selectable; }
    void set_selectable(const bool& selectable);
    const bool& is_expandable() const { return m_expandable; }
    void set_expandable(const bool& expandable) { m_expandable = expandable; }
    const bool& is_expanded() const { return m_expanded; }
    bool is_collapsed() const { return !m_expanded; }
    void expand();
    void collapse();
    void activate(const bool& show);

    const bool& is_selected() const { return m_selected; }
    void set_is_selected(const bool& selected) { m_selected = selected; }
    const bool& is_preselected() const { return m_preselected; }
    void set_is_preselected(const bool& preselected) { m_preselected = preselected; }
    const bool& is_highlighted() const { return m_highlighted; }

    // Selection (the click rule reads Ctrl and Shift).
    void select(const bool& show);
    void add_to_selection();
    void add_to_preselection();
    void preselect();
    void deselect();
    void select_children(const bool& keep);

    // Structure. Reparenting to null detaches the item (total 0); false when
    // the new parent is the item or one of its descendants.
    bool set_parent_item(GuiTreeItem* parent);
    void move_after(GuiTreeItem& target);
    void remove_child(const unsigned& index);
    void remove_child(GuiTreeItem* child);
    void remove_children(const CoreArray<unsigned>& indices);
    void remove_children(const CoreArray<GuiTreeItem*>& children);
    void remove_children(const bool& recursive);
    void reorder_children(const CoreArray<GuiTreeItem*>& children);
    void reorder_children(const CoreList<GuiTreeItem*>& children);
    void reorder_children(const CoreVector<GuiTreeItem*>& children);

    // Column widgets, one per column position.
    const CoreVector<GuiWidget*>& get_widgets() const { return m_widgets; }
    GuiWidget* add_widget(GuiWidget* widget);
    GuiWidget* insert_widget(GuiWidget* widget, const unsigned& position);
    GuiWidget* set_widget(GuiWidget* widget, const unsigned& position);
    void remove_widget(const unsigned& position);

    // Colours, read from the scheme at construction.
    const RUzuzVec3<unsigned char>& get_background_selected_color() const { return m_bg_selected; }
    const RUzuzVec3<unsigned char>& get_background_selected_no_focus_color() const { return m_bg_selected_no_focus; }
    const RUzuzVec3<unsigned char>& get_text_selected_color() const { return m_text_selected; }
    const RUzuzVec3<unsigned char>& get_background_highlight_color() const { return m_bg_highlight; }
    const RUzuzVec3<unsigned char>& get_text_color() const { return m_text; }
    void set_background_selected_color(const int& r, const int& g, const int& b);
    void set_background_selected_color(const RUzuzVec3<unsigned char>& c);
    void set_text_selected_color(const int& r, const int& g, const int& b);
    void set_text_selected_color(const RUzuzVec3<unsigned char>& c) { m_text_selected = c; }
    void set_background_highlight_color(const int& r, const int& g, const int& b);
    void set_background_highlight_color(const RUzuzVec3<unsigned char>& c) { m_bg_highlight = c; }
    void set_text_color(const int& r, const int& g, const int& b);
    void set_text_color(const RUzuzVec3<unsigned char>& c) { m_text = c; }

protected:
    ~GuiTreeItem() override;
    // Called each time the row comes into view, before its column widgets
    // are laid out: an item may make them here rather than when it is made.
    virtual void prepare_row() {}
    // Nothing to clip before the item has its toolkit widgets.
    void apply_clipping() override;

private:
    friend class GuiTree;
    explicit GuiTreeItem(GuiTree& tree);  // the root
    static void no_router(void*) {}
    // The router and group of an item are made when it first comes into
    // view (or is shown, enabled or disabled): rows never seen have none.
    void make_router();
    void init_colors();
    int compute_total() const;
    // Adds delta to the totals of the ancestors that count this item's rows.
    void propagate(const int& delta);
    void set_total(const int& total);
    void gather_visibles(CoreVector<GuiTreeItem*>& rows, const int& max, int& count, int& skip);
    void make_visible(const unsigned& row, const int& x, const int& y, const int& w, const int& h);
    void transform(const int& x, const int& y, const int& h);
    void register_widget(GuiWidget* widget);
    void on_widget_focus_in(GuiWidget&, const CoreString&, void*);
    void on_widget_focus_out(GuiWidget&, const CoreString&, void*);
    void on_widget_focus_loose(GuiWidget&, const CoreString&, void*) {}
    void on_widget_mouse(GuiWidget&, const CoreString& event, void*);
    bool is_descendant_of(const GuiTreeItem* item) const;
    // Takes the listed children out of the lists and destroys them; the
    // others keep their order.
    void destroy_children(const std::vector<bool>& removed);
    void destroy_child(GuiTreeItem* child);
    void collapse_if_childless();

    GuiTreeItem* m_parent_item = nullptr;
    bool m_displayed = true;
    bool m_selectable = true;
    bool m_expandable = false;
    bool m_expanded = false;
    CoreVector<GuiTreeItem*> m_children_items;
    GuiTree* m_tree = nullptr;
    int m_total = 1;
    bool m_selected = false;
    bool m_preselected = false;
    bool m_highlighted = false;
    CoreVector<GuiWidget*> m_widgets;
    unsigned m_row_index = 0;
    bool m_shaded = false;
    bool m_in_view = false;  // gathered by the current rebuild
    int m_expander_x = 0;
    int m_indent = 0;
    RUzuzVec3<unsigned char> m_bg_selected;
    RUzuzVec3<unsigned char> m_bg_selected_no_focus;
    RUzuzVec3<unsigned char> m_text_selected;
    RUzuzVec3<unsigned char> m_bg_highlight;
    RUzuzVec3<unsigned char> m_text;
};

// The insertion marker shown while dragging.
class GuiTreeDragBar : public GuiWidget {
public:
    GuiTreeDragBar(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
        : GuiWidget(parent, x, y, w, h)
    {
    }
    CORE_DECLARE_CLASS(GuiTreeDragBar, GuiWidget)
    void draw(GuiDc& dc) override;
};

class GuiTree : public GuiWidget {
public:
    enum BorderStyle : int { BORDER_STYLE_BEVEL = 0, BORDER_STYLE_FLAT = 1, BORDER_STYLE_NONE = 2 };

    GuiTree(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiTree, GuiWidget)

    void show() override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    // ---- Virtual operations, in slot order ---------------------------------------------
    // Rebuilds the rows at once when a refresh is pending, else within 10 ms.
    virtual void refresh();
    virtual void set_size(const int& x, const int& y, const int& w, const int& h);
    virtual void select_all();
    virtual void on_item_activate(GuiTreeItem*) {}
    virtual int on_delete() { return 0; }
    virtual void on_item_expand(GuiTreeItem*) {}
    virtual void on_item_collapse(GuiTreeItem*) {}
    virtual void on_item_deselect(GuiTreeItem*) {}
    virtual void on_selection_changed() {}
    virtual void on_selection_drag() {}
    virtual void on_selection_drop(GuiTreeItem* target);
    virtual void on_deselect_all() {}
    virtual void on_item_rename(GuiTreeItem*) {}
    virtual void on_remove_selection() {}
    virtual int on_navigate_up();
    virtual int on_navigate_down();
    virtual int on_navigate_left();
    virtual int on_navigate_right();
    virtual bool get_is_item_selectable(GuiTreeItem* item);

    // ---- Structure and display ---------------------------------------------------------
    GuiTreeItem* get_root() const { return m_root; }
    GuiTreeItem* get_first_item() const;
    GuiTreeItem* get_last_item(const bool& visible) const;
    void remove_all();
    void show_item(GuiTreeItem* item);
    void set_line_height(const int& height);
    const int& get_line_height() const { return m_line_height; }
    // An unknown class keeps the current line height.
    void set_icon_size(ImageIcon::ImageIconSize size);
    const ImageIcon::ImageIconSize& get_icon_size() const { return m_icon_size; }
    void set_border_style(const BorderStyle& style);
    const BorderStyle& get_border_style() const { return m_border_style; }
    void set_shaded_entries(const bool& shaded);
    const bool& is_shaded_entries() const { return m_shaded_entries; }
    void set_background_color(const int& r, const int& g, const int& b) { m_background = RUzuzVec3<int>(r, g, b); }
    void set_background_color(const RUzuzVec3<int>& c) { m_background = c; }
    const RUzuzVec3<int>& get_background_color() const { return m_background; }
    void set_border_color(const int& r, const int& g, const int& b) { m_border = RUzuzVec3<int>(r, g, b); }
    void set_border_color(const RUzuzVec3<int>& c) { m_border = c; }
    const RUzuzVec3<int>& get_border_color() const { return m_border; }
    void enable_drag_and_drop(const bool& enabled, const bool& = false, const bool& = false) { m_dnd_enabled = enabled; }
    const bool& is_drag_and_drop_enabled() const { return m_dnd_enabled; }
    void enable_item_delete(const bool& enabled) { m_item_delete_enabled = enabled; }
    const bool& is_item_delete_enabled() const { return m_item_delete_enabled; }
    void enable_multi_selection(const bool& enabled) { m_multi_selection_enabled = enabled; }
    const bool& is_multi_selection_enabled() const { return m_multi_selection_enabled; }
    // The tree or a widget in one of its rows has the keyboard focus.
    bool is_active() const;
    // Scrolls so that the row is the first visible row.
    void set_offset(const int& row);
    const int& get_offset() const { return m_offset; }
    const CoreVector<GuiTreeItem*>& get_visible_items() const { return m_visible_rows; }
    GuiScrollbar& get_scrollbar() const { return *m_scrollbar; }
    GuiTreeDragBar& get_drag_bar() const { return *m_drag_bar; }
    // How many times the rows were rebuilt (for the refresh's coalescing).
    const unsigned& get_rebuild_count() const { return m_rebuild_count; }
    const bool& is_refresh_pending() const { return m_refresh_pending; }
    void get_inner_rect(int& x, int& y, int& w, int& h) const;

    // ---- Columns -------------------------------------------------------------------------
    unsigned add_column(const CoreString& name, const int& width);
    unsigned insert_column(const CoreString& name, const int& width, const unsigned& index);
    void remove_column(const unsigned& index);
    void remove_all_columns() { m_columns.clear(); }
    unsigned get_column_count() const { return static_cast<unsigned>(m_columns.size()); }
    // -1 when there is no such column.
    int get_column_width(const unsigned& index) const;
    void set_connector_column(const unsigned& index);
    const unsigned& get_connector_column() const { return m_connector_column; }

    // ---- Selection ---------------------------------------------------------------------
    const CoreVector<GuiTreeItem*>& get_selection() const { return m_selection; }
    const CoreVector<GuiTreeItem*>& get_preselection() const { return m_preselection; }
    const CoreVector<GuiTreeItem*>& get_highlighted_items() const { return m_highlighted; }
    GuiTreeItem* get_last_event_item() const { return m_last_event_item; }
    GuiTreeItem* get_drag_over_item() const { return m_drag_over_item; }
    GuiTreeItem* get_drag_source() const { return m_drag_source; }
    const int& get_drag_source_row() const { return m_drag_source_row; }
    const bool& is_dragging() const { return m_dragging; }
    void deselect_all(const bool& notify);
    void set_selection(const CoreVector<GuiTreeItem*>& items, const bool& notify);
    void clear_preselection();
    void preselect_item(GuiTreeItem* item);
    void set_preselection(const CoreVector<GuiTreeItem*>& items);
    void highlight_item(GuiTreeItem* item, const bool& on);
    void clear_highlighted_items();
    void select_next_item(GuiTreeItem* item);
    void select_previous_item(GuiTreeItem* item);
    void destroy_selected_items();
    const bool& get_is_disable_selection_issuer() const { return m_selection_issuer_disabled; }
    void set_is_disable_selection_issuer(const bool& disabled) { m_selection_issuer_disabled = disabled; }

protected:
    ~GuiTree() override;
    void deselect_item(GuiTreeItem* item);

private:
    friend class GuiTreeItem;
    struct Column {
        CoreString name;
        int width = 0;
    };
    void build_parts();
    void gather_visibles();
    void on_vscroll(GuiWidget&, const CoreString&, void*);
    // Scrolls to a content offset in pixels, clamped to what the rows allow.
    void scroll_to_pixels(const long long& pixels);
    static void timed_refresh(void* tree);
    static void scroll_while_drag(void* tree);
    void expand_step(GuiTreeItem* item);
    void collapse_step(GuiTreeItem* item);
    void activate_step(GuiTreeItem* item);
    void rename_item(GuiTreeItem* item);
    void select_item(GuiTreeItem* item);
    void add_item_to_selection(GuiTreeItem* item);
    void add_item_to_preselection(GuiTreeItem* item);
    void deselect_all_items(const bool& notify);
    void add_range_to_selection(GuiTreeItem* a, GuiTreeItem* b);
    void add_range_to_preselection(GuiTreeItem* a, GuiTreeItem* b);
    void type_ahead(const char& c);
    void drag(); 
    // The subtree of item leaves every list and reference of the tree.
    void forget_subtree(GuiTreeItem* item);
    int row_width() const;

    GuiTreeItem* m_root = nullptr;
    CoreVector<GuiTreeItem*> m_visible_rows;
    int m_offset = 0;
    GuiScrollbar* m_scrollbar = nullptr;
    GuiTreeItem* m_last_event_item = nullptr;
    GuiTreeItem* m_drag_over_item = nullptr;
    int m_line_height = 16;
    int m_default_column_width = 100;
    CoreVector<GuiTreeItem*> m_selection;
    CoreVector<GuiTreeItem*> m_preselection;
    CoreVector<GuiTreeItem*> m_highlighted;
    bool m_dragging = false;
    int m_drag_source_row = -1;
    GuiTreeItem* m_drag_source = nullptr;
    GuiTreeDragBar* m_drag_bar = nullptr;
    int m_drag_over_row = 0;
    bool m_child_focus = false;
    unsigned m_connector_column = 0;
    RUzuzVec3<int> m_background;
    RUzuzVec3<int> m_border = RUzuzVec3<int>(40, 40, 40);
    BorderStyle m_border_style = BORDER_STYLE_BEVEL;
    bool m_refresh_pending = false;
    int m_inner[4] = {0, 0, 0, 0};
    bool m_selection_issuer_disabled = false;
    bool m_shaded_entries = false;
    bool m_dnd_enabled = false;
    bool m_item_delete_enabled = false;
    bool m_multi_selection_enabled = false;
    ImageIcon::ImageIconSize m_icon_size = ImageIcon::IMAGE_ICON_SIZE_16;
    std::vector<Column> m_columns;
    unsigned m_rebuild_count = 0;
};
