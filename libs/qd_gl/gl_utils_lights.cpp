/*
 * Draws the viewport shapes of cameras and lights. Mesh-based ones pass a built-in mesh to
 * draw_icon, and several then add dashed lines for the frustum or cone when the context shows
 * extents. The file-local helpers issue their own glBegin and glEnd, so they cannot be called
 * inside another pair. Matrix and attribute changes are bounded by scope objects, which makes the
 * early returns possible; stippling must be set inside such a scope or reset by hand.
 */
#include <algorithm>
#include <cmath>

#include "qd_gl/gl_utils.h"
#include "qd_gl/gl_utils_meshes.h"
#include "qd_gl/private/gl_utils_state.h"

using namespace gl_utils_detail;

namespace {

void draw_mesh(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const GlUtilsMesh::Id& id)
{
    const GlUtilsMesh& mesh = GlUtilsMesh::get(id);
    GlUtils::draw_icon(ctx, m, mesh.vertex_count, mesh.vertices, mesh.polygon_count, mesh.polygons);
}

// Leaves stippling on with the new pattern; the caller has to limit or undo both.
void dashed(const GLushort& pattern)
{
    glLineStipple(1, pattern);
    glEnable(GL_LINE_STIPPLE);
}

void line(const double& x0, const double& y0, const double& z0, const double& x1, const double& y1, const double& z1)
{
    glBegin(GL_LINES);
    glVertex3d(x0, y0, z0);
    glVertex3d(x1, y1, z1);
    glEnd();
}

// Lines from the four points (±a, 0, z0), (0, ±a, z0) to the same signs at
// radius b, z1.
void cross_lines(const double& a, const double& z0, const double& b, const double& z1)
{
    line(a, 0.0, z0, b, 0.0, z1);
    line(-a, 0.0, z0, -b, 0.0, z1);
    line(0.0, a, z0, 0.0, b, z1);
    line(0.0, -a, z0, 0.0, -b, z1);
}

void square_loop(const double& h, const double& z)
{
    glBegin(GL_LINE_LOOP);
    glVertex3d(-h, h, z);
    glVertex3d(h, h, z);
    glVertex3d(h, -h, z);
    glVertex3d(-h, -h, z);
    glEnd();
}

// Lines from the corners (±a, ±a, z0) to (±b, ±b, z1).
void corner_lines(const double& a, const double& z0, const double& b, const double& z1)
{
    for (const double sx : {-1.0, 1.0})
        for (const double sy : {-1.0, 1.0}) line(sx * a, sy * a, z0, sx * b, sy * b, z1);
}

// The size is the disc's radius or half the side of the square, so one value gives both shapes the
// same extent.
void area_shape(const bool& disc, const double& size, const bool& filled)
{
    if (disc) {
        glBegin(polygon_mode(filled));
        for (double a = 0.0; a < s_two_pi; a += s_step_24) glVertex3d(size * std::cos(a), size * std::sin(a), 0.0);
        glEnd();
        return;
    }
    GlUtils::draw_rectangle(2.0 * size, 2.0 * size, filled);
}

void unit_circle(const unsigned& segments)
{
    const double step = s_two_pi / segments;
    glBegin(GL_LINE_LOOP);
    for (double a = 0.0; a < s_two_pi; a += step) glVertex3d(std::cos(a), std::sin(a), 0.0);
    glEnd();
}

// The scales of the matrix's 3 x 3 part after shears are taken out; zero
// scales for an all-zero part.
void decompose_scales(const RUzuzMatrix4x4<double>& m, double& sx, double& sy, double& sz)
{
    double largest = 0.0;
    // Dividing by the largest entry keeps the squared lengths from overflowing or vanishing; the
    // factor is multiplied back at the end. An infinite entry leaves all scales zero.
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c) largest = std::max(largest, std::fabs(m.m[r][c]));
    sx = sy = sz = 0.0;
    if (!(largest > 0.0) || !std::isfinite(largest)) return;
    RUzuzVec3<double> c0 = m.get_axis(0) / largest, c1 = m.get_axis(1) / largest, c2 = m.get_axis(2) / largest;
    const RUzuzVec3<double> original[3] = {c0, c1, c2};
    sx = c0.length();
    if (sx > 0.0) c0 /= sx;
    // Takes out the part of the second axis that runs along the first, which is the shear. Axes
    // (2, 0, 0), (1, 3, 0) and (0, 0, 1) give the scales 2, 3 and 1.
    c1 -= c0 * c0.dot(c1);
    sy = c1.length();
    if (sy > 0.0) c1 /= sy;
    c2 -= c0 * c0.dot(c2);
    c2 -= c1 * c1.dot(c2);
    sz = c2.length();
    // A negative determinant means the matrix mirrors. All three signs flip, which keeps the
    // product negative: mirroring x alone gives -1, -1, -1.
    if (original[0].dot(original[1].cross(original[2])) < 0.0) {
        sx = -sx;
        sy = -sy;
        sz = -sz;
    }
    sx *= largest;
    sy *= largest;
    sz *= largest;
}

}  // namespace

void GlUtils::draw_distant_light(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m)
{
    draw_mesh(ctx, m, GlUtilsMesh::DISTANT_LIGHT);
}

void GlUtils::draw_dome_light(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m)
{
    draw_mesh(ctx, m, GlUtilsMesh::DOME_LIGHT);
}

void GlUtils::draw_gi_light(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m) { draw_mesh(ctx, m, GlUtilsMesh::GI_LIGHT); }

void GlUtils::draw_point_light(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m)
{
    draw_mesh(ctx, m, GlUtilsMesh::POINT_LIGHT);
}

void GlUtils::draw_linear_light(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m)
{
    MatrixScope matrix(m);
    LightingOff lighting;
    apply_color(ctx);
    // A loop of two points draws one segment, a unit long in local x; the matrix gives the light
    // its real length.
    glBegin(GL_LINE_LOOP);
    glVertex3d(-0.5, 0.0, 0.0);
    glVertex3d(0.5, 0.0, 0.0);
    glEnd();
}

void GlUtils::draw_camera(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const double& aspect, const double& fov)
{
    // The mask covers what dashed changes: the stipple enable and the stipple pattern.
    AttribScope attributes(GL_ENABLE_BIT | GL_LINE_BIT);
    glDisable(GL_LIGHTING);
    draw_mesh(ctx, m, GlUtilsMesh::CAMERA);
    if (!ctx.is_extent_shown()) return;
    apply_color(ctx);
    dashed(0x1111);
    // The aspect multiplies the vertical half extent, so it is height over width. With t = 10, an
    // aspect of 0.5 and a scale of 1 the corners lie at x ±10, y ±5, z -10.
    const double t = 10.0 * std::tan(fov * s_half_degree), s = ctx.m_scale;
    const double corners[4][3] = {{-t * s, t * aspect * s, -10.0 * s},
                                  {t * s, t * aspect * s, -10.0 * s},
                                  {t * s, -t * aspect * s, -10.0 * s},
                                  {-t * s, -t * aspect * s, -10.0 * s}};
    MatrixScope matrix(m);
    for (const auto& c : corners) {
        glBegin(GL_LINE_LOOP);
        glVertex3d(0.0, 0.0, 0.0);
        glVertex3dv(c);
        glEnd();
    }
    glBegin(GL_LINE_LOOP);
    for (const auto& c : corners) glVertex3dv(c);
    glEnd();
}

void GlUtils::draw_apperture(unsigned blades, double ratio)
{
    // Without this the division below would have a zero divisor.
    if (blades == 0) return;
    const double a = s_two_pi / blades;
    const double c = std::tan(1.5707963267945 - a);
    const double ca = std::cos(a), sa = std::sin(a);
    // One blade's edge runs from the unit circle at angle a to a bend at the same height, then to
    // the circle at a * ratio, angles measured clockwise from +y. Four blades at ratio 0.5 give
    // about (1, 0), (0.707, 0) and (0.707, 0.707).
    double p[3][2] = {{sa, ca}, {c * (ca - 1.0) + std::sin(a * ratio), ca}, {std::sin(a * ratio), std::cos(a * ratio)}};
    glBegin(GL_LINES);
    for (unsigned b = 0; b < blades; ++b) {
        glVertex2d(p[0][0], p[0][1]);
        glVertex2d(p[1][0], p[1][1]);
        glVertex2d(p[1][0], p[1][1]);
        glVertex2d(p[2][0], p[2][1]);
        // Turns the three points clockwise by a for the next blade. Both results are computed
        // before either is stored, since each needs the old pair.
        for (auto& q : p) {
            const double x = q[0] * ca + q[1] * sa, y = q[1] * ca - q[0] * sa;
            q[0] = x;
            q[1] = y;
        }
    }
    glEnd();
}

void GlUtils::draw_area_light(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const bool& disc, const double& size,
                              const double& front, const double& back)
{
    LightingOff lighting;
    RUzuzVec3<double> n = m.get_axis(2);
    const double length = n.length();
    // A unit normal makes front and back distances in the outer frame, whatever the scale of m. A
    // collapsed axis gives a zero normal, and the copies then fall on the shape itself.
    n = length > 1e-8 ? n / length : RUzuzVec3<double>(0.0, 0.0, 0.0);
    apply_color(ctx);
    {
        MatrixScope matrix(m);
        area_shape(disc, size, ctx.m_filled);
    }
    dashed(0xFF00);
    auto copy = [&](const double& distance) {
        MatrixScope matrix;
        // The shift comes before m, so m does not scale it: with a z scale of 3, a front of 2
        // still moves the copy by 2, not 6.
        glTranslated(n.x * distance, n.y * distance, n.z * distance);
        mult_matrix(m);
        if (disc) draw_circle(size, 1.0, 24, ctx.m_filled);
        else area_shape(false, size, ctx.m_filled);
    };
    // Distances of 1e-8 or less, negative ones included, draw no copy.
    if (front > 1e-8) copy(front);
    if (back > 1e-8) copy(-back);
    glDisable(GL_LINE_STIPPLE);
    glLineStipple(1, 0xFFFF);
}

void GlUtils::draw_frustum(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const bool& square, const double& length,
                           const double& angle, const double& size, const double& softness)
{
    AttribScope enable(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    if (!ctx.is_extent_shown()) return;
    apply_color(ctx);
    AttribScope lines(GL_LINE_BIT);
    dashed(0x1111);
    MatrixScope matrix(m);
    const double a = std::tan(angle * s_half_degree);
    // Softness shrinks the inner outline by the same share at both ends. Size 1, length 10, a =
    // 0.5 and softness 0.2 give c = 0.8, far = 6 and b = 4.8, which is 0.8 of far.
    const double c = size * (1.0 - softness);
    const double far = length * a + size;
    const double b = length * (1.0 - softness) * a + c;
    if (square) {
        corner_lines(size, 0.0, far, -length);
        square_loop(far, -length);
        square_loop(c, 0.0);
        corner_lines(c, 0.0, b, -length);
        square_loop(b, -length);
        return;
    }
    cross_lines(size, 0.0, far, -length);
    circle_loop(far, -length, s_step_32);
    circle_loop(c, 0.0, s_step_32);
    cross_lines(c, 0.0, b, -length);
    circle_loop(b, -length, s_step_32);
}

void GlUtils::draw_spot_light(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const double& length,
                              const double& cone_angle, const double& penumbra_angle)
{
    AttribScope enable(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    draw_mesh(ctx, m, GlUtilsMesh::SPOT_LIGHT);
    if (!ctx.is_extent_shown()) return;
    const double l = ctx.m_scale * length;
    const double e = std::tan(cone_angle * s_half_degree) * l;
    // The penumbra is taken off the full cone angle before the conversion, so a positive one puts
    // the second ring inside the first.
    const double f = std::tan((cone_angle - penumbra_angle) * s_half_degree);
    apply_color(ctx);
    AttribScope lines(GL_LINE_BIT);
    dashed(0x1111);
    MatrixScope matrix(m);
    // A start radius of 0 makes all four lines leave from the apex.
    cross_lines(0.0, 0.0, e, -l);
    circle_loop(e, -l, s_step_32);
    circle_loop(f * l, -l, s_step_32);
}

void GlUtils::draw_physical_spot_light(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const double& length,
                                       const double& angle, const double& inner_angle, const double& radius,
                                       const double& focus)
{
    AttribScope enable(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    // The spot mesh has its collar at z = -0.24, so at a scale of 1 this shift brings the collar
    // to the emitter's plane.
    const RUzuzMatrix4x4<double> body =
        m * RUzuzMatrix4x4<double>::translation(RUzuzVec3<double>(0.0, 0.0, 0.24 * ctx.m_scale));
    draw_mesh(ctx, body, GlUtilsMesh::SPOT_LIGHT);
    if (!ctx.is_extent_shown()) return;
    // Scaling a disc of radius 0.5 by twice the radius gives the emitter its true radius: for 3, 6
    // * 0.5 = 3.
    const RUzuzMatrix4x4<double> emitter =
        m * RUzuzMatrix4x4<double>::scaling(RUzuzVec3<double>(2.0 * radius, 2.0 * radius, 1.0));
    draw_area_light(ctx, emitter, true, 0.5, 0.0, 0.0);
    apply_color(ctx);
    AttribScope lines(GL_LINE_BIT);
    // Set after draw_area_light, which resets the line pattern to solid.
    dashed(0x1111);
    MatrixScope matrix(m);
    // The angles go into the tangent unhalved, so they are measured from the axis to the edge.
    const double h = std::tan(angle), l = std::tan(inner_angle);
    if (focus > 0.0) {
        // Focused: the beam narrows to the focal plane and crosses there.
        const double u = radius / focus;
        // Rays from both emitter edges meet on the focal circle. Radius 1, focus 10, h = 0.5 and
        // length 20 give u = 0.1, r = 9 and b = 11; at depth 10 the outer ray is at 1 + 10 * 0.4 =
        // 5 and the crossing one at 10 * 0.6 - 1 = 5, which is focus * h.
        const double r = radius + length * (h - u);
        const double b = length * (h + u) - radius;
        cross_lines(radius, 0.0, r, -length);
        circle_loop(r, -length, s_step_32);
        line(radius, 0.0, 0.0, -b, 0.0, -length);
        line(-radius, 0.0, 0.0, b, 0.0, -length);
        line(0.0, -radius, 0.0, 0.0, b, -length);
        line(0.0, radius, 0.0, 0.0, -b, -length);
        circle_loop(b, -length, s_step_32);
        circle_loop(focus * h, -focus, s_step_32);
        circle_loop(focus * l, -focus, s_step_32);
        return;
    }
    // Unfocused (a focus of 0 too: there is no focal plane to divide by).
    const double v = h != 0.0 ? radius / h * l : radius;
    const double r = length * h + radius;
    // Inner and outer cones share an apex radius / h behind the emitter. Radius 1, h = 0.5, l =
    // 0.25 and length 10 give v = 0.5, r = 6 and w = 3, half the outer radius at both ends. With h
    // = 0 there is no apex, so v falls back to the radius.
    const double w = length * l + v;
    cross_lines(radius, 0.0, r, -length);
    circle_loop(r, -length, s_step_32);
    circle_loop(v, 0.0, s_step_32);
    cross_lines(v, 0.0, w, -length);
    circle_loop(w, -length, s_step_32);
}

void GlUtils::draw_cone(const RUzuzMatrix4x4<double>& m, unsigned segments, double angle, double falloff, double size)
{
    double sx, sy, sz;
    decompose_scales(m, sx, sy, sz);
    static constexpr double s_sqrt2 = 1.4142135623730951;
    // The spread at a depth of 10, before the division by the x and y scales. The further division
    // by the root of 2 splits it over both axes: w = 1 with unit scales moves each corner by about
    // 0.707 in x and y, 1 along the diagonal.
    const double w = std::tan(angle) * sz * 10.0;
    // A zero scale gives no spread on its axis.
    const double hx = sx != 0.0 ? w / (sx * s_sqrt2) : 0.0;
    const double hy = sy != 0.0 ? w / (sy * s_sqrt2) : 0.0;
    AttribScope attributes(GL_ENABLE_BIT | GL_LINE_BIT);
    MatrixScope matrix;
    glLineStipple(2, 0xAAAA);
    glEnable(GL_LINE_STIPPLE);
    const float s = static_cast<float>(size), fx = static_cast<float>(hx), fy = static_cast<float>(hy);
    glBegin(GL_LINES);
    glVertex3f(-s, -s, 0.0f);
    glVertex3f(-s - fx, -s - fy, 10.0f);
    glVertex3f(-s, s, 0.0f);
    glVertex3f(-s - fx, s + fy, 10.0f);
    glVertex3f(s, s, 0.0f);
    glVertex3f(s + fx, s + fy, 10.0f);
    glVertex3f(s, -s, 0.0f);
    glVertex3f(s + fx, -s - fy, 10.0f);
    glEnd();
    glTranslated(0.0, 0.0, 10.0);
    {
        // Confines the outer circle's scaling, so the inner circle starts from the translated
        // frame alone.
        MatrixScope outer;
        // The root of 2 takes the circle through the corners where the dashed lines end.
        glScaled((size + hx) * s_sqrt2, (size + hy) * s_sqrt2, 1.0);
        unit_circle(segments);
    }
    glDisable(GL_LINE_STIPPLE);
    // A falloff of about 1 or more leaves no inner angle, so no inner circle is drawn; 0.25 draws
    // it at three quarters of the angle.
    if (falloff < 0.99999999) {
        // The inner circle's radii are q / sx and q / sy.
        const double q = std::tan((1.0 - falloff) * angle) * sz * 10.0;
        glScaled(sx != 0.0 ? q / sx : 0.0, sy != 0.0 ? q / sy : 0.0, 1.0);
        unit_circle(segments);
    }
}
