#pragma once
// The spreadsheet whose rows stand for items of the object framework
// (contexts, objects, attributes or plain strings). What every item list
// shares: pooled rows with one cell per column type, the map from item to
// row, a class and a text filter, comparators by name with trailing number,
// dates, type, source, path, content, comment or colour tag, the name
// column's five-step sort cycle, two-way selection with the enclosing
// viewport, renaming through the application's commands, the item menu,
// and dropping items onto the sheet.
//
// The sheet does not fill itself: subclasses walk a context, keep what
// passes the filters, sort with the comparators, take rows from the pool
// and add them. It follows the object factory: a removed item's rows are
// marked removed at once (they answer null and "Item removed"), additions,
// removals and renames mark the sheet dirty, so subclasses rebuild in the
// next update. Guard flags keep the selection of each side from echoing
// the other's change.
//
// A drop is carried out one event-loop turn after its release, from a
// record the sheet keeps: removed items leave the record, a removed target
// cancels it, and the sheet cancels what is pending when it goes.
// GUI thread only.

#include <memory>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_gui/item_views/gui_of_item_spreadsheet_pool.h"
#include "qd_gui/item_views/gui_of_item_spreadsheet_row.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_img/image_icon.h"

namespace GuiEvents {
inline constexpr const char* s_of_item_spreadsheet_context_object_changed =
    "EVT_ID_OF_ITEM_SPREADSHEET_CONTEXT_OBJECT_CHANGED";
inline constexpr const char* s_spreadsheet_item_activate = "EVT_ID_SPREADSHEET_ITEM_ACTIVATE";
inline constexpr const char* s_context_tree_select = "EVT_ID_CONTEXT_TREE_SELECT";
}  // namespace GuiEvents

class GuiAction;
class GuiOfItemMenu;
class GuiViewportWidget;
class OfClass;
class OfObjectFactory;

class GuiOfItemSpreadsheet : public GuiSpreadsheet {
public:
    // What the comparators sort: the text compared (lower case, without its
    // trailing number), that number, the item, and (for column type 6)
    // whether it has content.
    struct name_and_number_for_qsort {
        CoreString m_name;
        int m_number = 0;
        OfItem* m_item = nullptr;
        bool m_has_object = false;
        name_and_number_for_qsort* m_next = nullptr;  // the pool's free list
    };
    typedef name_and_number_for_qsort comparable_name;

    // One drop between its release and its deferred action.
    struct DndReleaseData {
        CoreVector<CoreBaseObject*> m_items;
        OfItem* m_target = nullptr;
        GuiOfItemSpreadsheet* m_spreadsheet = nullptr;
        void redraw();
    };

    GuiOfItemSpreadsheet(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                         const CoreVector<const OfClass*>& filter_classes);
    CORE_DECLARE_CLASS(GuiOfItemSpreadsheet, GuiSpreadsheet)

    void widget_update() override;
    int process_event(const CoreString& event) override;

    // ---- Rows (the base's; the item map is right again after the next update) -------------
    void insert_row(const unsigned& index, GuiSpreadsheetRow& row, const unsigned& parent) override;
    void insert_row(const unsigned& index, GuiSpreadsheetRow& row) override;
    void move_row(const unsigned& from, const unsigned& to) override;
    void remove_row(const int& index) override;
    void remove_rows(const int& first, const int& count) override;
    using GuiSpreadsheet::remove_rows;
    // Pooled rows go back to the pool's free list, others are deleted.
    void remove_all_data(bool reset_cursor) override;
    // Appends; the row's item is mapped to its index when next asked.
    virtual int add_row(GuiSpreadsheetRow& row);
    using GuiSpreadsheet::add_row;
    int get_index_row(const OfItem* item) const;

    // ---- Editing: renames through the application's commands -------------------------------
    void set_cell_content(GuiSpreadsheetCellBasic& cell, const CoreString& text) override;
    void start_edit_cell_content() override;

    // ---- Sorting ---------------------------------------------------------------------------
    // The name column cycles name up, down, colour up, down, unsorted.
    void set_sort_type(const int& type) override;
    const GuiImage* get_sort_indicator(int raw_column) const override;
    int get_column_right_margin(int raw_column) override;

    // ---- Drag and drop ---------------------------------------------------------------------
    bool do_initiate_dnd_event() override;
    bool is_valid_dnd_data() override;
    int on_dnd_enter() override;
    int on_dnd_drag() override;
    int on_dnd_leave() override;
    int on_dnd_release() override;
    static void dnd_release_timer(void* data);
    static void dnd_menu(void* data);
    // The drops released and not yet carried out.
    unsigned get_pending_drop_count() const { return static_cast<unsigned>(m_pending_drops.size()); }
    bool can_reorder_rows() const { return m_reorder_rows && get_sort_order() == 0; }

    // ---- Selection, context, settings ------------------------------------------------------
    virtual void set_selection(const CoreVector<OfItem*>& items, const bool& propagate);
    virtual void set_context(const OfContext* context, const bool& flag);
    virtual void set_context_object(const OfObject* object, const bool& notify);
    virtual void set_filter_classes(const CoreVector<const OfClass*>& classes);
    virtual void on_spreadsheet_selection_changed(GuiSpreadsheet& sheet, const CoreString& event, void* data);
    virtual bool is_context_displayable(const OfContext& context) const;
    virtual void clear();
    virtual void on_of_item_status(OfObjectFactory& factory, const CoreString& event, void* data);
    virtual void enter_into_context(OfContext& context);
    virtual void popup_menu(OfItem* item);

    const OfContext* get_current_context() const { return m_current_context; }
    const OfObject* get_current_context_object() const { return m_current_context_object; }
    const CoreVector<const OfClass*>& get_filter_classes() const { return m_filter_classes; }
    const ImageIcon::ImageIconSize& get_icon_size() const { return m_icon_size; }
    void set_icon_size(ImageIcon::ImageIconSize size);
    const GuiItemDraw::NameDisplay& get_display_object_name() const { return m_name_display; }
    void set_display_object_name(const GuiItemDraw::NameDisplay& display) { m_name_display = display; }
    const OfClass* get_display_always_obj_with_emdedded_obj() const { return m_always_shown_class; }
    void set_display_always_obj_with_emdedded_obj(const OfClass* cls) { m_always_shown_class = cls; }
    void allow_open_in_external_widgets(const bool& allow) { m_open_in_external_widgets = allow; }
    void focus_on_selection_after_widget_update() { m_focus_after_update = true; }
    void set_keep_cursor(const bool& keep) { m_keep_cursor = keep; }
    void set_reorder_rows(const bool& reorder) { m_reorder_rows = reorder; }
    GuiOfItemMenu& get_item_menu() const { return *m_item_menu; }
    // The viewport that holds this sheet (itself or its nearest ancestor), or null.
    GuiViewportWidget* get_viewport() const;

    // ---- Pools -----------------------------------------------------------------------------
    GuiOfItemSpreadsheetRow* get_new_row_from_pool(bool& reused);
    void free_row_from_pool(GuiOfItemSpreadsheetRow* row);
    // Destroys the pooled rows; the sheet's rows are emptied first.
    void clean_rows_pool();
    unsigned get_used_rows_count_from_pool() const { return m_row_pool.get_used_item_count(); }
    name_and_number_for_qsort* get_new_name_and_number_from_pool(bool& reused);
    void free_name_and_number_from_pool(name_and_number_for_qsort* record);

    // ---- Filters ---------------------------------------------------------------------------
    bool is_valid_class_by_filter(const OfClass& cls) const;
    bool is_valid_by_text_filter(const OfItem& item) const;
    using GuiSpreadsheet::is_valid_by_text_filter;
    bool has_object(const OfItem* item) const;

    // ---- Comparators over arrays of record pointers (qsort's protocol) -----------------------
    static int compare_names(const comparable_name& a, const comparable_name& b);
    static int qsort_order_by_name_compare(const void* a, const void* b);
    static int qsort_order_by_name_compare_inv(const void* a, const void* b);
    static int qsort_order_by_modified_date_compare(const void* a, const void* b);
    static int qsort_order_by_modified_date_compare_inv(const void* a, const void* b);
    static int qsort_order_by_creation_date_compare(const void* a, const void* b);
    static int qsort_order_by_creation_date_compare_inv(const void* a, const void* b);
    static int qsort_order_by_type_compare(const void* a, const void* b);
    static int qsort_order_by_type_compare_inv(const void* a, const void* b);
    static int qsort_order_by_source_compare(const void* a, const void* b);
    static int qsort_order_by_source_compare_inv(const void* a, const void* b);
    static int qsort_order_by_path_compare(const void* a, const void* b);
    static int qsort_order_by_path_compare_inv(const void* a, const void* b);
    static int qsort_order_by_has_object(const void* a, const void* b);
    static int qsort_order_by_has_object_inv(const void* a, const void* b);
    static int qsort_order_by_comment_compare(const void* a, const void* b);
    static int qsort_order_by_comment_compare_inv(const void* a, const void* b);
    static int qsort_order_by_color_compare(const void* a, const void* b);
    static int qsort_order_by_color_compare_inv(const void* a, const void* b);
    typedef int (*Comparator)(const void*, const void*);
    // Sorts the records stably: records the comparator finds equal keep
    // their order, so equal rows stay put between refreshes.
    static void sort_records(name_and_number_for_qsort** records, const unsigned& count, Comparator comparator);

    // ---- Actions (the item gallery's too) ----------------------------------------------------
    static void create_item(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_delete(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_trash(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_hide(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_show(GuiWidget& widget, const GuiAction& action, void* data);

protected:
    ~GuiOfItemSpreadsheet() override;

    void refresh_items_to_row_index();
    OfItem* get_last_selected_item() const;
    virtual void on_remove_all(OfObjectFactory& factory, const CoreString& event, void* data);
    // The flag adds the "Source" entry; true when the columns changed.
    bool popup_column_menu(bool with_source);
    // Called once rows of a removed item were marked removed.
    virtual void on_item_rows_removed(const OfItem&) {}

private:
    void on_factory_change(OfObjectFactory& factory, const CoreString& event, void* data);
    // Rows of the item are marked removed and leave the map; pending drops forget it.
    void forget_item(const OfItem& item);
    // The context a drop goes to for the row under the mouse, or null (refused).
    const OfContext* find_drop_context(const int& column, const int& row, const bool& lower) const;
    OfItem* find_release_target(const int& column, const int& row) const;
    // The nearest context row above row, -1 when none.
    int find_context_ancestor(const int& row) const;
    static GuiOfItemSpreadsheetRow* as_item_row(GuiSpreadsheetRow* row);
    std::unique_ptr<DndReleaseData> take_pending(DndReleaseData* record);
    bool is_pending(const DndReleaseData* record) const;

    const OfContext* m_current_context = nullptr;
    const OfObject* m_current_context_object = nullptr;
    CoreVector<const OfClass*> m_filter_classes;
    ImageIcon::ImageIconSize m_icon_size = ImageIcon::IMAGE_ICON_SIZE_16;
    bool m_reorder_rows = false;
    GuiOfItemMenu* m_item_menu = nullptr;  // a child widget, destroyed with the sheet
    class ItemRowIndex;
    std::unique_ptr<ItemRowIndex> m_items_to_row;  // kept between rebuilds: no allocation per row
    bool m_items_to_row_stale = false;             // rows were added since it was filled
    GuiOfItemSpreadsheetPool<GuiOfItemSpreadsheetRow> m_row_pool;
    GuiOfItemSpreadsheetPool<name_and_number_for_qsort> m_name_pool;
    const OfClass* m_always_shown_class = nullptr;
    bool m_selecting_from_spreadsheet = false;
    bool m_setting_selection = false;
    GuiItemDraw::NameDisplay m_name_display = GuiItemDraw::NAME_DISPLAY_NAME;
    bool m_keep_cursor = false;
    bool m_focus_after_update = false;
    bool m_open_in_external_widgets = true;
    OfObjectFactory* m_factory = nullptr;
    std::vector<std::unique_ptr<DndReleaseData>> m_pending_drops;
};
