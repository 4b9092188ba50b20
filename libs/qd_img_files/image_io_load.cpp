#include "qd_img_files/image_io_load.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include <OpenImageIO/imageio.h>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_converter.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_process.h"
#include "qd_of/of_app.h"
#include "qd_system/sys_filesystem.h"

namespace {

// Larger file tiles are read by scanlines into 64-pixel map tiles.
const int s_max_file_tile = 1024;
const int s_scanline_tile = 64;
// One buffer of a read never exceeds this.
const uint64_t s_max_buffer_bytes = uint64_t(1) << 34;
const char* const s_targets[4] = {"r", "g", "b", "a"};

bool storage_of(const OIIO::TypeDesc& format, ImagePixel::BitDepth& depth, ImagePixel::BitType& type)
{
    switch (format.basetype) {
    case OIIO::TypeDesc::UINT8:
    case OIIO::TypeDesc::INT8: depth = ImagePixel::BIT_DEPTH_8, type = ImagePixel::BIT_TYPE_INT; return true;
    case OIIO::TypeDesc::UINT16:
    case OIIO::TypeDesc::INT16: depth = ImagePixel::BIT_DEPTH_16, type = ImagePixel::BIT_TYPE_INT; return true;
    case OIIO::TypeDesc::UINT32:
    case OIIO::TypeDesc::INT32: depth = ImagePixel::BIT_DEPTH_32, type = ImagePixel::BIT_TYPE_INT; return true;
    case OIIO::TypeDesc::HALF: depth = ImagePixel::BIT_DEPTH_16, type = ImagePixel::BIT_TYPE_FLOAT; return true;
    case OIIO::TypeDesc::FLOAT:
    case OIIO::TypeDesc::DOUBLE: depth = ImagePixel::BIT_DEPTH_32, type = ImagePixel::BIT_TYPE_FLOAT; return true;
    default: return false;
    }
}

// The format the library delivers: the file's, except DOUBLE files and HALF
// files whose channels differ, which come as FLOAT.
OIIO::TypeDesc read_format_of(const OIIO::ImageSpec& spec)
{
    OIIO::TypeDesc format = spec.format;
    if (format.basetype == OIIO::TypeDesc::DOUBLE) return OIIO::TypeDesc::FLOAT;
    if (format == OIIO::TypeDesc::HALF && !spec.channelformats.empty())
        for (const OIIO::TypeDesc& channel : spec.channelformats)
            if (channel != spec.channelformats[0]) return OIIO::TypeDesc::FLOAT;
    return format;
}

CoreString lower(const std::string& text) { return CoreString(text.c_str()).get_lower_case(); }

void log_library_error(const std::string& error)
{
    if (!error.empty()) CORE_LOG_WARNING(" " << error.c_str() << "\n");
}

// Progress calls on a bar that may be absent.
struct Progress {
    AppProgressBar* bar;
    void set_value(const float& v) const { if (bar) bar->set_value(v); }
    void begin(const char* name, const float& weight, const bool& timed) const { if (bar) bar->begin_task(name, weight, timed); }
    void end() const { if (bar) bar->end_task(); }
    void steps(const unsigned int& count) const { if (bar && count > 0) bar->set_step_count(count); }
    void step(const unsigned int& i) const { if (bar) bar->step(i); }
    void set_increment(const float& v) const { if (bar) bar->set_increment(v); }
    void increment() const { if (bar) bar->increment(); }
};

// A zero-filled buffer, or null with a message when it is too large.
std::unique_ptr<unsigned char[]> allocate(const uint64_t& values, const uint64_t& value_bytes, const CoreString& path)
{
    const bool fits = value_bytes > 0 && values <= s_max_buffer_bytes / value_bytes;
    unsigned char* data = fits ? new (std::nothrow) unsigned char[values * value_bytes]() : nullptr;
    if (!data)
        CORE_LOG_WARNING("Failed to load image '" << path << "': a read buffer of " << values << " values of "
                                                  << value_bytes << " bytes is too large to allocate.\n");
    return std::unique_ptr<unsigned char[]>(data);
}

// The names of the selection that have a target channel.
CoreVector<CoreString> selected_names(const ImageLoadOptions& options, const CoreString& path)
{
    CoreVector<CoreString> names;
    if (!options.channel_selection) return names;
    const CoreBasicArray<CoreString>& selection = *options.channel_selection;
    for (unsigned int i = 0; i < selection.get_count() && i < 4; ++i) names.add(selection[i]);
    if (selection.get_count() > 4)
        CORE_LOG_WARNING("Loading image '" << path << "': only four channels can be selected; "
                                           << selection.get_count() - 4 << " more were ignored.\n");
    return names;
}

int find_file_channel(const OIIO::ImageSpec& spec, const CoreString& name)
{
    for (int c = 0; c < spec.nchannels; ++c)
        if (lower(spec.channelnames[c]) == name) return c;
    return -1;
}

void copy_to_alpha(ImageMap& map, const RUzuzVec4<int>& window)
{
    if (map.get_channel_count() == 0) return;
    ImageMapChannel* first = map.get_channels()[0];
    ImageMapChannel* alpha = map.add_channel(CoreString("a"), map.get_bit_depth(), map.get_bit_type());
    if (!alpha) return;
    alpha->copy_from(*first, nullptr, true);
    alpha->clamp_values(0.0f, 1.0f, window);
}

struct ColorPass {
    bool premultiply;
    const ColorIOConverter* converter;
};

bool color_pass(ImageProcess::TileBuffers* b, void* user)
{
    const ColorPass& pass = **reinterpret_cast<ColorPass**>(user);
    const size_t n = size_t(std::max(b->width, 0)) * size_t(std::max(b->height, 0));
    float* colour[4] = {b->red, b->green, b->blue, b->luminance};
    if (!pass.premultiply) {
        if (!pass.converter->is_enabled()) return false;
        if (b->alpha)
            for (size_t i = 0; i < n; ++i) {
                const float a = b->alpha[i];
                if (std::fabs(a) <= 1e-8f) continue;
                for (float* plane : colour)
                    if (plane) plane[i] /= a;
            }
    }
    if (b->luminance) {
        // Green and blue are copies of the luminance, so a mixing matrix stays grey.
        std::unique_ptr<float[]> green(new float[n]), blue(new float[n]);
        std::copy(b->luminance, b->luminance + n, green.get());
        std::copy(b->luminance, b->luminance + n, blue.get());
        pass.converter->convert_buffers(b->luminance, green.get(), blue.get(), b->alpha, b->width, b->height);
    } else if (b->red && b->green && b->blue) {
        pass.converter->convert_buffers(b->red, b->green, b->blue, b->alpha, b->width, b->height);
    }
    if (b->alpha)
        for (size_t i = 0; i < n; ++i)
            for (float* plane : colour)
                if (plane) plane[i] *= b->alpha[i];
    return true;
}

}  // namespace

// Failed library reads of one load, reported once at its end.
struct ImageIOLoadReport {
    CoreString path;
    unsigned int failed = 0;
    CoreString first_place;
    std::string first_error;
    void add(const CoreString& place, const std::string& error)
    {
        if (failed++ == 0) {
            first_place = place;
            first_error = error;
        }
    }
};

namespace {

thread_local ImageIOLoadReport* t_report = nullptr;

}  // namespace

const CoreClassInfo& ImageIOLoad::class_info()
{
    static const CoreClassInfo* s_info =
        CoreClassInfo::new_class("ImageIOLoad", &ImageIOLoad::___class_destructor__, &CoreBaseType::class_info(), nullptr);
    return *s_info;
}
CORE_IMPLEMENT_CLASS_DESTRUCTOR(ImageIOLoad)

bool ImageIOLoad::load_header(const CoreString& path, std::unique_ptr<OIIO::ImageInput>& input, OIIO::ImageSpec& spec)
{
    input.reset();
    if (path.is_empty()) CORE_LOG_WARNING("Loading image header: file name is empty.\n");
    const std::string name(path.get_data(), path.get_length());
    input = OIIO::ImageInput::create(name, false, nullptr, std::string());
    if (!input) {
        CORE_LOG_WARNING("Failed to load image '" << path << "': could not create image input.\n");
        log_library_error(OIIO::geterror());
        return false;
    }
    OIIO::ImageSpec config;
    if (path.ends_with(".tif") || path.ends_with(".tiff") || path.ends_with(".tga"))
        config.attribute("oiio:UnassociatedAlpha", 1);
    if (!input->open(name, spec, config)) {
        CORE_LOG_WARNING("Failed to load image '" << path << "': could not open file.\n");
        std::string error = input->geterror();
        if (error.empty()) error = OIIO::geterror();
        log_library_error(error);
        input.reset();
        return false;
    }
    return true;
}

bool ImageIOLoad::load_image(const CoreString& path, ImageCanvas& canvas, const ImageLoadOptions& options,
                             OfApp* application, AppProgressBar* progress_bar)
{
    const Progress progress{progress_bar};
    progress.set_value(0.0f);
    if (!SysFilesystem::file_exists(path)) return false;
    std::unique_ptr<OIIO::ImageInput> input;
    OIIO::ImageSpec spec;
    progress.begin("read header", 0.1f, false);
    const bool opened = load_header(path, input, spec);
    progress.end();
    if (!opened) return false;
    if (spec.nchannels <= 0) {
        input->close();
        return false;
    }
    RUzuzVec4<int> data_window(spec.x, spec.y, spec.width, spec.height);
    const RUzuzVec4<int> display_window(spec.full_x, spec.full_y, spec.full_width, spec.full_height);
    ImageMap* map = canvas.get_image();
    if (!map) {
        input->close();
        return false;
    }

    ImageIOLoadReport report;
    report.path = path;
    ImageIOLoadReport* previous = t_report;
    t_report = &report;
    progress.begin("read data", 0.8f, true);
    const bool ok = read_data(input.get(), spec, *map, data_window, options, true, application, progress_bar);
    progress.end();
    t_report = previous;
    if (report.failed > 0)
        CORE_LOG_WARNING("Image '" << path << "' was loaded with " << report.failed << " failed read(s), the first at "
                                   << report.first_place << ": " << report.first_error.c_str() << "\n");

    if (ok) {
        if (options.force_alpha && map->get_depth() > ImagePixel::DEPTH_UNKNOWN && !map->get_alpha_channel()) {
            if (ImageMapChannel* alpha = map->add_channel(CoreString("a"), map->get_bit_depth(), map->get_bit_type())) {
                alpha->create_tiles(data_window, nullptr, 1.0f);
                map->set_depth(static_cast<ImagePixel::Depth>(map->get_depth() + 1), map->get_bit_depth(),
                               map->get_bit_type());
            }
        }
        const CoreString target = ColorIO::get_default_color_space_name();
        const bool differ = CoreString::after_first(options.color_space, '|') != CoreString::after_first(target, '|');
        if (differ || options.premultiply) {
            ColorIOConverter converter;
            converter.configure(ColorIO::get_full_color_space_name(options.color_space),
                                ColorIO::get_full_color_space_name(target));
            ColorPass pass{options.premultiply, &converter};
            ColorPass* pass_pointer = &pass;
            ImageProcess::InPlaceProcessParameters parameters;
            parameters.region = data_window;
            parameters.callback = &color_pass;
            std::memcpy(parameters.user, &pass_pointer, sizeof(pass_pointer));
            ImageProcess::apply(*map, parameters, false, application);
        }
    }
    input->close();
    canvas.set_canvas(display_window, &data_window);
    canvas.finalize(true);
    return ok;
}

bool ImageIOLoad::read_data(OIIO::ImageInput* input, OIIO::ImageSpec& spec, ImageMap& map,
                            RUzuzVec4<int>& data_window, const ImageLoadOptions& options, bool keep_going,
                            OfApp* application, AppProgressBar* progress_bar)
{
    const Progress progress{progress_bar};
    progress.set_value(0.1f);
    if (spec.nchannels <= 0) return false;
    ImagePixel::BitDepth bit_depth;
    ImagePixel::BitType bit_type;
    if (!storage_of(read_format_of(spec), bit_depth, bit_type)) return false;
    if (spec.tile_width != spec.tile_height) return false;
    const bool tiled = spec.tile_width > 0 && spec.tile_width <= s_max_file_tile;
    map.remove_all_channels();
    map.init(ImagePixel::DEPTH_UNKNOWN, bit_depth, bit_type, tiled ? spec.tile_width : s_scanline_tile);
    const bool ok = tiled ? read_tiled_data(input, spec, map, data_window, options, application, progress_bar)
                          : read_scanline_data(input, spec, map, data_window, options, keep_going, application,
                                               progress_bar);
    ImagePixel::Depth depth = ImagePixel::DEPTH_UNKNOWN;
    if (map.get_red_channel())
        depth = map.get_alpha_channel() ? ImagePixel::DEPTH_RGBA : ImagePixel::DEPTH_RGB;
    else if (map.get_luminance_channel())
        depth = map.get_alpha_channel() ? ImagePixel::DEPTH_LUMINANCE_ALPHA : ImagePixel::DEPTH_LUMINANCE;
    map.set_depth(depth, map.get_bit_depth(), map.get_bit_type());
    return ok;
}

bool ImageIOLoad::read_scanline_data(OIIO::ImageInput* input, OIIO::ImageSpec& spec, ImageMap& map,
                                     RUzuzVec4<int>& window, const ImageLoadOptions& options, bool,
                                     OfApp*, AppProgressBar* progress_bar)
{
    const Progress progress{progress_bar};
    const OIIO::TypeDesc format = read_format_of(spec);
    const uint64_t value_bytes = format.size();
    const CoreString path = t_report ? t_report->path : CoreString();
    if (window.z <= 0 || window.w <= 0) return true;
    const uint64_t values = uint64_t(window.z) * uint64_t(window.w);
    std::unique_ptr<unsigned char[]> buffer = allocate(values, value_bytes, path);
    if (!buffer) return false;
    const ImagePixel::BitDepth bit_depth = map.get_bit_depth();
    const ImagePixel::BitType bit_type = map.get_bit_type();

    // Reads file channel c into the buffer, then stores it in the channel.
    auto read_channel = [&](const int& c, ImageMapChannel* channel, const bool& strides, const bool& report) {
        std::memset(buffer.get(), 0, values * value_bytes);
        const OIIO::stride_t xstride = strides ? OIIO::stride_t(value_bytes) : OIIO::AutoStride;
        const OIIO::stride_t ystride = strides ? OIIO::stride_t(value_bytes * uint64_t(window.z)) : OIIO::AutoStride;
        // A tiled file (tiles too large to keep) is read whole: its scanline reads fail on such tiles.
        const bool read = spec.tile_width > 0
                              ? input->read_image(0, 0, c, c + 1, format, buffer.get(), xstride, ystride)
                              : input->read_scanlines(0, 0, window.y, window.y + window.w, 0, c, c + 1, format,
                                                      buffer.get(), xstride, ystride);
        if (channel) channel->fill_tiles(buffer.get(), window, true);
        if (!read) {
            const std::string error = input->geterror();
            if (report) CORE_LOG_INFO("OpenImageIO error: " << error.c_str() << ".\n");
            if (t_report) t_report->add(CoreString("channel '") + lower(spec.channelnames[c]) + "'", error);
        }
        if (channel && channel->get_name() == "a") channel->clamp_values(0.0f, 1.0f, window);
    };

    const CoreVector<CoreString> selection = selected_names(options, path);
    if (spec.nchannels == 1 && (options.channel_mode > 0 || options.channel_selection)) {
        const char* name = options.channel_mode == 2 ? "a" : "l";
        ImageMapChannel* channel = map.add_channel(CoreString(name), bit_depth, bit_type);
        read_channel(0, channel, false, true);
        if (options.channel_mode == 3) copy_to_alpha(map, window);
        progress.set_value(1.0f);
        return true;
    }
    if (spec.nchannels > 1 && options.channel_selection) {
        progress.steps(selection.get_count());
        for (unsigned int i = 0; i < selection.get_count(); ++i) {
            const int c = find_file_channel(spec, selection[i]);
            if (c >= 0) read_channel(c, map.add_channel(CoreString(s_targets[i]), bit_depth, bit_type), false, false);
            progress.step(i + 1);
        }
        return true;
    }
    progress.steps(unsigned(spec.nchannels));
    for (int c = 0; c < spec.nchannels; ++c) {
        ImageMapChannel* channel = map.add_channel(lower(spec.channelnames[c]), bit_depth, bit_type);
        read_channel(c, channel, true, true);
        progress.step(unsigned(c + 1));
    }
    return true;
}

bool ImageIOLoad::read_tiled_data(OIIO::ImageInput* input, OIIO::ImageSpec& spec, ImageMap& map,
                                  RUzuzVec4<int>& window, const ImageLoadOptions& options, OfApp*,
                                  AppProgressBar* progress_bar)
{
    const Progress progress{progress_bar};
    const OIIO::TypeDesc format = read_format_of(spec);
    const uint64_t value_bytes = format.size();
    const CoreString path = t_report ? t_report->path : CoreString();
    const ImagePixel::BitDepth bit_depth = map.get_bit_depth();
    const ImagePixel::BitType bit_type = map.get_bit_type();
    const int tile = spec.tile_width;
    const int channels = spec.nchannels;

    // The map channels with the file channel that feeds each (-1: none).
    CoreVector<ImageMapChannel*> targets;
    CoreVector<int> sources;
    const CoreVector<CoreString> selection = selected_names(options, path);
    if (channels == 1 && (options.channel_mode > 0 || options.channel_selection)) {
        targets.add(map.add_channel(CoreString(options.channel_mode == 2 ? "a" : "l"), bit_depth, bit_type));
        sources.add(0);
    } else if (channels > 1 && options.channel_selection) {
        for (unsigned int i = 0; i < selection.get_count(); ++i) {
            targets.add(map.add_channel(CoreString(s_targets[i]), bit_depth, bit_type));
            sources.add(find_file_channel(spec, selection[i]));
        }
    } else {
        for (int c = 0; c < channels; ++c) {
            targets.add(map.add_channel(lower(spec.channelnames[c]), bit_depth, bit_type));
            sources.add(c);
        }
    }
    if (window.z <= 0 || window.w <= 0 || targets.is_empty()) return true;
    map.create_tiles(window, false);

    const bool aligned = window.x % tile == 0 && window.y % tile == 0;
    const uint64_t columns_of_tiles = (uint64_t(window.z) + tile - 1) / tile;
    const uint64_t rows_of_tiles = (uint64_t(window.w) + tile - 1) / tile;
    const uint64_t tile_count = columns_of_tiles * rows_of_tiles;
    progress.set_increment(tile_count > 0 ? 0.8f / float(tile_count) : 0.0f);

    const uint64_t tile_values = uint64_t(tile) * uint64_t(tile);
    std::unique_ptr<unsigned char[]> tile_buffer = allocate(tile_values * uint64_t(channels), value_bytes, path);
    std::unique_ptr<unsigned char[]> channel_buffer = allocate(tile_values, value_bytes, path);
    if (!tile_buffer || !channel_buffer) return false;
    const OIIO::stride_t pixel = OIIO::stride_t(value_bytes) * channels;

    const int64_t right = int64_t(window.x) + window.z, bottom = int64_t(window.y) + window.w;
    for (int64_t y = window.y; y < bottom; y += tile) {
        for (int64_t x = window.x; x < right; x += tile) {
            const int columns = int(std::min<int64_t>(tile, right - x));
            const int rows = int(std::min<int64_t>(tile, bottom - y));
            std::memset(tile_buffer.get(), 0, tile_values * uint64_t(channels) * value_bytes);
            if (input->read_tile(int(x), int(y), 0, format, tile_buffer.get(), pixel)) {
                const RUzuzVec4<int> region(int(x), int(y), columns, rows);
                for (unsigned int t = 0; t < targets.get_count(); ++t) {
                    if (!targets[t] || sources[t] < 0) continue;
                    std::memset(channel_buffer.get(), 0, tile_values * value_bytes);
                    if (OIIO::copy_image(1, columns, rows, 1, tile_buffer.get() + size_t(sources[t]) * value_bytes,
                                         OIIO::stride_t(value_bytes), pixel, pixel * tile, OIIO::AutoStride,
                                         channel_buffer.get(), OIIO::stride_t(value_bytes),
                                         OIIO::stride_t(value_bytes) * columns, OIIO::AutoStride))
                        targets[t]->fill_tiles(channel_buffer.get(), region, false);
                }
            } else {
                const std::string error = input->geterror();
                CoreString place;
                if (aligned) {
                    place = CoreString("tile [") + int(x) + "," + int(y) + "," + tile + "," + tile + "]";
                } else {
                    place = CoreString("tile (") + int(x) + ", " + int(y) + ", " + columns + ", " + rows + ")";
                }
                if (t_report) t_report->add(place, error);
            }
            progress.increment();
        }
    }
    // Alpha is kept within 0..1 as the scanline readers keep it.
    for (ImageMapChannel* target : targets)
        if (target && target->get_name() == "a") target->clamp_values(0.0f, 1.0f, window);
    if (channels == 1 && options.channel_mode == 3) copy_to_alpha(map, window);
    return true;
}
