#pragma once
// The list inside the editors of attributes that hold several objects: one
// row per value of the owning editor's displayed attribute (its row's last
// attribute), with, when the owner gives the images, an eye check box (1:
// the value is disabled) and a select icon before the object's name. It
// maps objects to rows, turns the selection into value indices of every
// attribute of the row, paints the eyes by dragging over them, moves values
// by dragging rows, adds objects dropped from other views and hands the
// Delete key to its owner. The owner fills the rows.
//
// A move is sent from the application's next timer tick, on the values it
// was computed on: when a command changed an attribute meanwhile, nothing
// is sent (the owner rebuilds its rows from that change).

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"

class AEAttrEdit;
class GuiIcon;
class GuiImage;
class GuiSpreadsheetCellCheckbox;
class OfAttr;
class OfContext;
class OfObject;
class OfObjectFactory;

class AEAttrObjectSpreadsheetRow : public GuiSpreadsheetRow {
public:
    AEAttrObjectSpreadsheetRow(GuiSpreadsheet& spreadsheet, OfObject* object)
        : GuiSpreadsheetRow(spreadsheet), m_object(object)
    {
    }
    ~AEAttrObjectSpreadsheetRow() override;
    OfObject* get_object() const { return m_object; }
    void set_object(OfObject* object) { m_object = object; }

private:
    OfObject* m_object;  // the factory owns it
};

class AEAttrObjectSpreadsheetObjectCell : public GuiSpreadsheetCellBasic {
public:
    explicit AEAttrObjectSpreadsheetObjectCell(GuiSpreadsheetRow& row) : GuiSpreadsheetCellBasic(row) {}
    ~AEAttrObjectSpreadsheetObjectCell() override;
    CORE_DECLARE_CLASS(AEAttrObjectSpreadsheetObjectCell, GuiSpreadsheetCellBasic)

    void draw(GuiSpreadsheetDrawContext& ctx) override;
    // The object's path relative to the working context (full without one).
    CoreString get_text() override;
    // The name cell keeps no text of its own.
    void set_text(const CoreString&) override {}

private:
    const OfObject* get_shown_object() const;
};

class AEAttrObjectSpreadsheet : public GuiSpreadsheet {
public:
    struct ObjectRowInfo {
        uint32_t row = 0;
    };

    AEAttrObjectSpreadsheet(GuiWidget& parent, AEAttrEdit& edit, const int& x, const int& y, const int& width,
                            const int& height);
    CORE_DECLARE_CLASS(AEAttrObjectSpreadsheet, GuiSpreadsheet)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    void remove_all_data(bool reset_cursor) override;
    // The selected rows are taken out and freed.
    void remove_selected_rows() override;
    bool on_cell_click(GuiSpreadsheetCell& cell, const int& c, const int& row, const bool& pressed) override;
    bool do_initiate_dnd_event() override;
    bool is_valid_dnd_data() override;
    int on_dnd_enter() override;
    int on_dnd_drag() override;
    int on_dnd_leave() override;
    int on_dnd_release() override;
    void on_removing_row(const unsigned& row) override;

    // Before the first create_row, for the image columns to exist.
    void set_icons(GuiImage* checkbox, GuiImage* checkbox_selected, GuiImage* select, GuiImage* select_selected);
    bool has_image_columns() const { return m_checkbox_icon && m_select_icon; }
    // A new row for the object, not added yet.
    AEAttrObjectSpreadsheetRow* create_row(OfObject* object);
    void set_object_row(const OfObject* object, const unsigned int& row);
    int get_object_row_index(const OfObject* object) const;
    GuiSpreadsheetRow* get_object_row(const OfObject* object) const;
    void get_selected_objects(CoreSet<OfObject*>& objects) const;
    // One list of value indices per attribute of the owner's row, from the
    // rows concerned (the selection, or the pressed row alone when it is not
    // selected): by identity every value whose object has a full name of
    // those rows' objects; by position as many occurrences as rows, first
    // ones first, and the rows themselves for the displayed attribute.
    void collect_value_indices(CoreArray<CoreArray<unsigned int>>& out, const bool& by_identity) const;
    // By identity over the given attributes, each list from that same
    // attribute's values.
    void collect_value_indices(CoreArray<CoreArray<unsigned int>>& out, const CoreBasicArray<OfAttr*>& attrs) const;

    // The icon a cell's object is drawn with instead of its own (null: its own);
    // dropped when the cell's row goes.
    void set_icon_override(const GuiSpreadsheetCell& cell, const GuiIcon* icon);
    const GuiIcon* get_icon_override(const GuiSpreadsheetCell& cell) const;

    GuiItemDraw::NameDisplay get_name_display() const { return m_name_display; }
    AEAttrEdit& get_edit() const { return *m_edit; }
    // The context names are shown relative to (nearest viewport widget), or null.
    const OfContext* get_display_context() const;
    // Moves waiting for the timer tick.
    unsigned int get_pending_moves() const { return unsigned(m_pending.size()); }

protected:
    ~AEAttrObjectSpreadsheet() override;

private:
    // A move computed at a drop: the paths, the new order of each path's
    // values and the objects (full names) each path held then.
    struct Permutation {
        AEAttrObjectSpreadsheet* sheet = nullptr;
        CoreVector<CoreString> paths;
        CoreArray<CoreArray<unsigned int>> orders;
        std::vector<std::vector<CoreString>> values;
    };
    static void commit_permutation(void* record);
    void commit(Permutation& record);
    void on_selection_changed(GuiSpreadsheet& sheet, const CoreString& event, void* data);
    void on_object_rename(OfObjectFactory& factory, const CoreString& event, void* data);
    // The rows an action is about.
    CoreVector<unsigned int> get_rows_concerned() const;
    OfObject* get_row_object(const unsigned int& row) const;
    void reset_paint();
    void index_rows() const;
    GuiSpreadsheetCellCheckbox* get_checkbox(const int& row) const;
    void move_dropped_rows();
    void add_dropped_items();

    GuiImage* m_checkbox_icon = nullptr;
    GuiImage* m_checkbox_icon_selected = nullptr;
    GuiImage* m_select_icon = nullptr;
    GuiImage* m_select_icon_selected = nullptr;
    GuiItemDraw::NameDisplay m_name_display = GuiItemDraw::NAME_DISPLAY_NAME;
    AEAttrEdit* m_edit;
    // The rows recorded since the index was last made, in order (a later
    // record of an object replaces an earlier one); the index is made from
    // them when first asked, so that a fill costs one append per row.
    mutable std::vector<std::pair<const OfObject*, uint32_t>> m_row_records;
    mutable std::unordered_map<const OfObject*, ObjectRowInfo> m_row_by_object;
    int32_t m_paint_row = -1;
    int32_t m_paint_column = -1;
    std::map<uint32_t, int16_t> m_paint_states;
    GuiSpreadsheetCellCheckbox* m_paint_cell = nullptr;
    int32_t m_paint_press_x = 0, m_paint_press_y = 0;
    bool m_paint_started = false;
    // Escape ended the paint: the release does nothing.
    bool m_paint_cancelled = false;
    std::vector<std::unique_ptr<Permutation>> m_pending;
    std::unordered_map<const GuiSpreadsheetCell*, const GuiIcon*> m_icon_overrides;
    // Rows of earlier fills with their cells, taken again by create_row: a
    // list rebuilt on every change makes no rows anew.
    std::vector<std::unique_ptr<AEAttrObjectSpreadsheetRow>> m_spare_rows;
};
