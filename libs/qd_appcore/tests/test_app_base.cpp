/*
 * Tests the application base through the scripted AppTestApp: its state after construction,
 * identity, callbacks, thread count, memory accounting and event names. Except for the event name
 * table, each test builds its own application, so settings made on one object do not carry over to
 * the next test. Where AppTestApp overrides a hook, a call qualified with AppBase:: reaches the
 * base's own body instead. The name and version setters are reached through
 * AppBasePrivate::get_impl, which hands out the private part held by the application.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <utility>

#include "qd_appcore/private/app_base_private.h"
#include "qd_appcore/app_evaluator.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_components/component_factory.h"
#include "qd_system/sys_thread.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"
#include "qd_system/sys_timer.h"

namespace {
// Inverts its argument, so a result that differs from the flag passed in can only have come
// through the callback.
bool answer_flag(bool flag)
{
    return !flag;
}

class DerivedApp : public AppTestApp {
public:
    bool enabled = true;
    bool is_enabled() const override { return enabled; }
};

// A concrete evaluator with an empty evaluate(). The using declarations let the tests construct it
// from an application and call set_quality directly.
class TestEvaluator : public AppEvaluator {
public:
    using AppEvaluator::AppEvaluator;
    using AppEvaluator::set_quality;
    void evaluate() override {}
};
} // namespace

TEST(AppBase, ConstructedState)
{
    AppTestApp app;
    EXPECT_TRUE(AppBase::exists());
    EXPECT_EQ(app.get_type(), AppBase::TYPE_INTERACTIVE);
    EXPECT_STREQ(AppBase::get_type_name(app.get_type()), "TYPE_INTERACTIVE");
    EXPECT_TRUE(app.is_app_thread());
    EXPECT_TRUE(sys_thread_equal(app.get_thread_id(), sys_get_current_thread_id()));
    EXPECT_TRUE(app.get_name().is_empty());
    EXPECT_TRUE(app.is_kindof(EventObject::class_info()));
    // AppTestApp declares no class info of its own, so the inherited one answers with the base's
    // name.
    EXPECT_EQ(app.get_class_info().get_name(), "AppBase");

    // Thread manager with one worker per core, and a task manager on it.
    EXPECT_EQ(app.get_max_thread_count(), sys_get_hardware_core_count());
    EXPECT_EQ(app.get_thread_count(), app.get_max_thread_count());
    ASSERT_NE(app.get_task_manager(), nullptr);
    // Compares addresses: the task manager must run on the application's own thread manager, not
    // on a second one.
    EXPECT_EQ(app.get_task_manager()->get_thread_manager(), &app.get_thread_manager());

    // The built-in component interfaces.
    ComponentFactory& factory = app.get_component_factory();
    // An exact count, so registering another built-in interface means changing this line as well.
    EXPECT_EQ(factory.get_interface_count(), 4u);
    const ComponentInterface* hierarchy = factory.find_interface("hierarchy");
    ASSERT_NE(hierarchy, nullptr);
    ASSERT_EQ(hierarchy->get_properties().get_count(), 2u);
    EXPECT_EQ(hierarchy->get_property(0u).get_name(), "name");
    EXPECT_EQ(hierarchy->get_property(0u).get_type(), ComponentProperty::TYPE_STRING);
    EXPECT_EQ(hierarchy->get_property(1u).get_name(), "child");
    EXPECT_EQ(hierarchy->get_property(1u).get_type(), ComponentProperty::TYPE_REFERENCE);
    const ComponentInterface* box = factory.find_interface("bounding_box");
    ASSERT_NE(box, nullptr);
    const char* names[] = {"x_min", "y_min", "z_min", "x_max", "y_max", "z_max"};
    ASSERT_EQ(box->get_properties().get_count(), 6u);
    // The index is part of the check: properties must stay in the order of names, with the three
    // minima at 0 to 2 and the three maxima at 3 to 5.
    for (unsigned int i = 0; i < 6; ++i) {
        EXPECT_EQ(box->get_property(i).get_name(), names[i]);
        EXPECT_EQ(box->get_property(i).get_type(), ComponentProperty::TYPE_DOUBLE);
    }

    // The launching directory is the working directory.
    char* cwd = getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    EXPECT_EQ(app.get_launching_directory(), cwd);
    // getcwd with a null buffer allocates the result with malloc, so it is released with free, not
    // delete.
    free(cwd);

    // Hooks with a body in the base.
    EXPECT_FALSE(app.AppBase::is_evaluating());
    // The qualified call skips virtual dispatch. Written without AppBase::, it would read the stop
    // flag of AppTestApp and say nothing about the base.
    EXPECT_FALSE(app.AppBase::must_stop_evaluation());
    EXPECT_TRUE(app.AppBase::get_default_view_transform().is_empty());
    EXPECT_EQ(app.AppBase::get_favorites_folders().get_count(), 0u);
    EXPECT_FALSE(app.AppBase::add_favorites_folders("/x"));
    EXPECT_EQ(app.get_temp_folder(), app.AppBase::get_temp_folder());
    EXPECT_TRUE(app.is_enabled());
    EXPECT_FALSE(app.is_experimental_features_enabled());
    EXPECT_EQ(app.get_application_idle_time(), 0u);  // the idle watch starts stopped
    EXPECT_GE(app.get_memory_size(), 80u);
}

TEST(AppBase, TypesVersionsAndIdentity)
{
    const std::pair<int, const char*> types[] = {
        {0, "TYPE_PROCESS"}, {1, "TYPE_INTERACTIVE"}, {2, "TYPE_GUI"}, {3, "TYPE_UNKNOWN"}};
    // Goes from number to name, which fixes the numeric values too: reordering the enum fails here
    // even if every name is still found.
    for (const auto& [value, name] : types) {
        EXPECT_STREQ(AppBase::get_type_name(static_cast<AppBase::Type>(value)), name);
    }

    AppTestApp app(AppBase::TYPE_PROCESS);
    EXPECT_EQ(app.get_type(), AppBase::TYPE_PROCESS);
    const CoreString version = app.get_version();
    const CoreString version_name = app.get_version_name();
    const unsigned int number = app.get_version_number();
    // Only the shape is tested, six parts between dots and, below, two words, so a new version
    // number does not break the test.
    EXPECT_EQ(version.split(".", true).get_count(), 6u);
    EXPECT_EQ(version_name.split(" ", true).get_count(), 2u);

    AppBasePrivate& impl = AppBasePrivate::get_impl(app);
    EXPECT_EQ(app.get_app_base_impl(), &impl);
    impl.set_name("batch");
    // The two setters differ in effect. The name set on the private part is what get_name()
    // returns, while the "9.9" stays in the private part and the three public version getters keep
    // the values read before.
    impl.set_version("9.9");
    EXPECT_EQ(app.get_name(), "batch");
    EXPECT_EQ(app.get_version(), version);
    EXPECT_EQ(app.get_version_name(), version_name);
    EXPECT_EQ(app.get_version_number(), number);

    EXPECT_FALSE(AppBasePrivate::is_script_running(app));
    AppBasePrivate::set_is_script_running(app, true);
    EXPECT_TRUE(AppBasePrivate::is_script_running(app));
}

// The inner braces destroy the application before the check. exists() therefore tells that an
// application has been made, not that one is alive, and must not be used as a test before touching
// the object.
TEST(AppBase, ExistsStaysTrueAfterDestruction)
{
    { AppTestApp app; }
    EXPECT_TRUE(AppBase::exists());
}

TEST(AppBase, VerificationCallbacks)
{
    AppTestApp app;
    const auto state = AppBase::VERIFIABLE_STATE_ARCHIVE_CACHE;
    EXPECT_FALSE(app.verify_state(state, false));
    app.register_verification_callback_for_state(state, &answer_flag);
    // With the callback in place false comes back as true and, on the next line, true as false, so
    // the answer is the callback's and not the flag handed through.
    EXPECT_TRUE(app.verify_state(state, false));
    EXPECT_FALSE(app.verify_state(state, true));

    // Other states are ignored by both operations.
    const auto other = static_cast<AppBase::VerifiableState>(1);
    app.register_verification_callback_for_state(other, &answer_flag);
    // Had the registration been stored, answer_flag would have turned this false into true.
    EXPECT_FALSE(app.verify_state(other, false));

    // A null callback takes the registration back, and the state answers as it did before the
    // first one.
    app.register_verification_callback_for_state(state, nullptr);
    EXPECT_FALSE(app.verify_state(state, false));
}

TEST(AppBase, ThreadCountIsClamped)
{
    // Requests are brought into the range 1 to max instead of being refused. On a machine with 8
    // cores, 0 gives 1 and 13 gives 8.
    AppTestApp app;
    const unsigned int max = app.get_max_thread_count();
    app.set_thread_count(0);
    EXPECT_EQ(app.get_thread_count(), 1u);
    app.set_thread_count(max + 5);
    EXPECT_EQ(app.get_thread_count(), max);
}

// is_disabled() must ask the virtual is_enabled() on each call. A value remembered at construction
// would miss the change made halfway through this test.
TEST(AppBase, DisabledFollowsTheDerivedHook)
{
    DerivedApp app;
    EXPECT_FALSE(app.is_disabled());
    app.enabled = false;
    EXPECT_TRUE(app.is_disabled());
}

TEST(AppBase, TestApplicationHooks)
{
    AppTestApp app;
    EXPECT_FALSE(app.is_evaluating());
    app.set_evaluating(true);
    EXPECT_TRUE(app.is_evaluating());
    // One call changes both states: evaluation ends and the stop request is raised. The request
    // then stays up until clear_stop_request(), which leaves the call count alone.
    app.stop_evaluation(true);
    EXPECT_FALSE(app.is_evaluating());
    EXPECT_TRUE(app.must_stop_evaluation());
    EXPECT_EQ(app.get_stop_evaluation_count(), 1u);
    app.clear_stop_request();
    EXPECT_FALSE(app.must_stop_evaluation());

    app.set_evaluation_frame(12.0);
    // 12, 0.5 and 0.25 are exact in binary floating point, so comparing with EXPECT_EQ is sound
    // here.
    app.set_evaluation_time(0.5);
    app.set_evaluation_quality(0.25);
    EXPECT_EQ(app.get_evaluation_frame(), 12.0);
    EXPECT_EQ(app.get_evaluation_time(), 0.5);
    EXPECT_EQ(app.get_evaluation_quality(), 0.25);

    app.set_use_in_place_parenting(true);
    EXPECT_TRUE(app.get_use_in_place_parenting());
    app.set_lookup_paths(CoreVector<CoreString>{"/a/", "/b"});
    EXPECT_EQ(app.get_lookup_paths().get_count(), 2u);

    // The pointers are stored and counted but not followed, so null will do. Executing moves the
    // count over: 2 pending become 0, and 0 executed become 2.
    app.add_directive(nullptr, nullptr);
    app.add_directive(nullptr, nullptr);
    EXPECT_EQ(app.get_pending_directive_count(), 2u);
    app.execute_directives();
    EXPECT_EQ(app.get_pending_directive_count(), 0u);
    EXPECT_EQ(app.get_executed_directive_count(), 2u);

    TestEvaluator evaluator(app);
    EXPECT_EQ(&evaluator.get_application(), &app);
    EXPECT_EQ(evaluator.get_quality(), 0.0);
    EXPECT_FALSE(evaluator.is_running());
    evaluator.set_quality(0.75);
    // The copy is made after set_quality, so 0.75 shows that the constructor carries the quality
    // over; a fresh evaluator would give 0.
    TestEvaluator copy(evaluator);
    EXPECT_EQ(copy.get_quality(), 0.75);
    EXPECT_EQ(evaluator.get_class_info().get_name(), "AppEvaluator");
}

TEST(AppBase, MemorySizeCountsThreeConfigurationPaths)
{
    AppTestApp app;
    // Reads the capacities anew at each call, so the same sum serves before and after the paths
    // change. The first path enters twice, as it does in get_memory_size().
    const auto paths = [&app] {
        return 2ull * app.get_aov_config_file().get_capacity() + app.get_resolution_preset_config_file().get_capacity() +
               app.get_ocio_config_file().get_capacity();
    };
    // What remains is the part that does not depend on the three paths, and it must be the same
    // after they grow.
    const unsigned long long fixed = app.get_memory_size() - paths();
    EXPECT_GE(fixed, 80u);

    // The lengths all differ, so leaving out or swapping a path changes the sum. If the last one,
    // with 900 characters, were counted, the final comparison would be off by at least that much.
    app.set_aov_config_file(CoreString(std::string(300, 'a').c_str()));
    app.set_resolution_preset_config_file(CoreString(std::string(500, 'r').c_str()));
    app.set_ocio_config_file(CoreString(std::string(700, 'o').c_str()));
    app.set_cdl_library_file(CoreString(std::string(900, 'c').c_str()));  // not counted
    // Proves that the strings really grew, to at least 600 + 500 + 700 = 1800. Without it the
    // comparison below could hold with nothing changed.
    ASSERT_GE(paths(), 2ull * 300 + 500 + 700);
    EXPECT_EQ(app.get_memory_size(), fixed + paths());
}

// The event names are the system's own texts: listeners elsewhere connect
// by them.
TEST(AppBase, EventNames)
{
    const std::pair<const char*, const char*> names[] = {
        {AppBase::s_event_idle, "EVT_ID_APPLICATION_IDLE"},
        {AppBase::s_event_progress_bars_changed, "EVT_ID_APPLICATION_PROGRESS_BARS_CHANGED"},
        {AppBase::s_event_aov_file_path_changed, "EVT_ID_APPLICATION_AOV_FILE_PATH_CHANGED"},
        {AppBase::s_event_aov_file_use_changed, "EVT_ID_APPLICATION_AOV_FILE_USE_CHANGED"},
        {AppBase::s_event_cdl_file_path_changed, "EVT_ID_APPLICATION_CDL_FILE_PATH_CHANGED"},
        {AppBase::s_event_color_space_by_ext_file_path_changed, "EVT_ID_APPLICATION_COLOR_SPACE_BY_EXT_FILE_PATH_CHANGED"},
        {AppBase::s_event_color_space_file_path_changed, "EVT_ID_APPLICATION_COLOR_SPACE_FILE_PATH_CHANGED"},
        {AppBase::s_event_color_space_file_use_changed, "EVT_ID_APPLICATION_COLOR_SPACE_FILE_USE_CHANGED"},
        {AppBase::s_event_color_space_name_changed, "EVT_ID_APPLICATION_COLOR_SPACE_NAME_CHANGED"},
        {AppBase::s_event_curve_size_mode_change, "EVT_ID_APPLICATION_CURVE_SIZE_MODE_CHANGE"},
        {AppBase::s_event_displacement_storage_mode_changed, "EVT_ID_APPLICATION_DISPLACEMENT_STORAGE_MODE_CHANGED"},
        {AppBase::s_event_gizmo_size_change, "EVT_ID_APPLICATION_GIZMO_SIZE_CHANGE"},
        {AppBase::s_event_motion_blur_changed, "EVT_ID_APPLICATION_MOTION_BLUR_CHANGED"},
        {AppBase::s_event_openvdb_changed, "EVT_ID_APPLICATION_OPENVDB_CHANGED"},
        {AppBase::s_event_res_preset_file_path_changed, "EVT_ID_APPLICATION_RES_PRESET_FILE_PATH_CHANGED"},
        {AppBase::s_event_res_preset_file_use_changed, "EVT_ID_APPLICATION_RES_PRESET_FILE_USE_CHANGED"},
        {AppBase::s_event_texture_cache_changed, "EVT_ID_APPLICATION_TEXTURE_CACHE_CHANGED"},
        {AppBase::s_event_timeline_kf_display_changed, "EVT_ID_APPLICATION_TIMELINE_KF_DISPLAY_CHANGED"},
        {AppBase::s_event_geometry_subdivision_mode_changed, "EVT_ID_GEOMETRY_SUBDIVISION_MODE_CHANGED"},
        {AppBase::s_event_geometry_visibility_mode_changed, "EVT_ID_GEOMETRY_VISIBILITY_MODE_CHANGED"},
        {AppBase::s_event_projection_master_eye_changed, "EVT_ID_PROJECTION_MASTER_EYE_CHANGED"},
    };
    // Compares the characters, not the pointers. Endings and prefixes count as well: two texts end
    // in CHANGE, and the last three have no APPLICATION in them.
    for (const auto& [constant, text] : names) EXPECT_STREQ(constant, text);
}
