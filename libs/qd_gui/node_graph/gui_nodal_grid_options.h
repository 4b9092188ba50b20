#pragma once
// The "Grid Options" window of a node graph: grid snapping, grid display
// and grid size, applied to the graph at once. The graph makes it on first
// use and keeps it; Ok and Cancel hide it (Cancel restores the values of
// the time it was shown).

#include "qd_gui/core/gui_widget.h"
#include "qd_gui/core/gui_window.h"

class GuiCheckbox;
class GuiCheckButton;
class GuiNodal;
class GuiNumberField;
class GuiPushButton;

class GridOptions : public GuiWindow {
public:
    GridOptions(GuiWindow& parent, const int& x, const int& y, const int& width, const int& height, GuiNodal* graph);
    GridOptions(const GridOptions&) = delete;
    GridOptions& operator=(const GridOptions&) = delete;
    CORE_DECLARE_CLASS(GridOptions, GuiWindow)

    // Takes the graph's current values, then the window's modal run (which returns at once).
    void show_modal() override;

    GuiCheckbox& get_display_checkbox() const { return *m_display_checkbox; }
    GuiCheckbox& get_enable_checkbox() const { return *m_enable_checkbox; }
    GuiNumberField& get_size_field() const { return *m_size_field; }
    GuiPushButton& get_ok_button() const { return *m_ok; }
    GuiPushButton& get_cancel_button() const { return *m_cancel; }
    // The check button that follows grid snapping when the window closes (null: none).
    void set_menu_button(GuiCheckButton* button);
    GuiCheckButton* get_menu_button() const;

protected:
    ~GridOptions() override = default;

private:
    void on_enable(GuiWidget& sender, const CoreString& event, void* data);
    void on_display(GuiWidget& sender, const CoreString& event, void* data);
    void on_size(GuiWidget& sender, const CoreString& event, void* data);
    void on_ok(GuiWidget& sender, const CoreString& event, void* data);
    void on_cancel(GuiWidget& sender, const CoreString& event, void* data);
    void update_menu_button();

    GuiNodal* m_graph;
    GuiCheckbox* m_display_checkbox = nullptr;  // children of the window's tree
    GuiCheckbox* m_enable_checkbox = nullptr;
    GuiNumberField* m_size_field = nullptr;
    GuiPushButton* m_ok = nullptr;
    GuiPushButton* m_cancel = nullptr;
    GuiWidgetHandle m_menu_button;  // reads null once the button went
    bool m_saved_snap = false;
    bool m_saved_display = true;
    int m_saved_size = 40;
};
