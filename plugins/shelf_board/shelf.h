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
#include "qd_gui/core/gui_tab_widget.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/toolbars/gui_shelf_item.h"
#include "qd_img/image_icon.h"
#include "shelf_board/shelf_layout.h"

class GuiIcon;
class GuiMenu;
class Shelf;
class ShelfPanel;

class ShelfTabsManager : public GuiTabWidget {
public:
    ShelfTabsManager(Shelf& shelf, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(ShelfTabsManager, GuiTabWidget)
    Shelf& get_shelf() const { return *m_shelf; }

private:
    Shelf* m_shelf;
};

class ShelfItemMovable : public GuiShelfItem {
public:
    ShelfItemMovable(ShelfPanel& panel, const Style& style);
    CORE_DECLARE_CLASS(ShelfItemMovable, GuiShelfItem)
    ShelfPanel& get_panel() const { return *m_panel; }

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
    // Another page (1 up, -1 down ... as a step); false when there is none.
    bool go_to_page(const int& page);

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
    void run_script(GuiShelfItem& button);
    void remove_item(const AppShelfItem& item);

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

private:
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
};
