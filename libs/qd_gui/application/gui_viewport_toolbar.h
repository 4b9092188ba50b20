#pragma once
// The toolbar of a leaf viewport: on the left the selection-lock and the
// sticky-selection sync buttons, the three evaluation buttons and the tab
// bar (one tab per tab record of the viewport, in the same order), on the
// right the buttons that close the leaf, maximise or restore it and split
// it. The buttons drive the viewport (connect_buttons); the tab bar's
// changes select and close its tabs, its add-tab button and right button
// open the widget-class menu.
//
// Drops: scene items hovered over a tab for 500 ms switch to it; items
// whose default widget is known open in a new tab after a 0 ms timer; a tab
// of another viewport's bar moves here. The tab bar owns the data of its
// pending drops, takes scene items removed meanwhile out of them, and
// removes its timers when destroyed.

#include <memory>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/layout/gui_tab_widget.h"
#include "qd_gui/toolbars/gui_toolbar.h"

class GuiCheckButton;
class GuiMenu;
class GuiMenuItem;
class GuiPushButton;
class GuiViewport;
class GuiViewportTabWidget;
class GuiViewportToolbar;
class OfObjectFactory;

// What a drop on a tab bar left for its timer.
class DndViewportTabReleaseData {
public:
    DndViewportTabReleaseData(GuiViewportTabWidget& tab_bar, const CoreVector<CoreBaseObject*>& items)
        : m_items(items), m_tab_bar(&tab_bar)
    {
    }
    virtual ~DndViewportTabReleaseData() = default;
    virtual void redraw();

    CoreVector<CoreBaseObject*> m_items;
    GuiViewportTabWidget* m_tab_bar;
};

class GuiViewportTabWidget : public GuiTabWidget {
public:
    GuiViewportTabWidget(GuiViewportToolbar& toolbar, const int& x, const int& y, const int& w, const int& h);

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    // Moves the viewport's record with the tab and follows the selected tab.
    unsigned int move_tab(const unsigned int& from, const unsigned int& to, bool refresh) override;
    bool is_valid_dnd_data() override;
    bool is_valid_dnd_data_from_external_tab() override;
    bool is_valid_dnd_data_over_tab() override;
    int on_dnd_drag() override;
    int on_dnd_release() override;
    int on_dnd_release_from_external_tab(GuiTabWidget& other) override;
    GuiWidget* get_tab_controled_widget(const unsigned int& index) const override;
    GuiViewportToolbar& get_toolbar() const { return m_toolbar; }
    const int& get_drag_over_tab() const { return m_drag_over_tab; }
    size_t get_pending_drop_count() const { return m_pending_drops.size(); }

    static void on_drag_over_timer(void* data);
    static void on_drop_timer(void* data);

protected:
    ~GuiViewportTabWidget() override;

private:
    void cancel_drag_over();
    void do_drop(const DndViewportTabReleaseData& drop);
    // A scene item removed while a drop waits leaves the drop's items.
    void on_factory_removal(OfObjectFactory& factory, const CoreString& event, void* data);
    void follow_removals(const bool& follow);

    GuiViewportToolbar& m_toolbar;
    int m_drag_over_tab = -1;
    std::vector<std::unique_ptr<DndViewportTabReleaseData>> m_pending_drops;
};

class GuiViewportToolbar : public GuiToolbar {
public:
    GuiViewportToolbar(GuiWidget& parent, GuiViewport& viewport);
    CORE_DECLARE_CLASS(GuiViewportToolbar, GuiToolbar)

    // Connects the buttons to the viewport (again after its connections
    // were all removed).
    void connect_buttons();
    // The maximise button's icon and tooltip, and the split, close and
    // maximise buttons' states, by the viewport's state.
    void refresh_maximize_button();
    // Unless notify, the button is muted meanwhile.
    void set_lock_button_value(const bool& value, const bool& notify);
    // The evaluation buttons' values by the pause state shown.
    void refresh_evaluation_buttons();
    // Disables the evaluation buttons with false values.
    void reset_evaluation_buttons();
    // Drops of scene objects on the free area go to the current widget.
    int process_event(const CoreString& event) override;
    // Lays out. A bar too narrow for its current tab's shortened title
    // shows its tab bar first: the buttons before it go while the bar is
    // narrow, those after it to the add-on menu.
    void redraw() override;
    // The widget-class menu: in add mode every creatable class opens a new
    // tab, else the current tab's menu (Close, Undock, replace by a class).
    void popup_widget_menu(GuiWidget& anchor, bool add_mode);

    GuiViewport& get_viewport() const { return *m_viewport; }
    GuiViewportTabWidget* get_tab_bar() const { return m_tab_bar; }
    GuiCheckButton* get_lock_button() const { return m_lock_button; }
    GuiPushButton* get_sync_button() const { return m_sync_button; }
    GuiPushButton* get_close_button() const { return m_close_button; }
    GuiPushButton* get_maximize_button() const { return m_maximize_button; }
    GuiPushButton* get_split_horizontal_button() const { return m_split_horizontal_button; }
    GuiPushButton* get_split_vertical_button() const { return m_split_vertical_button; }
    GuiPushButton* get_split_quad_button() const { return m_split_quad_button; }
    GuiCheckButton* get_pause_button() const { return m_pause_button; }
    GuiCheckButton* get_play_button() const { return m_play_button; }
    GuiCheckButton* get_refresh_button() const { return m_refresh_button; }
    const bool& is_evaluation_paused() const { return m_evaluation_paused; }
    const bool& is_evaluation_available() const { return m_evaluation_available; }

protected:
    ~GuiViewportToolbar() override = default;

private:
    friend class GuiViewport;
    friend class GuiViewportTabWidget;
    friend class GuiViewportTestAccess;

    void on_widget_closed_tab(GuiTabWidget& tabs, const CoreString& event, void* data);
    void on_tab_change(GuiTabWidget& tabs, const CoreString& event, void* data);
    void on_close_tab_button(GuiTabWidget& tabs, const CoreString& event, void* data);
    void on_new_tab_button(GuiTabWidget& tabs, const CoreString& event, void* data);
    // The menu's entries, and what a chosen entry does.
    void build_widget_menu(GuiMenu& menu, bool add_mode);
    void apply_widget_menu_choice(GuiMenuItem* item, bool add_mode);

    void set_narrow(const bool& narrow);
    static constexpr int s_tab_bar_width = 32;

    GuiViewport* m_viewport = nullptr;
    bool m_narrow = false;
    int m_decided_width = -1, m_decided_need = -1;
    GuiPushButton* m_split_horizontal_button = nullptr;
    GuiPushButton* m_split_vertical_button = nullptr;
    GuiPushButton* m_split_quad_button = nullptr;
    GuiPushButton* m_maximize_button = nullptr;
    GuiPushButton* m_close_button = nullptr;
    GuiViewportTabWidget* m_tab_bar = nullptr;
    GuiCheckButton* m_lock_button = nullptr;
    GuiPushButton* m_sync_button = nullptr;
    GuiCheckButton* m_pause_button = nullptr;
    GuiCheckButton* m_play_button = nullptr;
    GuiCheckButton* m_refresh_button = nullptr;
    bool m_evaluation_paused = false;
    bool m_evaluation_available = false;
};
