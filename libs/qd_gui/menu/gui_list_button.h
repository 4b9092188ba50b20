#pragma once
// The drop-down list: a button showing the selected entry's label (and
// icons) with a small down triangle, opening a menu of its entries when
// clicked. Entries are selectable items (numbered in creation order),
// top-level separators with an optional title, and top-level submenus
// holding further items. Exclusive mode keeps one selected index;
// multiple-selection mode a set of indices, serialisable as a word list.
//
// The menu is rebuilt from the entries every time it shows (listeners of
// "EVT_ID_LIST_BUTTON_ITEMS_SHOW" may refill the list just before) and runs
// in a nested loop. Removing entries while it is open closes it first, and
// a choice reaches an entry only while that entry still exists; a button
// destroyed while its menu is open closes the menu and hears no choice.
//
// Events raised on the button (no payload): "EVT_ID_LIST_BUTTON_SELECT",
// "EVT_ID_LIST_BUTTON_SELECT_UNCHANGED", "EVT_ID_LIST_BUTTON_ITEMS_SHOW",
// and the focus events it receives. GUI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"

class GuiIcon;
class GuiImage;
class GuiMenu;
class GuiMenuItem;
class GuiWidgetDc;

class GuiListButtonItem {
public:
    CoreString name;
    void* data = nullptr;
    CoreVector<const GuiImage*> icons;
    // The menu item built for this entry by the last build (null for
    // submenus); valid only while that menu holds it.
    GuiMenuItem* menu_item = nullptr;
    CoreVector<GuiListButtonItem*> children;
    CoreString doc;
    bool is_submenu = false;
    bool is_separator = false;
    bool hint = true;
    int index = -1;
    // Which entry a menu item leads to, never reused.
    uint64_t id = 0;
    // The submenu holding the entry, null at the top level.
    GuiListButtonItem* parent = nullptr;
};

class GuiListButton : public GuiWidget {
public:
    enum Style : int { STYLE_FLAT = 0, STYLE_ROUND = 1, STYLE_BUTTON = 2 };
    enum ItemStyle : int { ITEM_STYLE_PLAIN = 0, ITEM_STYLE_RADIO = 1, ITEM_STYLE_CHECK = 2 };
    enum TextEllipsis : int { ELLIPSIS_END = 0, ELLIPSIS_START = 1, ELLIPSIS_NONE = 2 };
    static const char* get_style_name(const Style& style);

    // Not a focus receiver; makes its menu.
    GuiListButton(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiListButton, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    // ---- Virtual operations of its own, in slot order ----------------------------------
    virtual void show_menu();
    virtual void on_select_item() {}
    virtual void on_deselect_item() {}
    virtual void on_select_item_unchanged() {}
    virtual void on_menu_pre_show() {}
    virtual void on_menu_show() {}
    virtual void on_menu_hide() {}

    // ---- Entries ------------------------------------------------------------------------
    // Returns the selected index (the new item's when select is set).
    unsigned add_item(const CoreString& name, const bool& select = false, const GuiIcon* icon = nullptr,
                      void* data = nullptr, GuiListButtonItem* parent = nullptr);
    unsigned add_hinted_item(const CoreString& name, const bool& hint, const bool& select = false,
                             const GuiIcon* icon = nullptr, void* data = nullptr, GuiListButtonItem* parent = nullptr);
    void add_separator(const CoreString& title);
    GuiListButtonItem* add_submenu(const CoreString& name, const GuiImage* image = nullptr);
    void remove_item(unsigned index);
    void remove_all();
    void sort_items();
    unsigned get_item_count() const { return m_items.get_count(); }

    // ---- Selection ------------------------------------------------------------------------
    void set_selected_item_by_index(const int& index);
    void select_item_index(const int& index);
    bool set_selected_item_by_name(const CoreString& name);
    bool set_selected_items_by_name(const CoreString& text);
    void select_items_by_name(const CoreString& text);
    bool is_item_selected(const unsigned& index) const;
    void get_all_selected_indices(CoreVector<int>& indices) const;
    void get_all_selected_data(CoreVector<void*>& data) const;
    void get_all_selected_names(CoreVector<CoreString>& names) const;
    // Identifiers, each followed by a space in multiple-selection mode.
    CoreString get_all_selected_names() const;
    const int& get_selected_item_index() const { return m_selected; }
    void* get_selected_item_data() const;
    // The undefined label without a valid selection.
    const CoreString& get_selected_item_label() const;
    // Empty without a valid selection.
    CoreString get_selected_item_name() const;

    // ---- Per item, by index: an index outside the items does nothing or
    // answers empty or null ----------------------------------------------------------------------
    CoreString get_item_name(const unsigned& index) const;
    void set_item_name(const unsigned& index, const CoreString& name);
    void* get_item_data(const unsigned& index) const;
    const GuiImage* get_item_icon(const unsigned& index) const;
    CoreVector<const GuiImage*> get_item_icons(const unsigned& index) const;
    void set_item_icon(const unsigned& index, const GuiIcon* icon);
    void set_item_icon(const unsigned& index, const GuiImage* image);
    void set_item_icons(const unsigned& index, const CoreVector<const GuiIcon*>& icons);
    void set_item_icons(const unsigned& index, const CoreVector<const GuiImage*>& images);
    void set_item_doc(const unsigned& index, const CoreString& doc);
    void set_item_hint(const unsigned& index, const bool& hint);
    // The i-th top-level entry.
    bool is_item_separator(const unsigned& index) const;

    // ---- Look ------------------------------------------------------------------------------
    const Style& get_style() const { return m_style; }
    void set_style(const Style& style);
    const GuiWidget::Roundness& get_roundness() const { return m_roundness; }
    void set_roundness(const GuiWidget::Roundness& roundness);
    const TextEllipsis& get_ellipsis() const { return m_ellipsis; }
    void set_ellipsis(const TextEllipsis& ellipsis) { m_ellipsis = ellipsis; }
    void set_item_style(const ItemStyle& style);
    const bool& is_exclusive() const { return m_exclusive; }
    void set_exclusive(const bool& exclusive) { m_exclusive = exclusive; }
    void set_undefined_label(const CoreString& label) { m_undefined_label = label; }
    void hide_button_text(const bool& hide) { m_hide_text = hide; }
    void set_single_icon(const GuiIcon* icon);
    void set_single_icon(const GuiImage* image);
    const bool& is_pressed() const { return m_pressed; }
    const bool& is_hovered() const { return m_hovered; }

    GuiMenu* get_menu() const { return m_menu; }
    // A text in a box 12 pixels narrower, shortened by the ellipsis setting.
    void draw_text(GuiWidgetDc& dc, const CoreString& text, const int& x, const int& y, const int& w, const int& h,
                   const unsigned char& r, const unsigned char& g, const unsigned char& b,
                   const GuiWidget::Justify& justify);

protected:
    ~GuiListButton() override;

private:
    void on_menu_click(GuiMenu& sender, const CoreString& event, void* data);
    void on_menu_show_event(GuiMenu& sender, const CoreString& event, void* data);
    void on_menu_hide_event(GuiMenu& sender, const CoreString& event, void* data);
    void connect_menu();
    void rebuild_menu();
    void build_menu(GuiMenu& menu, const GuiListButtonItem& entry);
    void close_open_menu();
    GuiListButtonItem* find_entry(const uint64_t& id) const;
    bool is_valid_index(const int& index) const { return index >= 0 && index < int(m_items.get_count()); }
    GuiListButtonItem* item_at(const unsigned& index) const
    {
        return index < m_items.get_count() ? m_items[index] : nullptr;
    }
    void renumber();
    void popup_menu();
    GuiListButtonItem* make_entry();

    GuiWidget::Roundness m_roundness = GuiWidget::ROUNDNESS_ALL;
    TextEllipsis m_ellipsis = ELLIPSIS_NONE;
    Style m_style = STYLE_ROUND;
    bool m_radio_items = true;
    bool m_check_items = false;
    CoreString m_undefined_label;
    const GuiImage* m_single_icon = nullptr;
    bool m_hide_text = false;
    int m_selected = -1;
    CoreSet<int> m_selection;
    bool m_exclusive = true;
    GuiListButtonItem m_root;
    CoreVector<GuiListButtonItem*> m_items;
    // Every entry; owns them.
    std::vector<std::unique_ptr<GuiListButtonItem>> m_all_entries;
    bool m_hovered = false;
    bool m_pressed = false;
    GuiMenu* m_menu = nullptr;
    uint64_t m_next_id = 1;
    // The menu items' custom data key of this button.
    unsigned m_key = 0;
};
