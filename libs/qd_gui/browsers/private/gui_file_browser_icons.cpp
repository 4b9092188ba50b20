/*
 * Draws the file browser's small pictures from simple shapes instead of loading them. A paint
 * function answers the colour of any point in a unit square, so the same shapes serve each pixel
 * size. The first request builds one static object that rasterises every kind at every size class
 * up to 128 and wraps the pixels in icons; later requests only look them up.
 */
#include "qd_gui/browsers/private/gui_file_browser_icons.h"

#include <cmath>
#include <memory>
#include <vector>

#include "qd_gui/core/gui_icon.h"

namespace {

// Taken from the last enumerator, so a new kind must be added before ADD_FAVORITE or this line
// changed with it.
constexpr int s_kinds = int(FileBrowserIcon::ADD_FAVORITE) + 1;

struct Rgba {
    unsigned char r, g, b, a;
};

bool inside_star(const double& u, const double& v, const double& cx, const double& cy, const double& radius)
{
    const double dx = u - cx, dy = v - cy;
    const double distance = std::sqrt(dx * dx + dy * dy);
    if (distance > radius) return false;
    // Five points: the edge runs between the outer radius and 0.45 of it.
    const double pi = 3.14159265358979323846;
    // v grows downwards, so with -dy the angle is 0 straight up and grows clockwise, which puts
    // one point of the star at the top.
    double angle = std::atan2(dx, -dy);
    if (angle < 0) angle += 2 * pi;
    const double sector = 2 * pi / 5;
    // t is 1 at the borders of a sector and 0 in its middle. Straight up it is 1 and the star
    // reaches the full radius; 36 degrees further it is 0 and the edge lies at 0.45 of it.
    const double t = std::fabs(std::fmod(angle, sector) / sector * 2 - 1);
    return distance <= radius * (0.45 + 0.55 * t);
}

// The colour of the pixel at (u, v) in [0, 1] units, transparent outside.
Rgba paint(const FileBrowserIcon& kind, const double& u, const double& v)
{
    const Rgba none{0, 0, 0, 0};
    const auto box = [&](const double& x0, const double& y0, const double& x1, const double& y1) {
        return u >= x0 && u <= x1 && v >= y0 && v <= y1;
    };
    // The first shape that matches wins, so a shape lying on top must be tested before the one
    // under it.
    switch (kind) {
    case FileBrowserIcon::FOLDER:
        if (box(0.08, 0.34, 0.92, 0.86)) return Rgba{230, 190, 90, 255};
        if (box(0.08, 0.22, 0.46, 0.34)) return Rgba{200, 160, 70, 255};
        return none;
    case FileBrowserIcon::FILE:
        if (!box(0.2, 0.08, 0.8, 0.92)) return none;
        if (box(0.26, 0.14, 0.74, 0.86)) return Rgba{240, 240, 240, 255};
        return Rgba{120, 120, 120, 255};
    case FileBrowserIcon::HOME:
        if (box(0.22, 0.5, 0.78, 0.9)) return box(0.42, 0.66, 0.58, 0.9) ? Rgba{110, 70, 40, 255} : Rgba{225, 225, 215, 255};
        // The roof is a triangle: its half width grows from 0 at v = 0.12 to nearly 0.42 at v =
        // 0.5, where the walls begin.
        if (v >= 0.12 && v < 0.5 && std::fabs(u - 0.5) <= (v - 0.12) * 1.1) return Rgba{190, 60, 50, 255};
        return none;
    case FileBrowserIcon::VOLUME:
        if (!box(0.06, 0.32, 0.94, 0.72)) return none;
        if (box(0.7, 0.46, 0.82, 0.58)) return Rgba{90, 200, 90, 255};
        return box(0.1, 0.36, 0.9, 0.68) ? Rgba{170, 170, 180, 255} : Rgba{90, 90, 100, 255};
    case FileBrowserIcon::FAVORITES:
        return inside_star(u, v, 0.5, 0.52, 0.46) ? Rgba{245, 200, 60, 255} : none;
    case FileBrowserIcon::ADD_FAVORITE:
        // The plus sign, two crossing bars, is tested before the star so that it covers it.
        if ((box(0.62, 0.74, 0.98, 0.84) || box(0.75, 0.61, 0.85, 0.97))) return Rgba{80, 190, 80, 255};
        return inside_star(u, v, 0.42, 0.44, 0.4) ? Rgba{245, 200, 60, 255} : none;
    }
    return none;
}

class Pictures {
public:
    Pictures()
    {
        for (int k = 0; k < s_kinds; ++k) {
            const unsigned char* blocks[ImageIcon::IMAGE_ICON_SIZE_COUNT] = {};
            for (int c = 0; c <= int(ImageIcon::IMAGE_ICON_SIZE_128); ++c) {
                const int n = ImageIcon::get_image_icon_int_size(ImageIcon::ImageIconSize(c));
                std::vector<unsigned char>& px = m_pixels[k][c];
                px.assign(size_t(n) * size_t(n) * 4, 0);
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
                        // Samples are taken at pixel centres: at 16 pixels the first one is at
                        // 0.03125 and the last at 0.96875.
                        const Rgba p = paint(FileBrowserIcon(k), (x + 0.5) / n, (y + 0.5) / n);
                        unsigned char* out = &px[(size_t(y) * size_t(n) + size_t(x)) * 4];
                        out[0] = p.r, out[1] = p.g, out[2] = p.b, out[3] = p.a;
                    }
                blocks[c] = px.data();
            }
            m_icons[k] = std::make_unique<GuiIcon>(blocks);
        }
    }
    // The kind is used as an index without a range check, so it must be one of the enumerators.
    const GuiIcon& get(const FileBrowserIcon& kind) const { return *m_icons[int(kind)]; }

private:
    // Declared before the icons and therefore destroyed after them: the icons are built from
    // pointers into these blocks, which must not be resized afterwards.
    std::vector<unsigned char> m_pixels[s_kinds][ImageIcon::IMAGE_ICON_SIZE_COUNT];
    std::unique_ptr<GuiIcon> m_icons[s_kinds];
};

}  // namespace

const GuiIcon& file_browser_icon(const FileBrowserIcon& kind)
{
    // Built at the first call and kept until the program exits, so the returned references stay
    // valid in between.
    static const Pictures pictures;
    return pictures.get(kind);
}

const GuiImage* file_browser_image(const FileBrowserIcon& kind)
{
    return file_browser_icon(kind).get_image(ImageIcon::IMAGE_ICON_SIZE_16);
}
