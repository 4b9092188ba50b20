// The built-in test grid: 512 x 512 RGBA, drawn here rather than stored.

#include <cstdint>
#include <vector>

#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"

namespace {

// Digits 0-9 on a 3 x 5 grid, one row of three bits per entry, top row first.
constexpr uint8_t s_digits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

struct Rgb {
    uint8_t r, g, b;
};

// The two tones of each quadrant: red, blue, green, grey-and-white.
constexpr Rgb s_tones[4][2] = {
    {{200, 40, 40}, {240, 130, 130}},
    {{40, 60, 200}, {130, 150, 240}},
    {{40, 160, 60}, {130, 220, 140}},
    {{128, 128, 128}, {255, 255, 255}},
};

// True where the number of the square (1 to 16) is drawn, at pixel (x, y)
// inside a 64-pixel square: digits of 4-pixel cells, centred.
bool on_number(const int& number, const int& x, const int& y)
{
    const int digits = number >= 10 ? 2 : 1;
    const int cell = 4, glyph_w = 3 * cell, glyph_h = 5 * cell, gap = cell;
    const int total_w = digits * glyph_w + (digits - 1) * gap;
    const int left = (64 - total_w) / 2, top = (64 - glyph_h) / 2;
    if (y < top || y >= top + glyph_h || x < left || x >= left + total_w) return false;
    for (int d = 0; d < digits; ++d) {
        const int gx = x - left - d * (glyph_w + gap);
        if (gx < 0 || gx >= glyph_w) continue;
        const int digit = digits == 2 ? (d == 0 ? number / 10 : number % 10) : number;
        const int column = gx / cell, row = (y - top) / cell;
        return (s_digits[digit][row] >> (2 - column)) & 1;
    }
    return false;
}

} // namespace

ImageMap* ImageMap::get_default_imagemap(RUzuzVec4<int>& window, ImagePixel::RepeatMode u, ImagePixel::RepeatMode v)
{
    constexpr int size = 512, plane = size * size;
    std::unique_ptr<ImageMap> map = std::make_unique<ImageMap>(64);
    map->set_repeat_mode(u, v);
    map->init(ImagePixel::DEPTH_RGBA, ImagePixel::BIT_DEPTH_8, ImagePixel::BIT_TYPE_INT, 64);
    std::vector<uint8_t> planes(size_t(plane) * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int quadrant = (y >= 256 ? 2 : 0) + (x >= 256 ? 1 : 0);
            const int qx = x % 256, qy = y % 256;
            const int sx = qx / 64, sy = qy / 64, lx = qx % 64, ly = qy % 64;
            Rgb c = s_tones[quadrant][(sx + sy) % 2];
            // Thin lines between the squares, and the squares' numbers.
            if (lx == 0 || ly == 0 || on_number(sy * 4 + sx + 1, lx, ly)) c = {20, 20, 20};
            const size_t at = size_t(y) * size + size_t(x);
            planes[at] = c.r;
            planes[plane + at] = c.g;
            planes[2 * size_t(plane) + at] = c.b;
            planes[3 * size_t(plane) + at] = 255;
        }
    const RUzuzVec4<int> region(0, 0, size, size);
    const char* names[4] = {"r", "g", "b", "a"};
    for (int i = 0; i < 4; ++i) {
        map->add_channel(names[i], ImagePixel::BIT_DEPTH_8, ImagePixel::BIT_TYPE_INT);
        map->set_data(planes.data() + size_t(plane) * i, plane, region, names[i]);
    }
    window = region;
    return map.release();
}
