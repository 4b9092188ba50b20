// What the drawers put on screen, read back with glReadPixels: probes at
// computed points, and a gallery in which every drawer lights its cell.
// A failing case writes its picture as <case>.png in the working folder;
// with QD_GL_TEST_PNG_DIR set, every picture is written there.
#include <cstdlib>
#include <functional>

#include "gl_fixture.h"
#include "qd_gl/testing/gl_pixels.h"

namespace {

using M = RUzuzMatrix4x4<double>;
using V = RUzuzVec3<double>;

// The viewport, the probe mapping and the gallery grid share this side length, so a pixel index
// means the same place in all three.
constexpr int s_size = GlTestContext::s_size;

// One expectation at one point: a lit probe needs brightness above 100, a dark one needs exactly
// 0.
struct Probe {
    double x, y;  // in the view [-2, 2] x [-2, 2]
    bool lit;
};

// The brightest pixel in the 5 x 5 block round a view point (dashed lines
// light one pixel in four).
int brightness(const GlPixels& p, const double& x, const double& y)
{
    // Maps the view to pixels and turns y over, because row 0 of the picture is its top. (0, 0)
    // lands at s_size / 2 both ways; x = 1.5 gives 3.5 / 4 = 0.875 of the width.
    const int px = static_cast<int>((x + 2.0) / 4.0 * s_size), py = static_cast<int>((2.0 - y) / 4.0 * s_size);
    int best = 0;
    for (int j = py - 2; j <= py + 2; ++j)
        for (int i = px - 2; i <= px + 2; ++i) {
            // A block round a point near the border reaches outside the picture; those pixels are
            // skipped, not read.
            if (i < 0 || j < 0 || i >= s_size || j >= s_size) continue;
            const unsigned char* c = p.at(i, j);
            // Takes the strongest channel, so pure red or pure blue counts as fully as white.
            best = std::max(best, std::max<int>(c[0], std::max<int>(c[1], c[2])));
        }
    return best;
}

// With the variable set, the picture goes to that folder whether or not the case failed, and
// nothing is written to the working folder.
void keep(const GlPixels& p, const std::string& name, const bool& failed)
{
    if (const char* dir = std::getenv("QD_GL_TEST_PNG_DIR")) p.write_png(std::string(dir) + "/" + name + ".png");
    else if (failed) p.write_png(name + ".png");
}

// Sets up one whole-picture view in which object x and y are the probe coordinates. The clear
// colour has to be set before glClear uses it, and GL_MODELVIEW stays current for the drawers' own
// transforms.
void begin_view()
{
    glViewport(0, 0, s_size, s_size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2.0, 2.0, -2.0, 2.0, -20.0, 20.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

class GlPixelsTest : public GlTest {};

TEST_F(GlPixelsTest, ProbesAtComputedPoints)
{
    struct Case {
        const char* name;
        std::function<void()> draw;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"filled_circle", [] { glColor3f(1, 0, 0); GlUtils::draw_circle(1.0, 1.0, 64, true); },
         {{0, 0, true}, {0.9, 0, true}, {0, -0.9, true}, {0, 1.2, false}, {1.5, 1.5, false}}},
        {"ellipse_outline", [] { glColor3f(0, 1, 0); GlUtils::draw_circle(1.5, 0.5, 64, false); },
         {{1.5, 0, true}, {0, 0.75, true}, {0, 0, false}, {0, 1.5, false}}},
        {"plug", [] { glColor3f(1, 1, 0); GlUtils::draw_plug(0.5, 1.0, 32, true); },
         {{0, 0.25, true}, {0, 0.9, true}, {0, 1.2, false}, {0, -0.25, false}}},
        {"filled_box", [] {
             // The box spans -0.5 to 0.5 and is moved by (1, 1), so it covers 0.5 to 1.5: (1.4,
             // 0.6) is just inside a corner and (0, 0) is outside.
             GlUtilsCtx ctx;
             ctx.m_use_color = true;
             ctx.m_filled = true;
             ctx.m_color[0] = 0.0f;
             ctx.m_color[1] = 0.0f;
             ctx.m_color[2] = 1.0f;
             GlUtils::draw_bbox(ctx, M::translation(V(1, 1, 0)), RUzuzBbox3<double>(V(-0.5, -0.5, -0.5), V(0.5, 0.5, 0.5)));
         },
         {{1, 1, true}, {1.4, 0.6, true}, {0, 0, false}, {-1, -1, false}}},
        {"camera_frustum", [] {
             GlUtilsCtx ctx;
             ctx.m_show_extent = true;
             ctx.m_scale = 0.15;
             glColor3f(1, 1, 1);
             GlUtils::draw_camera(ctx, M(), 0.75, 90.0);
         },
         // Seen from +z: the far loop's corners at (±1.5, ±1.125).
         {{1.5, 1.125, true}, {-1.5, -1.125, true}, {0, 1.125, true}, {0, 0, true}, {1.8, 1.8, false}}},
        {"spot_cone", [] {
             // The radius at distance 3 is 3 * 0.5 = 1.5; the diagonal probe is 1.5 / sqrt(2) =
             // 1.06066 on both axes.
             GlUtilsCtx ctx;
             ctx.m_show_extent = true;
             glColor3f(1, 0.5, 0);
             GlUtils::draw_spot_light(ctx, M(), 3.0, 2 * 26.56505117707799, 0.0);  // tan(half) = 0.5
         },
         {{1.5, 0, true}, {0, -1.5, true}, {1.06066, 1.06066, true}, {1.8, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's picture and resets the matrices. It sets no drawing colour,
        // so each case brings its own.
        begin_view();
        c.draw();
        glFinish();
        const GlPixels p = GlPixels::read();
        bool failed = false;
        for (const Probe& probe : c.probes) {
            const int b = brightness(p, probe.x, probe.y);
            // A dark probe needs its whole 5 x 5 block black, so it must lie more than two pixels
            // from anything drawn. A value from 1 to 100 fails either kind.
            const bool ok = probe.lit ? b > 100 : b == 0;
            EXPECT_TRUE(ok) << "(" << probe.x << ", " << probe.y << ") brightness " << b;
            failed = failed || !ok;
        }
        keep(p, c.name, failed);
    }
}

TEST_F(GlPixelsTest, GalleryEveryDrawerLightsItsCell)
{
    struct Cell {
        const char* name;
        std::function<void(GlUtilsCtx&)> draw;
    };
    // Two turns of 30 degrees (0.8660254 is the cosine), one about x and one about y. Unturned,
    // the grid in the plane y = 0 would be seen edge on as a single line.
    const M turned = M::translation(V(0, 0, 0)) *
                     M(1, 0, 0, 0, 0, 0.8660254, -0.5, 0, 0, 0.5, 0.8660254, 0, 0, 0, 0, 1) *
                     M(0.8660254, 0, 0.5, 0, 0, 1, 0, 0, -0.5, 0, 0.8660254, 0, 0, 0, 0, 1);
    // The position in this list is the cell, row by row from the top left. The loops below run to
    // a fixed 16, so a new entry needs that count and the layout changed too.
    const Cell cells[] = {
        {"camera", [&](GlUtilsCtx& c) { c.m_scale = 2.5; GlUtils::draw_camera(c, turned, 0.75, 50); }},
        {"spot", [&](GlUtilsCtx& c) { c.m_scale = 1.5; GlUtils::draw_spot_light(c, turned, 1.0, 40, 10); }},
        {"physical_spot", [&](GlUtilsCtx& c) { GlUtils::draw_physical_spot_light(c, turned, 1.2, 0.3, 0.15, 0.3, 0.8); }},
        {"distant", [&](GlUtilsCtx& c) { c.m_scale = 2.0; GlUtils::draw_distant_light(c, turned); }},
        {"dome", [&](GlUtilsCtx& c) { c.m_scale = 1.6; GlUtils::draw_dome_light(c, turned); }},
        {"gi", [&](GlUtilsCtx& c) { c.m_scale = 1.6; GlUtils::draw_gi_light(c, turned); }},
        {"point", [&](GlUtilsCtx& c) { c.m_scale = 1.6; GlUtils::draw_point_light(c, turned); }},
        {"area", [&](GlUtilsCtx& c) { GlUtils::draw_area_light(c, turned, false, 0.5, 0.6, 0.3); }},
        {"frustum", [&](GlUtilsCtx& c) { GlUtils::draw_frustum(c, turned, false, 1.5, 40, 0.3, 0.5); }},
        {"cone", [&](GlUtilsCtx&) { GlUtils::draw_cone(M::scaling(V(0.1, 0.1, 0.1)), 32, 0.4, 0.5, 0.3); }},
        {"sphere", [&](GlUtilsCtx& c) { GlUtils::draw_implicit_sphere(c, turned, 0.7); }},
        {"manipulator", [&](GlUtilsCtx& c) { GlUtils::draw_rotation_manipulator(c, turned); }},
        {"aperture", [&](GlUtilsCtx&) { GlUtils::draw_apperture(7, 0.6); }},
        {"arrow", [&](GlUtilsCtx&) { GlUtils::draw_3d_arrow(V(-0.8, -0.8, 0), V(1.5, 1.5, 0.5), 0.5, true); }},
        {"cylinder", [&](GlUtilsCtx& c) { GlUtils::draw_implicit_cylinder(c, turned, 0.6); }},
        {"grid", [&](GlUtilsCtx&) {
             // draw_grid takes no frame, so the turn goes into the GL matrix. The scale, set last,
             // acts on the vertices first and brings the reach of 3 down to 0.75.
             glMultMatrixd(turned.data());
             glScaled(0.25, 0.25, 0.25);
             GlUtils::draw_grid(3, RUzuzVec3<float>(0.6f, 0.6f, 0.6f));
         }},
    };
    // Cleared once before the loop: glClear ignores the viewport, so clearing per cell would wipe
    // the cells already drawn.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const int columns = 4, cell = s_size / columns;
    for (size_t i = 0; i < 16; ++i) {
        // GL counts y from the bottom, the cells from the top. Entry 5 is column 1, row 1: x =
        // cell, y = s_size - 2 * cell.
        glViewport(static_cast<GLint>(i % columns) * cell, s_size - static_cast<GLint>(i / columns + 1) * cell, cell, cell);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1.0, 1.0, -1.0, 1.0, -20.0, 20.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor3f(0.9f, 0.9f, 0.5f);
        // A fresh context per cell keeps one drawer's m_scale from reaching the next.
        GlUtilsCtx ctx;
        ctx.m_show_extent = true;
        cells[i].draw(ctx);
    }
    glFinish();
    const GlPixels p = GlPixels::read();
    bool failed = false;
    for (size_t i = 0; i < 16; ++i) {
        int lit = 0;
        // No flip here, since picture rows already run from the top; this is the same square the
        // viewport above covered.
        const int x0 = static_cast<int>(i % columns) * cell, y0 = static_cast<int>(i / columns) * cell;
        for (int y = y0; y < y0 + cell; ++y)
            for (int x = x0; x < x0 + cell; ++x) lit += p.at(x, y)[0] + p.at(x, y)[1] + p.at(x, y)[2] > 0;
        // Exactly 40 lit pixels still fails, here and in the flag that decides whether the picture
        // is kept.
        EXPECT_GT(lit, 40) << cells[i].name;
        failed = failed || lit <= 40;
    }
    keep(p, "gallery", failed);
}

}  // namespace
