#pragma once
// The item browser: the panel that lists the items of one context. A
// toolbar (search, class filter, view mode, explorer switch), the explorer
// of contexts on the left and one item view on the right: the list view or
// the icon view, one of them at a time. The browser holds the context, the
// search text, the class filter, the hidden items and the display switches
// and pushes them to whichever children exist, and saves its layout in a
// settings group. GUI thread only.

#include <memory>
#include <vector>

#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_img/image_icon.h"

class GuiBrowserSpreadsheet;
class GuiCheckButton;
class GuiExplorer;
class GuiGrid;
class GuiItemGallery;
class GuiSearchField;
class GuiToolbar;
class OfClass;
class OfContext;
class OfItem;
class OfObject;
class OfObjectFactory;

namespace GuiEvents {
inline constexpr const char* s_browser_selection_changed = "EVT_ID_BROWSER_SELECTION_CHANGED";
inline constexpr const char* s_browser_item_double_click = "EVT_ID_BROWSER_ITEM_DOUBLE_CLICK";
}  // namespace GuiEvents

// The class filter drop-down: one class group per entry, each entry's data its group.
class GuiClassFilterListButton : public GuiListButton {
public:
    GuiClassFilterListButton(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
        : GuiListButton(parent, x, y, w, h)
    {
    }
    CORE_DECLARE_CLASS(GuiClassFilterListButton, GuiListButton)

    void set_classes(const CoreVector<const OfClass*>& classes, const bool& abstract_only);
    const CoreVector<const OfClass*>* get_selected_group() const
    {
        return static_cast<const CoreVector<const OfClass*>*>(get_selected_item_data());
    }

protected:
    ~GuiClassFilterListButton() override;

private:
    // Each entry's data points at its group: the groups stay where they are.
    std::vector<std::unique_ptr<CoreVector<const OfClass*>>> m_class_groups;
};

class GuiBrowser : public GuiWidget {
public:
    enum ViewMode : int { VIEW_MODE_LIST = 0, VIEW_MODE_ICON = 1 };
    enum ColumnType : int {
        COLUMN_TYPE_NAME = 0,
        COLUMN_TYPE_MODIFIED_DATE = 1,
        COLUMN_TYPE_CREATION_DATE = 2,
        COLUMN_TYPE_TYPE = 3,
        COLUMN_TYPE_SOURCE = 4,
        COLUMN_TYPE_PATH = 5,
        COLUMN_TYPE_HAS_OBJECT = 6,
        COLUMN_TYPE_COMMENT = 7,
        COLUMN_TYPE_COLOR = 8
    };

    GuiBrowser(GuiWidget& parent, int x, int y, int width, int height);
    CORE_DECLARE_CLASS(GuiBrowser, GuiWidget)

    void load_settings(const ParserGroup& group) override;
    void save_settings(ParserGroup& group) override;
    void show() override;
    void set_focus() override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    void set_context(const OfContext* context, const bool& forward_flag, const bool& reset_search);
    void set_selection(const CoreVector<OfItem*>& items, const bool& flag);
    void clear_selection();
    void set_filter(const CoreVector<const OfClass*>& classes);
    void set_filter_classes(const CoreVector<const OfClass*>& classes, const bool& abstract_only);
    void set_hide_items(const CoreBasicArray<OfItem*>& items);
    void set_display_only_contexts(const bool& only);
    void set_display_always_obj_with_emdedded_obj(const OfClass* cls);
    const OfClass* get_display_always_obj_with_emdedded_obj() const { return m_display_always_class; }
    void allow_open_in_external_widgets(const bool& allow);
    void enable_multi_selection(const bool& enable);

    // "Name", "Modified Date", "Creation Date", "Type", "Source", "Path", ""
    // (6), "Comment", "Color"; "Columns Name No Define !" for other values.
    static CoreString get_browser_object_order_name(const ColumnType& type);

    // The children, null when absent (a view is absent in the other mode).
    GuiExplorer* get_explorer() const { return m_explorer; }
    GuiBrowserSpreadsheet* get_spreadsheet() const { return m_spreadsheet; }
    GuiItemGallery* get_gallery() const { return m_gallery; }
    GuiToolbar* get_toolbar() const { return m_toolbar; }
    GuiGrid* get_grid() const { return m_grid; }
    GuiClassFilterListButton* get_class_filter() const { return m_class_filter; }
    GuiListButton* get_view_mode_button() const { return m_view_mode_button; }
    GuiSearchField* get_search_field() const { return m_search_field; }
    GuiCheckButton* get_show_explorer_button() const { return m_show_explorer_button; }
    const OfContext* get_current_context() const { return m_current_context; }
    const CoreString& get_filter_text() const { return m_filter_text; }
    const CoreVector<const OfClass*>& get_filter_classes() const { return m_filter_classes; }
    const ImageIcon::ImageIconSize& get_icon_size() const { return m_icon_size; }

protected:
    ~GuiBrowser() override;

private:
    friend class GuiBrowserPicker;
    void set_view_mode(const int& mode);
    void clear_search();
    void refresh_class_filter_button();
    bool is_valid_by_text_filter(const OfItem& item) const;
    bool is_valid_class_by_filter(const OfClass& cls) const;
    bool is_visible_embedded_object(const OfObject& object) const;
    bool is_searching() const;
    void apply_show_explorer();
    void apply_class_group();

    void on_toolbar_maximize(GuiToolbar& sender, const CoreString& event, void* data);
    void on_search_field_changed(GuiSearchField& sender, const CoreString& event, void* data);
    void on_search_field_enter(GuiSearchField& sender, const CoreString& event, void* data);
    void on_filter_classes(GuiListButton& sender, const CoreString& event, void* data);
    void on_view_mode(GuiListButton& sender, const CoreString& event, void* data);
    void on_show_explorer_button(GuiCheckButton& sender, const CoreString& event, void* data);
    void on_context_tree_select(GuiWidget& sender, const CoreString& event, void* data);
    void on_context_object_changed(GuiWidget& sender, const CoreString& event, void* data);
    void on_context_build_done(GuiWidget& sender, const CoreString& event, void* data);
    void on_selection_changed(GuiWidget& sender, const CoreString& event, void* data);
    void on_item_activate(GuiWidget& sender, const CoreString& event, void* data);
    void on_remove_object_all_from_factory(OfObjectFactory& sender, const CoreString& event, void* data);

    GuiToolbar* m_toolbar = nullptr;
    GuiGrid* m_grid = nullptr;
    GuiExplorer* m_explorer = nullptr;
    GuiBrowserSpreadsheet* m_spreadsheet = nullptr;
    GuiItemGallery* m_gallery = nullptr;
    GuiClassFilterListButton* m_class_filter = nullptr;
    uint32_t m_class_filter_separator = 0;
    GuiListButton* m_view_mode_button = nullptr;
    GuiSearchField* m_search_field = nullptr;
    CoreString m_filter_text;
    ImageIcon::ImageIconSize m_icon_size = ImageIcon::ImageIconSize(2);
    CoreVector<const OfClass*> m_filter_classes;
    const OfClass* m_display_always_class = nullptr;
    bool m_allow_open_in_external_widgets = true;
    bool m_display_only_contexts = false;
    GuiCheckButton* m_show_explorer_button = nullptr;
    const OfContext* m_current_context = nullptr;
    CoreSet<OfItem*> m_hidden_items;
    OfObjectFactory* m_factory = nullptr;
};
