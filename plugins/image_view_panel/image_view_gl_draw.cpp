// The display's drawing: the image quad with its overscan margins, the
// render buckets, region frames and status marks, then the scene's 3D
// overlays through the camera, the tools' drawing and the heads-up display.
#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_draw.h"
#include "image_view_panel/image_view_gl_widget.h"
#include "image_view_panel/image_view_layer_lights.h"
#include "qd_application/app_gui_thread.h"
#include "qd_application/app_object.h"
#include "qd_application/app_selection.h"
#include "qd_application/app_units.h"
#include "qd_color/color_io.h"
#include "qd_evalctx/ctx_draw.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_gl/gl_utils_ctx.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_tool_handler.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_math/ruzuz_color.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_light.h"
#include "qd_modules/module_scene_object.h"
#include "qd_modules/module_tool.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_shading/shader_helpers.h"
#include "qd_system/sys_lock.h"

namespace {

// The value of m_interaction_mode while the scene camera is navigated.
constexpr int kCameraNavigation = 5;

// Sides of a rectangle in image space, where y runs downwards, so t is the smaller y value and b
// the larger.
struct Edges {
    double l, t, r, b;
};

// Draws with whatever colour, line width, blending and matrices are current, so callers set these
// first. It must not be called between a glBegin and its glEnd, since it opens a primitive of its
// own.
void line_loop(const Edges& e)
{
    glBegin(GL_LINE_LOOP);
    glVertex2d(e.l, e.t);
    glVertex2d(e.r, e.t);
    glVertex2d(e.r, e.b);
    glVertex2d(e.l, e.b);
    glEnd();
}

void stippled_loop(const Edges& e)
{
    glEnable(GL_LINE_STIPPLE);
    // The pattern 0x0F0F at factor 1 draws four pixels and skips four. It is set back to solid
    // below before stippling goes off, so a later user of line stipple does not inherit the
    // dashes.
    glLineStipple(1, 0x0F0F);
    line_loop(e);
    glLineStipple(1, 0xFFFF);
    glDisable(GL_LINE_STIPPLE);
}

// True as soon as one component is further from zero than FLT_EPSILON, in either direction. A NaN
// component fails the comparison and counts as zero.
bool is_non_zero(const RUzuzVec4<float>& v)
{
    return std::fabs(v.x) > FLT_EPSILON || std::fabs(v.y) > FLT_EPSILON || std::fabs(v.z) > FLT_EPSILON ||
           std::fabs(v.w) > FLT_EPSILON;
}

// The text cut after the given count of characters behind its first ".";
// a text with fewer is kept whole.
CoreString cut_digits(const float& value, const unsigned& digits)
{
    CoreString text;
    text += value;
    const char* data = text.get_data();
    const char* point = data ? std::strchr(data, '.') : nullptr;
    if (!point) return text;
    // The kept length covers the digits before the point, the point itself and the wanted digits.
    // For "0.98765" and 3 digits the point is at index 1, so keep is 5 and the result is "0.987":
    // the text is cut, not rounded.
    const size_t keep = size_t(point - data) + 1 + digits;
    if (keep >= text.get_length()) return text;
    return CoreString(data, int(keep));
}

// A count as the statistics show it: whole below a thousand, else with one
// decimal and K, M, G or T.
CoreString number_with_unit(const double& value)
{
    static const char* const units[] = {"K", "M", "G", "T"};
    // Infinities and NaN are shown as 0, which also keeps them out of the integer cast and the
    // division loop below.
    if (!std::isfinite(value)) return CoreString("0");
    double v = std::fabs(value);
    CoreString text;
    if (value < 0.0) text += "-";
    // Small counts drop their fraction through the integer cast, so 999.9 gives "999".
    if (v < 1000.0) {
        text += (long long)(v);
        return text;
    }
    int unit = -1;
    // The value is at least 1000 here, so the loop runs at least once and unit is a valid index
    // afterwards. 1234567 is divided twice to 1.234567 and gives "1.2M". The bound on unit stops
    // at the last suffix, so 5e15 gives "5000.0T".
    while (v >= 1000.0 && unit < 3) {
        v /= 1000.0;
        ++unit;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.1f%s", v, units[unit]);
    text += buffer;
    return text;
}

// A scene object's box in world space, or the box of +-half around
// another item's origin.
RUzuzBbox3<double> world_box(ModuleSceneItem& item, const double& half)
{
    // The object's own box is in its local space, so the global matrix is applied to bring it into
    // the world. The call works out both cases the same way, and only the source of the local box
    // differs.
    if (auto* object = dynamic_cast<ModuleSceneObject*>(&item)) {
        RUzuzBbox3<double> box = object->get_bbox(true, nullptr);
        return box.transformed(item.get_global_matrix());
    }
    RUzuzBbox3<double> box(RUzuzVec3<double>(-half, -half, -half), RUzuzVec3<double>(half, half, half));
    return box.transformed(item.get_global_matrix());
}

bool item_disabled(const ModuleSceneItem& item)
{
    // An item without an object counts as enabled, so it still takes part in the selection
    // overlays.
    const OfObject* object = item.get_object();
    return object && object->is_disabled();
}

} // namespace

// ---- What the display reads of the view -------------------------------------------------------

bool ImageView::is_evaluation_waiting() const
{
    // Without a history list, with nothing selected (-1) or with the first entry (0), the display
    // counts as live. An entry further down is a history image, for which no evaluation can be
    // waiting. draw_image crosses out the picture while this method returns true.
    const bool live_entry = !m_history_list || m_history_list->get_selected_item_index() <= 0;
    return !m_auto_evaluation && !m_forced_evaluation && live_entry && m_evaluation_pending;
}

CoreString ImageView::get_current_image_label() const
{
    CoreString text;
    if (m_history_list && m_history_list->get_selected_item_index() >= 0)
        text = m_history_list->get_selected_item_label();
    // The separator is added even when one or both sides are empty, so the label is never an empty
    // text.
    text += " : ";
    // The channel entry's data is a number stored in a pointer and read back as a short. The value
    // -1 marks an entry that names no channel, and the label then falls back to the selected
    // channel group.
    if (m_channel_list && m_channel_list->get_selected_item_index() >= 0 &&
        short(reinterpret_cast<intptr_t>(m_channel_list->get_selected_item_data())) != -1) {
        text += m_channel_list->get_selected_item_label();
    } else if (m_channel_group_list && m_channel_group_list->get_selected_item_index() >= 0) {
        text += m_channel_group_list->get_selected_item_label();
    }
    return text;
}

// ---- The draw -----------------------------------------------------------------------------------

CtxDraw* ImageViewGlWidget::get_draw_ctx() const { return m_draw_ctx.get(); }

void ImageViewGlWidget::on_bilinear_filtering_changed(EventObject&, const CoreString&, void*)
{
    // The setting itself is not stored here. draw_image reads it from the application on each
    // draw, so marking the textures and asking for a redraw is enough.
    m_textures.m_dirty = true;
    redraw();
}

void ImageViewGlWidget::draw(GuiDc& dc)
{
    // Only the GUI thread has the GL context and may read the view's state.
    if (!AppGuiThread::check("ImageViewGlWidget::draw")) return;
    // m_drawing blocks a nested draw, which could otherwise start while this one is partway
    // through its GL state. Once it is set, every way out of this method has to clear it, or the
    // widget would never draw again.
    if (get_application().is_progress_update() || m_updates_suspended || m_drawing) return;
    m_drawing = true;
    // A lost context is handled before anything else touches GL, so the program and texture setup
    // that follow work on the context that is current now.
    if (!is_context_valid()) on_gl_context_destroyed();
    build_program();
    if (!m_gl_initialized) {
        // If the check fails, the parent is hidden and m_gl_initialized stays false, so a later
        // draw tries the setup again.
        if (!check_multitexture(true)) {
            if (GuiWidget* parent = get_parent()) parent->hide();
            m_drawing = false;
            return;
        }
        create_textures();
        if (m_image_view) {
            // An image that arrived before the textures existed was kept as pending and is set
            // now. The view's image lock is held for both the test and the hand-over, so the
            // pending members cannot change between them under a thread that takes the same lock.
            SysThreadLockGuard<SysThreadLockRecursive> hold(m_image_view->get_image_lock());
            if (!m_pending_image.is_empty())
                set_image(m_pending_image, m_pending_quality, m_pending_width, m_pending_height, m_pending_level);
        }
        m_gl_initialized = true;
    }
    m_program.bind();
    if (m_lut_dirty) upload_lut();
    // This has to come before draw_image, which relies on the uniforms written here and does not
    // write them again.
    prepare_display();
    if (m_has_image) draw_image();
    if (m_show_image_region && !(m_image_view && m_image_view->is_live_display_off()))
        draw_region_frame(m_image_region, RUzuzVec4<float>(0.0f, 0.0f, 0.7f, 0.5f));
    if (m_show_limited_region) draw_region_frame(m_limited_region, RUzuzVec4<float>(0.0f, 0.7f, 0.0f, 0.5f));
    // Without an image neither the tools nor the heads-up display are drawn, and m_draw_ctx is not
    // executed.
    if (m_has_image) {
        draw_overlays(dc);
        // draw_overlays has popped its pixel projection by now, so one is set up again for
        // m_draw_ctx, with the origin at the bottom left and one unit a pixel. It is loaded
        // without a push because the drawing methods above load their own matrices on each draw.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, get_width(), 0.0, get_height(), -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        m_draw_ctx->exec();
    }
    m_drawing = false;
}

void ImageViewGlWidget::draw_image()
{
    const int width = get_width(), height = get_height();
    glViewport(get_view_x(), get_view_y(), width, height);
    // Both matrix stacks are pushed here and popped at the end of the method. An early return in
    // between would leave them unbalanced.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    // Image space: one unit a pixel, y downwards.
    glTranslated(m_half_width + m_pan_x, m_half_height + m_pan_y, 0.0);
    // The negative y scale turns the image's downward y into GL's upward one. With an image of 200
    // by 100, zoom 2 and no pan, the corner (0, 0) first moves to (-100, -50) and then lands 200
    // left of and 100 above the point (m_half_width, m_half_height).
    glScaled(m_zoom, -m_zoom, 1.0);
    // The widened windows are centred on the image's own width.
    glTranslated(-m_image_width * 0.5, -m_image_height * 0.5, 0.0);

    // The per-draw uniforms were written by prepare_display in this draw.
    m_program.bind();

    const bool bilinear = get_application().get_image_view_bilinear_filtering();
    const auto filter_rect = [this](const unsigned& unit, const GLint& mag) {
        m_textures.bind_rect(unit);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, mag);
    };
    filter_rect(9, GL_NEAREST);
    // Units 1 to 4 follow the user's filtering setting alone, while units 5 to 8 also need
    // m_bilinear_allowed. Unit 9 is never interpolated. The setting only affects magnification, as
    // the minifying filter is nearest for all of them.
    for (unsigned unit = 1; unit <= 4; ++unit) filter_rect(unit, bilinear ? GL_LINEAR : GL_NEAREST);
    for (unsigned unit = 5; unit <= 8; ++unit)
        filter_rect(unit, bilinear && m_bilinear_allowed ? GL_LINEAR : GL_NEAREST);
    activate_texture_unit(0);

    upload_low_res_image();
    m_plates[0].upload(get_application(), m_textures, 12);
    m_plates[1].upload(get_application(), m_textures, 13);
    upload_full_image();
    upload_regions();
    m_program.bind();
    // glUniform1f writes to the program in use, hence the bind just before. With program 0 there
    // is no uniform to look up or set, and the calls would only raise GL errors.
    if (m_program.get_program() != 0) {
        glUniform1f(m_program.get_uniform_location("lmin_value"), m_lo_buffer.get_min());
        glUniform1f(m_program.get_uniform_location("lmax_value"), m_lo_buffer.get_max());
        glUniform1f(m_program.get_uniform_location("hmin_value"), m_hi_buffer.get_min());
        glUniform1f(m_program.get_uniform_location("hmax_value"), m_hi_buffer.get_max());
    }

    const double cx = m_aspect_canvas_window.x, cy = m_aspect_canvas_window.y;
    const double cwa = m_aspect_canvas_window.z, cha = m_aspect_canvas_window.w;
    const int dx = m_data_window.x, dy = m_data_window.y, dw = m_data_window.z, dh = m_data_window.w;
    const int cw = m_canvas_window.z, ch = m_canvas_window.w;
    const double sx = m_canvas_scale_x, sy = m_canvas_scale_y, par = m_pixel_aspect_ratio, z = m_zoom;
    // send divides texel coordinates by this, so a scale of zero is replaced by 1.
    const double r = m_low_res_scale != 0.0 ? m_low_res_scale : 1.0;
    const Edges in{cx * sx, cy * sy, (cx + cwa) * sx, (cy + cha) * sy};
    // Half the extent of the checker coordinates, which run from p to -p and so are centred on the
    // image. The zoom is a factor, which keeps the checker's size on screen constant: a canvas
    // 1600 pixels wide on screen gives p = -50, that is 100 units of 16 pixels, and at zoom 2 it
    // gives 200 units over 3200 pixels.
    const double p = -cw * par * sx * z / 32.0;
    const double q = -ch * sy * z / 32.0;

    double wd = 0.0, hd = 0.0;
    if (!m_uploaded_image.is_empty()) {
        // Scales the uploaded image's size back to full resolution. At level -2 the factor is 4,
        // so an upload 480 wide counts as 1920. With nothing uploaded both sizes stay zero, and
        // margins computed from them collapse onto the image's edges.
        const double level = std::exp2(-double(m_current_level));
        wd = double(m_uploaded_image->get_width()) * level * sx * par;
        hd = double(m_uploaded_image->get_height()) * level * sy;
    }
    ModuleImage* module = m_image_view ? m_image_view->get_image() : nullptr;
    const double size_factor = module ? module->get_size_factor() : 1.0;
    const RUzuzVec4<double> bg = m_plates[0].compute_fit(wd, hd, size_factor, par);
    const RUzuzVec4<double> fg = m_plates[1].compute_fit(wd, hd, size_factor, par);

    // One corner of a quad with the coordinates for every texture unit that send feeds. s and t
    // count texels from the data window's origin, so the canvas begins at -dx and -dy.
    struct Vertex {
        double x, y;
        int s, t;        // full-resolution texel
        double cs, ct;   // checker
        int corner;      // 0 bottom-left .. 3 top-left, -1 for the margins
    };
    const auto send = [&](const Vertex& v) {
        set_tex_coord(0, v.cs, v.ct);
        set_tex_coord(1, v.s / r, v.t / r);
        set_tex_coord(2, v.s, v.t);
        // Only the four image corners carry plate coordinates. Margin vertices leave units 4 and 5
        // at the values sent last, because GL keeps the current texture coordinate until it is
        // changed.
        if (v.corner >= 0) {
            const bool right = v.corner == 1 || v.corner == 2, top = v.corner >= 2;
            set_tex_coord(4, right ? bg.z : bg.x, top ? bg.y : bg.w);
            set_tex_coord(5, right ? fg.z : fg.x, top ? fg.y : fg.w);
        }
        glVertex2d(v.x, v.y);
    };

    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    // The image comes out opaque; the overscan at its opacity, dimmed over
    // the background on every frame whatever blending an earlier draw left
    // (the heads-up text leaves it on). The state found is given back.
    glPushAttrib(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    // The corners go bottom left, bottom right, top right, top left, matching the corner numbers.
    // With a data window starting at x = -100 and a canvas 1920 wide, s runs from 100 to 2020,
    // which skips the 100 texels of left overscan.
    send({in.l, in.b, -dx, ch - dy, p, -q, 0});
    send({in.r, in.b, cw - dx, ch - dy, -p, -q, 1});
    send({in.r, in.t, cw - dx, -dy, -p, q, 2});
    send({in.l, in.t, -dx, -dy, p, q, 3});

    const RUzuzVec4<float> overscan = module ? module->get_overscan_ratio() : RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
    const bool has_overscan = is_non_zero(overscan);
    // Stays equal to the image's edges without overscan, so the waiting cross further down can use
    // it in both cases.
    Edges out = in;
    if (has_overscan) {
        const double ol = overscan.x, ot = overscan.y, orr = overscan.z, ob = overscan.w;
        // The ratios are fractions of the image's size on each side and point outwards: 0.1 on the
        // left of an image 1920 wide moves that edge 192 units to the left.
        out = {in.l - ol * wd, in.t - ot * hd, in.r + orr * wd, in.b + ob * hd};
        // Continues the checker into the margins without a jump. p covers half the width, so a
        // margin of ol widths adds 2 * ol halves: with p = -50 and ol = 0.1 the left edge is at
        // -60, ten of the image's hundred units further out.
        const double pl = (1.0 + 2.0 * ol) * p, pr = -(1.0 + 2.0 * orr) * p;
        const double qt = (1.0 + 2.0 * ot) * q, qb = -(1.0 + 2.0 * ob) * q;
        // Top band.
        send({out.l, in.t, 0, -dy, pl, q, -1});
        // The top and bottom bands span the full outer width and take the corners with them, while
        // the left and right bands reach only from in.t to in.b. The bands therefore do not
        // overlap, which matters because an overlap would be blended twice.
        send({out.r, in.t, dw - 1, -dy, pr, q, -1});
        send({out.r, out.t, dw - 1, 0, pr, qt, -1});
        send({out.l, out.t, 0, 0, pl, qt, -1});
        // Left band.
        send({out.l, in.b, 0, ch - dy, pl, -q, -1});
        send({in.l, in.b, -dx, ch - dy, p, -q, -1});
        send({in.l, in.t, -dx, -dy, p, q, -1});
        send({out.l, in.t, 0, -dy, pl, q, -1});
        // Bottom band.
        send({out.l, out.b, 0, dh - 1, pl, qb, -1});
        send({out.r, out.b, dw - 1, dh - 1, pr, qb, -1});
        send({out.r, in.b, dw - 1, ch - dy, pr, -q, -1});
        send({out.l, in.b, 0, ch - dy, pl, -q, -1});
        // Right band.
        send({in.r, in.b, cw - dx, ch - dy, -p, -q, -1});
        send({out.r, in.b, dw - 1, ch - dy, pr, -q, -1});
        send({out.r, in.t, dw - 1, -dy, pr, q, -1});
        send({in.r, in.t, cw - dx, -dy, -p, q, -1});
    }
    glEnd();
    glPopAttrib();

    // The frames and marks below use plain GL colours, so texturing and the shader program are
    // switched off first. The depth test is off too, so that they cover the image; it comes back
    // on before the matrices are popped.
    activate_texture_unit(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glUseProgram(0);
    glDisable(GL_DEPTH_TEST);

    // Buckets are drawn only for a live image that is being rendered with its progress shown, and
    // no longer once the view is stopping.
    if (m_image_view && module && !m_image_view->is_live_display_off() && m_image_view->is_showing_progress() &&
        module->get_image_progress().is_in_progress() == 1 && !m_image_view->is_stopping()) {
        CoreVector<RUzuzVec4<int>> buckets;
        if (module->get_current_render_bucket_list(buckets)) {
            // Translucent over the image on every frame, whatever blending
            // an earlier draw left (the heads-up text leaves it on); the
            // state found is given back.
            glPushAttrib(GL_COLOR_BUFFER_BIT);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glLineWidth(2.0f);
            glColor4f(0.0f, 0.4f, 0.0f, 0.6f);
            for (unsigned i = 0; i < buckets.get_count(); ++i) {
                const RUzuzVec4<int>& bucket = buckets[i];
                // Buckets are given as x, y, width and height in render pixels. With x = 64, a
                // width of 32, sx = 0.5 and square pixels, the frame runs from in.l + 32 to in.l +
                // 48.
                line_loop({in.l + bucket.x * sx * par, bucket.y * sy, in.l + (bucket.x + bucket.z) * sx * par,
                           (bucket.y + bucket.w) * sy});
            }
            glPopAttrib();
        }
    }

    // The attribute group saved for the buckets does not include the line width, so it is reset by
    // hand.
    glLineWidth(1.0f);
    if (m_image_view && m_image_view->is_evaluation_waiting()) {
        glColor3ub(200, 50, 70);
        glBegin(GL_LINES);
        glVertex2d(out.l, out.t);
        glVertex2d(out.r, out.b);
        glVertex2d(out.l, out.b);
        glVertex2d(out.r, out.t);
        glEnd();
    }

    glColor3f(0.0f, 0.0f, 0.0f);
    line_loop(in);

    // module comes from m_image_view, so inside this block the view is known to exist and is used
    // without another test.
    if (module) {
        if (has_overscan) {
            glColor3f(0.6f, 0.6f, 0.6f);
            stippled_loop(out);
        }
        const AppSelection& selection = get_application().get_selection();
        const CoreVector<OfItem*>& items = selection.get_items(AppSelection::get_global_group_label());
        glColor3f(0.9f, 0.5f, 0.0f);
        for (unsigned i = 0; i < items.get_count(); ++i) {
            OfItem* item = items[i];
            OfObject* object = item && item->is_object() ? item->to_object() : nullptr;
            auto* layer = object ? dynamic_cast<ModuleLayer*>(object->get_module()) : nullptr;
            if (!layer) continue;
            const OfAttr* margin = object->get_attribute("use_image_margin");
            // A layer that takes the image's margin gets no frame of its own here.
            if (margin && margin->get_bool()) continue;
            const RUzuzVec4<float>& o = layer->get_overscan();
            if (!is_non_zero(o)) continue;
            stippled_loop({in.l - o.x * wd, in.t - o.y * hd, in.r + o.z * wd, in.b + o.w * hd});
        }
        const RUzuzVec4<float>& offsets = module->get_compute_region_offsets();
        if (is_non_zero(offsets) && m_image_view->is_rendering()) {
            glColor3f(0.0f, 0.5f, 0.0f);
            // The offsets are added on all four sides, unlike the overscan ratios, which point
            // outwards. With wd = 800, an x of 0.25 moves the left edge 200 inwards, and a z of
            // -0.25 moves the right edge 200 inwards.
            stippled_loop({in.l + offsets.x * wd, in.t + offsets.y * hd, in.r + offsets.z * wd,
                           in.b + offsets.w * hd});
        }
    }

    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// Draws a frame from x, y, width and height given as fractions of the displayed image. For (0.25,
// 0.5, 0.5, 0.25) on 800 by 600 it runs from (200, 300) to (600, 450), with y counted from the
// top. The image is centred on m_display_width here, not on m_image_width as in draw_image.
void ImageViewGlWidget::draw_region_frame(const RUzuzVec4<float>& rect, const RUzuzVec4<float>& color)
{
    const int width = get_width(), height = get_height();
    glDisable(GL_DEPTH_TEST);
    glViewport(get_view_x(), get_view_y(), width, height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslated(m_half_width + m_pan_x, m_half_height + m_pan_y, 0.0);
    glScaled(m_zoom, -m_zoom, 1.0);
    glTranslated(-m_display_width * 0.5, -m_image_height * 0.5, 0.0);
    const double wd = m_display_width, h = m_image_height;
    // Blended at the colour's alpha whatever an earlier draw left (the
    // heads-up text leaves blending on); the state found is given back.
    glPushAttrib(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(2.0f);
    glColor4f(color.x, color.y, color.z, color.w);
    line_loop({rect.x * wd, rect.y * h, (rect.x + rect.z) * wd, (rect.y + rect.w) * h});
    // The line width is not part of the saved attribute group, so glPopAttrib would leave it at 2.
    glLineWidth(1.0f);
    glPopAttrib();
    glEnable(GL_DEPTH_TEST);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// ---- Overlays -----------------------------------------------------------------------------------

void ImageViewGlWidget::find_item_under_mouse()
{
    // This method only ever sets m_item_under_mouse on a hit. Its caller clears the member first,
    // so each early return means that nothing is under the mouse.
    ModuleTool* tool = m_tool_handler->get_tool();
    // A layer whose scene is being rebuilt is not cast into.
    if (!m_image_view || m_image_view->is_live_display_off() || m_interaction_mode == kCameraNavigation || !tool ||
        !tool->get_object() || !m_layer3d || m_layer3d->is_in_state(0, false))
        return;
    // Only the move, rotate and scale tools, and classes derived from them, make a ray cast worth
    // its cost on each draw.
    const OfClass& cls = tool->get_object()->get_class();
    if (!cls.is_kindof(CoreString("ToolTranslateItem")) && !cls.is_kindof(CoreString("ToolRotateItem")) &&
        !cls.is_kindof(CoreString("ToolScaleItem")))
        return;
    int px = 0, py = 0;
    get_mouse_pixel(px, py);
    // The valid pixels are 0 to size - 1 in both directions; outside the image no ray is cast.
    if (px < 0 || px >= m_display_width || py < 0 || py >= m_image_height) return;
    CtxEval eval(get_application().get_factory(), 1);
    const CtxEval* thread = eval.get_thread_ctx(0);
    if (!thread) thread = eval.create_thread_ctx(0);
    if (!thread) return;
    CtxShader shader(0, 0);
    if (!ShaderHelpers::create_shader_ctx(*thread, shader, m_layer3d)) return;
    // The light-path state of the layer's integrator: its lights are under the mouse too.
    shader.m_light_accel = get_layer_light_accel(*m_layer3d);
    const OfAttr* threshold_attr = tool->get_object()->get_attribute("opacity_threshold");
    const float threshold = threshold_attr ? float(threshold_attr->get_double()) : 0.0f;
    GeometryIntersection hit;
    if (ShaderHelpers::raycast(*thread, shader, px, py, int(m_layer3d->get_width()), int(m_layer3d->get_height()),
                               threshold, nullptr, true, true, true, hit))
        m_item_under_mouse = hit.get_first_scene_object();
    // Needed after every successful create_shader_ctx, whether or not the ray hit something. The
    // failed creation above returns without it.
    ShaderHelpers::cleanup_shader_ctx(shader);
}

void ImageViewGlWidget::draw_3d_overlays(const bool& tool_refused)
{
    const bool hud = get_hud_settings().is_overlay_shown();
    const bool live = m_image_view && !m_image_view->is_live_display_off();
    m_item_under_mouse = nullptr;
    find_item_under_mouse();

    // A highlighted scene item of the hosting viewport takes the place of
    // the item under the mouse; a highlight of another kind clears it.
    for (GuiWidget* parent = get_parent(); parent; parent = parent->get_parent()) {
        // Walks up to the nearest viewport among the parents and stops there, even if that one has
        // no highlight, in which case the item found by the ray cast stays.
        auto* viewport = dynamic_cast<GuiViewportWidget*>(parent);
        if (!viewport) continue;
        if (OfItem* highlighted = viewport->get_highlighted_item()) {
            OfObject* object = highlighted->is_object() ? highlighted->to_object() : nullptr;
            auto* item = object ? dynamic_cast<ModuleSceneItem*>(object->get_module()) : nullptr;
            m_item_under_mouse = item;
        }
        break;
    }

    // Gives the reference below something to bind to when there is no view.
    static const CoreVector<ModuleSceneItem*> s_none;
    const CoreVector<ModuleSceneItem*>& selected = m_image_view ? m_image_view->get_selected_scene_items() : s_none;
    const double half = m_zoom != 0.0f ? 1.0 / m_zoom : 1.0;
    // The range starts as a single point at the world's origin, so the origin is always part of
    // what the clipping planes are fitted to, even with nothing selected.
    RUzuzBbox3<double> range(RUzuzVec3<double>(0.0, 0.0, 0.0), RUzuzVec3<double>(0.0, 0.0, 0.0));
    const auto add = [&range](const RUzuzBbox3<double>& box) {
        range.extend_by_box(box);
    };
    if (hud && live) {
        for (unsigned i = 0; i < selected.get_count(); ++i)
            if (selected[i] && !item_disabled(*selected[i])) add(world_box(*selected[i], half));
    }
    if (m_item_under_mouse) add(world_box(*m_item_under_mouse, half));
    ModuleTool* tool = m_tool_handler->get_tool();
    RUzuzBbox3<double> tool_box;
    if (tool && tool->get_bbox(m_tool_handler->get_ctx(), tool_box)) add(tool_box);

    // The frame's fourth column is the camera's position and its third column the z axis. The
    // camera looks along the negative z axis, hence the signs of the direction.
    const RUzuzMatrix4x4<double>& frame = m_view_frame.m_matrix;
    const RUzuzVec3<double> position(frame[0][3], frame[1][3], frame[2][3]);
    const RUzuzVec3<double> direction(-frame[0][2], -frame[1][2], -frame[2][2]);
    RUzuzVec3<double> near_corner, far_corner;
    // Picks, axis by axis, the box corner met first and the one met last along the view direction,
    // which saves projecting all eight. Looking along (0, 0, -1), the near corner takes max.z and
    // the far corner min.z.
    const auto pick = [](const double& d, const double& lo, const double& hi, double& n, double& f) {
        n = d >= 0.0 ? lo : hi;
        f = d >= 0.0 ? hi : lo;
    };
    pick(direction.x, range.min.x, range.max.x, near_corner.x, far_corner.x);
    pick(direction.y, range.min.y, range.max.y, near_corner.y, far_corner.y);
    pick(direction.z, range.min.z, range.max.z, near_corner.z, far_corner.z);
    const auto dot = [](const RUzuzVec3<double>& a, const RUzuzVec3<double>& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z;
    };
    const double dn = dot(direction, near_corner - position);
    const double df = dot(direction, far_corner - position);
    // The planes leave a margin of 1.3 around the box: depths 5 and 20 give about 3.85 and 26. A
    // camera inside the box has a negative near depth, which is raised to 0.001 because glFrustum
    // needs a positive one. The last step limits the ratio for depth precision: with a far depth
    // of 10000 the far plane is 13000 and the near one is raised to 0.013.
    double z_near = std::max(dn, 0.001) * 0.7692307692307692;
    const double z_far = std::max({dn + 0.1, df, 1.0}) * 1.3;
    z_near = std::max(z_near, z_far * 1e-6);

    const int width = get_width(), height = get_height();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(get_view_x(), get_view_y(), width, height);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // The pick region is as large as the viewport, so this does not scale but only shifts the
    // projected picture by the pan. At a width of 800 and a pan of 40 the centre is 360, which
    // moves the picture by 0.1 in clip space, or 40 pixels. It has to be multiplied in before
    // glFrustum to act after the projection.
    gluPickMatrix(width / 2 - m_pan_x, height / 2 - m_pan_y, width, height, viewport);
    const double hx = m_frustum_half_width, hy = m_frustum_half_height;
    const double ox = m_frustum_offset.x, oy = m_frustum_offset.y;
    // The half sizes and the offset hold at distance 1 and are scaled by z_near, so refitting the
    // near plane does not change the field of view.
    glFrustum(z_near * (ox - hx), z_near * (ox + hx), z_near * (oy - hy), z_near * (oy + hy), z_near, z_far);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // GL applies the last call first: points are moved so that the target is at the origin, turned
    // back by y, x and z, corrected for the pixel aspect and pushed away by the aim distance.
    // Changing the order of these calls changes the view.
    glTranslated(0.0, 0.0, -m_view_frame.m_aim_distance);
    const double layer_aspect = m_layer3d ? m_layer3d->get_pixel_aspect_ratio() : 1.0;
    glScaled(layer_aspect != 0.0 ? m_pixel_aspect_ratio / layer_aspect : m_pixel_aspect_ratio, 1.0, 1.0);
    glRotated(-m_view_frame.m_rotation.z, 0.0, 0.0, 1.0);
    glRotated(-m_view_frame.m_rotation.x, 1.0, 0.0, 0.0);
    glRotated(-m_view_frame.m_rotation.y, 0.0, 1.0, 0.0);
    glTranslated(-m_view_frame.m_target.x, -m_view_frame.m_target.y, -m_view_frame.m_target.z);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);

    // The box stays in the object's own space and is drawn through its global matrix, so it turns
    // with the object. Items that are not a ModuleSceneObject and empty boxes draw nothing.
    const auto draw_object_box = [this](ModuleSceneItem& item, const float& alpha, const bool& filled) {
        auto* object = dynamic_cast<ModuleSceneObject*>(&item);
        if (!object) return;
        const RUzuzBbox3<double> box = object->get_bbox(true, nullptr);
        if (!box.is_empty()) draw_item_box(*this, item.get_global_matrix(), box, alpha, filled);
    };
    // A light draws itself: selected, outlined in the context's colour with
    // its extent; highlighted, its shape alone in that colour at a quarter.
    GlUtilsCtx& lights = *m_gl_utils_ctx;
    for (unsigned i = 0; i < selected.get_count(); ++i) {
        ModuleSceneItem* item = selected[i];
        if (!item || item_disabled(*item)) continue;
        if (hud && live) {
            draw_object_box(*item, 1.0f, false);
            if (const auto* light = dynamic_cast<const ModuleLight*>(item)) {
                lights.m_use_color = true;
                lights.m_show_extent = false;
                light->draw_gl(lights);
            }
        }
        // A selected item is not highlighted a second time below. It is cleared only now because
        // its box was needed for the depth range above.
        if (item == m_item_under_mouse) m_item_under_mouse = nullptr;
    }
    const bool dragging = m_drop_target || m_drop_material || m_drop_displacement;
    if (hud && m_item_under_mouse && !dragging && get_hud_settings().get_value_by_id(5)) {
        draw_object_box(*m_item_under_mouse, 0.25f, true);
        if (const auto* light = dynamic_cast<const ModuleLight*>(m_item_under_mouse)) {
            // The context outlives this draw, so its alpha is kept and put back after the light
            // has been drawn faintly.
            const float alpha = lights.m_color[3];
            lights.m_use_color = false;
            lights.m_show_extent = false;
            lights.m_color[3] = 0.25f;
            glColor4f(lights.m_color[0], lights.m_color[1], lights.m_color[2], 0.25f);
            light->draw_gl(lights);
            lights.m_color[3] = alpha;
        }
    }

    // With culling on, the far faces of the translucent drop boxes are not blended through the
    // near ones. It is switched off again before the tools draw.
    glEnable(GL_CULL_FACE);
    glLineWidth(2.0f);
    if (m_drop_target && (m_drop_material || m_drop_displacement)) {
        // The shading groups' boxes of geometries are not kept apart: the
        // target's whole box stands for them.
        if (auto* object = dynamic_cast<ModuleSceneObject*>(m_drop_target->get_module())) {
            const RUzuzBbox3<double> box = object->get_bbox(true, nullptr);
            if (!box.is_empty()) draw_item_box(*this, m_drop_target_matrix, box, 0.5f, true);
        }
    } else if (m_drop_scene_item) {
        // A coordinate of 1e300 marks a drop position that is not set. One component that differs
        // from it is enough to show the box.
        const auto valid = [](const double& v) { return std::fabs(v - 1e300) > 1e-8; };
        auto* object = dynamic_cast<ModuleSceneObject*>(m_drop_scene_item->get_module());
        if (object && (valid(m_drop_position.x) || valid(m_drop_position.y) || valid(m_drop_position.z))) {
            const RUzuzBbox3<double> box = object->get_bbox(true, nullptr);
            RUzuzMatrix4x4<double> at;
            at.set_translation(m_drop_position);
            if (!box.is_empty()) draw_item_box(*this, at, box, 0.5f, true);
        }
    }
    glLineWidth(1.0f);
    glDisable(GL_CULL_FACE);

    // The tools draw in the scene, so this has to happen while the camera's matrices are still
    // loaded. Blending is on here as well.
    if (!tool_refused) m_tool_handler->draw_3d();
    glDisable(GL_LINE_SMOOTH);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_BLEND);
}

void ImageViewGlWidget::get_hud_lines(GuiDc& dc, const bool& tool_refused, const CoreString& refusal,
                                      CoreVector<HudLine>& lines) const
{
    const GuiGlHudSettings& hud = get_hud_settings();
    const GuiFont& font = get_font();
    const int font_height = font.get_height();
    // One row is 1.2 font heights, truncated to whole pixels. With a height of 20 the first row is
    // at 24 and the next at 48.
    const auto advance = [font_height](const int& y) { return int(std::trunc(y + 1.2 * font_height)); };
    const auto add = [&lines](const int& x, const int& y, const CoreString& text) {
        HudLine line;
        line.x = x;
        line.y = y;
        line.text = text;
        lines.add(line);
    };
    // The settings are tested in the order 0, 2, 1, 4, 3, and each block moves y on, so this order
    // decides the rows from top to bottom and a setting that is off leaves no gap.
    int y = font_height + 4;
    const bool live = m_image_view && !m_image_view->is_live_display_off();

    if (hud.get_value_by_id(0)) {
        const ModuleTool* tool = m_tool_handler->get_tool();
        if (tool && tool->get_object()) {
            const CoreString& name = tool->get_object()->get_class().get_ui_name();
            CoreVector<CoreString> help;
            const CoreString& text = tool->get_help();
            const char* data = text.get_data();
            if (data && *data) {
                const char* start = data;
                // Splits the help at its line breaks, with the terminator ending the last line.
                // "a\nb" gives two entries, and a trailing break gives an empty last one. An empty
                // help never gets here, so only the tool's name is shown.
                for (const char* c = data;; ++c) {
                    if (*c == '\n' || *c == '\0') {
                        help.add(CoreString(start, int(c - start)));
                        if (*c == '\0') break;
                        start = c + 1;
                    }
                }
            }
            if (tool_refused) {
                add(10, y, name + ": " + refusal);
            } else if (help.get_count() > 0) {
                add(10, y, name + ": " + help[0]);
                int w = 0, h = 0;
                // Measures the name's prefix so that the further help lines start below the first
                // line's text and not below the name.
                dc.get_text_size(name + ": ", w, h, GuiFont::Weight(1));
                for (unsigned i = 1; i < help.get_count(); ++i) {
                    y += font_height + font.get_descent();
                    add(w + 10, y, help[i]);
                }
            } else {
                add(10, y, name);
            }
        }
        // Moves on even when there is no tool, so the rows below keep their place as tools come
        // and go.
        y = advance(y);
    }
    if (hud.get_value_by_id(2) && m_image_view) {
        const CoreString& view = m_image_view->get_view_transform();
        add(10, y, "View Transform: " + view + " (" + ColorIO::get_color_space_from_display_view(view) + ")");
        y = advance(y);
    }
    if (hud.get_value_by_id(1) && live) {
        add(10, y, "Geometry Count: " + number_with_unit(m_image_view->get_geometry_count()));
        y = advance(y);
        add(10, y, "Primitive Count: " + number_with_unit(m_image_view->get_primitive_count()));
        y = advance(y);
    }
    if (hud.get_value_by_id(4)) {
        const AppUnits& units = get_application().get_units();
        add(10, y, "Zoom: " + units.get_value_with_unit_from_value(m_zoom, "percentage", 3));
        y = advance(y);
    }
    if (hud.get_value_by_id(3) && m_image_view &&
        (m_image_view->is_auto_evaluation() || m_image_view->is_forced_evaluation())) {
        const RUzuzVec4<float>& c = m_color_under_mouse;
        float h = 0.0f, s = 0.0f, v = 0.0f;
        // Only the colour's first three components are converted, while alpha is shown as it is.
        // The hue is cut to one decimal and the other values to three.
        ruzuz_rgb_to_hsv(c.x, c.y, c.z, h, s, v);
        add(10, y,
            "RGBA: [" + cut_digits(c.x, 3) + ";" + cut_digits(c.y, 3) + ";" + cut_digits(c.z, 3) + ";" +
                cut_digits(c.w, 3) + "] HSB: [" + cut_digits(h, 1) + ";" + cut_digits(s, 3) + ";" +
                cut_digits(v, 3) + "]");
    }
    if (hud.get_value_by_id(6) && m_image_view) {
        const CoreString text = m_image_view->get_current_image_label();
        int w = 0, h = 0;
        dc.get_text_size(text, w, h, GuiFont::Weight(0));
        // Placed apart from the rows above: centred, and 12 pixels above the bottom. A text 200
        // wide in a widget of 800 starts at x = 300.
        add((get_width() - w) / 2, get_height() - 12, text);
    }
}

void ImageViewGlWidget::draw_overlays(GuiDc& dc)
{
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // Empties the depth buffer so that nothing drawn earlier can hide the scene overlays. This
    // needs depth writes enabled, as glClear obeys the depth mask.
    glClear(GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    CoreString refusal;
    // Asked once per draw, so that the 3D pass, the 2D pass and the heads-up text agree on whether
    // the tool is refused.
    const bool refused = check_tool_refusal(refusal);

    if (m_camera) draw_3d_overlays(refused);

    // From here on things are layered by drawing order alone, neither tested against the depths of
    // the 3D pass nor adding to them.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit a pixel with the origin at the bottom left. The modelview matrix is still the
    // identity loaded above, since draw_3d_overlays pops its own.
    glOrtho(0.0, get_width(), 0.0, get_height(), -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    // The tools draw at their alpha whatever blending an earlier draw left;
    // the state found is given back.
    glPushAttrib(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (!refused) m_tool_handler->draw_2d();
    // Flushed before the attributes and the projection are popped, while the pixel projection and
    // the blending set for the tools still apply.
    m_draw_ctx->flush();
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);

    if (get_hud_settings().is_overlay_shown()) {
        CoreVector<HudLine> lines;
        get_hud_lines(dc, refused, refusal, lines);
        const RUzuzVec3<unsigned char>& text = get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_TEXT_STRONG);
        const RUzuzVec3<unsigned char>& outline = get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BORDER);
        // The cast gives null when the context passed in is of another kind, and the widget's own
        // GL context object then draws the text.
        auto* pass_dc = dynamic_cast<GuiGlWidgetDc*>(&dc);
        GuiGlWidgetDc& gl_dc = pass_dc ? *pass_dc : get_gl_dc();
        for (unsigned i = 0; i < lines.get_count(); ++i)
            gl_dc.draw_text_with_outline(lines[i].text, lines[i].x, lines[i].y, text.x, text.y, text.z, outline.x,
                                         outline.y, outline.z);
    }

    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
    // Depth writes must be on again when this returns, or the depth clear of the next draw would
    // have no effect.
    glDepthMask(GL_TRUE);
}
