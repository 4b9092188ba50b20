// Cameras read at any time: units, sample windows and blends, fit modes,
// the header and the time sampling over a range.
#include "abc_shapes_test_support.h"

namespace {

using namespace abc_shapes_test;

// Gives nearly every field its own value, so that a mix-up between two fields shows in the
// results. Focal length is in millimetres, apertures and film offsets in centimetres, as Alembic
// defines them.
G::CameraSample camera_sample(double focal, double aperture, std::vector<std::string> fits = {})
{
    G::CameraSample s;
    s.setFocalLength(focal);
    s.setHorizontalAperture(aperture);
    s.setVerticalAperture(2.4);
    s.setHorizontalFilmOffset(0.5);
    s.setVerticalFilmOffset(-0.25);
    s.setFocusDistance(7);
    s.setFStop(2.8);
    s.setLensSqueezeRatio(1.5);
    s.setOverScanLeft(1.1);
    s.setOverScanRight(1.2);
    s.setOverScanTop(1.3);
    s.setOverScanBottom(1.4);
    // Adds one scale operation per name and keeps their order, which matters when several names
    // compete for the fit mode.
    for (const std::string& fit : fits) s.addOp(G::FilmBackXformOp(G::kScaleFilmBackOperation, fit));
    return s;
}

class CameraTest : public ShapesTest {
protected:
    void SetUp() override
    {
        ShapesTest::SetUp();
        open([](Abc::OObject& t) {
            // Samples at 1 and 2.
            G::OCamera lens(t, "lens", uniform(t, 1.0, 1.0));
            lens.getSchema().set(camera_sample(35, 3.6, {"filmFitOver"}));
            // Differs from the first sample in focal length, horizontal aperture and fit, the
            // three values the time cases compare.
            lens.getSchema().set(camera_sample(50, 4.0, {"filmFitVert"}));
            // Created without setting a sample, which gives a valid camera with a sample count of
            // 0.
            G::OCamera(t, "empty");
            // The position in this list becomes the number in the camera's name and must match the
            // expected array in the fit mode test.
            const std::vector<std::vector<std::string>> fits = {
                {}, {"filmFitHorz"}, {"filmFitVert"}, {"filmFitFill"}, {"filmFitOver"},
                {"filmFitSideways", "filmFitVert"}, {"aspect", "filmFitHorz"}, {"filmFit"}};
            for (size_t i = 0; i < fits.size(); ++i)
                G::OCamera(t, "fit" + std::to_string(i)).getSchema().set(camera_sample(35, 3.6, fits[i]));
            // An object that exists but is not a camera, for the failure cases.
            G::OXform(t, "xf").getSchema().set(G::XformSample());
        });
    }
    // The header call comes first because it selects the named object on the shared handle;
    // evaluate_camera_attributes takes no name and reads whatever the handle holds. EXPECT is used
    // since ASSERT cannot return from a function with a result.
    AbcCameraHeader evaluate(const std::string& name, double time)
    {
        AbcAnimationHeader animation;
        EXPECT_TRUE(AbcInput::get_camera_animation_header(*m_handle, name.c_str(), animation)) << name;
        AbcCameraHeader header;
        EXPECT_TRUE(AbcInput::evaluate_camera_attributes(*m_handle, time, header)) << name;
        return header;
    }
};

TEST_F(CameraTest, ValuesInMetresAtSamplesAndBetween)
{
    const AbcCameraHeader first = evaluate("lens", 1.0);
    // Millimetres to metres: 35 * 0.001 = 0.035. Apertures and offsets go from centimetres, so 3.6
    // * 0.01 = 0.036 and 0.5 * 0.01 = 0.005.
    EXPECT_DOUBLE_EQ(first.m_focal_length, 0.035);
    EXPECT_DOUBLE_EQ(first.m_horizontal_aperture, 0.036);
    EXPECT_DOUBLE_EQ(first.m_vertical_aperture, 0.024);
    EXPECT_DOUBLE_EQ(first.m_horizontal_film_offset, 0.005);
    EXPECT_DOUBLE_EQ(first.m_vertical_film_offset, -0.0025);
    // From here to the overscan the values come through unscaled, so they are compared exactly.
    EXPECT_EQ(first.m_focus_distance, 7.0);
    EXPECT_EQ(first.m_f_stop, 2.8);
    EXPECT_EQ(first.m_lens_squeeze_ratio, 1.5);
    EXPECT_EQ(first.m_overscan_left, 1.1);
    EXPECT_EQ(first.m_overscan_right, 1.2);
    EXPECT_EQ(first.m_overscan_top, 1.3);
    EXPECT_EQ(first.m_overscan_bottom, 1.4);
    EXPECT_EQ(first.m_fit_mode, AbcCameraHeader::FIT_MODE_FILL);

    struct Case {
        double time, focal, aperture;
        AbcCameraHeader::FitMode fit;
    };
    // At 1.5 the numbers are halfway, (35 + 50) / 2 = 42.5 and (3.6 + 4.0) / 2 = 3.8. A fit mode
    // cannot be blended, and at this exact tie the earlier sample's fit is taken. Times outside
    // the samples hold the first or last one.
    const Case cases[] = {
        {0.0, 35 * 0.001, 3.6 * 0.01, AbcCameraHeader::FIT_MODE_FILL},         // before the first
        {1.0009, 35 * 0.001, 3.6 * 0.01, AbcCameraHeader::FIT_MODE_FILL},      // within the window
        {1.9991, 50 * 0.001, 4.0 * 0.01, AbcCameraHeader::FIT_MODE_VERTICAL},  // within, before a sample
        {1.5, 42.5 * 0.001, 3.8 * 0.01, AbcCameraHeader::FIT_MODE_FILL},       // the nearer sample's fit
        {3.0, 50 * 0.001, 4.0 * 0.01, AbcCameraHeader::FIT_MODE_VERTICAL},     // after the last
    };
    for (const Case& c : cases) {
        const AbcCameraHeader h = evaluate("lens", c.time);
        EXPECT_DOUBLE_EQ(h.m_focal_length, c.focal) << c.time;
        EXPECT_DOUBLE_EQ(h.m_horizontal_aperture, c.aperture) << c.time;
        EXPECT_EQ(h.m_fit_mode, c.fit) << c.time;
    }
    // Exactly the sample inside the window, the blend just outside it.
    EXPECT_EQ(evaluate("lens", 1.0009).m_focal_length, first.m_focal_length);
    // The window ends between 0.0009 and 0.0011 from the sample. A blend at 1.0011 gives about 35
    // + 0.0011 * 15 = 35.0165 mm, which is just above the first sample.
    EXPECT_GT(evaluate("lens", 1.0011).m_focal_length, first.m_focal_length);
}

TEST_F(CameraTest, FitModesFromTheFirstFitOperation)
{
    // Names that are not recognised are skipped: fit5 passes over "filmFitSideways" and takes the
    // vertical fit after it, and fit6 passes over "aspect". With no operation (fit0) or only the
    // bare "filmFit" (fit7) the mode stays undefined.
    const AbcCameraHeader::FitMode expected[] = {
        AbcCameraHeader::FIT_MODE_UNDEFINED, AbcCameraHeader::FIT_MODE_HORIZONTAL, AbcCameraHeader::FIT_MODE_VERTICAL,
        AbcCameraHeader::FIT_MODE_FILL,      AbcCameraHeader::FIT_MODE_FILL,       AbcCameraHeader::FIT_MODE_VERTICAL,
        AbcCameraHeader::FIT_MODE_HORIZONTAL, AbcCameraHeader::FIT_MODE_UNDEFINED};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(evaluate("fit" + std::to_string(i), 0.0).m_fit_mode, expected[i]) << i;
}

TEST_F(CameraTest, HeaderSamplingAndMissingObjects)
{
    AbcAnimationHeader header;
    ASSERT_TRUE(AbcInput::get_camera_animation_header(*m_handle, "lens", header));
    EXPECT_EQ(header.m_sample_count, 2u);
    EXPECT_EQ(header.m_start_time, 1.0);
    EXPECT_EQ(header.m_end_time, 2.0);
    RUzuzTimeSampling sampling;
    // The range lies strictly between the samples and is widened to those around it, so 1.2 to 1.8
    // yields both samples, at 1.0 and 2.0.
    ASSERT_TRUE(AbcInput::get_camera_sampling(*m_handle, 1.2, 1.8, sampling));
    ASSERT_EQ(sampling.get_sample_count(), 2u);
    EXPECT_EQ(sampling.get_start_time(), 1.0);
    EXPECT_EQ(sampling.get_end_time(), 2.0);

    // A camera without samples: no times, and evaluation leaves the values.
    header.m_start_time = 5;
    ASSERT_TRUE(AbcInput::get_camera_animation_header(*m_handle, "empty", header));
    EXPECT_EQ(header.m_sample_count, 0u);
    // The start time was set to 5 beforehand, so a 0 here shows that the header is written and not
    // merely left alone.
    EXPECT_EQ(header.m_start_time, 0.0);
    EXPECT_EQ(header.m_end_time, 0.0);
    AbcCameraHeader values;
    values.m_focal_length = 9;
    // Marker values that no sample in the archive produces, to show whether evaluation writes
    // anything.
    values.m_fit_mode = AbcCameraHeader::FIT_MODE_REMAP;
    // Having no samples is not a failure: the call returns true and leaves the caller's values as
    // they were.
    EXPECT_TRUE(AbcInput::evaluate_camera_attributes(*m_handle, 0.0, values));
    EXPECT_EQ(values.m_focal_length, 9.0);
    EXPECT_EQ(values.m_fit_mode, AbcCameraHeader::FIT_MODE_REMAP);
    // Also a success, and the two samples held from the earlier call are replaced by none.
    EXPECT_TRUE(AbcInput::get_camera_sampling(*m_handle, 0.0, 1.0, sampling));
    EXPECT_EQ(sampling.get_sample_count(), 0u);

    // Not a camera: false, and the handle has let go of its object.
    for (const char* name : {"xf", "nothing"}) {
        // The failed lookup comes first: it drops the object the handle held, which makes the two
        // calls after it fail instead of reading the previous camera.
        EXPECT_FALSE(AbcInput::get_camera_animation_header(*m_handle, name, header)) << name;
        EXPECT_FALSE(m_handle->is_object_valid()) << name;
        EXPECT_FALSE(AbcInput::evaluate_camera_attributes(*m_handle, 0.0, values)) << name;
        EXPECT_FALSE(AbcInput::get_camera_sampling(*m_handle, 0.0, 1.0, sampling)) << name;
    }
    // The failed evaluations in the loop have not touched the caller's values.
    EXPECT_EQ(values.m_focal_length, 9.0);
    // A transform as the handle's object is not read as a camera.
    AbcAnimationHeader xform_header;
    // The general header call accepts a transform and leaves it as the handle's object, so here
    // the handle is valid but of the wrong type, unlike in the loop above.
    ASSERT_TRUE(AbcInput::get_animation_header(*m_handle, "xf", xform_header));
    EXPECT_FALSE(AbcInput::evaluate_camera_attributes(*m_handle, 0.0, values));

    RUzuzTimeSampling from_files;
    // This overload takes the files and an object name instead of a handle. The range 0 to 5
    // reaches past the samples and is cut to the two that exist.
    ASSERT_TRUE(AbcInput::get_camera_sampling(m_files, "lens", 0.0, 5.0, from_files));
    EXPECT_EQ(from_files.get_sample_count(), 2u);
    EXPECT_EQ(from_files.get_end_time(), 2.0);
    EXPECT_FALSE(AbcInput::get_camera_sampling(m_files, "xf", 0.0, 5.0, from_files));
    EXPECT_FALSE(AbcInput::get_camera_sampling(files_of({temp_path("missing.abc")}), "lens", 0.0, 5.0, from_files));
    // Neither the wrong type nor the missing file changed the result, which still holds the two
    // samples from the successful call.
    EXPECT_EQ(from_files.get_sample_count(), 2u);
}

}  // namespace
