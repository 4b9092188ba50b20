#pragma once
// The shelf panel: one slot of the application's shelf as pages of item
// buttons, in tabs by category ("Group By Category"), in one tab "All", or
// one category alone. A click runs the item's script. The shelf edits the
// shelf data only through AppShelf and rebuilds itself, once per widget
// update, when the application announces a change. The shelf that serves
// as the application toolbar keeps its state in AppShelf.

#include <memory>
#include <vector>

#include "qd_application/app_shelf_item.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/layout/gui_tab_widget.h"
#include "qd_gui/toolbars/gui_shelf_item.h"
#include "qd_img/image_icon.h"
#include "shelf_board/shelf_layout.h"

class GuiIcon;
class GuiMenu;
class Shelf;
class ShelfPanel;

class ShelfTabsManager : public GuiTabWidget {
public:
    static constexpr const char* s_hint = "Right Click To Display Options";

    ShelfTabsManager(Shelf& shelf, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(ShelfTabsManager, GuiTabWidget)
    Shelf& get_shelf() const { return *m_shelf; }

    void draw(GuiDc& dc) override;
    unsigned int move_tab(const unsigned int& from, const unsigned int& to, bool refresh) override;
    bool is_valid_dnd_data() override;
    bool is_valid_dnd_data_from_external_tab() override;
    bool is_valid_dnd_data_over_tab() override;
    int on_dnd_enter() override;
    int on_dnd_drag() override;
    int on_dnd_release() override;
    int on_dnd_release_from_external_tab(GuiTabWidget& other) override;

    // The same answers for a given dragged object (the first of the drag's
    // objects), and whether the release is over a tab header (its index).
    bool is_valid_drop(CoreBaseObject* dragged);
    void drop(CoreBaseObject* dragged, const bool& over_tab, const unsigned int& tab);
    // A tab dragged from another shelf's tabs: taken when that shelf shows
    // another slot.
    bool accepts_tabs_of(const GuiTabWidget* other) const;
    // Whether the hint shows: no tab, or a selected tab without buttons.
    bool shows_hint() const;

private:
    Shelf* m_shelf;
};

class ShelfItemMovable : public GuiShelfItem {
public:
    ShelfItemMovable(ShelfPanel& panel, const Style& style);
    CORE_DECLARE_CLASS(ShelfItemMovable, GuiShelfItem)
    ShelfPanel& get_panel() const { return *m_panel; }
    int process_event(const CoreString& event) override;

    // A drag over this button, with the dragged object and the pointer's
    // window x: 1 accepted, 0 refused.
    int on_dnd_enter(CoreBaseObject* dragged);
    int on_dnd_drag(CoreBaseObject* dragged, const int& mouse_x);
    int on_dnd_leave();
    int on_dnd_release(CoreBaseObject* dragged);

private:
    ShelfPanel* m_panel;
};

class ShelfPanel : public GuiWidget {
public:
    ShelfPanel(Shelf& shelf, GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    ~ShelfPanel() override;
    CORE_DECLARE_CLASS(ShelfPanel, GuiWidget)

    void add_item(const AppShelfItem& item);
    void update_icons(const ImageIcon::ImageIconSize& size);
    void set_style(const GuiShelfItem::Style& style);
    int get_row_height() const;
    void draw(GuiDc& dc) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void show() override;
    int process_event(const CoreString& event) override;

    const CoreVector<ShelfItemMovable*>& get_buttons() const { return m_buttons; }
    const int& get_page() const { return m_page; }
    const int& get_page_count() const { return m_page_count; }
    // Another page; false when there is none of that number.
    bool go_to_page(const int& page);

    // The drop marker: shown or not, and its insertion index.
    const bool& is_marker_shown() const { return m_marker_shown; }
    const int& get_marker_index() const { return m_marker_index; }
    void hide_marker();
    // The marker for a button dragged over the button holding target_index:
    // hidden over itself, else before it, or after it from its middle on.
    void update_marker(const int& dragged_index, const int& target_index, const int& mouse_x);
    // A drag over the free area: 1 accepted, 0 refused.
    static bool is_valid_drop(CoreBaseObject* dragged);
    int on_dnd_drag(CoreBaseObject* dragged);
    int on_dnd_leave();
    int on_dnd_release(CoreBaseObject* dragged);
    // Schedules the move of the dragged button's item onto this panel.
    void start_move(const ShelfItemMovable& dragged, const ShelfItemMovable* target);
    Shelf& get_shelf() const { return *m_shelf; }

private:
    void lay_out();
    void on_button_click(GuiShelfItem& button, const CoreString& event, void* data);
    void on_button_edit(GuiShelfItem& button, const CoreString& event, void* data);
    void on_button_remove(GuiShelfItem& button, const CoreString& event, void* data);

    Shelf* m_shelf;
    CoreVector<ShelfItemMovable*> m_buttons;
    GuiShelfItem::Style m_style = GuiShelfItem::STYLE_ICONS_WITH_TITLES;
    int m_page_count = 1;
    int m_page = 1;
    bool m_over_up = false;
    bool m_over_down = false;
    bool m_marker_shown = false;
    int m_marker_index = 0;
};

class Shelf : public GuiWidget {
public:
    enum View : int { VIEW_GROUP_BY_CATEGORY = 0, VIEW_ALL = 1, VIEW_ONE_CATEGORY = 2, VIEW_NONE = 3 };

    Shelf(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    ~Shelf() override;

    void load_settings(const ParserGroup& group) override;
    void save_settings(ParserGroup& group) override;
    void show() override;
    void widget_update() override;
    int process_event(const CoreString& event) override;

    void rebuild();
    void show_menu();
    void set_style(const GuiShelfItem::Style& style);
    void select_tab_by_name(const CoreString& name);
    void update_application_shelf();
    void update_toolbar_height();
    // The edit window on a copy of the item, modal, centred on the top window.
    void open_edit_window(const AppShelfItem& item, const bool& is_new);
    // What a context menu entry does, by its name (and its sub-menu's).
    void choose_menu_entry(const CoreString& menu, const CoreString& entry);
    // Runs the button's script; one larger than s_max_script_size is
    // refused with a message before it is read.
    void run_script(GuiShelfItem& button);
    static constexpr size_t s_max_script_size = 64u << 20;
    void remove_item(const AppShelfItem& item);

    // Where a moved item goes in its target category: the marker index, one
    // lower when the item moves forward within its own category (found at
    // position found, -1 when absent: then -1).
    static int get_move_index(const int& dragged_slot, const int& slot, const CoreString& dragged_category,
                              const CoreString& category, const int& found, const int& marker_index);
    // The requests a drop leaves for a 0 ms timer: one that moves an item,
    // one that moves it to another category (then selects a tab), one that
    // opens the edit window on a new item for a script.
    void schedule_move(const AppShelfItem& item, const int& slot, const CoreString& category, const bool& marker,
                       const int& index);
    void schedule_category_change(const AppShelfItem& item, const AppShelfItem& changed, const CoreString& tab);
    void schedule_new_script(const AppShelfItem& item);
    size_t get_pending_request_count() const { return m_requests.size(); }
    // The shelves alive, for the requests' timers.
    static bool is_alive(const Shelf* shelf);

    // "Group By Category", "All", "One Category", "None" (any other value).
    static CoreString get_view_name(const int& view);
    // The shelf serving as the application toolbar: the host stored 2 as
    // its custom data under the application's key.
    bool is_application_toolbar() const;

    const int& get_slot() const { return m_slot; }
    const int& get_view() const { return m_view; }
    const GuiShelfItem::Style& get_style() const { return m_style; }
    const CoreString& get_selected_tab_name() const { return m_selected_tab; }
    const CoreString& get_selected_category() const { return m_selected_category; }
    const ImageIcon::ImageIconSize& get_icon_size() const { return m_icon_size; }
    ShelfTabsManager& get_tabs() const { return *m_tabs; }
    const CoreVector<ShelfPanel*>& get_panels() const { return m_panels; }

    // The preset icons by name, in their order ("Script" first).
    static const std::vector<std::pair<CoreString, std::unique_ptr<GuiIcon>>>& get_preset_icons();
    // The preset icon of that name; "Script" for any other.
    static const GuiIcon* get_preset_icon(const CoreString& name);

    struct Request;

private:
    static void run_request(void* data);
    // Rebuilds at the next update pass.
    void request_rebuild();
    ShelfPanel& add_panel(const CoreString& tab);
    void on_shelf_changed(EventObject& sender, const CoreString& event, void* data);
    void on_tab_change(GuiTabWidget& tabs, const CoreString& event, void* data);
    void on_menu_click(GuiMenu& menu, const CoreString& event, void* data);

    ShelfTabsManager* m_tabs = nullptr;
    CoreVector<ShelfPanel*> m_panels;
    ImageIcon::ImageIconSize m_icon_size;
    GuiShelfItem::Style m_style = GuiShelfItem::STYLE_ICONS;
    int m_view = VIEW_GROUP_BY_CATEGORY;
    int m_slot = 0;
    CoreString m_selected_tab;
    CoreString m_selected_category;
    GuiMenu* m_menu = nullptr;
    GuiMenu* m_slot_menu = nullptr;  // the sub-menus, held by m_menu
    GuiMenu* m_category_menu = nullptr;
    GuiMenu* m_view_menu = nullptr;
    std::vector<std::unique_ptr<Request>> m_requests;  // pending, each with its timer
    bool m_rebuild_due = false;
};
