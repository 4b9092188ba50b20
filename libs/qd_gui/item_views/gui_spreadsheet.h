#pragma once
// The spreadsheet: a table of cells in columns and rows, with a strip of
// row numbers on the left (the header row), a bar of column titles on top
// (the header column), an optional tree of rows, sorting by one column,
// word search, a cell selection with cursor and anchor, and two scroll
// bars. The spreadsheet owns its rows; a row owns its cells.
//
// Column indices of the public operations are user columns: user column c
// is entry c + 1 of the header-data list (entry 0 describes the header row)
// and cell c of every row. Selection and highlight keep one 64-bit mask per
// row, so at most 64 user columns exist: add_column refuses more.
//
// Rows form a tree stored in pre-order: a row is followed by its direct
// children (m_children_count of them), each followed by its own subtree.
// Every row operation keeps the children counts in step: a removed row's
// parent loses it (its children take its place among the parent's
// children), a moved row takes its subtree along, and sorting in tree mode
// orders siblings within each parent. Sorts are stable; rows without a
// cell at the sort column come last. GUI thread only.

#include <cstdint>
#include <memory>

#include "qd_base/core_array.h"
#include "qd_base/core_base_object.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_math/ruzuz_vec.h"

namespace GuiEvents {
// Raised by spreadsheets on themselves (beside the selection and cursor events).
inline constexpr const char* s_spreadsheet_click = "EVT_ID_SPREADSHEET_CLICK";
inline constexpr const char* s_spreadsheet_cell_updated = "EVT_ID_SPREADSHEET_CELL_UPDATED";
inline constexpr const char* s_spreadsheet_line_edit_hidden = "EVT_ID_SPREADSHEET_LINE_EDIT_HIDDEN";
inline constexpr const char* s_spreadsheet_line_edit_changed = "EVT_ID_SPREADSHEET_LINE_EDIT_CHANGED";
}  // namespace GuiEvents

class GuiInputValueEdit;
class GuiLineEdit;
class GuiScrollbar;
class GuiSpreadsheet;
class GuiSpreadsheetCell;
class GuiSpreadsheetCellBasic;
class GuiSpreadsheetDrawContext;
class GuiToolbar;

class GuiSpreadsheetHeaderData {
public:
    GuiSpreadsheetHeaderData() = default;
    GuiSpreadsheetHeaderData(const GuiSpreadsheetHeaderData&) = default;
    GuiSpreadsheetHeaderData& operator=(const GuiSpreadsheetHeaderData&) = default;
    virtual ~GuiSpreadsheetHeaderData() = default;

    const CoreString& get_title() const { return m_title; }
    void set_title(const CoreString& title) { m_title = title; }
    const double& get_ratio() const { return m_ratio; }
    void set_ratio(const double& ratio) { m_ratio = ratio; }
    const int& get_width() const { return m_width; }
    void set_width(const int& width) { m_width = width; }
    const int& get_minimum_size() const { return m_minimum_size; }
    void set_minimum_size(const int& size) { m_minimum_size = size; }
    bool is_fixed_size() const { return m_fixed_size || m_force_visibility_width; }
    void set_fixed_size(const bool& fixed) { m_fixed_size = fixed; }
    // The stored flag alone (the fitting pass reads it).
    const bool& is_fixed_size_flag() const { return m_fixed_size; }
    const bool& is_resizable() const { return m_resizable; }
    void set_resizable(const bool& resizable) { m_resizable = resizable; }
    const bool& is_auto_fit() const { return m_auto_fit; }
    void set_auto_fit(const bool& auto_fit) { m_auto_fit = auto_fit; }
    const bool& is_enable() const { return m_enable; }
    void set_enable(const bool& enable) { m_enable = enable; }
    const bool& is_can_read_only() const { return m_can_read_only; }
    void set_can_read_only(const bool& can) { m_can_read_only = can; }
    const int& get_sort_type() const { return m_sort_type; }
    void set_sort_type(const int& type) { m_sort_type = type; }
    const bool& get_is_highlight_text_enabled() const { return m_highlight_text_enabled; }
    void enabled_highlight_text(const bool& enabled) { m_highlight_text_enabled = enabled; }
    const int& get_visibility_width_max() const { return m_visibility_width_max; }
    void set_visibility_width_max(const int& width) { m_visibility_width_max = width; }
    const bool& is_force_visibility_width() const { return m_force_visibility_width; }
    void set_force_visibility_width(const bool& force) { m_force_visibility_width = force; }
    const GuiImage* get_icon() const { return m_icon; }
    void set_icon(const GuiImage* icon) { m_icon = icon; }

private:
    CoreString m_title;
    double m_ratio = 1.0;
    int m_width = 0;
    int m_minimum_size = 0;
    bool m_fixed_size = false;
    bool m_resizable = true;
    bool m_auto_fit = false;
    bool m_enable = true;
    bool m_can_read_only = true;
    int m_sort_type = -1;
    bool m_highlight_text_enabled = false;
    int m_visibility_width_max = 0;
    bool m_force_visibility_width = false;
    const GuiImage* m_icon = nullptr;
};

class GuiSpreadsheetRow : public CoreBaseObject {
public:
    enum RowFlag : int {
        ROW_FLAG_HAS_CHILDREN = 1, ROW_FLAG_SHOW_CHILDREN = 2, ROW_FLAG_REMOVED = 4, ROW_FLAG_DASHED = 8,
        ROW_FLAG_HIDDEN = 16
    };

    explicit GuiSpreadsheetRow(GuiSpreadsheet& spreadsheet) : m_spreadsheet(&spreadsheet) {}
    GuiSpreadsheetRow(const GuiSpreadsheetRow&) = delete;
    GuiSpreadsheetRow& operator=(const GuiSpreadsheetRow&) = delete;
    ~GuiSpreadsheetRow() override;
    CORE_DECLARE_CLASS(GuiSpreadsheetRow, CoreBaseObject)

    // Height 18, tree fields and flags cleared; the cells stay.
    virtual void init();
    virtual bool is_hidden() const { return is_flag(ROW_FLAG_HIDDEN); }
    virtual void set_hidden(const bool& hidden);
    // Each cell's remove_all_data, then the cells are deleted.
    virtual void remove_all_data();
    // A pending preparation of the cells runs first: the removed row stops answering its data.
    virtual void set_is_removed();
    virtual bool is_removed() const { return is_flag(ROW_FLAG_REMOVED); }

    GuiSpreadsheet* get_spreadsheet() const { return m_spreadsheet; }
    GuiApp& get_application() const;
    // The row takes the cell.
    void add_cell(GuiSpreadsheetCell* cell);
    // Replaces (and deletes) the cell at index; false, and the cell stays
    // the caller's, when the index lies outside the cells.
    bool set_cell(const unsigned& index, GuiSpreadsheetCell* cell);
    GuiSpreadsheetCell* get_cell(const unsigned& index) const;
    GuiSpreadsheetCell* get_row_data(const unsigned& index) const { return get_cell(index); }
    unsigned get_cell_count() const { return m_cells.get_count(); }
    const int& get_height() const { return m_height; }
    void set_height(const int& height) { m_height = height; }
    const int& get_children_count() const { return m_children_count; }
    // Sets the has-children bit when n is not 0; never clears it.
    void set_children_count(const int& n);
    const int& get_total_sub_children_count() const { return m_total_sub_children_count; }
    void set_total_sub_children_count(const int& n) { m_total_sub_children_count = n; }
    const int& get_depth_in_tree() const { return m_depth_in_tree; }
    void set_depth_in_tree(const int& depth) { m_depth_in_tree = depth; }
    const int& get_parent_index() const { return m_parent_index; }
    void set_parent_index(const int& index) { m_parent_index = index; }
    bool has_children() const { return is_flag(ROW_FLAG_HAS_CHILDREN); }
    void set_has_children(const bool& has) { set_flag(ROW_FLAG_HAS_CHILDREN, has); }
    bool is_dashed() const { return is_flag(ROW_FLAG_DASHED); }
    void set_dashed(const bool& dashed) { set_flag(ROW_FLAG_DASHED, dashed); }
    // Expanded: the bit, and children to show (a count or the has-children bit).
    bool is_show_children() const;
    void set_show_children(const bool& show);
    const int& get_flags() const { return m_flags; }

protected:
    // A row that belongs to no spreadsheet yet (pooled rows); set_spreadsheet
    // gives it one before use.
    GuiSpreadsheetRow() : m_spreadsheet(nullptr) {}
    void set_spreadsheet(GuiSpreadsheet& spreadsheet) { m_spreadsheet = &spreadsheet; }
    // The cells are prepared when first reached: prepare_cells runs once
    // before the next access to a cell, a removal mark or a change of the
    // spreadsheet's columns (a rebuild need not touch every row's cells).
    void set_cells_pending() { m_cells_pending = true; }
    virtual void prepare_cells() {}

private:
    friend class GuiSpreadsheet;
    bool is_flag(const int& flag) const { return (m_flags & flag) != 0; }
    void set_flag(const int& flag, const bool& on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
    void run_pending_cells() const;

    GuiSpreadsheet* m_spreadsheet;
    CoreVector<GuiSpreadsheetCell*> m_cells;  // owned
    mutable bool m_cells_pending = false;
    int m_height = 18;
    int m_children_count = 0;
    int m_total_sub_children_count = 0;
    int m_depth_in_tree = 0;
    int m_parent_index = -1;
    int m_flags = 0;
};

class GuiSpreadsheet : public GuiWidget {
public:
    enum DndMode : int { DND_MODE_CELL = 0, DND_MODE_INSERT = 1, DND_MODE_ROW = 2 };
    static constexpr unsigned mask_column_size = 64;

    GuiSpreadsheet(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                   CoreVector<GuiWidget*>* left_widgets, CoreVector<GuiWidget*>* right_widgets);
    CORE_DECLARE_CLASS(GuiSpreadsheet, GuiWidget)

    void show() override;
    void widget_update() override;
    int process_event(const CoreString& event) override;
    // Background, grid, titles, rows with their cells, tree connectors, drop
    // feedback, cursor frame and row numbers; only the rows on screen.
    void draw(GuiDc& dc) override;
    void draw_grid(GuiDc& dc);
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    // ---- Columns ------------------------------------------------------------------------
    virtual void set_column_sort_type(const int& c, const int& type);
    virtual int get_column_sort_type(const int& c) const;
    virtual void set_column_icon(const int& c, const GuiImage* icon);
    virtual const GuiImage* get_column_icon(const int& c) const;
    virtual bool add_column_type(int type, CoreString title);
    virtual bool remove_column_type(int type);
    // Each returns the new user column, or -1 (logged) past 64 user columns.
    int add_column(const CoreString& title, const int& width, const bool& resizable, const bool& enabled);
    int add_column(const CoreString& title, const double& ratio, const bool& resizable, const bool& enabled);
    int add_column(const CoreString& title, const bool& enabled);
    // The caller removes the cells; an index outside the columns does nothing.
    void remove_column(const int& c);
    unsigned get_column_count() const { return m_columns.get_count() - 1; }
    // Raw index (the header row's entry included), -1 as unsigned when none.
    unsigned get_column_index(const CoreString& title) const;
    void set_column_width(const int& c, const int& width);
    void set_column_ratio(const int& c, const double& ratio);
    int get_column_width(const int& c) const;
    int get_column_ratio(const int& c) const;
    CoreString get_column_title(const int& c) const;
    // Where column c's title is centred: the column's visible part, or the
    // title's width kept inside the column when that part is too narrow.
    void get_column_title_box(const int& c, int& x, int& w) const;
    void set_column_auto_fit(const int& c, const bool& on);
    bool is_column_auto_fit(const int& c) const;
    void set_column_resizable(const int& c, const bool& on);
    bool is_column_resizable(const int& c) const;
    void set_column_can_read_only(const int& c, const bool& on);
    bool is_column_can_read_only(const int& c) const;
    void set_column_enabled(const int& c, const bool& enabled);
    bool is_column_enabled(const int& c) const;
    void enabled_highlight_text(const int& c, const bool& on);
    const CoreVector<GuiSpreadsheetHeaderData>& get_columns() const { return m_columns; }
    CoreVector<GuiSpreadsheetHeaderData>& get_columns() { return m_columns; }

    // ---- Rows -----------------------------------------------------------------------------
    virtual void set_tree_mode(const bool& tree_mode);
    const bool& is_tree_mode() const { return m_tree_mode; }
    // The spreadsheet takes the row; parent becomes its parent.
    virtual void insert_row(const unsigned& index, GuiSpreadsheetRow& row, const unsigned& parent);
    virtual void insert_row(const unsigned& index, GuiSpreadsheetRow& row);
    // Moves the row with its subtree before the row now at to (to the end
    // for the row count), among that row's siblings; nothing when to lies
    // inside the moved subtree.
    virtual void move_row(const unsigned& from, const unsigned& to);
    virtual int add_row(GuiSpreadsheetRow& row, bool select);
    virtual GuiSpreadsheetRow* get_row(const int& index) const;
    // Takes the row out without deleting it: the caller owns it again.
    virtual void remove_row(const int& index);
    virtual void remove_rows(CoreBasicArray<unsigned> indices);
    virtual void remove_rows(const int& first, const int& count);
    virtual void remove_selected_rows();
    virtual void remove_all_data(bool reset_cursor);
    void clear_rows_is_removed();
    unsigned get_row_index(const GuiSpreadsheetRow* row) const;
    unsigned get_row_count() const { return m_rows.get_count(); }
    const CoreVector<GuiSpreadsheetRow*>& get_rows() const { return m_rows; }
    CoreVector<GuiSpreadsheetRow*>& get_rows() { return m_rows; }
    GuiSpreadsheetCell* get_cell(const int& c, const int& row) const;
    // (cell index, row index), each -1 as unsigned when not found.
    RUzuzVec2<unsigned int> get_cell_indices(const GuiSpreadsheetCell& cell) const;
    void get_cell_position(const GuiSpreadsheetCell& cell, int& c, int& row) const;
    void set_row_height(const int& height);
    const int& get_row_height() const { return m_row_height; }
    void enable_custom_height_by_row(const bool& enable);
    const bool& is_custom_height_by_row() const { return m_custom_height_by_row; }
    // The vertical space of row i: its height, twice the padding, the grid line.
    int get_row_pitch(const unsigned& row) const;
    int get_row_total_height() const;
    CoreVector<unsigned> get_permute_rows() const { return m_permute_rows; }

    // ---- Tree ------------------------------------------------------------------------------
    void expand_all(const bool& show);
    virtual void toggle_show_children(const int& row, bool show);
    void refresh_rows_visibility() { m_rows_visibility_dirty = true; }
    void compute_rows_visibility();
    void compute_depth_of_item_tree();
    const bool& is_rows_visibility_dirty() const { return m_rows_visibility_dirty; }
    const CoreVector<int>& get_visible_rows() const { return m_visible_rows; }
    const int& get_visible_row_count() const { return m_visible_row_count; }
    const int& get_content_height() const { return m_content_height; }
    // The y offset of the row's top from the top of the content.
    int get_row_offset(const unsigned& row) const;
    bool get_row_parity(const unsigned& row) const;

    // ---- Sorting ----------------------------------------------------------------------------
    virtual void enable_column_sort(const bool& enable) { m_column_sort = enable; }
    virtual const bool& get_is_enable_column_sort() const { return m_column_sort; }
    virtual void set_sort_type(const int& type);
    virtual const int& get_sort_type() const { return m_sort_type; }
    virtual void set_sort_order(const int& order);
    virtual const int& get_sort_order() const { return m_sort_order; }
    virtual void sorting_rows_by_selected_column();
    virtual const GuiImage* get_sort_indicator(int raw_column) const;

    // ---- Word search ------------------------------------------------------------------------
    virtual bool is_highlight_text_enabled(int c, int row) const;
    virtual void clear_highlight_text();
    virtual void set_highlight_text(const CoreString& text, const bool& refresh_cells);
    virtual void enable_case_sensitive_highlight(const bool& enable, const bool& refresh_cells);
    const CoreVector<CoreString>& get_highlight_text() const { return m_highlight_words; }
    const CoreString& get_highlight_text_as_given() const { return m_highlight_text; }
    const bool& is_case_sensitive_highlight_enabled() const { return m_case_sensitive_highlight; }
    bool is_valid_by_text_filter(const CoreString& text) const;

    // ---- Hooks ------------------------------------------------------------------------------
    // ---- In-cell editing and the input value edit ------------------------------------------
    // Opens a line edit over the preselected cell (else the cursor cell);
    // ignored for a missing, non-basic or disabled cell, a read-only column
    // or while this sheet already edits. Self-editing cells end with
    // stop_edit_content, which calls end_edit_cell_content.
    virtual void start_edit_cell_content();
    virtual void end_edit_cell_content();
    // The cell's set_text, then "EVT_ID_SPREADSHEET_CELL_UPDATED".
    virtual void set_cell_content(GuiSpreadsheetCellBasic& cell, const CoreString& text);
    void hide_edit_field(GuiSpreadsheetCellBasic& cell, bool commit);
    bool is_renaming_cell() const;
    GuiLineEdit* get_cell_line_edit() const { return m_cell_line_edit; }
    GuiSpreadsheetCellBasic* get_edited_cell() const { return m_edited_cell; }
    void set_show_line_edit(const bool& show);
    void set_input_value_edit(const CoreString& text, GuiSpreadsheetCell* cell, const int& c, const int& row);
    void update_input_value_edit(const CoreString& text, const bool& notify);
    CoreString get_input_value_edit() const;
    void set_focus_on_input_value_edit();
    void set_input_value_edit_roundness(const GuiWidget::Roundness& roundness);
    GuiInputValueEdit& get_input_value_edit_field() const { return *m_input_value_edit; }
    virtual int get_column_right_margin(int) { return 0; }
    // Owners start their drag and drop here when a drag leaves the threshold.
    virtual bool do_initiate_dnd_event() { return false; }
    // Called before a row leaves the list.
    virtual void on_removing_row(const unsigned&) {}

    // ---- Input (mouse, keys, drag and drop) -------------------------------------------------
    // Whether the cell consumed the click; locked cells and read-only
    // columns of a read-only sheet never see it.
    virtual bool on_cell_double_click(GuiSpreadsheetCell& cell, const int& c, const int& row);
    virtual bool on_cell_click(GuiSpreadsheetCell& cell, const int& c, const int& row, const bool& pressed);
    virtual bool is_valid_dnd_data();
    virtual int on_dnd_enter();
    virtual int on_dnd_drag();
    virtual int on_dnd_leave();
    virtual int on_dnd_release();
    void get_dnd_info(int& row, int& c, bool& after) const { row = m_dnd_row, c = m_dnd_column, after = m_dnd_after; }
    const bool& is_dnd_hover() const { return m_dnd_hover; }
    // The row order a drop asks for (empty unless rows are inserted):
    // every row not moved, in order, with the moved ones in their given
    // order before the row at the insertion point.
    CoreArray<unsigned int> fill_permute_rows();
    static CoreArray<unsigned int> fill_permute_rows(const DndMode& mode, const CoreBasicArray<unsigned int>& moved,
                                                     unsigned int count, int target, bool after);
    // Tab-separated texts of the selected cells, as Ctrl+C copies them, and
    // the tag naming the sheet's class and the first and last column.
    void get_copy_text(CoreString& text, CoreString& tag) const;

    // ---- Selection and cursor ---------------------------------------------------------------
    bool is_row_selected(const int& row) const;
    bool is_cell_selected(const int& row, const int& c) const;
    bool has_full_row_selected(const int& row) const;
    void get_selected_rows(CoreVector<unsigned int>& rows) const;
    void get_ordered_row_selection(CoreVector<unsigned int>& rows) const;
    void get_selected_cells(CoreVector<RUzuzVec2<int>>& cells) const;
    void get_highlighted_row(CoreVector<int>& rows) const;
    bool is_row_highlighted(const int& row) const;
    void get_cursor_position(int& c, int& row) const { c = m_cursor_column, row = m_cursor_row; }
    void get_anchor_position(int& c, int& row) const { c = m_anchor_column, row = m_anchor_row; }
    void get_clicked_cell_position(int& c, int& row) const { c = m_clicked_column, row = m_clicked_row; }
    void set_clicked_cell_position(const int& c, const int& row) { m_clicked_column = c, m_clicked_row = row; }
    const int& get_preselection_column() const { return m_preselection_column; }
    const int& get_preselection_row() const { return m_preselection_row; }
    void set_preselection(const int& c, const int& row) { m_preselection_column = c, m_preselection_row = row; }
    const bool& is_multi_cell_selected() const { return m_multi_cell_selected; }
    void set_cursor_position(const int& c, const int& row);
    void reset_cursor_position() { m_cursor_column = m_cursor_row = -1; }
    void select_all();
    void unselect_all(bool reset_cursor);
    void invert_selection_rows();
    void set_selection_row(const int& row, const bool& selected);
    void set_selection_rows(CoreBasicArray<unsigned int>& rows, const bool& selected);
    void set_selection_cells(const CoreVector<RUzuzVec2<unsigned int>>& cells);
    void set_highlighted_row(const int& row, const bool& on);
    void clear_highlight();
    // The state that range selections give to cells.
    void set_selection_value(const bool& value) { m_selection_value = value; }
    const bool& get_selection_value() const { return m_selection_value; }

    // ---- Layout and scrolling ---------------------------------------------------------------
    void focus_on_row(const int& row);
    const int& get_row_offset_index() const { return m_row_offset_index; }
    int get_cell_pos_x(const int& c) const;
    int get_cell_pos_y(const int& row);
    int get_cell_width(const int& c) const;
    void get_total_width_and_rest(int& fixed_sum, double& ratio_sum, int& rest) const;
    GuiSpreadsheetCell* get_cell_under_mouse();
    const int& get_layout_width() const { return m_layout_width; }
    const int& get_horizontal_offset() const { return m_horizontal_offset; }
    int get_line_edit_toolbar_height() const;
    GuiScrollbar& get_vertical_scrollbar() const { return *m_vertical_scrollbar; }
    GuiScrollbar& get_horizontal_scrollbar() const { return *m_horizontal_scrollbar; }
    GuiToolbar& get_line_edit_toolbar() const { return *m_line_edit_toolbar; }

    // ---- Plain settings ---------------------------------------------------------------------
    const int& get_padding_x() const { return m_padding_x; }
    void set_padding_x(const int& padding) { m_padding_x = padding; }
    const int& get_padding_y() const { return m_padding_y; }
    void set_padding_y(const int& padding) { m_padding_y = padding; }
    const int& get_minimum_column_width() const { return m_minimum_column_width; }
    void set_minimum_column_width(const int& width) { m_minimum_column_width = width; }
    bool is_fit_button_in_height_cell() const { return m_fit_button_in_height_cell != 0; }
    void set_fit_button_in_height_cell(const bool& fit) { m_fit_button_in_height_cell = fit ? 1 : 0; }
    const bool& is_full_row_select() const { return m_full_row_select; }
    void set_full_row_select(const bool& full) { m_full_row_select = full; }
    const bool& is_show_cursor() const { return m_show_cursor; }
    void set_show_cursor(const bool& show) { m_show_cursor = show; }
    const bool& is_multi_selection() const { return m_multi_selection; }
    void enable_multi_selection(const bool& enable) { m_multi_selection = enable; }
    const bool& is_preselection() const { return m_preselection; }
    void enable_preselection(const bool& enable) { m_preselection = enable; }
    const bool& is_enable_copy_to_clipboard() const { return m_copy_to_clipboard; }
    void enable_copy_to_clipboard(const bool& enable) { m_copy_to_clipboard = enable; }
    const bool& is_read_only() const { return m_read_only; }
    void set_read_only(const bool& read_only) { m_read_only = read_only; }
    const bool& is_show_horizontal_grid() const { return m_show_horizontal_grid; }
    void set_show_horizontal_grid(const bool& show) { m_show_horizontal_grid = show; }
    const bool& is_show_vertical_grid() const { return m_show_vertical_grid; }
    void set_show_vertical_grid(const bool& show) { m_show_vertical_grid = show; }
    void set_show_grid(const bool& show) { m_show_horizontal_grid = m_show_vertical_grid = show; }
    int get_horizontal_grid_size() const { return m_show_horizontal_grid ? 1 : 0; }
    int get_vertical_grid_size() const { return m_show_vertical_grid ? 1 : 0; }
    const bool& is_show_header_column() const { return m_show_header_column; }
    void set_show_header_column(const bool& show) { m_show_header_column = show; }
    const bool& is_show_header_row() const { return m_show_header_row; }
    void set_show_header_row(const bool& show) { m_show_header_row = show; }
    const bool& is_show_line_edit() const { return m_show_line_edit; }
    const bool& is_show_up_line_separator() const { return m_show_up_line_separator; }
    void set_show_up_line_separator(const bool& show) { m_show_up_line_separator = show; }
    const bool& is_multiselection_by_drag() const { return m_multiselection_by_drag; }
    void enable_multiselection_by_drag(const bool& enable) { m_multiselection_by_drag = enable; }
    const bool& is_shaded() const { return m_shaded; }
    void set_shaded(const bool& shaded) { m_shaded = shaded; }
    const bool& is_resize_only_one_column() const { return m_resize_only_one_column; }
    void set_resize_only_one_column(const bool& only) { m_resize_only_one_column = only; }
    const int& get_row_index_display_start_offset() const { return m_row_index_display_start_offset; }
    void set_row_index_display_start_offset(const int& offset) { m_row_index_display_start_offset = offset; }
    const DndMode& get_dnd_mode() const { return m_dnd_mode; }
    void set_dnd_mode(const DndMode& mode) { m_dnd_mode = mode; }
    const bool& is_enable_selection_collapsed_rows() const { return m_selection_collapsed_rows; }
    void enable_selection_collapsed_rows(const bool& enable) { m_selection_collapsed_rows = enable; }
    const int& get_tree_column_index() const { return m_tree_column_index; }
    void set_tree_column_index(const int& c) { m_tree_column_index = c; }
    const unsigned& get_column_index_of_full_row_edition() const { return m_column_index_of_full_row_edition; }
    void set_column_index_of_full_row_edition(const unsigned& c) { m_column_index_of_full_row_edition = c; }
    const unsigned& get_column_index_of_key_focus() const { return m_column_index_of_key_focus; }
    void set_column_index_of_key_focus(const unsigned& c) { m_column_index_of_key_focus = c; }
    const bool& is_enable_focus_by_key() const { return m_enable_focus_by_key; }
    void set_enable_focus_by_key(const bool& enable) { m_enable_focus_by_key = enable; }
    const bool& is_disable_focus_on_row() const { return m_disable_focus_on_row; }
    void set_is_disable_focus_on_row(const bool& disable) { m_disable_focus_on_row = disable; }
    const int& get_offset_text_edit_cell_x_position() const { return m_offset_text_edit_cell_x; }
    void set_offset_text_edit_cell_x_position(const int& offset) { m_offset_text_edit_cell_x = offset; }
    const int& get_offset_text_edit_cell_y_position() const { return m_offset_text_edit_cell_y; }
    void set_offset_text_edit_cell_y_position(const int& offset) { m_offset_text_edit_cell_y = offset; }
    // -1 while hidden.
    int get_header_column_height() const { return m_show_header_column ? m_header_column_height : -1; }
    int get_header_row_width() const { return m_show_header_row ? m_header_row_width : -1; }

protected:
    ~GuiSpreadsheet() override;

    void refresh_layout();
    void refresh_horizontal_bar();
    void autofit();
    void reset_scrollbar();
    void set_row_offset_index(int row);
    int get_next_page_row_position(const int& row);
    int get_previous_page_row_position(const int& row);

    int get_column_index_under_mouse() const;
    int get_row_index_under_mouse(bool& lower_half) const;
    int get_row_index_under_mouse() const;
    int is_handle_size_column_under_mouse() const;
    bool is_mouse_over_header_column() const;
    bool is_mouse_over_header_row() const;

    void set_cursor_position(const int& c, const int& row, bool& changed);
    void select_all_rows(bool& changed);
    void unselect_all_rows(bool& changed, bool reset_cursor);
    void unselect_all_rows();
    void do_multiselection(int c, int row, bool& changed);
    void do_permutation(int c, const int& row, int& r0, int& c0, int& r1, int& c1) const;
    void full_row_select(const int& row, bool value, bool& changed);
    void update_selection(const int& c, const int& row, const bool& value);
    void update_highlight(const int& c, const int& row, const bool& value);
    void refresh_cell_selected_count();
    bool focus_on_item_startwith(const char& letter, int& first_match, bool& passed_selection);

    // The press state of the mouse-up handling, for subclasses that act on
    // a release before the base does.
    const bool& is_drag_started() const { return m_drag_started; }
    const bool& is_pressed_inside() const { return m_pressed_inside; }
    void set_pressed_inside(const bool& inside) { m_pressed_inside = inside; }

    // Resizing a column by dragging its right border: 0 starts, 1 drags,
    // 2 cancels (the resized column is set first).
    void drag_resize_columns(short phase);
    void set_resized_column(const int& raw_column) { m_resized_column = raw_column; }

    // Rows added while a batch is open mark the sheet dirty once, when it
    // ends, instead of once a row (each mark takes the application's lock).
    void begin_row_batch() { m_row_batch = true; }
    void end_row_batch();

private:
    friend class GuiSpreadsheetRow;

    void autofit_column(const int& raw_column);
    void on_cell_line_edit(GuiLineEdit& editor, const CoreString& event, void*);
    void on_line_edit_changed(GuiInputValueEdit& field, const CoreString& event, void*);
    static void on_cell_edit_mouse_event(GuiWidget& widget, const CoreString& event, void* data);
    // Closes an open editor over a cell of the row without writing or
    // events: the row (or its cells) is about to go.
    void cancel_edit_in_row(const GuiSpreadsheetRow& row);
    void cancel_edit();
    bool is_mouse_over_collapse(const GuiSpreadsheetRow& row) const;
    int process_mouse_down(const int& c, const int& row);
    int process_mouse_drag(const int& c, const int& row);
    int process_mouse_up(const int& c, const int& row);
    int process_key(const CoreString& event);
    // Sets every existing cell of the row (or column) to one state: selected
    // when their states differ, else the opposite of the common one.
    bool toggle_header_cells(const int& row, const int& column, bool& changed);
    // A press on a selectable cell: toggled with Ctrl, else selected.
    void click_select_cell(const int& c, const int& row, bool& changed);
    void on_scroll(GuiWidget& bar, const CoreString& event, void*);
    void on_toolbar_changed(GuiWidget& toolbar, const CoreString& event, void*);
    bool is_row_visible(const int& row) const;
    int wheel(const int& dy);
    // Left edge of raw column i from the widget's left (no scrolling).
    int get_column_left(const unsigned& raw) const;
    void get_raw_column_title_box(const unsigned& raw, int& x, int& w) const;
    int get_columns_right() const;
    void recompute_ratios();
    // The number of cells (below the column count) the row can hold in masks.
    unsigned get_mask_cell_count(const unsigned& row) const;
    // End (one past) of the pre-order subtree of row i.
    unsigned get_subtree_end(const unsigned& i) const;
    // The parent of row i from the children counts, -1 for a top-level row.
    int find_parent(const unsigned& i) const;
    // Takes the row at index out of every list; its children stay in place
    // as children of its parent.
    GuiSpreadsheetRow* take_row(const unsigned& index);
    void insert_row_entries(const unsigned& index, GuiSpreadsheetRow& row);
    void sort_rows(const int& column, const int& order);
    int compare_rows(GuiSpreadsheetRow* a, GuiSpreadsheetRow* b, const int& column) const;
    void refresh_cells_highlight();
    // Before the columns change: pending cells are prepared for the columns they were given under.
    void prepare_pending_rows();

    bool m_drag_started = false;
    bool m_pressed_inside = false;
    bool m_cell_press = false;
    bool m_header_press = false;
    bool m_resizing_column = false;
    bool m_dnd_hover = false;
    int m_dnd_column = -1, m_dnd_row = -1;
    bool m_dnd_after = false;
    GuiLineEdit* m_cell_line_edit = nullptr;  // child while an edit is shown
    GuiSpreadsheetCellBasic* m_edited_cell = nullptr;
    GuiInputValueEdit* m_input_value_edit = nullptr;  // child of the toolbar
    GuiScrollbar* m_vertical_scrollbar = nullptr;
    bool m_rows_visibility_dirty = true;
    bool m_row_batch = false;
    bool m_row_batch_added = false;  // a row came in the open batch
    CoreVector<CoreString> m_highlight_words;
    CoreString m_highlight_text;
    bool m_case_sensitive_highlight = false;
    int m_preselection_column = -1, m_preselection_row = -1;
    GuiToolbar* m_line_edit_toolbar = nullptr;
    GuiScrollbar* m_horizontal_scrollbar = nullptr;
    bool m_mute_scroll = false;
    int m_row_offset_index = 0;
    int m_horizontal_offset = 0;
    int m_header_column_height = 20;
    int m_layout_width = 0;
    int m_horizontal_overflow = 0;
    int m_padding_x = 4, m_padding_y = 2;
    int m_header_row_width = 30;
    int m_fit_button_in_height_cell = 1;
    bool m_full_row_select = false;
    bool m_show_cursor = true;
    bool m_multi_selection = true;
    bool m_preselection = false;
    bool m_copy_to_clipboard = true;
    bool m_read_only = false;
    bool m_show_horizontal_grid = true;
    bool m_show_vertical_grid = true;
    bool m_show_header_column = true;
    bool m_show_header_row = true;
    bool m_show_line_edit = true;
    bool m_show_up_line_separator = false;
    bool m_multiselection_by_drag = false;
    bool m_shaded = false;
    bool m_resize_only_one_column = false;
    bool m_tree_mode = false;
    bool m_column_sort = false;
    int m_row_index_display_start_offset = 1;
    int m_cursor_column = -1, m_cursor_row = -1;
    int m_clicked_column = -1, m_clicked_row = -1;
    DndMode m_dnd_mode = DND_MODE_ROW;
    int m_anchor_column = -1, m_anchor_row = -1;
    bool m_selection_value = true;
    int m_resize_start_x = 0;
    int m_resized_column = 0;
    bool m_resize_all_left = false;
    CoreVector<int> m_saved_widths;
    int m_saved_next_width = 0;
    int m_minimum_column_width = 20;
    bool m_multi_cell_selected = false;
    CoreVector<uint64_t> m_selection_masks;
    CoreVector<uint64_t> m_highlight_masks;
    CoreVector<unsigned> m_ordered_selection;
    CoreVector<char> m_row_visible;
    CoreVector<int> m_visible_rows;
    CoreVector<int> m_row_offsets;
    CoreVector<char> m_row_parity;
    int m_content_height = 0;
    bool m_selection_collapsed_rows = false;
    int m_visible_row_count = 0;
    int m_tree_column_index = 0;
    unsigned m_column_index_of_full_row_edition = 0;
    bool m_enable_focus_by_key = false;
    unsigned m_column_index_of_key_focus = 0;
    bool m_disable_focus_on_row = false;
    int m_offset_text_edit_cell_x = 0, m_offset_text_edit_cell_y = 0;
    CoreVector<GuiSpreadsheetHeaderData> m_columns;
    CoreVector<GuiSpreadsheetRow*> m_rows;  // owned
    bool m_custom_height_by_row = false;
    int m_row_height = 18;
    int m_sort_type = -1;
    int m_sort_order = 0;
    CoreVector<unsigned> m_permute_rows;
    std::unique_ptr<GuiSpreadsheetDrawContext> m_draw_context;
};
