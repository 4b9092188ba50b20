/*
 * Lets a loader test compare a file with its source values without reference images. write_image()
 * stores numbers computed by value_of(), load() reads the file into a canvas held by the fixture,
 * and values() extracts a channel to compare with expected(), which uses the same formula. SetUp()
 * has to run before load(), linear_options() or from_srgb(), since they depend on the application
 * or on ColorIO being initialised.
 */
#pragma once
// Test support for the loaders: a colour-managed application in a fresh
// folder, small image files written with OpenImageIO, and the loaded
// channels read back as floats.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <OpenColorIO/OpenColorIO.h>
#include <OpenImageIO/imageio.h>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_auto_detection.h"
#include "qd_color/color_io_converter.h"
#include "qd_color/color_io_manager.h"
#include "qd_color/testing/color_test_app.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img_files/image_io.h"

class LoadTest : public CoreTempFolderTest {
protected:
    void SetUp() override
    {
        CoreTempFolderTest::SetUp();
        // OpenColorIO takes its configuration from this variable when it is set, so a value in the
        // developer's shell could change the results. It has to go before ColorIO::init().
        unsetenv("OCIO");
        m_app = std::make_unique<ColorTestApp>(temp_folder_string());
        ColorIO::init(m_app.get());
    }
    void TearDown() override
    {
        // The colour singletons go first because ColorIO was given a raw pointer to m_app, which
        // is released only after them.
        ColorIOAutoDetection::destroy();
        ColorIO::destroy();
        ColorIOManagerTestAccess::reset_statics();
        // These strings are static and outlive the fixture, so a name set by one test would
        // otherwise still be there in the next.
        ColorIO::s_default_scene_linear = CoreString();
        ColorIO::s_default_color_picking = CoreString();
        m_app.reset();
        // OpenColorIO keeps its caches for the whole process, while each test has its own folder
        // and configuration.
        OCIO_NAMESPACE::ClearAllCaches();
        CoreTempFolderTest::TearDown();
    }

    struct FileSpec {
        // x and y place the data window. They move the pixels in the image but do not change their
        // values, which count from the window's own corner.
        int width = 8, height = 6, x = 0, y = 0;
        int tile = 0;  // 0: scanlines
        int tile_height = 0;  // 0: as tile
        std::vector<std::string> channels{"R", "G", "B"};
        OIIO::TypeDesc format = OIIO::TypeDesc::FLOAT;
        // Empty means that every channel uses format; otherwise it needs one entry per channel, in
        // the order of channels.
        std::vector<OIIO::TypeDesc> channel_formats;
        std::vector<std::pair<std::string, std::string>> attributes;
    };
    // Value of channel c at pixel (x, y) relative to the data window.
    static float value_of(const int& c, const int& x, const int& y) { return 0.125f * float(c + 1) + 0.0625f * float(x) + 0.25f * float(y); }

    // Writes a file whose pixels are value_of(), stored as floats in memory.
    std::string write_image(const std::string& name, const FileSpec& f, const std::vector<float>* pixels = nullptr)
    {
        const std::string path = temp_path(name);
        const int n = int(f.channels.size());
        OIIO::ImageSpec spec(f.width, f.height, n, f.format);
        spec.x = f.x;
        spec.y = f.y;
        spec.full_x = 0;
        spec.full_y = 0;
        // The display window starts at 0 and reaches the data's far edge. Width 8 at x = 2 gives
        // 10, so the data covers columns 2 to 9. At x = -2 the width stays 8 and the data, columns
        // -2 to 5, begins outside the display window.
        spec.full_width = f.width + std::max(f.x, 0);
        spec.full_height = f.height + std::max(f.y, 0);
        spec.channelnames = f.channels;
        // The channel names were replaced, so the alpha index is worked out again from them: R, G,
        // B, A gives 3, and without a channel named exactly "A" it stays -1.
        spec.alpha_channel = -1;
        for (int c = 0; c < n; ++c)
            if (f.channels[c] == "A") spec.alpha_channel = c;
        if (!f.channel_formats.empty()) spec.channelformats = f.channel_formats;
        if (f.tile > 0) {
            spec.tile_width = f.tile;
            // A tile of 16 with no height gives 16 x 16 tiles.
            spec.tile_height = f.tile_height > 0 ? f.tile_height : f.tile;
            spec.tile_depth = 1;
        }
        for (const auto& a : f.attributes) spec.attribute(a.first, a.second);
        std::vector<float> data;
        if (pixels) {
            // The caller's buffer must hold width * height * n interleaved floats, because
            // write_image reads that many whatever its size.
            data = *pixels;
        } else {
            data.resize(size_t(f.width) * f.height * n);
            // Channels are interleaved. In an 8-wide RGB file, channel 1 of pixel (1, 2) is at (2
            // * 8 + 1) * 3 + 1 = 52 and holds 0.25 + 0.0625 + 0.5 = 0.8125.
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x)
                    for (int c = 0; c < n; ++c) data[(size_t(y) * f.width + x) * n + c] = value_of(c, x, y);
        }
        auto out = OIIO::ImageOutput::create(path);
        EXPECT_TRUE(out) << path;
        // EXPECT_TRUE records the failure but does not leave the function, so this return keeps
        // the null writer from being used.
        if (!out) return path;
        EXPECT_TRUE(out->open(path, spec)) << out->geterror();
        // FLOAT describes the memory only. The library converts to the file's format, so integer
        // or half files may hold rounded values.
        EXPECT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, data.data())) << out->geterror();
        out->close();
        return path;
    }

    ImageCanvas* load(const std::string& path, const ImageLoadOptions& options = linear_options())
    {
        ImageCanvas* canvas = ImageIO::load_image(CoreString(path.c_str()), options, m_app.get(), nullptr,
                                                  ImagePixel::REPEAT_MODE_CLAMP, ImagePixel::REPEAT_MODE_CLAMP);
        // The fixture owns the canvas; the returned pointer is valid only until the next load().
        m_canvas.reset(canvas);
        return canvas;
    }
    // Options that need no colour conversion.
    static ImageLoadOptions linear_options()
    {
        ImageLoadOptions options;
        options.color_space = ColorIO::get_default_color_space_name();
        return options;
    }
    // A grey value converted from sRGB to the default colour space.
    static float from_srgb(const float& value)
    {
        ColorIOConverter converter;
        converter.configure(ColorIO::get_full_color_space_name("sRGB"),
                            ColorIO::get_full_color_space_name(ColorIO::get_default_color_space_name()));
        RUzuzVec4<float> pixel(value, value, value, 1.0f);
        converter.convert_pixel(pixel);
        return pixel.x;
    }
    static std::vector<std::string> channel_names(const ImageMap& map)
    {
        std::vector<std::string> out;
        for (const ImageMapChannel* c : map.get_channels()) out.push_back(c->get_name().get_data());
        return out;
    }
    // The channel's values over a window, as floats.
    static std::vector<float> values(const ImageMap& map, const char* name, const RUzuzVec4<int>& window)
    {
        // value_of() is at least 0.125 inside the data, so a remaining -1 marks a pixel that was
        // not filled. A missing channel also returns the full-size vector, which callers can
        // index.
        std::vector<float> out(size_t(window.z) * window.w, -1.0f);
        const ImageMapChannel* channel = map.get_channel_by_name(CoreString(name));
        EXPECT_NE(channel, nullptr) << name;
        if (channel) channel->create_float_buffer(nullptr, window, out.data());
        return out;
    }
    // The values that value_of() gives channel c over a window of the data.
    static std::vector<float> expected(const int& c, const RUzuzVec4<int>& window, const int& data_x, const int& data_y)
    {
        // The window is in image coordinates and is shifted to the data's corner: with data at (2,
        // 1), window pixel (3, 1) takes value_of(c, 1, 0). The formula does not stop at the data's
        // edge, so the window should lie inside it.
        std::vector<float> out;
        for (int y = 0; y < window.w; ++y)
            for (int x = 0; x < window.z; ++x) out.push_back(value_of(c, window.x + x - data_x, window.y + y - data_y));
        return out;
    }

    std::unique_ptr<ColorTestApp> m_app;
    std::unique_ptr<ImageCanvas> m_canvas;
};
