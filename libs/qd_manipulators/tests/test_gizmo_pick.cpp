// Picking and drawing under the test program's X server with Mesa's
// software GL.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdlib>
#include <string>

#include "pick_scene.h"
#include "qd_gl/testing/gl_pixels.h"
#include "qd_manipulators/gizmo_translate.h"
#include "qd_modules/module_tool.h"

namespace {

class GizmoPick : public testing::Test, protected PickScene {
protected:
    void SetUp() override { ASSERT_TRUE(begin()) << "no GL context (is DISPLAY set?)"; }

    // Draws with the mouse at (x, y) and moves it there.
    int handle_at(int x, int y)
    {
        ctx.m_mouse_x = x;
        ctx.m_mouse_y = y;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gizmo.draw_3d(ctx);
        CtxToolEvent move;
        move.name = "EVT_ID_MOUSE_MOVE";
        gizmo.process_event(ctx, move);
        return gizmo.get_selected_axis();
    }

    GizmoTranslate gizmo;
};

bool near_rgb(const unsigned char* p, int r, int g, int b, int tolerance = 6)
{
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

std::string rgb(const unsigned char* p)
{
    return std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]);
}

}  // namespace

TEST_F(GizmoPick, ArrowTipsAndCentreSelectTheirHandles)
{
    const double s = size();
    ASSERT_GT(s, 0.0);
    struct Case {
        Vec point;
        int handle;
    } cases[] = {
        {Vec(0.95 * s, 0, 0), 0}, {Vec(0, 0.95 * s, 0), 1}, {Vec(0, 0, 0.95 * s), 2}, {Vec(0, 0, 0), 3},
    };
    for (const Case& c : cases) {
        int x, y;
        pixel_of(c.point, x, y);
        EXPECT_EQ(handle_at(x, y), c.handle) << "at " << x << ", " << y;
    }
    // Far from every handle.
    EXPECT_EQ(handle_at(5, 5), -1);
    // A disabled arrow is left out of the pick.
    gizmo.disable_handles(1 << 0);
    int x, y;
    pixel_of(Vec(0.95 * s, 0, 0), x, y);
    EXPECT_EQ(handle_at(x, y), -1);
}

TEST_F(GizmoPick, SelectedArrowIsYellowAndHiddenPartsShowAtHalfStrength)
{
    const double s = size();
    int x, y;
    pixel_of(Vec(0.95 * s, 0, 0), x, y);
    ASSERT_EQ(handle_at(x, y), 0);
    // Draw again with an opaque wall in front of the Y arrow's head.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const Vec wall = Vec(0, 0.85 * s, 0) + (view.get_position() - Vec(0, 0.85 * s, 0)).normalized() * 1.0;
    glPushMatrix();
    glTranslated(wall.x, wall.y, wall.z);
    glColor4f(0.4f, 0.4f, 0.4f, 1.0f);
    const double r = 0.15 * s;
    glBegin(GL_QUADS);
    glVertex3d(-r * view.get_right().x - r * view.get_up().x, -r * view.get_right().y - r * view.get_up().y,
               -r * view.get_right().z - r * view.get_up().z);
    glVertex3d(r * view.get_right().x - r * view.get_up().x, r * view.get_right().y - r * view.get_up().y,
               r * view.get_right().z - r * view.get_up().z);
    glVertex3d(r * view.get_right().x + r * view.get_up().x, r * view.get_right().y + r * view.get_up().y,
               r * view.get_right().z + r * view.get_up().z);
    glVertex3d(-r * view.get_right().x + r * view.get_up().x, -r * view.get_right().y + r * view.get_up().y,
               -r * view.get_right().z + r * view.get_up().z);
    glEnd();
    glPopMatrix();
    ctx.m_mouse_x = x;
    ctx.m_mouse_y = y;
    gizmo.draw_3d(ctx);
    glFinish();
    const GlPixels pixels = GlPixels::read();
    int hx, hy, yx, yy, zx, zy;
    pixel_of(Vec(0.85 * s, 0, 0), hx, hy);
    pixel_of(Vec(0, 0.85 * s, 0), yx, yy);
    pixel_of(Vec(0, 0, 0.85 * s), zx, zy);
    bool failed = false;
    // The selected arrow, in front of everything: yellow.
    failed |= !near_rgb(pixels.at(hx, hy), 255, 255, 0);
    EXPECT_TRUE(near_rgb(pixels.at(hx, hy), 255, 255, 0)) << rgb(pixels.at(hx, hy));
    // The hidden Y head: green at half strength over the wall's grey, once
    // for each face of the head over the pixel (front and back: 3/4 green).
    const unsigned char* hidden = pixels.at(yx, yy);
    const bool half = hidden[0] == hidden[2] && hidden[0] >= 10 && hidden[0] <= 55 && hidden[1] >= 150 &&
                      hidden[1] <= 230;
    failed |= !half;
    EXPECT_TRUE(half) << rgb(hidden);
    // The visible Z head: drawn at full strength, then at half over itself.
    failed |= !near_rgb(pixels.at(zx, zy), 0, 0, 255, 10);
    EXPECT_TRUE(near_rgb(pixels.at(zx, zy), 0, 0, 255, 10)) << rgb(pixels.at(zx, zy));
    if (const char* dir = std::getenv("QD_GL_TEST_PNG_DIR"))
        pixels.write_png(std::string(dir) + "/gizmo_translate.png");
    else if (failed)
        pixels.write_png("gizmo_translate.png");
}
