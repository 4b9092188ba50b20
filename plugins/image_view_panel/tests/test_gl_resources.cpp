// The display's GL resources that need no GL context: placeholder
// substitution, the image buffers' storage and value range, and the plate
// fit rectangles and setters.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "image_view_panel/gl_resources.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_img_files/plate_image_manager.h"

namespace {

TEST(GlProgramTest, SubstitutesEveryOccurrenceInOrderInBothTexts)
{
    GlProgram program;
    program.add_substitution("$A", CoreString("x$B"));
    program.add_substitution("$B", 7);
    GlShaderSource vertex, fragment;
    vertex.m_text = "v = $A + $A; // $B";
    fragment.m_text = "f($A)";
    program.substitute(vertex, fragment);
    // $A first, so the $B it brings is replaced by the later pair.
    EXPECT_STREQ(vertex.m_text.get_data(), "v = x7 + x7; // 7");
    EXPECT_STREQ(fragment.m_text.get_data(), "f(x7)");
    ASSERT_EQ(program.get_substitutions().get_count(), 2u);
    EXPECT_STREQ(program.get_substitutions()[1].second.get_data(), "7");
}

TEST(GlProgramTest, WithoutProgramBindAndReleaseTouchNoGl)
{
    // No GL context exists here: a GL call would crash.
    GlProgram program;
    program.add_substitution("$A", 1);
    program.m_dirty = false;
    program.bind();
    program.release();
    EXPECT_EQ(program.get_program(), 0u);
    EXPECT_EQ(program.get_substitutions().get_count(), 0u);
    EXPECT_TRUE(program.m_dirty);
    GlTexture textures;
    textures.m_dirty = false;
    textures.release();
    EXPECT_TRUE(textures.m_dirty);
    EXPECT_FALSE(textures.is_generated());
}

TEST(GlImageBufferTest, ResizeKeepsLargerStorageZeroedAndMovesThePlanes)
{
    GlImageBuffer buffer(5, "hi");
    EXPECT_TRUE(buffer.m_dirty);
    buffer.resize(4, 3);
    ASSERT_EQ(buffer.get_capacity(), 48u);
    for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(buffer.get_plane(c), buffer.get_plane(0) + c * 12);
    for (unsigned i = 0; i < 48; ++i) buffer.get_plane(0)[i] = 1.0f;
    buffer.resize(2, 2);
    EXPECT_EQ(buffer.get_capacity(), 48u);
    EXPECT_EQ(buffer.get_pixel_count(), 4u);
    EXPECT_EQ(buffer.get_plane(3), buffer.get_plane(0) + 12);
    for (unsigned i = 0; i < 48; ++i) EXPECT_EQ(buffer.get_plane(0)[i], 0.0f) << i;
}

TEST(GlImageBufferTest, ResizeOfAHugeCanvasIsRefusedNotWrapped)
{
    // 65536 x 65536 x 4 floats wrapped to 0 in 32 bits, and upload then
    // read far past a tiny allocation.
    GlImageBuffer buffer(1, "lo");
    buffer.resize(2, 2);
    CoreLogCapture log(CoreLogHandler::LEVEL_ERROR);
    buffer.resize(65536, 65536);
    EXPECT_EQ(buffer.get_pixel_count(), 0u);
    EXPECT_EQ(buffer.get_width(), 0u);
    EXPECT_EQ(buffer.get_capacity(), 16u);
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_ERROR).size(), 1u);
}

TEST(GlImageBufferTest, RangeFromProgressAndRequests)
{
    GlImageBuffer buffer(5, "hi");
    buffer.resize(3, 1);
    // Plane 3 never counts; values are (r + g + b) / n.
    const float r[] = {1, 4, 8}, g[] = {1, 4, 8}, b[] = {1, 4, 8}, a[] = {100, 100, 100};
    for (unsigned i = 0; i < 3; ++i) {
        buffer.get_plane(0)[i] = r[i];
        buffer.get_plane(1)[i] = g[i];
        buffer.get_plane(2)[i] = b[i];
        buffer.get_plane(3)[i] = a[i];
    }
    // No request and no progress: nothing.
    EXPECT_FALSE(buffer.compute_range(nullptr, 3));
    EXPECT_EQ(buffer.get_max(), -3.4028235e38f);

    const char done[] = {char(255), 0, char(255)};
    EXPECT_TRUE(buffer.compute_range(done, 3));
    EXPECT_EQ(buffer.get_min(), 1.0f);
    EXPECT_EQ(buffer.get_max(), 8.0f);

    // No finished pixel keeps the range and the request.
    buffer.m_range_requested = true;
    const char none[] = {0, 0, 0};
    EXPECT_FALSE(buffer.compute_range(none, 3));
    EXPECT_TRUE(buffer.m_range_requested);
    EXPECT_EQ(buffer.get_max(), 8.0f);

    // Four displayed channels still sum three planes, over 4.
    EXPECT_TRUE(buffer.compute_range(nullptr, 4));
    EXPECT_FALSE(buffer.m_range_requested);
    EXPECT_EQ(buffer.get_min(), 0.75f);
    EXPECT_EQ(buffer.get_max(), 6.0f);

    // A region extends, or starts afresh after a reset.
    const float region[] = {-2, -2, -2, 100};  // one pixel, four planes
    buffer.extend_range(region, 1, 3);
    EXPECT_EQ(buffer.get_min(), -2.0f);
    EXPECT_EQ(buffer.get_max(), 6.0f);
    buffer.m_range_reset = true;
    buffer.extend_range(region, 1, 3);
    EXPECT_FALSE(buffer.m_range_reset);
    EXPECT_EQ(buffer.get_min(), -2.0f);
    EXPECT_EQ(buffer.get_max(), -2.0f);
}

class GlPlateTest : public ::testing::Test {
protected:
    // A plate of the given pixel size, loaded from a plain PPM file.
    PlateImage& plate(const int& width, const int& height)
    {
        const std::string file = temp.get_file("plate.ppm");
        std::ofstream out(file);
        out << "P3\n" << width << " " << height << "\n255\n";
        for (int i = 0; i < width * height; ++i) out << "10 20 30\n";
        out.close();
        m_plate = std::make_unique<PlateImage>(CoreString(file.c_str()));
        EXPECT_TRUE(m_plate->load(nullptr));
        return *m_plate;
    }
    CoreTempFolder temp;
    std::unique_ptr<PlateImage> m_plate;
};

TEST_F(GlPlateTest, FitRectangles)
{
    struct Case {
        int mode;
        int pw, ph;
        double W, H, r, s;
        double left, top, right, bottom;
    };
    const Case cases[] = {
        {0, 50, 25, 100, 100, 1, 1, 0, 0, 2, 4},
        {0, 50, 25, 100, 100, 2, 0.5, 0, 0, 2, 2},
        // Fit Width of a plate wider in aspect than the canvas: top < 0, bottom > 1.
        {1, 100, 100, 200, 100, 1, 1, 0, 0.25, 1, 0.75},
        {1, 100, 100, 100, 200, 1, 1, 0, -0.5, 1, 1.5},
        {2, 100, 100, 200, 100, 1, 1, -0.5, 0, 1.5, 1},
        // Fill of a plate wider in aspect than the canvas = Fit Height.
        {3, 200, 100, 100, 100, 1, 1, 0.25, 0, 0.75, 1},
        {3, 100, 200, 100, 100, 1, 1, 0, 0.25, 1, 0.75},
        {4, 30, 70, 100, 100, 1, 1, 0, 0, 1, 1},
        {7, 30, 70, 100, 100, 1, 1, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        GlPlateImage gl;
        gl.set_plate(&plate(c.pw, c.ph));
        gl.set_fit_mode(c.mode);
        const RUzuzVec4<double>& fit = gl.compute_fit(c.W, c.H, c.r, c.s);
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " plate " << c.pw << "x" << c.ph);
        EXPECT_NEAR(fit.x, c.left, 1e-12);
        EXPECT_NEAR(fit.y, c.top, 1e-12);
        EXPECT_NEAR(fit.z, c.right, 1e-12);
        EXPECT_NEAR(fit.w, c.bottom, 1e-12);
        EXPECT_EQ(&fit, &gl.get_fit());
    }
}

TEST_F(GlPlateTest, NamesSettersAndAnUnloadedPlate)
{
    const char* names[] = {"None", "Fit Width", "Fit Height", "Fill", "Stretch", "Unknown Fit Mode"};
    for (int mode = 0; mode < 6; ++mode) EXPECT_STREQ(GlPlateImage::get_fit_mode_name(mode), names[mode]);
    EXPECT_STREQ(GlPlateImage::get_fit_mode_name(7), "Unknown Fit Mode");
    EXPECT_STREQ(GlPlateImage::get_fit_mode_name(-1), "Unknown Fit Mode");
    EXPECT_EQ(GlPlateImage::get_default_fit_mode(), 0);

    GlPlateImage gl;
    gl.set_opacity(1.0 + 1e-9);
    EXPECT_EQ(gl.get_opacity(), 1.0);
    gl.set_opacity(0.5);
    EXPECT_EQ(gl.get_opacity(), 0.5);

    PlateImage missing(CoreString(temp.get_file("none.exr").c_str()));
    gl.m_dirty = false;
    gl.set_plate(&missing);
    EXPECT_TRUE(gl.m_dirty);
    gl.m_dirty = false;
    gl.set_plate(&missing);
    EXPECT_FALSE(gl.m_dirty);
    gl.set_fit_mode(0);
    const RUzuzVec4<double>& fit = gl.compute_fit(100, 100, 1, 1);
    EXPECT_EQ(fit.x, 0.0);
    EXPECT_EQ(fit.z, 1.0);
    EXPECT_EQ(fit.w, 1.0);
}

} // namespace
