#pragma once
// A plug-in's class icon: one square RGBA raster per icon size (16, 24, 32,
// 48, 64 and 128 pixels), drawn once from the plug-in's colour and mark,
// and the GuiIcon made from them on first use (thread-safe, kept until the
// process ends).

#include <array>
#include <vector>

#include "qd_gui/core/gui_icon.h"

// Which mark a plug-in's icon carries over its colour.
enum class GuiPluginIconMark : int { LINES, GRID, DOT, FRAME };

class GuiPluginIconRasters {
public:
    static constexpr int s_sizes[6] = {16, 24, 32, 48, 64, 128};

    GuiPluginIconRasters(const unsigned char& r, const unsigned char& g, const unsigned char& b,
                         const GuiPluginIconMark& mark)
    {
        for (int i = 0; i < 6; ++i) {
            const int side = s_sizes[i];
            std::vector<unsigned char>& raster = m_rasters[i];
            raster.assign(size_t(side) * side * 4, 0);
            const int step = side / 4 > 0 ? side / 4 : 1;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    unsigned char* p = &raster[(size_t(y) * side + x) * 4];
                    const bool inside = x > 0 && y > 0 && x < side - 1 && y < side - 1;
                    if (!inside) continue;
                    bool marked = false;
                    switch (mark) {
                        case GuiPluginIconMark::LINES:
                            marked = y % step == step / 2 && x > step / 2 && x < side - step / 2;
                            break;
                        case GuiPluginIconMark::GRID:
                            marked = x % step == 0 || y % step == 0;
                            break;
                        case GuiPluginIconMark::DOT: {
                            const int dx = 2 * x - side, dy = 2 * y - side;
                            marked = dx * dx + dy * dy < side * side / 4;
                            break;
                        }
                        case GuiPluginIconMark::FRAME:
                            marked = x < step / 2 + 1 || y < step / 2 + 1 || x >= side - step / 2 - 1 ||
                                     y >= side - step / 2 - 1;
                            break;
                    }
                    p[0] = marked ? 235 : r;
                    p[1] = marked ? 235 : g;
                    p[2] = marked ? 235 : b;
                    p[3] = 255;
                }
            }
            m_pointers[i] = raster.data();
        }
        m_pointers[6] = nullptr;
    }
    const unsigned char** get_pointers() { return m_pointers.data(); }

private:
    std::array<std::vector<unsigned char>, 6> m_rasters;
    std::array<const unsigned char*, 7> m_pointers{};
};
