#pragma once
// The item browser's list view: an item spreadsheet that builds its own
// rows, the displayable sub-contexts of its context then the objects that
// pass the class filter, the search and the hidden items (or the visible
// embedded objects of one object). A search adds the columns it needs and
// queries the application's item matching. Changes only flag a rebuild,
// which runs at the next update, so that several events cost one build.
// GUI thread only.

#include "qd_base/core_set.h"
#include "qd_base/core_vector.h"
#include "qd_gui/item_views/gui_of_item_spreadsheet.h"

namespace GuiEvents {
inline constexpr const char* s_browser_spreadsheet_built = "EVT_ID_BROWSER_SPREADSHEET_BUILT";
inline constexpr const char* s_browser_menu_rename_item = "EVT_ID_BROWSER_MENU_RENAME_ITEM";
}  // namespace GuiEvents

class GuiBrowser;

class GuiBrowserSpreadsheet : public GuiOfItemSpreadsheet {
public:
    GuiBrowserSpreadsheet(GuiWidget& parent, GuiBrowser& browser, int x, int y, int width, int height,
                          const CoreVector<const OfClass*>& classes);
    CORE_DECLARE_CLASS(GuiBrowserSpreadsheet, GuiOfItemSpreadsheet)

    void draw(GuiDc& dc) override;
    void widget_update() override;
    int process_event(const CoreString& event) override;
    bool add_column_type(int type, CoreString title) override;
    bool remove_column_type(int type) override;
    void set_sort_type(const int& type) override;
    int on_dnd_drag() override;
    void set_context(const OfContext* context, const bool& flag) override;
    void set_context_object(const OfObject* object, const bool& flag) override;
    void set_filter_classes(const CoreVector<const OfClass*>& classes) override;
    void clear() override;
    void popup_menu(OfItem* item) override;

    void set_filter_name(const CoreString& text, bool rebuild);
    void set_hide_items(CoreSet<OfItem*> items);
    void set_display_only_contexts(bool only);
    const bool& is_display_only_contexts() const { return m_display_only_contexts; }
    const OfContext* get_pending_context() const { return m_pending_context; }
    const OfObject* get_pending_context_object() const { return m_pending_context_object; }
    GuiBrowser& get_browser() const { return *m_browser; }

protected:
    ~GuiBrowserSpreadsheet() override;
    void build_context();
    void connect_to_context(const OfContext& context);
    void on_item_rows_removed(const OfItem& item) override;

private:
    void request_rebuild();
    void add_item_row(OfItem& item);
    bool passes_object_filters(const OfObject& object) const;
    name_and_number_for_qsort* make_record(OfItem& item, const CoreString& sort_name);
    void disconnect_context();

    void on_menu_rename(GuiWidget& sender, const CoreString& event, void* data);
    void on_add_object(OfContext& context, const CoreString& event, void* data);
    void on_rename_object(OfContext& context, const CoreString& event, void* data);
    void on_remove_object(OfContext& context, const CoreString& event, void* data);
    void on_remove_context(OfContext& context, const CoreString& event, void* data);
    void on_add_context(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_remove_object_from_factory(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_remove_context_from_factory(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_object_attr_from_factory(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_item_comment_from_factory(OfObjectFactory& factory, const CoreString& event, void* data);
    void mark_row_removed(const OfItem& item, bool context_row);

    bool m_display_only_contexts = false;
    const OfContext* m_pending_context = nullptr;
    const OfObject* m_pending_context_object = nullptr;
    CoreVector<int> m_search_columns;
    CoreSet<OfItem*> m_hidden_items;
    bool m_rebuild_needed = true;
    bool m_columns_changed = false;
    GuiBrowser* m_browser;
    // What the rows were last built for: the base enters objects on its own.
    const OfContext* m_connected_context = nullptr;
    const OfObject* m_built_context_object = nullptr;
    OfObjectFactory* m_of_factory = nullptr;
};
