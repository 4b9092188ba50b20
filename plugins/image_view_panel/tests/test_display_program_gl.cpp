// The display program drawn on a real GL context: a synthetic image through
// the image pass, read back from a float target at computed probe points:
// exposure and gamma, the display modes and the shown channel, the checker,
// plates, overscan, the low-resolution stand-in, normalised modes on an
// image without spread, build failures, and the view transform against
// OpenColorIO's own processor.
#include <OpenColorIO/OpenColorIO.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "image_view_panel/testing/display_pass.h"
#include "image_view_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_color/color_io.h"
#include "qd_gl/testing/gl_pixels.h"
#include "qd_gl/testing/gl_test_context.h"

namespace OCIO = OCIO_NAMESPACE;

namespace {

using Access = ImageViewGlWidgetTestAccess;
// Images and target share this edge, so one texel covers one pixel and a probe's coordinates are
// also those of the texel set in the image. A test that fills a row with 64 colours relies on this
// value as well.
constexpr int kSize = 64;

// A pixel of the read-back target and the components wanted there. They are floats of the target,
// not bytes, so a value may lie above 1 or below 0.
struct Probe {
    int x, y;
    float r, g, b, a;
};

// SetUp leaves a display that shows raw values over a plain background, and each test switches on
// what it examines. A test sets the display's state, calls draw() for the pixels and hands them to
// expect_probes().
class DisplayProgramTest : public ImageViewTest {
protected:
    void SetUp() override
    {
        ImageViewTest::SetUp();
        ASSERT_TRUE(GlTestContext::make_current()) << "no GL context (is DISPLAY set?)";
        // Set before glewInit(), which reads it: GLEW then loads every entry point the driver
        // offers, also those the extension string does not list.
        glewExperimental = GL_TRUE;
        ASSERT_EQ(glewInit(), GLenum(GLEW_OK));
        // glGetError() returns one recorded error a call, so the loop runs until none is left. An
        // error from the start-up would otherwise be found by TearDown and blamed on the test.
        while (glGetError() != GL_NO_ERROR) {
        }
        // Needs the current context and the loaded GL functions, hence its place after both. If an
        // assertion above fails, the test body is skipped but TearDown still runs, with this
        // pointer null.
        target = std::make_unique<DisplayTarget>(kSize, kSize);
        ASSERT_TRUE(target->is_complete());
        // With the squares off, transparent pixels are laid over the background colour, so
        // expected values need no checker share. Tests of the checker turn it on again.
        ImageViewTestAccess::set_show_squares(*view, false);
        // Raw values: the view transform applies in the colour mode only.
        display().set_visual_hint(1);
    }
    void TearDown() override
    {
        // A test or a view may have left another context current. The error check and the release
        // of the target below both concern this one.
        GlTestContext::make_current();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // Released while the context is current and before the base class takes down the rest.
        target.reset();
        ImageViewTest::TearDown();
    }

    std::vector<float> draw(ImageViewGlWidget& d, const DisplayImage& image, const DisplayImage* low_res = nullptr)
    {
        draw_display(d, app(), image, low_res, *target);
        return target->read();
    }
    // Each probe within the tolerance (relative above 1); a failure writes
    // the picture as a PNG named after the case.
    void expect_probes(const std::vector<float>& rgba, const std::vector<Probe>& probes, const float& tolerance,
                       const std::string& name)
    {
        bool failed = false;
        for (const Probe& p : probes) {
            // Four floats a pixel, rows of kSize: pixel (3, 2) starts at 4 * (2 * 64 + 3) = 524.
            // Probes must lie inside the target, as the index is not checked.
            const float* got = &rgba[4 * size_t(p.y * kSize + p.x)];
            const float want[4] = {p.r, p.g, p.b, p.a};
            for (int c = 0; c < 4; ++c) {
                // With a tolerance of 0.01, an expected 0.2 may be off by 0.01 and an expected 5
                // by 0.05.
                const float bound = tolerance * std::max(1.0f, std::fabs(want[c]));
                // A NaN or an infinite component fails whatever was expected, which the tests of
                // ranges without spread rely on.
                if (std::isfinite(got[c]) && std::fabs(got[c] - want[c]) <= bound) continue;
                failed = true;
                ADD_FAILURE() << name << ": pixel (" << p.x << ", " << p.y << ") component " << c << " is " << got[c]
                              << ", expected " << want[c];
            }
        }
        // Written after the loops, so a case with several wrong components still gives one
        // picture.
        if (failed) write_png(rgba, name);
    }
    // Takes the name by value because it is rewritten here. Alpha is dropped and colours are cut
    // to [0, 1], so the picture is a help for the eye and not a record of the values.
    static void write_png(const std::vector<float>& rgba, std::string name)
    {
        // Case names hold spaces, points and signs: "mode 3 channels 0" becomes
        // "mode_3_channels_0". The cast is needed because std::isalnum is undefined for negative
        // char values.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        GlPixels pixels;
        pixels.width = pixels.height = kSize;
        pixels.rgb.resize(size_t(kSize) * kSize * 3);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                for (int c = 0; c < 3; ++c) {
                    const float v = rgba[4 * size_t(y * kSize + x) + size_t(c)];
                    // Rows are turned over: row 0 of the target goes to row 63 of the picture. 0.5
                    // becomes 127 and 1.5 becomes 255. A value that is not finite is written as
                    // 255, since converting it to a byte would be undefined.
                    pixels.rgb[3 * size_t((kSize - 1 - y) * kSize + x) + size_t(c)] =
                        static_cast<unsigned char>(std::isfinite(v) ? std::min(1.0f, std::max(0.0f, v)) * 255.0f : 255);
                }
        pixels.write_png("display_" + name + ".png");
    }
    // Returns the full path. The stream is a temporary that closes at the end of its statement, so
    // the text is complete on disk before a caller opens the file.
    std::string write_file(const char* name, const std::string& text)
    {
        const std::string file = temp.get_file(name);
        std::ofstream(file) << text;
        return file;
    }
    // A plain PPM of one colour.
    std::string write_plate(const char* name, const int& size, const char* rgb)
    {
        // The P3 header holds the width, the height and the largest value; one line for each pixel
        // follows. Size 4 gives "4 4" and 16 equal lines.
        std::string text = "P3\n" + std::to_string(size) + " " + std::to_string(size) + "\n255\n";
        for (int i = 0; i < size * size; ++i) text += std::string(rgb) + "\n";
        return write_file(name, text);
    }
    // The setting and the path go to the application first, because the call to the manager
    // carries no path of its own.
    void use_config_file(const std::string& file)
    {
        app().set_use_ocio_config_file(true);
        app().set_ocio_config_file(CoreString(file.c_str()));
        ColorIOManager::get_instance()->use_file_config(true);
    }

    // Holds the plates, the configurations and the cube file side by side, so a configuration with
    // the search path "." finds the cube next to it.
    CoreTempFolder temp;
    std::unique_ptr<DisplayTarget> target;
};

// Checks the order of the two steps as well as their sizes: exposure multiplies by a power of two
// first, then the gamma's inverse is the exponent.
TEST_F(DisplayProgramTest, ExposureScalesAndGammaRaisesEachComponent)
{
    DisplayImage image(kSize, kSize);
    image.set(0, 0, 0.25f, 0.5f, 1.0f, 1.0f);
    image.set(1, 0, -0.25f, 0.0f, 2.0f, 1.0f);
    const struct Case {
        float exposure, gamma;
    } cases[] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, 2.2f}, {2.0f, 0.5f}};
    // The expected value worked out on the CPU. For exposure -1 and gamma 2.2, 0.5 becomes 0.25
    // and then 0.25^(1/2.2), about 0.53. For exposure 2 and gamma 0.5, 2 becomes 8 and then 64.
    // The power takes the magnitude, as pow() of a negative base with a fractional exponent is
    // NaN.
    const auto shown = [](const float& v, const Case& c) {
        const float scaled = v * std::exp2(c.exposure);
        // Negative values keep their sign.
        return std::copysign(std::pow(std::fabs(scaled), 1.0f / c.gamma), scaled);
    };
    for (const Case& c : cases) {
        display().set_exposure(c.exposure);
        display().set_gamma(c.gamma);
        const std::vector<float> rgba = draw(display(), image);
        expect_probes(rgba,
                      {{0, 0, shown(0.25f, c), shown(0.5f, c), shown(1.0f, c), 1.0f},
                       {1, 0, shown(-0.25f, c), 0.0f, shown(2.0f, c), 1.0f}},
                      2e-4f, "exposure " + std::to_string(c.exposure) + " gamma " + std::to_string(c.gamma));
    }
}

TEST_F(DisplayProgramTest, DisplayModesOnTheChannelAverage)
{
    DisplayImage image(kSize, kSize);
    // Averages 0, 0.5, 1.5 and 0.6; every other texel 0.25: the range of
    // the final pixels is [0, 1.5].
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) image.set(x, y, 0.25f, 0.25f, 0.25f, 1.0f);
    image.set(0, 0, 0.0f, 0.0f, 0.0f, 1.0f);
    image.set(1, 0, 0.5f, 0.5f, 0.5f, 1.0f);
    image.set(2, 0, 1.5f, 1.5f, 1.5f, 1.0f);
    // The one texel with unequal components and a half alpha. It tells an average of three
    // channels, 0.6, from the first component alone, 0.3.
    image.set(3, 0, 0.3f, 0.6f, 0.9f, 0.5f);
    // The place of 0.5 in the range [0, 1.5], that is 0.5 / 1.5.
    const float third = 1.0f / 3.0f;
    // Modes 3 and 5 divide by the range, so 0.5 reads as 1/3. Mode 4 takes the value as it is, so
    // 0.5 is green there. Mode 6 halves and adds a half: 0 gives 0.5 and 1.5 gives 1.25, with no
    // cut at 1.
    const struct Case {
        unsigned mode;
        unsigned channel_count;
        std::vector<Probe> probes;
    } cases[] = {
        {2, 0, {{1, 0, 0.5f, 0.5f, 0.5f, 1}, {3, 0, 0.6f * 0.5f + 0.3f, 0.6f * 0.5f + 0.3f, 0.6f * 0.5f + 0.3f, 1}}},
        // One channel: the first component alone.
        {2, 1, {{3, 0, 0.3f * 0.5f + 0.15f, 0.3f * 0.5f + 0.15f, 0.3f * 0.5f + 0.15f, 1}}},
        {3, 0, {{0, 0, 0, 0, 0, 1}, {1, 0, third, third, third, 1}, {2, 0, 1, 1, 1, 1}}},
        // At or above 1 white; 0 and 0.5 on the blue and green texel centres.
        {4, 0, {{0, 0, 0, 0, 1, 1}, {1, 0, 0, 1, 0, 1}, {2, 0, 1, 1, 1, 1}}},
        // 1/3 of the range lies two thirds from blue to green.
        {5, 0, {{0, 0, 0, 0, 1, 1}, {1, 0, 0, 2 * third, third, 1}, {2, 0, 1, 0, 0, 1}}},
        {6, 0, {{0, 0, 0.5f, 0.5f, 0.5f, 1}, {2, 0, 1.25f, 1.25f, 1.25f, 1}}},
    };
    // Both settings are written in each pass, so the single channel of the second case does not
    // carry over to the next.
    for (const Case& c : cases) {
        display().set_visual_hint(c.mode);
        display().m_channel_count = c.channel_count;
        // Over the black background: a half-transparent texel shows half.
        expect_probes(draw(display(), image), c.probes, 1e-2f,
                      "mode " + std::to_string(c.mode) + " channels " + std::to_string(c.channel_count));
    }
}

TEST_F(DisplayProgramTest, TheShownChannelAndAlphaAloneWithNothingElse)
{
    DisplayImage image(kSize, kSize);
    image.set(0, 0, 0.1f, 0.2f, 0.3f, 0.5f);
    display().set_exposure(1.0f);
    // Three unequal components, so any share of the background would show: at half alpha the first
    // would add 0.1 to red.
    display().set_background_color(RUzuzVec3<double>(0.2, 0.4, 0.6));
    ImageViewTestAccess::set_show_squares(*view, true);
    // With the checker the background colour is dropped: the texel times 2,
    // over the dark checker texel behind its half alpha (0.3 x 0.5).
    const struct Case {
        int channel;
        std::vector<Probe> probes;
    } cases[] = {
        {3, {{0, 0, 0.5f, 0.5f, 0.5f, 1}}},
        {4, {{0, 0, 0.2f + 0.15f, 0.4f + 0.15f, 0.6f + 0.15f, 1}}},
        {0, {{0, 0, 0.35f, 0.35f, 0.35f, 1}}},
        {1, {{0, 0, 0.55f, 0.55f, 0.55f, 1}}},
        {2, {{0, 0, 0.75f, 0.75f, 0.75f, 1}}},
    };
    // Channel 3 must read 0.5 exactly as stored: exposure would make it 1 and the checker would
    // add 0.15. Channel 4 shows the full colour, and 0 to 2 repeat one component as grey, such as
    // 0.1 * 2 + 0.15 = 0.35 for red.
    for (const Case& c : cases) {
        display().set_displayed_channel(c.channel);
        // The checker's texels are bytes.
        expect_probes(draw(display(), image), c.probes, 3e-3f, "channel " + std::to_string(c.channel));
    }
}

TEST_F(DisplayProgramTest, TheCheckerShowsBehindTransparentPixelsOfTheBeautyImageOnly)
{
    DisplayImage image(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) image.set(x, y, 0.0f, 0.0f, 0.0f, 0.0f);
    // Column 9 falls on the third checker texel, dark again. The colour counts in full and the
    // checker by what alpha leaves free: 0.4 + 0.3 * 0.5 = 0.55.
    image.set(9, 1, 0.4f, 0.4f, 0.4f, 0.5f);
    ImageViewTestAccess::set_show_squares(*view, true);
    // Texels of 4 pixels: (1, 1) on the dark one, (5, 1) on the light one.
    expect_probes(draw(display(), image),
                  {{1, 1, 0.3f, 0.3f, 0.3f, 1}, {5, 1, 0.5f, 0.5f, 0.5f, 1}, {9, 1, 0.55f, 0.55f, 0.55f, 1}}, 3e-3f,
                  "checker");
    // A chosen channel list is not the beauty image: no checker, the background colour.
    display().m_channel_count = 3;
    // The squares are still switched on, so black here shows that the channel count alone removes
    // the checker.
    expect_probes(draw(display(), image), {{1, 1, 0, 0, 0, 1}, {5, 1, 0, 0, 0, 1}}, 1e-4f, "channel list");
}

TEST_F(DisplayProgramTest, AnAlphaThatIsNoFiniteNumberLeavesTheImageOpaque)
{
    DisplayImage image(kSize, kSize);
    const float inf = std::numeric_limits<float>::infinity();
    const float alphas[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf};
    // Columns 1, 5 and 9 lie on a dark, a light and a dark checker texel, so each kind of alpha
    // would show a clear shift if it were taken as transparent.
    for (int i = 0; i < 3; ++i) image.set(1 + 4 * i, 1, 0.25f, 0.5f, 0.75f, alphas[i]);
    // Behind the checker, which a transparent pixel would show.
    ImageViewTestAccess::set_show_squares(*view, true);
    expect_probes(draw(display(), image),
                  {{1, 1, 0.25f, 0.5f, 0.75f, 1}, {5, 1, 0.25f, 0.5f, 0.75f, 1}, {9, 1, 0.25f, 0.5f, 0.75f, 1}}, 3e-3f,
                  "beauty");
    // The alpha alone reads opaque there.
    display().set_displayed_channel(3);
    // A tighter tolerance than above, as no checker bytes enter this value.
    expect_probes(draw(display(), image), {{1, 1, 1, 1, 1, 1}, {5, 1, 1, 1, 1, 1}, {9, 1, 1, 1, 1, 1}}, 1e-4f,
                  "alpha");
}

TEST_F(DisplayProgramTest, PlatesUnderAndOverTheImageOnTheirFitRectangles)
{
    // The display is handed the addresses of these locals, so they have to outlive its use of
    // them. The different sizes, 4 and 16, make the fit modes tell apart.
    PlateImage red{CoreString(write_plate("red.ppm", 4, "255 0 0").c_str())};
    PlateImage green{CoreString(write_plate("green.ppm", 16, "0 255 0").c_str())};
    DisplayImage image(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) image.set(x, y, 0.0f, 0.0f, 0.0f, 0.0f);
    // Plate 0 lies under the image and plate 1 over it. The image is wholly transparent, so what
    // the probes see comes from the plates and the background.
    ImageViewGlWidget& d = display();
    d.set_plate(0, &red);
    d.get_plate(0).set_fit_mode(GlPlateImage::FIT_STRETCH);
    d.get_plate(0).set_opacity(0.5);
    d.set_plate(1, &green);
    d.get_plate(1).set_fit_mode(GlPlateImage::FIT_NONE);
    // The background plate at half opacity over the black background
    // everywhere; the 16-pixel foreground plate at its own size from the
    // top-left corner (texel row 0), the border elsewhere.
    expect_probes(draw(d, image),
                  {{32, 32, 0.5f, 0, 0, 1}, {8, 8, 0, 1, 0, 1}, {20, 8, 0.5f, 0, 0, 1}, {8, 20, 0.5f, 0, 0, 1}},
                  1e-3f, "plates");
    // Detached before red and green go out of scope. The draw after it also shows that nothing of
    // the plates remains.
    d.set_plate(0, nullptr);
    d.set_plate(1, nullptr);
    expect_probes(draw(d, image), {{8, 8, 0, 0, 0, 1}}, 1e-4f, "no plates");
}

TEST_F(DisplayProgramTest, TheOverscanDimsTheAlphaAndShowsNoPlates)
{
    PlateImage red{CoreString(write_plate("red.ppm", 4, "255 0 0").c_str())};
    DisplayImage image(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) image.set(x, y, 0.0f, 0.0f, 0.0f, 0.0f);
    // Opaque and outside the canvas: the probe there wants the colour unchanged at 0.2 and just
    // the alpha lowered to 0.25.
    image.set(50, 10, 0.2f, 0.2f, 0.2f, 1.0f);
    ImageViewGlWidget& d = display();
    d.set_plate(0, &red);
    d.get_plate(0).set_fit_mode(GlPlateImage::FIT_STRETCH);
    // The canvas covers columns and rows below 48 of the data window.
    d.m_canvas_window = RUzuzVec4<int>(0, 0, 48, 48);
    // The opacity becomes the alpha of the pixels outside the canvas. The probes at (56, 10) and
    // (10, 56) leave the canvas by column and by row, and neither shows the red plate that (10,
    // 10) has in full.
    app().set_image_view_overscan_opacity(0.25f);
    expect_probes(draw(d, image),
                  {{10, 10, 1, 0, 0, 1}, {56, 10, 0, 0, 0, 0.25f}, {50, 10, 0.2f, 0.2f, 0.2f, 0.25f},
                   {10, 56, 0, 0, 0, 0.25f}},
                  1e-4f, "overscan");
    // Detached while the local plate still exists.
    d.set_plate(0, nullptr);
}

TEST_F(DisplayProgramTest, UnfinishedPixelsShowTheLowResolutionValueWithItsRange)
{
    DisplayImage image(kSize, kSize);
    DisplayImage low(kSize / 2, kSize / 2);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // The left half is not final: its values join no range.
            const bool final_pixel = x >= kSize / 2;
            // 5 lies far outside the other values. If the unfinished half joined the range, 0.4 on
            // the right would no longer normalise to 0.5.
            image.set(x, y, final_pixel ? 0.4f : 5.0f, final_pixel ? 0.4f : 5.0f, final_pixel ? 0.4f : 5.0f, 1.0f);
            image.progress[size_t(y * kSize + x)] = final_pixel ? 255 : 0;
        }
    // These two set the range of the final pixels to [0.2, 0.6], where 0.4 reads (0.4 - 0.2) / 0.4
    // = 0.5.
    image.set(40, 0, 0.2f, 0.2f, 0.2f, 1.0f);
    image.set(41, 0, 0.6f, 0.6f, 0.6f, 1.0f);
    for (int y = 0; y < kSize / 2; ++y)
        for (int x = 0; x < kSize / 2; ++x) low.set(x, y, 0.25f, 0.25f, 0.25f, 1.0f);
    low.set(0, 0, 0.0f, 0.0f, 0.0f, 1.0f);
    low.set(1, 0, 1.0f, 1.0f, 1.0f, 1.0f);
    ImageViewGlWidget& d = display();
    d.m_has_low_res = true;
    expect_probes(draw(d, image, &low), {{10, 10, 0.25f, 0.25f, 0.25f, 1}, {50, 10, 0.4f, 0.4f, 0.4f, 1}}, 1e-4f,
                  "raw");
    d.set_visual_hint(3);
    expect_probes(draw(d, image, &low), {{10, 10, 0.25f, 0.25f, 0.25f, 1}, {50, 10, 0.5f, 0.5f, 0.5f, 1}}, 1e-4f,
                  "normalised");
    // The image history shows no progress.
    ImageViewTestAccess::show_history_entry(*view, 3);
    // Back to raw values, so that the 5 of the unfinished half can be read directly once progress
    // is ignored.
    d.set_visual_hint(1);
    expect_probes(draw(d, image, &low), {{10, 10, 5, 5, 5, 1}}, 1e-4f, "history");
    // Leaves the history again, so the view is torn down in its usual state.
    ImageViewTestAccess::show_history_entry(*view, 0);
}

// A range of zero width would mean a division by zero, and a range nothing has joined has no
// meaning. Both must give opaque black, also in mode 5, whose ramp otherwise starts at blue.
TEST_F(DisplayProgramTest, NormalisedModesWithoutSpreadReadBlackNeverNaN)
{
    DisplayImage uniform(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) uniform.set(x, y, 0.5f, 0.5f, 0.5f, 1.0f);
    // No pixel final: the range keeps its starting values.
    DisplayImage unfinished = uniform;
    // One texel that differs: if unfinished pixels were counted, the range would be [0.5, 0.9] and
    // this probe would not be black.
    unfinished.set(3, 3, 0.9f, 0.9f, 0.9f, 1.0f);
    std::fill(unfinished.progress.begin(), unfinished.progress.end(), 0);
    const struct Case {
        const char* name;
        const DisplayImage* image;
    } cases[] = {{"uniform", &uniform}, {"unfinished", &unfinished}};
    int index = 0;
    for (const Case& c : cases) {
        for (const unsigned mode : {3u, 5u}) {
            // A fresh display: the range of an earlier draw would stay.
            ImageViewGlWidget& d = make_view(("view_" + std::to_string(index++)).c_str()).get_gl_widget();
            d.set_visual_hint(mode);
            expect_probes(draw(d, *c.image), {{0, 0, 0, 0, 0, 1}, {3, 3, 0, 0, 0, 1}}, 1e-6f,
                          std::string(c.name) + " mode " + std::to_string(mode));
        }
    }
}

TEST_F(DisplayProgramTest, AFailedBuildIsLoggedOnceAndTriedAgainAtEachDraw)
{
    ImageViewGlWidget& d = display();
    CoreLogCapture log(CoreLogHandler::LEVEL_ERROR);
    Access::set_ocio(d, "vec4 OCIODisplay(vec4 c, sampler3D l) { this is not glsl }", true);
    // Three builds of the same bad text must leave two messages in all: the compiler's and the one
    // of the view.
    for (int draw = 0; draw < 3; ++draw) d.build_program();
    EXPECT_EQ(d.get_program().get_program(), 0u);
    std::vector<CoreString> errors = log.get_texts(CoreLogHandler::LEVEL_ERROR);
    ASSERT_EQ(errors.size(), 2u);
    // rfind() with position 0 tests for a prefix. The rest of the message is the driver's own text
    // and differs between systems.
    EXPECT_EQ(std::string(errors[0].get_data()).rfind("Failed to compile fragment shader. OpenGL error log:\n", 0), 0u);
    EXPECT_STREQ(errors[1].get_data(), "ImageView: failed to create GlProgram.\n");
    // Another failure is another message.
    Access::set_ocio(d, "vec4 OCIODisplay(vec4 c, sampler3D l) { still not glsl }", true);
    d.build_program();
    // The capture keeps counting: the two messages from before and two for the new text.
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_ERROR).size(), 4u);
    // A working function builds at the next draw, with its call.
    Access::set_ocio(d, "vec4 OCIODisplay(vec4 c, sampler3D l) { return c * 2.0; }", true);
    d.build_program();
    EXPECT_NE(d.get_program().get_program(), 0u);
    EXPECT_FALSE(d.get_program().m_dirty);
    const auto& substitutions = d.get_program().get_substitutions();
    // The call comes last, at index 6. A change to the list of placeholders has to be followed
    // here and in the test without colour management.
    ASSERT_EQ(substitutions.get_count(), 7u);
    EXPECT_STREQ(substitutions[6].first.get_data(), "<OCIO_CODE_CALL>");
    EXPECT_STREQ(substitutions[6].second.get_data(), "res = OCIODisplay( res, texocio );");
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_ERROR).size(), 4u);
    // SetUp chose mode 1, which passes the colour function by; mode 0 runs it.
    d.set_visual_hint(0);
    DisplayImage image(kSize, kSize);
    image.set(0, 0, 0.25f, 0.125f, 0.0625f, 0.5f);
    // An alpha of 2 shows that the function runs after the image is laid over the background: the
    // stored 0.5 has become 1 by then and is doubled with the colour.
    expect_probes(draw(d, image), {{0, 0, 0.5f, 0.25f, 0.125f, 2.0f}}, 1e-5f, "built call");
}

TEST_F(DisplayProgramTest, ALutOfAnyOtherSizeIsNeverSpecified)
{
    ImageViewGlWidget& d = display();
    DisplayImage image(kSize, kSize);
    // A first draw, so the textures exist before the uploads below.
    draw(d, image);
    // The draw's check found what the program needs; queries answer it.
    EXPECT_TRUE(ImageViewGlWidget::check_multitexture(false));
    EXPECT_TRUE(ImageViewGlWidget::has_required_gl_features());
    // The size needed is 32 * 32 * 32 * 3 = 98304 floats. None, a single colour and one float too
    // few must each leave the table marked as not uploaded.
    for (const unsigned count : {0u, 3u, 32u * 32u * 32u * 3u - 1u}) {
        Access::set_lut(d, count);
        d.upload_lut();
        EXPECT_TRUE(d.is_lut_dirty()) << count;
    }
    Access::set_lut(d, 32u * 32u * 32u * 3u);
    d.upload_lut();
    EXPECT_FALSE(d.is_lut_dirty());
    // The level query reads the texture bound to the active unit, so the table is bound first.
    // Unit 0 is made active again at the end.
    d.get_textures().bind_3d(10);
    GLint edge = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &edge);
    EXPECT_EQ(edge, 32);
    activate_texture_unit(0);
}

// Linear to a display through a matrix and a power, or through two 3D
// LUTs, which the converter's shader cannot hold.
const char* const kConfig = R"(ocio_profile_version: 1
search_path: "."
strictparsing: true
roles:
  default: linear
  scene_linear: linear
  reference: linear
  color_picking: linear
  data: linear
displays:
  Screen:
    - !<View> {name: Curve, colorspace: curve}
    - !<View> {name: Cubes, colorspace: cubes}
active_displays: [Screen]
active_views: [Curve, Cubes]
colorspaces:
  - !<ColorSpace> {name: linear}
  - !<ColorSpace>
    name: curve
    from_reference: !<GroupTransform>
      children:
        - !<MatrixTransform> {matrix: [0.8, 0.1, 0.1, 0, 0.1, 0.8, 0.1, 0, 0.1, 0.1, 0.8, 0, 0, 0, 0, 1]}
        - !<ExponentTransform> {value: [2.2, 2.2, 2.2, 1]}
  - !<ColorSpace>
    name: cubes
    from_reference: !<GroupTransform>
      children:
        - !<FileTransform> {src: half.spi3d, interpolation: linear}
        - !<FileTransform> {src: half.spi3d, interpolation: linear}
)";

// A 2 x 2 x 2 lattice that halves.
const char* const kHalfCube = "SPILUT 1.0\n3 3\n2 2 2\n"
                              "0 0 0 0 0 0\n0 0 1 0 0 0.5\n0 1 0 0 0.5 0\n0 1 1 0 0.5 0.5\n"
                              "1 0 0 0.5 0 0\n1 0 1 0.5 0 0.5\n1 1 0 0.5 0.5 0\n1 1 1 0.5 0.5 0.5\n";

TEST_F(DisplayProgramTest, TheViewTransformDrawsWhatTheProcessorComputes)
{
    // The cube file has to be in place before the configuration that names it is used.
    write_file("half.spi3d", kHalfCube);
    const std::string file = write_file("display.ocio", kConfig);
    use_config_file(file);
    ImageViewTestAccess::set_view_transform(*view, "Screen.Curve");
    ImageViewGlWidget& d = display();
    // Prepares the function text and the table and marks the table dirty. The draw further down
    // uploads it, which the second check of the flag confirms.
    d.update_view_transform();
    ASSERT_TRUE(d.is_color_converter_enabled());
    EXPECT_TRUE(d.is_lut_dirty());
    d.set_visual_hint(0);

    // 64 colours over [0.05, 0.95]^3 in the first row, fully opaque.
    DisplayImage image(kSize, kSize);
    const float levels[4] = {0.05f, 0.35f, 0.65f, 0.95f};
    // Counts in base 4 with red fastest: i = 27 gives the levels 3, 2 and 1, so (0.95, 0.65,
    // 0.35). The 64 combinations fill the row exactly.
    for (int i = 0; i < 64; ++i) image.set(i, 0, levels[i % 4], levels[(i / 4) % 4], levels[i / 16], 1.0f);
    const std::vector<float> rgba = draw(d, image);
    EXPECT_FALSE(d.is_lut_dirty());

    // Loaded again from the same file, apart from the application's manager, so the expected
    // values come from OpenColorIO alone.
    OCIO::ConstConfigRcPtr config = OCIO::Config::CreateFromFile(file.c_str());
    // A full name puts the family before a bar.
    const std::string source = ColorIO::get_default_color_space_name().get_data();
    // "family|linear" gives "linear". Without a bar the whole name is kept, as the start is then
    // 0.
    const std::string from = source.substr(source.find('|') == std::string::npos ? 0 : source.find('|') + 1);
    ASSERT_EQ(from, "linear");
    OCIO::ConstCPUProcessorRcPtr cpu =
        config->getProcessor(from.c_str(), "Screen", "Curve", OCIO::TRANSFORM_DIR_FORWARD)->getDefaultCPUProcessor();
    std::vector<Probe> probes;
    for (int i = 0; i < 64; ++i) {
        float pixel[4] = {image.planes[0][size_t(i)], image.planes[1][size_t(i)], image.planes[2][size_t(i)], 1.0f};
        // Converts in place, so the array holds the expected colour afterwards.
        cpu->applyRGBA(pixel);
        probes.push_back({i, 0, pixel[0], pixel[1], pixel[2], pixel[3]});
    }
    expect_probes(rgba, probes, 1e-2f, "view transform");

    // Another view: the next draw builds the program again with its text.
    ImageViewTestAccess::set_view_transform(*view, "Screen.Cubes");
    d.update_view_transform();
    ASSERT_TRUE(d.is_color_converter_enabled());
    // The change of view has dropped the old program, and none is built until the draw below.
    EXPECT_EQ(d.get_program().get_program(), 0u);
    const std::vector<float> quartered = draw(d, image);
    EXPECT_NE(d.get_program().get_program(), 0u);
    // Two halvings: 0.05 / 4 = 0.0125 and 0.95 / 4 = 0.2375. If one of the cubes were lost, the
    // values would be twice as high.
    expect_probes(quartered, {{0, 0, 0.0125f, 0.0125f, 0.0125f, 1}, {63, 0, 0.2375f, 0.2375f, 0.2375f, 1}}, 2e-3f,
                  "two cubes");
}

TEST_F(DisplayProgramTest, ARawConfigurationDrawsTheImageAsItIs)
{
    std::ostringstream text;
    // Written out to a file so that it reaches the application by the same way as any other
    // configuration.
    OCIO::ConstConfigRcPtr raw = OCIO::Config::CreateRaw();
    raw->serialize(text);
    use_config_file(write_file("raw.ocio", text.str()));
    // Made after the configuration is in use; the fixture's own view is older than it.
    ImageViewGlWidget& d = make_view("raw_view").get_gl_widget();
    d.set_visual_hint(0);
    DisplayImage image(kSize, kSize);
    const float levels[4] = {0.05f, 0.35f, 0.65f, 0.95f};
    for (int i = 0; i < 64; ++i) image.set(i, 0, levels[i % 4], levels[(i / 4) % 4], levels[i / 16], 1.0f);
    const std::vector<float> rgba = draw(d, image);
    // The expected colours again come from the processor, here for the configuration's default
    // display and view, and not from the input values.
    OCIO::ConstCPUProcessorRcPtr cpu = raw->getProcessor("raw", raw->getDefaultDisplay(), raw->getDefaultView(raw->getDefaultDisplay()),
                                                         OCIO::TRANSFORM_DIR_FORWARD)
                                           ->getDefaultCPUProcessor();
    std::vector<Probe> probes;
    for (int i = 0; i < 64; ++i) {
        float pixel[4] = {image.planes[0][size_t(i)], image.planes[1][size_t(i)], image.planes[2][size_t(i)], 1.0f};
        cpu->applyRGBA(pixel);
        probes.push_back({i, 0, pixel[0], pixel[1], pixel[2], pixel[3]});
    }
    expect_probes(rgba, probes, 1e-2f, "raw");
}

TEST_F(DisplayProgramTest, WithoutColourManagementTheFunctionAndItsCallAreLeftOut)
{
    // No manager: no display view to configure the converter for.
    ColorIOManager::destroy();
    // Created between the destruction of the manager and its return, so its converter stays
    // unconfigured even though a manager exists again when it draws.
    ImageViewGlWidget& d = make_view("plain_view").get_gl_widget();
    ColorIOManager::static_init(&app());
    EXPECT_FALSE(d.is_color_converter_enabled());
    d.build_program();
    ASSERT_NE(d.get_program().get_program(), 0u);
    const auto& substitutions = d.get_program().get_substitutions();
    // The list keeps its seven entries. The function and its call are replaced by empty text, so
    // no placeholder is left in the shader source.
    ASSERT_EQ(substitutions.get_count(), 7u);
    EXPECT_STREQ(substitutions[0].first.get_data(), "<OCIODisplay>");
    EXPECT_STREQ(substitutions[0].second.get_data(), "");
    EXPECT_STREQ(substitutions[6].second.get_data(), "");
    d.set_visual_hint(0);
    DisplayImage image(kSize, kSize);
    image.set(0, 0, 0.25f, 0.5f, 0.75f, 1.0f);
    expect_probes(draw(d, image), {{0, 0, 0.25f, 0.5f, 0.75f, 1}}, 1e-5f, "plain");
}

TEST_F(DisplayProgramTest, AnItemBoxShowsItsFacingFaceFilledFaintlyAndItsOutline)
{
    RUzuzMatrix4x4<double> identity;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) identity[r][c] = r == c ? 1.0 : 0.0;
    // With identity matrices the box spans -0.5 to 0.5 of the clip space, which is pixels 16 to 48
    // of 64. That puts the left edge at x 16 and the centre at 32.
    const RUzuzBbox3<double> box(RUzuzVec3<double>(-0.5, -0.5, -0.5), RUzuzVec3<double>(0.5, 0.5, 0.5));
    const RUzuzVec3<unsigned char>& colour =
        display().get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTION);
    const float r = colour.x / 255.0f, g = colour.y / 255.0f, b = colour.z / 255.0f;
    for (const bool filled : {true, false}) {
        // The box is drawn without draw(), so the target has to be bound and cleared here. Program
        // 0 and the identity matrices leave the fixed pipeline in charge of the position.
        target->bind();
        glUseProgram(0);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // 0.75 is the alpha of the outline. The fill has its own 0.1, and the colour is expected
        // unscaled by either.
        ImageViewGlWidget::draw_item_box(display(), identity, box, 0.75f, filled);
        const std::vector<float> rgba = target->read();
        // The centre of the front face, and its left edge at x 16.
        const std::vector<Probe> probes = {
            filled ? Probe{32, 32, r, g, b, 0.1f} : Probe{32, 32, 0, 0, 0, 0},
            {16, 32, r, g, b, 0.75f},
        };
        expect_probes(rgba, probes, 1e-6f, filled ? "filled box" : "outline box");
        // The polygon mode, culling and line width must be back at their defaults after the call,
        // or later drawing in this context would inherit them.
        GLint mode[2] = {0, 0};
        glGetIntegerv(GL_POLYGON_MODE, mode);
        EXPECT_EQ(mode[0], GL_FILL);
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        GLfloat width = 0;
        glGetFloatv(GL_LINE_WIDTH, &width);
        EXPECT_EQ(width, 1.0f);
    }
    // Unbinds the target before TearDown releases it.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(DisplayProgramTest, ALostContextDropsTheGlNamesAndTheNextDrawMakesThemAgain)
{
    ImageViewGlWidget& d = display();
    DisplayImage image(kSize, kSize);
    image.set(0, 0, 0.25f, 0.5f, 0.75f, 1.0f);
    // Creates the program, textures and buffers, so there is something to drop.
    draw(d, image);
    ASSERT_NE(d.get_program().get_program(), 0u);
    // The handler is called by hand and the context itself lives on, so the draw at the end can
    // build everything again in it.
    d.on_gl_context_destroyed();
    EXPECT_EQ(d.get_program().get_program(), 0u);
    EXPECT_FALSE(d.get_textures().is_generated());
    EXPECT_TRUE(d.get_hi_buffer().m_dirty);
    EXPECT_TRUE(d.get_lo_buffer().m_dirty);
    EXPECT_TRUE(d.get_plate(0).m_dirty);
    EXPECT_TRUE(d.get_plate(1).m_dirty);
    EXPECT_TRUE(d.is_lut_dirty());
    // The same picture as before the loss, which needs the program built again and the image
    // uploaded again.
    expect_probes(draw(d, image), {{0, 0, 0.25f, 0.5f, 0.75f, 1}}, 1e-5f, "after the context");
}

} // namespace
