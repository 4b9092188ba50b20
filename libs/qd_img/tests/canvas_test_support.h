#pragma once
// Canvases with known pixels for the pyramid, canvas and resize tests, and
// plain reads of a level's pixels.

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_map_pyramid.h"

namespace qd_img_test {


// An RGBA float canvas of w x h whose channel c at (x, y) is f(x, y, c).
inline std::unique_ptr<ImageCanvas> make_canvas(const int& w, const int& h,
                                                const std::function<float(int, int, int)>& f, const int& tile = 64)
{
    auto canvas = std::make_unique<ImageCanvas>(unsigned(w), unsigned(h), unsigned(ImagePixel::DEPTH_RGBA),
                                                unsigned(tile));
    ImageMap* map = canvas->get_map();
    ImageMapChannel* channels[4] = {map->get_red_channel(), map->get_green_channel(), map->get_blue_channel(),
                                    map->get_alpha_channel()};
    std::vector<float> values(size_t(w) * size_t(h));
    for (int c = 0; c < 4; ++c) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) values[size_t(y) * size_t(w) + size_t(x)] = f(x, y, c);
        channels[c]->fill_tiles(values.data(), RUzuzVec4<int>(0, 0, w, h), true);
    }
    return canvas;
}

// A smooth image: neighbouring pixels differ by a few thousandths.
inline float smooth(int x, int y, int c)
{
    return float(0.5 + 0.25 * std::sin(x / 37.0 + c) * std::cos(y / 23.0 - c));
}

// Channel c of a map over a window, row by row.
inline std::vector<double> read_plane(const ImageMap& map, const int& c, const RUzuzVec4<int>& window)
{
    const ImageMapChannel* channels[4] = {map.get_red_channel(), map.get_green_channel(), map.get_blue_channel(),
                                          map.get_alpha_channel()};
    std::vector<float> values(size_t(window.z) * size_t(window.w), 0.0f);
    if (window.z > 0 && window.w > 0)
        channels[c]->create_float_buffer(nullptr, window.x, window.y, unsigned(window.z), unsigned(window.w),
                                         values.data());
    return std::vector<double>(values.begin(), values.end());
}

// One pixel of a channel, 0 where it holds no data.
inline float pixel(const ImageMapChannel* channel, const int& x, const int& y)
{
    float value = 0.0f;
    channel->create_float_buffer(nullptr, x, y, 1, 1, &value);
    return value;
}

} // namespace qd_img_test
