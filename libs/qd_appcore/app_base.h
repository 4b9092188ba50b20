/*
 * Declares the abstract interface through which the rest of the program reaches settings, tasks,
 * progress reporting and logging without knowing which kind of application is running. Preference
 * values sit in private members: the setters with a body here only store, while those declared
 * without one are where change events come in, so a listener hears an event name and reads the new
 * value back through the getter. Progress bars are created, retired by a flush and then read by
 * index, which ties an index to the state the last flush left. Directive handlers are registered
 * by name for the derived class that implements execute_directives. Path resolution depends on the
 * lookup folders a derived class supplies.
 */
#pragma once
// The root of the application object. Exactly one lives in a process; the
// framework's, the host's and the GUI's application classes derive from it
// in one chain. It owns the process-wide thread manager and the
// application's task manager, the progress bars, the mirrored preferences
// (each setter with an event raises it on every call), the directive table,
// the component factory and the idle watch, and it declares the hooks of the
// event loop, timers, evaluators, search paths and dialogs that the host's
// application object implements. Nine hooks are pure.
//
// Preferences and hooks are read by any thread and changed on the
// application thread.

#include <cstdint>

#include "qd_appcore/app_dialog.h"
#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"

// Only pointers and references to these classes appear below, so declarations are enough here.
// Code that calls a member of one of them must include that class's own header.
class AppBasePrivate;
class AppEvaluator;
class AppProgressBar;
class ComponentFactory;
class OfItem;
class ParserEntry;
class SysThreadId;
class SysThreadManager;
class SysThreadTask;
class SysThreadTaskManager;
class SysWatch;

// A plain function pointer, so a handler cannot carry state of its own: a lambda without captures
// converts to it, one with captures does not. It receives the same entry and item pair that
// add_directive takes.
typedef void (*AppDirectiveCallback)(ParserEntry* entry, OfItem* item);

class AppBase : public EventObject {
public:
    // The application's kind, stored through the protected set_type. The console message box bases
    // its behaviour on it.
    enum Type : int32_t { TYPE_PROCESS = 0, TYPE_INTERACTIVE = 1, TYPE_GUI = 2 };
    // The values climb from full interactivity (0) to full speed (3), so comparing two modes with
    // < ranks them. A new mode has to keep that order.
    enum AccelerationMode : int32_t {
        ACCELERATION_MODE_FULL_INTERACTIVITY = 0,
        ACCELERATION_MODE_FAVOR_INTERACTIVITY_OVER_SPEED = 1,
        ACCELERATION_MODE_FAVOR_SPEED_OVER_INTERACTIVITY = 2,
        ACCELERATION_MODE_FULL_SPEED = 3
    };
    enum DisplacementStorageMode : int32_t {
        DISPLACEMENT_STORAGE_MODE_FAVOR_MEMORY = 0,
        DISPLACEMENT_STORAGE_MODE_FAVOR_SPEED = 1
    };
    // These are categories and not rates: EVAL_FPS_COMPOSITING is 3 because it is the fourth
    // entry, not because it means three frames per second.
    enum EvalFps : int32_t {
        EVAL_FPS_LAYOUT_VIEW = 0,
        EVAL_FPS_RENDERING = 1,
        EVAL_FPS_SHADING = 2,
        EVAL_FPS_COMPOSITING = 3,
        EVAL_FPS_DEFAULT = 4
    };
    // EVALUATOR_ADD_MODE_COUNT is the number of modes and not a mode to pass. A mode added before
    // it takes the value 2 and the count becomes 3.
    enum EvaluatorAddMode : int32_t {
        EVALUATOR_ADD_MODE_HEAD = 0,
        EVALUATOR_ADD_MODE_TAIL = 1,
        EVALUATOR_ADD_MODE_COUNT = 2
    };
    enum CurveSizeMode : int32_t { CURVE_SIZE_MODE_SMALL = 0, CURVE_SIZE_MODE_MEDIUM = 1, CURVE_SIZE_MODE_LARGE = 2 };
    enum FileBrowserMode : int32_t { FILE_BROWSER_MODE_NATIVE = 0, FILE_BROWSER_MODE_ORVANTA = 1 };
    enum ObjectUicolorMode : int32_t { OBJECT_UICOLOR_MODE_TAG = 0, OBJECT_UICOLOR_MODE_CLASS = 1 };
    enum InputDeviceMode : int32_t {
        INPUT_DEVICE_MODE_AUTODETECT = 0,
        INPUT_DEVICE_MODE_FORCE_MOUSE = 1,
        INPUT_DEVICE_MODE_FORCE_TABLET = 2
    };
    // A preference stores its direction as a plain int and not as this type;
    // get_motion_blur_direction_mode_value and get_motion_blur_direction_mode_from_value translate
    // between the two.
    enum MotionBlurDirectionMode : int32_t {
        MOTION_BLUR_DIRECTION_MODE_BACKWARD = 0,
        MOTION_BLUR_DIRECTION_MODE_CENTERED = 1,
        MOTION_BLUR_DIRECTION_MODE_FORWARD = 2,
        MOTION_BLUR_DIRECTION_MODE_UNKNOWN = 3
    };
    // VERIFIABLE_STATE_COUNT sizes m_verification_callbacks, so a new state must go before it to
    // get a slot. With the count at 1, the one valid index is 0.
    enum VerifiableState : int32_t { VERIFIABLE_STATE_ARCHIVE_CACHE = 0, VERIFIABLE_STATE_COUNT = 1 };
    // Another plain function pointer with no user data argument, so a callback that needs context
    // must find it by itself.
    typedef bool (*VerificationCallback)(bool);

    // The names of the events the application raises: the idle watch, the
    // progress bars and the preference setters.
    static const char* const s_event_idle;                                  // "EVT_ID_APPLICATION_IDLE"
    static const char* const s_event_progress_bars_changed;                 // "EVT_ID_APPLICATION_PROGRESS_BARS_CHANGED"
    static const char* const s_event_aov_file_path_changed;                 // "EVT_ID_APPLICATION_AOV_FILE_PATH_CHANGED"
    static const char* const s_event_aov_file_use_changed;                  // "EVT_ID_APPLICATION_AOV_FILE_USE_CHANGED"
    static const char* const s_event_cdl_file_path_changed;                 // "EVT_ID_APPLICATION_CDL_FILE_PATH_CHANGED"
    static const char* const s_event_color_space_by_ext_file_path_changed;  // "EVT_ID_APPLICATION_COLOR_SPACE_BY_EXT_FILE_PATH_CHANGED"
    static const char* const s_event_color_space_file_path_changed;         // "EVT_ID_APPLICATION_COLOR_SPACE_FILE_PATH_CHANGED"
    static const char* const s_event_color_space_file_use_changed;          // "EVT_ID_APPLICATION_COLOR_SPACE_FILE_USE_CHANGED"
    static const char* const s_event_color_space_name_changed;              // "EVT_ID_APPLICATION_COLOR_SPACE_NAME_CHANGED"
    // This string and the one for the gizmo size end in _CHANGE, while the other change events end
    // in _CHANGED. Listeners should use the constants, since a name typed from habit would not
    // match.
    static const char* const s_event_curve_size_mode_change;                // "EVT_ID_APPLICATION_CURVE_SIZE_MODE_CHANGE"
    static const char* const s_event_displacement_storage_mode_changed;     // "EVT_ID_APPLICATION_DISPLACEMENT_STORAGE_MODE_CHANGED"
    static const char* const s_event_gizmo_size_change;                     // "EVT_ID_APPLICATION_GIZMO_SIZE_CHANGE"
    // One name serves the sample count, the direction and the length, so the name alone does not
    // tell a listener which of them changed; it has to read all three again.
    static const char* const s_event_motion_blur_changed;                   // "EVT_ID_APPLICATION_MOTION_BLUR_CHANGED"
    static const char* const s_event_openvdb_changed;                       // "EVT_ID_APPLICATION_OPENVDB_CHANGED"
    static const char* const s_event_res_preset_file_path_changed;          // "EVT_ID_APPLICATION_RES_PRESET_FILE_PATH_CHANGED"
    static const char* const s_event_res_preset_file_use_changed;           // "EVT_ID_APPLICATION_RES_PRESET_FILE_USE_CHANGED"
    static const char* const s_event_texture_cache_changed;                 // "EVT_ID_APPLICATION_TEXTURE_CACHE_CHANGED"
    static const char* const s_event_timeline_kf_display_changed;           // "EVT_ID_APPLICATION_TIMELINE_KF_DISPLAY_CHANGED"
    // From here on the names have no APPLICATION part, so a filter on the prefix
    // EVT_ID_APPLICATION_ would miss these three events.
    static const char* const s_event_geometry_subdivision_mode_changed;     // "EVT_ID_GEOMETRY_SUBDIVISION_MODE_CHANGED"
    static const char* const s_event_geometry_visibility_mode_changed;      // "EVT_ID_GEOMETRY_VISIBILITY_MODE_CHANGED"
    static const char* const s_event_projection_master_eye_changed;         // "EVT_ID_PROJECTION_MASTER_EYE_CHANGED"

    // While this constructor runs, virtual calls resolve to AppBase and not to the derived class.
    // The pure hooks must therefore not be called from here, nor from the destructor, and an
    // override takes effect only once its own class is under construction.
    AppBase();
    // A copy would hold the same m_component_factory, m_idle_watch and m_private pointers as the
    // original. Derived classes lose their implicit copy operations through this as well.
    AppBase(const AppBase&) = delete;
    AppBase& operator=(const AppBase&) = delete;
    ~AppBase() override;

    CORE_DECLARE_CLASS(AppBase, EventObject)
    unsigned long long get_memory_size() const override;

    // ---- Hooks ---------------------------------------------------------
    virtual void set_thread_count(const unsigned int& count);
    // The type of the second argument picks the overload. EVALUATOR_ADD_MODE_TAIL selects the mode
    // version, but a literal 1 does not convert to an enum, so it becomes the priority 1.0. A
    // derived class that overrides just one of the two hides the other unless it adds a using
    // declaration.
    virtual void add_evaluator(AppEvaluator& evaluator, const double& priority, const EvalFps& fps);
    virtual void add_evaluator(AppEvaluator& evaluator, const EvaluatorAddMode& mode, const EvalFps& fps);
    virtual void remove_evaluator(AppEvaluator& evaluator);
    // This and the next two queries answer false by default, so an application without an
    // evaluation loop need not override them and long-running code that polls them simply carries
    // on.
    virtual bool must_stop_evaluation() const { return false; }
    virtual bool is_evaluation_interrupted() const { return false; }
    virtual bool is_evaluating() const { return false; }
    // The three evaluation values have no neutral default, so a concrete application must provide
    // each of them, even if it never evaluates anything.
    virtual double get_evaluation_frame() const = 0;
    virtual double get_evaluation_time() const = 0;
    virtual double get_evaluation_quality() const = 0;
    virtual void stop_evaluation(const bool& wait);
    virtual void clear_evaluation() {}
    // The callback and its data travel as a raw pair. Whatever data points to must stay alive for
    // as long as the callback can still run.
    virtual void awake(void (*callback)(void*), void* data);
    virtual CoreString get_temp_folder() const;
    virtual bool request_temp_sub_folder(const CoreString& name, CoreString& folder) = 0;
    // The ordered folders in which data files are looked up.
    virtual const CoreVector<CoreString>& get_lookup_paths() const = 0;
    // get_lookup_paths hands out a reference, so an implementation must keep the vector in storage
    // that outlives the call, and a caller looping over that reference must not replace the paths
    // from inside the loop.
    virtual void set_lookup_paths(const CoreVector<CoreString>& paths) = 0;
    virtual void save_config() {}
    virtual CoreString get_name() const;
    // The value returned by get_texture_cache is a private member, so an override cannot change it
    // directly and has to go through this base version to keep the two in step.
    virtual void set_texture_cache(const double& size);
    virtual void add_to_event_loop(void (*callback)(void*), void* data);
    // Nothing is returned on adding, so the callback and data pair is the only handle for removal.
    // Pass exactly the same two pointers that were given to add_to_event_loop.
    virtual void remove_from_event_loop(void (*callback)(void*), void* data);
    virtual void add_timer(const unsigned int& milliseconds, void (*callback)(void*), void* data, const bool& flag);
    virtual void repeat_timer(const unsigned int& milliseconds, void (*callback)(void*), void* data);
    // The interval is not part of the key. If the same callback and data were added once with 100
    // and once with 500 milliseconds, this call has no way to say which of the two is meant.
    virtual void remove_timer(void (*callback)(void*), void* data);
    // Returned by value, so the result does not follow later changes. An index found in it is
    // meaningful for the index overloads below only until the list is next changed.
    virtual CoreArray<CoreString> get_favorites_folders() const;
    virtual bool add_favorites_folders(const CoreString& folder);
    // A literal 0 selects this overload, because a conversion between integers is preferred to
    // building a CoreString. As with add_evaluator, overriding one overload in a derived class
    // hides the other.
    virtual bool remove_favorites_folders(const unsigned int& index);
    virtual bool remove_favorites_folders(const CoreString& folder);
    virtual bool rename_favorites_folders(const unsigned int& index, const CoreString& name);
    virtual bool rename_favorites_folders(const CoreString& folder, const CoreString& name);
    virtual void set_default_view_transform(CoreBasicString name);
    // Returns a reference, so an override must return a string that lives on after the call, such
    // as a member, and never a local one.
    virtual const CoreString& get_default_view_transform() const;
    virtual void set_default_display_color_space(const CoreString& name);
    virtual const CoreString& get_default_display_color_space_name() const;
    virtual void set_color_picker_color_space(const CoreString& name);
    virtual const CoreString& get_color_picker_color_space_name(bool) const;
    virtual bool get_use_in_place_parenting() const = 0;
    virtual void set_use_in_place_parenting(const bool& value) = 0;
    // The console message box: batch processes take the default at once,
    // interactive consoles read the answer from standard input.
    virtual AppDialog message_box(const CoreString& message, const CoreString& title, const AppDialog& default_answer,
                                  const int& style, int* geometry = nullptr,
                                  const CoreVector<CoreString>& list = CoreVector<CoreString>()) const;
    // The pointers carry no ownership information in their type. Whoever holds them until
    // execute_directives runs needs both objects to be alive at that point.
    virtual void add_directive(ParserEntry* entry, OfItem* item);
    virtual void execute_directives() = 0;
    virtual void check_for_events() {}
    // The default returns at once. A loop that relies on this call to pause will spin on an
    // application that does not override it.
    virtual void wait_for_events() {}
    virtual void enable() {}
    // The defaults of enable and disable change nothing, and is_enabled answers true. A class that
    // supports disabling must override all three together; otherwise is_disabled still gives false
    // after disable().
    virtual void disable() {}
    virtual bool is_enabled() const { return true; }
    // Attributes flagged experimental stay hidden while this is false.
    virtual bool is_experimental_features_enabled() const { return false; }

    // ---- Identity --------------------------------------------------------
    // True once any application base has been built in this process.
    static bool exists();
    const Type& get_type() const;
    static const char* get_type_name(const Type& type);
    CoreString get_version() const;
    CoreString get_version_name() const;
    unsigned int get_version_number() const;
    void* get_app_base_impl() const;
    // Derived from the virtual is_enabled, so overriding that one keeps both answers consistent.
    bool is_disabled() const { return !is_enabled(); }

    // ---- Threads and tasks ------------------------------------------------
    SysThreadManager& get_thread_manager() const;
    // A pointer, where get_thread_manager returns a reference, so the type allows for there being
    // no task manager.
    SysThreadTaskManager* get_task_manager() const;
    unsigned int get_thread_count() const;
    const unsigned int& get_max_thread_count() const;
    void run_thread_task(SysThreadTask& task, const bool& auto_delete, const bool& preemptible);
    const SysThreadId* get_thread_id() const;
    // Worker code can test this before it touches a preference setter, since preferences are to be
    // changed on the application thread only.
    bool is_app_thread() const;

    // ---- Time ----------------------------------------------------------
    // Milliseconds since the application was built.
    uint32_t get_runtime() const;
    SysWatch& get_application_idle_watch();
    // Not const, like get_application_idle_watch, so it cannot be called through a const AppBase.
    // A uint32_t ends at 4294967295, which for the milliseconds of get_runtime is about 49.7 days.
    // Take differences in uint32_t: from 4294967000 to 200 gives 496, while a signed 64-bit
    // subtraction would give a large negative number.
    uint32_t get_application_idle_time();

    // ---- Paths -----------------------------------------------------------
    CoreString get_launching_directory() const;
    // The first lookup folder that holds the relative path; an absolute path
    // is taken as it is. Empty when nothing exists.
    CoreString resolve_path(const CoreString& path) const;
    // The resolved paths in input order, without the failures; the failures
    // are logged (level 2) when report is true.
    CoreVector<CoreString> resolve_paths(const CoreBasicArray<CoreString>& paths, bool report) const;

    // ---- Components, directives, verification ------------------------------
    ComponentFactory& get_component_factory();
    // The first registration of a name wins; a second one is warned about.
    void register_directive(const CoreString& name, AppDirectiveCallback callback);
    // There is one slot per state, so two callbacks for the same state cannot both be kept. The
    // state is an index into m_verification_callbacks and must be below VERIFIABLE_STATE_COUNT.
    void register_verification_callback_for_state(const VerifiableState& state, VerificationCallback callback);
    bool verify_state(const VerifiableState& state, const bool& flag) const;

    // ---- Logging ---------------------------------------------------------
    static void log_error(const CoreString& text);
    // The logging calls are static, so code that has no application object at hand can use them
    // too.
    static void log_warning(const CoreString& text);
    static void log_info(const CoreString& text);

    // ---- Progress bars -----------------------------------------------------
    // The caller never deletes the bar: it calls destroy() when done.
    AppProgressBar* create_progress_bar(const CoreString& text, const bool& keep_in_history, const bool& abortable);
    // Retires destroyed bars, caches the live values and raises
    // "EVT_ID_APPLICATION_PROGRESS_BARS_CHANGED" when anything changed. A
    // listener must not create, flush or clear bars from its handler.
    void flush_progress_bars();
    void clear_progress_bars_history();
    // Live bars are numbered from 0 to this count minus 1. Finish a loop over them before the next
    // flush_progress_bars, because a flush can retire bars, after which an old index may name
    // another bar or none.
    const unsigned int& get_progress_bars_count() const;
    const float& get_progress_bar_value(const unsigned int& index) const;
    const float& get_progress_bars_average() const;
    const CoreString& get_progress_bar_text(const unsigned int& index) const;
    bool is_progress_bar_abortable(const unsigned int& index) const;
    bool is_progress_bar_aborted(const unsigned int& index) const;
    // The index follows the same numbering as the getters above, so pick it and use it between the
    // same two flushes.
    bool abort_progress_bar(const unsigned int& index);
    // Retired bars have a numbering of their own: index 0 here is unrelated to index 0 of the live
    // bars.
    const unsigned int& get_old_progress_bars_count() const;
    // Entry 0 is the oldest retired bar still kept.
    const CoreString& get_old_progress_bar_text(const unsigned int& index) const;
    // Uses the same index as get_old_progress_bar_text. Since entry 0 is the oldest one kept,
    // dropping the oldest moves the others down: the bar at 2 is then found at 1. Read the text
    // and duration of one bar without a flush in between.
    const uint32_t& get_old_progress_bar_duration(const unsigned int& index) const;

    // ---- Preferences -----------------------------------------------------
    const AccelerationMode& get_acceleration_mode() const { return m_acceleration_mode; }
    // Stores the value and raises nothing, as do the other setters with a body in this class. A
    // view that shows such a value must read it again by itself.
    void set_acceleration_mode(const AccelerationMode& mode) { m_acceleration_mode = mode; }
    const DisplacementStorageMode& get_displacement_storage_mode() const { return m_displacement_storage_mode; }
    void set_displacement_storage_mode(const DisplacementStorageMode& mode);
    const unsigned int& get_motion_blur_sample_count() const { return m_motion_blur_sample_count; }
    void set_motion_blur_sample_count(const unsigned int& count);
    const int& get_motion_blur_direction() const { return m_motion_blur_direction; }
    // Takes the integer form of the direction. Do not assume that it equals the number of a
    // MotionBlurDirectionMode enumerator; convert with the static helpers further down.
    void set_motion_blur_direction(const int& direction);
    const double& get_motion_blur_length() const { return m_motion_blur_length; }
    void set_motion_blur_length(const double& length);
    const bool& get_openVDB_delayed_load() const { return m_openvdb_delayed_load; }
    void set_openVDB_delayed_load(const bool& value);
    const bool& get_openVDB_use_file_size_max() const { return m_openvdb_use_file_size_max; }
    // Stores whether the value equals 1.
    void set_openVDB_use_file_max_size(const unsigned int& value);
    const unsigned int& get_openVDB_file_max_size() const { return m_openvdb_file_max_size; }
    void set_openVDB_file_max_size(const unsigned int& size);
    const unsigned int& get_application_geometry_subdivision_mode() const { return m_application_geometry_subdivision_mode; }
    // The application value is stored silently and leaves the project value untouched. The two are
    // separate members, and no getter here combines them, so the reader has to choose which one
    // applies.
    void set_application_geometry_subdivision_mode(const unsigned int& mode) { m_application_geometry_subdivision_mode = mode; }
    const unsigned int& get_project_geometry_subdivision_mode() const { return m_project_geometry_subdivision_mode; }
    void set_project_geometry_subdivision_mode(const unsigned int& mode);
    const unsigned int& get_application_geometry_visibility_mode() const { return m_application_geometry_visibility_mode; }
    void set_application_geometry_visibility_mode(const unsigned int& mode) { m_application_geometry_visibility_mode = mode; }
    const unsigned int& get_project_geometry_visibility_mode() const { return m_project_geometry_visibility_mode; }
    void set_project_geometry_visibility_mode(const unsigned int& mode);
    const int& get_default_virtual_key_interpolation_type() const { return m_default_virtual_key_interpolation_type; }
    void set_default_virtual_key_interpolation_type(const int& type) { m_default_virtual_key_interpolation_type = type; }
    const int& get_default_key_interpolation_type() const { return m_default_key_interpolation_type; }
    void set_default_key_interpolation_type(const int& type) { m_default_key_interpolation_type = type; }
    const bool& get_timeline_keyframes_display() const { return m_timeline_keyframes_display; }
    void set_timeline_keyframes_display(const bool& value);
    const int& get_curve_size_mode() const { return m_curve_size_mode; }
    // The mode is held as an int, while get_curve_size_mode_name takes a CurveSizeMode. An int
    // does not convert to an enum implicitly, so a caller needs a cast. The file browser and
    // object colour modes work the same way.
    void set_curve_size_mode(const int& mode);
    const int& get_file_browser_mode() const { return m_file_browser_mode; }
    void set_file_browser_mode(const int& mode) { m_file_browser_mode = mode; }
    // This getter is not const, so it needs a non-const application object; the two projection
    // master eye getters share this.
    const InputDeviceMode& get_input_device_mode() { return m_input_device_mode; }
    void set_input_device_mode(const InputDeviceMode& mode) { m_input_device_mode = mode; }
    const int& get_objects_uicolor_mode() const { return m_objects_uicolor_mode; }
    void set_objects_uicolor_mode(const int& mode) { m_objects_uicolor_mode = mode; }
    const double& get_gizmo_size() const { return m_gizmo_size; }
    void set_gizmo_size(const double& size);
    // The matching setter is the virtual set_texture_cache among the hooks.
    const double& get_texture_cache() const { return m_texture_cache; }
    int get_OIIO_statistics_log_level() const { return m_oiio_statistics_log_level; }
    // Only records the level. Nothing is passed to the library here, so the code that sets up the
    // library has to read the level from the getter.
    void set_OIIO_statistics_log_level(int level) { m_oiio_statistics_log_level = level; }
    const bool& get_use_ocio_config_file() const { return m_use_ocio_config_file; }
    void set_use_ocio_config_file(const bool& value);
    // The reference follows the member, so after set_ocio_config_file it shows the new path. Copy
    // the string first if the old path is needed for a comparison.
    const CoreString& get_ocio_config_file() const { return m_ocio_config_file; }
    void set_ocio_config_file(const CoreString& path);
    const CoreString& get_cdl_library_file() const { return m_cdl_library_file; }
    void set_cdl_library_file(const CoreString& path);
    const CoreString& get_color_space_mapping_config_file() const { return m_color_space_mapping_config_file; }
    void set_color_space_mapping_config_file(const CoreString& path);
    const bool& get_auto_detect_color_space() const { return m_auto_detect_color_space; }
    void set_auto_detect_color_space(const bool& value) { m_auto_detect_color_space = value; }
    const CoreString& get_scene_color_space_name() const { return m_scene_color_space; }
    void set_scene_color_space(const CoreString& name);
    const bool& get_use_resolution_preset_config_file() const { return m_use_resolution_preset_config_file; }
    void set_use_resolution_preset_config_file(const bool& value);
    const CoreString& get_resolution_preset_config_file() const { return m_resolution_preset_config_file; }
    void set_resolution_preset_config_file(const CoreString& path);
    const bool& get_use_aov_config_file() const { return m_use_aov_config_file; }
    // The flag and the path are set by separate calls with separate events. When both change, a
    // listener to the first event may still see the old value of the other.
    void set_use_aov_config_file(const bool& value);
    const CoreString& get_aov_config_file() const { return m_aov_config_file; }
    void set_aov_config_file(const CoreString& path);
    const int& get_combine_pivot_location() const { return m_combine_pivot_location; }
    void set_combine_pivot_location(const int& location) { m_combine_pivot_location = location; }
    const int& get_image_output_file_type() const { return m_image_output_file_type; }
    void set_image_output_file_type(const int& type) { m_image_output_file_type = type; }
    const int& get_openexr_compression_method() const { return m_openexr_compression_method; }
    void set_openexr_compression_method(const int& method) { m_openexr_compression_method = method; }
    const double& get_openexr_compression_error() const { return m_openexr_compression_error; }
    // The value is stored as given, with no range check. This holds for the other output settings
    // in this group as well, so the writer that uses them has to cope with values it does not
    // support.
    void set_openexr_compression_error(const double& error) { m_openexr_compression_error = error; }
    // Despite the verb, this only reads the flag. The same goes for output_aovs_in_all_format,
    // split_aovs_in_separate_files and disable_rgba_in_output; the set_ functions make the change.
    const bool& enable_output_file_buffering() const { return m_enable_output_file_buffering; }
    void set_enable_output_file_buffering(const bool& value) { m_enable_output_file_buffering = value; }
    const int& get_deep_output_channels() const { return m_deep_output_channels; }
    void set_deep_output_channels(const int& value) { m_deep_output_channels = value; }
    const bool& get_deep_output_raw_samples() const { return m_deep_output_raw_samples; }
    void set_deep_output_raw_samples(const bool& value) { m_deep_output_raw_samples = value; }
    const int& get_deep_output_file_type() const { return m_deep_output_file_type; }
    void set_deep_output_file_type(const int& value) { m_deep_output_file_type = value; }
    const int& get_deep_output_data_precision() const { return m_deep_output_data_precision; }
    void set_deep_output_data_precision(const int& value) { m_deep_output_data_precision = value; }
    const int& get_deep_output_max_sample_count() const { return m_deep_output_max_sample_count; }
    void set_deep_output_max_sample_count(const int& value) { m_deep_output_max_sample_count = value; }
    const bool& output_aovs_in_all_format() const { return m_output_aovs_in_all_format; }
    void set_output_aovs_in_all_format(const bool& value) { m_output_aovs_in_all_format = value; }
    const bool& split_aovs_in_separate_files() const { return m_split_aovs_in_separate_files; }
    void set_split_aovs_in_separate_files(const bool& value) { m_split_aovs_in_separate_files = value; }
    const bool& disable_rgba_in_output() const { return m_disable_rgba_in_output; }
    void set_disable_rgba_in_output(const bool& value) { m_disable_rgba_in_output = value; }
    bool get_use_color_space_mapping_on_save() const { return m_use_color_space_mapping_on_save; }
    void set_use_color_space_mapping_on_save(const bool& value) { m_use_color_space_mapping_on_save = value; }
    const unsigned int& get_application_projection_master_eye() { return m_application_projection_master_eye; }
    void set_application_projection_master_eye(const unsigned int& eye) { m_application_projection_master_eye = eye; }
    const unsigned int& get_project_projection_master_eye() { return m_project_projection_master_eye; }
    // Unlike the application's eye, which is stored inline without an event, the project's eye has
    // its own event name, s_event_projection_master_eye_changed.
    void set_project_projection_master_eye(const unsigned int& eye);

    // Names and labels of the preference values; a value outside a table
    // gives its last row.
    static const char* get_acceleration_mode(const AccelerationMode& mode);
    static const char* get_acceleration_mode_human(const AccelerationMode& mode);
    static const char* get_displacement_storage_mode(const DisplacementStorageMode& mode);
    static const char* get_displacement_storage_mode_human(const DisplacementStorageMode& mode);
    static const char* get_eval_fps(const EvalFps& fps);
    // The parameter is a non-const reference, so it needs a variable: an enumerator such as
    // EVALUATOR_ADD_MODE_HEAD cannot be passed directly.
    static const char* get_evaluator_add_mode(EvaluatorAddMode& mode);
    static const char* get_curve_size_mode_name(const CurveSizeMode& mode);
    static const char* get_file_browser_mode_name(const FileBrowserMode& mode);
    static const char* get_object_uicolor_mode_name(const ObjectUicolorMode& mode);
    static const char* get_input_device_mode_name(const InputDeviceMode& mode);
    static const char* get_motion_blur_direction_mode_name(const MotionBlurDirectionMode& mode);
    static MotionBlurDirectionMode get_motion_blur_direction_mode_by_name(const CoreString& name);
    static int get_motion_blur_direction_mode_value(const MotionBlurDirectionMode& mode);
    // To name a stored direction, turn the integer into a mode with this function and pass the
    // result to get_motion_blur_direction_mode_name. The temporary binds to its const reference.
    static MotionBlurDirectionMode get_motion_blur_direction_mode_from_value(const int& value);

protected:
    // Protected, so the kind is settled by the derived classes. The protected message_box follows
    // the type stored here, so a class that wants different behaviour must set it before the first
    // message is shown.
    void set_type(const Type& type);
    // Decides by the application's own type, not by the first argument.
    AppDialog message_box(const Type& type, const CoreString& message, const CoreString& title,
                          const AppDialog& default_answer, const int& style, int* geometry,
                          const CoreVector<CoreString>& list) const;
    // Lets a derived execute_directives find the handler for a name. Since the first registration
    // of a name wins, the handler for that name is not replaced by a later one.
    AppDirectiveCallback get_directive_callback(const CoreString& name) const;
    // Called when a progress bar bound to the application thread changes.
    virtual void progress_update() {}
    // Called on the creating thread once create_progress_bar has registered
    // a bar, before it is returned.
    virtual void progress_bar_created(AppProgressBar&) {}

private:
    // Friendship is not inherited: classes derived from AppBase or from AppProgressBar gain no
    // access to the private members through these two lines.
    friend class AppProgressBar;
    friend class AppBasePrivate;

    // Private, so derived application classes cannot raise events through it; the setters here and
    // the two friends can. It is const and so does not alter the preferences it reports on.
    void raise(const char* event_name) const;

    // Preferences, up to the combine-pivot location.
    AccelerationMode m_acceleration_mode;
    // The getters with a body are compiled into the code that includes this header, together with
    // the position of these members. Adding, removing or moving one means rebuilding each module
    // that includes it.
    DisplacementStorageMode m_displacement_storage_mode;
    unsigned int m_motion_blur_sample_count;
    int m_motion_blur_direction;
    double m_motion_blur_length;
    bool m_openvdb_delayed_load;
    bool m_openvdb_use_file_size_max;
    unsigned int m_openvdb_file_max_size;
    unsigned int m_application_geometry_subdivision_mode;
    unsigned int m_project_geometry_subdivision_mode;
    unsigned int m_application_geometry_visibility_mode;
    unsigned int m_project_geometry_visibility_mode;
    int m_default_virtual_key_interpolation_type;
    int m_default_key_interpolation_type;
    bool m_timeline_keyframes_display;
    int m_curve_size_mode;
    int m_file_browser_mode;
    InputDeviceMode m_input_device_mode;
    int m_objects_uicolor_mode;
    double m_gizmo_size;
    double m_texture_cache;
    int m_oiio_statistics_log_level;
    bool m_use_ocio_config_file;
    CoreString m_ocio_config_file;
    CoreString m_cdl_library_file;
    CoreString m_color_space_mapping_config_file;
    bool m_auto_detect_color_space;
    CoreString m_scene_color_space;
    bool m_use_resolution_preset_config_file;
    CoreString m_resolution_preset_config_file;
    bool m_use_aov_config_file;
    CoreString m_aov_config_file;
    int m_combine_pivot_location;

    // Members are initialised in the order of declaration, whatever order the constructor's list
    // uses, so this pointer is set after the preferences above it and before those below.
    ComponentFactory* m_component_factory;

    // The remaining preferences.
    int m_image_output_file_type;
    int m_openexr_compression_method;
    double m_openexr_compression_error;
    bool m_enable_output_file_buffering;
    int m_deep_output_channels;
    bool m_deep_output_raw_samples;
    int m_deep_output_file_type;
    int m_deep_output_data_precision;
    int m_deep_output_max_sample_count;
    bool m_output_aovs_in_all_format;
    bool m_split_aovs_in_separate_files;
    bool m_disable_rgba_in_output;
    bool m_use_color_space_mapping_on_save;
    unsigned int m_application_projection_master_eye;
    unsigned int m_project_projection_master_eye;

    // Indexed directly by VerifiableState, with one callback per state.
    VerificationCallback m_verification_callbacks[VERIFIABLE_STATE_COUNT];
    SysWatch* m_idle_watch;
    // AppBasePrivate is only declared here, so state kept inside it can change without altering
    // the layout of AppBase or forcing a rebuild of the code that includes this header.
    AppBasePrivate* m_private;
};
