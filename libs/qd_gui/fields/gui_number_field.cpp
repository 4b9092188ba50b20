/*
 * Combines a drag handle, a number edit and a slider made on demand into one widget whose value is
 * held by the edit. Typed commits arrive through validate, slider moves through the two slider
 * handlers and handle drags through process_event; these paths run an on_value hook first and then
 * raise the field's event, so the slider agrees with the edit before listeners run. While
 * m_dragging is set, set_value and the slider handlers leave the edit alone, and m_slider_guard
 * keeps slider updates from feeding back into themselves. Slider and drag values are cut to
 * multiples of step(). The drag state is static, so a press on one field overwrites that of
 * another.
 */
#include "qd_gui/fields/gui_number_field.h"

#include <FL/Enumerations.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "qd_application/app_units.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/core/gui_slider.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/fields/private/gui_field_clip.h"
#include "qd_math/ruzuz_units.h"

CORE_IMPLEMENT_CLASS(GuiNumberField, GuiWidget)

namespace {

// The comma expression calls class_info() while this unit's statics are initialised, so the class
// information is requested before a field is built.
const bool s_classes_made = (GuiNumberField::class_info(), true);

namespace E = GuiEvents;
namespace F = GuiNumberFieldEvents;
typedef GuiColorScheme C;

// Width of the handle strip in pixels; the edit starts this far right of x, and the hover test and
// layout use the same number.
constexpr int s_handle = 18;

// A plus sign, an exponent letter and a comma are not accepted, so they end a number: "1e5" is
// read as the number "1" followed by "e5".
bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// The leading run of digits, '-' and '.'.
unsigned numeric_run(const CoreString& text)
{
    // The length test comes first, so an empty text gives 0 without reading a character. "-12.5
    // cm" gives 5.
    unsigned n = 0;
    while (n < text.get_length() && is_number_char(text.get_data()[n])) ++n;
    return n;
}

} // namespace

// Screen position the next drag distance is measured from: fixed for a mouse, moved along with the
// pointer for other devices.
int GuiNumberField::s_origin_x = 0;
int GuiNumberField::s_origin_y = 0;
// Value at the press. Escape puts it back, and the release compares with it to decide whether
// anything changed.
double GuiNumberField::s_start_value = 0.0;
// Value after the latest drag step, kept so that a step that leaves the edit's value as it was
// raises no event.
double GuiNumberField::s_last_value = 0.0;

// The label is measured first because it is placed to end 4 pixels before x, outside the field's
// own rectangle. The children have their active constraints switched off, since
// update_size_and_position_components computes their places.
GuiNumberField::GuiNumberField(GuiWidget& parent, int x, int y, int w, CoreString label)
    : GuiWidget(parent, x, y, w, 18)
{
    set_focus_receiver(true);
    int tw = 0, th = 0;
    get_text_size(label, tw, th);
    m_label = new GuiLabel(*this, x - tw - 4, y + 1, tw, 16, label);
    m_label->set_active_constraints(false);
    m_edit = new GuiNumberEdit(*this, x + s_handle, y, w - s_handle, 17, "");
    m_edit->set_active_constraints(false);
    m_edit->set_draw_decoration(false);
    m_edit->set_style(GuiLineEdit::STYLE_FLAT);
    m_edit->set_disable_characters_group(true);
    // The three edit events share one handler, which tells them apart by name; any name other than
    // validate and changed counts as unchanged there.
    connect(*m_edit, E::s_line_edit_changed, &GuiNumberField::validate, nullptr);
    connect(*m_edit, GuiNumberEdit::s_event_unchanged, &GuiNumberField::validate, nullptr);
    connect(*m_edit, E::s_line_edit_validate, &GuiNumberField::validate, nullptr);
    connect(*m_edit, E::s_widget_focus_in, &GuiNumberField::on_number_edit_focus_in, nullptr);
    connect(*m_edit, E::s_widget_focus_out, &GuiNumberField::on_number_edit_focus_out, nullptr);
    connect(*m_edit, E::s_line_edit_menu_show, &GuiNumberField::on_edit_menu_show, nullptr);
    connect(*m_edit, E::s_line_edit_menu_item_selected, &GuiNumberField::on_edit_menu_item_selected, nullptr);
    set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_TOP);
    // The clip region begins at the label's width left of x, as the label would otherwise fall
    // outside it.
    set_clip_region(x - tw, y, w + tw, 18);
}

// ---- Forwarding ---------------------------------------------------------------------------------

void GuiNumberField::set_tooltip(const CoreString& tooltip)
{
    GuiWidget::set_tooltip(tooltip);
    m_edit->set_tooltip(tooltip);
}

void GuiNumberField::enable() { GuiWidget::enable(); }

void GuiNumberField::disable()
{
    // A disabled field skips the drag code in process_event, so the release would not clear this
    // flag, and set_value would go on bypassing the edit.
    m_dragging = false;
    m_handle_hovered = false;
    GuiWidget::disable();
}

// Focus requested from outside goes to the edit so that typing works at once. A drag calls the
// base version instead, to keep the keys on the field itself.
void GuiNumberField::set_focus() { m_edit->set_focus(); }
bool GuiNumberField::has_focus() const { return m_edit->has_focus(); }
void GuiNumberField::lose_focus() { m_edit->lose_focus(); }
bool GuiNumberField::is_read_only() const { return m_edit->is_read_only(); }

void GuiNumberField::set_read_only(bool read_only, bool second)
{
    m_edit->set_read_only(read_only, second);
    if (!m_slider) return;
    if (read_only) m_slider->disable();
    else m_slider->enable();
}

// m_edit is null until the constructor makes it, and m_slider until show_slider(true) is first
// called, hence the tests.
void GuiNumberField::redraw()
{
    if (m_edit) m_edit->redraw();
    if (m_slider) m_slider->redraw();
    GuiWidget::redraw();
}

double GuiNumberField::get_value() const { return m_edit->get_value(); }
const double& GuiNumberField::get_value_with_precision() const { return m_edit->get_value_with_precision(); }
void GuiNumberField::get_range(double& min, double& max) const { m_edit->get_range(min, max); }
void GuiNumberField::set_range(double min, double max) { m_edit->set_range(min, max); }
void GuiNumberField::enable_range(bool enable) { m_edit->enable_range(enable); }
bool GuiNumberField::is_range_enabled() const { return m_edit->is_range_enabled(); }
void GuiNumberField::set_subject(const CoreString& subject) { m_edit->set_subject(subject); }
GuiNumberEdit::ExpressionOperator GuiNumberField::get_expression_operator() const
{
    return m_edit->get_expression_operator();
}
double GuiNumberField::get_expression_value() const { return m_edit->get_expression_value(); }
void GuiNumberField::set_format(GuiNumberEdit::Format format) { m_edit->set_format(format); }
GuiNumberEdit::Format GuiNumberField::get_format() const { return m_edit->get_format(); }
void GuiNumberField::set_display_format(GuiNumberEdit::Format format) { m_edit->set_display_format(format); }
void GuiNumberField::set_float_precision(unsigned precision) { m_edit->set_float_precision(precision); }
unsigned GuiNumberField::get_float_precision() const { return m_edit->get_float_precision(); }
void GuiNumberField::set_unit_type(CoreString type) { m_edit->set_unit_type(type); }
void GuiNumberField::set_force_unit_system(CoreString system) { m_edit->set_force_unit_system(system); }
void GuiNumberField::set_force_unit_base(CoreString base) { m_edit->set_force_unit_base(base); }
void GuiNumberField::set_force_unit_format(CoreString format) { m_edit->set_force_unit_format(format); }
void GuiNumberField::set_null_label(CoreString label) { m_edit->set_null_label(label); }
CoreString GuiNumberField::get_null_label() const { return m_edit->get_null_label(); }
void GuiNumberField::set_null_value(CoreString value) { m_edit->set_null_value(value); }
CoreString GuiNumberField::get_null_value() const { return m_edit->get_null_value(); }
void GuiNumberField::select_text() { m_edit->select_all(); }
void GuiNumberField::deselect_text() { m_edit->deselect_all(); }
// Only NaN counts as invalid; an infinite value passes.
bool GuiNumberField::valid_field_number() const { return !std::isnan(m_edit->get_value_with_precision()); }

void GuiNumberField::set_roundness(GuiWidget::Roundness roundness)
{
    m_roundness = roundness;
    redraw();
}

// During a drag the edit keeps the dragged value, but a slider still receives the one passed in.
void GuiNumberField::set_value(double value)
{
    if (!m_dragging) m_edit->set_value(value, true);
    // With the guard already set, the call comes from a listener reacting to a slider move;
    // writing to the slider then would move it under the user's hand.
    if (m_slider && !m_slider_guard) {
        m_slider_guard = true;
        m_slider->set_value(value);
        m_slider_guard = false;
    }
}

// ---- Edit notifications ------------------------------------------------------------------------------

void GuiNumberField::set_slider_value(double value)
{
    if (m_slider) m_slider->set_value(value);
}

// Uses the stored value, since get_value rounds for FORMAT_INTEGER and would shift the slider.
void GuiNumberField::on_value_changing()
{
    set_slider_value(m_edit->get_value_with_precision());
    redraw();
}

void GuiNumberField::on_value_changed()
{
    set_slider_value(m_edit->get_value_with_precision());
    redraw();
}

void GuiNumberField::on_value_validate(GuiLineEdit::Validation)
{
    set_slider_value(m_edit->get_value_with_precision());
}

// The hook runs before the event, so an override and the slider are up to date when listeners are
// told. An unchanged commit reaches only the hook and raises no event on the field.
void GuiNumberField::validate(GuiNumberEdit&, const CoreString& event, void*)
{
    if (event == E::s_line_edit_validate) {
        on_value_validate(m_edit->get_validation());
        raise_event(F::s_value_validate);
    } else if (event == E::s_line_edit_changed) {
        on_value_changed();
        raise_event(F::s_value_changed);
    } else {
        on_value_unchanged();
    }
}

void GuiNumberField::on_number_edit_focus_in(GuiNumberEdit&, const CoreString&, void*)
{
    raise_event(E::s_widget_focus_in);
}

void GuiNumberField::on_number_edit_focus_out(GuiNumberEdit&, const CoreString&, void*)
{
    raise_event(E::s_widget_focus_out);
}

void GuiNumberField::on_edit_menu_show(GuiNumberEdit&, const EventObject::EventInfo& info, void*)
{
    // The event goes out again under the field's own name with the same data pointer, so listeners
    // work on the data the edit supplied.
    raise_event(EventObject::EventInfo(F::s_menu_show, info.get_data()));
}

void GuiNumberField::on_edit_menu_item_selected(GuiNumberEdit&, const EventObject::EventInfo& info, void*)
{
    raise_event(EventObject::EventInfo(F::s_menu_item_selected, info.get_data()));
}

// ---- Slider ---------------------------------------------------------------------------------------------

void GuiNumberField::show_slider(bool show)
{
    // The slider is made at the first show and afterwards only shown or hidden, so its value and
    // connections survive. The layout runs in both cases because the edit takes back the full
    // width when the slider goes.
    m_show_slider = show;
    if (show) {
        if (!m_slider) {
            const int x = get_x(), y = get_y(), w = get_width();
            // The type is picked once, from the format at the first show; set_format later reaches
            // only the edit.
            const GuiSlider::Type type =
                m_edit->get_format() == GuiNumberEdit::FORMAT_INTEGER ? GuiSlider::Type(0) : GuiSlider::Type(1);
            m_slider = new GuiSlider(*this, x + m_edit->get_width() + 4, y + 1, (w - s_handle) / 2 - 4, 16, type);
            m_slider->set_active_constraints(false);
            // Range and value are set before the handlers are connected, so this setup does not
            // come back as a user change.
            m_slider->set_min_value(m_slider_min);
            m_slider->set_max_value(m_slider_max);
            m_slider->set_value(m_edit->get_value_with_precision());
            connect(*m_slider, E::s_slider_value_changed, &GuiNumberField::on_slider_value_changed, nullptr);
            connect(*m_slider, E::s_slider_value_changing, &GuiNumberField::on_slider_value_changing, nullptr);
        } else {
            m_slider->show();
        }
    } else if (m_slider) {
        m_slider->hide();
    }
    update_size_and_position_components();
}

void GuiNumberField::set_slider_range(double min, double max)
{
    // In order, so that the drag's clamp never depends on which bound is
    // tested first.
    if (min > max) std::swap(min, max);
    // The bounds are kept here as well as in the slider: one made later starts with them, and the
    // drag clamp uses them even when no slider exists.
    m_slider_min = min;
    m_slider_max = max;
    if (m_slider) {
        m_slider->set_min_value(min);
        m_slider->set_max_value(max);
    }
}

void GuiNumberField::get_slider_range(double& min, double& max) const
{
    min = m_slider_min;
    max = m_slider_max;
}

void GuiNumberField::on_slider_value_changed(GuiSlider& slider, const CoreString&, void*)
{
    // Set while the hook and listeners run, so that a set_value from a listener does not write to
    // the slider.
    m_slider_guard = true;
    // Cuts toward zero to a multiple of the step: with a step of 0.5, 3.7 becomes 3.5 and -3.7
    // becomes -3.5. on_value_changed then moves the slider to the value the edit holds.
    const double v = std::trunc(slider.get_value() / step()) * step();
    if (!m_dragging) m_edit->set_value(v, true);
    on_value_changed();
    raise_event(F::s_value_changed);
    m_slider_guard = false;
}

void GuiNumberField::on_slider_value_changing(GuiSlider& slider, const CoreString&, void*)
{
    // on_value_changing sets the slider again; a notice raised by that ends here instead of
    // recursing.
    if (m_slider_guard) return;
    m_slider_guard = true;
    const double v = std::trunc(slider.get_value() / step()) * step();
    if (!m_dragging) m_edit->set_value(v, true);
    on_value_changing();
    raise_event(F::s_value_changing);
    m_slider_guard = false;
}

// ---- Increment -------------------------------------------------------------------------------------------

void GuiNumberField::set_increment(double increment)
{
    // Forgetting the saved step makes an increment set in the middle of a drag last, as
    // pop_increment then finds nothing to restore. After 0.25 and then 0, m_increment is 0 while
    // step() still gives 0.25.
    m_increment = increment;
    m_saved_increment = -1.0;
    if (increment > 0.0) m_positive_increment = increment;
}

double GuiNumberField::step() const
{
    // A step of 0 would divide by zero, a negative one turn the drag round.
    return m_increment > 0.0 ? m_increment : m_positive_increment;
}

void GuiNumberField::push_increment(double increment)
{
    // Written as a negation so that NaN is refused along with 0 and the -1 that get_user_increment
    // returns on failure. Only one level is saved: a second push replaces the first saved step.
    if (!(increment > 0.0)) return;
    m_saved_increment = m_increment;
    m_increment = increment;
}

void GuiNumberField::pop_increment()
{
    // -1 marks that nothing is saved, as after a refused push, and the current increment stays.
    if (!(m_saved_increment > 0.0)) return;
    m_increment = m_saved_increment;
    m_saved_increment = -1.0;
}

// Converts a text such as "0.1 cm" with the edit's own unit type, system, base, format and frame
// rate, so that a drag step is measured in the same units as the edit's value.
double GuiNumberField::get_unit_factor(const CoreString& text) const
{
    GuiNumberEdit& edit = *m_edit;
    const CoreString system = edit.get_unit_system();
    return RUzuzUnits::get_value_from_str_with_unit(get_application().get_units().get_unit_types(), text,
                                                    edit.get_fps(), edit.get_unit_type(), system,
                                                    edit.get_current_unit_base(system),
                                                    edit.get_current_format(system));
}

// Finds the place value from how many characters of the number lie right of the cursor, then
// converts it with the unit in the text. In "123.45" a cursor after the 1 gives 100, after the 4
// gives 0.1 and at the end 0.01. With a selection, its start counts as the cursor.
double GuiNumberField::get_user_increment() const
{
    CoreString before, selected, after;
    if (!m_edit->split_selection(before, selected, after)) return -1.0;
    // The rest of the number from the cursor on: the split hands the
    // character at the cursor over as the selection.
    const CoreString rest = selected + after;
    const unsigned r_length = numeric_run(rest);
    const CoreString run(rest.get_data(), int(r_length));
    const bool r_negative = r_length > 0 && run.get_data()[0] == '-';
    // A leading minus is part of the run but not a digit. In "-250" a cursor after the 2 leaves
    // "50" and gives 100; one before the minus leaves three digits and gives 1000.
    auto integer_power = [&] { return std::pow(10.0, double(int(r_length) - (r_negative ? 1 : 0))); };
    const CoreString& text = m_edit->get_text();
    const unsigned n_length = numeric_run(text);
    const CoreString number(text.get_data(), int(n_length));
    double p = -1.0;
    switch (m_edit->get_format()) {
    case GuiNumberEdit::FORMAT_INTEGER: p = integer_power(); break;
    case GuiNumberEdit::FORMAT_FLOAT: {
        const char* n_dot = std::strchr(number.get_data(), '.');
        const char* r_dot = std::strchr(run.get_data(), '.');
        if (!n_dot) {
            p = integer_power();
        } else if (!r_dot) {
            // The cursor is past the decimal point. "123.45" has 2 decimals; with "5" still to the
            // right the power is 2 - 1, which gives 0.1.
            const int fraction = int(n_length) - int(n_dot - number.get_data()) - 1;
            p = std::pow(0.1, double(fraction - int(r_length)));
        } else {
            // The cursor is at or before the point, so only the digits up to it count: "23.45"
            // gives 10 to the power 2, and ".45" gives 1.
            p = std::pow(10.0, double(r_dot - run.get_data()));
        }
        break;
    }
    default: return -1.0;
    }
    // The unit: what follows the number, trimmed.
    CoreString unit;
    // The first character that cannot belong to a number starts the unit, so "12.5 cm" leaves "cm"
    // after the trim. A bare number leaves the unit empty.
    for (unsigned i = 0; i < text.get_length(); ++i) {
        if (!is_number_char(text.get_data()[i])) {
            unit = CoreString(text.get_data() + i);
            break;
        }
    }
    unit.trim();
    char digits[64];
    // 17 significant digits carry a double through text without loss.
    std::snprintf(digits, sizeof(digits), "%.17g", p);
    CoreString query(digits);
    if (!unit.is_empty()) query += CoreString(" ") + unit;
    return get_unit_factor(query);
}

// ---- Drag -------------------------------------------------------------------------------------------------

int GuiNumberField::process_event(const CoreString& event)
{
    // A disabled or read-only field passes events straight to the base class.
    if (is_enabled() && !m_edit->is_read_only()) {
        const bool mouse = get_application().get_input_device_type() == Gui::DEVICE_MOUSE;
        if (event == E::s_mouse_move || event == E::s_mouse_enter) {
            const bool over = Gui::is_mouse_over_region(this, get_x() + 1, get_y() + 1, s_handle, get_height());
            // Redraws only when the pointer crosses the handle's edge, not on each move.
            if (over != m_handle_hovered) {
                m_handle_hovered = over;
                redraw();
            }
        } else if (event == E::s_mouse_leave) {
            m_handle_hovered = false;
            redraw();
        } else if (event == E::s_mouse_down && m_handle_hovered) {
            // The step is worked out from the edit's cursor before the focus moves to the field
            // below. If the text cannot be split, the push is refused and the drag uses the normal
            // step.
            push_increment(get_user_increment());
            Gui::get_mouse_screen_position(s_origin_x, s_origin_y);
            s_start_value = s_last_value = m_edit->get_value_with_precision();
            m_dragging = true;
            if (mouse && get_mouse_cursor() != Gui::MOUSE_CURSOR_NONE) set_mouse_cursor(Gui::MOUSE_CURSOR_NONE);
            // The base version is named because the override hands the focus to the edit, whereas
            // Escape has to reach this field during the drag.
            GuiWidget::set_focus();
            redraw();
            return 1;
        } else if (event == E::s_mouse_drag && m_dragging) {
            int mx = 0, my = 0;
            Gui::get_mouse_screen_position(mx, my);
            // Screen y grows downward, so right and up both increase the value: 3 pixels right and
            // 2 up give 3 - (-2) = 5 steps.
            const int d = (mx - s_origin_x) - (my - s_origin_y);
            if (d != 0) {
                // A mouse pointer is put back at the origin, so the screen's edge does not stop
                // the drag. For other devices the origin follows instead. Either way the next
                // distance counts from this event.
                if (mouse) Gui::set_mouse_screen_position(s_origin_x, s_origin_y);
                else s_origin_x = mx, s_origin_y = my;
                const double current = m_edit->get_value_with_precision();
                const double inc = step();
                // Adds the steps and cuts toward zero to a multiple of the step: from 1.3 with a
                // step of 0.5, two pixels give 2.3 / 0.5 = 4.6, cut to 4, hence 2.0.
                double v = std::trunc((d * inc + current) / inc) * inc;
                // Clamping comes after the cut, so a bound that is no multiple of the step can
                // still be reached.
                if (m_slider_range_enabled) v = std::clamp(v, m_slider_min, m_slider_max);
                // Taken before the edit stores the value, so it is the move asked for, even if the
                // edit's own range then shortens it.
                m_delta_value = v - current;
                m_edit->set_value(v, true);
                // Compares what the edit actually holds, so pulling on against a limit raises no
                // further events.
                if (m_edit->get_value_with_precision() != s_last_value) {
                    on_value_changing();
                    raise_event(F::s_value_changing);
                }
                s_last_value = m_edit->get_value_with_precision();
            }
        } else if (event == E::s_key_down && m_dragging && Gui::get_last_key_pressed() == FL_Escape) {
            // Escape restores the value from the press but does not end the drag; moving on
            // continues from there. A release right after it finds no difference and raises no
            // changed event.
            m_edit->set_value(s_start_value, true);
            if (s_last_value != s_start_value) {
                on_value_changing();
                raise_event(F::s_value_changing);
            }
            s_last_value = s_start_value;
        } else if (event == E::s_mouse_up && m_dragging) {
            // Cleared before the changed event, so that a set_value from a listener reaches the
            // edit again.
            m_dragging = false;
            if (mouse) Gui::set_mouse_screen_position(s_origin_x, s_origin_y);
            if (get_mouse_cursor() != Gui::MOUSE_CURSOR_DEFAULT) set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
            redraw();
            // A drag reports one final change at most, and none when it ends on the value it began
            // with.
            if (s_start_value != m_edit->get_value_with_precision()) {
                on_value_changed();
                raise_event(F::s_value_changed);
            }
            pop_increment();
        }
    }
    return GuiWidget::process_event(event);
}

// ---- Layout and drawing -------------------------------------------------------------------------------------

int GuiNumberField::label_width() const { return m_label ? m_label->get_label_width() : 0; }

// The slider gets room only above a width of 117; at 118 the edit is 50 wide and the slider 46,
// and narrower fields give the edit everything right of the handle.
void GuiNumberField::update_size_and_position_components()
{
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const int lw = label_width();
    m_label->set_size(x - lw - 4, y + 1, lw, h - 2);
    if (m_show_slider && m_slider) {
        if (w > 117) m_slider->show();
        else m_slider->hide();
    }
    // Has to follow the width rule above, because the split depends on whether the slider was just
    // shown or hidden.
    if (m_show_slider && m_slider && m_slider->is_widget_visible(*m_slider)) {
        // At a width of 200 the edit takes 91 pixels from x + 18, and after a gap of 4 the slider
        // takes 87, ending at x + 200.
        m_edit->set_size(x + s_handle, y, (w - s_handle) / 2, h - 1);
        m_slider->set_size(m_edit->get_x() + m_edit->get_width() + 4, y + 1, (w - s_handle) / 2 - 4, h - 2);
    } else {
        m_edit->set_size(x + s_handle, y, w - s_handle, h - 1);
    }
}

void GuiNumberField::resize(const int& x, const int& y, const int& w, const int& h)
{
    // The base class goes first because the layout reads the new rectangle back through the
    // getters.
    GuiWidget::resize(x, y, w, h);
    update_size_and_position_components();
    apply_children_constraints(x, y, w, h);
}

void GuiNumberField::set_label(CoreString label)
{
    m_label->set_label(label);
    // The label's right edge stays 4 pixels before x, so a new width moves its left edge, and the
    // clip region has to be widened to match.
    update_size_and_position_components();
    const int lw = label_width();
    set_clip_region(get_x() - lw, get_y(), get_width() + lw, 18);
}

void GuiNumberField::set_clip_region(const int& x, const int& y, const int& w, const int& h)
{
    // Kept as given, since apply_clipping works out the effective region from it again later.
    m_clip[0] = x, m_clip[1] = y, m_clip[2] = w, m_clip[3] = h;
    GuiWidget::set_clip_region(x, y, w, h);
    if (m_edit) m_edit->set_clip_region(x, y, w, h);
}

void GuiNumberField::apply_clipping()
{
    if (!is_shown()) return;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const int lw = label_width();
    int ex = 0, ey = 0, ew = 0, eh = 0;
    gui_field_clip(*this, lw + 4, m_clip, ex, ey, ew, eh);
    set_effective_clip_region(ex, ey, ew, eh);
    if (Fl_Group* group = get_group()) {
        // Fl_Widget::resize is named to change only the group's own rectangle; Fl_Group::resize
        // would also move and scale the children. init_sizes then drops the remembered child
        // sizes, so a later group resize starts from the present layout.
        group->Fl_Widget::resize(x - lw - 4, y, w + lw + 4, h);
        group->init_sizes();
    }
    // Skipped when the router is the group itself, as that would undo the width just added for the
    // label.
    if (Fl_Widget* router = get_widget(); router && router != get_group()) router->resize(x - 4, y, w + 4, h);
    apply_children_clipping();
}

void GuiNumberField::draw(GuiDc& base_dc)
{
    GuiWidget::draw(base_dc);
    // The cast is unchecked, so the caller must pass a GuiWidgetDc.
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    const bool active = is_enabled() && !m_edit->is_read_only();
    const C::Group group = active ? C::GROUP_NORMAL : C::GROUP_DISABLED;
    // Inactive takes precedence over hovered, so a read-only field does not light up.
    const C::Group handle_group = !active ? C::GROUP_DISABLED : m_handle_hovered ? C::GROUP_HIGHLIGHTED : C::GROUP_NORMAL;
    const int x = get_x(), y = get_y(), h = get_height();
    const int lw = label_width();
    const GuiWidgetDc::LineStyle solid = GuiWidgetDc::LINE_STYLE_SOLID;
    RUzuzVec3<unsigned char> c = get_color(group, C::ROLE_BACKGROUND);
    dc.draw_rectf(x - lw - 4, y, lw, m_label->get_height(), c.x, c.y, c.z);
    c = get_color(handle_group, C::ROLE_BORDER);
    dc.draw_line(x + s_handle, y, x + s_handle, y + h, c.x, c.y, c.z, solid);
    c = get_color(C::GROUP_NORMAL, C::ROLE_BASE);
    dc.draw_rectf(m_edit->get_x() + 1, m_edit->get_y() + 1, m_edit->get_width() - 2, m_edit->get_height() - 2, c.x, c.y,
                  c.z);
    // Dragging is tested before hovering, so the handle keeps its pressed look wherever the
    // pointer goes.
    if (m_dragging) {
        c = get_color(group, GuiColorScheme::Role(18));
        dc.draw_rectf(x + 1, y + 1, 17, h - 2, c.x, c.y, c.z);
        GuiResource::horizontal_minislider_selected().draw(x + 1, y + 2);
    } else if (m_handle_hovered) {
        c = get_color(handle_group, C::ROLE_BACKGROUND);
        dc.draw_rectf(x + 1, y + 1, 17, h - 2, c.x, c.y, c.z);
        GuiResource::horizontal_minislider().draw(true, x + 1, y + 2, true);
    } else {
        c = get_color(group, C::ROLE_BACKGROUND);
        dc.draw_rectf(x + 1, y + 1, 17, h - 2, c.x, c.y, c.z);
        GuiResource::horizontal_minislider().draw(active, x + 1, y + 2, false);
    }
    c = get_color(C::GROUP_NORMAL, C::ROLE_BORDER);
    // Drawn after the fills so they do not cover it. It spans the handle and the edit; the slider
    // stays outside.
    dc.draw_round_frame(m_roundness, x, y, m_edit->get_width() + s_handle, h, c.x, c.y, c.z);
    dc.draw_line(x + s_handle, y + 1, x + s_handle, y + h - 2, c.x, c.y, c.z, solid);
}

// Scales the quotient into 1 to 10 by a power of ten, picks a round number near it and scales
// back. A range of 3 with a divisor of 100 gives 0.03, scaled by 100 to 3, rounded to 2.5 and
// returned as 0.025.
double GuiNumberField::get_smart_increment(double range, double divisor)
{
    if (divisor == 0.0) divisor = 1.0;
    const double q = std::fabs(range / divisor);
    // Such a quotient never scales into [1, 10].
    if (!std::isfinite(q) || q == 0.0) return 1.0;
    double m = 1.0;
    if (q < 1.0) {
        while (q * m < 1.0) m *= 10.0;
    } else if (q > 10.0) {
        while (q * m > 10.0) m *= 0.1;
    }
    const double c = q * m;
    double s = 1.0;
    if (c >= 1.5 && c < 2.25) s = 2.0;
    else if (c >= 2.25 && c < 3.75) s = 2.5;
    else if (c >= 3.75 && c < 6.25) s = 5.0;
    else if (c >= 6.25 && c < 8.75) s = 7.5;
    const double step = s / m;
    // The cap decides for quotients of 1 and above: 20 scales to 2 and back to 20, and the result
    // is 1.
    return step > 1.0 ? 1.0 : step;
}
