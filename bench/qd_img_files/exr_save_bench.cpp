// EXR saving, ours against OpenEXR and OpenImageIO in the same run:
// ImageIO::save of a 2048 x 1080 canvas (RGBA half and 8 AOV layers, 24
// channels: half, float and one 32-bit integer layer) in ZIP, PIZ and DWAA,
// scanline and tiled (64), against OpenEXR fed the same pixels from flat
// buffers with the same header and thread count, and against OpenImageIO's
// ImageOutput on those buffers.

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfThreading.h>
#include <OpenEXR/ImfTiledOutputFile.h>
#include <OpenImageIO/imageio.h>
#include <benchmark/benchmark.h>

#include "bench_report/bench_report.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img_files/image_io.h"
#include "qd_img_files/image_io_save.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// 2048 is 32 whole tiles of 64, but 1080 is not a multiple of 64: the tiled files have 17 tile
// rows, the last only 56 pixels high. THREADS goes to all three writers and has to stay one shared
// number for the ratios to mean anything.
constexpr int W = 2048, H = 1080, TILE = 64, THREADS = 4;

// type 1 makes the canvas channel an integer one and any other value a float one. depth goes only
// to the channel manager: the canvas channel is 32 bits wide whatever depth says.
struct Layer {
    const char* name;
    int channels;
    short depth;
    short type;
};
// Six layers of three channels and two of one add 20 channels to the 4 the canvas is constructed
// with.
const Layer s_layers[] = {{"diffuse", 3, 2, 2}, {"specular", 3, 2, 2}, {"emission", 3, 2, 2}, {"normal", 3, 4, 2},
                          {"position", 3, 4, 2}, {"motion", 3, 4, 2},  {"depth", 1, 4, 2},    {"id", 1, 4, 1}};
// Indexed by channel number, so a layer can have at most three channels here; a layer of one
// channel is named with "z" instead.
const char* const s_suffixes[] = {"r", "g", "b"};

// One application serves all cases and is never deleted. Its output file type is shared state that
// the previous case may have left at the other setting, so code that depends on it sets it first.
OfTestApp& application()
{
    static OfTestApp* s_app = [] {
        OfTestApp* app = new OfTestApp();
        for (const Layer& l : s_layers) {
            CoreArray<CoreString> suffixes{CoreString("r")};
            app->get_channel_manager().add_layer(CoreString(l.name), suffixes,
                                                 OfChannelManager::BLENDING_MODE_USE_OPACITY,
                                                 OfChannelManager::FILTERING_MODE_USE_AA_FILTER,
                                                 OfChannelManager::VISUAL_HINT_MODE_RAW, CoreString(), '.', l.depth,
                                                 l.type, true);
        }
        return app;
    }();
    return *s_app;
}

// The canvas, and the same pixels as one flat buffer per channel in the file's type.
struct Scene {
    Scene()
    {
        canvas = std::make_unique<ImageCanvas>(0, 0, unsigned(W), unsigned(H), 4u, unsigned(TILE));
        ImageMap* map = canvas->get_image();
        for (const Layer& l : s_layers)
            for (int c = 0; c < l.channels; ++c) {
                // Gives names such as "diffuse.r" and "depth.z". flatten() has to translate some
                // of them into the spelling the file header uses.
                std::string name = std::string(l.name) + "." + (l.channels == 1 ? "z" : s_suffixes[c]);
                map->add_channel(CoreString(name.c_str()), ImagePixel::BIT_DEPTH_32,
                                 l.type == 1 ? ImagePixel::BIT_TYPE_INT : ImagePixel::BIT_TYPE_FLOAT);
            }
        std::vector<float> values(size_t(W) * H);
        const auto& channels = map->get_channels();
        for (unsigned int c = 0; c < channels.get_count(); ++c) {
            // A fixed pattern in [0, 1), the same on each run. In channel 0, pixel 1 gets 7919 %
            // 1021 = 772, so about 0.756; the term in c shifts the pattern, so pixel 0 of channel
            // 1 starts at 587 / 1021. The product passes 32 bits within one channel, which is why
            // i is a size_t.
            for (size_t i = 0; i < values.size(); ++i) values[i] = float((i * 7919 + c * 104729) % 1021) / 1021.0f;
            channels[c]->fill_tiles(values.data(), RUzuzVec4<int>(0, 0, W, H), false);
        }
    }
    // Buffers matching a header: the channels read back from the canvas.
    void flatten(const Imf::Header& header)
    {
        // The first caller's header fixes the types and later calls reuse the buffers. This relies
        // on the channel types not changing with compression or tiling, the only things in which
        // the headers of this bench differ.
        if (!flat.empty()) return;
        const ImageMap* map = canvas->get_image();
        for (ImageMapChannel* channel : map->get_channels()) {
            Flat f;
            const std::string n(channel->get_name().get_data());
            // One-letter names become upper case ("r" gives "R") and "depth.z" becomes "depth.Z";
            // the rest stay as they are. The result must be a name in the header, because
            // findChannel returns null for one it doesn't have and the next line reads through the
            // pointer.
            f.name = n.size() == 1 ? std::string(1, char(n[0] - 'a' + 'A')) : n == "depth.z" ? "depth.Z" : n;
            f.type = header.channels().findChannel(f.name)->type;
            std::vector<float> values(size_t(W) * H);
            channel->create_float_buffer(nullptr, 0, 0, unsigned(W), unsigned(H), values.data());
            // The floats are kept for half and integer channels too, since oiio() interleaves its
            // input from them.
            f.floats = values;
            if (f.type == Imf::HALF) {
                f.halves.resize(values.size());
                // Converting here, before any timed loop, leaves openexr() with nothing to do but
                // hand over pointers.
                for (size_t i = 0; i < values.size(); ++i) f.halves[i] = Imath::half(values[i]);
            } else if (f.type == Imf::UINT) {
                f.uints.resize(values.size());
                // The scale spreads values below 1 over whole numbers, as the cast drops the
                // fraction: 0.5 is stored as 500, where without the scale it would be 0.
                for (size_t i = 0; i < values.size(); ++i) f.uints[i] = uint32_t(values[i] * 1000.0f);
            }
            flat.push_back(std::move(f));
        }
    }
    struct Flat {
        std::string name;
        Imf::PixelType type;
        std::vector<float> floats;
        std::vector<Imath::half> halves;
        std::vector<uint32_t> uints;
        // Picks the vector whose element type matches the file's type. The stride in openexr() is
        // derived from the same field, so a further pixel type has to be added in both places.
        const char* base() const
        {
            return type == Imf::HALF   ? reinterpret_cast<const char*>(halves.data())
                   : type == Imf::UINT ? reinterpret_cast<const char*>(uints.data())
                                       : reinterpret_cast<const char*>(floats.data());
        }
    };
    std::unique_ptr<ImageCanvas> canvas;
    std::vector<Flat> flat;
    CoreTempFolder folder;
};

Scene& scene()
{
    static Scene* s = new Scene();
    return *s;
}

// compression is cast straight to the enum, and oiio() uses the same integer as an index into its
// table of names, so the enum and that table have to agree.
ImageSaveOptions options_for(const int& compression)
{
    ImageSaveOptions o;
    o.format = ImageIOFileFormat::SAVE_EXR_16;
    o.compression = ImageIOFileFormat::OpenExrCompressionMethod(compression);
    o.color_space = CoreString();
    return o;
}

std::unique_ptr<Imf::Header> header_for(const int& compression, const bool& tiled)
{
    // The tiled setting reaches the header through the application, not through a parameter, so it
    // must be set before the header is built.
    application().set_image_output_file_type(tiled ? 1 : 0);
    const ImageMap* map = scene().canvas->get_image();
    return std::unique_ptr<Imf::Header>(ImageIOSave::build_openexr_header(
        &application(), options_for(compression), map->get_channels(), TILE, RUzuzVec4<int>(0, 0, W, H),
        RUzuzVec4<int>(0, 0, W, H), true));
}

void ours(benchmark::State& state, const int compression, const bool tiled)
{
    Imf::setGlobalThreadCount(THREADS);
    application().set_image_output_file_type(tiled ? 1 : 0);
    // The name tells scanline from tiled but not one compression from another, so iterations and
    // methods write over the same file.
    const CoreString path(scene().folder.get_file(std::string("ours") + (tiled ? "_t" : "_s") + ".exr").c_str());
    for (auto _ : state) {
        ImageSaveOptions o = options_for(compression);
        if (ImageIO::save(path, o, *scene().canvas, &application(), nullptr, nullptr) != ImageIO::SAVING_SUCCESS)
            state.SkipWithError("save failed");
    }
}

void openexr(benchmark::State& state, const int compression, const bool tiled)
{
    Imf::setGlobalThreadCount(THREADS);
    // The header and the buffers are prepared before the loop. An iteration therefore covers the
    // frame buffer, opening the file, compression and writing.
    const std::unique_ptr<Imf::Header> header = header_for(compression, tiled);
    scene().flatten(*header);
    const std::string path = scene().folder.get_file(std::string("openexr") + (tiled ? "_t" : "_s") + ".exr");
    for (auto _ : state) {
        Imf::FrameBuffer frame;
        for (const Scene::Flat& f : scene().flat) {
            // Bytes per sample, from which the row stride follows: 4096 bytes for a half channel
            // and 8192 for a float or integer one.
            const size_t s = f.type == Imf::HALF ? 2 : 4;
            // Slice takes a plain char pointer because it also serves reading; writing a file only
            // reads from it.
            frame.insert(f.name, Imf::Slice(f.type, const_cast<char*>(f.base()), s, s * W));
        }
        if (tiled) {
            // The file object lives in this block so that its destructor, which completes the
            // file, runs within the timed iteration.
            Imf::TiledOutputFile file(path.c_str(), *header, THREADS);
            file.setFrameBuffer(frame);
            // Tile ranges are inclusive, hence the - 1: columns 0 to 31 and rows 0 to 16 of level
            // 0.
            file.writeTiles(0, file.numXTiles(0) - 1, 0, file.numYTiles(0) - 1, 0);
        } else {
            Imf::OutputFile file(path.c_str(), *header, THREADS);
            file.setFrameBuffer(frame);
            file.writePixels(H);
        }
    }
}

void oiio(benchmark::State& state, const int compression, const bool tiled)
{
    OIIO::attribute("exr_threads", THREADS);
    const std::unique_ptr<Imf::Header> header = header_for(compression, tiled);
    scene().flatten(*header);
    // Indexed by the compression number of the case: 4 is "zip", 5 is "piz" and 9 is "dwaa".
    const char* names[] = {"none", "none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"};
    const int n = int(scene().flat.size());
    OIIO::ImageSpec layout(W, H, n, OIIO::TypeDesc::HALF);
    // The constructor has already filled in default channel names; without clearing them the
    // push_back calls below would append after those.
    layout.channelnames.clear();
    layout.channelformats.clear();
    std::vector<float> interleaved(size_t(W) * H * size_t(n));
    for (int c = 0; c < n; ++c) {
        const Scene::Flat& f = scene().flat[size_t(c)];
        layout.channelnames.push_back(f.name);
        layout.channelformats.push_back(f.type == Imf::HALF   ? OIIO::TypeDesc::HALF
                                        : f.type == Imf::UINT ? OIIO::TypeDesc::UINT32
                                                              : OIIO::TypeDesc::FLOAT);
        // With 24 channels, channel 2 of pixel 1 lands at index 26. The interleaving is done
        // before timing, but the conversion from float to each channel's type happens inside
        // write_image and is timed.
        for (size_t i = 0; i < size_t(W) * H; ++i) interleaved[i * size_t(n) + size_t(c)] = f.floats[i];
    }
    layout.attribute("compression", names[compression]);
    // A tile width left at 0 means scanlines to OpenImageIO.
    if (tiled) layout.tile_width = layout.tile_height = TILE;
    const std::string path = scene().folder.get_file(std::string("oiio") + (tiled ? "_t" : "_s") + ".exr");
    for (auto _ : state) {
        auto out = OIIO::ImageOutput::create(path);
        if (!out || !out->open(path, layout) || !out->write_image(OIIO::TypeDesc::FLOAT, interleaved.data()) ||
            !out->close())
            state.SkipWithError("OpenImageIO write failed");
    }
}

// Wall time is used because compression runs on worker threads, whose work the main thread's CPU
// time would not show. The label becomes the part of the benchmark name after the slash.
#define QD_EXR_CASE(label, method, tiled)                                                                      \
    BENCHMARK_CAPTURE(ours, label, method, tiled)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);    \
    BENCHMARK_CAPTURE(openexr, label, method, tiled)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0); \
    BENCHMARK_CAPTURE(oiio, label, method, tiled)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

QD_EXR_CASE(zip_scanline, 4, false)
QD_EXR_CASE(piz_scanline, 5, false)
QD_EXR_CASE(dwaa_scanline, 9, false)
QD_EXR_CASE(zip_tiled, 4, true)
QD_EXR_CASE(piz_tiled, 5, true)
QD_EXR_CASE(dwaa_tiled, 9, true)

}  // namespace

int main(int argc, char** argv)
{
    core_log_quiet(CoreLogHandler::LEVEL_WARNING);
    // Builds and fills the canvas now, so that this does not fall into the first case.
    scene();
    bench_report::RatioReporter reporter("exr_save");
    // These labels have to match those given to QD_EXR_CASE, since pairs are found by name. Each
    // one yields two ratios, the second with the suffix "_oiio".
    for (const char* c : {"zip_scanline", "piz_scanline", "dwaa_scanline", "zip_tiled", "piz_tiled", "dwaa_tiled"}) {
        reporter.add_pair(c, std::string("ours/") + c, std::string("openexr/") + c);
        reporter.add_pair(std::string(c) + "_oiio", std::string("ours/") + c, std::string("oiio/") + c);
    }
    return reporter.run(argc, argv);
}
