// The camera handle: attributes, sampling and motion-blur shapes of an
// Alembic camera, its failures and its variables.

#include "abc_tools_test_support.h"
#include "qd_alembic_tools/abc_tools_camera_handle.h"

using namespace abc_tools_test;

namespace {

using Shape = RayGeneratorCameraPerspective::Shape;

// Focal length is given in millimetres, apertures and film offsets in centimetres, which is why
// the handle's results in metres differ by factors of 1000 and 100.
G::CameraSample camera_sample(double focal, double horizontal, double vertical, double offset)
{
    G::CameraSample sample;
    sample.setFocalLength(focal);
    sample.setHorizontalAperture(horizontal);
    sample.setVerticalAperture(vertical);
    sample.setHorizontalFilmOffset(offset);
    // The opposite sign of the horizontal offset, so that swapped axes or a lost sign show up in
    // the tests.
    sample.setVerticalFilmOffset(-offset);
    sample.setFStop(5.6);
    return sample;
}

// /rig/camera: samples at times 1 (35 mm, 3.6 x 2.4 cm, offset 0.5 cm) and
// 2 (50 mm, 2.4 x 1.2 cm, offset 0); variable "on_camera" on the camera,
// "on_rig" on the transform. /rig/empty: a camera without a sample.
void write_camera_archive(const std::string& path)
{
    write_archive(path, [](Abc::OObject& top) {
        G::OXform rig(top, "rig");
        // The only translation in the archive is here on the parent, so a pivot matrix with x = 1
        // must come from the transform above the camera.
        rig.getSchema().set(translate_sample(1.0));
        const int32_t one = 1;
        Abc::OScalarProperty(rig.getProperties(), "on_rig", Abc::DataType(Util::kInt32POD)).set(&one);
        G::OCamera camera(rig, "camera", uniform(top, 1.0, 1.0));
        camera.getSchema().set(camera_sample(35.0, 3.6, 2.4, 0.5));
        camera.getSchema().set(camera_sample(50.0, 2.4, 1.2, 0.0));
        Abc::OScalarProperty(camera.getProperties(), "on_camera", Abc::DataType(Util::kInt32POD)).set(&one);
        // No sample is ever set, so the object exists in the file but has nothing to evaluate.
        G::OCamera empty(rig, "empty");
    });
}

class CameraHandleTest : public AbcToolsTest {
protected:
    void SetUp() override
    {
        // The base makes the test's folder and starts the archive cache, so it has to run before
        // the archive is written.
        AbcToolsTest::SetUp();
        m_path = temp_path("camera.abc");
        write_camera_archive(m_path);
        m_files = files_of(m_path);
    }
    std::string m_path;
    AbcFileList m_files;
};

TEST_F(CameraHandleTest, AttributesAndSamplingAreTheStoredOnesInMetres)
{
    AbcToolsCameraHandle camera(nullptr);
    camera.set_files(m_files, "/rig/camera");
    double focal = 0, ratio = 0, f_stop = 0, focus = 0;
    RUzuzVec2<double> aperture, offset;
    RUzuzVec4<double> overscan;
    // The outputs start at values other than the ones checked below, so a call that wrote nothing
    // could not pass.
    RayGeneratorCameraPerspective::FitMode fit = RayGeneratorCameraPerspective::FIT_MODE_FILL;
    // No load is asked for beforehand; the first evaluation brings the camera in, and is_valid is
    // tested after it.
    ASSERT_TRUE(camera.evaluate_camera_attributes(1.0, focal, ratio, aperture, offset, overscan, f_stop, focus, fit));
    EXPECT_TRUE(camera.is_valid());
    // 35 mm becomes 0.035; the 3.6 cm aperture becomes 0.036 and the 0.5 cm offset 0.005.
    EXPECT_NEAR(focal, 0.035, 1e-12);
    EXPECT_NEAR(aperture.x, 0.036, 1e-12);
    EXPECT_NEAR(aperture.y, 0.024, 1e-12);
    EXPECT_NEAR(offset.x, 0.005, 1e-12);
    EXPECT_NEAR(offset.y, -0.005, 1e-12);
    EXPECT_DOUBLE_EQ(f_stop, 5.6);
    EXPECT_DOUBLE_EQ(ratio, 1.0);

    RUzuzTimeSampling sampling;
    // The range covers both stored samples, at 1 and 2, and they come back as the sampling's own
    // times.
    ASSERT_TRUE(camera.get_camera_sampling(1.0, 2.0, sampling));
    ASSERT_EQ(sampling.get_sample_count(), 2u);
    EXPECT_DOUBLE_EQ(sampling.get_sample_time(1), 2.0);
    RUzuzMatrix4x4<double> matrix;
    ASSERT_TRUE(camera.get_pivot_matrix(1.0, matrix, true));
    EXPECT_DOUBLE_EQ(translation_x(matrix), 1.0);
}

// Three times between the two stored samples give the earlier one thrice;
// the file's 35 mm and 3.6 cm become 0.035 and 0.036; at 2 the later one.
TEST_F(CameraHandleTest, ShapesAreTheStoredSampleAtOrBeforeEachTime)
{
    AbcToolsCameraHandle camera(nullptr);
    camera.set_files(m_files, "/rig/camera");
    CoreVector<Shape> shapes;
    // Nothing is blended: halfway between the samples a mix would give 0.0425, and even 1.8, which
    // is nearer to 2, takes the sample at 1.
    ASSERT_TRUE(camera.load_camera_samples(RUzuzTimeSampling(3, 1.2, 1.8), shapes));
    ASSERT_EQ(shapes.get_count(), 3u);
    for (unsigned int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(shapes[i].focal_length, 0.035, 1e-12);
        EXPECT_NEAR(shapes[i].film_size.x, 0.036, 1e-12);
        EXPECT_NEAR(shapes[i].film_size.y, 0.024, 1e-12);
        EXPECT_NEAR(shapes[i].film_offset.x, 0.005, 1e-12);
        EXPECT_NEAR(shapes[i].film_offset.y, -0.005, 1e-12);
    }
    // The vector still holds three shapes from the call above; a count of 1 afterwards shows that
    // a successful load replaces them.
    ASSERT_TRUE(camera.load_camera_samples(RUzuzTimeSampling(2.0), shapes));
    ASSERT_EQ(shapes.get_count(), 1u);
    EXPECT_NEAR(shapes[0].focal_length, 0.05, 1e-12);
    EXPECT_NEAR(shapes[0].film_size.x, 0.024, 1e-12);
    EXPECT_NEAR(shapes[0].film_offset.x, 0.0, 1e-12);
}

// Nothing to read: an empty sampling (the handle not even loaded), a
// camera without a sample, a missing camera. The shapes stay.
TEST_F(CameraHandleTest, NothingToReadAnswersFalseAndKeepsTheShapes)
{
    CoreVector<Shape> shapes(2);
    // A marker that no camera in the archive could produce, checked after all three failures.
    shapes[0].focal_length = 9.0;
    {
        AbcToolsCameraHandle camera(nullptr);
        camera.set_files(m_files, "/rig/camera");
        // The counter is shared by all handles, so it is compared with its value just before the
        // call instead of with a fixed number.
        const unsigned long long loads = AbcToolsObjectHandle::get_load_count();
        EXPECT_FALSE(camera.load_camera_samples(RUzuzTimeSampling(), shapes));
        EXPECT_EQ(AbcToolsObjectHandle::get_load_count(), loads);
        EXPECT_FALSE(camera.is_loaded());
    }
    {
        AbcToolsCameraHandle camera(nullptr);
        // This camera is found, unlike the next one; the failure comes from its having no sample.
        camera.set_files(m_files, "/rig/empty");
        EXPECT_FALSE(camera.load_camera_samples(RUzuzTimeSampling(1.0), shapes));
    }
    {
        CoreLogCapture log(2);
        AbcToolsCameraHandle camera(nullptr);
        camera.set_files(m_files, "/rig/none");
        EXPECT_FALSE(camera.load_camera_samples(RUzuzTimeSampling(1.0), shapes));
        EXPECT_FALSE(camera.is_valid());
        EXPECT_TRUE(log.contains("The camera object '/rig/none' was not found in the Alembic file.\n", 2));
        // Another marker: a failed evaluation has to leave the caller's focal length as it was.
        double focal = 7.0, ratio = 0, f_stop = 0, focus = 0;
        RUzuzVec2<double> aperture, offset;
        RUzuzVec4<double> overscan;
        RayGeneratorCameraPerspective::FitMode fit = RayGeneratorCameraPerspective::FIT_MODE_FILL;
        EXPECT_FALSE(
            camera.evaluate_camera_attributes(1.0, focal, ratio, aperture, offset, overscan, f_stop, focus, fit));
        EXPECT_DOUBLE_EQ(focal, 7.0);
        RUzuzTimeSampling sampling;
        EXPECT_FALSE(camera.get_camera_sampling(1.0, 2.0, sampling));
    }
    // Size and content are both checked, since a failing load could also have emptied or resized
    // the vector.
    ASSERT_EQ(shapes.get_count(), 2u);
    EXPECT_DOUBLE_EQ(shapes[0].focal_length, 9.0);
}

TEST_F(CameraHandleTest, ScalarVariablesComeFromTheTransformOnly)
{
    AbcToolsCameraHandle camera(nullptr);
    // The path names the camera, yet the properties are looked up on its parent /rig.
    camera.set_files(m_files, "/rig/camera");
    CoreVector<AbcInput::AbcVariable> variables(2);
    variables[0].name = "on_rig";
    variables[1].name = "on_camera";
    // The call succeeds although one of the two names is missing; is_found gives the answer for
    // each record.
    ASSERT_TRUE(camera.load_scalar_properties(variables, 1.0));
    EXPECT_TRUE(variables[0].is_found);
    EXPECT_FALSE(variables[1].is_found);
}

}  // namespace
