#pragma once
// The application's single colour dialog window (GuiApp::get_color_dialog).
// The user edits one colour (A) as hue, saturation and brightness or red,
// green and blue, with an optional alpha, on a palette, two gradients and
// seven number fields; B keeps the colour before the last click or set, a
// small calculator combines A and B into C, and 35 custom swatches store
// colours. Values stay in the default colour space; what is drawn goes
// through one converter into the dialog's display colour space.
//
// A field that opens it gives it a colour, a title and itself as listener,
// connects to its events and shows it for a colour depth; while the user
// edits, "EVT_ID_COLOR_DIALOG_COLOR_CHANGING" follows the live colour;
// "EVT_ID_COLOR_DIALOG_COLOR_OK" accepts it (it becomes the dialog's colour)
// and "EVT_ID_COLOR_DIALOG_COLOR_CANCEL" returns to the colour the dialog was
// opened with; the dialog then hides, raising "EVT_ID_WIDGET_HIDE" once.
// Setters raise nothing.
//
// GUI thread only.

#include <array>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_window.h"
#include "qd_math/ruzuz_vec.h"

class ColorIO;
class ColorIOConverter;
class EventObject;
class GuiColorBackground;
class GuiColorGradient;
class GuiColorPalette;
class GuiLabel;
class GuiListButton;
class GuiNumberField;
class GuiPushButton;

class GuiColorDialog : public GuiWindow {
public:
    static constexpr const char* s_event_color_changing = "EVT_ID_COLOR_DIALOG_COLOR_CHANGING";
    static constexpr const char* s_event_color_ok = "EVT_ID_COLOR_DIALOG_COLOR_OK";
    static constexpr const char* s_event_color_cancel = "EVT_ID_COLOR_DIALOG_COLOR_CANCEL";
    static constexpr int s_custom_color_count = 35;

    // What the main gradient shows and the palette spans.
    enum Mode : int { MODE_HUE = 0, MODE_SATURATION = 1, MODE_BRIGHTNESS = 2, MODE_RED = 3, MODE_GREEN = 4, MODE_BLUE = 5 };
    // How C is made of A and B.
    enum Formula : int {
        FORMULA_A = 0, FORMULA_B = 1, FORMULA_A_ADD_B = 2, FORMULA_A_SUB_B = 3, FORMULA_B_SUB_A = 4,
        FORMULA_A_MUL_B = 5, FORMULA_A_DIV_B = 6, FORMULA_B_DIV_A = 7, FORMULA_MEAN_A_B = 8, FORMULA_INV_A = 9
    };
    // "MODE_UNKNOWN" and "FORMULA_UNKNOWN" for other values.
    static const char* get_mode_name(const Mode& mode);
    static const char* get_formula_name(const Formula& formula);

    GuiColorDialog(GuiApp& app, int x, int y);
    GuiColorDialog(GuiWindow& parent, int x, int y);
    GuiColorDialog(const GuiColorDialog&) = delete;
    GuiColorDialog& operator=(const GuiColorDialog&) = delete;
    CORE_DECLARE_CLASS(GuiColorDialog, GuiWindow)

    // Raises "EVT_ID_WIDGET_HIDE" once when it was shown.
    void hide() override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    // Nothing while shown; else over the application's top window, modal
    // when that window is.
    void show(const Gui::ColorDepth& depth);
    using GuiWindow::show;
    // "Color Dialog : " and the name.
    void set_dialog_title(const CoreString& name);

    // The dialog's colour, its live colour, the previous one and the colour
    // a cancel returns to, all at once; the alpha is left alone.
    void set_rgb_color(const double& r, const double& g, const double& b);
    void set_hsv_color(const double& h, const double& s, const double& v);
    void set_a_color(const double& a);
    const RUzuzVec3<double>& get_rgb_color() const { return m_color.rgb; }
    const RUzuzVec3<double>& get_hsv_color() const { return m_color.hsv; }
    const double& get_a_color() const { return m_color.alpha; }
    RUzuzVec4<double> get_rgba_color() { return m_color.rgba(); }
    const RUzuzVec3<double>& get_current_rgb_color() const { return m_current.rgb; }
    const RUzuzVec3<double>& get_current_hsv_color() const { return m_current.hsv; }
    const double& get_current_a_color() const { return m_current.alpha; }
    RUzuzVec4<double> get_current_rgba_color() { return m_current.rgba(); }
    // The live colour and the dialog's colour; the live one before becomes
    // the previous colour. A cancel still returns to the last full set.
    void set_current_rgb_color(const double& r, const double& g, const double& b, const double& a);
    // The same while a caller drags: the previous colour stays.
    void set_current_rgb_color_dragging(const double& r, const double& g, const double& b, const double& a);
    // Kept at single precision; an index of 35 or more changes nothing.
    void set_custom_color(unsigned index, const RUzuzVec3<double>& rgb);
    const CoreArray<RUzuzVec3<double>>& get_custom_colors() const { return m_custom_colors; }
    // Swaps the live and previous colours, as a user's change.
    void revert_to_previous_color();

    const Mode& get_mode() const { return m_mode; }
    const Formula& get_formula() const { return m_formula; }
    // The display colour space when the list says "Use Default".
    const CoreString& get_color_space() const { return m_color_space; }
    // Shared by every dialog; what is drawn passes through it.
    ColorIOConverter& get_color_converter() const;

    const Gui::ColorDepth& get_color_depth() const { return m_depth; }
    void set_listener(EventObject* listener) { m_listener = listener; }
    EventObject* get_listener() const { return m_listener; }
    // -1 while open, 0 after OK, 1 after a cancel.
    int get_value() const { return m_value; }
    int on_modal_loop() override { return m_value; }

protected:
    ~GuiColorDialog() override;

private:
    friend class GuiColorDialogTestAccess;
    friend class GuiColorBackground;

    // A colour with its RGB and HSV in agreement.
    struct Record {
        RUzuzVec3<double> rgb;
        RUzuzVec3<double> hsv;
        double alpha = 1.0;
        RUzuzVec4<double> rgba() const { return RUzuzVec4<double>(rgb.x, rgb.y, rgb.z, alpha); }
        void hsv_from_rgb();
        void rgb_from_hsv();
    };

    void init();
    void update_show_and_position_components();
    void update_color_format();
    void update_fields();
    void on_update_fields();
    void update_formula_result();
    void set_gradient();
    void set_gradient_alpha();
    void set_palette();
    void fill_color_space_button(const CoreString& name);
    void update_color_space_converter();
    void on_color_space_change(const CoreString& name);
    void update_swatch_bytes(const unsigned& index);
    bool shows_alpha() const;
    // The C patch clicked: A takes C's colour and alpha.
    void use_formula_result();
    // What the user's edits, OK and Cancel do.
    void edit_current_color(const RUzuzVec4<double>& rgba);
    void accept();
    void cancel();

    void on_color_change(GuiWidget& sender, const CoreString& event, void* data);
    void on_color_drag(GuiWidget& sender, const CoreString& event, void* data);
    void on_picker(GuiWidget& sender);
    void on_field_validate(GuiNumberField& field, const CoreString& event, void* data);
    void on_unit_select(GuiListButton& list, const CoreString& event, void* data);
    void on_mode_select(GuiListButton& list, const CoreString& event, void* data);
    void on_color_space_select(GuiListButton& list, const CoreString& event, void* data);
    void on_formula_select(GuiListButton& list, const CoreString& event, void* data);
    void on_button(GuiPushButton& button, const CoreString& event, void* data);
    void on_color_space_list_change(ColorIO& color_io, const CoreString& event, void* data);
    void on_color_picker_color_space_changed(GuiApp& app, const CoreString& event, void* data);

    Record m_color;
    Record m_current;
    Record m_previous;
    Record m_result;
    Record m_initial;
    Mode m_mode = MODE_BRIGHTNESS;
    Formula m_formula = FORMULA_A;
    Gui::ColorDepth m_depth = Gui::COLOR_DEPTH_RGB;
    CoreString m_color_space;
    CoreArray<RUzuzVec3<double>> m_custom_colors;
    std::array<unsigned char, s_custom_color_count * 3> m_custom_bytes{};
    unsigned m_selected_custom = 0;
    EventObject* m_listener = nullptr;
    int m_value = -1;

    // Children of the window's tree, which deletes them.
    GuiColorBackground* m_background = nullptr;
    GuiColorPalette* m_palette = nullptr;
    GuiColorGradient* m_gradient = nullptr;
    GuiColorGradient* m_alpha_gradient = nullptr;
    GuiLabel* m_label_a = nullptr;
    GuiLabel* m_label_b = nullptr;
    GuiLabel* m_label_c = nullptr;
    GuiListButton* m_unit_list = nullptr;
    GuiListButton* m_mode_list = nullptr;
    GuiListButton* m_color_space_list = nullptr;
    GuiListButton* m_formula_list = nullptr;
    // H, S, V, R, G, B, A.
    std::array<GuiNumberField*, 7> m_fields{};
    GuiPushButton* m_use_button = nullptr;
    GuiPushButton* m_store_button = nullptr;
    GuiPushButton* m_ok_button = nullptr;
    GuiPushButton* m_cancel_button = nullptr;
};
