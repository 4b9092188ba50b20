/*
 * Checks the mipmap pyramid behind an image canvas and the trilinear and EWA lookups that read it.
 * The main tool is a second implementation in double precision: it reads the canvas's own levels,
 * picks and blends them from the footprint, and its results are compared with the canvas's. A
 * footprint is the change of u and v per step in x and y, and its length in level 0 pixels decides
 * the level. Further tests cover bad input, levels that are built when first reached, their
 * refresh after a change, the debug output, and copying and clearing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "canvas_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map_pyramid.h"

// Opens the pyramid's window arithmetic and its rebuild serials to the tests.
struct ImageMapPyramidTestAccess {
    static void ewa_window(const double& c, const double& e, int& first, int& width)
    {
        ImageMapPyramid::ewa_window(c, e, first, width);
    }
    // A rebuilt level gets another serial, so comparing values from before and after a lookup
    // tells whether it was rebuilt. The level must have been built already, because both loads are
    // dereferenced unchecked.
    static uint64_t serial(const ImageMapPyramid& p, const unsigned& level)
    {
        return p.m_levels[level].load()->current.load()->serial;
    }
};

namespace {

using namespace qd_img_test;
using P = ImagePixel;

// The levels of a canvas read back as doubles, and the lookups computed
// from them in double precision, written from the definitions.
struct Reference {
    struct Level {
        int w, h;
        std::vector<double> planes[4];
        // Positions outside the level repeat its edge pixels, so callers may pass i + 1 or a
        // filter window that hangs over the border.
        double at(const int& c, int x, int y) const
        {
            x = std::clamp(x, 0, w - 1);
            y = std::clamp(y, 0, h - 1);
            return planes[c][size_t(y) * size_t(w) + size_t(x)];
        }
    };
    std::vector<Level> levels;
    unsigned n = 0, top = 0;
    // Set when a sample's weight bin was too close to call in single
    // precision (q * 128 within 1e-4 of an integer).
    mutable bool ambiguous = false;

    // Takes a copy of the pixels, so changes made to the canvas afterwards are not seen here.
    explicit Reference(const ImageCanvas& canvas)
    {
        n = canvas.get_visible_windows().get_count();
        // Lookups stop one level before the last window: 9 windows for 512 pixels make level 7 the
        // top. The test for n >= 2 keeps the unsigned subtraction from wrapping round.
        top = n >= 2 ? n - 2 : 0;
        for (unsigned l = 0; l <= top; ++l) {
            const RUzuzVec4<int> window = *canvas.get_visible_windows()[l];
            // Asking the canvas for a level builds it, so making a Reference leaves the pyramid
            // built up to top.
            const ImageMap* map = canvas.get_map(l);
            Level level{window.z, window.w, {}};
            for (int c = 0; c < 4; ++c) level.planes[c] = read_plane(*map, c, window);
            levels.push_back(std::move(level));
        }
    }
    void bilinear(const unsigned& l, const double& u, const double& v, double out[4]) const
    {
        const Level& L = levels[l];
        // u and v run from -0.5 to 0.5 with v pointing up, and pixel centres sit at whole numbers.
        // With a width of 256, u = 10.5 / 256 - 0.5 gives x = 10. The clamp makes positions
        // outside the image read its edge.
        const double x = std::clamp(L.w * (u + 0.5) - 0.5, 0.0, double(L.w - 1));
        const double y = std::clamp(L.h * (0.5 - v) - 0.5, 0.0, double(L.h - 1));
        const int i = int(std::floor(x)), j = int(std::floor(y));
        const double fx = x - i, fy = y - j;
        for (int c = 0; c < 4; ++c)
            out[c] = (1 - fy) * ((1 - fx) * L.at(c, i, j) + fx * L.at(c, i + 1, j)) +
                     fy * ((1 - fx) * L.at(c, i, j + 1) + fx * L.at(c, i + 1, j + 1));
    }
    // Turns a length in level 0 pixels into a level: 1 or less gives 0, and 4 gives 2.
    double footprint_lod(const double& len, const double& bias) const
    {
        // The argument order matters: std::max returns its first argument when the comparison is
        // false, so a NaN length gets through to the test below and takes the top level.
        double lod = std::max(std::log2(std::max(len, 1.0)), 0.0);
        if (!std::isfinite(lod)) lod = top;
        // The bias sets a lower limit. At 1 the limit is 0 and has no effect, and at 0 it is n,
        // which callers cap to top.
        return std::max(lod, (1.0 - bias) * n);
    }
    void trilinear(const MapEvalCtx& m, double out[4]) const
    {
        const double w0 = levels[0].w, h0 = levels[0].h;
        const double lx = std::hypot(w0 * m.du_dx, h0 * m.dv_dx), ly = std::hypot(w0 * m.du_dy, h0 * m.dv_dy);
        const double lod = footprint_lod(std::max(lx, ly), m.lod_bias);
        // The two levels around the lod, both capped: 2.25 gives levels 2 and 3.
        const unsigned l0 = unsigned(std::min(std::floor(lod), double(top)));
        const unsigned l1 = unsigned(std::min(std::ceil(lod), double(top)));
        double a[4], b[4];
        bilinear(l1, m.u, m.v, a);
        // Equal levels mean a whole lod or one at or past the top. Returning here also avoids a
        // negative weight: with lod 9 and top 7, l1 - lod would be -2.
        if (l0 == l1) {
            std::copy(a, a + 4, out);
            return;
        }
        bilinear(l0, m.u, m.v, b);
        // The weight of the finer level: lod 2.25 gives 3 - 2.25 = 0.75 for level 2 and leaves
        // 0.25 for level 3.
        const double t = l1 - lod;
        for (int c = 0; c < 4; ++c) out[c] = (1 - t) * a[c] + t * b[c];
    }
    struct Axes {
        double au, av, bu, bv, minor;
    };
    Axes axes(const MapEvalCtx& m, const bool& scale_minor) const
    {
        const double w0 = levels[0].w, h0 = levels[0].h;
        const double lx = std::hypot(w0 * m.du_dx, h0 * m.dv_dx), ly = std::hypot(w0 * m.du_dy, h0 * m.dv_dy);
        // au and av hold the shorter axis, bu and bv the longer one, with lengths compared in
        // level 0 pixels. On a tie the x axis counts as the shorter.
        Axes e = lx > ly ? Axes{m.du_dy, m.dv_dy, m.du_dx, m.dv_dx, ly} : Axes{m.du_dx, m.dv_dx, m.du_dy, m.dv_dy, lx};
        const double major = std::max(lx, ly);
        // Limits the ellipse to 8:1 by stretching the short axis. Lengths 50 and 0.5 give k = 50 /
        // 4 = 12.5 and a new short axis of 6.25. An axis of almost no length is left alone, which
        // also keeps the division away from zero.
        if (8 * e.minor < major && 8 * e.minor > 1e-6) {
            const double k = major / (8 * e.minor);
            e.au *= k;
            e.av *= k;
            // The length matters to mip_ewa, which chooses its level from it. The plain lookup on
            // level 0 doesn't use it and passes false.
            if (scale_minor) e.minor *= k;
        }
        return e;
    }
    // Averages the level's pixels under an ellipse centred on (u, v), with weights that fall from
    // the centre to the rim.
    void ewa(const unsigned& l, const double& u, const double& v, const Axes& e, double out[4]) const
    {
        const Level& L = levels[l];
        const double cx = L.w * (u + 0.5) - 0.5, cy = L.h * (0.5 - v) - 0.5;
        const double ax = e.au * L.w, ay = e.av * L.h, bx = e.bu * L.w, by = e.bv * L.h;
        // Coefficients of q = A dx² + B dx dy + C dy². The added 1 keeps the ellipse from
        // shrinking below a radius of one pixel: a zero footprint gives A = C = 1 and B = 0, a
        // plain circle.
        double A = ay * ay + by * by + 1, B = -2 * (ax * ay + bx * by), C = ax * ax + bx * bx + 1;
        const double F = A * C - B * B / 4;
        // Scales the form so that the rim lies at q = 1. F has to be computed from the unscaled
        // coefficients first.
        A /= F, B /= F, C /= F;
        const double D = 4 * A * C - B * B;
        // Half the width and half the height of the ellipse's bounding box. For the unit circle D
        // is 4, and both come out as 2 / 4 * sqrt(4) = 1.
        const double ex = 2 / D * std::sqrt(D * C), ey = 2 / D * std::sqrt(D * A);
        auto window = [](const double& c, const double& r, int& lo, int& w) {
            lo = int(std::ceil(c - r));
            // The end is truncated towards zero, not rounded down, which matters left of the
            // origin: centre -5.5 with radius 0.2 gives first and last -5, a width of 1.
            w = int(std::trunc(c + r)) - lo + 1;
            // Keeps the 8 central samples of a wide window. Centre 10 with radius 6 spans 4 to 16,
            // which is 13 samples, so lo moves by 5 / 2 = 2 to 6.
            if (w > 8) lo += (w - 8) / 2, w = 8;
        };
        int x0, w, y0, h;
        window(cx, ex, x0, w);
        window(cy, ey, y0, h);
        double sum = 0;
        std::fill(out, out + 4, 0.0);
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                const double dx = x - cx, dy = y - cy;
                const double q = A * dx * dx + B * dx * dy + C * dy * dy;
                // Samples on the rim or beyond it have no weight.
                if (q >= 1) continue;
                if (std::fabs(q * 128 - std::round(q * 128)) < 1e-4) ambiguous = true;
                const int i = std::min(int(q * 128), 127);
                // The weight is constant within each of 128 bins, as in a lookup table. Bin 0
                // weighs 1 - exp(-2), about 0.865, and bin 127 exactly 0.
                const double g = std::exp(-2.0 * i / 127.0) - std::exp(-2.0);
                for (int c = 0; c < 4; ++c) out[c] += g * L.at(c, x, y);
                sum += g;
            }
        // When no sample got a weight above 0, the result stays at zero instead of dividing by
        // zero.
        if (sum > 0)
            for (int c = 0; c < 4; ++c) out[c] /= sum;
    }
    // Chooses the level by the shorter axis, so it reads finer levels than trilinear does for a
    // stretched footprint and leaves the long axis to the ellipse.
    void mip_ewa(const MapEvalCtx& m, double out[4]) const
    {
        const Axes e = axes(m, true);
        const double lod = footprint_lod(e.minor, m.lod_bias);
        const unsigned l0 = unsigned(std::min(std::floor(lod), double(top)));
        const unsigned l1 = unsigned(std::min(std::ceil(lod), double(top)));
        const double t = l1 - lod;
        // A whole lod makes t 0 and a capped one makes it 0 or negative. Then l0 alone is read,
        // with no blend.
        if (t > 1e-8) {
            double a[4], b[4];
            ewa(l0, m.u, m.v, e, a);
            ewa(l1, m.u, m.v, e, b);
            for (int c = 0; c < 4; ++c) out[c] = t * a[c] + (1 - t) * b[c];
        } else {
            ewa(l0, m.u, m.v, e, out);
        }
    }
};

// The derivatives come in the order du_dx, dv_dy, du_dy, dv_dx, so a single extra argument gives a
// footprint along u only. The bias of 1 means no lower limit on the level.
MapEvalCtx at(const double& u, const double& v, const double& du_dx = 0, const double& dv_dy = 0,
              const double& du_dy = 0, const double& dv_dx = 0)
{
    MapEvalCtx m;
    m.u = u, m.v = v;
    m.du_dx = du_dx, m.dv_dy = dv_dy, m.du_dy = du_dy, m.dv_dx = dv_dx;
    m.lod_bias = 1.0;
    return m;
}

void expect_near(const RUzuzVec4<float>& got, const double want[4], const double& tolerance, const char* what)
{
    for (unsigned c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " component " << c;
}

TEST(ImageMapPyramid, LevelsOfA512CanvasAndTheTopLookups)
{
    auto canvas = make_canvas(512, 512, smooth);
    EXPECT_EQ(canvas->get_visible_windows().get_count(), 9u);
    EXPECT_EQ(canvas->get_pyramid()->get_count(), 1u);
    ImageEvalContext ctx(*canvas, 0);
    RUzuzVec4<float> out;
    // A footprint of the whole image reaches level 7 and no deeper.
    canvas->get_pixel_mipmap_trilinear(ctx, at(0.1, 0.2, 4.0, 4.0), out, 0);
    EXPECT_EQ(canvas->get_pyramid()->get_count(), 8u);
    EXPECT_EQ(canvas->get_visible_windows()[7]->z, 4);
    // A level past the windows is no level.
    EXPECT_EQ(canvas->get_pyramid()->get_map(ctx, 9), nullptr);
    // Level 8 can be fetched directly, although the lookups themselves stop at level 7.
    EXPECT_NE(canvas->get_pyramid()->get_map(ctx, 8), nullptr);
}

TEST(ImageMapPyramid, FootprintsChooseAndBlendLevels)
{
    auto canvas = make_canvas(512, 512, smooth);
    const Reference ref(*canvas);
    ImageEvalContext ctx(*canvas, 0);
    RUzuzVec4<float> out, plain;
    double want[4];
    // lod 0: one bilinear lookup on level 0.
    canvas->get_pixel_mipmap_trilinear(ctx, at(0.13, -0.21), out, 0);
    canvas->get_pixel_bilinear(ctx, at(0.13, -0.21), plain);
    for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(out[c], plain[c]);
    // lod 2.25 blends level 2 (0.75) and level 3 (0.25); lod 2 is level 2.
    const double d = std::exp2(2.25) / 512.0;
    canvas->get_pixel_mipmap_trilinear(ctx, at(0.13, -0.21, d), out, 0);
    double l2[4], l3[4];
    ref.bilinear(2, 0.13, -0.21, l2);
    ref.bilinear(3, 0.13, -0.21, l3);
    for (int c = 0; c < 4; ++c) want[c] = 0.75 * l2[c] + 0.25 * l3[c];
    expect_near(out, want, 1e-5, "lod 2.25");
    canvas->get_pixel_mipmap_trilinear(ctx, at(0.13, -0.21, 4.0 / 512.0), out, 0);
    expect_near(out, l2, 1e-5, "lod 2");
    // The mip EWA blends the same levels with the same weights.
    canvas->get_pixel_mipmap_ewa(ctx, at(0.13, -0.21, d, d), out, 0.0, 0);
    const Reference::Axes e = ref.axes(at(0.13, -0.21, d, d), true);
    ref.ewa(2, 0.13, -0.21, e, l2);
    ref.ewa(3, 0.13, -0.21, e, l3);
    for (int c = 0; c < 4; ++c) want[c] = 0.75 * l2[c] + 0.25 * l3[c];
    expect_near(out, want, 1e-5, "mip EWA lod 2.25");
    // Bias 0 forces the top whatever the footprint; not-a-number and
    // infinite footprints take the top too.
    double top[4];
    ref.bilinear(7, 0.13, -0.21, top);
    MapEvalCtx forced = at(0.13, -0.21);
    // The lower limit becomes 9, the number of windows, and is capped to level 7 although the
    // footprint is zero.
    forced.lod_bias = 0.0;
    canvas->get_pixel_mipmap_trilinear(ctx, forced, out, 0);
    expect_near(out, top, 1e-5, "bias 0");
    for (const double& bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        canvas->get_pixel_mipmap_trilinear(ctx, at(0.13, -0.21, bad, 0.01), out, 0);
        expect_near(out, top, 1e-5, "non-finite trilinear");
        // Reset to -1 so that a lookup that writes nothing fails the range check. For these EWA
        // calls a finite value in a plausible range is all that is asked.
        out = RUzuzVec4<float>(-1, -1, -1, -1);
        canvas->get_pixel_mipmap_ewa(ctx, at(0.13, -0.21, bad, 0.01), out, 0.5, 0);
        for (unsigned c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(out[c]) && out[c] > 0.2f && out[c] < 0.8f);
        out = RUzuzVec4<float>(-1, -1, -1, -1);
        canvas->get_pixel_ewa(ctx, at(0.13, -0.21, bad, bad), out, 0.5, 0);
        for (unsigned c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(out[c]) && out[c] > 0.2f && out[c] < 0.8f);
    }
}

TEST(ImageMapPyramid, ANonFiniteFootprintComponentAnywhereTakesTheTrilinearTop)
{
    // The longer of the two footprint axes decides the level: a NaN on the
    // other axis must not be dropped by the comparison.
    auto canvas = make_canvas(512, 512, smooth);
    const Reference ref(*canvas);
    ImageEvalContext ctx(*canvas, 0);
    double top[4];
    ref.bilinear(7, 0.13, -0.21, top);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // In the same order as the components array below, so a failure message names the derivative
    // that was replaced.
    const char* names[4] = {"du_dx", "dv_dx", "du_dy", "dv_dy"};
    for (unsigned k = 0; k < 4; ++k)
        for (const double& bad : {nan, inf, -inf}) {
            SCOPED_TRACE(std::string(names[k]) + " " + std::to_string(bad));
            // The ordinary part of the footprint is 0.01 * 512 = 5.12 pixels, a lod of about 2.4.
            // If the bad component were dropped, levels 2 and 3 would be read instead of the top.
            MapEvalCtx m = at(0.13, -0.21, 0.01);
            double* components[4] = {&m.du_dx, &m.dv_dx, &m.du_dy, &m.dv_dy};
            *components[k] = bad;
            RUzuzVec4<float> out;
            canvas->get_pixel_mipmap_trilinear(ctx, m, out, 0);
            expect_near(out, top, 1e-5, "non-finite component");
        }
}

TEST(ImageMapPyramid, HugeAndNonFinitePositionsStayInTheLevel)
{
    auto canvas = make_canvas(64, 64, smooth, 16);
    canvas->get_pyramid()->set_repeat_mode(P::REPEAT_MODE_PERIODIC, P::REPEAT_MODE_CLAMP);
    ImageEvalContext ctx(*canvas, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // On 64 pixels, u = 3e9 is about 1.9e11 pixels, too large for a 32-bit int. Converting such a
    // value or a NaN to int is undefined in C++, so a lookup has to bound positions first.
    for (const double& u : {1e30, -1e30, nan, 3e9})
        for (const double& fp : {0.0, 0.01, 1e25}) {
            RUzuzVec4<float> out(0, 0, 0, 0);
            canvas->get_pixel_ewa(ctx, at(u, u, fp, fp), out, 1.0, 0);
            canvas->get_pixel_mipmap_ewa(ctx, at(u, 0.1, fp, fp), out, 1.0, 0);
            canvas->get_pixel_mipmap_trilinear(ctx, at(u, u, fp, fp), out, 0);
            for (unsigned c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(out[c])) << u << " " << fp;
        }
}

TEST(ImageMapPyramid, EwaFootprints)
{
    auto canvas = make_canvas(256, 256, smooth);
    ImageEvalContext ctx(*canvas, 0);
    RUzuzVec4<float> out, stretched;
    // At a pixel centre a zero footprint (a circle of radius 1) reads the pixel.
    canvas->get_pixel_ewa(ctx, at((10.5 / 256) - 0.5, 0.5 - (20.5 / 256)), out, 0.0, 0);
    for (unsigned c = 0; c < 4; ++c) EXPECT_NEAR(out[c], smooth(10, 20, int(c)), 1e-6);
    // 100:1 is filtered as 8:1: the minor axis is stretched to major / 8.
    const double a = 0.5 / 256;
    // The axes measure 50 and 0.5 pixels. The second call passes the short axis as 12.5 * 0.5 =
    // 6.25 pixels, which is 50 / 8, so both calls must filter the same ellipse.
    canvas->get_pixel_ewa(ctx, at(0.1, 0.1, 100 * a, a), out, 0.0, 0);
    canvas->get_pixel_ewa(ctx, at(0.1, 0.1, 100 * a, 12.5 * a), stretched, 0.0, 0);
    for (unsigned c = 0; c < 4; ++c) EXPECT_NEAR(out[c], stretched[c], 1e-6);
    // Windows: at most the 8 central columns; a negative width starts at 0.
    struct Case {
        double centre, extent;
        int first, width;
    } cases[] = {{5.5, 1.0, 5, 2}, {10.0, 6.0, 6, 8}, {10.0, 3.9, 7, 7}, {-5.5, 0.2, -5, 1},
                 {std::numeric_limits<double>::quiet_NaN(), 1.0, 0, 8}};
    for (const Case& c : cases) {
        int first, width;
        ImageMapPyramidTestAccess::ewa_window(c.centre, c.extent, first, width);
        EXPECT_EQ(first, c.first) << c.centre << " " << c.extent;
        EXPECT_EQ(width, c.width) << c.centre << " " << c.extent;
    }
}

TEST(ImageMapPyramid, LookupsMatchADoublePrecisionVersion)
{
    auto canvas = make_canvas(256, 128, smooth, 32);
    const Reference ref(*canvas);
    ImageEvalContext ctx(*canvas, 0);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> position(-0.45, 0.45), angle(0.0, 6.2831853), scale(-2.0, 6.0);
    int skipped = 0;
    for (int i = 0; i < 400; ++i) {
        const double u = position(random), v = position(random);
        // Footprints from magnification to 64:1, in any direction.
        const double major = std::exp2(scale(random)) / 256.0, ratio = std::exp2(scale(random));
        const double t = angle(random);
        // The step in x is (cos t, sin t) times major, and the step in y is (-sin t, cos t) times
        // major / ratio, so the two are perpendicular in u and v.
        const MapEvalCtx m = at(u, v, major * std::cos(t), major / ratio * std::cos(t), -major / ratio * std::sin(t),
                                major * std::sin(t));
        RUzuzVec4<float> out(0, 0, 0, 0);
        double want[4];
        canvas->get_pixel_mipmap_trilinear(ctx, m, out, 0);
        ref.trilinear(m, want);
        expect_near(out, want, 1e-5, "trilinear");
        canvas->get_pixel_mipmap_ewa(ctx, m, out, 0.0, 0);
        // The flag is only ever set by the reference, so it has to be cleared before each EWA
        // comparison or one close call would skip the later ones.
        ref.ambiguous = false;
        ref.mip_ewa(m, want);
        if (!ref.ambiguous) expect_near(out, want, 1e-5, "mip EWA");
        skipped += ref.ambiguous;
        canvas->get_pixel_ewa(ctx, m, out, 0.0, 0);
        ref.ambiguous = false;
        ref.ewa(0, u, v, ref.axes(m, false), want);
        if (!ref.ambiguous) expect_near(out, want, 1e-5, "EWA");
        skipped += ref.ambiguous;
    }
    // Samples on a weight-bin edge are rare.
    EXPECT_LT(skipped, 40);
}

TEST(ImageMapPyramid, ShowLevelGreysAndTheLog)
{
    auto canvas = make_canvas(512, 512, smooth);
    ImageEvalContext ctx(*canvas, 0);
    RUzuzVec4<float> out;
    // One built level: white.
    canvas->get_pixel_mipmap_trilinear(ctx, at(0, 0, 0.01), out, ImageMapPyramid::DEBUG_SHOW_LEVEL);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.w, 1.0f);
    EXPECT_EQ(canvas->get_pyramid()->get_count(), 1u);
    canvas->get_map(7);
    // Eight levels: lod 3.5 shows 1 - 3.5 / 7, level 0 white.
    canvas->get_pixel_mipmap_trilinear(ctx, at(0, 0, std::exp2(3.5) / 512), out, ImageMapPyramid::DEBUG_SHOW_LEVEL);
    EXPECT_NEAR(out.x, 0.5f, 1e-6);
    // A zero footprint is lod 0, and 1 - 0 / 7 is white.
    canvas->get_pixel_mipmap_ewa(ctx, at(0, 0), out, 0.0, ImageMapPyramid::DEBUG_SHOW_LEVEL);
    EXPECT_EQ(out.y, 1.0f);
    CoreLogCapture capture(3);
    // A lod of 3.5 lies between two levels, and the message names both of them.
    canvas->get_pixel_mipmap_trilinear(ctx, at(0, 0, std::exp2(3.5) / 512), out, ImageMapPyramid::DEBUG_LOG_LEVELS);
    EXPECT_TRUE(capture.contains("Mipmap levels = 3 4"));
}

TEST(ImageMapPyramid, AChangeRefreshesEachLevelOnceWhenReached)
{
    float base = 0.25f;
    auto canvas = make_canvas(64, 64, [&](int, int, int) { return base; }, 16);
    ImageMapPyramid& pyramid = *canvas->get_pyramid();
    canvas->get_map(4);
    ASSERT_EQ(pyramid.get_count(), 5u);
    uint64_t before[5];
    // Starts at 1 because level 0 holds the canvas's own pixels and isn't derived from another
    // level.
    for (unsigned l = 1; l < 5; ++l) before[l] = ImageMapPyramidTestAccess::serial(pyramid, l);
    // New pixels, then the canvas's change: counters back to 0.
    std::vector<float> values(64 * 64, 0.75f);
    // Only the red channel is rewritten, which is why the checks below look at out.x alone.
    canvas->get_map()->get_red_channel()->fill_tiles(values.data(), RUzuzVec4<int>(0, 0, 64, 64), true);
    canvas->dirty_border(RUzuzVec4<int>(0, 0, 64, 64));
    EXPECT_EQ(canvas->get_clean_maps()[1].get(), 0u);
    ImageEvalContext ctx(*canvas, 1);
    RUzuzVec4<float> out;
    // Eight pixels are lod 3 exactly, so levels 1 to 3 must be refreshed while level 4 keeps its
    // old serial until a lookup reaches it.
    canvas->get_pixel_mipmap_trilinear(ctx, at(0, 0, 8.0 / 64), out, 0);
    EXPECT_NEAR(out.x, 0.75f, 1e-6);
    EXPECT_EQ(ctx.get_clean_map_counter()->get(), 3u);
    for (unsigned l = 1; l <= 3; ++l) EXPECT_NE(ImageMapPyramidTestAccess::serial(pyramid, l), before[l]);
    EXPECT_EQ(ImageMapPyramidTestAccess::serial(pyramid, 4), before[4]);
    // Another thread index at level 3 finds the levels current: no rebuild.
    uint64_t now[4];
    for (unsigned l = 1; l <= 3; ++l) now[l] = ImageMapPyramidTestAccess::serial(pyramid, l);
    // Each thread index has its own counter. This one still stands at 0 and has to catch up to 3
    // by finding the levels current, not by building them again.
    ImageEvalContext other(*canvas, 2);
    canvas->get_pixel_mipmap_trilinear(other, at(0, 0, 8.0 / 64), out, 0);
    EXPECT_NEAR(out.x, 0.75f, 1e-6);
    EXPECT_EQ(other.get_clean_map_counter()->get(), 3u);
    for (unsigned l = 1; l <= 3; ++l) EXPECT_EQ(ImageMapPyramidTestAccess::serial(pyramid, l), now[l]);
}

TEST(ImageMapPyramid, ClearCopyAndRepeatModes)
{
    auto canvas = make_canvas(64, 64, smooth, 16);
    ImageMapPyramid& pyramid = *canvas->get_pyramid();
    canvas->get_map(1);
    canvas->get_map(4);
    EXPECT_EQ(pyramid.get_count(), 5u);
    const unsigned long long size = pyramid.get_memory_size();
    EXPECT_GT(size, pyramid.get_map()->get_memory_size());
    ImageMapPyramid copy;
    // The copy has maps of its own, so clearing the original below leaves its five levels in
    // place.
    copy.copy_from(&pyramid);
    EXPECT_EQ(copy.get_count(), 5u);
    EXPECT_NE(copy.get_map(), pyramid.get_map());
    // Each of the five levels goes once (the sanitizer sees any twice).
    pyramid.clear();
    EXPECT_EQ(pyramid.get_count(), 0u);
    EXPECT_EQ(pyramid.get_map(), nullptr);
    // Setting the modes already in force keeps the built levels. The call after it changes one
    // mode, and everything but level 0 is dropped.
    copy.set_repeat_mode(P::REPEAT_MODE_CLAMP, P::REPEAT_MODE_CLAMP);
    EXPECT_EQ(copy.get_count(), 5u);
    copy.set_repeat_mode(P::REPEAT_MODE_PERIODIC, P::REPEAT_MODE_CLAMP);
    EXPECT_EQ(copy.get_count(), 1u);
    EXPECT_EQ(copy.get_map()->get_u_repeat_mode(), P::REPEAT_MODE_PERIODIC);
    EXPECT_FLOAT_EQ(ImageMapPyramid::get_ewa_weights()[0], float(1.0 - std::exp(-2.0)));
    // The last bin weighs nothing, so the filter fades out at the rim of the ellipse without a
    // step.
    EXPECT_EQ(ImageMapPyramid::get_ewa_weights()[127], 0.0f);
}

} // namespace
