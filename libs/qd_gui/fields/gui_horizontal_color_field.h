#pragma once
// A colour of one to four channels in one row: a preview swatch, then one
// cell per channel showing its value in the channel's colour. A left-button
// drag changes the pressed channel, a middle-button drag every colour
// channel, by 0.002 a pixel (down and right add), never below 0. Reports
// "EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CHANGING" while dragging and
// "..._VALUE_CHANGED" after, and calls the hooks for subclasses. A
// double-click opens a number edit over every cell, a right-click opens
// them with the edits' menu ("..._MENU_SHOW", "..._MENU_ITEM_SELECTED",
// "..._MENU_HIDE" follow it); a click on the swatch opens the
// application's colour dialog, which the field follows until it hides (a
// cancel raises "..._VALUE_CANCELLED"). Events are told apart by the
// Jenkins hash of their name, then the name itself.
//
// GUI thread only.

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_math/ruzuz_vec.h"

class GuiApp;
class GuiColorDialog;
class GuiNumberEdit;

class GuiHorizontalColorField : public GuiWidget {
public:
    enum Layout : int { LAYOUT_HORIZONTAL = 0, LAYOUT_VERTICAL = 1 };
    enum Flag : unsigned short { FLAG_CHANNEL_READ_ONLY = 1, FLAG_CHANNEL_SELECTED = 2 };

    static constexpr const char* s_event_value_changing = "EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CHANGING";
    static constexpr const char* s_event_value_changed = "EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CHANGED";
    static constexpr const char* s_event_value_cancelled = "EVT_ID_HORIZONTAL_COLOR_FIELD_VALUE_CANCELLED";
    static constexpr const char* s_event_redrawn = "EVT_ID_HORIZONTAL_COLOR_FIELD_REDRAWN";
    static constexpr const char* s_event_menu_show = "EVT_ID_HORIZONTAL_COLOR_FIELD_MENU_SHOW";
    static constexpr const char* s_event_menu_item_selected = "EVT_ID_HORIZONTAL_COLOR_FIELD_MENU_ITEM_SELECTED";
    static constexpr const char* s_event_menu_hide = "EVT_ID_HORIZONTAL_COLOR_FIELD_MENU_HIDE";

    GuiHorizontalColorField(GuiWidget& parent, int x, int y, Gui::ColorDepth depth);
    GuiHorizontalColorField(const GuiHorizontalColorField&) = delete;
    GuiHorizontalColorField& operator=(const GuiHorizontalColorField&) = delete;
    CORE_DECLARE_CLASS(GuiHorizontalColorField, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    // The dialog's title for this field; none here.
    virtual void set_color_dialog_title();
    virtual void set_read_only(const CoreBasicArray<bool>& channels);
    virtual void set_read_only(const bool& read_only);
    virtual void on_color_cancelled() {}
    virtual void on_color_changed() {}
    virtual void on_color_changing() {}

    void set_color_depth(const Gui::ColorDepth& depth);
    const Gui::ColorDepth& get_color_depth() const { return m_depth; }
    unsigned int get_channel_count() const { return m_channel_count; }
    const Layout& get_layout() const { return m_layout; }
    void set_layout(Layout layout);

    void set_color(double r, double g, double b, double a, bool respect_read_only);
    void set_color(const RUzuzVec3<double>& c, bool respect_read_only) { set_color(c.x, c.y, c.z, m_color[3], respect_read_only); }
    void set_color(const RUzuzVec4<double>& c, bool respect_read_only) { set_color(c.x, c.y, c.z, c.w, respect_read_only); }
    RUzuzVec3<double> get_rgb_color() const { return RUzuzVec3<double>(m_color[0], m_color[1], m_color[2]); }
    RUzuzVec4<double> get_rgba_color() const { return RUzuzVec4<double>(m_color[0], m_color[1], m_color[2], m_color[3]); }
    // 0 beyond the four components.
    double get_component(unsigned int index) const { return index < 4 ? m_color[index] : 0.0; }
    // One value a channel, in channel order.
    void get_components(CoreArray<double>& components) const;
    bool is_read_only() const { return m_read_only; }
    void set_l(double l, bool respect_read_only) { set_color(l, m_color[1], m_color[2], m_color[3], respect_read_only); }
    void set_a(double a, bool respect_read_only) { set_color(m_color[0], m_color[1], m_color[2], a, respect_read_only); }
    double get_l() const { return m_color[0]; }
    double get_a() const { return m_color[3]; }
    // Enables the channel's edit (a focus receiver) or disables and hides it.
    void set_channel_enabled(int channel, bool enable);

    // Per-channel calls answer false and change nothing beyond the channels.
    bool has_flag(Flag flag) const;
    bool has_flag(unsigned int channel, Flag flag) const;
    void set_flag(Flag flag, bool on);
    void set_flag(unsigned int channel, Flag flag, bool on);
    void toggle_flag(unsigned int channel, Flag flag);
    // The channel's cell (x, y, w, h); zero beyond the channels.
    RUzuzVec4<int> get_channel_rect(unsigned int channel) const;
    // Text editing: a number edit over every cell (a double-click opens them).
    void toggle_edition(bool edit, bool with_menu);
    // Whether the channel's edit is shown; any channel for 0xffffffff.
    bool is_editing(unsigned int channel) const;
    // The same for the edits' menu.
    bool is_popup_menu_shown(unsigned int channel) const;
    void open_color_dialog();
    GuiNumberEdit* get_channel_edit(unsigned int channel) const { return channel < m_channel_count ? m_edits[channel] : nullptr; }
    unsigned int get_channel_component(unsigned int channel) const { return channel < m_channel_count ? m_component[channel] : 0; }
    GuiColorScheme::Role get_channel_role(unsigned int channel) const
    {
        return channel < m_channel_count ? m_role[channel] : GuiColorScheme::ROLE_TEXT;
    }

protected:
    ~GuiHorizontalColorField() override;

private:
    void on_redraw(GuiApp& app, const CoreString& event, void* data);
    bool channel_read_only(unsigned int channel) const;
    static void on_application_mouse(GuiWidget& widget, const CoreString& event, void* data);
    void on_edit_event(GuiNumberEdit& edit, const EventInfo& info, void* data);
    void on_dialog_event(GuiColorDialog& dialog, const CoreString& event, void* data);
    // Writes the dialog's colour where the field and its channels allow.
    void take_dialog_color(const RUzuzVec4<double>& color);
    void replace_edits();
    void on_mouse_down();
    void on_mouse_drag();
    bool any_selected() const { return has_flag(FLAG_CHANNEL_SELECTED); }

    Layout m_layout = LAYOUT_HORIZONTAL;
    Gui::ColorDepth m_depth = static_cast<Gui::ColorDepth>(-1);
    double m_color[4] = {1.0, 1.0, 1.0, 1.0};
    unsigned int m_channel_count = 0;
    bool m_read_only = false;
    int m_rect[4][4] = {};
    unsigned short m_flags[4] = {};
    GuiColorScheme::Role m_role[4] = {};
    unsigned int m_component[4] = {};
    int m_press_x = 0, m_press_y = 0;
    GuiNumberEdit* m_edits[4] = {};  // children: destroyed with the field
    GuiWidget::Justify m_justify = JUSTIFY_CENTER;
    // The dialog last opened, for the clean-up of a field that goes first.
    GuiWidgetHandle m_dialog;
};
