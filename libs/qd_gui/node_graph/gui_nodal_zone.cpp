/*
 * Draws, picks and moves the interactive parts of a graph node: the plugs that links attach to and
 * the buttons around them. update_content stores geometry that later calls read, the pick
 * rectangle for a plug and the ends of the link line for a button. draw then paints the visible
 * shape, while draw_select paints a plain area in the item's select colour. A plug's drawing can
 * also be noted into a recorder, with or without being painted at the same time. Button clicks and
 * drags leave as events, and the drag values travel through two variables shared by all buttons.
 */
#include "qd_gui/node_graph/gui_nodal_zone.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "qd_gl/gl_utils.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/node_graph/gui_nodal_dnd_data.h"
#include "qd_gui/node_graph/gui_nodal_events.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone_text.h"
#include "qd_gui/node_graph/private/gui_nodal_body_shapes.h"

CORE_IMPLEMENT_CLASS(GuiNodalNodeZone, GuiNodalNodeBase)
CORE_IMPLEMENT_CLASS(GuiNodalNodeZoneAnchor, GuiNodalNodeZone)
CORE_IMPLEMENT_CLASS(GuiNodalNodeZoneButton, GuiNodalNodeZone)
CORE_IMPLEMENT_CLASS(GuiNodalDndData, CoreBaseObject)

namespace {
double clamp01(const double& v) { return std::min(1.0, std::max(0.0, v)); }

// Drag distance and drop answer, read by the listeners during the event.
int s_drag_distance = 0;
bool s_drag_accepted = false;
}  // namespace

// ---- Zone ------------------------------------------------------------------------------------

GuiNodalNodeZone::GuiNodalNodeZone(GuiNodalNodeBase& parent, const unsigned& anchors, const int& width,
                                   const int& height)
    : GuiNodalNodeBase(&parent, parent.get_graph(), 0, 0, anchors), m_width(width), m_height(height)
{
    // Either anchor can be absent, so each is tested before use.
    if (GuiNodalNodeBase* a = get_left_anchor()) a->set_propagate_highlight(true);
    if (GuiNodalNodeBase* a = get_right_anchor()) a->set_propagate_highlight(true);
}

// The walk starts at the parent, so a zone nested in other zones skips them all and never returns
// itself. With no such ancestor the result is null, which callers here test for.
GuiNodalNodeBase* GuiNodalNodeZone::get_parent_node() const
{
    for (GuiNodalNodeBase* p = get_parent(); p; p = p->get_parent())
        if (!p->is_zone()) return p;
    return nullptr;
}

// ---- Anchor ------------------------------------------------------------------------------------

GuiNodalNodeZoneAnchor::GuiNodalNodeZoneAnchor(GuiNodalNodeBase& parent, const NodeAnchor& side)
    : GuiNodalNodeZone(parent, 0, 10, 10), m_side(side), m_orientation(side)
{
    // The 10 by 10 passed to the base is only the nominal zone size; the drawn radius and the pick
    // rectangle come from m_size. Orientation starts equal to the side, but set_absolute later
    // changes the side alone.
    GuiNodal& graph = get_graph();
    set_bg_normal_color(graph.get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(1)));
    const RUzuzVec3<unsigned char> hot = graph.get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(18));
    set_bg_highlight_color(hot);
    set_bg_selected_color(hot);
    set_border_size(0);
    set_selectable();
}

// Highlighting a plug that sits in a text zone also highlights that text. Under any other parent
// the cast gives null and only the plug changes.
void GuiNodalNodeZoneAnchor::set_is_highlighted(const bool& on)
{
    GuiNodalNodeZone::set_is_highlighted(on);
    if (auto* text = dynamic_cast<GuiNodalNodeZoneText*>(get_parent())) text->set_is_highlighted(on);
}

// The plug has no rule of its own: the parent decides, and a plug without a parent allows the
// link. Destruction below works the same way.
bool GuiNodalNodeZoneAnchor::can_begin_link_creation()
{
    return get_parent() ? get_parent()->can_begin_link_creation() : true;
}

bool GuiNodalNodeZoneAnchor::can_begin_link_destruction(const GuiNodalLink& link)
{
    return get_parent() ? get_parent()->can_begin_link_destruction(link) : true;
}

// Pushes the link's outgoing point out by two thirds of the size, truncated: the default size 4
// adds 2. The shift is taken from the size at the time of the call and added to the current delta,
// so set the size first and call this once.
void GuiNodalNodeZoneAnchor::set_shape_half_circle(const float& angle)
{
    m_shape = SHAPE_HALF_CIRCLE;
    m_angle = angle;
    const RUzuzVec2<int>& d = get_delta_out_link();
    set_delta_out_link(d.x + int(m_size * 2.0f / 3.0f), d.y);
}

// Dividing by the zoom cancels it out on screen. At zoom 0.5 a screen-sized plug gets factor 2, so
// size 4 becomes a radius of 8 graph units, which shows as 4 pixels.
float GuiNodalNodeZoneAnchor::get_factor() const
{
    return is_screen_size() ? 1.0f / get_graph().get_zoom_ratio() : get_scale();
}

// Fades the circle out as it gets small on screen. With z as zoom times factor, 0.5 and above
// gives 255, 0.3 gives 127, and 0.1 or less gives 0. A screen-sized plug has z at about 1 and so
// stays opaque.
int GuiNodalNodeZoneAnchor::get_circle_alpha() const
{
    if (get_graph().is_scale_text_with_zoom()) return 255;
    const double z = get_graph().get_zoom_ratio() * get_factor();
    return int(255.0 * clamp01(1.0 - 2.5 * (0.5 - z)));
}

// The rectangle is stored as left, right, bottom, top in x, y, z, w, the order draw_select reads.
// It is wider than the plug to ease picking: size 4 at scale 1 gives -9 to 9 across and -5 to 5
// up.
void GuiNodalNodeZoneAnchor::update_content(GuiDc&)
{
    const double g = is_screen_size() ? double(get_graph().get_zoom_ratio_r()) : double(get_scale());
    const int r = int(std::lround(g * m_size));
    m_select_zone = RUzuzVec4<int>(-r - 5, r + 5, -r - 1, r + 1);
    GuiNodalItem::set_draw_state(ITEM_DRAW_STATE_CLEAN);
}

void GuiNodalNodeZoneAnchor::draw(GuiDc&)
{
    GuiNodalBodyShapes::Recorder* rec = GuiNodalBodyShapes::recorder();
    // With another shape nothing is painted, but the recorder is still told that the plug was
    // handled, so an empty result counts as its drawing.
    if (m_shape != SHAPE_CIRCLE && m_shape != SHAPE_HALF_CIRCLE) {
        if (rec) rec->noted = true;
        return;
    }
    const double radius = double(get_factor()) * m_size;
    if (rec) {
        note(*rec, radius);
        // Noting only, a refused note is drawn again by the list's compile.
        if (rec->quiet) return;
    }
    // Saves the blend, line and colour state changed below, so that it does not leak into the
    // items drawn next. The matrix is saved separately, and both must be popped in reverse order.
    glPushAttrib(GL_POLYGON_BIT | GL_LINE_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(1.0f);
    glPushMatrix();
    glTranslatef(float(get_local_x()), float(get_local_y()), 0.0f);
    if (m_shape == SHAPE_CIRCLE) {
        const int alpha = get_circle_alpha();
        // A pass-through plug takes the disabled colour. In the faded branch its alpha is also
        // capped by m_passthrough_alpha, so it never shows stronger than that cap while fading.
        const RUzuzVec3<unsigned char>& c = m_pass_through ? get_bg_disabled_color() : get_bg_color();
        if (alpha >= 255) {
            adjust_color(c, get_is_ghost(), false);
        } else {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            const int a = m_pass_through ? std::min<int>(alpha, int(m_passthrough_alpha)) : alpha;
            glColor4ub(c.x, c.y, c.z, (unsigned char)a);
        }
        // A coarse 10-segment fill goes first, then a smoother 20-segment outline hides its rough
        // edge. note repeats the same two passes, so a change here must be made there too.
        if (alpha > 0) {
            GlUtils::draw_circle(radius, 1.0, 10, true);
            GlUtils::draw_circle(radius, 1.0, 20, false);
        }
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Highlighting wins over pass-through: a highlighted plug shows its normal background
        // colour choice, not the disabled one.
        if (m_pass_through && !get_is_highlighted()) adjust_color(get_bg_disabled_color(), false, true);
        else adjust_color(get_bg_color(), get_is_ghost(), false);
        // The rotation comes after the translation, so the plug turns about its own position and
        // not about the node's origin.
        glRotatef(m_angle, 0.0f, 0.0f, 1.0f);
        GlUtils::draw_plug(radius, 1.5, 10, true);
        adjust_color(get_text_normal_color(), get_is_ghost(), false);
        GlUtils::draw_plug(radius, 1.5, 20, false);
    }
    glPopMatrix();
    glPopAttrib();
}

// Mirrors draw in recorded form. Each early exit leaves either a complete note or a refusal, never
// a partial shape.
void GuiNodalNodeZoneAnchor::note(GuiNodalBodyShapes::Recorder& rec, const double& radius) const
{
    // As draw below draws it, without a ghost's or a pass-through's colours.
    rec.noted = true;
    if (get_is_ghost() || m_pass_through) {
        rec.refused = true;
        return;
    }
    if (m_shape == SHAPE_CIRCLE) {
        const int alpha = get_circle_alpha();
        // A fully faded circle is not refused: draw would paint nothing either, so an empty note
        // is already right.
        if (alpha <= 0) return;
        const RUzuzVec3<unsigned char>& c = get_bg_color();
        rec.colour(c.x, c.y, c.z, (unsigned char)std::min(alpha, 255));
        rec.push(float(get_local_x()), float(get_local_y()));
        for (const unsigned segments : {10u, 20u}) {
            const std::vector<float>& points = GuiNodalBodyShapes::kept_circle_points(radius, segments);
            rec.begin(segments == 10u ? GL_POLYGON : GL_LINE_LOOP);
            // Points lie flat as x, y pairs, hence the step of 2; the i + 1 test keeps the read
            // inside the array.
            for (size_t i = 0; i + 1 < points.size(); i += 2) rec.vertex(points[i], points[i + 1]);
            rec.end();
        }
        rec.pop();
        return;
    }
    // A plug is placed under its own rotation: only as the body's first drawing.
    if (rec.levels != 0 || rec.body->has_plug || !rec.body->shapes.empty()) {
        rec.refused = true;
        return;
    }
    // The fill and outline points share one array. fill_count must be taken between the two
    // plug_points calls, since it marks where the fill ends and the outline begins; halving turns
    // floats into points.
    GuiNodalBodyShapes::Plug& plug = rec.body->plug;
    plug.x = float(get_local_x()), plug.y = float(get_local_y()), plug.angle = m_angle;
    plug.points.clear();
    GuiNodalBodyShapes::plug_points(radius, 1.5, 10, plug.points);
    plug.fill_count = uint32_t(plug.points.size() / 2);
    GuiNodalBodyShapes::plug_points(radius, 1.5, 20, plug.points);
    const RUzuzVec3<unsigned char>& fill = get_bg_color();
    const RUzuzVec3<unsigned char>& outline = get_text_normal_color();
    // Alpha can be a fixed 255 because ghosts and pass-through plugs were refused above.
    const unsigned char f[4] = {fill.x, fill.y, fill.z, 255}, o[4] = {outline.x, outline.y, outline.z, 255};
    for (int i = 0; i < 4; ++i) plug.fill[i] = f[i], plug.outline[i] = o[i];
    // Set last, once the plug is filled in; from here on a second plug for the same body is
    // refused by the test above.
    rec.body->has_plug = true;
}

void GuiNodalNodeZoneAnchor::draw_select(GuiDc&)
{
    const RUzuzVec3<unsigned char>& c = get_select_color();
    glColor3ub(c.x, c.y, c.z);
    int x1 = m_select_zone.y;
    const GuiNodal::GraphState& state = get_graph().get_state();
    // While a link is being made or removed, the right edge moves from the plug's own margin to
    // the width of the text zone, measured from the plug's position. This gives the mouse a much
    // larger target than the small plug.
    if (state == GuiNodal::GRAPH_STATE_LINK_CREATION || state == GuiNodal::GRAPH_STATE_LINK_DESTRUCTION)
        if (auto* text = dynamic_cast<GuiNodalNodeZoneText*>(get_parent())) x1 = text->get_width();
    glPushMatrix();
    glTranslatef(float(get_local_x()), float(get_local_y()), 0.0f);
    glBegin(GL_QUADS);
    glVertex2i(m_select_zone.x, m_select_zone.w);
    glVertex2i(x1, m_select_zone.w);
    glVertex2i(x1, m_select_zone.z);
    glVertex2i(m_select_zone.x, m_select_zone.z);
    glEnd();
    glPopMatrix();
}

// ---- Button ---------------------------------------------------------------------------------------

GuiNodalNodeZoneButton::GuiNodalNodeZoneButton(GuiNodalNodeBase& parent, const CoreString& text,
                                               const RUzuzVec2<int>& size, const unsigned& shape)
    : GuiNodalNodeZone(parent, 0, 40, 20), m_auto_size(size.x == 0 && size.y == 0), m_shape(shape)
{
    // Only a size of 0 by 0 turns on sizing by text; 0 by 20 is taken literally. The text set here
    // is a placeholder that set_text replaces a few lines on.
    m_text_info.text = "empty";
    m_text_info.size = GuiFont::get_default().get_size();
    set_border_size(0);
    if (!m_auto_size) {
        set_width(size.x);
        set_height(size.y);
    }
    set_text(text);
    set_border_color(RUzuzVec3<unsigned char>(200, 200, 200));
    // draw follows this pointer without a null test, so it has to be set before the first draw. It
    // holds the address of the item's colour, not a copy.
    m_current_border_color = &get_border_color();
    set_selectable();
}

// The font must be selected before measuring, because the measuring calls are given no font. A
// text measured at 60 by 12 makes an auto-sized button 70 by 17. A button of fixed size is not
// measured, so its stored text width and height stay 0.
void GuiNodalNodeZoneButton::set_text(const CoreString& text)
{
    m_text_info.text = text;
    m_text_info.size = GuiFont::get_default().get_size();
    GuiNodal& graph = get_graph();
    graph.use_font(m_text_info);
    if (m_auto_size) {
        m_text_width = graph.get_text_width(text);
        m_text_height = graph.get_text_height();
        set_width(m_text_width + 10);
        set_height(m_text_height + 5);
    }
}

// The old highlight state is compared before the base call replaces it, so the border colour
// switches only on a real change. Calling the base first would hide the change and leave the old
// colour.
void GuiNodalNodeZoneButton::set_is_highlighted(const bool& on)
{
    if (on && !get_is_highlighted()) m_current_border_color = &get_text_selected_color();
    else if (!on && get_is_highlighted()) m_current_border_color = &get_border_color();
    GuiNodalNodeZone::set_is_highlighted(on);
}

void GuiNodalNodeZoneButton::click() { raise_event(GuiNodalEvents::s_button_click); }

void GuiNodalNodeZoneButton::drag_begin() { raise_event(GuiNodalEvents::s_button_drag_begin); }

// A plug button stays where it is and only reports the vertical distance. Others move within
// limits: with a 25 margin and a parent 20 high, a button at (30, -50) dragged by (-10, 10) lands
// at (25, -45), not (20, -40).
void GuiNodalNodeZoneButton::drag(RUzuzVec2<int> delta)
{
    if (m_shape & SHAPE_PLUG) {
        // The event carries the address of a shared variable, which the next drag overwrites, so a
        // listener that needs the value later must copy it.
        s_drag_distance = delta.y;
        raise_event(EventObject::EventInfo(GuiNodalEvents::s_button_drag, &s_drag_distance));
        return;
    }
    // For a screen-sized button the margin is scaled by the graph's reverse zoom ratio, like its
    // other screen-sized measures.
    const int m = is_screen_size() ? int(25.0f * get_graph().get_zoom_ratio_r()) : 25;
    const int parent_height = get_parent() ? get_parent()->get_height() : 0;
    const int x = std::max(get_local_x() + delta.x, m);
    const int y = std::min(get_local_y() + delta.y, -m - parent_height);
    set_local_pos(x, y);
    raise_event(GuiNodalEvents::s_button_drag);
}

void GuiNodalNodeZoneButton::drag_end(bool accepted)
{
    s_drag_accepted = accepted;
    raise_event(EventObject::EventInfo(GuiNodalEvents::s_button_drag_end, &s_drag_accepted));
}

// Stores the ends of the dashed line that draw paints, in the node's coordinates. A button at
// positive x is joined from the parent's right edge to its own near edge. For a parent 100 wide
// and a 40 by 20 button at (130, -50), the line runs from (100, 0) to (130, -70). At zero or
// negative x it starts at the origin and ends at the button's right edge.
void GuiNodalNodeZoneButton::update_content(GuiDc&)
{
    if (m_shape & SHAPE_LINK) {
        if (get_local_x() > 0) {
            m_link_start = RUzuzVec2<int>(get_parent() ? get_parent()->get_width() : 0, 0);
            m_link_target.x = get_local_x();
        } else {
            m_link_start = RUzuzVec2<int>(0, 0);
            m_link_target.x = get_local_x() + get_width();
        }
        m_link_target.y = get_local_y() - get_height();
    }
    GuiNodalItem::set_draw_state(ITEM_DRAW_STATE_CLEAN);
}

// Falls back to 0 for a negative display mode or when the owner is not a GuiNodalNode. The index
// may still exceed the icons at hand; draw_shape_image checks that.
unsigned GuiNodalNodeZoneButton::get_image_index() const
{
    if (!(m_shape & SHAPE_PLUG)) return 0;
    auto* node = dynamic_cast<GuiNodalNode*>(get_parent_node());
    return node ? unsigned(std::max(0, int(node->get_zones_display_mode()))) : 0;
}

namespace {
// Clamps before the narrowing cast, where 256 would otherwise wrap round to 0 and turn opaque into
// invisible.
void colour(const RUzuzVec3<unsigned char>& c, int alpha)
{
    glColor4ub(c.x, c.y, c.z, (unsigned char)std::min(255, std::max(0, alpha)));
}
}  // namespace

// The link line is tested on its own and can go with another shape. The rest form one chain where
// the first match wins, so the order matters if several bits are set. The corner is compared for
// equality and is drawn only when it is the sole bit.
void GuiNodalNodeZoneButton::draw(GuiDc& dc)
{
    GuiNodal& graph = get_graph();
    const RUzuzVec3<unsigned char>& c = *m_current_border_color;
    const float s = get_scale();
    const float z = graph.get_zoom_ratio();
    const bool o = graph.is_scale_text_with_zoom();
    const float zr = graph.get_zoom_ratio_r();
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_POLYGON_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    glPushMatrix();
    // Drawn before any translation, since both ends are already in the node's coordinates.
    if (m_shape & SHAPE_LINK) {
        glColor3ub(c.x, c.y, c.z);
        glEnable(GL_LINE_STIPPLE);
        // This pattern gives dashes of 8 pixels with gaps of 8.
        glLineStipple(1, 0x00FF);
        glBegin(GL_LINES);
        glVertex2i(m_link_start.x, m_link_start.y);
        glVertex2i(m_link_target.x, m_link_target.y);
        glEnd();
        glLineStipple(1, 0xFFFF);
        glDisable(GL_LINE_STIPPLE);
    }
    if (m_shape & SHAPE_FRAMED_TEXT) {
        // Line mode turns the filled round rectangle into a frame. Fill mode must be back before
        // the text is drawn.
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glColor3ub(c.x, c.y, c.z);
        glTranslatef(float(get_local_x()), float(get_local_y()), 0.0f);
        draw_round_rect(GuiWidget::Roundness(15), 0, 0, get_width(), get_height(), true);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        const RUzuzVec3<unsigned char>& t = get_text_color();
        glColor3ub(t.x, t.y, t.z);
        // Moves down by the font size plus 3, so size 10 shifts by 13. The scale is applied
        // afterwards and so affects the text but not the frame above.
        glTranslatef(0.0f, float(-3 - m_text_info.size), 0.0f);
        glScalef(s, s, 1.0f);
        graph.use_font(m_text_info);
        const int parent_width = get_parent() ? get_parent()->get_width() : 0;
        if (auto* gl_dc = dynamic_cast<GuiGlWidgetDc*>(&dc))
            gl_dc->draw_text(m_text_info.text, int(std::lround(parent_width * z)), GuiGlWidget::TextEllipsis(1),
                             GuiWidget::JUSTIFY_CENTER, get_width(), 1.0f, false);
    } else if (m_shape & (SHAPE_COLLAPSE | SHAPE_EXPAND | SHAPE_DELETE)) {
        if (m_shape & SHAPE_COLLAPSE) glTranslatef(float(get_local_x() + 3), float(get_local_y() + 3), 0.0f);
        else glTranslatef(float(get_local_x()), float(get_local_y()), 0.0f);
        if (o) glScalef(zr, zr, 1.0f);
        if (m_shape & SHAPE_COLLAPSE) draw_shape_collapse();
        else if (m_shape & SHAPE_EXPAND) draw_shape_expand();
        else draw_shape_delete(false);
    } else if (m_shape & (SHAPE_IMAGE | SHAPE_PLUG)) {
        // Fades the icon by its size on screen, zoom times scale: 0.75 and above is opaque, 0.625
        // gives 128, and 0.5 or less is invisible. When texts scale with the zoom there is no
        // fading.
        const int alpha = o ? 255 : int(std::lround(255.0 * clamp01(1.0 - 4.0 * (0.75 - double(z) * s))));
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        colour(c, alpha);
        glTranslatef(float(get_local_x()), float(get_local_y()), 0.0f);
        if (o) glScalef(zr, zr, 1.0f);
        else glScalef(s, s, 1.0f);
        draw_shape_image(false, get_image_index());
    } else if (m_shape == SHAPE_CORNER) {
        int alpha = 255;
        if (is_screen_size()) {
            const GuiNodalNodeBase* node = get_parent_node();
            // d is the height left in the node beyond the corner's parent. The 18-unit corner is
            // opaque while it fills up to half of d and gone once it fills all of it. For d = 60,
            // a reverse ratio of 1 gives 255, 2.5 gives 127, and about 3.33 gives 0. A zero d
            // hides the corner and avoids the division.
            const double d = double((node ? node->get_height() : 0) - (get_parent() ? get_parent()->get_height() : 0));
            alpha = d != 0.0 ? int(255.0 * clamp01(1.0 - 2.0 * (18.0 * zr - d / 2.0) / d)) : 0;
        }
        if (alpha > 0) {
            if (alpha < 255) {
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            }
            colour(c, alpha);
            glTranslatef(float(get_local_x()), float(get_local_y()), 0.0f);
            if (is_screen_size()) glScalef(zr, zr, 1.0f);
            draw_shape_corner(false);
        }
    }
    glPopMatrix();
    glPopAttrib();
}

// Uses the same chain idea as draw, but with solid areas in the select colour, so that gaps
// between strokes can be picked too. The link line has no pick area.
void GuiNodalNodeZoneButton::draw_select(GuiDc&)
{
    GuiNodal& graph = get_graph();
    const bool o = graph.is_scale_text_with_zoom();
    const float zr = graph.get_zoom_ratio_r();
    const RUzuzVec3<unsigned char>& c = get_select_color();
    glColor3ub(c.x, c.y, c.z);
    glPushMatrix();
    if (m_shape & SHAPE_FRAMED_TEXT) {
        glTranslatef(float(get_local_x()), float(get_local_y()), 0.0f);
        glScalef(zr, zr, 1.0f);
        glRecti(0, 0, get_width(), -get_height());
    } else if (m_shape & (SHAPE_COLLAPSE | SHAPE_EXPAND)) {
        // The 16-unit square runs from (-4, 4) to (12, -12), which takes in the whole expand
        // glyph.
        glTranslatef(float(get_local_x() - 4), float(get_local_y() + 4), 0.0f);
        if (o) glScalef(zr, zr, 1.0f);
        glRecti(0, 0, 16, -16);
    } else if (m_shape == SHAPE_CORNER) {
        glTranslatef(float(get_local_x()), float(get_local_y()), 0.0f);
        if (is_screen_size()) glScalef(zr, zr, 1.0f);
        draw_shape_corner(true);
    } else if (m_shape & SHAPE_DELETE) {
        glTranslatef(float(get_local_x()), float(get_local_y()), 0.0f);
        if (o) glScalef(zr, zr, 1.0f);
        draw_shape_delete(true);
    } else if (m_shape & (SHAPE_IMAGE | SHAPE_PLUG)) {
        glTranslatef(float(get_local_x()), float(get_local_y()), 0.0f);
        if (o) glScalef(zr, zr, 1.0f);
        else glScalef(get_scale(), get_scale(), 1.0f);
        draw_shape_image(true, 0);
    }
    glPopMatrix();
}

// The local position is the lower right tip: the shape reaches 18 units left and up from it. The
// visible form is three diagonal strokes of growing length, and the solid form is the triangle
// around them.
void GuiNodalNodeZoneButton::draw_shape_corner(bool solid)
{
    if (solid) {
        glBegin(GL_TRIANGLES);
        glVertex2i(0, 18);
        glVertex2i(-18, 0);
        glVertex2i(0, 0);
        glEnd();
        return;
    }
    glPushAttrib(GL_LINE_BIT);
    glLineWidth(1.5f);
    glBegin(GL_LINES);
    glVertex2i(-1, 6);
    glVertex2i(-6, 1);
    glVertex2i(-1, 12);
    glVertex2i(-12, 1);
    glVertex2i(-1, 18);
    glVertex2i(-18, 1);
    glEnd();
    glPopAttrib();
}

// Centred on the local position, unlike the other glyphs. The line width is saved here so the
// thicker stroke stays within this call.
void GuiNodalNodeZoneButton::draw_shape_delete(bool solid)
{
    if (solid) {
        glRecti(-6, -6, 6, 6);
        return;
    }
    glPushAttrib(GL_LINE_BIT);
    glLineWidth(2.0f);
    glBegin(GL_LINES);
    glVertex2i(-6, -6);
    glVertex2i(6, 6);
    glVertex2i(6, -6);
    glVertex2i(-6, 6);
    glEnd();
    glPopAttrib();
}

// The pick square leaves 2 units around the 16-unit icon. An index past the last icon draws
// nothing.
void GuiNodalNodeZoneButton::draw_shape_image(bool solid, unsigned index)
{
    if (solid) {
        glRecti(-2, -2, 18, 18);
        return;
    }
    if (index >= m_text_info.icons.get_count()) return;
    glEnable(GL_TEXTURE_2D);
    // Modulating multiplies the texture by the current colour, which is how the border colour and
    // fading alpha set in draw reach the icon.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    get_graph().draw_texture(m_text_info.icons[index], 16, 16);
    glDisable(GL_TEXTURE_2D);
}

void GuiNodalNodeZoneButton::draw_shape_collapse()
{
    const RUzuzVec3<unsigned char>& c = *m_current_border_color;
    glColor3ub(c.x, c.y, c.z);
    glRecti(0, 0, 12, -4);
}

// The collapse bar plus an upright one, both centred on (6, -2), make a plus sign.
void GuiNodalNodeZoneButton::draw_shape_expand()
{
    const RUzuzVec3<unsigned char>& c = *m_current_border_color;
    glColor3ub(c.x, c.y, c.z);
    glRecti(0, 0, 12, -4);
    glRecti(4, 4, 8, -8);
}

// ---- Drag data ---------------------------------------------------------------------------------------

GuiNodalDndData::GuiNodalDndData(GuiNodalNodeZoneAnchor* plug, bool upstream)
{
    // An upstream drag carries a single plug in its own field; otherwise the plug goes into the
    // list, which can hold several.
    if (upstream) m_upstream_plug = plug;
    else m_plugs.add(plug);
}

// Counts the stored pointers but not the anchors they point to.
unsigned long long GuiNodalDndData::get_memory_size() const
{
    return sizeof(*this) + (unsigned long long)m_plugs.get_count() * sizeof(GuiNodalNodeZoneAnchor*);
}

// Gives the upstream plug, or else the first in the list, and null when that list is empty.
GuiNodalNodeZoneAnchor* GuiNodalDndData::get_plug() const
{
    if (is_upstream()) return m_upstream_plug;
    return m_plugs.get_count() > 0 ? m_plugs[0] : nullptr;
}

// Looks in the list only, so a payload built as upstream gives null here even for index 0 unless
// plugs were added to the list.
GuiNodalNodeZoneAnchor* GuiNodalDndData::get_plug(const unsigned& i) const
{
    return i < m_plugs.get_count() ? m_plugs[i] : nullptr;
}
