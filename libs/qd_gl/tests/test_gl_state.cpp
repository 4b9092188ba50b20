// Every drawer leaves the GL state as its rules say: matrix and attribute
// stacks, the modelview matrix, lighting, line stipple, colour, no error.
#include <array>
#include <functional>

#include "gl_fixture.h"

namespace {

using M = RUzuzMatrix4x4<double>;
using V = RUzuzVec3<double>;

// One row of the table below. The test calls draw with a fresh context in each mode. The name is
// more than a label: it is compared with two strings to choose the stipple check, so renaming a
// row can change what is expected of it.
struct Drawer {
    const char* name;
    std::function<void(GlUtilsCtx&)> draw;
    bool sets_color;  // the drawer's own colours stay current
};

// What is compared around a draw call. The arrays have the sizes GL writes for these queries, four
// floats for a colour and sixteen doubles for a matrix, and std::array compares them as a whole
// with ==.
struct State {
    GLint modelview_depth, projection_depth, attrib_depth, matrix_mode, stipple_pattern, stipple_repeat;
    GLboolean lighting, stipple;
    std::array<GLfloat, 4> color;
    std::array<GLdouble, 16> modelview;
};

State read_state()
{
    // Zeroed first, because a GL query that fails writes nothing and the member would otherwise
    // hold a random value.
    State s{};
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelview_depth);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projection_depth);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &s.attrib_depth);
    glGetIntegerv(GL_MATRIX_MODE, &s.matrix_mode);
    glGetIntegerv(GL_LINE_STIPPLE_PATTERN, &s.stipple_pattern);
    glGetIntegerv(GL_LINE_STIPPLE_REPEAT, &s.stipple_repeat);
    s.lighting = glIsEnabled(GL_LIGHTING);
    s.stipple = glIsEnabled(GL_LINE_STIPPLE);
    glGetFloatv(GL_CURRENT_COLOR, s.color.data());
    glGetDoublev(GL_MODELVIEW_MATRIX, s.modelview.data());
    return s;
}

class GlStateTest : public GlTest {};

TEST_F(GlStateTest, EveryDrawerRestoresTheState)
{
    // Not the identity, so a drawer that multiplies this frame in and does not pop it visibly
    // changes the modelview matrix.
    const M m = M::translation(V(0.5, -0.25, 1.0)) * M::scaling(V(1, 2, 0.5));
    const RUzuzBbox3<double> box(V(-1, -1, -1), V(1, 1, 1));
    const float wire[4] = {1, 0, 0, 1}, fill[4] = {0, 1, 0, 1};
    const std::vector<RUzuzVec3<float>> cloud = {RUzuzVec3<float>(0, 0, 0), RUzuzVec3<float>(1, 2, 3),
                                                 RUzuzVec3<float>(-1, 0, 2)};
    const CoreArray<V> points{V(0, 0, 0), V(1, 1, 1)};
    const double icon[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const unsigned icon_polygons[] = {3, 0, 1, 2};
    const V quad_points[4] = {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)};
    const unsigned quad_indices[4] = {0, 1, 2, 3};
    const V quad_normals[1] = {V(0, 0, 1)};
    // The lambdas capture the locals above by reference, so the table must not outlive this scope.
    // Drawers that take no context ignore the parameter, which lets one loop call them all.
    const Drawer drawers[] = {
        {"circle", [](GlUtilsCtx&) { GlUtils::draw_circle(1, 1, 16, true); }, false},
        {"half circle", [](GlUtilsCtx&) { GlUtils::draw_half_circle(1, 2, 16, false); }, false},
        {"plug", [](GlUtilsCtx&) { GlUtils::draw_plug(1, 1, 16, true); }, false},
        {"rectangle", [](GlUtilsCtx&) { GlUtils::draw_rectangle(1, 2, false); }, false},
        {"up", [](GlUtilsCtx&) { GlUtils::draw_up(1, 1); }, false},
        {"axis", [](GlUtilsCtx&) { GlUtils::draw_axis(); }, true},
        {"grid", [](GlUtilsCtx&) { GlUtils::draw_grid(3, RUzuzVec3<float>(1, 1, 0)); }, true},
        {"arrow", [](GlUtilsCtx&) { GlUtils::draw_arrow(1, 0.2, V(0, 0, 0)); }, false},
        {"3d arrow", [](GlUtilsCtx&) { GlUtils::draw_3d_arrow(V(0, 0, 0), V(1, 2, 3), 0.5, true); }, false},
        {"box", [](GlUtilsCtx&) { GlUtils::draw_box(V(0, 0, 0), V(1, 1, 1)); }, false},
        {"bbox", [&](GlUtilsCtx&) { GlUtils::draw_bbox(box, wire, fill); }, true},
        {"bbox in a frame", [&](GlUtilsCtx&) { GlUtils::draw_bbox(m, box, wire, nullptr); }, true},
        {"cylinder", [](GlUtilsCtx&) { GlUtils::draw_cylinder(12, 1, 1); }, false},
        {"cylinder x", [](GlUtilsCtx&) { GlUtils::draw_cylinder_x(3, 1, 1); }, false},
        {"flake", [](GlUtilsCtx&) { GlUtils::draw_flake(1); }, false},
        {"flat quads", [&](GlUtilsCtx&) { GlUtils::draw_flat_quads(GL_QUADS, quad_points, quad_indices, quad_normals, 1); },
         false},
        {"bbox with context", [&](GlUtilsCtx& c) { GlUtils::draw_bbox(c, m, box); }, false},
        {"implicit box", [&](GlUtilsCtx& c) { GlUtils::draw_implicit_box(c, m, V(1, 2, 3)); }, false},
        {"implicit cylinder", [&](GlUtilsCtx& c) { GlUtils::draw_implicit_cylinder(c, m, 1); }, false},
        {"implicit sphere", [&](GlUtilsCtx& c) { GlUtils::draw_implicit_sphere(c, m, 1); }, false},
        {"locator", [&](GlUtilsCtx& c) { GlUtils::draw_locator(c, m, 1); }, false},
        {"icon", [&](GlUtilsCtx& c) { GlUtils::draw_icon(c, m, 3, icon, 1, icon_polygons); }, false},
        {"points", [&](GlUtilsCtx& c) { GlUtils::draw_points(c, m, points, 0.0); }, false},
        {"point cubes", [&](GlUtilsCtx& c) { GlUtils::draw_points(c, m, points, 0.1); }, false},
        {"point cloud", [&](GlUtilsCtx& c) { GlUtils::draw_point_cloud(c, cloud.data(), 3); }, false},
        {"rotation manipulator", [&](GlUtilsCtx& c) { GlUtils::draw_rotation_manipulator(c, m); }, true},
        {"camera", [&](GlUtilsCtx& c) { GlUtils::draw_camera(c, m, 0.75, 60); }, false},
        {"aperture", [](GlUtilsCtx&) { GlUtils::draw_apperture(7, 0.4); }, false},
        {"area light", [&](GlUtilsCtx& c) { GlUtils::draw_area_light(c, m, true, 1, 1, 1); }, false},
        {"distant light", [&](GlUtilsCtx& c) { GlUtils::draw_distant_light(c, m); }, false},
        {"dome light", [&](GlUtilsCtx& c) { GlUtils::draw_dome_light(c, m); }, false},
        {"gi light", [&](GlUtilsCtx& c) { GlUtils::draw_gi_light(c, m); }, false},
        {"linear light", [&](GlUtilsCtx& c) { GlUtils::draw_linear_light(c, m); }, false},
        {"point light", [&](GlUtilsCtx& c) { GlUtils::draw_point_light(c, m); }, false},
        {"frustum square", [&](GlUtilsCtx& c) { GlUtils::draw_frustum(c, m, true, 5, 40, 1, 0.5); }, false},
        {"frustum round", [&](GlUtilsCtx& c) { GlUtils::draw_frustum(c, m, false, 5, 40, 1, 0.5); }, false},
        {"spot light", [&](GlUtilsCtx& c) { GlUtils::draw_spot_light(c, m, 5, 40, 10); }, false},
        {"physical spot light", [&](GlUtilsCtx& c) { GlUtils::draw_physical_spot_light(c, m, 5, 0.4, 0.2, 0.5, 2); },
         false},
        {"cone", [&](GlUtilsCtx&) { GlUtils::draw_cone(m, 16, 0.4, 0.5, 1); }, false},
    };
    struct Mode {
        bool filled, alt, show_extent, lighting;
    };
    // Three of the sixteen combinations: lighting is off only in the second, filled and alt are on
    // only in the second, and show_extent is off only in the third.
    for (const Mode& mode : {Mode{false, false, true, true}, Mode{true, true, true, false}, Mode{false, false, false, true}}) {
        for (const Drawer& d : drawers) {
            SCOPED_TRACE(std::string(d.name) + (mode.filled ? " filled" : "") + (mode.lighting ? " lit" : ""));
            // A new context for each draw, so that what one drawer writes into it cannot reach the
            // next.
            GlUtilsCtx ctx;
            ctx.m_filled = mode.filled;
            ctx.m_alt_mode = mode.alt;
            ctx.m_show_extent = mode.show_extent;
            if (mode.lighting) glEnable(GL_LIGHTING);
            else glDisable(GL_LIGHTING);
            // Neither these values nor the colour below are the GL defaults (repeat 1, pattern
            // 0xFFFF, white), so a drawer that sets defaults instead of restoring is caught.
            glLineStipple(3, 0x0F0F);
            glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            // With the identity alone, a drawer that ended in glLoadIdentity would pass unnoticed.
            glRotated(10.0, 0.0, 1.0, 0.0);
            const State before = read_state();
            d.draw(ctx);
            const State after = read_state();
            // The error flag stays set until it is read, so an error in the set-up or in
            // read_state counts here as well.
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            EXPECT_EQ(after.modelview_depth, before.modelview_depth);
            EXPECT_EQ(after.projection_depth, before.projection_depth);
            EXPECT_EQ(after.attrib_depth, before.attrib_depth);
            EXPECT_EQ(after.matrix_mode, GL_MODELVIEW);
            // An exact comparison of sixteen doubles. A pushed and popped matrix comes back bit
            // for bit, while one undone by the inverse transform may differ by rounding and fail.
            EXPECT_EQ(after.modelview, before.modelview);
            EXPECT_EQ(after.lighting, before.lighting);
            EXPECT_FALSE(after.stipple);
            // The area light resets the pattern, also as the physical spot
            // light's emitter.
            const std::string name = d.name;
            // show_extent is on in the first two modes, so there the physical spot light must
            // leave 0xFFFF; in the third it has to keep 0x0F0F. The area light takes this branch
            // in all three.
            if (name == "area light" || (name == "physical spot light" && mode.show_extent)) {
                EXPECT_EQ(after.stipple_pattern, 0xFFFF);
            } else {
                EXPECT_EQ(after.stipple_pattern, 0x0F0F);
                EXPECT_EQ(after.stipple_repeat, 3);
            }
            if (!d.sets_color) {
                EXPECT_EQ(after.color, before.color);
            }
        }
    }
    // Back to the GL defaults, so that later drawing in the same GL context does not inherit
    // lighting or a stipple pattern.
    glDisable(GL_LIGHTING);
    glLineStipple(1, 0xFFFF);
}

TEST_F(GlStateTest, ColourFromTheContextOnlyWhenAsked)
{
    // 255 has to come back as 1.0 and 0 as 0.0. The third channel, 51 of 255 or 0.2, has no exact
    // binary form, so it is compared with the value the context holds instead of a literal.
    GlUtilsCtx ctx(false, 1, 100, RUzuzVec3<unsigned char>(255, 0, 51));
    ctx.m_use_color = true;
    // Differs from the context's colour in red, green and blue, so a drawer that leaves the
    // current colour alone fails.
    glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    GlUtils::draw_locator(ctx, M(), 1.0);
    GLfloat color[4];
    glGetFloatv(GL_CURRENT_COLOR, color);
    EXPECT_EQ(color[0], 1.0f);
    EXPECT_EQ(color[1], 0.0f);
    EXPECT_EQ(color[2], ctx.m_color[2]);
    // The implicit points drawer leaves point size 4 and smoothing on.
    GlUtils::draw_points(ctx, M(), CoreArray<V>{V(0, 0, 0)}, 0.0);
    // Starts at a value that cannot pass, should the query write nothing.
    GLfloat size = 0.0f;
    glGetFloatv(GL_POINT_SIZE, &size);
    EXPECT_EQ(size, 4.0f);
    EXPECT_TRUE(glIsEnabled(GL_POINT_SMOOTH));
}

}  // namespace
