// The tools' draw context on a real GL context: where its primitives land
// (GL feedback and the back buffer read back), exclusive-or drawing, the
// circle's span and the text row.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "image_view_panel/image_view_draw.h"
#include "image_view_test_support.h"
#include "qd_gl/testing/gl_feedback.h"
#include "qd_gl/testing/gl_test_context.h"

namespace {

// Draws through the display's draw context and checks the result either as pixels read from the
// back buffer or as vertices captured in GL feedback. SetUp makes the test context current, loads
// GLEW, sizes the display to the test window and sets a projection of one unit per pixel; the
// order matters, as each step uses the one before. Widget y runs down while GL y runs up, so the
// helpers flip rows before comparing. The text test moves to the display's own context first, and
// TearDown comes back to the test context.
class ImageViewDrawTest : public ImageViewTest {
protected:
    void SetUp() override
    {
        ImageViewTest::SetUp();
        ASSERT_TRUE(GlTestContext::make_current()) << "no GL context (is DISPLAY set?)";
        // Has GLEW load entry points even where the driver's extension list doesn't announce them;
        // it must be set before glewInit.
        glewExperimental = GL_TRUE;
        ASSERT_EQ(glewInit(), GLenum(GLEW_OK));
        // Empties the error queue, including what glewInit itself may leave there, so that the
        // check in TearDown reports errors of the test body.
        while (glGetError() != GL_NO_ERROR) {
        }
        // The widget as large as the test window, under the widget's projection.
        display().resize(display().get_x(), display().get_y(), GlTestContext::s_size, GlTestContext::s_size);
        width = display().get_width();
        height = display().get_height();
        // pixel() and corner() flip rows by the window size, widget_points() by height; the two
        // agree as long as these are equal.
        ASSERT_EQ(height, GlTestContext::s_size);
        set_up_projection();
    }
    // Needs width and height filled in. GL state belongs to a context, so this runs once for the
    // test context and again for the display's.
    void set_up_projection()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Drawing and reading name the same buffer, so glReadPixels sees the primitives without a
        // buffer swap.
        glDrawBuffer(GL_BACK);
        glReadBuffer(GL_BACK);
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The origin is at the bottom left: widget row 0 is GL row height - 1.
        glOrtho(0, width, 0, height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Blending, texturing or a bound program would alter the colours, and the tests compare
        // them byte for byte.
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glUseProgram(0);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override
    {
        // A test may have left the display's context current. The error check below therefore
        // covers the test context.
        GlTestContext::make_current();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        ImageViewTest::TearDown();
    }
    // The display shown and drawn once, its own context current under the
    // widget's projection: its text goes to no other context.
    void use_display_context()
    {
        window->show();
        view->show();
        // The context becomes valid while events are pumped, so it can't be made current straight
        // after show().
        ASSERT_TRUE(pump_until([&] { return display().is_context_valid(); }));
        display().make_current();
        set_up_projection();
    }
    ImageViewDraw& ctx() { return display().get_draw_ctx(); }
    // Widget pixel (x, y), y downwards from the widget's top.
    std::vector<unsigned char> pixel(const int& x, const int& y)
    {
        std::vector<unsigned char> rgb(3);
        // Row y = 0 reads GL row s_size - 1, the topmost. A single row needs no care about row
        // padding.
        glReadPixels(x, GlTestContext::s_size - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }
    // The window's top-left 64 by 64 pixels.
    std::vector<unsigned char> corner()
    {
        std::vector<unsigned char> rgb(64 * 64 * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // GL rows s_size - 64 to s_size - 1 are widget rows 0 to 63. They arrive bottom row first,
        // which doesn't matter because the result is compared with other results of this method.
        glReadPixels(0, GlTestContext::s_size - 64, 64, 64, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }
    // The vertices sent, as widget points (x, y downwards).
    std::vector<std::pair<int, int>> widget_points(const GlFeedback& feedback)
    {
        std::vector<std::pair<int, int>> points;
        // Feedback returns window coordinates as floating point, so they are rounded before the
        // flip. Order and duplicates are kept: the circle test relies on the first and last point.
        for (const GlFeedbackVertex& v : feedback.vertices())
            points.emplace_back(int(std::lround(v.x)), height - 1 - int(std::lround(v.y)));
        return points;
    }

    int width = 0;
    int height = 0;
};

TEST_F(ImageViewDrawTest, ThePixelAtTheWidgetOriginLightsTheTopLeftGlPixel)
{
    ctx().draw_pixel(0, 0, 255, 255, 255, CtxDraw::MODE_NORMAL);
    EXPECT_EQ(pixel(0, 0), (std::vector<unsigned char>{255, 255, 255}));
    // The neighbours below and to the right stay black, which catches a point that is too large or
    // off by one.
    EXPECT_EQ(pixel(0, 1), (std::vector<unsigned char>{0, 0, 0}));
    EXPECT_EQ(pixel(1, 0), (std::vector<unsigned char>{0, 0, 0}));

    // In feedback mode GL returns vertices instead of rasterizing, so this shows the exact
    // position that a lit pixel alone would leave open.
    const GlFeedback feedback =
        GlFeedback::capture([&] { ctx().draw_pixel(0, 0, 10, 20, 30, CtxDraw::MODE_NORMAL); }, 8192);
    ASSERT_EQ(feedback.points().size(), 1u);
    EXPECT_NEAR(feedback.points()[0].vertices[0].x, 0.0, 1e-3);
    EXPECT_NEAR(feedback.points()[0].vertices[0].y, height - 1.0, 1e-3);
    EXPECT_NEAR(feedback.points()[0].vertices[0].color[0], 10 / 255.0, 1e-3);
}

TEST_F(ImageViewDrawTest, TheOutlineAndTheFilledRectangleShareTheirFourCorners)
{
    // The corners are (7, 11), (27, 11), (27, 2) and (7, 2).
    const int x = 7, y = 11, w = 20, h = -9;  // a negative height runs upwards
    const GlFeedback outline =
        GlFeedback::capture([&] { ctx().draw_rect(x, y, w, h, 255, 0, 0, CtxDraw::MODE_NORMAL); }, 8192);
    const GlFeedback filled =
        GlFeedback::capture([&] { ctx().draw_fill_rect(x, y, w, h, 0, 255, 0, 128, CtxDraw::MODE_NORMAL); }, 8192);
    const std::set<std::pair<int, int>> corners{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    const auto outline_points = widget_points(outline);
    const auto filled_points = widget_points(filled);
    using Corners = std::set<std::pair<int, int>>;
    // As sets, the corners compare equal whatever order they are sent in and however often one
    // repeats, so the outline and the fill may use different primitives.
    EXPECT_EQ(Corners(outline_points.begin(), outline_points.end()), corners);
    EXPECT_EQ(Corners(filled_points.begin(), filled_points.end()), corners);
    EXPECT_EQ(outline.lines().size(), 4u);  // closed
    ASSERT_FALSE(filled.polygons().empty());
    EXPECT_NEAR(filled.polygons()[0].vertices[0].color[3], 128 / 255.0, 1e-3);
}

TEST_F(ImageViewDrawTest, EachPrimitiveDrawnTwiceByExclusiveOrRestoresThePixels)
{
    // A background that is neither black nor white.
    ctx().draw_fill_rect(0, 0, 64, 64, 40, 120, 200, 255, CtxDraw::MODE_NORMAL);
    // A second colour inside the first gives the primitives two backgrounds to restore.
    ctx().draw_fill_rect(10, 10, 30, 30, 250, 5, 90, 255, CtxDraw::MODE_NORMAL);
    const std::vector<unsigned char> before = corner();
    const CtxDraw::Mode x_or = CtxDraw::MODE_INVERT;
    // The shapes stay within the 64 by 64 corner that is compared; the filled one, for instance,
    // ends at (44, 38). A white pixel turns red 250 into 250 ^ 255 = 5, and the second draw turns
    // 5 back into 250.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"pixel", [&] { ctx().draw_pixel(12, 13, 255, 255, 255, x_or); }},
        {"line", [&] { ctx().draw_line(2, 3, 50, 41, 255, 128, 7, x_or); }},
        {"rect", [&] { ctx().draw_rect(5, 6, 30, 20, 17, 255, 99, x_or); }},
        {"circle", [&] { ctx().draw_circle(30, 30, 12, 255, 255, 0, x_or); }},
        {"filled", [&] { ctx().draw_fill_rect(4, 8, 40, 30, 200, 200, 200, 255, x_or); }},
    };
    for (const auto& [name, draw] : cases) {
        draw();
        // Logic operation is context state: left on, it would also apply to later plain draws.
        EXPECT_FALSE(glIsEnabled(GL_COLOR_LOGIC_OP)) << name;
        // Without this a primitive that draws nothing would pass, since it leaves the pixels as
        // they were too.
        EXPECT_NE(corner(), before) << name << " drew nothing";
        draw();
        EXPECT_FALSE(glIsEnabled(GL_COLOR_LOGIC_OP)) << name;
        EXPECT_EQ(corner(), before) << name;
    }
    // Mode 0 draws plainly: twice leaves the colour.
    ctx().draw_pixel(12, 13, 255, 255, 255, CtxDraw::MODE_NORMAL);
    // The pixel lies in the inner rectangle, so an exclusive-or pair would bring back 250, 5, 90
    // instead of white.
    ctx().draw_pixel(12, 13, 255, 255, 255, CtxDraw::MODE_NORMAL);
    EXPECT_EQ(pixel(12, 13), (std::vector<unsigned char>{255, 255, 255}));
}

TEST_F(ImageViewDrawTest, TheCircleSpansItsRadiusEachWayAndNothingBelowOne)
{
    const int cx = 40, cy = 30;
    // A radius below one sends no vertices at all, rather than a single point or a mirrored
    // circle.
    for (const int radius : {0, -3}) {
        const GlFeedback feedback =
            GlFeedback::capture([&] { ctx().draw_circle(cx, cy, radius, 255, 255, 255, CtxDraw::MODE_NORMAL); }, 8192);
        EXPECT_TRUE(feedback.vertices().empty()) << radius;
    }
    for (const int radius : {1, 2, 5, 17}) {
        const GlFeedback feedback =
            GlFeedback::capture([&] { ctx().draw_circle(cx, cy, radius, 255, 255, 255, CtxDraw::MODE_NORMAL); }, 8192);
        const auto points = widget_points(feedback);
        ASSERT_FALSE(points.empty()) << radius;
        int min_x = points[0].first, max_x = min_x, min_y = points[0].second, max_y = min_y;
        for (const auto& [px, py] : points) {
            min_x = std::min(min_x, px);
            max_x = std::max(max_x, px);
            min_y = std::min(min_y, py);
            max_y = std::max(max_y, py);
        }
        // The extremes must be met exactly: radius 17 about (40, 30) spans x 23 to 57 and y 13 to
        // 47.
        EXPECT_EQ(min_x, cx - radius) << radius;
        EXPECT_EQ(max_x, cx + radius) << radius;
        EXPECT_EQ(min_y, cy - radius) << radius;
        EXPECT_EQ(max_y, cy + radius) << radius;
        // Two polylines of 2r segments each, from (x - r, y) to (x + r, y).
        EXPECT_EQ(feedback.lines().size(), size_t(4 * radius)) << radius;
        // Holds because the points keep their sending order: both polylines run left to right, so
        // the first point is the left end and the last the right end.
        EXPECT_EQ(points.front(), std::make_pair(cx - radius, cy)) << radius;
        EXPECT_EQ(points.back(), std::make_pair(cx + radius, cy)) << radius;
    }
}

// Glyph quads compared as the vertices GL feedback sees.
TEST_F(ImageViewDrawTest, TextLandsWhereTheWidgetPutsTheNextRow)
{
    const CoreString text("Pick 12");
    const int x = 20, y = 30;
    use_display_context();
    ASSERT_TRUE(display().check_active_font()) << "no glyphs for the widget's font";
    // The raw feedback vertices: the text sets its own window-pixel frame.
    auto points = [&](const std::function<void()>& draw) {
        std::vector<std::pair<double, double>> out;
        // The coordinates stay unrounded and are later compared without tolerance, so a shift of
        // part of a pixel shows as well.
        for (const GlFeedbackVertex& v : GlFeedback::capture(draw, 8192).vertices()) out.emplace_back(v.x, v.y);
        return out;
    };
    struct Case {
        CtxDraw::Justify h, v;
    };
    // Three pairs instead of nine: each justification occurs once horizontally and once
    // vertically.
    for (const Case& c : {Case{CtxDraw::JUSTIFY_BEGIN, CtxDraw::JUSTIFY_BEGIN},
                          Case{CtxDraw::JUSTIFY_CENTER, CtxDraw::JUSTIFY_END},
                          Case{CtxDraw::JUSTIFY_END, CtxDraw::JUSTIFY_CENTER}}) {
        // The cast carries the number across, so the comparison holds while both enums number
        // their justifications alike.
        const auto gh = static_cast<GuiWidget::Justify>(c.h), gv = static_cast<GuiWidget::Justify>(c.v);
        const auto ours = points([&] { ctx().draw_text(x, y, 255, 255, 255, c.h, c.v, &text); });
        ASSERT_FALSE(ours.empty()) << "no text drawn";
        // The context's row 30 matches the widget's row 31. The next check is the counterpart: the
        // same row without the shift must differ.
        EXPECT_EQ(ours, points([&] { display().draw_text(x, y + 1, 255, 255, 255, gh, gv, &text); }))
            << c.h << " " << c.v;
        EXPECT_NE(ours, points([&] { display().draw_text(x, y, 255, 255, 255, gh, gv, &text); }))
            << c.h << " " << c.v;

        const auto framed = points([&] { ctx().draw_framed_text(x, y, 255, 255, 255, 0, 0, 255, c.h, c.v, &text); });
        ASSERT_FALSE(framed.empty()) << "no framed text drawn";
        EXPECT_EQ(framed,
                  points([&] { display().draw_framed_text(x, y + 1, 255, 255, 255, 0, 0, 255, gh, gv, &text); }))
            << c.h << " " << c.v;
    }
    // A null text is accepted and sends no vertices.
    EXPECT_TRUE(points([&] { ctx().draw_text(x, y, 255, 255, 255, CtxDraw::JUSTIFY_BEGIN,
                                             CtxDraw::JUSTIFY_BEGIN, nullptr); })
                    .empty());
    // This looks at the display's context, still current here; TearDown switches to the test
    // context before its own check.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ImageViewDrawTest, TheToolsSeeTheWidgetsZoomAndPan)
{
    // Set on the display and read through the context, with no step between them. The pan keeps
    // its sign on both axes.
    display().set_zoom(2.0f);
    display().set_pan(5, -7);
    EXPECT_EQ(ctx().get_view_zoom(), display().get_zoom());
    EXPECT_EQ(ctx().get_view_offset_x(), 5.0f);
    EXPECT_EQ(ctx().get_view_offset_y(), -7.0f);
}

}  // namespace
