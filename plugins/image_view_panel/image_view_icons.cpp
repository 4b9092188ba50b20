/*
 * Computes the pixels of the whole icon set at compile time and wraps them in GuiIcon objects on
 * the first request. One call_once builds the set together, so later calls just index it, and the
 * returned references stay valid until the statics are destroyed at exit.
 */
#include "image_view_panel/image_view_icons.h"

#include <array>
#include <utility>
#include <memory>
#include <mutex>

#include "qd_gui/core/gui_icon.h"

namespace {
constexpr int s_side = 16;
constexpr int s_count = int(ImageViewIcon::COUNT);
typedef std::array<unsigned char, s_side * s_side * 4> Block;

// A framed square in a colour of its own per icon.
constexpr Block make_block(int which)
{
    Block block{};
    // The modulus keeps each channel within 60 to 249, so it fits a byte; icon 1 gets 113, 157,
    // 91.
    const unsigned char r = static_cast<unsigned char>(60 + (which * 53) % 190);
    const unsigned char g = static_cast<unsigned char>(60 + (which * 97) % 190);
    const unsigned char b = static_cast<unsigned char>(60 + (which * 31) % 190);
    for (int y = 0; y < s_side; ++y) {
        for (int x = 0; x < s_side; ++x) {
            const bool frame = x == 1 || y == 1 || x == s_side - 2 || y == s_side - 2;
            const bool inside = x > 0 && y > 0 && x < s_side - 1 && y < s_side - 1;
            unsigned char* p = &block[(y * s_side + x) * 4];
            p[0] = frame ? 220 : r;
            p[1] = frame ? 220 : g;
            p[2] = frame ? 220 : b;
            p[3] = inside ? 255 : 0;
        }
    }
    return block;
}

template <size_t... I>
constexpr std::array<Block, sizeof...(I)> make_blocks(std::index_sequence<I...>)
{
    return {make_block(int(I))...};
}

constexpr std::array<Block, s_count> s_blocks = make_blocks(std::make_index_sequence<s_count>());
} // namespace

const GuiIcon& get_image_view_icon(const ImageViewIcon& icon)
{
    static std::array<std::unique_ptr<GuiIcon>, s_count> s_icons;
    // Static because each icon is handed a pointer into this array, which has to outlive the call.
    static std::array<const unsigned char*, s_count * 7> s_pixels{};
    static std::once_flag s_built;
    std::call_once(s_built, [] {
        for (int i = 0; i < s_count; ++i) {
            s_pixels[i * 7] = s_blocks[i].data();
            s_icons[i] = std::make_unique<GuiIcon>(&s_pixels[i * 7]);
        }
    });
    const int i = int(icon);
    // A value out of range, COUNT included, gives icon 0.
    return *s_icons[i >= 0 && i < s_count ? i : 0];
}
