/*
 * Writes the channels of an image map to disk through OpenImageIO. build_image_output describes
 * the image, opens the file and hands the caller an owning raw pointer; save_scanline or
 * save_tiled then writes the pixels and closes the output. Both take their region from the opened
 * spec and pass it to their region variant, which leaves the output open. There, blocks go through
 * one reused Interleaved buffer: read_into gathers the channels as floats, convert applies the
 * colour conversion if one is configured, and OpenImageIO turns the floats into the pixel type of
 * the file.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img_files/image_io_save.h"
#include "qd_img_files/image_io_save_common.h"
#include "qd_of/of_app.h"

namespace {

std::string oiio_name(const CoreString& name)
{
    std::string text(name.get_data(), name.get_length());
    // A lone lower-case letter becomes a capital, so "r" is stored as "R", while a longer name
    // such as "diffuse.r" stays as it is; "depth.z" is the one exception.
    if (text.size() == 1 && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    else if (text == "depth.z") text = "depth.Z";
    return text;
}

// A null app or a file type of 0 means no tiles, whatever tile size the caller passes.
bool tiled_preference(AppBase* app) { return app && app->get_image_output_file_type() != 0; }

void add_metadata(OIIO::ImageSpec& spec, const CoreArray<ImageSaveOptions::MetaData>& metadata)
{
    for (unsigned int i = 0; i < metadata.get_count(); ++i) {
        const ImageSaveOptions::MetaData& item = metadata[i];
        const std::string name(item.name.get_data(), item.name.get_length());
        if (name == "worldToCamera" || name == "worldToNDC") {
            // The attribute reads a full 4x4 matrix from m, so a shorter list is skipped; the loop
            // goes on with the other items. Values after the sixteenth are ignored.
            if (item.values.get_count() < 16) {
                CORE_LOG_WARNING("Image specification: '" << item.name << "' needs 16 values, it has "
                                                          << item.values.get_count() << "; not stored.\n");
                continue;
            }
            float m[16];
            for (unsigned int k = 0; k < 16; ++k) m[k] = static_cast<float>(item.values[k].to_double());
            spec.attribute(name, OIIO::TypeMatrix44, m);
        } else if (name == "comment" && item.values.get_count() > 0) {
            const CoreString text = item.values[0].to_string();
            spec.attribute("comment", std::string(text.get_data(), text.get_length()));
            // The TIFF writer stores a comment only under this name.
            spec.attribute("ImageDescription", std::string(text.get_data(), text.get_length()));
        }
    }
}

// Channels of a block next to each other, as the file takes them.
struct Interleaved {
    // Holds w * h * n floats, pixel after pixel, while channel holds the w * h floats of a single
    // channel. The region functions size both for their largest block; smaller blocks use the
    // front part.
    std::vector<float> pixels;
    std::vector<float> channel;
};

void read_into(Interleaved& buffers, const CoreBasicArray<ImageMapChannel*>& channels, const int& x, const int& y,
               const unsigned& w, const unsigned& h)
{
    const size_t n = channels.get_count();
    const size_t count = size_t(w) * h;
    // A null channel is skipped below, so without this its component would keep values from the
    // previous block.
    std::fill(buffers.pixels.begin(), buffers.pixels.begin() + std::ptrdiff_t(count * n), 0.0f);
    for (size_t c = 0; c < n; ++c) {
        if (!channels[unsigned(c)]) continue;
        // Pixels without a tile keep what the buffer holds.
        std::fill(buffers.channel.begin(), buffers.channel.begin() + std::ptrdiff_t(count), 0.0f);
        channels[unsigned(c)]->create_float_buffer(nullptr, x, y, w, h, buffers.channel.data());
        // Channel c of pixel i lands at i * n + c: with four channels, channel 1 of pixel 2 goes
        // to index 9.
        for (size_t i = 0; i < count; ++i) buffers.pixels[i * n + c] = buffers.channel[i];
    }
}

// Runs the converter on colours with alpha divided out and multiplies it back afterwards: a value
// of 0.25 with alpha 0.5 reaches the converter as 0.5. From four channels on, the fourth is taken
// as alpha; with fewer, the values go to the converter unchanged.
void convert(std::vector<float>& pixels, const size_t& n, const unsigned& w, const unsigned& h,
             const ColorIOConverter& converter)
{
    const size_t count = size_t(w) * h;
    if (n >= 4)
        for (size_t i = 0; i < count; ++i) {
            float* p = &pixels[i * n];
            // Dividing by an alpha at or near zero would give infinite or huge colours, so such
            // pixels go in undivided.
            if (std::fabs(p[3]) > 0.00000001f) {
                p[0] /= p[3];
                p[1] /= p[3];
                p[2] /= p[3];
            }
        }
    converter.convert_buffer(pixels.data(), w, h, unsigned(n));
    if (n >= 4)
        for (size_t i = 0; i < count; ++i) {
            float* p = &pixels[i * n];
            p[0] *= p[3];
            p[1] *= p[3];
            p[2] *= p[3];
        }
}

RUzuzVec4<int> spec_region(const OIIO::ImageSpec& spec) { return RUzuzVec4<int>(spec.x, spec.y, spec.width, spec.height); }

bool close_output(OIIO::ImageOutput* output) { return output->close(); }

}  // namespace

// Returns null if no writer fits the path or the file can't be opened. Otherwise the caller owns
// the output and has to delete it, since the save functions close it but don't free it.
OIIO::ImageOutput* ImageIOSave::build_image_output(OfApp* app, const ImageSaveOptions& options,
                                                   const CoreString& filename,
                                                   const CoreBasicArray<ImageMapChannel*>& channels, int tile_size,
                                                   const RUzuzVec4<int>& display_window, const RUzuzVec4<int>&,
                                                   const CoreString&)
{
    // Formats other than the two integer TIFF ones are stored as 32-bit float.
    OIIO::TypeDesc format = OIIO::TypeDesc::FLOAT;
    if (options.format == ImageIOFileFormat::SAVE_TIFF_8) format = OIIO::TypeDesc::UINT8;
    else if (options.format == ImageIOFileFormat::SAVE_TIFF_16) format = OIIO::TypeDesc::UINT16;
    const int n = static_cast<int>(channels.get_count());
    OIIO::ImageSpec spec(display_window[2], display_window[3], n, format);
    spec.x = display_window[0];
    spec.y = display_window[1];
    spec.full_x = 0;
    spec.full_y = 0;
    spec.full_width = display_window[2];
    spec.full_height = display_window[3];
    spec.channelnames.clear();
    // A null channel still gets an entry, an empty name, so that the list stays as long as the
    // channel count in the spec.
    for (unsigned int c = 0; c < channels.get_count(); ++c)
        spec.channelnames.push_back(channels[c] ? oiio_name(channels[c]->get_name()) : std::string());
    add_metadata(spec, options.metadata);
    spec.attribute("PixelAspectRatio", options.pixel_aspect_ratio);

    const std::string path(filename.get_data(), filename.get_length());
    // Picks a writer from the path without opening the file, so its features can be queried and
    // the tile size set before open.
    std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(path);
    if (!output) {
        // Fetching the message also clears it, so it doesn't linger as a pending error.
        OIIO::geterror();
        return nullptr;
    }
    // A format without tiles would take them into a buffer of its own that
    // the scanline writes never fill.
    if (tile_size > 0 && tiled_preference(app) && output->supports("tiles")) {
        // Without these sizes the spec describes a scanline file, which has to be written with
        // save_scanline.
        spec.tile_width = tile_size;
        spec.tile_height = tile_size;
        spec.tile_depth = 1;
    }
    if (!output->open(path, spec, OIIO::ImageOutput::Create)) {
        CORE_LOG_ERROR("Error while opening '" << filename << "'.\n");
        const std::string error = output->geterror();
        if (!error.empty()) CORE_LOG_ERROR("OpenImageIO error: " << error.c_str() << "\n");
        return nullptr;
    }
    return output.release();
}

bool ImageIOSave::save_scanline(OIIO::ImageOutput* output, const CoreBasicArray<ImageMapChannel*>& channels,
                                const ImageMap* map, const CoreString& color_space, AppBase* app, AppProgressBar* bar)
{
    if (!output) return false;
    const bool written =
        save_scanline_region(output, spec_region(output->spec()), channels, map, color_space, app, bar);
    // Closed even after a failed write. Some formats write their last data on closing, so a failed
    // close makes the save fail too.
    const bool closed = close_output(output);
    if (bar) bar->set_value(1.0f);
    return written && closed;
}

// Writes the rows of the region in strips. Columns come from the spec, because write_scanlines
// takes whole rows; the x and width of the region are not used.
bool ImageIOSave::save_scanline_region(OIIO::ImageOutput* output, const RUzuzVec4<int>& region,
                                       const CoreBasicArray<ImageMapChannel*>& channels, const ImageMap* map,
                                       const CoreString& color_space, AppBase*, AppProgressBar* bar)
{
    if (!output || !map) return false;
    const OIIO::ImageSpec& spec = output->spec();
    // Used as a divisor below, so it must be at least 1.
    const int64_t b = std::max<int64_t>(1, map->get_tile_size());
    const int64_t y0 = region[1], h = region[3];
    // An empty region counts as success, while a region with rows but no channels is a failure.
    if (h <= 0 || spec.width <= 0) return true;
    const unsigned w = unsigned(spec.width);
    const size_t n = channels.get_count();
    if (n == 0) return false;
    ColorIOConverter converter;
    const bool color = image_io_save::configure_converter(converter, color_space);
    Interleaved buffers;
    buffers.pixels.assign(size_t(w) * size_t(b) * n, 0.0f);
    buffers.channel.assign(size_t(w) * size_t(b), 0.0f);
    bool ok = true;
    for (int64_t y = y0; y < y0 + h;) {
        // Strips end on the tile rows of the map, so no strip straddles two of them. With b = 64,
        // a start at row 100 gives 36 and a first strip of 28 rows, up to 128. The second modulo
        // handles negative rows: -10 gives 54, hence 10 rows up to 0.
        const int64_t in_block = ((y % b) + b) % b;
        const unsigned r = unsigned(std::min<int64_t>(b - in_block, y0 + h - y));
        read_into(buffers, channels, spec.x, int(y), w, r);
        if (bar) bar->increment(float(r) / float(h) / float(n));
        if (color) convert(buffers.pixels, n, w, r, converter);
        // The end row is exclusive. A failure is remembered, and the remaining strips are still
        // attempted.
        if (!output->write_scanlines(int(y), int(y + r), 0, OIIO::TypeDesc::FLOAT, buffers.pixels.data())) ok = false;
        y += r;
    }
    if (bar) bar->set_value(1.0f);
    return ok;
}

bool ImageIOSave::save_tiled(OIIO::ImageOutput* output, const CoreBasicArray<ImageMapChannel*>& channels,
                             const ImageMap* map, const CoreString& color_space, AppBase* app, AppProgressBar* bar)
{
    if (!output) return false;
    const bool written = save_tiled_region(output, spec_region(output->spec()), channels, map, color_space, app, bar);
    const bool closed = close_output(output);
    if (bar) bar->set_value(1.0f);
    return written && closed;
}

// Steps by the tile size of the map, starting at the x of the spec and the first row of the
// region. The output must therefore have been opened with that same tile size, and the region must
// start on a tile row of the file.
bool ImageIOSave::save_tiled_region(OIIO::ImageOutput* output, const RUzuzVec4<int>& region,
                                    const CoreBasicArray<ImageMapChannel*>& channels, const ImageMap* map,
                                    const CoreString& color_space, AppBase*, AppProgressBar* bar)
{
    if (!output || !map) return false;
    const OIIO::ImageSpec& spec = output->spec();
    const int64_t t = map->get_tile_size();
    const int64_t y0 = region[1], h = region[3];
    if (h <= 0 || spec.width <= 0) return true;
    const size_t n = channels.get_count();
    // With a tile size of 0 the loops below would never advance.
    if (t <= 0 || n == 0) return false;
    ColorIOConverter converter;
    const bool color = image_io_save::configure_converter(converter, color_space);
    Interleaved buffers;
    buffers.pixels.assign(size_t(t) * size_t(t) * n, 0.0f);
    buffers.channel.assign(size_t(t) * size_t(t), 0.0f);
    // Inclusive, hence the + 1 in the tile width. For x = 0, width 100 and t = 64 the last column
    // is 99, and the tiles are 64 and 36 wide.
    const int64_t last_column = int64_t(spec.x) + spec.width - 1;
    bool ok = true;
    for (int64_t ty = y0; ty < y0 + h; ty += t) {
        const unsigned th = unsigned(std::min<int64_t>(t, y0 + h - ty));
        for (int64_t tx = spec.x; tx <= last_column; tx += t) {
            const unsigned tw = unsigned(std::min<int64_t>(t, last_column - tx + 1));
            read_into(buffers, channels, int(tx), int(ty), tw, th);
            if (color) convert(buffers.pixels, n, tw, th, converter);
            // Strides are in bytes, 4 per float. Rows are packed to the real tile width, not to t:
            // a 36 wide edge tile with four channels has strides of 16 and 576.
            const OIIO::stride_t xstride = OIIO::stride_t(4 * n), ystride = OIIO::stride_t(4 * tw * n);
            if (!output->write_tile(int(tx), int(ty), 0, OIIO::TypeDesc::FLOAT, buffers.pixels.data(), xstride,
                                    ystride)) {
                CORE_LOG_WARNING("Problem while writing tile (" << int(tx) << ", " << int(ty) << ", " << tw << ", " << th
                                                                << "): " << output->geterror().c_str() << "\n");
                ok = false;
            }
        }
    }
    if (bar) bar->set_value(1.0f);
    return ok;
}
