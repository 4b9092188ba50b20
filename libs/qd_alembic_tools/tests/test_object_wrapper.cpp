// The object wrapper: new times, pivot modes, the model matrix, the
// visibility, motion blur and the files' link to the resource manager and
// the resync.

#include "abc_tools_wrapper_test_support.h"
#include "qd_appcore/app_dialog.h"
#include "qd_of/of_time.h"
#include "qd_resources/tests/resource_test_support.h"

using namespace abc_tools_test;

namespace {

// Checked while compiling, like the same rule for the object handle.
static_assert(!std::is_copy_constructible_v<AbcToolsObjectWrapper>);
static_assert(!std::is_copy_assignable_v<AbcToolsObjectWrapper>);

class ObjectWrapperTest : public WrapperTest {
protected:
    void SetUp() override
    {
        WrapperTest::SetUp();
        // The visibility test states times as frames, and at 24 frames per second frame 48 is 2 s.
        app.get_factory().get_time().set_fps(24.0);
        path = temp_path("xform.abc");
        // The samples lie one second apart from 1 s and x starts at 10, so x at a time t from 1 to
        // 24 is 9 + t.
        write_xform_archive(path, 10.0, 24);
        files = files_of(path);
    }
    // An animated transform over the file's samples 1 to 24 s.
    TestWrapper& animated(OfObject& object, const AbcToolsObjectWrapper::PivotMode& mode)
    {
        TestWrapper& wrapper = wrapper_of(object);
        // The file range set below covers exactly the samples, so an object time inside it is also
        // the file time. The wrapper is the object's own, so calling this helper again on an
        // object changes the same wrapper.
        wrapper.set_files(files, "/xform");
        wrapper.set_animated(true);
        wrapper.set_file_animation_start_time(1.0);
        wrapper.set_file_animation_end_time(24.0);
        wrapper.set_pivot_mode(mode);
        return wrapper;
    }
    std::string path;
    AbcFileList files;
};

TEST_F(ObjectWrapperTest, NewTimesWriteTheAnimationTimeOnceAndMotionBlurIsReportedOnChange)
{
    OfObject& object = add("x");
    TestWrapper& wrapper = animated(object, AbcToolsObjectWrapper::PIVOT_MODE_MATRIX);
    TestSceneItem& module = module_of(object);
    // Calls and attribute changes of the setup are left out: the calls are cleared and the counter
    // starts just before the first new time.
    module.clear_calls();
    ChangeCounter changes(object);
    wrapper.set_object_time(2.0);
    EXPECT_TRUE(wrapper.on_new_time());
    // The same time again is no change, so it returns false and the attribute count below stays at
    // 1.
    EXPECT_FALSE(wrapper.on_new_time());
    EXPECT_EQ(changes.count("current_anim_time"), 1u);
    EXPECT_DOUBLE_EQ(attr(object, "current_anim_time").get_double(0), 2.0);
    // The test wrapper's switch stands in for a kind with deformation, so the blur can be turned
    // on and off without geometry.
    wrapper.deformation_blur = true;
    wrapper.on_new_time();
    wrapper.on_new_time();
    wrapper.deformation_blur = false;
    wrapper.on_new_time();
    // Five calls of on_new_time give five animation updates. The requirement is reported just
    // where it changes, ahead of that call's update: 1 on the third call, when the blur is
    // switched on, nothing on the fourth, and -1 on the fifth, when it is switched off. Reporting
    // it on each call would upset a receiver that adds the values up.
    const std::vector<std::string> expected = {
        "update_animation_motion_blur 1", "update_animation_motion_blur 1", "require_motion_blur 1",
        "update_animation_motion_blur 1", "update_animation_motion_blur 1", "require_motion_blur -1",
        "update_animation_motion_blur 1"};
    EXPECT_EQ(module.get_calls(), expected);

    // Without files or an object name nothing runs.
    OfObject& bare = add("bare");
    // Animated and with a new time, so the missing files are what stops the update, before a
    // handle is built.
    wrapper_of(bare).set_animated(true);
    wrapper_of(bare).set_object_time(2.0);
    EXPECT_FALSE(wrapper_of(bare).on_new_time());
    EXPECT_EQ(wrapper_of(bare).get_abc_handle(), nullptr);
}

// Pivot mode 1: a time within the handle's cache moves the wrapper's time
// and reports a change, but writes nothing.
TEST_F(ObjectWrapperTest, PivotModeWithACacheHitReportsAChangeWithoutWriting)
{
    OfObject& object = add("x");
    TestWrapper& wrapper = animated(object, AbcToolsObjectWrapper::PIVOT_MODE_PIVOTS);
    ChangeCounter changes(object);
    wrapper.set_object_time(3.0);
    EXPECT_TRUE(wrapper.on_new_time());
    EXPECT_EQ(changes.count("current_anim_time"), 1u);
    // In this mode the file's translation goes to the scene item's transform: 9 + 3 = 12.
    EXPECT_DOUBLE_EQ(module_of(object).get_transform_at(0.0).translation.x, 12.0);
    // 0.00005 after the remembered time 3, so the handle answers from memory and the wrapper has
    // no new values to write.
    wrapper.set_object_time(3.00005);
    EXPECT_TRUE(wrapper.on_new_time());
    EXPECT_DOUBLE_EQ(wrapper.get_animation_current_time(), 3.00005);
    EXPECT_EQ(changes.count("current_anim_time"), 1u);
}

// Visibility types 1-3 under "__visibility_mode__" 0 and 1: only mode 1
// drives "display_visible"; the animated type follows the file at the
// object's frame, clamped to the samples' range.
TEST_F(ObjectWrapperTest, VisibilityTypesDriveTheDisplayOnlyInMode1)
{
    // The file is visible at 1 s, hidden at 2 s and visible at 3 s, so the hidden state can be
    // reached just around the middle sample.
    const std::string shown = temp_path("visibility.abc");
    write_archive(shown, [](Abc::OObject& top) {
        G::OXform xform(top, "vis", uniform(top, 1.0, 1.0));
        xform.getSchema().set(translate_sample(0.0));
        Abc::OScalarProperty visibility = G::CreateVisibilityProperty(xform, uniform(top, 1.0, 1.0));
        for (const int8_t value : {int8_t(G::kVisibilityVisible), int8_t(G::kVisibilityHidden), int8_t(G::kVisibilityVisible)})
            visibility.set(&value);
    });
    // The fields frame and mode are inputs. The field changed is the expected return value of
    // update_visibility and visible the expected display flag afterwards.
    struct Case {
        AbcVisibilityHeader::VisibilityType type;
        int32_t mode;
        int32_t frame;
        bool changed;
        bool visible;
    };
    // For example, the animated type at frame 48 reads 48 / 24 = 2 s, finds the hidden sample and
    // reports a change. At frame 24 it reads 1 s, finds visible, and nothing changes. In mode 0
    // the same hidden sample has no effect.
    const Case cases[] = {
        {AbcVisibilityHeader::VISIBILITY_TYPE_CONSTANT_VISIBLE, 1, 0, false, true},
        {AbcVisibilityHeader::VISIBILITY_TYPE_CONSTANT_HIDDEN, 1, 0, true, false},
        {AbcVisibilityHeader::VISIBILITY_TYPE_CONSTANT_HIDDEN, 0, 0, false, true},
        {AbcVisibilityHeader::VISIBILITY_TYPE_ANIMATED, 1, 48, true, false},
        {AbcVisibilityHeader::VISIBILITY_TYPE_ANIMATED, 1, 24, false, true},
        {AbcVisibilityHeader::VISIBILITY_TYPE_ANIMATED, 1, 0, false, true},     // clamped to 1 s
        {AbcVisibilityHeader::VISIBILITY_TYPE_ANIMATED, 0, 48, false, true},
        {AbcVisibilityHeader::VISIBILITY_TYPE_UNDEFINED, 1, 48, false, true},
    };
    // Each case gets a new object, which starts visible. A change is therefore expected exactly
    // where the result is hidden, and no case depends on the one before.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        OfObject& object = add(("v" + std::to_string(n++)).c_str());
        TestWrapper& wrapper = wrapper_of(object);
        wrapper.set_files(files_of(shown), "/vis");
        wrapper.get_visibility_header().m_type = c.type;
        // The first and last sample time of the file, which are the bounds for the clamping.
        wrapper.get_visibility_header().m_time_range = CoreArray<double>{1.0, 3.0};
        attr(object, "__visibility_mode__").set_long(c.mode);
        attr(object, "frame").set_long(c.frame);
        EXPECT_EQ(wrapper.update_visibility(), c.changed);
        EXPECT_EQ(attr(object, "display_visible").get_bool(0), c.visible);
    }
    // A header without its range clamps nothing: frame 0 is before the
    // first sample, which the reader answers as the first one (visible).
    OfObject& object = add("unclamped");
    TestWrapper& wrapper = wrapper_of(object);
    wrapper.set_files(files_of(shown), "/vis");
    wrapper.get_visibility_header().m_type = AbcVisibilityHeader::VISIBILITY_TYPE_ANIMATED;
    // With a single entry there is no pair of bounds, so the time is used as it is.
    wrapper.get_visibility_header().m_time_range = CoreArray<double>{2.0};
    attr(object, "__visibility_mode__").set_long(1);
    // Frame 48 is 2 s, the hidden sample, so the display goes from visible to hidden.
    attr(object, "frame").set_long(48);
    EXPECT_TRUE(wrapper.update_visibility());
    EXPECT_FALSE(attr(object, "display_visible").get_bool(0));
}

// Mode 1 puts the file's transform into the scene item and leaves the baked matrix at its default.
// Mode 0 puts a transform into the baked matrix. Where the values come from depends on whether the
// wrapper has a handle.
TEST_F(ObjectWrapperTest, PivotModesMoveTheFileTransformBetweenAttributesAndTheBakedMatrix)
{
    // The pivot values go to the scene item. Without a handle: the file's
    // first sample; with one (animated): the time's.
    OfObject& object = add("x");
    TestWrapper& wrapper = wrapper_of(object);
    wrapper.set_files(files, "/xform");
    // Time 0 lies before the samples, and without a handle the first sample is used, which gives
    // 10.
    wrapper.change_pivot_mode(1, 0.0);
    EXPECT_EQ(wrapper.get_pivot_mode(), AbcToolsObjectWrapper::PIVOT_MODE_PIVOTS);
    EXPECT_DOUBLE_EQ(module_of(object).get_transform_at(0.0).translation.x, 10.0);
    EXPECT_TRUE(wrapper.get_baked_matrix() == RUzuzMatrix4x4<double>());
    // The attribute holds the matrix row by row, so index 3 is row 0, column 3, the x translation.
    attr(object, "base_matrix").set_double(7.0, 3);
    // Without a handle, mode 0 takes the matrix from "base_matrix" and not from the file, so the 7
    // arrives in the baked matrix.
    wrapper.change_pivot_mode(0, 0.0);
    EXPECT_DOUBLE_EQ(wrapper.get_baked_matrix().m[0][3], 7.0);
    // A 4x4 matrix needs 16 values. With 15 the attribute is not used and the baked matrix falls
    // back to the default, replacing the 7 from before.
    attr(object, "base_matrix").set_value_count(15, nullptr);
    wrapper.change_pivot_mode(0, 0.0);
    EXPECT_TRUE(wrapper.get_baked_matrix() == RUzuzMatrix4x4<double>());

    OfObject& moving = add("moving");
    TestWrapper& animated_wrapper = animated(moving, AbcToolsObjectWrapper::PIVOT_MODE_MATRIX);
    // With a handle the file is read at the time passed in, so 5 s gives 14 in the baked matrix
    // and, after the change to mode 1, 6 s gives 15 in the scene item.
    animated_wrapper.build_handle();
    animated_wrapper.change_pivot_mode(0, 5.0);
    EXPECT_DOUBLE_EQ(animated_wrapper.get_baked_matrix().m[0][3], 14.0);
    animated_wrapper.change_pivot_mode(1, 6.0);
    EXPECT_DOUBLE_EQ(module_of(moving).get_transform_at(0.0).translation.x, 15.0);
    // The translation fits into pivot values, so mode 1 needs no baked matrix here.
    EXPECT_FALSE(animated_wrapper.is_matrix_baked());
}

// A transform that is one matrix, not inheriting: pivot mode 1 without a
// handle keeps the file's inherit flag, a pivot update resets it.
TEST_F(ObjectWrapperTest, ABakedFileMatrixKeepsTheFilesInheritFlagOnlyWhenThePivotModeChanges)
{
    const std::string baked = temp_path("baked.abc");
    write_archive(baked, [](Abc::OObject& top) {
        // The two samples lie at 1 s and 2 s and have the x translations 3 and 4.
        G::OXform xform(top, "m", uniform(top, 1.0, 1.0));
        for (int k = 0; k < 2; ++k) {
            G::XformSample sample;
            G::XformOp op(G::kMatrixOperation, G::kMatrixHint);
            // Row vectors: the translation in the last row.
            G::M44d matrix = {1, 0.5, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3.0 + k, 0, 0, 1};
            op.setMatrix(matrix);
            sample.addOp(op);
            // False in the file, so an attribute that ends up true can't have been taken from it.
            sample.setInheritsXforms(false);
            xform.getSchema().set(sample);
        }
    });
    OfObject& object = add("x");
    TestWrapper& wrapper = wrapper_of(object);
    wrapper.set_files(files_of(baked), "/m");
    // No handle exists yet, so this takes the path that reads the file directly, as in the first
    // part of the test before.
    wrapper.change_pivot_mode(1, 1.0);
    EXPECT_FALSE(attr(object, "inherit_transform").get_bool(0));
    // The file keeps the translation in the last row and the wrapper's matrix keeps it in the last
    // column, so the value is found at row 0, column 3 after the conversion.
    EXPECT_DOUBLE_EQ(wrapper.get_baked_matrix().m[0][3], 3.0);

    wrapper.set_animated(true);
    wrapper.build_handle();
    // The second path, through the handle: 2 s gives the second sample with x = 4, the matrix is
    // baked again, and the inherit flag becomes true although the file still says false.
    EXPECT_TRUE(wrapper.update_xform_pivot_values(2.0, true));
    EXPECT_TRUE(wrapper.is_matrix_baked());
    EXPECT_TRUE(attr(object, "inherit_transform").get_bool(0));
    EXPECT_DOUBLE_EQ(wrapper.get_baked_matrix().m[0][3], 4.0);
}

TEST_F(ObjectWrapperTest, TheModelMatrixIsTheFilesAtTheObjectTimeOfAnEvaluationTime)
{
    OfObject& object = add("x");
    TestWrapper& wrapper = wrapper_of(object);
    wrapper.set_files(files, "/xform");
    RUzuzMatrix4x4<double> baked;
    // A y translation that the file does not have, so the baked matrix and the file's can be told
    // apart.
    baked.m[1][3] = 3.0;
    wrapper.set_baked_matrix(baked);
    EXPECT_TRUE(wrapper.get_model_matrix(5.0) == baked);  // not animated
    // An object that isn't animated is answered from the baked matrix, without building a handle.
    EXPECT_EQ(wrapper.get_abc_handle(), nullptr);

    // Switches the same wrapper to animated. The baked matrix set above stays in it.
    animated(object, AbcToolsObjectWrapper::PIVOT_MODE_MATRIX);
    app.set_evaluation_time(100.0);
    // Evaluation time 100 now corresponds to object time 2, and other evaluation times keep their
    // distance: 101 gives 2 + 1 = 3, where x is 12. In the same way 200 gives 102, which is held
    // at 24, where x is 33.
    wrapper.set_object_time(2.0);
    EXPECT_DOUBLE_EQ(wrapper.get_evaluation_time_for_object(101.0), 3.0);
    const RUzuzMatrix4x4<double> matrix = wrapper.get_model_matrix(101.0);
    EXPECT_DOUBLE_EQ(matrix.m[0][3], 12.0);
    // Past the range the mapping holds the last sample.
    EXPECT_DOUBLE_EQ(wrapper.get_model_matrix(200.0).m[0][3], 33.0);
    // Pivot mode 1 without a baked matrix: the baked (identity) matrix.
    wrapper.set_pivot_mode(AbcToolsObjectWrapper::PIVOT_MODE_PIVOTS);
    // The matrix set at the start comes back, so in this mode the file's transform is not put into
    // the model matrix.
    EXPECT_TRUE(wrapper.get_model_matrix(101.0) == baked);
}

// The link to the resource manager depends on the files and not on the object name: a new name
// keeps the link, an empty file list removes it.
TEST_F(ObjectWrapperTest, FilesAreLinkedUnderTheirKeyAndRelinkedOnlyWhenTheyChange)
{
    OfObject& object = add("x");
    TestWrapper& wrapper = wrapper_of(object);
    CoreVector<CoreString> names;
    names.add("a.abc");
    names.add("b.abc");
    const AbcFileList two(names);
    // The qualified call names the base version, which takes the key prefix as its third argument.
    wrapper.AbcToolsObjectWrapper::set_files(two, "/a", "abc_mesh=");
    ASSERT_TRUE(wrapper.get_connection().is_valid());
    // Several files share one resource, whose key is the prefix and the names joined by
    // semicolons.
    EXPECT_NE(manager.resource_exists("abc_mesh=a.abc;b.abc"), nullptr);
    const ResourceConnection first = wrapper.get_connection();
    // Built before the rename so that the test can see the new name reach an existing handle.
    wrapper.build_handle();
    wrapper.AbcToolsObjectWrapper::set_files(two, "/b", "abc_mesh=");
    EXPECT_TRUE(wrapper.get_connection() == first);
    EXPECT_EQ(wrapper.get_object_name(), CoreString("/b"));
    EXPECT_EQ(wrapper.get_abc_handle()->get_object_name(), CoreString("/b"));
    wrapper.AbcToolsObjectWrapper::set_files(AbcFileList(), "/b", "abc_mesh=");
    EXPECT_FALSE(wrapper.get_connection().is_valid());
    // Dropping the link removes the resource too, as no other connection holds it.
    EXPECT_EQ(manager.resource_exists("abc_mesh=a.abc;b.abc"), nullptr);
    EXPECT_EQ(manager.get_resource_count(), 0u);
}

// A linked file touched on disk: the manager's check reaches refresh, which
// clears the handle, zeroes the key's time stamp and files one resync
// (asked); a protected object first stops the evaluation, once.
TEST_F(ObjectWrapperTest, ATouchedFileRefreshesAndFilesOneResync)
{
    // Both rounds must end in the same refresh and resync. They differ in the stop of the
    // evaluation alone.
    for (const bool is_protected : {false, true}) {
        SCOPED_TRACE(is_protected);
        OfObject& object = add(is_protected ? "p" : "x");
        TestWrapper& wrapper = wrapper_of(object);
        CoreVector<CoreString> sys;
        sys.add(CoreString(path.c_str()));
        attr(object, "filename_sys").set_string(sys, nullptr);
        attr(object, "object_name").set_string("/xform");
        attr(object, "data_hash_key_timestamp").set_value_count(1, nullptr);
        // Nonzero, so that the zero expected below shows the refresh.
        attr(object, "data_hash_key_timestamp").set_long(42, 0);
        wrapper.set_files(files, "/xform");
        wrapper.build_handle();
        RUzuzMatrix4x4<double> matrix;
        // Loads the handle. Without this it would be unloaded from the start, and the later check
        // that the refresh cleared it would prove nothing.
        ASSERT_TRUE(wrapper.get_abc_handle()->get_pivot_matrix(1.0, matrix, true));
        // Protected after the attributes are set up and until the refresh has been checked, so the
        // file change meets a protected object.
        if (is_protected) object.protect(true);
        // Evaluation is on just around the check of the files, which gives the refresh something
        // to stop.
        app.set_evaluating(true);
        // The counter keeps growing over the rounds, so the test looks at the difference.
        const unsigned int stops = app.get_stop_evaluation_count();
        resync_calls().clear();

        // Each round sets another time, so the second touch is a change as well.
        set_file_time(path, 1000000000 + (is_protected ? 2 : 1));
        ResourceManagerProbe::check_and_update(manager);
        app.set_evaluating(false);
        EXPECT_EQ(app.get_stop_evaluation_count(), stops + (is_protected ? 1u : 0u));
        EXPECT_FALSE(wrapper.get_abc_handle()->is_loaded());
        // Holds for the protected object too: the protection does not keep the refresh from
        // resetting the stamp.
        EXPECT_EQ(attr(object, "data_hash_key_timestamp").get_long(0), 0);
        if (is_protected) object.protect(false);
        // The refresh has just filed the resync. The question is asked when the timers run, so the
        // answer has to be waiting by then, and yes leads to exactly one call for this object.
        app.push_message_box_answer(AppDialog::yes());
        EXPECT_EQ(app.run_timers(), 1u);
        ASSERT_EQ(resync_calls().size(), 1u);
        EXPECT_EQ(resync_calls()[0], &object);
        // Leave the other object's link alone for the next round.
        wrapper.set_files(AbcFileList(), "/xform");
    }
}

}  // namespace
