// The node graph's drawing: the passes of draw, the content update before
// them, the link passes, the texture cache and the context-loss protocol.
#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_widget_tree.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_link_pair.h"
#include "qd_gui/node_graph/gui_nodal_node.h"

// ---- Colours --------------------------------------------------------------------------------------------

void GuiNodal::set_bg_color(const RUzuzVec3<float>& c)
{
    m_bg_color = c;
    // A light background would overflow: the frame stays at white.
    m_focus_color = RUzuzVec3<float>(std::min(1.0f, c.x * 1.8f), std::min(1.0f, c.y * 1.8f), std::min(1.0f, c.z * 1.8f));
}

const RUzuzVec3<unsigned char>& GuiNodal::get_color(const GuiColorScheme::Group& group,
                                                    const GuiColorScheme::Role& role) const
{
    const uint64_t generation = gui_widget_tree_generation();
    if (!m_scheme || m_scheme_generation != generation) {
        m_scheme = &get_color_scheme();
        m_scheme_generation = generation;
    }
    return m_scheme->get_color(group, role);
}

void GuiNodal::convert_color(const GuiColorScheme::Role& role, RUzuzVec3<float>& out) const
{
    const RUzuzVec3<unsigned char> c = get_color(GuiColorScheme::Group(0), role);
    out = RUzuzVec3<float>(c.x / 255.0f, c.y / 255.0f, c.z / 255.0f);
}

CoreString GuiNodal::get_zoom_text() const
{
    // The scale itself: a place between the bounds read "0%" on every
    // large graph fitted far out. Two figures below 10%.
    const double percent = double(m_zoom_ratio) * 100.0;
    char number[32];
    std::snprintf(number, sizeof number, percent < 9.95 ? "%.2g" : "%.0f", percent);
    return CoreString("Zoom: ") + number + "%";
}

// ---- Textures ----------------------------------------------------------------------------------------------

bool GuiNodal::is_texture_cached(const GuiImage* image, const int& w, const int& h, const int& ru, const int& rv) const
{
    return m_texture_cache.contains(TextureCache{image, w, h, ru, rv});
}

void GuiNodal::register_texture(const GuiImage* image, const int& w, const int& h, const int& ru, const int& rv)
{
    if (!image) return;
    m_texture_requests.add(TextureCache{image, w, h, ru, rv});
}

void GuiNodal::remove_texture(const GuiImage* image, const int& w, const int& h)
{
    m_texture_removals.add(TextureCache{image, w, h, 1, 1});
}

void GuiNodal::cache_textures()
{
    const CoreVector<TextureCache> requests = std::move(m_texture_requests);
    m_texture_requests.remove_all();
    for (const TextureCache& key : requests) cache_draw_texture(key.image, key.width, key.height, key.repeat_u, key.repeat_v);
}

void GuiNodal::remove_textures()
{
    for (const TextureCache& key : m_texture_removals) cache_remove_texture(key);
    m_texture_removals.remove_all();
}

void GuiNodal::cache_draw_texture(const GuiImage* image, const int& w, const int& h, const int& ru, const int& rv)
{
    const TextureCache key{image, w, h, ru, rv};
    if (!image || m_texture_cache.contains(key)) return;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    const GLuint list = glGenLists(1);
    if (list == 0) {
        glDeleteTextures(1, &texture);
        return;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, GLsizei(image->get_width()), GLsizei(image->get_height()), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, image->get_data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    m_texture_cache.set(key, TextureNames{list, texture});
    // The image's first row at the top, repeated u times across and v times up.
    const float u = float(ru), v = float(rv);
    glNewList(list, GL_COMPILE);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, v);
    glVertex2i(0, 0);
    glTexCoord2f(u, v);
    glVertex2i(w, 0);
    glTexCoord2f(u, 0.0f);
    glVertex2i(w, h);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2i(0, h);
    glEnd();
    glEndList();
    glBindTexture(GL_TEXTURE_2D, 0);
}

void GuiNodal::cache_remove_texture(const TextureCache& key)
{
    const TextureNames* names = m_texture_cache.find(key);
    if (!names) return;
    // The texture goes with the list that alone refers to it.
    glDeleteLists(names->list, 1);
    glDeleteTextures(1, &names->texture);
    m_texture_cache.remove(key);
}

void GuiNodal::draw_texture(const GuiImage* image, const int& w, const int& h)
{
    if (const unsigned list = get_texture_list(image, w, h)) glCallList(GLuint(list));
}

unsigned GuiNodal::get_texture_list(const GuiImage* image, const int& w, const int& h)
{
    if (!image) return 0;
    const TextureCache key{image, w, h, 1, 1};
    const TextureNames* names = m_texture_cache.find(key);
    if (!names) {
        // Drawn from the next frame on.
        register_texture(image, w, h, 1, 1);
        return 0;
    }
    return glIsList(names->list) ? unsigned(names->list) : 0u;
}

void GuiNodal::delete_picking_buffers()
{
    if (!m_picking_frame_buffer && !m_picking_render_buffer) return;
    if (is_context_valid()) {
        make_current();
        if (m_picking_render_buffer) glDeleteRenderbuffers(1, &m_picking_render_buffer);
        if (m_picking_frame_buffer) glDeleteFramebuffers(1, &m_picking_frame_buffer);
    }
    m_picking_render_buffer = m_picking_frame_buffer = 0;
}

void GuiNodal::release_gl_names()
{
    if (is_context_valid() && (!m_texture_cache.is_empty() || m_picking_frame_buffer || m_picking_render_buffer)) {
        make_current();
        for (auto& entry : m_texture_cache) {
            glDeleteLists(entry.get_value().list, 1);
            glDeleteTextures(1, &entry.get_value().texture);
        }
        delete_picking_buffers();
    }
    m_texture_cache.remove_all();
    m_picking_frame_buffer = m_picking_render_buffer = 0;
}

void GuiNodal::on_gl_context_destroyed()
{
    // The names died with the context: forget them and cache the images again.
    CoreVector<TextureCache> keys;
    for (auto& entry : m_texture_cache) keys.add(entry.get_key());
    m_texture_cache.remove_all();
    reset_gl_lists();
    m_picking_frame_buffer = m_picking_render_buffer = 0;
    for (const TextureCache& key : keys) {
        bool removed = false;
        for (const TextureCache& gone : m_texture_removals)
            if (gone.image == key.image && gone.width == key.width && gone.height == key.height) removed = true;
        if (!removed) m_texture_requests.add(key);
    }
    m_texture_removals.remove_all();
    GuiGlWidget::on_gl_context_destroyed();
}

// ---- Fonts and text ---------------------------------------------------------------------------------------

void GuiNodal::draw_text(GuiGlWidgetDc& dc, const GraphTextInfo& info, const unsigned& width,
                         GuiGlWidget::TextEllipsis ellipsis, const GuiWidget::Justify& justify, const int& i,
                         const float& f)
{
    use_font(info);
    dc.draw_text(info.text, int(width), ellipsis, justify, i, f, false);
    reset_default_font();
}

void GuiNodal::draw_text(GuiGlWidgetDc& dc, const CoreString& text, const unsigned& width,
                         GuiGlWidget::TextEllipsis ellipsis, const GuiWidget::Justify& justify, const int& i,
                         const float& f)
{
    dc.draw_text(text, int(width), ellipsis, justify, i, f, false);
}

// ---- Content --------------------------------------------------------------------------------------------------

void GuiNodal::reset_gl_lists()
{
    for (GuiNodalNode* node : m_nodes) node->reset_gl_lists();
}

void GuiNodal::update_link_aspect(GuiNodalLink& link)
{
    auto ghost = [](const GuiNodalNodeBase* end) {
        const GuiNodalNodeBase* node = end ? end->get_parent_node() : nullptr;
        return node && node->get_state_is_active(GuiNodalNodeBase::NODE_STATE_GHOST);
    };
    if (ghost(link.get_node_from()) || ghost(link.get_node_to())) {
        if (link.get_shape_is_active(GuiNodalLink::LINK_SHAPE_PLAIN)) {
            link.desactivate_shape(GuiNodalLink::LINK_SHAPE_PLAIN);
            link.activate_shape(GuiNodalLink::LINK_SHAPE_DOTTED);
        }
    } else if (link.get_shape_is_active(GuiNodalLink::LINK_SHAPE_DOTTED)) {
        link.desactivate_shape(GuiNodalLink::LINK_SHAPE_DOTTED);
        link.activate_shape(GuiNodalLink::LINK_SHAPE_PLAIN);
    }
}

void GuiNodal::draw_view_text(GuiDc& dc, const CoreString& text, const int& x, const int& y, const unsigned char& r,
                              const unsigned char& g, const unsigned char& b)
{
    if (!dynamic_cast<GuiGlWidgetDc*>(&dc)) {  // a recording: no GL
        dc.draw_text(text, x, y, r, g, b);
        return;
    }
    // The window-pixel text goes on the model-view: the graph's projection
    // stands aside meanwhile, or the text lands far off.
    GLint mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    dc.draw_text(text, x, y, r, g, b);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GLenum(mode));
}

namespace {
// Display ends met in this pass, either way round.
struct EndPairs {
    CoreSet<GuiNodalLinkPair> seen;
    bool add(const GuiNodalNodeBase* a, const GuiNodalNodeBase* b) { return seen.add(GuiNodalLinkPair(a, b)); }
};
}  // namespace

void GuiNodal::update_items(GuiDc& dc)
{
    auto update = [&dc](GuiNodalNodeBase& item) {
        if (item.get_draw_state() == GuiNodalItem::ITEM_DRAW_STATE_DIRTY) item.update_content(dc);
        if (item.get_world_pos_is_dirty()) item.compute_world_pos();
    };
    for (GuiNodalNode* node : m_nodes) {
        update(*node);
        // A node a zoom step left alone takes the zoom as seen, as its own
        // update would have (a later update takes a zoom it has not seen as
        // a reason to reset its scale).
        if (node->m_last_zoom_ratio != m_zoom_ratio && node->has_zoom_invariant_content())
            node->m_last_zoom_ratio = m_zoom_ratio;
    }
    for (GuiNodalBackdrop* b : m_backdrops) update(*b);
    for (GuiNodalNote* n : m_notes) update(*n);
    for (GuiNodalSubnet* s : m_subnets) update(*s);
    // Positions and sizes are current now.
    if (m_backdrop_update_pending) complete_backdrop_update_request();
}

void GuiNodal::update_content(GuiDc& dc)
{
    update_items(dc);
    if (m_fit_requested) {
        // The fit reads the sizes just measured, and the nodes its zoom
        // sizes are laid out again here: the links and lists below are
        // those of the fitted view, and no second draw is needed for them.
        m_fit_requested = false;
        m_fitting_in_update = true;
        manage_fit(false);
        m_fitting_in_update = false;
        update_items(dc);
    }
    EndPairs pairs;
    for (GuiNodalLink* link : m_links) {
        GuiNodalNodeBase* a = link->get_display_node_from();
        GuiNodalNodeBase* b = link->get_display_node_to();
        // Both ends folded into one item: nothing to draw.
        if (a == b) continue;
        if (link != m_destruction_link && !pairs.add(a, b)) continue;
        // The margin of the link pass below: a link it would not draw waits.
        link->update_content_for_area(m_view_area, 4.0 * double(m_zoom_ratio_r) + 1.0);
        update_link_aspect(*link);
    }
    for (GuiNodalNode* node : m_nodes) {
        if (node->get_draw_state() == GuiNodalItem::ITEM_DRAW_STATE_CLEAN && is_node_visible(*node) &&
            !is_node_drawn_small(*node)) {
            const int picking = node->get_picking_list();
            if (!node->m_keep_picking_list || picking <= 0 || !glIsList(GLuint(picking))) node->cache_draw_select(dc);
            node->m_keep_picking_list = false;
            node->cache_draw(dc);
            node->cache_draw_mini(dc);
            if (node->get_draw_state() == GuiNodalItem::ITEM_DRAW_STATE_CLEAN)
                node->GuiNodalItem::set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_CACHED);
        }
        if (node->get_draw_state() == GuiNodalItem::ITEM_DRAW_STATE_CLEAN) node->note_mini_drawing();
    }
}

// ---- Drawing ------------------------------------------------------------------------------------------------------

namespace {
// The line style of a shape pass, from any earlier pass's.
void set_link_pass_style(const int& pass)
{
    switch (pass) {
    case 0:
        glDisable(GL_LINE_STIPPLE);
        glLineWidth(1.25f);
        break;
    case 1:
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, 0xF3CF);
        glLineWidth(1.0f);
        break;
    case 2:
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, 0xCCCC);
        glLineWidth(1.0f);
        break;
    default:
        glDisable(GL_LINE_STIPPLE);
        glLineWidth(3.5f);
        break;
    }
}
}  // namespace

void GuiNodal::draw_links(GuiDc& dc, std::vector<PassLink>& above)
{
    above.clear();
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT);
    glLineWidth(1.25f);
    const RUzuzVec3<unsigned char> role42 = get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(42));
    glColor3ub(role42.x, role42.y, role42.z);
    const bool batch = (m_link_draw_mode & 0x20) != 0;
    const bool strip = (m_link_draw_mode & 0x40) != 0;
    if (batch) glBegin(GL_LINES);
    EndPairs pairs;
    // A link wholly outside the view is not sent: it would leave no pixel
    // (its widest line, 3.5 pixels smoothed, within four of its points).
    const double margin = 4.0 * double(m_zoom_ratio_r) + 1.0;
    static const uint32_t pass_bits[4] = {1, 2, 4, 8};
    // No colour yet: the first link sets its own.
    RUzuzVec4<int> last_colour(-1, -1, -1, -1);
    // Zoomed out as far as the nodes are drawn as rectangles, a link's points
    // go two pixels apart at least: each smoothed segment costs the software
    // renderer about 900 instructions, and at that size a curve of half the
    // segments covers the same pixels.
    const bool far_out = m_zoom_ratio <= s_small_node_ratio;
    const double far_step = 2.0 * double(m_zoom_ratio_r);
    for (int pass = 0; pass < 4; ++pass) {
        if (!batch) {
            if (pass == 1) {
                glEnable(GL_LINE_STIPPLE);
                glLineStipple(1, 0xF3CF);
                glLineWidth(1.0f);
            } else if (pass == 2) {
                glLineStipple(1, 0xCCCC);
            } else if (pass == 3) {
                glDisable(GL_LINE_STIPPLE);
                glLineWidth(3.5f);
            }
        }
        for (GuiNodalLink* link : m_links) {
            if (!(link->get_shapes() & pass_bits[pass])) continue;
            GuiNodalNodeBase* a = link->get_display_node_from();
            GuiNodalNodeBase* b = link->get_display_node_to();
            if (a == b) continue;
            if (link != m_destruction_link && !pairs.add(a, b)) continue;
            if (m_link_culling && link->get_is_culled()) continue;
            if (!link->meets_area(m_view_area, margin)) continue;
            // Drawn after the nodes: a straight link across the nodes
            // between its ends, and the link a gesture pulls (as one being
            // created is).
            if (link->is_straight_ahead() || link == m_destruction_link) {
                above.push_back(PassLink{link, pass});
                continue;
            }
            // Each link sets its colour, and drawing one changes no other
            // state: no attributes pushed around it (a push and pop a link
            // made every link a draw of its own). The colour is set only
            // where it changes: a colour set between two strips made each
            // strip a draw of its own for the software renderer.
            const RUzuzVec3<unsigned char>& c = link->get_bg_normal_color();
            const RUzuzVec4<int> colour(c.x, c.y, c.z, pass == 2 ? GuiNodalNodeBase::m_ghost_alpha : 255);
            if (!(colour == last_colour)) {
                if (pass == 2) glColor4ub(c.x, c.y, c.z, (unsigned char)GuiNodalNodeBase::m_ghost_alpha);
                else glColor3ub(c.x, c.y, c.z);
                last_colour = colour;
            }
            if (strip && !batch) glBegin(GL_LINE_STRIP);
            if (far_out && strip && !batch) link->draw_sparse(far_step);
            else link->draw(dc);
            if (strip && !batch) glEnd();
            // A highlighted link drew in a colour of its own.
            if (link->get_is_highlighted()) last_colour = RUzuzVec4<int>(-1, -1, -1, -1);
        }
    }
    if (batch) glEnd();
    // The colour the pops left when each link pushed its own.
    if (!batch) glColor3ub(role42.x, role42.y, role42.z);
    if (m_state == GRAPH_STATE_IDLE)
        if (auto* link = dynamic_cast<GuiNodalLink*>(m_object_under_mouse); link && !link->is_straight_ahead())
            link->draw_highlighted_plug(dc);
    glPopAttrib();
}

void GuiNodal::draw_links_above(GuiDc& dc, const std::vector<PassLink>& above)
{
    auto* hovered = m_state == GRAPH_STATE_IDLE ? dynamic_cast<GuiNodalLink*>(m_object_under_mouse) : nullptr;
    if (hovered && !hovered->is_straight_ahead()) hovered = nullptr;
    if (above.empty() && !hovered) return;
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT);
    glLineWidth(1.25f);
    const RUzuzVec3<unsigned char> role42 = get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(42));
    const bool batch = (m_link_draw_mode & 0x20) != 0;
    const bool strip = (m_link_draw_mode & 0x40) != 0;
    if (batch) glBegin(GL_LINES);
    int style = -1;
    // As under the nodes, the colour is set only where it changes.
    RUzuzVec4<int> last_colour(-1, -1, -1, -1);
    for (const PassLink& drawn : above) {
        if (!batch && drawn.pass != style) {
            style = drawn.pass;
            set_link_pass_style(style);
        }
        const RUzuzVec3<unsigned char>& c = drawn.link->get_bg_normal_color();
        const RUzuzVec4<int> colour(c.x, c.y, c.z, drawn.pass == 2 ? GuiNodalNodeBase::m_ghost_alpha : 255);
        if (!(colour == last_colour)) {
            if (drawn.pass == 2) glColor4ub(c.x, c.y, c.z, (unsigned char)GuiNodalNodeBase::m_ghost_alpha);
            else glColor3ub(c.x, c.y, c.z);
            last_colour = colour;
        }
        if (strip && !batch) glBegin(GL_LINE_STRIP);
        drawn.link->draw(dc);
        if (strip && !batch) glEnd();
        if (drawn.link->get_is_highlighted()) last_colour = RUzuzVec4<int>(-1, -1, -1, -1);
    }
    if (batch) glEnd();
    glColor3ub(role42.x, role42.y, role42.z);
    if (hovered) hovered->draw_highlighted_plug(dc);
    glPopAttrib();
}

void GuiNodal::draw(GuiDc& dc)
{
    glClearColor(m_bg_color.x, m_bg_color.y, m_bg_color.z, 0.0f);
    if (!is_context_valid()) {
        on_gl_context_destroyed();
        set_is_dirty();
    }
    const RUzuzVec3<float>& clear = has_focus() ? m_focus_color : m_bg_color;
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    const int zw = get_graph_zone_width(), zh = get_graph_zone_height();
    glViewport(get_view_x() + 2, get_view_y() + 2, std::max(0, zw), std::max(0, zh));
    glDisable(GL_LIGHTING);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The whole window is cleared: the 2-pixel frame keeps the clear colour.
    glDisable(GL_SCISSOR_TEST);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    remove_textures();
    cache_textures();
    update_content(dc);
    // What asked for a redraw up to here (a lost context, a fit, new links)
    // is shown by the passes below: only what they ask for comes next.
    get_application().remove_pending_redraw(this);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(m_view_area.x, m_view_area.y, m_view_area.z, m_view_area.w);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(m_bg_color.x, m_bg_color.y, m_bg_color.z);
    glRecti(m_view_area.x, m_view_area.z, m_view_area.y, m_view_area.w);
    draw_first(dc);
    {
        CoreSet<GuiNodalBackdrop*> shown;
        for (GuiNodalBackdrop* b : m_backdrops) {
            const bool visible = is_node_visible(*b);
            b->set_is_culled(!visible);
            if (visible) shown.add(b);
        }
        GuiNodalBackdrop::draw_hierarchies(dc, shown);
    }
    for (GuiNodalNote* n : m_notes) {
        const bool visible = is_node_visible(*n);
        n->set_is_culled(!visible);
        if (visible) n->draw(dc);
    }
    if (m_grid_snap && m_grid_display) draw_snap();
    if (m_magnet && m_state == GRAPH_STATE_NODE_MOVE) draw_magnet_guides();
    // The selection to the front, in selection order.
    for (GuiNodalNodeBase* item : m_selection) {
        if (item->get_parent()) continue;
        if (!dynamic_cast<GuiNodalNode*>(item) && !dynamic_cast<GuiNodalSubnet*>(item)) continue;
        if (remove_from_draw_order(*item)) add_to_draw_order(*item);
    }
    GuiNodalNodeBase* focused = m_focused_node && m_focused_node->get_scale() > 1.0f ? m_focused_node : nullptr;
    m_visible_nodes.remove_all();
    for (GuiNodalNodeBase* item : m_draw_order) {
        const bool visible = is_node_visible(*item);
        item->set_is_culled(!visible);
        if (visible) m_visible_nodes.add(item);
    }
    std::vector<PassLink> links_above;
    draw_links(dc, links_above);
    const CoreVector<GuiNodalNodeBase*> visible = m_visible_nodes.get_items();
    {
        // At most one of the two batches holds nodes at a time.
        GuiNodalMiniBatch small;
        GuiNodalWholeBatch whole(dc);
        for (GuiNodalNodeBase* item : visible) {
            if (item == focused) continue;
            auto* node = const_cast<GuiNodalNode*>(item->as_node());
            const bool drawn_small = node && is_node_drawn_small(*node);
            if (drawn_small) {
                whole.close();
                if (small.add(*node)) continue;
                small.close();
                node->draw_mini(dc);
                continue;
            }
            small.close();
            if (node && whole.add(*node)) continue;
            whole.close();
            item->draw(dc);
        }
        whole.close();
        small.close();
    }
    draw_links_above(dc, links_above);
    if (focused) {
        glPushMatrix();
        if (GuiNodalNodeBase* parent = focused->get_parent())
            glTranslatef(float(parent->get_world_x()), float(-parent->get_world_y()), 0.0f);
        focused->draw(dc);
        glPopMatrix();
    }
    if (m_state == GRAPH_STATE_MULTISELECTION_SQUARE) {
        const RUzuzVec3<unsigned char> c = get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(18));
        glColor4ub(c.x, c.y, c.z, 25);
        glRecti(m_selection_corner_a.x, m_selection_corner_a.y, m_selection_corner_b.x, m_selection_corner_b.y);
        glBegin(GL_LINE_LOOP);
        glVertex2i(m_selection_corner_a.x, m_selection_corner_a.y);
        glVertex2i(m_selection_corner_b.x, m_selection_corner_a.y);
        glVertex2i(m_selection_corner_b.x, m_selection_corner_b.y);
        glVertex2i(m_selection_corner_a.x, m_selection_corner_b.y);
        glEnd();
    } else if (m_state == GRAPH_STATE_KNIFE && m_knife_path.get_count() > 1) {
        glColor4ub(255, 255, 255, 127);
        glBegin(GL_LINE_STRIP);
        for (const RUzuzVec2<int>& p : m_knife_path) glVertex2i(p.x, p.y);
        glEnd();
    }
    auto draw_creation = [&dc](GuiNodalLink& link) {
        link.set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
        link.update_content();
        glBegin(GL_LINE_STRIP);
        link.draw(dc);
        glEnd();
    };
    if (m_creation_link) draw_creation(*m_creation_link);
    if (m_creation_links.get_count() > 0) {
        const RUzuzVec3<unsigned char> c = get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(42));
        glColor3ub(c.x, c.y, c.z);
        for (const bool highlighted : {false, true})
            for (unsigned i = m_creation_links.get_count(); i-- > 0;)
                if (m_creation_links[i]->get_is_highlighted() == highlighted) draw_creation(*m_creation_links[i]);
    }
    if (m_destruction_link) m_destruction_link->set_draw_state(GuiNodalItem::ITEM_DRAW_STATE_DIRTY);
    draw_last(dc);
    {
        const RUzuzVec3<unsigned char> c = get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(8));
        reset_default_font();
        if (dynamic_cast<GuiGlWidgetDc*>(&dc)) draw_view_text(dc, get_zoom_text(), get_width() / 2, 15, c.x, c.y, c.z);
    }
    if (m_state != GRAPH_STATE_GRAPH_PAN) pick_objects(dc, m_mouse_pos.x, m_mouse_pos.y);
    if (m_drop_enabled) {
        AnimatedValue& drop = *m_drop_animation;
        if (m_drop_hover && !drop.running) drop.start(-1, -1);
        else if (!m_drop_hover && drop.running) drop.stop();
        const int size = m_drop_icon_size;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glViewport(get_view_x() + zw - size, get_view_y() + zh - size, size, size);
        gluOrtho2D(0, size, 0, size);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_BLEND);
        glColor4ub(255, 255, 255, (unsigned char)std::clamp(drop.value, 0, 255));
        draw_texture(get_drop_icon(), size, size);
        glPopAttrib();
        if (drop.running) redraw();
    }
    if (m_minimap_enabled) draw_minimap(dc);
    if (!m_layout_initialised) {
        init_layout();
        m_layout_initialised = true;
    }
    if (m_fit_animation->running) {
        step_fit_animation();
        redraw();
    }
}
