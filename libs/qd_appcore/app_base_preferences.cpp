// Preference setters that raise their event (on every call, changed value or
// not) and the names of the preference values.

#include "qd_appcore/app_base.h"

// The member is stored before the event is raised, so a listener that reads the preference while
// handling the event sees the new mode. The other setters keep the same order.
void AppBase::set_displacement_storage_mode(const DisplacementStorageMode& mode)
{
    m_displacement_storage_mode = mode;
    raise(s_event_displacement_storage_mode_changed);
}

// Sample count, direction and length share one event, so a listener cannot tell from the event
// which of them was set and has to read all three.
void AppBase::set_motion_blur_sample_count(const unsigned int& count)
{
    m_motion_blur_sample_count = count;
    raise(s_event_motion_blur_changed);
}

void AppBase::set_motion_blur_direction(const int& direction)
{
    m_motion_blur_direction = direction;
    raise(s_event_motion_blur_changed);
    raise(s_event_motion_blur_changed);
}

void AppBase::set_motion_blur_length(const double& length)
{
    m_motion_blur_length = length;
    raise(s_event_motion_blur_changed);
    raise(s_event_motion_blur_changed);
}

// The three openVDB setters share one event as well; the delayed load, the size limit and its
// switch have to be read again together.
void AppBase::set_openVDB_delayed_load(const bool& value)
{
    m_openvdb_delayed_load = value;
    raise(s_event_openvdb_changed);
}

// The number becomes a flag, and only 1 turns it on: 0 and 2 both store false.
void AppBase::set_openVDB_use_file_max_size(const unsigned int& value)
{
    m_openvdb_use_file_size_max = value == 1;
    raise(s_event_openvdb_changed);
}

// Stores the limit alone. Whether it applies is a separate flag, set by
// set_openVDB_use_file_max_size, so setting a size does not turn the limit on.
void AppBase::set_openVDB_file_max_size(const unsigned int& size)
{
    m_openvdb_file_max_size = size;
    raise(s_event_openvdb_changed);
}

// The mode arrives as a plain number and is stored without a range check, as is the visibility
// mode below.
void AppBase::set_project_geometry_subdivision_mode(const unsigned int& mode)
{
    m_project_geometry_subdivision_mode = mode;
    raise(s_event_geometry_subdivision_mode_changed);
}

void AppBase::set_project_geometry_visibility_mode(const unsigned int& mode)
{
    m_project_geometry_visibility_mode = mode;
    raise(s_event_geometry_visibility_mode_changed);
}

void AppBase::set_timeline_keyframes_display(const bool& value)
{
    m_timeline_keyframes_display = value;
    raise(s_event_timeline_kf_display_changed);
}

// Takes a plain int and stores it unchecked. A number outside the known modes is kept and is named
// "CURVE_SIZE_MODE_UNKNOWN" by get_curve_size_mode_name once converted to the enum.
void AppBase::set_curve_size_mode(const int& mode)
{
    m_curve_size_mode = mode;
    raise(s_event_curve_size_mode_change);
}

void AppBase::set_gizmo_size(const double& size)
{
    m_gizmo_size = size;
    raise(s_event_gizmo_size_change);
}

// The switch and the path of the configuration file are separate preferences with separate events.
// Setting a path does not turn the file on, and turning it off keeps the path. The resolution
// preset and AOV pairs below work the same way.
void AppBase::set_use_ocio_config_file(const bool& value)
{
    m_use_ocio_config_file = value;
    raise(s_event_color_space_file_use_changed);
}

// Only the path is stored; the file is not opened or checked here, so reading it is left to
// whoever handles the event.
void AppBase::set_ocio_config_file(const CoreString& path)
{
    m_ocio_config_file = path;
    raise(s_event_color_space_file_path_changed);
}

void AppBase::set_cdl_library_file(const CoreString& path)
{
    m_cdl_library_file = path;
    raise(s_event_cdl_file_path_changed);
}

void AppBase::set_color_space_mapping_config_file(const CoreString& path)
{
    m_color_space_mapping_config_file = path;
    raise(s_event_color_space_by_ext_file_path_changed);
}

void AppBase::set_scene_color_space(const CoreString& name)
{
    m_scene_color_space = name;
    raise(s_event_color_space_name_changed);
}

void AppBase::set_use_resolution_preset_config_file(const bool& value)
{
    m_use_resolution_preset_config_file = value;
    raise(s_event_res_preset_file_use_changed);
}

void AppBase::set_resolution_preset_config_file(const CoreString& path)
{
    m_resolution_preset_config_file = path;
    raise(s_event_res_preset_file_path_changed);
}

void AppBase::set_use_aov_config_file(const bool& value)
{
    m_use_aov_config_file = value;
    raise(s_event_aov_file_use_changed);
}

void AppBase::set_aov_config_file(const CoreString& path)
{
    m_aov_config_file = path;
    raise(s_event_aov_file_path_changed);
}

void AppBase::set_project_projection_master_eye(const unsigned int& eye)
{
    m_project_projection_master_eye = eye;
    raise(s_event_projection_master_eye_changed);
}

// ---------------------------------------------------------------------------
// Names

namespace {
// Looks up a name by enum value. The last entry of each table is the fallback, and N comes from
// the array itself, so a name inserted before the last entry widens the valid range without
// another change. Table order must follow the enum's numbers.
template <size_t N>
const char* name_of(const char* const (&names)[N], const int& value)
{
    // With five entries, 0 to 3 pick their own name, while 4, 9 and -1 all give entry 4. Testing
    // the sign first keeps a negative value from indexing before the table.
    return value >= 0 && value < static_cast<int>(N) - 1 ? names[value] : names[N - 1];
}
} // namespace

// Returns a string literal, as the other name getters do: it lives as long as the program and must
// not be freed.
const char* AppBase::get_acceleration_mode(const AccelerationMode& mode)
{
    static const char* const names[] = {"ACCELERATION_MODE_FULL_INTERACTIVITY",
                                        "ACCELERATION_MODE_FAVOR_INTERACTIVITY_OVER_SPEED",
                                        "ACCELERATION_MODE_FAVOR_SPEED_OVER_INTERACTIVITY",
                                        "ACCELERATION_MODE_FULL_SPEED", "ACCELERATION_MODE_UNKNOWN"};
    return name_of(names, mode);
}

// Indexed by the same enum as get_acceleration_mode, so the two tables must keep the same order
// and length; a mode added to one needs its entry in the other.
const char* AppBase::get_acceleration_mode_human(const AccelerationMode& mode)
{
    static const char* const names[] = {"Full interactivity", "Favor interactivty over speed",
                                        "Favor speed over interactivity", "Full speed", "Unknown"};
    return name_of(names, mode);
}

const char* AppBase::get_displacement_storage_mode(const DisplacementStorageMode& mode)
{
    static const char* const names[] = {"DISPLACEMENT_STORAGE_MODE_FAVOR_MEMORY",
                                        "DISPLACEMENT_STORAGE_MODE_FAVOR_SPEED", "DISPLACEMENT_STORAGE_MODE_UNKNOWN"};
    return name_of(names, mode);
}

const char* AppBase::get_displacement_storage_mode_human(const DisplacementStorageMode& mode)
{
    static const char* const names[] = {"Favor Memory", "Favor Speed", "Unknown"};
    return name_of(names, mode);
}

// The default rate has a name of its own at index 4; only values outside 0 to 4 fall back to the
// unknown name.
const char* AppBase::get_eval_fps(const EvalFps& fps)
{
    static const char* const names[] = {"EVAL_FPS_LAYOUT_VIEW", "EVAL_FPS_RENDERING", "EVAL_FPS_SHADING",
                                        "EVAL_FPS_COMPOSITING", "EVAL_FPS_DEFAULT",   "EVAL_FPS_UNKNOWN"};
    return name_of(names, fps);
}

// The table also names the COUNT entry, so 2 gives "EVALUATOR_ADD_MODE_COUNT" and not the unknown
// name. The parameter is a non-const reference, so the caller must pass a variable and not a
// constant.
const char* AppBase::get_evaluator_add_mode(EvaluatorAddMode& mode)
{
    static const char* const names[] = {"EVALUATOR_ADD_MODE_HEAD", "EVALUATOR_ADD_MODE_TAIL",
                                        "EVALUATOR_ADD_MODE_COUNT", "EVALUATOR_ADD_MODE_UNKNOWN"};
    return name_of(names, mode);
}

// The short names carry no enum prefix, but the fallback does, which keeps it distinct from the
// real ones.
const char* AppBase::get_curve_size_mode_name(const CurveSizeMode& mode)
{
    static const char* const names[] = {"SMALL", "MEDIUM", "LARGE", "CURVE_SIZE_MODE_UNKNOWN"};
    return name_of(names, mode);
}

const char* AppBase::get_file_browser_mode_name(const FileBrowserMode& mode)
{
    static const char* const names[] = {"NATIVE", "ORVANTA", "FILE_BROWSER_MODE_UNKNOWN"};
    return name_of(names, mode);
}

const char* AppBase::get_object_uicolor_mode_name(const ObjectUicolorMode& mode)
{
    static const char* const names[] = {"TAG", "CLASS", "OBJECT_UICOLOR_MODE_UNKNOWN"};
    return name_of(names, mode);
}

const char* AppBase::get_input_device_mode_name(const InputDeviceMode& mode)
{
    static const char* const names[] = {"AUTODETECT", "FORCE_MOUSE", "FORCE_TABLET", "INPUT_DEVICE_MODE_UNKNOWN"};
    return name_of(names, mode);
}

// The three real names are the ones get_motion_blur_direction_mode_by_name accepts, so a name
// written from here reads back as the same mode. Change both together.
const char* AppBase::get_motion_blur_direction_mode_name(const MotionBlurDirectionMode& mode)
{
    static const char* const names[] = {"BACKWARD", "CENTERED", "FORWARD", "MOTION_BLUR_DIRECTION_MODE_UNKNOWN"};
    return name_of(names, mode);
}

// Ignores case but needs the whole word: "Forward" matches, while "fwd" or an empty string gives
// the unknown mode.
AppBase::MotionBlurDirectionMode AppBase::get_motion_blur_direction_mode_by_name(const CoreString& name)
{
    const CoreString upper = name.get_upper_case();
    if (upper == "BACKWARD") return MOTION_BLUR_DIRECTION_MODE_BACKWARD;
    if (upper == "CENTERED") return MOTION_BLUR_DIRECTION_MODE_CENTERED;
    if (upper == "FORWARD") return MOTION_BLUR_DIRECTION_MODE_FORWARD;
    return MOTION_BLUR_DIRECTION_MODE_UNKNOWN;
}

// Maps the mode to a signed direction: backward -1, centered 0, forward 1. The unknown mode also
// gives 0, so it comes back from get_motion_blur_direction_mode_from_value as centered.
int AppBase::get_motion_blur_direction_mode_value(const MotionBlurDirectionMode& mode)
{
    if (mode == MOTION_BLUR_DIRECTION_MODE_BACKWARD) return -1;
    if (mode == MOTION_BLUR_DIRECTION_MODE_FORWARD) return 1;
    return 0;
}

// Any number other than -1 and 1 counts as centered, so 0 and 5 give the same mode and the unknown
// mode is never returned.
AppBase::MotionBlurDirectionMode AppBase::get_motion_blur_direction_mode_from_value(const int& value)
{
    if (value == -1) return MOTION_BLUR_DIRECTION_MODE_BACKWARD;
    if (value == 1) return MOTION_BLUR_DIRECTION_MODE_FORWARD;
    return MOTION_BLUR_DIRECTION_MODE_CENTERED;
}
