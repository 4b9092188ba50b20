/*
 * Keeps what the image view's display shows and repaints for the settings that ask for it. Zoom,
 * aspect ratio and background colour are brought into range before they are stored, because
 * screen_to_view divides by the stored zoom and ratio without checking them again. The
 * heads-up-display options live in one static table: the first widget or declare_hud_preferences,
 * whichever comes first, registers them, and later widgets load the preferences instead.
 * Application events lead back to redraw, which counts each request.
 */
#include "image_view_panel/image_view_gl_widget.h"

#include <atomic>
#include <cmath>

#include "image_view_panel/image_view.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_tool_handler.h"
#include "qd_modules/module_tool.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_gui/core/gui_gl_widget.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

CORE_IMPLEMENT_CLASS(ImageViewGlWidget, GuiWidget)

namespace {
// Zero or more is a forced answer and -1 means none. It is process-wide, so a forced answer holds
// for every widget until -1 is stored again.
std::atomic<int> s_gl_features_answer{-1};

struct HudOption {
    unsigned id;
    const char* name;
    const char* description;
};
// The ids do not follow the row order: color_information is the second row but has id 2. Each row
// carries its own id, so rows can move without changing it.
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

void register_hud_options(GuiGlHudSettings& settings)
{
    for (const HudOption& option : s_hud_options) settings.add_option(option.name, true, option.id, option.description);
}
} // namespace

ImageViewGlWidget::ImageViewGlWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                                     ImageView& view)
    : GuiWidget(parent, x, y, w, h),
      m_view(&view),
      m_tool_handler(std::make_unique<GuiToolHandler>(*this)),
      m_half_width(int(w * 0.5)),
      m_half_height(int(h * 0.5))
{
    GuiGlHudSettingsData& options = get_hud_options();
    m_hud.set_data(options, true);
    m_hud.set_overlay_shown(true);
    if (options.labels.is_empty()) {
        register_hud_options(m_hud);
    } else {
        load_hud_preferences();
    }
    EventObject& app = get_application();
    connect(app, "EVT_ID_APPLICATION_BILINEAR_FILTERING_CHANGED", &ImageViewGlWidget::on_display_preference_changed,
            nullptr);
    connect(app, "EVT_ID_APPLICATION_OVERSCAN_OPACITY_CHANGED", &ImageViewGlWidget::on_display_preference_changed,
            nullptr);
    connect(app, "EVT_ID_APPLICATION_GIZMO_SIZE_CHANGE", &ImageViewGlWidget::on_display_preference_changed, nullptr);
    connect(app, "EVT_ID_APPLICATION_IMAGE_VIEW_HUD_CHANGED", &ImageViewGlWidget::on_hud_preference_changed, nullptr);
}

void ImageViewGlWidget::load_hud_preferences()
{
    // Options whose preferences were never declared would all read off.
    if (get_hud_options().category.is_empty()) return;
    m_hud.load_pref(get_application().get_preferences());
}

void ImageViewGlWidget::on_display_preference_changed(EventObject&, const CoreString&, void*) { redraw(); }

void ImageViewGlWidget::on_hud_preference_changed(EventObject&, const CoreString&, void*)
{
    load_hud_preferences();
    redraw();
}

ImageViewGlWidget::~ImageViewGlWidget()
{
    // The handler was built on this widget and goes first. Left to member destruction it would
    // outlive the program and the textures, which are declared after it and so destroyed before
    // it.
    m_tool_handler.reset();
    m_textures.release();
    m_program.release();
}

bool ImageViewGlWidget::check_tool_refusal(CoreString& message) const
{
    const ModuleTool* tool = m_tool_handler ? m_tool_handler->get_tool() : nullptr;
    if (!tool || !tool->get_object()) return false;
    message = "";
    // Classes are looked up each time: a new scene replaces the class table.
    const OfClass& cls = tool->get_object()->get_class();
    // Tested before the paint tools, so a paint tool on a history image gives the history image as
    // the reason.
    if (m_view->is_showing_history_image()) {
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

void ImageViewGlWidget::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    // screen_to_view measures from these halves, so they must follow each resize. A width of 97
    // gives 48.
    m_half_width = int(w * 0.5);
    m_half_height = int(h * 0.5);
}

void ImageViewGlWidget::set_image_size(const int& width, const int& height, const double& pixel_aspect_ratio)
{
    m_image_width = width;
    m_image_height = height;
    // A ratio that is not a positive number would make every conversion
    // divide by zero or NaN.
    m_pixel_aspect_ratio = std::isfinite(pixel_aspect_ratio) && pixel_aspect_ratio > 0.0 ? pixel_aspect_ratio : 1.0;
    // set_zoom reads this width for its 64-pixel floor, so the size has to be set before the zoom.
    // A width of 101 with a ratio of 1.5 is shown as 151.
    m_display_width = int(width * m_pixel_aspect_ratio);
}

bool ImageViewGlWidget::screen_to_view(RUzuzVec2<double>& out, const RUzuzVec2<int>& mouse) const
{
    if (m_image_width <= 0 || m_image_height <= 0) return false;
    // The inner truncation finds the whole shown column, the outer one the image column once the
    // aspect ratio is divided out. With widget and image both 96 by 64, zoom 1, ratio 1 and no
    // pan, position 10 gives 10 - 48 + 48 = 10, and out.x is (10 - 48) / 64 = -0.59375.
    const double px =
        std::trunc(std::trunc((mouse.x - m_half_width - m_pan_x) / double(m_zoom) + m_display_width * 0.5) /
                   m_pixel_aspect_ratio);
    out.x = (px - m_image_width * 0.5) / m_image_height;
    // The pan is added here but subtracted for x, so positive pans move the image right and up.
    // Position 20 in a height of 64 gives 0.5 - 20 / 64 = 0.1875.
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

void ImageViewGlWidget::set_limited_region(const RUzuzVec4<float>& region)
{
    m_limited_region = region;
    redraw();
}

void ImageViewGlWidget::set_limited_region_displayed(const bool& displayed)
{
    m_limited_region_displayed = displayed;
    redraw();
}

void ImageViewGlWidget::set_background_color(const RUzuzVec3<double>& color)
{
    // Not a number reads 0.
    const auto unit = [](double value) { return std::fmin(1.0, std::fmax(0.0, value)); };
    const RUzuzVec3<double> clamped(unit(color.x), unit(color.y), unit(color.z));
    // The clamped colour is compared, so asking for 1.5 where 1 is already stored does not
    // repaint.
    if (clamped.x == m_background_color.x && clamped.y == m_background_color.y && clamped.z == m_background_color.z)
        return;
    m_background_color = clamped;
    redraw();
}

bool ImageViewGlWidget::has_required_gl_features()
{
    const int answer = s_gl_features_answer.load();
    if (answer >= 0) return answer != 0;
    return GuiGlWidget::is_current_opengl_version_supported();
}

void ImageViewGlWidget::set_required_gl_features_for_tests(const int& answer) { s_gl_features_answer.store(answer); }

GuiGlHudSettingsData& ImageViewGlWidget::get_hud_options()
{
    static GuiGlHudSettingsData s_options;
    return s_options;
}

void ImageViewGlWidget::declare_hud_preferences(const CoreString& name, AppPreferences& preferences)
{
    GuiGlHudSettingsData& options = get_hud_options();
    GuiGlHudSettings settings(options, true);
    if (options.labels.is_empty()) register_hud_options(settings);
    // A category that is not empty is what load_hud_preferences takes as the sign that the
    // preferences were declared.
    options.category = name;
    settings.create_pref(preferences);
}

void ImageViewGlWidget::set_zoom(float zoom)
{
    // A zoom that is not a number keeps the current one: every later
    // conversion divides by it.
    if (!std::isfinite(zoom)) return;
    // A shown width of 96 at zoom 0.5 would be 48 pixels, so the zoom is raised to 64 / 96, about
    // 0.667. A width of 0, as before any image, skips the floor and its division.
    if (m_display_width > 0 && m_display_width * zoom < 64.0f) zoom = 64.0f / m_display_width;
    // Applied last, so this range wins over the floor: a shown width of 1 asks for 64 and gets 32.
    zoom = std::fmin(32.0f, std::fmax(0.00147f, zoom));
    if (zoom == m_zoom) return;
    m_zoom = zoom;
    redraw();
}

void ImageViewGlWidget::set_pan(const int& x, const int& y)
{
    // Does not repaint, unlike set_zoom; a caller that wants the move shown calls redraw itself.
    m_pan_x = x;
    m_pan_y = y;
}

void ImageViewGlWidget::set_plate_path(const int& plate, const CoreString& path)
{
    if (plate == 0 || plate == 1) m_plates[plate].path = path;
}

void ImageViewGlWidget::set_plate_opacity(const int& plate, const double& opacity)
{
    if (plate == 0 || plate == 1) m_plates[plate].opacity = opacity;
}

void ImageViewGlWidget::set_plate_fit_mode(const int& plate, const int& mode)
{
    if (plate == 0 || plate == 1) m_plates[plate].fit_mode = mode;
}

void ImageViewGlWidget::update_color_conversion() { m_color_conversion = m_view->get_view_transform(); }

void ImageViewGlWidget::save_settings(ParserGroup& group)
{
    group.add_entry("show_hud")->add_bool(m_hud.is_overlay_shown());
}

void ImageViewGlWidget::load_settings(const ParserGroup& group)
{
    const ParserEntry* entry = group.get_entry("show_hud");
    // A missing or empty entry keeps the present state.
    if (entry && entry->get_value_count() > 0) m_hud.set_overlay_shown(entry->get_bool(0));
}

void ImageViewGlWidget::redraw()
{
    ++m_redraw_count;
    GuiWidget::redraw();
}
