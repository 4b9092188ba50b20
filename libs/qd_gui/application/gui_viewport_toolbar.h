#pragma once
// The toolbar of a leaf viewport: on the left the selection-lock and the
// sticky-selection sync buttons and the tab bar (one tab per tab record of
// the viewport, in the same order), on the right the buttons that close the
// leaf, maximise or restore it and split it. The buttons drive the viewport
// (connect_buttons); the tab bar's changes select and close its tabs.

#include "qd_base/core_string.h"
#include "qd_gui/core/gui_tab_widget.h"
#include "qd_gui/toolbars/gui_toolbar.h"

class GuiCheckButton;
class GuiPushButton;
class GuiViewport;
class GuiViewportToolbar;

class GuiViewportTabWidget : public GuiTabWidget {
public:
    GuiViewportTabWidget(GuiViewportToolbar& toolbar, const int& x, const int& y, const int& w, const int& h);

    // Moves the viewport's record with the tab and follows the selected tab.
    unsigned int move_tab(const unsigned int& from, const unsigned int& to, bool refresh) override;
    GuiWidget* get_tab_controled_widget(const unsigned int& index) const override;
    GuiViewportToolbar& get_toolbar() const { return m_toolbar; }

protected:
    ~GuiViewportTabWidget() override = default;

private:
    GuiViewportToolbar& m_toolbar;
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

    GuiViewport& get_viewport() const { return *m_viewport; }
    GuiViewportTabWidget* get_tab_bar() const { return m_tab_bar; }
    GuiCheckButton* get_lock_button() const { return m_lock_button; }
    GuiPushButton* get_sync_button() const { return m_sync_button; }
    GuiPushButton* get_close_button() const { return m_close_button; }
    GuiPushButton* get_maximize_button() const { return m_maximize_button; }
    GuiPushButton* get_split_horizontal_button() const { return m_split_horizontal_button; }
    GuiPushButton* get_split_vertical_button() const { return m_split_vertical_button; }
    GuiPushButton* get_split_quad_button() const { return m_split_quad_button; }

protected:
    ~GuiViewportToolbar() override = default;

private:
    void on_widget_closed_tab(GuiTabWidget& tabs, const CoreString& event, void* data);
    void on_tab_change(GuiTabWidget& tabs, const CoreString& event, void* data);
    void on_close_tab_button(GuiTabWidget& tabs, const CoreString& event, void* data);

    GuiViewport* m_viewport = nullptr;
    GuiPushButton* m_split_horizontal_button = nullptr;
    GuiPushButton* m_split_vertical_button = nullptr;
    GuiPushButton* m_split_quad_button = nullptr;
    GuiPushButton* m_maximize_button = nullptr;
    GuiPushButton* m_close_button = nullptr;
    GuiViewportTabWidget* m_tab_bar = nullptr;
    GuiCheckButton* m_lock_button = nullptr;
    GuiPushButton* m_sync_button = nullptr;
};
