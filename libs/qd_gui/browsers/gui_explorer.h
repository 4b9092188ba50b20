#pragma once
// A tree over the scene: contexts, and below them either the objects that
// hold embedded objects (the browser's context tree) or every visible
// object of the filter with the attributes that matter (references,
// localized and overridden ones) and the objects they reference (the item
// tree). Every change requests a rebuild of the whole tree at the next
// update; the expanded rows are kept by item across rebuilds, one set per
// mode (normal, or the localized/overridden filter). A reference walk
// never descends into an object already above it, so cycles end. GUI
// thread only.

#include <vector>

#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/item_views/gui_of_item_spreadsheet.h"

class OfAttr;

class GuiExplorer : public GuiOfItemSpreadsheet {
public:
    GuiExplorer(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, bool show_items,
                const CoreVector<const OfClass*>& filter_classes);
    CORE_DECLARE_CLASS(GuiExplorer, GuiOfItemSpreadsheet)

    void load_settings(const ParserGroup& group) override;
    void save_settings(ParserGroup& group) override;
    void draw(GuiDc& dc) override;
    void widget_update() override;
    void toggle_show_children(const int& row, bool show) override;
    void set_selection(const CoreVector<OfItem*>& items, const bool& propagate) override;
    void set_context(const OfContext* context, const bool& flag) override;
    void set_context_object(const OfObject* object, const bool& flag) override;
    void on_spreadsheet_selection_changed(GuiSpreadsheet& sheet, const CoreString& event, void* data) override;
    bool is_context_displayable(const OfContext& context) const override;
    void clear() override;
    void popup_menu(OfItem* item) override;

    void set_display_only_contexts(const bool& only);
    const bool& is_display_only_contexts() const { return m_display_only_contexts; }
    void set_display_only_localized_attrs(const bool& only);
    void set_display_only_overridden_attrs(const bool& only);
    const bool& is_display_only_localized_attrs() const { return m_display_only_localized_attrs; }
    const bool& is_display_only_overridden_attrs() const { return m_display_only_overridden_attrs; }
    void set_display_default_context(const bool& display) { m_display_default_context = display; }
    // Expands the tree down to the items at the next update.
    void opened_rows_with_ofitem(const CoreVector<OfItem*>& items);
    void on_remove_all();
    const bool& is_context_tree_mode() const { return m_context_tree_mode; }
    // How many times the tree was built (each rebuild walks the whole scene).
    const unsigned& get_build_count() const { return m_build_count; }

    static void on_delete_selection(GuiWidget& widget, const GuiAction& action, void* data);

protected:
    ~GuiExplorer() override;
    using GuiOfItemSpreadsheet::on_remove_all;
    void on_add_context(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_add_object(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_rename_object(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_remove_object(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_remove_context(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_object_events(OfObjectFactory& factory, const CoreString& event, void* data);

private:
    void request_rebuild();
    void build_tree();
    bool add_context_and_item_recursive(OfContext* context, int parent_row, bool parent_expanded);
    bool add_embedded_objects_recursive(OfObject* object, int parent_row, bool parent_expanded);
    bool add_attribute_recursive(OfAttr* attr, int parent_row, bool parent_expanded);
    // Rows of the object's attributes below its row; false when nothing in them passes the filter.
    bool add_object_attributes(OfObject& object, GuiOfItemSpreadsheetRow& row, const int& row_index,
                               const bool& expanded, bool& result);
    unsigned int is_visible_attr(const OfAttr& attr) const;
    bool set_visibility_attr_row(GuiOfItemSpreadsheetRow* row, const unsigned int& visibility);
    void save_states_expanded_rows();
    void set_rows_expand(CoreSet<CoreString>& rows);
    bool is_filter_mode() const { return m_display_only_overridden_attrs || m_display_only_localized_attrs; }
    GuiOfItemSpreadsheetRow* new_row(void* key, bool& expanded, OfItem* item, OfAttr* attr, const int& parent_row,
                                     const bool& context_row);
    void switch_mode_set();
    // The item and its attributes leave the expanded-item sets.
    void forget_expanded(const OfObject& object);
    GuiOfItemSpreadsheetRow* item_row(const int& index) const;

    bool m_needs_rebuild = true;
    CoreSet<void*>* m_active_expanded_items = nullptr;
    CoreSet<void*> m_expanded_items;
    CoreSet<void*> m_filter_expanded_items;
    CoreSet<CoreString> m_rows_expand;
    bool m_context_tree_mode;
    bool m_reveal_selection = true;
    bool m_display_only_contexts = false;
    bool m_display_only_overridden_attrs = false;
    bool m_display_only_localized_attrs = false;
    bool m_skip_next_state_save = false;
    bool m_display_default_context = true;
    bool m_pushing_selection = false;
    bool m_applying_selection = false;
    bool m_reuse_rows = true;
    unsigned m_build_count = 0;
    // The objects above the row being built: a reference to one of them is shown without children.
    std::vector<const OfObject*> m_walk_path;
    OfObjectFactory* m_of_factory = nullptr;
};
