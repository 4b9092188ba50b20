/*
 * Lays out and draws three kinds of zone in a node: text rows between two anchors, a header of
 * titles with icons, and a framed image. Setters change the contents and, for text and headers,
 * measure them; update_content turns the measures into sizes, and draw paints from them. Zoom
 * drives the painting: small titles fade out while a large label or icon fades in. Drawing also
 * reports to the GuiNodalBodyShapes recorder, when there is one, whether a node's body can be
 * noted without the drawing. A header may hold back its last drawings in m_late_tail, which
 * draw_late_tail paints afterwards.
 */
#include "qd_gui/node_graph/gui_nodal_zone_text.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/private/gui_nodal_body_shapes.h"

CORE_IMPLEMENT_CLASS(GuiNodalNodeZoneText, GuiNodalNodeZone)
CORE_IMPLEMENT_CLASS(GuiNodalNodeZoneHeader, GuiNodalNodeZone)
CORE_IMPLEMENT_CLASS(GuiNodalNodeZoneImage, GuiNodalNodeZone)

namespace {
// Callers can feed a linear ramp that runs past either end: 1.3 gives 1 and -0.2 gives 0.
double clamp01(const double& v) { return std::min(1.0, std::max(0.0, v)); }

// A ghost's alpha is capped at m_ghost_alpha, not replaced by it, so text that has already faded
// further stays fainter. The clamp to 0..255 comes before the cast, which would otherwise wrap.
void text_colour(const RUzuzVec3<unsigned char>& c, int alpha, bool ghost)
{
    if (ghost) alpha = std::min<int>(alpha, int(GuiNodalNodeBase::m_ghost_alpha));
    glColor4ub(c.x, c.y, c.z, (unsigned char)std::min(255, std::max(0, alpha)));
}

// The result has at least one row: an empty text gives one empty row, and "a\nb\n" gives "a", "b"
// and an empty third row.
CoreVector<CoreString> split_lines(const CoreString& text)
{
    CoreVector<CoreString> rows;
    const char* s = text.get_data();
    const unsigned n = text.get_length();
    unsigned start = 0;
    // The loop runs one step past the text so that its end closes the last row. The test i == n
    // comes first, so s[n] is not read.
    for (unsigned i = 0; i <= n; ++i)
        if (i == n || s[i] == '\n') {
            rows.add(CoreString(s + start, i - start));
            start = i + 1;
        }
    return rows;
}

// Gives null when the dc is of another class. The callers test for that and draw no text.
GuiGlWidgetDc* gl_dc_of(GuiDc& dc) { return dynamic_cast<GuiGlWidgetDc*>(&dc); }
}  // namespace

// ---- Text zone --------------------------------------------------------------------------------------

GuiNodalNodeZoneText::GuiNodalNodeZoneText(GuiNodalNodeBase& parent, const CoreString& text,
                                           const unsigned& anchors, bool fades_with_zoom, bool multi_line)
    : GuiNodalNodeZone(parent, anchors & ~unsigned(NODE_ANCHOR_LEFT), 40, 20), m_fades_with_zoom(fades_with_zoom),
      m_multi_line(multi_line)
{
    // The left anchor (an attribute's input) waits until a link, a drawing or a caller asks for it.
    set_late_anchors(anchors & NODE_ANCHOR_LEFT);
    m_text_info.size = GuiFont::get_default().get_size();
    m_text_info.size = 11;
    // Looks only among the anchors already made, so this does not make the late one.
    if (GuiNodalNodeZoneAnchor* a = get_made_anchor(NODE_ANCHOR_LEFT)) a->set_absolute();
    if (GuiNodalNodeZoneAnchor* a = get_right_anchor()) a->set_absolute();
    set_text(text);
    set_border_size(0);
}

// The size measured here is unscaled; update_content applies the zone's scale to it later.
void GuiNodalNodeZoneText::set_text(const CoreString& text)
{
    m_text_info.text = text;
    GuiNodal& graph = get_graph();
    // The font must be active before the two calls below, as they measure in the font now in use
    // and take none as an argument.
    graph.use_font(m_text_info);
    m_text_width = graph.get_text_width(text);
    m_text_height = graph.get_text_height();
}

// The left anchor's width is added to the zone's own, so the result is wider than the value
// update_content sets.
int GuiNodalNodeZoneText::get_width() const
{
    // One not made yet has the width an anchor is made with.
    if (is_late_anchor(NODE_ANCHOR_LEFT)) return GuiNodalNodeZone::get_width() + 10;
    const GuiNodalNodeZoneAnchor* left = get_made_anchor(NODE_ANCHOR_LEFT);
    return GuiNodalNodeZone::get_width() + (left ? left->get_width() : 0);
}

// The computed size keeps the unscaled measure while the plain size is scaled and rounded: a text
// 50 wide at scale 0.5 has computed width 50 and width 25.
void GuiNodalNodeZoneText::update_content(GuiDc& dc)
{
    set_computed_width(m_text_width);
    set_computed_height(m_text_height);
    set_width(int(std::lround(m_text_width * double(get_scale()))));
    set_height(int(std::lround(m_text_height * double(get_scale()))));
    // Both branches must leave the same state. A change to how a made anchor is placed needs the
    // same change in the m_late_left record, or the anchor would differ depending on when it is
    // made.
    if (is_late_anchor(NODE_ANCHOR_LEFT)) {
        // What the calls below would leave in it.
        LateAnchor& a = m_late_left;
        // The negated local x cancels the zone's own offset, which puts the anchor at x 0 of
        // whatever the zone is placed in, half the text's height up.
        a.local_pos = RUzuzVec2<int>(-get_local_x(), int(std::lround((m_text_height / 2) * double(get_scale()))));
        a.scale = get_scale();
        a.world_pos_dirty = true;
        dirty_from_anchor();
        a.select_radius = int(std::lround(double(a.scale) * 4.0f));
        a.updated = true;
        a.draw_state = ITEM_DRAW_STATE_CLEAN;
    } else if (GuiNodalNodeZoneAnchor* left = get_left_anchor()) {
        left->set_local_pos(-get_local_x(), int(std::lround((m_text_height / 2) * double(get_scale()))));
        left->set_scale(get_scale());
        left->set_draw_state(ITEM_DRAW_STATE_DIRTY);
        left->update_content(dc);
    }
    if (GuiNodalNodeZoneAnchor* right = get_right_anchor()) right->update_content(dc);
    // Goes to GuiNodalItem directly, after the anchors have been updated, so the zone ends clean.
    GuiNodalItem::set_draw_state(ITEM_DRAW_STATE_CLEAN);
}

// A single-line zone returns its text whole, line breaks included, so draw can loop over rows in
// both cases.
CoreVector<CoreString> GuiNodalNodeZoneText::get_rows() const
{
    if (m_multi_line) return split_lines(m_text_info.text);
    CoreVector<CoreString> rows;
    rows.add(m_text_info.text);
    return rows;
}

// t is the alpha of the text and a the alpha that decides whether the zone is drawn at all. Both
// follow zoom times scale: at 0.625 t is 127 and a is 255, at 0.5 t is 0, and a falls to 0 only
// near 0.1. The anchors thus outlast the text.
void GuiNodalNodeZoneText::get_alphas(int& t, int& a) const
{
    const GuiNodal& graph = get_graph();
    if (graph.is_scale_text_with_zoom() || !m_fades_with_zoom) {
        t = a = 255;
        return;
    }
    const double zs = double(graph.get_zoom_ratio()) * get_scale();
    t = int(255.0 * clamp01(1.0 - 4.0 * (0.75 - zs)));
    a = int(255.0 * clamp01(1.0 - 2.5 * (0.5 - zs)));
}

// Runs with or without a recorder. With a quiet recorder it only reports and must leave the GL
// state alone; otherwise it draws, and reports too if a recorder is there.
void GuiNodalNodeZoneText::draw(GuiDc& dc)
{
    GuiNodal& graph = get_graph();
    const float s = get_scale();
    const float z = graph.get_zoom_ratio();
    const bool o = graph.is_scale_text_with_zoom();
    const GuiNodalNodeBase* owner = get_parent();
    const int parent_width = owner ? owner->get_width() : 0;
    // The width available to a row: the parent's, times the zoom when text scales with it. Without
    // a parent it is 0.
    const int b = o ? int(std::lround(parent_width * z)) : parent_width;
    int t = 255, a = 255;
    get_alphas(t, a);
    // A node's body notes the anchors alone: a text or a line refuses it.
    GuiNodalBodyShapes::Recorder* rec = GuiNodalBodyShapes::recorder();
    // No text is lost by leaving here: t is above 0 only from 0.5 up, where a is 255.
    if (a == 0) {
        if (rec) rec->noted = true;
        return;
    }
    if (rec) {
        // Visible text refuses the body, so a quiet pass always leaves just below when t is above
        // 0. That is why the text block further down makes its GL calls without testing quiet.
        if (t > 0) rec->refused = true;
        // Noting only, the text's refusal is drawn by the list's compile.
        if (rec->quiet && rec->refused) {
            rec->noted = false;
            return;
        }
        // Gives the recorder the offset that glTranslatef gives GL, so the anchors are noted in
        // the right place. Each push needs the pop after the anchors, and no return may come
        // between them.
        rec->push(float(get_local_x()), float(get_local_y()));
    }
    const bool quiet = rec && rec->quiet;
    if (!quiet) {
        glPushAttrib(GL_LINE_BIT | GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT);
        // Blending is switched on only when the text or the zone is partly transparent; at full
        // alpha the state is left as found.
        if ((t > 0 && t < 255) || a < 255) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        glLineWidth(1.0f);
        glPushMatrix();
        glTranslatef(float(get_local_x()), float(get_local_y()), 0.0f);
    }
    if (t > 0) {
        glPushMatrix();
        text_colour(get_text_color(), t, get_is_ghost());
        glScalef(s, s, 1.0f);
        graph.use_font(m_text_info);
        // An uncroppable text passes 0 as its limit, and its lines below then take the full drawn
        // length.
        const int max_width = m_uncroppable ? 0 : b;
        for (const CoreString& row : get_rows()) {
            // This offset is outside the inner push and pop, so it adds up: with a font height of
            // 14 the rows sit at -14, -28 and -42. A single-line text stays at 0.
            if (m_multi_line) glTranslatef(0.0f, -float(graph.get_font().get_height()), 0.0f);
            // Starts at zero so that the strike and underline have no length when the dc cannot
            // draw text.
            RUzuzVec3<int> drawn(0, 0, 0);
            glPushMatrix();
            if (GuiGlWidgetDc* gl = gl_dc_of(dc))
                drawn = gl->draw_text(row, max_width, GuiGlWidget::TextEllipsis(1), GuiWidget::JUSTIFY_LEFT, 0, z * s, true);
            glPopMatrix();
            if (m_text_info.strike_through || m_text_info.underline) {
                // A cropped row's line stops at the available width: a row drawn 120 wide in a
                // width of 100 gets a line of 100.
                const int length = m_uncroppable ? drawn.x : std::min(drawn.x, b);
                glBegin(GL_LINES);
                if (m_text_info.strike_through) {
                    glVertex2f(0.0f, drawn.z / 2.0f);
                    glVertex2f(float(length), drawn.z / 2.0f);
                }
                if (m_text_info.underline) {
                    glVertex2f(0.0f, -0.33f);
                    glVertex2f(float(length), -0.33f);
                }
                glEnd();
            }
        }
        glPopMatrix();
    }
    // Stays true when there are no anchors, as there is then nothing that could fail to be noted.
    bool noted = true;
    for (GuiNodalNodeZoneAnchor* anchor : {get_left_anchor(), get_right_anchor()}) {
        if (!anchor) continue;
        // Cleared before each anchor so that a true left by the previous one is not taken for this
        // one's answer. One anchor that does not note itself makes the whole zone refuse the body.
        if (rec) rec->noted = false;
        anchor->_draw(dc);
        if (rec && !rec->noted) noted = false;
    }
    if (rec) {
        rec->pop();
        rec->noted = noted;
        if (!noted) rec->refused = true;
    }
    if (!quiet) {
        glPopMatrix();
        glPopAttrib();
    }
}

// Applies the same offset as draw, so that the anchors are picked where they are seen. The text
// itself is not selectable here.
void GuiNodalNodeZoneText::draw_select(GuiDc& dc)
{
    glPushMatrix();
    glTranslatef(float(get_local_x()), float(get_local_y()), 0.0f);
    if (GuiNodalNodeZoneAnchor* left = get_left_anchor()) left->_draw_select(dc);
    if (GuiNodalNodeZoneAnchor* right = get_right_anchor()) right->_draw_select(dc);
    glPopMatrix();
}

// ---- Header -------------------------------------------------------------------------------------------

GuiNodalNodeZoneHeader::GuiNodalNodeZoneHeader(GuiNodalNodeBase& parent, const CoreString& text, GuiImage* icon)
    : GuiNodalNodeZone(parent, 0, 40, 20)
{
    // The border comes first because add_line measures the header at once, and the border is part
    // of that size.
    set_border_size(3);
    add_line(text, false, icon, 11, GuiWidget::JUSTIFY_CENTER);
}

// Picks the nearer of the two icon sizes by the longer side, and a tie goes to 24: an icon of 28
// gives 24, one of 29 gives 32. draw uses the same choice to decide between the small and the
// large icon.
int GuiNodalNodeZoneHeader::get_texture_size(const GuiImage& icon)
{
    const int m = int(std::max(icon.get_width(), icon.get_height()));
    return std::abs(m - 32) < std::abs(m - 24) ? 32 : 24;
}

void GuiNodalNodeZoneHeader::register_icon(const GuiImage* icon)
{
    if (!icon) return;
    const int size = get_texture_size(*icon);
    get_graph().register_texture(icon, size, size, 1, 1);
}

// The icon may be null, which gives a line of text alone. The header is measured again before
// returning, so its size fits the new line.
void GuiNodalNodeZoneHeader::add_line(const CoreString& text, const bool& no_widen, const GuiImage* icon,
                                      const int& font_size, const GuiWidget::Justify& justify)
{
    Line line;
    line.no_widen = no_widen;
    line.text_info.text = text;
    if (icon) line.text_info.icons.add(icon);
    line.text_info.size = font_size;
    line.text_info.justify = justify;
    m_lines.add(line);
    if (icon) get_graph().register_texture(icon, 24, 24, 1, 1);
    update_size();
}

// An index past the last line is ignored, as in the other line setters. Icons and justification
// stay, but the font size becomes 12.
void GuiNodalNodeZoneHeader::set_line_text(const CoreString& text, unsigned i)
{
    if (i >= m_lines.get_count()) return;
    m_lines[i].text_info.text = text;
    m_lines[i].text_info.size = 12;
    update_size();
}

// Replaces everything the line shows, icons, font size and justification included. It registers no
// textures for the new icons; init_textures does that for all lines.
void GuiNodalNodeZoneHeader::set_line_text(const GuiNodal::GraphTextInfo& info, unsigned i)
{
    if (i >= m_lines.get_count()) return;
    m_lines[i].text_info = info;
    update_size();
}

// Null leaves the line without icons. Several icons on the line are replaced by this one.
void GuiNodalNodeZoneHeader::set_line_icon(const GuiImage* icon, unsigned i)
{
    if (i >= m_lines.get_count()) return;
    m_lines[i].text_info.icons.remove_all();
    if (icon) {
        get_graph().register_texture(icon, 24, 24, 1, 1);
        m_lines[i].text_info.icons.add(icon);
    }
    update_size();
}

void GuiNodalNodeZoneHeader::set_line_icons(const CoreVector<const GuiImage*>& icons, unsigned i)
{
    if (i >= m_lines.get_count()) return;
    if (icons.get_count() == 0) {
        m_lines[i].text_info.icons.remove_all();
    } else if (icons.get_count() == 1) {
        set_line_icon(icons[0], i);
        // set_line_icon has already measured the header, so this returns instead of measuring it
        // twice.
        return;
    } else {
        for (const GuiImage* icon : icons) register_icon(icon);
        m_lines[i].text_info.icons = icons;
    }
    update_size();
}

// Registers each icon at the size get_texture_size gives, which is the size draw looks up.
void GuiNodalNodeZoneHeader::init_textures()
{
    for (const Line& line : m_lines)
        for (const GuiImage* icon : line.text_info.icons) register_icon(icon);
}

// Switches between an icon beside the title and an icon on a line of its own above it. Turned on,
// a line "Add" with an icon becomes an empty line with the icon followed by "Add" without one;
// turned off, the two are joined again. An empty text in the first line is what marks the
// switched-on form.
void GuiNodalNodeZoneHeader::set_centered_icon(bool on)
{
    if (m_lines.get_count() == 0) return;
    if (on && m_lines[0].text_info.text.get_length() > 0) {
        Line copy = m_lines[0];
        // The moved text must count towards the header's width, even if the line it came from did
        // not.
        copy.no_widen = false;
        m_lines.insert(copy, 1);
        m_lines[0].text_info.text = "";
        m_lines[1].text_info.icons.remove_all();
    } else if (!on && m_lines[0].text_info.text.get_length() == 0) {
        if (m_lines.get_count() > 1) {
            // Only the text comes back: the first line keeps its own font size, icons and
            // justification, and those of the removed line are dropped.
            m_lines[0].text_info.text = m_lines[1].text_info.text;
            m_lines.remove(1);
        }
    } else {
        return;
    }
    update_size();
}

const GuiNodal::GraphTextInfo& GuiNodalNodeZoneHeader::get_text_info(unsigned i) const
{
    return get_line(i).text_info;
}

namespace {
// Adds a line, its text measured tw x th, and its first icon to a header's size.
void add_line_size(const GuiNodalNodeZoneHeader::Line& line, const bool& has_text, const GuiImage* icon, const int& tw,
                   const int& th, const int& border, int& width, int& height)
{
    // Heights add up over the lines while the width is the widest line's. With border 3, a centred
    // 60 x 14 text beside a 24 x 24 icon takes 90 x 24. The icon without text is 30 wide, and 30
    // high because it gets the border above and below.
    int d = tw + 2 * border;
    int e = th;
    if (icon) {
        d += int(icon->get_width());
        if (line.text_info.justify == GuiWidget::JUSTIFY_LEFT) d += 2 * border;
        if (int(icon->get_height()) > e) e = int(icon->get_height()) + (has_text ? 0 : 2 * border);
    }
    height += e;
    if (!line.no_widen) width = std::max(width, d);
}
} // namespace

// Must agree with the count draw uses, or the header's size would not fit the lines drawn.
unsigned GuiNodalNodeZoneHeader::get_measured_line_count() const
{
    // A simplified node shows its first line alone.
    const GuiNodalNodeBase* parent = get_parent();
    const bool simplified = parent && parent->get_state_is_active(NODE_STATE_SIMPLIFIED);
    return (simplified && m_lines.get_count() > 1) ? 1u : m_lines.get_count();
}

void GuiNodalNodeZoneHeader::set_measured_size(int width, int height)
{
    GuiNodal& graph = get_graph();
    height += 2 * get_border_size();
    if (graph.is_scale_text_with_zoom()) height = std::max(height, 25);
    // The font the measuring leaves active.
    graph.reset_default_font();
    set_all_sizes(width, height);
}

// Plain and computed sizes are equal here, both unscaled; draw multiplies by the scale itself.
void GuiNodalNodeZoneHeader::set_all_sizes(const int& width, const int& height)
{
    set_width(width);
    set_height(height);
    set_computed_width(width);
    set_computed_height(height);
}

// Measures from scratch and keeps each line's text size for update_size_from_measures. Every
// change to the lines must end here, as the kept sizes carry no sign that a text has changed.
void GuiNodalNodeZoneHeader::update_size()
{
    // Every line is measured again (a line skipped here may have changed).
    for (Line& line : m_lines) line.text_width = -1;
    if (is_collapsed()) {
        set_all_sizes(0, 0);
        return;
    }
    GuiNodal& graph = get_graph();
    const int border = get_border_size();
    // Ties the kept sizes to the graph's present text measuring; once the serial differs they are
    // no longer used.
    m_measure_serial = graph.get_text_measure_serial();
    int width = 0, height = 0;
    const unsigned count = get_measured_line_count();
    for (unsigned i = 0; i < count; ++i) {
        Line& line = m_lines[i];
        const bool has_text = line.text_info.text.get_length() > 0;
        const GuiImage* icon = line.text_info.icons.get_count() > 0 ? line.text_info.icons[0] : nullptr;
        if (!has_text && !icon) continue;
        graph.use_font(line.text_info);
        const int tw = has_text ? graph.get_text_width(line.text_info.text) : 0;
        const int th = has_text ? graph.get_text_height() : 0;
        // A size without a face measures under whatever face was active: not kept.
        if (line.text_info.size > 0) {
            line.text_width = tw;
            line.text_height = th;
        }
        add_line_size(line, has_text, icon, tw, th, border, width, height);
    }
    set_measured_size(width, height);
}

// Rebuilds the size from the kept text sizes without touching the font. Returns false, with the
// size unchanged, when the header is collapsed, the serial has moved on or a counted line has no
// kept size. The caller must then call update_size.
bool GuiNodalNodeZoneHeader::update_size_from_measures()
{
    if (is_collapsed()) return false;
    if (get_graph().get_text_measure_serial() != m_measure_serial) return false;
    const int border = get_border_size();
    int width = 0, height = 0;
    const unsigned count = get_measured_line_count();
    for (unsigned i = 0; i < count; ++i) {
        const Line& line = m_lines[i];
        const bool has_text = line.text_info.text.get_length() > 0;
        const GuiImage* icon = line.text_info.icons.get_count() > 0 ? line.text_info.icons[0] : nullptr;
        if (!has_text && !icon) continue;
        // This happens, for example, when a node leaves its simplified state and its second line
        // counts for the first time.
        if (line.text_width < 0) return false;
        add_line_size(line, has_text, icon, line.text_width, has_text ? line.text_height : 0, border, width, height);
    }
    set_measured_size(width, height);
    return true;
}

void GuiNodalNodeZoneHeader::set_is_hidden(bool hidden, const bool& recursive)
{
    GuiNodalNodeZone::set_is_hidden(hidden, recursive);
    // The plug button may not exist yet to receive a recursive change, so the flag is kept for it.
    if (recursive && has_late_parts()) m_late_plug_hidden = hidden;
}

void GuiNodalNodeZoneHeader::make_late_parts()
{
    GuiNodalNodeZone::make_late_parts();
    auto* node = const_cast<GuiNodalNode*>(get_parent() ? get_parent()->as_node() : nullptr);
    // Only the header that the node itself names as its own makes the plug button; any other
    // header stops here.
    if (!node || node->get_header() != this) return;
    node->make_plug_button();
    // Index 0 puts the button ahead of the other children, so loops over the children meet it
    // first.
    if (node->m_plug_button) move_child_to(*node->m_plug_button, 0);
}

void GuiNodalNodeZoneHeader::update_content(GuiDc& dc)
{
    // A zoom step lays every node out again: its title keeps its measure.
    if (!update_size_from_measures()) update_size();
    // A plug button not made yet would only have set its draw state.
    for (GuiNodalNodeBase* child : get_made_children()) child->update_content(dc);
    GuiNodalItem::set_draw_state(ITEM_DRAW_STATE_CLEAN);
}

// Paints in order: separator, then each line with its icons, then the children. Drawings from the
// large label on are queued so that they can be handed to draw_late_tail, provided that nothing
// has to be painted after them.
void GuiNodalNodeZoneHeader::draw(GuiDc& dc)
{
    GuiNodal& graph = get_graph();
    const float s = get_scale();
    const float z = graph.get_zoom_ratio();
    const bool o = graph.is_scale_text_with_zoom();
    const float zr = graph.get_zoom_ratio_r();
    // The factor for laying out icons and line heights. It differs from the node's scale only when
    // text scales with zoom.
    const float k = o ? zr : s;
    const int B = get_border_size();
    GuiNodalNodeBase* parent = get_parent();
    auto* node = dynamic_cast<GuiNodalNode*>(parent);
    const bool simplified = parent && parent->get_state_is_active(NODE_STATE_SIMPLIFIED);
    const int node_width = parent ? parent->get_width() : get_width();
    const int node_height = parent ? parent->get_height() : get_height();
    const double zs = double(z) * s;
    // A is the title's alpha and L the large icon's. The title fades between 0.75 and 0.5, the
    // large icon comes in between 0.6 and 0.5, so they overlap: at 0.55 A is 51 and L about half.
    // When text scales with zoom neither fades.
    const int A = o ? 255 : int(std::lround(255.0 * clamp01(1.0 - 4.0 * (0.75 - zs))));
    const int L = o ? 0 : int(std::lround(255.0 * clamp01(10.0 * (0.6 - zs))));
    const bool ghost = get_is_ghost();
    // Drops what the previous draw held back, so draw_late_tail cannot repeat an outdated tail.
    m_late_tail.reset();
    // A node's body notes a header that leaves all it draws to its late tail.
    GuiNodalBodyShapes::Recorder* rec = GuiNodalBodyShapes::recorder();
    bool drew = false;
    // From the large label on the drawings are held, and drawn before any
    // other drawing or at the end.
    CoreVector<TailDrawing> tail;
    auto draw_held = [&] {
        // Returning before drew is set matters: an empty queue must not count as something drawn.
        if (tail.is_empty()) return;
        drew = true;
        draw_tail(dc, tail);
        tail.remove_all();
    };
    // Same cap and clamp as text_colour, but gives the byte, since a queued drawing stores its
    // colour for later.
    auto alpha_of = [&ghost](int alpha) {
        if (ghost) alpha = std::min<int>(alpha, int(GuiNodalNodeBase::m_ghost_alpha));
        return (unsigned char)std::min(255, std::max(0, alpha));
    };
    // Noting only, what is drawn here refuses the body: the list's compile draws it.
    const bool quiet = rec && rec->quiet;
    if (!quiet) {
        glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glPushMatrix();
        glTranslatef(float(get_local_x()), float(get_local_y()), 0.0f);
    }
    // The separator under the title.
    if (node && !node->is_collapsed() && A > 0 && node->get_zones_display_mode() != GuiNodalNode::ZONE_DISPLAY_NONE) {
        // The height is unscaled, so it is scaled here to put the line at the header's lower edge.
        const int u = int(std::lround(get_height() * double(s)));
        const bool hot = node->get_is_selected() || node->get_is_preselected();
        text_colour(hot ? graph.get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(18)) : node->get_border_color(),
                    A, ghost);
        drew = true;
        glBegin(GL_LINES);
        glVertex2i(1, -u);
        glVertex2i(node_width - 1, -u);
        glEnd();
    }
    if (!is_collapsed()) {
        GuiGlWidgetDc* gl = gl_dc_of(dc);
        const unsigned count = (simplified && m_lines.get_count() > 1) ? 1u : m_lines.get_count();
        // c is the depth reached so far, counted downwards and negated when drawn.
        int c = 0;
        int previous_icon_width = 0;
        bool first_text = true;
        for (unsigned i = 0; i < count; ++i) {
            const GuiNodal::GraphTextInfo& info = m_lines[i].text_info;
            const bool has_text = info.text.get_length() > 0;
            const GuiImage* icon = info.icons.get_count() > 0 ? info.icons[0] : nullptr;
            if (!has_text && !icon) continue;
            const int e = icon ? int(icon->get_width()) : 0;
            int icon_x = 0, icon_y = 0;
            int line_y = c;
            if (icon) {
                if (simplified) {
                    icon_x = node_width / 2 - int(std::lround(e * double(k))) / 2;
                    icon_y = int(std::lround(e * double(k))) / 2 + node_height / 2;
                } else {
                    icon_x = has_text ? int(B * s) : node_width / 2 - e / 2;
                    icon_y = int(std::lround(icon->get_height() * double(k) + c + B * s));
                }
                // A line is as deep as the larger of its icon and its font size plus 2. At factor
                // 1, an icon 24 high with text of size 11 takes 24, and the text alone takes 13.
                // An icon without text adds the border.
                c += int(std::lround(std::max<int>(int(icon->get_height()), info.size + 2) * double(k)));
                if (!has_text) c += int(B * s);
            } else {
                c += int(std::lround((info.size + 2) * double(k)));
            }
            // Taken after c has grown, so the text is placed at the bottom of its own line.
            line_y = c;
            int x = simplified ? B : e;
            // A left-justified line without an icon is indented by the previous line's icon to
            // line up with its text. With border 3 and an icon 24 wide, the first line starts at
            // 24 + 6 = 30 and the next at 0 + 6 + 24 = 30.
            if (info.justify == GuiWidget::JUSTIFY_LEFT) x += 2 * B + (icon ? 0 : previous_icon_width);
            int max_width;
            if (o) {
                x = int(std::lround(x * double(k)));
                max_width = int((node_width - 2 * B - x) * z);
            } else {
                // This width is in units before scaling, as the text is drawn under glScalef: a
                // node 100 wide at scale 0.5, with border 3 and x 24, leaves 200 - 6 - 24 = 170.
                max_width = int(std::lround(node_width / double(s))) - 2 * B - x;
            }
            // The first line of an open node gives up a little more room: with border 3, 170
            // becomes 155.
            if (i == 0 && node && !node->is_collapsed()) max_width -= B + 12;
            if (has_text && A > 0 && gl) {
                drew = true;
                // Whatever is queued belongs beneath this text, so it is drawn first. The font is
                // chosen only after that, as a queued label changes the graph's font while it is
                // drawn.
                draw_held();
                graph.use_font(info);
                text_colour(get_text_color(), A, ghost);
                glPushMatrix();
                RUzuzVec3<int> drawn;
                if (o) {
                    glTranslatef(float(x), float(-line_y), 0.0f);
                    drawn = gl->draw_text(info.text, max_width, GuiGlWidget::TextEllipsis(0), info.justify,
                                          node_width - 2 * B, k, true);
                } else {
                    glTranslatef(float(x) * s, float(-line_y), 0.0f);
                    glScalef(s, s, 1.0f);
                    drawn = gl->draw_text(info.text, max_width, GuiGlWidget::TextEllipsis(1), info.justify,
                                          node_width - 2 * B, z * s, true);
                }
                glPopMatrix();
                if (i == 0 && ghost) {
                    glBegin(GL_LINES);
                    glVertex2f(float(x), float(-line_y) + drawn.z / 2.0f);
                    glVertex2f(float(x + drawn.x), float(-line_y) + drawn.z / 2.0f);
                    glEnd();
                }
            }
            // The large label of a zoomed-out node, at constant screen size.
            if (has_text && first_text && A < 255 && !o && graph.get_display_node_label() != 0 && gl) {
                GuiFont& font = graph.get_font();
                const GuiFont::Weight weight = font.get_weight();
                // The label is measured at normal weight, and the font gets its own weight back
                // right after.
                font.set_weight(GuiFont::WEIGHT_NORMAL);
                graph.set_active_font(font);
                const int tw = graph.get_text_width(info.text);
                const int th = graph.get_text_height();
                font.set_weight(weight);
                const double W = double(node_width);
                // g is how far the label overhangs the node, taken as 0 in mode 1. A label at
                // least twice as wide as the node is left out. Otherwise overhang fades it: 160
                // wide on a node of 100 gives g = 60 and an alpha of at most 127.
                const double g = graph.get_display_node_label() == 1 ? 0.0 : tw * double(zr) - W;
                if (g < W && W > 0) {
                    int alpha = 255 - A;
                    if (g > 0) alpha = std::min(alpha, int(255.0 - g * 255.0 / W * 5.0 / 6.0));
                    const RUzuzVec3<unsigned char>& c = get_text_color();
                    TailDrawing label;
                    label.label = true;
                    label.text = info.text;
                    label.font = graph.get_font();
                    label.colour = RUzuzVec4<unsigned char>(c.x, c.y, c.z, alpha_of(alpha));
                    // Centres the label. The result is negative for a label wider than the node,
                    // which then sticks out equally on both sides.
                    label.x = float((W - tw * double(zr)) / 2.0);
                    label.y = float(th) / 2.0f;
                    label.scale = zr;
                    tail.add(label);
                }
            }
            // Only the first line with text may give the large label, even if that line's label
            // was left out.
            if (has_text) first_text = false;
            if (icon) {
                TailDrawing icons;
                icons.set_modulate = true;
                icons.colour = RUzuzVec4<unsigned char>(255, 255, 255, (unsigned char)(A > 0 ? A : 255));
                icons.x = float(icon_x);
                icons.y = float(-icon_y);
                icons.scale = k;
                for (const GuiImage* each : info.icons)
                    if (get_texture_size(*each) == 24)
                        if (const unsigned list = graph.get_texture_list(each, 24, 24)) icons.lists.add(list);
                tail.add(icons);
                // Alone in the queue means no label is waiting, so it is drawn at once. Hence
                // whatever is still queued after the loop starts with a label.
                if (tail.get_count() == 1) draw_held();
                if (i == 0 && L > 0 && !o) {
                    // The large icon fades in as the title fades out.
                    const double w = double(e);
                    double r = double(zr);
                    int h = int(std::lround(w * r * 4.0 / 3.0));
                    const int room = std::min(node_width, node_height);
                    // The large icon is shrunk to the node's shorter side. An icon 24 wide at r =
                    // 1 gives h = 32; with room for 20, r becomes 0.625 and h 20.
                    if (h > room && h > 0) {
                        r *= double(room) / h;
                        h = int(std::lround(w * r * 4.0 / 3.0));
                    }
                    const RUzuzVec3<unsigned char>& c = get_text_color();
                    TailDrawing large;
                    large.colour = RUzuzVec4<unsigned char>(c.x, c.y, c.z, alpha_of(A == 0 ? 255 : L));
                    large.x = float((node_width - h) / 2);
                    large.y = float(-(h + node_height) / 2);
                    large.scale = float(r);
                    for (const GuiImage* each : info.icons)
                        if (get_texture_size(*each) == 32)
                            if (const unsigned list = graph.get_texture_list(each, 32, 32)) large.lists.add(list);
                    tail.add(large);
                    if (tail.get_count() == 1) draw_held();
                }
            }
            // Set on every line shown, to 0 for one without an icon, so the indent reaches only
            // the line directly below an icon.
            previous_icon_width = e;
        }
    }
    // A button that scales with the node disappears together with the title. Buttons of constant
    // screen size and children of other kinds are still drawn.
    auto drawn = [A](GuiNodalNodeBase* child) {
        auto* button = dynamic_cast<GuiNodalNodeZoneButton*>(child);
        return !(button && !button->is_screen_size() && A == 0);
    };
    const CoreVector<GuiNodalNodeBase*>& children = get_children();
    // The tail may be held back only if no child is drawn after it, or it would end up painted
    // over that child.
    bool last = m_keep_tail;
    for (GuiNodalNodeBase* child : children)
        if (drawn(child)) last = false;
    // A tail without the large label stays in the list: nothing to batch.
    if (last && !tail.is_empty() && tail[0].label) {
        m_late_tail = std::make_unique<LateTail>();
        m_late_tail->drawings = std::move(tail);
        // The offset is stored because draw_late_tail runs outside the matrix set up here.
        m_late_tail->origin = RUzuzVec2<float>(float(get_local_x()), float(get_local_y()));
    } else {
        draw_held();
    }
    // The matrix goes before the children, which are drawn without the header's offset, while the
    // attributes stay until after them so that blending is still on.
    if (!quiet) glPopMatrix();
    for (GuiNodalNodeBase* child : children)
        if (drawn(child)) {
            drew = true;
            child->_draw(dc);
        }
    if (!quiet) glPopAttrib();
    // Overwrites whatever the children noted. A header that put everything into m_late_tail leaves
    // drew false and so does not refuse the body.
    if (rec) {
        rec->noted = true;
        if (drew) rec->refused = true;
    }
}

// Paints the queue in order, in the caller's matrix and with the caller's blending. Each drawing
// has its own push and pop, so their offsets do not add up.
void GuiNodalNodeZoneHeader::draw_tail(GuiDc& dc, const CoreVector<TailDrawing>& tail)
{
    GuiNodal& graph = get_graph();
    for (const TailDrawing& d : tail) {
        glPushMatrix();
        if (d.label) {
            GuiGlWidgetDc* gl = gl_dc_of(dc);
            if (!gl) {
                // Skipping a label must still balance the push above.
                glPopMatrix();
                continue;
            }
            // The text is drawn in the font the label met.
            GuiFont& font = graph.get_font();
            // The graph's font is shared, so it is swapped only for this text and put back
            // afterwards.
            const GuiFont kept = font;
            font = d.font;
            glColor4ub(d.colour.x, d.colour.y, d.colour.z, d.colour.w);
            glTranslatef(d.x, d.y, 0.0f);
            glScalef(d.scale, d.scale, 1.0f);
            gl->draw_text(d.text, 0, GuiGlWidget::TextEllipsis(0), GuiWidget::JUSTIFY_LEFT, 0, 1.0f, false);
            font = kept;
        } else {
            glEnable(GL_TEXTURE_2D);
            // The large icon does not set this mode itself. It relies on the small icons' drawing,
            // which is queued just before it even when it has no lists.
            if (d.set_modulate) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glColor4ub(d.colour.x, d.colour.y, d.colour.z, d.colour.w);
            glTranslatef(d.x, d.y, 0.0f);
            glScalef(d.scale, d.scale, 1.0f);
            for (const unsigned list : d.lists) glCallList(GLuint(list));
            // Switched off after each drawing so that a label that follows is not textured.
            glDisable(GL_TEXTURE_2D);
        }
        glPopMatrix();
    }
}

// Sets up the same blending and offset as draw, since it runs apart from it. The tail is kept, so
// it can be painted again until the next draw replaces it.
void GuiNodalNodeZoneHeader::draw_late_tail(GuiDc& dc)
{
    if (!m_late_tail) return;
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPushMatrix();
    glTranslatef(m_late_tail->origin.x, m_late_tail->origin.y, 0.0f);
    draw_tail(dc, m_late_tail->drawings);
    glPopMatrix();
    glPopAttrib();
}

// Like draw, it gives the children no offset of the header's own, so they are picked where they
// are seen.
void GuiNodalNodeZoneHeader::draw_select(GuiDc& dc)
{
    if (is_collapsed()) return;
    for (GuiNodalNodeBase* child : get_children()) child->_draw_select(dc);
}

// ---- Image zone ------------------------------------------------------------------------------------------

const GuiImage& GuiNodalNodeZoneImage::get_background_image()
{
    static const unsigned char pixels[16] = {155, 155, 155, 255, 200, 200, 200, 255,
                                             200, 200, 200, 255, 155, 155, 155, 255};
    static const GuiImage image(pixels, 2, 2, 4);
    return image;
}

GuiNodalNodeZoneImage::GuiNodalNodeZoneImage(GuiNodalNode& node) : GuiNodalNodeZone(node, 0, 40, 20)
{
    set_width(128);
    set_height(128);
    set_border_size(0);
    get_graph().register_texture(&get_background_image(), 128, 128, 8, 8);
}

// Null clears the image. The old texture is removed while m_image still points to the old image,
// so the order of these steps matters; setting the same image again removes and registers it anew.
void GuiNodalNodeZoneImage::set_image(GuiImage* image)
{
    GuiNodal& graph = get_graph();
    if (m_image) graph.remove_texture(m_image, 128, 128);
    m_image = image;
    if (image) graph.register_texture(image, 128, 128, 1, 1);
    if (GuiNodalNodeBase* node = get_parent_node()) node->set_draw_state(ITEM_DRAW_STATE_DIRTY);
    graph.redraw();
}

// Turning it off leaves the texture registered; draw merely stops using it.
void GuiNodalNodeZoneImage::use_background(const bool& on)
{
    m_use_background = on;
    if (on) get_graph().register_texture(&get_background_image(), 128, 128, 8, 8);
}

// The frame is drawn even when there is no image.
void GuiNodalNodeZoneImage::draw(GuiDc&)
{
    GuiNodal& graph = get_graph();
    const GuiNodalNodeBase* node = get_parent_node();
    const int W = node ? int(node->get_width() / node->get_scale()) : 128;
    // Centres the 128-wide image. In a node 200 wide at scale 1, x0 is 36 and the frame runs from
    // 34 to 166. For a node narrower than 128 it is negative, and the image sticks out on both
    // sides.
    const int x0 = (W - 128) / 2;
    // GL_TEXTURE_BIT is included so that the texture mode set below does not outlast this call.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT);
    glPushMatrix();
    glTranslatef(float(get_local_x()), float(get_local_y()), 0.0f);
    glColor3ub(10, 10, 10);
    glBegin(GL_LINE_LOOP);
    glVertex2i(x0 - 2, 2);
    glVertex2i(x0 + 128 + 2, 2);
    glVertex2i(x0 + 128 + 2, -128 - 2);
    glVertex2i(x0 - 2, -128 - 2);
    glEnd();
    glTranslatef(float(x0), 0.0f, 0.0f);
    glScalef(get_scale(), get_scale(), 1.0f);
    if (m_image) {
        glEnable(GL_TEXTURE_2D);
        // With GL_REPLACE the dark colour of the frame does not tint the image.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        // The background must come first, as the image is painted over it.
        if (m_use_background) graph.draw_texture(&get_background_image(), 128, 128);
        graph.draw_texture(m_image, 128, 128);
    }
    glPopMatrix();
    glPopAttrib();
}
