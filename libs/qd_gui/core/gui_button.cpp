/*
 * Turns the named events of a widget into pressed, checked and hovered flags and paints the
 * controls from those flags. Input enters through process_event(), which updates the flags, asks
 * for a redraw and then raises the control's own event or runs its action; draw() later reads the
 * flags and picks colour group, fill and border from them. A disabled control skips this handling
 * and hands the event to GuiWidget. The drawing goes through a small helper that looks colours up
 * in the widget's scheme, so no colour is fixed here.
 */
#include "qd_gui/core/gui_button.h"

#include <algorithm>

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_img/image_icon.h"

CORE_IMPLEMENT_CLASS(GuiPushButton, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiCheckButton, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiCheckbox, GuiWidget)

namespace {

// The comma expression runs the three class_info() calls while this translation unit is
// initialised, not at the first use of a class, and yields its last operand, true.
const bool s_classes_made =
    (GuiPushButton::class_info(), GuiCheckButton::class_info(), GuiCheckbox::class_info(), true);

// In the drawing code a group names the state (normal, highlighted, disabled) and a role names the
// part being painted (button, border, text and so on).
typedef GuiColorScheme C;
namespace E = GuiEvents;

constexpr GuiWidgetDc::LineStyle s_solid = GuiWidgetDc::LINE_STYLE_SOLID;

// Drawing helpers naming colours by group and role of the widget's scheme.
struct Painter {
    // Both members are references, so a Painter lives only as long as the draw() call that builds
    // it on its stack.
    GuiWidgetDc& dc;
    const GuiWidget& widget;

    // Returned by reference because GuiPushButton::draw() keeps the address of a result; the
    // colour must live in lasting storage, never in a temporary.
    const RUzuzVec3<unsigned char>& color(const C::Group& group, const C::Role& role) const
    {
        return widget.get_color(group, role);
    }
    void fill(const int& x, const int& y, const int& w, const int& h, const RUzuzVec3<unsigned char>& c) const
    {
        dc.draw_rectf(x, y, w, h, c.x, c.y, c.z);
    }
    void frame(const int& x, const int& y, const int& w, const int& h, const RUzuzVec3<unsigned char>& c) const
    {
        dc.draw_rect(x, y, w, h, c.x, c.y, c.z);
    }
    void round_frame(const GuiWidget::Roundness& roundness, const int& x, const int& y, const int& w, const int& h,
                     const RUzuzVec3<unsigned char>& c) const
    {
        dc.draw_round_frame(roundness, x, y, w, h, c.x, c.y, c.z);
    }
    void line(const int& x1, const int& y1, const int& x2, const int& y2, const RUzuzVec3<unsigned char>& c) const
    {
        dc.draw_line(x1, y1, x2, y2, c.x, c.y, c.z, s_solid);
    }
    // Top and left sides in one colour, bottom and right in another.
    void bevel(const int& x, const int& y, const int& w, const int& h, const RUzuzVec3<unsigned char>& top_left,
               const RUzuzVec3<unsigned char>& bottom_right) const
    {
        // Coordinates are inclusive, hence the - 1: a box at x = 10 with w = 20 ends in column 29.
        // The bottom and right lines come last and so paint over the two corners they share with
        // the top and left lines.
        line(x, y, x + w - 1, y, top_left);
        line(x, y, x, y + h - 1, top_left);
        line(x, y + h - 1, x + w - 1, y + h - 1, bottom_right);
        line(x + w - 1, y, x + w - 1, y + h - 1, bottom_right);
    }
    // The raised look: the bevel and the inner bottom and right border lines.
    void raised(const int& x, const int& y, const int& w, const int& h, const RUzuzVec3<unsigned char>& top_left) const
    {
        bevel(x, y, w, h, top_left, color(C::GROUP_NORMAL, C::ROLE_SHADOW));
        const RUzuzVec3<unsigned char>& border = color(C::GROUP_NORMAL, C::ROLE_BORDER);
        // These two lines lie one pixel inside the bevel, so the lower right edge looks two pixels
        // thick: shadow outside, border colour inside.
        line(x + 1, y + h - 2, x + w - 2, y + h - 2, border);
        line(x + w - 2, y + 1, x + w - 2, y + h - 2, border);
    }
};

// Key-down and key-up both ask this one test, so the keys that press a button are the same ones
// that let it up.
bool is_press_key(const int& key) { return key == 32 || key == Gui::KEY_ID_ENTER || key == Gui::KEY_ID_KEYPAD_ENTER; }

const GuiImage* image_of(const GuiIcon* icon, const ImageIcon::ImageIconSize& size)
{
    // A null icon becomes a null image, which the image setters store as "no icon".
    return icon ? icon->get_image(size) : nullptr;
}

// The option part's mark.
const GuiImage& option_icon()
{
    // Looked up once, on the first call, and kept for good. The 16-pixel image must exist, since
    // the pointer is dereferenced without a test.
    static const GuiImage* const s_icon = GuiResource::small_down_triangle_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    return *s_icon;
}

// Icon and text side by side, with 10 pixels more (2 for an empty label).
void content_size(const GuiWidget& widget, const GuiImage* icon, const CoreString& label, int& w, int& h)
{
    int tw = 0, th = 0;
    widget.get_font().get_text_size(label.get_data(), tw, th);
    const int iw = icon ? int(icon->get_width()) : 0, ih = icon ? int(icon->get_height()) : 0;
    // A 16-pixel icon beside a 40-pixel text asks for 16 + 40 + 10 = 66 pixels.
    w = iw + tw + (label.is_empty() ? 2 : 10);
    h = ih + th;
}

} // namespace

// ---- GuiPushButton ------------------------------------------------------------------------------------------------

const char* GuiPushButton::get_style_name(const Style& style)
{
    // There is no default case: a value without an enumerator, such as 1, which draw() still gives
    // a frame, leaves the switch and gets the fallback name.
    switch (style) {
    case STYLE_FLAT: return "STYLE_FLAT";
    case STYLE_SIMPLE: return "STYLE_SIMPLE";
    case STYLE_BUTTON: return "STYLE_BUTTON";
    case STYLE_ROUND: return "STYLE_ROUND";
    case STYLE_ICON_ONLY: return "STYLE_ICON_ONLY";
    }
    return "STYLE_UNKNOWN";
}

GuiPushButton::GuiPushButton(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                             const CoreString& label)
    : GuiWidget(parent, x, y, w, h), m_label(label)
{
    set_focus_receiver(false);
}

void GuiPushButton::set_label(const CoreString& label)
{
    m_label = label;
    redraw();
}

void GuiPushButton::set_style(const Style& style)
{
    // An unchanged value returns early, here and in the similar setters below, so repeated calls
    // cost no redraw.
    if (style == m_style) return;
    m_style = style;
    redraw();
}

void GuiPushButton::set_roundness(const GuiWidget::Roundness& roundness)
{
    if (roundness == m_roundness) return;
    m_roundness = roundness;
    redraw();
}

void GuiPushButton::set_justification(const GuiWidget::Justify& justification)
{
    if (justification == m_justification) return;
    m_justification = justification;
    redraw();
}

void GuiPushButton::set_icon_position(const GuiWidget::IconPosition& position)
{
    if (position == m_icon_position) return;
    m_icon_position = position;
    redraw();
}

void GuiPushButton::set_icon(const GuiIcon* icon) { set_icon(image_of(icon, ImageIcon::IMAGE_ICON_SIZE_16)); }

void GuiPushButton::set_icon(const GuiImage* icon)
{
    // Only the pointer is compared and stored. The image must outlive its use here, and new pixels
    // behind the same pointer cause no redraw.
    if (icon == m_icon) return;
    m_icon = icon;
    redraw();
}

void GuiPushButton::remove_icon()
{
    // Callers need this method because a bare set_icon(nullptr) would be ambiguous between the two
    // pointer overloads.
    if (!m_icon) return;
    m_icon = nullptr;
    redraw();
}

void GuiPushButton::set_action(GuiAction* action)
{
    // Stored as a plain pointer, so the action must stay alive while it is set. Passing null
    // brings the click event back but leaves the tooltip as it was.
    m_action = action;
    if (!action) return;
    // The action's tooltip wins and the button's own is the fallback. "Save" with the shortcut
    // "Ctrl+S" becomes "Save (Ctrl+S)". The text is built once, so later changes to the action do
    // not reach it.
    CoreString tooltip = action->get_tooltip().is_empty() ? get_tooltip() : action->get_tooltip();
    if (!action->get_shortcut().is_empty()) {
        tooltip += " (";
        tooltip += action->get_shortcut();
        tooltip += ")";
    }
    set_tooltip(tooltip);
}

void GuiPushButton::enable_state_button_behavior(bool pushed)
{
    m_state_behavior = true;
    m_pushed = pushed;
}

void GuiPushButton::release()
{
    // Only the flag changes; no unclick event is raised, unlike when the user presses the button a
    // second time.
    if (m_state_behavior && m_pushed) m_pushed = false;
    redraw();
}

void GuiPushButton::get_content_size(int& w, int& h) const { content_size(*this, m_icon, m_label, w, h); }

void GuiPushButton::show()
{
    // A button that was hidden must not reappear highlighted or half pressed, so leftovers are
    // cleared before the base class shows it. The pushed flag of a state button is its value and
    // is kept.
    if (is_hidden()) {
        m_hovered = false;
        if (!m_state_behavior) m_pushed = false;
    }
    GuiWidget::show();
}

void GuiPushButton::click()
{
    // Once an action is set the click event is not raised at all, even if call() returns false.
    if (m_action) m_action->call(*this);
    else raise_event(E::s_push_button_click);
}

int GuiPushButton::process_event(const CoreString& event)
{
    // Branches that fall out of the chain share the redraw at the end; those that return early
    // either changed nothing visible or have already redrawn.
    if (!is_enabled()) return GuiWidget::process_event(event);
    if (event == E::s_widget_focus_in) {
        raise_event(E::s_widget_focus_in);
    } else if (event == E::s_widget_focus_out) {
        m_hovered = false;
        raise_event(E::s_widget_focus_out);
    } else if (event == E::s_mouse_down) {
        // A state button toggles on the press. From up, the press sets the flag and the release
        // over the button clicks. From down, the press clears the flag and raises the unclick
        // event, and the release that follows finds nothing pushed and is ignored, so one press
        // never gives both events.
        if (!m_state_behavior) {
            m_pushed = true;
        } else if (m_pushed) {
            m_pushed = false;
            raise_event(E::s_push_button_unclick);
        } else {
            m_pushed = true;
        }
    } else if (event == E::s_mouse_enter) {
        m_hovered = true;
    } else if (event == E::s_widget_hide || event == E::s_mouse_leave) {
        m_hovered = false;
    } else if (event == E::s_mouse_move) {
        const bool over = Gui::is_mouse_over_widget(this);
        // Mouse moves come in large numbers; only a change of the hover state is worth a redraw.
        if (over == m_hovered) return 1;
        m_hovered = over;
    } else if (event == E::s_mouse_up) {
        // Without a pending press here, the release belongs to something else or ends an unclick.
        if (!m_pushed) return 1;
        // Only a release over the button is a click, so the user can cancel a plain button by
        // dragging off it before letting go.
        if (Gui::is_mouse_over_widget(this)) {
            // The focus moves first, so the callback or event handler already runs with the new
            // focus.
            set_focus();
            click();
        } else {
            m_hovered = false;
        }
        // Cleared after click(), so a handler that asks is_pushed() still sees true. Members are
        // used after the handler returns, so it must leave the button alive until then, for
        // instance by deferred deletion.
        if (!m_state_behavior) m_pushed = false;
    } else if (has_focus() && event == E::s_key_down && is_press_key(Gui::get_last_key_pressed())) {
        // A repeated key-down merely sets the flag again; the click waits for the key-up.
        m_pushed = true;
    } else if (has_focus() && event == E::s_key_up && m_pushed && is_press_key(Gui::get_last_key_pressed())) {
        // The flag must be set, so a key-up whose key-down went to another widget does not click.
        // Unlike the mouse path, the button is up again before the handler runs.
        m_pushed = false;
        redraw();
        click();
        return 1;
    } else {
        return GuiWidget::process_event(event);
    }
    redraw();
    return 1;
}

void GuiPushButton::draw_text(GuiWidgetDc& dc, const CoreString& text, const int& x, const int& y, const unsigned& w,
                              const unsigned& h, const unsigned char& r, const unsigned char& g,
                              const unsigned char& b, const GuiWidget::Justify&)
{
    if (m_ellipsis == ELLIPSIS_NONE)
        dc.draw_text(text, x, y, int(w), int(h), r, g, b, GuiWidget::JUSTIFY_CENTER);
    else
        dc.draw_text_clampable(text, x, y, int(w), int(h), r, g, b, true, m_ellipsis == ELLIPSIS_START, false);
}

void GuiPushButton::draw(GuiDc& base_dc)
{
    GuiWidget::draw(base_dc);
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    const Painter p{dc, *this};
    const bool enabled = is_enabled();
    // Clearing the flag itself, not just the colour, keeps an old highlight from returning when
    // the button is enabled again.
    if (!enabled) m_hovered = false;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    // A label gets 4 pixels on the left, and lab takes both margins off the width. With w = 80,
    // STYLE_BUTTON and a label, the content starts at x + 5 and is 80 - 3 - 8 = 69 wide.
    const int pad = m_label.is_empty() ? 0 : 4, lab = m_label.is_empty() ? 0 : 8;
    int cw = w - 2, ch = h - 2;
    if (m_style == STYLE_BUTTON || m_style == STYLE_ICON_ONLY) cw = w - 3, ch = h - 3;
    else if (m_style == STYLE_ROUND) cw = w - 1, ch = h - 1;
    int cx = x + 1 + pad, cy = y + 1;
    const RUzuzVec3<unsigned char>* text = nullptr;
    if (!m_pushed) {
        switch (m_style) {
        case STYLE_BUTTON:
            p.fill(x, y, w, h, p.color(C::GROUP_NORMAL, C::ROLE_BUTTON));
            // The focus shows only in the colour of the top and left edges; the round style
            // recolours its whole frame instead.
            p.raised(x, y, w, h, p.color(C::GROUP_NORMAL, has_focus() ? C::ROLE_SELECTION : C::ROLE_LIGHT));
            break;
        case STYLE_ROUND:
            p.fill(x + 1, y + 1, w - 2, h - 2, p.color(C::GROUP_NORMAL, C::ROLE_BUTTON));
            p.round_frame(m_roundness, x, y, w, h,
                          p.color(C::GROUP_NORMAL, has_focus() ? C::ROLE_SELECTION : C::ROLE_BORDER));
            break;
        case STYLE_ICON_ONLY: break;
        default: p.fill(x, y, w, h, p.color(C::GROUP_NORMAL, C::ROLE_BACKGROUND));
        }
        // Disabled is tested first and therefore beats hovered.
        const C::Group group = !enabled ? C::GROUP_DISABLED : m_hovered ? C::GROUP_HIGHLIGHTED : C::GROUP_NORMAL;
        text = &p.color(group, C::ROLE_TEXT);
        if (int(m_style) == 1) p.frame(x, y, w, h, p.color(enabled ? C::GROUP_NORMAL : C::GROUP_DISABLED, C::ROLE_BORDER));
    } else {
        text = &p.color(C::GROUP_NORMAL, C::ROLE_SELECTED_TEXT);
        switch (m_style) {
        case STYLE_BUTTON:
            p.fill(x, y, w, h, p.color(C::GROUP_NORMAL, C::ROLE_SELECTION));
            p.line(x, y, x + w - 1, y, p.color(C::GROUP_NORMAL, C::ROLE_SHADOW));
            p.line(x, y, x, y + h - 1, p.color(C::GROUP_NORMAL, C::ROLE_SHADOW));
            // Starting one pixel in with w - 1 still ends in column x + w - 1, so the light frame
            // leaves the shadow lines at the top and left visible.
            p.frame(x + 1, y + 1, w - 1, h - 1, p.color(C::GROUP_NORMAL, C::ROLE_LIGHT));
            break;
        case STYLE_ROUND:
            p.fill(x + 1, y + 1, w - 2, h - 2, p.color(C::GROUP_NORMAL, C::ROLE_SELECTION));
            p.round_frame(m_roundness, x, y, w, h, p.color(C::GROUP_NORMAL, C::ROLE_BORDER));
            break;
        case STYLE_ICON_ONLY: break;
        default:
            p.fill(x, y, w, h, p.color(C::GROUP_NORMAL, C::ROLE_BACKGROUND));
            p.bevel(x, y, w, h, p.color(C::GROUP_NORMAL, C::ROLE_BORDER), p.color(C::GROUP_NORMAL, C::ROLE_LIGHT));
            // This look keeps the plain background when pushed, so the text colour meant for a
            // selection fill is replaced.
            text = &p.color(C::GROUP_HIGHLIGHTED, C::ROLE_TEXT);
        }
        // The content moves one pixel down and right to look pressed in; the icon-only style
        // paints no face and stays put.
        if (m_style != STYLE_ICON_ONLY) ++cx, ++cy;
    }
    const RUzuzVec3<unsigned char> c = *text;
    if (m_icon) {
        // A pushed button shows its icon as enabled even while disabled, in line with the text
        // colour chosen for the pushed state above.
        dc.draw_icon_text(*m_icon, m_label, cx, cy, cw - lab, ch, c.x, c.y, c.z, m_justification, m_icon_position,
                          m_pushed ? true : enabled, m_hovered);
    } else {
        // The parameters are unsigned, so a negative size has to be stopped here: a labelled
        // STYLE_BUTTON 6 pixels wide gives 3 - 8 = -5, which would wrap to a huge width.
        draw_text(dc, m_label, cx, cy, unsigned(std::max(0, cw - lab)), unsigned(std::max(0, ch)), c.x, c.y, c.z,
                  m_justification);
    }
}

// ---- GuiCheckButton -----------------------------------------------------------------------------------------------

const char* GuiCheckButton::get_style_name(const Style& style)
{
    switch (style) {
    case STYLE_FLAT: return "STYLE_FLAT";
    case STYLE_BUTTON: return "STYLE_BUTTON";
    }
    return "STYLE_UNKNOWN";
}

GuiCheckButton::GuiCheckButton(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                               const CoreString& label)
    : GuiWidget(parent, x, y, w, h), m_label(label)
{
    set_focus_receiver(false);
}

void GuiCheckButton::set_value(const bool& value)
{
    if (value == m_value) return;
    // A change from code also drops the highlight until the next mouse move; a user's click
    // toggles the value directly and keeps it.
    m_hovered = false;
    m_value = value;
    redraw();
}

void GuiCheckButton::set_label(const CoreString& label)
{
    m_label = label;
    redraw();
}

void GuiCheckButton::set_style(const Style& style)
{
    if (style == m_style) return;
    m_style = style;
    redraw();
}

void GuiCheckButton::set_roundness(const GuiWidget::Roundness& roundness)
{
    if (roundness == m_roundness) return;
    m_roundness = roundness;
    redraw();
}

void GuiCheckButton::set_justification(const GuiWidget::Justify& justification)
{
    if (justification == m_justification) return;
    m_justification = justification;
    redraw();
}

void GuiCheckButton::set_icon_position(const GuiWidget::IconPosition& position)
{
    if (position == m_icon_position) return;
    m_icon_position = position;
    redraw();
}

void GuiCheckButton::set_icon(const GuiIcon* icon)
{
    // The size is chosen from the height at the time of this call. After a resize the icon has to
    // be set again to get a better match; the pushed icon follows the same rule.
    set_icon(image_of(icon, ImageIcon::get_match_image_icon_size(get_height())));
}

void GuiCheckButton::set_icon(const GuiImage* icon)
{
    if (icon == m_icon) return;
    m_icon = icon;
    redraw();
}

void GuiCheckButton::set_pushed_icon(const GuiIcon* icon)
{
    set_pushed_icon(image_of(icon, ImageIcon::get_match_image_icon_size(get_height())));
}

void GuiCheckButton::set_pushed_icon(const GuiImage* icon)
{
    if (icon == m_pushed_icon) return;
    m_pushed_icon = icon;
    redraw();
}

void GuiCheckButton::get_content_size(int& w, int& h) const
{
    content_size(*this, m_icon, m_label, w, h);
    // The strip adds 10 pixels when the option part is in use, otherwise 0.
    w += get_option_button_width();
}

int GuiCheckButton::process_event(const CoreString& event)
{
    if (!is_enabled()) return GuiWidget::process_event(event);
    // With x = 100, w = 80 and the option in use, the strip begins at 170.
    const int opt = get_option_button_width();
    // Without the option part nothing counts as over it (the region test
    // takes the right edge as inside).
    auto over_option = [&] {
        return opt > 0 && Gui::is_mouse_over_region(this, get_x() + get_width() - opt, get_y(), opt, get_height());
    };
    if (event == E::s_widget_focus_in || event == E::s_widget_focus_out) {
        redraw();
    } else if (event == E::s_mouse_down) {
        // A press on the strip leaves value and focus alone and raises only the option event.
        if (over_option()) {
            redraw();
            raise_event(E::s_check_option_button_click);
        } else {
            // The toggle happens on the press, not the release, and before the event, so a handler
            // reads the new value.
            m_value = !m_value;
            set_focus();
            redraw();
            raise_event(E::s_check_button_click);
        }
    } else if (event == E::s_mouse_enter) {
    } else if (event == E::s_mouse_move && Gui::is_mouse_over_widget(this)) {
        // The hover flags are set here and not on mouse enter, because the position decides which
        // of the two parts lights up.
        const bool option = over_option();
        // The second test catches the first move after entering: with both flags false and the
        // mouse over the main part, option equals m_hovered and the flags are updated. Afterwards
        // exactly one flag is true, and further moves within the same part change nothing.
        if (option != m_option_hovered || option == m_hovered) {
            m_option_hovered = option;
            m_hovered = !option;
            redraw();
        }
    } else if (event == E::s_mouse_leave || event == E::s_mouse_move) {
        // A move that is not over the button also lands here and counts as leaving.
        if (m_hovered || m_option_hovered) {
            m_hovered = m_option_hovered = false;
            redraw();
        }
    } else {
        return GuiWidget::process_event(event);
    }
    return 1;
}

void GuiCheckButton::draw(GuiDc& base_dc)
{
    GuiWidget::draw(base_dc);
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    const Painter p{dc, *this};
    const bool enabled = is_enabled();
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const int opt = get_option_button_width();
    const C::Group hov = m_hovered || m_option_hovered ? C::GROUP_HIGHLIGHTED : C::GROUP_NORMAL;
    const C::Group sel_group = enabled ? C::GROUP_NORMAL : C::GROUP_DISABLED;
    const GuiImage* image = m_value && m_pushed_icon ? m_pushed_icon : m_icon;
    // The main part and the option strip (one background column between).
    auto fill_parts = [&] {
        // With w = 80 and the option in use, the main part covers columns 0 to 69 and the strip 71
        // to 79; column 70 keeps what was painted before.
        p.fill(x, y, w - opt, h, p.color(hov, C::ROLE_BACKGROUND));
        p.fill(x + w - 9, y, 9, h, p.color(hov, C::ROLE_BACKGROUND));
    };
    if (!m_value) {
        if (m_style == STYLE_BUTTON) {
            p.fill(x, y, w, h, p.color(C::GROUP_NORMAL, C::ROLE_BACKGROUND));
            p.raised(x, y, w, h, p.color(C::GROUP_NORMAL, has_focus() ? C::ROLE_SELECTION : C::ROLE_LIGHT));
        } else if (m_style == STYLE_FLAT) {
            p.fill(x, y, w, h, p.color(C::GROUP_NORMAL, C::ROLE_BACKGROUND));
            if (m_use_option) fill_parts();
        } else {
            p.fill(x + 1, y + 1, w - 2, h - 2, p.color(m_use_option ? hov : C::GROUP_NORMAL, C::ROLE_BACKGROUND));
            p.round_frame(m_roundness, x, y, w, h, p.color(C::GROUP_NORMAL, C::ROLE_BORDER));
        }
    } else if (m_style == STYLE_BUTTON) {
        const RUzuzVec3<unsigned char> sel = p.color(sel_group, C::ROLE_SELECTION);
        // Edge selection marks the checked state by a thin line at the left on the window colour
        // instead of filling the face.
        if (!m_edge_selection) {
            p.fill(x, y, w - opt, h - 1, sel);
        } else {
            p.fill(x, y, w, h, p.color(C::GROUP_NORMAL, C::ROLE_WINDOW));
            p.line(x + 2, y, x + 2, y + h - 1, sel);
        }
        p.bevel(x, y, w, h, has_focus() ? sel : p.color(C::GROUP_NORMAL, C::ROLE_SHADOW),
                p.color(C::GROUP_NORMAL, C::ROLE_LIGHT));
    } else if (m_style == STYLE_FLAT) {
        if (m_use_option) fill_parts();
        const C::Group group = !enabled ? C::GROUP_DISABLED : m_option_hovered ? C::GROUP_HIGHLIGHTED : C::GROUP_NORMAL;
        const RUzuzVec3<unsigned char> sel = p.color(group, C::ROLE_SELECTION);
        if (!m_edge_selection) {
            p.fill(x, y, w - opt, h, sel);
        } else {
            p.fill(x, y, w, h, p.color(C::GROUP_NORMAL, C::ROLE_WINDOW));
            p.line(x + 1, y, x + 1, y + h - 1, sel);
            // The second line is the selection colour at three quarters strength. The cast cuts
            // the fraction off, so 255 becomes 191, and a factor below 1 cannot overflow the byte.
            const RUzuzVec3<unsigned char> dim(static_cast<unsigned char>(sel.x * 0.75),
                                               static_cast<unsigned char>(sel.y * 0.75),
                                               static_cast<unsigned char>(sel.z * 0.75));
            p.line(x + 2, y, x + 2, y + h - 1, dim);
        }
        const RUzuzVec3<unsigned char>& border = p.color(C::GROUP_NORMAL, C::ROLE_BORDER);
        const RUzuzVec3<unsigned char>& light = p.color(C::GROUP_NORMAL, C::ROLE_LIGHT);
        // The sunken border ends before the strip: with w = 80 its right side is at x + 69 with
        // the option and at x + 79 without.
        const int right = x + w - opt - 1;
        p.line(x, y, right, y, border);
        p.line(x, y, x, y + h - 1, border);
        p.line(x, y + h - 1, right, y + h - 1, light);
        p.line(right, y, right, y + h - 1, light);
    } else {
        const RUzuzVec3<unsigned char> sel = p.color(sel_group, C::ROLE_SELECTION);
        if (!m_edge_selection) {
            p.fill(x + 1, y + 1, w - 1 - opt, h - 2, sel);
        } else {
            p.fill(x + 1, y + 1, w - 2, h - 2, p.color(C::GROUP_NORMAL, C::ROLE_WINDOW));
            p.line(x + 1, y + 1, x + 1, y + h - 2, sel);
        }
        p.round_frame(m_roundness, x, y, w, h, p.color(C::GROUP_NORMAL, C::ROLE_BORDER));
    }
    // Drawn after the fills, which would otherwise cover the mark.
    if (m_use_option) option_icon().draw(enabled, x + w - 13, y + 1, m_option_hovered);
    const int pad = m_label.is_empty() ? 0 : 4, lab = m_label.is_empty() ? 0 : 8;
    // With w = 80, a label and the option, 80 - 2 - 10 - 8 = 60 pixels remain for the content.
    const int cx = x + 1 + pad, cy = y + 1, cw = w - 2 - opt - lab, ch = h - 2;
    const C::Group text_group = !enabled ? C::GROUP_DISABLED : m_hovered ? C::GROUP_HIGHLIGHTED : C::GROUP_NORMAL;
    const RUzuzVec3<unsigned char> c = p.color(text_group, m_value && enabled ? C::ROLE_SELECTED_TEXT : C::ROLE_TEXT);
    if (image) {
        dc.draw_icon_text(*image, m_label, cx, cy, cw, ch, c.x, c.y, c.z, m_justification, m_icon_position, enabled,
                          m_hovered);
    } else {
        // Checked text without an icon moves by one pixel to look pressed in, except in style
        // value 2, which has the rounded look.
        const int shift = m_value && enabled && int(m_style) != 2 ? 1 : 0;
        dc.draw_text(m_label, cx + shift, cy + shift, cw, ch, c.x, c.y, c.z, m_justification);
    }
}

// ---- GuiCheckbox --------------------------------------------------------------------------------------------------

GuiCheckbox::GuiCheckbox(GuiWidget& parent, const int& x, const int& y, const CoreString& label)
    : GuiWidget(parent, x, y, 16, 17), m_label(label)
{
    // The 16 by 17 given to the base class is only a start; the label's size can be measured once
    // the widget exists.
    fit_label();
}

void GuiCheckbox::fit_label()
{
    int tw = 0, th = 0;
    get_text_size(m_label, tw, th);
    // The 20 is the text offset used in draw() and has to change together with it. A 50-pixel
    // label gives a width of 70.
    set_size(get_x(), get_y(), tw + 20, 17);
}

void GuiCheckbox::set_label(const CoreString& label)
{
    if (label == m_label) return;
    m_label = label;
    fit_label();
    redraw();
}

void GuiCheckbox::set_value(const bool& value)
{
    if (value == m_value) return;
    m_value = value;
    redraw();
}

int GuiCheckbox::process_event(const CoreString& event)
{
    if (!is_enabled()) return GuiWidget::process_event(event);
    const bool move = event == E::s_mouse_move;
    const bool over = move && Gui::is_mouse_over_widget(this);
    if (event == E::s_widget_focus_in) {
        redraw();
        raise_event(E::s_widget_focus_in);
    } else if (event == E::s_widget_focus_out) {
        raise_event(E::s_widget_focus_out);
        redraw();
    } else if (event == E::s_mouse_down) {
        set_focus();
        // Toggled before the event is raised, so handlers read the new value.
        m_value = !m_value;
        redraw();
        raise_event(E::s_checkbox_click);
    } else if (event == E::s_mouse_enter || (move && over)) {
        // Enter and every move inside arrive here; the flag limits the redraw to the first of
        // them.
        if (!m_hovered) {
            m_hovered = true;
            redraw();
        }
    } else if (event == E::s_mouse_leave || (move && m_hovered)) {
        // A move outside counts as leaving while the highlight is on; once it is off, such moves
        // are consumed by the empty branch below.
        m_hovered = false;
        redraw();
    } else if (move) {
    } else if (event == E::s_key_down && Gui::get_last_key_pressed() == Gui::KEY_ID_KEYPAD_ENTER) {
        give_focus_to_next_widget();
    } else {
        return GuiWidget::process_event(event);
    }
    return 1;
}

void GuiCheckbox::draw(GuiDc& base_dc)
{
    GuiWidget::draw(base_dc);
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    const Painter p{dc, *this};
    const bool enabled = is_enabled();
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    p.fill(x, y, w, h, p.color(C::GROUP_NORMAL, C::ROLE_BACKGROUND));
    // Disabled beats focus, and focus is shown by the text colour alone.
    const RUzuzVec3<unsigned char> text = !enabled   ? p.color(C::GROUP_DISABLED, C::ROLE_TEXT)
                                          : has_focus() ? p.color(C::GROUP_NORMAL, C::ROLE_SELECTION)
                                                        : p.color(C::GROUP_NORMAL, C::ROLE_TEXT);
    dc.draw_text(m_label, x + 20, y, w, h, text.x, text.y, text.z, GuiWidget::JUSTIFY_LEFT);
    const GuiImage* selected = GuiResource::checker_selected_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    // Centres the mark in the 16-pixel box: a 12-pixel image gets an offset of 2. The disabled
    // mark below reuses this offset.
    const int left = x + (16 - int(selected->get_width())) / 2, top = y + (16 - int(selected->get_height())) / 2;
    if (!m_value) {
        // The 14 by 14 fill leaves the outer ring of the 16 by 16 box to the rounded frame, which
        // is drawn last in all three cases.
        p.fill(x + 1, y + 1, 14, 14, p.color(m_hovered ? C::GROUP_HIGHLIGHTED : C::GROUP_NORMAL, C::ROLE_BUTTON));
    } else if (enabled) {
        p.fill(x + 1, y + 1, 14, 14, p.color(C::GROUP_NORMAL, C::ROLE_SELECTION));
        selected->draw(left, top);
    } else {
        p.fill(x + 1, y + 1, 14, 14, p.color(C::GROUP_NORMAL, C::ROLE_WINDOW));
        GuiResource::checker_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16)->draw_disabled(left, top);
    }
    p.round_frame(GuiWidget::ROUNDNESS_ALL, x, y, 16, 16, p.color(C::GROUP_NORMAL, C::ROLE_BORDER));
}
