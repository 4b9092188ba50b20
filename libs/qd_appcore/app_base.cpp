/*
 * Runs the common part of an application: it builds the worker threads, task manager, component
 * factory and idle watch, and answers questions about identity, paths, directives and state
 * checks. AppBase keeps its settings itself, while threads, tasks, progress bars, clock and
 * directives sit in an AppBasePrivate it owns through m_private. Teardown depends on order: tasks
 * are drained and workers stopped before anything they might use is freed. Many methods are hooks
 * whose bodies here ignore their arguments and give back an empty, null or false answer. Path
 * lookup goes through get_lookup_paths(), taking the first folder that holds the file.
 */
#include "qd_appcore/app_base.h"

#include <atomic>

#include <cstdlib>

#include "qd_appcore/private/app_base_private.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_components/component_factory.h"
#include "qd_system/sys_environment.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_lock.h"
#include "qd_system/sys_process.h"
#include "qd_system/sys_thread.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"
#include "qd_system/sys_timer.h"

namespace {
// Atomic so that exists(), which needs no instance, can be asked from any thread without a lock.
std::atomic<bool> s_app_base_exists{false};

// The release this build belongs to.
const char* const s_version = "1.0.0.0.0.1";
const char* const s_version_name = "1.0 SP0a";
// Nothing derives this number from the two strings above, so a new release has to change all three
// by hand.
const unsigned int s_version_number = 0x01000001u;
} // namespace

CORE_IMPLEMENT_CLASS(AppBase, EventObject)

const char* const AppBase::s_event_idle = "EVT_ID_APPLICATION_IDLE";
// The event names are pointers to literals, set before any code runs, so static initialisers
// elsewhere can already use them. raise() wraps the chosen one in a CoreString.
const char* const AppBase::s_event_progress_bars_changed = "EVT_ID_APPLICATION_PROGRESS_BARS_CHANGED";
const char* const AppBase::s_event_aov_file_path_changed = "EVT_ID_APPLICATION_AOV_FILE_PATH_CHANGED";
const char* const AppBase::s_event_aov_file_use_changed = "EVT_ID_APPLICATION_AOV_FILE_USE_CHANGED";
const char* const AppBase::s_event_cdl_file_path_changed = "EVT_ID_APPLICATION_CDL_FILE_PATH_CHANGED";
const char* const AppBase::s_event_color_space_by_ext_file_path_changed = "EVT_ID_APPLICATION_COLOR_SPACE_BY_EXT_FILE_PATH_CHANGED";
const char* const AppBase::s_event_color_space_file_path_changed = "EVT_ID_APPLICATION_COLOR_SPACE_FILE_PATH_CHANGED";
const char* const AppBase::s_event_color_space_file_use_changed = "EVT_ID_APPLICATION_COLOR_SPACE_FILE_USE_CHANGED";
const char* const AppBase::s_event_color_space_name_changed = "EVT_ID_APPLICATION_COLOR_SPACE_NAME_CHANGED";
const char* const AppBase::s_event_curve_size_mode_change = "EVT_ID_APPLICATION_CURVE_SIZE_MODE_CHANGE";
const char* const AppBase::s_event_displacement_storage_mode_changed = "EVT_ID_APPLICATION_DISPLACEMENT_STORAGE_MODE_CHANGED";
const char* const AppBase::s_event_gizmo_size_change = "EVT_ID_APPLICATION_GIZMO_SIZE_CHANGE";
const char* const AppBase::s_event_motion_blur_changed = "EVT_ID_APPLICATION_MOTION_BLUR_CHANGED";
const char* const AppBase::s_event_openvdb_changed = "EVT_ID_APPLICATION_OPENVDB_CHANGED";
const char* const AppBase::s_event_res_preset_file_path_changed = "EVT_ID_APPLICATION_RES_PRESET_FILE_PATH_CHANGED";
const char* const AppBase::s_event_res_preset_file_use_changed = "EVT_ID_APPLICATION_RES_PRESET_FILE_USE_CHANGED";
const char* const AppBase::s_event_texture_cache_changed = "EVT_ID_APPLICATION_TEXTURE_CACHE_CHANGED";
const char* const AppBase::s_event_timeline_kf_display_changed = "EVT_ID_APPLICATION_TIMELINE_KF_DISPLAY_CHANGED";
const char* const AppBase::s_event_geometry_subdivision_mode_changed = "EVT_ID_GEOMETRY_SUBDIVISION_MODE_CHANGED";
const char* const AppBase::s_event_geometry_visibility_mode_changed = "EVT_ID_GEOMETRY_VISIBILITY_MODE_CHANGED";
const char* const AppBase::s_event_projection_master_eye_changed = "EVT_ID_PROJECTION_MASTER_EYE_CHANGED";

// ---------------------------------------------------------------------------
// Private part

AppBasePrivate::AppBasePrivate(AppBase& owner)
    : m_owner(&owner), m_type(AppBase::TYPE_INTERACTIVE), m_runtime_clock(new SysTimer()),
      m_app_thread(sys_get_current_thread_id()), m_thread_manager(nullptr), m_task_manager(nullptr),
      m_history_position(0), m_progress_average(1.0f), m_script_running(false),
      m_memory_at_start(0)
{
    // A core count of 0 is treated as 1, so the thread manager is never built with zero threads.
    const unsigned int cores = sys_get_hardware_core_count();
    m_thread_manager = new SysThreadManager(cores != 0 ? cores : 1);
    // The task manager works on the thread manager, so it is created second and, in
    // stop_threads(), deleted first.
    m_task_manager = new SysThreadTaskManager(m_thread_manager);
    m_history.reserve(s_history_size);
}

// When ~AppBase runs, it has already called both helpers; repeating them here does nothing,
// because they leave null pointers and empty lists behind.
AppBasePrivate::~AppBasePrivate()
{
    stop_threads();
    free_progress_bars();
    delete m_runtime_clock;
    m_runtime_clock = nullptr;
}

// Can be called more than once, since each pointer is nulled after its delete. Afterwards the
// getters and run_thread_task(), which dereference these managers without a check, must not be
// used.
void AppBasePrivate::stop_threads()
{
    // Nothing may still run when the bars and the factory go.
    if (m_task_manager != nullptr) {
        // Waiting comes before the delete so that queued tasks finish while both managers still
        // exist.
        m_task_manager->wait_until_completed();
        delete m_task_manager;
        m_task_manager = nullptr;
    }
    delete m_thread_manager;
    m_thread_manager = nullptr;
}

// Both lists own their bars, so a bar may be in only one of them at a time or it would be deleted
// twice. No lock is taken here, which is why the threads have to be stopped first.
void AppBasePrivate::free_progress_bars()
{
    for (AppProgressBar* bar : m_progress_bars) delete bar;
    m_progress_bars.clear();
    for (AppProgressBar* bar : m_history) delete bar;
    m_history.clear();
    m_progress_values.clear();
}

// ---------------------------------------------------------------------------
// Construction

AppBase::AppBase()
    : EventObject(), m_acceleration_mode(ACCELERATION_MODE_FAVOR_SPEED_OVER_INTERACTIVITY),
      m_displacement_storage_mode(DISPLACEMENT_STORAGE_MODE_FAVOR_MEMORY), m_motion_blur_sample_count(3),
      m_motion_blur_direction(0), m_motion_blur_length(0.5), m_openvdb_delayed_load(false),
      m_openvdb_use_file_size_max(false), m_openvdb_file_max_size(0), m_application_geometry_subdivision_mode(0),
      m_project_geometry_subdivision_mode(0), m_application_geometry_visibility_mode(1),
      m_project_geometry_visibility_mode(2), m_default_virtual_key_interpolation_type(0),
      m_default_key_interpolation_type(0), m_timeline_keyframes_display(false), m_curve_size_mode(1),
      m_file_browser_mode(1), m_input_device_mode(INPUT_DEVICE_MODE_AUTODETECT), m_objects_uicolor_mode(0),
      m_gizmo_size(1.0), m_texture_cache(4096.0), m_oiio_statistics_log_level(0), m_use_ocio_config_file(false),
      m_auto_detect_color_space(true), m_use_resolution_preset_config_file(false), m_use_aov_config_file(false),
      m_combine_pivot_location(0), m_component_factory(nullptr), m_image_output_file_type(0),
      m_openexr_compression_method(0), m_openexr_compression_error(45.0), m_enable_output_file_buffering(false),
      m_deep_output_channels(0), m_deep_output_raw_samples(false), m_deep_output_file_type(0),
      m_deep_output_data_precision(0), m_deep_output_max_sample_count(0), m_output_aovs_in_all_format(false),
      m_split_aovs_in_separate_files(false), m_disable_rgba_in_output(false), m_use_color_space_mapping_on_save(true),
      m_application_projection_master_eye(0), m_project_projection_master_eye(0), m_idle_watch(nullptr),
      m_private(nullptr)
{
    s_app_base_exists.store(true);
    m_private = new AppBasePrivate(*this);
    // Sampled before the factory and the watch are created; get_memory_size() later uses this
    // stored figure as its base rather than measuring again.
    m_private->m_memory_at_start = sys_get_memory_usage();
    // verify_state() takes null to mean that nothing is registered, so every slot must be cleared
    // before the first query.
    for (VerificationCallback& callback : m_verification_callbacks) callback = nullptr;
    m_component_factory = new ComponentFactory();
    m_idle_watch = new SysWatch();

    // These two interfaces are present in every application from the start: a named hierarchy with
    // a reference to a child, and a box of six doubles, a minimum and a maximum for each axis.
    ComponentInterface* hierarchy = m_component_factory->add_interface("hierarchy", "");
    hierarchy->add_property("name", ComponentProperty::TYPE_STRING, "");
    hierarchy->add_property("child", ComponentProperty::TYPE_REFERENCE, "");
    ComponentInterface* bounding_box = m_component_factory->add_interface("bounding_box", "");
    for (const char* name : {"x_min", "y_min", "z_min", "x_max", "y_max", "z_max"}) {
        bounding_box->add_property(name, ComponentProperty::TYPE_DOUBLE, "");
    }

    // Taken once, so get_launching_directory() keeps answering this folder even if the process
    // changes its current folder later.
    m_private->m_launching_directory = SysFilesystem::get_current_folder();
}

AppBase::~AppBase()
{
    // Drain the tasks and stop the workers first: a task still running may
    // touch the bars, their lock or the factory.
    m_private->stop_threads();
    // Must come while m_private is alive and after the threads have stopped, as the lists are
    // freed without a lock.
    m_private->free_progress_bars();
    delete m_component_factory;
    m_component_factory = nullptr;
    delete m_private;
    m_private = nullptr;
    delete m_idle_watch;
    m_idle_watch = nullptr;
}

unsigned long long AppBase::get_memory_size() const
{
    return m_private->m_memory_at_start + 80 + 2ull * m_aov_config_file.get_capacity() +
           m_resolution_preset_config_file.get_capacity() + m_ocio_config_file.get_capacity();
}

// ---------------------------------------------------------------------------
// Hooks with a body

void AppBase::set_thread_count(const unsigned int& count)
{
    m_private->m_thread_manager->set_thread_count(count);
}

// The base class keeps no evaluators and starts no evaluation: these calls drop their arguments,
// and the callback given to awake() is not called.
void AppBase::add_evaluator(AppEvaluator&, const double&, const EvalFps&) {}
void AppBase::add_evaluator(AppEvaluator&, const EvaluatorAddMode&, const EvalFps&) {}
void AppBase::remove_evaluator(AppEvaluator&) {}
void AppBase::stop_evaluation(const bool&) {}
void AppBase::awake(void (*)(void*), void*) {}

CoreString AppBase::get_temp_folder() const
{
    return sys_get_temp_folder();
}

CoreString AppBase::get_name() const
{
    return m_private->m_name;
}

void AppBase::set_texture_cache(const double& size)
{
    // Stored before the event goes out, so a listener that reads the setting gets the new size.
    // The event is raised even when the size did not change.
    m_texture_cache = size;
    raise(s_event_texture_cache_changed);
}

// No event loop exists at this level, so callbacks and timers passed to these five methods are
// never called from here.
void AppBase::add_to_event_loop(void (*)(void*), void*) {}
void AppBase::remove_from_event_loop(void (*)(void*), void*) {}
void AppBase::add_timer(const unsigned int&, void (*)(void*), void*, const bool&) {}
void AppBase::repeat_timer(const unsigned int&, void (*)(void*), void*) {}
void AppBase::remove_timer(void (*)(void*), void*) {}

CoreArray<CoreString> AppBase::get_favorites_folders() const
{
    return CoreArray<CoreString>();
}

// False tells the caller that nothing was changed, in keeping with the empty list above.
bool AppBase::add_favorites_folders(const CoreString&) { return false; }
bool AppBase::remove_favorites_folders(const unsigned int&) { return false; }
bool AppBase::remove_favorites_folders(const CoreString&) { return false; }
bool AppBase::rename_favorites_folders(const unsigned int&, const CoreString&) { return false; }
bool AppBase::rename_favorites_folders(const CoreString&, const CoreString&) { return false; }

void AppBase::set_default_view_transform(CoreBasicString) {}

const CoreString& AppBase::get_default_view_transform() const
{
    return CoreString::get_null_string();
}

void AppBase::set_default_display_color_space(const CoreString& name)
{
    // Display color space and view transform are one setting: this setter and the getter below
    // forward to the view transform pair, so overriding that pair changes both.
    set_default_view_transform(CoreString(name));
}

const CoreString& AppBase::get_default_display_color_space_name() const
{
    // Passes on a reference, so whatever get_default_view_transform() returns has to outlive the
    // call; a local string would not do.
    return get_default_view_transform();
}

void AppBase::set_color_picker_color_space(const CoreString&) {}

const CoreString& AppBase::get_color_picker_color_space_name(bool) const
{
    return CoreString::get_null_string();
}

void AppBase::add_directive(ParserEntry*, OfItem*) {}

// ---------------------------------------------------------------------------
// Identity

bool AppBase::exists()
{
    return s_app_base_exists.load();
}

const AppBase::Type& AppBase::get_type() const
{
    return m_private->m_type;
}

void AppBase::set_type(const Type& type)
{
    m_private->m_type = type;
}

const char* AppBase::get_type_name(const Type& type)
{
    switch (type) {
    case TYPE_PROCESS: return "TYPE_PROCESS";
    case TYPE_INTERACTIVE: return "TYPE_INTERACTIVE";
    case TYPE_GUI: return "TYPE_GUI";
    }
    // Reached only by a value outside the three enumerators, such as a cast integer, so the result
    // is never null.
    return "TYPE_UNKNOWN";
}

CoreString AppBase::get_version() const
{
    return CoreString(s_version);
}

CoreString AppBase::get_version_name() const
{
    return CoreString(s_version_name);
}

unsigned int AppBase::get_version_number() const
{
    return s_version_number;
}

void* AppBase::get_app_base_impl() const
{
    // The type is lost on the way out: a caller has to cast back to AppBasePrivate, and the
    // pointer is good only until the destructor deletes it.
    return m_private;
}

// ---------------------------------------------------------------------------
// Threads and time

SysThreadManager& AppBase::get_thread_manager() const
{
    return *m_private->m_thread_manager;
}

SysThreadTaskManager* AppBase::get_task_manager() const
{
    return m_private->m_task_manager;
}

unsigned int AppBase::get_thread_count() const
{
    return m_private->m_thread_manager->get_thread_count();
}

const unsigned int& AppBase::get_max_thread_count() const
{
    return m_private->m_thread_manager->get_max_thread_count();
}

void AppBase::run_thread_task(SysThreadTask& task, const bool& auto_delete, const bool& preemptible)
{
    m_private->m_task_manager->add_task(task, auto_delete, preemptible);
}

const SysThreadId* AppBase::get_thread_id() const
{
    // This is the thread that constructed the AppBase, so the object has to be created on the
    // thread meant to be the application's.
    return m_private->m_app_thread;
}

bool AppBase::is_app_thread() const
{
    // Ids are held as pointers, so they are compared through sys_thread_equal() and not by
    // address.
    return sys_thread_equal(sys_get_current_thread_id(), m_private->m_app_thread);
}

uint32_t AppBase::get_runtime() const
{
    return static_cast<uint32_t>(m_private->m_runtime_clock->get_elapsed_time());
}

SysWatch& AppBase::get_application_idle_watch()
{
    // Handed out by reference to the same watch that get_application_idle_time() reads, so a
    // caller restarting it changes that answer too.
    return *m_idle_watch;
}

uint32_t AppBase::get_application_idle_time()
{
    return m_idle_watch->get_elapsed_time();
}

// ---------------------------------------------------------------------------
// Paths

CoreString AppBase::get_launching_directory() const
{
    return m_private->m_launching_directory;
}

CoreString AppBase::resolve_path(const CoreString& path) const
{
    // An empty path has no first character to test below, and joined to a folder it would name the
    // folder itself. An empty result means "not found" throughout.
    if (path.is_empty()) return CoreString();
    // An absolute path names its file already: joining it to a folder would
    // look somewhere else. Only a leading "/" makes a path absolute here, so
    // a relative name holding a colon or a backslash is still looked up.
    if (path[0] == '/') return SysFilesystem::file_exists(path) ? path : CoreString();
    // The order of the lookup folders is their priority: if two of them hold the file, the earlier
    // one wins.
    for (const CoreString& folder : get_lookup_paths()) {
        CoreString candidate(folder);
        // Adds the slash only when it is missing, so "/a" and "/a/" both give "/a/b.exr" for
        // "b.exr". An empty folder gets none, since "/" would turn the relative name into an
        // absolute one.
        if (!candidate.is_empty() && candidate[candidate.get_length() - 1] != '/') candidate += '/';
        candidate += path;
        if (SysFilesystem::file_exists(candidate)) return candidate;
    }
    return CoreString();
}

// The result holds only the files found, in input order but without gaps, so its indexes need not
// match those of the input: {"a", "", "b"} with only "b" on disk gives one entry. A caller that
// needs all of them must compare the counts.
CoreVector<CoreString> AppBase::resolve_paths(const CoreBasicArray<CoreString>& paths, bool report) const
{
    CoreVector<CoreString> result;
    // One flag per input entry, because the shortened result no longer tells which entries failed.
    CoreVector<bool> resolved(paths.get_count());
    bool failed = false;
    for (unsigned int i = 0; i < paths.get_count(); ++i) {
        // An empty entry does not count as a failure, so a list of empty paths alone logs nothing.
        // It is mentioned below only when some other path could not be found.
        if (paths[i].is_empty()) continue;
        CoreString found = resolve_path(paths[i]);
        if (found.is_empty()) {
            failed = true;
        } else {
            resolved[i] = true;
            result.add(found);
        }
    }
    // Reporting waits until the loop is done, so one heading covers all failures and each line
    // carries the entry's index in the input.
    if (failed && report) {
        CORE_LOG_WARNING("Failed to resolve the following file path(s):\n");
        for (unsigned int i = 0; i < paths.get_count(); ++i) {
            if (paths[i].is_empty()) {
                CORE_LOG_WARNING("Filename[" << i << "]: empty file path.\n");
            } else if (!resolved[i]) {
                CORE_LOG_WARNING("Filename[" << i << "]: file \"" << paths[i] << "\" not found.\n");
            }
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Components, directives, verification, logging

ComponentFactory& AppBase::get_component_factory()
{
    return *m_component_factory;
}

void AppBase::register_directive(const CoreString& name, AppDirectiveCallback callback)
{
    // The first registration wins: a second callback under the same name is refused with a
    // warning, and the one in place stays.
    if (m_private->m_directives.contains(name)) {
        CORE_LOG_WARNING("Directive '" << name << "' is already registered.\n");
        return;
    }
    m_private->m_directives.set(name, callback);
}

AppDirectiveCallback AppBase::get_directive_callback(const CoreString& name) const
{
    const AppDirectiveCallback* callback = m_private->m_directives.find(name);
    // An unknown name gives null, so callers must test the result before calling it.
    return callback ? *callback : nullptr;
}

void AppBase::register_verification_callback_for_state(const VerifiableState& state, VerificationCallback callback)
{
    // The test also guards the array index: any other state is ignored without a message. Unlike
    // directives, a later callback replaces the earlier one, and passing null removes it.
    if (state == VERIFIABLE_STATE_ARCHIVE_CACHE) m_verification_callbacks[state] = callback;
}

bool AppBase::verify_state(const VerifiableState& state, const bool& flag) const
{
    // The state is compared first so that the array is read only at the accepted index. False can
    // therefore mean an unsupported state, no callback, or a callback that itself answered false.
    if (state != VERIFIABLE_STATE_ARCHIVE_CACHE || m_verification_callbacks[state] == nullptr) return false;
    return m_verification_callbacks[state](flag);
}

void AppBase::log_error(const CoreString& text)
{
    // The line break is added here, so callers pass their text without one.
    CORE_LOG_ERROR(text << "\n");
}

void AppBase::log_warning(const CoreString& text)
{
    CORE_LOG_WARNING(text << "\n");
}

void AppBase::log_info(const CoreString& text)
{
    CORE_LOG_INFO(text << "\n");
}

void AppBase::raise(const char* event_name) const
{
    // Const so that const methods can announce events too; the plain name is turned into the
    // string type raise_event() is given.
    raise_event(CoreString(event_name));
}
