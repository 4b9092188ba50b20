/*
 * Keeps the state behind an OpenGL image display and turns requests into repaints. The centre
 * cached by the constructor and resize(), the pan, the zoom and the displayed width together
 * define the mapping from mouse position to image pixel, so a change to one formula must be
 * matched in set_zoom(), get_pixel_at() and screen_to_view(). Many setters store a value and call
 * redraw(), which merely raises a flag; a repeating timer picks the flag up and does the actual
 * redraw, while repaint_now() bypasses it. HUD options live in one static record shared by all
 * widgets, so it matters who registers them first.
 */
#include "image_view_panel/image_view_gl_widget.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_draw.h"
#include "qd_application/app_object.h"
#include "qd_gl/gl_utils_ctx.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_tool_handler.h"
#include "qd_evalctx/ctx_draw.h"
#include "qd_modules/module_scene_object.h"
#include "qd_modules/module_tool.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_system/sys_lock.h"

CORE_IMPLEMENT_CLASS(ImageViewGlWidget, GuiGlWidget)

namespace {
// Negative means no answer is held yet, 0 means the features are absent, and a positive value
// means they are present.
std::atomic<int> s_gl_features_answer{-1};

// Bounds the deferred redraws: at 15 ms a tick, redraw() calls lead to about 66 repaints a second
// at most, however often it is called.
const unsigned kUpdateTimerMs = 15;

struct HudOption {
    unsigned id;
    const char* name;
    const char* description;
};
// Rows are registered in this order, which is not the order of the ids. The id travels with its
// row, so rows can be moved freely, but a new row needs an id not used here.
const HudOption s_hud_options[] = {
    {0, "tool_help", "Display current tool mode, mouse button bindings and available hotkeys."},
    {2, "color_information", "Display current color space."},
    {1, "primitives_statistics", "Display geometry and primitive statistics."},
    {4, "zoom", "Display the current zoom factor."},
    {3, "color_under_mouse", "Display the RGBA values of the pixel currently under the mouse."},
    {5, "highlight_object_under_mouse",
     "Display the bounding box of the object currently under the mouse when using a transform tool."},
    {6, "current_image_information", "Display current image name and AOV name."},
};
} // namespace

// m_image_view is null when the parent is not an ImageView, which is why the methods test it
// before use.
ImageViewGlWidget::ImageViewGlWidget(GuiWidget& parent, const int& x, const int& y, const int& width,
                                     const int& height)
    : GuiGlWidget(parent, x, y, width, height),
      m_pending_low_res_image(ImageHandle::get_empty_handle()),
      m_pending_image(ImageHandle::get_empty_handle()),
      m_image_view(dynamic_cast<ImageView*>(&parent)),
      m_current_image(ImageHandle::get_empty_handle()),
      m_uploaded_image(ImageHandle::get_empty_handle()),
      m_low_res_image(ImageHandle::get_empty_handle()),
      m_saved_cursor(get_mouse_cursor()),
      m_tool_handler(std::make_unique<GuiToolHandler>(*this)),
      m_draw_ctx(std::make_unique<ImageViewDraw>(this))
{
    enable_tab_navigation(false);
    set_focus_receiver(true);
    // Cached widget centre, rounded down: a width of 801 gives 400. resize() must compute it the
    // same way, or mouse positions would shift after a resize.
    m_half_width = int(width * 0.5);
    m_half_height = int(height * 0.5);

    GuiGlHudSettingsData& options = get_hud_options();
    GuiGlHudSettings& hud = get_hud_settings();
    // The settings are bound to the shared record before registering, so that the options added
    // next land in it. Empty labels mean that neither a widget nor declare_hud_preferences() has
    // registered them yet.
    hud.set_data(options, true);
    hud.set_overlay_shown(true);
    if (options.labels.is_empty()) register_hud_options(hud);
    else load_hud_preferences();

    CtxTool& tool = m_tool_handler->get_ctx();
    tool.m_display_region_width = 0;
    tool.m_display_region_height = 0;
    tool.m_viewport_width = get_width();
    tool.m_viewport_height = get_height();

    GuiApp& app = get_application();
    connect(app, AppObject::s_event_evaluation_interrupted, &ImageViewGlWidget::on_evaluation_interrupted, nullptr);
    connect(app, "EVT_ID_APPLICATION_BILINEAR_FILTERING_CHANGED", &ImageViewGlWidget::on_bilinear_filtering_changed,
            nullptr);
    connect(app, "EVT_ID_APPLICATION_OVERSCAN_OPACITY_CHANGED", &ImageViewGlWidget::on_display_preference_changed,
            nullptr);
    connect(app, "EVT_ID_APPLICATION_GIZMO_SIZE_CHANGE", &ImageViewGlWidget::on_display_preference_changed, nullptr);
    connect(app, "EVT_ID_APPLICATION_IMAGE_VIEW_HUD_CHANGED", &ImageViewGlWidget::on_hud_preference_changed, nullptr);

    // The timer holds a bare pointer to this widget, so the destructor has to remove it with the
    // same function and pointer.
    app.add_timer(kUpdateTimerMs, &ImageViewGlWidget::on_update_timer, this, true);

    m_gl_utils_ctx = std::make_unique<GlUtilsCtx>();
    m_gl_utils_ctx->m_alt_mode = false;
    m_gl_utils_ctx->m_scale = 0.5;
    m_gl_utils_ctx->m_filled = false;
    const RUzuzVec3<unsigned char>& color = GuiWidget::get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTION);
    // Scales byte channels to the 0 to 1 range; 51 becomes 0.2.
    m_gl_utils_ctx->m_color[0] = float(color.x / 255.0);
    m_gl_utils_ctx->m_color[1] = float(color.y / 255.0);
    m_gl_utils_ctx->m_color[2] = float(color.z / 255.0);
    m_gl_utils_ctx->m_color[3] = 1.0f;
    m_gl_utils_ctx->m_max_count = 10000;
}

ImageViewGlWidget::~ImageViewGlWidget()
{
    // First, so that no run reaches a widget being taken apart.
    get_application().remove_timer(&ImageViewGlWidget::on_update_timer, this);
    // The handler was built with a reference to this widget, so it is destroyed while the widget's
    // members still exist.
    m_tool_handler.reset();
    m_textures.release();
    m_program.release();
    m_gl_utils_ctx.reset();
}

unsigned long long ImageViewGlWidget::get_memory_size() const
{
    // The base figure is taken to include sizeof(GuiGlWidget), so that part is subtracted from
    // sizeof(*this) to avoid counting it twice.
    unsigned long long size = GuiGlWidget::get_memory_size() + sizeof(*this) - sizeof(GuiGlWidget);
    size += m_hi_buffer.get_capacity() * sizeof(float) + m_lo_buffer.get_capacity() * sizeof(float);
    size += m_lut_data.get_count() * sizeof(float) + m_ocio_shader_text.get_capacity() +
            m_failed_program_texts.get_capacity() + m_color_converter.get_memory_size();
    if (m_tool_handler) size += m_tool_handler->get_memory_size();
    if (m_gl_utils_ctx) size += sizeof(GlUtilsCtx);
    return size;
}

void ImageViewGlWidget::show()
{
    GuiGlWidget::show();
    // The widget may appear under a cursor that is not moving. The tool is then told of the entry
    // here rather than waiting for the mouse to cross the border.
    m_mouse_inside = Gui::is_mouse_over_widget(this);
    if (m_mouse_inside && m_tool_handler && m_tool_handler->get_tool())
        m_tool_handler->get_tool()->enter(m_tool_handler->get_ctx());
    redraw();
}

void ImageViewGlWidget::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiGlWidget::resize(x, y, w, h);
    m_half_width = int(w * 0.5);
    m_half_height = int(h * 0.5);
    if (m_tool_handler) {
        m_tool_handler->get_ctx().m_viewport_width = w;
        m_tool_handler->get_ctx().m_viewport_height = h;
    }
}

// Textures and the program belong to the lost context, so they are released and their sources
// marked dirty, to be uploaded again under the next one. The texts of failed programs are
// forgotten too, so failures recorded under the old context do not carry over.
void ImageViewGlWidget::on_gl_context_destroyed()
{
    GuiGlWidget::on_gl_context_destroyed();
    m_textures.release();
    m_program.release();
    m_failed_program_texts = CoreString();
    m_hi_buffer.m_dirty = true;
    m_lo_buffer.m_dirty = true;
    m_plates[0].m_dirty = true;
    m_plates[1].m_dirty = true;
    m_lut_dirty = true;
    m_gl_initialized = false;
}

void ImageViewGlWidget::redraw()
{
    // The count goes up before the flag is raised, so code that sees the flag also sees the new
    // count. Several calls between two ticks end in a single repaint.
    m_redraw_count.fetch_add(1);
    m_redraw_requested.store(1);
}

void ImageViewGlWidget::on_update_timer(void* data)
{
    ImageViewGlWidget& widget = *static_cast<ImageViewGlWidget*>(data);
    // Rearmed before anything else, since the full update branch returns early and would otherwise
    // end the ticking.
    widget.get_application().repeat_timer(kUpdateTimerMs, &ImageViewGlWidget::on_update_timer, data);
    // A postponed full update runs once more time than the minimum evaluation time has passed. If
    // set_image() returns false, the pending mark stays and the next tick tries again.
    if (widget.m_pending_full_update &&
        widget.get_application().get_minimum_eval_time() < widget.m_update_timer.get_elapsed_time()) {
        widget.m_full_update_requested = true;
        if (widget.set_image(widget.m_pending_image, widget.m_pending_quality, widget.m_pending_width,
                             widget.m_pending_height, widget.m_pending_level))
            widget.m_pending_full_update = false;
        // The repaint below also serves requests made so far, so the flag is dropped first. A
        // request arriving during that repaint raises it again and is served on the next tick.
        widget.m_redraw_requested.store(0);
        widget.m_redraw_count.fetch_add(1);
        widget.GuiGlWidget::redraw();
        return;
    }
    int requested = 1;
    // Testing and clearing happen in one atomic step, so a request made just afterwards is kept
    // for the next tick instead of being wiped.
    if (widget.m_redraw_requested.compare_exchange_strong(requested, 0)) widget.GuiGlWidget::redraw();
}

// Asks for a full update if the last apply is older than the minimum evaluation time. With a
// minimum of 200, an elapsed 250 sets the flag and exactly 200 does not. The flag is set under the
// image lock when there is an ImageView; without one there is no such lock to take.
void ImageViewGlWidget::on_evaluation_interrupted(EventObject&, const CoreString&, void*)
{
    const unsigned minimum = get_application().get_minimum_eval_time();
    if (m_image_view) {
        SysThreadLockGuard<SysThreadLockRecursive> hold(m_image_view->get_image_lock());
        if (minimum < m_apply_timer.get_elapsed_time()) m_full_update_requested = true;
    } else if (minimum < m_apply_timer.get_elapsed_time()) {
        m_full_update_requested = true;
    }
}

void ImageViewGlWidget::load_hud_preferences()
{
    // Options whose preferences were never declared would all read off.
    if (get_hud_options().category.is_empty()) return;
    get_hud_settings().load_pref(get_application().get_preferences());
}

void ImageViewGlWidget::on_display_preference_changed(EventObject&, const CoreString&, void*) { redraw(); }

void ImageViewGlWidget::on_hud_preference_changed(EventObject&, const CoreString&, void*)
{
    load_hud_preferences();
    redraw();
}

void ImageViewGlWidget::repaint_now()
{
    // Painting from inside a paint would re-enter the drawing code, so the request is left to the
    // timer in that case.
    if (m_drawing || is_drawing()) {
        redraw();
        return;
    }
    m_redraw_count.fetch_add(1);
    widget_redraw();
}

// Returns true when the current tool must not be used, with the reason in message. With no tool,
// or a tool without an object, message is left untouched; otherwise it is cleared first. The
// history test comes before the paint test, so a paint tool over a history image gets the history
// message.
bool ImageViewGlWidget::check_tool_refusal(CoreString& message) const
{
    const ModuleTool* tool = m_tool_handler ? m_tool_handler->get_tool() : nullptr;
    if (!tool || !tool->get_object()) return false;
    message = "";
    // Classes are looked up each time: a new scene replaces the class table.
    const OfClass& cls = tool->get_object()->get_class();
    if (m_image_view && m_image_view->is_showing_history_image()) {
        if (cls.is_kindof(CoreString("ToolPicker"))) return false;
        message = "Cannot be used on history image.";
        return true;
    }
    if (cls.is_kindof(CoreString("ToolParticlePaint")) || cls.is_kindof(CoreString("ToolPropertyPaint"))) {
        message = "Cannot be used in Image View.";
        return true;
    }
    return false;
}

// The display width is the pixel width stretched by the aspect ratio: 1000 pixels at a ratio of 2
// give 2000. Mouse conversions work in that stretched width and divide by the ratio at the end. No
// redraw is requested here.
void ImageViewGlWidget::set_image_size(const int& width, const int& height, const double& pixel_aspect_ratio)
{
    m_image_width = width;
    m_image_height = height;
    // A ratio that is not a positive number would make every conversion
    // divide by zero or NaN.
    m_pixel_aspect_ratio = std::isfinite(pixel_aspect_ratio) && pixel_aspect_ratio > 0.0 ? pixel_aspect_ratio : 1.0;
    m_display_width = int(width * m_pixel_aspect_ratio);
}

namespace {

// Truncation toward zero that stays defined outside the int range.
int truncate_to_int(const double& v)
{
    // NaN fails both range tests below and would reach the cast, whose result is then undefined.
    if (std::isnan(v)) return 0;
    if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

}  // namespace

void ImageViewGlWidget::get_mouse_pixel(int& x, int& y) const
{
    int mx = 0, my = 0;
    Gui::get_relative_mouse_coords(this, mx, my);
    get_pixel_at(mx, my, x, y);
}

// Undoes pan and zoom around the widget centre, then moves the origin to the image's top left
// corner. Take a centre of 400, 300, no pan, zoom 2 and a 1000 by 500 image with ratio 2: mouse
// 500, 100 gives offsets 50 and -100, then (50 + 1000) / 2 = 525 and -100 + 250 = 150. A positive
// pan moves the image right and up. The result is not clamped, so positions off the image can give
// negative or too large values.
void ImageViewGlWidget::get_pixel_at(const int& mx, const int& my, int& x, int& y) const
{
    // In 64 bits: a far pan must not overflow before the division.
    const float dx = float(int64_t(mx) - m_half_width - m_pan_x) / m_zoom;
    const float dy = float(int64_t(m_pan_y) - m_half_height + my) / m_zoom;
    x = truncate_to_int(double(truncate_to_int(double(dx) + m_display_width * 0.5)) / m_pixel_aspect_ratio);
    y = truncate_to_int(double(dy) + m_image_height * 0.5);
}

// Gives coordinates centred on the image, y upward, with the image height as the unit on both
// axes. Pixel 525, 150 of a 1000 by 500 image becomes 25 / 500 = 0.05 and 0.5 - 150 / 500 = 0.2.
// Truncating to whole pixels makes all positions within one pixel yield the same point. Without an
// image size it returns false and leaves out unchanged.
bool ImageViewGlWidget::screen_to_view(RUzuzVec2<double>& out, const RUzuzVec2<int>& mouse) const
{
    if (m_image_width <= 0 || m_image_height <= 0) return false;
    const double px =
        std::trunc(std::trunc((mouse.x - m_half_width - m_pan_x) / double(m_zoom) + m_display_width * 0.5) /
                   m_pixel_aspect_ratio);
    out.x = (px - m_image_width * 0.5) / m_image_height;
    out.y = 0.5 - std::trunc((m_pan_y + mouse.y - m_half_height) / double(m_zoom) + m_image_height * 0.5) /
                      m_image_height;
    return true;
}

void ImageViewGlWidget::set_exposure(const float& exposure)
{
    m_exposure = exposure;
    redraw();
}

void ImageViewGlWidget::set_gamma(const float& gamma)
{
    m_gamma = gamma;
    redraw();
}

void ImageViewGlWidget::set_background_color(const RUzuzVec3<double>& color)
{
    // Not a number reads 0.
    const auto unit = [](double value) { return std::fmin(1.0, std::fmax(0.0, value)); };
    const RUzuzVec3<double> clamped(unit(color.x), unit(color.y), unit(color.z));
    // Compared after clamping, so going from 1.5 to 2.0 changes nothing and costs no redraw.
    if (clamped.x == m_background_color.x && clamped.y == m_background_color.y && clamped.z == m_background_color.z)
        return;
    m_background_color = clamped;
    redraw();
}

// Stores the scale without requesting a redraw.
void ImageViewGlWidget::set_icon_size(const double& size) { m_gl_utils_ctx->m_scale = size; }

const double& ImageViewGlWidget::get_icon_size() const { return m_gl_utils_ctx->m_scale; }

// The overlays' icons are drawn filled when rich.
void ImageViewGlWidget::set_use_rich_icons(const bool& rich) { m_gl_utils_ctx->m_filled = rich; }

const bool& ImageViewGlWidget::is_using_rich_icons() const { return m_gl_utils_ctx->m_filled; }

void ImageViewGlWidget::set_image_region_enabled(const bool& enabled)
{
    m_show_image_region = enabled;
    repaint_now();
}

void ImageViewGlWidget::set_limited_region_mode(const bool& enabled)
{
    m_show_limited_region = enabled;
    repaint_now();
}

void ImageViewGlWidget::set_limited_region(const RUzuzVec4<float>& region)
{
    m_limited_region = region;
    redraw();
}

void ImageViewGlWidget::set_plate(int index, PlateImage* plate)
{
    // Other indices are ignored, as there are two plates. The redraw depends on the plate's dirty
    // mark after the call, not on whether the pointer differs.
    if (index != 0 && index != 1) return;
    m_plates[index].set_plate(plate);
    if (m_plates[index].m_dirty) redraw();
}

bool ImageViewGlWidget::has_required_gl_features()
{
    const int answer = s_gl_features_answer.load();
    if (answer >= 0) return answer != 0;
    return check_multitexture(false);
}

// Replaces the held answer for the whole process; a negative value makes
// has_required_gl_features() go back to check_multitexture().
void ImageViewGlWidget::set_required_gl_features_for_tests(const int& answer) { s_gl_features_answer.store(answer); }

GuiGlHudSettingsData& ImageViewGlWidget::get_hud_options()
{
    // Created on first use, so preferences can be declared before a widget exists.
    static GuiGlHudSettingsData s_options;
    return s_options;
}

void ImageViewGlWidget::register_hud_options(GuiGlHudSettings& settings)
{
    for (const HudOption& option : s_hud_options) settings.add_option(option.name, true, option.id, option.description);
}

// Registers the options unless a widget already did, which avoids duplicates. Setting the category
// is what lets load_hud_preferences() read saved values from then on.
void ImageViewGlWidget::declare_hud_preferences(AppPreferences& preferences, const CoreString& name)
{
    GuiGlHudSettingsData& options = get_hud_options();
    GuiGlHudSettings settings(options, true);
    if (options.labels.is_empty()) register_hud_options(settings);
    options.category = name;
    settings.create_pref(preferences);
}

void ImageViewGlWidget::set_zoom(float zoom)
{
    // A zoom that is not a number keeps the current one: every later
    // conversion divides by it.
    if (!std::isfinite(zoom)) return;
    // Keeps the image at least 64 screen pixels wide: a display width of 1000 stops at 0.064. The
    // limits below are applied afterwards and win, so an image one pixel wide stops at 32.
    if (m_display_width > 0 && m_display_width * zoom < 64.0f) zoom = 64.0f / m_display_width;
    zoom = std::fmin(32.0f, std::fmax(0.00147f, zoom));
    if (zoom == m_zoom) return;
    const float old_zoom = m_zoom;
    m_zoom = zoom;
    // Far pans stop at the int range's ends rather than overflowing.
    m_pan_x = truncate_to_int(double(m_zoom_at_press - zoom) * m_zoom_anchor_x + m_pan_x_at_press);
    m_pan_y = truncate_to_int(double(m_zoom_at_press - zoom) * m_zoom_anchor_y + m_pan_y_at_press);
    if (m_image_view) m_image_view->on_zoom_changed(old_zoom, zoom);
    redraw();
}

// Requests no redraw. A later change of zoom computes the pan from the values at the press and so
// overwrites what is set here.
void ImageViewGlWidget::set_pan(const int& x, const int& y)
{
    m_pan_x = x;
    m_pan_y = y;
}

CoreBaseObject* ImageViewGlWidget::to_scene_object(CoreBaseObject* module)
{
    return dynamic_cast<ModuleSceneObject*>(module) ? module : nullptr;
}

// Needs a current GL context, and alpha has an effect only if the caller has enabled blending. On
// return culling is off, polygons are filled and the line width is 1, whatever they were before;
// the current colour is changed too.
void ImageViewGlWidget::draw_item_box(GuiWidget& widget, const RUzuzMatrix4x4<double>& matrix,
                                      const RUzuzBbox3<double>& box, const float& alpha, bool filled)
{
    glEnable(GL_CULL_FACE);
    const RUzuzVec3<unsigned char>& color = widget.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTION);
    const float r = float(color.x / 255.0), g = float(color.y / 255.0), b = float(color.z / 255.0);
    const RUzuzVec3<double>& lo = box.min;
    const RUzuzVec3<double>& hi = box.max;
    const double corners[8][3] = {
        {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z},  // A B C D
        {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z},  // E F G H
    };
    enum { A, B, C, D, E, F, G, H };
    // Corners run counter-clockwise seen from outside the box. Culling relies on this to drop the
    // faces turned away, so a face listed the other way round would vanish from the front.
    static const int faces[6][4] = {{A, B, C, D}, {E, H, G, F}, {A, E, F, B}, {G, H, D, C}, {A, D, H, E}, {B, F, G, C}};
    const auto draw_faces = [&] {
        // A translation along x held at row 0, column 3 lands in m[12], where GL expects it.
        GLdouble m[16];
        // Element (row, column) of the matrix at (row, column) of GL's column-major one.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column) m[column * 4 + row] = matrix[row][column];
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glMultMatrixd(m);
        glBegin(GL_QUADS);
        for (const auto& face : faces)
            for (const int corner : face) glVertex3dv(corners[corner]);
        glEnd();
        glPopMatrix();
    };
    // The faint fill goes first so that the outline is drawn over it.
    if (filled) {
        glColor4f(r, g, b, 0.1f);
        draw_faces();
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glLineWidth(2.0f);
    glColor4f(r, g, b, alpha);
    draw_faces();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
    glLineWidth(1.0f);
}
