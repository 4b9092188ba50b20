/*
 * Draws 2D outlines, boxes, arrows, cylinders, spheres, icons and points in OpenGL immediate mode.
 * The two box helpers differ in contract: BoxCorners opens its own batches and sends no normals,
 * while cube_faces has to be called inside an open GL_QUADS batch. Functions that take a
 * GlUtilsCtx mostly read drawing flags from it, and some also write m_drawn_count, either adding
 * to it or replacing it. Matrix and lighting changes are held by scope objects, so geometry has to
 * be sent while the scope is alive. A colour set directly stays current after the call.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "qd_gl/gl_utils.h"
#include "qd_gl/private/gl_utils_state.h"

using namespace gl_utils_detail;

namespace gl_utils_detail {

// Sends one vertex per step at height z and leaves the closing edge to GL_LINE_LOOP. The angle is
// a running sum, so step has to be greater than zero for the loop to end.
void circle_loop(const double& radius, const double& z, const double& step)
{
    glBegin(GL_LINE_LOOP);
    for (double a = 0.0; a < s_two_pi; a += step) glVertex3d(radius * std::cos(a), radius * std::sin(a), z);
    glEnd();
}

}  // namespace gl_utils_detail

namespace {

// Makes radius the longer half-axis and keeps ry / rx equal to aspect. Radius 2 with aspect 2
// gives rx 1 and ry 2, while aspect 0.5 gives rx 2 and ry 1. An aspect of 0 takes the multiplying
// branch, so it flattens the shape instead of dividing by zero.
void ellipse_radii(const double& radius, const double& aspect, double& rx, double& ry)
{
    if (aspect >= 1.0) {
        rx = radius / aspect;
        ry = radius;
    } else {
        rx = radius;
        ry = radius * aspect;
    }
}

// The wire box and the faces of a box, corners named as c1 ... c8.
struct BoxCorners {
    // Slot 0 is filler so that a corner's number is also its index, which is why 27 values are
    // copied for eight corners.
    double c[9][3];
    explicit BoxCorners(const RUzuzBbox3<double>& box)
    {
        const double x0 = box.min.x, y0 = box.min.y, z0 = box.min.z;
        const double x1 = box.max.x, y1 = box.max.y, z1 = box.max.z;
        const double corners[9][3] = {{0, 0, 0},    {x0, y0, z0}, {x1, y0, z0}, {x0, y1, z0}, {x0, y0, z1},
                                      {x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}, {x1, y1, z0}};
        std::copy(&corners[0][0], &corners[0][0] + 27, &c[0][0]);
    }
    // Loops around the low y side and the high y side, then joins them with four lines along y, so
    // each of the twelve edges is drawn once.
    void wire() const
    {
        glBegin(GL_LINE_LOOP);
        for (const int i : {1, 4, 7, 2}) glVertex3dv(c[i]);
        glEnd();
        glBegin(GL_LINE_LOOP);
        for (const int i : {3, 8, 6, 5}) glVertex3dv(c[i]);
        glEnd();
        glBegin(GL_LINES);
        for (const int i : {1, 3, 4, 5, 7, 6, 2, 8}) glVertex3dv(c[i]);
        glEnd();
    }
    void faces() const
    {
        // Four corner numbers per face, counterclockwise seen from outside; 1, 2, 7, 4 is the low
        // y side. Reversing a group would turn its face over for culling.
        static constexpr int s_faces[24] = {1, 2, 7, 4, 3, 5, 6, 8, 4, 7, 6, 5, 1, 3, 8, 2, 1, 4, 5, 3, 2, 8, 6, 7};
        glBegin(GL_QUADS);
        for (const int i : s_faces) glVertex3dv(c[i]);
        glEnd();
    }
};

// Six faces of the box lo-hi with outward normals, inside a GL_QUADS batch.
void cube_faces(const double lo[3], const double hi[3])
{
    // Corner numbers are bit masks: bit 0 picks hi x, bit 1 hi y, bit 2 hi z, so corner 5 is (hi
    // x, lo y, hi z). Each row runs counterclockwise seen from outside and pairs with the same row
    // of s_normals, so the two tables have to be reordered together.
    static constexpr int s_faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                          {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    static constexpr double s_normals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int f = 0; f < 6; ++f) {
        glNormal3dv(s_normals[f]);
        for (const int i : s_faces[f]) glVertex3d((i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]);
    }
}

}  // namespace

void GlUtils::draw_circle(const double& radius, const double& aspect, const unsigned& segments, const bool& filled)
{
    double rx, ry;
    ellipse_radii(radius, aspect, rx, ry);
    const double step = s_two_pi / segments;
    glBegin(polygon_mode(filled));
    for (double a = 0.0; a < s_two_pi; a += step) glVertex2d(rx * std::cos(a), ry * std::sin(a));
    glEnd();
}

// The step is that of a full turn, so 8 segments give about 4 steps over the upper half. The end
// test includes s_pi to let the arc reach the far end of the diameter.
void GlUtils::draw_half_circle(const double& radius, const double& aspect, const unsigned& segments,
                               const bool& filled)
{
    double rx, ry;
    ellipse_radii(radius, aspect, rx, ry);
    const double step = s_two_pi / segments;
    glBegin(polygon_mode(filled));
    for (double a = 0.0; a <= s_pi; a += step) glVertex2d(rx * std::cos(a), ry * std::sin(a));
    glEnd();
}

// Outlines an upright shape with a flat base on y = 0 and a domed top. Here radius is the height
// of the straight sides and k is both the half width and the dome radius. Radius 1 with aspect 2
// gives a base from 0.5 to -0.5, sides up to y = 1 and a top at y = 1.5. The arc runs from right
// to left, so it has to stay between the right and left base points. Aspect must not be zero.
void GlUtils::draw_plug(const double& radius, const double& aspect, const unsigned& segments, const bool& filled)
{
    const double k = radius / aspect;
    const double step = s_two_pi / segments;
    glBegin(polygon_mode(filled));
    glVertex2d(k, 0.0);
    for (double a = 0.0; a <= s_pi; a += step) glVertex2d(k * std::cos(a), k * std::sin(a) + radius);
    glVertex2d(-k, 0.0);
    glEnd();
}

// Centred on the origin and wound clockwise seen from +z, the opposite of draw_circle, which
// matters when face culling is on.
void GlUtils::draw_rectangle(const double& width, const double& height, const bool& filled)
{
    const double w = width / 2.0, h = height / 2.0;
    glBegin(polygon_mode(filled));
    glVertex2d(-w, h);
    glVertex2d(w, h);
    glVertex2d(w, -h);
    glVertex2d(-w, -h);
    glEnd();
}

// Strokes the letters U and P on the baseline y = 0. With a width of 10 the U spans -5 to -1 and
// the P spans 1 to 5, its bowl closing at half the height.
void GlUtils::draw_up(double width, double height)
{
    const double w = width, h = height;
    glBegin(GL_LINE_STRIP);
    glVertex2d(-w / 2.0, h);
    glVertex2d(-w / 2.0, 0.0);
    glVertex2d(-w / 2.0 + 0.4 * w, 0.0);
    glVertex2d(-w / 2.0 + 0.4 * w, h);
    glEnd();
    glBegin(GL_LINE_STRIP);
    glVertex2d(0.1 * w, 0.0);
    glVertex2d(0.1 * w, h);
    glVertex2d(w / 2.0, h);
    glVertex2d(w / 2.0, h - h / 2.0);
    glVertex2d(0.1 * w, h - h / 2.0);
    glEnd();
}

void GlUtils::draw_axis()
{
    // GL_LINE_BIT is the attribute group that holds the line width. The current colour belongs to
    // another group, so callers should set their own colour afterwards.
    AttribScope attributes(GL_LINE_BIT);
    glLineWidth(2.0f);
    glBegin(GL_LINES);
    glColor3d(0.7, 0.0, 0.0);
    glVertex3d(0.0, 0.0, 0.0);
    glVertex3d(0.85, 0.0, 0.0);
    glColor3d(0.0, 0.7, 0.0);
    glVertex3d(0.0, 0.0, 0.0);
    glVertex3d(0.0, 0.85, 0.0);
    glColor3d(0.0, 0.0, 0.7);
    glVertex3d(0.0, 0.0, 0.0);
    glVertex3d(0.0, 0.0, 0.85);
    glEnd();
}

void GlUtils::draw_grid(const int& n, const RUzuzVec3<float>& color)
{
    glBegin(GL_LINES);
    glColor3f(color.x, color.y, color.z);
    for (int i = -n; i <= n; ++i) {
        // The two centre lines are left for after the loop, where they get a quarter of the
        // colour. Drawn here as well, they would be sent twice in different colours.
        if (i == 0) continue;
        glVertex3d(i, 0.0, -n);
        glVertex3d(i, 0.0, n);
        glVertex3d(n, 0.0, i);
        glVertex3d(-n, 0.0, i);
    }
    glColor3f(color.x * 0.25f, color.y * 0.25f, color.z * 0.25f);
    glVertex3d(0.0, 0.0, -n);
    glVertex3d(0.0, 0.0, n);
    glVertex3d(n, 0.0, 0.0);
    glVertex3d(-n, 0.0, 0.0);
    glEnd();
}

// One polyline along +z: up the shaft to the tip, back to a barb on the +y side, then in to the
// shaft. The head is therefore a flat half arrowhead of length head and width head / 2.
void GlUtils::draw_arrow(double length, double head, const RUzuzVec3<double>& p)
{
    glBegin(GL_LINE_STRIP);
    glVertex3d(p.x, p.y, p.z);
    glVertex3d(p.x, p.y, p.z + length);
    glVertex3d(p.x, p.y + head / 2.0, p.z + length - head);
    glVertex3d(p.x, p.y, p.z + length - head);
    glEnd();
}

void GlUtils::draw_3d_arrow(const RUzuzVec3<double>& origin, const RUzuzVec3<double>& vector, const double& head,
                            const bool& filled)
{
    const double d = vector.length();
    // Written as a negated test so that a NaN length is turned away along with zero, before the
    // division below.
    if (!(d > 0.0)) return;
    const RUzuzVec3<double> dir = vector / d;
    // u is the cross product of the y axis and dir, so it is perpendicular to dir but vanishes
    // when dir runs along y. The two fixed pairs below cover that case and keep v equal to dir
    // cross u, so the head has the same handedness in all directions.
    RUzuzVec3<double> u(dir.z, 0.0, -dir.x), v;
    if (u.length() > 1e-8) {
        u.normalize();
        v = dir.cross(u);
    } else if (dir.y > 0.0) {
        u = RUzuzVec3<double>(0.0, 0.0, 1.0);
        v = RUzuzVec3<double>(1.0, 0.0, 0.0);
    } else {
        u = RUzuzVec3<double>(1.0, 0.0, 0.0);
        v = RUzuzVec3<double>(0.0, 0.0, 1.0);
    }
    u *= head * 0.25;
    v *= head * 0.25;
    // The head is a square pyramid of height head and base side head / 2. For a vector (0, 0, 4)
    // from the origin with head 1, the base lies at z = 3 with corners at plus and minus 0.25, and
    // the tip at z = 4.
    const RUzuzVec3<double> b = origin + dir * (d - head);
    const RUzuzVec3<double> t = origin + vector;
    const RUzuzVec3<double> k1 = b - u - v, k2 = b + u - v, k3 = b - u + v, k4 = b + u + v;
    glBegin(GL_LINES);
    glVertex3dv(origin.data());
    glVertex3dv(b.data());
    glEnd();
    glBegin(filled ? GL_QUADS : GL_LINE_LOOP);
    glVertex3dv(k1.data());
    glVertex3dv(k2.data());
    glVertex3dv(k4.data());
    glVertex3dv(k3.data());
    glEnd();
    // The perimeter order is k1, k2, k4, k3, as in the base above. Plain numeric order would cross
    // the square diagonally.
    const RUzuzVec3<double>* ring[4] = {&k1, &k2, &k4, &k3};
    if (filled) {
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < 4; ++i) {
            glVertex3dv(ring[i]->data());
            glVertex3dv(ring[(i + 1) % 4]->data());
            glVertex3dv(t.data());
        }
        glEnd();
    } else {
        glBegin(GL_LINES);
        for (int i = 0; i < 4; ++i) {
            glVertex3dv(ring[i]->data());
            glVertex3dv(t.data());
        }
        glEnd();
    }
}

void GlUtils::draw_box(const RUzuzVec3<double>& min, const RUzuzVec3<double>& max)
{
    glBegin(GL_LINE_LOOP);
    glVertex3d(min.x, min.y, min.z);
    glVertex3d(max.x, min.y, min.z);
    glVertex3d(max.x, max.y, min.z);
    glVertex3d(min.x, max.y, min.z);
    glEnd();
    glBegin(GL_LINE_LOOP);
    glVertex3d(min.x, min.y, max.z);
    glVertex3d(max.x, min.y, max.z);
    glVertex3d(max.x, max.y, max.z);
    glVertex3d(min.x, max.y, max.z);
    glEnd();
    glBegin(GL_LINES);
    glVertex3d(min.x, min.y, min.z);
    glVertex3d(min.x, min.y, max.z);
    glVertex3d(max.x, min.y, min.z);
    glVertex3d(max.x, min.y, max.z);
    glVertex3d(max.x, max.y, min.z);
    glVertex3d(max.x, max.y, max.z);
    glVertex3d(min.x, max.y, min.z);
    glVertex3d(min.x, max.y, max.z);
    glEnd();
}

// A null colour skips that part, and a non-null one must point to four floats. The wire goes
// first, so the fill colour is the current one afterwards when both are given.
void GlUtils::draw_bbox(const RUzuzBbox3<double>& box, const float* wire_color, const float* fill_color)
{
    const BoxCorners corners(box);
    if (wire_color) {
        glColor4fv(wire_color);
        corners.wire();
    }
    if (fill_color) {
        glColor4fv(fill_color);
        corners.faces();
    }
}

void GlUtils::draw_bbox(const RUzuzMatrix4x4<double>& m, const RUzuzBbox3<double>& box, const float* wire_color,
                        const float* fill_color)
{
    MatrixScope matrix(m);
    draw_bbox(box, wire_color, fill_color);
}

// Draws the side of a cylinder around z as open three-sided panels: bottom edge, far upright, top
// edge. The near upright is left out because the neighbouring panel draws it. With 4 segments and
// radius 1 the first panel goes from (1, 0) to about (0, 1).
void GlUtils::draw_cylinder(unsigned segments, float radius, float half_height)
{
    if (segments == 0) return;
    const float s = 6.2831855f / static_cast<float>(segments);
    const double h = half_height;
    // The angle is computed from the index rather than summed, so the end of one panel and the
    // start of the next get identical coordinates.
    auto point = [&](const unsigned& i, double& x, double& y) {
        const double a = static_cast<double>(static_cast<float>(i) * s);
        x = radius * std::cos(a);
        y = radius * std::sin(a);
    };
    for (unsigned i = 1; i <= segments; ++i) {
        double x0, y0, x1, y1;
        point(i - 1, x0, y0);
        point(i, x1, y1);
        glBegin(GL_LINE_STRIP);
        glVertex3d(x0, y0, -h);
        glVertex3d(x1, y1, -h);
        glVertex3d(x1, y1, h);
        glVertex3d(x0, y0, h);
        glEnd();
    }
}

void GlUtils::draw_cylinder_x(unsigned segments, float radius, float length)
{
    if (segments == 0) return;
    const double s = s_two_pi / segments;
    const double x = length / 2.0;
    for (const double side : {x, -x}) {
        glBegin(GL_LINE_LOOP);
        for (unsigned i = 0; i < segments; ++i) glVertex3d(side, radius * std::cos(i * s), radius * std::sin(i * s));
        glEnd();
    }
    // Below 4 segments every point is joined (a step of 0 would never end).
    const unsigned step = std::max(1u, segments / 4);
    glBegin(GL_LINES);
    // 24 segments give a step of 6 and four joining lines; 10 give a step of 2 and five lines.
    for (unsigned i = 0; i < segments; i += step) {
        const double y = radius * std::cos(i * s), z = radius * std::sin(i * s);
        glVertex3d(x, y, z);
        glVertex3d(-x, y, z);
    }
    glEnd();
}

void GlUtils::draw_flake(double size)
{
    // A cube diagonal with half components a has half length a times the square root of 3. This
    // factor brings that to size, so all seven lines are equally long.
    const double a = size * 0.5773502691896258;
    glBegin(GL_LINES);
    glVertex3d(-size, 0.0, 0.0);
    glVertex3d(size, 0.0, 0.0);
    glVertex3d(0.0, -size, 0.0);
    glVertex3d(0.0, size, 0.0);
    glVertex3d(0.0, 0.0, -size);
    glVertex3d(0.0, 0.0, size);
    glVertex3d(-a, -a, -a);
    glVertex3d(a, a, a);
    glVertex3d(-a, a, -a);
    glVertex3d(a, -a, a);
    glVertex3d(a, -a, -a);
    glVertex3d(-a, a, a);
    glVertex3d(a, a, -a);
    glVertex3d(-a, -a, a);
    glEnd();
}

// Quad q uses indices 4q to 4q + 3 and one normal, so indices needs 4 * count entries and normals
// needs count. Each quad has its own batch, which lets mode be a line loop or polygon as well as
// GL_QUADS.
void GlUtils::draw_flat_quads(const unsigned& mode, const RUzuzVec3<double>* points, const unsigned* indices,
                              const RUzuzVec3<double>* normals, const unsigned& count)
{
    for (unsigned q = 0; q < count; ++q) {
        glBegin(mode);
        glNormal3dv(normals[q].data());
        for (unsigned k = 0; k < 4; ++k) glVertex3dv(points[indices[4 * q + k]].data());
        glEnd();
    }
}

void GlUtils::draw_bbox(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const RUzuzBbox3<double>& box)
{
    MatrixScope matrix(m);
    apply_color(ctx);
    const BoxCorners corners(box);
    // Alternate mode selects solid faces here, whereas in draw_implicit_box it selects outlines.
    if (ctx.m_filled || ctx.m_alt_mode) corners.faces();
    else corners.wire();
}

void GlUtils::draw_implicit_box(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const RUzuzVec3<double>& size)
{
    MatrixScope matrix(m);
    const double x = size.x / 2.0, y = size.y / 2.0, z = size.z / 2.0;
    const double corners[8][3] = {{-x, -y, -z}, {x, -y, -z}, {x, y, -z}, {-x, y, -z},
                                  {-x, -y, z},  {x, -y, z},  {x, y, z},  {-x, y, z}};
    static constexpr int s_faces[6][4] = {{0, 4, 7, 3}, {5, 1, 2, 6}, {0, 1, 5, 4},
                                          {7, 6, 2, 3}, {1, 0, 3, 2}, {4, 5, 6, 7}};
    static constexpr double s_normals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    // Shared by the fill and outline passes. Each pass adds 6 to the drawn count, so a box with
    // both passes adds 12. One batch per face is needed because GL_LINE_LOOP would otherwise join
    // all the faces into one line.
    auto faces = [&](const GLenum& mode) {
        for (int f = 0; f < 6; ++f) {
            glBegin(mode);
            glNormal3dv(s_normals[f]);
            for (const int i : s_faces[f]) glVertex3dv(corners[i]);
            glEnd();
        }
        ctx.m_drawn_count += 6;
    };
    if (ctx.m_alt_mode) {
        apply_color(ctx);
        LightingOff lighting;
        faces(GL_LINE_LOOP);
        return;
    }
    // Where polygon offset is enabled for fills, this pushes the faces back in depth so that the
    // outline drawn later on the same edges stays visible. The offset has to be cleared before
    // that pass, and it ends at zero whatever it was before.
    if (ctx.m_use_color) glPolygonOffset(1.0f, 1.0f);
    faces(GL_QUADS);
    if (ctx.m_use_color) {
        glPolygonOffset(0.0f, 0.0f);
        LightingOff lighting;
        apply_color(ctx);
        faces(GL_LINE_LOOP);
    }
}

// The radius also serves as half the height along y. Alternate mode skips the surface, while the
// outline of four uprights and two rims is drawn in both modes.
void GlUtils::draw_implicit_cylinder(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const double& radius)
{
    MatrixScope matrix(m);
    const double r = radius;
    if (!ctx.m_alt_mode) {
        glBegin(GL_QUAD_STRIP);
        for (int i = 0; i <= 24; ++i) {
            const double a = i * s_step_24, s = std::sin(a), c = std::cos(a);
            glNormal3d(s, 0.0, c);
            glVertex3d(-r * s, -r, -r * c);
            glNormal3d(s, 0.0, c);
            glVertex3d(-r * s, r, -r * c);
        }
        glEnd();
        // The 25 vertex pairs of the strip form 24 quads, or 48 triangles.
        ctx.m_drawn_count += 48;
    }
    LightingOff lighting;
    if (ctx.m_filled) glLineWidth(20.0f);
    apply_color(ctx);
    // Lifts the lines slightly off the surface so that they do not fight with it in the depth
    // buffer; a radius of 10 puts them at 10.01.
    const double b = r * 1.001;
    glBegin(GL_LINES);
    glVertex3d(-b, b, 0.0);
    glVertex3d(-b, -b, 0.0);
    glVertex3d(b, b, 0.0);
    glVertex3d(b, -b, 0.0);
    glVertex3d(0.0, b, b);
    glVertex3d(0.0, -b, b);
    glVertex3d(0.0, b, -b);
    glVertex3d(0.0, -b, -b);
    glEnd();
    {
        MatrixScope top;
        // The shift has to come before the rotation in the code, so that it acts along the
        // unrotated y axis. In the opposite order the rim would move along z.
        glTranslated(0.0, b, 0.0);
        glRotated(90.0, 1.0, 0.0, 0.0);
        circle_loop(ctx.m_filled ? b * 1.001 : b, 0.0, s_step_64);
    }
    {
        MatrixScope bottom;
        glTranslated(0.0, -b, 0.0);
        glRotated(90.0, 1.0, 0.0, 0.0);
        circle_loop(b, 0.0, s_step_64);
    }
    // The width is set to 1 and not to an earlier value, so a caller that uses another width has
    // to set it again.
    if (ctx.m_filled) glLineWidth(1.0f);
}

// Builds the surface from latitude strips with the poles on z, then draws three great circles over
// it. Alternate mode leaves out the surface and keeps the circles.
void GlUtils::draw_implicit_sphere(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const double& radius)
{
    MatrixScope matrix(m);
    const double r = radius;
    if (!ctx.m_alt_mode) {
        for (int i = 0; i <= 16; ++i) {
            // Strip i spans the latitudes from step i - 1 to step i, counted from the pole at
            // negative z. Strip 0 therefore starts one step beyond that pole, where the cosine of
            // phi is negative.
            const double phi0 = (i - 1) * s_step_32 - 1.5707963267945;
            const double phi1 = i * s_step_32 - 1.5707963267945;
            const double sign = i == 0 ? 1.0 : -1.0;
            glBegin(GL_QUAD_STRIP);
            for (int j = 0; j <= 24; ++j) {
                // Starting one step before zero only shifts where the seam lies, since sine and
                // cosine repeat after a full turn.
                const double theta = (j - 1) * s_step_24;
                for (const double phi : {phi0, phi1}) {
                    const double x = r * std::cos(theta) * std::cos(phi), y = r * std::sin(theta) * std::cos(phi),
                                 z = r * std::sin(phi);
                    glNormal3d(sign * x, sign * y, sign * z);
                    glVertex3d(x, y, z);
                }
            }
            glEnd();
        }
        ctx.m_drawn_count += 768;
    }
    LightingOff lighting;
    if (ctx.m_filled) glLineWidth(20.0f);
    apply_color(ctx);
    const double ring = r * 1.001;
    {
        // Turns the loop from the xy plane into the xz plane. The next block turns it into the yz
        // plane, and the last loop stays in xy.
        MatrixScope about_x;
        glRotated(90.0, 1.0, 0.0, 0.0);
        circle_loop(ring, 0.0, s_step_64);
    }
    {
        MatrixScope about_y;
        glRotated(90.0, 0.0, 1.0, 0.0);
        circle_loop(ring, 0.0, s_step_64);
    }
    circle_loop(ring, 0.0, s_step_64);
    if (ctx.m_filled) glLineWidth(1.0f);
}

void GlUtils::draw_locator(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const double& size)
{
    MatrixScope matrix(m);
    LightingOff lighting;
    apply_color(ctx);
    glBegin(GL_LINES);
    glVertex3d(-size, 0.0, 0.0);
    glVertex3d(size, 0.0, 0.0);
    glVertex3d(0.0, -size, 0.0);
    glVertex3d(0.0, size, 0.0);
    glVertex3d(0.0, 0.0, -size);
    glVertex3d(0.0, 0.0, size);
    glEnd();
}

// Walks the records with one cursor k that runs on across polygons. For the table 4, 0, 1, 2, 3,
// 3, 4, 5, 6 the first pass reads a count of 4 and leaves k at 5, where the next count, 3, stands.
// Neither counts nor indices are checked here, so the table has to hold polygon_count complete
// records that refer to existing vertices.
void GlUtils::draw_icon(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const unsigned& /*vertex_count*/,
                        const double (*vertices)[3], const unsigned& polygon_count, const unsigned* polygons)
{
    MatrixScope matrix(m);
    LightingOff lighting;
    apply_color(ctx);
    const double s = ctx.m_scale;
    const GLenum mode = polygon_mode(ctx.m_filled);
    unsigned k = 0;
    for (unsigned p = 0; p < polygon_count; ++p) {
        const unsigned n = polygons[k++];
        glBegin(mode);
        for (unsigned j = 0; j < n; ++j) {
            const double* v = vertices[polygons[k++]];
            // The scale is applied to the mesh coordinates themselves, so it acts before the
            // matrix m.
            glVertex3d(v[0] * s, v[1] * s, v[2] * s);
        }
        glEnd();
    }
}

void GlUtils::draw_points(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m,
                          const CoreArray<RUzuzVec3<double>>& points, const double& size)
{
    MatrixScope matrix(m);
    apply_color(ctx);
    const unsigned count = points.get_count();
    const RUzuzVec3<double>* p = points.get_data();
    if (std::fabs(size) > 1e-8) {
        // The size is half the cube's edge and its sign is ignored: size 0.5 at x = 3 gives a cube
        // from 2.5 to 3.5. All cubes share one batch.
        const double h = std::fabs(size);
        glBegin(GL_QUADS);
        for (unsigned i = 0; i < count; ++i) {
            const double lo[3] = {p[i].x - h, p[i].y - h, p[i].z - h}, hi[3] = {p[i].x + h, p[i].y + h, p[i].z + h};
            cube_faces(lo, hi);
        }
        glEnd();
        return;
    }
    GLfloat factor = 0.0f;
    // Read before the change so that the factor can be put back at the end; the units part is not
    // read and ends at 0.
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
    glPolygonOffset(5.0f, 1.0f);
    {
        LightingOff lighting;
        glPointSize(4.0f);
        glEnable(GL_POINT_SMOOTH);
        glBegin(GL_POINTS);
        for (unsigned i = 0; i < count; ++i) glVertex3dv(p[i].data());
        glEnd();
    }
    glPolygonOffset(factor, 0.0f);
}

// Draws either raw points or, when filled, one box around the points of each occupied grid cell.
// The drawn count is replaced here, not added to, and no matrix or colour is applied, so both come
// from the current GL state.
void GlUtils::draw_point_cloud(GlUtilsCtx& ctx, const RUzuzVec3<float>* points, const unsigned& count)
{
    if (count == 0 || !points) {
        ctx.m_drawn_count = 0;
        return;
    }
    if (!ctx.m_filled) {
        glPointSize(4.0f);
        glBegin(GL_POINTS);
        for (unsigned i = 0; i < count; ++i) glVertex3fv(points[i].data());
        glEnd();
        ctx.m_drawn_count = count;
        return;
    }
    // The bounds of the finite points; extents in double so that no
    // difference of floats overflows.
    float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                   std::numeric_limits<float>::max()};
    float hi[3] = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                   std::numeric_limits<float>::lowest()};
    auto finite = [](const RUzuzVec3<float>& p) {
        return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    };
    bool any = false;
    for (unsigned i = 0; i < count; ++i) {
        if (!finite(points[i])) continue;
        any = true;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], points[i][a]);
            hi[a] = std::max(hi[a], points[i][a]);
        }
    }
    // Set before the exits below, so that a cloud without finite points or a failed allocation
    // reports nothing drawn.
    ctx.m_drawn_count = 0;
    if (!any) return;
    double e[3];
    for (int a = 0; a < 3; ++a) e[a] = static_cast<double>(hi[a]) - static_cast<double>(lo[a]);
    const double largest = std::max(e[0], std::max(e[1], e[2]));
    // Cells per axis by the cube-root rule; an axis of zero extent has one.
    unsigned cells[3] = {1, 1, 1};
    if (largest > 0.0) {
        const float t = static_cast<float>(1.0 / largest);
        float n[3];
        // Extents are scaled so that the largest is 1, and the floor of 0.1 stops a thin axis from
        // driving the scale up without limit. A cube gives 1, 1, 1, a scale of 4 and 4 x 4 x 4
        // cells. Extents 10, 10, 0 give 1, 1, 0.1, a scale of about 8.6 and 9 x 9 x 1 cells.
        for (int a = 0; a < 3; ++a) n[a] = std::max(static_cast<float>(e[a]) * t, 0.1f);
        const float scale = std::pow(64.0f / (n[0] * n[1] * n[2]), 0.33333334f);
        for (int a = 0; a < 3; ++a) {
            if (e[a] > 0.0) cells[a] = std::max(1u, static_cast<unsigned>(n[a] * scale + 0.5f));
        }
    }
    struct Box {
        float lo[3], hi[3];
    };
    std::vector<int> owner;
    std::vector<Box> boxes;
    try {
        // Holds the index of each cell's box, or -1 while the cell is empty, so that boxes
        // contains occupied cells alone.
        owner.assign(static_cast<size_t>(cells[0]) * cells[1] * cells[2], -1);
        boxes.reserve(64);
        for (unsigned i = 0; i < count; ++i) {
            const RUzuzVec3<float>& p = points[i];
            // Has to match the test of the bounds pass: converting a NaN or infinite position to
            // an unsigned index would be undefined.
            if (!finite(p)) continue;
            unsigned index[3] = {0, 0, 0};
            for (int a = 0; a < 3; ++a) {
                // Besides saving work, this keeps an axis of zero extent away from the division by
                // its cell size.
                if (cells[a] == 1) continue;
                const double cell = e[a] / cells[a];
                // The factor keeps the highest point inside the last cell. With extent 8 and 4
                // cells of size 2, the point at 8 gives 3.9996 and so index 3 rather than 4.
                const double k = (static_cast<double>(p[a]) - lo[a]) * 0.9999 / cell;
                index[a] = std::min(cells[a] - 1, static_cast<unsigned>(std::max(0.0, k)));
            }
            int& slot = owner[index[0] + cells[0] * (index[1] + static_cast<size_t>(cells[1]) * index[2])];
            if (slot < 0) {
                // The size is taken before the push, so it is the index of the new box. The slot
                // reference stays valid because boxes grows here and owner does not.
                slot = static_cast<int>(boxes.size());
                // A box starts as a single point and grows with later points, so it fits the
                // points and not the cell. A lone point leaves it with zero size.
                boxes.push_back(Box{{p.x, p.y, p.z}, {p.x, p.y, p.z}});
                continue;
            }
            Box& b = boxes[slot];
            for (int a = 0; a < 3; ++a) {
                b.lo[a] = std::min(b.lo[a], p[a]);
                b.hi[a] = std::max(b.hi[a], p[a]);
            }
        }
    } catch (const std::bad_alloc&) {
        // All allocation happens before glBegin, so this exit never leaves a batch open.
        return;
    }
    glBegin(GL_QUADS);
    for (const Box& b : boxes) {
        const double l[3] = {b.lo[0], b.lo[1], b.lo[2]}, h[3] = {b.hi[0], b.hi[1], b.hi[2]};
        cube_faces(l, h);
    }
    glEnd();
    ctx.m_drawn_count = static_cast<uint32_t>(boxes.size());
}

// Draws unit-sized rings, red in the xz plane, green in yz and blue in xy, so position and size
// have to come from m. The radii 1, 0.95 and 0.9 differ so that the rings do not touch where their
// planes cross.
void GlUtils::draw_rotation_manipulator(GlUtilsCtx& /*ctx*/, const RUzuzMatrix4x4<double>& m)
{
    MatrixScope matrix(m);
    LightingOff lighting;
    {
        MatrixScope about_x;
        glRotated(90.0, 1.0, 0.0, 0.0);
        glColor3d(1.0, 0.0, 0.0);
        circle_loop(1.0, 0.0, s_step_64);
    }
    {
        MatrixScope about_y;
        glRotated(90.0, 0.0, 1.0, 0.0);
        glColor3d(0.0, 1.0, 0.0);
        circle_loop(0.95, 0.0, s_step_64);
    }
    glColor3d(0.0, 0.0, 1.0);
    circle_loop(0.9, 0.0, s_step_64);
}
