/*
 * Keeps one colour as three doubles and turns mouse events into changes of it, painting a label,
 * three numbers and a swatch from the result. A press in process_event picks either a number to
 * drag or the swatch, which leads to the application's shared colour dialog; drags and dialog
 * events then write m_color, redraw and raise an event. set_color writes the same colour but
 * raises nothing. The text metrics are measured by the first field and reused by later ones for
 * layout, drawing and hit tests, and the pointer's start position is also shared, so it belongs to
 * one drag at a time.
 */
#include "qd_gui/fields/gui_color_field.h"

#include <cmath>
#include <cstdio>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_color_dialog.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"

CORE_IMPLEMENT_CLASS(GuiColorField, GuiWidget)

namespace {

constexpr int k_swatch = 18;
// A drag of 500 pixels covers the range from 0 to 1: 500 * 0.002 = 1.
constexpr double k_drag_step = 0.002;

// Shared by every colour field, measured once by the first.
struct SharedMetrics {
    bool measured = false;
    int value_width = 64, value_height = 0;
    int text_width = 0, line_height = 0;
};
SharedMetrics s_metrics;

// Where the pointer was when a drag started, and the drag's reference.
int s_drag_screen_x = 0, s_drag_screen_y = 0, s_drag_reference_x = 0;

bool mouse_is_device(GuiWidget& widget)
{
    return widget.get_application().get_input_device_type() == Gui::DEVICE_MOUSE;
}

}  // namespace

GuiColorField::GuiColorField(GuiWidget& parent, const int& x, const int& y, const CoreString& label)
    : GuiWidget(parent, x, y, 0, 0), m_color(200.0 / 255.0, 200.0 / 255.0, 200.0 / 255.0), m_label(label)
{
    if (!s_metrics.measured) {
        int tw = 0, lh = 0;
        get_text_size("0.000", tw, lh);
        s_metrics.text_width = tw;
        s_metrics.line_height = lh;
        // The 26 extra pixels are a 4 pixel inset, the 18 pixel swatch and 4 pixels between number
        // and swatch. Text 30 wide gives 56 and so the floor of 64; text 45 wide gives 71.
        s_metrics.value_width = tw + 26 > 64 ? tw + 26 : 64;
        s_metrics.value_height = 3 * lh + 4;
        s_metrics.measured = true;
    }
    get_text_size(m_label, m_label_width, m_label_height);
    // Shifts the widget left so that the value area starts at the x passed in: for x = 100 and a
    // label 30 wide, the widget starts at 66 and the value area at 66 + 30 + 4 = 100.
    resize(x - m_label_width - 4, y, m_label_width + s_metrics.value_width + 4, s_metrics.value_height);
    // The measured size is the one the parent's layout keeps.
    set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_TOP);
    set_focus_receiver(true);
    // Either change alters what shown_color gives, not m_color, so both handlers only redraw.
    connect(get_application(), s_event_display_color_space_changed, &GuiColorField::on_color_space_changed, nullptr);
    connect(get_application(), s_event_color_space_changed, &GuiColorField::on_color_space_changed, nullptr);
}

GuiColorField::~GuiColorField()
{
    // The dialog is shared, and another field may have become its listener since this one opened
    // it. It is cleared only while it is shown and still serves this field.
    GuiColorDialog* dialog = static_cast<GuiColorDialog*>(m_dialog.get());
    if (dialog && dialog->is_shown() && dialog->get_listener() == this) {
        dialog->set_listener(nullptr);
        dialog->set_dialog_title("");
    }
}

// Until a first field has been constructed, these two return the initial 64 and 0.
int GuiColorField::get_value_width() { return s_metrics.value_width; }
int GuiColorField::get_value_height() { return s_metrics.value_height; }

// At most one flag is set, because a press clears all three and stops at the first number it hits.
int GuiColorField::get_dragged_component() const
{
    for (int i = 0; i < 3; ++i)
        if (m_drag[i]) return i;
    return -1;
}

unsigned char GuiColorField::to_swatch_byte(const double& component)
{
    // NaN fails both range comparisons and would reach the cast, which is undefined for it, so it
    // is caught first. In range the product is cut, not rounded: 0.5 gives 127.5 and so 127.
    if (std::isnan(component) || component <= 0.0) return 0;
    if (component >= 1.0) return 255;
    return static_cast<unsigned char>(component * 255.0);
}

RUzuzVec4<float> GuiColorField::shown_color(GuiApp& app, const double& r, const double& g, const double& b)
{
    RUzuzVec4<float> color(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1.0f);
    // Linear colours are shown through the application's display converter.
    if (app.get_linear_to_default_converter()) app.convert_linear_to_default(color);
    return color;
}

CoreString GuiColorField::format_component(const double& component)
{
    char format[16];
    // The first call writes the format itself: "%%" leaves one percent sign, 3 and 'f' fill the
    // rest, and the result "%.3f" prints 0.78431 as 0.784.
    std::snprintf(format, sizeof(format), "%%.%d%c", 3, 'f');
    char text[512];
    std::snprintf(text, sizeof(text), format, component);
    return CoreString(text);
}

void GuiColorField::set_color_dialog_title() { get_application().get_color_dialog().set_dialog_title(""); }

void GuiColorField::open_color_dialog()
{
    GuiColorDialog& dialog = get_application().get_color_dialog();
    GuiWidgetHandle self(*this);
    if (dialog.is_shown()) {
        // The field it served disconnects on the hide.
        raise_event(GuiColorDialog::s_event_color_cancel);
        // Handlers of the cancel event, and of the hide below, may destroy this field, so the
        // handle is asked after each before a member is touched.
        if (!self.get()) return;
        dialog.hide();
        if (!self.get()) return;
    }
    dialog.set_rgb_color(m_color.x, m_color.y, m_color.z);
    // Connecting comes after the hide above, whose handler drops all connections of the field
    // served before. If that was this same field, it therefore ends up connected once, not twice.
    for (const char* name : {GuiColorDialog::s_event_color_changing, GuiColorDialog::s_event_color_ok,
                             GuiColorDialog::s_event_color_cancel, GuiEvents::s_widget_hide})
        connect(dialog, name, &GuiColorField::on_dialog_event, nullptr);
    m_dialog = GuiWidgetHandle(dialog);
    dialog.set_listener(this);
    dialog.show(Gui::COLOR_DEPTH_RGB);
    set_color_dialog_title();
}

void GuiColorField::on_dialog_event(GuiColorDialog& dialog, const CoreString& event, void*)
{
    // The connections end with the hide; otherwise the next field to use the dialog would change
    // this field's colour too. The listener is cleared here before open_color_dialog sets the new
    // one.
    if (event == GuiEvents::s_widget_hide) {
        dialog.set_listener(nullptr);
        disconnect_all(dialog);
        return;
    }
    const bool accepted = event == GuiColorDialog::s_event_color_ok;
    // A cancel brings back the colour the dialog was opened with.
    m_color = event == GuiColorDialog::s_event_color_changing ? dialog.get_current_rgb_color() : dialog.get_rgb_color();
    redraw();
    raise_event(accepted ? s_event_value_changed : s_event_value_changing);
}

void GuiColorField::set_color(const double& r, const double& g, const double& b)
{
    m_color = RUzuzVec3<double>(r, g, b);
    redraw();
}

void GuiColorField::set_label(const CoreString& label)
{
    if (label == m_label) return;
    // The value area must not move when the label changes, so its left edge is worked out from the
    // old label width before that is overwritten. With the value area at 100, a label growing from
    // 30 to 50 moves the widget's start from 66 to 46.
    const int value_x = get_x() + m_label_width + 4;
    m_label = label;
    get_text_size(m_label, m_label_width, m_label_height);
    resize(value_x - m_label_width - 4, get_y(), m_label_width + s_metrics.value_width + 4, get_height());
    set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_TOP);
    redraw();
}

void GuiColorField::on_color_space_changed(GuiApp&, const CoreString&, void*) { redraw(); }

void GuiColorField::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const int lw = m_label_width, lh = m_label_height, vh = s_metrics.line_height;
    const bool enabled = is_enabled();
    unsigned char r = 0, g = 0, b = 0;

    get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND, r, g, b);
    wdc->draw_rectf(x, y, lw, lh, r, g, b);
    if (has_focus())
        get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTION, r, g, b);
    else if (enabled)
        get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_TEXT, r, g, b);
    else
        r = g = b = 140;
    wdc->draw_text(m_label, x, y + lh, r, g, b);

    wdc->draw_rectf(x + lw + 4, y, w - lw - 4, h, 60, 60, 60);
    // Only the swatch gets the converted colour; the numbers below show m_color as it is stored.
    const RUzuzVec4<float> shown = shown_color(get_application(), m_color.x, m_color.y, m_color.z);
    wdc->draw_rectf(x + w - k_swatch, y, k_swatch, h, to_swatch_byte(shown.x), to_swatch_byte(shown.y),
                    to_swatch_byte(shown.z));
    get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BORDER, r, g, b);
    wdc->draw_line(x + w - k_swatch, y, x + w - k_swatch, y + h, r, g, b, GuiWidgetDc::LINE_STYLE_SOLID);
    wdc->draw_round_frame(m_roundness, x + lw + 4, y, w - lw - 4, h, 40, 40, 40);

    static const unsigned char k_channel[3][3] = {{255, 75, 75}, {75, 255, 75}, {75, 75, 255}};
    const double components[3] = {m_color.x, m_color.y, m_color.z};
    for (int i = 0; i < 3; ++i) {
        if (m_drag[i]) {
            get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTION, r, g, b);
        } else if (enabled) {
            r = k_channel[i][0], g = k_channel[i][1], b = k_channel[i][2];
        } else {
            r = g = b = 140;
        }
        wdc->draw_text(format_component(components[i]), x + lw + 8, y + (i + 1) * vh, r, g, b);
    }
}

int GuiColorField::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_widget_focus_in || event == GuiEvents::s_widget_focus_out) {
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_down) {
        if (!has_focus()) {
            set_focus();
            redraw();
        }
        // A further press during a drag changes neither the dragged component nor the stored start
        // position.
        if (get_dragged_component() >= 0) return 1;
        end_drag_flags();
        const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
        const int tw = s_metrics.text_width, vh = s_metrics.line_height;
        const int line_x = x + m_label_width + 8;
        for (int i = 0; i < 3; ++i) {
            if (Gui::is_mouse_over_region(this, line_x, y + i * vh, tw, vh)) {
                m_drag[i] = true;
                break;
            }
        }
        if (get_dragged_component() < 0) {
            // Reached only if no number was hit. Nothing of the field is used after the call,
            // since handlers run by it may destroy the field.
            if (Gui::is_mouse_over_region(this, x + w - k_swatch, y, k_swatch, h)) open_color_dialog();
            return 1;
        }
        if (get_mouse_cursor() != Gui::MOUSE_CURSOR_NONE) set_mouse_cursor(Gui::MOUSE_CURSOR_NONE);
        Gui::get_mouse_screen_position(s_drag_screen_x, s_drag_screen_y);
        s_drag_reference_x = Gui::get_absolute_mouse_x(this);
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_drag) {
        const int dragged = get_dragged_component();
        if (dragged < 0) return 1;
        const int mouse_x = Gui::get_absolute_mouse_x(this);
        const int d = mouse_x - s_drag_reference_x;
        // A drag event without sideways movement, such as one that finds the pointer back at its
        // start, changes nothing and raises nothing.
        if (d != 0) {
            double* components[3] = {&m_color.x, &m_color.y, &m_color.z};
            *components[dragged] += d * k_drag_step;
            // A mouse pointer is put back after each step, so the drag can't run into the screen
            // edge and the reference stays valid. Other devices keep their position, so the
            // reference moves along instead; without that, the same distance would be added again
            // each time.
            if (mouse_is_device(*this))
                Gui::set_mouse_screen_position(s_drag_screen_x, s_drag_screen_y);
            else
                s_drag_reference_x = mouse_x;
            redraw();
            raise_event(s_event_value_changing);
        }
        return 1;
    }
    if (event == GuiEvents::s_mouse_up) {
        if (get_dragged_component() >= 0) {
            if (mouse_is_device(*this)) Gui::set_mouse_screen_position(s_drag_screen_x, s_drag_screen_y);
            if (get_mouse_cursor() != Gui::MOUSE_CURSOR_DEFAULT) set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
            // Cleared before the event is raised, so a handler of the final change gets -1 from
            // get_dragged_component, while during the drag it gets the component.
            end_drag_flags();
            redraw();
            raise_event(s_event_value_changed);
        }
        end_drag_flags();
        return 1;
    }
    return GuiWidget::process_event(event);
}
