/*
 * Draws a narrow strip of small buttons beside the editors of an attribute row and turns clicks on
 * them into key, texture, reference, expression and shading variable edits. The constructor
 * derives the columns from the row's attributes; update_state then copies the state of the row's
 * main attribute into members that drawing reads. Both draw and process_event rebuild the button
 * rectangles first, so hit tests and pictures agree with where the editors currently sit. Edits
 * leave through the row or the application's builtin commands, and the strip re-reads its state
 * afterwards instead of trusting its own copy. The shading variable name field is a child of the
 * edit widget and takes the place of the editors while a name is shown or typed.
 */
#include "qd_editors/editors/ae_attr_modifier.h"

#include <algorithm>
#include <cmath>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_selection.h"
#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_editors/framework/ae_attr_edit_field.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_anim_curves/f_curve.h"
#include "qd_animation/anim_f_curve.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_browser_picker.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_enum.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"

CORE_IMPLEMENT_CLASS(AEAttrModifier, GuiWidget)

namespace {

// Column widths in pixels. The constructor adds them up for the strip's width and compute_regions
// steps by them to place cells, so both places must change together or cells end up outside the
// strip.
constexpr int k_column = 16;
constexpr int k_shading_column = 17;

// A rectangle without width or height means that the button is absent, so it can't be hit wherever
// the mouse is.
bool over_region(const GuiWidget* w, const RUzuzVec4<int>& r)
{
    return r.z > 0 && r.w > 0 && Gui::is_mouse_over_region(w, r.x, r.y, r.z, r.w);
}

// Builds the path of a single value: index 2 gives the attribute's full name followed by "[2]".
// The key commands take such paths, while the texture and channel commands take whole attribute
// names.
CoreString indexed(const OfAttr& attr, const unsigned int& i)
{
    CoreString path = attr.get_full_name();
    path += "[";
    path += i;
    path += "]";
    return path;
}

// Keeps the order of the list, so that a parallel list, such as the indices sent along when
// references are disabled, matches it entry by entry. Entries are dereferenced directly and must
// not be null.
CoreVector<CoreString> full_names(const CoreVector<OfAttr*>& attrs)
{
    CoreVector<CoreString> paths;
    for (unsigned int i = 0; i < attrs.get_count(); ++i) paths.add(attrs[i]->get_full_name());
    return paths;
}

// Colour attributes are keyed as a whole: click_animation uses this to decide whether one click
// covers all components or just the clicked one.
bool is_color_hint(const OfAttr& attr)
{
    const OfAttr::VisualHint h = attr.get_visual_hint();
    return h == OfAttr::VISUAL_HINT_COLOR || h == OfAttr::VISUAL_HINT_RGB || h == OfAttr::VISUAL_HINT_RGBA;
}

constexpr int k_icon = 16;
constexpr int k_icon_kinds = 6;

// Whether pixel (x, y) of a 16 x 16 picture belongs to the shape.
bool in_shape(const int& kind, const int& x, const int& y)
{
    // The middle of a 16 pixel grid lies between pixels 7 and 8, hence 7.5. The offsets are
    // therefore always halves and never zero, which the shapes below depend on for symmetry.
    const double dx = x - 7.5, dy = y - 7.5;
    switch (kind) {
    case 0:  // expression: a ring open on the right
        // Ring of radius 4.5, less than one pixel to either side, minus a gap. Pixel (12, 7) has
        // dx 4.5 and dy -0.5, so it lies on the ring at distance 4.53, but the gap test removes
        // it.
        return std::fabs(std::sqrt(dx * dx + dy * dy) - 4.5) < 1.0 && !(dx > 1.5 && std::fabs(dy) < 2.0);
    case 1:  // animation curve: one wave
        // The sine runs through one full period from x = 2 to x = 13, because 11 / 5.5 gives two
        // times pi, and swings 3.5 pixels up and down.
        return x >= 2 && x <= 13 && std::fabs(dy - 3.5 * std::sin((x - 2) * 3.14159265358979 / 5.5)) < 1.0;
    case 2:  // key: a diamond
        return std::fabs(dx) + std::fabs(dy) <= 5.0;
    case 3:  // shading variable: a disc
        return dx * dx + dy * dy <= 20.0;
    case 4:  // texture: a checker board
        // Squares are three pixels wide, counted from 3. The area is ten pixels wide, so the
        // fourth column and row are a single pixel: x = 12 gives (12 - 3) / 3 = 3.
        return x >= 3 && x <= 12 && y >= 3 && y <= 12 && (((x - 3) / 3 + (y - 3) / 3) % 2 == 0);
    default:  // jump: an arrow to the right
        // The shaft is two rows high and the head narrows by a row on each side per column. At x =
        // 9 the head covers y 4 to 11, at x = 12 only y 7 and 8, and at x = 13 nothing, since dy
        // is never zero.
        return (y >= 7 && y <= 8 && x >= 3 && x <= 9) || (x >= 9 && x <= 13 && std::fabs(dy) <= 13 - x);
    }
}

// The pictures' pixels, white on transparent, made once for the process.
const unsigned char* icon_pixels(const int& kind)
{
    // Icons keep pointers into this storage rather than copies of it, so it has to stay in place
    // for the whole run. The first dimension must cover each kind that callers pass, as the index
    // isn't checked.
    static unsigned char blocks[k_icon_kinds][k_icon * k_icon * 4];
    // A function-local static is initialised once, on the first call, so the lambda fills the
    // pictures of all kinds then and later calls go straight to the return.
    static const bool made = [] {
        for (int k = 0; k < k_icon_kinds; ++k)
            for (int y = 0; y < k_icon; ++y)
                for (int x = 0; x < k_icon; ++x) {
                    // Four bytes per pixel, row by row: pixel (2, 1) starts at 4 * (1 * 16 + 2) =
                    // 72. The colour is white everywhere and only the fourth byte, the alpha,
                    // carries the shape, which is what lets tinted recolour a copy.
                    unsigned char* p = blocks[k] + 4 * (y * k_icon + x);
                    p[0] = p[1] = p[2] = 255;
                    p[3] = in_shape(k, x, y) ? 255 : 0;
                }
        return true;
    }();
    (void)made;
    return blocks[kind];
}

}  // namespace

// One picture: its pixels (filled with a colour for a copy) and the icon
// that borrows them.
struct AEAttrModifier::Icons {
    struct Entry {
        // Filled for tinted entries only; plain ones point straight at the shared pixels. The icon
        // reads this buffer through blocks, so it must not be resized or freed while the icon is
        // in use.
        std::vector<unsigned char> pixels;
        // One pointer per icon size. Only slot 0 gets a picture; the others stay null.
        const unsigned char* blocks[ImageIcon::IMAGE_ICON_SIZE_COUNT] = {};
        std::unique_ptr<GuiIcon> icon;
        // The colour that the pixels were last filled with, compared with the scheme on each
        // request to detect a change.
        RUzuzVec3<unsigned char> color = RUzuzVec3<unsigned char>(0, 0, 0);
    };
    Entry plain[k_icon_kinds];
    // One slot per kind and colour role, so a cell that switches between roles doesn't rebuild its
    // icon each time.
    Entry tinted[k_icon_kinds][GuiColorScheme::ROLE_COUNT];
};

// Gives the white picture, creating the cache and the entry on first use. The reference points
// into this strip's cache and must not be kept beyond the strip's life.
const GuiIcon& AEAttrModifier::icon(const IconKind& kind) const
{
    // The cache is made on demand from a const method that drawing calls, hence the cast.
    if (!m_icons) const_cast<AEAttrModifier*>(this)->m_icons = std::make_unique<Icons>();
    Icons::Entry& e = m_icons->plain[kind];
    if (!e.icon) {
        e.blocks[0] = icon_pixels(kind);
        e.icon = std::make_unique<GuiIcon>(e.blocks);
    }
    return *e.icon;
}

// Gives the picture in a colour of the scheme. It copies the shared white pixels, overwrites their
// colour and keeps the copy until the scheme's colour for that role differs from the remembered
// one.
const GuiIcon& AEAttrModifier::tinted(const IconKind& kind, const GuiColorScheme::Role& role) const
{
    if (!m_icons) const_cast<AEAttrModifier*>(this)->m_icons = std::make_unique<Icons>();
    Icons::Entry& e = m_icons->tinted[kind][role];
    const RUzuzVec3<unsigned char>& c = get_color(GuiColorScheme::GROUP_NORMAL, role);
    // Remade when the scheme's colour changed.
    if (!e.icon || !(e.color == c)) {
        const unsigned char* src = icon_pixels(kind);
        e.pixels.assign(src, src + k_icon * k_icon * 4);
        // Steps over whole pixels and leaves the byte at i + 3 alone, because the alpha holds the
        // shape.
        for (size_t i = 0; i < e.pixels.size(); i += 4) {
            e.pixels[i] = c.x;
            e.pixels[i + 1] = c.y;
            e.pixels[i + 2] = c.z;
        }
        e.blocks[0] = e.pixels.data();
        e.icon = std::make_unique<GuiIcon>(e.blocks);
        e.color = c;
    }
    return *e.icon;
}

// Centres the 16 pixel picture in its cell: a cell 16 wide and 22 high puts it at offset (0, 3).
// On a drawing context that isn't a GuiWidgetDc nothing is drawn, so callers needn't check for
// that themselves.
void AEAttrModifier::draw_icon(GuiDc& dc, const GuiIcon& picture, const RUzuzVec4<int>& cell, const bool& enabled,
                               const bool& highlighted) const
{
    if (!dynamic_cast<GuiWidgetDc*>(&dc)) return;
    if (const GuiImage* image = picture.get_image(ImageIcon::IMAGE_ICON_SIZE_16))
        image->draw(enabled, cell.x + (cell.z - k_icon) / 2, cell.y + (cell.w - k_icon) / 2, highlighted);
}

// Starts at one pixel, collects the flags, sizes the state arrays, computes the real size and only
// then reads the state. update_state gives up when the array sizes don't match the value count, so
// the arrays must be sized before it runs.
AEAttrModifier::AEAttrModifier(AEAttrField& row) : GuiWidget(row, 1, 1, 1, 1), m_row(&row)
{
    set_active_constraints(false);
    const AEWidget* panel = row.get_panel();
    // Read once here: whether the strip gets an expression column depends on the panel's mode at
    // the time it is built.
    const bool expression_mode = panel && panel->is_expression_mode_enabled();
    const CoreVector<OfAttr*>& attrs = row.get_attrs();
    // The flags are the union over the row's attributes, so one texturable attribute among several
    // is enough to give the strip a texture column.
    for (unsigned int i = 0; i < attrs.get_count(); ++i) {
        const OfAttr* a = attrs[i];
        if (!a) continue;
        if (a->is_texturable()) m_flags |= FLAG_TEXTURE;
        if (a->is_animatable()) m_flags |= FLAG_ANIMATION;
        if (a->get_type() == OfAttr::TYPE_REFERENCE) m_flags |= FLAG_REFERENCE;
        if (a->can_manage_expression() && expression_mode) m_flags |= FLAG_EXPRESSION;
        const OfObject* o = a->get_parent_object();
        // Either the attribute has shading variables enabled, or it is a texturable attribute of a
        // Material or Texture object.
        if (a->is_shading_variable_enabled() ||
            (o && (o->is_kindof(CoreString("Material")) || o->is_kindof(CoreString("Texture"))) && a->is_texturable()))
            m_flags |= FLAG_SHADING_VARIABLE;
    }
    const OfAttr* last = row.get_attr();
    // Without an attribute the arrays are empty, and update_state returns early.
    const unsigned int n = last ? last->get_value_count(false) : 0;
    m_animation_states.set_count(n);
    m_expression_states.set_count(n);
    for (unsigned int i = 0; i < n; ++i) {
        m_animation_states[i] = 0;
        m_expression_states[i] = 0;
    }
    int w = 0;
    // Texture and reference share the same two columns, so having both flags doesn't widen the
    // strip. Animation, texture and shading variable together give 16 + 32 + 17 = 65 pixels.
    if ((m_flags & FLAG_TEXTURE) || (m_flags & FLAG_REFERENCE)) w += 2 * k_column;
    if (m_flags & FLAG_ANIMATION) w += k_column;
    if (m_flags & FLAG_EXPRESSION) w += k_column;
    if (m_flags & FLAG_SHADING_VARIABLE) w += k_shading_column;
    // A strip without any column shrinks to one by one pixel instead of taking up a row's height.
    const int h = m_flags ? std::max(16, row.get_height()) : 1;
    m_own_size = RUzuzVec2<int>(std::max(1, w), h);
    // Calls the base version to bypass the override, which also manages the name field and the
    // editors. That part follows through update_state at the end.
    GuiWidget::resize(get_x(), get_y(), m_own_size.x, m_own_size.y);
    if ((m_flags & FLAG_EXPRESSION) && last)
        for (unsigned int i = 0; i < n; ++i)
            m_expression_states[i] = uint16_t((last->is_expression_bound(i) ? EXPRESSION_BOUND : 0) |
                                              (last->is_expression_activated(i) ? EXPRESSION_ACTIVATED : 0));
    update_state();
}

// The time event carries this strip as its data, so the connection has to go before the object
// does. The name field belongs to the edit widget's children, not to the strip's, and is therefore
// destroyed by hand.
AEAttrModifier::~AEAttrModifier()
{
    listen_to_time(false);
    if (m_name_field) m_name_field->destroy();
}

const RUzuzVec2<int>& AEAttrModifier::get_size() const { return m_own_size; }

void AEAttrModifier::widget_update() { GuiWidget::widget_update(); }

// Does nothing when the connection is already in the wanted state, so update_state can call it
// freely without connecting twice. The time object is remembered so that the disconnect addresses
// the very object that was connected.
void AEAttrModifier::listen_to_time(const bool& listen)
{
    if (listen == m_listening_to_time) return;
    if (listen) {
        m_time = &get_application().get_factory().get_time();
        EventObject::connect(*m_time, "EVT_ID_TIME_CURRENT_CHANGED", &AEAttrModifier::on_time_changed, this);
    } else if (m_time) {
        EventObject::disconnect(*m_time, "EVT_ID_TIME_CURRENT_CHANGED", &AEAttrModifier::on_time_changed, this);
        m_time = nullptr;
    }
    m_listening_to_time = listen;
}

// Searches the value's curve for a key within 1e-6 of the current time and stops at the first:
// with the time at 24, a key at 24.0000004 counts and one at 24.001 doesn't. The id may be null
// and is written only when a key is found. Without an attribute or a curve the answer is false.
bool AEAttrModifier::key_at_current_time(const unsigned int& value, unsigned int* id) const
{
    const OfAttr* last = m_row->get_attr();
    const AnimFCurve* curve = last ? last->get_fcurve(value) : nullptr;
    if (!curve) return false;
    const double now = get_application().get_factory().get_time().get_current();
    const FCurve& c = *curve;
    for (unsigned int k = 0; k < c.get_key_count(); ++k) {
        const FCurveKeyId key = c.get_key_id(k);
        // The curve keeps one id for itself.
        if (key == FCurve::get_reserved_key_id()) continue;
        if (std::fabs(c.get_key_time(key) - now) < 1e-6) {
            if (id) *id = key.get_value();
            return true;
        }
    }
    return false;
}

// Re-reads what the strip shows from the attribute that the row returns, even when the row holds
// several. It must run after an edit, because drawing uses only these members. The layout comes
// last, since it depends on the shading variable flags set just before it.
void AEAttrModifier::update_state()
{
    const OfAttr* last = m_row->get_attr();
    if (!last) return;
    const unsigned int n = last->get_value_count(false);
    // A count changed under the strip: the row rebuilds it.
    if (n != m_animation_states.get_count() || n != m_expression_states.get_count()) return;
    bool driven = false;
    for (unsigned int i = 0; i < n; ++i) {
        // 0 means not driven by a curve, 1 driven, and 2 driven with a key at the current time. A
        // value whose curve driver has no curve yet stays at 1.
        int state = 0;
        if (last->is_driver_anim_fcurve(i)) {
            driven = true;
            state = last->has_fcurve(i) && key_at_current_time(i, nullptr) ? 2 : 1;
        }
        m_animation_states[i] = state;
        // The hover bit of the animation cells lives in the expression array, which is why it
        // exists for strips without expressions too. Clearing it is harmless: the next mouse move
        // over the cell sets it again.
        m_expression_states[i] = uint16_t(m_expression_states[i] & ~ANIMATION_HOVERED);
    }
    // Only driven values can change between states 1 and 2 as time moves, so the strip listens
    // just while there is at least one.
    listen_to_time(driven);
    for (unsigned int i = 0; i < n; ++i) {
        // Clears just the two bits that are about to be read again, so an expression cell under
        // the mouse keeps its highlight.
        uint16_t bits = uint16_t(m_expression_states[i] & ~(EXPRESSION_BOUND | EXPRESSION_ACTIVATED));
        if (last->is_expression_bound(i)) bits |= EXPRESSION_BOUND;
        if (last->is_expression_activated(i)) bits |= EXPRESSION_ACTIVATED;
        m_expression_states[i] = bits;
    }
    m_textured = last->is_textured(false);
    const OfObject* linked = nullptr;
    // A bound texture takes precedence over a reference. For references the first value is used,
    // and only if there is one.
    if (m_textured) linked = last->get_texture(false);
    else if ((last->get_type() == OfAttr::TYPE_REFERENCE || last->get_type() == OfAttr::TYPE_OBJECT) && n > 0)
        linked = last->get_object(0, OfAttr::VALUE_PAGE_LIVE, false);
    m_has_linked_object = linked != nullptr;
    m_linked_object_disabled = linked && linked->is_disabled();
    m_value_disabled = linked && n > 0 && last->is_value_disabled(0);
    const bool bound = last->is_bound_to_shading_variable();
    m_shading_variable_shown = bound || m_binding_in_progress;
    // Counts as activated when nothing is bound, so that a binding being typed passes the test in
    // resize and gets its name field.
    m_shading_variable_activated = !bound || last->is_shading_variable_activated();
    // The field is left alone while a binding is in progress, otherwise a refresh would overwrite
    // what the user is typing.
    if (m_name_field && bound && !m_binding_in_progress)
        m_name_field->set_text(last->get_bound_shading_variable(), false);
    lay_out_again();
    redraw();
}

// The lighter counterpart of update_state for a running timeline: only the key states are
// refreshed, with no new layout. The smaller of the two counts is used, since the attribute may
// have changed its size before the strip was rebuilt.
void AEAttrModifier::on_time_changed(OfTime&, const CoreString&, void* data)
{
    AEAttrModifier& strip = *static_cast<AEAttrModifier*>(data);
    const OfAttr* last = strip.m_row->get_attr();
    if (!last) return;
    const unsigned int n = std::min(strip.m_animation_states.get_count(), last->get_value_count(false));
    for (unsigned int i = 0; i < n; ++i)
        if (last->has_fcurve(i)) strip.m_animation_states[i] = strip.key_at_current_time(i, nullptr) ? 2 : 1;
    strip.redraw();
}

// Passes the present geometry through resize for its side effects: creating, placing and showing
// the name field and hiding or restoring the editors.
void AEAttrModifier::lay_out_again() { resize(get_x(), get_y(), get_width(), get_height()); }

// Besides taking the new size, brings the name field and the editors in line with the shading
// variable flags. It runs on each state update, so its steps are written to be repeated without
// piling up. Without an edit widget or an attribute only the size changes.
void AEAttrModifier::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    m_own_size = RUzuzVec2<int>(w, h);
    AEAttrEditField* edit = m_row->get_edit_widget();
    if (!edit || !m_row->get_attr()) return;
    const bool needed = (m_flags & FLAG_SHADING_VARIABLE) && m_shading_variable_shown && m_shading_variable_activated;
    // Never less than one, so the height computed from it below doesn't grow for an edit widget
    // without editors. With three editors and a height of 60 the field becomes 60 - 3 + 1 = 58
    // high.
    const unsigned int n = std::max(1u, edit->get_widgets().get_count());
    if (needed && !m_name_field) {
        // A child of the edit widget, in place of the editors.
        m_name_field = new GuiLineEdit(*edit, edit->get_x(), get_y(), edit->get_width(),
                                       std::max(1, edit->get_height() - int(n) + 1), "");
        m_name_field->set_roundness(ROUNDNESS_RIGHT);
        // The change event binds the typed name. The two focus events share a handler that just
        // closes the entry.
        EventObject::connect(*m_name_field, GuiEvents::s_line_edit_changed, &AEAttrModifier::on_shading_variable_changed,
                             this);
        EventObject::connect(*m_name_field, GuiEvents::s_widget_focus_out,
                             &AEAttrModifier::on_shading_variable_focus_out, this);
        EventObject::connect(*m_name_field, GuiEvents::s_widget_focus_loose,
                             &AEAttrModifier::on_shading_variable_focus_out, this);
        m_name_field->set_text(m_row->get_attr()->get_bound_shading_variable(), false);
    }
    if (m_name_field) {
        // Repeated on every layout, as both the row's disabled state and the edit widget's
        // geometry may have changed since the field was made.
        m_name_field->set_read_only(m_row->is_sub_widget_disabled(), false);
        m_name_field->set_size(edit->get_x(), get_y(), edit->get_width(), std::max(1, edit->get_height() - int(n) + 1));
    }
    const bool hide_editors = needed || m_binding_in_progress;
    if (hide_editors) {
        const CoreVector<AEAttrEdit*>& editors = edit->get_widgets();
        for (unsigned int i = 0; i < editors.get_count(); ++i) {
            GuiWidget* w = editors[i] ? editors[i]->get_widget() : nullptr;
            // An editor that is already hidden is skipped. This keeps repeated layouts from
            // recording it twice, and keeps editors hidden for another reason out of the list of
            // those to bring back.
            if (!w || w->is_hidden()) continue;
            w->hide();
            // A handle rather than a pointer is stored, and it is tested before use, since an
            // editor may be gone by the time the list is walked.
            m_hidden_editors.push_back(GuiWidgetHandle(*w));
        }
    } else {
        // Only the editors hidden here come back: a value editor that an
        // active expression replaces stays hidden.
        for (const GuiWidgetHandle& handle : m_hidden_editors)
            if (GuiWidget* w = handle.get())
                if (w->is_hidden()) w->show();
        m_hidden_editors.clear();
    }
    if (m_name_field) {
        if (needed || m_binding_in_progress) m_name_field->show();
        else m_name_field->hide();
    }
}

// Lays the columns out from left to right: animation, texture or reference, expression, shading
// variable. With animation, texture and shading variable they start at offsets 0, 16, 32 and 48,
// filling the 65 pixels that the constructor reserved. It starts from nothing each time, because
// cell positions follow the editors.
void AEAttrModifier::compute_regions()
{
    m_animation_cells.clear();
    m_expression_cells.clear();
    // Zero rectangles mark buttons as absent. They also remain when the method returns early, so
    // nothing can be hit or drawn then.
    m_texture_button = m_select_button = m_eye_button = m_shading_variable_button = RUzuzVec4<int>(0, 0, 0, 0);
    const AEAttrEditField* edit = m_row->get_edit_widget();
    const OfAttr* last = m_row->get_attr();
    if (!edit || !last) return;
    const CoreVector<AEAttrEdit*>& editors = edit->get_widgets();
    const int ne = int(editors.get_count());
    const int sx = get_x(), sy = get_y(), h = get_height();
    // Takes off one pixel for each editor after the first, as the name field does: three editors
    // and a height of 60 give 58.
    const int button_h = std::max(1, h - std::max(0, ne - 1));
    int off = 0;
    // An override from the editor wins, then the widget's own height, then the strip's height. The
    // index must be below the number of editors.
    auto editor_height = [&](const unsigned int& i) {
        const AEAttrEdit* e = editors[i];
        const GuiWidget* w = e ? const_cast<AEAttrEdit*>(e)->get_widget() : nullptr;
        const unsigned int o = e ? e->get_override_modifier_height() : 0;
        return o ? int(o) : (w ? w->get_height() : h);
    };
    if (m_flags & FLAG_ANIMATION) {
        for (int i = 0; i < ne; ++i) {
            const AEAttrEdit* e = editors[i];
            const GuiWidget* w = e ? const_cast<AEAttrEdit*>(e)->get_widget() : nullptr;
            Cell c;
            // There is one cell per editor, level with it, and the editor's position serves as the
            // value index.
            c.rect = RUzuzVec4<int>(sx + off, w ? w->get_y() : sy, k_column, editor_height(i));
            c.value = unsigned(i);
            m_animation_cells.push_back(c);
        }
        off += k_column;
    }
    // Texture is tested first, so a row with both flags shows the texture pair and no eye button.
    if (m_flags & FLAG_TEXTURE) {
        m_texture_button = RUzuzVec4<int>(sx + off, sy, k_column, button_h);
        m_select_button = RUzuzVec4<int>(sx + off + k_column, sy, k_column, button_h);
        off += 2 * k_column;
    } else if (m_flags & FLAG_REFERENCE) {
        m_eye_button = RUzuzVec4<int>(sx + off, sy, k_column, h);
        m_select_button = RUzuzVec4<int>(sx + off + k_column, sy, k_column, button_h);
        off += 2 * k_column;
    }
    if (m_flags & FLAG_EXPRESSION) {
        // A colour shown as one editor gets a single cell standing for all its values; otherwise
        // there is one cell per value.
        const bool single = AEAttrField::is_attr_color(last) && !edit->is_color_split_enabled();
        const unsigned int cells = single ? 1u : last->get_value_count(false);
        for (unsigned int i = 0; i < cells; ++i) {
            // Cells of a split colour are 18 high and the others follow their editor. Values
            // beyond the last editor use the strip's height.
            const int ch = AEAttrField::is_attr_color(last) && !single
                               ? 18
                               : (i < unsigned(ne) ? editor_height(i) : h);
            Cell c;
            // Stepping by one less than the height lets neighbours share a border line: cells 18
            // high start at 0, 17 and 34.
            c.rect = RUzuzVec4<int>(sx + off, sy + int(i) * (ch - 1), k_column, ch);
            c.value = i;
            m_expression_cells.push_back(c);
        }
        off += k_column;
    }
    if (m_flags & FLAG_SHADING_VARIABLE) m_shading_variable_button = RUzuzVec4<int>(sx + off, sy, k_shading_column, button_h);
}

// Decides only between normal and disabled colours in draw; the click handler makes its own
// checks.
bool AEAttrModifier::is_value_active(const unsigned int& value) const
{
    return is_enabled() && !m_row->is_sub_value_disabled(value) && !m_row->is_sub_widget_disabled();
}

// Rebuilds the regions before painting, then fills the background and paints column by column. A
// row without an edit widget gets just the base drawing.
void AEAttrModifier::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    if (!m_row->get_edit_widget()) return;
    compute_regions();
    const GuiColorScheme::Group normal = GuiColorScheme::GROUP_NORMAL;
    const GuiColorScheme::Group disabled = GuiColorScheme::GROUP_DISABLED;
    const RUzuzVec3<unsigned char>& bg = get_color(normal, GuiColorScheme::ROLE_BACKGROUND);
    dc.draw_rectf(get_x(), get_y(), get_width(), get_height(), bg.x, bg.y, bg.z);
    const RUzuzVec3<unsigned char>& frame = get_color(normal, GuiColorScheme::ROLE_BORDER);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    // The extra pixel of width puts the right edge on the left edge of the next column, so
    // neighbours share one line. Contexts other than a widget's get square corners.
    auto framed = [&](const RUzuzVec4<int>& r, const Roundness& roundness) {
        if (wdc) wdc->draw_round_frame(roundness, r.x, r.y, r.z + 1, r.w, frame.x, frame.y, frame.z);
        else dc.draw_rect(r.x, r.y, r.z + 1, r.w, frame.x, frame.y, frame.z);
    };
    for (size_t k = 0; k < m_animation_cells.size(); ++k) {
        const Cell& c = m_animation_cells[k];
        // A value beyond the states drawn empty.
        if (c.value >= m_animation_states.get_count()) continue;
        const int state = m_animation_states[c.value];
        const bool active = is_value_active(c.value);
        const bool hovered = c.value < m_expression_states.get_count() &&
                             (m_expression_states[c.value] & ANIMATION_HOVERED);
        if (state) {
            const RUzuzVec3<unsigned char>& fill = get_color(active ? normal : disabled, GuiColorScheme::ROLE_SELECTION);
            dc.draw_rectf(c.rect, fill);
            // The fill is square but the frame is rounded at the ends of the column, so the two
            // outermost rows go back to the background colour. A single cell gets this at both
            // ends.
            if (k == 0) dc.draw_rectf(c.rect.x, c.rect.y, c.rect.z, 2, bg.x, bg.y, bg.z);
            if (k + 1 == m_animation_cells.size()) dc.draw_rectf(c.rect.x, c.rect.y + c.rect.w - 2, c.rect.z, 2, bg.x, bg.y, bg.z);
            draw_icon(dc, tinted(state == 2 ? ICON_KEY : ICON_CURVE, GuiColorScheme::ROLE_SELECTED_TEXT), c.rect, true, hovered);
        } else {
            draw_icon(dc, icon(ICON_CURVE), c.rect, true, hovered);
        }
        const size_t n = m_animation_cells.size();
        // Only the outer corners of the column are rounded: one cell takes both left corners, the
        // first of several the top one, the last the bottom one, and those between none.
        framed(c.rect, n == 1 ? ROUNDNESS_LEFT : k == 0 ? ROUNDNESS_TOP_LEFT : k + 1 == n ? ROUNDNESS_BOTTOM_LEFT : ROUNDNESS_NONE);
    }
    // The leftmost column carries the rounded left side, so later columns are rounded only if the
    // ones before them are absent.
    const bool first_column = !(m_flags & FLAG_ANIMATION);
    if (m_texture_button.z) {
        if (m_textured) {
            // A disabled texture object changes the fill to another colour role, whether or not
            // the strip itself is enabled.
            const RUzuzVec3<unsigned char>& fill =
                m_linked_object_disabled ? get_color(disabled, GuiColorScheme::ROLE_MARK)
                                         : get_color(is_enabled() ? normal : disabled, GuiColorScheme::ROLE_SELECTION);
            dc.draw_rectf(m_texture_button, fill);
        }
        draw_icon(dc, icon(ICON_TEXTURE), m_texture_button, true, m_hover_texture);
        framed(m_texture_button, first_column ? ROUNDNESS_LEFT : ROUNDNESS_NONE);
    }
    if (m_eye_button.z) {
        if (wdc) wdc->draw_round_frame(ROUNDNESS_LEFT, m_eye_button.x, m_eye_button.y, m_eye_button.z + 1,
                                       m_eye_button.w, frame.x, frame.y, frame.z);
        // While the value is disabled the eye picture is left out but the frame stays, so the
        // button can still be found and clicked to enable it again.
        if (!m_value_disabled)
            if (const GuiImage* eye = GuiResource::eye_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16))
                if (wdc)
                    eye->draw(is_enabled() && m_has_linked_object, m_eye_button.x + (m_eye_button.z - 16) / 2,
                              get_y() + (m_row->get_height() - 16) / 2, m_hover_eye);
    }
    if (m_select_button.z) {
        draw_icon(dc, tinted(ICON_JUMP, GuiColorScheme::ROLE_TEXT), m_select_button, is_enabled() && m_has_linked_object,
                  m_hover_select);
        framed(m_select_button, ROUNDNESS_NONE);
    }
    for (const Cell& c : m_expression_cells) {
        const OfAttr* last = m_row->get_attr();
        // One cell standing for a colour with several values must merge their states, unlike a
        // cell for a single value.
        const bool single = m_expression_cells.size() == 1 && last && AEAttrField::is_attr_color(last) &&
                            last->get_value_count(false) > 1;
        bool bound = false, activated = false, hovered = false;
        if (single) {
            // The merged cell looks bound or activated as soon as one component is. Its hover bit
            // sits in the first state, because compute_regions gave the cell value 0.
            for (unsigned int i = 0; i < m_expression_states.get_count(); ++i) {
                bound = bound || (m_expression_states[i] & EXPRESSION_BOUND);
                activated = activated || (m_expression_states[i] & EXPRESSION_ACTIVATED);
            }
            hovered = m_expression_states.get_count() && (m_expression_states[0] & EXPRESSION_HOVERED);
        } else {
            if (c.value >= m_expression_states.get_count()) continue;
            bound = m_expression_states[c.value] & EXPRESSION_BOUND;
            activated = m_expression_states[c.value] & EXPRESSION_ACTIVATED;
            hovered = m_expression_states[c.value] & EXPRESSION_HOVERED;
        }
        // The merged cell is drawn in disabled colours, matching process_event, which ignores
        // expression clicks on an unsplit colour.
        const bool active = is_value_active(c.value) && !single;
        if (activated) {
            dc.draw_rectf(c.rect.x + 1, c.rect.y + 1, c.rect.z - 1, c.rect.w - 2,
                          get_color(active ? normal : disabled, GuiColorScheme::ROLE_SELECTION).x,
                          get_color(active ? normal : disabled, GuiColorScheme::ROLE_SELECTION).y,
                          get_color(active ? normal : disabled, GuiColorScheme::ROLE_SELECTION).z);
            draw_icon(dc, tinted(ICON_EXPRESSION, GuiColorScheme::ROLE_SELECTED_TEXT), c.rect, true, hovered);
        } else {
            draw_icon(dc, bound ? tinted(ICON_EXPRESSION, GuiColorScheme::ROLE_SELECTION) : icon(ICON_EXPRESSION), c.rect, true, hovered);
        }
        dc.draw_rect(c.rect.x, c.rect.y, c.rect.z + 1, c.rect.w, frame.x, frame.y, frame.z);
    }
    if (m_shading_variable_button.z) {
        // Three looks: filled when shown and activated, a coloured icon when bound but switched
        // off, and a plain text-coloured icon when nothing is bound.
        if (m_shading_variable_shown && m_shading_variable_activated) {
            dc.draw_rectf(m_shading_variable_button,
                          get_color(is_enabled() ? normal : disabled, GuiColorScheme::ROLE_SELECTION));
            draw_icon(dc, tinted(ICON_SHADING_VARIABLE, GuiColorScheme::ROLE_SELECTED_TEXT), m_shading_variable_button, true, m_hover_shading_variable);
        } else {
            draw_icon(dc, tinted(ICON_SHADING_VARIABLE, m_shading_variable_shown ? GuiColorScheme::ROLE_SELECTION
                                                                                   : GuiColorScheme::ROLE_TEXT),
                      m_shading_variable_button, true, m_hover_shading_variable);
        }
        framed(m_shading_variable_button, first_column && !(m_flags & (FLAG_TEXTURE | FLAG_REFERENCE | FLAG_EXPRESSION))
                                              ? ROUNDNESS_LEFT
                                              : ROUNDNESS_NONE);
        // While a binding is open, the name field gets the focus back if it lacks it. This also
        // covers a field that didn't exist yet when bind_shading_variable asked for the focus.
        if (m_binding_in_progress && m_name_field && !m_name_field->has_focus()) m_name_field->set_focus();
    }
}

// With Ctrl it removes the curve; otherwise it toggles the key at the current time. The state
// shown in the cell picks between removing and setting, and that choice is then applied to all
// modifiable attributes of the row.
void AEAttrModifier::click_animation(const unsigned int& value)
{
    const bool ctrl = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL);
    const bool shift = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT);
    if (ctrl) {
        // Shift sends ~0u in place of an index, so the request isn't limited to the clicked value.
        m_row->remove_fcurve(shift ? ~0u : value);
        update_state();
        return;
    }
    GuiApp& app = get_application();
    AppBuiltinCommands& commands = app.get_builtin_commands();
    const bool keyed = value < m_animation_states.get_count() && m_animation_states[value] == 2;
    const CoreVector<OfAttr*>& attrs = m_row->get_modifiable_attrs();
    CoreVector<CoreString> paths;
    if (keyed) {
        // A flat list with a count and then the ids for each path, in the order of the paths. Two
        // values with keys 7 and 9 give 1, 7, 1, 9, so a path must never be added without its
        // pair.
        CoreVector<unsigned int> ids;
        for (unsigned int a = 0; a < attrs.get_count(); ++a) {
            const OfAttr& attr = *attrs[a];
            const unsigned int n = attr.get_value_count(false);
            for (unsigned int j = 0; j < n; ++j) {
                // For a colour each component takes part: clicking value 1 of a three-component
                // colour handles 0, 1 and 2. For other attributes only value 1 is handled.
                if (!is_color_hint(attr) && j != value) continue;
                const AnimFCurve* curve = attr.get_fcurve(j);
                if (!curve) continue;
                const double now = app.get_factory().get_time().get_current();
                const FCurve& c = *curve;
                for (unsigned int k = 0; k < c.get_key_count(); ++k) {
                    const FCurveKeyId id = c.get_key_id(k);
                    // The same reserved id and tolerance as in key_at_current_time. If they
                    // differed, a cell could show a key that this loop fails to find.
                    if (id == FCurve::get_reserved_key_id() || std::fabs(c.get_key_time(id) - now) >= 1e-6) continue;
                    paths.add(indexed(attr, j));
                    ids.add(1);
                    ids.add(id.get_value());
                    // One key per value at this time is enough, and the count of 1 written above
                    // relies on it.
                    break;
                }
            }
        }
        // Attributes without a key here were skipped, so the list can be empty, and then no
        // command is issued.
        if (!paths.is_empty()) commands.remove_key(paths, ids);
    } else {
        CoreVector<double> values;
        for (unsigned int a = 0; a < attrs.get_count(); ++a) {
            const OfAttr& attr = *attrs[a];
            const unsigned int n = attr.get_value_count(false);
            for (unsigned int j = 0; j < n; ++j) {
                if (!is_color_hint(attr) && j != value) continue;
                // Paths and values are filled in step: entry i of one belongs to entry i of the
                // other. The value set as the key is the live one of each attribute, not that of
                // the clicked attribute.
                paths.add(indexed(attr, j));
                values.add(attr.get_double(j, OfAttr::VALUE_PAGE_LIVE));
            }
        }
        commands.set_key(paths, app.get_factory().get_time().get_current(), values,
                         app.get_default_key_interpolation_type());
    }
    update_state();
}

// Returns 1 for an event it has dealt with and passes the rest to the base class. For a press the
// buttons are tested one after the other and the first hit ends the search. Regions are rebuilt
// first, because the editors may have moved since the last draw.
int AEAttrModifier::process_event(const CoreString& event)
{
    compute_regions();
    auto over = [this](const RUzuzVec4<int>& r) { return over_region(this, r); };
    // Both entering and leaving start from a state without highlights; the following mouse move
    // sets the right one. The event still reaches the base class at the end.
    if (event == GuiEvents::s_mouse_leave || event == GuiEvents::s_mouse_enter) {
        m_hover_texture = m_hover_select = m_hover_eye = m_hover_shading_variable = false;
        for (unsigned int i = 0; i < m_expression_states.get_count(); ++i)
            m_expression_states[i] = uint16_t(m_expression_states[i] & ~(EXPRESSION_HOVERED | ANIMATION_HOVERED));
        redraw();
    }
    const OfAttr* last = m_row->get_attr();
    if (event == GuiEvents::s_mouse_down && is_enabled() && last) {
        // Remembered so that a later drag can measure how far the mouse has gone from here.
        Gui::get_absolute_mouse_coords(this, m_press_x, m_press_y);
        if (Gui::get_event_mouse_button() != Gui::MOUSE_BUTTON_ID_LEFT) return GuiWidget::process_event(event);
        const bool ctrl = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL);
        const bool shift = Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT);
        const bool editors_read_only = m_row->is_sub_widget_disabled();
        const AEAttrEditField* edit = m_row->get_edit_widget();
        const bool unsplit_color = AEAttrField::is_attr_color(last) && edit && !edit->is_color_split_enabled() &&
                                   last->get_value_count(false) > 1;
        // Read-only rows and unsplit colours offer no expression click, so the press goes on to
        // the tests below.
        if (!editors_read_only && !unsplit_color)
            for (const Cell& c : m_expression_cells) {
                if (!over(c.rect)) continue;
                if (c.value >= m_expression_states.get_count()) return 1;
                if (ctrl) {
                    m_row->remove_expression(shift ? ~0u : c.value);
                } else {
                    // A click binds and toggles: an unbound cell becomes bound and activated, a
                    // second click leaves it bound but inactive. The local bits only work out the
                    // new state, which is then handed to the row.
                    uint16_t& bits = m_expression_states[c.value];
                    bits = uint16_t(bits | EXPRESSION_BOUND);
                    bits = uint16_t(bits ^ EXPRESSION_ACTIVATED);
                    m_row->activate_expression((bits & EXPRESSION_ACTIVATED) != 0, c.value, true);
                }
                return 1;
            }
        // A plain press only sets a flag, because it may still turn into a drag of the texture;
        // the picker opens on release. Ctrl clears the texture at once.
        if (over(m_texture_button)) {
            if (ctrl) choose_texture(false);
            else m_texture_pressed = true;
            return 1;
        }
        if (m_textured && over(m_channel_button)) {
            m_channel_pressed = true;
            return 1;
        }
        if ((m_flags & FLAG_TEXTURE) && over(m_select_button)) {
            CoreVector<OfItem*> items;
            // Shift gathers the textures of all the row's attributes, adding a shared one just
            // once. Otherwise only the texture of the shown attribute is selected.
            if (shift) {
                for (unsigned int i = 0; i < m_row->get_attrs().get_count(); ++i)
                    if (OfObject* t = m_row->get_attrs()[i] ? m_row->get_attrs()[i]->get_texture(false) : nullptr)
                        if (items.find(t) == CoreVector<OfItem*>::npos) items.add(t);
            } else if (OfObject* t = last->get_texture(false)) {
                items.add(t);
            }
            select_bound_items(items);
            return 1;
        }
        for (const Cell& c : m_animation_cells) {
            if (!over(c.rect)) continue;
            // Beyond the states, or read-only: no click.
            if (c.value >= m_animation_states.get_count() || m_row->is_sub_value_disabled(c.value)) return 1;
            click_animation(c.value);
            return 1;
        }
        // Rows with a texture column were handled above and have no eye button, so this part is
        // for pure reference rows.
        if ((m_flags & FLAG_REFERENCE) && !(m_flags & FLAG_TEXTURE)) {
            if (over(m_select_button)) {
                CoreVector<OfItem*> items;
                if (shift) {
                    for (unsigned int i = 0; i < m_row->get_attrs().get_count(); ++i) {
                        const OfAttr* a = m_row->get_attrs()[i];
                        OfObject* o = a && a->get_value_count(false) ? a->get_object(0, OfAttr::VALUE_PAGE_LIVE, false) : nullptr;
                        if (o && items.find(o) == CoreVector<OfItem*>::npos) items.add(o);
                    }
                } else if (OfObject* o = last->get_value_count(false)
                                             ? last->get_object(0, OfAttr::VALUE_PAGE_LIVE, false)
                                             : nullptr) {
                    items.add(o);
                }
                select_bound_items(items);
                return 1;
            }
            // Without a linked object the click is swallowed and changes nothing. Otherwise the
            // new state is the opposite of the shown one and goes to every attribute of the row,
            // so a mixed row ends up uniform.
            if (over(m_eye_button)) {
                if (m_has_linked_object) {
                    const CoreVector<OfAttr*>& attrs = m_row->get_attrs();
                    CoreVector<unsigned int> indices;
                    // References are disabled on value 0, the same value that update_state reads,
                    // so each attribute gets index 0.
                    for (unsigned int i = 0; i < attrs.get_count(); ++i) indices.add(0);
                    get_application().get_builtin_commands().set_value_disabled(full_names(attrs), indices,
                                                                                !m_value_disabled, m_row);
                    update_state();
                    redraw();
                }
                return 1;
            }
        }
        if ((m_flags & FLAG_SHADING_VARIABLE) && !editors_read_only && over(m_shading_variable_button)) {
            // The button steps through the states: nothing shown opens a name entry, a
            // switched-off binding is activated, an active one with an empty field is unbound, and
            // an active one with a name is switched off but keeps its name.
            if (!m_shading_variable_shown) {
                m_binding_in_progress = m_shading_variable_shown = m_shading_variable_activated = true;
                // The flags must be set before the layout, which creates the name field from them,
                // and the focus can be given only after it.
                lay_out_again();
                if (m_name_field) m_name_field->set_focus();
            } else if (!m_shading_variable_activated) {
                m_row->activate_shading_variable(true);
            } else if (!m_name_field || m_name_field->get_text().is_empty()) {
                m_row->unbind_shading_variable();
            } else {
                m_row->activate_shading_variable(false);
            }
            return 1;
        }
        return GuiWidget::process_event(event);
    }
    if (event == GuiEvents::s_mouse_up) {
        if (!m_texture_pressed && !m_channel_pressed) return GuiWidget::process_event(event);
        // The picker opens only if the button is released over the spot where it was pressed;
        // releasing elsewhere cancels the click.
        if (m_texture_pressed && over(m_texture_button)) choose_texture(true);
        else if (m_channel_pressed && over(m_channel_button)) {
            GuiMenu* menu = new GuiMenu(this);
            build_channel_menu(*menu);
            menu->popup(get_window() ? get_window()->get_x() + get_x() : get_x(),
                        (get_window() ? get_window()->get_y() : 0) + get_y() + get_height());
            menu->destroy();
        }
        m_texture_pressed = m_channel_pressed = false;
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_mouse_drag && m_texture_pressed) {
        int x = 0, y = 0;
        Gui::get_absolute_mouse_coords(this, x, y);
        OfObject* texture = last ? last->get_texture(false) : nullptr;
        // The drag starts beyond 10 pixels on either axis: from (100, 50), moving to (111, 50)
        // starts it while (110, 60) doesn't. Without a texture there is nothing to drag.
        if ((std::abs(x - m_press_x) > 10 || std::abs(y - m_press_y) > 10) && texture) {
            // Cleared first, so that the release ending the drag doesn't open the picker as well.
            m_texture_pressed = false;
            initiate_dnd_event(texture);
        }
        return 1;
    }
    if (event == GuiEvents::s_mouse_move) {
        // Starts from the row's own tooltip, which therefore returns once the mouse is over none
        // of the buttons.
        CoreString tip = m_row->get_tooltip();
        // Redraws only when the mouse crosses the edge of a button, not on every move inside it.
        auto follow = [&](bool& flag, const RUzuzVec4<int>& r, const char* text) {
            const bool now = over(r);
            if (now != flag) {
                flag = now;
                redraw();
            }
            if (now) tip = text;
        };
        follow(m_hover_texture, m_texture_button, "Texture Binding : Choose Texture");
        follow(m_hover_select, m_select_button,
               (m_flags & FLAG_TEXTURE) ? "Jump to Bound Texture" : "Jump to Reference");
        follow(m_hover_eye, m_eye_button, "Disable Reference");
        follow(m_hover_shading_variable, m_shading_variable_button, "Shading Variable Binding");
        for (const Cell& c : m_animation_cells) {
            if (c.value >= m_expression_states.get_count()) continue;
            const bool now = over(c.rect);
            uint16_t& bits = m_expression_states[c.value];
            if (now != bool(bits & ANIMATION_HOVERED)) {
                // The bit is known to differ from the wanted state here, so flipping it sets it
                // right.
                bits = uint16_t(bits ^ ANIMATION_HOVERED);
                redraw();
            }
            if (now) tip = "Curve Binding : Set Key";
        }
        for (const Cell& c : m_expression_cells) {
            if (c.value >= m_expression_states.get_count()) continue;
            const bool now = over(c.rect);
            uint16_t& bits = m_expression_states[c.value];
            if (now != bool(bits & EXPRESSION_HOVERED)) {
                bits = uint16_t(bits ^ EXPRESSION_HOVERED);
                redraw();
            }
            if (now) tip = "Expression Binding";
        }
        // Forced only when the text changes, otherwise the tooltip would be brought up again with
        // every mouse move.
        if (tip != get_tooltip()) {
            set_tooltip(tip);
            force_tooltip();
        }
        return GuiWidget::process_event(event);
    }
    // The decision is made once, when the drag enters over the texture button. The drag and
    // release events that follow just look it up.
    if (event == "EVT_ID_DND_ENTER" && (m_flags & FLAG_TEXTURE) && over(m_texture_button)) {
        m_drop_accepted = accept_dnd_data();
        return m_drop_accepted ? 1 : 0;
    }
    if (event == "EVT_ID_DND_DRAG") return m_drop_accepted ? 1 : 0;
    if (event == "EVT_ID_DND_RELEASE") return drop_texture();
    if (event == "EVT_ID_DND_LEAVE") {
        m_drop_accepted = false;
        return 1;
    }
    return GuiWidget::process_event(event);
}

// Accepts exactly one object of kind Texture. The OfObject check has to come first, as the cast
// below is valid only after it.
bool AEAttrModifier::accept_dnd_data()
{
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    if (data.get_count() != 1 || !data[0] || !data[0]->is_kindof(OfObject::class_info())) return false;
    return static_cast<OfObject*>(data[0])->is_kindof(CoreString("Texture"));
}

// Acts only on a drag accepted on entry. The dropped texture goes to all modifiable attributes of
// the row in one command.
int AEAttrModifier::drop_texture()
{
    if (!m_drop_accepted) return 0;
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    if (data.get_count() == 1) {
        const OfObject* o = data[0] && data[0]->is_kindof(OfObject::class_info()) ? static_cast<OfObject*>(data[0]) : nullptr;
        get_application().get_builtin_commands().set_texture(full_names(m_row->get_modifiable_attrs()),
                                                            o ? o->get_full_name() : CoreString());
    }
    return 1;
}

// With pick set, lets the user choose in the browser; without it the choice stays null, which
// clears the binding. The command is skipped when the choice equals the current texture, including
// when there is none on both sides.
void AEAttrModifier::choose_texture(const bool& pick)
{
    const OfAttr* last = m_row->get_attr();
    if (!last) return;
    OfObject* current = last->get_texture(false);
    OfObject* choice = nullptr;
    if (pick) {
        GuiApp& app = get_application();
        CoreVector<OfItem*> selected, picked, protect;
        // The current texture is passed in as the picker's initial selection.
        if (current) selected.add(current);
        CoreVector<const OfClass*> classes;
        if (const OfClass* texture = app.get_factory().get_classes().get("Texture")) classes.add(texture);
        const OfObject* o = last->get_parent_object();
        // Must stay paired with the loop after the picker, which gives these items their delete
        // capability back. Returning between the two would skip that.
        m_row->protect_items(protect, true);
        CoreArray<OfItem*> hidden;
        app.get_browser_picker().show(selected, picked, classes, o ? o->get_context() : nullptr, hidden, false,
                                      CoreString());
        // Counts down with the test before the decrement, so the unsigned index ends cleanly and
        // an empty list is skipped.
        for (unsigned int i = protect.get_count(); i-- > 0;) protect[i]->set_cap_delete(true);
        if (picked.get_count() == 1 && picked[0]) choice = picked[0]->to_object();
    }
    if (choice == current) return;
    get_application().get_builtin_commands().set_texture(full_names(m_row->get_modifiable_attrs()),
                                                        choice ? choice->get_full_name() : CoreString());
}

// Uses the nearest viewport among the strip's ancestors and falls back to the application's global
// selection if there is none. An empty list leaves the present selection as it is.
void AEAttrModifier::select_bound_items(const CoreVector<OfItem*>& items)
{
    if (items.is_empty()) return;
    for (GuiWidget* w = get_parent(); w; w = w->get_parent())
        if (w->is_kindof(GuiViewportWidget::class_info())) {
            GuiViewportWidget& viewport = *static_cast<GuiViewportWidget*>(w);
            if (items.get_count() == 1) viewport.select_item(items[0], AppSelection::get_global_group_label(), true);
            else viewport.select_items(items, AppSelection::get_global_group_label(), true);
            return;
        }
    get_application().get_selection().set_selection(AppSelection::get_global_group_label(),
                                                     AppSelection::get_global_slot_label(), items);
}

// Offers the channel groups as one radio group with the attribute's current group checked. Without
// a groups enum the menu stays empty and unconnected.
void AEAttrModifier::build_channel_menu(GuiMenu& menu)
{
    const OfAttr* last = m_row->get_attr();
    const OfEnum* groups = get_application().get_channel_manager().get_groups_enum();
    if (!groups) return;
    GuiMenuRadioGroup* radio = menu.create_radio_group();
    for (unsigned int i = 0; i < groups->get_value_count(); ++i) {
        GuiMenuItem* item = menu.add_item(groups->get_label(i));
        if (!item) continue;
        item->set_radio_group(radio);
        if (last && groups->get_value(i) == last->get_texture_channel_group()) item->check(true);
    }
    // The strip travels as the event's data, and on_channel_chosen casts it back to this type, so
    // the two must stay in agreement.
    EventObject::connect(menu, "EVT_ID_MENU_CLICK", &AEAttrModifier::on_channel_chosen, this);
}

// Sends the name of the chosen item for all modifiable attributes; closing the menu without a
// choice changes nothing.
void AEAttrModifier::on_channel_chosen(GuiMenu& menu, const CoreString&, void* data)
{
    AEAttrModifier& strip = *static_cast<AEAttrModifier*>(data);
    const GuiMenuItem* item = menu.get_last_selected_item();
    if (!item) return;
    strip.get_application().get_builtin_commands().set_channel(full_names(strip.m_row->get_modifiable_attrs()),
                                                              item->get_name());
}

// Only opens the name entry and ignores the name passed in. The binding itself is made in
// on_shading_variable_changed once the user has entered a name.
void AEAttrModifier::bind_shading_variable(const CoreString&)
{
    m_binding_in_progress = m_shading_variable_shown = m_shading_variable_activated = true;
    // Reaches a field that already exists. One that is created by the layout below gets its focus
    // in draw.
    if (m_name_field) m_name_field->set_focus();
    lay_out_again();
}

// Activating reopens the name entry, so the field shows and takes the focus. Deactivating closes
// it and re-reads the attribute, whose state then decides what is shown.
void AEAttrModifier::activate_shading_variable(const bool& active)
{
    m_shading_variable_activated = active;
    if (active) {
        m_binding_in_progress = true;
        if (m_name_field) m_name_field->set_focus();
    } else {
        // Cleared before the focus is dropped, because losing it can lead into end_binding, which
        // should find the entry already closed.
        m_binding_in_progress = false;
        if (m_name_field && m_name_field->has_focus()) m_name_field->lose_focus();
        update_state();
    }
    lay_out_again();
}

// The attribute should be unbound by the time this runs: update_state sets the flags from the
// attribute again, so one that is still bound would bring the name field back.
void AEAttrModifier::unbind_shading_variable()
{
    m_shading_variable_shown = m_shading_variable_activated = m_binding_in_progress = false;
    if (m_name_field && m_name_field->has_focus()) m_name_field->lose_focus();
    update_state();
    if (m_name_field) {
        m_name_field->destroy();
        // Must be null before the layout below, which would otherwise resize and hide the
        // destroyed field.
        m_name_field = nullptr;
    }
    lay_out_again();
}

// Drops the field but leaves the binding flags as they are, so the next layout makes a new one if
// it is still needed.
void AEAttrModifier::release_name_field()
{
    if (!m_name_field) return;
    m_name_field->destroy();
    m_name_field = nullptr;
}

// Closes the name entry whether or not a name was bound. update_state then decides from the
// attribute: after a binding the field stays with the bound name, and after an abandoned entry the
// editors come back.
void AEAttrModifier::end_binding()
{
    m_binding_in_progress = false;
    if (m_name_field && m_name_field->has_focus()) m_name_field->lose_focus();
    update_state();
}

void AEAttrModifier::on_shading_variable_changed(GuiLineEdit& edit, const CoreString&, void* data)
{
    AEAttrModifier& strip = *static_cast<AEAttrModifier*>(data);
    // The name is bound before the entry is closed. In the reverse order update_state would find
    // nothing bound yet and bring the editors back.
    strip.m_row->bind_shading_variable(edit.get_text());
    strip.end_binding();
}

// Leaving the field doesn't bind what was typed; only the change event does.
void AEAttrModifier::on_shading_variable_focus_out(GuiLineEdit&, const CoreString&, void* data)
{
    static_cast<AEAttrModifier*>(data)->end_binding();
}
