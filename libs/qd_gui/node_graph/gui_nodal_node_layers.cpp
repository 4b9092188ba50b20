// Nodes drawn whole, in layers: the batch that draws the nodes of a frame
// from their noted body shapes and glyphs in as few sends as their overlaps
// allow, the recorder that notes a body's shapes as its list is compiled,
// and the checks that tell which nodes' drawings may be batched or reused
// at another zoom.
#include "qd_gui/node_graph/gui_nodal_node.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "qd_base/core_log.h"
#include "qd_base/core_set.h"
#include "qd_gl/gl_utils.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/private/gui_gl_placed_glyphs.h"
#include "qd_gui/node_graph/gui_nodal_events.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_gui/node_graph/gui_nodal_zone_text.h"
#include "qd_gui/node_graph/private/gui_nodal_body_shapes.h"
#include "qd_gui/node_graph/private/gui_nodal_node_shared.h"
#include "qd_math/ruzuz_color.h"

using namespace gui_nodal_node_detail;

// ---- Nodes drawn whole, in layers ---------------------------------------------------------------------

namespace {
// The kept boxes by the cells of a fixed grid over the clip square that
// they touch, so that a new box is met only against its neighbours (each
// against all before made a frame's layering quadratic in its nodes). A
// box past the square counts in the cells at its edge: boxes that meet
// still share a cell. A box over many cells is kept aside and met with all.
class BoxCells {
public:
    static constexpr int s_side = 64;
    static constexpr float s_low = -2.0f, s_high = 2.0f;
    static constexpr int s_most_cells = 256;

    struct Span {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool wide = false;
    };
    static Span span_of(const float& x0, const float& y0, const float& x1, const float& y1)
    {
        Span s;
        if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) {
            s.wide = true;
            return s;
        }
        s.x0 = cell(x0), s.x1 = cell(x1), s.y0 = cell(y0), s.y1 = cell(y1);
        s.wide = (s.x1 - s.x0 + 1) * (s.y1 - s.y0 + 1) > s_most_cells;
        return s;
    }
    void clear()
    {
        m_heads.clear();
        m_entries.clear();
        m_wide.clear();
    }
    void add(const Span& span, const uint32_t& index)
    {
        if (span.wide) {
            m_wide.push_back(index);
            return;
        }
        if (m_heads.empty()) m_heads.assign(size_t(s_side) * s_side, -1);
        for (int y = span.y0; y <= span.y1; ++y)
            for (int x = span.x0; x <= span.x1; ++x) {
                int32_t& head = m_heads[size_t(y) * s_side + x];
                m_entries.push_back(Entry{index, head});
                head = int32_t(m_entries.size() - 1);
            }
    }
    // Calls visit with each kept index that may meet the span (some more than once).
    template <class Visit>
    void visit(const Span& span, Visit&& visit) const
    {
        for (const uint32_t index : m_wide) visit(index);
        if (m_heads.empty()) return;
        for (int y = span.y0; y <= span.y1; ++y)
            for (int x = span.x0; x <= span.x1; ++x)
                for (int32_t e = m_heads[size_t(y) * s_side + x]; e >= 0; e = m_entries[size_t(e)].next)
                    visit(m_entries[size_t(e)].index);
    }

private:
    static int cell(const float& v)
    {
        const float c = std::clamp(v, s_low, s_high);
        return std::min(s_side - 1, int((c - s_low) * (float(s_side) / (s_high - s_low))));
    }
    struct Entry {
        uint32_t index;
        int32_t next;
    };
    std::vector<int32_t> m_heads;
    std::vector<Entry> m_entries;
    std::vector<uint32_t> m_wide;
};
}  // namespace

struct GuiNodalWholeBatch::Corners {
    std::vector<GuiGlPlacedGlyphs::Corner> placed;
    BoxCells cells;
};

namespace GuiNodalBodyShapes {

namespace {
Recorder* s_recorder = nullptr;
}  // namespace

Recorder* recorder() { return s_recorder; }

void set_recorder(Recorder* recorder) { s_recorder = recorder; }

unsigned long& shapes_left_out()
{
    static unsigned long count = 0;  // the GUI thread's alone, as the recorder
    return count;
}

void circle_points(const double& radius, const unsigned& segments, std::vector<float>& out)
{
    // GlUtils::draw_circle's loop and constant, its aspect 1.
    const double two_pi = 6.283185307178;
    const double step = two_pi / segments;
    for (double a = 0.0; a < two_pi; a += step) {
        out.push_back(float(radius * std::cos(a)));
        out.push_back(float(radius * std::sin(a)));
    }
}

const std::vector<float>& kept_circle_points(const double& radius, const unsigned& segments)
{
    struct Kept {
        double radius;
        unsigned segments;
        std::vector<float> points;
    };
    static std::vector<Kept> kept;  // the GUI thread's alone, as the recorder
    for (const Kept& k : kept)
        if (k.radius == radius && k.segments == segments) return k.points;
    if (kept.size() >= 8) kept.erase(kept.begin());
    kept.push_back(Kept{radius, segments, {}});
    circle_points(radius, segments, kept.back().points);
    return kept.back().points;
}

void plug_points(const double& radius, const double& aspect, const unsigned& segments, std::vector<float>& out)
{
    // GlUtils::draw_plug's loop and constants.
    const double two_pi = 6.283185307178, pi = 3.141592653589;
    const double k = radius / aspect;
    const double step = two_pi / segments;
    out.push_back(float(k));
    out.push_back(0.0f);
    for (double a = 0.0; a <= pi; a += step) {
        out.push_back(float(k * std::cos(a)));
        out.push_back(float(k * std::sin(a) + radius));
    }
    out.push_back(float(-k));
    out.push_back(0.0f);
}

}  // namespace GuiNodalBodyShapes

namespace {

// A noted body's shapes in clip coordinates.
struct PlacedShape {
    unsigned mode = 0;
    unsigned char rgba[4] = {0, 0, 0, 255};
    size_t first = 0, count = 0;  // of the placed points (x, y, z)
    bool unsent = false;          // wholly outside the viewport
};

// The viewport in window coordinates, where a placed point lands as the GL
// maps clip coordinates.
struct PixelFrame {
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
    void read()
    {
        GLint v[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, v);
        x = v[0], y = v[1], w = v[2], h = v[3];
    }
    double wx(const float& cx) const { return x + (double(cx) + 1.0) * w / 2.0; }
    double wy(const float& cy) const { return y + (double(cy) + 1.0) * h / 2.0; }
};

// True where the shape lies wholly outside the viewport, where sending it
// could change no pixel (a fill's fragments are the pixel centres inside
// it, a smoothed line of width 1 reaches less than two pixels from its
// points): the renderer clipped such shapes away triangle by triangle.
bool outside_viewport(const PlacedShape& shape, const float* points, const PixelFrame& f)
{
    if (shape.count == 0) return false;
    double b[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (size_t i = 0; i < shape.count; ++i) {
        const double x = f.wx(points[i * 3]), y = f.wy(points[i * 3 + 1]);
        b[0] = std::min(b[0], x), b[1] = std::min(b[1], y), b[2] = std::max(b[2], x), b[3] = std::max(b[3], y);
    }
    const double margin = shape.mode == GL_POLYGON ? 1.0 : 3.0;
    return b[2] + margin < f.x || b[0] - margin > f.x + f.w || b[3] + margin < f.y || b[1] - margin > f.y + f.h;
}

// The state every noted drawing was drawn under in its list (blending as
// the graph sets it, smoothed lines), and client arrays read from memory.
bool plain_body_state()
{
    GLint src = 0, dst = 0, buffer = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
    return glIsEnabled(GL_BLEND) && glIsEnabled(GL_LINE_SMOOTH) && !glIsEnabled(GL_TEXTURE_2D) &&
           !glIsEnabled(GL_LINE_STIPPLE) && src == GL_SRC_ALPHA && dst == GL_ONE_MINUS_SRC_ALPHA && buffer == 0;
}

// Places a node's noted shapes as the GL would under its translation; false
// (nothing added) where a transform is not plain.
// The GL's own matrix of a rotation about z by that angle (in degrees),
// asked once a batch for each angle met.
struct Rotations {
    struct Kept {
        float angle;
        float m[16];
    };
    std::vector<Kept> kept;
    const float* of(const float& angle)
    {
        for (const Kept& k : kept)
            if (k.angle == angle) return k.m;
        Kept k;
        k.angle = angle;
        glPushMatrix();
        glLoadIdentity();
        glRotatef(angle, 0.0f, 0.0f, 1.0f);
        glGetFloatv(GL_MODELVIEW_MATRIX, k.m);
        glPopMatrix();
        kept.push_back(k);
        return kept.back().m;
    }
};

bool place_body(const GuiNodalBodyShapes::Body& body, const GuiGlPlacedGlyphs::Transform& frame, const float& nx,
                const float& ny, Rotations& rotations, std::vector<PlacedShape>& shapes, std::vector<float>& points)
{
    const size_t shapes_before = shapes.size(), points_before = points.size();
    GuiGlPlacedGlyphs::Transform node = frame;
    node.translate(nx, ny);
    if (body.has_plug) {
        // The plug first, its fill then its outline, under its rotation.
        const GuiNodalBodyShapes::Plug& plug = body.plug;
        GuiGlPlacedGlyphs::Transform t = node;
        t.translate(plug.x, plug.y);
        t.multiply(rotations.of(plug.angle));
        if (!t.combine_rotated() || plug.fill_count > plug.points.size() / 2) return false;
        const uint32_t all = uint32_t(plug.points.size() / 2);
        for (int part = 0; part < 2; ++part) {
            PlacedShape placed;
            placed.mode = part == 0 ? GL_POLYGON : GL_LINE_LOOP;
            const unsigned char* rgba = part == 0 ? plug.fill : plug.outline;
            for (int i = 0; i < 4; ++i) placed.rgba[i] = rgba[i];
            const uint32_t from = part == 0 ? 0 : plug.fill_count, to = part == 0 ? plug.fill_count : all;
            placed.first = points.size() / 3;
            placed.count = to - from;
            for (uint32_t i = from; i < to; ++i) {
                float cx, cy, cz;
                t.apply_rotated(plug.points[size_t(i) * 2], plug.points[size_t(i) * 2 + 1], cx, cy, cz);
                points.push_back(cx);
                points.push_back(cy);
                points.push_back(cz);
            }
            shapes.push_back(placed);
        }
    }
    for (const GuiNodalBodyShapes::Shape& shape : body.shapes) {
        GuiGlPlacedGlyphs::Transform t = node;
        for (unsigned l = 0; l < shape.levels; ++l) t.translate(shape.offsets[l][0], shape.offsets[l][1]);
        t.combine();
        if (!t.plain || size_t(shape.first + shape.count) * 2 > body.points.size()) {
            shapes.resize(shapes_before);
            points.resize(points_before);
            return false;
        }
        PlacedShape placed;
        placed.mode = shape.mode;
        for (int i = 0; i < 4; ++i) placed.rgba[i] = shape.rgba[i];
        placed.first = points.size() / 3;
        placed.count = shape.count;
        for (uint32_t i = 0; i < shape.count; ++i) {
            const float* p = &body.points[size_t(shape.first + i) * 2];
            float cx, cy, cz;
            t.apply(p[0], p[1], cx, cy, cz);
            points.push_back(cx);
            points.push_back(cy);
            points.push_back(cz);
        }
        shapes.push_back(placed);
    }
    return true;
}

}  // namespace

GuiNodalWholeBatch::GuiNodalWholeBatch(GuiDc& dc) : m_dc(dc), m_corners(std::make_unique<Corners>()) {}

GuiNodalWholeBatch::~GuiNodalWholeBatch() { close(); }

void GuiNodalWholeBatch::Box::add(const Box& other)
{
    x0 = std::min(x0, other.x0);
    y0 = std::min(y0, other.y0);
    x1 = std::max(x1, other.x1);
    y1 = std::max(y1, other.y1);
}

bool GuiNodalWholeBatch::Box::meets(const Box& other) const
{
    return x0 <= other.x1 && other.x0 <= x1 && y0 <= other.y1 && other.y0 <= y1;
}

namespace {
// The graph's projection (a plain 2D orthographic one) and the viewport: a
// point of the graph in clip coordinates, a margin in pixels in clip units.
struct ClipFrame {
    double sx = 0.0, sy = 0.0, tx = 0.0, ty = 0.0, px = 0.0, py = 0.0;
    bool plain = false;
    void read()
    {
        float p[16];
        GLint v[4] = {0, 0, 0, 0};
        glGetFloatv(GL_PROJECTION_MATRIX, p);
        glGetIntegerv(GL_VIEWPORT, v);
        sx = p[0], sy = p[5], tx = p[12], ty = p[13];
        plain = p[1] == 0.0f && p[2] == 0.0f && p[3] == 0.0f && p[4] == 0.0f && p[6] == 0.0f && p[7] == 0.0f &&
                p[15] == 1.0f && v[2] > 0 && v[3] > 0 && std::isfinite(sx) && std::isfinite(sy) && sx != 0.0 && sy != 0.0;
        px = v[2] > 0 ? 2.0 / v[2] : 0.0;
        py = v[3] > 0 ? 2.0 / v[3] : 0.0;
    }
};

// The model-view matrix is the graph's own (identity) between nodes.
bool identity_model_view()
{
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int i = 0; i < 16; ++i)
        if (m[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
    return true;
}

// Bounds in graph units of what an item's parts draw, the item's origin at
// (x, y) (each part translates by its local place); false where a part's
// drawing has no known bounds (a nested node, a text drawn uncropped, a
// button sized on screen).
bool widen_by_parts(const GuiNodalNodeBase& item, const double& x, const double& y, const double& zoom, double* b)
{
    for (const GuiNodalNodeBase* child : item.get_made_children()) {
        if (!child || child->get_is_hidden()) continue;
        if (child->as_node()) return false;
        const double cx = x + child->get_local_x(), cy = y + child->get_local_y();
        double x0, x1, y0, y1;
        if (child->is_anchor()) {
            auto* anchor = dynamic_cast<const GuiNodalNodeZoneAnchor*>(child);
            if (!anchor) return false;
            // A plug reaches 1.67 times its radius from its place, a circle its radius.
            const double factor = anchor->is_screen_size() ? 1.0 / zoom : double(anchor->get_scale());
            const double r = 2.0 * factor * std::fabs(double(anchor->get_size())) + 1.0;
            x0 = cx - r, x1 = cx + r, y0 = cy - r, y1 = cy + r;
        } else {
            if (child->is_button() && child->is_screen_size()) return false;
            if (auto* text = dynamic_cast<const GuiNodalNodeZoneText*>(child); text && text->is_uncroppable()) return false;
            // A part may draw its width to either side of its place (an
            // image zone centres its frame on its node), its height up or down.
            const double w = std::abs(child->get_width()), h = std::abs(child->get_height());
            x0 = cx - w - 2.0, x1 = cx + 2.0 * w + 2.0, y0 = cy - h - 2.0, y1 = cy + h + 2.0;
        }
        b[0] = std::min(b[0], x0), b[1] = std::min(b[1], y0), b[2] = std::max(b[2], x1), b[3] = std::max(b[3], y1);
        if (!widen_by_parts(*child, cx, cy, zoom, b)) return false;
        // A header draws its own parts after its translation is undone.
        if (dynamic_cast<const GuiNodalNodeZoneHeader*>(child) && !widen_by_parts(*child, x, y, zoom, b)) return false;
    }
    return true;
}
}  // namespace

bool GuiNodalWholeBatch::body_box(const GuiNodalNode& node, Box& box) const
{
    if (!m_frame_plain) return false;
    const double x = node.get_local_x(), y = -double(node.get_local_y());
    if (node.m_embedded_node || node.m_embedded) return false;
    // The fold markers stand beside the body, 6 units out.
    double b[4] = {x - 8.0, y - node.get_height(), x + node.get_width() + 8.0, y};
    if (!widen_by_parts(node, x, y, double(node.get_graph().get_zoom_ratio()), b)) return false;
    const double mx = 2.0 * m_px, my = 2.0 * m_py;
    box.x0 = float(b[0] * m_sx + m_tx - mx);
    box.x1 = float(b[2] * m_sx + m_tx + mx);
    box.y0 = float(b[1] * m_sy + m_ty - my);
    box.y1 = float(b[3] * m_sy + m_ty + my);
    if (box.x0 > box.x1) std::swap(box.x0, box.x1);
    if (box.y0 > box.y1) std::swap(box.y0, box.y1);
    return std::isfinite(box.x0) && std::isfinite(box.x1) && std::isfinite(box.y0) && std::isfinite(box.y1);
}

bool GuiNodalWholeBatch::add(GuiNodalNode& node)
{
    if (node.get_parent() || dynamic_cast<GuiNodalDot*>(&node)) return false;
    GuiNodalNodeZoneHeader* header = node.m_header;
    if (!header || !header->m_late_tail || !valid_list(node.m_body_list)) return false;
    if (!node.is_collapsed()) {
        for (GuiNodalNodeBase* child : node.get_made_children())
            if (child && child->as_node()) return false;
    }
    auto* gl = dynamic_cast<GuiGlWidgetDc*>(&m_dc);
    if (!gl) return false;
    if (m_kept.empty()) {
        // The frame of the graph's projection, read once a batch.
        if (!identity_model_view()) return false;
        ClipFrame frame;
        frame.read();
        m_frame_plain = frame.plain;
        m_sx = frame.sx, m_sy = frame.sy, m_tx = frame.tx, m_ty = frame.ty, m_px = frame.px, m_py = frame.py;
    }
    Kept kept;
    kept.node = &node;
    if (!body_box(node, kept.box)) return false;
    const GuiNodalNodeZoneHeader::LateTail& tail = *header->m_late_tail;
    const size_t labels = m_labels.size(), corners = m_corners->placed.size();
    auto refuse = [&] {
        m_labels.resize(labels);
        m_corners->placed.resize(corners);
        return false;
    };
    kept.first_label = labels;
    GuiNodal& g = node.get_graph();
    const float nx = float(node.get_local_x()), ny = float(-node.get_local_y());
    for (const GuiNodalNodeZoneHeader::TailDrawing& d : tail.drawings) {
        if (d.label) {
            // Placed now as the end's own drawing would place them, under
            // the same matrices, and sent with the layer's labels.
            const size_t before = m_corners->placed.size();
            GuiGlPlacedGlyphs::Gathering gathering;
            gathering.corners.swap(m_corners->placed);
            GuiFont& font = g.get_font();
            const GuiFont held = font;
            font = d.font;
            glPushMatrix();
            glTranslatef(nx, ny, 0.0f);
            glTranslatef(tail.origin.x, tail.origin.y, 0.0f);
            glTranslatef(d.x, d.y, 0.0f);
            glScalef(d.scale, d.scale, 1.0f);
            {
                struct Scope {
                    explicit Scope(GuiGlPlacedGlyphs::Gathering* g) { GuiGlPlacedGlyphs::set_gathering(g); }
                    ~Scope() { GuiGlPlacedGlyphs::set_gathering(nullptr); }
                } scope(&gathering);
                gl->draw_text(d.text, 0, GuiGlWidget::TextEllipsis(0), GuiWidget::JUSTIFY_LEFT, 0, 1.0f, false);
            }
            glPopMatrix();
            font = held;
            gathering.corners.swap(m_corners->placed);
            if (gathering.refused) return refuse();
            Label label;
            label.first = before;
            label.count = m_corners->placed.size() - label.first;
            label.texture = gathering.texture;
            label.colour = d.colour;
            for (size_t i = label.first; i < m_corners->placed.size(); ++i) {
                const GuiGlPlacedGlyphs::Corner& c = m_corners->placed[i];
                const Box at{c.x - float(2.0 * m_px), c.y - float(2.0 * m_py), c.x + float(2.0 * m_px),
                             c.y + float(2.0 * m_py)};
                kept.box.add(at);
            }
            m_labels.push_back(label);
        } else {
            // An icon's list draws a quad of at most 32 units, scaled.
            const double x0 = double(nx) + tail.origin.x + d.x, y0 = double(ny) + tail.origin.y + d.y;
            const double e = 32.0 * std::fabs(double(d.scale));
            const double xs[2] = {(x0 - e) * m_sx + m_tx, (x0 + 2.0 * e) * m_sx + m_tx};
            const double ys[2] = {(y0 - e) * m_sy + m_ty, (y0 + 2.0 * e) * m_sy + m_ty};
            Box at{float(std::min(xs[0], xs[1]) - 2.0 * m_px), float(std::min(ys[0], ys[1]) - 2.0 * m_py),
                   float(std::max(xs[0], xs[1]) + 2.0 * m_px), float(std::max(ys[0], ys[1]) + 2.0 * m_py)};
            if (!std::isfinite(at.x0) || !std::isfinite(at.x1) || !std::isfinite(at.y0) || !std::isfinite(at.y1))
                return refuse();
            kept.box.add(at);
        }
    }
    // Drawn after every earlier node it meets, with the first layer free of them.
    const BoxCells::Span span = BoxCells::span_of(kept.box.x0, kept.box.y0, kept.box.x1, kept.box.y1);
    auto meet = [&](const Kept& earlier) {
        if (earlier.layer >= kept.layer && earlier.box.meets(kept.box)) kept.layer = earlier.layer + 1;
    };
    if (span.wide) {
        for (const Kept& earlier : m_kept) meet(earlier);
    } else {
        m_corners->cells.visit(span, [&](const uint32_t& index) { meet(m_kept[index]); });
    }
    if (!node.begin_draw()) return refuse();
    m_corners->cells.add(span, uint32_t(m_kept.size()));
    m_kept.push_back(kept);
    return true;
}

void GuiNodalWholeBatch::draw_end(const Kept& kept, const unsigned& drawing, std::vector<GuiGlPlacedGlyphs::Run>& runs,
                                  unsigned& texture)
{
    const GuiNodalNodeZoneHeader::LateTail& tail = *kept.node->m_header->m_late_tail;
    if (drawing >= tail.drawings.get_count()) return;
    const GuiNodalNodeZoneHeader::TailDrawing& d = tail.drawings[drawing];
    auto send = [&] {
        if (runs.empty()) return;
        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
        GuiGlPlacedGlyphs::send_runs(m_corners->placed.data(), runs.data(), runs.size());
        runs.clear();
    };
    if (d.label) {
        unsigned nth = 0;
        for (unsigned i = 0; i < drawing; ++i)
            if (tail.drawings[i].label) ++nth;
        const Label& label = m_labels[kept.first_label + nth];
        if (label.count == 0) return;
        if (!runs.empty() && label.texture != texture) send();
        texture = label.texture;
        GuiGlPlacedGlyphs::Run run;
        run.first = label.first;
        run.count = label.count;
        run.rgba[0] = label.colour.x, run.rgba[1] = label.colour.y, run.rgba[2] = label.colour.z;
        run.rgba[3] = label.colour.w;
        runs.push_back(run);
        return;
    }
    send();
    if (d.set_modulate) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4ub(d.colour.x, d.colour.y, d.colour.z, d.colour.w);
    glPushMatrix();
    glTranslatef(float(kept.node->get_local_x()), float(-kept.node->get_local_y()), 0.0f);
    glTranslatef(tail.origin.x, tail.origin.y, 0.0f);
    glTranslatef(d.x, d.y, 0.0f);
    glScalef(d.scale, d.scale, 1.0f);
    for (const unsigned list : d.lists) glCallList(GLuint(list));
    glPopMatrix();
}

void GuiNodalWholeBatch::close()
{
    if (m_kept.empty()) return;
    unsigned layers = 0, passes = 0;
    for (const Kept& k : m_kept) {
        layers = std::max(layers, k.layer + 1);
        passes = std::max(passes, k.node->m_header->m_late_tail->drawings.get_count());
    }
    std::vector<std::vector<const Kept*>> by_layer(layers);
    for (const Kept& k : m_kept) by_layer[k.layer].push_back(&k);
    std::vector<GuiGlPlacedGlyphs::Run> runs;
    // The frame the noted bodies are placed in: the graph's matrices.
    const bool noted_bodies = plain_body_state();
    GuiGlPlacedGlyphs::Transform frame;
    glGetFloatv(GL_PROJECTION_MATRIX, frame.projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, frame.model_view);
    struct Placed {
        const Kept* kept;
        size_t first, count;  // of shapes
    };
    std::vector<Placed> placed;
    std::vector<const Kept*> listed;
    std::vector<PlacedShape> shapes;
    std::vector<float> points, colours;
    std::vector<GLint> firsts;
    std::vector<GLsizei> counts;
    std::vector<unsigned> modes;
    Rotations rotations;
    PixelFrame pixels;
    pixels.read();
    for (const std::vector<const Kept*>& layer : by_layer) {
        // The nodes of a layer do not meet: each one's drawings keep their
        // order, the nodes' drawings are sent pass by pass.
        placed.clear();
        listed.clear();
        shapes.clear();
        points.clear();
        for (const Kept* k : layer) {
            GuiNodalNode& node = *k->node;
            const size_t first = shapes.size();
            if (noted_bodies && node.m_body_noted && node.m_body_shapes &&
                place_body(*node.m_body_shapes, frame, float(node.get_local_x()), float(-node.get_local_y()), rotations,
                           shapes, points)) {
                // A node whose bounds lie inside the viewport has no shape outside it.
                if (k->box.x0 <= -1.0f || k->box.x1 >= 1.0f || k->box.y0 <= -1.0f || k->box.y1 >= 1.0f)
                    for (size_t i = first; i < shapes.size(); ++i)
                        if ((shapes[i].unsent = outside_viewport(shapes[i], &points[shapes[i].first * 3], pixels)))
                            ++GuiNodalBodyShapes::shapes_left_out();
                placed.push_back(Placed{k, first, shapes.size() - first});
            } else {
                listed.push_back(k);
            }
        }
        if (!shapes.empty()) {
            size_t passes_of_shapes = 0;
            for (const Placed& p : placed) passes_of_shapes = std::max(passes_of_shapes, p.count);
            const GuiGlPlacedGlyphs::IdentityMatrices identity;
            // From arrays, pass by pass across the nodes (immediate vertices
            // could cut a loop where the GL's buffer filled).
            glLineWidth(1.0f);
            colours.resize(points.size() / 3 * 4);
            for (const PlacedShape& shape : shapes)
                for (size_t i = 0; i < shape.count; ++i)
                    for (size_t k = 0; k < 4; ++k) colours[(shape.first + i) * 4 + k] = float(shape.rgba[k]) / 255.0f;
            glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_COLOR_ARRAY);
            glVertexPointer(3, GL_FLOAT, 0, points.data());
            glColorPointer(4, GL_FLOAT, 0, colours.data());
            // A pass's shapes of one kind in one draw: a draw each made the
            // renderer flush and copy its state at every shape.
            for (size_t pass = 0; pass < passes_of_shapes; ++pass) {
                modes.clear();
                for (const Placed& p : placed)
                    if (pass < p.count && std::find(modes.begin(), modes.end(), shapes[p.first + pass].mode) == modes.end())
                        modes.push_back(shapes[p.first + pass].mode);
                for (const unsigned mode : modes) {
                    firsts.clear();
                    counts.clear();
                    for (const Placed& p : placed) {
                        if (pass >= p.count || shapes[p.first + pass].mode != mode || shapes[p.first + pass].unsent)
                            continue;
                        firsts.push_back(GLint(shapes[p.first + pass].first));
                        counts.push_back(GLsizei(shapes[p.first + pass].count));
                    }
                    if (firsts.empty()) continue;
                    if (glMultiDrawArrays) {
                        glMultiDrawArrays(GLenum(mode), firsts.data(), counts.data(), GLsizei(firsts.size()));
                        continue;
                    }
                    for (size_t i = 0; i < firsts.size(); ++i) glDrawArrays(GLenum(mode), firsts[i], counts[i]);
                }
            }
            glPopClientAttrib();
        }
        for (const Kept* k : listed) {
            if (!k->node->compile_stale_body(m_dc)) continue;
            glPushMatrix();
            glTranslatef(float(k->node->get_local_x()), float(-k->node->get_local_y()), 0.0f);
            glCallList(GLuint(k->node->m_body_list));
            glPopMatrix();
        }
        // The colour and line width the layer's last list would have left.
        if (!placed.empty()) {
            glLineWidth(1.0f);
            if (listed.empty() || listed.back() != layer.back()) {
                const GuiNodalNode& last = *layer.back()->node;
                if (last.m_body_noted && last.m_body_shapes) {
                    const unsigned char* c = last.m_body_shapes->leaves;
                    glColor3ub(c[0], c[1], c[2]);
                }
            }
        }
        // The ends, pass by pass: the state each end's drawing sets, set once.
        glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        unsigned texture = 0;
        for (unsigned pass = 0; pass < passes; ++pass) {
            for (const Kept* k : layer) draw_end(*k, pass, runs, texture);
            if (!runs.empty()) {
                glBindTexture(GL_TEXTURE_2D, GLuint(texture));
                GuiGlPlacedGlyphs::send_runs(m_corners->placed.data(), runs.data(), runs.size());
                runs.clear();
            }
        }
        glDisable(GL_TEXTURE_2D);
        glPopAttrib();
    }
    m_kept.clear();
    m_labels.clear();
    m_corners->placed.clear();
    m_corners->cells.clear();
}

namespace {
// No part sized in screen units and no nested node below the item.
bool scale_free_parts(const GuiNodalNodeBase& item)
{
    for (GuiNodalNodeBase* child : item.get_made_children()) {
        if (!child) continue;
        if (child->is_screen_size() || child->as_node()) return false;
        if (!scale_free_parts(*child)) return false;
    }
    return true;
}
}  // namespace

bool GuiNodalNode::has_zoom_invariant_content() const
{
    // What update_content reads of the zoom: the scale it clamps to the
    // natural screen size, a highlighted or fading node's growth, the
    // simplified form, the side image, the minimum screen sizes and the
    // parts sized in screen units.
    const GuiNodal& g = get_graph();
    if (g.is_scale_text_with_zoom() || g.get_zoom_simplification_ratio() != 0.0f) return false;
    if (get_scale() != 1.0f || g.get_zoom_ratio() > 1.0f) return false;
    if (get_states() & (s_fading_bits | NODE_STATE_HIGHLIGHTED | NODE_STATE_SIMPLIFIED)) return false;
    if (m_side_image || m_embedded_node || m_embedded) return false;
    // An output not made yet is sized in screen units as the one made would be.
    if (is_late_anchor(NODE_ANCHOR_RIGHT) && m_late_right.screen_size) return false;
    // Asked of every node at each update: the walk of its parts is made
    // again only after some item's parts changed.
    const uint64_t generation = get_tree_generation();
    if (m_scale_free_generation != generation) {
        m_scale_free = scale_free_parts(*this);
        m_scale_free_generation = generation;
    }
    return m_scale_free;
}

namespace {
// No part drawn for picking below the item is a framed text, which picks at
// the screen's scale.
bool zoom_free_picking(const GuiNodalNodeBase& item)
{
    for (GuiNodalNodeBase* child : item.get_made_children()) {
        if (!child || child->get_is_hidden()) continue;
        if (auto* button = dynamic_cast<GuiNodalNodeZoneButton*>(child))
            if (button->get_shape() & GuiNodalNodeZoneButton::SHAPE_FRAMED_TEXT) return false;
        if (!zoom_free_picking(*child)) return false;
    }
    return true;
}
}  // namespace

bool GuiNodalNode::has_zoom_invariant_picking() const
{
    return has_zoom_invariant_content() && zoom_free_picking(*this);
}

bool GuiNodalNode::begin_draw()
{
    if (!valid_list(m_body_list)) {
        mark_dirty();
        return false;
    }
    set_is_culled(false);
    GuiNodal& g = get_graph();
    if (m_animatable && m_manage_fading && m_fading_runtime == 0 &&
        !(get_scale() <= 1.0f && !g.can_zoom_node() && m_zone_display == m_saved_zone_display)) {
        m_fading_runtime = m_last_fade_step = g.get_runtime();
        if (!m_fading) m_fading = g.add_fade_record(*this);
        g.get_application().add_timer(1, &GuiNodalNode::manage_fading, m_fading, true);
        m_manage_fading = !m_manage_fading;
    }
    return true;
}

void GuiNodalNode::draw(GuiDc& dc)
{
    if (!compile_stale_body(dc) || !begin_draw()) return;
    GuiNodal& g = get_graph();
    glPushMatrix();
    glTranslatef(float(get_local_x()), float(-get_local_y()), 0.0f);
    glCallList(GLuint(m_body_list));
    if (m_header) m_header->draw_late_tail(dc);
    if (is_collapsed()) {
        if (m_embedded_node) {
            glPushMatrix();
            m_embedded_node->draw(dc);
            glPopMatrix();
        }
    } else {
        glPushMatrix();
        for (GuiNodalNodeBase* child : get_made_children()) {
            auto* node = dynamic_cast<GuiNodalNode*>(child);
            if (!node) continue;
            if (node->get_is_highlighted() && node->get_scale() > 1.0f) continue;
            if (!g.is_node_visible(*node)) continue;
            g.set_visible_node(*node);
            node->draw(dc);
        }
        glPopMatrix();
    }
    glPopMatrix();
}

void GuiNodalNode::draw_select(GuiDc& dc)
{
    if (!valid_list(m_picking_list)) return;
    glPushMatrix();
    glTranslatef(float(get_local_x()), float(-get_local_y()), 0.0f);
    glCallList(GLuint(m_picking_list));
    if (is_collapsed()) {
        if (m_embedded_node) m_embedded_node->draw_select(dc);
    } else if (!(get_is_highlighted() && get_scale() > 1.0f)) {
        for (GuiNodalNodeBase* child : get_made_children())
            if (auto* node = dynamic_cast<GuiNodalNode*>(child)) node->draw_select(dc);
    }
    glPopMatrix();
}

void GuiNodalNode::draw_mini(GuiDc& dc)
{
    // Compiled when first drawn from its list: most minimap drawings are
    // drawn as rectangles in a batch, and compiling 10^5 lists was a fifth
    // of opening 10^5 objects.
    if (m_mini_drawing_noted) cache_draw_mini(dc);
    if (!valid_list(m_minimap_list)) return;
    glPushMatrix();
    glTranslatef(float(get_local_x()), float(-get_local_y()), 0.0f);
    glCallList(GLuint(m_minimap_list));
    glPopMatrix();
}
