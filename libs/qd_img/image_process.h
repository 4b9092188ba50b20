#pragma once
// ImageProcess: runs a callback over a region of an image map on the
// application's worker threads, one tile-sized part at a time. Each part's
// pixels reach the callback as float buffers (rows of the part's width);
// when the callback returns true they are written back and counted as
// computed. Neither operation creates tiles or channels.

#include <cstdint>

#include "qd_math/ruzuz_vec.h"

class AppBase;
class AppProgressBar;
class ImageCanvas;
class ImageMap;

class ImageProcess {
public:
    struct TileBuffers {
        float* red = nullptr;
        float* green = nullptr;
        float* blue = nullptr;
        float* alpha = nullptr;
        float* luminance = nullptr;
        int32_t width = 0;
        int32_t height = 0;
    };
    struct InPlaceProcessParameters {
        RUzuzVec4<int> region;
        bool (*callback)(TileBuffers* buffers, void* user) = nullptr;
        uint64_t user[4] = {};
    };

    struct CanvasTileBuffers {
        const ImageCanvas* source = nullptr;
        float** channel_buffers = nullptr;
        uint32_t channel_count = 0;
        float* red = nullptr;
        float* green = nullptr;
        float* blue = nullptr;
        float* alpha = nullptr;
        float* luminance = nullptr;
        int32_t x = 0, y = 0, width = 0, height = 0;
        uint32_t tile_size_x = 0, tile_size_y = 0;
        RUzuzVec4<int> window;
    };
    struct ProcessParameters {
        bool visible_mode = true;
        RUzuzVec4<int> region;
        RUzuzVec4<int> window;
        bool (*callback)(CanvasTileBuffers* buffers, void* user) = nullptr;
        // In channel mode each group's copy carries its first channel and
        // channel count, as floats, in the last two values.
        float user[4] = {};
    };

    // True when every part was processed; false when the application asked
    // to stop (only when interruptible).
    static bool apply(ImageMap& map, InPlaceProcessParameters parameters, bool interruptible, AppBase* application);
    static bool apply_canvas(ImageMap& destination, const ImageCanvas& source, ProcessParameters& parameters,
                             bool interruptible, AppBase* application, AppProgressBar* progress);
};
