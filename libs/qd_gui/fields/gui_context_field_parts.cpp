/*
 * Implements the pieces of the path bar: buttons that each name an item, and the closing part that
 * shows the current selection. Releasing a button goes first to the toolbar, to change the working
 * context, then to the field, to select the item. Pressing the closing part or clicking its expand
 * button asks the field to pop up the list of selected items. Both classes reach the field by
 * casting their parent, so they must stay direct children of a GuiContextField. The closing part's
 * width follows from its label, first icon and expand button; changes to these through its setters
 * mark it dirty, and widget_update fits it again.
 */
#include "qd_gui/fields/gui_context_field_parts.h"

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/fields/gui_context_field.h"
#include "qd_gui/application/gui_context_selection_toolbar.h"
#include "qd_of/of_context.h"
#include "qd_of/of_item.h"

CORE_IMPLEMENT_CLASS(GuiContextFieldButton, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiContextFieldSelection, GuiWidget)

namespace {
// Evaluated for its side effect: the comma expression runs both class_info() calls during static
// initialization, and the stored value is simply true.
const bool s_classes_made = (GuiContextFieldButton::class_info(), GuiContextFieldSelection::class_info(), true);
typedef GuiColorScheme::Group Group;
typedef GuiColorScheme::Role Role;

const RUzuzVec3<unsigned char>& color(const GuiWidget& w, int group, int role)
{
    return w.get_color(Group(group), Role(role));
}
}  // namespace

// ---- Button -----------------------------------------------------------------------------

GuiContextFieldButton::GuiContextFieldButton(GuiContextField& field, int x, int y, const OfItem& item)
    : GuiWidget(field, x, y, 1, field.get_height()), m_item(item)
{
    // The font size must be taken over before set_name(), which measures the text and replaces the
    // provisional width of 1.
    get_font().set_size(field.get_font().get_size());
    set_name();
}

// Builds a second widget under the same parent at the same place and refers to the same item. The
// width is copied with the rest, so the name needs no new measuring.
GuiContextFieldButton::GuiContextFieldButton(const GuiContextFieldButton& other)
    : GuiWidget(*other.get_parent(), other.get_x(), other.get_y(), other.get_width(), other.get_height()),
      m_item(other.m_item),
      m_is_highlight(other.m_is_highlight),
      m_roundness(other.m_roundness),
      m_hovered(other.m_hovered)
{
    get_font().set_size(other.get_font().get_size());
}

CoreString GuiContextFieldButton::get_item_name() const { return m_item.get_name(); }

// The cast is unchecked, so a button moved under another kind of parent would break every use of
// the field here.
GuiContextField& GuiContextFieldButton::field() const { return *static_cast<GuiContextField*>(get_parent()); }

// Must be called again after a rename: draw() reads the name afresh, but the width is worked out
// only here. A name 40 pixels wide gives a button of 48.
void GuiContextFieldButton::set_name()
{
    int w = 0, h = 0;
    get_text_size(get_item_name(), w, h);
    resize(get_x(), get_y(), w + 8, get_height());
    redraw();
}

void GuiContextFieldButton::set_roundness(GuiWidget::Roundness roundness)
{
    m_roundness = roundness;
    redraw();
}

int GuiContextFieldButton::process_event(const CoreString& event)
{
    if (!is_enabled()) return GuiWidget::process_event(event);
    // Hiding counts as leaving, so a button hidden under the pointer does not come back still
    // drawn as hovered.
    if (event == "EVT_ID_MOUSE_ENTER" || event == "EVT_ID_MOUSE_LEAVE" || event == "EVT_ID_WIDGET_HIDE") {
        m_hovered = event == "EVT_ID_MOUSE_ENTER";
        redraw();
        return 1;
    }
    // Brings the hover state back in line with the real pointer position, and redraws only when it
    // changed.
    if (event == "EVT_ID_MOUSE_MOVE") {
        const bool over = Gui::is_mouse_over_widget(this);
        if (over != m_hovered) {
            m_hovered = over;
            redraw();
        }
        return 1;
    }
    // Claims the press without acting on it; the work is done on release.
    if (event == "EVT_ID_MOUSE_DOWN") return 1;
    if (event == "EVT_ID_MOUSE_UP") {
        // The context is switched before the item is selected, and only when the item is a context
        // other than the working one. The selection happens either way, so releasing the button of
        // the current context still selects it.
        GuiContextField& f = field();
        const OfContext* context = m_item.to_context();
        if (context && context != f.get_working_context()) f.get_toolbar().change_working_context(*context);
        f.set_selection(const_cast<OfItem*>(&m_item), false);
        return 1;
    }
    return GuiWidget::process_event(event);
}

void GuiContextFieldButton::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    // Text and rounded frame need a GuiWidgetDc; with another kind of dc the drawing ends after
    // the base class's part.
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    const int g = is_enabled() ? 0 : 1;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const RUzuzVec3<unsigned char>& inside = color(*this, g, 1);
    dc.draw_rectf(x + 1, y + 1, w - 2, h - 2, inside[0], inside[1], inside[2]);
    // A highlighted name keeps its colour from group 0 even when the button is disabled.
    const RUzuzVec3<unsigned char>& text = m_is_highlight ? color(*this, 0, 18) : color(*this, g, 8);
    wdc->draw_text(get_item_name(), x, y, w, h, text[0], text[1], text[2], JUSTIFY_CENTER);
    const RUzuzVec3<unsigned char>& frame = m_hovered ? color(*this, 0, 18) : color(*this, 0, 3);
    wdc->draw_round_frame(m_roundness, x, y, w, h, frame[0], frame[1], frame[2]);
}

// ---- Selection part ---------------------------------------------------------------------

GuiContextFieldSelection::GuiContextFieldSelection(GuiContextField& field, int x, int y, int w, int h,
                                                   CoreString label)
    : GuiWidget(field, x, y, w, h), m_label(label)
{
    get_font().set_size(field.get_font().get_size());
    // The colours are copied once here, and draw() uses these copies instead of asking the scheme.
    const RUzuzVec3<unsigned char>& on = color(*this, 0, 18);
    const RUzuzVec3<unsigned char>& off = color(*this, 1, 18);
    for (int i = 0; i < 3; ++i) {
        m_enabled_color[i] = on[i];
        m_disabled_color[i] = off[i];
    }
    m_expand_button = new GuiPushButton(*this, x, y, 12, h, "");
    m_expand_button->set_style(GuiPushButton::STYLE_ICON_ONLY);
    m_expand_button->set_icon(&GuiResource::down_triangle_text_iconrc());
    m_expand_button->set_tooltip("Show Selection Items");
    connect(*m_expand_button, "EVT_ID_PUSH_BUTTON_CLICK", &GuiContextFieldSelection::on_expand_button_click,
            nullptr);
    set_is_dirty(true);
}

void GuiContextFieldSelection::set_selection_label(CoreString label)
{
    // The 6 extra pixels are shared by both sides, as draw() centres the text: a label 50 wide is
    // stored as 56.
    m_label = label;
    get_text_size(m_label, m_label_width, m_label_height);
    m_label_width += 6;
    set_is_dirty(true);
}

void GuiContextFieldSelection::set_selection_icon(const CoreVector<const GuiImage*>& icons)
{
    // Compares pointers in order, not image contents, so an unchanged list causes no new layout.
    // The pointers are kept for draw(), so the images must outlive their use here.
    bool same = icons.get_count() == m_icons.get_count();
    for (unsigned i = 0; same && i < icons.get_count(); ++i) same = icons[i] == m_icons[i];
    if (same) return;
    m_icons = icons;
    set_is_dirty(true);
}

// Kept as plain numbers that draw() casts to the GuiFont enums, so callers must pass valid weight
// and style values.
void GuiContextFieldSelection::set_selection_font(int weight, int style, bool strike_through)
{
    m_font_weight = weight;
    m_font_style = style;
    m_strike_through = strike_through;
}

void GuiContextFieldSelection::show_expand_button(bool show)
{
    if (show)
        m_expand_button->show();
    else
        m_expand_button->hide();
    // The button's visibility is part of the width, so the size must be computed again.
    set_is_dirty(true);
}

void GuiContextFieldSelection::clear()
{
    // An empty label is enough to make draw() return at once. The font settings are kept.
    m_label = CoreString();
    m_label_width = m_label_height = 0;
    m_icons.remove_all();
    m_expand_button->hide();
}

void GuiContextFieldSelection::update_size(int x, int y)
{
    // Only the first icon adds width because the icons lie on top of each other. With a label of
    // 56, an icon of 16 and a button of 12, the button starts at x + 74 and the part is 88 wide;
    // with the button hidden it is 74.
    int b = m_label_width;
    if (m_icons.get_count() && m_icons[0]) b += int(m_icons[0]->get_width());
    const bool expand = m_expand_button->is_shown();
    const int button_x = x + b + 2;
    if (expand) b += 2 + m_expand_button->get_width();
    // The part first: its resize would carry the button along.
    resize(x, y, b + 2, get_height());
    if (expand) m_expand_button->resize(button_x, y, m_expand_button->get_width(), m_expand_button->get_height());
}

void GuiContextFieldSelection::update_size() { update_size(get_x(), get_y()); }

void GuiContextFieldSelection::widget_update() { update_size(); }

int GuiContextFieldSelection::get_expand_popup_x() const
{
    // The popup wants a screen point, so the window's position is added: a window at 100 and a
    // part at 30 give 130. Without a window the part's own coordinate is returned.
    const GuiWindow* window = get_window();
    return window ? window->get_x() + get_x() : get_x();
}

int GuiContextFieldSelection::get_expand_popup_y() const
{
    const GuiWindow* window = get_window();
    return window ? window->get_y() + get_y() : get_y();
}

void GuiContextFieldSelection::popup_list(int x, int y)
{
    static_cast<GuiContextField*>(get_parent())->current_selection_popup(x, y);
}

void GuiContextFieldSelection::on_expand_button_click(GuiPushButton&, const CoreString&, void*)
{
    popup_list(get_expand_popup_x(), get_expand_popup_y());
}

int GuiContextFieldSelection::process_event(const CoreString& event)
{
    // While the expand button is shown, a press on the part itself opens the same list as the
    // button does. Otherwise the press goes to the base class.
    if (event == "EVT_ID_MOUSE_DOWN" && m_expand_button->is_shown()) {
        popup_list(get_expand_popup_x(), get_expand_popup_y());
        return 1;
    }
    return GuiWidget::process_event(event);
}

void GuiContextFieldSelection::draw(GuiDc& dc)
{
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    // Without a label nothing is drawn, not even the icons.
    if (m_label.is_empty() || !wdc) return;
    const int x = get_x(), y = get_y(), h = get_height();
    const bool enabled = is_enabled();
    // Each icon is centred on its own height: in a part 18 high, one of 16 starts at y + 1.
    for (const GuiImage* icon : m_icons)
        if (icon) icon->draw(enabled, x, y + (h - int(icon->get_height())) / 2, false);
    // Uses the same first-icon test as update_size(), so the text starts where the width
    // calculation left room for it.
    const int left = x + 1 + (m_icons.get_count() && m_icons[0] ? int(m_icons[0]->get_width()) : 0);
    const int top = y + (h - m_label_height) / 2;
    // This is a reference to the widget's own font, so the weight and style stay set after the
    // drawing.
    GuiFont& font = get_font();
    font.set_weight(GuiFont::Weight(m_font_weight));
    font.set_style(GuiFont::Style(m_font_style));
    const unsigned char* c = enabled ? m_enabled_color : m_disabled_color;
    wdc->draw_text(m_label, left, top, m_label_width, m_label_height, c[0], c[1], c[2], JUSTIFY_CENTER);
    if (m_strike_through)
        wdc->draw_line(left - 1, top + m_label_height / 2, left + m_label_width + 1, top + m_label_height / 2, c[0],
                     c[1], c[2], GuiWidgetDc::LINE_STYLE_SOLID);
}
