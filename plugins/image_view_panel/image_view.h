#pragma once
// The image view: a toolbar along the top and the display below it that
// shows the image of one image object. This holds the view's members, its
// construction (every toolbar control with its text, settings and icon),
// its destruction and the widget settings it saves and loads.
//
// GUI thread only.

#include <atomic>
#include <memory>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_img/image_handle.h"
#include "qd_img_files/image_io.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_system/sys_lock.h"

class CtxEval;
class GeometryIntersection;
struct GeometryVertex;
class GuiAction;
class GuiApp;
class GuiCheckButton;
class GuiGlHudOptions;
class GuiImageHistory;
class GuiImageHistoryItem;
class GuiListButton;
class GuiNumberField;
class GuiProgressBar;
class GuiPushButton;
class GuiToolbar;
class ImageViewGlWidget;
class ImageViewOptionsWidget;
class ImageViewStatusWidget;
class ModuleImage;
class ModuleSceneItem;
struct ModuleWidgetQuery;
class OfChannelManager;
class OfItem;
class OfObject;
class OfObjectFactory;
class ParserGroup;
class PlateImageListButton;
class PlateImageManager;

class ImageView : public GuiWidget {
public:
    ImageView(GuiWidget& parent, const int& x, const int& y, const int& width, const int& height, OfObject& object);
    ~ImageView() override;
    CORE_DECLARE_CLASS(ImageView, GuiWidget)

    unsigned long long get_memory_size() const override;
    void load_settings(const ParserGroup& group) override;
    void save_settings(ParserGroup& group) override;
    // Starts an evaluation deferred while hidden, then shows.
    void show() override;
    // The display first, then the view.
    void redraw() override;
    void draw(GuiDc& dc) override;

    OfObject& get_object() const { return *m_object; }
    ImageViewGlWidget& get_gl_widget() const { return *m_gl_widget; }
    GuiToolbar& get_toolbar() const { return *m_toolbar; }
    PlateImageListButton& get_plate_list_button(const int& plate) const { return *m_plate_list_buttons[plate == 1 ? 1 : 0]; }
    const CoreString& get_view_transform() const { return m_view_transform; }
    const bool& is_constructed() const { return m_constructed; }
    const bool& is_showing_squares() const { return m_show_squares; }
    // Guards the pending image and the handles of the display.
    SysThreadLockRecursive& get_image_lock() const { return *m_canvas_lock; }

    // The image on display; null when none.
    ModuleImage* get_image() const { return m_image; }
    // Binds the view to an image's module, or to none.
    void set_image(ModuleImage* image);
    // The image chosen explicitly (no longer from the selection).
    void show_image_object(ModuleImage* image);
    // Back to the image of the global selection ("Use Selection").
    void follow_global_selection();
    const bool& is_following_selection() const { return m_follow_selection; }
    void apply_selection(const CoreVector<OfItem*>& items, const CoreString& group);
    void fill_current_image_list();
    // Appends the bound image's object: it stays selected for this widget.
    void get_sticky_selection(CoreVector<OfItem*>& out) const;
    // A dropped camera or renderer goes to the image's active 3D layer as
    // one undoable command; nothing without one.
    void set_active_camera(OfObject* camera);
    void set_renderer(OfObject* renderer);

    // ---- AOV channels ----------------------------------------------------------------
    // The selected channel group's data (GROUP_INDEX_ALL for "All").
    short selected_group() const;
    // The groups the displayed image holds first (hinted), "All", then the
    // others under "Unused".
    void fill_group_list();
    // One flag per channel-manager group, and a last one: any of them.
    void compute_used_groups(std::vector<bool>& used) const;
    void fill_channel_list(short selected_channel);
    void fill_visual_hint_list(const CoreString& selected_name);
    // The display mode; only colour uses the view transform.
    void set_visual_hint(const unsigned& mode);
    // Which of the image's channels the display shows.
    void update_displayed_channels();

    // Live display off: paused evaluation or an image-history entry shown.
    const bool& is_live_display_off() const { return m_live_display_off; }
    bool is_showing_history_image() const { return m_shown_history_id != 0; }
    const bool& is_auto_evaluation() const { return m_auto_evaluation; }
    const bool& is_showing_progress() const { return m_show_progress; }
    const bool& is_rendering() const { return m_rendering; }
    const bool& is_evaluation_pending() const { return m_evaluation_pending; }
    const bool& is_evaluation_deferred() const { return m_evaluation_deferred; }

    // The level a display at this zoom needs: the first whose resolution
    // is at least twice the zoom.
    static int quality_for_zoom(const double& zoom);
    // The display's zoom changed: a coarser level of the computed image or
    // a request for a finer one.
    void on_zoom_changed(const double& old_zoom, const double& new_zoom);
    // Shows the image as the live image (GUI thread).
    void show_canvas(ImageHandle image, const bool& replace_now);
    void update_scene_counts();
    const ImageHandle& get_canvas() const { return m_canvas; }

    // Evaluation: the module's toolbar switches automatic evaluation and
    // asks for one refresh.
    bool on_auto_evaluation(const bool& enabled);
    void refresh();
    // True (with a warning when report is set) while tools must be refused.
    bool check_tool_allowed(const bool& report) const;
    void start_evaluation();
    void stop_evaluation();
    void restart_evaluation();

    // The image history as this view lists it: its own ids, newest first,
    // under the live entry; the entry on display (0: the live render).
    void show_history_entry(int id);
    bool is_showing_history_entry() const { return m_shown_history_id > 0; }
    void select_latest_entry();
    void show_history_item(const GuiImageHistoryItem& item);
    void add_render_to_history(ImageHandle image);
    // One entry per running render: a further snapshot refreshes it.
    void take_snapshot();
    bool has_limited_region_size() const { return m_limited_region.z > 0.0f && m_limited_region.w > 0.0f; }

    // ---- Saving ----------------------------------------------------------------------------
    // A history entry on display, or the bound image's full level computed.
    bool can_save() const;
    // Asks for a file and writes the image on display; true only when written.
    bool save_displayed_image();
    // The image a save writes: the bound image's full level (the limited
    // region only, when one is set), else the history entry on display.
    ImageHandle get_image_to_save() const;
    // The writer the view calls; tests record the calls through it.
    using SaveFunction = ImageIO::SavingStatus (*)(const CoreString& path, ImageSaveOptions& options,
                                                   const ImageCanvas& canvas, OfApp* app, AppProgressBar* bar,
                                                   const RUzuzVec4<float>* crop);
    static void set_save_function(SaveFunction function);
    // The file dialog the view opens (GuiWidget::save_file unless set).
    using SaveDialogFunction = CoreString (*)(GuiApp& app, const CoreString& folder, const CoreString& title,
                                              const CoreString& filters, int* format);
    static void set_save_dialog_function(SaveDialogFunction function);
    friend class ImageViewSavingTestAccess;

private:
    friend class ImageViewHistoryTestAccess;
    // The bound image's live pixels on display again.
    void show_live_render();

public:

    // The limited region as the view holds it (x, y, width, height).
    const RUzuzVec4<float>& get_limited_region() const { return m_limited_region; }
    const bool& is_limited_region_enabled() const { return m_limited_region_enabled; }
    // A region counts only when width and height are > 0.
    void set_limited_region(const RUzuzVec4<float>& region);
    void set_limited_region_enabled(const bool& enabled, const bool& force);
    void apply_limited_region(const bool& force);

    // The plates: the view's object's filename attribute of plate 0
    // (background) or 1 (foreground), and what the view shows for it.
    void set_plate_filename(unsigned index, const CoreString& path);
    void set_plate(int index, const CoreString& path);
    void set_plate_fit_mode(unsigned index, int mode);
    void set_plate_opacity(int index, double opacity);

    // The overlay as the "H" key switches it.
    void set_overlay(const bool& on);
    // The options window follows the module widget into another window.
    void reparent_options_window(GuiWidget* parent);
    ImageViewOptionsWidget* get_options_window() const { return m_options_window; }
    // The options window tells its view when it goes first.
    void forget_options_window(const ImageViewOptionsWidget* window);
    ImageViewStatusWidget& get_status_widget() const { return *m_status_widget; }

    // What the display draws from.
    const bool& is_stopping() const { return m_stopping; }
    const bool& is_forced_evaluation() const { return m_forced_evaluation; }
    // Automatic evaluation off, no refresh asked for, the live image shown
    // and an evaluation pending.
    bool is_evaluation_waiting() const;
    // Written by render threads.
    double get_geometry_count() const { return m_geometry_count.load(); }
    double get_primitive_count() const { return m_primitive_count.load(); }
    const CoreVector<ModuleSceneItem*>& get_selected_scene_items() const { return m_selected_scene_items; }
    // The shown history entry's label, " : ", then the displayed channel's
    // label (the channel group's when the channel list shows the whole group).
    CoreString get_current_image_label() const;

    // Queries of the module system.
    bool pick_color(const CtxEval& eval, RUzuzVec4<float>& color, const ModuleWidgetQuery& query);
    bool pick_items(const CtxEval& eval, CoreVector<OfItem*>& items, const ModuleWidgetQuery& query);
    bool pick_vertices(const CtxEval& eval, CoreVector<GeometryVertex>& vertices, const ModuleWidgetQuery& query);
    bool raycast(const CtxEval& eval, GeometryIntersection& hit, const ModuleWidgetQuery& query);
    bool screen_to_view(RUzuzVec2<double>& out, const RUzuzVec2<int>& screen) const;
    void display_items();

    // The keys' history and channel-group stepping: the entry at an index
    // clamped to the list, the used group at an index clamped to the used ones.
    void select_history_index(int index);
    void select_group_index(int index);
    int get_history_index() const;
    int get_group_index() const;

    // What the render threads hand the GUI thread: the newest finished
    // level, the newest progress and draw-region start. One per view, under
    // the update lock; at most one timer is posted for it.
    struct DeferredUpdate {
        ImageView* owner = nullptr;
        ImageHandle image;
        int quality = 0;
        int width = 0;
        int height = 0;
        bool has_level = false;
        bool has_progress = false;
        float progress = 0.0f;
        bool has_region_init = false;
        ImageHandle region_canvas;
        ImageHandle region_previous;
        bool clear_snapshot = false;
        bool posted = false;
        // Arrival order of the level and of the region start.
        unsigned order = 0;
        unsigned level_order = 0;
        unsigned init_order = 0;
    };

private:
    friend class ImageViewTestAccess;
    friend class ImageViewDrawingTestAccess;
    friend class ImageViewSelectionTestAccess;

    void on_plate_images_cleared(PlateImageManager& manager, const CoreString& event, void* data);
    // "Use Default", then the configuration's display views; the last one
    // named selected_name is selected.
    void fill_view_transform_list(const CoreString& selected_name);
    void select_view_transform_after_load(const CoreString& name, const bool& named);
    void make_toolbar();
    void make_number_field(GuiNumberField& field, const double& slider_min, const double& slider_max,
                           const double& range_min, const double& range_max, const double& value);
    void connect_events();
    void fill_history_list();

    // The image module's callbacks (client: the view), called on any thread.
    friend struct ImageViewCallbacks;
    void install_region_callbacks();
    void remove_region_callbacks();
    // Posts the record's timer unless it is posted (update lock held).
    void post_deferred_update();
    // The GUI-thread halves of the callbacks.
    void apply_level(const int& level, const ImageHandle& image, const int& width, const int& height);
    void apply_region_init(const ImageHandle& canvas, const ImageHandle& previous);
    void on_image_attribute_change(OfObject& image_object, const CoreString& event, void* data);
    void on_pixel_aspect_ratio_change(EventObject& image, const CoreString& event, void* data);
    void set_progress_value(const float& value);
    void set_status_ready(const bool& ready);
    void set_result_buttons(const bool& enabled);
    // The history entry shown, else the live canvas (a held handle).
    ImageHandle get_displayed_image() const;
    void on_image_rename(OfObject& object, const CoreString& event, void* data);
    // The manager tells of a removal before it removes: the group list is
    // rebuilt by a 0 ms timer, from the position and group held here.
    static void group_removal_timer(void* view);
    void apply_group_removal();
    int m_removal_position = 0;
    short m_removal_current = 0;
    short m_removal_index = 0;
    uint32_t m_removal_type = 0;

    // Timer routines of the GUI thread (data: the view, the record).
    static void finish_render_timer(void* view);
    static void apply_deferred_update_timer(void* record);
    void finish_render();
    void apply_deferred_update(DeferredUpdate& record);

    // Event handlers.
    void on_toolbar_resized(GuiToolbar& toolbar, const CoreString& event, void* data);
    void on_object_destroy(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_remove_all_objects(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_item_flags(OfObjectFactory& factory, const EventInfo& info, void* data);
    void on_save_clicked(GuiPushButton& button, const CoreString& event, void* data);
    void on_show_squares_clicked(GuiCheckButton& button, const CoreString& event, void* data);
    void on_show_progress_clicked(GuiCheckButton& button, const CoreString& event, void* data);
    void set_show_progress(const bool& show);
    void on_overlay_clicked(GuiCheckButton& button, const CoreString& event, void* data);
    void on_limited_region_clicked(GuiCheckButton& button, const CoreString& event, void* data);
    void on_view_transform_selected(GuiListButton& list, const CoreString& event, void* data);
    void on_lut_list_changed(EventObject& sender, const CoreString& event, void* data);
    void on_display_color_space_changed(EventObject& sender, const CoreString& event, void* data);
    void on_reset_exposure(GuiPushButton& button, const CoreString& event, void* data);
    void on_exposure_changed(GuiNumberField& field, const CoreString& event, void* data);
    void on_reset_gamma(GuiPushButton& button, const CoreString& event, void* data);
    void on_gamma_changed(GuiNumberField& field, const CoreString& event, void* data);
    void on_min_quality_selected(GuiListButton& list, const CoreString& event, void* data);
    void on_snapshot_clicked(GuiPushButton& button, const CoreString& event, void* data);
    void on_history_selected(GuiListButton& list, const CoreString& event, void* data);
    void on_history_event(GuiImageHistory& history, const EventInfo& info, void* data);
    void on_remove_history_image_clicked(GuiPushButton& button, const CoreString& event, void* data);
    void on_clear_history_clicked(GuiPushButton& button, const CoreString& event, void* data);
    void on_group_list_shown(GuiListButton& list, const CoreString& event, void* data);
    void on_group_selected(GuiListButton& list, const CoreString& event, void* data);
    void on_channel_list_shown(GuiListButton& list, const CoreString& event, void* data);
    void on_channel_selected(GuiListButton& list, const CoreString& event, void* data);
    void on_channel_manager_change(OfChannelManager& manager, const CoreString& event, void* data);
    void on_visual_hint_selected(GuiListButton& list, const CoreString& event, void* data);
    void on_options_clicked(GuiCheckButton& button, const CoreString& event, void* data);
    void on_options_window_hidden(GuiWidget& window, const CoreString& event, void* data);
    void on_current_image_list_shown(GuiListButton& list, const CoreString& event, void* data);
    void on_current_image_selected(GuiListButton& list, const CoreString& event, void* data);
    void on_sampling_quality_changing(GuiNumberField& field, const CoreString& event, void* data);
    void on_sampling_quality_changed(GuiNumberField& field, const CoreString& event, void* data);
    void on_evaluation_interrupted(EventObject& app, const CoreString& event, void* data);
    void on_compute_all_qualities_changed(EventObject& app, const CoreString& event, void* data);
    static void on_display_channel_action(GuiWidget& widget, const GuiAction& action, void* view);

    GuiToolbar* m_toolbar = nullptr;
    ImageViewGlWidget* m_gl_widget = nullptr;
    int m_use_specified_image = 0;
    GuiListButton* m_current_image_list = nullptr;
    bool m_follow_selection = true;
    ImageViewStatusWidget* m_status_widget = nullptr;
    GuiProgressBar* m_progress_bar = nullptr;
    GuiCheckButton* m_show_squares_button = nullptr;
    GuiCheckButton* m_show_progress_button = nullptr;
    GuiPushButton* m_save_button = nullptr;
    GuiPushButton* m_clear_history_button = nullptr;
    GuiPushButton* m_remove_history_button = nullptr;
    GuiCheckButton* m_overlay_button = nullptr;
    GuiCheckButton* m_limited_region_button = nullptr;
    GuiListButton* m_view_transform_list = nullptr;
    GuiListButton* m_visual_hint_list = nullptr;
    GuiListButton* m_min_quality_list = nullptr;
    GuiListButton* m_channel_group_list = nullptr;
    GuiListButton* m_channel_list = nullptr;
    GuiListButton* m_history_list = nullptr;
    GuiPushButton* m_reset_exposure_button = nullptr;
    GuiNumberField* m_exposure_field = nullptr;
    GuiPushButton* m_reset_gamma_button = nullptr;
    GuiNumberField* m_gamma_field = nullptr;
    GuiCheckButton* m_options_button = nullptr;
    GuiNumberField* m_sampling_quality_field = nullptr;
    GuiPushButton* m_snapshot_button = nullptr;
    GuiGlHudOptions* m_overlay_options = nullptr;
    OfObject* m_object;
    ImageViewOptionsWidget* m_options_window = nullptr;
    PlateImageListButton* m_plate_list_buttons[2] = {nullptr, nullptr};
    int m_used_group_count = 0;
    CoreString m_view_transform;
    bool m_show_squares = true;
    bool m_constructed = false;
    bool m_limited_region_enabled = false;
    RUzuzVec4<float> m_limited_region{0.0f, 0.0f, 0.0f, 0.0f};
    int m_min_quality = 0;
    ModuleImage* m_image = nullptr;
    int m_image_width = 0;
    int m_image_height = 0;
    ImageHandle m_canvas;
    std::unique_ptr<SysThreadLockRecursive> m_canvas_lock;
    CoreVector<int> m_history_ids;
    int m_shown_history_id = 0;
    int m_snapshot_id = 0;
    bool m_live_display_off = false;
    bool m_history_list_dirty = true;
    bool m_rendering = false;
    bool m_stopping = false;
    short m_channel_group = 0;
    std::unique_ptr<SysThreadLock> m_update_lock;
    bool m_show_progress = true;
    bool m_updates_pending = false;
    bool m_auto_evaluation = true;
    bool m_forced_evaluation = false;
    bool m_region_callbacks_on = false;
    bool m_scene_stats_dirty = true;
    std::atomic<double> m_geometry_count{0.0};
    std::atomic<double> m_primitive_count{0.0};
    CoreString m_save_folder;
    int m_save_format = -1;
    std::unique_ptr<DeferredUpdate> m_pending_update;
    CoreVector<ModuleSceneItem*> m_selected_scene_items;
    bool m_evaluation_deferred = false;
    bool m_evaluation_pending = false;
    friend class ImageViewInputTestAccess;
};
