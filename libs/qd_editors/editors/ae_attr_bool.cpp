/*
 * Draws a check box and carries one boolean between it and the attributes of its row. The state in
 * between is m_value: synchronize_from_attrs() pulls it from the row's attribute, while a click or
 * set_value() changes it and then pushes it out through synchronize_to_attrs(). Each change of
 * m_value is followed by a redraw, and draw() picks the face and the mark from m_value, m_hovered
 * and the enabled state.
 */
#include "qd_editors/editors/ae_attr_bool.h"

#include "qd_application/app_builtin_commands.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_of/of_attr.h"

CORE_IMPLEMENT_CLASS(AEAttrBool, GuiWidget)

namespace {

typedef GuiColorScheme C;
// The constructor, the hit test and draw() share this side in pixels, so the clickable area
// matches the painted one.
constexpr int k_box = 16;
// The box's face inside its one-pixel frame.
constexpr int k_face = k_box - 2;

bool shows_left_buttons(const AEAttrField& row)
{
    return row.has_modifiers() || row.has_shading_variable_button() || row.has_expression_button();
}

}  // namespace

AEAttrBool::AEAttrBool(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index)
    : GuiWidget(parent, x, y, k_box, k_box), AEAttrEdit(row, value_index)
{
    synchronize_from_attrs();
}

// Without an attribute the box keeps its last value. An equal value returns before the redraw, and
// nothing is written back from here.
void AEAttrBool::synchronize_from_attrs()
{
    const OfAttr* attr = m_attr_field->get_attr();
    if (!attr) return;
    const bool value = attr->get_bool(unsigned(m_value_index), OfAttr::VALUE_PAGE_LIVE);
    if (value == m_value) return;
    m_value = value;
    redraw();
}

void AEAttrBool::set_value(const bool& value)
{
    if (value != m_value) {
        m_value = value;
        redraw();
    }
    // The push stays outside the test because the box shows one attribute while the row may hold
    // several: with true shown and a second attribute at false, set_value(true) still has to reach
    // the second.
    synchronize_to_attrs();
}

void AEAttrBool::set_roundness(const GuiWidget::Roundness& roundness)
{
    if (roundness == m_roundness) return;
    m_roundness = roundness;
    redraw();
}

void AEAttrBool::synchronize_to_attrs()
{
    AEAttrField& row = *m_attr_field;
    const CoreVector<OfAttr*> attrs = row.get_modifiable_attrs();
    // With no modifiable attribute neither branch writes, but the row's mixed state and label are
    // still refreshed below.
    if (!row.is_issuing_command()) {
        for (unsigned int a = 0; a < attrs.get_count(); ++a) attrs[a]->change_bool(m_value, unsigned(m_value_index), &row);
    } else if (!attrs.is_empty()) {
        CoreVector<CoreString> paths;
        for (unsigned int a = 0; a < attrs.get_count(); ++a) paths.add(attrs[a]->get_full_name());
        get_application().get_builtin_commands().set_value(paths, m_value ? "1" : "0", &row);
    }
    row.update_is_value_mixed();
    row.update_label();
    row.set_is_change_issuer(false);
}

// A resize can make the widget larger than the box; only the 16 by 16 pixels at its top left
// react.
bool AEAttrBool::is_mouse_over_box() const { return Gui::is_mouse_over_region(this, get_x(), get_y(), k_box, k_box); }

void AEAttrBool::draw(GuiDc& base_dc)
{
    GuiWidget::draw(base_dc);
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    const int x = get_x(), y = get_y();
    auto fill = [&](const int& fx, const int& fy, const int& w, const int& h, const RUzuzVec3<unsigned char>& c) {
        dc.draw_rectf(fx, fy, w, h, c.x, c.y, c.z);
    };
    fill(x, y, get_width(), get_height(), get_color(C::GROUP_NORMAL, C::ROLE_BACKGROUND));
    const GuiImage& mark = GuiResource::checker_selected();
    // Both marks are centred by the size of this one image: a width of 10 gives (16 - 10) / 2 = 3
    // pixels on the left.
    const int left = x + (k_box - int(mark.get_width())) / 2, top = y + (k_box - int(mark.get_height())) / 2;
    if (!m_value) {
        fill(x + 1, y + 1, k_face, k_face, get_color(m_hovered ? C::GROUP_HIGHLIGHTED : C::GROUP_NORMAL, C::ROLE_BUTTON));
    } else if (is_enabled()) {
        fill(x + 1, y + 1, k_face, k_face, get_color(C::GROUP_NORMAL, C::ROLE_SELECTION));
        if (const GuiImage* icon = GuiResource::checker_selected_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16))
            icon->draw(true, left, top, m_hovered);
    } else {
        fill(x + 1, y + 1, k_face, k_face, get_color(C::GROUP_NORMAL, C::ROLE_WINDOW));
        if (const GuiImage* icon = GuiResource::checker_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16))
            icon->draw(false, left, top, m_hovered);
    }
    // The frame comes last so that neither the face nor the mark covers it.
    const RUzuzVec3<unsigned char>& border = get_color(C::GROUP_NORMAL, C::ROLE_BORDER);
    dc.draw_round_frame(m_roundness, x, y, k_box, k_box, border.x, border.y, border.z);
}

int AEAttrBool::process_event(const CoreString& event)
{
    if (!is_enabled()) return GuiWidget::process_event(event);
    if (event == GuiEvents::s_widget_focus_in) {
        redraw();
        raise_event(GuiEvents::s_widget_focus_in);
        return 1;
    }
    if (event == GuiEvents::s_widget_focus_out) {
        raise_event(GuiEvents::s_widget_focus_out);
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_down) {
        if (!is_mouse_over_box()) return GuiWidget::process_event(event);
        set_focus();
        m_value = !m_value;
        redraw();
        synchronize_to_attrs();
        return 1;
    }
    if (event == GuiEvents::s_mouse_enter) {
        // Entering the widget beside the box leaves the hover off; the mouse move branch turns it
        // on once the box is reached.
        if (!m_hovered && is_mouse_over_box()) {
            m_hovered = true;
            redraw();
        }
        return 1;
    }
    if (event == GuiEvents::s_mouse_leave) {
        m_hovered = false;
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_move) {
        const bool over = is_mouse_over_box();
        if (over != m_hovered) {
            m_hovered = over;
            redraw();
        }
        return 1;
    }
    if (event == GuiEvents::s_key_down && Gui::get_last_key_pressed() == Gui::KEY_ID_KEYPAD_ENTER) {
        give_focus_to_next_widget();
        return 1;
    }
    return GuiWidget::process_event(event);
}

void AEAttrBool::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    // With buttons on the left of the row only the right-hand corner bits are kept. The mask is
    // applied on each resize, so left corners set through set_roundness() last until the next one.
    if (shows_left_buttons(*m_attr_field))
        set_roundness(GuiWidget::Roundness(int(m_roundness) & GuiWidget::ROUNDNESS_RIGHT));
}
