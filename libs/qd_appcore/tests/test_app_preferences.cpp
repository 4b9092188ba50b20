#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "qd_appcore/testing/app_test_app.h"

namespace {
// Counts every event raised on the application, by name.
struct EventLog {
    std::map<std::string, int> counts;
    int total = 0;
};

void record(EventObject&, const CoreString& name, void* data)
{
    EventLog* log = static_cast<EventLog*>(data);
    ++log->counts[name.get_data()];
    ++log->total;
}

class AppPreferences : public ::testing::Test {
protected:
    void listen(const char* name) { EventObject::connect(app, CoreString(name), &record, &log); }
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
    EXPECT_EQ(app.get_motion_blur_length(), 0.5);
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
    EXPECT_EQ(app.get_deep_output_max_sample_count(), 0);
    EXPECT_FALSE(app.output_aovs_in_all_format());
    EXPECT_FALSE(app.split_aovs_in_separate_files());
    EXPECT_FALSE(app.disable_rgba_in_output());
    EXPECT_TRUE(app.get_use_color_space_mapping_on_save());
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
        int raises_per_call;
        std::function<void()> set;
    };
    const Case cases[] = {
        {"EVT_ID_APPLICATION_DISPLACEMENT_STORAGE_MODE_CHANGED", 1,
         [&] { app.set_displacement_storage_mode(AppBase::DISPLACEMENT_STORAGE_MODE_FAVOR_SPEED); }},
        {"EVT_ID_APPLICATION_MOTION_BLUR_CHANGED", 1, [&] { app.set_motion_blur_sample_count(5); }},
        {"EVT_ID_APPLICATION_MOTION_BLUR_CHANGED", 2, [&] { app.set_motion_blur_direction(1); }},
        {"EVT_ID_APPLICATION_MOTION_BLUR_CHANGED", 2, [&] { app.set_motion_blur_length(0.25); }},
        {"EVT_ID_APPLICATION_OPENVDB_CHANGED", 1, [&] { app.set_openVDB_delayed_load(true); }},
        {"EVT_ID_APPLICATION_OPENVDB_CHANGED", 1, [&] { app.set_openVDB_use_file_max_size(1); }},
        {"EVT_ID_APPLICATION_OPENVDB_CHANGED", 1, [&] { app.set_openVDB_file_max_size(64); }},
        {"EVT_ID_GEOMETRY_SUBDIVISION_MODE_CHANGED", 1, [&] { app.set_project_geometry_subdivision_mode(2); }},
        {"EVT_ID_GEOMETRY_VISIBILITY_MODE_CHANGED", 1, [&] { app.set_project_geometry_visibility_mode(2); }},
        {"EVT_ID_APPLICATION_TIMELINE_KF_DISPLAY_CHANGED", 1, [&] { app.set_timeline_keyframes_display(true); }},
        {"EVT_ID_APPLICATION_CURVE_SIZE_MODE_CHANGE", 1, [&] { app.set_curve_size_mode(2); }},
        {"EVT_ID_APPLICATION_GIZMO_SIZE_CHANGE", 1, [&] { app.set_gizmo_size(1.0); }},
        {"EVT_ID_APPLICATION_TEXTURE_CACHE_CHANGED", 1, [&] { app.set_texture_cache(512.0); }},
        {"EVT_ID_APPLICATION_COLOR_SPACE_FILE_USE_CHANGED", 1, [&] { app.set_use_ocio_config_file(true); }},
        {"EVT_ID_APPLICATION_COLOR_SPACE_FILE_PATH_CHANGED", 1, [&] { app.set_ocio_config_file("/c/ocio.cfg"); }},
        {"EVT_ID_APPLICATION_CDL_FILE_PATH_CHANGED", 1, [&] { app.set_cdl_library_file("/c/lib.ccc"); }},
        {"EVT_ID_APPLICATION_COLOR_SPACE_BY_EXT_FILE_PATH_CHANGED", 1,
         [&] { app.set_color_space_mapping_config_file("/c/map.xml"); }},
        {"EVT_ID_APPLICATION_COLOR_SPACE_NAME_CHANGED", 1, [&] { app.set_scene_color_space("linear"); }},
        {"EVT_ID_APPLICATION_RES_PRESET_FILE_USE_CHANGED", 1, [&] { app.set_use_resolution_preset_config_file(true); }},
        {"EVT_ID_APPLICATION_RES_PRESET_FILE_PATH_CHANGED", 1,
         [&] { app.set_resolution_preset_config_file("/c/res.txt"); }},
        {"EVT_ID_APPLICATION_AOV_FILE_USE_CHANGED", 1, [&] { app.set_use_aov_config_file(true); }},
        {"EVT_ID_APPLICATION_AOV_FILE_PATH_CHANGED", 1, [&] { app.set_aov_config_file("/c/aov.txt"); }},
        {"EVT_ID_PROJECTION_MASTER_EYE_CHANGED", 1, [&] { app.set_project_projection_master_eye(1); }},
    };
    ASSERT_EQ(std::size(cases), 23u);
    for (const Case& c : cases) listen(c.event);

    for (const Case& c : cases) {
        log.counts.clear();
        log.total = 0;
        c.set();
        c.set();  // the same value again still raises
        EXPECT_EQ(log.counts[c.event], 2 * c.raises_per_call) << c.event;
        EXPECT_EQ(log.total, 2 * c.raises_per_call) << c.event;
    }

    EXPECT_EQ(app.get_motion_blur_length(), 0.25);
    EXPECT_EQ(app.get_texture_cache(), 512.0);
    EXPECT_EQ(app.get_aov_config_file(), "/c/aov.txt");
    EXPECT_EQ(app.get_project_projection_master_eye(), 1u);
}

TEST_F(AppPreferences, SettersWithoutEventStoreSilently)
{
    listen("EVT_ID_APPLICATION_MOTION_BLUR_CHANGED");
    app.set_acceleration_mode(AppBase::ACCELERATION_MODE_FULL_SPEED);
    app.set_application_geometry_subdivision_mode(3);
    app.set_application_geometry_visibility_mode(0);
    app.set_file_browser_mode(0);
    app.set_input_device_mode(AppBase::INPUT_DEVICE_MODE_FORCE_TABLET);
    app.set_use_color_space_mapping_on_save(false);
    app.set_application_projection_master_eye(2);
    app.set_openexr_compression_error(1.5);
    EXPECT_EQ(log.total, 0);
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
    EXPECT_STREQ(A::get_acceleration_mode(A::ACCELERATION_MODE_FULL_INTERACTIVITY), "ACCELERATION_MODE_FULL_INTERACTIVITY");
    EXPECT_STREQ(A::get_acceleration_mode(static_cast<A::AccelerationMode>(4)), "ACCELERATION_MODE_UNKNOWN");
    EXPECT_STREQ(A::get_acceleration_mode_human(static_cast<A::AccelerationMode>(1)), "Favor interactivty over speed");
    EXPECT_STREQ(A::get_acceleration_mode_human(static_cast<A::AccelerationMode>(-1)), "Unknown");
    EXPECT_STREQ(A::get_displacement_storage_mode(A::DISPLACEMENT_STORAGE_MODE_FAVOR_SPEED),
                 "DISPLACEMENT_STORAGE_MODE_FAVOR_SPEED");
    EXPECT_STREQ(A::get_displacement_storage_mode_human(static_cast<A::DisplacementStorageMode>(0)), "Favor Memory");
    EXPECT_STREQ(A::get_displacement_storage_mode_human(static_cast<A::DisplacementStorageMode>(2)), "Unknown");
    EXPECT_STREQ(A::get_eval_fps(A::EVAL_FPS_COMPOSITING), "EVAL_FPS_COMPOSITING");
    EXPECT_STREQ(A::get_eval_fps(static_cast<A::EvalFps>(5)), "EVAL_FPS_UNKNOWN");
    A::EvaluatorAddMode tail = A::EVALUATOR_ADD_MODE_TAIL, bad = static_cast<A::EvaluatorAddMode>(7);
    EXPECT_STREQ(A::get_evaluator_add_mode(tail), "EVALUATOR_ADD_MODE_TAIL");
    EXPECT_STREQ(A::get_evaluator_add_mode(bad), "EVALUATOR_ADD_MODE_UNKNOWN");
    EXPECT_STREQ(A::get_curve_size_mode_name(A::CURVE_SIZE_MODE_LARGE), "LARGE");
    EXPECT_STREQ(A::get_curve_size_mode_name(static_cast<A::CurveSizeMode>(3)), "CURVE_SIZE_MODE_UNKNOWN");
    EXPECT_STREQ(A::get_file_browser_mode_name(A::FILE_BROWSER_MODE_ORVANTA), "ORVANTA");
    EXPECT_STREQ(A::get_file_browser_mode_name(static_cast<A::FileBrowserMode>(2)), "FILE_BROWSER_MODE_UNKNOWN");
    EXPECT_STREQ(A::get_object_uicolor_mode_name(A::OBJECT_UICOLOR_MODE_CLASS), "CLASS");
    EXPECT_STREQ(A::get_object_uicolor_mode_name(static_cast<A::ObjectUicolorMode>(9)), "OBJECT_UICOLOR_MODE_UNKNOWN");
    EXPECT_STREQ(A::get_input_device_mode_name(A::INPUT_DEVICE_MODE_FORCE_MOUSE), "FORCE_MOUSE");
    EXPECT_STREQ(A::get_input_device_mode_name(static_cast<A::InputDeviceMode>(3)), "INPUT_DEVICE_MODE_UNKNOWN");
    EXPECT_STREQ(A::get_motion_blur_direction_mode_name(A::MOTION_BLUR_DIRECTION_MODE_CENTERED), "CENTERED");
    EXPECT_STREQ(A::get_motion_blur_direction_mode_name(static_cast<A::MotionBlurDirectionMode>(3)),
                 "MOTION_BLUR_DIRECTION_MODE_UNKNOWN");
}

TEST(AppPreferenceNames, MotionBlurDirections)
{
    using A = AppBase;
    const std::pair<const char*, int> by_name[] = {
        {"BACKWARD", 0}, {"centered", 1}, {"forward", 2}, {"FoRwArD", 2}, {"", 3}, {"sideways", 3}};
    for (const auto& [name, mode] : by_name) {
        EXPECT_EQ(A::get_motion_blur_direction_mode_by_name(CoreString(name)), mode) << name;
    }
    EXPECT_EQ(A::get_motion_blur_direction_mode_value(A::MOTION_BLUR_DIRECTION_MODE_BACKWARD), -1);
    EXPECT_EQ(A::get_motion_blur_direction_mode_value(A::MOTION_BLUR_DIRECTION_MODE_CENTERED), 0);
    EXPECT_EQ(A::get_motion_blur_direction_mode_value(A::MOTION_BLUR_DIRECTION_MODE_FORWARD), 1);
    EXPECT_EQ(A::get_motion_blur_direction_mode_value(A::MOTION_BLUR_DIRECTION_MODE_UNKNOWN), 0);
    const std::pair<int, int> from_value[] = {{-1, 0}, {0, 1}, {1, 2}, {2, 1}, {-5, 1}};
    for (const auto& [value, mode] : from_value) {
        EXPECT_EQ(A::get_motion_blur_direction_mode_from_value(value), mode) << value;
    }
}
