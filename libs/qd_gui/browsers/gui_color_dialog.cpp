/*
 * Edits a colour through a palette, gradients, number fields, swatches and a small formula, and
 * keeps these views in step. m_current (A) is the colour being edited, m_previous (B) the one
 * before it, m_initial the one opened with, m_color the one handed out and m_result the formula's
 * outcome (C). An edit writes m_current in RGB or HSV, derives the other form, refreshes the
 * remaining views and raises s_event_color_changing. accept() and cancel() settle m_color and
 * m_value, then raise their event and hide. Swatches keep their true colour apart from display
 * bytes made by a converter that all dialogs share.
 */
#include "qd_gui/browsers/gui_color_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "qd_color/color_io.h"
#include "qd_color/color_io_converter.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_color_dialog_widgets.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_math/ruzuz_color.h"
#include "qd_math/ruzuz_float_rounding.h"
#include "qd_math/ruzuz_units.h"

CORE_IMPLEMENT_CLASS(GuiColorDialog, GuiWindow)

namespace {

constexpr int s_key_escape = 65307;

// The custom swatches at start, row by row (single-precision constants).
const float k_custom_colors[GuiColorDialog::s_custom_color_count][3] = {
    {1.f, 0.f, 0.f},       {0.65f, 0.09f, 0.09f}, {0.44f, 0.12f, 0.12f}, {0.3f, 0.11f, 0.11f},  {1.f, 1.f, 1.f},
    {1.f, 0.85f, 0.f},     {0.66f, 0.57f, 0.09f}, {0.44f, 0.39f, 0.12f}, {0.3f, 0.27f, 0.11f},  {0.8f, 0.8f, 0.8f},
    {0.3f, 1.f, 0.f},      {0.26f, 0.66f, 0.09f}, {0.22f, 0.44f, 0.12f}, {0.17f, 0.3f, 0.11f},  {0.64f, 0.64f, 0.64f},
    {0.f, 1.f, 0.56f},     {0.09f, 0.66f, 0.4f},  {0.12f, 0.44f, 0.29f}, {0.11f, 0.3f, 0.21f},  {0.48f, 0.48f, 0.48f},
    {0.f, 0.6f, 1.f},      {0.09f, 0.43f, 0.66f}, {0.12f, 0.31f, 0.44f}, {0.12f, 0.22f, 0.3f},  {0.32f, 0.32f, 0.32f},
    {0.25f, 0.f, 1.f},     {0.24f, 0.09f, 0.66f}, {0.2f, 0.12f, 0.44f},  {0.16f, 0.12f, 0.3f},  {0.16f, 0.16f, 0.16f},
    {1.f, 0.f, 0.9f},      {0.66f, 0.09f, 0.6f},  {0.44f, 0.12f, 0.4f},  {0.3f, 0.12f, 0.28f},  {0.f, 0.f, 0.f},
};

// In the order of Mode: on_mode_select casts the list index straight to it.
const char* const k_mode_labels[] = {"Hue", "Saturation", "Brightness", "Red", "Green", "Blue"};
// In the order of Formula, for the same reason as the mode labels.
const char* const k_formula_labels[] = {"A", "B", "A + B", "A - B", "B - A", "A * B", "A / B", "B / A", "(A + B) / 2",
                                        "1 - A"};
// The first entry of the colour space list; while it is selected the dialog follows the
// application's setting.
const char* const k_use_default = "Use Default";

// One converter for every dialog of the process, counted: the last dialog
// destroyed deletes it, so no dialog is left converting through a freed one.
std::unique_ptr<ColorIOConverter> s_converter;
int s_converter_users = 0;

// Caps bright values for display but lets negative ones through: 2.5 gives 1, -0.5 stays -0.5.
double min1(const double& x) { return std::min(x, 1.0); }

// A marker or cursor offset, truncated; colours far out of range (or NaN)
// would not fit an int, so the offset stops at a million pixels (0 for NaN).
int to_offset(const double& pixels)
{
    // Tested before the clamp, which would hand NaN on to the cast.
    if (std::isnan(pixels)) return 0;
    return int(std::clamp(pixels, -1.0e6, 1.0e6));
}

// NaN shows as 0: converting it to a byte is undefined.
unsigned char to_byte(const float& channel)
{
    // Truncates after clamping: 0.5 gives 127.5 and so 127, while 1.2 gives 306 and so 255.
    return std::isnan(channel) ? 0 : (unsigned char)(std::clamp(channel * 255.f, 0.f, 255.f));
}

// The order of m_fields, of the specs in init() and of the values in update_fields().
// on_field_validate also relies on H, S, V coming first, then R, G, B, then alpha.
enum Field : int { FIELD_H, FIELD_S, FIELD_V, FIELD_R, FIELD_G, FIELD_B, FIELD_A };

}  // namespace

const char* GuiColorDialog::get_mode_name(const Mode& mode)
{
    static const char* const names[] = {"MODE_HUE", "MODE_SATURATION", "MODE_BRIGHTNESS",
                                        "MODE_RED", "MODE_GREEN",      "MODE_BLUE"};
    // The range test precedes the lookup, so a value cast from a bad number gives the fallback
    // text and no read past the table.
    return mode >= MODE_HUE && mode <= MODE_BLUE ? names[mode] : "MODE_UNKNOWN";
}

const char* GuiColorDialog::get_formula_name(const Formula& formula)
{
    static const char* const names[] = {"FORMULA_A",       "FORMULA_B",       "FORMULA_A_ADD_B", "FORMULA_A_SUB_B",
                                        "FORMULA_B_SUB_A", "FORMULA_A_MUL_B", "FORMULA_A_DIV_B", "FORMULA_B_DIV_A",
                                        "FORMULA_MEAN_A_B", "FORMULA_INV_A"};
    return formula >= FORMULA_A && formula <= FORMULA_INV_A ? names[formula] : "FORMULA_UNKNOWN";
}

// x, y, z of hsv hold hue in degrees, saturation and value. This and its counterpart leave alpha
// alone; whoever writes one form calls the matching one to bring the other up to date.
void GuiColorDialog::Record::hsv_from_rgb()
{
    const double c[3] = {rgb.x, rgb.y, rgb.z};
    ruzuz_rgb_to_hsv(c, hsv.x, hsv.y, hsv.z);
}

void GuiColorDialog::Record::rgb_from_hsv()
{
    const double c[3] = {hsv.x, hsv.y, hsv.z};
    ruzuz_hsv_to_rgb(c, rgb.x, rgb.y, rgb.z);
}

// ---- Construction ---------------------------------------------------------------------------------------

GuiColorDialog::GuiColorDialog(GuiApp& app, int x, int y)
    : GuiWindow(app, x, y, 644, 326, "Color Picker"), m_custom_colors(s_custom_color_count)
{
    // init() writes the swatches by index, so m_custom_colors has to have its full size before
    // this call.
    init();
}

GuiColorDialog::GuiColorDialog(GuiWindow& parent, int x, int y)
    : GuiWindow(parent, x, y, 644, 326, "Color Picker"), m_custom_colors(s_custom_color_count)
{
    init();
}

GuiColorDialog::~GuiColorDialog()
{
    // The window's children are deleted in a later pass: until then they
    // must not reach this dialog, the palette's pending render least of all.
    get_application().remove_timer(&GuiColorPalette::on_render_timer, m_palette);
    m_palette->m_render_pending = false;
    m_palette->m_dialog = nullptr;
    m_gradient->m_dialog = nullptr;
    m_alpha_gradient->m_dialog = nullptr;
    m_background->m_dialog = nullptr;
    // Gives back the use counted in init().
    if (--s_converter_users == 0) s_converter.reset();
}

// Ask for the converter each time instead of keeping the reference:
// update_color_space_converter(), called from any dialog, replaces the object.
ColorIOConverter& GuiColorDialog::get_color_converter() const { return *s_converter; }

// Builds the dialog in a fixed order: the converter first, since swatches are converted as they
// are set, then the background that parents the controls, then the controls, and last the layout,
// which touches them all.
void GuiColorDialog::init()
{
    if (!s_converter) s_converter = std::make_unique<ColorIOConverter>();
    ++s_converter_users;
    m_color_space = get_application().get_color_picker_color_space_name(false);
    // The colour space list does not exist yet, so the converter is aimed at the application's
    // picker colour space.
    update_color_space_converter();

    m_mode = MODE_BRIGHTNESS;
    m_formula = FORMULA_A;
    m_depth = Gui::COLOR_DEPTH_RGB;
    m_selected_custom = 0;
    for (unsigned i = 0; i < s_custom_color_count; ++i)
        set_custom_color(i, RUzuzVec3<double>(k_custom_colors[i][0], k_custom_colors[i][1], k_custom_colors[i][2]));
    // -1 means undecided; accept() sets 0, and cancel() and Escape set 1.
    m_value = -1;
    set_resizable(false);

    m_background = new GuiColorBackground(*this, *this, 1, 1, get_width() - 2, get_height() - 2);
    m_palette = new GuiColorPalette(*this, *m_background);
    m_gradient = new GuiColorGradient(*this, *m_background, 290, 16);
    m_alpha_gradient = new GuiColorGradient(*this, *m_background, 338, 16);
    m_alpha_gradient->set_checkerboard(true);
    // This bar shows alpha as a grey ramp, and on_picker reads alpha back from it, so its values
    // are kept out of the colour space conversion.
    m_alpha_gradient->set_no_conversion(true);
    for (GuiWidget* picker : {static_cast<GuiWidget*>(m_palette), static_cast<GuiWidget*>(m_gradient),
                              static_cast<GuiWidget*>(m_alpha_gradient)}) {
        // A change saves the old colour as B before applying the new one; a drag only applies it.
        // The two gradients send the events under the palette's names.
        connect(*picker, GuiColorPalette::s_event_color_change, &GuiColorDialog::on_color_change, nullptr);
        connect(*picker, GuiColorPalette::s_event_color_drag, &GuiColorDialog::on_color_drag, nullptr);
    }

    m_label_a = new GuiLabel(*m_background, 0, 0, 10, 10, "A");
    m_label_b = new GuiLabel(*m_background, 0, 0, 10, 10, "B");
    m_label_c = new GuiLabel(*m_background, 0, 0, 10, 10, "C=");

    m_unit_list = new GuiListButton(*m_background, 0, 0, 122, 20);
    const CoreArray<CoreString> systems =
        RUzuzUnits::get_all_system_unit_names(get_application().get_units().get_unit_types(), "color");
    const CoreString& current_system = get_application().get_units().get_current_unit_system("color");
    for (unsigned i = 0; i < systems.get_count(); ++i) m_unit_list->add_item(systems[i], systems[i] == current_system);
    // With no unit systems the list gets a placeholder and is disabled, leaving nothing to choose.
    if (systems.get_count() == 0) {
        m_unit_list->add_item("No Units", true);
        m_unit_list->disable();
    }
    connect(*m_unit_list, GuiEvents::s_list_button_select, &GuiColorDialog::on_unit_select, nullptr);

    m_mode_list = new GuiListButton(*m_background, 0, 0, 122, 20);
    for (const char* label : k_mode_labels) m_mode_list->add_item(label);
    // Selected before the handler is connected, so building the list does not count as a choice by
    // the user.
    m_mode_list->set_selected_item_by_index(MODE_BRIGHTNESS);
    connect(*m_mode_list, GuiEvents::s_list_button_select, &GuiColorDialog::on_mode_select, nullptr);

    m_color_space_list = new GuiListButton(*m_background, 0, 0, 86, 20);
    m_color_space_list->set_tooltip("Color space");
    fill_color_space_button("");
    // Refills the list when the available colour spaces change while the dialog exists.
    connect(*ColorIO::get_instance(), ColorIO::s_event_lut_list_changed, &GuiColorDialog::on_color_space_list_change,
            nullptr);
    connect(*m_color_space_list, GuiEvents::s_list_button_select, &GuiColorDialog::on_color_space_select, nullptr);

    m_formula_list = new GuiListButton(*m_background, 0, 0, 86, 20);
    for (const char* label : k_formula_labels) m_formula_list->add_item(label);
    m_formula_list->set_selected_item_by_index(FORMULA_A);
    connect(*m_formula_list, GuiEvents::s_list_button_select, &GuiColorDialog::on_formula_select, nullptr);

    struct FieldSpec {
        const char* label;
        unsigned precision;
        double increment;
        bool ranged;
        double min, max, slider_min, slider_max;
        const char* unit_type;
        GuiWidget::Roundness roundness;
    };
    // S and V take their slider range and unit type from the format.
    const FieldSpec specs[7] = {
        {"H", 2, 0.5, true, 0.0, 360.0, 0.0, 360.0, "angle", ROUNDNESS_TOP},
        {"S", 3, 0.002, true, 0.0, 1.0, 0.0, 1.0, "", ROUNDNESS_NONE},
        {"B", 3, 0.002, false, 0.0, 0.0, 0.0, 999999999.0, "", ROUNDNESS_BOTTOM},
        {"R", 3, 0.002, false, 0.0, 0.0, 0.0, 1.0, "color", ROUNDNESS_TOP},
        {"G", 3, 0.002, false, 0.0, 0.0, 0.0, 1.0, "color", ROUNDNESS_NONE},
        {"B", 3, 0.002, false, 0.0, 0.0, 0.0, 1.0, "color", ROUNDNESS_NONE},
        {"A", 3, 0.002, false, 0.0, 0.0, 0.0, 1.0, "color", ROUNDNESS_BOTTOM},
    };
    for (int i = 0; i < 7; ++i) {
        const FieldSpec& s = specs[i];
        auto* field = new GuiNumberField(*m_background, 0, 0, 122, s.label);
        field->set_float_precision(s.precision);
        field->set_increment(s.increment);
        // Only H and S get hard limits. The other fields have just a slider range, so values above
        // 1 can be typed for brightness, R, G, B and alpha.
        if (s.ranged) {
            field->set_range(s.min, s.max);
            field->enable_range(true);
        }
        field->set_slider_range(s.slider_min, s.slider_max);
        field->set_unit_type(s.unit_type);
        field->set_roundness(s.roundness);
        // Both events reach one handler, so the colour follows the field while its value is still
        // changing.
        connect(*field, GuiNumberFieldEvents::s_value_changed, &GuiColorDialog::on_field_validate, nullptr);
        connect(*field, GuiNumberFieldEvents::s_value_changing, &GuiColorDialog::on_field_validate, nullptr);
        m_fields[i] = field;
    }

    const auto make_button = [&](const char* label, const int& w) {
        auto* button = new GuiPushButton(*m_background, 0, 0, w, 20, label);
        button->set_style(GuiPushButton::STYLE_ROUND);
        button->set_focus_receiver(true);
        // The buttons share on_button, which compares addresses and treats any button it does not
        // recognise as Ok.
        connect(*button, GuiEvents::s_push_button_click, &GuiColorDialog::on_button, nullptr);
        return button;
    };
    m_ok_button = make_button("Ok", 86);
    m_cancel_button = make_button("Cancel", 86);
    m_use_button = make_button("Use", 98);
    m_store_button = make_button("Store", 98);

    connect(get_application(), "EVT_ID_APPLICATION_COLOR_PICKER_COLOR_SPACE_NAME_CHANGED",
            &GuiColorDialog::on_color_picker_color_space_changed, nullptr);
    connect(get_application(), "EVT_ID_APPLICATION_COLOR_SPACE_NAME_CHANGED",
            &GuiColorDialog::on_color_picker_color_space_changed, nullptr);

    set_gradient_alpha();
    // Needs the controls above to exist, as it sizes and places them.
    update_show_and_position_components();
    on_color_space_change("");
}

bool GuiColorDialog::shows_alpha() const
{
    return m_depth == Gui::COLOR_DEPTH_RGBA || m_depth == Gui::COLOR_DEPTH_LA || m_depth == Gui::COLOR_DEPTH_A;
}

// Lays out the dialog from the column start b, which depends on whether alpha is shown. Call it
// after m_depth changes; it also resizes the window and its background.
void GuiColorDialog::update_show_and_position_components()
{
    m_palette->set_size(16, 16, 258, 258);
    m_gradient->set_size(290, 12, 32, 266);
    m_alpha_gradient->set_size(338, 12, 32, 266);
    const bool alpha = shows_alpha();
    const int gradient_right = m_gradient->get_x() + m_gradient->get_width();
    // The gradient ends at 290 + 32 = 322. Without alpha b is 322 + 23 = 345; with it, 322 + 32 +
    // 46 = 400.
    const int b = alpha ? gradient_right + m_alpha_gradient->get_width() + 46 : gradient_right + 23;
    if (alpha) {
        m_alpha_gradient->show();
        m_fields[FIELD_A]->show();
    } else {
        m_alpha_gradient->hide();
        m_fields[FIELD_A]->hide();
    }
    // The blue field closes the column when alpha is hidden, so it takes over the rounded bottom.
    m_fields[FIELD_B]->set_roundness(alpha ? ROUNDNESS_NONE : ROUNDNESS_BOTTOM);

    m_background->set_patch_x(b);
    int w = 0, h = 0;
    get_text_size("H", w, h);
    // Labels A and B both use the size measured for "H" and end exactly at b.
    m_label_a->set_size(b - w, 18, w, h);
    m_label_b->set_size(b - w, 88, w, h);

    m_unit_list->set_size(b, 114, 122, 20);
    m_mode_list->set_size(b, 137, 122, 20);
    // Within a group the step of 17 is one less than the height of 18, so neighbours share a
    // border line. The step of 25 from 197 to 222 separates HSV from RGB.
    const int field_y[7] = {163, 180, 197, 222, 239, 256, 273};
    for (int i = 0; i < 7; ++i) m_fields[i]->set_size(b, field_y[i], 122, 18);
    m_use_button->set_size(b + 128, 114, 98, 20);
    m_store_button->set_size(b + 128, 137, 98, 20);

    const int t = b + 140;
    m_ok_button->set_size(t, 16, 86, 20);
    m_cancel_button->set_size(t, 39, 86, 20);
    m_color_space_list->set_size(t, 62, 86, 20);
    m_formula_list->set_size(t, 85, 86, 20);
    int cw = 0, ch = 0;
    get_text_size("C=", cw, ch);
    m_label_c->set_size(t - cw, 89, cw, ch);

    // With alpha the right column starts at 400 + 140 = 540, so the width is 540 + 86 + 16 = 642;
    // without it, 587. The height comes from the alpha field even when that is hidden, 273 + 18 +
    // 20 = 311, so it does not vary.
    const int width = m_formula_list->get_x() + m_formula_list->get_width() + 16;
    const int height = m_fields[FIELD_A]->get_y() + m_fields[FIELD_A]->get_height() + 20;
    resize(get_x(), get_y(), width, height);
    m_background->set_size(1, 1, width - 2, height - 2);
    redraw();
}

// ---- Display --------------------------------------------------------------------------------------------

void GuiColorDialog::show(const Gui::ColorDepth& depth)
{
    // A second call while the dialog is up changes nothing, not even the depth.
    if (is_shown()) return;
    m_depth = depth;
    update_color_format();
    update_show_and_position_components();
    on_color_space_change("");
    m_value = -1;
    GuiWindow* top = get_application().get_top_window();
    // The dialog cannot be its own parent, so being on top itself counts as having no top window.
    if (top == this) top = nullptr;
    if (top && top != get_parent()) set_parent(top);
    // Over a modal window the dialog has to be modal as well, or the one below would keep the
    // input to itself.
    if (top && top->is_modal())
        show_modal();
    else
        GuiWindow::show();
    m_fields[FIELD_R]->set_focus();
    update_fields();
    // Selected last, after the fields have their values, so that the first typed digit replaces
    // the red value.
    m_fields[FIELD_R]->select_text();
}

void GuiColorDialog::hide()
{
    // Read before hiding, since is_shown() no longer tells afterwards. Hiding a dialog that is
    // already hidden raises no event.
    const bool shown = is_shown();
    GuiWindow::hide();
    if (shown) raise_event(GuiEvents::s_widget_hide);
}

void GuiColorDialog::set_dialog_title(const CoreString& name)
{
    CoreString title("Color Dialog : ");
    title += name;
    set_title(title);
}

void GuiColorDialog::draw(GuiDc& dc)
{
    GuiWindow::draw(dc);
    GuiWidgetDc& wdc = static_cast<GuiWidgetDc&>(dc);
    unsigned char fr = 0, fg = 0, fb = 0, sr = 0, sg = 0, sb = 0;
    get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(3), fr, fg, fb);
    get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(18), sr, sg, sb);
    const int x0 = m_store_button->get_x(), y0 = m_store_button->get_y() + m_store_button->get_height();
    for (int row = 0; row < 7; ++row)
        for (int column = 0; column < 5; ++column) {
            // Seven rows of five: row 2, column 3 is swatch 13, whose bytes start at 39. The bytes
            // are already converted for display, so drawing does no colour work.
            const unsigned index = unsigned(column + 5 * row);
            const int X = x0 - 1 + 20 * column, Y = y0 + 3 + 20 * row;
            const unsigned char* bytes = &m_custom_bytes[index * 3];
            wdc.draw_rectf(X + 2, Y + 2, 14, 14, bytes[0], bytes[1], bytes[2]);
            wdc.draw_round_frame(X + 1, Y + 1, 16, 16, fr, fg, fb);
            // The selected swatch gets a second frame of 18 pixels around its own frame of 16.
            if (index == m_selected_custom) wdc.draw_round_frame(X, Y, 18, 18, sr, sg, sb);
        }
}

int GuiColorDialog::process_event(const CoreString& event)
{
    // hide() announces the hide itself, once, whatever FLTK sends.
    if (event == GuiEvents::s_widget_hide) return 0;
    if (event == GuiEvents::s_key_down) {
        if (Gui::get_last_key_pressed() == s_key_escape) {
            // Escape returns to the colour opened with; the alpha stays as edited.
            m_color.rgb = m_initial.rgb;
            m_color.hsv = m_initial.hsv;
            // Set before hide(), so a listener to the hiding already sees the outcome. The cancel
            // event follows the hide here, whereas cancel() raises it first.
            m_value = 1;
            hide();
            raise_event(s_event_color_cancel);
        }
        return 1;
    }
    if (event == GuiEvents::s_mouse_down && m_store_button) {
        int x = 0, y = 0;
        Gui::get_absolute_mouse_coords(this, x, y);
        const int x0 = m_store_button->get_x(), y0 = m_store_button->get_y() + m_store_button->get_height() + 4;
        // These bounds match the frames made by draw(), which start at x0 and 4 pixels below the
        // Store button. Five columns span 4 * 20 + 16 = 96 and seven rows 6 * 20 + 16 = 136.
        if (x >= x0 && x <= x0 + 96 && y >= y0 && y <= y0 + 136) {
            // An offset of 45 gives column 2, which runs from 40 to 56, so it hits; an offset of
            // 38 gives column 1, which ends at 36, so it falls into the gap.
            const int column = (x - x0) / 20, row = (y - y0) / 20;
            // The 4-pixel gaps between swatches belong to the window.
            if (x <= x0 + 20 * column + 16 && y <= y0 + 20 * row + 16) {
                // A press picks the swatch's colour: selected only, it was
                // outlined while Ok kept the colour shown before.
                m_selected_custom = unsigned(column + 5 * row);
                // m_previous is left alone, so B still shows the colour it had.
                m_current.rgb = m_custom_colors[m_selected_custom];
                m_current.hsv_from_rgb();
                set_gradient();
                set_palette();
                update_fields();
                redraw();
                raise_event(s_event_color_changing);
                return 1;
            }
        }
    }
    return GuiWindow::process_event(event);
}

// ---- Setting the colour ---------------------------------------------------------------------------------

void GuiColorDialog::set_rgb_color(const double& r, const double& g, const double& b)
{
    // Sets all four records alike, so the given colour is also what cancel() returns to and what B
    // shows. Alpha is left as it was, and no event is raised.
    for (Record* record : {&m_current, &m_color, &m_previous, &m_initial}) {
        record->rgb = RUzuzVec3<double>(r, g, b);
        record->hsv_from_rgb();
    }
    update_fields();
    set_gradient();
    set_palette();
    redraw();
}

void GuiColorDialog::set_hsv_color(const double& h, const double& s, const double& v)
{
    // The HSV is stored as given and not derived back from RGB, which keeps what RGB cannot carry:
    // a grey with saturation 0 retains its hue.
    for (Record* record : {&m_current, &m_color, &m_previous, &m_initial}) record->hsv = RUzuzVec3<double>(h, s, v);
    for (Record* record : {&m_current, &m_previous, &m_initial}) record->rgb_from_hsv();
    m_color.rgb = m_current.rgb;
    update_fields();
    set_gradient();
    set_palette();
    redraw();
}

void GuiColorDialog::set_a_color(const double& a)
{
    // Alpha goes into the same four records as the colour setters, so cancel() returns to this
    // value.
    m_previous.alpha = m_current.alpha = m_color.alpha = m_initial.alpha = a;
    set_gradient_alpha();
    set_palette();
    redraw();
}

// Saves the colour shown so far as B, then applies the new one. Use this for the first step of a
// drag and the dragging variant for later steps, so that B keeps the colour from before the drag.
void GuiColorDialog::set_current_rgb_color(const double& r, const double& g, const double& b, const double& a)
{
    m_previous.rgb = m_current.rgb;
    m_previous.alpha = m_current.alpha;
    m_previous.hsv_from_rgb();
    set_current_rgb_color_dragging(r, g, b, a);
}

void GuiColorDialog::set_current_rgb_color_dragging(const double& r, const double& g, const double& b,
                                                    const double& a)
{
    // m_color is written along with m_current, so the handed-out colour follows without an Ok.
    // m_initial stays, and cancel() can still undo it.
    m_current.rgb = m_color.rgb = RUzuzVec3<double>(r, g, b);
    m_current.alpha = m_color.alpha = a;
    m_current.hsv_from_rgb();
    m_color.hsv = m_current.hsv;
    update_fields();
    set_gradient();
    set_gradient_alpha();
    set_palette();
    redraw();
}

void GuiColorDialog::set_custom_color(unsigned index, const RUzuzVec3<double>& rgb)
{
    // An index past the swatches would write beyond both arrays.
    if (index >= unsigned(s_custom_color_count)) return;
    m_custom_colors[index] =
        RUzuzVec3<double>(ruzuz_float_round_trip(rgb.x), ruzuz_float_round_trip(rgb.y), ruzuz_float_round_trip(rgb.z));
    // draw() reads only the bytes, so they have to be renewed whenever the colour is.
    update_swatch_bytes(index);
    redraw();
}

// Converts a copy, so the swatch keeps its true colour and Use gives back exactly what is stored.
// The caller guarantees that index is within the swatches.
void GuiColorDialog::update_swatch_bytes(const unsigned& index)
{
    const RUzuzVec3<double>& c = m_custom_colors[index];
    float pixel[4] = {float(c.x), float(c.y), float(c.z), 1.f};
    get_color_converter().convert_buffer(pixel, 1, 1, 4);
    for (int k = 0; k < 3; ++k) m_custom_bytes[index * 3 + k] = to_byte(pixel[k]);
}

void GuiColorDialog::revert_to_previous_color()
{
    // Swapping the whole records makes a second call undo the first, alpha included.
    std::swap(m_current, m_previous);
    on_update_fields();
}

// Makes C the edited colour and leaves B alone, so repeated use accumulates. With A + B, A 0.2 and
// B 0.1, the first call gives 0.3 and the next 0.4.
void GuiColorDialog::use_formula_result()
{
    m_current.rgb = m_result.rgb;
    m_current.alpha = m_result.alpha;
    m_current.hsv_from_rgb();
    on_update_fields();
}

// The fourth component is alpha. B is not updated, so the caller's edit replaces A only.
void GuiColorDialog::edit_current_color(const RUzuzVec4<double>& rgba)
{
    m_current.rgb = RUzuzVec3<double>(rgba.x, rgba.y, rgba.z);
    m_current.alpha = rgba.w;
    m_current.hsv_from_rgb();
    on_update_fields();
}

void GuiColorDialog::accept()
{
    // Colour and m_value are settled before the event, so its listeners read the final state, and
    // they run while the dialog is still shown.
    m_color = m_current;
    m_value = 0;
    raise_event(s_event_color_ok);
    hide();
}

void GuiColorDialog::cancel()
{
    // The whole record is restored, alpha included, unlike on Escape.
    m_color = m_initial;
    m_value = 1;
    raise_event(s_event_color_cancel);
    hide();
}

// ---- Fields, formula, gradients and palette -------------------------------------------------------------

void GuiColorDialog::update_color_format()
{
    const CoreString system = m_unit_list->get_selected_item_name();
    // Covers R, G, B and alpha; H keeps its angle unit.
    for (int i = FIELD_R; i <= FIELD_A; ++i) m_fields[i]->set_force_unit_system(system);
    const bool integer = system.get_lower_case() == "integer";
    for (int i : {int(FIELD_S), int(FIELD_V)}) {
        // Under the "integer" system S and V appear as percentages with sliders ending at 1;
        // otherwise they are plain numbers and the sliders are practically open-ended.
        m_fields[i]->set_slider_range(0.0, integer ? 1.0 : 9999999999.0);
        m_fields[i]->set_unit_type(integer ? "percentage" : "");
    }
    update_fields();
}

void GuiColorDialog::update_fields()
{
    const double values[7] = {m_current.hsv.x, m_current.hsv.y, m_current.hsv.z, m_current.rgb.x,
                              m_current.rgb.y, m_current.rgb.z, m_current.alpha};
    for (int i = 0; i < 7; ++i) m_fields[i]->set_value(values[i]);
    // C depends on A and B, so it is renewed wherever the fields are.
    update_formula_result();
}

// The common end of an edit that does not come from a picker. The pickers are muted while they
// receive the new state, because an event from them would come back through on_picker and write to
// the colour again.
void GuiColorDialog::on_update_fields()
{
    for (GuiWidget* picker : {static_cast<GuiWidget*>(m_palette), static_cast<GuiWidget*>(m_gradient),
                              static_cast<GuiWidget*>(m_alpha_gradient)})
        picker->set_mute(true);
    update_fields();
    set_gradient();
    set_gradient_alpha();
    set_palette();
    redraw();
    for (GuiWidget* picker : {static_cast<GuiWidget*>(m_palette), static_cast<GuiWidget*>(m_gradient),
                              static_cast<GuiWidget*>(m_alpha_gradient)})
        picker->set_mute(false);
    // Raised after unmuting, so one edit sends one event with all views already up to date.
    raise_event(s_event_color_changing);
}

// Works on R, G, B and alpha alike, with A the current and B the previous colour. Results are not
// clamped: 0.2 - 0.5 stays -0.3.
void GuiColorDialog::update_formula_result()
{
    const double a[4] = {m_current.rgb.x, m_current.rgb.y, m_current.rgb.z, m_current.alpha};
    const double b[4] = {m_previous.rgb.x, m_previous.rgb.y, m_previous.rgb.z, m_previous.alpha};
    double c[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        switch (m_formula) {
        case FORMULA_A: c[k] = a[k]; break;
        case FORMULA_B: c[k] = b[k]; break;
        case FORMULA_A_ADD_B: c[k] = a[k] + b[k]; break;
        case FORMULA_A_SUB_B: c[k] = a[k] - b[k]; break;
        case FORMULA_B_SUB_A: c[k] = b[k] - a[k]; break;
        case FORMULA_A_MUL_B: c[k] = a[k] * b[k]; break;
        // A zero divisor gives 10, a bright value that still shows.
        case FORMULA_A_DIV_B: c[k] = b[k] != 0.0 ? a[k] / b[k] : 10.0; break;
        case FORMULA_B_DIV_A: c[k] = a[k] != 0.0 ? b[k] / a[k] : 10.0; break;
        case FORMULA_MEAN_A_B: c[k] = (a[k] + b[k]) * 0.5; break;
        // Alpha is inverted too, so an opaque colour becomes fully transparent.
        case FORMULA_INV_A: c[k] = 1.0 - a[k]; break;
        default: c[k] = a[k]; break;
        }
    }
    m_result.rgb = RUzuzVec3<double>(c[0], c[1], c[2]);
    m_result.alpha = c[3];
    m_result.hsv_from_rgb();
}

// The bar varies the component of the mode from top to bottom and holds the other two at their
// current values. Hue is the exception: its bar runs at full saturation and brightness.
void GuiColorDialog::set_gradient()
{
    const double h = m_current.hsv.x, s = m_current.hsv.y, v = m_current.hsv.z;
    const double r = m_current.rgb.x, g = m_current.rgb.y, b = m_current.rgb.z;
    RUzuzVec3<double> top, bottom;
    bool rgb = false;
    double m = 0.0;
    switch (m_mode) {
    // The marker counts down from the top, 0 to 255: hue 90 gives 255 - 63.75 = 191.25, so 191.
    case MODE_HUE: top = {360, 1, 1}, bottom = {0, 1, 1}, m = 255 - h * 255 / 360; break;
    case MODE_SATURATION: top = {h, 1, min1(v)}, bottom = {h, 0, min1(v)}, m = 255 - s * 255; break;
    case MODE_BRIGHTNESS: {
        const double sc = std::clamp(s, 0.0, 1.0);
        // Brightness above 1 stops at the top: a value of 4 counts as 1 and puts the marker at 0.
        top = {h, sc, 1}, bottom = {h, sc, 0}, m = 255 - min1(v) * 255;
        break;
    }
    case MODE_RED: rgb = true, top = {1, min1(g), min1(b)}, bottom = {0, min1(g), min1(b)}, m = 255 - min1(r) * 255; break;
    case MODE_GREEN: rgb = true, top = {min1(r), 1, min1(b)}, bottom = {min1(r), 0, min1(b)}, m = 255 - min1(g) * 255; break;
    case MODE_BLUE: rgb = true, top = {min1(r), min1(g), 1}, bottom = {min1(r), min1(g), 0}, m = 255 - min1(b) * 255; break;
    default: return;
    }
    // The flag tells the bar whether the two end colours are RGB or HSV, which decides what it
    // blends between them.
    m_gradient->set_colors(RUzuzVec4<double>(top.x, top.y, top.z, 1), RUzuzVec4<double>(bottom.x, bottom.y, bottom.z, 1),
                           rgb);
    m_gradient->set_marker(to_offset(m));
}

void GuiColorDialog::set_gradient_alpha()
{
    // From 1 to 0 in RGB, so a position's red component is its alpha; on_picker relies on that.
    m_alpha_gradient->set_colors(RUzuzVec4<double>(1, 1, 1, 1), RUzuzVec4<double>(0, 0, 0, 0.5), true);
    // Alpha 0.25 gives 255 - 63.75 = 191.25, so 191.
    m_alpha_gradient->set_marker(to_offset(255 - m_current.alpha * 255));
}

// The square spans the two components the mode does not fix. Corners go clockwise from the top
// left, cx grows to the right and cy downwards, so larger values lie higher up.
void GuiColorDialog::set_palette()
{
    const double h = m_current.hsv.x, s = m_current.hsv.y, v = m_current.hsv.z;
    const double r = m_current.rgb.x, g = m_current.rgb.y, b = m_current.rgb.z;
    using V = RUzuzVec3<double>;
    V tl, tr, br, bl;
    bool rgb = false;
    double cx = 0, cy = 0;
    switch (m_mode) {
    case MODE_HUE: tl = {h, 0, 1}, tr = {h, 1, 1}, br = {h, 1, 0}, bl = {h, 0, 0}, cx = s * 255, cy = 255 - min1(v) * 255; break;
    case MODE_SATURATION: {
        // Only negative saturation is cut off here, not values above 1.
        const double sp = std::max(s, 0.0);
        tl = {0, sp, 1}, tr = {360, sp, 1}, br = {360, sp, 0}, bl = {0, sp, 0};
        cx = h * 255 / 360, cy = 255 - min1(v) * 255;
        break;
    }
    case MODE_BRIGHTNESS:
        // Hue runs across and saturation upwards: the top edge is fully saturated, the bottom edge
        // grey.
        tl = {0, 1, min1(v)}, tr = {360, 1, min1(v)}, br = {360, 0, min1(v)}, bl = {0, 0, min1(v)};
        cx = h * 255 / 360, cy = 255 - min1(s) * 255;
        break;
    case MODE_RED:
        rgb = true, tl = {min1(r), 1, 0}, tr = {min1(r), 1, 1}, br = {min1(r), 0, 1}, bl = {min1(r), 0, 0};
        // For red mode with green 0.5 and blue 1, cx is 255 and cy is 255 - 127.5, truncated to
        // 127.
        cx = min1(b) * 255, cy = 255 - min1(g) * 255;
        break;
    case MODE_GREEN:
        rgb = true, tl = {1, min1(g), 0}, tr = {1, min1(g), 1}, br = {0, min1(g), 1}, bl = {0, min1(g), 0};
        cx = min1(b) * 255, cy = 255 - min1(r) * 255;
        break;
    case MODE_BLUE:
        rgb = true, tl = {0, 1, min1(b)}, tr = {1, 1, min1(b)}, br = {1, 0, min1(b)}, bl = {0, 0, min1(b)};
        cx = min1(r) * 255, cy = 255 - min1(g) * 255;
        break;
    default: return;
    }
    m_palette->set_corners(tl, tr, br, bl, rgb, to_offset(cx), to_offset(cy));
}

// ---- Colour spaces --------------------------------------------------------------------------------------

void GuiColorDialog::fill_color_space_button(const CoreString& name)
{
    const CoreBasicArray<CoreString>& names = ColorIO::get_color_space_names();
    m_color_space_list->remove_all();
    // Without names the list stays empty, and colour space and converter remain as they were.
    if (names.get_count() == 0) return;
    // Takes index 0, so the name at i sits at i + 1. It starts out selected and stays so if no
    // entry equals the given name.
    m_color_space_list->add_item(k_use_default, true, nullptr, reinterpret_cast<void*>(intptr_t(-1)));
    for (unsigned i = 0; i < names.get_count(); ++i)
        m_color_space_list->add_item(names[i], names[i] == name, nullptr, reinterpret_cast<void*>(intptr_t(i)));
    if (m_color_space_list->get_selected_item_index() == 0)
        m_color_space = get_application().get_color_picker_color_space_name(false);
    else
        m_color_space = m_color_space_list->get_selected_item_name();
    update_color_space_converter();
}

void GuiColorDialog::update_color_space_converter()
{
    // A name chosen in the list wins over m_color_space. An index of 0 or below means there is no
    // such choice.
    CoreString target = m_color_space;
    if (m_color_space_list && m_color_space_list->get_selected_item_index() > 0)
        target = m_color_space_list->get_selected_item_name();
    // A converter keeps the colour configuration it was made under: a fresh
    // one follows a configuration loaded since.
    s_converter = std::make_unique<ColorIOConverter>();
    s_converter->configure(ColorIO::get_default_color_space_name(), target);
}

void GuiColorDialog::on_color_space_change(const CoreString&)
{
    // An empty list leaves the colour space and the converter as they were.
    if (m_color_space_list->get_item_count() > 0) {
        if (m_color_space_list->get_selected_item_index() <= 0)
            m_color_space = get_application().get_color_picker_color_space_name(false);
        else
            m_color_space = m_color_space_list->get_selected_item_name();
        update_color_space_converter();
    }
    // The bytes were made by the former converter, so each swatch is converted again from its
    // stored colour.
    for (unsigned i = 0; i < s_custom_color_count; ++i) update_swatch_bytes(i);
    set_gradient();
    set_gradient_alpha();
    set_palette();
    redraw();
}

void GuiColorDialog::on_color_space_list_change(ColorIO&, const CoreString&, void*)
{
    // Read before the refill, which empties the list and loses the selection. A chosen space that
    // is gone from the new list ends up at the default entry.
    const bool use_default = m_color_space_list->get_selected_item_index() <= 0;
    fill_color_space_button(use_default ? CoreString() : m_color_space);
    redraw();
}

void GuiColorDialog::on_color_picker_color_space_changed(GuiApp& app, const CoreString&, void*)
{
    // Only a dialog that follows the application reacts here; a space picked in the list is kept.
    if (m_color_space_list->get_item_count() > 0 && m_color_space_list->get_selected_item_index() <= 0) {
        m_color_space = app.get_color_picker_color_space_name(false);
        update_color_space_converter();
        const bool convert = m_color_space != ColorIO::get_role_color_space(0);
        for (unsigned i = 0; i < s_custom_color_count; ++i) {
            const RUzuzVec3<double>& c = m_custom_colors[i];
            RUzuzVec4<float> pixel(float(c.x), float(c.y), float(c.z), 0.f);
            // The swatches go through the application's own conversion here, not the dialog's
            // converter. Without it their stored values go to bytes as they are.
            if (convert) app.convert_linear_to_default(pixel);
            m_custom_bytes[i * 3] = to_byte(pixel.x);
            m_custom_bytes[i * 3 + 1] = to_byte(pixel.y);
            m_custom_bytes[i * 3 + 2] = to_byte(pixel.z);
        }
    }
    set_gradient();
    set_palette();
    redraw();
}

// ---- The user's side ------------------------------------------------------------------------------------

void GuiColorDialog::on_color_change(GuiWidget& sender, const CoreString&, void*)
{
    // Has to come before on_picker, which overwrites m_current. A drag skips this step, so B holds
    // still during it.
    m_previous = m_current;
    on_picker(sender);
}

void GuiColorDialog::on_color_drag(GuiWidget& sender, const CoreString&, void*) { on_picker(sender); }

// Takes the colour from the picker that sent the event and refreshes the other one. The sender
// itself is not set again, as it already shows its own position.
void GuiColorDialog::on_picker(GuiWidget& sender)
{
    if (&sender == m_palette) {
        m_current.rgb = m_palette->get_rgb();
        m_current.hsv = m_palette->get_hsv();
        set_gradient();
    } else if (&sender == m_gradient) {
        if (m_mode == MODE_HUE) {
            // The hue bar's colours are all fully saturated and bright, so only the hue is taken;
            // copying the whole colour would lose the current saturation and brightness.
            m_current.hsv.x = m_gradient->get_hsv().x;
            m_current.rgb_from_hsv();
        } else {
            m_current.rgb = m_gradient->get_rgb();
            m_current.hsv = m_gradient->get_hsv();
        }
        set_palette();
    } else if (&sender == m_alpha_gradient) {
        // The alpha bar is a grey ramp from 1 to 0, so its red component is the alpha.
        m_current.alpha = m_alpha_gradient->get_rgb().x;
    }
    update_fields();
    raise_event(s_event_color_changing);
    redraw();
}

void GuiColorDialog::on_field_validate(GuiNumberField& field, const CoreString&, void*)
{
    // The position in m_fields is the Field value, so it tells which component was edited.
    const auto at = std::find(m_fields.begin(), m_fields.end(), &field);
    if (at == m_fields.end()) return;
    const int index = int(at - m_fields.begin());
    const double value = field.get_value();
    switch (index) {
    case FIELD_H: m_current.hsv.x = value; break;
    case FIELD_S: m_current.hsv.y = value; break;
    case FIELD_V: m_current.hsv.z = value; break;
    case FIELD_R: m_current.rgb.x = value; break;
    case FIELD_G: m_current.rgb.y = value; break;
    case FIELD_B: m_current.rgb.z = value; break;
    default: m_current.alpha = value; break;
    }
    // The edited triple leads and the other follows: H 120, S 1, V 0.5 gives RGB 0, 0.5, 0. Alpha
    // belongs to neither, so it needs no conversion.
    if (index <= FIELD_V) m_current.rgb_from_hsv();
    else if (index <= FIELD_B) m_current.hsv_from_rgb();
    on_update_fields();
}

void GuiColorDialog::on_unit_select(GuiListButton&, const CoreString&, void*) { update_color_format(); }

void GuiColorDialog::on_mode_select(GuiListButton& list, const CoreString&, void*)
{
    const int index = list.get_selected_item_index();
    // Rejects a missing selection, which would be no valid Mode, and skips the redraw when the
    // mode stays the same.
    if (index < MODE_HUE || index > MODE_BLUE || index == m_mode) return;
    m_mode = Mode(index);
    set_gradient();
    set_palette();
    redraw();
}

void GuiColorDialog::on_color_space_select(GuiListButton&, const CoreString&, void*) { on_color_space_change(""); }

void GuiColorDialog::on_formula_select(GuiListButton& list, const CoreString&, void*)
{
    const int index = list.get_selected_item_index();
    if (index < FORMULA_A || index > FORMULA_INV_A || index == m_formula) return;
    m_formula = Formula(index);
    // Only C changes; the edited colour stays until use_formula_result() takes C over.
    update_formula_result();
    redraw();
}

void GuiColorDialog::on_button(GuiPushButton& button, const CoreString&, void*)
{
    if (&button == m_use_button) {
        // The same effect as pressing the swatch itself; alpha and B are kept.
        m_current.rgb = m_custom_colors[m_selected_custom];
        m_current.hsv_from_rgb();
        set_gradient();
        set_palette();
        update_fields();
        redraw();
        raise_event(s_event_color_changing);
    } else if (&button == m_store_button) {
        // Overwrites the selected swatch with A. The edited colour does not change, so no event is
        // raised.
        set_custom_color(m_selected_custom, m_current.rgb);
    } else if (&button == m_cancel_button) {
        cancel();
    } else {
        accept();
    }
}
