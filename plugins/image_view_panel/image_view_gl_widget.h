#pragma once
// The display below the image view's toolbar: what the view and its
// settings set on it (zoom and pans, exposure and gamma, background
// colour, limited regions, plates, icons, heads-up display), the display
// program with its textures and the colour-managed view transform, the
// 3D overlays' drawing context, and the process-wide heads-up-display
// option table of every image view.

#include "image_view_panel/gl_resources.h"
#include "qd_base/core_array.h"
#include "qd_base/core_queue.h"
#include "qd_base/core_string.h"
#include "qd_color/color_io_converter.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_gl_hud.h"
#include "qd_gui/core/gui_gl_widget.h"
#include "qd_img/image_handle.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_system/sys_timer.h"

#include <atomic>
#include <memory>

class AppPreferences;
class ImageCanvas;
class CoreBaseObject;
class CtxEval;
class GeometryIntersection;
class GlUtilsCtx;
class GuiImageHistoryItem;
class GuiToolHandler;
class ImageView;
class ImageViewDraw;
class ModuleImage;
class ModuleLayer3d;
class ModuleSceneItem;
class OfItem;
class OfObject;
class PlateImage;

// A camera frame of the 3D overlays: the frame without scale and shear
// (translation in column 3, looking along -z), its aim point, Euler angles
// in degrees, aim distance, fields of view, film offsets and aspect.
struct CameraViewFrame {
    CameraViewFrame() { m_matrix.set_translation(RUzuzVec3<double>(0.0, 0.0, 1.0)); }
    RUzuzMatrix4x4<double> m_matrix;
    RUzuzMatrix4x4<double> m_matrix2;
    RUzuzVec3<double> m_target{0.0, 0.0, 0.0};
    RUzuzVec3<double> m_rotation{0.0, 0.0, 0.0};
    double m_aim_distance = 1.0;
    double m_fov_x = 30.0;
    double m_fov_y = 30.0;
    double m_offset_x = 0.0;
    double m_offset_y = 0.0;
    double m_aspect = 1.0;

    // The matrix (without scale and shear) with its angles (order ZXY), and
    // the aim point at the distance along its -z axis.
    void assign(const RUzuzMatrix4x4<double>& matrix, const double& distance);
    // The frame turned to the angles (degrees, order ZXY) about its aim point.
    void set_rotation(const RUzuzVec3<double>& angles);
    // Moves the frame along its z axis to the distance; the aim point stays.
    void set_aim_distance(const double& distance);
    // Centres the box and fits its bounding sphere in the narrower field of
    // view; an empty box changes nothing.
    void frame_box(const RUzuzBbox3<double>& box);
};

class ImageViewGlWidget : public GuiGlWidget {
public:
    // The parent is the image view.
    ImageViewGlWidget(GuiWidget& parent, const int& x, const int& y, const int& width, const int& height);
    CORE_DECLARE_CLASS(ImageViewGlWidget, GuiGlWidget)

    unsigned long long get_memory_size() const override;
    void show() override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void on_gl_context_destroyed() override;
    // Asks for a repaint, which the update timer makes; any thread may ask.
    void redraw() override;
    // Repaints asked for so far (later or at once), so that callers can tell
    // which changes repaint.
    unsigned int get_redraw_count() const { return m_redraw_count.load(); }

    // Whether the machine's OpenGL has what the display needs, as the last
    // draw found; a test may set the answer.
    static bool has_required_gl_features();
    static void set_required_gl_features_for_tests(const int& answer);  // -1: the draw's finding

    // The shared heads-up-display options, named for the preferences and
    // declared in them.
    static GuiGlHudSettingsData& get_hud_options();
    static void register_hud_options(GuiGlHudSettings& settings);
    static void declare_hud_preferences(AppPreferences& preferences, const CoreString& name);

    // The image is never shown narrower than 64 pixels, and the zoom stays
    // within [0.00147, 32]; a zoom that is not finite is ignored.
    void set_zoom(float zoom);
    const float& get_zoom() const { return m_zoom; }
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
    // The image pixel under the current event's mouse position; far pans at
    // small zooms give the int range's ends rather than overflowing.
    void get_mouse_pixel(int& x, int& y) const;
    // The same for a given widget position; and the displayed channels
    // (count 0: the image's red, green, blue, alpha) a pick reads.
    void get_pixel_at(const int& sx, const int& sy, int& x, int& y) const;
    const unsigned& get_displayed_channel_count() const { return m_channel_count; }
    const unsigned* get_displayed_channel_indices() const { return m_channel_indices; }

    const float& get_exposure() const { return m_exposure; }
    void set_exposure(const float& exposure);
    const float& get_gamma() const { return m_gamma; }
    void set_gamma(const float& gamma);
    // The display mode: 0 colour .. 6 normal; neither setter repaints.
    void set_visual_hint(const unsigned& mode) { m_display_mode = int(mode); }
    const int& get_display_mode() const { return m_display_mode; }
    // 0-3 one of the displayed channels, 4 all of them.
    void set_displayed_channel(int channel) { m_channel_to_display = channel; }
    const int& get_displayed_channel() const { return m_channel_to_display; }

    // Components are kept within [0, 1]; only a change repaints.
    const RUzuzVec3<double>& get_background_color() const { return m_background_color; }
    void set_background_color(const RUzuzVec3<double>& color);

    // The 3D overlays' icons.
    void set_icon_size(const double& size);
    const double& get_icon_size() const;
    void set_use_rich_icons(const bool& rich);
    const bool& is_using_rich_icons() const;
    GlUtilsCtx& get_gl_utils_ctx() { return *m_gl_utils_ctx; }

    // The image's and the view's limited regions: x, y, width, height as
    // fractions of the displayed size.
    void set_image_region_enabled(const bool& enabled);
    const bool& is_image_region_enabled() const { return m_show_image_region; }
    void set_image_region(const RUzuzVec4<float>& region) { m_image_region = region; }
    const RUzuzVec4<float>& get_image_region() const { return m_image_region; }
    void set_limited_region_mode(const bool& enabled);
    const bool& is_limited_region_mode() const { return m_show_limited_region; }
    const RUzuzVec4<float>& get_limited_region() const { return m_limited_region; }
    void set_limited_region(const RUzuzVec4<float>& region);

    // Plate 0 is the background plate, 1 the foreground one; other indices
    // reach plate 0 and set nothing.
    void set_plate(int index, PlateImage* plate);
    GlPlateImage& get_plate(const int& index) { return m_plates[index == 1 ? 1 : 0]; }
    const GlPlateImage& get_plate(const int& index) const { return m_plates[index == 1 ? 1 : 0]; }

    // The tools working in the view.
    GuiToolHandler& get_tool_handler() { return *m_tool_handler; }
    // What the tools draw through on this widget.
    ImageViewDraw& get_draw_ctx() { return *m_draw_ctx; }
    // True, with the reason in the message, when the current tool cannot
    // work here: only a picker works on a history image, and the paint
    // tools never do. Without a tool the message is untouched.
    bool check_tool_refusal(CoreString& message) const;

    // Draws a box's faces (filled at alpha 0.1 when asked) and its outline
    // at the alpha, in the widget's highlight colour.
    static void draw_item_box(GuiWidget& widget, const RUzuzMatrix4x4<double>& matrix, const RUzuzBbox3<double>& box,
                              const float& alpha, bool filled);
    // The module itself when it is a scene object, else null.
    static CoreBaseObject* to_scene_object(CoreBaseObject* module);

    // ---- Drawing ---------------------------------------------------------------------------
    // The whole draw: the image with its margins, buckets, frames and marks,
    // then the 3D overlays, the tools and the heads-up display. GUI thread.
    void draw(GuiDc& dc) override;
    void draw_image();
    // One limited-region frame; rect is x, y, width, height as fractions of
    // the displayed image, colour RGBA.
    void draw_region_frame(const RUzuzVec4<float>& rect, const RUzuzVec4<float>& color);
    void draw_overlays(GuiDc& dc);
    // The context the tools draw through.
    CtxDraw* get_draw_ctx() const override;
    // The frame the 3D overlays are drawn through.
    CameraViewFrame& get_view_frame() { return m_view_frame; }
    const CameraViewFrame& get_view_frame() const { return m_view_frame; }

private:
    friend class ImageViewDrawingTestAccess;
    // One line of the heads-up display at its baseline position.
    struct HudLine {
        int x = 0;
        int y = 0;
        CoreString text;
    };
    void get_hud_lines(GuiDc& dc, const bool& tool_refused, const CoreString& refusal,
                       CoreVector<HudLine>& lines) const;
    // The overlays drawn through the scene camera; the tool's part unless refused.
    void draw_3d_overlays(const bool& tool_refused);
    void find_item_under_mouse();
    void on_bilinear_filtering_changed(EventObject& app, const CoreString& event, void* data);

    CameraViewFrame m_camera_frame;
    CameraViewFrame m_view_frame;
    // What the last draw found under the mouse with a transform tool.
    ModuleSceneItem* m_item_under_mouse = nullptr;

public:
    // ---- Display program -------------------------------------------------------------------
    // Builds the program when it has none; a failure is tried again at the
    // next draw and logged once while the texts stay the same.
    void build_program();
    // Whether the GL entry points and texture formats the program needs
    // exist; only a check looks (the first draw in a context asks for one),
    // otherwise the last finding is answered. Process-wide.
    static bool check_multitexture(const bool& perform_check);
    // The checkerboard and the heat-map gradient of a new context.
    void create_textures();
    // Specifies the 3D LUT when it is due and complete.
    void upload_lut();
    // Texture parameters, every uniform, the clear and the matrices of a draw.
    void prepare_display();
    // Configures the converter for the image view's view transform.
    void update_view_transform();
    // The converter is enabled and its shader text and a whole LUT were had.
    const bool& is_color_converter_enabled() const { return m_color_converter_enabled; }
    const CoreString& get_ocio_shader_text() const { return m_ocio_shader_text; }
    const CoreArray<float>& get_lut_data() const { return m_lut_data; }
    const bool& is_lut_dirty() const { return m_lut_dirty; }

    GlProgram& get_program() { return m_program; }
    GlTexture& get_textures() { return m_textures; }
    GlImageBuffer& get_hi_buffer() { return m_hi_buffer; }
    GlImageBuffer& get_lo_buffer() { return m_lo_buffer; }

    // ---- Progressive upload ---------------------------------------------------------------
    // One rendered region waiting for upload: channel-planar floats (plane
    // 0, then 1, 2, 3, rows of m_width), placed at (m_x, m_y) in texels of
    // the full-resolution textures.
    struct UpdateRegionData {
        std::unique_ptr<float[]> m_pixels;
        int m_x = 0;
        int m_y = 0;
        int m_width = 0;
        int m_height = 0;
    };
    // Makes the image pending and applies it when allowed; width and height
    // -1 mean the canvas's own size. Returns whether it was applied. GUI thread.
    bool set_image(ImageHandle image, const int& quality, const int& width, const int& height,
                   const unsigned& level);
    bool apply_pending_image();
    // Queues a finished region of the canvas; any thread.
    void add_update_region(const int& x, const int& y, const int& width, const int& height, ImageCanvas* canvas);
    // The draw's uploads, in this order, on the GL context.
    void upload_low_res_image();
    void upload_full_image();
    void upload_regions();
    void fill_planes(const ImageCanvas& canvas, const RUzuzVec4<int>& rect, GlImageBuffer& buffer, unsigned level);
    void update_low_res_scale();
    void reset_full_range();
    void request_low_res_range();
    void set_pixel_aspect_ratio(const double& ratio);
    const double& get_pixel_aspect_ratio() const { return m_pixel_aspect_ratio; }
    // The image shown beneath the regions not rendered yet.
    void set_pending_low_res_image(const ImageHandle& image) { m_pending_low_res_image = image; }
    const int& get_current_quality() const { return m_current_quality; }
    const int& get_pending_quality() const { return m_pending_quality; }
    const ImageHandle& get_current_image() const { return m_current_image; }
    const ImageHandle& get_pending_image() const { return m_pending_image; }
    // Takes the channel list and data window that render threads read for
    // their regions; the view calls it after changing the channel list.
    void refresh_region_snapshot();
    // The level the tools work at, as the view last set it.
    void set_tool_quality(const int& quality) { m_tool_quality = quality; }
    const int& get_tool_quality() const { return m_tool_quality; }
    // The progress display must be taken again; the image changed.
    void mark_progress_dirty() { m_progress_dirty.store(true); }
    void mark_image_changed() { m_image_changed.store(true); }

    // ---- Input -------------------------------------------------------------------------------
    // What the current press does until its release.
    enum InteractionMode {
        INTERACTION_REFUSED = 0,  // a camera navigation was refused: the release restores the cursor
        INTERACTION_BLOCKED = 1,  // the press was refused: nothing happens until the release
        INTERACTION_IDLE = 2,
        INTERACTION_PAN = 3,
        INTERACTION_ZOOM = 4,
        INTERACTION_CAMERA = 5,
        INTERACTION_REGION = 6
    };
    const int& get_interaction_mode() const { return m_interaction_mode; }
    // Navigation, the limited region, the history and channel keys and the
    // overlay key; everything else goes to the current tool. Nonzero when
    // consumed.
    int process_event(const CoreString& event) override;
    // What the tools read of the view: the mouse and the pixel under it, the
    // image and its rectangle in the widget, the zoom and the camera frames.
    void update_tool_context();
    // The colour under the mouse, when the heads-up display shows it.
    void update_color_under_mouse();
    const RUzuzVec4<float>& get_color_under_mouse() const { return m_color_under_mouse; }
    // One camera navigation step from the pointer's move since the press;
    // false when the camera refuses it.
    bool navigate_camera();
    bool is_tool_refused() const;
    // The layer's object: a change of its "active_camera" made by another
    // than this widget takes the layer's new camera; its destruction
    // forgets the layer and its camera.
    void on_layer_attr_change(OfObject& object, const CoreString& event, void* data);
    void on_layer_destroyed(OfObject& object, const CoreString& event, void* data);
    // The 3D layer whose camera the view drives (null: none); the same
    // layer again changes nothing.
    void set_layer(ModuleLayer3d* layer);
    ModuleLayer3d* get_layer() const { return m_layer3d; }
    // Background and plates are composited under the image's own colours,
    // never under AOVs.
    void set_show_plates(const bool& on) { m_show_plates = on; }
    const bool& is_showing_plates() const { return m_show_plates; }
    // The image whose pixels fill the full-resolution textures.
    const ImageHandle& get_uploaded_image() const { return m_uploaded_image; }
    // The camera frame read from the camera (its fields of view for the
    // image's aspect, offsets, matrix without scale and shear, aim distance),
    // then the frustum; without a camera the tools get no camera frame.
    void sync_from_camera();
    // The view frame and the frustum half extents fitted to the widget and
    // zoom from the camera frame.
    void update_frustum();
    // ---- Framing and writing the camera back ----------------------------------------------
    // Frames the selection of the enclosing viewport (all_objects, or an
    // empty selection: every scene object of the layer) as one undoable
    // view point; refused with a warning for a constrained or locked camera.
    void frame_selection(const bool& all_objects);
    void frame_objects(const CoreVector<OfObject*>& objects);
    // The camera frame as the camera's own translation, rotation (degrees,
    // in its rotation order) and aim distance, its scale and shear kept.
    void compute_camera_transform(RUzuzVec3<double>& translation, RUzuzVec3<double>& rotation,
                                  double& aim_distance);
    // The camera takes the frame as a drag step sent by this widget.
    void write_camera(const bool& with_rotation);

    // State the image view writes directly.
    unsigned m_channel_count = 0;  // 0: the image's red, green, blue, alpha
    unsigned m_channel_indices[4] = {0, 1, 2, 3};
    bool m_has_image = false;
    bool m_has_low_res = false;
    bool m_pending_full_update = false;
    bool m_full_update_requested = false;
    bool m_updates_suspended = false;
    // The data and canvas windows (x, y, width, height) of the applied level.
    RUzuzVec4<int> m_data_window{0, 0, 0, 0};
    RUzuzVec4<int> m_canvas_window{0, 0, 0, 0};
    SysTimer m_update_timer;
    SysTimer m_apply_timer;

protected:
    ~ImageViewGlWidget() override;

private:
    friend class ImageViewGlWidgetTestAccess;
    void load_hud_preferences();
    static void on_update_timer(void* widget);
    void on_evaluation_interrupted(EventObject& app, const CoreString& event, void* data);
    void on_display_preference_changed(EventObject& app, const CoreString& event, void* data);
    void on_hud_preference_changed(EventObject& app, const CoreString& event, void* data);
    // Repaints now while no draw runs, otherwise asks for one.
    void repaint_now();

    ImageHandle m_pending_low_res_image;
    ImageHandle m_pending_image;
    int m_pending_quality = 0;
    int m_pending_width = -1;
    int m_pending_height = -1;
    bool m_pending_bilinear_allowed = true;
    unsigned m_pending_level = 0;
    ImageView* m_image_view;
    bool m_gl_initialized = false;
    GlProgram m_program;
    GlTexture m_textures;
    GlImageBuffer m_hi_buffer{5, "hi"};
    GlImageBuffer m_lo_buffer{1, "lo"};
    bool m_lut_dirty = true;
    bool m_bilinear_allowed = true;
    GlPlateImage m_plates[2];
    bool m_show_plates = true;
    RUzuzVec3<double> m_background_color{0.0, 0.0, 0.0};
    RUzuzVec4<float> m_aspect_canvas_window{0.0f, 0.0f, 0.0f, 0.0f};
    RUzuzVec4<float> m_aspect_data_window{0.0f, 0.0f, 0.0f, 0.0f};
    int m_image_width = 0;
    int m_image_height = 0;
    int m_display_width = 0;
    float m_canvas_scale_x = 0.0f;
    float m_canvas_scale_y = 0.0f;
    ImageHandle m_current_image;
    ImageHandle m_uploaded_image;
    ImageHandle m_low_res_image;
    int m_current_quality = -1;
    double m_pixel_aspect_ratio = 1.0;
    double m_low_res_scale = 1.0;
    unsigned m_current_level = 0;
    unsigned m_current_tile_size = 0;
    int m_pan_x = 0;
    int m_pan_y = 0;
    float m_zoom = 1.0f;
    int m_half_width = 0;
    int m_half_height = 0;
    float m_exposure = 0.0f;
    float m_gamma = 1.0f;
    bool m_drawing = false;
    std::atomic<int> m_redraw_requested{0};
    int m_display_mode = 0;
    double m_frustum_half_width = 0.0;
    double m_frustum_half_height = 0.0;
    RUzuzVec2<double> m_frustum_offset{0.0, 0.0};
    ModuleLayer3d* m_layer3d = nullptr;
    ModuleSceneItem* m_camera = nullptr;
    RUzuzVec3<double> m_camera_shear{0.0, 0.0, 0.0};
    RUzuzVec3<double> m_camera_scale{0.0, 0.0, 0.0};
    bool m_region_drag_active = false;
    bool m_show_image_region = false;
    RUzuzVec4<float> m_image_region{0.0f, 0.0f, 1.0f, 1.0f};
    bool m_show_limited_region = false;
    RUzuzVec4<float> m_limited_region{0.0f, 0.0f, 1.0f, 1.0f};
    int m_channel_to_display = 4;
    int m_interaction_mode = 2;
    int m_press_x = 0;
    int m_press_y = 0;
    int m_press_screen_x = 0;
    int m_press_screen_y = 0;
    bool m_space_navigation = false;
    bool m_mouse_inside = false;
    float m_zoom_anchor_x = 0.0f;
    float m_zoom_anchor_y = 0.0f;
    float m_zoom_at_press = 0.0f;
    int m_pan_x_at_press = 0;
    int m_pan_y_at_press = 0;
    Gui::MouseCursorId m_saved_cursor;
    RUzuzVec4<float> m_color_under_mouse{0.0f, 0.0f, 0.0f, 0.0f};
    std::unique_ptr<GuiToolHandler> m_tool_handler;
    std::unique_ptr<ImageViewDraw> m_draw_ctx;
    OfItem* m_tool_to_restore = nullptr;
    ModuleImage* m_drop_image = nullptr;
    OfObject* m_drop_renderer = nullptr;
    OfObject* m_drop_camera = nullptr;
    OfObject* m_drop_material = nullptr;
    OfObject* m_drop_displacement = nullptr;
    OfObject* m_drop_scene_item = nullptr;
    OfObject* m_drop_target = nullptr;
    GuiImageHistoryItem* m_drop_history_item = nullptr;
    unsigned m_drop_target_index = 0;
    RUzuzMatrix4x4<double> m_drop_target_matrix;
    RUzuzVec3<double> m_drop_position{1e300, 1e300, 1e300};  // 1e300 everywhere: none
    ColorIOConverter m_color_converter;
    bool m_color_converter_enabled = false;
    CoreArray<float> m_lut_data;
    CoreString m_ocio_shader_text;
    std::unique_ptr<GlUtilsCtx> m_gl_utils_ctx;
    // The substituted texts of the last failed build: the same failure is
    // not logged again.
    CoreString m_failed_program_texts;
    std::atomic<unsigned int> m_redraw_count{0};

    // What add_update_region reads on render threads, taken under the image
    // view's image lock on the GUI thread.
    struct RegionSnapshot {
        RUzuzVec4<int> data_window{0, 0, 0, 0};
        bool live_display_off = false;
        unsigned channel_count = 0;
        CoreString channel_names[4];
        bool channel_listed[4] = {false, false, false, false};
    };
    RegionSnapshot m_region_snapshot;
    CoreQueue<std::unique_ptr<UpdateRegionData>> m_update_regions;
    int m_tool_quality = 0;
    std::atomic<bool> m_progress_dirty{false};
    std::atomic<bool> m_image_changed{false};

    // Input.
    friend class ImageViewInputTestAccess;
    void start_anchored_zoom();
    void anchored_zoom(const float& zoom);
    int on_mouse_event(const CoreString& event);
    int on_key_down();
    int on_key_up(const CoreString& event);
    int start_camera_navigation(const CoreString& event);
    void end_camera_navigation();
    void snap_zoom_to_preset();
    // Stores the limited region in the viewport object's attribute.
    void write_limited_region();
    void raise_viewpoint_change();
    void record_view_point();
    // Hands the event to the current tool; handled: the view used it itself.
    int tool_step(const CoreString& event, const bool& handled);

public:
    // ---- Drag and drop -------------------------------------------------------------------------
    // Whether a drag and drop is over an image view: set by an accepted
    // enter and by a drag, cleared by a leave and at the end of a drop.
    // Process-wide, GUI thread.
    static bool is_dnd_over_view();
    // The zero-delay timer's half of a scene item dropped on the view: paints
    // the instance and frees the job.
    static void drop_scene_item_job(void* job);

private:
    int on_dnd_event(const CoreString& event);
    int on_dnd_enter();
    int on_dnd_drag();
    int on_dnd_release();
    void clear_drop_slots();
    // The object under the mouse that a dragged material or displacement
    // would be assigned to, with its shading group and box matrix.
    void pick_drop_target();
    bool cast_drop_ray(GeometryIntersection& hit, CtxEval& eval) const;
};
