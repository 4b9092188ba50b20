/*
 * Draws the toolbar pictures from formulas: each one is a yes-or-no test on points of a unit
 * square, sampled once per pixel at each size. The first call of ae_get_icon builds the whole set,
 * and later calls just look a picture up. IconSet keeps the pixels, a table of pointers into them
 * and the icons made from that table, so the three have to live and die together.
 */
#include "qd_editors/framework/ae_icons.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "qd_gui/core/gui_icon.h"

namespace {

constexpr int s_sizes[6] = {16, 24, 32, 48, 64, 128};

// Whether the point (u, v), both in [0, 1) across the picture, is inked.
bool inked(const AEIconId& id, const double& u, const double& v)
{
    const auto in_box = [&](double x0, double y0, double x1, double y1) { return u >= x0 && u < x1 && v >= y0 && v < y1; };
    const auto ellipse = [&](double cx, double cy, double rx, double ry) {
        const double dx = (u - cx) / rx, dy = (v - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    };
    switch (id) {
    case AEIconId::COMMENT:
    case AEIconId::COMMENT_PRESENT: {
        const bool bubble = ellipse(0.5, 0.42, 0.42, 0.3) && !ellipse(0.5, 0.42, 0.34, 0.22);
        const bool tail = v >= 0.66 && v < 0.9 && u >= 0.25 && u < 0.25 + (0.9 - v) * 0.6;
        bool dots = false;
        if (id == AEIconId::COMMENT_PRESENT)
            for (const double cx : {0.32, 0.5, 0.68}) dots = dots || ellipse(cx, 0.42, 0.06, 0.06);
        return bubble || tail || dots;
    }
    case AEIconId::STICKY_PRESET: {
        // A funnel: a wide top narrowing to a spout.
        if (v < 0.15 || v >= 0.9) return false;
        // The half width shrinks from 0.42 at v = 0.15 to 0.10 at v = 0.55, which is the spout's
        // own half width, so the two parts meet without a step.
        const double half = v < 0.55 ? 0.42 - (v - 0.15) * 0.8 : 0.1;
        return std::fabs(u - 0.5) <= half;
    }
    case AEIconId::EXPRESSION_MODE: {
        // A sigma: top and bottom bars joined by a chevron.
        if (in_box(0.2, 0.12, 0.8, 0.22) || in_box(0.2, 0.78, 0.8, 0.88)) return true;
        if (v < 0.22 || v >= 0.78) return false;
        // The left edge runs from 0.2 at v = 0.22 to 0.48 at the middle and back to 0.2 at v =
        // 0.78.
        const double x = v < 0.5 ? 0.2 + (v - 0.22) * 1.0 : 0.2 + (0.78 - v) * 1.0;
        return u >= x && u < x + 0.14;
    }
    case AEIconId::COLOR_SPLIT:
        return in_box(0.1, 0.2, 0.34, 0.8) || in_box(0.38, 0.2, 0.62, 0.8) || in_box(0.66, 0.2, 0.9, 0.8);
    case AEIconId::CUSTOM_ATTRIBUTE: {
        const bool sheet = in_box(0.15, 0.08, 0.7, 0.92) && !in_box(0.22, 0.15, 0.63, 0.85);
        const bool plus = in_box(0.55, 0.62, 0.95, 0.74) || in_box(0.69, 0.48, 0.81, 0.88);
        return sheet || plus;
    }
    case AEIconId::SLIDER_HANDLE:
        return v >= 0.2 && v < 0.55 && (in_box(0.28, 0.0, 0.36, 1.0) || in_box(0.46, 0.0, 0.54, 1.0) ||
                                          in_box(0.64, 0.0, 0.72, 1.0));
    default: return false;
    }
}

// The colour of each picture (the channels' own colours for the split).
void ink(const AEIconId& id, const double& u, unsigned char* rgba)
{
    unsigned char r = 200, g = 200, b = 200;
    if (id == AEIconId::COLOR_SPLIT) {
        // The limits 0.36 and 0.64 lie in the gaps between the three bars, so no bar gets two
        // colours.
        if (u < 0.36) r = 220, g = 60, b = 60;
        else if (u < 0.64) r = 60, g = 200, b = 60;
        else r = 70, g = 110, b = 230;
    }
    rgba[0] = r, rgba[1] = g, rgba[2] = b, rgba[3] = 255;
}

struct IconSet {
    // Owns the pixels that blocks points into; resizing a vector after the constructor would leave
    // those pointers dangling.
    std::vector<unsigned char> pixels[int(AEIconId::COUNT)][6];
    const unsigned char* blocks[int(AEIconId::COUNT)][ImageIcon::IMAGE_ICON_SIZE_COUNT] = {};
    std::unique_ptr<GuiIcon> icons[int(AEIconId::COUNT)];

    IconSet()
    {
        for (int i = 0; i < int(AEIconId::COUNT); ++i) {
            const AEIconId id = AEIconId(i);
            for (int k = 0; k < 6; ++k) {
                const int s = s_sizes[k];
                std::vector<unsigned char>& block = pixels[i][k];
                // The zero fill leaves every pixel that is not inked fully transparent.
                block.assign(size_t(s) * size_t(s) * 4u, 0);
                for (int y = 0; y < s; ++y)
                    for (int x = 0; x < s; ++x) {
                        // Samples the pixel's centre: at size 16 the first column gives u = 0.5 /
                        // 16 = 0.03125.
                        const double u = (x + 0.5) / s, v = (y + 0.5) / s;
                        if (inked(id, u, v)) ink(id, u, &block[(size_t(y) * size_t(s) + size_t(x)) * 4u]);
                    }
                blocks[i][k] = block.data();
            }
            icons[i] = std::make_unique<GuiIcon>(blocks[i]);
        }
    }
};

}  // namespace

const GuiIcon& ae_get_icon(const AEIconId& id)
{
    // Kept for the life of the process, as the widgets borrow the pictures.
    static const IconSet s_set;
    // Values out of range are clamped: a negative id gives the first picture, COUNT or more the
    // last.
    return *s_set.icons[std::clamp(int(id), 0, int(AEIconId::COUNT) - 1)];
}
