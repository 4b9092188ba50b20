#pragma once
// The display below the image view's toolbar: what the view and its
// settings set on it (zoom and pans, exposure and gamma, background
// colour, limited region, plates, icons, heads-up display), the GL
// resources of the display program, and the process-wide heads-up-display
// option table of every image view.

#include "image_view_panel/gl_resources.h"
#include "qd_base/core_string.h"
#include "qd_gui/core/gui_gl_hud.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_math/ruzuz_vec.h"

#include <memory>

class AppPreferences;
class GuiToolHandler;
class ImageView;
class ParserGroup;

class ImageViewGlWidget : public GuiWidget {
public:
    ImageViewGlWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, ImageView& view);
    ~ImageViewGlWidget() override;
    CORE_DECLARE_CLASS(ImageViewGlWidget, GuiWidget)

    // Whether the machine's OpenGL has what the display needs (2.0); asked
    // once. A test may set the answer.
    static bool has_required_gl_features();
    static void set_required_gl_features_for_tests(const int& answer);  // -1: ask OpenGL

    // The shared heads-up-display options, named for the preferences and
    // declared in them.
    static GuiGlHudSettingsData& get_hud_options();
    static void declare_hud_preferences(const CoreString& name, AppPreferences& preferences);
    bool is_hud_visible() const { return m_hud.is_overlay_shown(); }
    void set_hud_visible(const bool& visible) { m_hud.set_overlay_shown(visible); }

    // The image is never shown narrower than 64 pixels, and the zoom stays
    // within [0.00147, 32].
    void set_zoom(float zoom);
    const float& get_zoom() const { return m_zoom; }
    void set_display_width(const int& width) { m_display_width = width; }
    const int& get_pan_x() const { return m_pan_x; }
    const int& get_pan_y() const { return m_pan_y; }
    void set_pan(const int& x, const int& y);

    // The applied image's size; the shown width is widened by the pixel
    // aspect ratio.
    void set_image_size(const int& width, const int& height, const double& pixel_aspect_ratio = 1.0);
    const int& get_image_width() const { return m_image_width; }
    const int& get_image_height() const { return m_image_height; }
    // The image point under a widget position (y downwards), centred on the
    // image in units of its height, y upwards; false without an image.
    bool screen_to_view(RUzuzVec2<double>& out, const RUzuzVec2<int>& mouse) const;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    const float& get_exposure() const { return m_exposure; }
    void set_exposure(const float& exposure);
    const float& get_gamma() const { return m_gamma; }
    void set_gamma(const float& gamma);

    // Components are kept within [0, 1]; only a change repaints.
    const RUzuzVec3<double>& get_background_color() const { return m_background_color; }
    void set_background_color(const RUzuzVec3<double>& color);

    // Both repaint.
    const RUzuzVec4<float>& get_limited_region() const { return m_limited_region; }
    void set_limited_region(const RUzuzVec4<float>& region);
    const bool& is_limited_region_displayed() const { return m_limited_region_displayed; }
    void set_limited_region_displayed(const bool& displayed);

    // Plate 0 is the background plate, 1 the foreground one; other indices
    // read plate 0 and set nothing.
    const CoreString& get_plate_path(const int& plate) const { return m_plates[index(plate)].path; }
    void set_plate_path(const int& plate, const CoreString& path);
    const double& get_plate_opacity(const int& plate) const { return m_plates[index(plate)].opacity; }
    void set_plate_opacity(const int& plate, const double& opacity);
    const int& get_plate_fit_mode(const int& plate) const { return m_plates[index(plate)].fit_mode; }
    void set_plate_fit_mode(const int& plate, const int& mode);

    const double& get_icon_size() const { return m_icon_size; }
    void set_icon_size(const double& size) { m_icon_size = size; }
    const bool& is_using_rich_icons() const { return m_rich_icons; }
    void set_use_rich_icons(const bool& rich) { m_rich_icons = rich; }

    // The channel shown: 0-3 one of the group's four, 4 all of them; and
    // the visual hint mode they are shown with.
    const int& get_displayed_channel() const { return m_displayed_channel; }
    void set_displayed_channel(const int& channel) { m_displayed_channel = channel; }
    const int& get_visual_hint_mode() const { return m_visual_hint_mode; }
    void set_visual_hint_mode(const int& mode) { m_visual_hint_mode = mode; }

    // The display program and its textures and planes: "hi" holds the
    // full-resolution image from unit 5, "lo" the low-resolution one from
    // unit 1.
    GlProgram& get_program() { return m_program; }
    GlTexture& get_textures() { return m_textures; }
    GlImageBuffer& get_hi_buffer() { return m_hi_buffer; }
    GlImageBuffer& get_lo_buffer() { return m_lo_buffer; }

    // The colour conversion follows the view's view transform.
    void update_color_conversion();
    const CoreString& get_color_conversion() const { return m_color_conversion; }

    // The tools working in the view.
    GuiToolHandler& get_tool_handler() { return *m_tool_handler; }
    // True, with the reason in the message, when the current tool cannot
    // work here: only a picker works on a history image, and the paint
    // tools never do. Without a tool the message is untouched.
    bool check_tool_refusal(CoreString& message) const;

    // The display's own keys in the view's settings group.
    void save_settings(ParserGroup& group) override;
    void load_settings(const ParserGroup& group) override;

    // Counts redraws, so that callers can tell which changes repaint.
    void redraw() override;
    unsigned int get_redraw_count() const { return m_redraw_count; }

private:
    struct Plate {
        CoreString path;
        double opacity = 1.0;
        int fit_mode = 0;
    };
    static int index(const int& plate) { return plate == 1 ? 1 : 0; }
    void load_hud_preferences();
    void on_display_preference_changed(EventObject& app, const CoreString& event, void* data);
    void on_hud_preference_changed(EventObject& app, const CoreString& event, void* data);

    ImageView* m_view;
    GuiGlHudSettings m_hud;
    std::unique_ptr<GuiToolHandler> m_tool_handler;
    GlProgram m_program;
    GlTexture m_textures;
    GlImageBuffer m_hi_buffer{5, "hi"};
    GlImageBuffer m_lo_buffer{1, "lo"};
    int m_image_width = 0;
    int m_image_height = 0;
    double m_pixel_aspect_ratio = 1.0;
    int m_half_width = 0;
    int m_half_height = 0;
    float m_zoom = 1.0f;
    int m_display_width = 0;
    int m_pan_x = 0;
    int m_pan_y = 0;
    float m_exposure = 0.0f;
    float m_gamma = 1.0f;
    RUzuzVec3<double> m_background_color{0.0, 0.0, 0.0};
    RUzuzVec4<float> m_limited_region{0.0f, 0.0f, 0.0f, 0.0f};
    bool m_limited_region_displayed = false;
    Plate m_plates[2];
    double m_icon_size = 0.5;
    bool m_rich_icons = false;
    int m_displayed_channel = 4;
    int m_visual_hint_mode = 0;
    CoreString m_color_conversion;
    unsigned int m_redraw_count = 0;
};
