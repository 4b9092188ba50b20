// The camera wrapper: setters that report changes, fields of view and
// zoom factors by fit mode, the motion data and the zoom factors at
// shutter times.

#include <cmath>

#include "abc_tools_camera_test_support.h"
#include "abc_tools_wrapper_test_support.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_time.h"

using namespace abc_tools_test;

namespace {

using FitMode = RayGeneratorCameraPerspective::FitMode;

// Gives each test its own lens archive and a CameraAlembic object. Both pointers are borrowed, so
// the tests must not delete them.
class CameraWrapperTest : public WrapperTest {
protected:
    CameraWrapperTest() : WrapperTest(true) {}
    void SetUp() override
    {
        WrapperTest::SetUp();
        // At one frame per second, frame numbers and seconds are the same numbers, so the times
        // below compare directly with the archive's sample times.
        app.get_factory().get_time().set_fps(1.0);
        path = temp_path("lens.abc");
        write_lens_archive(path);
        object = &add("cam", "CameraAlembic");
        camera = &kind_of<AbcToolsCameraWrapper>(*object);
    }
    // A deformed camera over the file's samples, at object time 1.5.
    void deformed(const char* name)
    {
        camera->set_files(files_of(path), name);
        camera->set_deformed(true);
        camera->set_file_deformation_start_time(1.0);
        camera->set_file_deformation_end_time(2.0);
        camera->set_object_time(1.5);
        // The focal length and apertures occur in neither file sample: the current horizontal zoom
        // is 0.03 / 0.045 = 0.667, while the samples give 0.036 / 0.035 = 1.029 and 0.024 / 0.050
        // = 0.48. A result thus shows where it came from.
        camera->set_shape(0.045, 1.0, 0.03, 0.02, 0.0, 0.0);
    }
    std::string path;
    OfObject* object = nullptr;
    AbcToolsCameraWrapper* camera = nullptr;
};

TEST_F(CameraWrapperTest, FieldsOfViewSetAperturesAndReportChanges)
{
    camera->set_focal_length(35.0);
    // The field of view becomes an aperture by way of the current focal length, which therefore
    // has to be set first: 2 * tan(45 degrees) * 35 = 70. Repeating the 90 changes nothing and
    // reports false.
    EXPECT_TRUE(camera->set_horizontal_fov(90.0));
    EXPECT_NEAR(camera->get_horizontal_aperture(), 2.0 * std::tan(45.0 * 3.141592653589 / 180.0) * 35.0, 1e-9);
    EXPECT_NEAR(camera->get_horizontal_aperture(), 70.0, 1e-9);
    EXPECT_FALSE(camera->set_horizontal_fov(90.0));
    EXPECT_NEAR(camera->get_horizontal_fov(), 90.0, 1e-9);
    EXPECT_TRUE(camera->set_vertical_fov(60.0));
    // This setter compares with a tolerance: a difference of 1e-9 counts as no change.
    EXPECT_FALSE(camera->set_vertical_aperture(camera->get_vertical_aperture() + 1e-9));

    // No focal length: every field of view and zoom factor is 0.
    camera->set_focal_length(0.0);
    // Starting at -1 proves that the call writes both zeros.
    double zoom_x = -1, zoom_y = -1;
    camera->get_image_zoom_factors(1.5, zoom_x, zoom_y);
    EXPECT_EQ(camera->get_horizontal_fov(), 0.0);
    EXPECT_EQ(camera->get_vertical_fov(), 0.0);
    EXPECT_EQ(camera->get_horizontal_zoom_factor(), 0.0);
    EXPECT_EQ(camera->get_vertical_zoom_factor(), 0.0);
    EXPECT_EQ(zoom_x, 0.0);
    EXPECT_EQ(zoom_y, 0.0);
    EXPECT_EQ(AbcToolsCameraWrapper::get_fov(1.0, 0.0), 0.0);
}

TEST_F(CameraWrapperTest, ZoomFactorsFollowTheFitMode)
{
    struct Case {
        int32_t mode;
        // The ratio is image width over height. At 1.2, mode 0 keeps 36 / 50 = 0.72 and derives
        // 0.72 / 1.2 = 0.6; mode 1 keeps 24 / 50 = 0.48 and derives 0.48 * 1.2 = 0.576. Modes 2
        // and -1 take both film sides as they are.
        double ratio, zoom_x, zoom_y;
    };
    // Film 36 x 24 (1.5 wide) at 50: 0.72 x 0.48.
    const Case cases[] = {
        {0, 1.2, 0.72, 0.6},   {1, 1.2, 0.576, 0.48}, {2, 1.2, 0.72, 0.48}, {-1, 1.2, 0.72, 0.48},
        {3, 1.2, 0.576, 0.48},  // the film is wider than the image: the vertical aperture fits
        {3, 2.0, 0.72, 0.36},   // the image is wider: the horizontal one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SCOPED_TRACE(c.ratio);
        camera->set_fit_mode(static_cast<FitMode>(c.mode));
        double zoom_x = 0, zoom_y = 0;
        camera->get_image_zoom_factors(36.0, 24.0, 50.0, c.ratio, zoom_x, zoom_y);
        EXPECT_NEAR(zoom_x, c.zoom_x, 1e-12);
        EXPECT_NEAR(zoom_y, c.zoom_y, 1e-12);
    }
}

TEST_F(CameraWrapperTest, TheLensRatioChangesZoomsButNotTheMotionData)
{
    deformed("/rig/camera");
    camera->set_fit_mode(FitMode::FIT_MODE_REMAP);
    // Fetching the data leaves it not dirty. Keeping the pointer lets the test tell a reused
    // snapshot from a rebuilt one with equal contents.
    const std::shared_ptr<const AbcToolsCameraWrapper::MotionData> data = camera->get_motion_data();
    EXPECT_FALSE(camera->is_motion_data_dirty());
    EXPECT_TRUE(camera->set_lens_ratio(2.0));
    EXPECT_FALSE(camera->is_motion_data_dirty());
    EXPECT_EQ(camera->get_motion_data(), data);
    EXPECT_NEAR(camera->get_horizontal_zoom_factor(), 2.0 * 0.03 / 0.045, 1e-12);
    // The focal length is one of the interpolated values, so changing it makes the snapshot
    // outdated; the lens ratio merely scaled the zoom.
    EXPECT_TRUE(camera->set_focal_length(0.05));
    EXPECT_TRUE(camera->is_motion_data_dirty());
}

// Motion blur on and the module's flags 2 and 4: between the two shapes of
// the time's interval; otherwise, or with a single shape, the current values.
TEST_F(CameraWrapperTest, ZoomFactorsAtShutterTimesInterpolateTheShapes)
{
    deformed("/rig/camera");
    camera->set_fit_mode(FitMode::FIT_MODE_REMAP);
    // A configuration needs its slot; the evaluation carries it.
    const unsigned int key = CtxMotionBlur::make_key(3, CtxMotionBlur::DIRECTION_CENTERED, 0.5);
    CtxMotionBlur::insert_key(app, key);
    CtxMotionBlur blur;
    // The first three values repeat those of the key inserted above.
    blur.init(3, CtxMotionBlur::DIRECTION_CENTERED, 0.5, 1.5, 1.0);
    CtxEval context(app.get_factory(), 1);
    context.set_motion_blur(&blur);
    ASSERT_TRUE(context.get_motion_blur().is_enabled());
    const auto current = [&] {
        double x = 0, y = 0;
        camera->get_image_zoom_factors(1.5, x, y);
        return std::make_pair(x, y);
    };
    double zoom_x = 0, zoom_y = 0;
    camera->get_image_zoom_factors(*object, context, 1.5, zoom_x, zoom_y, 0.0);
    EXPECT_DOUBLE_EQ(zoom_x, current().first);  // without the flags
    module_of(*object).script_item_flag_bits(2u | 4u);

    const std::shared_ptr<const AbcToolsCameraWrapper::MotionData> data = camera->get_motion_data();
    ASSERT_EQ(data->shapes.get_count(), 2u);
    ASSERT_EQ(data->sampling.get_sample_count(), 2u);
    // Sample times are relative to the object time: file times 1 and 2, seen from 1.5, lie at -0.5
    // and 0.5.
    EXPECT_DOUBLE_EQ(data->sampling.get_sample_time(0), -0.5);
    EXPECT_DOUBLE_EQ(data->sampling.get_sample_time(1), 0.5);
    for (const double time : {-0.5, -0.2, 0.0, 0.35, 0.5}) {
        SCOPED_TRACE(time);
        // Focal length and apertures are interpolated first and divided afterwards. At -0.2 the
        // weight is 0.3, the focal length 0.0395 and h 0.0324, giving 0.820; interpolating the two
        // zooms instead would give 0.864 and fail.
        const double w = time + 0.5;
        const double focal = (1 - w) * 0.035 + w * 0.050;
        const double h = (1 - w) * 0.036 + w * 0.024, v = (1 - w) * 0.024 + w * 0.012;
        camera->get_image_zoom_factors(*object, context, 1.5, zoom_x, zoom_y, time);
        EXPECT_NEAR(zoom_x, h / focal, 1e-12);
        EXPECT_NEAR(zoom_y, v / focal, 1e-12);
    }

    // Motion blur off: the current values.
    CtxMotionBlur off;
    CtxEval still_context(app.get_factory(), 1);
    still_context.set_motion_blur(&off);
    // The module flags are still set, so the disabled blur alone leads to the current values;
    // interpolating at 0.35 would give 0.0258 / 0.04775 = 0.540 instead of 0.667.
    camera->get_image_zoom_factors(*object, still_context, 1.5, zoom_x, zoom_y, 0.35);
    EXPECT_DOUBLE_EQ(zoom_x, current().first);

    // A camera with one sample: the current values.
    OfObject& single = add("still", "CameraAlembic");
    auto& still = kind_of<AbcToolsCameraWrapper>(single);
    still.set_files(files_of(path), "/rig/still");
    still.set_deformed(true);
    still.set_file_deformation_start_time(1.0);
    still.set_file_deformation_end_time(1.0);
    still.set_object_time(1.0);
    still.set_shape(0.045, 1.0, 0.03, 0.02, 0.0, 0.0);
    still.set_fit_mode(FitMode::FIT_MODE_REMAP);
    // Flags and blur are both on for this camera, so the missing second shape alone rules out
    // interpolation.
    module_of(single).script_item_flag_bits(2u | 4u);
    still.get_image_zoom_factors(single, context, 1.5, zoom_x, zoom_y, 0.35);
    EXPECT_NEAR(zoom_x, 0.03 / 0.045, 1e-12);
    EXPECT_LE(still.get_motion_data()->shapes.get_count(), 1u);
    context.set_motion_blur(nullptr);
    CtxMotionBlur::remove_key(key);
}

// A rebuild that cannot read keeps the old shapes and sampling together.
TEST_F(CameraWrapperTest, AFailedRebuildKeepsTheOldSnapshot)
{
    deformed("/rig/camera");
    const std::shared_ptr<const AbcToolsCameraWrapper::MotionData> data = camera->get_motion_data();
    ASSERT_EQ(data->shapes.get_count(), 2u);
    // The file has no object of this name, and the dirty flag makes the next fetch try a rebuild.
    // When that fails, the same pointer comes back, so shapes and sample times still match one to
    // one.
    camera->set_files(files_of(path), "/rig/missing");
    camera->dirty_motion_data();
    const std::shared_ptr<const AbcToolsCameraWrapper::MotionData> after = camera->get_motion_data();
    EXPECT_EQ(after, data);
    EXPECT_EQ(after->shapes.get_count(), after->sampling.get_sample_count());
}

TEST_F(CameraWrapperTest, NewDeformationTimesWriteTheDeformTimeOnce)
{
    deformed("/rig/camera");
    // The deformation time is written while this attribute is true; it is switched off further
    // down.
    attr(*object, "valid_data").set_bool(true);
    ChangeCounter changes(*object);
    EXPECT_TRUE(camera->on_new_time());
    EXPECT_FALSE(camera->on_new_time());
    EXPECT_EQ(changes.count("current_deform_time"), 1u);
    EXPECT_DOUBLE_EQ(attr(*object, "current_deform_time").get_double(0), 1.5);
    attr(*object, "valid_data").set_bool(false);
    // 1.75 would be a new deformation time, so the unchanged count shows that valid_data holds the
    // write back.
    camera->set_object_time(1.75);
    EXPECT_FALSE(camera->on_new_time());
    EXPECT_EQ(changes.count("current_deform_time"), 1u);
}

TEST_F(CameraWrapperTest, UpdatingTheAttributesReadsTheFileAtTheDeformationTime)
{
    deformed("/rig/camera");
    camera->set_fit_mode(FitMode::FIT_MODE_REMAP);
    // Time 2 picks the file's second sample: focal length 0.05 and aperture 0.024 replace the
    // 0.045 and 0.03 set before, in the wrapper and in the attributes.
    camera->set_deformation_current_time(2.0);
    camera->update_camera_attributes();
    // The file's samples carry no film fit: the fit mode and its attribute stay.
    EXPECT_EQ(camera->get_fit_mode(), FitMode::FIT_MODE_REMAP);
    EXPECT_EQ(attr(*object, "fit_mode").get_long(0), 1);
    EXPECT_NEAR(camera->get_focal_length(), 0.05, 1e-12);
    EXPECT_NEAR(attr(*object, "focal_length").get_double(0), 0.05, 1e-12);
    EXPECT_NEAR(attr(*object, "horizontal_aperture").get_double(0), 0.024, 1e-12);
    EXPECT_NEAR(attr(*object, "horizontal_field_of_view").get_double(0), camera->get_horizontal_fov(), 1e-12);
    EXPECT_TRUE(camera->is_motion_data_dirty());
}

}  // namespace
