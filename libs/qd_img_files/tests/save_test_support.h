/*
 * Supplies both ends of a writer test: a canvas with predictable contents, and several independent
 * ways to inspect the saved file. make_canvas() computes the pixels through stored_value(), and
 * the test then looks at the result with read_back(), exrheader() or read_exr_channel(). SetUp()
 * also registers three layers whose bit depth and type differ, so that storage choices can be
 * tested. The canvas and reading helpers are static or free functions and use no fixture state.
 */
#pragma once
// Test support for the writers: an application with AOV layers of known
// storage, canvases whose channels hold computed values, the attributes of
// a file as `exrheader` prints them, and EXR channels read back as floats
// or unsigned integers.

#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <OpenColorIO/OpenColorIO.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenImageIO/imageio.h>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_auto_detection.h"
#include "qd_color/color_io_manager.h"
#include "qd_color/testing/color_test_app.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_pixel.h"
#include "qd_of/of_channel_manager.h"

// Entries of a folder, without "." and "..".
inline std::set<std::string> folder_entries(const std::string& folder)
{
    std::set<std::string> out;
    // A folder that cannot be opened gives an empty set, the same as an empty folder.
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.insert(e->d_name);
        closedir(d);
    }
    return out;
}

// A file read back whole by OpenImageIO as interleaved floats.
struct ReadBack {
    OIIO::ImageSpec spec;
    std::vector<float> pixels;
};

inline ReadBack read_back(const std::string& path)
{
    ReadBack r;
    auto input = OIIO::ImageInput::open(path);
    // On failure the pixels stay empty, so a test should check them before indexing.
    if (!input) return r;
    r.spec = input->spec();
    r.pixels.resize(size_t(r.spec.width) * size_t(r.spec.height) * size_t(r.spec.nchannels));
    // Reads subimage 0 at mip level 0. Integer formats are normalised on the way to float, so 255
    // in an 8-bit file comes back as 1.0.
    input->read_image(0, 0, 0, r.spec.nchannels, OIIO::TypeDesc::FLOAT, r.pixels.data());
    return r;
}

class SaveTest : public CoreTempFolderTest {
protected:
    void SetUp() override
    {
        CoreTempFolderTest::SetUp();
        // Must come before ColorIO::init(), or an OpenColorIO configuration named in the
        // environment could replace the test's own.
        unsetenv("OCIO");
        m_app = std::make_unique<ColorTestApp>(temp_folder_string());
        ColorIO::init(m_app.get());
        // diffuse: half storage; id: 32-bit integers; normal: floats.
        add_layer("diffuse", 2, ImagePixel::BIT_TYPE_FLOAT);
        add_layer("id", 4, ImagePixel::BIT_TYPE_INT);
        add_layer("normal", 4, ImagePixel::BIT_TYPE_FLOAT);
    }
    void TearDown() override
    {
        // Same order as the set-up in reverse: the colour singletons hold on to the application,
        // so they go before m_app, and the library's process-wide caches are emptied last.
        ColorIOAutoDetection::destroy();
        ColorIO::destroy();
        ColorIOManagerTestAccess::reset_statics();
        ColorIO::s_default_scene_linear = CoreString();
        ColorIO::s_default_color_picking = CoreString();
        m_app.reset();
        OCIO_NAMESPACE::ClearAllCaches();
        CoreTempFolderTest::TearDown();
    }
    // depth is in bytes: 2 for half, 4 for 32-bit values. A failed ASSERT leaves only this helper,
    // so SetUp() goes on to the next layer.
    void add_layer(const char* name, const short& depth, const short& type)
    {
        CoreArray<CoreString> suffixes{CoreString("r")};
        OfChannelManager& manager = m_app->get_channel_manager();
        const short index = manager.add_layer(CoreString(name), suffixes, OfChannelManager::BLENDING_MODE_USE_OPACITY,
                                               OfChannelManager::FILTERING_MODE_USE_AA_FILTER,
                                               OfChannelManager::VISUAL_HINT_MODE_RAW, CoreString(), '.', depth, type,
                                               true);
        // Reads the storage back by the new layer's index, so a layer registered differently is
        // reported here and not later as a puzzling file mismatch.
        ASSERT_EQ(manager.get_bit_depth(index), depth) << name;
        ASSERT_EQ(manager.get_bit_type(index), type) << name;
    }

    // Value of channel c at pixel (x, y).
    static float value_of(const int& c, const int& x, const int& y)
    {
        // The last term gives each channel its own slope in x. Without it, channel 1 at x = 1 and
        // channel 0 at x = 3 would both be 0.3125 in row 0; with it the first is 0.3135, so
        // swapped channels are easier to notice.
        return 0.125f * float(c + 1) + 0.0625f * float(x) + 0.25f * float(y) + 0.001f * float(c * x);
    }
    // A canvas with r, g, b, a (floats) and the extra channels, every one
    // holding value_of over the window (integer channels hold 1000003 * value).
    static std::unique_ptr<ImageCanvas> make_canvas(const RUzuzVec4<int>& window, const unsigned& tile,
                                                   const std::vector<std::pair<std::string, ImagePixel::BitType>>& extra,
                                                   const ImagePixel::BitDepth& extra_depth = ImagePixel::BIT_DEPTH_32)
    {
        // window is x, y, width, height. Width and height are converted to unsigned, so they must
        // not be negative.
        auto canvas = std::make_unique<ImageCanvas>(window[0], window[1], unsigned(window[2]), unsigned(window[3]), 4u,
                                                    tile);
        ImageMap* map = canvas->get_image();
        for (const auto& [name, type] : extra) map->add_channel(CoreString(name.c_str()), extra_depth, type);
        const auto& channels = map->get_channels();
        // c is the position in the map's list, taken after the extra channels were added. Expected
        // values must use that same position.
        for (unsigned int c = 0; c < channels.get_count(); ++c) {
            std::vector<float> data(size_t(window[2]) * size_t(window[3]));
            for (int y = 0; y < window[3]; ++y)
                for (int x = 0; x < window[2]; ++x)
                    data[size_t(y) * size_t(window[2]) + size_t(x)] = stored_value(*channels[c], int(c), window[0] + x,
                                                                                   window[1] + y);
            channels[c]->fill_tiles(data.data(), window, false);
        }
        return canvas;
    }
    static float stored_value(const ImageMapChannel& channel, const int& c, const int& x, const int& y)
    {
        const bool integer = channel.get_bit_type() == ImagePixel::BIT_TYPE_INT;
        // Integer channels are also filled through floats, so their value is scaled down first:
        // 0.125 becomes 125000.375 and then about 0.0000291. Float channels take value_of()
        // unchanged.
        return integer ? value_of(c, x, y) * 1000003.0f * 2.3283775e-10f : value_of(c, x, y);
    }

    // Top-level attributes of `exrheader`'s listing: name -> (type, value text).
    static std::map<std::string, std::pair<std::string, std::string>> exrheader(const std::string& path)
    {
        std::map<std::string, std::pair<std::string, std::string>> out;
        // Needs the exrheader tool on the PATH. Error output joins the text, but a message without
        // " (type " adds no entry, so a missing tool gives an empty map.
        const std::string command = "exrheader '" + path + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return out;
        std::string text;
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) text.append(chunk, n);
        pclose(pipe);
        std::string last;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            // The last line may lack a newline; it then ends at the end of the text, and start
            // moves past it to finish the loop.
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
                // Indented lines continue the value of the latest attribute, each with its
                // newline. Those before the first attribute are dropped.
                if (!last.empty()) out[last].second += line + "\n";
                continue;
            }
            const size_t open = line.find(" (type ");
            const size_t close = line.find("):", open == std::string::npos ? 0 : open);
            if (open == std::string::npos || close == std::string::npos) continue;
            last = line.substr(0, open);
            // " (type " is 7 characters and "): " is 3, so "pixelAspectRatio (type float): 1"
            // gives the type "float" and the value "1". A value that starts on the next line
            // begins empty. A repeated name replaces the earlier entry, so with several parts the
            // last one wins.
            out[last] = {line.substr(open + 7, close - open - 7), line.size() > close + 3 ? line.substr(close + 3) : ""};
        }
        return out;
    }

    // One channel of an EXR file over its data window, row by row.
    template <class T>
    static std::vector<T> read_exr_channel(const std::string& path, const std::string& name, const Imf::PixelType& type)
    {
        // Throws when the file cannot be opened or is not an EXR, which fails the test.
        Imf::InputFile file(path.c_str());
        const Imath::Box2i dw = file.header().dataWindow();
        // The data window includes both corners, hence the + 1: columns 0 to 7 are 8 wide.
        const int64_t w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
        std::vector<T> out(size_t(w * h));
        Imf::FrameBuffer frame;
        // T must have the size of type, as the strides come from sizeof(T). Make() shifts the base
        // so that the window's corner lands in out[0], even when the window does not start at 0. A
        // name absent from the file raises no error: its slice is filled with zeros.
        frame.insert(name, Imf::Slice::Make(type, out.data(), dw.min, w, h, sizeof(T), sizeof(T) * size_t(w)));
        file.setFrameBuffer(frame);
        file.readPixels(dw.min.y, dw.max.y);
        return out;
    }

    std::unique_ptr<ColorTestApp> m_app;
};
