/*
 * Checks the preferences of an application object: their defaults, the events their setters raise
 * or don't raise, and the functions that turn mode values into names and back. The fixture owns
 * one application and one event log, and GoogleTest builds a new pair for each test, so one test's
 * application isn't shared with another. A test that watches events first connects the recording
 * callback to every name in the event table, then calls setters and compares the log. The name
 * tests need no application, because they call static functions.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qd_appcore/testing/app_test_app.h"

namespace {
// Counts every event raised on the application, by name.
struct EventLog {
    // Keyed by a copy of the event's text, so that equal names count together whatever pointer
    // they came from.
    std::map<std::string, int> counts;
    // Grows with every recorded event, so a total above the expected event's own count gives away
    // a stray one.
    int total = 0;
};

void record(EventObject&, const CoreString& name, void* data)
{
    // The pointer is the one handed to connect in listen, where it is the address of the fixture's
    // log.
    EventLog* log = static_cast<EventLog*>(data);
    ++log->counts[name.get_data()];
    ++log->total;
}

// Every event a preference setter may raise.
const char* const s_preference_events[] = {
    AppBase::s_event_displacement_storage_mode_changed,
    AppBase::s_event_motion_blur_changed,
    AppBase::s_event_openvdb_changed,
    AppBase::s_event_geometry_subdivision_mode_changed,
    AppBase::s_event_geometry_visibility_mode_changed,
    AppBase::s_event_timeline_kf_display_changed,
    AppBase::s_event_curve_size_mode_change,
    AppBase::s_event_gizmo_size_change,
    AppBase::s_event_texture_cache_changed,
    AppBase::s_event_color_space_file_use_changed,
    AppBase::s_event_color_space_file_path_changed,
    AppBase::s_event_cdl_file_path_changed,
    AppBase::s_event_color_space_by_ext_file_path_changed,
    AppBase::s_event_color_space_name_changed,
    AppBase::s_event_res_preset_file_use_changed,
    AppBase::s_event_res_preset_file_path_changed,
    AppBase::s_event_aov_file_use_changed,
    AppBase::s_event_aov_file_path_changed,
    AppBase::s_event_projection_master_eye_changed,
};

class AppPreferences : public ::testing::Test {
protected:
    // Passes the address of log, which therefore has to stay alive while events can be raised.
    void listen(const char* name) { EventObject::connect(app, CoreString(name), &record, &log); }
    void listen_to_all()
    {
        // An event missing from the table goes unseen by the tests, so a new preference event
        // needs a line there too.
        for (const char* name : s_preference_events) listen(name);
    }
    AppTestApp app;
    EventLog log;
};
} // namespace

TEST_F(AppPreferences, Defaults)
{
    EXPECT_EQ(app.get_acceleration_mode(), 2);
    EXPECT_EQ(app.get_displacement_storage_mode(), 0);
    EXPECT_EQ(app.get_motion_blur_sample_count(), 3u);
    EXPECT_EQ(app.get_motion_blur_direction(), 0);
    // Exact comparison works here, because 0.5 has an exact binary form, as do the other floating
    // point defaults below.
    EXPECT_EQ(app.get_motion_blur_length(), 0.5);
    // The application and project modes are separate values with different defaults, 1 and 2.
    EXPECT_EQ(app.get_application_geometry_visibility_mode(), 1u);
    EXPECT_EQ(app.get_project_geometry_visibility_mode(), 2u);
    EXPECT_EQ(app.get_default_virtual_key_interpolation_type(), 0);
    EXPECT_EQ(app.get_default_key_interpolation_type(), 0);
    EXPECT_FALSE(app.get_timeline_keyframes_display());
    EXPECT_EQ(app.get_curve_size_mode(), 1);
    EXPECT_EQ(app.get_file_browser_mode(), 1);
    EXPECT_EQ(app.get_input_device_mode(), AppBase::INPUT_DEVICE_MODE_AUTODETECT);
    EXPECT_EQ(app.get_objects_uicolor_mode(), 0);
    EXPECT_EQ(app.get_gizmo_size(), 1.0);
    EXPECT_EQ(app.get_texture_cache(), 4096.0);
    EXPECT_EQ(app.get_OIIO_statistics_log_level(), 0);
    EXPECT_FALSE(app.get_use_ocio_config_file());
    EXPECT_TRUE(app.get_auto_detect_color_space());
    EXPECT_FALSE(app.get_use_aov_config_file());
    EXPECT_EQ(app.get_combine_pivot_location(), 0);
    EXPECT_EQ(app.get_openexr_compression_error(), 45.0);
    EXPECT_FALSE(app.enable_output_file_buffering());
    EXPECT_EQ(app.get_deep_output_channels(), 0);
    EXPECT_FALSE(app.get_deep_output_raw_samples());
    EXPECT_EQ(app.get_deep_output_file_type(), 0);
    EXPECT_EQ(app.get_deep_output_data_precision(), 0);
    EXPECT_EQ(app.get_deep_output_max_sample_count(), 0);
    EXPECT_FALSE(app.output_aovs_in_all_format());
    EXPECT_FALSE(app.split_aovs_in_separate_files());
    EXPECT_FALSE(app.disable_rgba_in_output());
    EXPECT_TRUE(app.get_use_color_space_mapping_on_save());
    // Taking the addresses compiles only because these getters return references; a getter that
    // returned by value would break the loop.
    for (const CoreString* path : {&app.get_ocio_config_file(), &app.get_cdl_library_file(),
                                   &app.get_color_space_mapping_config_file(), &app.get_scene_color_space_name(),
                                   &app.get_resolution_preset_config_file(), &app.get_aov_config_file()}) {
        EXPECT_TRUE(path->is_empty());
    }
}

TEST_F(AppPreferences, SettersRaiseTheirEventOnEveryCall)
{
    struct Case {
        const char* event;
        // How often one call raises the event. It is 2 for the motion blur direction and length,
        // and 1 for the rest.
        int raises_per_call;
        // The setter call with its value. The lambdas capture by reference and use the fixture's
        // application, so they are valid only while the test runs.
        std::function<void()> set;
    };
    // Several setters share an event: motion blur and OpenVDB have three rows each, so the 23 rows
    // cover 19 events.
    const Case cases[] = {
        {AppBase::s_event_displacement_storage_mode_changed, 1,
         [&] { app.set_displacement_storage_mode(AppBase::DISPLACEMENT_STORAGE_MODE_FAVOR_SPEED); }},
        {AppBase::s_event_motion_blur_changed, 1, [&] { app.set_motion_blur_sample_count(5); }},
        {AppBase::s_event_motion_blur_changed, 2, [&] { app.set_motion_blur_direction(1); }},
        {AppBase::s_event_motion_blur_changed, 2, [&] { app.set_motion_blur_length(0.25); }},
        {AppBase::s_event_openvdb_changed, 1, [&] { app.set_openVDB_delayed_load(true); }},
        {AppBase::s_event_openvdb_changed, 1, [&] { app.set_openVDB_use_file_max_size(1); }},
        {AppBase::s_event_openvdb_changed, 1, [&] { app.set_openVDB_file_max_size(64); }},
        {AppBase::s_event_geometry_subdivision_mode_changed, 1, [&] { app.set_project_geometry_subdivision_mode(2); }},
        {AppBase::s_event_geometry_visibility_mode_changed, 1, [&] { app.set_project_geometry_visibility_mode(2); }},
        {AppBase::s_event_timeline_kf_display_changed, 1, [&] { app.set_timeline_keyframes_display(true); }},
        {AppBase::s_event_curve_size_mode_change, 1, [&] { app.set_curve_size_mode(2); }},
        {AppBase::s_event_gizmo_size_change, 1, [&] { app.set_gizmo_size(1.0); }},
        {AppBase::s_event_texture_cache_changed, 1, [&] { app.set_texture_cache(512.0); }},
        {AppBase::s_event_color_space_file_use_changed, 1, [&] { app.set_use_ocio_config_file(true); }},
        {AppBase::s_event_color_space_file_path_changed, 1, [&] { app.set_ocio_config_file("/c/ocio.cfg"); }},
        {AppBase::s_event_cdl_file_path_changed, 1, [&] { app.set_cdl_library_file("/c/lib.ccc"); }},
        {AppBase::s_event_color_space_by_ext_file_path_changed, 1,
         [&] { app.set_color_space_mapping_config_file("/c/map.xml"); }},
        {AppBase::s_event_color_space_name_changed, 1, [&] { app.set_scene_color_space("linear"); }},
        {AppBase::s_event_res_preset_file_use_changed, 1, [&] { app.set_use_resolution_preset_config_file(true); }},
        {AppBase::s_event_res_preset_file_path_changed, 1,
         [&] { app.set_resolution_preset_config_file("/c/res.txt"); }},
        {AppBase::s_event_aov_file_use_changed, 1, [&] { app.set_use_aov_config_file(true); }},
        {AppBase::s_event_aov_file_path_changed, 1, [&] { app.set_aov_config_file("/c/aov.txt"); }},
        {AppBase::s_event_projection_master_eye_changed, 1, [&] { app.set_project_projection_master_eye(1); }},
    };
    // Has to change along with the table, which keeps a row from being dropped unnoticed.
    ASSERT_EQ(std::size(cases), 23u);
    listen_to_all();

    for (const Case& c : cases) {
        // Rows that share an event would otherwise add up: the second motion blur row would start
        // from the 2 events of the first.
        log.counts.clear();
        log.total = 0;
        c.set();
        c.set();  // the same value again still raises
        // Two calls at 2 raises each give 4 for the motion blur direction. An event that never
        // came reads as 0, since the map inserts a zero for a missing name.
        EXPECT_EQ(log.counts[c.event], 2 * c.raises_per_call) << c.event;
        // Equal to the count above only if the setter raised no other listened event.
        EXPECT_EQ(log.total, 2 * c.raises_per_call) << c.event;
    }

    EXPECT_EQ(app.get_motion_blur_length(), 0.25);
    EXPECT_EQ(app.get_texture_cache(), 512.0);
    EXPECT_EQ(app.get_aov_config_file(), "/c/aov.txt");
    EXPECT_EQ(app.get_project_projection_master_eye(), 1u);
}

TEST_F(AppPreferences, SettersWithoutEventStoreSilently)
{
    listen_to_all();
    app.set_acceleration_mode(AppBase::ACCELERATION_MODE_FULL_SPEED);
    app.set_application_geometry_subdivision_mode(3);
    app.set_application_geometry_visibility_mode(0);
    app.set_default_virtual_key_interpolation_type(1);
    app.set_default_key_interpolation_type(2);
    app.set_file_browser_mode(0);
    app.set_input_device_mode(AppBase::INPUT_DEVICE_MODE_FORCE_TABLET);
    app.set_objects_uicolor_mode(1);
    app.set_OIIO_statistics_log_level(2);
    app.set_auto_detect_color_space(false);
    app.set_combine_pivot_location(3);
    app.set_image_output_file_type(4);
    app.set_openexr_compression_method(5);
    app.set_openexr_compression_error(1.5);
    app.set_enable_output_file_buffering(true);
    app.set_deep_output_channels(6);
    app.set_deep_output_raw_samples(true);
    app.set_deep_output_file_type(7);
    // The deep output numbers 6 to 9 all differ, so reading 8 back below shows that no
    // neighbouring setter wrote to the same value.
    app.set_deep_output_data_precision(8);
    app.set_deep_output_max_sample_count(9);
    app.set_output_aovs_in_all_format(true);
    app.set_split_aovs_in_separate_files(true);
    app.set_disable_rgba_in_output(true);
    app.set_use_color_space_mapping_on_save(false);
    app.set_application_projection_master_eye(2);
    // Has to come before the OpenVDB calls further down, since those do raise an event.
    EXPECT_EQ(log.total, 0);
    // The values read back differ from the defaults wherever the Defaults test names one, so an
    // ignored setter would fail here.
    EXPECT_EQ(app.get_default_key_interpolation_type(), 2);
    EXPECT_EQ(app.get_OIIO_statistics_log_level(), 2);
    EXPECT_FALSE(app.get_auto_detect_color_space());
    EXPECT_EQ(app.get_openexr_compression_method(), 5);
    EXPECT_EQ(app.get_deep_output_data_precision(), 8);
    EXPECT_TRUE(app.disable_rgba_in_output());
    EXPECT_EQ(app.get_acceleration_mode(), AppBase::ACCELERATION_MODE_FULL_SPEED);
    EXPECT_EQ(app.get_application_geometry_subdivision_mode(), 3u);
    EXPECT_EQ(app.get_input_device_mode(), AppBase::INPUT_DEVICE_MODE_FORCE_TABLET);
    EXPECT_FALSE(app.get_use_color_space_mapping_on_save());
    EXPECT_EQ(app.get_application_projection_master_eye(), 2u);

    // Only a value of 1 turns the maximum file size on.
    app.set_openVDB_use_file_max_size(2);
    EXPECT_FALSE(app.get_openVDB_use_file_size_max());
    app.set_openVDB_use_file_max_size(1);
    EXPECT_TRUE(app.get_openVDB_use_file_size_max());
}

TEST(AppPreferenceNames, Tables)
{
    using A = AppBase;
    // Each function with its names from value 0 up, then its name for values outside.
    struct Table {
        const char* function;
        // A plain function pointer, which the lambdas convert to because they capture nothing.
        // Each lambda casts the int to its own enum, so that functions with different parameter
        // types fit one table.
        const char* (*name)(int);
        // The position in the list is the enum value, so the order of the names matters.
        std::vector<const char*> names;
        const char* other;
    };
    // The names are compared letter by letter, so a changed spelling has to change here too. Where
    // a count or default entry has a name of its own, it is listed as well:
    // EVALUATOR_ADD_MODE_COUNT is value 2, so the first value outside is 3.
    const Table tables[] = {
        {"get_acceleration_mode", [](int v) { return A::get_acceleration_mode(A::AccelerationMode(v)); },
         {"ACCELERATION_MODE_FULL_INTERACTIVITY", "ACCELERATION_MODE_FAVOR_INTERACTIVITY_OVER_SPEED",
          "ACCELERATION_MODE_FAVOR_SPEED_OVER_INTERACTIVITY", "ACCELERATION_MODE_FULL_SPEED"},
         "ACCELERATION_MODE_UNKNOWN"},
        {"get_acceleration_mode_human", [](int v) { return A::get_acceleration_mode_human(A::AccelerationMode(v)); },
         {"Full interactivity", "Favor interactivty over speed", "Favor speed over interactivity", "Full speed"},
         "Unknown"},
        {"get_displacement_storage_mode",
         [](int v) { return A::get_displacement_storage_mode(A::DisplacementStorageMode(v)); },
         {"DISPLACEMENT_STORAGE_MODE_FAVOR_MEMORY", "DISPLACEMENT_STORAGE_MODE_FAVOR_SPEED"},
         "DISPLACEMENT_STORAGE_MODE_UNKNOWN"},
        {"get_displacement_storage_mode_human",
         [](int v) { return A::get_displacement_storage_mode_human(A::DisplacementStorageMode(v)); },
         {"Favor Memory", "Favor Speed"}, "Unknown"},
        {"get_eval_fps", [](int v) { return A::get_eval_fps(A::EvalFps(v)); },
         {"EVAL_FPS_LAYOUT_VIEW", "EVAL_FPS_RENDERING", "EVAL_FPS_SHADING", "EVAL_FPS_COMPOSITING", "EVAL_FPS_DEFAULT"},
         "EVAL_FPS_UNKNOWN"},
        {"get_evaluator_add_mode",
         [](int v) {
             A::EvaluatorAddMode mode = A::EvaluatorAddMode(v);
             return A::get_evaluator_add_mode(mode);
         },
         {"EVALUATOR_ADD_MODE_HEAD", "EVALUATOR_ADD_MODE_TAIL", "EVALUATOR_ADD_MODE_COUNT"},
         "EVALUATOR_ADD_MODE_UNKNOWN"},
        {"get_curve_size_mode_name", [](int v) { return A::get_curve_size_mode_name(A::CurveSizeMode(v)); },
         {"SMALL", "MEDIUM", "LARGE"}, "CURVE_SIZE_MODE_UNKNOWN"},
        {"get_file_browser_mode_name", [](int v) { return A::get_file_browser_mode_name(A::FileBrowserMode(v)); },
         {"NATIVE", "ORVANTA"}, "FILE_BROWSER_MODE_UNKNOWN"},
        {"get_object_uicolor_mode_name",
         [](int v) { return A::get_object_uicolor_mode_name(A::ObjectUicolorMode(v)); }, {"TAG", "CLASS"},
         "OBJECT_UICOLOR_MODE_UNKNOWN"},
        {"get_input_device_mode_name", [](int v) { return A::get_input_device_mode_name(A::InputDeviceMode(v)); },
         {"AUTODETECT", "FORCE_MOUSE", "FORCE_TABLET"}, "INPUT_DEVICE_MODE_UNKNOWN"},
        {"get_motion_blur_direction_mode_name",
         [](int v) { return A::get_motion_blur_direction_mode_name(A::MotionBlurDirectionMode(v)); },
         {"BACKWARD", "CENTERED", "FORWARD"}, "MOTION_BLUR_DIRECTION_MODE_UNKNOWN"},
    };
    for (const Table& table : tables) {
        for (size_t v = 0; v < table.names.size(); ++v) {
            EXPECT_STREQ(table.name(static_cast<int>(v)), table.names[v]) << table.function << " " << v;
        }
        // Probes one past the last name, one below zero and one far away. For the curve sizes that
        // is 3, -1 and 1000, all named CURVE_SIZE_MODE_UNKNOWN.
        for (int v : {static_cast<int>(table.names.size()), -1, 1000}) {
            EXPECT_STREQ(table.name(v), table.other) << table.function << " " << v;
        }
    }
}

TEST(AppPreferenceNames, MotionBlurDirections)
{
    using A = AppBase;
    // Letter case is ignored, and empty or unlisted text gives 3, the first value after FORWARD.
    const std::pair<const char*, int> by_name[] = {
        {"BACKWARD", 0}, {"centered", 1}, {"forward", 2}, {"FoRwArD", 2}, {"", 3}, {"sideways", 3}};
    for (const auto& [name, mode] : by_name) {
        EXPECT_EQ(A::get_motion_blur_direction_mode_by_name(CoreString(name)), mode) << name;
    }
    // The value is the mode less one, giving -1, 0 and 1 for backward, centered and forward. The
    // unknown mode falls back to 0, the same value as centered.
    EXPECT_EQ(A::get_motion_blur_direction_mode_value(A::MOTION_BLUR_DIRECTION_MODE_BACKWARD), -1);
    EXPECT_EQ(A::get_motion_blur_direction_mode_value(A::MOTION_BLUR_DIRECTION_MODE_CENTERED), 0);
    EXPECT_EQ(A::get_motion_blur_direction_mode_value(A::MOTION_BLUR_DIRECTION_MODE_FORWARD), 1);
    EXPECT_EQ(A::get_motion_blur_direction_mode_value(A::MOTION_BLUR_DIRECTION_MODE_UNKNOWN), 0);
    // The way back adds one for values from -1 to 1. Others give the centered mode: 2 becomes 1,
    // not 3, and -5 becomes 1 as well.
    const std::pair<int, int> from_value[] = {{-1, 0}, {0, 1}, {1, 2}, {2, 1}, {-5, 1}};
    for (const auto& [value, mode] : from_value) {
        EXPECT_EQ(A::get_motion_blur_direction_mode_from_value(value), mode) << value;
    }
}
